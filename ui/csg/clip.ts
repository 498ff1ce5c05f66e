// Clipping of one operand's faces against the other operand's solid: convex
// pieces are cut by the planes of the triangles they cross, pieces lying on
// the other surface are cut to its triangles and kept or dropped by facing,
// and every other piece is kept or dropped by the ray-voting inside test.

import { Box3 } from '../geometry/box';
import { Plane, planeSignedDistance } from '../geometry/plane';
import { trianglesIntersect } from '../geometry/triangle-predicates';
import { Triangle3, pointInTriangle3, triangleCross, triangleNormal, triangleTolerance } from '../geometry/triangle3';
import { areaTolerance, coarseTolerance, relativeTolerance, tightTolerance } from '../geometry/tolerances';
import { Vec2 } from '../geometry/vec2';
import {
  type Vec3,
  vec3Cross,
  vec3DistanceSquared,
  vec3Dot,
  vec3Length,
  vec3Normalize,
  vec3Sub,
  type Vec3Like,
} from '../geometry/vec3';
import { rawVec3, type TriMesh } from '../mesh/trimesh';
import { newellNormal } from './analysis';
import { InsideTest, type InsideMode } from './inside-test';

/** A corner of a piece being clipped: its position and the attributes it carries into the result. */
export interface ClipCorner {
  p: Vec3;
  /** Material index in the merged table. */
  m: number;
  n?: Vec3;
  uv?: Vec2;
}

export interface ClipPolygon {
  corners: ClipCorner[];
  /** Lies on the other operand's surface: kept without an inside test. */
  onSurface: boolean;
  /** The prepared fan triangles (corner 0, i, i + 1), null for degenerate ones; made on first use. */
  fans?: (PreparedTriangle | null)[];
  /** What bounds every fan triangle's contact test: their box, largest tolerance and longest edge; made with the fans. */
  reach?: FanReach;
}

/** A box, a tolerance and a longest edge: what decides the box test of a contact. */
interface FanReach {
  lx: number;
  ly: number;
  lz: number;
  hx: number;
  hy: number;
  hz: number;
  /** triangleTolerance and the longest edge. */
  f: number;
  L: number;
}

/** What the contact test needs of one triangle, worked out once. */
export interface PreparedTriangle extends FanReach {
  tri: Triangle3;
  /** Unit normal, null for a sliver. */
  n: Vec3 | null;
  d: number;
}

export function prepareTriangle(tri: Triangle3): PreparedTriangle {
  const { a, b, c } = tri;
  const n = triangleNormal(a, b, c);
  const L = Math.sqrt(Math.max(vec3DistanceSquared(a, b), vec3DistanceSquared(b, c), vec3DistanceSquared(c, a)));
  return {
    tri,
    n,
    d: n ? -(n.x * a.x + n.y * a.y + n.z * a.z) : 0,
    f: relativeTolerance(L),
    L,
    lx: Math.min(a.x, b.x, c.x),
    ly: Math.min(a.y, b.y, c.y),
    lz: Math.min(a.z, b.z, c.z),
    hx: Math.max(a.x, b.x, c.x),
    hy: Math.max(a.y, b.y, c.y),
    hz: Math.max(a.z, b.z, c.z),
  };
}

/** A piece with room for its fans, so that every piece being clipped has one shape. */
function newPiece(corners: ClipCorner[], onSurface: boolean): ClipPolygon {
  return { corners, onSurface, fans: undefined, reach: undefined };
}

function fansOf(polygon: ClipPolygon): (PreparedTriangle | null)[] {
  if (polygon.fans) return polygon.fans;
  const cs = polygon.corners;
  const fans: (PreparedTriangle | null)[] = [];
  const reach: FanReach = { lx: Infinity, ly: Infinity, lz: Infinity, hx: -Infinity, hy: -Infinity, hz: -Infinity, f: 0, L: 0 };
  for (let i = 1; i + 1 < cs.length; i++) {
    const [p, q, r] = [cs[0].p, cs[i].p, cs[i + 1].p];
    if (isDegenerateFragment(p, q, r)) {
      fans.push(null);
      continue;
    }
    const fan = prepareTriangle(new Triangle3(p, q, r));
    fans.push(fan);
    if (fan.lx < reach.lx) reach.lx = fan.lx;
    if (fan.ly < reach.ly) reach.ly = fan.ly;
    if (fan.lz < reach.lz) reach.lz = fan.lz;
    if (fan.hx > reach.hx) reach.hx = fan.hx;
    if (fan.hy > reach.hy) reach.hy = fan.hy;
    if (fan.hz > reach.hz) reach.hz = fan.hz;
    if (fan.f > reach.f) reach.f = fan.f;
    if (fan.L > reach.L) reach.L = fan.L;
  }
  polygon.reach = reach;
  return (polygon.fans = fans);
}

export type Fragment = [ClipCorner, ClipCorner, ClipCorner];

export interface ClipFlags {
  /** Old -> merged material index; absent means unchanged. */
  materialMap?: readonly number[];
  flip?: boolean;
  dropSameFacing?: boolean;
  dropOppositeFacing?: boolean;
}

/** One operand's mesh, clipped against the other operand's solid. */
export interface ClipSide {
  mesh: TriMesh;
  solid: ClipSolid;
  keepInside: boolean;
  flags: ClipFlags;
}

function positionOf(mesh: TriMesh, v: number): Vec3 {
  return mesh.positions ? mesh.positions[v] : mesh.vertices![v].position;
}

/** One operand as the thing others are clipped against: its triangles, inside test and clustered planes. */
export class ClipSolid {
  readonly triangles: Triangle3[];
  readonly inside: InsideTest;
  readonly bounds: Box3;
  private planes: (Plane | null)[] | null = null;
  private prepared: (PreparedTriangle | undefined)[] = [];

  constructor(
    readonly mesh: TriMesh,
    mode: InsideMode = 'parity',
  ) {
    this.triangles = mesh.triangles.map((t) => new Triangle3(positionOf(mesh, t.a), positionOf(mesh, t.b), positionOf(mesh, t.c)));
    this.inside = new InsideTest(this.triangles, mode);
    this.bounds = mesh.bounds().clone();
  }

  /** The plane of triangle t, shared by every triangle of the same plane; null for a triangle without one. */
  clusteredPlane(t: number): Plane | null {
    if (!this.planes) this.planes = clusterPlanes(this.triangles, this.bounds);
    return this.planes[t];
  }

  preparedTriangle(t: number): PreparedTriangle {
    return (this.prepared[t] ??= prepareTriangle(this.triangles[t]));
  }

  /** Triangles whose boxes meet the box, in the ray caster's order. */
  candidates(box: Box3): number[] {
    return this.inside.caster.query(box);
  }
}

/** -1 when a value within 0.2 of v can round below c = round(v), else 0. */
function lowerCell(v: number, c: number): number {
  return v - (c - 0.5) < 0.2 ? -1 : 0;
}
/** 1 when a value within 0.2 of v can round above c = round(v), else 0. */
function upperCell(v: number, c: number): number {
  return c + 0.5 - v < 0.2 ? 1 : 0;
}

/** One exact plane per group of triangles that lie in the same plane, largest triangles first. */
function clusterPlanes(triangles: readonly Triangle3[], bounds: Box3): (Plane | null)[] {
  const out: (Plane | null)[] = new Array(triangles.length).fill(null);
  const tol = relativeTolerance(bounds.isEmpty ? 0 : bounds.size().length());
  const order: { t: number; area: number; n: Vec3 }[] = [];
  triangles.forEach((tri, t) => {
    const n = tri.normal();
    if (n) order.push({ t, area: tri.area(), n });
  });
  order.sort((p, q) => q.area - p.area || p.t - q.t);
  const cells = new Map<number, Plane[]>();
  const cellKey = (x: number, y: number, z: number) => (Math.imul(x, 73856093) ^ Math.imul(y, 19349663) ^ Math.imul(z, 83492791)) >>> 0;
  const step = 1000;
  for (const { t, n } of order) {
    const d = -vec3Dot(n, triangles[t].a);
    const cx = Math.round(n.x * step);
    const cy = Math.round(n.y * step);
    const cz = Math.round(n.z * step);
    // A representative close enough in direction differs by at most 1e-4 in each
    // component, so a neighbour cell can hold one only where the component lies
    // within 0.1 of a step from that cell's border: the other cells are skipped,
    // the order of those searched unchanged.
    const ix0 = lowerCell(n.x * step, cx);
    const ix1 = upperCell(n.x * step, cx);
    const iy0 = lowerCell(n.y * step, cy);
    const iy1 = upperCell(n.y * step, cy);
    const iz0 = lowerCell(n.z * step, cz);
    const iz1 = upperCell(n.z * step, cz);
    let found: Plane | null = null;
    for (let i = ix0; i <= ix1 && !found; i++)
      for (let j = iy0; j <= iy1 && !found; j++)
        for (let k = iz0; k <= iz1 && !found; k++) {
          const list = cells.get(cellKey(cx + i, cy + j, cz + k));
          if (!list) continue;
          for (const p of list)
            if (vec3Dot(p.normal, n) >= 1 - 5e-9 && Math.abs(p.d - d) <= tol) {
              found = p;
              break;
            }
        }
    if (!found) {
      found = new Plane(n, d);
      const key = cellKey(cx, cy, cz);
      const list = cells.get(key);
      if (list) list.push(found);
      else cells.set(key, [found]);
    }
    out[t] = found;
  }
  return out;
}

// ---- corners and pieces ----

export function cornerOf(mesh: TriMesh, v: number, materialMap?: readonly number[]): ClipCorner {
  if (mesh.positions) {
    const p = mesh.positions[v];
    return { p: rawVec3(p.x, p.y, p.z), m: mesh.currentMaterial ?? 0 };
  }
  const r = mesh.vertices![v];
  const c: ClipCorner = { p: rawVec3(r.position.x, r.position.y, r.position.z), m: materialMap ? (materialMap[r.material] ?? r.material) : r.material };
  if (r.normal) c.n = rawVec3(r.normal.x, r.normal.y, r.normal.z);
  if (r.uv) c.uv = new Vec2(r.uv.x, r.uv.y);
  return c;
}

/** The corner between a and b at s (attributes interpolated, normals renormalised). */
function lerpCorner(a: ClipCorner, b: ClipCorner, s: number): ClipCorner {
  const c: ClipCorner = {
    p: rawVec3(a.p.x + (b.p.x - a.p.x) * s, a.p.y + (b.p.y - a.p.y) * s, a.p.z + (b.p.z - a.p.z) * s),
    m: a.m,
  };
  if (a.n && b.n) c.n = vec3Normalize(rawVec3(a.n.x + (b.n.x - a.n.x) * s, a.n.y + (b.n.y - a.n.y) * s, a.n.z + (b.n.z - a.n.z) * s));
  else if (a.n || b.n) c.n = (a.n ?? b.n)!.clone();
  if (a.uv && b.uv) c.uv = new Vec2(a.uv.x + (b.uv.x - a.uv.x) * s, a.uv.y + (b.uv.y - a.uv.y) * s);
  else if (a.uv || b.uv) c.uv = (a.uv ?? b.uv)!.clone();
  return c;
}

/** The corner turned the other way: its normal negated. */
export function flipCorner(c: ClipCorner): ClipCorner {
  const f: ClipCorner = { p: c.p, m: c.m };
  if (c.n) f.n = rawVec3(-c.n.x, -c.n.y, -c.n.z);
  if (c.uv) f.uv = c.uv;
  return f;
}

const fragmentCross = rawVec3(0, 0, 0);

/** Too thin to emit: no longest edge, an area below 1e-7 of the longest squared edge, or no normal. */
export function isDegenerateFragment(a: Vec3Like, b: Vec3Like, c: Vec3Like): boolean {
  const longest2 = Math.max(vec3DistanceSquared(a, b), vec3DistanceSquared(b, c), vec3DistanceSquared(c, a));
  if (!(longest2 > 0)) return true;
  // The cross product once, into a scratch vector: it is asked for every piece clipped, twice.
  const n = triangleCross(a, b, c, fragmentCross);
  const len = Math.sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len / 2 < 1e-7 * longest2) return true;
  // triangleNormal's test: no normal when the cross product is at most the area tolerance of the longest edge.
  return Number.isNaN(len) || len <= areaTolerance(Math.sqrt(longest2));
}

/** The mean of the corners, when some fan triangle of them is not degenerate. */
export function representativePoint(corners: readonly ClipCorner[]): Vec3 | null {
  const n = corners.length;
  if (n < 3) return null;
  let ok = false;
  for (let i = 1; i + 1 < n && !ok; i++) ok = !isDegenerateFragment(corners[0].p, corners[i].p, corners[i + 1].p);
  if (!ok) return null;
  let x = 0;
  let y = 0;
  let z = 0;
  for (const c of corners) {
    x += c.p.x;
    y += c.p.y;
    z += c.p.z;
  }
  return rawVec3(x / n, y / n, z / n);
}

function boxOfCorners(corners: readonly ClipCorner[]): Box3 {
  const b = new Box3();
  for (const c of corners) b.addPoint(c.p);
  return b;
}

// ---- contact classification ----

/** 0: no contact, 1: crossing, 2: coplanar contact. */
export function classifyTrianglePair(a: Triangle3, b: Triangle3): 0 | 1 | 2 {
  return classifyPrepared(prepareTriangle(a), prepareTriangle(b));
}

function signBeyond(d: number, f: number): number {
  return d > f ? 1 : d < -f ? -1 : 0;
}

/** Strictly on one side of the plane, the nearest corner farther than the limit. */
function oneSide(d0: number, d1: number, d2: number, f: number, limit: number): boolean {
  const s0 = signBeyond(d0, f);
  if (s0 === 0 || signBeyond(d1, f) !== s0 || signBeyond(d2, f) !== s0) return false;
  return Math.min(Math.abs(d0), Math.abs(d1), Math.abs(d2)) > limit;
}

function classifyPrepared(a: PreparedTriangle, b: PreparedTriangle): 0 | 1 | 2 {
  const f = Math.max(a.f, b.f);
  const E = Math.max(a.L, b.L);
  const margin = 10 * f + coarseTolerance(E);
  if (a.lx - margin > b.hx || b.lx - margin > a.hx || a.ly - margin > b.hy || b.ly - margin > a.hy || a.lz - margin > b.hz || b.lz - margin > a.hz) return 0;
  const na = a.n;
  const nb = b.n;
  if (!na || !nb) return trianglesIntersect(a.tri, b.tri, f) ? 1 : 0;
  const B = b.tri;
  const A = a.tri;
  const db0 = na.x * B.a.x + na.y * B.a.y + na.z * B.a.z + a.d;
  const db1 = na.x * B.b.x + na.y * B.b.y + na.z * B.b.z + a.d;
  const db2 = na.x * B.c.x + na.y * B.c.y + na.z * B.c.z + a.d;
  const near = Math.max(5 * f, coarseTolerance(E));
  const bNear = Math.abs(db0) <= near && Math.abs(db1) <= near && Math.abs(db2) <= near;
  // Far from coplanar and wholly on one side: no contact, whatever the other distances.
  if (!bNear && oneSide(db0, db1, db2, f, 10 * f)) return 0;
  const da0 = nb.x * A.a.x + nb.y * A.a.y + nb.z * A.a.z + b.d;
  const da1 = nb.x * A.b.x + nb.y * A.b.y + nb.z * A.b.z + b.d;
  const da2 = nb.x * A.c.x + nb.y * A.c.y + nb.z * A.c.z + b.d;
  const allZero =
    Math.abs(db0) <= f && Math.abs(db1) <= f && Math.abs(db2) <= f && Math.abs(da0) <= f && Math.abs(da1) <= f && Math.abs(da2) <= f;
  const aNear = Math.abs(da0) <= near && Math.abs(da1) <= near && Math.abs(da2) <= near;
  if (allZero || (bNear && aNear && Math.abs(na.x * nb.x + na.y * nb.y + na.z * nb.z) > 0.9999999)) return trianglesIntersect(A, B, f) ? 2 : 0;
  if (oneSide(db0, db1, db2, f, 10 * f) || oneSide(da0, da1, da2, f, 10 * f)) return 0;
  // A piece that does not reach across the triangle's plane beyond the
  // tolerance only touches it: cutting it by that plane would change nothing
  // but shave slivers.
  if (!((db0 > f || db1 > f || db2 > f) && (db0 < -f || db1 < -f || db2 < -f))) return 0;
  const clear = clearCrossing(A, B, na, nb, da0, da1, da2, db0, db1, db2, f);
  if (clear !== null) return clear ? 1 : 0;
  return trianglesIntersect(A, B, f) ? 1 : 0;
}

/**
 * The stretch of the line u where the triangle with corner distances d meets
 * the other plane, written as lo, hi from out[at]: its corners on that plane
 * (within f) and the crossings of its edges through it. False when it does
 * not reach the plane.
 */
function crossingInterval(t: Triangle3, d0: number, d1: number, d2: number, f: number, ux: number, uy: number, uz: number, out: Float64Array, at: number): boolean {
  let lo = Infinity;
  let hi = -Infinity;
  // Corners on the plane, then each edge's crossing, edge by edge: a, a-b, b, b-c, c, c-a.
  for (let i = 0; i < 3; i++) {
    const p = i === 0 ? t.a : i === 1 ? t.b : t.c;
    const q = i === 0 ? t.b : i === 1 ? t.c : t.a;
    const di = i === 0 ? d0 : i === 1 ? d1 : d2;
    const dj = i === 0 ? d1 : i === 1 ? d2 : d0;
    if (Math.abs(di) <= f) {
      const v = p.x * ux + p.y * uy + p.z * uz;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    if ((di > f && dj < -f) || (di < -f && dj > f)) {
      const s = di / (di - dj);
      const v = (p.x + (q.x - p.x) * s) * ux + (p.y + (q.y - p.y) * s) * uy + (p.z + (q.z - p.z) * s) * uz;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  out[at] = lo;
  out[at + 1] = hi;
  return lo <= hi;
}

/** The two stretches of clearCrossing: lo and hi of the first, then of the second. */
const intervals = new Float64Array(4);

/**
 * Whether two triangles in planes that cross meet, when that is clear: their
 * stretches on the planes' common line overlapping, or apart, by more than
 * ten times the tolerance. Null when it is not clear, for the tolerant test.
 */
function clearCrossing(
  A: Triangle3,
  B: Triangle3,
  na: Vec3,
  nb: Vec3,
  da0: number,
  da1: number,
  da2: number,
  db0: number,
  db1: number,
  db2: number,
  f: number,
): boolean | null {
  let ux = na.y * nb.z - na.z * nb.y;
  let uy = na.z * nb.x - na.x * nb.z;
  let uz = na.x * nb.y - na.y * nb.x;
  const ul = Math.sqrt(ux * ux + uy * uy + uz * uz);
  if (!(ul > 1e-6)) return null;
  ux /= ul;
  uy /= ul;
  uz /= ul;
  const iv = intervals;
  if (!crossingInterval(A, da0, da1, da2, f, ux, uy, uz, iv, 0)) return null;
  if (!crossingInterval(B, db0, db1, db2, f, ux, uy, uz, iv, 2)) return null;
  const overlap = Math.min(iv[1], iv[3]) - Math.max(iv[0], iv[2]);
  if (overlap > 10 * f) return true;
  if (overlap < -10 * f) return false;
  return null;
}

/** The strongest contact of the piece's fan triangles with the triangle. */
export function classifyPolygonContact(triangle: Triangle3, corners: readonly ClipCorner[]): 0 | 1 | 2 {
  return contactOf(prepareTriangle(triangle), newPiece(corners as ClipCorner[], false));
}

function contactOf(a: PreparedTriangle, piece: ClipPolygon): 0 | 1 | 2 {
  const fans = fansOf(piece);
  // The box test of classifyPrepared for all fan triangles at once: beyond the
  // largest of their margins from the box around them, none can touch.
  const r = piece.reach!;
  const margin = 10 * Math.max(a.f, r.f) + coarseTolerance(Math.max(a.L, r.L));
  if (a.lx - margin > r.hx || r.lx - margin > a.hx || a.ly - margin > r.hy || r.ly - margin > a.hy || a.lz - margin > r.hz || r.lz - margin > a.hz) return 0;
  let best: 0 | 1 | 2 = 0;
  for (const fan of fans) {
    if (!fan) continue;
    const c = classifyPrepared(a, fan);
    if (c === 2) return 2;
    if (c === 1) best = 1;
  }
  return best;
}

// ---- splits ----

/** The piece cut by the plane: [front, back], or the piece itself (one entry) when the plane does not cut it. */
export function splitPolygonByPlane(plane: Plane, polygon: ClipPolygon): ClipPolygon[] {
  const cs = polygon.corners;
  const n = cs.length;
  const d = new Array<number>(n);
  const side = new Array<number>(n);
  let front = false;
  let back = false;
  const off = Math.abs(plane.d);
  for (let i = 0; i < n; i++) {
    const p = cs[i].p;
    const x = planeSignedDistance(plane, p);
    const tol = tightTolerance(Math.abs(p.x) + Math.abs(p.y) + Math.abs(p.z) + off);
    d[i] = x;
    side[i] = x > tol ? 1 : x < -tol ? -1 : 0;
    if (side[i] > 0) front = true;
    if (side[i] < 0) back = true;
  }
  if (!back || !front) return [polygon];
  const f: ClipCorner[] = [];
  const b: ClipCorner[] = [];
  for (let i = 0; i < n; i++) {
    const j = (i + 1) % n;
    if (side[i] >= 0) f.push(cs[i]);
    if (side[i] <= 0) b.push(cs[i]);
    if ((side[i] > 0 && side[j] < 0) || (side[i] < 0 && side[j] > 0)) {
      let s = d[i] / (d[i] - d[j]);
      s = s < 0 ? 0 : s > 1 ? 1 : s;
      const c = lerpCorner(cs[i], cs[j], s);
      f.push(c);
      b.push(c);
    }
  }
  const out: ClipPolygon[] = [];
  if (f.length >= 3) out.push(newPiece(f, polygon.onSurface));
  if (b.length >= 3) out.push(newPiece(b, polygon.onSurface));
  return out;
}

/** The piece cut to a coplanar triangle: the parts on it kept on the surface or dropped by facing, the rest as they were. */
export function splitCoplanarPolygon(triangle: Triangle3, polygon: ClipPolygon, flags: ClipFlags): ClipPolygon[] {
  const tn = triangle.normal();
  let pieces = [polygon];
  if (tn) {
    const corners = [triangle.a, triangle.b, triangle.c];
    for (let i = 0; i < 3; i++) {
      const p = corners[i];
      const q = corners[(i + 1) % 3];
      const n = vec3Normalize(vec3Cross(vec3Sub(q, p), tn));
      if (n.x === 0 && n.y === 0 && n.z === 0) continue;
      const plane = new Plane(n, -vec3Dot(n, p));
      pieces = pieces.flatMap((piece) => splitPolygonByPlane(plane, piece));
    }
  }
  const pn = newellNormal(polygon.corners.map((c) => c.p));
  const h = tn && pn ? vec3Dot(pn, tn) : 0;
  const tol = triangleTolerance(triangle);
  const out: ClipPolygon[] = [];
  for (const piece of pieces) {
    const r = representativePoint(piece.corners);
    if (!r) continue;
    if (!pointInTriangle3(r, triangle, tol)) {
      out.push(piece);
      continue;
    }
    if ((h > 0 && flags.dropSameFacing) || (h < 0 && flags.dropOppositeFacing)) continue;
    out.push(piece.onSurface ? piece : newPiece(piece.corners, true));
  }
  return out;
}

// ---- clipping ----

/** Fans a surviving piece into fragments, leaving out degenerate ones. */
function emit(polygon: ClipPolygon, out: Fragment[]): void {
  const cs = polygon.corners;
  for (let i = 1; i + 1 < cs.length; i++) if (!isDegenerateFragment(cs[0].p, cs[i].p, cs[i + 1].p)) out.push([cs[0], cs[i], cs[i + 1]]);
}

/** Cuts the piece against the solid's nearby triangles and keeps what lies on the wanted side. */
export function clipPolygon(
  solid: ClipSolid,
  polygon: ClipPolygon,
  keepInside: boolean,
  flags: ClipFlags,
  excluded: ReadonlySet<number> | null,
  out: Fragment[],
): void {
  const candidates = solid.candidates(boxOfCorners(polygon.corners));
  const work: { piece: ClipPolygon; from: number }[] = [{ piece: newPiece(polygon.corners.slice(), polygon.onSurface), from: 0 }];
  while (work.length > 0) {
    const { piece, from } = work.pop()!;
    let changed = false;
    for (let k = from; k < candidates.length; k++) {
      const t = candidates[k];
      if (excluded?.has(t)) continue;
      const tri = solid.triangles[t];
      const contact = contactOf(solid.preparedTriangle(t), piece);
      if (contact === 0) continue;
      let result: ClipPolygon[];
      if (contact === 1) {
        const plane = solid.clusteredPlane(t);
        if (!plane) continue;
        result = splitPolygonByPlane(plane, piece);
      } else result = splitCoplanarPolygon(tri, piece, flags);
      if (result.length === 1 && result[0] === piece) continue;
      for (let i = result.length - 1; i >= 0; i--) work.push({ piece: result[i], from: k + 1 });
      changed = true;
      break;
    }
    if (changed) continue;
    if (piece.corners.length < 3) continue;
    const r = representativePoint(piece.corners);
    if (!r) continue;
    if (piece.onSurface || solid.inside.isInside(r) === keepInside) emit(piece, out);
  }
}
