// A plan printed to scale as one PDF: a page per tile, the plan drawn into each through the PDF
// writer and clipped to the printable area, and on one page the information box (plan name,
// scale, author, description) in the chosen corner of the assembled plan.

import { Color } from '../geometry/color';
import { Matrix2D } from '../geometry/matrix';
import type { DrawingBackend2D } from '../document/path-helpers';
import { PdfCanvas } from './pdf-canvas';
import { PdfDocument, PdfTextString, POINTS_PER_MM } from './pdf-document';
import { PdfWriter, type PdfWriterOptions } from './pdf-writer';
import {
  infoPageIndex,
  printableAreaOf,
  printTiles,
  sheetLayout,
  SHEET_RESERVE_MM,
  tileMeets,
  type InfoBoxCorner,
  type PrintPaper,
  type PrintTile,
} from './print-layout';

/** One row of the information box. */
export interface InfoRow {
  label: string;
  value: string;
}

/** The width of a text in Arial 9 pt, in millimetres. */
export type MeasureText = (text: string, bold: boolean) => number;

/** What a printed element offers: its layer, its plan bounds and its drawing. */
export interface PrintableElement {
  readonly layer: string | null;
  boundingBox(): { lower: { x: number; y: number }; higher: { x: number; y: number }; isEmpty?: boolean } | null;
  draw2d(context: DrawingBackend2D): void;
  readonly id?: string;
}

export interface PlanPrintJob {
  title: string;
  paper: PrintPaper;
  /** The plan is printed at 1:scale. */
  scale: number;
  bounds: { lower: { x: number; y: number; z?: number }; higher: { x: number; y: number } };
  elements: readonly PrintableElement[];
  layerFilter?: (layer: string | null) => boolean;
  infoRows: readonly InfoRow[];
  corner: InfoBoxCorner;
  writer?: PdfWriterOptions;
  measure?: MeasureText;
  now?: Date;
}

export const INFO_FONT_PT = 9;
/** More sheets than anyone lays out (and more than a page holds in memory): a mistyped scale, refused before drawing. */
export const MAX_PRINT_SHEETS = 2000;
const INFO_FONT_MM = (INFO_FONT_PT * 25.4) / 72;
const INFO_LINE_MM = INFO_FONT_MM * 1.2;
const INFO_VALUE_MAX_MM = 70;
const INFO_LINE_WIDTH_MM = 25.4 / 96;

/** Without a canvas to measure with: Arial's average advance, a little wider in bold. */
const estimatedMeasure: MeasureText = (text, bold) => text.length * INFO_FONT_MM * (bold ? 0.58 : 0.52);

let canvasMeasure: MeasureText | null | undefined;

/** Arial 9 pt measured on a canvas where there is one, else estimated. */
export function defaultMeasure(): MeasureText {
  if (canvasMeasure === undefined) {
    canvasMeasure = null;
    try {
      const canvas =
        typeof OffscreenCanvas === 'function'
          ? new OffscreenCanvas(1, 1)
          : typeof document !== 'undefined'
            ? document.createElement('canvas')
            : null;
      const ctx = canvas?.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null | undefined;
      if (ctx) {
        canvasMeasure = (text, bold) => {
          ctx.font = `${bold ? 'bold ' : ''}100px Arial, Helvetica, sans-serif`;
          return (ctx.measureText(text).width / 100) * INFO_FONT_MM;
        };
      }
    } catch {
      canvasMeasure = null;
    }
  }
  return canvasMeasure ?? estimatedMeasure;
}

/** Breaks a text into lines no wider than the limit at spaces (a single longer word keeps its own line). */
export function wrapText(text: string, limitMm: number, measure: MeasureText, bold = false): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split('\n')) {
    let line = '';
    for (const word of paragraph.split(/\s+/).filter((w) => w.length > 0)) {
      const candidate = line ? line + ' ' + word : word;
      if (line && measure(candidate, bold) > limitMm) {
        lines.push(line);
        line = word;
      } else {
        line = candidate;
      }
    }
    lines.push(line);
  }
  return lines;
}

/** The information box laid out on a sheet: its rectangle and each row's lines, in page mm from the lower left. */
export interface InfoBoxLayout {
  x: number;
  y: number;
  width: number;
  height: number;
  labelWidth: number;
  rows: { top: number; height: number; label: string; value: string[] }[];
}

export function infoBoxLayout(
  rows: readonly InfoRow[],
  corner: InfoBoxCorner,
  paper: PrintPaper,
  measure: MeasureText,
): InfoBoxLayout | null {
  const shown = rows.filter((r) => r.value !== '');
  if (corner === 'off' || shown.length === 0) return null;
  const wrapped = shown.map((r) => ({ label: r.label, value: wrapText(r.value, INFO_VALUE_MAX_MM, measure) }));
  const labelWidth = Math.max(...wrapped.map((r) => measure(r.label, true))) + 4;
  const valueWidth = Math.max(...wrapped.flatMap((r) => r.value.map((l) => measure(l, false)))) + 4;
  const heights = wrapped.map((r) => Math.max(1, r.value.length) * INFO_LINE_MM + 2);
  const width = labelWidth + valueWidth;
  const height = heights.reduce((a, b) => a + b, 0);
  const area = printableAreaOf(paper);
  const x = corner.endsWith('left') ? paper.left + 6 : paper.left + area.width - 6 - width;
  const top = corner.startsWith('top') ? paper.height - paper.top - 6 : paper.bottom + SHEET_RESERVE_MM + 8 + height;
  let rowTop = top;
  const laid = wrapped.map((r, i) => {
    const row = { top: rowTop, height: heights[i], label: r.label, value: r.value };
    rowTop -= heights[i];
    return row;
  });
  return { x, y: top - height, width, height, labelWidth, rows: laid };
}

function mm(v: number): string {
  return String(Math.round(v * 1000) / 1000);
}

/** The box's operators in page millimetres (the caller scales to points). */
function drawInfoBox(canvas: PdfCanvas, box: InfoBoxLayout): void {
  canvas.raw(`${mm(INFO_LINE_WIDTH_MM)} w `);
  canvas.setFillColor(new Color(1, 1, 1, 1));
  canvas.fillRect(box.x, box.y, box.width, box.height);
  canvas.setFillColor(new Color(0, 0, 0, 1));
  const ascent = INFO_FONT_MM * 0.8;
  for (const row of box.rows) {
    const baseline = row.top - 1 - ascent;
    canvas.fillText(row.label, box.x + 2, baseline, 'Arial', INFO_FONT_MM, true, false, false);
    row.value.forEach((line, i) => {
      canvas.fillText(line, box.x + box.labelWidth + 2, baseline - i * INFO_LINE_MM, 'Arial', INFO_FONT_MM, false, false, false);
    });
  }
  canvas.setStrokeColor(new Color(0.8, 0.8, 0.8, 1));
  for (const row of box.rows.slice(1)) {
    canvas.moveTo({ x: box.x, y: row.top });
    canvas.lineTo({ x: box.x + box.width, y: row.top });
  }
  canvas.moveTo({ x: box.x + box.labelWidth, y: box.y });
  canvas.lineTo({ x: box.x + box.labelWidth, y: box.y + box.height });
  canvas.stroke();
  canvas.setStrokeColor(new Color(0.6, 0.6, 0.6, 1));
  canvas.raw(`${mm(box.x)} ${mm(box.y)} ${mm(box.width)} ${mm(box.height)} re S `);
}

/** The PDF date of a moment in UTC: D:YYYYMMDDHHmmSS+00'00. */
export function pdfUtcDate(date: Date): string {
  const p = (n: number, w = 2) => String(n).padStart(w, '0');
  return (
    `D:${p(date.getUTCFullYear(), 4)}${p(date.getUTCMonth() + 1)}${p(date.getUTCDate())}` +
    `${p(date.getUTCHours())}${p(date.getUTCMinutes())}${p(date.getUTCSeconds())}+00'00`
  );
}

function drawTile(writer: PdfWriter, job: PlanPrintJob, tile: PrintTile): void {
  writer.elementFilter = job.layerFilter ?? null;
  for (const e of job.elements) {
    if (!writer.showsLayer(e.layer)) continue;
    const b = e.boundingBox();
    if (!b || b.isEmpty || !tileMeets(tile, b)) continue;
    writer.beginElement(e.layer ?? '', e.id ?? '');
    e.draw2d(writer);
    writer.endElement();
  }
}

/** The page content buffer of the last print, for the next one. */
let contentBuffer: Uint8Array | null = null;
const KEPT_BUFFER_LIMIT = 1 << 20;

/** The tiles of a job, as the print dialog lays them out. */
export function jobTiles(job: Pick<PlanPrintJob, 'paper' | 'scale' | 'bounds'>): { tiles: PrintTile[]; across: number; down: number } {
  const area = printableAreaOf(job.paper);
  const b = job.bounds;
  const layout = sheetLayout(area, b.higher.x - b.lower.x, b.higher.y - b.lower.y, job.scale);
  return { tiles: printTiles(area, layout, job.scale, b.lower), across: layout.across, down: layout.down };
}

/** The whole print as PDF bytes. */
export function planPrintPdf(job: PlanPrintJob): Uint8Array {
  const { paper, scale } = job;
  if (!(scale > 0) || !Number.isFinite(scale)) throw new Error('The print scale must be a positive number');
  const area = printableAreaOf(paper);
  if (!(area.width > 0 && area.usableHeight > 0)) throw new Error('The margins leave no printable area on the page');
  const doc = new PdfDocument();
  doc.setTitle(job.title);
  doc.info.set('/CreationDate', new PdfTextString(pdfUtcDate(job.now ?? new Date())));
  const b = job.bounds;
  const count = sheetLayout(area, b.higher.x - b.lower.x, b.higher.y - b.lower.y, scale);
  if (count.across * count.down > MAX_PRINT_SHEETS) {
    throw new Error(`The print would take ${count.across * count.down} sheets, more than ${MAX_PRINT_SHEETS}; choose a larger scale factor`);
  }
  const { tiles, across, down } = jobTiles(job);
  const infoIndex = infoPageIndex(job.corner, { across, down });
  const box = infoIndex >= 0 ? infoBoxLayout(job.infoRows, job.corner, paper, job.measure ?? defaultMeasure()) : null;
  // One buffer for every page's content, kept for the next print when not too large: a page is
  // compressed into the document before the next is drawn.
  let buffer = contentBuffer ?? undefined;
  contentBuffer = null;
  tiles.forEach((tile, index) => {
    const page = doc.createPage();
    doc.addPage(page, paper.width, paper.height);
    const writer = new PdfWriter(doc, page, job.writer ?? {}, buffer);
    const c = writer.canvas;
    c.raw('q ');
    writer.start(
      { x: -tile.minX, y: -tile.minY - SHEET_RESERVE_MM * scale },
      { x: paper.left, y: paper.bottom + SHEET_RESERVE_MM, width: area.width, height: area.height - SHEET_RESERVE_MM },
      1 / scale,
    );
    drawTile(writer, job, tile);
    c.raw(' Q ');
    if (box && index === infoIndex) {
      const info = new PdfCanvas(doc, page);
      // Outside the tile's q … Q the colour spaces are the page's first ones (grey): the box's
      // three-part colours need RGB again.
      info.raw('q /DeviceRGB CS /DeviceRGB cs ');
      info.transform(new Matrix2D().scale(POINTS_PER_MM));
      drawInfoBox(info, box);
      info.raw('Q ');
      c.rawBytes(info.contentView());
    }
    doc.setPageContent(page, c.contentView());
    buffer = c.buffer();
  });
  if (buffer && buffer.length <= KEPT_BUFFER_LIMIT) contentBuffer = buffer;
  return doc.write();
}
