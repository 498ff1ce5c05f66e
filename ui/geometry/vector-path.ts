// Sub-paths and vector paths: chains of segments with their building and
// editing operations, offsetting, node continuity and polyline conversion.

import { Vec2, makeVec2 } from './vec2';
import { Box2 } from './box';
import { Matrix2D } from './matrix';
import { simplifyPolyline } from './simplify';
import {
  ArcSegment,
  CloseSegment,
  CubicSegment,
  LineSegment,
  QuadSegment,
  Segment,
  arcToCubics,
} from './segments';

const copy = (p: Vec2): Vec2 => makeVec2(p.x, p.y);
const dist = (p: Vec2, q: Vec2): number => Math.hypot(q.x - p.x, q.y - p.y);
const mid = (p: Vec2, q: Vec2): Vec2 => makeVec2((p.x + q.x) / 2, (p.y + q.y) / 2);

/** Start and end closer than this make a sub-path geometrically closed. */
export const GEOMETRIC_CLOSE_EPS = 1e-9;

export class SubPath {
  segments: Segment[];

  constructor(segments: Segment[] = []) {
    this.segments = segments;
  }

  addSegment(s: Segment): this {
    this.segments.push(s);
    return this;
  }

  close(): this {
    if (this.segments.length === 0 || endsWithClose(this)) return this;
    this.segments.push(new CloseSegment(subPathEnd(this), subPathStart(this)));
    return this;
  }

  join(other: SubPath): this {
    if (other.segments.length === 0) return this;
    const last = this.lastSegment();
    if (last) last.setEndPoint(subPathStart(other));
    for (const s of other.segments) this.segments.push(s);
    return this;
  }

  reversed(): SubPath {
    const out = new SubPath();
    for (let i = this.segments.length - 1; i >= 0; i--)
      out.segments.push(this.segments[i].reverse());
    return out;
  }

  splitAt(index: number, makeCopies = true): SubPath[] {
    const take = (list: Segment[]): Segment[] => (makeCopies ? list.map((s) => s.clone()) : list);
    const out: SubPath[] = [];
    const head = this.segments.slice(0, index);
    const tail = this.segments.slice(index);
    if (head.length > 0) out.push(new SubPath(take(head)));
    if (tail.length > 0) out.push(new SubPath(take(tail)));
    return out;
  }

  removeSegment(index: number): void {
    const segs = this.segments;
    if (index < 0 || index >= segs.length) return;
    const s = segs[index];
    if (s instanceof CloseSegment) {
      segs.splice(index, 1);
      return;
    }
    if (index === 0) {
      const closed = endsWithClose(this);
      segs.splice(0, 1);
      if (closed && segs.length > 0) {
        const first = segs[0];
        const close = segs[segs.length - 1];
        close.setEndPoint(first.a);
      }
      return;
    }
    if (index < segs.length - 1) segs[index + 1].setStartPoint(s.a);
    segs.splice(index, 1);
  }

  removeShortSegments(minLength: number): this {
    const segs = this.segments;
    let i = 0;
    while (i < segs.length) {
      const s = segs[i];
      if (dist(s.a, s.b) >= minLength) {
        i++;
        continue;
      }
      if (segs.length === 1) {
        segs.splice(0, 1);
        break;
      }
      if (i === 0) segs[1].setStartPoint(s.a);
      else if (i === segs.length - 1) segs[i - 1].setEndPoint(s.b);
      else {
        const m = mid(s.a, s.b);
        segs[i - 1].setEndPoint(m);
        segs[i + 1].setStartPoint(m);
      }
      segs.splice(i, 1);
    }
    return this;
  }

  bounds(): Box2 {
    const box = new Box2();
    for (const s of this.segments) box.addBox(s.bounds());
    return box;
  }

  toPolyline(simplify = true): Vec2[] {
    const out: Vec2[] = [];
    for (const s of this.segments) {
      let pts = s.samplePoints(true);
      if (simplify && pts.length > 2) {
        const size = new Box2().addPoints(pts).size();
        pts = simplifyPolyline(pts, {
          absolute: subPathSimplifyTolerance(Math.min(size.x, size.y)),
        });
      }
      for (let i = out.length === 0 ? 0 : 1; i < pts.length; i++) out.push(pts[i]);
    }
    if (!simplify) return out;
    const clean: Vec2[] = [];
    for (const p of out) {
      const q = clean[clean.length - 1];
      if (q && (p.x - q.x) ** 2 + (p.y - q.y) ** 2 <= 1e-12) continue;
      clean.push(p);
    }
    return clean;
  }

  segmentCount(): number {
    return this.segments.length;
  }

  segment(i: number): Segment {
    return this.segments[i];
  }

  lastSegment(): Segment | undefined {
    return this.segments[this.segments.length - 1];
  }

  isEmpty(): boolean {
    return this.segments.length === 0;
  }

  clone(): SubPath {
    return new SubPath(this.segments.map((s) => s.clone()));
  }

  transform(m: Matrix2D): SubPath {
    return new SubPath(this.segments.map((s) => s.transform(m)));
  }
}

/** Absolute simplification tolerance of a sub-path's samples. */
export function subPathSimplifyTolerance(smallerSide: number): number {
  return Math.min(0.002 * smallerSide, 0.2);
}

export function subPathStart(sub: SubPath): Vec2 {
  return sub.segments.length > 0 ? sub.segments[0].a : makeVec2(0, 0);
}

export function subPathEnd(sub: SubPath): Vec2 {
  return sub.segments.length > 0 ? sub.segments[sub.segments.length - 1].b : makeVec2(0, 0);
}

export function isGeometricallyClosed(sub: SubPath): boolean {
  return sub.segments.length > 0 && dist(subPathStart(sub), subPathEnd(sub)) < GEOMETRIC_CLOSE_EPS;
}

export function endsWithClose(sub: SubPath): boolean {
  return sub.segments.length >= 2 && sub.segments[sub.segments.length - 1] instanceof CloseSegment;
}

export function replaceSegment(sub: SubPath, index: number, ...segments: Segment[]): void {
  sub.segments.splice(index, 1, ...segments);
}

export function closeSegmentToLine(sub: SubPath): void {
  if (!endsWithClose(sub)) return;
  const i = sub.segments.length - 1;
  const c = sub.segments[i];
  sub.segments[i] = new LineSegment(c.a, subPathStart(sub));
}

export function arcsToCubics(sub: SubPath): SubPath {
  const out = new SubPath();
  for (const s of sub.segments) {
    if (s instanceof ArcSegment) out.segments.push(...arcToCubics(s));
    else out.segments.push(s.clone());
  }
  return out;
}

/** The parallel sub-path at distance d (positive to the left). */
export function offsetSubPath(sub: SubPath, d: number): SubPath {
  const pieces: Segment[][] = sub.segments.map((s) => s.offset(d)).filter((p) => p.length > 0);
  const out = new SubPath();
  if (d === 0 || pieces.length <= 1) {
    for (const p of pieces) out.segments.push(...p);
    return out;
  }
  const corners: Vec2[] = [];
  if (sub.segments.length > 0) corners.push(sub.segments[0].a);
  for (const s of sub.segments) corners.push(s.b);
  const ad = Math.abs(d);
  for (let i = 0; i < pieces.length; i++) {
    if (i > 0) {
      const gs = out.segments[out.segments.length - 1].b;
      const ge = pieces[i][0].a;
      const gap = dist(gs, ge);
      if (gap > ad * 0.001) {
        const m = mid(gs, ge);
        let corner = corners[0];
        for (const c of corners) if (dist(c, m) < dist(corner, m)) corner = c;
        const near = (p: Vec2): boolean => Math.abs(dist(p, corner) - ad) <= 0.05 * ad;
        if (gap < 2 * ad && near(gs) && near(ge)) {
          const cross =
            (gs.x - corner.x) * (ge.y - corner.y) - (gs.y - corner.y) * (ge.x - corner.x);
          out.segments.push(new ArcSegment(gs, ad, ad, 0, false, cross > 0, ge));
        } else {
          out.segments.push(new LineSegment(gs, ge));
        }
      }
    }
    out.segments.push(...pieces[i]);
  }
  return out;
}

/** Splits at arc length 5 from the start (atStart) or 5 before the end. */
export function splitSubPathNearEnd(sub: SubPath, atStart: boolean): [SubPath, SubPath] {
  const lengths = sub.segments.map((s) => s.arcLength());
  const total = lengths.reduce((a, b) => a + b, 0);
  const at = atStart ? Math.min(5, total) : Math.max(0, total - 5);
  const head = new SubPath();
  const tail = new SubPath();
  let acc = 0;
  let done = false;
  for (let i = 0; i < sub.segments.length; i++) {
    const s = sub.segments[i];
    if (done) {
      tail.segments.push(s.clone());
      continue;
    }
    const end = acc + lengths[i];
    if (at <= end + 1e-10) {
      if (end - at <= 1e-10) {
        head.segments.push(s.clone());
      } else if (at - acc <= 1e-10) {
        tail.segments.push(s.clone());
      } else {
        const [l, r] = s.split(s.parameterAtLength(at - acc));
        head.segments.push(l);
        tail.segments.push(r);
      }
      done = true;
    } else {
      head.segments.push(s.clone());
    }
    acc = end;
  }
  return [head, tail];
}

export function checkSubPathConsistency(sub: SubPath): void {
  for (let i = 1; i < sub.segments.length; i++) {
    if (dist(sub.segments[i - 1].b, sub.segments[i].a) > 0.001) {
      console.trace('start point of subpath not consistent');
      break;
    }
  }
  for (const s of sub.segments) {
    if (s instanceof CloseSegment && dist(s.b, subPathStart(sub)) > 1e-9) {
      console.error('subpath not closed correctly');
    }
  }
}

export class VectorPath {
  subPaths: SubPath[] = [];
  current: SubPath | null = null;
  currentPoint: Vec2 = makeVec2(0, 0);

  moveTo(p: Vec2, relative = false): this {
    this.currentPoint = relative
      ? makeVec2(this.currentPoint.x + p.x, this.currentPoint.y + p.y)
      : copy(p);
    this.current = new SubPath();
    this.subPaths.push(this.current);
    return this;
  }

  lineTo(p: Vec2, relative = false): this {
    const end = relative ? makeVec2(this.currentPoint.x + p.x, this.currentPoint.y + p.y) : copy(p);
    return this.addSegment(new LineSegment(this.currentPoint, end));
  }

  polylineTo(points: Vec2[], relative = false): this {
    for (const p of points) this.lineTo(p, relative);
    return this;
  }

  addSegment(s: Segment): this {
    if (!this.current) {
      this.current = new SubPath();
      this.subPaths.push(this.current);
    }
    this.current.addSegment(s);
    this.currentPoint = copy(s.b);
    return this;
  }

  close(): this {
    const sub = this.current;
    if (sub && sub.segments.length > 0) {
      const start = subPathStart(sub);
      sub.segments.push(new CloseSegment(this.currentPoint, start));
      this.currentPoint = copy(start);
      this.current = null;
    }
    return this;
  }

  join(other: VectorPath): this {
    for (const sub of other.subPaths) this.subPaths.push(sub.clone());
    const last = this.subPaths[this.subPaths.length - 1];
    if (other.subPaths.length > 0 && last && !isGeometricallyClosed(last)) {
      this.current = last;
      this.currentPoint = copy(subPathEnd(last));
    }
    return this;
  }

  split(): VectorPath[] {
    return this.subPaths.map((sub) => {
      const p = new VectorPath();
      beginSubPath(p, sub.clone());
      if (isGeometricallyClosed(p.subPaths[0]) || endsWithClose(p.subPaths[0])) p.current = null;
      return p;
    });
  }

  removeSegment(i: number, j: number): void {
    const sub = this.subPaths[i];
    if (!sub) return;
    const lastOfLast = i === this.subPaths.length - 1 && j === sub.segments.length - 1;
    const s = sub.segments[j];
    sub.removeSegment(j);
    if (lastOfLast && s) this.currentPoint = copy(s.a);
  }

  removeShortSegments(minLength = 0.001): this {
    for (const sub of this.subPaths) sub.removeShortSegments(minLength);
    return this;
  }

  bounds(): Box2 {
    const box = new Box2();
    for (const sub of this.subPaths) box.addBox(sub.bounds());
    return box;
  }

  toPolylines(simplify = true): Vec2[][] {
    return this.subPaths.filter((s) => !s.isEmpty()).map((s) => s.toPolyline(simplify));
  }

  segment(i: number, j: number): Segment | undefined {
    return this.subPaths[i]?.segments[j];
  }

  lastSegment(): Segment | undefined {
    return this.subPaths[this.subPaths.length - 1]?.lastSegment();
  }

  isEmpty(): boolean {
    return this.subPaths.every((s) => s.isEmpty());
  }

  clone(): VectorPath {
    const p = new VectorPath();
    p.subPaths = this.subPaths.map((s) => s.clone());
    const ci = this.current ? this.subPaths.indexOf(this.current) : -1;
    p.current = ci >= 0 ? p.subPaths[ci] : null;
    p.currentPoint = copy(this.currentPoint);
    return p;
  }

  transform(m: Matrix2D): VectorPath {
    const p = new VectorPath();
    p.subPaths = this.subPaths.map((s) => s.transform(m));
    const ci = this.current ? this.subPaths.indexOf(this.current) : -1;
    p.current = ci >= 0 ? p.subPaths[ci] : null;
    const last = p.subPaths[p.subPaths.length - 1];
    p.currentPoint = p.current
      ? copy(subPathEnd(p.current))
      : last
        ? copy(subPathStart(last))
        : makeVec2(0, 0);
    return p;
  }
}

function resolve(path: VectorPath, p: Vec2, base: Vec2, relative: boolean): Vec2 {
  return relative ? makeVec2(base.x + p.x, base.y + p.y) : copy(p);
}

export function cubicTo(
  path: VectorPath,
  c1: Vec2,
  c2: Vec2,
  end: Vec2,
  relative = false,
): VectorPath {
  const base = path.currentPoint;
  return path.addSegment(
    new CubicSegment(
      base,
      resolve(path, c1, base, relative),
      resolve(path, c2, base, relative),
      resolve(path, end, base, relative),
    ),
  );
}

export function quadTo(path: VectorPath, c: Vec2, end: Vec2, relative = false): VectorPath {
  const base = path.currentPoint;
  return path.addSegment(
    new QuadSegment(base, resolve(path, c, base, relative), resolve(path, end, base, relative)),
  );
}

/** The previous control point mirrored about the current point, when the previous segment has that degree. */
export function reflectedControlPoint(path: VectorPath, cubic: boolean): Vec2 {
  const cp = path.currentPoint;
  const prev = path.current?.lastSegment();
  if (cubic && prev instanceof CubicSegment)
    return makeVec2(2 * cp.x - prev.c2.x, 2 * cp.y - prev.c2.y);
  if (!cubic && prev instanceof QuadSegment)
    return makeVec2(2 * cp.x - prev.c.x, 2 * cp.y - prev.c.y);
  return copy(cp);
}

export function smoothCubicTo(path: VectorPath, c2: Vec2, end: Vec2, relative = false): VectorPath {
  const base = path.currentPoint;
  const c1 = reflectedControlPoint(path, true);
  return path.addSegment(
    new CubicSegment(
      base,
      c1,
      resolve(path, c2, base, relative),
      resolve(path, end, base, relative),
    ),
  );
}

export function smoothQuadTo(path: VectorPath, end: Vec2, relative = false): VectorPath {
  const base = path.currentPoint;
  const c = reflectedControlPoint(path, false);
  return path.addSegment(new QuadSegment(base, c, resolve(path, end, base, relative)));
}

export function arcTo(
  path: VectorPath,
  rx: number,
  ry: number,
  rotationDeg: number,
  largeArc: boolean,
  sweep: boolean,
  end: Vec2,
  relative = false,
): VectorPath {
  const base = path.currentPoint;
  return path.addSegment(
    new ArcSegment(
      base,
      rx,
      ry,
      (rotationDeg * Math.PI) / 180,
      largeArc,
      sweep,
      resolve(path, end, base, relative),
    ),
  );
}

export function beginSubPath(path: VectorPath, sub?: SubPath): SubPath {
  const s = sub ?? new SubPath();
  path.subPaths.push(s);
  path.current = s;
  if (s.segments.length > 0) path.currentPoint = copy(subPathEnd(s));
  return s;
}

export function removeZeroLengthLines(path: VectorPath): VectorPath {
  for (const sub of path.subPaths) {
    sub.segments = sub.segments.filter(
      (s) => !(s instanceof LineSegment && dist(s.a, s.b) < 1e-10),
    );
  }
  path.subPaths = path.subPaths.filter(
    (sub) =>
      sub.segments.length > 0 &&
      !(sub.segments.length === 1 && sub.segments[0] instanceof CloseSegment),
  );
  if (path.current && !path.subPaths.includes(path.current)) path.current = null;
  return path;
}

export type SegmentKindName = 'line' | 'quadratic' | 'cubic';

/** Replaces one segment by one of another kind with the same ends; returns the new segment. */
export function changeSegmentKind(
  path: VectorPath,
  subIndex: number,
  segIndex: number,
  kind: SegmentKindName,
): Segment | undefined {
  const sub = path.subPaths[subIndex];
  if (!sub) return undefined;
  let s = sub.segments[segIndex];
  if (!s) return undefined;
  let reclose = false;
  if (s instanceof CloseSegment) {
    s = new LineSegment(s.a, subPathStart(sub));
    sub.segments[segIndex] = s;
    reclose = segIndex === sub.segments.length - 1;
  }
  const same =
    (kind === 'line' && s instanceof LineSegment) ||
    (kind === 'quadratic' && s instanceof QuadSegment) ||
    (kind === 'cubic' && s instanceof CubicSegment);
  let next: Segment = s;
  if (!same) {
    const { a, b } = s;
    if (kind === 'line') next = new LineSegment(a, b);
    else if (kind === 'quadratic') {
      next =
        s instanceof CubicSegment
          ? new QuadSegment(a, mid(s.c1, s.c2), b)
          : new QuadSegment(a, mid(a, b), b);
    } else {
      if (s instanceof QuadSegment) {
        next = new CubicSegment(
          a,
          makeVec2(a.x + ((s.c.x - a.x) * 2) / 3, a.y + ((s.c.y - a.y) * 2) / 3),
          makeVec2(b.x + ((s.c.x - b.x) * 2) / 3, b.y + ((s.c.y - b.y) * 2) / 3),
          b,
        );
      } else {
        next = new CubicSegment(
          a,
          makeVec2(a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3),
          makeVec2(a.x + ((b.x - a.x) * 2) / 3, a.y + ((b.y - a.y) * 2) / 3),
          b,
        );
      }
    }
    sub.segments[segIndex] = next;
  }
  if (reclose) sub.segments.push(new CloseSegment(next.b, subPathStart(sub)));
  return next;
}

export function tangentsParallel(t1: Vec2, t2: Vec2): boolean {
  return Math.abs(1 - (t1.x * t2.x + t1.y * t2.y)) < 1e-5;
}

export function segmentContinuity(previous: Segment, next: Segment): number {
  if (previous instanceof CubicSegment && next instanceof CubicSegment) {
    const rx = 2 * previous.b.x - previous.c2.x;
    const ry = 2 * previous.b.y - previous.c2.y;
    if (Math.hypot(next.c1.x - rx, next.c1.y - ry) < 0.001) return 2;
  }
  const te = previous.tangentAt(1);
  const ts = next.tangentAt(0);
  if (tangentsParallel(te, ts)) return 1;
  if (
    (previous instanceof LineSegment || next instanceof LineSegment) &&
    tangentsParallel(te, makeVec2(-ts.x, -ts.y))
  ) {
    return 1;
  }
  return 0;
}

export function nodeContinuities(path: VectorPath): number[][] {
  return path.subPaths.map((sub) => {
    const segs = sub.segments;
    if (segs.length === 0) return [];
    if (!endsWithClose(sub)) {
      const out = [0];
      for (let i = 0; i + 1 < segs.length; i++) out.push(segmentContinuity(segs[i], segs[i + 1]));
      out.push(0);
      return out;
    }
    const real = segs.slice(0, -1);
    if (dist(real[real.length - 1].b, real[0].a) <= 1e-9) {
      const out = [segmentContinuity(real[real.length - 1], real[0])];
      for (let i = 0; i + 1 < real.length; i++) out.push(segmentContinuity(real[i], real[i + 1]));
      return out;
    }
    return segs.map((s, i) => segmentContinuity(segs[(i - 1 + segs.length) % segs.length], s));
  });
}

export interface NearestSegment {
  subPathIndex: number;
  segmentIndex: number;
  t: number;
  point: Vec2;
}

export function nearestSegment(path: VectorPath, p: Vec2): NearestSegment | undefined {
  let best: NearestSegment | undefined;
  let bestD = Infinity;
  path.subPaths.forEach((sub, i) =>
    sub.segments.forEach((s, j) => {
      const c = s.closestPoint(p);
      if (c.distance < bestD) {
        bestD = c.distance;
        best = { subPathIndex: i, segmentIndex: j, t: c.t, point: c.point };
      }
    }),
  );
  return best;
}

export function vectorPathFromSegments(segments: Segment[]): VectorPath {
  const path = new VectorPath();
  const sub = beginSubPath(path, new SubPath(segments.map((s) => s.clone())));
  if (isGeometricallyClosed(sub)) path.current = null;
  return path;
}

export function lastSubPath(path: VectorPath): SubPath | undefined {
  return path.subPaths[path.subPaths.length - 1];
}

export function pathArcsToCubics(path: VectorPath): VectorPath {
  const p = new VectorPath();
  p.subPaths = path.subPaths.map(arcsToCubics);
  p.currentPoint = copy(path.currentPoint);
  const ci = path.current ? path.subPaths.indexOf(path.current) : -1;
  p.current = ci >= 0 ? p.subPaths[ci] : null;
  return p;
}

/**
 * A rounded key takes its numbers to a millionth of a micrometre: far below
 * what any drawing shows, so that straight lines and the same lines moved
 * (whose numbers differ in their last bits) share a key. Curves need the exact
 * numbers: where they are flattened depends on every bit.
 */
const KEY_STEPS_PER_UNIT = 1e9;

/**
 * A key of a path's geometry for drawings made of it: every segment's kind
 * and numbers, exact or rounded; with a shift, the key of the path moved by
 * it (`translatedPath`), without moving it.
 */
export function pathDrawingKey(path: VectorPath, rounded = false, dx = 0, dy = 0): string {
  const out: (string | number)[] = [];
  const r = rounded ? (v: number): number => Math.round(v * KEY_STEPS_PER_UNIT) : (v: number): number => v;
  const x = (v: number): number => r(v + dx);
  const y = (v: number): number => r(v + dy);
  for (const sub of path.subPaths) {
    out.push('M');
    for (const seg of sub.segments) {
      out.push(seg.kind, x(seg.a.x), y(seg.a.y), x(seg.b.x), y(seg.b.y));
      if (seg instanceof QuadSegment) out.push(x(seg.c.x), y(seg.c.y));
      else if (seg instanceof CubicSegment) out.push(x(seg.c1.x), y(seg.c1.y), x(seg.c2.x), y(seg.c2.y));
      else if (seg instanceof ArcSegment) out.push(r(seg.rx), r(seg.ry), r(seg.rotation), seg.largeArc ? 1 : 0, seg.sweep ? 1 : 0);
    }
  }
  return out.join(',');
}

/** The path moved by a shift: every point moved, the radii and turns of arcs as they are. */
export function translatedPath(path: VectorPath, dx: number, dy: number): VectorPath {
  const t = (p: Vec2): Vec2 => makeVec2(p.x + dx, p.y + dy);
  const moved = (s: Segment): Segment => {
    if (s instanceof LineSegment) return new LineSegment(t(s.a), t(s.b));
    if (s instanceof CloseSegment) return new CloseSegment(t(s.a), t(s.b));
    if (s instanceof QuadSegment) return new QuadSegment(t(s.a), t(s.c), t(s.b));
    if (s instanceof CubicSegment) return new CubicSegment(t(s.a), t(s.c1), t(s.c2), t(s.b), s.continuity);
    if (s instanceof ArcSegment) return new ArcSegment(t(s.a), s.rx, s.ry, s.rotation, s.largeArc, s.sweep, t(s.b));
    return s.transform(new Matrix2D().setTransform(1, 0, 0, 1, dx, dy));
  };
  const p = new VectorPath();
  p.subPaths = path.subPaths.map((sub) => new SubPath(sub.segments.map(moved)));
  const ci = path.current ? path.subPaths.indexOf(path.current) : -1;
  p.current = ci >= 0 ? p.subPaths[ci]! : null;
  p.currentPoint = t(path.currentPoint);
  return p;
}
