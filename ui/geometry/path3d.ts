// 3D centre lines with stations, up vectors and end tangents, and the queries
// on them: poses along the line, tangents, sub-paths, the point nearest to a
// ray and curvature samples.

import {
  AXIS_X,
  AXIS_Z,
  Vec3,
  makeVec3,
  vec3Cross,
  vec3Dot,
  vec3Length,
  vec3Normalize,
  type Vec3Like,
} from './vec3';
import { Matrix4, matrix4TransformPoint, matrix4TransformVector } from './matrix';
import { Pose } from './pose';
import { Ray3, closestPointOnSegmentToRay, distanceToRayLine } from './ray';
import { smoothTwice } from './profile-smoothing';

const v3 = (x: number, y: number, z: number): Vec3 => makeVec3(x, y, z);
const sub3 = (a: Vec3Like, b: Vec3Like): Vec3 => v3(a.x - b.x, a.y - b.y, a.z - b.z);
const add3 = (a: Vec3Like, b: Vec3Like): Vec3 => v3(a.x + b.x, a.y + b.y, a.z + b.z);
const scale3 = (a: Vec3Like, s: number): Vec3 => v3(a.x * s, a.y * s, a.z * s);
const lerp3 = (a: Vec3Like, b: Vec3Like, t: number): Vec3 =>
  v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
const dist3 = (a: Vec3Like, b: Vec3Like): number => Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);
const copy3 = (a: Vec3Like): Vec3 => v3(a.x, a.y, a.z);
const dir3 = (from: Vec3Like, to: Vec3Like): Vec3 => vec3Normalize(sub3(to, from));

export interface Path3DOptions {
  hasUpVectors?: boolean;
  up?: Vec3Like;
  startTangent?: Vec3Like | null;
  endTangent?: Vec3Like | null;
}

export class Path3D {
  points: Vec3[] = [];
  stations: number[] = [];
  length = 0;
  defaultUp: Vec3;
  hasUpVectors: boolean;
  upVectors: Vec3[] = [];
  startTangent: Vec3 | null;
  endTangent: Vec3 | null;

  constructor(options: Path3DOptions = {}) {
    this.hasUpVectors = !!options.hasUpVectors;
    this.defaultUp = options.up ? vec3Normalize(options.up) : copy3(AXIS_Z);
    this.startTangent = options.startTangent ? vec3Normalize(options.startTangent) : null;
    this.endTangent = options.endTangent ? vec3Normalize(options.endTangent) : null;
  }

  options(): Path3DOptions {
    return {
      hasUpVectors: this.hasUpVectors,
      up: this.defaultUp,
      startTangent: this.startTangent,
      endTangent: this.endTangent,
    };
  }

  /** Appends p itself (not a copy). */
  addPoint(p: Vec3, up?: Vec3Like): this {
    const n = this.points.length;
    if (n > 0) this.length += dist3(this.points[n - 1], p);
    this.points.push(p);
    this.stations.push(this.length);
    if (this.hasUpVectors) this.upVectors.push(copy3(up ?? this.defaultUp));
    return this;
  }

  poseAt(s: number, fromEnd = false): Pose {
    if (fromEnd) s = this.length - s;
    const pts = this.points;
    const n = pts.length;
    let position: Vec3;
    let dir: Vec3;
    let up: Vec3;
    const hasUps = this.hasUpVectors && this.upVectors.length === n;
    if (n < 2) {
      return new Pose(v3(0, 0, 0), fromEnd ? scale3(AXIS_X, -1) : AXIS_X, this.defaultUp);
    }
    if (s < 0) {
      dir = this.startTangent ? copy3(this.startTangent) : dir3(pts[0], pts[1]);
      position = add3(pts[0], scale3(dir, s));
      up = hasUps ? copy3(this.upVectors[0]) : copy3(this.defaultUp);
    } else if (s >= this.length) {
      dir = this.endTangent ? copy3(this.endTangent) : dir3(pts[n - 2], pts[n - 1]);
      position = add3(pts[n - 1], scale3(dir, s - this.length));
      up = hasUps ? copy3(this.upVectors[n - 1]) : copy3(this.defaultUp);
    } else {
      let f = 0;
      while (f < n - 1 && !(this.stations[f] > s)) f++;
      const c = Math.max(0, f - 1);
      // The position lies on the segment; a start tangent only sets the direction at station 0.
      const along = dir3(pts[c], pts[f]);
      position = add3(pts[f], scale3(along, s - this.stations[f]));
      dir = s === 0 && c === 0 && this.startTangent ? copy3(this.startTangent) : along;
      if (hasUps) {
        const span = this.stations[f] - this.stations[c];
        const t = span > 0 ? (s - this.stations[c]) / span : 0;
        up = vec3Normalize(lerp3(this.upVectors[c], this.upVectors[f], t));
      } else {
        up = copy3(this.defaultUp);
      }
    }
    return new Pose(position, fromEnd ? scale3(dir, -1) : dir, up);
  }

  clone(): Path3D {
    return new Path3D().copyFrom(this);
  }

  copyFrom(other: Path3D): this {
    this.points = other.points.map(copy3);
    this.stations = other.stations.slice();
    this.length = other.length;
    this.defaultUp = copy3(other.defaultUp);
    this.hasUpVectors = other.hasUpVectors;
    this.upVectors = other.hasUpVectors
      ? other.points.map((_, i) => copy3(other.upVectors[i] ?? other.defaultUp))
      : [];
    this.startTangent = other.startTangent ? copy3(other.startTangent) : null;
    this.endTangent = other.endTangent ? copy3(other.endTangent) : null;
    return this;
  }

  transform(m: Matrix4): Path3D {
    const out = transformPath3DKeepStations(this, m);
    recomputeStations(out);
    return out;
  }
}

/** Cumulative lengths from the points, after the points changed. */
export function recomputeStations(path: Path3D): void {
  path.length = 0;
  path.stations = path.points.map((p, i) => {
    if (i > 0) path.length += dist3(path.points[i - 1], p);
    return path.length;
  });
}

export function transformPath3DKeepStations(path: Path3D, m: Matrix4): Path3D {
  const tv = (d: Vec3Like): Vec3 => vec3Normalize(matrix4TransformVector(m, d));
  const out = new Path3D({
    hasUpVectors: path.hasUpVectors,
    up: tv(path.defaultUp),
    startTangent: path.startTangent ? tv(path.startTangent) : null,
    endTangent: path.endTangent ? tv(path.endTangent) : null,
  });
  out.points = path.points.map((p) => matrix4TransformPoint(m, p));
  out.stations = path.stations.slice();
  out.length = path.length;
  out.upVectors = path.hasUpVectors ? path.upVectors.map(tv) : [];
  return out;
}

export function withoutUpVectors(path: Path3D): Path3D {
  if (!path.hasUpVectors) return path;
  const out = new Path3D({
    up: path.defaultUp,
    startTangent: path.startTangent,
    endTangent: path.endTangent,
  });
  for (const p of path.points) out.addPoint(copy3(p));
  return out;
}

export function maxPathHeight(paths: Path3D[]): number {
  let h = -Infinity;
  for (const p of paths) for (const q of p.points) if (q.z > h) h = q.z;
  return h;
}

export function planLength(path: Path3D): number {
  let l = 0;
  for (let i = 1; i < path.points.length; i++) {
    const a = path.points[i - 1];
    const b = path.points[i];
    l += Math.hypot(b.x - a.x, b.y - a.y);
  }
  return l;
}

export function polylineDirectionAt(points: Vec3Like[], i: number): Vec3 {
  const n = points.length;
  if (n < 2) return copy3(AXIS_X);
  if (i >= n - 1) return dir3(points[n - 2], points[n - 1]);
  return dir3(points[i], points[i + 1]);
}

export function vertexTangent(points: Vec3Like[], i: number): Vec3 {
  const n = points.length;
  const prev = points[Math.max(0, i - 1)];
  const cur = points[i];
  const next = points[Math.min(n - 1, i + 1)];
  const e = sub3(cur, prev);
  const a = sub3(next, cur);
  const le = vec3Length(e);
  const la = vec3Length(a);
  if (le === 0 || la === 0) return dir3(prev, next);
  return vec3Normalize(add3(scale3(e, la / le), scale3(a, le / la)));
}

export function polylineTangents(
  points: Vec3Like[],
  startTangent?: Vec3Like | null,
  endTangent?: Vec3Like | null,
): Vec3[] {
  const n = points.length;
  if (n === 0) return [];
  if (n === 1) return [startTangent ? vec3Normalize(startTangent) : copy3(AXIS_X)];
  let st = startTangent ? vec3Normalize(startTangent) : null;
  let et = endTangent ? vec3Normalize(endTangent) : null;
  if (!st && !et && n > 3 && dist3(points[0], points[n - 1]) <= 1e-5) {
    const t = vertexTangent([points[n - 2], points[0], points[1]], 1);
    st = t;
    et = copy3(t);
  }
  const corners: number[] = [0];
  for (let i = 1; i < n - 1; i++) {
    const inc = sub3(points[i], points[i - 1]);
    const out = sub3(points[i + 1], points[i]);
    const straight =
      vec3Dot(inc, out) > 0 &&
      vec3Length(vec3Cross(inc, out)) <= 1e-9 * vec3Length(inc) * vec3Length(out);
    if (!straight) corners.push(i);
  }
  corners.push(n - 1);
  const cornerPoints = corners.map((i) => points[i]);
  const cornerTangents = corners.map((_, k) => vertexTangent(cornerPoints, k));
  if (st) cornerTangents[0] = st;
  if (et) cornerTangents[corners.length - 1] = et;
  const out: Vec3[] = new Array(n);
  for (let k = 0; k < corners.length; k++) out[corners[k]] = cornerTangents[k];
  for (let k = 0; k + 1 < corners.length; k++) {
    const i0 = corners[k];
    const i1 = corners[k + 1];
    const span = dist3(points[i0], points[i1]);
    for (let i = i0 + 1; i < i1; i++) {
      const d = span > 0 ? dist3(points[i0], points[i]) / span : 0;
      out[i] = vec3Normalize(lerp3(cornerTangents[k], cornerTangents[k + 1], d));
    }
  }
  return out;
}

function pointAtStation(path: Path3D, g: number, s: number): { p: Vec3; up?: Vec3 } {
  const s0 = path.stations[g - 1];
  const s1 = path.stations[g];
  const t = s1 > s0 ? (s - s0) / (s1 - s0) : 0;
  const p = lerp3(path.points[g - 1], path.points[g], t);
  if (path.hasUpVectors && path.upVectors.length === path.points.length) {
    return { p, up: vec3Normalize(lerp3(path.upVectors[g - 1], path.upVectors[g], t)) };
  }
  return { p };
}

export function insertStations(path: Path3D, stations: number[], tolerance: number): Path3D {
  const pending = stations
    .filter((s) => s > tolerance && s < path.length - tolerance)
    .sort((a, b) => a - b);
  const out = new Path3D(path.options());
  let k = 0;
  const hasUps = path.hasUpVectors && path.upVectors.length === path.points.length;
  for (let g = 0; g < path.points.length; g++) {
    const sg = path.stations[g];
    while (k < pending.length && pending[k] < sg - tolerance) {
      const s = pending[k++];
      if (g === 0 || Math.abs(s - out.length) <= tolerance) continue;
      const { p, up } = pointAtStation(path, g, s);
      out.addPoint(p, up);
    }
    while (k < pending.length && Math.abs(pending[k] - sg) <= tolerance) k++;
    out.addPoint(copy3(path.points[g]), hasUps ? path.upVectors[g] : undefined);
  }
  return out;
}

export function subPath3D(path: Path3D, from: number, to: number, tolerance: number): Path3D {
  const startPose = path.poseAt(from);
  const endPose = path.poseAt(to);
  const startTangent =
    from <= 1e-9 && path.startTangent
      ? copy3(path.startTangent)
      : path.poseAt(Math.min(path.length, from + tolerance)).dir;
  const endTangent =
    to >= path.length - 1e-9 && path.endTangent
      ? copy3(path.endTangent)
      : path.poseAt(Math.max(0, to - tolerance)).dir;
  const out = new Path3D({
    hasUpVectors: path.hasUpVectors,
    up: path.defaultUp,
    startTangent,
    endTangent,
  });
  const hasUps = path.hasUpVectors && path.upVectors.length === path.points.length;
  out.addPoint(startPose.position, startPose.up);
  for (let i = 0; i < path.points.length; i++) {
    const s = path.stations[i];
    if (s > from + tolerance && s < to - tolerance)
      out.addPoint(copy3(path.points[i]), hasUps ? path.upVectors[i] : undefined);
  }
  out.addPoint(endPose.position, endPose.up);
  return out;
}

export interface PathRayHit {
  point: Vec3;
  distance: number;
  station: number;
}

export function closestPointOnPathToRay(path: Path3D, ray: Ray3): PathRayHit | null {
  const pts = path.points;
  if (pts.length === 0) return null;
  if (pts.length === 1)
    return { point: copy3(pts[0]), distance: distanceToRayLine(ray, pts[0]), station: 0 };
  let best: PathRayHit | null = null;
  for (let i = 0; i + 1 < pts.length; i++) {
    const point = closestPointOnSegmentToRay(ray, pts[i], pts[i + 1]);
    const distance = distanceToRayLine(ray, point);
    if (!best || distance < best.distance) {
      best = { point, distance, station: path.stations[i] + dist3(pts[i], point) };
    }
  }
  return best;
}

export function curvatureSamples(path: Path3D, step: number, smoothing = 0): number[] {
  const pts = path.points;
  const m = pts.length;
  const vals = new Array<number>(m).fill(0);
  for (let i = 1; i < m - 1; i++) {
    const kx = pts[i].x - pts[i - 1].x;
    const ky = pts[i].y - pts[i - 1].y;
    const lx = pts[i + 1].x - pts[i].x;
    const ly = pts[i + 1].y - pts[i].y;
    const prod = Math.hypot(kx, ky) * Math.hypot(lx, ly) * Math.hypot(kx + lx, ky + ly);
    vals[i] = prod < 1e-18 ? 0 : (2 * (kx * ly - ky * lx)) / prod;
  }
  if (m >= 3) {
    vals[0] = vals[1];
    vals[m - 1] = vals[m - 2];
  }
  const L = path.length;
  const n = Math.max(1, Math.round(L / step));
  const out: number[] = [];
  let j = 0;
  for (let i = 0; i <= n; i++) {
    const s = (i * L) / n;
    if (m === 0) {
      out.push(0);
      continue;
    }
    while (j < m - 2 && path.stations[j + 1] < s) j++;
    const s0 = path.stations[j];
    const s1 = path.stations[Math.min(j + 1, m - 1)];
    const t = s1 > s0 ? Math.min(1, Math.max(0, (s - s0) / (s1 - s0))) : 0;
    out.push(vals[j] + (vals[Math.min(j + 1, m - 1)] - vals[j]) * t);
  }
  return smoothing > 0 ? smoothTwice(out, L / n, smoothing) : out;
}
