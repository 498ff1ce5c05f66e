// The STL and 3MF export dialogs of chosen solids: what the meshes hold (triangles, volume,
// surface, size; for 3MF also materials and colours), the file's options, and the file itself
// handed to the caller to save. What is computed comes from exchange/mesh-export.ts.

import { formatLength } from '../foundation/units';
import { fillPlaceholders } from '../foundation/i18n';
import {
  defaultThreeMfChoices,
  meshFacts,
  openPartsWarning,
  repairForPrinting,
  stlExportBytes,
  threeMfExportBytes,
  threeMfFacts,
  threeMfParts,
  withThreeMfMode,
  type MeshFacts,
  type PositionChoice,
  type RepairOne,
  type ThreeMfChoices,
} from '../exchange/mesh-export';
import type { ThreeMfMode } from '../exchange/threemf-export';
import { DEFAULT_STL_EXPORT_FORMAT, type StlExportFormat } from '../mesh/stl';
import type { TriMesh } from '../mesh/trimesh';
import { FieldLabel, Label } from '../toolkit/buttons';
import { runWithProcessingDialog, showDialog } from '../toolkit/dialogs';
import { SingleSelect } from '../toolkit/inputs';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { addClass, FieldSet, lazyTranslationFunction, Panel, type Widget } from '../toolkit/widget';

const stlTr = lazyTranslationFunction('app', 'export-stl-dialog');
const mfTr = lazyTranslationFunction('app', 'export-3mf-dialog');

/** Saves the bytes under the suggested name; the caller's file dialog. */
export type SaveExport = (extension: string, suggestion: string, bytes: Uint8Array) => Promise<unknown>;

function row(caption: string, value: string | Label): Panel {
  return addClass(new Panel(1, [addClass(new FieldLabel(caption), 'space-right'), typeof value === 'string' ? new Label(value) : value]), 'center');
}

function choice(caption: string, select: SingleSelect): Panel {
  return addClass(new Panel(2, [new FieldLabel(caption), select]), 'half-space-bottom');
}

function select<T extends string>(options: [T, string][], value: T): SingleSelect {
  const s = new SingleSelect(options.map(([id, text]) => ({ id, text })));
  s.setValue(value, true);
  return s;
}

/** The size rows shared by both dialogs, under their captions (volume, surface, length, width, height). */
function sizeRows(facts: MeshFacts, unit: string, captions: readonly string[]): Widget[] {
  const values = [facts.volume.toFixed(1) + ' mm³', facts.surface.toFixed(1) + ' mm²', ...[facts.size.x, facts.size.y, facts.size.z].map((v) => formatLength(v, unit))];
  return values.map((v, i) => row(captions[i], v));
}

function positionSelect(origin: string, asIs: string): SingleSelect {
  return select<PositionChoice>(
    [
      ['origin', origin],
      ['asIs', asIs],
    ],
    'origin',
  );
}

/** "Export STL": the format and position; answers whether a file was handed to be saved (under `fileName`). */
export async function exportStlDialog(meshes: readonly TriMesh[], save: SaveExport, unit = 'mm', fileName = 'object.stl'): Promise<boolean> {
  const facts = meshFacts(meshes);
  const format = select<StlExportFormat>(
    [
      ['ascii', stlTr('ascii', 'Ascii')],
      ['binary-rgb15', stlTr('binary-rgb15', 'Binary - RGB15 color')],
      ['binary-bgr15', stlTr('binary-bgr15', 'Binary - BGR15 color')],
      ['binary', stlTr('binary', 'Binary - no color')],
    ],
    DEFAULT_STL_EXPORT_FORMAT,
  );
  const position = positionSelect(stlTr('move-to-origin', 'Move to origin'), stlTr('leave-as-is', 'Leave as is'));
  const info = new FieldSet(stlTr('info', 'Info'), undefined, [row(stlTr('triangles', 'Number of triangles:'), String(facts.triangles)), ...sizeRows(facts, unit, [stlTr('volume', 'Volume:'), stlTr('surface', 'Surface:'), stlTr('length', 'Length:'), stlTr('width', 'Width:'), stlTr('height', 'Height:')])]);
  const options = new FieldSet(stlTr('options', 'Options'), undefined, [choice(stlTr('export-format', 'Export format'), format), choice(stlTr('position', 'Position'), position)]);
  const result = await showDialog(stlTr('title', 'Export STL'), new Panel(2, [info, options]), ['CLOSE', 'OK'], { okText: stlTr('export', 'Export') });
  if (result !== 'OK') return false;
  const file = stlExportBytes(meshes, (format.getValue() ?? DEFAULT_STL_EXPORT_FORMAT) as StlExportFormat, (position.getValue() ?? 'origin') as PositionChoice);
  if (!file.ok) {
    showErrorToast(stlTr('mesh-problem', 'Mesh problem found'));
    return false;
  }
  await save('stl', fileName, file.bytes);
  return true;
}

/**
 * "Export 3MF": colour mode, colour groups, splitting and position, with the warning about
 * split parts that are not closed. The meshes are repaired for printing once, the first time
 * Export is pressed; answers whether a file was handed to be saved.
 */
export async function export3mfDialog(meshes: readonly TriMesh[], save: SaveExport, options: { unit?: string; repair?: RepairOne; fileName?: string } = {}): Promise<boolean> {
  const unit = options.unit ?? 'mm';
  const fileName = options.fileName ?? 'object.3mf';
  const facts = threeMfFacts(meshes);
  let choices: ThreeMfChoices = defaultThreeMfChoices(facts);
  const info = new FieldSet(mfTr('info', 'Info'), undefined, [
    row(mfTr('triangles', 'Triangles:'), String(facts.triangles)),
    row(mfTr('input-objects', 'Input objects:'), String(facts.inputObjects)),
    row(mfTr('materials-per-object', 'Materials per object (max):'), String(facts.materialsPerObject)),
    row(mfTr('mixed-triangles', 'Mixed-material triangles:'), String(facts.mixedTriangles)),
    row(mfTr('distinct-colors', 'Distinct colors (filaments):'), String(facts.distinctColors)),
    ...sizeRows(facts, unit, [mfTr('volume', 'Volume:'), mfTr('surface', 'Surface:'), mfTr('length', 'Length:'), mfTr('width', 'Width:'), mfTr('height', 'Height:')]),
  ]);
  const position = positionSelect(mfTr('move-to-origin', 'Move to origin'), mfTr('leave-as-is', 'Leave as is'));
  const mode = select<ThreeMfMode>(
    [
      ['materials', mfTr('mode-materials', 'Standard 3MF materials')],
      ['parts', mfTr('mode-parts', 'One filament per part (Bambu, Orca)')],
      ['paint', mfTr('mode-paint', 'Painted per triangle (Bambu, Orca)')],
    ],
    choices.mode,
  );
  const groups = select<'on' | 'off'>(
    [
      ['on', mfTr('color-groups-on', 'Enable color groups')],
      ['off', mfTr('color-groups-off', 'Disable color groups')],
    ],
    'on',
  );
  const split = select<'no' | 'yes'>(
    [
      ['no', mfTr('split-no', 'Do not split by material')],
      ['yes', mfTr('split-yes', 'Split into one object per material')],
    ],
    choices.split ? 'yes' : 'no',
  );
  const warning = addClass(new Label(''), 'space-top');
  warning.hide();
  const showWarning = () => {
    const w = openPartsWarning(threeMfParts(meshes, choices), choices);
    warning.setHidden(!w);
    if (w) warning.setText(fillPlaceholders(mfTr('open-parts-warning', '{0} of {1} parts are not closed solids: the split cut through a solid whose faces carry different materials. They will not print as separate colors — use “Painted per triangle”.'), [String(w.open), String(w.total)]));
  };
  position.onChange((id) => (choices = { ...choices, position: id === 'asIs' ? 'asIs' : 'origin' }));
  mode.onChange((id) => {
    choices = withThreeMfMode(choices, (id ?? 'materials') as ThreeMfMode);
    split.setValue(choices.split ? 'yes' : 'no', true);
    showWarning();
  });
  groups.onChange((id) => (choices = { ...choices, colorGroups: id !== 'off' }));
  split.onChange((id) => {
    choices = { ...choices, split: id === 'yes' };
    showWarning();
  });
  showWarning();
  const optionSet = new FieldSet(mfTr('options', 'Options'), undefined, [
    choice(mfTr('position', 'Position'), position),
    choice(mfTr('color-mode', 'Color mode'), mode),
    choice(mfTr('color-groups', 'Color groups'), groups),
    choice(mfTr('split-mode', 'Split mode'), split),
    warning,
  ]);

  let repaired: TriMesh[] | null = null;
  let written = false;
  const result = await showDialog(mfTr('title', 'Export 3MF'), new Panel(2, [info, optionSet]), ['CLOSE', 'OK'], {
    okText: mfTr('export', 'Export'),
    // Export keeps the dialog open until the file is written; a cancelled repair leaves it open.
    closeVeto: async (r) => {
      if (r !== 'OK') return true;
      if (!repaired) {
        const controller = new AbortController();
        const { result: done, aborted } = await runWithProcessingDialog(
          async (isAborted) => {
            const timer = setInterval(() => isAborted() && controller.abort(), 50);
            try {
              return await repairForPrinting(meshes, options.repair, controller.signal);
            } catch (e) {
              if (controller.signal.aborted) return null;
              throw e;
            } finally {
              clearInterval(timer);
            }
          },
          { title: mfTr('title', 'Export 3MF'), waitingText: mfTr('optimizing', 'Optimizing geometry…') },
        );
        if (aborted || !done) return false;
        repaired = done.meshes;
        if (done.holesClosed > 0 || done.trianglesRemoved > 0)
          showInfoToast(fillPlaceholders(mfTr('repaired', 'Repaired for printing: {0} holes closed, {1} triangles removed.'), [String(done.holesClosed), String(done.trianglesRemoved)]));
      }
      const bytes = await threeMfExportBytes(repaired, choices, fileName);
      if (!bytes) {
        showErrorToast(mfTr('failed', 'Export failed or empty result'));
        return false;
      }
      await save('3mf', fileName, bytes);
      written = true;
      return true;
    },
  });
  return result === 'OK' && written;
}
