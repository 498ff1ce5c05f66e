// Drawing styles of vector paths: the editable LineStyle, the resolved
// StrokeStyle and the hatch pattern of filled areas.

import { Color, COLOR_BLACK, COLOR_LIGHT_GREY, COLOR_TRANSPARENT } from './color';
import { Matrix2D, matrix2DTransformPoint } from './matrix';
import { makeVec2 } from './vec2';

export type LineCap = 'butt' | 'round' | 'square';
export type LineJoin = 'miter' | 'round' | 'bevel';

export const LINE_CAP_NAMES: readonly LineCap[] = Object.freeze([
  'butt',
  'round',
  'square',
] as LineCap[]);
export const LINE_JOIN_NAMES: readonly LineJoin[] = Object.freeze([
  'miter',
  'round',
  'bevel',
] as LineJoin[]);

export class HatchPattern {
  angle: number;
  spacing: number;
  lineWidth: number;
  color: Color;
  crossed: boolean;

  constructor(
    angle = Math.PI / 4,
    spacing = 2,
    lineWidth = 0,
    color: Color = COLOR_BLACK,
    crossed = false,
  ) {
    this.angle = angle;
    this.spacing = spacing;
    this.lineWidth = lineWidth;
    this.color = color.clone();
    this.crossed = crossed;
  }

  scaled(f: number): HatchPattern {
    return new HatchPattern(
      this.angle,
      this.spacing * f,
      this.lineWidth * f,
      this.color,
      this.crossed,
    );
  }

  /** The pattern seen through a transform: the line direction follows, the spacing stays. */
  transformed(m: Matrix2D): HatchPattern {
    const d = matrix2DTransformPoint(m, makeVec2(Math.cos(this.angle), Math.sin(this.angle)), 0);
    return new HatchPattern(
      Math.atan2(d.y, d.x),
      this.spacing,
      this.lineWidth,
      this.color,
      this.crossed,
    );
  }

  clone(): HatchPattern {
    return new HatchPattern(this.angle, this.spacing, this.lineWidth, this.color, this.crossed);
  }
}

export function makeHatchPattern(
  angle: number,
  spacing: number,
  lineWidth = 0,
  color: Color = COLOR_BLACK,
  crossed = false,
): HatchPattern {
  return new HatchPattern(angle, spacing, lineWidth, color, crossed);
}

interface StyleFields {
  strokeColor?: Color;
  fillColor?: Color;
  lineWidth?: number;
  lineCap?: LineCap;
  lineJoin?: LineJoin;
  miterLimit?: number;
  dashes?: number[] | null;
  dashOffset?: number;
  hatch?: HatchPattern | null;
}

/** The editable style value of "linestyle" parameters; absent colours stay absent. */
export class LineStyle {
  strokeColor: Color | undefined;
  fillColor: Color | undefined;
  lineWidth: number;
  lineCap: LineCap;
  lineJoin: LineJoin;
  miterLimit: number;
  dashes: number[] | null;
  dashOffset: number;
  hatch: HatchPattern | null;

  constructor(fields: StyleFields = {}) {
    this.strokeColor = fields.strokeColor?.clone();
    this.fillColor = fields.fillColor?.clone();
    this.lineWidth = fields.lineWidth ?? 0;
    this.lineCap = fields.lineCap ?? 'butt';
    this.lineJoin = fields.lineJoin ?? 'miter';
    this.miterLimit = fields.miterLimit ?? 4;
    this.dashes = fields.dashes ? fields.dashes.slice() : null;
    this.dashOffset = fields.dashOffset ?? 0;
    this.hatch = fields.hatch ? fields.hatch.clone() : null;
  }

  clone(): LineStyle {
    return new LineStyle(this);
  }
}

/** The resolved drawing style. */
export class StrokeStyle {
  strokeColor: Color;
  fillColor: Color;
  lineWidth: number;
  lineCap: LineCap;
  lineJoin: LineJoin;
  miterLimit: number;
  dashes: number[] | null;
  dashOffset: number;
  hatch: HatchPattern | null;

  constructor(fields: StyleFields = {}) {
    this.strokeColor = (fields.strokeColor ?? COLOR_TRANSPARENT).clone();
    this.fillColor = (fields.fillColor ?? COLOR_TRANSPARENT).clone();
    this.lineWidth = fields.lineWidth ?? 0;
    this.lineCap = fields.lineCap ?? 'butt';
    this.lineJoin = fields.lineJoin ?? 'miter';
    this.miterLimit = fields.miterLimit ?? 4;
    this.dashes = fields.dashes ? fields.dashes.slice() : null;
    this.dashOffset = fields.dashOffset ?? 0;
    this.hatch = fields.hatch ? fields.hatch.clone() : null;
  }

  withStrokeColor(stroke: Color = COLOR_TRANSPARENT): StrokeStyle {
    const s = this.clone();
    s.strokeColor = stroke.clone();
    return s;
  }

  clone(): StrokeStyle {
    return new StrokeStyle(this);
  }
}

/** A key of what a style without hatch draws: colours, width, ends, joins and dashes. */
export function strokeStyleKey(style: StrokeStyle): string {
  const colour = (c: Color) => [c.r, c.g, c.b, c.a].join(',');
  return [
    colour(style.strokeColor),
    colour(style.fillColor),
    style.lineWidth,
    style.lineCap,
    style.lineJoin,
    style.miterLimit,
    style.dashes ? style.dashes.join(',') : '-',
    style.dashOffset,
  ].join('|');
}

export function makeStrokeStyle(
  stroke: Color = COLOR_BLACK,
  fill: Color = COLOR_LIGHT_GREY,
  lineWidth = 0,
  cap: LineCap = 'butt',
  join: LineJoin = 'miter',
  miterLimit = 4,
): StrokeStyle {
  return new StrokeStyle({
    strokeColor: stroke,
    fillColor: fill,
    lineWidth,
    lineCap: cap,
    lineJoin: join,
    miterLimit,
  });
}

type AnyStyle = LineStyle | StrokeStyle;

export function withFillColor<S extends AnyStyle>(style: S, fill: Color = COLOR_TRANSPARENT): S {
  const s = style.clone() as S;
  s.fillColor = fill.clone();
  return s;
}

export function withDashes<S extends AnyStyle>(
  style: S,
  dashes: number[] | null,
  dashOffset = 0,
): S {
  const s = style.clone() as S;
  s.dashes = dashes ? dashes.slice() : null;
  s.dashOffset = dashOffset;
  return s;
}

export function withHatch<S extends AnyStyle>(style: S, hatch: HatchPattern | null): S {
  const s = style.clone() as S;
  s.hatch = hatch ? hatch.clone() : null;
  return s;
}
