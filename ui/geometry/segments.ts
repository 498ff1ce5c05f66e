// Segments of vector paths: lines, quadratic and cubic Bezier curves, elliptic
// arcs in SVG form and close segments, with evaluation, splitting, bounds,
// offsetting and intersection with lines; and the segments made from other
// curves (arcs as cubics, fitted cubic pieces, offsets).

import { Vec2, makeVec2 } from './vec2';
import { Box2 } from './box';
import { Matrix2D, matrix2DTransformPoint } from './matrix';
import { angleFractionInSweep } from './angles';
import { solveQuadratic } from './quadratic';
import { relativeTolerance } from './tolerances';
import { segmentHitParameters } from './predicates';
import { simplifyPolyline } from './simplify';
import {
  cubicBezierPoint,
  cubicBezierSubCurve,
  cubicExtremaParameters,
  quadBezierPoint,
  quadBezierSubCurve,
  quadExtremaParameters,
  splitCubicBezier,
  splitQuadBezier,
} from './bezier';
import { fitCubicBeziers } from './curve-fitting';

/** Number of chords of the arc-length table of curved segments. */
export const ARC_LENGTH_STEPS = 60;
const TWO_PI = 2 * Math.PI;

export type SegmentKind = 'line' | 'quad' | 'cubic' | 'arc' | 'close';

export interface PointWithTangent {
  p: Vec2;
  t: Vec2;
}

export interface ClosestPoint {
  t: number;
  point: Vec2;
  distance: number;
}

const v = (x: number, y: number): Vec2 => makeVec2(x, y);
const copy = (p: Vec2): Vec2 => makeVec2(p.x, p.y);
const lerpV = (p: Vec2, q: Vec2, t: number): Vec2 =>
  makeVec2(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t);
const dist = (p: Vec2, q: Vec2): number => Math.hypot(q.x - p.x, q.y - p.y);
const unit = (x: number, y: number): Vec2 => {
  const l = Math.hypot(x, y);
  return l > 2 ** -52 ? makeVec2(x / l, y / l) : makeVec2(1, 0);
};

function boxOf(points: Vec2[]): Box2 {
  const box = new Box2();
  for (const p of points) box.addPoint(p);
  return box;
}

/** Shared behaviour of all segment kinds. */
export abstract class Segment {
  abstract readonly kind: SegmentKind;
  a: Vec2;
  b: Vec2;
  protected cachedBounds: Box2 | null = null;
  private lengthTable: Float64Array | null = null;

  constructor(a: Vec2, b: Vec2) {
    this.a = copy(a);
    this.b = copy(b);
  }

  abstract pointAt(t: number): Vec2;
  abstract tangentAt(t: number): Vec2;
  abstract clone(): Segment;
  abstract reverse(): Segment;
  abstract transform(m: Matrix2D): Segment;
  abstract split(t: number, point?: Vec2): [Segment, Segment];
  abstract subSegment(t0: number, t1: number): Segment;
  protected abstract computeBounds(): Box2;

  isStraight(): boolean {
    return false;
  }

  endPoint(): Vec2 {
    return this.b;
  }

  invalidate(): void {
    this.cachedBounds = null;
    this.lengthTable = null;
  }

  normalAt(t: number): Vec2 {
    const d = this.tangentAt(t);
    return v(-d.y, d.x);
  }

  bounds(): Box2 {
    if (!this.cachedBounds) this.cachedBounds = this.computeBounds();
    return this.cachedBounds;
  }

  boundsBetween(t0: number, t1: number, out?: Box2): Box2 {
    const lo = Math.min(t0, t1);
    const hi = Math.max(t0, t1);
    const box = lo <= 0 && hi >= 1 ? this.bounds() : this.subSegment(lo, hi).bounds();
    if (!out) return box.clone();
    out.reset();
    out.addBox(box);
    return out;
  }

  /** Cumulative chord lengths at t = i/60. */
  arcLengthTable(): Float64Array {
    if (this.lengthTable) return this.lengthTable;
    const table = new Float64Array(ARC_LENGTH_STEPS + 1);
    let prev = this.pointAt(0);
    for (let i = 1; i <= ARC_LENGTH_STEPS; i++) {
      const p = this.pointAt(i / ARC_LENGTH_STEPS);
      table[i] = table[i - 1] + dist(prev, p);
      prev = p;
    }
    this.lengthTable = table;
    return table;
  }

  arcLength(): number {
    return this.arcLengthTable()[ARC_LENGTH_STEPS];
  }

  parameterAtLength(s: number): number {
    if (s <= 0) return 0;
    const table = this.arcLengthTable();
    const n = ARC_LENGTH_STEPS;
    if (s >= table[n]) return 1;
    let i = 1;
    while (i < n && table[i] < s) i++;
    const span = table[i] - table[i - 1];
    const f = span > 0 ? (s - table[i - 1]) / span : 0;
    return (i - 1) / n + f / n;
  }

  samplePoints(includeEnd = false): Vec2[] {
    const out: Vec2[] = [];
    for (let i = 0; i < ARC_LENGTH_STEPS; i++)
      out.push(i === 0 ? copy(this.a) : this.pointAt(i / ARC_LENGTH_STEPS));
    if (includeEnd) out.push(copy(this.b));
    return out;
  }

  sampleWithTangents(includeEnd = false, count = ARC_LENGTH_STEPS): PointWithTangent[] {
    const out: PointWithTangent[] = [];
    const n = includeEnd ? count + 1 : count;
    for (let i = 0; i < n; i++) {
      const t = i / count;
      out.push({
        p: i === 0 ? copy(this.a) : i === count ? copy(this.b) : this.pointAt(t),
        t: this.tangentAt(t),
      });
    }
    return out;
  }

  closestPoint(p: Vec2): ClosestPoint {
    const n = ARC_LENGTH_STEPS;
    let best: ClosestPoint = { t: 0, point: copy(this.a), distance: dist(this.a, p) };
    let prev = this.pointAt(0);
    for (let i = 1; i <= n; i++) {
      const q = this.pointAt(i / n);
      const dx = q.x - prev.x;
      const dy = q.y - prev.y;
      const l2 = dx * dx + dy * dy;
      let f = l2 > 0 ? ((p.x - prev.x) * dx + (p.y - prev.y) * dy) / l2 : 0;
      f = Math.min(1, Math.max(0, f));
      const c = v(prev.x + dx * f, prev.y + dy * f);
      const d = dist(c, p);
      if (d < best.distance) best = { t: (i - 1 + f) / n, point: c, distance: d };
      prev = q;
    }
    return best;
  }

  offset(d: number, reversed = false): Segment[] {
    return genericOffset(this, d, reversed);
  }

  lineIntersections(p: Vec2, q: Vec2): number[] {
    return curveLineIntersections(p, q, this);
  }

  setStartPoint(p: Vec2): void {
    this.a = copy(p);
    this.invalidate();
  }

  setEndPoint(p: Vec2): void {
    this.b = copy(p);
    this.invalidate();
  }
}

abstract class StraightSegment extends Segment {
  override isStraight(): boolean {
    return true;
  }

  pointAt(t: number): Vec2 {
    return lerpV(this.a, this.b, t);
  }

  tangentAt(_t: number): Vec2 {
    return unit(this.b.x - this.a.x, this.b.y - this.a.y);
  }

  protected computeBounds(): Box2 {
    return boxOf([this.a, this.b]);
  }

  override boundsBetween(t0: number, t1: number, out?: Box2): Box2 {
    const box = out ?? new Box2();
    box.reset();
    box.addPoint(this.pointAt(t0));
    box.addPoint(this.pointAt(t1));
    return box;
  }

  override arcLength(): number {
    return dist(this.a, this.b);
  }

  override samplePoints(includeEnd = false): Vec2[] {
    return includeEnd ? [copy(this.a), copy(this.b)] : [copy(this.a)];
  }

  override sampleWithTangents(includeEnd = false): PointWithTangent[] {
    const t = this.tangentAt(0);
    const out = [{ p: copy(this.a), t }];
    if (includeEnd) out.push({ p: copy(this.b), t: copy(t) });
    return out;
  }

  override closestPoint(p: Vec2): ClosestPoint {
    const dx = this.b.x - this.a.x;
    const dy = this.b.y - this.a.y;
    const l2 = dx * dx + dy * dy;
    let t = l2 > 0 ? ((p.x - this.a.x) * dx + (p.y - this.a.y) * dy) / l2 : 0;
    t = Math.min(1, Math.max(0, t));
    const point = this.pointAt(t);
    return { t, point, distance: dist(point, p) };
  }

  override lineIntersections(p: Vec2, q: Vec2): number[] {
    return segmentHitParameters(this.a, this.b, p, q);
  }
}

export class LineSegment extends StraightSegment {
  readonly kind = 'line' as const;

  override parameterAtLength(s: number): number {
    const l = this.arcLength();
    if (l < 1e-12) return 0;
    return Math.min(1, Math.max(0, s / l));
  }

  clone(): LineSegment {
    return new LineSegment(this.a, this.b);
  }

  reverse(): LineSegment {
    return new LineSegment(this.b, this.a);
  }

  transform(m: Matrix2D): LineSegment {
    return new LineSegment(matrix2DTransformPoint(m, this.a), matrix2DTransformPoint(m, this.b));
  }

  split(t: number, point?: Vec2): [Segment, Segment] {
    const j = point ?? this.pointAt(t);
    return [new LineSegment(this.a, j), new LineSegment(j, this.b)];
  }

  subSegment(t0: number, t1: number): Segment {
    return new LineSegment(this.pointAt(t0), this.pointAt(t1));
  }

  override offset(d: number, reversed = false): Segment[] {
    const n = this.normalAt(0);
    const a = v(this.a.x + n.x * d, this.a.y + n.y * d);
    const b = v(this.b.x + n.x * d, this.b.y + n.y * d);
    return [reversed ? new LineSegment(b, a) : new LineSegment(a, b)];
  }
}

/** The straight segment back to a sub-path's first point (SVG "Z"). */
export class CloseSegment extends StraightSegment {
  readonly kind = 'close' as const;

  clone(): CloseSegment {
    return new CloseSegment(this.a, this.b);
  }

  reverse(): LineSegment {
    return new LineSegment(this.b, this.a);
  }

  transform(m: Matrix2D): CloseSegment {
    return new CloseSegment(matrix2DTransformPoint(m, this.a), matrix2DTransformPoint(m, this.b));
  }

  split(t: number, point?: Vec2): [Segment, Segment] {
    const j = point ?? this.pointAt(t);
    return [new LineSegment(this.a, j), new CloseSegment(j, this.b)];
  }

  subSegment(t0: number, t1: number): Segment {
    const a = this.pointAt(t0);
    return t1 >= 1 ? new CloseSegment(a, this.b) : new LineSegment(a, this.pointAt(t1));
  }

  override offset(d: number, reversed = false): Segment[] {
    return new LineSegment(this.a, this.b).offset(d, reversed);
  }
}

export class QuadSegment extends Segment {
  readonly kind = 'quad' as const;
  c: Vec2;

  constructor(a: Vec2, c: Vec2, b: Vec2) {
    super(a, b);
    this.c = copy(c);
  }

  pointAt(t: number): Vec2 {
    return quadBezierPoint(this.a, this.c, this.b, t);
  }

  tangentAt(t: number): Vec2 {
    const u = 1 - t;
    const dx = 2 * (u * (this.c.x - this.a.x) + t * (this.b.x - this.c.x));
    const dy = 2 * (u * (this.c.y - this.a.y) + t * (this.b.y - this.c.y));
    if (Math.hypot(dx, dy) < 1e-12) return finiteDifferenceTangent(this, t);
    return unit(dx, dy);
  }

  protected computeBounds(): Box2 {
    const box = new Box2();
    for (const t of quadExtremaParameters(this.a, this.c, this.b)) box.addPoint(this.pointAt(t));
    return box;
  }

  clone(): QuadSegment {
    return new QuadSegment(this.a, this.c, this.b);
  }

  reverse(): QuadSegment {
    return new QuadSegment(this.b, this.c, this.a);
  }

  transform(m: Matrix2D): QuadSegment {
    return new QuadSegment(
      matrix2DTransformPoint(m, this.a),
      matrix2DTransformPoint(m, this.c),
      matrix2DTransformPoint(m, this.b),
    );
  }

  split(t: number, point?: Vec2): [Segment, Segment] {
    const [l, r] = splitQuadBezier(this.a, this.c, this.b, t);
    if (point) {
      l[2] = copy(point);
      r[0] = copy(point);
    }
    return [new QuadSegment(l[0], l[1], l[2]), new QuadSegment(r[0], r[1], r[2])];
  }

  subSegment(t0: number, t1: number): Segment {
    const p = quadBezierSubCurve(this.a, this.c, this.b, t0, t1);
    return new QuadSegment(p[0], p[1], p[2]);
  }

  override setStartPoint(p: Vec2): void {
    super.setStartPoint(p);
  }
}

export class CubicSegment extends Segment {
  readonly kind = 'cubic' as const;
  c1: Vec2;
  c2: Vec2;
  /** How the editor treats the node at the start: 0 corner, 1 smooth, 2 symmetric. */
  continuity: number;

  constructor(a: Vec2, c1: Vec2, c2: Vec2, b: Vec2, continuity = 0) {
    super(a, b);
    this.c1 = copy(c1);
    this.c2 = copy(c2);
    this.continuity = continuity;
  }

  pointAt(t: number): Vec2 {
    return cubicBezierPoint(this.a, this.c1, this.c2, this.b, t);
  }

  tangentAt(t: number): Vec2 {
    const u = 1 - t;
    const dx =
      3 * u * u * (this.c1.x - this.a.x) +
      6 * u * t * (this.c2.x - this.c1.x) +
      3 * t * t * (this.b.x - this.c2.x);
    const dy =
      3 * u * u * (this.c1.y - this.a.y) +
      6 * u * t * (this.c2.y - this.c1.y) +
      3 * t * t * (this.b.y - this.c2.y);
    if (Math.hypot(dx, dy) < 1e-12) return finiteDifferenceTangent(this, t);
    return unit(dx, dy);
  }

  protected computeBounds(): Box2 {
    const box = new Box2();
    for (const t of cubicExtremaParameters(this.a, this.c1, this.c2, this.b))
      box.addPoint(this.pointAt(t));
    return box;
  }

  clone(): CubicSegment {
    return new CubicSegment(this.a, this.c1, this.c2, this.b, this.continuity);
  }

  reverse(): CubicSegment {
    return new CubicSegment(this.b, this.c2, this.c1, this.a, this.continuity);
  }

  transform(m: Matrix2D): CubicSegment {
    return new CubicSegment(
      matrix2DTransformPoint(m, this.a),
      matrix2DTransformPoint(m, this.c1),
      matrix2DTransformPoint(m, this.c2),
      matrix2DTransformPoint(m, this.b),
      this.continuity,
    );
  }

  split(t: number, point?: Vec2): [Segment, Segment] {
    const [l, r] = splitCubicBezier(this.a, this.c1, this.c2, this.b, t);
    if (point) {
      l[3] = copy(point);
      r[0] = copy(point);
    }
    return [new CubicSegment(l[0], l[1], l[2], l[3]), new CubicSegment(r[0], r[1], r[2], r[3])];
  }

  subSegment(t0: number, t1: number): Segment {
    const p = cubicBezierSubCurve(this.a, this.c1, this.c2, this.b, t0, t1);
    return new CubicSegment(p[0], p[1], p[2], p[3]);
  }
}

/** Elliptic arc in SVG end-point form, with its derived centre form. */
export class ArcSegment extends Segment {
  readonly kind = 'arc' as const;
  rx: number;
  ry: number;
  rotation: number;
  largeArc: boolean;
  sweep: boolean;
  center: Vec2 | null = null;
  startAngle = 0;
  sweepAngle = 0;
  radiusScale = 1;

  constructor(
    a: Vec2,
    rx: number,
    ry: number,
    rotation: number,
    largeArc: boolean,
    sweep: boolean,
    b: Vec2,
  ) {
    super(a, b);
    this.rx = Math.abs(rx);
    this.ry = Math.abs(ry);
    const r = rotation % TWO_PI;
    this.rotation = r < 0 ? r + TWO_PI : r;
    this.largeArc = largeArc;
    this.sweep = sweep;
    this.updateArcParameters();
  }

  /** True when a zero radius makes the arc the straight line between its ends. */
  isLine(): boolean {
    return this.center === null;
  }

  /** End-point to centre conversion. */
  updateArcParameters(): void {
    this.radiusScale = 1;
    this.startAngle = 0;
    this.sweepAngle = 0;
    const { a, b } = this;
    const cos = Math.cos(this.rotation);
    const sin = Math.sin(this.rotation);
    let rx = this.rx;
    let ry = this.ry;
    if (dist(a, b) <= relativeTolerance(Math.max(rx, ry))) {
      this.center = v(a.x - cos * rx, a.y - sin * rx);
      return;
    }
    if (rx === 0 || ry === 0) {
      this.center = null;
      return;
    }
    const mx = (a.x + b.x) / 2;
    const my = (a.y + b.y) / 2;
    const ex = a.x - mx;
    const ey = a.y - my;
    const dx = cos * ex + sin * ey;
    const dy = -sin * ex + cos * ey;
    const L = Math.hypot(dx / rx, dy / ry);
    if (L > 1) {
      rx *= L;
      ry *= L;
      this.radiusScale = L;
    }
    const rx2 = rx * rx;
    const ry2 = ry * ry;
    const num = rx2 * ry2 - rx2 * dy * dy - ry2 * dx * dx;
    const den = rx2 * dy * dy + ry2 * dx * dx;
    const k = (this.largeArc !== this.sweep ? 1 : -1) * Math.sqrt(Math.max(0, num / den));
    const cx = (k * rx * dy) / ry;
    const cy = (-k * ry * dx) / rx;
    this.center = v(cos * cx - sin * cy + mx, sin * cx + cos * cy + my);
    const ux = (dx - cx) / rx;
    const uy = (dy - cy) / ry;
    const wx = (-dx - cx) / rx;
    const wy = (-dy - cy) / ry;
    this.startAngle = Math.atan2(uy, ux);
    let sweepAngle = Math.atan2(ux * wy - uy * wx, ux * wx + uy * wy);
    if (!this.sweep && sweepAngle > 0) sweepAngle -= TWO_PI;
    else if (this.sweep && sweepAngle < 0) sweepAngle += TWO_PI;
    this.sweepAngle = sweepAngle;
  }

  scaledRx(): number {
    return this.rx * this.radiusScale;
  }

  scaledRy(): number {
    return this.ry * this.radiusScale;
  }

  pointAtAngle(th: number): Vec2 {
    const c = this.center!;
    const cos = Math.cos(this.rotation);
    const sin = Math.sin(this.rotation);
    const x = this.scaledRx() * Math.cos(th);
    const y = this.scaledRy() * Math.sin(th);
    return v(c.x + cos * x - sin * y, c.y + sin * x + cos * y);
  }

  /** Derivative of the ellipse point with respect to the angle. */
  derivativeAtAngle(th: number): Vec2 {
    const cos = Math.cos(this.rotation);
    const sin = Math.sin(this.rotation);
    const x = -this.scaledRx() * Math.sin(th);
    const y = this.scaledRy() * Math.cos(th);
    return v(cos * x - sin * y, sin * x + cos * y);
  }

  pointAt(t: number): Vec2 {
    if (this.isLine()) return lerpV(this.a, this.b, t);
    return this.pointAtAngle(this.startAngle + this.sweepAngle * t);
  }

  /** The points `pointAt` gives, with the rotation's sine and cosine and the radii taken once. */
  override samplePoints(includeEnd = false): Vec2[] {
    if (this.isLine()) return super.samplePoints(includeEnd);
    const c = this.center!;
    const cos = Math.cos(this.rotation);
    const sin = Math.sin(this.rotation);
    const rx = this.scaledRx();
    const ry = this.scaledRy();
    const out: Vec2[] = [copy(this.a)];
    for (let i = 1; i < ARC_LENGTH_STEPS; i++) {
      const th = this.startAngle + this.sweepAngle * (i / ARC_LENGTH_STEPS);
      const x = rx * Math.cos(th);
      const y = ry * Math.sin(th);
      out.push(v(c.x + cos * x - sin * y, c.y + sin * x + cos * y));
    }
    if (includeEnd) out.push(copy(this.b));
    return out;
  }

  tangentAt(t: number): Vec2 {
    if (this.isLine()) return unit(this.b.x - this.a.x, this.b.y - this.a.y);
    return finiteDifferenceTangent(this, t);
  }

  protected computeBounds(): Box2 {
    const box = new Box2();
    if (this.isLine()) return boxOf([this.a, this.b]);
    for (const t of [0, 0.25, 0.5, 0.75, 1]) box.addPoint(this.pointAt(t));
    const A = this.scaledRx();
    const B = this.scaledRy();
    const phi = this.rotation;
    const X = Math.sqrt(A * A * Math.cos(phi) ** 2 + B * B * Math.sin(phi) ** 2);
    const Y = Math.sqrt(A * A * Math.sin(phi) ** 2 + B * B * Math.cos(phi) ** 2);
    const s2 = (B * B - A * A) * Math.sin(2 * phi);
    const kx = X > 0 ? s2 / (2 * X) : 0;
    const ky = Y > 0 ? s2 / (2 * Y) : 0;
    const c = this.center!;
    const cos = Math.cos(phi);
    const sin = Math.sin(phi);
    for (const [qx, qy] of [
      [-X, kx],
      [X, -kx],
      [-ky, Y],
      [ky, -Y],
    ]) {
      const rx = cos * qx + sin * qy;
      const ry = -sin * qx + cos * qy;
      if (A === 0 || B === 0) continue;
      const f = angleFractionInSweep(this.startAngle, this.sweepAngle, Math.atan2(ry / B, rx / A));
      if (f >= 0 && f <= 1) box.addPoint(v(c.x + qx, c.y + qy));
    }
    return box;
  }

  clone(): ArcSegment {
    return new ArcSegment(
      this.a,
      this.rx,
      this.ry,
      this.rotation,
      this.largeArc,
      this.sweep,
      this.b,
    );
  }

  reverse(): ArcSegment {
    return new ArcSegment(
      this.b,
      this.rx,
      this.ry,
      this.rotation,
      this.largeArc,
      !this.sweep,
      this.a,
    );
  }

  transform(m: Matrix2D): ArcSegment {
    const a = matrix2DTransformPoint(m, this.a);
    const b = matrix2DTransformPoint(m, this.b);
    const mv = m.value;
    const cos = Math.cos(this.rotation);
    const sin = Math.sin(this.rotation);
    const sx = this.scaledRx();
    const sy = this.scaledRy();
    // Linear part of m x R(rotation) x S(rx s, ry s).
    const p = (mv[0][0] * cos + mv[0][1] * sin) * sx;
    const q = (-mv[0][0] * sin + mv[0][1] * cos) * sy;
    const r = (mv[1][0] * cos + mv[1][1] * sin) * sx;
    const w = (-mv[1][0] * sin + mv[1][1] * cos) * sy;
    const c = p * p + q * q + r * r + w * w;
    const D = Math.hypot(p - w, r + q) * Math.hypot(p + w, r - q);
    let rx: number;
    let ry: number;
    let rotation: number;
    if (D === 0) {
      rx = ry = Math.sqrt(c / 2);
      rotation = 0;
    } else {
      rx = Math.sqrt((c + D) / 2);
      ry = Math.sqrt(Math.max(0, (c - D) / 2));
      const e = q * q + w * w;
      const h = Math.abs(rx * rx - e) > 1e-6;
      const f = (h ? rx * rx : ry * ry) - e;
      const g = p * q + r * w;
      const ex = p * f + q * g;
      const ey = r * f + w * g;
      const n = Math.hypot(ex, ey);
      if (n > 1e-10) {
        const sign = h ? (ey < 0 ? -1 : 1) : ex > 0 ? -1 : 1;
        rotation = sign * Math.acos(Math.max(-1, Math.min(1, (h ? ex : ey) / n)));
      } else {
        rotation = this.rotation;
      }
    }
    const sweep = m.isMirroring() ? !this.sweep : this.sweep;
    if (this.isLine()) return new ArcSegment(a, 0, 0, this.rotation, this.largeArc, sweep, b);
    return new ArcSegment(a, rx, ry, rotation, this.largeArc, sweep, b);
  }

  split(t: number, point?: Vec2): [Segment, Segment] {
    const j = point ?? this.pointAt(t);
    const rx = this.isLine() ? this.rx : this.scaledRx();
    const ry = this.isLine() ? this.ry : this.scaledRy();
    return [
      new ArcSegment(
        this.a,
        rx,
        ry,
        this.rotation,
        Math.abs(t * this.sweepAngle) > Math.PI,
        this.sweep,
        j,
      ),
      new ArcSegment(
        j,
        rx,
        ry,
        this.rotation,
        Math.abs((1 - t) * this.sweepAngle) > Math.PI,
        this.sweep,
        this.b,
      ),
    ];
  }

  subSegment(t0: number, t1: number): Segment {
    if (t0 <= 0 && t1 >= 1) {
      return new ArcSegment(
        this.a,
        this.scaledRx(),
        this.scaledRy(),
        this.rotation,
        this.largeArc,
        this.sweep,
        this.b,
      );
    }
    if (t0 <= 0) return this.split(t1)[0];
    if (t1 >= 1) return this.split(t0)[1];
    return new ArcSegment(
      this.pointAt(t0),
      this.scaledRx(),
      this.scaledRy(),
      this.rotation,
      Math.abs((t1 - t0) * this.sweepAngle) > Math.PI,
      this.sweep,
      this.pointAt(t1),
    );
  }

  override offset(d: number, reversed = false): Segment[] {
    if (this.isLine()) return new LineSegment(this.a, this.b).offset(d, reversed);
    const rx = this.scaledRx();
    const ry = this.scaledRy();
    if (Math.abs(rx - ry) >= 1e-6) return genericOffset(this, d, reversed);
    const ta = this.tangentAt(0);
    const tb = this.tangentAt(1);
    const a = v(this.a.x - ta.y * d, this.a.y + ta.x * d);
    const b = v(this.b.x - tb.y * d, this.b.y + tb.x * d);
    const dd = this.sweepAngle > 0 ? d : -d;
    if (Math.min(rx - dd, ry - dd) < 0.001)
      return [reversed ? new LineSegment(b, a) : new LineSegment(a, b)];
    if (reversed)
      return [new ArcSegment(b, rx - dd, ry - dd, this.rotation, this.largeArc, !this.sweep, a)];
    return [new ArcSegment(a, rx - dd, ry - dd, this.rotation, this.largeArc, this.sweep, b)];
  }

  /** Maps the unit circle onto this arc's ellipse. */
  arcUnitTransform(): Matrix2D {
    const c = this.center ?? v(0, 0);
    const cos = Math.cos(this.rotation);
    const sin = Math.sin(this.rotation);
    const m = new Matrix2D();
    m.setTransform(
      cos * this.scaledRx(),
      sin * this.scaledRx(),
      -sin * this.scaledRy(),
      cos * this.scaledRy(),
      c.x,
      c.y,
    );
    return m;
  }

  override lineIntersections(p: Vec2, q: Vec2): number[] {
    if (this.isLine()) return segmentHitParameters(this.a, this.b, p, q);
    const inv = this.arcUnitTransform().inverse();
    const up = matrix2DTransformPoint(inv, p);
    const uq = matrix2DTransformPoint(inv, q);
    const out: number[] = [];
    for (const s of unitCircleSegmentHits(up, uq)) {
      const x = up.x + (uq.x - up.x) * s;
      const y = up.y + (uq.y - up.y) * s;
      const f = angleFractionInSweep(this.startAngle, this.sweepAngle, Math.atan2(y, x));
      if (f >= 0 && f <= 1) out.push(f);
    }
    return out;
  }

  override setStartPoint(p: Vec2): void {
    super.setStartPoint(p);
    this.updateArcParameters();
  }

  override setEndPoint(p: Vec2): void {
    super.setEndPoint(p);
    this.updateArcParameters();
  }
}

/** Parameters in [0, 1] where the segment p-q meets the unit circle. */
export function unitCircleSegmentHits(p: Vec2, q: Vec2): number[] {
  const dx = q.x - p.x;
  const dy = q.y - p.y;
  const roots = solveQuadratic(
    dx * dx + dy * dy,
    2 * (p.x * dx + p.y * dy),
    p.x * p.x + p.y * p.y - 1,
  );
  return roots.filter((s) => s >= 0 && s <= 1);
}

function finiteDifferenceTangent(seg: Segment, t: number): Vec2 {
  let t0 = t;
  let t1 = t + 1e-4;
  if (t1 > 1) {
    t0 = 0.9999;
    t1 = 1;
  }
  const p = seg.pointAt(t0);
  const q = seg.pointAt(t1);
  return unit(q.x - p.x, q.y - p.y);
}

// ---------------------------------------------------------------------------
// Segments from other curves

/** Cubics that follow an elliptic arc, about a quarter turn each. */
export function arcToCubics(arc: ArcSegment): CubicSegment[] {
  if (arc.isLine()) {
    return [new CubicSegment(arc.a, lerpV(arc.a, arc.b, 1 / 3), lerpV(arc.a, arc.b, 2 / 3), arc.b)];
  }
  if (arc.sweepAngle === 0) return [];
  const n = Math.ceil(Math.abs(arc.sweepAngle) / (Math.PI / 2));
  const delta = arc.sweepAngle / n;
  const alpha = (Math.sin(delta) * (Math.sqrt(4 + 3 * Math.tan(delta / 2) ** 2) - 1)) / 3;
  const out: CubicSegment[] = [];
  for (let i = 0; i < n; i++) {
    const th0 = arc.startAngle + delta * i;
    const th1 = th0 + delta;
    const s = i === 0 ? copy(arc.a) : arc.pointAt(i / n);
    const e = i === n - 1 ? copy(arc.b) : arc.pointAt((i + 1) / n);
    const d0 = arc.derivativeAtAngle(th0);
    const d1 = arc.derivativeAtAngle(th1);
    out.push(
      new CubicSegment(
        s,
        v(s.x + alpha * d0.x, s.y + alpha * d0.y),
        v(e.x - alpha * d1.x, e.y - alpha * d1.y),
        e,
      ),
    );
  }
  return out;
}

/** Distance of a point from the infinite line through a and b (from a when they coincide). */
function distanceToLine(p: Vec2, a: Vec2, b: Vec2): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const l = Math.hypot(dx, dy);
  if (l === 0) return dist(p, a);
  return Math.abs((p.x - a.x) * dy - (p.y - a.y) * dx) / l;
}

/** A fitted cubic as a segment: a line when both controls lie within tol of its chord line. */
export function cubicPieceToSegment(piece: Vec2[], tol: number): Segment {
  const [a, c1, c2, b] = piece;
  if (distanceToLine(c1, a, b) <= tol && distanceToLine(c2, a, b) <= tol)
    return new LineSegment(a, b);
  return new CubicSegment(a, c1, c2, b);
}

/** Offset of a curved segment by sampling, simplifying and refitting. */
export function genericOffset(seg: Segment, d: number, reversed: boolean): Segment[] {
  const c = Math.abs(d) * 0.002;
  const minGap = Math.sqrt(c * c * 1e-6);
  let pts: Vec2[] = [];
  for (const { p, t } of seg.sampleWithTangents(true, 120)) {
    const q = v(p.x - t.y * d, p.y + t.x * d);
    if (pts.length > 0 && dist(pts[pts.length - 1], q) <= minGap) continue;
    pts.push(q);
  }
  pts = simplifyPolyline(pts, { relative: 0.002, absolute: c });
  if (reversed) pts.reverse();
  if (pts.length < 2) return [];
  if (pts.length === 2) return [new LineSegment(pts[0], pts[1])];
  return fitCubicBeziers(pts, c).map((piece) => cubicPieceToSegment(piece, c));
}

/** Curve parameters where a curve meets the segment p-q, by box subdivision (arcs solve exactly). */
export function curveLineIntersections(p: Vec2, q: Vec2, curve: Segment): number[] {
  if (curve instanceof ArcSegment) return curve.lineIntersections(p, q);
  if (curve.isStraight()) return segmentHitParameters(curve.a, curve.b, p, q);
  const stack: number[] = [0, 1, 0, 1];
  const seen = new Set<string>();
  const accepted: { cp: Vec2; t: number }[] = [];
  const lineBox = new Box2();
  const curveBox = new Box2();
  let guard = 0;
  while (stack.length > 0 && guard++ < 200000) {
    const c1 = stack.pop()!;
    const c0 = stack.pop()!;
    const l1 = stack.pop()!;
    const l0 = stack.pop()!;
    lineBox.reset();
    lineBox.addPoint(lerpV(p, q, l0));
    lineBox.addPoint(lerpV(p, q, l1));
    curve.boundsBetween(c0, c1, curveBox);
    if (!lineBox.intersects(curveBox)) continue;
    const ls = lineBox.size();
    const cs = curveBox.size();
    if (ls.x < 0.001 && ls.y < 0.001 && cs.x < 0.001 && cs.y < 0.001) {
      const lt = (l0 + l1) / 2;
      const ct = (c0 + c1) / 2;
      const key = lt.toFixed(3) + ',' + ct.toFixed(3);
      if (seen.has(key)) continue;
      seen.add(key);
      const cp = curve.pointAt(ct);
      // Neighbouring line boxes around one crossing meet the same curve box: one
      // root per curve point, or a probe line would count the crossing twice.
      if (accepted.some((x) => dist(x.cp, cp) < 0.001)) continue;
      accepted.push({ cp, t: ct });
      continue;
    }
    const lm = (l0 + l1) / 2;
    const cm = (c0 + c1) / 2;
    stack.push(l0, lm, c0, cm, l0, lm, cm, c1, lm, l1, c0, cm, lm, l1, cm, c1);
  }
  return accepted.map((x) => x.t);
}
