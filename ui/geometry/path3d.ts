// 3D centre lines with stations, up vectors and end tangents; height and roll
// profiles between two end conditions with their plan-file texts; joining and
// de-duplication of centre lines along a network; smoothing of sampled
// profiles.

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
import { Matrix4, matrix4AxisAngle, matrix4TransformPoint, matrix4TransformVector } from './matrix';
import { Pose } from './pose';
import { Ray3, closestPointOnSegmentToRay, distanceToRayLine } from './ray';
import { formatNumber } from './scalar';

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

function recomputeStations(path: Path3D): void {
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

// ---------------------------------------------------------------------------
// Joining centre lines

interface PathEnd {
  path: number;
  end: 0 | 1;
}

interface JoinNode {
  position: Vec3;
  ends: PathEnd[];
}

function endPoint(p: Path3D, end: 0 | 1): Vec3 {
  return end === 0 ? p.points[0] : p.points[p.points.length - 1];
}

/** Unit direction leaving the path at one end (out of the path). */
export function outwardEndDirection(p: Path3D, end: 0 | 1): Vec3 {
  const n = p.points.length;
  if (end === 0)
    return p.startTangent ? scale3(p.startTangent, -1) : dir3(p.points[1], p.points[0]);
  return p.endTangent ? copy3(p.endTangent) : dir3(p.points[n - 2], p.points[n - 1]);
}

/** Sets the tangent at one end from an outward direction. */
export function alignEndTangent(p: Path3D, end: 0 | 1, outward: Vec3Like): void {
  if (end === 0) p.startTangent = vec3Normalize(scale3(outward, -1));
  else p.endTangent = vec3Normalize(outward);
}

function setEndPoint(p: Path3D, end: 0 | 1, q: Vec3): void {
  p.points[end === 0 ? 0 : p.points.length - 1] = q;
  recomputeStations(p);
}

/** Moves the ends at shared nodes onto their mean and aligns end tangents that nearly agree. */
export function snapPathEnds(paths: Path3D[], nodes: JoinNode[]): void {
  for (const node of nodes) {
    if (node.ends.length < 2) continue;
    const mean = v3(0, 0, 0);
    for (const e of node.ends) {
      const q = endPoint(paths[e.path], e.end);
      mean.x += q.x;
      mean.y += q.y;
      mean.z += q.z;
    }
    const meanP = scale3(mean, 1 / node.ends.length);
    for (const e of node.ends) setEndPoint(paths[e.path], e.end, copy3(meanP));
    node.position = meanP;
    const dirs = node.ends.map((e) => outwardEndDirection(paths[e.path], e.end));
    let bestGroup: number[] = [];
    let bestSum: Vec3 | null = null;
    for (let i = 0; i < dirs.length; i++) {
      const group: number[] = [];
      const sum = v3(0, 0, 0);
      for (let j = 0; j < dirs.length; j++) {
        const d = vec3Dot(dirs[i], dirs[j]);
        if (Math.abs(d) >= 0.99996) {
          group.push(j);
          const s = d < 0 ? -1 : 1;
          sum.x += dirs[j].x * s;
          sum.y += dirs[j].y * s;
          sum.z += dirs[j].z * s;
        }
      }
      if (group.length > bestGroup.length) {
        bestGroup = group;
        bestSum = sum;
      }
    }
    if (bestGroup.length < 2 || !bestSum) continue;
    const nodeDir = vec3Normalize(bestSum);
    node.ends.forEach((e, i) => {
      const d = vec3Dot(dirs[i], nodeDir);
      if (Math.abs(d) >= 0.99996)
        alignEndTangent(paths[e.path], e.end, scale3(nodeDir, d < 0 ? -1 : 1));
    });
  }
}

/** Concatenates paths (reversed where flagged) with shared joint points once. */
export function concatenatePaths(paths: Path3D[], reversed: boolean[]): Path3D {
  const anyUps = paths.some((p) => p.hasUpVectors);
  const parts = paths.map((p, i) => (reversed[i] ? reversePath3D(p) : p));
  const first = parts[0];
  const last = parts[parts.length - 1];
  const out = new Path3D({
    hasUpVectors: anyUps,
    up: first.defaultUp,
    startTangent: first.startTangent,
    endTangent: last.endTangent,
  });
  for (const part of parts) {
    const hasUps = part.hasUpVectors && part.upVectors.length === part.points.length;
    part.points.forEach((p, i) => {
      if (out.points.length > 0 && i === 0) return;
      out.addPoint(copy3(p), hasUps ? part.upVectors[i] : part.defaultUp);
    });
  }
  return out;
}

function reversePath3D(p: Path3D): Path3D {
  const out = new Path3D({
    hasUpVectors: p.hasUpVectors,
    up: p.defaultUp,
    startTangent: p.endTangent ? scale3(p.endTangent, -1) : null,
    endTangent: p.startTangent ? scale3(p.startTangent, -1) : null,
  });
  const hasUps = p.hasUpVectors && p.upVectors.length === p.points.length;
  for (let i = p.points.length - 1; i >= 0; i--)
    out.addPoint(copy3(p.points[i]), hasUps ? p.upVectors[i] : undefined);
  return out;
}

/** The path lengthened by d along its end tangent at the start and/or the end. */
export function extendPath(p: Path3D, atStart: boolean, atEnd: boolean, d: number): Path3D {
  const hasUps = p.hasUpVectors && p.upVectors.length === p.points.length;
  const out = new Path3D(p.options());
  const n = p.points.length;
  if (atStart) {
    const dir = outwardEndDirection(p, 0);
    out.addPoint(add3(p.points[0], scale3(dir, d)), hasUps ? p.upVectors[0] : undefined);
  }
  p.points.forEach((q, i) => out.addPoint(copy3(q), hasUps ? p.upVectors[i] : undefined));
  if (atEnd) {
    const dir = outwardEndDirection(p, 1);
    out.addPoint(add3(p.points[n - 1], scale3(dir, d)), hasUps ? p.upVectors[n - 1] : undefined);
  }
  return out;
}

/** Chains of paths joined where exactly two ends meet and the route continues forward. */
export function joinPaths(input: Path3D[], tolerance = 1, overlap = 0): Path3D[] {
  const paths = input.filter((p) => p.points.length >= 2).map((p) => p.clone());
  if (paths.length <= 1) return paths;
  let shortest = Infinity;
  for (const p of paths) if (p.length > 0 && p.length < shortest) shortest = p.length;
  if (Number.isFinite(shortest)) tolerance = Math.min(tolerance, 0.25 * shortest);

  const nodes: JoinNode[] = [];
  const nodeOf: number[][] = paths.map(() => [-1, -1]);
  paths.forEach((p, i) => {
    for (const end of [0, 1] as const) {
      const q = endPoint(p, end);
      let k = nodes.findIndex((n) => dist3(n.position, q) <= tolerance);
      if (k < 0) {
        k = nodes.length;
        nodes.push({ position: copy3(q), ends: [] });
      }
      nodes[k].ends.push({ path: i, end });
      nodeOf[i][end] = k;
    }
  });
  snapPathEnds(paths, nodes);

  const startDir = (p: Path3D, rev: boolean): Vec3 => {
    const n = p.points.length;
    return rev ? dir3(p.points[n - 1], p.points[n - 2]) : dir3(p.points[0], p.points[1]);
  };
  const endDir = (p: Path3D, rev: boolean): Vec3 => {
    const n = p.points.length;
    return rev ? dir3(p.points[1], p.points[0]) : dir3(p.points[n - 2], p.points[n - 1]);
  };

  const taken = new Array<boolean>(paths.length).fill(false);
  const result: Path3D[] = [];
  for (let i = 0; i < paths.length; i++) {
    if (taken[i]) continue;
    taken[i] = true;
    const chain: number[] = [i];
    const rev: boolean[] = [false];
    // Forward from the end node.
    for (;;) {
      const li = chain[chain.length - 1];
      const lr = rev[rev.length - 1];
      const node = nodes[nodeOf[li][lr ? 0 : 1]];
      if (node.ends.length !== 2) break;
      const other = node.ends.find((e) => !(e.path === li && e.end === (lr ? 0 : 1)));
      if (!other || taken[other.path]) break;
      const r = other.end === 1;
      if (vec3Dot(endDir(paths[li], lr), startDir(paths[other.path], r)) <= 0) break;
      taken[other.path] = true;
      chain.push(other.path);
      rev.push(r);
    }
    // Backward from the start node.
    for (;;) {
      const fi = chain[0];
      const fr = rev[0];
      const node = nodes[nodeOf[fi][fr ? 1 : 0]];
      if (node.ends.length !== 2) break;
      const other = node.ends.find((e) => !(e.path === fi && e.end === (fr ? 1 : 0)));
      if (!other || taken[other.path]) break;
      const r = other.end === 0;
      if (vec3Dot(endDir(paths[other.path], r), startDir(paths[fi], fr)) <= 0) break;
      taken[other.path] = true;
      chain.unshift(other.path);
      rev.unshift(r);
    }
    let joined =
      chain.length === 1 && !rev[0]
        ? paths[chain[0]].clone()
        : concatenatePaths(
            chain.map((k) => paths[k]),
            rev,
          );
    if (overlap > 0) {
      const startNode = nodeOf[chain[0]][rev[0] ? 1 : 0];
      const endNode = nodeOf[chain[chain.length - 1]][rev[rev.length - 1] ? 0 : 1];
      if (startNode !== endNode) {
        const leaves = (nodeIndex: number, outward: Vec3): boolean =>
          nodes[nodeIndex].ends.some((e) => {
            if (chain.includes(e.path)) return false;
            return vec3Dot(outwardEndDirection(paths[e.path], e.end), outward) < 0;
          });
        const atStart = leaves(startNode, outwardEndDirection(joined, 0));
        const atEnd = leaves(endNode, outwardEndDirection(joined, 1));
        if (atStart || atEnd) joined = extendPath(joined, atStart, atEnd, overlap);
      }
    }
    result.push(joined);
  }
  return result;
}

/** Cuts away the parts of shorter paths that run within tolerance of longer ones. */
export function trimOverlappingPaths(paths: Path3D[], tol: number, overlap: number): Path3D[] {
  const order = paths.slice().sort((a, b) => b.length - a.length);
  const cell = Math.max(10 * tol, overlap, 1);
  const grid = new Map<string, [Vec3, Vec3][]>();
  const key = (i: number, j: number, k: number): string => i + ',' + j + ',' + k;
  const register = (p: Path3D): void => {
    for (let i = 0; i + 1 < p.points.length; i++) {
      const a = p.points[i];
      const b = p.points[i + 1];
      const lo = [Math.min(a.x, b.x) - tol, Math.min(a.y, b.y) - tol, Math.min(a.z, b.z) - tol].map(
        (x) => Math.floor(x / cell),
      );
      const hi = [Math.max(a.x, b.x) + tol, Math.max(a.y, b.y) + tol, Math.max(a.z, b.z) + tol].map(
        (x) => Math.floor(x / cell),
      );
      for (let x = lo[0]; x <= hi[0]; x++)
        for (let y = lo[1]; y <= hi[1]; y++)
          for (let z = lo[2]; z <= hi[2]; z++) {
            const k = key(x, y, z);
            let list = grid.get(k);
            if (!list) grid.set(k, (list = []));
            list.push([a, b]);
          }
    }
  };
  const covered = (q: Vec3): boolean => {
    const list = grid.get(
      key(Math.floor(q.x / cell), Math.floor(q.y / cell), Math.floor(q.z / cell)),
    );
    if (!list) return false;
    for (const [a, b] of list) {
      const ab = sub3(b, a);
      const l2 = vec3Dot(ab, ab);
      const t = l2 > 0 ? Math.min(1, Math.max(0, vec3Dot(sub3(q, a), ab) / l2)) : 0;
      if (dist3(add3(a, scale3(ab, t)), q) <= tol) return true;
    }
    return false;
  };
  const out: Path3D[] = [];
  const keep = (p: Path3D, from: number, to: number): void => {
    const snap = (s: number): number => {
      let best = s;
      let bestD = tol;
      for (const st of p.stations) {
        const d = Math.abs(st - s);
        if (d <= bestD) {
          bestD = d;
          best = st;
        }
      }
      return best;
    };
    from = snap(from);
    to = snap(to);
    if (to - from <= overlap || p.points.length < 2) return;
    const piece = subPath3D(p, from, to, 0.01 * tol);
    register(piece);
    out.push(piece);
  };
  order.forEach((p, idx) => {
    if (idx === 0 || p.points.length < 2) {
      keep(p, 0, p.length);
      return;
    }
    const step = Math.max(tol, overlap / 2, 0.25);
    const n = Math.max(2, Math.ceil(p.length / step) + 1);
    let runStart = -1;
    const runs: [number, number][] = [];
    for (let i = 0; i <= n; i++) {
      const s = (i * p.length) / n;
      const c = covered(p.poseAt(s).position);
      if (!c && runStart < 0) runStart = i;
      if ((c || i === n) && runStart >= 0) {
        const endIdx = c ? i - 1 : i;
        runs.push([(runStart * p.length) / n, (endIdx * p.length) / n]);
        runStart = -1;
      }
    }
    for (const [a, b] of runs)
      keep(p, Math.max(0, a - overlap), b >= p.length ? p.length : Math.min(p.length, b + overlap));
  });
  return out;
}

export function mergeCenterlines(groups: Path3D[][], tolerance: number, overlap: number): Path3D[] {
  const pieces: Path3D[] = [];
  for (const g of groups) pieces.push(...trimOverlappingPaths(g, tolerance, overlap));
  return joinPaths(pieces, tolerance, overlap);
}

export function mergeToleranceForScale(scale?: number): number {
  const s = scale === undefined || scale === 0 ? 1 : scale;
  return 100 / Math.max(1e-6, s);
}

export function mergeOverlapForHalfWidth(halfWidth: number): number {
  return Math.abs(halfWidth) * 0.015;
}

/** Continuous centre lines for structures built along routes, at a plan scale and structure half width. */
export function joinRoutePaths(groups: Path3D[][], scale: number, halfWidth: number): Path3D[] {
  return mergeCenterlines(
    groups,
    mergeToleranceForScale(scale),
    mergeOverlapForHalfWidth(halfWidth),
  );
}

// ---------------------------------------------------------------------------
// Elevation and roll profiles

export interface EndCondition {
  z: number;
  slope: number;
  roll: number;
  rollRate: number;
}

export const END_CONDITION_ZERO: Readonly<EndCondition> = Object.freeze({
  z: 0,
  slope: 0,
  roll: 0,
  rollRate: 0,
});
/** tan(80 degrees). */
export const MAX_END_SLOPE = 5.671281819617707;
/** 80 degrees in radians. */
export const MAX_END_ROLL = 1.3962634015954636;

export function isZeroEndCondition(ec?: EndCondition | null): boolean {
  return !ec || (ec.z === 0 && ec.slope === 0 && ec.roll === 0 && ec.rollRate === 0);
}

export function clampEndCondition(ec?: EndCondition | null): EndCondition {
  const e = ec ?? END_CONDITION_ZERO;
  return {
    z: e.z,
    slope: Math.min(MAX_END_SLOPE, Math.max(-MAX_END_SLOPE, e.slope)),
    roll: Math.min(MAX_END_ROLL, Math.max(-MAX_END_ROLL, e.roll)),
    rollRate: e.rollRate,
  };
}

export function hermite(p0: number, m0: number, p1: number, m1: number, t: number): number {
  const t2 = t * t;
  const t3 = t2 * t;
  return (
    (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 + (t3 - t2) * m1
  );
}

export function hermiteDerivative(
  p0: number,
  m0: number,
  p1: number,
  m1: number,
  t: number,
): number {
  const t2 = t * t;
  return (
    (6 * t2 - 6 * t) * p0 +
    (3 * t2 - 4 * t + 1) * m0 +
    (-6 * t2 + 6 * t) * p1 +
    (3 * t2 - 2 * t) * m1
  );
}

export function profileSampleCount(length: number, start: EndCondition, end: EndCondition): number {
  const L = length;
  const d0 = L * start.slope;
  const d1 = L * end.slope;
  const z0 = start.z;
  const z1 = end.z;
  const M = Math.max(
    Math.abs(-6 * z0 - 4 * d0 + 6 * z1 - 2 * d1),
    Math.abs(6 * z0 + 2 * d0 - 6 * z1 + 4 * d1),
  );
  const tol = Math.max(0.001, L * 1e-4);
  const heightTerm = Math.ceil(Math.sqrt(M / (8 * tol)));
  const grade =
    2 * Math.abs(Math.atan(end.slope) - Math.atan(-start.slope)) +
    Math.abs(Math.atan(start.slope)) +
    Math.abs(Math.atan(end.slope));
  const roll =
    2 * Math.abs(end.roll + start.roll) + L * (Math.abs(start.rollRate) + Math.abs(end.rollRate));
  const angleTerm = Math.ceil(Math.max(grade, roll) / ((5 * Math.PI) / 180));
  const n = Math.max(
    2,
    Number.isFinite(heightTerm) ? heightTerm : 256,
    Number.isFinite(angleTerm) ? angleTerm : 256,
  );
  return Math.min(256, n);
}

export function applyElevationProfile(
  path: Path3D,
  start?: EndCondition | null,
  end?: EndCondition | null,
  rollSamples?: number[] | null,
): Path3D {
  if (!path || path.points.length < 2) return path;
  const s0 = clampEndCondition(start);
  const s1 = clampEndCondition(end);
  const samples = rollSamples && rollSamples.length >= 2 ? rollSamples : null;
  const L = path.length;
  if ((isZeroEndCondition(s0) && isZeroEndCondition(s1) && !samples) || L === 0) return path;
  const n = Math.max(profileSampleCount(L, s0, s1), samples ? samples.length - 1 : 0);
  const rollAt = (u: number): number => {
    if (samples) {
      const x = Math.min(1, Math.max(0, u)) * (samples.length - 1);
      const i = Math.min(samples.length - 2, Math.floor(x));
      return samples[i] + (samples[i + 1] - samples[i]) * (x - i);
    }
    return hermite(s0.roll, L * s0.rollRate, s1.roll, L * s1.rollRate, u);
  };
  const all = path.stations.slice();
  for (let i = 1; i < n; i++) all.push((i * L) / n);
  all.sort((a, b) => a - b);
  const stations: number[] = [];
  for (const s of all) {
    if (stations.length > 0 && s - stations[stations.length - 1] <= L * 1e-9) continue;
    stations.push(s);
  }
  const flat: Vec3[] = [];
  const raised: Vec3[] = [];
  let g = 1;
  for (const s of stations) {
    while (g < path.points.length - 1 && path.stations[g] < s) g++;
    const sa = path.stations[g - 1];
    const sb = path.stations[g];
    const t = sb > sa ? Math.min(1, Math.max(0, (s - sa) / (sb - sa))) : 0;
    const p = lerp3(path.points[g - 1], path.points[g], t);
    flat.push(p);
    raised.push(v3(p.x, p.y, p.z + hermite(s0.z, L * s0.slope, s1.z, L * s1.slope, s / L)));
  }
  const m = raised.length;
  const baseStart = path.startTangent ?? dir3(flat[0], flat[1]);
  const baseEnd = path.endTangent ?? dir3(flat[m - 2], flat[m - 1]);
  const startTangent = vec3Normalize(
    add3(baseStart, v3(0, 0, hermiteDerivative(s0.z, L * s0.slope, s1.z, L * s1.slope, 0) / L)),
  );
  const endTangent = vec3Normalize(
    add3(baseEnd, v3(0, 0, hermiteDerivative(s0.z, L * s0.slope, s1.z, L * s1.slope, 1) / L)),
  );
  const out = new Path3D({ hasUpVectors: true, up: AXIS_Z, startTangent, endTangent });
  let prevUp: Vec3 = copy3(AXIS_Z);
  for (let i = 0; i < m; i++) {
    const tangent =
      i === 0 ? startTangent : i === m - 1 ? endTangent : dir3(raised[i], raised[i + 1]);
    let up = sub3(AXIS_Z, scale3(tangent, tangent.z));
    if (vec3Dot(up, up) < 1e-12) up = sub3(prevUp, scale3(tangent, vec3Dot(prevUp, tangent)));
    up = vec3Normalize(up);
    const roll = rollAt(stations[i] / L);
    up = vec3Normalize(matrix4TransformVector(matrix4AxisAngle(tangent, -roll), up));
    prevUp = up;
    out.addPoint(raised[i], up);
  }
  return out;
}

export function needsSampledProfile(values: number[], length: number): boolean {
  const n = values.length;
  if (n < 3 || !(length > 0)) return false;
  const spacing = length / (n - 1);
  const m0 = ((values[1] - values[0]) / spacing) * length;
  const m1 = ((values[n - 1] - values[n - 2]) / spacing) * length;
  for (let i = 0; i < n; i++) {
    const h = hermite(values[0], m0, values[n - 1], m1, i / (n - 1));
    if (Math.abs(values[i] - h) > 0.002) return true;
  }
  return false;
}

export function formatEndConditions(map?: Map<string, EndCondition> | null): string {
  if (!map) return '';
  const parts: string[] = [];
  for (const [key, ec] of map) {
    if (isZeroEndCondition(ec)) continue;
    parts.push(
      key + ':' + [ec.z, ec.slope, ec.roll, ec.rollRate].map((x) => formatNumber(x, 10)).join(','),
    );
  }
  return parts.join(' ');
}

function parseKeyed(text: string | null | undefined): [string, number[]][] {
  const out: [string, number[]][] = [];
  for (const part of (text ?? '').split(' ')) {
    if (part.length === 0) continue;
    const colon = part.indexOf(':');
    if (colon <= 0) continue;
    const nums = part
      .slice(colon + 1)
      .split(',')
      .map((t) => {
        const x = parseFloat(t);
        return Number.isFinite(x) ? x : 0;
      });
    out.push([part.slice(0, colon), nums]);
  }
  return out;
}

export function parseEndConditions(text: string | null | undefined): Map<string, EndCondition> {
  const map = new Map<string, EndCondition>();
  for (const [key, nums] of parseKeyed(text)) {
    map.set(key, {
      z: nums[0] ?? 0,
      slope: nums[1] ?? 0,
      roll: nums[2] ?? 0,
      rollRate: nums[3] ?? 0,
    });
  }
  return map;
}

export function formatRollSamples(map?: Map<string, number[]> | null): string {
  if (!map) return '';
  const parts: string[] = [];
  for (const [key, list] of map) {
    if (!list || list.length < 2) continue;
    parts.push(key + ':' + list.map((x) => formatNumber(x, 6)).join(','));
  }
  return parts.join(' ');
}

export function parseRollSamples(text: string | null | undefined): Map<string, number[]> {
  const map = new Map<string, number[]>();
  for (const [key, nums] of parseKeyed(text)) if (nums.length >= 2) map.set(key, nums);
  return map;
}

// ---------------------------------------------------------------------------
// Smoothing of sampled profiles

function limitOpen(values: number[], maxDiff: number): number[] {
  const out = values.slice();
  for (let sweep = 0; sweep < 8; sweep++) {
    let changed = false;
    for (let i = 1; i < out.length; i++) {
      if (out[i] > out[i - 1] + maxDiff) {
        out[i] = out[i - 1] + maxDiff;
        changed = true;
      } else if (out[i] < out[i - 1] - maxDiff) {
        out[i] = out[i - 1] - maxDiff;
        changed = true;
      }
    }
    for (let i = out.length - 2; i >= 0; i--) {
      if (out[i] > out[i + 1] + maxDiff) {
        out[i] = out[i + 1] + maxDiff;
        changed = true;
      } else if (out[i] < out[i + 1] - maxDiff) {
        out[i] = out[i + 1] - maxDiff;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return out;
}

function limitClosed(values: number[], maxDiff: number): number[] {
  const pass = (w: number): number[] => {
    const out: number[] = [];
    let prev = w;
    for (const x of values) {
      prev = Math.min(prev + maxDiff, Math.max(prev - maxDiff, x));
      out.push(prev);
    }
    return out;
  };
  let lo = Math.min(...values);
  let hi = Math.max(...values);
  for (let i = 0; i < 64; i++) {
    const w = (lo + hi) / 2;
    const out = pass(w);
    if (out[out.length - 1] < w) hi = w;
    else lo = w;
  }
  return pass((lo + hi) / 2);
}

export function limitSlope(
  values: number[],
  maxSlope: number,
  step: number,
  wrap = false,
): number[] {
  if (values.length < 2 || !(maxSlope > 0) || !(step > 0)) return values.slice();
  const maxDiff = maxSlope * step;
  const run = wrap ? limitClosed : limitOpen;
  const fwd = run(values, maxDiff);
  const bwd = run(values.slice().reverse(), maxDiff).reverse();
  return fwd.map((x, i) => (x + bwd[i]) / 2);
}

export function boxFilter(values: number[], step: number, width: number, wrap = false): number[] {
  const n = values.length;
  const h = Math.floor(width / Math.max(1e-9, step) / 2);
  if (h < 1 || n === 0) return values.slice();
  const at = (i: number): number => {
    if (wrap) return values[((i % n) + n) % n];
    if (i < 0) return -i >= n ? values[n - 1] : values[-i];
    if (i >= n) {
      const j = 2 * (n - 1) - i;
      return j < 0 ? values[0] : values[j];
    }
    return values[i];
  };
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    let s = 0;
    for (let k = -h; k <= h; k++) s += at(i + k);
    out.push(s / (2 * h + 1));
  }
  return out;
}

export function smoothTwice(values: number[], step: number, width: number, wrap = false): number[] {
  return boxFilter(boxFilter(values, step, width, wrap), step, width, wrap);
}
