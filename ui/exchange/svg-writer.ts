// SVG and HTML export: paths with their fills, hatch patterns and strokes,
// polylines batched into one path per stroke colour, rich text clipped to its
// box, pictures as data URLs, in a picture whose y axis runs down from the
// top of the drawing's bounds. Wrapped in HTML on request, with a small
// script that zooms and pans the view.

import { escapeChars, htmlAttributeEscapes, htmlTextEscapes } from '../foundation/html-text';
import { Box2 } from '../geometry/box';
import type { Color } from '../geometry/color';
import { COLOR_TRANSPARENT } from '../geometry/color';
import { Matrix2D, matrix2DMultiply } from '../geometry/matrix';
import { toSvgPathData } from '../geometry/svg-path-data';
import { VectorPath, arcTo } from '../geometry/vector-path';
import { makeVec2 } from '../geometry/vec2';
import { textMeasurer, type VerticalAlign } from '../text/text-blocks';
import { TextLayout } from '../text/layout';
import { richTextToSvg } from '../text/svg';
import type { RichText } from '../text/rich-text';
import {
  DrawingContext3D,
  type DrawingCapabilities,
  type Point3,
  type PolygonOptions,
  type TextLayoutOptions,
} from './drawing-context';
import { trimmedDecimal } from './numbers';

export const SVG_NS = 'http://www.w3.org/2000/svg';
export const XLINK_NS = 'http://www.w3.org/1999/xlink';

/** Turns a picture placed at a size (millimetres) into a data URL; null leaves the picture out. */
export type PictureUrl = (picture: unknown, widthMm: number, heightMm: number) => string | null;

export interface SvgWriterOptions {
  /** Digits after the point, 0..10 (default 5). */
  precision?: number;
  title?: string;
  /** The plan as ZVL text, kept URI-encoded in "data-zvl" (clipboard copies). */
  planData?: string;
  wrapInHtml?: boolean;
  zoomScript?: boolean;
  /** Width of hairlines in millimetres on screen. */
  hairlineMm?: number;
  /** Writes the element transforms into the coordinates instead of transform attributes. */
  bakeTransforms?: boolean;
  /** Path data in absolute commands (else relative). */
  absolutePathData?: boolean;
  /** How pictures become data URLs (default: a canvas's PNG data URL, or a data URL given as text). */
  pictureUrl?: PictureUrl;
  /**
   * Gives the picture its size in millimetres (the view box's units) instead of filling what
   * holds it: a file read by other programs, which then know how large the drawing is.
   */
  physicalSize?: boolean;
}

function defaultPictureUrl(picture: unknown): string | null {
  if (typeof picture === 'string') return picture.startsWith('data:') ? picture : null;
  const p = picture as { toDataURL?: (type?: string) => string } | null;
  if (p && typeof p.toDataURL === 'function') return p.toDataURL('image/png');
  return null;
}

const attr = (text: string): string => escapeChars(text, htmlAttributeEscapes);


function unitScale(m: Matrix2D): number {
  const v = m.value;
  return Math.sqrt(Math.abs(v[0][0] * v[1][1] - v[0][1] * v[1][0]));
}

const ZOOM_SCRIPT = `(function () {
  var svg = document.querySelector('#container > svg');
  if (!svg) return;
  var base = svg.viewBox.baseVal;
  var box = { x: base.x, y: base.y, w: base.width, h: base.height };
  function apply() { svg.setAttribute('viewBox', box.x + ' ' + box.y + ' ' + box.w + ' ' + box.h); }
  function fit() {
    var r = svg.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return;
    var aspect = r.width / r.height;
    var w = Math.max(base.width, base.height * aspect);
    var h = w / aspect;
    box = { x: base.x - (w - base.width) / 2, y: base.y - (h - base.height) / 2, w: w, h: h };
    apply();
  }
  function toView(e) {
    var r = svg.getBoundingClientRect();
    return { x: box.x + ((e.clientX - r.left) / r.width) * box.w, y: box.y + ((e.clientY - r.top) / r.height) * box.h };
  }
  svg.addEventListener('wheel', function (e) {
    e.preventDefault();
    var p = toView(e);
    var f = e.deltaY < 0 ? 0.95 : 1 / 0.95;
    box = { x: p.x - (p.x - box.x) * f, y: p.y - (p.y - box.y) * f, w: box.w * f, h: box.h * f };
    apply();
  }, { passive: false });
  var drag = null;
  svg.addEventListener('pointerdown', function (e) { drag = { x: e.clientX, y: e.clientY }; svg.setPointerCapture(e.pointerId); });
  svg.addEventListener('pointermove', function (e) {
    if (!drag) return;
    var r = svg.getBoundingClientRect();
    box.x -= ((e.clientX - drag.x) / r.width) * box.w;
    box.y -= ((e.clientY - drag.y) / r.height) * box.h;
    drag = { x: e.clientX, y: e.clientY };
    apply();
  });
  svg.addEventListener('pointerup', function () { drag = null; });
  window.addEventListener('resize', fit);
  fit();
})();`;

export class SvgWriter extends DrawingContext3D {
  readonly capabilities: DrawingCapabilities = { fills: true, text: true };
  readonly precision: number;
  readonly options: SvgWriterOptions;
  private readonly out: string[] = [];
  private offset = makeVec2(0, 0);
  private size = makeVec2(0, 0);
  private pending: string[] = [];
  private pendingStroke: Color | null = null;
  private hatchCount = 0;
  private clipCount = 0;

  constructor(options: SvgWriterOptions = {}) {
    super();
    this.options = options;
    const p = options.precision ?? 5;
    this.precision = Math.max(0, Math.min(10, Math.round(Number.isFinite(p) ? p : 5)));
  }

  num(v: number): string {
    return trimmedDecimal(v, this.precision);
  }

  /** The values of the last transform written and its text: the paths of one piece share theirs. */
  private readonly lastMatrix = [NaN, NaN, NaN, NaN, NaN, NaN];
  private lastMatrixText = '';

  /** The one-part matrix of a 2D transform, "matrix(a, b, c, d, e, f)". */
  private matrixText(m: Matrix2D): string {
    const v = m.value;
    const k = this.lastMatrix;
    const a = v[0][0], b = v[1][0], c = v[0][1], d = v[1][1], e = v[0][2], f = v[1][2];
    // Equal values write equal texts (0 and -0 both as "0"); NaN never matches and is written again.
    if (a === k[0] && b === k[1] && c === k[2] && d === k[3] && e === k[4] && f === k[5]) return this.lastMatrixText;
    k[0] = a;
    k[1] = b;
    k[2] = c;
    k[3] = d;
    k[4] = e;
    k[5] = f;
    const n = (x: number) => this.num(x);
    this.lastMatrixText = 'matrix(' + n(a) + ', ' + n(b) + ', ' + n(c) + ', ' + n(d) + ', ' + n(e) + ', ' + n(f) + ')';
    return this.lastMatrixText;
  }

  private pt(p: Point3): string {
    return this.num(p.x - this.offset.x) + ' ' + this.num(this.size.y - (p.y - this.offset.y));
  }

  private paint(name: string, c: Color | null | undefined): string {
    if (!c || c.a <= 0) return ` ${name}="none"`;
    return (
      ` ${name}="${c.toCss()}"` +
      (c.a < 1 ? ` ${name}-opacity="${this.num(Math.min(1, c.a))}"` : '')
    );
  }

  private hairlineWidth(): string | null {
    const mm = this.options.hairlineMm;
    return mm !== undefined && mm > 0 ? trimmedDecimal((mm * 96) / 25.4, 3) : null;
  }

  /** The stroke width attributes: the width, or a hairline that keeps its width at any zoom. */
  private strokeWidth(width: number): string {
    if (width > 0) return ` stroke-width="${this.num(width)}"`;
    const hw = this.hairlineWidth();
    return ` style="vector-effect:non-scaling-stroke;"` + (hw ? ` stroke-width="${hw}"` : '');
  }

  override setBounds(box: Box2): void {
    super.setBounds(box);
    this.offset = box.isEmpty ? makeVec2(0, 0) : makeVec2(box.lower.x, box.lower.y);
    this.size = box.isEmpty ? makeVec2(0, 0) : box.size();
    this.base = null;
  }

  override start(): void {
    const w = this.num(this.size.x);
    const h = this.num(this.size.y);
    const size = this.options.physicalSize ? `height="${h}mm" width="${w}mm"` : 'height="100%" width="100%"';
    let head = `<svg xmlns="${SVG_NS}" xmlns:xlink="${XLINK_NS}" id="src" viewBox="0 0 ${w} ${h}" ${size}`;
    if (this.options.planData !== undefined)
      head += ` data-zvl="${attr(encodeURIComponent(this.options.planData))}"`;
    this.out.push(head + '>');
  }

  /** Writes the collected polylines as one path. */
  private flush(): void {
    if (this.pending.length === 0) return;
    const hw = this.hairlineWidth();
    this.out.push(
      `<path style="fill:none;vector-effect:non-scaling-stroke;"${this.paint('stroke', this.pendingStroke)}${hw ? ` stroke-width="${hw}"` : ''} d="${this.pending.join(' ')}"/>`,
    );
    this.pending = [];
    this.pendingStroke = null;
  }

  override setStrokeColor(c: Color): void {
    if (this.pending.length > 0 && this.pendingStroke && !this.pendingStroke.equals(c))
      this.flush();
    super.setStrokeColor(c);
  }

  polyline(points: readonly Point3[], closed: boolean): void {
    if (points.length === 0) return;
    if (
      this.pending.length > 0 &&
      this.pendingStroke &&
      !this.pendingStroke.equals(this.strokeColor)
    )
      this.flush();
    this.pendingStroke = this.strokeColor.clone();
    let d = 'M' + this.pt(points[0]);
    if (points.length > 1)
      d +=
        'L' +
        points
          .slice(1)
          .map((p) => this.pt(p))
          .join(' ');
    if (closed) d += 'Z';
    this.pending.push(d);
  }

  override polygon(options: PolygonOptions, points: readonly Point3[]): void {
    this.flush();
    if (points.length === 0) return;
    const filled = !!options.filled;
    const fill = filled ? (options.fillColor ?? this.fillColor) : null;
    const stroke = options.strokeColor ?? this.strokeColor;
    let d = 'M' + this.pt(points[0]);
    if (points.length > 1)
      d +=
        'L' +
        points
          .slice(1)
          .map((p) => this.pt(p))
          .join(' ');
    if (options.closed || filled) d += 'Z';
    this.out.push(
      `<path${this.paint('fill', fill)}${this.paint('stroke', stroke)}${stroke && stroke.a > 0 ? this.strokeWidth(this.lineWidth) : ''} d="${d}"/>`,
    );
  }

  override triangle(a: Point3, b: Point3, c: Point3): void {
    this.flush();
    this.out.push(
      `<path${this.paint('fill', this.strokeColor)} stroke="none" d="M${this.pt(a)}L${this.pt(b)}L${this.pt(c)}Z"/>`,
    );
  }

  override beginElement(_layer: string, _id: string): void {
    this.flush();
    this.out.push('<g>');
  }
  override endElement(): void {
    this.flush();
    this.out.push('</g>');
  }

  /** From a transform's frame to the picture: the y flip after it. */
  /** From plan to SVG user space (the y axis flips); made once per bounds. */
  private base: Matrix2D | null = null;

  private elementMatrix(transform: Matrix2D | null): Matrix2D {
    const e = (this.base ??= new Matrix2D().translate(-this.offset.x, this.size.y + this.offset.y).scale(1, -1));
    return transform ? matrix2DMultiply(e, transform) : e.clone();
  }

  override path(path: VectorPath, transform: Matrix2D | null): void {
    this.flush();
    const m = this.elementMatrix(transform);
    const bake = !!this.options.bakeTransforms;
    const widthScale = bake ? unitScale(m) : 1;
    let fill = this.paint('fill', this.fillColor);
    const hatch = this.hatch;
    if (hatch && hatch.spacing > 0) {
      const id = 'hatch' + ++this.hatchCount;
      const s = hatch.spacing;
      const h = s / 2;
      const deg = (hatch.angle * 180) / Math.PI;
      const pt =
        (bake ? this.matrixText(m) + ' ' : '') +
        `rotate(${this.num(deg)}) translate(-${this.num(h)} -${this.num(h)})`;
      const hw = this.hairlineWidth();
      const lineStroke =
        this.paint('stroke', hatch.color) +
        (hatch.lineWidth > 0
          ? ` stroke-width="${this.num(hatch.lineWidth)}"`
          : ` vector-effect="non-scaling-stroke"${hw ? ` stroke-width="${hw}"` : ''}`);
      let pattern = `<pattern id="${id}" patternUnits="userSpaceOnUse" width="${this.num(s)}" height="${this.num(s)}" patternTransform="${pt}">`;
      if (this.fillColor.a > 0)
        pattern += `<rect width="${this.num(s)}" height="${this.num(s)}"${this.paint('fill', this.fillColor)}/>`;
      pattern += `<line x1="0" y1="${this.num(h)}" x2="${this.num(s)}" y2="${this.num(h)}"${lineStroke}/>`;
      if (hatch.crossed)
        pattern += `<line x1="${this.num(h)}" y1="0" x2="${this.num(h)}" y2="${this.num(s)}"${lineStroke}/>`;
      this.out.push(pattern + '</pattern>');
      fill = ` fill="url(#${id})"`;
    }
    const d = toSvgPathData(
      bake ? path.transform(m) : path,
      !!this.options.absolutePathData,
      this.precision,
    );
    if (!d) return;
    let a = `<path d="${d}"${bake ? '' : ` transform="${this.matrixText(m)}"`} fill-rule="evenodd"${fill}${this.paint('stroke', this.strokeColor)}`;
    if (this.strokeColor.a > 0) {
      a += this.strokeWidth(this.lineWidth * widthScale);
      if (this.lineCap !== 'butt') a += ` stroke-linecap="${this.lineCap}"`;
      if (this.lineJoin !== 'miter') a += ` stroke-linejoin="${this.lineJoin}"`;
      if (this.miterLimit !== 4) a += ` stroke-miterlimit="${this.num(this.miterLimit)}"`;
      if (this.dash && this.dash.length > 0 && this.dash.some((v) => v > 0)) {
        a += ` stroke-dasharray="${this.dash.map((v) => this.num(v * widthScale)).join(' ')}"`;
        if (this.dashOffset !== 0)
          a += ` stroke-dashoffset="${this.num(this.dashOffset * widthScale)}"`;
      }
    }
    this.out.push(a + '/>');
  }

  /** A full circle as two half circles; otherwise one elliptic arc. */
  override arc(radius: number, angle: number, transform: Matrix2D | null): void {
    const p = new VectorPath().moveTo(makeVec2(0, 0));
    const r = Math.abs(radius);
    if (Math.abs(angle) >= 2 * Math.PI) {
      arcTo(p, r, r, 0, false, angle > 0, makeVec2(0, 2 * radius));
      arcTo(p, r, r, 0, false, angle > 0, makeVec2(0, 0));
    } else {
      const a = angle - Math.PI / 2;
      arcTo(
        p,
        r,
        r,
        0,
        Math.abs(angle) > Math.PI,
        angle >= 0,
        makeVec2(radius * Math.cos(a), radius + radius * Math.sin(a)),
      );
    }
    const fill = this.fillColor;
    const hatch = this.hatch;
    this.fillColor = COLOR_TRANSPARENT.clone();
    this.hatch = null;
    this.path(p, transform);
    this.fillColor = fill;
    this.hatch = hatch;
  }

  override richText(
    text: RichText,
    width: number,
    height: number,
    vAlign: VerticalAlign,
    transform: Matrix2D,
    layout: TextLayoutOptions = {},
  ): void {
    const m = matrix2DMultiply(this.elementMatrix(transform), new Matrix2D().scale(1, -1));
    const id = 'clip' + ++this.clipCount;
    const p = layout.paddings ?? { left: 0, top: 0, right: 0, bottom: 0 };
    const inner = Math.max(0, width - p.left - p.right);
    const laid = new TextLayout(text, textMeasurer(), {
      width: width > 0 ? inner : Infinity,
      scale: layout.scale ?? 25.4 / 72,
    });
    const svg = richTextToSvg(laid, {
      x: p.left,
      y: p.top,
      height: Math.max(0, height - p.top - p.bottom),
      vAlign,
    });
    this.out.push(
      `<g transform="${this.matrixText(m)}"><clipPath id="${id}"><rect x="0" y="${this.num(-height)}" width="${this.num(width)}" height="${this.num(height)}"/></clipPath>` +
        `<g clip-path="url(#${id})"><g transform="translate(0 ${this.num(-height)})">${svg}</g></g></g>`,
    );
  }

  override image(picture: unknown, width: number, height: number, transform: Matrix2D): void {
    const printed = unitScale(transform);
    const url = (this.options.pictureUrl ?? defaultPictureUrl)(
      picture,
      width * printed,
      height * printed,
    );
    if (!url) return;
    const m = matrix2DMultiply(
      this.elementMatrix(transform),
      new Matrix2D().translate(0, height).scale(1, -1),
    );
    this.out.push(
      `<image x="0" y="0" width="${this.num(width)}" height="${this.num(height)}" preserveAspectRatio="none" xlink:href="${attr(url)}" transform="${this.matrixText(m)}"/>`,
    );
  }

  override end(): void {
    this.flush();
  }

  result(): string {
    this.flush();
    const svg = this.out.join('\n') + '\n</svg>';
    if (!this.options.wrapInHtml) return svg + '\n';
    const title =
      this.options.title !== undefined
        ? `<title>${escapeChars(this.options.title, htmlTextEscapes)}</title>`
        : '';
    const body = this.options.zoomScript
      ? `<div id="container" style="width:100%;height:100%;">${svg}</div>\n<script>\n${ZOOM_SCRIPT}\n</script>`
      : svg;
    return (
      '<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">\n' +
      title +
      '\n</head>\n<body style="height:100vh;margin:0;padding:0;overflow:hidden;min-height:10px;">\n' +
      body +
      '\n</body>\n</html>\n'
    );
  }
}

/** The picture or page as the file's bytes (UTF-8). */
export function svgBytes(text: string): Uint8Array {
  return new TextEncoder().encode(text);
}
