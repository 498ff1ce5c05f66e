// Spatial queries over the model: the pick index of solid elements and the
// picker that keeps drivable bodies and walkers inside a box.

import { BoundingVolumeTree, TriangleRayCaster, castRay } from '../geometry/bvh';
import { Box3 } from '../geometry/box';
import { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { TriMesh, triangleOf } from '../mesh/trimesh';
import { PlacedElement, type Element } from './element';
import type { Model } from './model';

export interface PickHit {
  t: number;
  normal: Vec3;
}

export interface ElementHit extends PickHit {
  element: PlacedElement;
}

/** A bounding-volume tree over every placed element that is solid (bit 1) or a filled path (bit 8). */
export class ElementPickIndex {
  private tree: BoundingVolumeTree<PlacedElement> | null = null;
  private boxes = new Map<PlacedElement, Box3>();
  constructor(
    readonly model: Model,
    readonly exclude: (e: PlacedElement) => boolean = () => false,
  ) {
    const items: PlacedElement[] = [];
    const walk = (list: readonly Element[]) => {
      for (const e of list) {
        if (e instanceof PlacedElement && (e.solidFlags() & 9) !== 0 && !this.exclude(e)) {
          const b = e.boundingBox();
          if (b && !b.isEmpty) {
            items.push(e);
            this.boxes.set(e, b);
          }
        }
        if (e.children) walk(e.children);
      }
    };
    walk(model.elements);
    if (items.length) this.tree = new BoundingVolumeTree(items, (e) => this.boxes.get(e)!);
  }

  /** The nearest element hit within maxDistance. */
  pick(ray: Ray3, maxDistance = Infinity): ElementHit | null {
    if (!this.tree) return null;
    let best: ElementHit | null = null;
    const limit = () => (best ? best.t : maxDistance);
    const seen = new Set<PlacedElement>();
    for (const visit of this.tree.traverse(ray, limit)) {
      for (const e of visit.content) {
        if (seen.has(e)) continue;
        seen.add(e);
        const h = e.pick(ray, limit());
        if (h && h.t <= limit()) best = { t: h.t, normal: h.normal, element: e };
      }
    }
    return best;
  }
}

/** Keeps a ray that starts inside a box within it; a mesh inside the box (a building) is hit first when nearer. */
export class WorldBoundsPicker {
  readonly tolerance: number;
  private caster: TriangleRayCaster | null;
  constructor(
    readonly box: Box3,
    mesh: TriMesh | null = null,
  ) {
    this.tolerance = 1e-6 * Math.max(box.higher.x - box.lower.x, box.higher.y - box.lower.y);
    this.caster = mesh && mesh.triangles.length ? new TriangleRayCaster(mesh.triangles.map((t) => triangleOf(mesh, t))) : null;
  }

  private meshHit(ray: Ray3, maxDistance: number): PickHit | null {
    if (!this.caster) return null;
    let best: PickHit | null = null;
    castRay(this.caster, ray, (hit) => {
      if (hit.t <= maxDistance && (!best || hit.t < best.t)) {
        const k = 9 * hit.triangle;
        const c = this.caster!.coordinates;
        const e1 = new Vec3(c[k + 3] - c[k], c[k + 4] - c[k + 1], c[k + 5] - c[k + 2]);
        const e2 = new Vec3(c[k + 6] - c[k], c[k + 7] - c[k + 1], c[k + 8] - c[k + 2]);
        let n = e1.cross(e2).normalize();
        if (n.dot(ray.dir) > 0) n = n.negate();
        best = { t: hit.t, normal: n };
      }
    });
    return best;
  }

  /** The exit through the nearest face (normal pointing back inside), or a nearer mesh hit. */
  pick(ray: Ray3, maxDistance = Infinity): PickHit | null {
    const b = this.box;
    let exit = Infinity;
    let normal = new Vec3();
    const axes: ['x' | 'y' | 'z', Vec3, Vec3][] = [
      ['x', new Vec3(-1, 0, 0), new Vec3(1, 0, 0)],
      ['y', new Vec3(0, -1, 0), new Vec3(0, 1, 0)],
      ['z', new Vec3(0, 0, -1), new Vec3(0, 0, 1)],
    ];
    for (const [k, towardsHigh, towardsLow] of axes) {
      const d = ray.dir[k];
      if (d > 0) {
        const t = (b.higher[k] - ray.origin[k]) / d;
        if (t < exit) {
          exit = t;
          normal = towardsHigh;
        }
      } else if (d < 0) {
        const t = (b.lower[k] - ray.origin[k]) / d;
        if (t < exit) {
          exit = t;
          normal = towardsLow;
        }
      }
    }
    const m = this.meshHit(ray, Math.min(maxDistance, exit));
    if (m) return m;
    return exit <= maxDistance && Number.isFinite(exit) ? { t: Math.max(0, exit), normal } : null;
  }

  /** The height of the first surface below a point within the footprint, when at most maxDrop below it; else 0. */
  groundHeight(point: Vec3, maxDrop: number): number {
    const b = this.box;
    const tol = this.tolerance;
    if (point.x < b.lower.x - tol || point.x > b.higher.x + tol || point.y < b.lower.y - tol || point.y > b.higher.y + tol || point.z < b.lower.z) return 0;
    const start = new Vec3(point.x, point.y, Math.min(point.z, b.higher.z));
    const hit = this.pick(new Ray3(start, new Vec3(0, 0, -1)));
    if (!hit) return 0;
    const h = start.z - hit.t;
    return point.z - h <= maxDrop ? h : 0;
  }
}

/** The current picker of drivable bodies and walkers; replaced by the editor. */
export let pickerProvider: () => WorldBoundsPicker | ElementPickIndex | null = () => null;

export function setPickerProvider(provider: () => WorldBoundsPicker | ElementPickIndex | null): void {
  pickerProvider = provider;
}
