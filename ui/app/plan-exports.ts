// File › Export › HPGL… and DXF…: the plan drawn through the plotter and DXF writers over its
// bounds, and saved under the plan's name where the user chooses. File › Print…: the plan to
// scale on sheets, through the print dialog. File › Import…: chosen files into the plan the way
// dropped files come in, each kind through its reader. File › Export › glTF…: the placed
// elements as glTF or GLB once their generated solids are done.

import { fileStem } from '../foundation/file-names';
import { Box2 } from '../geometry/box';
import type { PlacedElement } from '../document/element';
import type { DrawingContext3D } from '../exchange/drawing-context';
import { DxfWriter, type DxfWriterOptions } from '../exchange/dxf-writer';
import { HpglWriter, hpglBytes } from '../exchange/hpgl-writer';
import type { DocumentAddress } from '../storage/document-handle';
import { showPlanPrintDialog } from '../dialogs/print-dialog';
import { Properties } from '../document/plan-elements';
import type { Model } from '../document/model';
import type { SettingsRegistry } from '../foundation/settings';
import type { Platform } from '../storage/platform';
import { printInfoRows } from './print-info';
import type { Element } from '../document/element';
import { importPlanFiles, menuImportExtensions } from '../exchange/plan-import';
import type { ImportTextureStore } from '../exchange/threemf-import';
import type { ImportServices } from '../exchange/import-dispatch';
import { importPlacementDialog } from '../dialogs/mesh-import-placement';
import type { DropHandlers, DroppedFile } from '../exchange/drop-and-paste';
import type { FileFilter } from '../storage/file-dialogs';
import { Checkbox } from '../toolkit/buttons';
import { runWithProcessingDialog, showDialog } from '../toolkit/dialogs';
import { awaitComposedSolids } from '../exchange/await-solids';
import { gltfDialogDefaults, gltfDialogEnabled, gltfExportFile, type GltfDialogChoices, type GltfDialogContext } from '../exchange/gltf-export';
import { showErrorToast } from '../toolkit/toast';
import { lazyTranslationFunction, Panel } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'menu');

/** What an export reads of the plan and where it saves. */
export interface ExportSource {
  elements(): readonly PlacedElement[];
  /** The plan's extent in plan millimetres (x and y). */
  bounds(): { lower: { x: number; y: number }; higher: { x: number; y: number } };
  planName(): string;
  saveFileWithDialog(extension: string, suggestion: string, bytes: Uint8Array): Promise<DocumentAddress | null>;
  log?: Pick<Console, 'error'>;
}

/** Draws every element of the plan through a writer and answers the writer's text. */
export function drawPlan(writer: DrawingContext3D & { result(): string }, source: Pick<ExportSource, 'elements' | 'bounds'>): string {
  drawPlanInto(writer, source);
  return writer.result() as string;
}

/** Draws every element of the plan through a writer, inside its bounds, start and end. */
function drawPlanInto(writer: DrawingContext3D, source: Pick<ExportSource, 'elements' | 'bounds'>): void {
  const b = source.bounds();
  writer.setBounds(new Box2(b.lower, b.higher));
  writer.start();
  for (const e of source.elements()) {
    writer.beginElement(e.layer ?? '', e.id);
    e.draw2d(writer);
    writer.endElement();
  }
  writer.end();
}

/** The plan's name with another extension ("plan" when it has none). */
export function exportName(planName: string, extension: string): string {
  return (fileStem(planName) || 'plan') + '.' + extension;
}

async function save(source: ExportSource, extension: string, bytes: Uint8Array): Promise<void> {
  try {
    await source.saveFileWithDialog(extension, exportName(source.planName(), extension), bytes);
  } catch (e) {
    (source.log ?? console).error('Export failed', e);
    showErrorToast(tr('file-save-to-path-failed', 'Could not save the file.'));
  }
}

/** The plot of the plan as an HPGL file. */
export function hpglFile(source: Pick<ExportSource, 'elements' | 'bounds'>): Uint8Array {
  return hpglBytes(drawPlan(new HpglWriter(), source));
}

/** The plan as a DXF file with these options. */
export function dxfFile(source: Pick<ExportSource, 'elements' | 'bounds'>, options: DxfWriterOptions): Uint8Array {
  const writer = new DxfWriter(options);
  drawPlanInto(writer, source);
  return writer.fileBytes();
}

export async function exportHpgl(source: ExportSource): Promise<void> {
  const content = new Panel(2, []);
  const result = await showDialog(tr('export-hpgl-title', 'Export HPGL'), content, ['CLOSE', 'OK'], { okText: tr('export-button', 'Export') });
  if (result !== 'OK') return;
  await save(source, 'plt', hpglFile(source));
}

/** The choices of the DXF dialog, with their labels: all on but "Force 2D (z=0)". */
function dxfChoices(): [keyof DxfWriterOptions, string, boolean][] {
  return [
    ['headerAndTables', tr('export-dxf-header-tables', 'Header+Tables'), true],
    ['trueColor', tr('export-dxf-true-color', 'TrueColor'), true],
    ['lineWeight', tr('export-dxf-line-weight', 'LineWeight'), true],
    ['triangles', tr('export-dxf-triangles', 'Triangles (3DFACE)'), true],
    ['preferLwPolyline', tr('export-dxf-lwpolyline', 'Prefer LWPOLYLINE (2D)'), true],
    ['force2d', tr('export-dxf-force-2d', 'Force 2D (z=0)'), false],
  ];
}

export async function exportDxf(source: ExportSource): Promise<void> {
  const boxes = dxfChoices().map(([option, label, on]) => [option, new Checkbox(label).setChecked(on)] as const);
  const content = new Panel(2, boxes.map(([, box]) => box));
  const result = await showDialog(tr('export-dxf-title', 'Export DXF'), content, ['CLOSE', 'OK'], { okText: tr('export-button', 'Export') });
  if (result !== 'OK') return;
  const options: DxfWriterOptions = {};
  for (const [option, box] of boxes) options[option] = box.getValue();
  await save(source, 'dxf', dxfFile(source, options));
}

/** What printing reads of the window's plan. */
export interface PrintPlanSource {
  model: Model;
  elements(): readonly PlacedElement[];
  bounds(): { lower: { x: number; y: number; z: number }; higher: { x: number; y: number; z: number } };
  layerVisible(layer: string | null): boolean;
  planName(): string;
  settings: SettingsRegistry;
  platform: Platform;
  saveFileWithDialog?: ExportSource['saveFileWithDialog'];
  log?: Pick<Console, 'error'>;
}

/** The plan's author and description as its properties hold them (nothing is added to the plan). */
export function planAuthorAndDescription(model: Model): { author: string; description: string } {
  const p = model.allElements().find((e): e is Properties => e instanceof Properties);
  return { author: p?.getString('author') ?? '', description: p?.getText('description')?.plainText() ?? '' };
}

/** File › Print…: the print dialog over the plan's visible layers. */
export async function printPlan(source: PrintPlanSource): Promise<void> {
  const platform = source.platform;
  const save = source.saveFileWithDialog;
  await showPlanPrintDialog({
    elements: () => source.elements(),
    bounds: () => source.bounds(),
    layerFilter: (layer) => source.layerVisible(layer),
    fileName: () => source.planName(),
    infoRows: (scale) => printInfoRows({ fileName: source.planName(), ...planAuthorAndDescription(source.model) }, scale),
    settings: source.settings,
    printPdf: platform.canPrintPdf() ? (pdf, title, paper) => platform.printPdf(pdf, title, paper) : undefined,
    saveFile: save ? (extension, suggestion, bytes) => save(extension, suggestion, bytes) : undefined,
    saveSettings: () => platform.saveSettingsIfModified(source.settings),
    log: source.log,
  });
}

/** What File › Import… needs of the window. */
export interface ImportSource {
  chooseFiles(filters: FileFilter[], multiple: boolean): Promise<DroppedFile[]>;
  /** The window's handlers of dropped pictures and plan files. */
  dropHandlers: Omit<DropHandlers, 'byExtension'>;
  insertElements(elements: Element[]): void;
  /** Where the pictures of imported 3D files go. */
  textures?: ImportTextureStore | null;
  /** The STL and mesh import dialogs; without them STL files are not offered. */
  stlDialogs?: ImportServices['stlDialogs'];
}

/** The file filter of the import chooser: the kinds whose readers run here. */
export function importFilter(stlDialogs?: ImportServices['stlDialogs']): FileFilter {
  return { name: tr('file-filter-import', 'Files'), extensions: menuImportExtensions({ placement: importPlacementDialog, stlDialogs, placementAvailable: true }) };
}

/** File › Import…: several files may be chosen; what they give is inserted as one selection. */
export async function importFromMenu(source: ImportSource): Promise<void> {
  const files = await source.chooseFiles([importFilter(source.stlDialogs)], true);
  if (files.length === 0) return;
  const handlers = source.dropHandlers;
  await importPlanFiles(files, {
    ...handlers,
    services: { textures: source.textures ?? null, placement: importPlacementDialog, stlDialogs: source.stlDialogs, toast: handlers.toast, log: handlers.log },
    insertPending: (elements) => source.insertElements(elements),
  });
}

const gltfTr = lazyTranslationFunction('app', 'export-gltf-dialog');
const solidTr = lazyTranslationFunction('app', 'await-solid-dialog');

/** What the glTF export reads of the window. */
export interface GltfExportSource extends Pick<ExportSource, 'planName' | 'saveFileWithDialog' | 'log'> {
  elements(): readonly PlacedElement[];
  settings: SettingsRegistry;
}

const GLTF_BINARY_KEY = 'gltfExportBinary';

/** File › Export › glTF…: the dialog's choices, the wait for the solids, then the file. */
export async function exportGltf(source: GltfExportSource): Promise<void> {
  const settings = source.settings;
  const context: GltfDialogContext = {
    hasCameraFrame: false,
    hasLights: false,
    hasTextureStore: false,
    binary: settings.options.has(GLTF_BINARY_KEY) && settings.getBooleanValue(GLTF_BINARY_KEY),
  };
  const choices: GltfDialogChoices = gltfDialogDefaults(context);
  const labels: [keyof GltfDialogChoices, string][] = [
    ['exportCamera', gltfTr('export-camera', 'Export camera')],
    ['exportLights', gltfTr('export-lights', 'Export lights')],
    ['sunInLux', gltfTr('sun-in-lux', 'Sun intensity in lux (for Blender)')],
    ['exportTextures', gltfTr('export-textures', 'Export textures')],
    ['inlineTextures', gltfTr('inline-textures', 'Inline textures (embed images)')],
    ['yUp', gltfTr('y-up', 'Y axis up (glTF convention)')],
    ['binary', gltfTr('binary', 'Binary glTF (.glb)')],
  ];
  const boxes = labels.map(([key, label]) => [key, new Checkbox(label).setChecked(choices[key])] as const);
  const showEnabled = () => {
    const enabled = gltfDialogEnabled(context, choices);
    for (const [key, box] of boxes) box.setDisabled(!enabled[key]);
  };
  for (const [key, box] of boxes) {
    box.onChange((on) => {
      choices[key] = on;
      showEnabled();
    });
  }
  showEnabled();
  const result = await showDialog(gltfTr('title', 'Export glTF'), new Panel(2, boxes.map(([, box]) => box)), ['CLOSE', 'OK'], {
    okText: gltfTr('export', 'Export'),
  });
  if (result !== 'OK') return;
  if (settings.options.has(GLTF_BINARY_KEY)) settings.setBooleanValue(GLTF_BINARY_KEY, choices.binary);
  const elements = source.elements();
  const { result: done } = await runWithProcessingDialog((aborted) => awaitComposedSolids(elements, { aborted }), {
    title: gltfTr('title', 'Export glTF'),
    waitingText: solidTr('text', 'Computing geometry…'),
    abortText: solidTr('abort', 'Abort'),
  });
  if (!done) return;
  try {
    const file = gltfExportFile(elements, choices, context, source.planName());
    const extension = choices.binary ? 'glb' : 'gltf';
    await source.saveFileWithDialog(extension, file.fileName, file.bytes);
  } catch (e) {
    (source.log ?? console).error('Export failed', e);
    showErrorToast(tr('file-save-to-path-failed', 'Could not save the file.'));
  }
}
