// Joining and de-duplication of centre lines along a network: ends snapped
// together, paths concatenated and extended, and parts of shorter paths that
// run along longer ones cut away.

import { Vec3, makeVec3, vec3Dot, vec3Normalize, type Vec3Like } from './vec3';
import { Path3D, recomputeStations, subPath3D } from './path3d';

const v3 = (x: number, y: number, z: number): Vec3 => makeVec3(x, y, z);
const sub3 = (a: Vec3Like, b: Vec3Like): Vec3 => v3(a.x - b.x, a.y - b.y, a.z - b.z);
const add3 = (a: Vec3Like, b: Vec3Like): Vec3 => v3(a.x + b.x, a.y + b.y, a.z + b.z);
const scale3 = (a: Vec3Like, s: number): Vec3 => v3(a.x * s, a.y * s, a.z * s);
const dist3 = (a: Vec3Like, b: Vec3Like): number => Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);
const copy3 = (a: Vec3Like): Vec3 => v3(a.x, a.y, a.z);
const dir3 = (from: Vec3Like, to: Vec3Like): Vec3 => vec3Normalize(sub3(to, from));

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
