// Segments of vector paths: lines, quadratic and cubic Bezier curves, elliptic
// arcs in SVG form and close segments, with evaluation, splitting, bounds,
// offsetting and intersection with lines; plus the Bezier and arc helpers and
// the curve conversions (arcs to cubics, any-degree Beziers to cubics, cubic
// fitting of polylines).

import { Vec2, makeVec2 } from './vec2';
import { Box2 } from './box';
import { Matrix2D, matrix2DTransformPoint } from './matrix';
import { angleFractionInSweep } from './angles';
import { solveQuadratic } from './quadratic';
import { relativeTolerance } from './tolerances';
import { segmentHitParameters } from './predicates';
import { simplifyPolyline } from './simplify';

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
// Bezier helpers

export function bezierPoint(controls: Vec2[], t: number): Vec2 | null {
  if (controls.length < 2) return null;
  let pts = controls.map(copy);
  while (pts.length > 1) {
    const next: Vec2[] = [];
    for (let i = 0; i + 1 < pts.length; i++) next.push(lerpV(pts[i], pts[i + 1], t));
    pts = next;
  }
  return pts[0];
}

export function splitBezier(controls: Vec2[], t: number): [Vec2[], Vec2[]] | null {
  if (controls.length < 2) return null;
  const left: Vec2[] = [];
  const right: Vec2[] = [];
  let pts = controls.map(copy);
  while (pts.length > 0) {
    left.push(pts[0]);
    right.unshift(pts[pts.length - 1]);
    const next: Vec2[] = [];
    for (let i = 0; i + 1 < pts.length; i++) next.push(lerpV(pts[i], pts[i + 1], t));
    pts = next;
  }
  return [left, right];
}

export function quadBezierPoint(p0: Vec2, p1: Vec2, p2: Vec2, t: number): Vec2 {
  const u = 1 - t;
  return v(
    u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
    u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y,
  );
}

export function cubicBezierPoint(p0: Vec2, p1: Vec2, p2: Vec2, p3: Vec2, t: number): Vec2 {
  const u = 1 - t;
  const b0 = u * u * u;
  const b1 = 3 * u * u * t;
  const b2 = 3 * u * t * t;
  const b3 = t * t * t;
  return v(
    b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
    b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
  );
}

export function splitQuadBezier(p0: Vec2, p1: Vec2, p2: Vec2, t: number): [Vec2[], Vec2[]] {
  const a = lerpV(p0, p1, t);
  const b = lerpV(p1, p2, t);
  const m = lerpV(a, b, t);
  return [
    [copy(p0), a, m],
    [copy(m), b, copy(p2)],
  ];
}

export function splitCubicBezier(
  p0: Vec2,
  p1: Vec2,
  p2: Vec2,
  p3: Vec2,
  t: number,
): [Vec2[], Vec2[]] {
  const a = lerpV(p0, p1, t);
  const b = lerpV(p1, p2, t);
  const c = lerpV(p2, p3, t);
  const d = lerpV(a, b, t);
  const e = lerpV(b, c, t);
  const m = lerpV(d, e, t);
  return [
    [copy(p0), a, d, m],
    [copy(m), e, c, copy(p3)],
  ];
}

export function quadBezierSubCurve(p0: Vec2, p1: Vec2, p2: Vec2, t0: number, t1: number): Vec2[] {
  if (t0 <= 0 && t1 >= 1) return [copy(p0), copy(p1), copy(p2)];
  if (t0 <= 0) return splitQuadBezier(p0, p1, p2, t1)[0];
  const right = splitQuadBezier(p0, p1, p2, t0)[1];
  if (t1 >= 1) return right;
  return splitQuadBezier(right[0], right[1], right[2], (t1 - t0) / (1 - t0))[0];
}

export function cubicBezierSubCurve(
  p0: Vec2,
  p1: Vec2,
  p2: Vec2,
  p3: Vec2,
  t0: number,
  t1: number,
): Vec2[] {
  if (t0 <= 0 && t1 >= 1) return [copy(p0), copy(p1), copy(p2), copy(p3)];
  if (t0 <= 0) return splitCubicBezier(p0, p1, p2, p3, t1)[0];
  const right = splitCubicBezier(p0, p1, p2, p3, t0)[1];
  if (t1 >= 1) return right;
  return splitCubicBezier(right[0], right[1], right[2], right[3], (t1 - t0) / (1 - t0))[0];
}

export function cubicExtremaParameters(p0: Vec2, p1: Vec2, p2: Vec2, p3: Vec2): number[] {
  const out = [0, 1];
  for (const k of ['x', 'y'] as const) {
    const roots = solveQuadratic(
      -3 * p0[k] + 9 * p1[k] - 9 * p2[k] + 3 * p3[k],
      6 * p0[k] - 12 * p1[k] + 6 * p2[k],
      -3 * p0[k] + 3 * p1[k],
    );
    for (const r of roots) if (r >= 0 && r <= 1) out.push(r);
  }
  return out;
}

export function quadExtremaParameters(p0: Vec2, p1: Vec2, p2: Vec2): number[] {
  const out = [0, 1];
  for (const k of ['x', 'y'] as const) {
    const den = p0[k] + p2[k] - 2 * p1[k];
    if (den === 0) continue;
    const t = (p0[k] - p1[k]) / den;
    if (t >= 0 && t <= 1) out.push(t);
  }
  return out;
}

/**
 * Parameters where the cubic's curvature changes sign: the roots of
 * B'(t) x B''(t) = 0, which is A t^2 - B t + (c x e) = 0 with the terms below.
 * Both must lie in [0, 1]; otherwise there is none.
 */
export function cubicInflections(p0: Vec2, p1: Vec2, p2: Vec2, p3: Vec2): number[] {
  const cross = (ax: number, ay: number, bx: number, by: number): number => ax * by - ay * bx;
  const dx = p0.x - 3 * p1.x + 3 * p2.x - p3.x;
  const dy = p0.y - 3 * p1.y + 3 * p2.y - p3.y;
  const cx = p0.x - 2 * p1.x + p2.x;
  const cy = p0.y - 2 * p1.y + p2.y;
  const ex = p0.x - p1.x;
  const ey = p0.y - p1.y;
  const A = cross(dx, dy, cx, cy);
  if (Math.abs(A) < 1e-20) return [];
  const B = cross(dx, dy, ex, ey);
  const disc = B * B - 4 * A * cross(cx, cy, ex, ey);
  if (disc < 0) return [];
  const s = Math.sqrt(disc);
  const r1 = (B - s) / (2 * A);
  const r2 = (B + s) / (2 * A);
  const t1 = Math.min(r1, r2);
  const t2 = Math.max(r1, r2);
  if (t1 >= 0 && t1 <= 1 && t2 >= 0 && t2 <= 1) return [t1, t2];
  return [];
}

// ---------------------------------------------------------------------------
// Curve conversions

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

/** Cubic control point lists ([a, c1, c2, b]) that follow a Bezier curve of any degree. */
export function bezierToCubics(controls: Vec2[], tolerance = 0.01, depth = 0): Vec2[][] {
  const n = controls.length - 1;
  if (n < 1) return [];
  const a = controls[0];
  const b = controls[n];
  if (n === 1) return [[copy(a), lerpV(a, b, 1 / 3), lerpV(a, b, 2 / 3), copy(b)]];
  if (n === 2) {
    const c = controls[1];
    return [[copy(a), lerpV(a, c, 2 / 3), lerpV(b, c, 2 / 3), copy(b)]];
  }
  if (n === 3) return [controls.map(copy)];
  const p1 = controls[1];
  const pn1 = controls[n - 1];
  const cand = [copy(a), v(a.x + ((p1.x - a.x) * n) / 3, a.y + ((p1.y - a.y) * n) / 3)];
  cand.push(v(b.x + ((pn1.x - b.x) * n) / 3, b.y + ((pn1.y - b.y) * n) / 3), copy(b));
  let ok = depth >= 12;
  if (!ok) {
    ok = true;
    for (let i = 1; i <= 7 && ok; i++) {
      const t = i / 8;
      const p = cubicBezierPoint(cand[0], cand[1], cand[2], cand[3], t);
      const q = bezierPoint(controls, t)!;
      if (dist(p, q) > tolerance) ok = false;
    }
  }
  if (ok) return [cand];
  const [l, r] = splitBezier(controls, 0.5)!;
  return [...bezierToCubics(l, tolerance, depth + 1), ...bezierToCubics(r, tolerance, depth + 1)];
}

/** Normalised cumulative chord lengths of a polyline. */
export function chordParameters(points: Vec2[]): number[] {
  const u = [0];
  for (let i = 1; i < points.length; i++) u.push(u[i - 1] + dist(points[i - 1], points[i]));
  const total = u[u.length - 1];
  return u.map((x, i) => (total > 0 ? x / total : points.length > 1 ? i / (points.length - 1) : 0));
}

function distanceToPolyline(p: Vec2, points: Vec2[]): number {
  let best = Infinity;
  for (let i = 0; i + 1 < points.length; i++) {
    const a = points[i];
    const b = points[i + 1];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const l2 = dx * dx + dy * dy;
    let t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = Math.min(1, Math.max(0, t));
    const d = Math.hypot(a.x + dx * t - p.x, a.y + dy * t - p.y);
    if (d < best) best = d;
  }
  return best;
}

/** Cubic pieces ([a, c1, c2, b]) fitted through a polyline within a tolerance. */
export function fitCubicBeziers(points: Vec2[], tolerance: number): Vec2[][] {
  if (points.length < 2) return [];
  if (points.length === 2) {
    const [a, b] = points;
    return [[copy(a), lerpV(a, b, 1 / 3), lerpV(a, b, 2 / 3), copy(b)]];
  }
  const out: Vec2[][] = [];
  fitRange(points, tolerance, out, 0);
  return out;
}

function fitRange(points: Vec2[], tolerance: number, out: Vec2[][], depth: number): void {
  const count = points.length;
  const d = points[0];
  const e = points[count - 1];
  if (count === 2) {
    out.push([copy(d), lerpV(d, e, 1 / 3), lerpV(d, e, 2 / 3), copy(e)]);
    return;
  }
  const t1 = unit(points[1].x - d.x, points[1].y - d.y);
  const t2 = unit(points[count - 2].x - e.x, points[count - 2].y - e.y);
  const u = chordParameters(points);
  let C11 = 0;
  let C12 = 0;
  let C22 = 0;
  let X1 = 0;
  let X2 = 0;
  const t12 = t1.x * t2.x + t1.y * t2.y;
  for (let i = 0; i < count; i++) {
    const s = u[i];
    const r = 1 - s;
    const B0 = r * r * r;
    const B1 = 3 * s * r * r;
    const B2 = 3 * s * s * r;
    const B3 = s * s * s;
    const rx = points[i].x - (d.x * (B0 + B1) + e.x * (B2 + B3));
    const ry = points[i].y - (d.y * (B0 + B1) + e.y * (B2 + B3));
    C11 += B1 * B1;
    C12 += B1 * B2 * t12;
    C22 += B2 * B2;
    X1 += B1 * (t1.x * rx + t1.y * ry);
    X2 += B2 * (t2.x * rx + t2.y * ry);
  }
  const det = C11 * C22 - C12 * C12;
  let a1 = NaN;
  let a2 = NaN;
  if (Math.abs(det) > 1e-12) {
    a1 = (X1 * C22 - X2 * C12) / det;
    a2 = (X2 * C11 - X1 * C12) / det;
  }
  if (!(a1 > 0 && a2 > 0 && Number.isFinite(a1) && Number.isFinite(a2))) {
    a1 = a2 = dist(d, e) / 3;
  }
  const cubic = [
    copy(d),
    v(d.x + t1.x * a1, d.y + t1.y * a1),
    v(e.x + t2.x * a2, e.y + t2.y * a2),
    copy(e),
  ];
  const m = Math.max(16, 3 * (count - 1));
  let maxErr = 0;
  let maxT = 0.5;
  const samples: Vec2[] = [cubic[0]];
  for (let k = 1; k < m; k++) {
    const t = k / m;
    const p = cubicBezierPoint(cubic[0], cubic[1], cubic[2], cubic[3], t);
    samples.push(p);
    const err = distanceToPolyline(p, points);
    if (err > maxErr) {
      maxErr = err;
      maxT = t;
    }
  }
  samples.push(cubic[3]);
  let split = 1;
  let bestDu = Infinity;
  for (let i = 1; i < count - 1; i++) {
    const du = Math.abs(u[i] - maxT);
    if (du < bestDu) {
      bestDu = du;
      split = i;
    }
  }
  for (let i = 1; i < count - 1; i++) {
    const err = distanceToPolyline(points[i], samples);
    if (err > maxErr) {
      maxErr = err;
      split = i;
    }
  }
  if (maxErr <= tolerance || depth > 64) {
    out.push(cubic);
    return;
  }
  split = Math.min(count - 2, Math.max(1, split));
  fitRange(points.slice(0, split + 1), tolerance, out, depth + 1);
  fitRange(points.slice(split), tolerance, out, depth + 1);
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
