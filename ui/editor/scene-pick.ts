// Every hit of a ray on the scene's pickable objects, as the scene's own
// pick orders them, without testing every object of a large plan: the
// objects of the element layers sit in a bounding-volume tree built once
// per scene rebuild; the few objects of the other pickable layers (and of
// the split "selection" layer, whose objects move while dragged) are
// tested one by one.

import { BoundingVolumeTree } from '../geometry/bvh';
import type { Ray3 } from '../geometry/ray';
import type { Vec3 } from '../geometry/vec3';
import { layerPickable, type Scene } from '../scene/scene';
import { Instance, type SceneObject } from '../scene/scene-object';

/** The layers whose objects stay put between scene rebuilds. */
export const INDEXED_LAYERS: ReadonlySet<string> = new Set(['plan', 'animations', 'animation_stamps']);

export interface RayHit {
  object: SceneObject;
  distance: number;
  position: Vec3;
  normal: Vec3 | null;
}

/** Hits within this distance of the nearest one are kept. */
const KEPT_DEPTH = 10;
/** Hits closer in depth than this go small objects first. */
const CLOSE_DEPTH = 0.5;

export class ScenePicker {
  private tree: BoundingVolumeTree<SceneObject> | null = null;
  private built = false;

  constructor(private readonly scene: Scene) {}

  /** Forgets the tree (the element layers were rebuilt). */
  invalidate(): void {
    this.tree = null;
    this.built = false;
  }

  private indexed(): BoundingVolumeTree<SceneObject> | null {
    if (this.built) return this.tree;
    this.built = true;
    const objects: SceneObject[] = [];
    for (const id of INDEXED_LAYERS) {
      const layer = this.scene.layers.get(id);
      if (layer) for (const o of layer.objects) if (!o.bounds().isEmpty) objects.push(o);
    }
    for (const i of this.scene.instances()) if (i.layerId !== null && INDEXED_LAYERS.has(i.layerId) && !i.bounds().isEmpty) objects.push(i);
    this.tree = objects.length ? new BoundingVolumeTree(objects, (o) => o.bounds()) : null;
    return this.tree;
  }

  /** The candidates of a ray: the tree's along the ray, then every object of the other pickable layers. */
  private candidates(ray: Ray3): SceneObject[] {
    const out: SceneObject[] = [];
    const seen = new Set<SceneObject>();
    const tree = this.indexed();
    if (tree)
      for (const visit of tree.traverse(ray))
        for (const o of visit.content)
          if (!seen.has(o)) {
            seen.add(o);
            if (layerPickable(this.scene, o.layerId)) out.push(o);
          }
    for (const layer of this.scene.layers.values()) {
      if (INDEXED_LAYERS.has(layer.id) || !layer.visible || layer.noPick) continue;
      out.push(...layer.objects);
    }
    for (const i of this.looseInstances()) if (layerPickable(this.scene, i.layerId)) out.push(i);
    return out;
  }

  /**
   * The instances outside the tree. A plan drawn from shared copies has an
   * instance per piece, so they are sorted out once per change of the
   * scene's list: removals give the scene a new list, additions lengthen it.
   */
  private looseInstances(): readonly Instance[] {
    const all = this.scene.instances();
    const c = this.loose;
    if (c && c.list === all && c.length === all.length) return c.out;
    const out = all.filter((i) => i.layerId === null || !INDEXED_LAYERS.has(i.layerId));
    this.loose = { list: all, length: all.length, out };
    return out;
  }
  private loose: { list: readonly Instance[]; length: number; out: readonly Instance[] } | null = null;

  /** Every hit, nearest first, within 10 of the nearest; hits within 0.5 of each other put small objects first. */
  hits(ray: Ray3): RayHit[] {
    const hits: RayHit[] = [];
    for (const o of this.candidates(ray)) {
      if (o instanceof Instance && o.hidden) continue;
      const h = o.pick(ray, false, 0);
      if (!h) continue;
      const dx = h.point.x - ray.origin.x,
        dy = h.point.y - ray.origin.y,
        dz = h.point.z - ray.origin.z;
      hits.push({ object: o, distance: Math.sqrt(dx * dx + dy * dy + dz * dz), position: h.point, normal: h.normal ?? null });
    }
    if (hits.length === 0) return hits;
    hits.sort((a, b) => a.distance - b.distance);
    const limit = hits[0].distance + KEPT_DEPTH;
    const kept = hits.filter((h) => h.distance <= limit);
    const area = (h: RayHit): number => {
      const b = h.object.bounds();
      return b.isEmpty ? Infinity : b.halfSurfaceArea();
    };
    kept.sort((a, b) => (Math.abs(a.distance - b.distance) > CLOSE_DEPTH ? a.distance - b.distance : area(a) - area(b)));
    return kept;
  }
}
