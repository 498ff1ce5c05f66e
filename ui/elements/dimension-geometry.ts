// The drawing of a dimension line, worked out in its frame: the lines and
// arrows, and where its label goes and how it is turned. Sizes are printed
// millimetres times the annotation scale, so that a dimension keeps its
// printed size whatever the plan scale.

import { Matrix4, matrix4Multiply, matrix4Scaling, matrix4TransformPoint, matrix4TransformVector } from '../geometry/matrix';
import { Vec2, makeVec2 } from '../geometry/vec2';
import { Vec3, vec3Cross, vec3Length, vec3Normalize, vec3Sub } from '../geometry/vec3';
import { VectorPath, arcTo } from '../geometry/vector-path';
import { formatAngleDegrees, formatLengthDefaultUnit } from './length-format';
import { labelScale, labelText, layoutText } from '../text/text-blocks';
import { installedTextMeasurer } from '../text/measurer';

export type MeasureType = 'length' | 'angle';
export type Indicator = 'both' | 'arrows' | 'bars';
export type ArrowPlacement = 'auto' | 'inside' | 'outside';
export type LabelAlign = 'left' | 'center' | 'right';
export type LabelOrient = 'along' | 'across' | 'horizontal' | 'vertical';

/** The parameters the drawing uses, read with their defaults. */
export interface DimensionStyle {
  measureType: MeasureType;
  labelOffset: number;
  indicator: Indicator;
  indicatorSize: number;
  gap: number;
  extensionLength: number;
  arrowPlacement: ArrowPlacement;
  labelAlign: LabelAlign;
  labelOrient: LabelOrient;
  displayModelScale: boolean;
  showRadius: boolean;
  reverseLabelDirection: boolean;
  textHeight: number;
}

export interface DimensionInput {
  /** From the element's coordinates (prototype millimetres) to plan millimetres of the output. */
  transform: Matrix4;
  a: Vec3;
  b: Vec3;
  m: Vec3 | null;
  style: DimensionStyle;
  planScale: number;
  annotationScale: number;
  /** The label's laid-out size at an em height (plan millimetres); the text layout when not given. */
  measure?: (text: string, emHeight: number) => { width: number; height: number };
  /** Writes a length in millimetres; the default length unit when not given. */
  formatLength?: (mm: number) => string;
}

export interface DimensionLabel {
  text: string;
  /** Centre in the frame. */
  x: number;
  y: number;
  /** In the frame, counter-clockwise. */
  angle: number;
  width: number;
  height: number;
  /** Em height in plan millimetres. */
  emHeight: number;
  outside: boolean;
}

export interface DimensionDrawing {
  /** From the frame to the plan (x along the measure, y across, z up). */
  frame: Matrix4;
  /** The angle that turns text in the frame to the plan's horizontal. */
  frameAngle: number;
  /** Lines stroked with the line style. */
  strokes: VectorPath;
  /** Filled arrow heads. */
  arrows: VectorPath;
  label: DimensionLabel;
  arrowsOutside: boolean;
  /** The measured length (plan millimetres) or angle (degrees). */
  value: number;
}

/** Folds an angle into (-pi/2, pi/2]. */
export function foldAngle(a: number): number {
  // Within a rounding error of the ends, the upper end (pi/2) is kept.
  const eps = 1e-12;
  let x = a % (2 * Math.PI);
  while (x > Math.PI / 2 + eps) x -= Math.PI;
  while (x <= -Math.PI / 2 + eps) x += Math.PI;
  return x;
}

/**
 * The angle of a label in its frame. "along" follows the line (turned round
 * by "reverseLabelDirection"); the others are folded so that the text reads
 * from left to right in the plan: the plan angle (the frame's own angle is
 * minus the frame angle) lies in (-pi/2, pi/2].
 */
export function labelAngle(orient: LabelOrient, along: number, frameAngle: number, reverse: boolean): number {
  if (orient === 'along') return along + (reverse ? Math.PI : 0);
  const a = orient === 'across' ? along + Math.PI / 2 : orient === 'horizontal' ? frameAngle : frameAngle + Math.PI / 2;
  return foldAngle(a - frameAngle) + frameAngle;
}

/**
 * Where the arrows and the label go: "auto" puts the arrows outside when the
 * label does not fit between them (7 indicator sizes), and the label too
 * when it does not even fit between the ends less one indicator size.
 */
export function arrowPlacement(placement: ArrowPlacement, length: number, t: number, labelWidth: number): { arrowsOutside: boolean; labelOutside: boolean } {
  if (placement === 'inside') return { arrowsOutside: false, labelOutside: false };
  if (placement === 'outside') return { arrowsOutside: true, labelOutside: false };
  const arrowsOutside = Math.max(0, length - 7 * t) < labelWidth;
  return { arrowsOutside, labelOutside: arrowsOutside && length - t < labelWidth };
}

/** Label sizes by measurer, text and size: a plan's dimensions mostly read a few lengths. */
const LABEL_SIZES = 256;
const labelSizes = new Map<string, { width: number; height: number }>();
let sizesMeasuredWith: unknown = null;

function defaultMeasure(text: string, emHeight: number): { width: number; height: number } {
  const measurer = installedTextMeasurer();
  if (measurer !== sizesMeasuredWith || labelSizes.size >= LABEL_SIZES) {
    labelSizes.clear();
    sizesMeasuredWith = measurer;
  }
  const key = emHeight + '|' + text;
  const known = labelSizes.get(key);
  if (known) return { ...known };
  const l = layoutText(labelText(text), Infinity, labelScale(emHeight));
  const size = { width: l.width, height: l.height };
  labelSizes.set(key, size);
  return { ...size };
}

/** The frame of a dimension: origin a (or the vertex), x towards b (or a), y across in the plane of its up vector. */
function frameOf(transform: Matrix4, origin: Vec3, towards: Vec3): { frame: Matrix4; frameAngle: number } {
  const o = matrix4TransformPoint(transform, origin);
  const t = matrix4TransformPoint(transform, towards);
  let x = vec3Sub(t, o);
  x = vec3Length(x) > 0 ? vec3Normalize(x) : new Vec3(1, 0, 0);
  const up = vec3Normalize(matrix4TransformVector(transform, new Vec3(0, 0, 1)));
  let y = vec3Cross(up, x);
  if (vec3Length(y) < 1e-12) y = vec3Normalize(new Vec3(-x.y, x.x, 0));
  else y = vec3Normalize(y);
  if (vec3Length(y) < 1e-12) y = new Vec3(0, 1, 0);
  const z = vec3Normalize(vec3Cross(x, y));
  const frame = new Matrix4([
    [x.x, y.x, z.x, o.x],
    [x.y, y.y, z.y, o.y],
    [x.z, y.z, z.z, o.z],
    [0, 0, 0, 1],
  ]);
  return { frame, frameAngle: Math.atan2(y.x, x.x) };
}

function line(p: VectorPath, a: Vec2, b: Vec2): void {
  p.moveTo(a).lineTo(b);
}

/** A filled arrow head: tip, direction, length 2t, half-width 0.6t. */
function arrowHead(p: VectorPath, tip: Vec2, dx: number, dy: number, t: number): void {
  const l = Math.hypot(dx, dy) || 1;
  const ux = dx / l;
  const uy = dy / l;
  const bx = tip.x - ux * 2 * t;
  const by = tip.y - uy * 2 * t;
  const w = 0.6 * t;
  p.moveTo(tip).lineTo(makeVec2(bx - uy * w, by + ux * w)).lineTo(makeVec2(bx + uy * w, by - ux * w)).close();
}

export function dimensionDrawing(input: DimensionInput): DimensionDrawing {
  const { style } = input;
  const s = input.annotationScale;
  const measure = input.measure ?? defaultMeasure;
  const format = input.formatLength ?? formatLengthDefaultUnit;
  const t = style.indicatorSize * s;
  const emHeight = Math.max(0.5, style.textHeight) * s;
  const offset = style.labelOffset * s;
  const strokes = new VectorPath();
  const arrows = new VectorPath();
  const arrowsDrawn = (style.indicator === 'arrows' || style.indicator === 'both') && t > 0;
  const barsDrawn = (style.indicator === 'bars' || style.indicator === 'both') && t > 0;
  const toPlan = (v: Vec3) => matrix4TransformPoint(input.transform, v);

  if (style.measureType === 'angle') {
    const m = input.m ?? new Vec3((input.a.x + input.b.x) / 2, (input.a.y + input.b.y) / 2, (input.a.z + input.b.z) / 2);
    const { frame, frameAngle } = frameOf(input.transform, m, input.a);
    const inv = frame.inverse();
    const A = matrix4TransformPoint(inv, toPlan(input.a));
    const B = matrix4TransformPoint(inv, toPlan(input.b));
    const la = Math.hypot(A.x, A.y);
    const lb = Math.hypot(B.x, B.y);
    const origin = makeVec2(0, 0);
    const shortened = (x: number, y: number, l: number) => {
      if (t <= 0 || l <= 0) return makeVec2(x, y);
      const k = Math.max(0, l - 2 * t) / l;
      return makeVec2(x * k, y * k);
    };
    line(strokes, shortened(A.x, A.y, la), origin);
    line(strokes, shortened(B.x, B.y, lb), origin);
    let sweep = Math.atan2(B.y, B.x) - Math.atan2(A.y, A.x);
    while (sweep > Math.PI) sweep -= 2 * Math.PI;
    while (sweep < -Math.PI) sweep += 2 * Math.PI;
    const r = Math.max(0.0001, Math.min(la, lb) / 2);
    if (la > 0.000001 && lb > 0.000001) {
      strokes.moveTo(makeVec2(r, 0));
      arcTo(strokes, r, r, 0, Math.abs(sweep) > Math.PI, sweep > 0, makeVec2(r * Math.cos(sweep), r * Math.sin(sweep)));
      if (t > 0) {
        for (const a of [0, sweep]) line(strokes, makeVec2((r - t / 2) * Math.cos(a), (r - t / 2) * Math.sin(a)), makeVec2((r + t / 2) * Math.cos(a), (r + t / 2) * Math.sin(a)));
      }
    }
    if (arrowsDrawn) {
      if (la > 0) arrowHead(arrows, makeVec2(A.x, A.y), A.x, A.y, t);
      if (lb > 0) arrowHead(arrows, makeVec2(B.x, B.y), B.x, B.y, t);
    }
    const degrees = (Math.abs(sweep) * 180) / Math.PI;
    let text = formatAngleDegrees(degrees);
    if (style.showRadius) text += '  R ' + format(style.displayModelScale ? la : la * input.planScale);
    const size = measure(text, emHeight);
    const f = style.labelAlign === 'left' ? 0.25 : style.labelAlign === 'right' ? 0.75 : 0.5;
    const beta = f * sweep;
    const angle = labelAngle(style.labelOrient, beta, frameAngle, style.reverseLabelDirection);
    const d = beta - angle;
    const half = Math.abs((size.width / 2) * Math.cos(d)) + Math.abs((size.height / 2) * Math.sin(d));
    const dist = r + half + Math.max(t, 0.25 * emHeight) + offset;
    return {
      frame,
      frameAngle,
      strokes,
      arrows,
      arrowsOutside: false,
      value: degrees,
      label: { text, x: dist * Math.cos(beta), y: dist * Math.sin(beta), angle, width: size.width, height: size.height, emHeight, outside: false },
    };
  }

  const { frame, frameAngle } = frameOf(input.transform, input.a, input.b);
  const L = vec3Length(vec3Sub(toPlan(input.b), toPlan(input.a)));
  const text = format(style.displayModelScale ? L : L * input.planScale);
  const size = measure(text, emHeight);
  const w = size.width;
  const { arrowsOutside, labelOutside } = arrowPlacement(style.arrowPlacement, L, t, w);
  const g = style.gap * s;
  const e = style.extensionLength * s;
  const h = g + e;
  if (e > 0) {
    line(strokes, makeVec2(0, g), makeVec2(0, h + t / 2));
    line(strokes, makeVec2(L, g), makeVec2(L, h + t / 2));
  }
  const inside = arrowsDrawn && !arrowsOutside;
  const q = inside ? Math.min(2 * t, L) : 0;
  const u = inside ? Math.max(L - 2 * t, 0) : L;
  let x = (q + u) / 2;
  if (style.labelAlign === 'left') x = Math.min(u - (w / 2 + t), q + (w / 2 + t));
  else if (style.labelAlign === 'right') x = Math.max(q + (w / 2 + t), u - (w / 2 + t));
  if (!labelOutside && Math.abs(offset) < 0.6 * emHeight) {
    const left = Math.max(q, x - (w / 2 + t / 2));
    const right = Math.min(u, x + (w / 2 + t / 2));
    if (left > q) line(strokes, makeVec2(q, h), makeVec2(left, h));
    if (u > right) line(strokes, makeVec2(right, h), makeVec2(u, h));
  } else if (u > q) line(strokes, makeVec2(q, h), makeVec2(u, h));
  if (barsDrawn) {
    line(strokes, makeVec2(0, h - t / 2), makeVec2(0, h + t / 2));
    line(strokes, makeVec2(L, h - t / 2), makeVec2(L, h + t / 2));
  }
  if (arrowsDrawn) {
    if (arrowsOutside) {
      arrowHead(arrows, makeVec2(0, h), 1, 0, t);
      arrowHead(arrows, makeVec2(L, h), -1, 0, t);
      line(strokes, makeVec2(-2 * t, h), makeVec2(-3 * t, h));
      line(strokes, makeVec2(L + 2 * t, h), makeVec2(L + 3 * t, h));
    } else {
      arrowHead(arrows, makeVec2(0, h), -1, 0, t);
      arrowHead(arrows, makeVec2(L, h), 1, 0, t);
    }
  }
  let lx = x;
  let ly = h + offset;
  if (labelOutside) {
    line(strokes, makeVec2(L, h + t / 2), makeVec2(L + t, h + t / 2 + t));
    lx = L + 1.5 * t + w / 2;
    ly = h + t / 2 + t + offset;
  }
  const angle = labelAngle(style.labelOrient, 0, frameAngle, style.reverseLabelDirection);
  return {
    frame,
    frameAngle,
    strokes,
    arrows,
    arrowsOutside: arrowsDrawn && arrowsOutside,
    value: L,
    label: { text, x: lx, y: ly, angle, width: w, height: size.height, emHeight, outside: labelOutside },
  };
}

/** The frame's world direction of the label's reading direction. */
export function labelDirection(d: DimensionDrawing): Vec3 {
  return vec3Normalize(matrix4TransformVector(d.frame, new Vec3(Math.cos(d.label.angle), Math.sin(d.label.angle), 0)));
}

/** Element coordinates (prototype millimetres) to the plan for a world transform. */
export function prototypeToPlan(world: Matrix4, planScale: number): Matrix4 {
  return matrix4Multiply(world, matrix4Scaling(1 / planScale));
}
