// The base of the flat drawing back ends (canvas, DXF, HPGL, SVG/HTML and
// PDF pages). It holds the current style, answers the calls the plan
// elements and placed track make (paths, images, text blocks, element
// brackets, labels) and turns what a back end cannot draw into what it can:
// arcs and dashed strokes into polylines, fills into triangles.

import { Box2 } from '../geometry/box';
import { Color, COLOR_BLACK, COLOR_TRANSPARENT } from '../geometry/color';
import { fillTriangles } from '../geometry/fill';
import {
  StrokeStyle,
  type HatchPattern,
  type LineCap,
  type LineJoin,
} from '../geometry/line-style';
import { Matrix2D, matrix2DMultiply, matrix2DTransformPoint } from '../geometry/matrix';
import { dashPolylines2D, hatchLines } from '../geometry/stroke';
import { Vec2, makeVec2 } from '../geometry/vec2';
import type { VectorPath } from '../geometry/vector-path';
import type { ElementBackend2D } from '../elements/backend';
import { labelText, layoutText, type TextBlock, type VerticalAlign } from '../text/text-blocks';
import type { RichText } from '../text/rich-text';
import { createFont, richTextFromString } from '../text/rich-text';

export interface Point3 {
  x: number;
  y: number;
  z?: number;
}

export interface DrawingCapabilities {
  fills: boolean;
  text: boolean;
}

export interface PolygonOptions {
  filled?: boolean;
  fillColor?: Color | null;
  strokeColor?: Color | null;
  closed?: boolean;
}

/** How a text is laid out in its box: layout units per point and the box's paddings. */
export interface TextLayoutOptions {
  scale?: number;
  paddings?: { left: number; top: number; right: number; bottom: number };
}

/** The default fill of polygons that ask for one without a colour. */
export const DEFAULT_POLYGON_FILL: Readonly<Color> = Object.freeze(new Color(0.8, 0.8, 0.8, 1));

const ARC_STEP = (1.5 * Math.PI) / 180;

export function transformPoint(m: Matrix2D | null | undefined, p: Point3): Point3 {
  if (!m) return p;
  // The sums of `matrix2DTransformPoint` (whose translation term is multiplied by 1), without its point.
  const v = m.value;
  return {
    x: v[0][0] * p.x + v[0][1] * p.y + v[0][2],
    y: v[1][0] * p.x + v[1][1] * p.y + v[1][2],
    z: p.z ?? 0,
  };
}

/** The points of an arc as the back ends draw it: from the transform's origin around (0, radius), from −90° through the angle. */
export function arcPoints(radius: number, angle: number, transform: Matrix2D | null): Point3[] {
  const steps = Math.max(1, Math.ceil(Math.abs(angle) / ARC_STEP - 1e-9));
  const out: Point3[] = [];
  for (let i = 0; i <= steps; i++) {
    const a = -Math.PI / 2 + (angle * i) / steps;
    out.push(
      transformPoint(transform, {
        x: radius * Math.cos(a),
        y: radius + radius * Math.sin(a),
        z: 0,
      }),
    );
  }
  return out;
}

/** The length factor of a transform (the square root of its determinant's size). */
export function unitScale(m: Matrix2D | null | undefined): number {
  if (!m) return 1;
  const v = m.value;
  return Math.sqrt(Math.abs(v[0][0] * v[1][1] - v[0][1] * v[1][0]));
}

/** The loops of a path's filled regions in the path's own coordinates. */
export function pathLoops(path: VectorPath): Vec2[][] {
  return path.toPolylines(false).filter((l) => l.length >= 3);
}

export abstract class DrawingContext3D implements ElementBackend2D {
  strokeColor: Color = COLOR_BLACK.clone();
  fillColor: Color = COLOR_TRANSPARENT.clone();
  /** 0 is the hairline. */
  lineWidth = 0;
  lineJoin: LineJoin = 'miter';
  lineCap: LineCap = 'butt';
  miterLimit = 4;
  dash: number[] | null = null;
  dashOffset = 0;
  hatch: HatchPattern | null = null;
  /** A layer predicate: elements whose layer it rejects are not drawn. */
  elementFilter: ((layer: string | null) => boolean) | null = null;
  bounds: Box2 = new Box2();
  /** The name under which a layer (the id elements and placed track give) is written; default the id itself. */
  layerName: (layer: string | null) => string = (layer) => layer ?? '';

  abstract readonly capabilities: DrawingCapabilities;

  setBounds(box: Box2): void {
    this.bounds = box.clone();
  }
  start(): void {}
  end(): void {}
  abstract result(): unknown;

  beginElement(_layer: string, _id: string): void {}
  endElement(): void {}

  setStrokeColor(c: Color): void {
    this.strokeColor = c.clone();
  }
  setFillColor(c: Color): void {
    this.fillColor = c.clone();
  }
  /** Width, join, cap, miter limit, dash, offset and hatch at once. */
  setLineStyle(style: StrokeStyle): void {
    this.lineWidth = style.lineWidth;
    this.lineJoin = style.lineJoin;
    this.lineCap = style.lineCap;
    this.miterLimit = style.miterLimit;
    this.dash = style.dashes ? style.dashes.slice() : null;
    this.dashOffset = style.dashOffset;
    this.hatch = style.hatch ? style.hatch.clone() : null;
  }

  polygon(options: PolygonOptions, points: readonly Point3[]): void {
    this.polyline(points, !!options.closed);
  }
  abstract polyline(points: readonly Point3[], closed: boolean): void;

  /** A filled polygon in the stroke colour. */
  triangle(a: Point3, b: Point3, c: Point3): void {
    this.polygon(
      { filled: true, fillColor: this.strokeColor, strokeColor: COLOR_TRANSPARENT, closed: true },
      [a, b, c],
    );
  }

  arc(radius: number, angle: number, transform: Matrix2D | null): void {
    this.polyline(arcPoints(radius, angle, transform), false);
  }

  /** Fill as triangles (where the back end fills), hatch lines, then the stroke as dashed polylines. */
  path(path: VectorPath, transform: Matrix2D | null): void {
    const filled = this.fillColor.a > 0 && this.capabilities.fills;
    // The regions only where they are filled or hatched: back ends without fills mostly stroke.
    const loops = filled || this.hatch ? pathLoops(path) : [];
    const at = (p: Point3): Point3 => transformPoint(transform, p);
    // Widths are in the path's units; the polylines are in the drawing's.
    const k = unitScale(transform);
    if (filled && loops.length > 0) {
      const fill = {
        filled: true,
        fillColor: this.fillColor,
        strokeColor: COLOR_TRANSPARENT,
        closed: true,
      };
      for (const t of fillTriangles(loops)) this.polygon(fill, t.map(at));
    }
    const stroke = this.strokeColor;
    const width = this.lineWidth;
    if (this.hatch && loops.length > 0) {
      this.strokeColor = this.hatch.color.clone();
      this.lineWidth = this.hatch.lineWidth * k;
      for (const [a, b] of hatchLines(loops, this.hatch)) this.polyline([at(a), at(b)], false);
      this.strokeColor = stroke;
    }
    this.lineWidth = width * k;
    if (stroke.a > 0) {
      for (const sub of path.subPaths) {
        if (sub.isEmpty()) continue;
        const closed = sub.segments[sub.segments.length - 1].kind === 'close';
        const line = sub.toPolyline(false);
        if (
          closed &&
          line.length > 2 &&
          line[0].x === line[line.length - 1].x &&
          line[0].y === line[line.length - 1].y
        )
          line.pop();
        if (this.dash && this.dash.some((d) => d > 0)) {
          const ring = closed && line.length > 1 ? [...line, line[0]] : line;
          for (const piece of dashPolylines2D([ring], this.dash, this.dashOffset))
            this.polyline(piece.map(at), false);
        } else this.polyline(line.map(at), closed);
      }
    }
    this.lineWidth = width;
  }

  /** A rich text in the box (0, 0)-(width, height) of the transform (y up), aligned vertically in it. */
  richText(
    _text: RichText,
    _width: number,
    _height: number,
    _vAlign: VerticalAlign,
    _transform: Matrix2D,
    _layout: TextLayoutOptions = {},
  ): void {}
  image(_picture: unknown, _width: number, _height: number, _transform: Matrix2D): void {}

  // ---- what plan elements and placed track call

  drawPath(path: VectorPath, style: StrokeStyle, transform: Matrix2D): void {
    this.setLineStyle(style);
    this.setStrokeColor(style.strokeColor);
    this.setFillColor(style.fillColor);
    this.path(path, transform);
  }

  showsLayer(layer: string | null): boolean {
    return this.elementFilter ? this.elementFilter(layer) : true;
  }

  beginGroup(layer: string | null, id: string): void {
    this.beginElement(layer ?? '', id);
  }
  endGroup(): void {
    this.endElement();
  }

  drawImage(image: unknown, width: number, height: number, transform: Matrix2D): void {
    this.image(image, width, height, transform);
  }

  /** The block's box fill and frame, then its text. */
  drawTextBlock(block: TextBlock, transform: Matrix2D): void {
    const box = [
      makeVec2(0, 0),
      makeVec2(block.width, 0),
      makeVec2(block.width, block.height),
      makeVec2(0, block.height),
    ].map((p) => transformPoint(transform, p));
    const frame =
      block.stroke && block.stroke.a > 0 && (block.lineWidth ?? 0) > 0 ? block.stroke : null;
    if ((block.fill && block.fill.a > 0) || frame) {
      const width = this.lineWidth;
      this.lineWidth = block.lineWidth ?? 0;
      this.polygon(
        {
          filled: !!(block.fill && block.fill.a > 0),
          fillColor: block.fill ?? null,
          strokeColor: frame ?? COLOR_TRANSPARENT,
          closed: true,
        },
        box,
      );
      this.lineWidth = width;
    }
    if (this.capabilities.text)
      this.richText(block.text, block.width, block.height, block.vAlign, transform, {
        scale: block.scale,
        paddings: block.paddings,
      });
  }

  /** A one-line label centred on the transform's origin, its em height in plan millimetres. */
  text(text: string, height: number, font: string, colour: Color, transform: Matrix2D): void {
    if (!this.capabilities.text || !text) return;
    const rich = font
      ? richTextFromString(text, { font: createFont(font), color: colour.clone() })
      : withColour(labelText(text), colour);
    const scale = height / rich.runs[0].char.font.size;
    const laid = layoutText(rich, Infinity, scale);
    const m = matrix2DMultiply(
      transform,
      new Matrix2D().translate(-laid.width / 2, -laid.height / 2),
    );
    this.richText(rich, laid.width, laid.height, 'top', m, { scale });
  }
}

function withColour(text: RichText, colour: Color): RichText {
  for (const r of text.runs) r.char.color = colour.clone();
  return text;
}
