// Every hit of a ray with the triangles of a ray caster, in no particular
// order: for callers that need all crossings (parity and winding votes)
// rather than the nearest one. The same triangle test as castRay, walked
// with an explicit stack instead of a lazily sorted traversal, so that a
// cast allocates nothing per node.

import type { BvhNode } from './bvh';
import type { RayHit, TriangleRayCaster } from './bvh';
import { RAY_CASTER_MIN_DET } from './tolerances';
import type { Box3 } from './box';
import type { Vec3Like } from './vec3';

/** The ray (origin o, direction d) meets the box, ahead of its origin (slab test, inclusive). */
function rayMeetsBox(b: Box3, ox: number, oy: number, oz: number, ix: number, iy: number, iz: number): boolean {
  const lo = b.lower;
  const hi = b.higher;
  return rayMeetsNumbers(lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, ox, oy, oz, ix, iy, iz);
}

function rayMeetsNumbers(
  lx: number,
  ly: number,
  lz: number,
  hx: number,
  hy: number,
  hz: number,
  ox: number,
  oy: number,
  oz: number,
  ix: number,
  iy: number,
  iz: number,
): boolean {
  // The three slabs in turn, written out: this runs for every node a ray is tested against.
  let t0 = -Infinity;
  let t1 = Infinity;
  if (!Number.isFinite(ix)) {
    if (ox < lx || ox > hx) return false;
  } else {
    let a = (lx - ox) * ix;
    let c = (hx - ox) * ix;
    if (a > c) {
      const s = a;
      a = c;
      c = s;
    }
    if (a > t0) t0 = a;
    if (c < t1) t1 = c;
  }
  if (!Number.isFinite(iy)) {
    if (oy < ly || oy > hy) return false;
  } else {
    let a = (ly - oy) * iy;
    let c = (hy - oy) * iy;
    if (a > c) {
      const s = a;
      a = c;
      c = s;
    }
    if (a > t0) t0 = a;
    if (c < t1) t1 = c;
  }
  if (!Number.isFinite(iz)) {
    if (oz < lz || oz > hz) return false;
  } else {
    let a = (lz - oz) * iz;
    let c = (hz - oz) * iz;
    if (a > c) {
      const s = a;
      a = c;
      c = s;
    }
    if (a > t0) t0 = a;
    if (c < t1) t1 = c;
  }
  return t1 >= 0 && t0 <= t1;
}

/**
 * Calls back for every hit with t > 0, in no particular order; stops when the
 * callback returns true. The hit record is reused between calls.
 */
export function forEachRayHit(
  caster: TriangleRayCaster,
  origin: Vec3Like,
  dir: Vec3Like,
  callback: (hit: RayHit) => boolean | void,
): void {
  const c = caster.coordinates;
  const inv = caster.invDoubleArea;
  const hit = caster.hit;
  const ox = origin.x, oy = origin.y, oz = origin.z;
  const dx = dir.x, dy = dir.y, dz = dir.z;
  const ix = 1 / dx, iy = 1 / dy, iz = 1 / dz;
  const test = (tri: number): boolean => {
    const k = 9 * tri;
    const ax = c[k], ay = c[k + 1], az = c[k + 2];
    const e1x = c[k + 3] - ax, e1y = c[k + 4] - ay, e1z = c[k + 5] - az;
    const e2x = c[k + 6] - ax, e2y = c[k + 7] - ay, e2z = c[k + 8] - az;
    const px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
    const det = e1x * px + e1y * py + e1z * pz;
    const normalizedDet = Math.abs(det) * inv[tri];
    if (!(normalizedDet >= RAY_CASTER_MIN_DET)) return false;
    const sx = ox - ax, sy = oy - ay, sz = oz - az;
    const u = (sx * px + sy * py + sz * pz) / det;
    if (u < 0 || u > 1) return false;
    const qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
    const v = (dx * qx + dy * qy + dz * qz) / det;
    if (v < 0 || u + v > 1) return false;
    const t = (e2x * qx + e2y * qy + e2z * qz) / det;
    if (!(t > 0)) return false;
    hit.triangle = tri;
    hit.t = t;
    hit.u = u;
    hit.v = v;
    hit.det = det;
    hit.normalizedDet = normalizedDet;
    return callback(hit) === true;
  };
  const root = caster.bvh;
  const extra = root.overflowRecord();
  if (extra && rayMeetsBox(extra.box, ox, oy, oz, ix, iy, iz)) for (const tri of extra.content) if (test(tri)) return;
  const lay = root.walkLayout();
  if (lay) {
    // The same nodes as the walk below, over the tree's arrays.
    const nb = lay.nodeBoxes;
    const after = lay.after;
    const items = lay.items;
    for (let i = 0; i < lay.count; ) {
      const o = 6 * i;
      if (!rayMeetsNumbers(nb[o], nb[o + 1], nb[o + 2], nb[o + 3], nb[o + 4], nb[o + 5], ox, oy, oz, ix, iy, iz)) {
        i = after[i];
        continue;
      }
      for (let k = lay.start[i], e = lay.end[i]; k < e; k++) if (test(items[k])) return;
      i++;
    }
    return;
  }
  const stack: BvhNode<number>[] = [root];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (!rayMeetsBox(node.box, ox, oy, oz, ix, iy, iz)) continue;
    for (const tri of node.content) if (test(tri)) return;
    const l = node.left;
    const r = node.right;
    if (r) stack.push(r);
    if (l) stack.push(l);
  }
}

/** What rayCrossings counts: the hits, and the hits leaving (det < 0) less those entering. */
export interface RayCrossings {
  hits: number;
  winding: number;
}

/** Not a hit. */
const MISS = 0;
/** A hit that is too grazing or too near an edge to count. */
const UNRELIABLE = 2;

/**
 * forEachRayHit's test of one triangle, with the reliability of a hit: MISS,
 * UNRELIABLE, or the sign counted for the winding (1 leaving, -1 entering).
 */
function crossingOf(
  c: Float64Array,
  inv: Float64Array,
  tri: number,
  ox: number,
  oy: number,
  oz: number,
  dx: number,
  dy: number,
  dz: number,
  minCosine: number,
  minWeight: number,
): number {
  const k = 9 * tri;
  const ax = c[k], ay = c[k + 1], az = c[k + 2];
  const e1x = c[k + 3] - ax, e1y = c[k + 4] - ay, e1z = c[k + 5] - az;
  const e2x = c[k + 6] - ax, e2y = c[k + 7] - ay, e2z = c[k + 8] - az;
  const px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
  const det = e1x * px + e1y * py + e1z * pz;
  const normalizedDet = Math.abs(det) * inv[tri];
  if (!(normalizedDet >= RAY_CASTER_MIN_DET)) return MISS;
  const sx = ox - ax, sy = oy - ay, sz = oz - az;
  const u = (sx * px + sy * py + sz * pz) / det;
  if (u < 0 || u > 1) return MISS;
  const qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
  const v = (dx * qx + dy * qy + dz * qz) / det;
  if (v < 0 || u + v > 1) return MISS;
  const t = (e2x * qx + e2y * qy + e2z * qz) / det;
  if (!(t > 0)) return MISS;
  if (normalizedDet < minCosine || u < minWeight || v < minWeight || 1 - u - v < minWeight) return UNRELIABLE;
  return det < 0 ? 1 : -1;
}

/**
 * The hits with t > 0 that forEachRayHit gives, counted without a callback:
 * false as soon as one is unreliable (its normalized determinant below
 * minCosine, or a barycentric weight below minWeight), else true with the
 * counts in out. The counts do not depend on the order of the hits.
 */
export function rayCrossings(
  caster: TriangleRayCaster,
  origin: Vec3Like,
  dir: Vec3Like,
  minCosine: number,
  minWeight: number,
  out: RayCrossings,
): boolean {
  out.hits = 0;
  out.winding = 0;
  const root = caster.bvh;
  const lay = root.walkLayout();
  if (!lay) {
    let reliable = true;
    forEachRayHit(caster, origin, dir, (hit) => {
      const w = 1 - hit.u - hit.v;
      if (hit.normalizedDet < minCosine || hit.u < minWeight || hit.v < minWeight || w < minWeight) {
        reliable = false;
        return true;
      }
      out.hits++;
      out.winding += hit.det < 0 ? 1 : -1;
      return false;
    });
    return reliable;
  }
  const c = caster.coordinates;
  const inv = caster.invDoubleArea;
  const ox = origin.x, oy = origin.y, oz = origin.z;
  const dx = dir.x, dy = dir.y, dz = dir.z;
  const ix = 1 / dx, iy = 1 / dy, iz = 1 / dz;
  let hits = 0;
  let winding = 0;
  const extra = root.overflowRecord();
  if (extra && rayMeetsBox(extra.box, ox, oy, oz, ix, iy, iz))
    for (const tri of extra.content) {
      const s = crossingOf(c, inv, tri, ox, oy, oz, dx, dy, dz, minCosine, minWeight);
      if (s === MISS) continue;
      if (s === UNRELIABLE) return false;
      hits++;
      winding += s;
    }
  const nb = lay.nodeBoxes;
  const after = lay.after;
  const items = lay.items;
  for (let i = 0; i < lay.count; ) {
    const o = 6 * i;
    if (!rayMeetsNumbers(nb[o], nb[o + 1], nb[o + 2], nb[o + 3], nb[o + 4], nb[o + 5], ox, oy, oz, ix, iy, iz)) {
      i = after[i];
      continue;
    }
    for (let k = lay.start[i], e = lay.end[i]; k < e; k++) {
      const s = crossingOf(c, inv, items[k], ox, oy, oz, dx, dy, dz, minCosine, minWeight);
      if (s === MISS) continue;
      if (s === UNRELIABLE) return false;
      hits++;
      winding += s;
    }
    i++;
  }
  out.hits = hits;
  out.winding = winding;
  return true;
}
