// Drawing into one PDF page: the printable rectangle clips, the plan is
// placed by an offset and a print scale, paths keep their curves, dashes and
// hatches, pictures are embedded once per size, and rich text goes in as a
// picture with the same text written invisibly over it, so that the PDF can
// be searched and its text selected.

import { COLOR_TRANSPARENT, type Color } from '../geometry/color';
import { Matrix2D } from '../geometry/matrix';
import { hatchLines } from '../geometry/stroke';
import type { Vec2Like } from '../geometry/vec2';
import type { VectorPath } from '../geometry/vector-path';
import { layoutText, type VerticalAlign } from '../text/text-blocks';
import { drawTextLayout } from '../text/draw-canvas';
import type { RichText } from '../text/rich-text';
import {
  DrawingContext3D,
  pathLoops,
  type DrawingCapabilities,
  type Point3,
  type PolygonOptions,
  type TextLayoutOptions,
} from './drawing-context';
import { PdfCanvas, placeRichText } from './pdf-canvas';
import {
  POINTS_PER_MM,
  type PdfDocument,
  type PdfImage,
  type PdfPage,
  type PdfPicture,
} from './pdf-document';

/** A rectangle of the page in millimetres from its lower left corner. */
export interface PageRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Turns a picture placed at a printed size (millimetres) into pixels or a JPEG; null leaves it out. */
export type PreparePicture = (
  picture: unknown,
  widthMm: number,
  heightMm: number,
) => PdfPicture | null;

/** Draws a rich text into pixels of the given size (the drawing's box scaled to fill them); null when there is no canvas. */
export type RasterizeText = (
  text: RichText,
  width: number,
  height: number,
  vAlign: VerticalAlign,
  layout: TextLayoutOptions,
  pixelsWide: number,
  pixelsHigh: number,
) => PdfPicture | null;

export interface PdfWriterOptions {
  preparePicture?: PreparePicture;
  rasterizeText?: RasterizeText;
}

/** Text pictures are drawn at 300 dots per inch of their printed size, with at most 8,000,000 pixels. */
export const TEXT_DPI = 300;
export const TEXT_MAX_PIXELS = 8e6;

/** The pixel size of a text picture of a printed size in millimetres. */
export function textPictureSize(
  widthMm: number,
  heightMm: number,
): { width: number; height: number } {
  let w = (widthMm / 25.4) * TEXT_DPI;
  let h = (heightMm / 25.4) * TEXT_DPI;
  if (w * h > TEXT_MAX_PIXELS) {
    const f = Math.sqrt(TEXT_MAX_PIXELS / (w * h));
    w *= f;
    h *= f;
  }
  return { width: Math.max(1, Math.round(w)), height: Math.max(1, Math.round(h)) };
}

/** The default text rasteriser: an offscreen canvas where the platform has one. */
export const offscreenTextRasterizer: RasterizeText = (
  text,
  width,
  height,
  vAlign,
  layout,
  pw,
  ph,
) => {
  if (typeof OffscreenCanvas !== 'function' || !(width > 0 && height > 0)) return null;
  const canvas = new OffscreenCanvas(pw, ph);
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.scale(pw / width, ph / height);
  const p = layout.paddings ?? { left: 0, top: 0, right: 0, bottom: 0 };
  const laid = layoutText(text, Math.max(0, width - p.left - p.right), layout.scale ?? 25.4 / 72);
  drawTextLayout(ctx as unknown as CanvasRenderingContext2D, laid, {
    x: p.left,
    y: p.top,
    height: Math.max(0, height - p.top - p.bottom),
    vAlign,
  });
  const data = ctx.getImageData(0, 0, pw, ph);
  return { width: pw, height: ph, rgba: data.data };
};

function unitScales(m: Matrix2D): { x: number; y: number } {
  const v = m.value;
  return { x: Math.hypot(v[0][0], v[1][0]), y: Math.hypot(v[0][1], v[1][1]) };
}

/** Pictures already embedded, per document, picture and printed size in tenths of millimetres. */
const imageCache = new WeakMap<PdfDocument, WeakMap<object, Map<string, PdfImage | null>>>();

export class PdfWriter extends DrawingContext3D {
  readonly capabilities: DrawingCapabilities = { fills: true, text: true };
  readonly canvas: PdfCanvas;
  /** Paper millimetres per plan unit (the print scale). */
  private printScale = 1;

  /** `buffer`: where the page's content is written (see `PdfCanvas`). */
  constructor(
    readonly document: PdfDocument,
    readonly page: PdfPage,
    readonly options: PdfWriterOptions = {},
    buffer?: Uint8Array,
  ) {
    super();
    this.canvas = new PdfCanvas(document, page, buffer);
  }

  /**
   * Opens the page content: the printable rectangle (page millimetres) clips,
   * and plan coordinates are moved by the offset, scaled by the print scale
   * and placed at the rectangle's lower left corner.
   */
  override start(offset: Vec2Like = { x: 0, y: 0 }, printable?: PageRect, scale = 1): void {
    const c = this.canvas;
    const r = printable ?? { x: 0, y: 0, width: 0, height: 0 };
    const pt = (v: number): string => (v * POINTS_PER_MM).toFixed(2);
    if (printable) c.raw(`${pt(r.x)} ${pt(r.y)} ${pt(r.width)} ${pt(r.height)} re W n `);
    c.raw('0.200 w /DeviceRGB CS /DeviceRGB cs ');
    this.printScale = scale;
    c.transform(
      new Matrix2D()
        .scale(POINTS_PER_MM)
        .translate(r.x, r.y)
        .scale(scale)
        .translate(offset.x, offset.y),
    );
  }

  override end(): void {
    this.canvas.finish();
  }

  result(): PdfPage {
    return this.page;
  }

  private visible(c: Color | null | undefined): Color | null {
    return c && c.a > 0 ? c : null;
  }

  private strokeState(dash: boolean): void {
    this.canvas.strokeState(
      this.lineWidth,
      this.lineCap,
      this.lineJoin,
      this.miterLimit,
      dash ? this.dash : null,
      this.dashOffset,
    );
  }

  override polygon(options: PolygonOptions, points: readonly Point3[]): void {
    if (points.length === 0) return;
    const c = this.canvas;
    const fill = options.filled ? this.visible(options.fillColor ?? this.fillColor) : null;
    const stroke = this.visible(options.strokeColor ?? this.strokeColor);
    if (fill) c.setFillColor(fill);
    if (stroke) c.setStrokeColor(stroke);
    this.strokeState(false);
    const list = options.filled || options.closed ? [...points, points[0]] : points;
    c.moveTo(list[0]);
    for (let i = 1; i < list.length; i++) c.lineTo(list[i]);
    c.paint(fill && stroke ? 'fillStroke' : fill ? 'fill' : stroke ? 'stroke' : 'none');
  }

  polyline(points: readonly Point3[], closed: boolean): void {
    if (points.length === 0) return;
    const c = this.canvas;
    this.strokeState(false);
    if (this.strokeColor.a > 0) c.setStrokeColor(this.strokeColor);
    c.moveTo(points[0]);
    for (let i = 1; i < points.length; i++) c.lineTo(points[i]);
    if (closed) c.close();
    c.stroke();
  }

  override triangle(a: Point3, b: Point3, c: Point3): void {
    this.polygon(
      { filled: true, fillColor: this.strokeColor, strokeColor: COLOR_TRANSPARENT, closed: true },
      [a, b, c],
    );
  }

  override path(path: VectorPath, transform: Matrix2D | null): void {
    const c = this.canvas;
    const fill = this.visible(this.fillColor);
    const stroke = this.visible(this.strokeColor);
    if (!fill && !stroke && !this.hatch) return;
    if (!this.hatch && !this.dash) {
      // The usual path: its beginning and its end each written as one text.
      c.beginPath(
        transform,
        fill,
        stroke,
        this.lineWidth,
        this.lineCap,
        this.lineJoin,
        this.miterLimit,
      );
      c.path(path);
      c.endPath(fill && stroke ? 'fillStroke' : fill ? 'fill' : 'stroke');
      return;
    }
    c.save();
    if (transform) c.transform(transform);
    if (fill) c.setFillColor(fill);
    if (stroke) c.setStrokeColor(stroke);
    this.strokeState(true);
    if (this.hatch) {
      const hatch = this.hatch;
      if (fill) {
        c.path(path);
        c.paint('fill');
      }
      const segments = hatchLines(pathLoops(path), hatch);
      if (segments.length > 0 && hatch.color.a > 0) {
        c.setStrokeColor(hatch.color);
        c.lineWidth(hatch.lineWidth);
        c.dash(null);
        for (const [a, b] of segments) {
          c.moveTo(a);
          c.lineTo(b);
        }
        c.stroke();
      }
      if (stroke) {
        c.setStrokeColor(stroke);
        this.strokeState(true);
        c.path(path);
        c.paint('stroke');
      }
    } else {
      c.path(path);
      c.paint(fill && stroke ? 'fillStroke' : fill ? 'fill' : 'stroke');
    }
    c.restore();
  }

  override image(picture: unknown, width: number, height: number, transform: Matrix2D): void {
    if (!picture || !(width > 0 && height > 0)) return;
    const s = unitScales(transform);
    const wMm = width * this.printScale * s.x;
    const hMm = height * this.printScale * s.y;
    const image = this.embedded(picture, wMm, hMm);
    if (!image) return;
    const c = this.canvas;
    c.save();
    c.transform(transform);
    c.drawImage(image, 0, 0, width, height);
    c.restore();
  }

  private embedded(picture: unknown, wMm: number, hMm: number): PdfImage | null {
    const prepare = this.options.preparePicture ?? ((p: unknown) => (isPdfPicture(p) ? p : null));
    if (typeof picture !== 'object' || picture === null) {
      const p = prepare(picture, wMm, hMm);
      return p ? this.document.image(p) : null;
    }
    let perDoc = imageCache.get(this.document);
    if (!perDoc) imageCache.set(this.document, (perDoc = new WeakMap()));
    let sizes = perDoc.get(picture);
    if (!sizes) perDoc.set(picture, (sizes = new Map()));
    const key = Math.round(wMm * 10) + 'x' + Math.round(hMm * 10);
    if (!sizes.has(key)) {
      const p = prepare(picture, wMm, hMm);
      sizes.set(key, p ? this.document.image(p) : null);
    }
    return sizes.get(key) ?? null;
  }

  override richText(
    text: RichText,
    width: number,
    height: number,
    vAlign: VerticalAlign,
    transform: Matrix2D,
    layout: TextLayoutOptions = {},
  ): void {
    if (!(width > 0 && height > 0)) return;
    const s = unitScales(transform);
    const size = textPictureSize(width * this.printScale * s.x, height * this.printScale * s.y);
    const raster = this.options.rasterizeText ?? offscreenTextRasterizer;
    const picture = raster(text, width, height, vAlign, layout, size.width, size.height);
    const c = this.canvas;
    c.save();
    c.transform(transform);
    if (picture) c.drawImage(this.document.image(picture), 0, 0, width, height);
    placeRichText(c, text, width, height, layout, vAlign);
    c.restore();
  }
}

function isPdfPicture(p: unknown): p is PdfPicture {
  const q = p as Partial<{ width: number; height: number; rgba: unknown; jpeg: unknown }> | null;
  return (
    !!q &&
    typeof q.width === 'number' &&
    typeof q.height === 'number' &&
    (q.rgba !== undefined || q.jpeg !== undefined)
  );
}
