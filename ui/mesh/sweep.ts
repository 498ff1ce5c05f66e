// Sweep and lathe builders: a 2D profile swept along a 3D centre line (boards,
// walls, kerbs, tunnel linings, trenches, dams) or revolved about an axis
// (columns, lamps, domes, wheels). On the inside of tight bends the profile is
// kept from folding over itself by limiting how far it may reach sideways at
// each station (the clearance limits).

import {
  Matrix4,
  matrix4Identity,
  matrix4Multiply,
  matrix4RotationX,
  matrix4RotationY,
  matrix4TransformPoint,
  matrix4TransformVector,
} from '../geometry/matrix';
import { Path3D, polylineTangents } from '../geometry/path3d';
import { Pose } from '../geometry/pose';
import { polygonSignedArea } from '../geometry/predicates';
import { IndexedRing, PolygonPath, loopsWithHoles, ringWithHolesBridged } from '../geometry/ring';
import { triangulate } from '../geometry/triangulate';
import { triangleNormal } from '../geometry/triangle3';
import { Vec2, type Vec2Like } from '../geometry/vec2';
import {
  AXIS_X,
  AXIS_Z,
  Vec3,
  vec3Cross,
  vec3Dot,
  vec3Length,
  vec3Normalize,
  type Vec3Like,
} from '../geometry/vec3';
import { Material, defaultMaterial } from './material';
import { TriMesh, rawVec3, vertexPosition } from './trimesh';

export class SweepSelfIntersectionError extends Error {
  override name = 'SweepSelfIntersectionError';
  constructor() {
    super(
      'Sweep parameters self-intersect: the centerline comes closer to itself than the profile is wide.',
    );
  }
}

export interface PointOverride {
  material?: Material;
  normal?: Vec2Like;
}

export type MeshOutput = 'materialNormals' | 'geometric';

export interface SweepOptions {
  transform?: Matrix4;
  segments?: number;
  profileOffset?: Vec2Like;
  skipSelfIntersectionCheck?: boolean;
  output?: MeshOutput;
  material?: Material;
  startCapMaterial?: Material;
  endCapMaterial?: Material;
  uvScale?: number;
  swapUv?: boolean;
  noClearance?: boolean;
  caps?: boolean;
  pointOverrides?: readonly (PointOverride | null | undefined)[];
}

export interface LatheOptions {
  angle?: number;
  segments?: number;
  closed?: boolean;
  output?: MeshOutput;
  transform?: Matrix4;
  material?: Material;
  vCoordinates?: readonly number[];
}

export interface ClearanceLimits {
  min: number[];
  max: number[];
}

/** A station frame: the pose (right = dir x up) and the up that the section keeps. */
export interface SweepFrame {
  pose: Pose;
  sectionUp: Vec3;
  station: number;
}

const EPS = 1e-9;
const v3 = (x: number, y: number, z: number) => rawVec3(x, y, z);
const sub = (a: Vec3Like, b: Vec3Like) => v3(a.x - b.x, a.y - b.y, a.z - b.z);
const add = (a: Vec3Like, b: Vec3Like) => v3(a.x + b.x, a.y + b.y, a.z + b.z);
const scale = (a: Vec3Like, s: number) => v3(a.x * s, a.y * s, a.z * s);
const dist = (a: Vec3Like, b: Vec3Like) => Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);
const near2 = (a: Vec2Like, b: Vec2Like, eps = EPS) =>
  Math.abs(a.x - b.x) <= eps && Math.abs(a.y - b.y) <= eps;

function dirOf(m: Matrix4, v: Vec3Like): Vec3 {
  return vec3Normalize(matrix4TransformVector(m, v));
}

// ---- sampling and frames ----

export interface SweepSampling {
  mode: 'vertices' | 'uniform';
  count: number;
}

/** Vertex sampling where the path's own points are dense enough; uniform where twist or tight bends need it. */
export function sweepSampling(
  path: Path3D,
  transform: Matrix4,
  segments: number | undefined,
  profileRadius: number,
): SweepSampling {
  const vertices: SweepSampling = { mode: 'vertices', count: path.points.length };
  if (path.hasUpVectors) return vertices;
  const n = path.points.length;
  const upStart = dirOf(transform, path.poseAt(0).up);
  const upEnd = dirOf(transform, path.poseAt(path.length).up);
  const twisted = Math.abs(vec3Dot(upStart, upEnd)) < 0.99;
  if (segments === undefined || !(segments >= 2)) {
    return n === 2 && twisted ? { mode: 'uniform', count: 10 } : vertices;
  }
  const count = Math.round(segments);
  if (twisted) return { mode: 'uniform', count };
  if (n === 2) return vertices;
  if (n >= 3 && profileRadius > smallestLocalRadius(path.points) / 3)
    return { mode: 'uniform', count };
  return vertices;
}

function smallestLocalRadius(points: readonly Vec3Like[]): number {
  let best = Infinity;
  for (let i = 1; i + 1 < points.length; i++) {
    const a = sub(points[i], points[i - 1]);
    const b = sub(points[i + 1], points[i]);
    const la = vec3Length(a);
    const lb = vec3Length(b);
    if (la === 0 || lb === 0) continue;
    const angle = Math.acos(Math.max(-1, Math.min(1, vec3Dot(a, b) / (la * lb))));
    if (angle < 1e-6) continue;
    best = Math.min(best, Math.min(la, lb) / angle);
  }
  return best;
}

/** The frame at station s; the path's end tangents hold at its ends. */
export function sweepFrame(path: Path3D, s: number, transform: Matrix4): Pose {
  const pose = path.poseAt(s);
  const position = matrix4TransformPoint(transform, pose.position);
  const up = dirOf(transform, pose.up ?? path.defaultUp);
  let dir = dirOf(transform, pose.dir);
  const eps = Math.max(1e-9, 1e-9 * path.length);
  if (s <= eps && path.startTangent) dir = dirOf(transform, path.startTangent);
  else if (s >= path.length - eps && path.endTangent) dir = dirOf(transform, path.endTangent);
  return new Pose(position, dir, up);
}

function frameRight(f: { pose: Pose }): Vec3 {
  return f.pose.right();
}

// ---- clearance limits ----

function applyBend(
  limits: ClearanceLimits,
  k: number,
  p: Vec3Like,
  q: Vec3Like,
  u: number,
  right: Vec3Like,
): void {
  const d = sub(q, p);
  const c = vec3Length(d);
  if (c < 1e-6 || !(u > 0)) return;
  const radius = u / (2 * Math.asin(Math.min(1, c / 2)));
  const side = vec3Dot(d, right) / c;
  if (side > 0.5) limits.max[k] = Math.min(limits.max[k], radius);
  else if (side < -0.5) limits.min[k] = Math.max(limits.min[k], -radius);
}

const unlimited = (n: number): ClearanceLimits => ({
  min: new Array(n).fill(-Infinity),
  max: new Array(n).fill(Infinity),
});

/** Per frame, how far the profile may reach to the left (min) and right (max) without folding over. */
export function sweepClearance(frames: readonly SweepFrame[], closed: boolean): ClearanceLimits {
  const n = frames.length;
  if (n < 2) return unlimited(n);
  const pos = frames.map((f) => f.pose.position);
  let lo = v3(Infinity, Infinity, Infinity);
  let hi = v3(-Infinity, -Infinity, -Infinity);
  for (const p of pos) {
    lo = v3(Math.min(lo.x, p.x), Math.min(lo.y, p.y), Math.min(lo.z, p.z));
    hi = v3(Math.max(hi.x, p.x), Math.max(hi.y, p.y), Math.max(hi.z, p.z));
  }
  const tol = Math.max(1e-15, 1e-6 * dist(lo, hi));

  // Key frames: the starts of runs along which the frames keep to the chord.
  const keys: number[] = [0];
  let s = 0;
  while (s < n - 1) {
    let e = s + 1;
    while (e + 1 < n) {
      const cand = e + 1;
      const chord = sub(pos[cand], pos[s]);
      const len = vec3Length(chord);
      let ok = len > 0;
      for (let m = s + 1; ok && m < cand; m++) {
        const rel = sub(pos[m], pos[s]);
        const along = vec3Dot(rel, chord) / (len * len);
        const off = sub(rel, scale(chord, along));
        if (Math.abs(vec3Dot(off, frameRight(frames[m]))) > tol) ok = false;
      }
      if (!ok) break;
      e = cand;
    }
    s = e;
    if (s < n - 1 || closed) keys.push(s);
  }
  if (!closed && keys[keys.length - 1] !== n - 1) keys.push(n - 1);
  if (
    closed &&
    keys.length > 1 &&
    keys[keys.length - 1] === n - 1 &&
    dist(pos[n - 1], pos[0]) === 0
  )
    keys.pop();
  const K = keys.length;
  const segCount = closed ? K : K - 1;
  const segDir: Vec3[] = [];
  const segLen: number[] = [];
  for (let j = 0; j < segCount; j++) {
    const a = pos[keys[j]];
    const b = pos[keys[(j + 1) % K]];
    segDir.push(vec3Normalize(sub(b, a)));
    segLen.push(dist(a, b));
  }
  const A = unlimited(K);
  const B = unlimited(K);
  const right = (k: number) => frameRight(frames[keys[k]]);
  const both = (k: number, p: Vec3Like, q: Vec3Like, u: number) => {
    applyBend(A, k, p, q, u, right(k));
    applyBend(B, k, p, q, u, right(k));
  };
  if (segCount > 0) {
    for (let k = 0; k < K; k++) {
      const inner = closed || (k > 0 && k < K - 1);
      if (!inner) continue;
      const before = (k - 1 + segCount) % segCount;
      const after = k % segCount;
      if (!closed && (k - 1 < 0 || k >= segCount)) continue;
      both(k, segDir[before], segDir[after], (segLen[before] + segLen[after]) / 2);
    }
    if (!closed && K >= 3) {
      const first = frames[keys[0]].pose.dir;
      both(0, first, segDir[0], segLen[0]);
      both(1, first, segDir[0], segLen[0]);
      const last = frames[keys[K - 1]].pose.dir;
      both(K - 2, segDir[segCount - 1], last, segLen[segCount - 1]);
      both(K - 1, segDir[segCount - 1], last, segLen[segCount - 1]);
    }
    const steps = Math.min(K - 2, 32);
    for (let k = 0; k < K; k++) {
      // Forward, from k's own (outgoing) segment.
      if (closed || k < K - 1) {
        const own = k % segCount;
        let u = segLen[own] / 2;
        for (let a = 1; a <= steps; a++) {
          const j = own + a;
          if (!closed && j >= segCount) break;
          const jj = j % segCount;
          u += segLen[(j - 1) % segCount] / 2 + segLen[jj] / 2;
          if (a === 1) u = segLen[own] / 2 + segLen[jj] / 2;
          applyBend(B, k, segDir[own], segDir[jj], u, right(k));
          if (vec3Length(sub(segDir[jj], segDir[own])) > 1.9) break;
        }
      }
      // Backward, from k's incoming segment.
      if (closed || k > 0) {
        const own = (k - 1 + segCount) % segCount;
        let u = 0;
        for (let a = 1; a <= steps; a++) {
          const j = own - a;
          if (!closed && j < 0) break;
          const jj = ((j % segCount) + segCount) % segCount;
          const prev = (((j + 1) % segCount) + segCount) % segCount;
          u = a === 1 ? segLen[own] / 2 + segLen[jj] / 2 : u + segLen[prev] / 2 + segLen[jj] / 2;
          applyBend(A, k, segDir[jj], segDir[own], u, right(k));
          if (vec3Length(sub(segDir[jj], segDir[own])) > 1.9) break;
        }
      }
    }
  }
  const combine = (a: ClearanceLimits, b: ClearanceLimits): ClearanceLimits => ({
    min: a.min.map((v, i) => Math.max(v, b.min[i])),
    max: a.max.map((v, i) => Math.min(v, b.max[i])),
  });
  if (K === n) return combine(A, B);
  return combine(
    interpolateLimits(A, keys, frames, closed),
    interpolateLimits(B, keys, frames, closed),
  );
}

/** Values between key frames, linear by arc length; an unlimited end keeps the limited one. */
function interpolateLimits(
  set: ClearanceLimits,
  keys: readonly number[],
  frames: readonly SweepFrame[],
  closed: boolean,
): ClearanceLimits {
  const n = frames.length;
  const out = unlimited(n);
  const lerp = (a: number, b: number, t: number, pickLimited: (x: number, y: number) => number) =>
    Number.isFinite(a) && Number.isFinite(b) ? a + (b - a) * t : pickLimited(a, b);
  const K = keys.length;
  for (let j = 0; j < K; j++) {
    const from = keys[j];
    const last = j === K - 1;
    if (last && !closed) {
      for (let i = from; i < n; i++) {
        out.min[i] = set.min[j];
        out.max[i] = set.max[j];
      }
      continue;
    }
    const toIndex = last ? n : keys[j + 1];
    const nextKey = last ? 0 : j + 1;
    let total = 0;
    const lens: number[] = [0];
    for (let i = from; i < toIndex; i++) {
      total += dist(frames[i].pose.position, frames[(i + 1) % n].pose.position);
      lens.push(total);
    }
    for (let i = from; i < toIndex; i++) {
      const t = total > 0 ? lens[i - from] / total : 0;
      out.min[i] = lerp(set.min[j], set.min[nextKey], t, Math.max);
      out.max[i] = lerp(set.max[j], set.max[nextKey], t, Math.min);
    }
  }
  return out;
}

// ---- rings ----

interface RingVertex {
  /** Profile point. */
  p: Vec2;
  /** Outward 2D normal. */
  n: Vec2;
  source: number;
  sharp: boolean;
}

function edgeNormal(p: Vec2Like, q: Vec2Like, ccw: boolean, hole: boolean): Vec2 {
  const dx = q.x - p.x;
  const dy = q.y - p.y;
  const len = Math.hypot(dx, dy);
  if (len < EPS) return new Vec2(1, 0);
  let nx = ccw ? dy / len : -dy / len;
  let ny = ccw ? -dx / len : dx / len;
  if (hole) {
    nx = -nx;
    ny = -ny;
  }
  return new Vec2(nx, ny);
}

/** Ring vertices with their normals; a point listed twice in a row gives a sharp corner. */
function prepareRing(
  points: readonly Vec2[],
  hole: boolean,
  overrides?: readonly (PointOverride | null | undefined)[],
): RingVertex[] {
  const pts = points.slice();
  if (pts.length > 1 && near2(pts[pts.length - 1], pts[0])) pts.pop();
  const m = pts.length;
  if (m === 0) return [];
  const cleaned: Vec2[] = [];
  for (const p of pts)
    if (cleaned.length === 0 || !near2(cleaned[cleaned.length - 1], p)) cleaned.push(p);
  const ccw = cleaned.length < 3 || polygonSignedArea(cleaned) > 0;
  const eq = (i: number, j: number) => near2(pts[((i % m) + m) % m], pts[((j % m) + m) % m]);
  // The walk starts at the beginning of the run of equal points that holds point 0.
  let start = 0;
  if (m > 1) {
    let back = 0;
    while (back < m - 1 && eq(start - 1, start)) {
      start = (start - 1 + m) % m;
      back++;
    }
  }
  const ring: RingVertex[] = [];
  const at = (i: number) => pts[((i % m) + m) % m];
  const nextDistinct = (i: number) => {
    let j = i + 1;
    while (j < i + m && eq(i, j)) j++;
    return j;
  };
  const prevDistinct = (i: number) => {
    let j = i - 1;
    while (j > i - m && eq(i, j)) j--;
    return j;
  };
  for (let step = 0; step < m;) {
    const i = start + step;
    const p = at(i);
    const nIn = edgeNormal(at(prevDistinct(i)), p, ccw, hole);
    const nOut = edgeNormal(p, at(nextDistinct(i)), ccw, hole);
    const src = ((i % m) + m) % m;
    if (m > 1 && step + 1 < m && eq(i, i + 1)) {
      ring.push({ p, n: nIn, source: src, sharp: false });
      ring.push({ p: at(i + 1), n: nOut, source: (src + 1) % m, sharp: false });
      step += 2;
      continue;
    }
    let nx = nIn.x + nOut.x;
    let ny = nIn.y + nOut.y;
    const len = Math.hypot(nx, ny);
    if (len < EPS) {
      nx = nIn.x;
      ny = nIn.y;
    } else {
      nx /= len;
      ny /= len;
    }
    ring.push({ p, n: new Vec2(nx, ny), source: src, sharp: false });
    step++;
  }
  if (overrides) {
    for (const r of ring) {
      const o = overrides[r.source];
      if (o?.normal && Math.hypot(o.normal.x, o.normal.y) > EPS) {
        const l = Math.hypot(o.normal.x, o.normal.y);
        r.n = new Vec2(o.normal.x / l, o.normal.y / l);
      }
    }
  }
  for (let i = 0; i < ring.length; i++)
    ring[i].sharp = near2(ring[i].p, ring[(i + 1) % ring.length].p);
  return ring;
}

// ---- sweep ----

interface Section {
  points: Vec3[];
}

function profileRadius(points: Iterable<Vec2Like>): number {
  let r = 0;
  for (const p of points) r = Math.max(r, Math.hypot(p.x, p.y));
  return r;
}

function checkSelfIntersection(
  frames: readonly SweepFrame[],
  halfWidth: number,
  closed: boolean,
): void {
  const n = frames.length;
  if (n < 3) return;
  const limit = (2 * halfWidth * 0.98) ** 2;
  for (let i = 0; i < n; i++) {
    for (let j = i + 2; j < n; j++) {
      if (closed && i === 0 && j === n - 1) continue;
      const a = frames[i].pose;
      const b = frames[j].pose;
      const d = sub(b.position, a.position);
      const d2 = vec3Dot(d, d);
      if (!(d2 > 1e-12 && d2 < limit)) continue;
      const len = Math.sqrt(d2);
      if (Math.abs(vec3Dot(a.dir, d)) / len < 0.5 && Math.abs(vec3Dot(b.dir, d)) / len < 0.5)
        throw new SweepSelfIntersectionError();
    }
  }
}

/** The point where p, moved along dir, meets the plane through o with normal nb; none when it does not. */
function projectAlong(p: Vec3, dir: Vec3Like, o: Vec3Like, nb: Vec3Like): Vec3 | null {
  const den = vec3Dot(dir, nb);
  if (Math.abs(den) < 1e-5) return null;
  const t = vec3Dot(sub(o, p), nb) / den;
  const r = add(p, scale(dir, t));
  return Number.isFinite(r.x) && Number.isFinite(r.y) && Number.isFinite(r.z) ? r : null;
}

export function sweepProfile(
  profile: PolygonPath,
  path: Path3D,
  options: SweepOptions = {},
): TriMesh {
  const transform = options.transform ?? matrix4Identity();
  const loops = loopsWithHoles(profile);
  if (loops.length === 0) throw new Error('polygon path has no loops');
  const r = profileRadius(loops.flatMap((l) => l.outer.points));
  const sampling = sweepSampling(path, transform, options.segments, r);
  const frames: SweepFrame[] = [];
  if (sampling.mode === 'uniform') {
    const n = Math.max(2, sampling.count);
    const up = dirOf(transform, path.defaultUp);
    for (let i = 0; i <= n; i++) {
      const s = (i / n) * path.length;
      const f = sweepFrame(path, s, transform);
      frames.push({ pose: new Pose(f.position, f.dir, up), sectionUp: up, station: s });
    }
  } else {
    if (path.points.length === 0) throw new Error('empty path');
    for (let i = 0; i < path.points.length; i++) {
      const s = path.stations[i];
      const f = sweepFrame(path, s, transform);
      const up =
        path.hasUpVectors && path.upVectors[i]
          ? dirOf(transform, path.upVectors[i])
          : dirOf(transform, path.defaultUp);
      frames.push({ pose: new Pose(f.position, f.dir, up), sectionUp: up, station: s });
    }
  }
  const off = options.profileOffset ?? { x: 0, y: 0 };
  const shift = (p: Vec2Like) => new Vec2(p.x + off.x, p.y + off.y);
  const shifted: { outer: Vec2[]; holes: Vec2[][] }[] = loops.map((l) => ({
    outer: l.outer.points.map(shift),
    holes: (l.holes ?? []).map((h) => h.points.map(shift)),
  }));
  const R = profileRadius(shifted.flatMap((l) => [...l.outer, ...l.holes.flat()]));
  let closed = false;
  if (
    frames.length >= 2 &&
    dist(frames[0].pose.position, frames[frames.length - 1].pose.position) <= 1e-5
  ) {
    frames.pop();
    closed = true;
  }
  if (!options.skipSelfIntersectionCheck) checkSelfIntersection(frames, R, closed);

  const geometric = options.output === 'geometric';
  const mesh = new TriMesh(geometric);
  const material = options.material ?? defaultMaterial();
  const startMat = options.startCapMaterial ?? material;
  const endMat = options.endCapMaterial ?? material;
  const ctx: BuildContext = {
    mesh,
    geometric,
    frames,
    closed,
    limits: options.noClearance ? undefined : sweepClearance(frames, closed),
    uvScale: options.uvScale ?? 0.001,
    swapUv: !!options.swapUv,
    pathLength: path.length,
  };
  if (geometric) mesh.materials.materials[0] = material.clone();
  const matIndex = geometric ? 0 : mesh.materials.intern(material);
  const startIndex = geometric ? 0 : mesh.materials.intern(startMat);
  const endIndex = geometric ? 0 : mesh.materials.intern(endMat);
  const overrides =
    loops.length === 1 && (loops[0].holes ?? []).length === 0 ? options.pointOverrides : undefined;
  for (const l of shifted) {
    sweepRing(ctx, l.outer, false, matIndex, overrides);
    for (const h of l.holes) sweepRing(ctx, h, true, matIndex, undefined);
  }
  if (options.caps !== false && !closed && frames.length > 0) {
    const first = frames[0];
    const last = frames[frames.length - 1];
    const pts = frames.map((f) => f.pose.position);
    const startDir = path.startTangent
      ? dirOf(transform, path.startTangent)
      : frames.length > 1
        ? vec3Normalize(sub(pts[1], pts[0]))
        : first.pose.dir;
    const endDir = path.endTangent
      ? dirOf(transform, path.endTangent)
      : frames.length > 1
        ? vec3Normalize(sub(pts[pts.length - 1], pts[pts.length - 2]))
        : last.pose.dir;
    const startPose = new Pose(first.pose.position, startDir, first.sectionUp);
    // The end cap keeps the last section's up, so that it meets a rolled path's last section.
    const endPose = new Pose(last.pose.position, endDir, last.sectionUp);
    for (const l of shifted) {
      const bridged = ringWithHolesBridged({
        outer: new IndexedRing(l.outer),
        holes: l.holes.length > 0 ? l.holes.map((h) => new IndexedRing(h)) : undefined,
      }).points;
      buildCap(ctx, bridged, startPose, -1, startIndex, startMat, 0);
      buildCap(ctx, bridged, endPose, 1, endIndex, endMat, frames.length - 1);
    }
  }
  mesh.invalidateBounds();
  return mesh;
}

interface BuildContext {
  mesh: TriMesh;
  geometric: boolean;
  frames: SweepFrame[];
  closed: boolean;
  limits?: ClearanceLimits;
  uvScale: number;
  swapUv: boolean;
  pathLength: number;
}

function place(pose: Pose, right: Vec3Like, p: Vec2Like): Vec3 {
  const o = pose.position;
  const u = pose.up;
  return v3(
    o.x + right.x * p.x + u.x * p.y,
    o.y + right.y * p.x + u.y * p.y,
    o.z + right.z * p.x + u.z * p.y,
  );
}

function clampPoint(ctx: BuildContext, k: number, q: Vec3): Vec3 {
  if (!ctx.limits) return q;
  const f = ctx.frames[k].pose;
  const right = f.right();
  const o = vec3Dot(sub(q, f.position), right);
  const c = Math.min(Math.max(o, ctx.limits.min[k]), ctx.limits.max[k]);
  return c === o ? q : add(q, scale(right, c - o));
}

function sweepRing(
  ctx: BuildContext,
  points: Vec2[],
  hole: boolean,
  matIndex: number,
  overrides: readonly (PointOverride | null | undefined)[] | undefined,
): void {
  const ring = prepareRing(points, hole, overrides);
  const m = ring.length;
  if (m === 0) return;
  const { mesh, frames, closed } = ctx;
  const F = frames.length;
  // Materials per ring vertex.
  const mats = new Array<number>(m).fill(matIndex);
  if (!ctx.geometric && overrides) {
    for (let i = 0; i < m; i++) {
      const o = overrides[ring[i].source];
      if (ring[i].sharp || !o?.material) continue;
      const k = mesh.materials.intern(o.material);
      mats[i] = k;
      mats[(i + 1) % m] = k;
    }
  }
  // Directions into and out of every frame, and the bisector normals.
  const pos = frames.map((f) => f.pose.position);
  const incoming: Vec3[] = [];
  const outgoing: Vec3[] = [];
  for (let k = 0; k < F; k++) {
    const prev = k > 0 ? k - 1 : closed ? F - 1 : -1;
    const next = k < F - 1 ? k + 1 : closed ? 0 : -1;
    const inDir = prev >= 0 ? vec3Normalize(sub(pos[k], pos[prev])) : frames[k].pose.dir;
    const outDir = next >= 0 ? vec3Normalize(sub(pos[next], pos[k])) : frames[k].pose.dir;
    incoming.push(vec3Length(inDir) > 0 ? inDir : frames[k].pose.dir);
    outgoing.push(vec3Length(outDir) > 0 ? outDir : frames[k].pose.dir);
  }
  const bisector = (k: number) => {
    const b = vec3Normalize(add(incoming[k], outgoing[k]));
    return vec3Length(b) > 0 ? b : frames[k].pose.dir;
  };
  const firstUp = frames[0].sectionUp;
  const upsEqual = frames.every((f) => vec3Dot(f.sectionUp, firstUp) >= 1 - 1e-9);
  const placedAt = (k: number, dir: Vec3Like, p: Vec2Like) => {
    const pose = new Pose(pos[k], dir, frames[k].sectionUp);
    return place(pose, pose.right(), p);
  };
  const plain = (k: number) =>
    ring.map((rv) => clampPoint(ctx, k, placedAt(k, frames[k].pose.dir, rv.p)));
  const mitre = (k: number) => {
    const nb = bisector(k);
    return ring.map((rv) => {
      const a = placedAt(k, incoming[k], rv.p);
      const b = placedAt(k, outgoing[k], rv.p);
      const pa = projectAlong(a, incoming[k], pos[k], nb) ?? a;
      const pb = projectAlong(b, outgoing[k], pos[k], nb) ?? b;
      return clampPoint(ctx, k, scale(add(pa, pb), 0.5));
    });
  };
  const sections: Section[] = [];
  for (let k = 0; k < F; k++) {
    let pts: Vec3[];
    if (k === 0) pts = closed ? mitre(0) : plain(0);
    else if (!upsEqual) pts = mitre(k);
    else {
      const nb = bisector(k);
      const prev = sections[k - 1].points;
      pts = ring.map((rv, i) => {
        const placed = placedAt(k, frames[k].pose.dir, rv.p);
        const q = projectAlong(prev[i], incoming[k], pos[k], nb);
        return clampPoint(ctx, k, q && dist(q, placed) <= 1e5 ? q : placed);
      });
    }
    if (k > 0) {
      const nb = bisector(k);
      const prev = sections[k - 1].points;
      pts = pts.map((q, i) => (vec3Dot(sub(q, prev[i]), nb) < 0 ? prev[i] : q));
    }
    sections.push({ points: pts });
  }
  if (!closed) {
    sections[0].points = plain(0);
    if (F > 1) sections[F - 1].points = plain(F - 1);
  }
  const forwardEnd = closed ? F : F - 1;
  for (let k = 1; k < forwardEnd; k++) {
    const nb = bisector(k);
    const prev = sections[k - 1].points;
    sections[k].points = sections[k].points.map((q, i) =>
      vec3Dot(sub(q, prev[i]), nb) < 0 ? prev[i] : q,
    );
  }
  if (!closed) {
    for (let k = F - 2; k >= 1; k--) {
      const nb = bisector(k);
      const next = sections[k + 1].points;
      sections[k].points = sections[k].points.map((q, i) =>
        vec3Dot(sub(next[i], q), nb) < 0 ? next[i] : q,
      );
    }
  }

  // Vertices.
  const material = mesh.materials.materials[matIndex];
  const textured = !ctx.geometric && !!material?.texture;
  const repeat = !!material?.repeat;
  const across: number[] = [0];
  for (let i = 1; i <= m; i++)
    across.push(
      across[i - 1] +
        Math.hypot(ring[i % m].p.x - ring[i - 1].p.x, ring[i % m].p.y - ring[i - 1].p.y),
    );
  const perimeter = across[m];
  const seam = textured;
  const perSection = seam ? m + 1 : m;
  const base: number[] = [];
  // Normals of the side vertices, kept for orienting the faces even when the mesh stores none.
  const normals: Vec3[] = [];
  for (let k = 0; k < F; k++) {
    const f = frames[k];
    const nb = bisector(k);
    const np = new Pose(f.pose.position, nb, f.sectionUp);
    const right = np.right();
    const up = np.up;
    base.push(mesh.vertexCount());
    const along = repeat
      ? f.station * ctx.uvScale
      : ctx.pathLength < 1e-9
        ? 0
        : f.station / ctx.pathLength;
    for (let i = 0; i < perSection; i++) {
      const rv = ring[i % m];
      const normal = vec3Normalize(
        v3(
          right.x * rv.n.x + up.x * rv.n.y,
          right.y * rv.n.x + up.y * rv.n.y,
          right.z * rv.n.x + up.z * rv.n.y,
        ),
      );
      const idx = mesh.addVertex(sections[k].points[i % m], mats[i % m], normal);
      normals[idx - base[0]] = normal;
      if (textured) {
        const a = repeat ? across[i] * ctx.uvScale : perimeter > 0 ? across[i] / perimeter : 0;
        mesh.vertices![idx].uv = ctx.swapUv ? new Vec2(a, along) : new Vec2(along, a);
      }
    }
  }
  if (m < 3) return;
  const pairs = closed ? F : F - 1;
  for (let k = 0; k < pairs; k++) {
    const s0 = base[k];
    const s1 = base[(k + 1) % F];
    for (let i = 0; i < m; i++) {
      if (ring[i].sharp) continue;
      const i1 = seam ? i + 1 : (i + 1) % m;
      const a = s0 + i;
      const b = s0 + i1;
      const c = s1 + i1;
      const d = s1 + i;
      if (!hole) {
        addOriented(mesh, normals, base[0], a, b, c);
        addOriented(mesh, normals, base[0], a, c, d);
      } else {
        addOriented(mesh, normals, base[0], a, c, b);
        addOriented(mesh, normals, base[0], a, d, c);
      }
    }
  }
}

/** Adds a triangle, reversed when it does not face the sum of its vertex normals. */
function addOriented(
  mesh: TriMesh,
  normals: readonly Vec3[],
  first: number,
  a: number,
  b: number,
  c: number,
): void {
  const na = normals[a - first];
  const nb = normals[b - first];
  const nc = normals[c - first];
  if (na && nb && nc) {
    const sum = add(add(na, nb), nc);
    const pa = vertexPosition(mesh, a);
    const n = triangleNormal(pa, vertexPosition(mesh, b), vertexPosition(mesh, c));
    if (n && vec3Length(sum) > 0 && vec3Dot(n, sum) < 0) {
      mesh.addTriangle(a, c, b);
      return;
    }
  }
  mesh.addTriangle(a, b, c);
}

function buildCap(
  ctx: BuildContext,
  ring: readonly Vec2[],
  pose: Pose,
  side: -1 | 1,
  matIndex: number,
  material: Material,
  frame: number,
): void {
  let pts = ring.map((p) => new Vec2(p.x, p.y));
  if (ctx.limits) {
    const lo = ctx.limits.min[frame];
    const hi = ctx.limits.max[frame];
    pts = pts.map((p) => new Vec2(Math.min(Math.max(p.x, lo), hi), p.y));
  }
  const cleaned: Vec2[] = [];
  for (const p of pts)
    if (cleaned.length === 0 || !near2(cleaned[cleaned.length - 1], p, 1e-6)) cleaned.push(p);
  while (cleaned.length > 1 && near2(cleaned[0], cleaned[cleaned.length - 1], 1e-6)) cleaned.pop();
  if (cleaned.length < 3) return;
  const tris = triangulate(cleaned, true);
  if (!tris || tris.length === 0) return;
  const mesh = ctx.mesh;
  const right = pose.right();
  const normal = scale(pose.dir, side);
  const textured = !ctx.geometric && !!material.texture;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of cleaned) {
    minX = Math.min(minX, p.x);
    maxX = Math.max(maxX, p.x);
    minY = Math.min(minY, p.y);
    maxY = Math.max(maxY, p.y);
  }
  const base = mesh.vertexCount();
  for (const p of cleaned) {
    const idx = mesh.addVertex(place(pose, right, p), matIndex, normal);
    if (textured) {
      const uv = material.repeat
        ? new Vec2(p.x * ctx.uvScale, p.y * ctx.uvScale)
        : new Vec2(
            maxX - minX < 1e-9 ? 0 : (p.x - minX) / (maxX - minX),
            maxY - minY < 1e-9 ? 0 : (p.y - minY) / (maxY - minY),
          );
      mesh.vertices![idx].uv = uv;
    }
  }
  for (let t = 0; t + 2 < tris.length; t += 3) {
    const a = base + tris[t];
    const b = base + tris[t + 1];
    const c = base + tris[t + 2];
    const pa = mesh.positions ? mesh.positions[a] : mesh.vertices![a].position;
    const pb = mesh.positions ? mesh.positions[b] : mesh.vertices![b].position;
    const pc = mesh.positions ? mesh.positions[c] : mesh.vertices![c].position;
    const n = triangleNormal(pa, pb, pc);
    if (!n) continue;
    if (vec3Dot(n, normal) < 0) mesh.addTriangle(a, c, b);
    else mesh.addTriangle(a, b, c);
  }
}

// ---- lathe ----

/** A profile (x the radius, y the height) revolved about the axis; the default transform turns it about Z. */
export function lathe(profile: PolygonPath, options: LatheOptions = {}): TriMesh {
  const loops = loopsWithHoles(profile);
  if (loops.length === 0) throw new Error('polygon path has no loops');
  const angle = options.angle ?? 2 * Math.PI;
  const n = Math.max(2, Math.round(options.segments ?? 32));
  const closedOpt = options.closed ?? true;
  const transform = options.transform ?? matrix4RotationX(Math.PI / 2);
  const geometric = options.output === 'geometric';
  const material = options.material ?? defaultMaterial();
  const mesh = new TriMesh(geometric);
  if (geometric) mesh.materials.materials[0] = material.clone();
  const mat = geometric ? 0 : mesh.materials.intern(material);
  const textured = !geometric && !!material.texture;
  const repeat = material.repeat;
  const full = Math.abs(angle - 2 * Math.PI) < 1e-6;
  const rings: { pts: Vec2[]; hole: boolean }[] = [];
  for (const l of loops) {
    rings.push({ pts: orient(l.outer.points, true), hole: false });
    for (const h of l.holes ?? []) rings.push({ pts: orient(h.points, false), hole: true });
  }
  const mats = (k: number) => matrix4Multiply(transform, matrix4RotationY((k / n) * angle));
  for (const ring of rings)
    latheRing(mesh, ring.pts, {
      n,
      angle,
      full,
      closedOpt,
      textured,
      repeat,
      mat,
      mats,
      vCoordinates: options.vCoordinates,
    });
  if (!full && closedOpt) {
    for (const l of loops) {
      const bridged = ringWithHolesBridged(l).points;
      const tris = triangulate(bridged, true);
      if (!tris) continue;
      let minX = Infinity;
      let maxX = -Infinity;
      let minY = Infinity;
      let maxY = -Infinity;
      for (const p of bridged) {
        minX = Math.min(minX, p.x);
        maxX = Math.max(maxX, p.x);
        minY = Math.min(minY, p.y);
        maxY = Math.max(maxY, p.y);
      }
      for (const [k, reversed] of [
        [0, false],
        [n, true],
      ] as const) {
        const m = mats(k);
        const base = mesh.vertexCount();
        for (const p of bridged) {
          const idx = mesh.addVertex(matrix4TransformPoint(m, v3(p.x, p.y, 0)), mat);
          if (textured) {
            mesh.vertices![idx].uv = repeat
              ? new Vec2(p.x * 0.001, -p.y * 0.001)
              : new Vec2(
                  maxX - minX < 1e-9 ? 0 : (p.x - minX) / (maxX - minX),
                  maxY - minY < 1e-9 ? 1 : 1 - (p.y - minY) / (maxY - minY),
                );
          }
        }
        for (let t = 0; t + 2 < tris.length; t += 3) {
          const a = base + tris[t];
          const b = base + tris[t + 1];
          const c = base + tris[t + 2];
          if (reversed) mesh.addTriangle(a, c, b);
          else mesh.addTriangle(a, b, c);
        }
      }
    }
  }
  mesh.invalidateBounds();
  return mesh;
}

function orient(points: readonly Vec2[], ccw: boolean): Vec2[] {
  const a = polygonSignedArea(points);
  return a > 0 === ccw || a === 0 ? points.slice() : points.slice().reverse();
}

interface LatheContext {
  n: number;
  angle: number;
  full: boolean;
  closedOpt: boolean;
  textured: boolean;
  repeat: boolean;
  mat: number;
  mats: (k: number) => Matrix4;
  vCoordinates?: readonly number[];
}

function latheRing(mesh: TriMesh, input: Vec2[], c: LatheContext): void {
  const pts = input.slice();
  while (pts.length > 2 && near2(pts[pts.length - 1], pts[0])) pts.pop();
  const m = pts.length;
  if (m < 2) return;
  const axisCurve =
    Math.abs(pts[0].x) < 1e-5 && Math.abs(pts[m - 1].x) < 1e-5 && pts[0].y !== pts[m - 1].y;
  const perp = (d: Vec2Like) => new Vec2(-d.y, d.x);
  const dirTo = (a: Vec2, b: Vec2) => {
    const l = Math.hypot(b.x - a.x, b.y - a.y);
    return l > 0 ? new Vec2((b.x - a.x) / l, (b.y - a.y) / l) : new Vec2(0, 0);
  };
  const normals: Vec2[] = [];
  for (let i = 0; i < m; i++) {
    const prev = pts[(i - 1 + m) % m];
    const next = pts[(i + 1) % m];
    const p = pts[i];
    const nIn = perp(dirTo(prev, p));
    const nOut = perp(dirTo(p, next));
    let nn: Vec2;
    if (near2(p, prev)) nn = new Vec2(-nOut.x, -nOut.y);
    else if (near2(p, next)) nn = new Vec2(-nIn.x, -nIn.y);
    else {
      const sx = -(nIn.x + nOut.x);
      const sy = -(nIn.y + nOut.y);
      const l = Math.hypot(sx, sy);
      nn = l > 0 ? new Vec2(sx / l, sy / l) : new Vec2(-nIn.x, -nIn.y);
    }
    normals.push(nn);
  }
  if (axisCurve) {
    const higher = pts[0].y > pts[m - 1].y;
    normals[0] = new Vec2(0, higher ? 1 : -1);
    normals[m - 1] = new Vec2(0, higher ? -1 : 1);
  }
  const ringPts = axisCurve ? pts : [...pts, pts[0]];
  const ringNormals = axisCurve ? normals : [...normals, normals[0]];
  const count = ringPts.length;
  const reuseFirst = !axisCurve && !c.textured;
  const welded = c.full && !c.textured && c.closedOpt;
  const ringCount = welded ? c.n : c.n + 1;
  let lowY = Infinity;
  let highY = -Infinity;
  let maxX = -Infinity;
  for (const p of pts) {
    lowY = Math.min(lowY, p.y);
    highY = Math.max(highY, p.y);
    maxX = Math.max(maxX, p.x);
  }
  const along: number[] = [0];
  for (let i = 1; i < count; i++)
    along.push(
      along[i - 1] + Math.hypot(ringPts[i].x - ringPts[i - 1].x, ringPts[i].y - ringPts[i - 1].y),
    );
  const idx: number[][] = [];
  const positions: Vec3[][] = [];
  for (let k = 0; k < ringCount; k++) {
    const mk = c.mats(k);
    const a = (k / c.n) * c.angle;
    const row: number[] = [];
    const prow: Vec3[] = [];
    for (let i = 0; i < count; i++) {
      const p = ringPts[i];
      const position = matrix4TransformPoint(mk, v3(p.x, p.y, 0));
      prow.push(position);
      if (reuseFirst && i === count - 1) {
        row.push(row[0]);
        continue;
      }
      const nn = ringNormals[i];
      const normal = vec3Normalize(matrix4TransformVector(mk, v3(nn.x, nn.y, 0)));
      const vi = mesh.addVertex(position, c.mat, normal);
      if (c.textured) {
        let u: number;
        let v: number;
        if (c.repeat) {
          u = maxX * a * 0.001;
          v = -along[i] * 0.001;
        } else {
          u = a / c.angle;
          const vc = c.vCoordinates;
          v =
            vc && vc.length === m
              ? 1 - vc[i % m]
              : highY - lowY < 1e-9
                ? 0
                : 1 - (p.y - lowY) / (highY - lowY);
        }
        mesh.vertices![vi].uv = new Vec2(u, v);
      }
      row.push(vi);
    }
    idx.push(row);
    positions.push(prow);
  }
  const joins = welded ? c.n : c.n;
  for (let k = 1; k <= joins; k++) {
    const kk = welded ? k % c.n : k;
    const p = idx[k - 1];
    const q = idx[kk];
    const P = positions[k - 1];
    const Q = positions[kk];
    for (let i = 0; i + 1 < count; i++) {
      const startOnAxis = dist(P[i], Q[i]) <= 1e-5;
      const endOnAxis = dist(P[i + 1], Q[i + 1]) <= 1e-5;
      if (startOnAxis && endOnAxis) continue;
      if (i === 0 && startOnAxis) mesh.addTriangle(p[i + 1], p[i], q[i + 1]);
      else if (i + 1 === count - 1 && endOnAxis) mesh.addTriangle(q[i], p[i + 1], p[i]);
      else {
        mesh.addTriangle(p[i + 1], p[i], q[i + 1]);
        mesh.addTriangle(q[i], q[i + 1], p[i]);
      }
    }
  }
}

// ---- offset lines ----

export interface OffsetLines {
  left: Vec3[];
  right: Vec3[];
  ups: Vec3[];
  up: Vec3;
  limits: ClearanceLimits;
}

export function offsetLines(
  path: Path3D,
  width: number,
  offset?: Vec3Like,
  transform?: Matrix4,
): OffsetLines {
  const t = transform ?? matrix4Identity();
  const o = offset ?? { x: 0, y: 0, z: 0 };
  const positions = path.points.map((p) => add(matrix4TransformPoint(t, p), o));
  const ups = path.points.map((_, i) =>
    dirOf(t, path.hasUpVectors && path.upVectors[i] ? path.upVectors[i] : path.defaultUp),
  );
  const st = path.startTangent ? dirOf(t, path.startTangent) : null;
  const et = path.endTangent ? dirOf(t, path.endTangent) : null;
  const tangents = polylineTangents(positions, st, et);
  return bandFromFrames(positions, tangents, ups, width);
}

export function sampledOffsetLines(path: Path3D, width: number, segments?: number): OffsetLines {
  const identity = matrix4Identity();
  const s = sweepSampling(path, identity, segments, width / 2);
  if (s.mode === 'vertices') return offsetLines(path, width);
  const n = Math.max(2, s.count);
  const positions: Vec3[] = [];
  const tangents: Vec3[] = [];
  const ups: Vec3[] = [];
  for (let i = 0; i <= n; i++) {
    const f = sweepFrame(path, (i / n) * path.length, identity);
    positions.push(f.position);
    tangents.push(f.dir);
    ups.push(dirOf(identity, path.defaultUp));
  }
  return bandFromFrames(positions, tangents, ups, width);
}

function bandFromFrames(
  positions: Vec3[],
  tangents: Vec3[],
  ups: Vec3[],
  width: number,
): OffsetLines {
  const frames: SweepFrame[] = positions.map((p, i) => ({
    pose: new Pose(p, tangents[i], ups[i]),
    sectionUp: ups[i],
    station: 0,
  }));
  const limits = sweepClearance(frames, false);
  const half = width / 2;
  const left: Vec3[] = [];
  const right: Vec3[] = [];
  frames.forEach((f, k) => {
    const r = f.pose.right();
    left.push(add(f.pose.position, scale(r, Math.max(-half, limits.min[k]))));
    right.push(add(f.pose.position, scale(r, Math.min(half, limits.max[k]))));
  });
  const up = ups[0] ?? AXIS_Z.clone();
  for (const line of [left, right]) {
    for (let k = 1; k < line.length; k++)
      if (vec3Dot(sub(line[k], line[k - 1]), tangents[k - 1]) < 0) line[k] = line[k - 1];
    untangle(line, up);
  }
  return { left, right, ups, up, limits };
}

/** Collapses loops of a line (seen along up) onto their crossing point. */
function untangle(line: Vec3[], up: Vec3): void {
  let ax = vec3Cross(up, AXIS_Z);
  if (vec3Length(ax) < 1e-9) ax = vec3Cross(up, AXIS_X);
  ax = vec3Normalize(ax);
  const ay = vec3Normalize(vec3Cross(up, ax));
  const p2 = (p: Vec3) => new Vec2(vec3Dot(p, ax), vec3Dot(p, ay));
  const n = line.length;
  for (let i = 0; i + 1 < n; i++) {
    const a = p2(line[i]);
    const b = p2(line[i + 1]);
    for (let j = i + 2; j + 1 < n && j <= i + 64; j++) {
      const c = p2(line[j]);
      const d = p2(line[j + 1]);
      const hit = segmentHit(a, b, c, d);
      if (hit === null) continue;
      const x = new Vec2(a.x + (b.x - a.x) * hit, a.y + (b.y - a.y) * hit);
      for (let k = i + 1; k <= j; k++) {
        const h = vec3Dot(line[k], up);
        line[k] = v3(
          ax.x * x.x + ay.x * x.y + up.x * h,
          ax.y * x.x + ay.y * x.y + up.y * h,
          ax.z * x.x + ay.z * x.y + up.z * h,
        );
      }
      i = j - 1;
      break;
    }
  }
}

function segmentHit(a: Vec2, b: Vec2, c: Vec2, d: Vec2): number | null {
  const r = new Vec2(b.x - a.x, b.y - a.y);
  const s = new Vec2(d.x - c.x, d.y - c.y);
  const den = r.x * s.y - r.y * s.x;
  if (Math.abs(den) < 1e-15) return null;
  const t = ((c.x - a.x) * s.y - (c.y - a.y) * s.x) / den;
  const u = ((c.x - a.x) * r.y - (c.y - a.y) * r.x) / den;
  return t > 0 && t < 1 && u > 0 && u < 1 ? t : null;
}

// ---- fixed profiles ----

export type BoreShape = 'rect' | 'round' | string;

/** The closed outline of a bore: walls from the bottom, then a flat, round or arched top. */
export function boreProfile(
  halfWidth: number,
  height: number,
  shape: BoreShape,
  doubled: boolean,
  bottom: number,
): Vec2[] {
  const a = halfWidth;
  const out: Vec2[] = [];
  const corner = (x: number, y: number) => {
    out.push(new Vec2(x, y));
    if (doubled) out.push(new Vec2(x, y));
  };
  corner(-a, bottom);
  corner(a, bottom);
  if (shape === 'rect') {
    corner(a, height);
    corner(-a, height);
    return out;
  }
  const cy = shape === 'round' ? 0 : Math.max(0, height - a);
  corner(a, cy);
  for (let k = 1; k <= 11; k++)
    out.push(new Vec2(a * Math.cos((Math.PI * k) / 12), cy + a * Math.sin((Math.PI * k) / 12)));
  corner(-a, cy);
  return out;
}

/** The open line of a bore from (-a, bottom) over the top to (a, bottom). */
export function boreOutline(
  halfWidth: number,
  height: number,
  shape: BoreShape,
  bottom: number,
): Vec2[] {
  const a = halfWidth;
  const out: Vec2[] = [new Vec2(-a, bottom)];
  if (shape === 'rect') {
    out.push(new Vec2(-a, height), new Vec2(a, height));
  } else {
    const cy = shape === 'round' ? 0 : Math.max(0, height - a);
    if (shape !== 'round') out.push(new Vec2(-a, cy));
    else out.push(new Vec2(-a, 0));
    for (let k = 12; k >= 0; k--)
      out.push(new Vec2(a * Math.cos((Math.PI * k) / 12), cy + a * Math.sin((Math.PI * k) / 12)));
    if (shape !== 'round') out.push(new Vec2(a, cy));
  }
  out.push(new Vec2(a, bottom));
  return out;
}

const fixedOptions = (material: Material, options?: SweepOptions): SweepOptions => ({
  ...options,
  material,
  caps: true,
  skipSelfIntersectionCheck: true,
});

export function sweepBore(
  path: Path3D,
  halfWidth: number,
  height: number,
  shape: BoreShape,
  material: Material,
  doubled = true,
  bottom = -2,
  options?: SweepOptions,
): TriMesh {
  return sweepProfile(
    new PolygonPath([boreProfile(halfWidth, height, shape, doubled, bottom)], true),
    path,
    fixedOptions(material, options),
  );
}

export function sweepBoreLining(
  path: Path3D,
  outerHalfWidth: number,
  outerHeight: number,
  innerHalfWidth: number,
  innerHeight: number,
  shape: BoreShape,
  innerBottom: number,
  outerBottom: number,
  material: Material,
  doubled = true,
  options?: SweepOptions,
): TriMesh {
  const outer = boreProfile(outerHalfWidth, outerHeight, shape, doubled, outerBottom);
  const inner = boreProfile(innerHalfWidth, innerHeight, shape, doubled, innerBottom);
  return sweepProfile(new PolygonPath([outer, inner], true), path, fixedOptions(material, options));
}

export function sweepTrench(
  path: Path3D,
  width: number,
  slope: number,
  depth: number,
  material: Material,
  doubled = true,
  options?: SweepOptions,
  bottomMaterial?: Material,
): TriMesh {
  const b = Math.max(0, width) / 2;
  const d = Math.max(1, depth);
  const c = b + d / Math.max(0.01, slope);
  const k = Math.max(1e-15, 2e-5 * d) * 50;
  const edges: (Material | undefined)[] = [bottomMaterial, undefined, undefined, undefined];
  return sweepPolygon(
    path,
    [new Vec2(-b, -k), new Vec2(b, -k), new Vec2(c, d), new Vec2(-c, d)],
    material,
    doubled,
    options,
    bottomMaterial ? edges : undefined,
  );
}

export function sweepDam(
  path: Path3D,
  topWidth: number,
  slope: number,
  height: number,
  material: Material,
  doubled = true,
  options?: SweepOptions,
  topMaterial?: Material,
): TriMesh {
  const b = Math.max(0, topWidth) / 2;
  const d = Math.max(1, height);
  const c = b + d / Math.max(0.01, slope);
  const edges: (Material | undefined)[] = [undefined, undefined, topMaterial, undefined];
  return sweepPolygon(
    path,
    [new Vec2(-c, -d), new Vec2(c, -d), new Vec2(b, 0), new Vec2(-b, 0)],
    material,
    doubled,
    options,
    topMaterial ? edges : undefined,
  );
}

/** Sweeps a polygon with caps; an edge material given for point k colours the edge from k to k + 1. */
export function sweepPolygon(
  path: Path3D,
  points: readonly Vec2Like[],
  material: Material,
  doubled: boolean,
  options?: SweepOptions,
  edgeMaterials?: readonly (Material | undefined)[],
): TriMesh {
  const list: Vec2[] = [];
  const overrides: (PointOverride | undefined)[] = [];
  points.forEach((p, k) => {
    const m = edgeMaterials?.[k];
    list.push(new Vec2(p.x, p.y));
    overrides.push(doubled ? undefined : m ? { material: m } : undefined);
    if (doubled) {
      list.push(new Vec2(p.x, p.y));
      overrides.push(m ? { material: m } : undefined);
    }
  });
  const o = fixedOptions(material, options);
  if (edgeMaterials) o.pointOverrides = overrides;
  return sweepProfile(new PolygonPath([list], true), path, o);
}
