// Whether a point lies inside a closed triangle set: rays in fixed directions
// each vote by their crossings, rays that graze a face or pass near an edge
// abstain, and the majority of the reliable rays decides.

import { TriangleRayCaster } from '../geometry/bvh';
import { rayCrossings, type RayCrossings } from '../geometry/ray-hits';
import type { Triangle3 } from '../geometry/triangle3';
import { Vec3, vec3Normalize, type Vec3Like } from '../geometry/vec3';

export type InsideMode = 'parity' | 'winding';

/** The ray directions of the vote, in the order they are cast. */
export const INSIDE_RAY_DIRECTIONS: readonly Vec3[] = Object.freeze(
  [
    [0.532, 0.198, 0.823],
    [-0.741, 0.611, 0.279],
    [0.288, -0.837, 0.466],
    [-0.372, -0.451, -0.811],
    [0.914, -0.233, -0.331],
    [-0.201, 0.869, -0.452],
    [0.655, 0.503, -0.564],
    [-0.833, -0.276, 0.479],
    [0.121, 0.947, 0.297],
  ].map(([x, y, z]) => vec3Normalize(new Vec3(x, y, z))),
);

/** Below this cosine between ray and face a hit is too grazing to count. */
const MIN_HIT_COSINE = 0.02;
/** A hit this close to an edge (in barycentric weight) may be counted twice or missed. */
const MIN_HIT_WEIGHT = 1e-4;
/** The counts of the ray in hand. */
const rayCounts: RayCrossings = { hits: 0, winding: 0 };

export class InsideTest {
  readonly caster: TriangleRayCaster;
  readonly margin: number;
  /** Rays cast by the last isInside call (0 when the point was outside the box). */
  raysCast = 0;
  constructor(
    triangles: readonly Triangle3[],
    readonly mode: InsideMode = 'parity',
  ) {
    this.caster = new TriangleRayCaster(triangles);
    const b = this.caster.bounds;
    this.margin = b.isEmpty ? 0 : 1e-9 * b.size().length();
  }

  /** The vote of one ray: null when some hit is unreliable. */
  castInsideRay(p: Vec3Like, dir: Vec3): boolean | null {
    const counts = rayCounts;
    if (!rayCrossings(this.caster, p, dir, MIN_HIT_COSINE, MIN_HIT_WEIGHT, counts)) return null;
    return this.mode === 'winding' ? counts.winding !== 0 : counts.hits % 2 === 1;
  }

  isInside(p: Vec3Like): boolean {
    this.raysCast = 0;
    if (!this.caster.bounds.contains(p, this.margin)) return false;
    let n = 0;
    let k = 0;
    for (const dir of INSIDE_RAY_DIRECTIONS) {
      this.raysCast++;
      const vote = this.castInsideRay(p, dir);
      if (vote === null) continue;
      n++;
      if (vote) k++;
      if (n >= 3 && (k === 0 || k === n)) break;
    }
    return n > 0 && 2 * k > n;
  }
}
