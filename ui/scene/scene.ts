// The scene one view shows: named layers of objects, placed instances of
// shared nodes with a slot registry for instanced drawing, and picking.

import { Box3 } from '../geometry/box';
import { BoundingVolumeTree } from '../geometry/bvh';
import type { Color } from '../geometry/color';
import type { Matrix4 } from '../geometry/matrix';
import type { Ray3 } from '../geometry/ray';
import type { Vec2 } from '../geometry/vec2';
import type { Vec3 } from '../geometry/vec3';
import type { TextureId } from './render-mesh';
import { Instance, RenderGroup, SceneObject, type PickMode } from './scene-object';

export interface LayerOptions {
  hidden?: boolean;
  noShadow?: boolean;
  noBounds?: boolean;
  noPick?: boolean;
  fogLines?: boolean;
}

export class SceneLayer {
  readonly id: string;
  visible: boolean;
  noShadow: boolean;
  noBounds: boolean;
  noPick: boolean;
  fogLines: boolean;
  objects: SceneObject[] = [];
  constructor(id: string, options: LayerOptions = {}) {
    this.id = id;
    this.visible = !options.hidden;
    this.noShadow = !!options.noShadow;
    this.noBounds = !!options.noBounds;
    this.noPick = !!options.noPick;
    this.fogLines = !!options.fogLines;
  }
}

export interface ScenePick {
  object: SceneObject;
  distance: number;
  position: Vec3;
  normal?: Vec3 | null;
  color: Color;
  texture?: TextureId | null;
  uv?: Vec2 | null;
  metalness?: number;
  roughness?: number;
  emission?: number;
}

/** The candidates and their boxes a pick hierarchy was built from. */
interface PickSources {
  objects: SceneObject[];
  boxes: Box3[];
}

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Scene picks before the scene builds its hierarchy of candidates. */
export const SCENE_BVH_PICKS = 8;

function noLayer(id: string): Error {
  return new Error("no layer '" + id);
}

export class Scene {
  layers = new Map<string, SceneLayer>();
  private instanceList: Instance[] = [];
  /** slot -> shared node, or a placeholder for a freed slot. */
  nodes: SceneObject[] = [];
  nodeSlots = new Map<SceneObject, number>();
  freeSlots: number[] = [];
  slotVersions: number[] = [];
  registryVersion = 0;

  private boundsCache: [Box3 | null, Box3 | null] = [null, null];
  private boundsSources: [Box3[] | null, Box3[] | null] = [null, null];
  private bvh: BoundingVolumeTree<SceneObject> | null = null;
  private pickSources: PickSources | null = null;
  private pickCount = 0;

  constructor() {
    this.addLayer('static');
    this.addLayer('dynamic');
  }

  private layerCounts(id: string | null, includeNoBounds: boolean): boolean {
    const l = id === null ? undefined : this.layers.get(id);
    if (!l) return true;
    return l.visible && (includeNoBounds || !l.noBounds);
  }

  bounds(includeNoBounds = false): Box3 {
    const k = includeNoBounds ? 1 : 0;
    const boxes: Box3[] = [];
    for (const l of this.layers.values()) {
      if (!this.layerCounts(l.id, includeNoBounds)) continue;
      for (const o of l.objects) boxes.push(o.bounds());
    }
    for (const inst of this.instanceList)
      if (this.layerCounts(inst.layerId, includeNoBounds)) boxes.push(inst.bounds());
    // An object that changed itself (a moved instance, a group that grew) holds
    // a new box: the cached union is kept only while every box is the same one.
    let b = this.boundsCache[k];
    const sources = this.boundsSources[k];
    if (!b || !sources || !sameItems(sources, boxes)) {
      b = new Box3();
      for (const box of boxes) b.addBox(box);
      this.boundsCache[k] = b;
      this.boundsSources[k] = boxes;
    }
    return b.clone();
  }

  instances(): Instance[] {
    return this.instanceList;
  }

  clear(): void {
    for (const id of ['static', 'dynamic']) if (this.layers.has(id)) clearLayer(this, id);
  }

  addLayer(id: string, options: LayerOptions = {}): SceneLayer {
    let l = this.layers.get(id);
    if (!l) {
      l = new SceneLayer(id, options);
      this.layers.set(id, l);
      this.invalidate();
    }
    return l;
  }

  removeLayer(id: string): void {
    if (this.layers.delete(id)) this.invalidate();
  }

  isLayerVisible(id: string): boolean {
    const l = this.layers.get(id);
    if (!l) throw noLayer(id);
    return l.visible;
  }

  invalidate(): void {
    // in place: a scene build calls this once per copy it places
    this.boundsCache[0] = this.boundsCache[1] = null;
    this.boundsSources[0] = this.boundsSources[1] = null;
    this.bvh = null;
    this.pickCount = 0;
  }

  /** @internal for the scene functions */
  setInstances(list: Instance[]): void {
    this.instanceList = list;
  }

  /** @internal the pick bookkeeping of pickScene */
  pickState(): {
    count: number;
    bvh: BoundingVolumeTree<SceneObject> | null;
    sources: PickSources | null;
  } {
    return { count: this.pickCount, bvh: this.bvh, sources: this.pickSources };
  }
  /** @internal */
  setPickState(
    count: number,
    bvh: BoundingVolumeTree<SceneObject> | null,
    sources: PickSources | null = null,
  ): void {
    this.pickCount = count;
    this.bvh = bvh;
    this.pickSources = sources;
  }
  hasPickBvh(): boolean {
    return this.bvh !== null;
  }
}

function layerOf(scene: Scene, id: string): SceneLayer {
  const l = scene.layers.get(id);
  if (!l) throw noLayer(id);
  return l;
}

export function layerObjects(scene: Scene, id: string): SceneObject[] {
  return layerOf(scene, id).objects;
}

export function addToLayer(scene: Scene, id: string, object: SceneObject): void {
  const l = layerOf(scene, id);
  scene.invalidate();
  object.layerId = id;
  l.objects.push(object);
}
export function addStatic(scene: Scene, object: SceneObject): void {
  addToLayer(scene, 'static', object);
}

export function clearLayer(scene: Scene, id: string): void {
  const l = layerOf(scene, id);
  scene.invalidate();
  l.objects = [];
  scene.setInstances(scene.instances().filter((i) => i.layerId !== id));
}

export function removeHandle(scene: Scene, object: SceneObject): void {
  const l = layerOf(scene, 'handles');
  scene.invalidate();
  const k = l.objects.indexOf(object);
  if (k >= 0) l.objects.splice(k, 1);
}

export function setDebugVisible(scene: Scene, on: boolean): void {
  const l = scene.layers.get('_debug');
  if (l) {
    l.visible = on;
    scene.invalidate();
  }
}

export function resetScene(scene: Scene): void {
  scene.invalidate();
  scene.setInstances([]);
  scene.nodes = [];
  scene.nodeSlots = new Map();
  scene.slotVersions = [];
  scene.freeSlots = [];
  scene.registryVersion++;
}

export function removeAllInstances(scene: Scene): void {
  scene.invalidate();
  scene.setInstances([]);
}

export function visibleLayers(scene: Scene, shadowPass = false): SceneLayer[] {
  return [...scene.layers.values()].filter((l) => l.visible && !(shadowPass && l.noShadow));
}

export function layerDrawn(scene: Scene, id: string | null, shadowPass = false): boolean {
  const l = id === null ? undefined : scene.layers.get(id);
  if (!l) return true;
  return l.visible && !(shadowPass && l.noShadow);
}

export function layerPickable(scene: Scene, id: string | null): boolean {
  const l = id === null ? undefined : scene.layers.get(id);
  if (!l) return true;
  return l.visible && !l.noPick;
}

export function registerNode(scene: Scene, node: SceneObject): number {
  const known = scene.nodeSlots.get(node);
  if (known !== undefined) return known;
  const slot = scene.freeSlots.length > 0 ? scene.freeSlots.pop()! : scene.nodes.length;
  scene.nodes[slot] = node;
  scene.nodeSlots.set(node, slot);
  scene.slotVersions[slot] = ++scene.registryVersion;
  return slot;
}
export function registerNodes(scene: Scene, ...nodes: SceneObject[]): void {
  for (const n of nodes) registerNode(scene, n);
}

export function releaseNodes(scene: Scene, nodes: Iterable<SceneObject>): void {
  const used = new Set<number>();
  for (const i of scene.instances()) used.add(i.slot);
  for (const node of nodes) {
    const slot = scene.nodeSlots.get(node);
    if (slot === undefined || used.has(slot)) continue;
    scene.nodeSlots.delete(node);
    scene.nodes[slot] = new RenderGroup();
    scene.slotVersions[slot] = ++scene.registryVersion;
    scene.freeSlots.push(slot);
  }
}

export function touchNode(scene: Scene, node: SceneObject): void {
  const slot = scene.nodeSlots.get(node);
  if (slot !== undefined) scene.slotVersions[slot] = ++scene.registryVersion;
}

export function addInstance(
  scene: Scene,
  node: SceneObject,
  transform: Matrix4,
  owner: unknown,
  noShadow = false,
): Instance {
  scene.invalidate();
  const inst = new Instance(node, transform, owner);
  inst.noShadow = noShadow;
  inst.slot = registerNode(scene, node);
  scene.instances().push(inst);
  return inst;
}

export function addInstanceToLayer(
  scene: Scene,
  layerId: string,
  node: SceneObject,
  transform: Matrix4,
  owner: unknown,
): Instance {
  layerOf(scene, layerId);
  const inst = addInstance(scene, node, transform, owner);
  inst.layerId = layerId;
  return inst;
}

export function removeInstance(scene: Scene, instance: Instance): void {
  removeInstances(scene, [instance]);
}
export function removeInstances(scene: Scene, list: Iterable<Instance>): void {
  const gone = new Set(list);
  scene.invalidate();
  scene.setInstances(scene.instances().filter((i) => !gone.has(i)));
}

function candidateTakesPart(o: SceneObject, mode: PickMode): boolean {
  if (o instanceof Instance) {
    if (mode === 1 && o.noShadow) return false;
    if (mode === 0 && o.hidden) return false;
  }
  return true;
}

function candidates(scene: Scene): SceneObject[] {
  const list: SceneObject[] = [];
  for (const i of scene.instances()) if (layerPickable(scene, i.layerId)) list.push(i);
  for (const l of scene.layers.values()) if (l.visible && !l.noPick) list.push(...l.objects);
  return list;
}

function dist(a: Vec3, b: Vec3): number {
  const dx = a.x - b.x,
    dy = a.y - b.y,
    dz = a.z - b.z;
  return Math.sqrt(dx * dx + dy * dy + dz * dz);
}

/** Builds the scene's pick hierarchy now (the ray tracer does so before its pixel loop). */
export function preparePicking(scene: Scene): void {
  const objects = candidates(scene);
  scene.setPickState(SCENE_BVH_PICKS, buildPickTree(objects), {
    objects,
    boxes: objects.map((o) => o.bounds()),
  });
}

function buildPickTree(objects: readonly SceneObject[]): BoundingVolumeTree<SceneObject> {
  return new BoundingVolumeTree(
    objects.filter((o) => !o.bounds().isEmpty),
    (o) => o.bounds(),
  );
}

/** The nearest hit over the pickable instances and objects. */
export function pickScene(
  scene: Scene,
  ray: Ray3,
  detail = false,
  mode: PickMode = 0,
): ScenePick | null {
  const state = scene.pickState();
  const count = state.count + 1;
  let bvh = state.bvh;
  let sources = state.sources;
  if (bvh || count > SCENE_BVH_PICKS) {
    // the hierarchy holds while the candidates and their boxes are the same objects
    const objects = candidates(scene);
    const boxes = objects.map((o) => o.bounds());
    if (
      !bvh ||
      !sources ||
      !sameItems(sources.objects, objects) ||
      !sameItems(sources.boxes, boxes)
    ) {
      bvh = buildPickTree(objects);
      sources = { objects, boxes };
    }
  }
  scene.setPickState(count, bvh, sources);
  let best: ScenePick | null = null;
  const dirLength =
    Math.sqrt(ray.dir.x * ray.dir.x + ray.dir.y * ray.dir.y + ray.dir.z * ray.dir.z) || 1;
  const tryOne = (o: SceneObject): void => {
    if (!candidateTakesPart(o, mode)) return;
    const hit = o.pick(ray, detail, mode);
    if (!hit) return;
    const d = dist(hit.point, ray.origin);
    if (best && !(d < best.distance)) return;
    best = {
      object: o,
      distance: d,
      position: hit.point,
      color: hit.color,
      ...(detail
        ? {
            normal: hit.normal,
            texture: hit.texture,
            uv: hit.uv,
            metalness: hit.metalness,
            roughness: hit.roughness,
            emission: hit.emission,
          }
        : {}),
    };
  };
  if (bvh) {
    for (const visit of bvh.traverse(ray, () => (best ? best.distance / dirLength : Infinity)))
      for (const o of visit.content) tryOne(o);
  } else {
    for (const o of candidates(scene)) tryOne(o);
  }
  return best;
}

/** Every hit, nearest first, within 10 of the nearest; close hits put small objects first. */
export function pickAll(scene: Scene, ray: Ray3): ScenePick[] {
  const hits: ScenePick[] = [];
  for (const o of candidates(scene)) {
    if (o instanceof Instance && o.hidden) continue;
    const hit = o.pick(ray, false, 0);
    if (!hit) continue;
    const p: ScenePick = {
      object: o,
      distance: dist(hit.point, ray.origin),
      position: hit.point,
      color: hit.color,
    };
    if (hit.normal) p.normal = hit.normal;
    hits.push(p);
  }
  if (hits.length === 0) return hits;
  hits.sort((a, b) => (a.distance < b.distance ? -1 : b.distance < a.distance ? 1 : 0));
  const limit = hits[0].distance + 10;
  const kept = hits.filter((h) => h.distance <= limit);
  const area = (h: ScenePick): number => {
    const b = h.object.bounds();
    return b.isEmpty ? Infinity : b.halfSurfaceArea();
  };
  kept.sort((a, b) => {
    if (Math.abs(a.distance - b.distance) > 0.5) return a.distance - b.distance;
    const x = area(a),
      y = area(b);
    return x < y ? -1 : y < x ? 1 : 0;
  });
  return kept;
}
