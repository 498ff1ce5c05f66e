// The content writer of one PDF page: drawing operators appended to a text
// buffer (coordinates are points with y up until a transform says else),
// vector paths as PDF path operators, and rich text written as invisible,
// searchable text over the picture of it.

import { Matrix2D } from '../geometry/matrix';
import type { LineCap, LineJoin } from '../geometry/line-style';
import {
  ArcSegment,
  CloseSegment,
  CubicSegment,
  LineSegment,
  QuadSegment,
  arcToCubics,
} from '../geometry/segments';
import { subPathStart, type VectorPath } from '../geometry/vector-path';
import type { Vec2Like } from '../geometry/vec2';
import type { Color } from '../geometry/color';
import { TextLayout, type VerticalAlignment } from '../text/layout';
import { placeTextLayout, type TextRunSink } from '../text/placement';
import type { RichText } from '../text/rich-text';
import { textMeasurer } from '../text/text-blocks';
import { fixedDecimal, writeFixedDecimal, writeFixedDecimal2 } from './numbers';
import {
  POINTS_PER_MM,
  pdfFontFamilyOf,
  pdfStringBytes,
  type PdfDocument,
  type PdfImage,
  type PdfPage,
} from './pdf-document';

/** Width on paper of a line drawn with width 0. */
export const HAIRLINE_MM = 0.13;

const f2 = (v: number): string => fixedDecimal(v, 2);
const f3 = (v: number): string => fixedDecimal(v, 3);

export type PaintMode = 'fillStroke' | 'fill' | 'stroke' | 'none';
/** Operator texts as the bytes they are written as. */
function ops(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

const PAINT_OPS: Record<PaintMode, Uint8Array> = {
  fillStroke: ops(' B* '),
  fill: ops(' f* '),
  stroke: ops(' S '),
  none: ops(' n '),
};
const JOIN_OPS = { round: ops('1 j '), bevel: ops('2 j '), miter: ops('0 j ') };
const CAP_OPS = { round: ops('1 J '), square: ops('2 J '), butt: ops('0 J ') };
const NO_DASH = ops('[] 0 d ');
/** By the codes `strokeState` keys its texts with: butt, round, square; miter, round, bevel. */
const CAP_BY_CODE = [CAP_OPS.butt, CAP_OPS.round, CAP_OPS.square];
const JOIN_BY_CODE = [JOIN_OPS.miter, JOIN_OPS.round, JOIN_OPS.bevel];
const STROKE = ops('S ');
const FILL = ops('f* ');
const CLOSE = ops('h ');
const SAVE = ops('q ');
const RESTORE = ops('Q ');
const NOTHING: Uint8Array = new Uint8Array(0);
const PAINT_AND_RESTORE: Record<PaintMode, Uint8Array> = {
  fillStroke: ops(' B* Q '),
  fill: ops(' f* Q '),
  stroke: ops(' S Q '),
  none: ops(' n Q '),
};

const NUMBERS = new Uint8Array(6 * 65 + 8);

/** Numbers with fixed decimals, each followed by a blank, then the operator and a blank, as bytes. */
function numbersOp(values: readonly number[], digits: number, op: string): Uint8Array {
  return NUMBERS.slice(0, writeNumbersOp(NUMBERS, 0, values, digits, op));
}

/** What `numbersOp` makes, written at `at` (room for 65 bytes a number); the position after it. */
function writeNumbersOp(
  out: Uint8Array,
  at: number,
  values: readonly number[],
  digits: number,
  op: string,
): number {
  for (const v of values) {
    at = writeFixedDecimal(out, at, v, digits);
    out[at++] = 32;
  }
  for (let i = 0; i < op.length; i++) out[at++] = op.charCodeAt(i);
  out[at++] = 32;
  return at;
}

/**
 * The operator texts of the last few values written (up to three numbers each), newest kept in
 * place of the oldest; equal values give equal texts (0 and -0 alike; NaN never matches).
 */
class RecentTexts {
  private readonly keys: number[];
  private readonly texts: Uint8Array[];
  private next = 0;

  // Plain arrays: a typed array costs far more to make, and a canvas is made per page.
  constructor(private readonly size: number) {
    this.keys = new Array<number>(3 * size).fill(NaN);
    this.texts = new Array<Uint8Array>(size).fill(NOTHING);
  }

  find(a: number, b: number, c: number): Uint8Array | null {
    const k = this.keys;
    for (let i = 0; i < this.size; i++)
      if (k[3 * i] === a && k[3 * i + 1] === b && k[3 * i + 2] === c) return this.texts[i];
    return null;
  }

  add(text: Uint8Array, a: number, b: number, c: number): Uint8Array {
    const i = this.next;
    this.next = (i + 1) % this.size;
    this.keys[3 * i] = a;
    this.keys[3 * i + 1] = b;
    this.keys[3 * i + 2] = c;
    this.texts[i] = text;
    return text;
  }
}

function unitScale(m: Matrix2D): number {
  const v = m.value;
  return Math.sqrt(Math.abs(v[0][0] * v[1][1] - v[0][1] * v[1][0]));
}

export class PdfCanvas {
  /** The content written so far: one byte per character (operators are ASCII, strings already Windows-1252). */
  private bytes: Uint8Array;
  private length = 0;
  /** Points per user unit of the current transform. */
  private scale = 1;
  private scaleStack: number[] = [];

  /** `buffer`: where to write the content (a larger one replaces it when it fills), e.g. one a page before wrote. */
  constructor(
    readonly document: PdfDocument,
    readonly page: PdfPage,
    buffer?: Uint8Array,
  ) {
    this.bytes = buffer && buffer.length > 0 ? buffer : new Uint8Array(4096);
  }

  /** Makes room for n more bytes. */
  private room(n: number): void {
    if (this.length + n <= this.bytes.length) return;
    const next = new Uint8Array(Math.max(2 * this.bytes.length, this.length + n));
    next.set(this.bytes.subarray(0, this.length));
    this.bytes = next;
  }

  /** Operators made once as bytes: the longer ones copied at once, the short ones byte by byte. */
  private emitBytes(bytes: Uint8Array): void {
    const n = bytes.length;
    if (this.length + n > this.bytes.length) this.room(n);
    const out = this.bytes;
    let at = this.length;
    if (n > 24) {
      out.set(bytes, at);
      this.length = at + n;
      return;
    }
    for (let i = 0; i < n; i++) out[at++] = bytes[i];
    this.length = at;
  }

  private emit(text: string): void {
    const n = text.length;
    this.room(n);
    const out = this.bytes;
    let at = this.length;
    for (let i = 0; i < n; i++) out[at++] = text.charCodeAt(i);
    this.length = at;
  }

  /** Points with two decimals, each followed by a blank, then the operator's letter and a blank. */
  private points(op: number, a: Vec2Like, b?: Vec2Like, c?: Vec2Like): void {
    if (this.length + 6 * 65 + 2 > this.bytes.length) this.room(6 * 65 + 2);
    const out = this.bytes;
    let at = writeFixedDecimal2(out, this.length, a.x);
    out[at++] = 32;
    at = writeFixedDecimal2(out, at, a.y);
    out[at++] = 32;
    if (b && c) {
      at = writeFixedDecimal2(out, at, b.x);
      out[at++] = 32;
      at = writeFixedDecimal2(out, at, b.y);
      out[at++] = 32;
      at = writeFixedDecimal2(out, at, c.x);
      out[at++] = 32;
      at = writeFixedDecimal2(out, at, c.y);
      out[at++] = 32;
    }
    out[at++] = op;
    out[at++] = 32;
    this.length = at;
  }

  /** The content operators written so far, as the bytes of the stream. */
  contentBytes(): Uint8Array {
    return this.bytes.slice(0, this.length);
  }

  /** The content written so far without a copy: valid until more is written. */
  contentView(): Uint8Array {
    return this.bytes.subarray(0, this.length);
  }

  /** The buffer written into (for the next page's canvas, once this one's content is used). */
  buffer(): Uint8Array {
    return this.bytes;
  }

  /** Writes the operators into the page's content stream. */
  finish(): void {
    this.document.setPageContent(this.page, this.contentView());
  }

  /** Raw operators, for the few the table below does not name. */
  raw(text: string): void {
    this.emit(text);
  }

  /** Operators already written as bytes (another canvas's content). */
  rawBytes(bytes: Uint8Array): void {
    this.room(bytes.length);
    this.bytes.set(bytes, this.length);
    this.length += bytes.length;
  }

  /** Paper millimetres per user unit of the current transform. */
  drawingScale(): number {
    return this.scale / POINTS_PER_MM;
  }

  // The operators last written for a transform and the last few colours and widths, as bytes: a
  // plan's paths mostly repeat their piece's transform, and alternate a few colours and widths
  // (bed and rails); equal values give equal texts (0 and -0 alike; NaN never matches).
  private readonly lastMatrix = [NaN, NaN, NaN, NaN, NaN, NaN];
  /** Where the last transform's text was written in the content, and its length. */
  private matrixAt = 0;
  private matrixLength = 0;
  private lastMatrixScale = 1;
  /** Per colour operator (fill, stroke), the texts of the last colours set: plans alternate a few. */
  private readonly recentColours = [new RecentTexts(3), new RecentTexts(3)];
  private readonly recentWidths = new RecentTexts(3);

  transform(m: Matrix2D): void {
    const v = m.value;
    const k = this.lastMatrix;
    const a = v[0][0],
      b = v[1][0],
      c = v[0][1],
      d = v[1][1],
      e = v[0][2],
      f = v[1][2];
    if (a !== k[0] || b !== k[1] || c !== k[2] || d !== k[3] || e !== k[4] || f !== k[5]) {
      k[0] = a;
      k[1] = b;
      k[2] = c;
      k[3] = d;
      k[4] = e;
      k[5] = f;
      this.room(6 * 65 + 8);
      const at = this.length;
      this.length = writeNumbersOp(this.bytes, at, [a, b, c, d, e, f], 6, 'cm');
      this.matrixAt = at;
      this.matrixLength = this.length - at;
      this.lastMatrixScale = unitScale(m);
    } else {
      // The same text again: copied from where it was written (a grown buffer keeps the places).
      const n = this.matrixLength;
      if (this.length + n > this.bytes.length) this.room(n);
      this.bytes.copyWithin(this.length, this.matrixAt, this.matrixAt + n);
      this.length += n;
    }
    this.scale *= this.lastMatrixScale;
  }

  /**
   * What a painted path writes before its segments, as `save`, `transform` (when given),
   * `setFillColor` and `setStrokeColor` (when given) and `strokeState` without dashes write it.
   */
  beginPath(
    m: Matrix2D | null,
    fill: Color | null,
    stroke: Color | null,
    w: number,
    cap: LineCap,
    join: LineJoin,
    limit: number,
  ): void {
    this.emitBytes(SAVE);
    this.scaleStack.push(this.scale);
    if (m) this.transform(m);
    if (fill) this.emitBytes(this.colourText(fill, 0));
    if (stroke) this.emitBytes(this.colourText(stroke, 1));
    this.emitBytes(this.strokeStateText(w, cap, join, limit));
  }

  /** Paints the path built so far (as `paint`) and restores the state `beginPath` saved. */
  endPath(mode: PaintMode): void {
    this.emitBytes(PAINT_AND_RESTORE[mode]);
    this.scale = this.scaleStack.pop() ?? this.scale;
  }

  fillRect(x: number, y: number, w: number, h: number): void {
    this.emit(`${f2(x)} ${f2(y)} ${f2(w)} ${f2(h)} re f `);
  }

  /** The picture's name on this page: /Im1, /Im2, ... one per picture object. */
  imageName(image: PdfImage): string {
    let name = this.page.imageNames.get(image.object);
    if (!name) {
      name = '/Im' + (this.page.imageNames.size + 1);
      this.page.imageNames.set(image.object, name);
      this.page.xobjects.set(name, image.object.ref());
    }
    return name;
  }

  drawImage(image: PdfImage, x: number, y: number, w: number, h: number): void {
    this.emit(`q ${f2(w)} 0 0 ${f2(h)} ${f2(x)} ${f2(y)} cm ${this.imageName(image)} Do Q `);
  }

  moveTo(p: Vec2Like): void {
    this.points(109 /* m */, p);
  }

  lineTo(p: Vec2Like): void {
    this.points(108 /* l */, p);
  }

  curveTo(c1: Vec2Like, c2: Vec2Like, p: Vec2Like): void {
    this.points(99 /* c */, c1, c2, p);
  }

  /** A text run at (x, y) in a standard font; invisible text (mode 3) can be searched and selected but is not painted. */
  fillText(
    text: string,
    x: number,
    y: number,
    fontName: string,
    size: number,
    bold: boolean,
    italic: boolean,
    invisible: boolean,
  ): void {
    const font = this.document.font(pdfFontFamilyOf(fontName), bold, italic);
    this.page.fonts.set(font.name, font.object.ref());
    const bytes = pdfStringBytes(text);
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b);
    this.emit(
      `BT ${invisible ? '3 Tr ' : ''}${font.name} ${f3(size)} Tf ${f2(x)} ${f2(y)} Td ${s} Tj ET `,
    );
  }

  private colour(c: Color, which: 0 | 1): void {
    this.emitBytes(this.colourText(c, which));
  }

  private colourText(c: Color, which: 0 | 1): Uint8Array {
    const recent = this.recentColours[which];
    return (
      recent.find(c.r, c.g, c.b) ??
      recent.add(numbersOp([c.r, c.g, c.b], 3, which === 0 ? 'sc' : 'SC'), c.r, c.g, c.b)
    );
  }

  setFillColor(c: Color): void {
    this.colour(c, 0);
  }

  setStrokeColor(c: Color): void {
    this.colour(c, 1);
  }

  /** A width of 0 or less is the hairline, 0.13 mm on paper whatever the transform. */
  lineWidth(w: number): void {
    const width = w > 0 ? w : (HAIRLINE_MM * POINTS_PER_MM) / (this.scale || 1);
    this.emitBytes(
      this.recentWidths.find(width, 0, 0) ??
        this.recentWidths.add(numbersOp([width], 6, 'w'), width, 0, 0),
    );
  }

  /**
   * Width, cap, join, miter limit and dash at once, as `lineWidth`, `lineCap`, `lineJoin`,
   * `miterLimit` and `dash` write them: every path sets all five, and a plan's paths mostly
   * repeat a few combinations, whose texts are kept.
   */
  strokeState(
    w: number,
    cap: LineCap,
    join: LineJoin,
    limit: number,
    array: readonly number[] | null,
    offset = 0,
  ): void {
    if (array) {
      this.lineWidth(w);
      this.lineCap(cap);
      this.lineJoin(join);
      this.miterLimit(limit);
      this.dash(array, offset);
      return;
    }
    this.emitBytes(this.strokeStateText(w, cap, join, limit));
  }

  /** The text `strokeState` writes without dashes. */
  private strokeStateText(w: number, cap: LineCap, join: LineJoin, limit: number): Uint8Array {
    const width = w > 0 ? w : (HAIRLINE_MM * POINTS_PER_MM) / (this.scale || 1);
    const style =
      (cap === 'round' ? 1 : cap === 'square' ? 2 : 0) * 3 +
      (join === 'round' ? 1 : join === 'bevel' ? 2 : 0);
    const recent = this.recentStrokeStates;
    let text = recent.find(width, style, limit);
    if (!text) {
      const widthText = numbersOp([width], 6, 'w');
      const capText = CAP_BY_CODE[(style / 3) | 0];
      const joinText = JOIN_BY_CODE[style % 3];
      const limitText = numbersOp([limit], 6, 'M');
      text = new Uint8Array(
        widthText.length + capText.length + joinText.length + limitText.length + NO_DASH.length,
      );
      let at = 0;
      for (const part of [widthText, capText, joinText, limitText, NO_DASH]) {
        text.set(part, at);
        at += part.length;
      }
      recent.add(text, width, style, limit);
    }
    return text;
  }

  private readonly recentStrokeStates = new RecentTexts(4);

  lineJoin(join: LineJoin): void {
    this.emitBytes(
      join === 'round' ? JOIN_OPS.round : join === 'bevel' ? JOIN_OPS.bevel : JOIN_OPS.miter,
    );
  }

  lineCap(cap: LineCap): void {
    this.emitBytes(
      cap === 'round' ? CAP_OPS.round : cap === 'square' ? CAP_OPS.square : CAP_OPS.butt,
    );
  }

  private lastMiter = NaN;
  private lastMiterText = NOTHING;

  miterLimit(limit: number): void {
    if (limit !== this.lastMiter) {
      this.lastMiter = limit;
      this.lastMiterText = numbersOp([limit], 6, 'M');
    }
    this.emitBytes(this.lastMiterText);
  }

  dash(array: readonly number[] | null, offset = 0): void {
    if (!array) {
      this.emitBytes(NO_DASH);
      return;
    }
    const valid =
      array.length > 0 &&
      array.every((d) => d >= 0 && Number.isFinite(d)) &&
      array.some((d) => d > 0);
    if (!valid) this.emitBytes(NO_DASH);
    else this.emit(`[${array.map(f3).join(' ')}] ${f3(offset)} d `);
  }

  stroke(): void {
    this.emitBytes(STROKE);
  }
  fill(): void {
    this.emitBytes(FILL);
  }
  close(): void {
    this.emitBytes(CLOSE);
  }
  save(): void {
    this.emitBytes(SAVE);
    this.scaleStack.push(this.scale);
  }
  restore(): void {
    this.emitBytes(RESTORE);
    this.scale = this.scaleStack.pop() ?? this.scale;
  }

  /** Paints the path built so far; fills use the even-odd rule. */
  paint(mode: PaintMode): void {
    this.emitBytes(PAINT_OPS[mode]);
  }

  /** The path operators of a vector path (curves as cubics). */
  path(path: VectorPath): void {
    for (const sub of path.subPaths) {
      if (sub.segments.length === 0) continue;
      this.moveTo(subPathStart(sub));
      for (const s of sub.segments) {
        if (s instanceof CloseSegment) this.close();
        else if (s instanceof LineSegment) {
          if (s.a.x !== s.b.x || s.a.y !== s.b.y) this.lineTo(s.b);
        } else if (s instanceof QuadSegment) {
          const k = 2 / 3;
          this.curveTo(
            { x: s.a.x + k * (s.c.x - s.a.x), y: s.a.y + k * (s.c.y - s.a.y) },
            { x: s.b.x + k * (s.c.x - s.b.x), y: s.b.y + k * (s.c.y - s.b.y) },
            s.b,
          );
        } else if (s instanceof CubicSegment) this.curveTo(s.c1, s.c2, s.b);
        else if (s instanceof ArcSegment) {
          const cubics = arcToCubics(s);
          if (cubics.length === 0) this.lineTo(s.b);
          for (const c of cubics) this.curveTo(c.c1, c.c2, c.b);
        } else this.lineTo(s.b);
      }
    }
  }
}

export interface RichTextLayoutOptions {
  /** Layout units per point of the text's font sizes (default: millimetres). */
  scale?: number;
  paddings?: { left: number; top: number; right: number; bottom: number };
}

/**
 * Writes a rich text as invisible text into a box of the canvas's current
 * frame whose lower left corner is the origin (y up): laid out word-wrapped to
 * the width and aligned in the height; lines below the box are left out.
 */
export function placeRichText(
  canvas: PdfCanvas,
  text: RichText,
  width: number,
  height: number,
  layout: RichTextLayoutOptions = {},
  vAlign: VerticalAlignment = 'top',
): void {
  const p = layout.paddings ?? { left: 0, top: 0, right: 0, bottom: 0 };
  const inner = Math.max(0, width - p.left - p.right);
  const laid = new TextLayout(text, textMeasurer(), {
    width: width > 0 ? inner : Infinity,
    scale: layout.scale ?? 25.4 / 72,
  });
  const boxHeight = Math.max(0, height - p.top - p.bottom);
  // The line that passes the box's bottom is still written; the lines after it are not.
  let lastBaseline = Infinity;
  const sink: TextRunSink = {
    fillRect() {},
    underline() {},
    fillText(run, x, baseline, char, size) {
      if (baseline > lastBaseline) return;
      canvas.fillText(
        run,
        x,
        height - baseline,
        char.font.family,
        size,
        char.font.bold,
        char.font.italic,
        true,
      );
      if (baseline > p.top + boxHeight) lastBaseline = baseline;
    },
  };
  placeTextLayout(laid, { x: p.left, y: p.top, height: boxHeight, vAlign }, sink);
}
