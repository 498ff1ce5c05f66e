// The dialog every imported mesh passes through before it becomes an element: a preview, the
// analysis of the mesh (closed or not, its counts and size), its defects with one-click repairs,
// scaling, turning, simplification and the separation into its connected parts. The decisions
// are the session's (mesh-import-model.ts); this file shows them and takes the user's input.

import { degreeUnit, formatLength, radianUnit, unitById } from '../foundation/units';
import type { MeshReport } from '../csg/report';
import type { TriMesh } from '../mesh/trimesh';
import { meshToRenderMesh } from '../scene/conversions';
import { RenderGroup } from '../scene/scene-object';
import { Button, Checkbox, FieldLabel, Label } from '../toolkit/buttons';
import { Expander } from '../toolkit/containers';
import { openDialog, reportError } from '../toolkit/dialogs';
import { SingleSelect } from '../toolkit/inputs';
import { LoadingIndicator } from '../toolkit/loading';
import { NumberInput, integerInput, numberInput } from '../toolkit/number-input';
import { PreviewView } from '../toolkit/preview-view';
import { defaultScaleFactorCalculator, setFactorLabel, setFromLabel, setFromScale, setToLabel, setToScale } from '../toolkit/scale-inputs';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { addClass, lazyTranslationFunction, Panel, setFixedHeight, type Widget } from '../toolkit/widget';
import {
  MeshImportSession,
  hasProblem,
  meshStatistics,
  perAxisScale,
  problemRows,
  uniformScale,
  type MeshImportService,
  type ProblemRow,
  type RepairOperation,
  type SessionToast,
  type SimplifyMethod,
} from './mesh-import-model';

const tr = lazyTranslationFunction('app', 'mesh-import-dialog');

export interface MeshImportOptions {
  title?: string;
  /** The unit sizes are shown in ("mm" by default). */
  unit?: string;
  /** Whether the analysis also looks for self-intersections (on by default). */
  findSelfIntersections?: boolean;
  /** The mesh-operation service; without one everything runs on this thread. */
  service?: MeshImportService | null;
}

function classificationText(c: MeshReport['watertightClass']): string {
  if (c === 'manifold-watertight') return tr('watertight-manifold', 'Watertight (manifold)');
  if (c === 'watertight') return tr('watertight-no-guarantee', 'Watertight (no topology guarantee)');
  return tr('not-watertight', 'Not watertight');
}

function problemText(row: ProblemRow, unit: string): string {
  const [a, b] = row.counts;
  switch (row.kind) {
    case 'holes': {
      const base = tr('holes', '{n} holes').replace('{n}', String(a));
      if (row.perimeter === undefined) return base;
      return base + ' (' + tr('biggest', 'biggest') + ' ' + tr('perimeter', 'perimeter') + ' ' + formatLength(row.perimeter, unit) + ')';
    }
    case 'winding':
      return tr('winding', 'Inconsistent winding / normals');
    case 'seams':
      return tr('seams', '{n} T-junction seams').replace('{n}', String(a));
    case 'nonManifold':
      return tr('non-manifold', '{e} non-manifold edges, {v} vertices').replace('{e}', String(a)).replace('{v}', String(b));
    case 'duplicates':
      return tr('duplicates', '{n} duplicate faces').replace('{n}', String(a));
    case 'degenerate':
      return tr('degenerate', '{n} degenerate faces').replace('{n}', String(a));
    case 'selfIntersections':
      return tr('self-intersections', '{n} self-intersections (no auto-fix)').replace('{n}', String(a));
  }
}

function repairButtonText(op: RepairOperation): string {
  switch (op) {
    case 'fillHoles':
      return tr('fill-holes', 'Fill holes');
    case 'fixWinding':
      return tr('fix-winding', 'Fix winding');
    case 'weldSeams':
      return tr('weld-seams', 'Weld seams');
    case 'fixNonManifold':
      return tr('fix', 'Fix');
    case 'removeDuplicates':
    case 'removeDegenerate':
      return tr('remove', 'Remove');
    case 'repairAll':
      return tr('repair-all', 'Repair all');
  }
}

function repairToast(op: RepairOperation): string {
  switch (op) {
    case 'fillHoles':
      return tr('holes-filled', 'Holes filled');
    case 'fixWinding':
      return tr('winding-repaired', 'Winding repaired');
    case 'weldSeams':
      return tr('seams-welded', 'Seams welded');
    case 'fixNonManifold':
      return tr('fixed', 'Fixed');
    case 'removeDuplicates':
      return tr('duplicates-removed', 'Duplicates removed');
    case 'removeDegenerate':
      return tr('removed', 'Removed');
    case 'repairAll':
      return tr('repaired', 'Repaired');
  }
}

function showSessionToast(t: SessionToast): void {
  switch (t.kind) {
    case 'done':
      showInfoToast(repairToast(t.operation));
      return;
    case 'noImprovement':
      showInfoToast(tr('no-improvement', 'No improvement — change discarded'));
      return;
    case 'cancelled':
      showInfoToast(tr('cancelled', 'Cancelled'));
      return;
    case 'failed':
      showErrorToast(tr('operation-failed', 'Operation failed') + ': ' + t.error);
      return;
    case 'positiveScale':
      showErrorToast(tr('positive-scale', 'Enter a positive scale'));
      return;
    case 'needLimit':
      showErrorToast(tr('need-limit', 'Set a target triangle count or a max error'));
      return;
  }
}

/** A caption and its value in one row of the statistics. */
class StatRow {
  readonly value = new Label('');
  readonly panel: Panel;
  constructor(caption: string) {
    this.panel = addClass(new Panel(1, [addClass(new FieldLabel(caption), 'space-right'), this.value]), 'center', 'stat-row');
  }
}

function expander(title: string, content: Widget, expanded: boolean): Expander {
  const e = new Expander(title, content);
  e.expanded = expanded;
  return addClass(e, 'space-bottom');
}

function rotationInput(): NumberInput {
  const n = numberInput();
  n.storageUnit = radianUnit;
  n.displayUnit = degreeUnit;
  n.displayUnits = ['\u00b0', 'rad', 'turn'].map((id) => unitById(id)!);
  n.decimals = 2;
  n.step = 90;
  n.min = -2 * Math.PI;
  n.max = 2 * Math.PI;
  n.size = 'smaller';
  n.setValue(0);
  return n;
}

function factorInput(): NumberInput {
  const n = numberInput();
  n.size = 'smaller';
  n.decimals = 4;
  n.step = 0.1;
  n.min = 0.0001;
  n.setValue(1);
  return n;
}

/**
 * Shows the mesh in the dialog; answers the resulting meshes (the working mesh, or its parts
 * when separation was chosen) on OK, or null for any other close.
 */
export async function meshImportDialog(mesh: TriMesh, options: MeshImportOptions = {}): Promise<TriMesh[] | null> {
  const unit = options.unit ?? 'mm';
  const preview = new PreviewView();
  // The view sizes its canvas from its holder: the holder's height is fixed.
  const previewHolder = new Panel(2, [preview]);
  setFixedHeight(previewHolder, 420);
  const previewColumn = addClass(new Panel(2, [previewHolder]), 'preview', 'content');
  previewColumn.getElement().style.minWidth = '320px';

  // Busy row.
  const spinner = new LoadingIndicator('spinner');
  spinner.size = 18;
  spinner.thickness = 2;
  const cancel = new Button(tr('cancel-operation', 'Cancel'));
  const busyRow = addClass(new Panel(1, [spinner, addClass(new Label(tr('working', 'Working…')), 'space-left', 'space-right'), cancel]), 'center', 'busy-row');
  busyRow.hide();

  // Statistics.
  const stats = {
    classification: new StatRow(tr('classification', 'Classification:')),
    triangles: new StatRow(tr('triangles', 'Triangles:')),
    vertices: new StatRow(tr('vertices', 'Vertices:')),
    components: new StatRow(tr('components', 'Components:')),
    volume: new StatRow(tr('volume', 'Volume:')),
    surface: new StatRow(tr('surface', 'Surface:')),
    size: new StatRow(tr('size', 'Size (L×W×H):')),
  };
  const statistics = expander(tr('statistics', 'Statistics'), new Panel(2, Object.values(stats).map((s) => s.panel)), true);

  // Problems.
  const problemList = new Panel(2);
  const repairAll = new Button(tr('repair-all', 'Repair all'));
  const problems = expander(tr('problems', 'Problems'), new Panel(2, [problemList, addClass(repairAll, 'space-top')]), true);
  problems.hide();
  let problemButtons: { button: Button; enabled: boolean }[] = [];

  // Parts.
  const partsText = new Label('');
  const separate = new Checkbox(tr('separate', 'Separate into individual objects'));
  const parts = expander(tr('parts', 'Parts'), new Panel(2, [partsText, separate]), false);
  parts.hide();

  // Transform.
  const perAxis = new Checkbox(tr('per-axis', 'Per-axis scale (advanced)'));
  let factor = 1;
  const calculator = defaultScaleFactorCalculator((_from, _to, f) => (factor = f));
  setFromLabel(calculator, tr('model-scale', 'Model scale'));
  setToLabel(calculator, tr('target-scale', 'Target scale'));
  setFactorLabel(calculator, tr('scale-factor', 'Scale factor'));
  const applyUniform = new Button(tr('apply-scale', 'Apply scale'));
  const uniformPanel = new Panel(2, [calculator, addClass(applyUniform, 'space-top')]);
  const factors = [factorInput(), factorInput(), factorInput()];
  const applyAxes = new Button(tr('apply-scale', 'Apply scale'));
  const axesPanel = new Panel(2, [new FieldLabel(tr('per-axis-factors', 'Per-axis factors (X / Y / Z)')), addClass(new Panel(1, factors), 'center'), addClass(applyAxes, 'space-top')]);
  axesPanel.hide();
  const angles = [rotationInput(), rotationInput(), rotationInput()];
  const applyRotation = new Button(tr('apply-rotation', 'Apply rotation'));
  const axisRows = angles.map((input, i) => addClass(new Panel(1, [addClass(new Label(['X', 'Y', 'Z'][i]), 'bold', 'space-right'), input]), 'center'));
  const transform = expander(
    tr('transform', 'Transform'),
    new Panel(2, [perAxis, uniformPanel, axesPanel, addClass(new FieldLabel(tr('rotate', 'Rotate (X / Y / Z)')), 'space-top'), ...axisRows, addClass(applyRotation, 'space-top')]),
    false,
  );

  // Simplify.
  const method = new SingleSelect([
    { id: 'lossless', text: tr('lossless', 'Lossless (manifold)') },
    { id: 'minimal', text: tr('minimal', 'Minimal triangles') },
    { id: 'lossy', text: tr('lossy', 'Error-based (lossy)') },
  ]);
  method.setValue('lossless', true);
  const target = integerInput(tr('target-triangles', 'Target triangles'));
  target.step = 100;
  target.min = 4;
  target.nullable = true;
  target.setValue(undefined);
  const maxError = numberInput(tr('max-error', 'Max error (mm)'));
  maxError.decimals = 3;
  maxError.step = 0.1;
  maxError.min = 0;
  maxError.nullable = true;
  maxError.setValue(undefined);
  const lossyPanel = new Panel(2, [target, maxError]);
  lossyPanel.hide();
  const simplifyButton = new Button(tr('simplify', 'Simplify'));
  const simplify = expander(tr('simplify-section', 'Simplify'), new Panel(2, [method, lossyPanel, addClass(simplifyButton, 'space-top')]), false);

  const reset = new Button(tr('reset', 'Discard all changes'));

  const settingsColumn = addClass(new Panel(2, [busyRow, statistics, problems, parts, transform, simplify, reset]), 'settings', 'scrollable', 'padded');
  const root = addClass(new Panel(1, [settingsColumn, previewColumn]), 'settings-preview-dialog');

  const actionButtons = [repairAll, simplifyButton, applyUniform, applyAxes, applyRotation];
  const session = new MeshImportSession(
    mesh,
    {
      showMesh: (m) => {
        try {
          preview.set(new RenderGroup([meshToRenderMesh(m)]));
        } catch (e) {
          console.warn('Mesh preview failed', e);
        }
      },
      analyzing: () => stats.classification.value.setText(tr('analyzing', 'Analyzing…')),
      showReport: (report) => show(report),
      analysisFailed: (error) => stats.classification.value.setText(error),
      busyChanged: (busy) => {
        busyRow.setHidden(!busy);
        for (const b of actionButtons) b.setDisabled(busy);
        for (const p of problemButtons) p.button.setDisabled(busy || !p.enabled);
      },
      toast: showSessionToast,
    },
    { service: options.service ?? null, findSelfIntersections: options.findSelfIntersections, reportError },
  );

  function show(report: MeshReport): void {
    const s = meshStatistics(report, mesh.triangles.length);
    stats.classification.value.setText(classificationText(s.classification));
    stats.triangles.value.setText(s.wasTriangles === null ? String(s.triangles) : tr('was', '{n} (was {orig})').replace('{n}', String(s.triangles)).replace('{orig}', String(s.wasTriangles)));
    stats.vertices.value.setText(String(s.vertices));
    stats.components.value.setText(String(s.components));
    stats.volume.value.setText(s.volume);
    stats.surface.value.setText(s.surface);
    stats.size.value.setText(s.size.map((v) => formatLength(v, unit)).join(' × '));

    problemList.clear();
    problemButtons = [];
    for (const row of problemRows(report)) {
      const children: Widget[] = [addClass(new Label(problemText(row, unit)), 'content')];
      if (row.operation) {
        const op = row.operation;
        const button = new Button(repairButtonText(op)).onClick(() => void session.run(op));
        button.setDisabled(session.busy || !row.enabled);
        problemButtons.push({ button, enabled: row.enabled });
        children.push(button);
      }
      problemList.addElement(addClass(new Panel(1, children), 'problem-row', 'center', 'half-space-bottom'));
    }
    problems.setHidden(!hasProblem(report));

    parts.setHidden(report.componentCount <= 1);
    partsText.setText(tr('separate-parts', '{n} separate parts').replace('{n}', String(report.componentCount)));
    separate.setChecked(session.separate);
  }

  cancel.onClick(() => session.cancel());
  repairAll.onClick(() => void session.run('repairAll'));
  separate.onChange((on) => (session.separate = on));
  perAxis.onChange((on) => {
    axesPanel.setHidden(!on);
    uniformPanel.setHidden(on);
  });
  applyUniform.onClick(() => {
    if (!session.transform(uniformScale(factor))) return;
    setFromScale(calculator, 1);
    setToScale(calculator, 1);
    calculator.factor.setValue(1);
    factor = 1;
  });
  applyAxes.onClick(() => {
    if (!session.transform(perAxisScale(factors.map((f) => f.getValue())))) return;
    for (const f of factors) f.setValue(1);
  });
  applyRotation.onClick(() => {
    if (!session.rotate(angles.map((a) => a.getValue() ?? 0))) return;
    for (const a of angles) a.setValue(0);
  });
  method.onChange((id) => lossyPanel.setHidden(id !== 'lossy'));
  simplifyButton.onClick(() => void session.simplify((method.getValue() ?? 'lossless') as SimplifyMethod, target.getValue(), maxError.getValue()));
  reset.onClick(() => {
    setFromScale(calculator, 1);
    setToScale(calculator, 1);
    calculator.factor.setValue(1);
    factor = 1;
    session.reset();
  });

  void session.analyze();
  const dialog = openDialog(options.title ?? tr('title', 'Import mesh'), root, ['CLOSE', 'OK'], {
    sizePercent: 90,
    onOpen: () => {
      preview.resize();
      preview.draw();
    },
  });
  const result = await dialog.result;
  // A running operation's answer is of no use once the dialog is gone.
  session.cancel();
  return result === 'OK' ? session.result() : null;
}
