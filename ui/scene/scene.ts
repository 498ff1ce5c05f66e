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
import { Instance, RenderGroup, SceneObject, type InstanceWatcher, type PickMode } from './scene-object';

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

/** Records kept of instance changes beyond twice the instance count before readers are sent to look at all. */
const CHANGE_RECORD_SLACK = 4096;

export class Scene implements InstanceWatcher {
  layers = new Map<string, SceneLayer>();
  private instanceList: Instance[] = [];
  /**
   * The instances added to the list, taken from it or changed in place
   * (placement, layer, visibility, slot), in order, repeats allowed: readers
   * that keep something per instance (the damage of a frame, the bounds)
   * look at these instead of at every instance. `recordBase` counts the
   * records dropped before the first one kept; a reader whose count lies
   * before `wholeFrom` must look at every instance.
   */
  private changeRecords: Instance[] = [];
  private recordBase = 0;
  private wholeFrom = 0;
  /** slot -> shared node, or a placeholder for a freed slot. */
  nodes: SceneObject[] = [];
  nodeSlots = new Map<SceneObject, number>();
  freeSlots: number[] = [];
  slotVersions: number[] = [];
  registryVersion = 0;

  /** The instances' boxes by layer, kept from the records of instance changes. */
  private readonly instanceUnions = new InstanceBounds();
  private readonly layerBoundsCache = new WeakMap<SceneLayer, { boxes: Box3[]; union: Box3; broken: boolean }>();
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
    const union = this.instanceUnions.update(this);
    const counted = [...this.layers.values()].filter((l) => this.layerCounts(l.id, includeNoBounds));
    const objects = counted.map((l) => this.objectBounds(l));
    if (union.brokenBoxes > 0 || objects.some((o) => o.broken)) return this.foldedBounds(k, includeNoBounds);
    const b = new Box3();
    for (const o of objects) b.addBox(o.union);
    for (const [id, u] of union.byLayer) if (this.layerCounts(id, includeNoBounds)) u.addTo(b, () => union.boxesOf(id));
    return b;
  }

  /** A layer's objects' bounds, folded again when an object or its box is another one. */
  private objectBounds(l: SceneLayer): { union: Box3; broken: boolean } {
    const boxes = l.objects.map((o) => o.bounds());
    const c = this.layerBoundsCache.get(l);
    if (c && sameItems(c.boxes, boxes)) return c;
    const union = new Box3();
    let broken = false;
    for (const box of boxes) {
      union.addBox(box);
      if (!box.isEmpty && !orderlyBox(box)) broken = true;
    }
    const now = { boxes, union, broken };
    this.layerBoundsCache.set(l, now);
    return now;
  }

  /**
   * The bounds folded box by box in list order, as a box that is not a box
   * (NaN, or a corner past the other) needs: the result then depends on the order.
   */
  private foldedBounds(k: 0 | 1, includeNoBounds: boolean): Box3 {
    const boxes: Box3[] = [];
    for (const l of this.layers.values()) {
      if (!this.layerCounts(l.id, includeNoBounds)) continue;
      for (const o of l.objects) boxes.push(o.bounds());
    }
    for (const inst of this.instanceList)
      if (this.layerCounts(inst.layerId, includeNoBounds)) boxes.push(inst.bounds());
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

  /** The count of instance changes recorded so far; a reader keeps it to ask for what came after. */
  instanceRecord(): number {
    return this.recordBase + this.changeRecords.length;
  }

  /**
   * The instances changed since a reader's count (each at least once; an
   * instance no longer in the list was taken from it), or null when the
   * reader must look at every instance.
   */
  instancesChangedSince(count: number): readonly Instance[] | null {
    if (count < this.wholeFrom || count < this.recordBase || count > this.instanceRecord()) return null;
    return this.changeRecords.slice(count - this.recordBase);
  }

  /** Whether any instance of the list sits on the layer (known from the records of change, without going through the list). */
  layerHoldsInstances(id: string): boolean {
    return this.instanceUnions.update(this).holds(id);
  }

  /** Whether the instance is in this scene's list. */
  holds(instance: Instance): boolean {
    return instance.watchers.includes(this);
  }

  instanceChanged(instance: Instance): void {
    this.changeRecords.push(instance);
    if (this.changeRecords.length > CHANGE_RECORD_SLACK + 2 * this.instanceList.length) this.recordWholesale();
  }

  /** A change too large to record instance by instance: every reader looks at all of them. */
  private recordWholesale(): void {
    // counted as one more change, so that a reader that had seen every record looks at all instances too
    this.recordBase += this.changeRecords.length + 1;
    this.changeRecords = [];
    this.wholeFrom = this.recordBase;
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

  /** @internal for the scene functions: a list in place of the old one (every reader looks at all instances again) */
  setInstances(list: Instance[]): void {
    for (const i of this.instanceList) detach(i, this);
    for (const i of list) if (!i.watchers.includes(this)) i.watchers.push(this);
    this.instanceList = list;
    this.recordWholesale();
  }

  /** @internal for the scene functions: the list without the given instances, which were in it */
  dropInstances(kept: Instance[], removed: readonly Instance[]): void {
    for (const i of removed) {
      detach(i, this);
      this.instanceChanged(i);
    }
    this.instanceList = kept;
  }

  /** @internal for the scene functions: one instance appended */
  appendInstance(inst: Instance): void {
    if (!inst.watchers.includes(this)) inst.watchers.push(this);
    this.instanceList.push(inst);
    this.instanceChanged(inst);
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

/** Whether a box's corners are numbers in order, so that where it lies in a fold does not matter. */
function orderlyBox(b: Box3): boolean {
  return b.lower.x <= b.higher.x && b.lower.y <= b.higher.y && b.lower.z <= b.higher.z;
}

/** One axis of a counted union: the lowest and highest values and how many boxes reach each. */
class CountedAxis {
  low = Infinity;
  high = -Infinity;
  lowCount = 0;
  highCount = 0;
  clear(): void {
    this.low = Infinity;
    this.high = -Infinity;
    this.lowCount = this.highCount = 0;
  }
  add(lo: number, hi: number): void {
    if (lo < this.low) {
      this.low = lo;
      this.lowCount = 1;
    } else if (lo === this.low) this.lowCount++;
    if (hi > this.high) {
      this.high = hi;
      this.highCount = 1;
    } else if (hi === this.high) this.highCount++;
  }
  /** Answers false when the box was the last to reach an end (the union must be folded again). */
  remove(lo: number, hi: number): boolean {
    let ok = true;
    if (lo === this.low && --this.lowCount === 0) ok = false;
    if (hi === this.high && --this.highCount === 0) ok = false;
    return ok;
  }
}

/**
 * The union of boxes with, for each of its six faces, the count of boxes
 * reaching it: a box taken out shrinks the union only when it was the last
 * to reach a face, and only then are the boxes folded again.
 */
class CountedUnion {
  private readonly x = new CountedAxis();
  private readonly y = new CountedAxis();
  private readonly z = new CountedAxis();
  boxes = 0;
  private stale = false;

  add(b: Box3): void {
    if (b.isEmpty) return;
    this.boxes++;
    if (this.stale) return;
    this.x.add(b.lower.x, b.higher.x);
    this.y.add(b.lower.y, b.higher.y);
    this.z.add(b.lower.z, b.higher.z);
  }

  remove(b: Box3): void {
    if (b.isEmpty) return;
    this.boxes--;
    if (this.stale) return;
    const kept = this.x.remove(b.lower.x, b.higher.x) && this.y.remove(b.lower.y, b.higher.y) && this.z.remove(b.lower.z, b.higher.z);
    if (!kept) this.stale = true;
  }

  /** Adds the union to a box; `boxes` answers every box of it when they must be folded again. */
  addTo(out: Box3, boxes: () => Iterable<Box3>): void {
    if (this.stale) {
      this.x.clear();
      this.y.clear();
      this.z.clear();
      this.stale = false;
      const n = this.boxes;
      this.boxes = 0;
      for (const b of boxes()) this.add(b);
      this.boxes = n;
    }
    if (this.boxes === 0) return;
    out.addBox(new Box3({ x: this.x.low, y: this.y.low, z: this.z.low }, { x: this.x.high, y: this.y.high, z: this.z.high }));
  }
}

/** The boxes of a scene's instances by layer, kept up to date from the scene's records of instance changes. */
class InstanceBounds {
  readonly byLayer = new Map<string | null, CountedUnion>();
  /** How many instances sit on each layer. */
  private readonly counts = new Map<string | null, number>();
  private readonly known = new Map<Instance, { layer: string | null; box: Box3 }>();
  private record = -1;
  /** Boxes that are not orderly (see `orderlyBox`): while any is there, bounds are folded in order. */
  brokenBoxes = 0;

  update(scene: Scene): this {
    const changed = scene.instancesChangedSince(this.record);
    this.record = scene.instanceRecord();
    if (changed === null) {
      this.byLayer.clear();
      this.counts.clear();
      this.known.clear();
      this.brokenBoxes = 0;
      for (const inst of scene.instances()) this.enter(inst, inst.layerId, inst.bounds());
    } else {
      // Boxes taken out after those put in: a copy put in place of another at the same spot
      // keeps the union's faces reached, so the union need not be folded again.
      const out: { layer: string | null; box: Box3 }[] = [];
      for (const inst of changed) this.look(scene, inst, out);
      for (const { layer, box } of out) this.byLayer.get(layer)!.remove(box);
    }
    return this;
  }

  holds(layer: string | null): boolean {
    return (this.counts.get(layer) ?? 0) > 0;
  }

  *boxesOf(layer: string | null): Iterable<Box3> {
    for (const k of this.known.values()) if (k.layer === layer) yield k.box;
  }

  /** Brings one instance's entry up to date; the box it leaves is handed to `out` for taking out of its union. */
  private look(scene: Scene, inst: Instance, out: { layer: string | null; box: Box3 }[]): void {
    const old = this.known.get(inst);
    const held = scene.holds(inst);
    const box = held ? inst.bounds() : null;
    // An instance's box is cached until its placement changes, which the scene records.
    if (old && held && old.box === box && old.layer === inst.layerId) return;
    if (old) {
      out.push(old);
      this.counts.set(old.layer, this.counts.get(old.layer)! - 1);
      if (!old.box.isEmpty && !orderlyBox(old.box)) this.brokenBoxes--;
      this.known.delete(inst);
    }
    if (box) this.enter(inst, inst.layerId, box);
  }

  private enter(inst: Instance, layer: string | null, box: Box3): void {
    let u = this.byLayer.get(layer);
    if (!u) this.byLayer.set(layer, (u = new CountedUnion()));
    u.add(box);
    this.counts.set(layer, (this.counts.get(layer) ?? 0) + 1);
    if (!box.isEmpty && !orderlyBox(box)) this.brokenBoxes++;
    this.known.set(inst, { layer, box });
  }
}

function detach(inst: Instance, scene: Scene): void {
  const k = inst.watchers.indexOf(scene);
  if (k >= 0) inst.watchers.splice(k, 1);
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
  // a layer of objects only (the decorations, the handles) is cleared without going through every copy
  if (!scene.layerHoldsInstances(id)) return;
  const kept: Instance[] = [];
  const removed: Instance[] = [];
  for (const i of scene.instances()) (i.layerId === id ? removed : kept).push(i);
  if (removed.length) scene.dropInstances(kept, removed);
}

/**
 * Empties layers of their objects and puts a new instance list in place of
 * the old one (each instance in it with its node's slot and its layer set):
 * a change of the whole list at once, which every reader takes in by looking
 * at all instances.
 */
export function replaceLayers(scene: Scene, ids: Iterable<string>, list: Instance[]): void {
  for (const id of ids) layerOf(scene, id).objects = [];
  scene.invalidate();
  for (const inst of list) inst.slot = registerNode(scene, inst.node);
  scene.setInstances(list);
}

/** Puts an object into a layer at an index (the objects from there on move one on). */
export function insertIntoLayer(scene: Scene, id: string, object: SceneObject, index: number): void {
  const l = layerOf(scene, id);
  scene.invalidate();
  object.layerId = id;
  l.objects.splice(Math.max(0, Math.min(index, l.objects.length)), 0, object);
}

/** Takes one object out of a layer (an instance out of the instance list). */
export function removeFromLayer(scene: Scene, id: string, object: SceneObject): void {
  if (object instanceof Instance) {
    removeInstances(scene, [object]);
    return;
  }
  const l = layerOf(scene, id);
  const k = l.objects.lastIndexOf(object);
  if (k < 0) return;
  scene.invalidate();
  l.objects.splice(k, 1);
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

/** Frees the slots of nodes no instance shows; `unused` when the caller knows none does (nothing is looked up). */
export function releaseNodes(scene: Scene, nodes: Iterable<SceneObject>, unused = false): void {
  const used = new Set<number>();
  if (!unused) for (const i of scene.instances()) used.add(i.slot);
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
  scene.appendInstance(inst);
  return inst;
}

/**
 * Puts an instance made before (a copy kept from an earlier build) back
 * at the end of the list, on a layer, with its node's slot.
 */
export function appendInstance(scene: Scene, inst: Instance, layerId: string): void {
  scene.invalidate();
  inst.slot = registerNode(scene, inst.node);
  inst.layerId = layerId;
  scene.appendInstance(inst);
}

/**
 * Puts an instance into the list at an index (the instances from there on
 * move one on), on a layer, with its node's slot.
 */
export function insertInstance(scene: Scene, inst: Instance, layerId: string, index: number): void {
  scene.invalidate();
  inst.slot = registerNode(scene, inst.node);
  inst.layerId = layerId;
  const list = scene.instances();
  if (index >= list.length) {
    scene.appendInstance(inst);
    return;
  }
  list.splice(Math.max(0, index), 0, inst);
  if (!inst.watchers.includes(scene)) inst.watchers.push(scene);
  scene.instanceChanged(inst);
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
  if (gone.size === 0) return;
  scene.invalidate();
  const kept: Instance[] = [];
  const removed: Instance[] = [];
  for (const i of scene.instances()) (gone.has(i) ? removed : kept).push(i);
  scene.dropInstances(kept, removed);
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
