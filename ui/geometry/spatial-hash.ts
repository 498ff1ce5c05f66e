// 3D spatial hash of points in cubic cells of edge 2 radius. Different cells
// may share a bucket; every lookup compares real distances.

import type { Vec3Like } from './vec3';

/** The bucket key of integer cell coordinates: the same mixing as the native engine's point grid. */
export function spatialHashKey(i: number, j: number, k: number): number {
  return (Math.imul(i | 0, 2376512323 | 0) ^ Math.imul(j | 0, 3625334849 | 0) ^ Math.imul(k | 0, 3407524639 | 0)) & 0x7fffffff;
}

/** The nearest integer, halves going up. */
function nearest(v: number): number {
  return Math.floor(v + 0.5);
}

export class SpatialHash3<T> {
  readonly pointOf: (item: T) => Vec3Like;
  readonly radius: number;
  readonly scale: number;
  readonly radiusSquared: number;
  readonly buckets = new Map<number, T[]>();

  constructor(pointOf: (item: T) => Vec3Like, radius: number) {
    this.pointOf = pointOf;
    this.radius = radius;
    this.scale = 1 / (2 * radius);
    this.radiusSquared = radius * radius;
  }

  private keyOf(p: Vec3Like): number {
    const s = this.scale;
    return spatialHashKey(nearest(p.x * s), nearest(p.y * s), nearest(p.z * s));
  }

  put(item: T): void {
    const key = this.keyOf(this.pointOf(item));
    const b = this.buckets.get(key);
    if (b) b.push(item);
    else this.buckets.set(key, [item]);
  }

  /** Removes the item from the bucket of its current point; a caller moves an item by removing it first. */
  remove(item: T): boolean {
    const key = this.keyOf(this.pointOf(item));
    const b = this.buckets.get(key);
    if (!b) return false;
    const i = b.indexOf(item);
    if (i < 0) return false;
    b.splice(i, 1);
    if (b.length === 0) this.buckets.delete(key);
    return true;
  }

  /** The first item found closer than the radius to p, searching the 2 x 2 x 2 cells around it. */
  get(p: Vec3Like): T | null {
    const s = this.scale;
    const fx = p.x * s, fy = p.y * s, fz = p.z * s;
    const cx = nearest(fx), cy = nearest(fy), cz = nearest(fz);
    const sx = fx >= cx ? 1 : -1, sy = fy >= cy ? 1 : -1, sz = fz >= cz ? 1 : -1;
    const r2 = this.radiusSquared;
    for (let a = 0; a < 2; a++)
      for (let b = 0; b < 2; b++)
        for (let c = 0; c < 2; c++) {
          const bucket = this.buckets.get(spatialHashKey(cx + a * sx, cy + b * sy, cz + c * sz));
          if (!bucket) continue;
          for (const it of bucket) {
            const q = this.pointOf(it);
            const dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
            if (dx * dx + dy * dy + dz * dz < r2) return it;
          }
        }
    return null;
  }

  /** Every item whose point lies within r of p (inclusive). */
  query(p: Vec3Like, r: number): T[] {
    const s = this.scale;
    const lo = [nearest((p.x - r) * s), nearest((p.y - r) * s), nearest((p.z - r) * s)];
    const hi = [nearest((p.x + r) * s), nearest((p.y + r) * s), nearest((p.z + r) * s)];
    const cells = (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
    const r2 = r * r;
    const out: T[] = [];
    const take = (bucket: T[]): void => {
      for (const it of bucket) {
        const q = this.pointOf(it);
        const dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        if (dx * dx + dy * dy + dz * dz <= r2) out.push(it);
      }
    };
    if (cells > this.buckets.size) {
      for (const bucket of this.buckets.values()) take(bucket);
      return out;
    }
    // Cells sharing a bucket must not report its items twice.
    const seen = new Set<number>();
    for (let i = lo[0]; i <= hi[0]; i++)
      for (let j = lo[1]; j <= hi[1]; j++)
        for (let k = lo[2]; k <= hi[2]; k++) {
          const key = spatialHashKey(i, j, k);
          if (seen.has(key)) continue;
          seen.add(key);
          const bucket = this.buckets.get(key);
          if (bucket) take(bucket);
        }
    return out;
  }
}
