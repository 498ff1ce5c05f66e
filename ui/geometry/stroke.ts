// Strokes of vector paths as polygons and as an outline path (joins, caps and
// dashes), dashing of polylines for line rendering, and hatch lines of areas.

import { Vec2, makeVec2 } from './vec2';
import { Vec3, makeVec3 } from './vec3';
import { simplifyPolyline } from './simplify';
import { HatchPattern, LineCap, LineJoin, StrokeStyle } from './line-style';
import { LineSegment, Segment, cubicPieceToSegment } from './segments';
import { fitCubicBeziers } from './curve-fitting';
import { SubPath, VectorPath, endsWithClose, isGeometricallyClosed } from './vector-path';
import { fillOutlineLoops } from './fill';

/** Sample points turning by more than this get round joins, below it bevels. */
export const SMOOTH_JOIN_ANGLE = 2 * Math.acos(0.99);
/** Corners of a stroke outline turning at least this much start a new fitted run. */
export const OUTLINE_CORNER_ANGLE = 0.7;
/** Lines longer than this many dash periods are drawn solid. */
export const MAX_DASH_PERIODS = 100000;
/** Areas needing more hatch lines than this get none. */
export const MAX_HATCH_LINES = 10000;

export interface StrokePolyline {
  points: Vec2[];
  corners: boolean[];
}

const cross = (ax: number, ay: number, bx: number, by: number): number => ax * by - ay * bx;

function signedArea(points: readonly Vec2[]): number {
  let a = 0;
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const q = points[(i + 1) % points.length];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

/** Appends a polygon of at least 3 points and non-zero area, counter-clockwise. */
export function pushPolygonCCW(out: Vec2[][], points: Vec2[]): void {
  if (points.length < 3) return;
  const a = signedArea(points);
  if (!(a !== 0) || !Number.isFinite(a)) return;
  out.push(a < 0 ? points.slice().reverse() : points);
}

export function circlePolygon(center: Vec2, radius: number, tolerance: number): Vec2[] {
  const c = Math.min(1, Math.max(-1, 1 - tolerance / radius));
  let n = Math.ceil(Math.PI / Math.acos(c));
  if (!Number.isFinite(n)) n = 180;
  n = Math.min(180, Math.max(8, n));
  const out: Vec2[] = [];
  for (let i = 0; i < n; i++) {
    const a = (2 * Math.PI * i) / n;
    out.push(makeVec2(center.x + radius * Math.cos(a), center.y + radius * Math.sin(a)));
  }
  return out;
}

export function dotCapPolygon(out: Vec2[][], p: Vec2, h: number, cap: LineCap, tol: number): void {
  if (cap === 'round') pushPolygonCCW(out, circlePolygon(p, h, tol));
  else if (cap === 'square') {
    pushPolygonCCW(out, [
      makeVec2(p.x - h, p.y - h),
      makeVec2(p.x + h, p.y - h),
      makeVec2(p.x + h, p.y + h),
      makeVec2(p.x - h, p.y + h),
    ]);
  }
}

function unitDir(a: Vec2, b: Vec2): Vec2 {
  const l = Math.hypot(b.x - a.x, b.y - a.y);
  return l > 0 ? makeVec2((b.x - a.x) / l, (b.y - a.y) / l) : makeVec2(1, 0);
}

/** The join between two unit directions meeting at a corner. */
export function addJoinPolygon(
  out: Vec2[][],
  corner: Vec2,
  dirA: Vec2,
  dirB: Vec2,
  h: number,
  join: LineJoin,
  miterLimit = 4,
  tol = h * 0.01,
): void {
  if (join === 'round') {
    pushPolygonCCW(out, circlePolygon(corner, h, tol));
    return;
  }
  const turn = cross(dirA.x, dirA.y, dirB.x, dirB.y);
  if (turn === 0) return;
  const na = makeVec2(-dirA.y, dirA.x);
  const nb = makeVec2(-dirB.y, dirB.x);
  const s = turn > 0 ? -h : h;
  const pa = makeVec2(corner.x + na.x * s, corner.y + na.y * s);
  const pb = makeVec2(corner.x + nb.x * s, corner.y + nb.y * s);
  if (join === 'miter') {
    const k = 1 + na.x * nb.x + na.y * nb.y;
    if (k > 1e-12) {
      const mx = (na.x + nb.x) / k;
      const my = (na.y + nb.y) / k;
      if (Math.hypot(mx, my) <= miterLimit) {
        pushPolygonCCW(out, [corner, pa, makeVec2(corner.x + mx * s, corner.y + my * s), pb]);
        return;
      }
    }
  }
  pushPolygonCCW(out, [corner, pa, pb]);
}

/** The cap at an open end; dir points outwards. */
export function addCapPolygon(
  out: Vec2[][],
  end: Vec2,
  dir: Vec2,
  h: number,
  cap: LineCap,
  tol = h * 0.01,
): void {
  if (cap === 'round') pushPolygonCCW(out, circlePolygon(end, h, tol));
  else if (cap === 'square') {
    const nx = -dir.y * h;
    const ny = dir.x * h;
    const fx = dir.x * h;
    const fy = dir.y * h;
    pushPolygonCCW(out, [
      makeVec2(end.x + nx, end.y + ny),
      makeVec2(end.x - nx, end.y - ny),
      makeVec2(end.x - nx + fx, end.y - ny + fy),
      makeVec2(end.x + nx + fx, end.y + ny + fy),
    ]);
  }
}

export function strokePolyline(
  out: Vec2[][],
  poly: StrokePolyline,
  closed: boolean,
  style: StrokeStyle,
  h: number,
): void {
  const pts = poly.points;
  const n = pts.length;
  const tol = h * 0.01;
  const segCount = closed ? n : n - 1;
  for (let i = 0; i < segCount; i++) {
    const a = pts[i];
    const b = pts[(i + 1) % n];
    const d = unitDir(a, b);
    const nx = -d.y * h;
    const ny = d.x * h;
    pushPolygonCCW(out, [
      makeVec2(a.x - nx, a.y - ny),
      makeVec2(b.x - nx, b.y - ny),
      makeVec2(b.x + nx, b.y + ny),
      makeVec2(a.x + nx, a.y + ny),
    ]);
  }
  const joinAt = (i: number): void => {
    const prev = pts[(i - 1 + n) % n];
    const cur = pts[i];
    const next = pts[(i + 1) % n];
    const da = unitDir(prev, cur);
    const db = unitDir(cur, next);
    let join: LineJoin = style.lineJoin;
    if (!poly.corners[i]) {
      const turn = Math.abs(Math.atan2(cross(da.x, da.y, db.x, db.y), da.x * db.x + da.y * db.y));
      join = turn <= SMOOTH_JOIN_ANGLE ? 'bevel' : 'round';
    }
    addJoinPolygon(out, cur, da, db, h, join, style.miterLimit, tol);
  };
  for (let i = 1; i < n - 1; i++) joinAt(i);
  if (closed && n >= 3) {
    joinAt(n - 1);
    joinAt(0);
  } else if (n >= 2) {
    addCapPolygon(out, pts[0], unitDir(pts[1], pts[0]), h, style.lineCap, tol);
    addCapPolygon(out, pts[n - 1], unitDir(pts[n - 2], pts[n - 1]), h, style.lineCap, tol);
  }
}

/** Dash pattern with negative entries zeroed, odd lists repeated once; null when nothing is drawn. */
export function normalizeDashes(dashes: readonly number[] | null | undefined): number[] | null {
  if (!dashes || dashes.length === 0) return null;
  let p = dashes.map((d) => (d > 0 && Number.isFinite(d) ? d : 0));
  if (p.length % 2 === 1) p = p.concat(p);
  return p.some((d) => d > 0) ? p : null;
}

export interface DashPiece<P> {
  points: P[];
  corners: boolean[];
}

/** Cuts a polyline into the dash pieces of a pattern starting at an offset. */
export function dashSplit<P>(
  points: readonly P[],
  corners: readonly boolean[] | null,
  closed: boolean,
  pattern: readonly number[],
  offset: number,
  distance: (a: P, b: P) => number,
  lerp: (a: P, b: P, t: number) => P,
): DashPiece<P>[] {
  const out: DashPiece<P>[] = [];
  const n = points.length;
  if (n === 0) return out;
  const total = pattern.reduce((a, b) => a + b, 0);
  const whole = (): DashPiece<P>[] => [
    { points: points.slice(), corners: corners ? corners.slice() : points.map(() => false) },
  ];
  if (!(total > 0)) return whole();
  // A pattern far finer than the line would cut it into millions of pieces: draw it solid.
  let length = 0;
  for (let i = 0; i < (closed ? n : n - 1); i++) length += distance(points[i], points[(i + 1) % n]);
  if (length / total > MAX_DASH_PERIODS) return whole();
  let phase = offset % total;
  if (phase < 0) phase += total;
  let idx = 0;
  while (phase >= pattern[idx]) {
    phase -= pattern[idx];
    idx = (idx + 1) % pattern.length;
  }
  let remaining = pattern[idx] - phase;
  let on = idx % 2 === 0;
  let piece: DashPiece<P> | null = on
    ? { points: [points[0]], corners: [corners ? corners[0] : false] }
    : null;
  const segCount = closed ? n : n - 1;
  for (let i = 0; i < segCount; i++) {
    const a = points[i];
    const bi = (i + 1) % n;
    const b = points[bi];
    const L = distance(a, b);
    let pos = 0;
    while (remaining <= L - pos) {
      pos += remaining;
      const cut = L > 0 ? lerp(a, b, pos / L) : a;
      if (on) {
        if (pattern[idx] === 0) out.push({ points: [cut], corners: [false] });
        else if (piece) {
          piece.points.push(cut);
          piece.corners.push(false);
          if (piece.points.length > 1) out.push(piece);
        }
        piece = null;
      } else {
        piece = { points: [cut], corners: [false] };
      }
      idx = (idx + 1) % pattern.length;
      remaining = pattern[idx];
      on = !on;
    }
    remaining -= L - pos;
    if (piece && on) {
      const last = piece.points[piece.points.length - 1];
      if (distance(last, b) > 0) {
        piece.points.push(b);
        piece.corners.push(corners ? corners[bi] : false);
      }
    }
  }
  if (piece && on && piece.points.length > 1) out.push(piece);
  return out;
}

const dist2 = (a: Vec2, b: Vec2): number => Math.hypot(b.x - a.x, b.y - a.y);
const lerp2 = (a: Vec2, b: Vec2, t: number): Vec2 =>
  makeVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
const dist3 = (a: Vec3, b: Vec3): number => Math.hypot(b.x - a.x, b.y - a.y, b.z - a.z);
const lerp3 = (a: Vec3, b: Vec3, t: number): Vec3 =>
  makeVec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);

export function dashPolylines2D(
  polylines: Vec2[][],
  dashes: readonly number[] | null | undefined,
  offset = 0,
): Vec2[][] {
  const pattern = normalizeDashes(dashes);
  if (!pattern) return polylines;
  const out: Vec2[][] = [];
  for (const pl of polylines)
    for (const p of dashSplit(pl, null, false, pattern, offset, dist2, lerp2)) out.push(p.points);
  return out;
}

export function dashPolylines3D(
  polylines: Vec3[][],
  dashes: readonly number[] | null | undefined,
): Vec3[][] {
  const pattern = normalizeDashes(dashes);
  if (!pattern) return polylines;
  const out: Vec3[][] = [];
  for (const pl of polylines)
    for (const p of dashSplit(pl, null, false, pattern, 0, dist3, lerp3)) out.push(p.points);
  return out;
}

function subPathStrokePolyline(sub: SubPath, e: number): StrokePolyline {
  const points: Vec2[] = [];
  const corners: boolean[] = [];
  const segs: Segment[] = sub.segments;
  const dup = e * e * 1e-6;
  segs.forEach((seg, si) => {
    let samples: Vec2[] = [];
    for (const p of seg.samplePoints(true)) {
      const q = samples[samples.length - 1];
      if (q && (p.x - q.x) ** 2 + (p.y - q.y) ** 2 <= dup) continue;
      samples.push(p);
    }
    if (samples.length > 2) samples = simplifyPolyline(samples, { relative: 0.01, absolute: e });
    for (const p of samples) {
      const q = points[points.length - 1];
      if (q && q.x === p.x && q.y === p.y) continue;
      points.push(p);
      corners.push(false);
    }
    if (si < segs.length - 1 && corners.length > 0) corners[corners.length - 1] = true;
  });
  if (points.length > 1 && isGeometricallyClosed(sub)) {
    const a = points[0];
    const b = points[points.length - 1];
    if (Math.hypot(a.x - b.x, a.y - b.y) <= 1e-9) {
      points.pop();
      corners.pop();
      corners[0] = true;
    }
  }
  return { points, corners };
}

/** Counter-clockwise polygons whose union is the stroke of the path. */
export function strokePolygons(path: VectorPath, style: StrokeStyle): Vec2[][] {
  const h = style.lineWidth / 2;
  const out: Vec2[][] = [];
  if (!(h > 0)) return out;
  const e = h * 0.01;
  const pattern = normalizeDashes(style.dashes);
  for (const sub of path.subPaths) {
    if (sub.isEmpty()) continue;
    const poly = subPathStrokePolyline(sub, e);
    const closed = isGeometricallyClosed(sub) || endsWithClose(sub);
    if (poly.points.length === 1) {
      dotCapPolygon(out, poly.points[0], h, style.lineCap, e);
      continue;
    }
    if (poly.points.length === 0) continue;
    if (pattern) {
      for (const piece of dashSplit(
        poly.points,
        poly.corners,
        closed,
        pattern,
        style.dashOffset,
        dist2,
        lerp2,
      )) {
        if (piece.points.length === 1) dotCapPolygon(out, piece.points[0], h, style.lineCap, e);
        else strokePolyline(out, piece, false, style, h);
      }
    } else {
      strokePolyline(out, poly, closed, style, h);
    }
  }
  return out;
}

function signedTurn(a: Vec2, b: Vec2, c: Vec2): number {
  const d1x = b.x - a.x;
  const d1y = b.y - a.y;
  const d2x = c.x - b.x;
  const d2y = c.y - b.y;
  return Math.atan2(cross(d1x, d1y, d2x, d2y), d1x * d2x + d1y * d2y);
}

/** The stroke's outline as a path: the polygons' union, refitted with lines and cubics. */
export function strokeOutline(path: VectorPath, style: StrokeStyle): VectorPath {
  const out = new VectorPath();
  const tol = style.lineWidth * 0.0025;
  const emit = (run: Vec2[]): void => {
    if (run.length < 3) {
      for (let i = 0; i + 1 < run.length; i++) out.addSegment(new LineSegment(run[i], run[i + 1]));
      return;
    }
    for (const piece of fitCubicBeziers(run, tol)) out.addSegment(cubicPieceToSegment(piece, tol));
  };
  for (const ring of fillOutlineLoops(strokePolygons(path, style))) {
    const n = ring.length;
    if (n < 3) continue;
    const corners: number[] = [];
    for (let i = 0; i < n; i++) {
      if (
        Math.abs(signedTurn(ring[(i - 1 + n) % n], ring[i], ring[(i + 1) % n])) >=
        OUTLINE_CORNER_ANGLE
      )
        corners.push(i);
    }
    if (corners.length < 2) {
      out.moveTo(ring[0]);
      emit([...ring, ring[0]]);
    } else {
      out.moveTo(ring[corners[0]]);
      for (let k = 0; k < corners.length; k++) {
        const from = corners[k];
        const to = corners[(k + 1) % corners.length];
        const run: Vec2[] = [];
        for (let i = from; ; i = (i + 1) % n) {
          run.push(ring[i]);
          if (i === to && run.length > 1) break;
        }
        emit(run);
      }
    }
    out.close();
  }
  return out;
}

export type HatchSegment = [Vec2, Vec2];

export function hatchLinesAtAngle(
  loops: readonly (readonly Vec2[])[],
  angle: number,
  spacing: number,
): HatchSegment[] {
  const out: HatchSegment[] = [];
  if (!(spacing > 0)) return out;
  const ux = Math.cos(angle);
  const uy = Math.sin(angle);
  const vx = -uy;
  const vy = ux;
  const edges: [number, number, number, number][] = [];
  let minV = Infinity;
  let maxV = -Infinity;
  for (const loop of loops) {
    const n = loop.length;
    for (let i = 0; i < n; i++) {
      const a = loop[i];
      const b = loop[(i + 1) % n];
      const au = a.x * ux + a.y * uy;
      const av = a.x * vx + a.y * vy;
      const bu = b.x * ux + b.y * uy;
      const bv = b.x * vx + b.y * vy;
      edges.push([au, av, bu, bv]);
      minV = Math.min(minV, av);
      maxV = Math.max(maxV, av);
    }
  }
  if (edges.length === 0) return out;
  const i0 = Math.ceil(minV / spacing);
  const i1 = Math.floor(maxV / spacing);
  if (i1 - i0 + 1 > MAX_HATCH_LINES) return out;
  for (let i = i0; i <= i1; i++) {
    const v = i * spacing;
    const us: number[] = [];
    for (const [au, av, bu, bv] of edges) {
      if ((av <= v && bv > v) || (bv <= v && av > v))
        us.push(au + ((bu - au) * (v - av)) / (bv - av));
    }
    us.sort((a, b) => a - b);
    for (let k = 0; k + 1 < us.length; k += 2) {
      const ua = us[k];
      const ub = us[k + 1];
      if (ub - ua < 1e-9) continue;
      out.push([
        makeVec2(v * vx + ua * ux, v * vy + ua * uy),
        makeVec2(v * vx + ub * ux, v * vy + ub * uy),
      ]);
    }
  }
  return out;
}

export function hatchLines(
  loops: readonly (readonly Vec2[])[],
  hatch: HatchPattern,
): HatchSegment[] {
  const lines = hatchLinesAtAngle(loops, hatch.angle, hatch.spacing);
  if (hatch.crossed)
    lines.push(...hatchLinesAtAngle(loops, hatch.angle + Math.PI / 2, hatch.spacing));
  return lines;
}
