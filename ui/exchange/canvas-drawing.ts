// Drawing onto a 2D canvas context handed in by the caller (the PNG copy of
// a selection): the caller's transform maps plan millimetres to pixels with
// the plan's y flipped; fills use the even-odd rule, text and pictures are
// drawn upright in their boxes.

import { COLOR_BLACK, type Color } from '../geometry/color';
import type { Matrix2D } from '../geometry/matrix';
import {
  ArcSegment,
  CloseSegment,
  CubicSegment,
  LineSegment,
  QuadSegment,
  arcToCubics,
} from '../geometry/segments';
import { hatchLines } from '../geometry/stroke';
import { subPathStart, type VectorPath } from '../geometry/vector-path';
import { layoutText, type VerticalAlign } from '../text/text-blocks';
import { drawTextLayout, type DrawingContext } from '../text/draw-canvas';
import { TextLayout } from '../text/layout';
import type { RichText } from '../text/rich-text';
import { textMeasurer } from '../text/text-blocks';
import {
  DEFAULT_POLYGON_FILL,
  DrawingContext3D,
  pathLoops,
  type DrawingCapabilities,
  type Point3,
  type PolygonOptions,
  type TextLayoutOptions,
} from './drawing-context';

/** What the canvas back end needs of a 2D context. */
export type Canvas2D = DrawingContext &
  Pick<
    CanvasRenderingContext2D,
    | 'transform'
    | 'beginPath'
    | 'moveTo'
    | 'lineTo'
    | 'bezierCurveTo'
    | 'quadraticCurveTo'
    | 'closePath'
    | 'arc'
    | 'fill'
    | 'stroke'
    | 'strokeStyle'
    | 'lineWidth'
    | 'lineCap'
    | 'lineJoin'
    | 'miterLimit'
    | 'setLineDash'
    | 'lineDashOffset'
    | 'drawImage'
  > &
  Partial<Pick<CanvasRenderingContext2D, 'getTransform'>>;

export interface CanvasDrawingOptions {
  /** Width in pixels of hairlines (line width 0); default 1. */
  hairlinePx?: number;
}

export class CanvasDrawing extends DrawingContext3D {
  readonly capabilities: DrawingCapabilities = { fills: true, text: true };
  readonly hairlinePx: number;

  constructor(
    readonly ctx: Canvas2D,
    options: CanvasDrawingOptions = {},
  ) {
    super();
    this.hairlinePx = options.hairlinePx ?? 1;
  }

  result(): Canvas2D {
    return this.ctx;
  }

  /** A width in the current units; 0 becomes the hairline in pixels. */
  private width(w: number): number {
    if (w > 0) return w;
    const m = this.ctx.getTransform?.();
    const s = m ? Math.sqrt(Math.abs(m.a * m.d - m.b * m.c)) : 1;
    return this.hairlinePx / (s || 1);
  }

  private applyStroke(colour: Color, width: number, dash: boolean): void {
    const ctx = this.ctx;
    ctx.strokeStyle = colour.toRgba();
    ctx.lineWidth = this.width(width);
    ctx.lineCap = this.lineCap;
    ctx.lineJoin = this.lineJoin;
    ctx.miterLimit = this.miterLimit;
    ctx.setLineDash(dash && this.dash ? this.dash : []);
    ctx.lineDashOffset = dash ? this.dashOffset : 0;
  }

  private points(points: readonly Point3[], closed: boolean): void {
    const ctx = this.ctx;
    ctx.beginPath();
    points.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
    if (closed) ctx.closePath();
  }

  override polygon(options: PolygonOptions, points: readonly Point3[]): void {
    if (points.length === 0) return;
    const ctx = this.ctx;
    const closed = !!options.closed;
    this.points(points, closed);
    if (options.filled) {
      ctx.fillStyle = (options.fillColor ?? DEFAULT_POLYGON_FILL).toRgba();
      ctx.fill('evenodd');
    }
    const stroke = options.strokeColor ?? COLOR_BLACK;
    if (stroke.a > 0) {
      this.applyStroke(stroke, this.lineWidth, false);
      ctx.stroke();
    }
  }

  polyline(points: readonly Point3[], closed: boolean): void {
    if (points.length === 0) return;
    this.points(points, closed);
    this.applyStroke(
      this.strokeColor.a > 0 ? this.strokeColor : COLOR_BLACK,
      this.lineWidth,
      false,
    );
    this.ctx.stroke();
  }

  private buildPath(path: VectorPath): void {
    const ctx = this.ctx;
    ctx.beginPath();
    for (const sub of path.subPaths) {
      if (sub.segments.length === 0) continue;
      const s0 = subPathStart(sub);
      ctx.moveTo(s0.x, s0.y);
      for (const s of sub.segments) {
        if (s instanceof CloseSegment) ctx.closePath();
        else if (s instanceof LineSegment) ctx.lineTo(s.b.x, s.b.y);
        else if (s instanceof QuadSegment) ctx.quadraticCurveTo(s.c.x, s.c.y, s.b.x, s.b.y);
        else if (s instanceof CubicSegment)
          ctx.bezierCurveTo(s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.b.x, s.b.y);
        else if (s instanceof ArcSegment) {
          const cubics = arcToCubics(s);
          if (cubics.length === 0) ctx.lineTo(s.b.x, s.b.y);
          for (const c of cubics) ctx.bezierCurveTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.b.x, c.b.y);
        } else ctx.lineTo(s.b.x, s.b.y);
      }
    }
  }

  override path(path: VectorPath, transform: Matrix2D | null): void {
    const ctx = this.ctx;
    ctx.save();
    if (transform) {
      const v = transform.value;
      ctx.transform(v[0][0], v[1][0], v[0][1], v[1][1], v[0][2], v[1][2]);
    }
    this.buildPath(path);
    if (this.fillColor.a > 0) {
      ctx.fillStyle = this.fillColor.toRgba();
      ctx.fill('evenodd');
    }
    if (this.hatch) {
      const hatch = this.hatch;
      ctx.beginPath();
      for (const [a, b] of hatchLines(pathLoops(path), hatch)) {
        ctx.moveTo(a.x, a.y);
        ctx.lineTo(b.x, b.y);
      }
      const cap = this.lineCap;
      this.lineCap = 'butt';
      this.applyStroke(hatch.color, hatch.lineWidth, false);
      this.lineCap = cap;
      ctx.stroke();
      this.buildPath(path);
    }
    if (this.strokeColor.a > 0) {
      this.applyStroke(this.strokeColor, this.lineWidth, true);
      ctx.stroke();
    }
    ctx.restore();
  }

  override arc(radius: number, angle: number, transform: Matrix2D | null): void {
    const ctx = this.ctx;
    ctx.save();
    if (transform) {
      const v = transform.value;
      ctx.transform(v[0][0], v[1][0], v[0][1], v[1][1], v[0][2], v[1][2]);
    }
    ctx.beginPath();
    ctx.arc(0, radius, Math.abs(radius), -Math.PI / 2, -Math.PI / 2 + angle, angle < 0);
    this.applyStroke(this.strokeColor.a > 0 ? this.strokeColor : COLOR_BLACK, this.lineWidth, true);
    ctx.stroke();
    ctx.restore();
  }

  /** Under the transform with the box flipped upright (y down from its top). */
  private flipped(transform: Matrix2D, height: number, draw: () => void): void {
    const ctx = this.ctx;
    const v = transform.value;
    ctx.save();
    ctx.transform(v[0][0], v[1][0], v[0][1], v[1][1], v[0][2], v[1][2]);
    ctx.transform(1, 0, 0, -1, 0, height);
    try {
      draw();
    } finally {
      ctx.restore();
    }
  }

  override richText(
    text: RichText,
    width: number,
    height: number,
    vAlign: VerticalAlign,
    transform: Matrix2D,
    layout: TextLayoutOptions = {},
  ): void {
    const p = layout.paddings ?? { left: 0, top: 0, right: 0, bottom: 0 };
    const inner = Math.max(0, width - p.left - p.right);
    const laid =
      layout.scale !== undefined
        ? new TextLayout(text, textMeasurer(), {
            width: width > 0 ? inner : Infinity,
            scale: layout.scale,
          })
        : layoutText(text, width > 0 ? inner : Infinity, 25.4 / 72);
    this.flipped(transform, height, () =>
      drawTextLayout(this.ctx, laid, {
        x: p.left,
        y: p.top,
        height: Math.max(0, height - p.top - p.bottom),
        vAlign,
      }),
    );
  }

  override image(picture: unknown, width: number, height: number, transform: Matrix2D): void {
    if (!picture) return;
    this.flipped(transform, height, () =>
      this.ctx.drawImage(picture as CanvasImageSource, 0, 0, width, height),
    );
  }
}
