// File › Export › HPGL… and DXF…: the plan drawn through the plotter and DXF writers over its
// bounds, and saved under the plan's name where the user chooses.

import { fileStem } from '../foundation/file-names';
import { Box2 } from '../geometry/box';
import type { PlacedElement } from '../document/element';
import type { DrawingContext3D } from '../exchange/drawing-context';
import { DxfWriter, dxfBytes, type DxfWriterOptions } from '../exchange/dxf-writer';
import { HpglWriter, hpglBytes } from '../exchange/hpgl-writer';
import type { DocumentAddress } from '../storage/document-handle';
import { Checkbox } from '../toolkit/buttons';
import { showDialog } from '../toolkit/dialogs';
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
  const b = source.bounds();
  writer.setBounds(new Box2(b.lower, b.higher));
  writer.start();
  for (const e of source.elements()) {
    writer.beginElement(e.layer ?? '', e.id);
    e.draw2d(writer);
    writer.endElement();
  }
  writer.end();
  return writer.result() as string;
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
  return dxfBytes(drawPlan(new DxfWriter(options), source));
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
