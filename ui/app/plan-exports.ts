// File › Export › HPGL… and DXF…: the plan drawn through the plotter and DXF writers over its
// bounds, and saved under the plan's name where the user chooses. File › Print…: the plan to
// scale on sheets, through the print dialog. File › Import…: chosen files into the plan the way
// dropped files come in, each kind through its reader. File › Export › glTF…: the placed
// elements as glTF or GLB once their generated solids are done. File › Export › SVG…: the
// plan's visible layers as an SVG picture or an HTML page that zooms and pans. File › Export ›
// STL… and 3MF…: the plan's solids and its track in 3D, through the dialogs of chosen solids.
// File › Export › PDF…: the print layout saved as a PDF. File › Export › Version 4…: the plan in
// the older file form.

import { fileStem } from '../foundation/file-names';
import { Box2 } from '../geometry/box';
import type { PlacedElement } from '../document/element';
import type { DrawingContext3D } from '../exchange/drawing-context';
import { DxfWriter, type DxfWriterOptions } from '../exchange/dxf-writer';
import { HPGL_PLOT_SIZE, HPGL_UNITS_PER_MM, HpglWriter, hpglBytes, hpglPlotScale, type HpglWriterOptions } from '../exchange/hpgl-writer';
import { SvgWriter, svgBytes } from '../exchange/svg-writer';
import { Expander } from '../toolkit/containers';
import { integerInput } from '../toolkit/number-input';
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
import { helpIcon } from '../dialogs/library-dialogs';
import type { DropHandlers, DroppedFile } from '../exchange/drop-and-paste';
import type { FileFilter } from '../storage/file-dialogs';
import { Checkbox } from '../toolkit/buttons';
import { runWithProcessingDialog, showDialog } from '../toolkit/dialogs';
import { awaitComposedSolids } from '../exchange/await-solids';
import { gltfDialogDefaults, gltfDialogEnabled, gltfExportFile, type GltfCameraFrame, type GltfDialogChoices, type GltfDialogContext } from '../exchange/gltf-export';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { FieldSet, lazyTranslationFunction, Panel } from '../toolkit/widget';
import { Label } from '../toolkit/buttons';
import { fillPlaceholders } from '../foundation/i18n';
import { trimmedDecimal } from '../exchange/numbers';
import { composedSolidMesh } from '../exchange/await-solids';
import { trackBodyMesh } from '../exchange/track-body';
import { RefExt } from '../track/placed';
import { worldTransform } from '../document/element';
import type { TriMesh } from '../mesh/trimesh';
import { export3mfDialog, exportStlDialog, type SaveExport } from '../dialogs/mesh-export-dialogs';

import type { ExportSource, SvgExportSource, Version4ExportSource } from '../dialogs/export-sources';

export type { ExportSource, SvgExportSource, Version4ExportSource };

const tr = lazyTranslationFunction('app', 'menu');


/** Draws every element of the plan through a writer and answers the writer's text. */
export function drawPlan(writer: DrawingContext3D & { result(): string }, source: Pick<ExportSource, 'elements' | 'bounds'>): string {
  drawPlanInto(writer, source);
  return writer.result() as string;
}

/** Draws every element of the plan (those on visible layers, when asked) through a writer, inside its bounds, start and end. */
function drawPlanInto(writer: DrawingContext3D, source: Pick<ExportSource, 'elements' | 'bounds'>, layerVisible?: (layer: string | null) => boolean): void {
  const b = source.bounds();
  writer.setBounds(new Box2(b.lower, b.higher));
  writer.start();
  for (const e of source.elements()) {
    if (layerVisible && !layerVisible(e.layer)) continue;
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

/** Saves under the plan's name; answers whether the file was written (not when the user cancelled or it failed). */
async function save(source: Pick<ExportSource, 'planName' | 'saveFileWithDialog' | 'log'>, extension: string, bytes: Uint8Array): Promise<boolean> {
  try {
    return (await source.saveFileWithDialog(extension, exportName(source.planName(), extension), bytes)) !== null;
  } catch (e) {
    (source.log ?? console).error('Export failed', e);
    showErrorToast(tr('file-save-to-path-failed', 'Could not save the file.'));
    return false;
  }
}

/** The plot of the plan as an HPGL file. */
export function hpglFile(source: Pick<ExportSource, 'elements' | 'bounds'>, options: HpglWriterOptions = {}): Uint8Array {
  return hpglBytes(drawPlan(new HpglWriter(options), source));
}

const hpglTr = lazyTranslationFunction('app', 'export-hpgl-dialog');

/** How a plan of that extent is plotted: its plot scale, the plotter units per millimetre and the largest coordinate. */
export function hpglPlot(bounds: ReturnType<ExportSource['bounds']>, options: HpglWriterOptions = {}): { scale: number; unitsPerMm: number; largest: number; side: number } {
  const side = Math.max(0, bounds.higher.x - bounds.lower.x, bounds.higher.y - bounds.lower.y);
  const scale = Number.isFinite(side) ? hpglPlotScale(side, options) : 1;
  const unitsPerMm = HPGL_UNITS_PER_MM * scale;
  return { scale, unitsPerMm, largest: Math.round(side * unitsPerMm), side };
}

/** "1:1.221 (32.77 plotter units per mm)": the scale of a shrunk plot as the user reads it. */
function plotScaleText(plot: { scale: number; unitsPerMm: number }): string {
  return fillPlaceholders(hpglTr('scale', '1:{0} ({1} plotter units per mm)'), [trimmedDecimal(1 / plot.scale, 3), trimmedDecimal(plot.unitsPerMm, 2)]);
}

/** What the HPGL dialog says of the plot's scale with or without true scale. */
export function hpglScaleNote(bounds: ReturnType<ExportSource['bounds']>, trueScale: boolean): string {
  const plot = hpglPlot(bounds, { trueScale });
  const length = trimmedDecimal(plot.side, 1) + ' mm';
  if (plot.scale === 1 && !trueScale)
    return fillPlaceholders(hpglTr('note-true-scale', 'The plan ({0}) fits the plot: it is plotted at true scale, {1} plotter units per mm.'), [length, String(HPGL_UNITS_PER_MM)]);
  if (plot.scale === 1)
    return fillPlaceholders(
      hpglTr('note-hpgl2', 'Plotted at true scale, {0} plotter units per mm: the coordinates reach {1}, beyond the 32767 of HPGL, which only HP-GL/2 plotters and programs read.'),
      [String(HPGL_UNITS_PER_MM), String(plot.largest)],
    );
  return fillPlaceholders(
    hpglTr('note-shrunk', 'The plan is {0} long: to fit the {1} mm of a plot (coordinates 0…32767) it is plotted at {2}, not at true scale.'),
    [length, String(HPGL_PLOT_SIZE), plotScaleText(plot)],
  );
}

/** What the user is told once a plot was written that is not at true scale; null for a plot at true scale. */
export function hpglWrittenNote(bounds: ReturnType<ExportSource['bounds']>, trueScale: boolean): string | null {
  const plot = hpglPlot(bounds, { trueScale });
  if (plot.scale === 1) return null;
  return fillPlaceholders(hpglTr('written-shrunk', 'HPGL written at {0}: not at true scale.'), [plotScaleText(plot)]);
}

/** The plan as a DXF file with these options. */
export function dxfFile(source: Pick<ExportSource, 'elements' | 'bounds'>, options: DxfWriterOptions): Uint8Array {
  const writer = new DxfWriter(options);
  drawPlanInto(writer, source);
  return writer.fileBytes();
}

export async function exportHpgl(source: ExportSource): Promise<void> {
  const bounds = source.bounds();
  const note = new Label(hpglScaleNote(bounds, false));
  const rows: (Label | Checkbox)[] = [note];
  // A plan that fits the plot is at true scale already; a larger one may go out at true scale in HP-GL/2.
  const trueScale = hpglPlot(bounds).scale < 1 ? new Checkbox(hpglTr('true-scale', 'True scale (HP-GL/2: coordinates beyond 32767)')) : null;
  if (trueScale) {
    trueScale.onChange((on) => note.setText(hpglScaleNote(bounds, on)));
    rows.push(trueScale);
  }
  const content = new Panel(2, rows);
  const result = await showDialog(tr('export-hpgl-title', 'Export HPGL'), content, ['CLOSE', 'OK'], { okText: tr('export-button', 'Export') });
  if (result !== 'OK') return;
  const options: HpglWriterOptions = { trueScale: trueScale?.getValue() ?? false };
  if (!(await save(source, 'plt', hpglFile(source, options)))) return;
  const written = hpglWrittenNote(bounds, options.trueScale === true);
  if (written) showInfoToast(written);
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

/** The choices of the SVG dialog. */
export interface SvgExportChoices {
  wrapInHtml: boolean;
  zoomScript: boolean;
  /** Digits after the point, 0..10. */
  precision: number;
  absoluteCoordinates: boolean;
  bakeTransforms: boolean;
}

const SVG_SETTINGS = { precision: 'svgExportPrecision', absolute: 'svgExportAbsoluteCoords', bake: 'svgExportBakeTransform' } as const;

/** The dialog's first choices: a plain SVG, the zoom script offered, the rest as last chosen. */
export function svgExportDefaults(settings: SettingsRegistry | null): SvgExportChoices {
  const has = (key: string) => settings !== null && settings.options.has(key);
  return {
    wrapInHtml: false,
    zoomScript: true,
    precision: has(SVG_SETTINGS.precision) ? Math.min(10, Math.max(0, Math.round(settings!.getIntegerValue(SVG_SETTINGS.precision)))) : 5,
    absoluteCoordinates: has(SVG_SETTINGS.absolute) ? settings!.getBooleanValue(SVG_SETTINGS.absolute) : false,
    bakeTransforms: has(SVG_SETTINGS.bake) ? settings!.getBooleanValue(SVG_SETTINGS.bake) : false,
  };
}

/** The plan's visible layers as SVG, or as an HTML page holding it: the file's extension and bytes. */
export function svgExportFile(
  source: Pick<ExportSource, 'elements' | 'bounds' | 'planName'> & { layerVisible?(layer: string | null): boolean },
  choices: SvgExportChoices,
): { extension: 'svg' | 'html'; bytes: Uint8Array } {
  const writer = new SvgWriter({
    title: fileStem(source.planName()) || 'plan',
    wrapInHtml: choices.wrapInHtml,
    // The script works only in the page around the picture.
    zoomScript: choices.wrapInHtml && choices.zoomScript,
    precision: choices.precision,
    absolutePathData: choices.absoluteCoordinates,
    bakeTransforms: choices.bakeTransforms,
    // A picture on its own tells other programs its size; the page fills its window.
    physicalSize: !choices.wrapInHtml,
  });
  drawPlanInto(writer, source, source.layerVisible ? (layer) => source.layerVisible!(layer) : undefined);
  return { extension: choices.wrapInHtml ? 'html' : 'svg', bytes: svgBytes(writer.result()) };
}


const svgTr = lazyTranslationFunction('app', 'export-svg-dialog');

/** File › Export › SVG…: the dialog's options, then the file; changed settings are saved on closing. */
export async function exportSvg(source: SvgExportSource): Promise<void> {
  const settings = source.settings;
  const choices = svgExportDefaults(settings);
  const wrap = new Checkbox(svgTr('wrap-html', 'Wrap in HTML')).setChecked(choices.wrapInHtml);
  const zoom = new Checkbox(svgTr('zoom-script', 'Include Zoom/Pan Script')).setChecked(choices.zoomScript);
  const precision = integerInput(svgTr('precision', 'Precision (digits)'));
  precision.min = 0;
  precision.max = 10;
  precision.setValue(choices.precision);
  const absolute = new Checkbox(svgTr('absolute', 'Absolute Coordinates')).setChecked(choices.absoluteCoordinates);
  const bake = new Checkbox(svgTr('bake', 'Bake in Transform')).setChecked(choices.bakeTransforms);
  // The zoom script lives in the page around the picture: it has nothing to do in a bare SVG.
  const showEnabled = () => zoom.setDisabled(!wrap.getValue());
  wrap.onChange(showEnabled);
  showEnabled();
  const advanced = new Expander(svgTr('advanced', 'Advanced'), new Panel(2, [precision, absolute, bake]));
  advanced.expanded = false;
  const content = new Panel(2, [new FieldSet(svgTr('options', 'Options'), undefined, [wrap, zoom]), advanced]);
  const result = await showDialog(svgTr('title', 'Export SVG'), content, ['CLOSE', 'OK'], {
    okText: svgTr('export', 'Export'),
    headerIcons: [helpIcon('export-svg')],
  });
  const chosen: SvgExportChoices = {
    wrapInHtml: wrap.getValue(),
    zoomScript: zoom.getValue(),
    precision: Math.min(10, Math.max(0, Math.round(precision.getValue() ?? choices.precision))),
    absoluteCoordinates: absolute.getValue(),
    bakeTransforms: bake.getValue(),
  };
  const remember = (key: string, changed: boolean, write: () => void) => {
    if (changed && settings.options.has(key)) write();
  };
  remember(SVG_SETTINGS.precision, chosen.precision !== choices.precision, () => settings.setIntegerValue(SVG_SETTINGS.precision, chosen.precision));
  remember(SVG_SETTINGS.absolute, chosen.absoluteCoordinates !== choices.absoluteCoordinates, () => settings.setBooleanValue(SVG_SETTINGS.absolute, chosen.absoluteCoordinates));
  remember(SVG_SETTINGS.bake, chosen.bakeTransforms !== choices.bakeTransforms, () => settings.setBooleanValue(SVG_SETTINGS.bake, chosen.bakeTransforms));
  await source.saveSettings?.().catch((e) => (source.log ?? console).error('Could not save the settings', e));
  if (result !== 'OK') return;
  const file = svgExportFile(source, chosen);
  await save(source, file.extension, file.bytes);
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
  /** File › Export › PDF…: the same layout, saved as a PDF only. */
  pdfOnly?: boolean;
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
    openInSystemBrowser: platform.canPrintViaSystemBrowser() ? (html) => platform.openInSystemBrowser(html) : undefined,
    saveSettings: () => platform.saveSettingsIfModified(source.settings),
    pdfOnly: source.pdfOnly,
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
  /** Where the view's camera stands and looks, for "Export camera"; none without a view. */
  cameraFrame?(): GltfCameraFrame | null;
  /** The window's textures as PNG data URLs (null while one is not loaded), for "Export textures". */
  textureDataUrl?(id: string): string | null;
}

const GLTF_BINARY_KEY = 'gltfExportBinary';

/** File › Export › glTF…: the dialog's choices, the wait for the solids, then the file. */
export async function exportGltf(source: GltfExportSource): Promise<void> {
  const settings = source.settings;
  const cameraFrame = source.cameraFrame?.() ?? null;
  const context: GltfDialogContext = {
    hasCameraFrame: cameraFrame !== null,
    hasLights: false,
    hasTextureStore: source.textureDataUrl !== undefined,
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
    const file = gltfExportFile(elements, choices, context, source.planName(), {
      cameraFrame,
      ...(source.textureDataUrl ? { textureDataUrl: (id: string) => source.textureDataUrl!(id) } : {}),
    });
    const extension = choices.binary ? 'glb' : 'gltf';
    await source.saveFileWithDialog(extension, file.fileName, file.bytes);
  } catch (e) {
    (source.log ?? console).error('Export failed', e);
    showErrorToast(tr('file-save-to-path-failed', 'Could not save the file.'));
  }
}

const v4Tr = lazyTranslationFunction('app', 'export-version4-dialog');


/** What the user is told after a version-4 file had characters written as "?"; null when none were. */
export function version4LossNote(unencodable: readonly string[]): string | null {
  if (unencodable.length === 0) return null;
  return fillPlaceholders(v4Tr('unencodable', 'Version 4 cannot hold these characters; they were written as "?": {0}'), [unencodable.join(' ')]);
}

/** File › Export › Version 4…: the warning that the older form loses features, then the file under the plan's name. */
export async function exportVersion4(source: Version4ExportSource): Promise<void> {
  const content = new Panel(2, [new Label(v4Tr('warning-text', 'Warning: Export to older version is lossy. Some features may not be preserved.'))]);
  const result = await showDialog(v4Tr('title', 'Export Version 4'), content, ['CLOSE', 'OK'], {
    okText: v4Tr('download-button', 'Export'),
    headerIcons: [helpIcon('export-version4')],
  });
  if (result !== 'OK') return;
  let file: { bytes: Uint8Array; unencodable: string[] };
  try {
    file = source.exportVersion4();
  } catch (e) {
    (source.log ?? console).error('Export failed', e);
    showErrorToast(tr('file-save-to-path-failed', 'Could not save the file.'));
    return;
  }
  if (!(await save(source, 'zvl', file.bytes))) return;
  const lost = version4LossNote(file.unencodable);
  if (lost) showErrorToast(lost, true);
}

/**
 * The plan in 3D for the mesh files, in plan coordinates: every solid as it is composed, and
 * placed track as its 3D body where the plan does not build it as a solid. Other elements (texts,
 * drawings, dimension lines) have no body and are left out.
 */
export function planMeshes(elements: readonly PlacedElement[]): TriMesh[] {
  const out: TriMesh[] = [];
  for (const e of elements) {
    const mesh = composedSolidMesh(e) ?? (e instanceof RefExt ? trackBodyMesh(e, worldTransform(e, true)) : null);
    if (mesh && !mesh.isEmpty()) out.push(mesh);
  }
  return out;
}

/** What the plan's STL and 3MF exports read of the window. */
export interface PlanMeshExportSource {
  elements(): readonly PlacedElement[];
  planName(): string;
  save: SaveExport;
  /** The length unit the dialogs show sizes in. */
  unit: string;
  log?: Pick<Console, 'error'>;
}

const stlTr = lazyTranslationFunction('app', 'export-stl-dialog');
const mfTr = lazyTranslationFunction('app', 'export-3mf-dialog');

/** The plan's meshes once its generated solids are done; null when aborted or when there is nothing in 3D (said so). */
async function finishedPlanMeshes(source: PlanMeshExportSource, title: string): Promise<TriMesh[] | null> {
  const elements = source.elements();
  const { result: done } = await runWithProcessingDialog((aborted) => awaitComposedSolids(elements, { aborted }), {
    title,
    waitingText: solidTr('text', 'Computing geometry…'),
    abortText: solidTr('abort', 'Abort'),
  });
  if (!done) return null;
  const meshes = planMeshes(elements);
  if (meshes.length === 0) {
    showErrorToast(tr('file-export-nothing-3d', 'The plan has nothing in 3D to export.'));
    return null;
  }
  return meshes;
}

/** File › Export › STL…: the STL dialog over the plan's meshes. */
export async function exportPlanStl(source: PlanMeshExportSource): Promise<void> {
  const meshes = await finishedPlanMeshes(source, stlTr('title', 'Export STL'));
  if (meshes) await exportStlDialog(meshes, source.save, source.unit, exportName(source.planName(), 'stl'));
}

/** File › Export › 3MF…: the 3MF dialog over the plan's meshes. */
export async function exportPlan3mf(source: PlanMeshExportSource): Promise<void> {
  const meshes = await finishedPlanMeshes(source, mfTr('title', 'Export 3MF'));
  if (meshes) await export3mfDialog(meshes, source.save, { unit: source.unit, fileName: exportName(source.planName(), '3mf') });
}
