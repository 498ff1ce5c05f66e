// Builds the editor's scene from the plan: every element's display object
// on the layer it belongs to ("plan", "animations", the split "selection"),
// in the look of its layer, equal elements as instances of one shared
// object, and the overlays. The objects are the elements' own cached ones,
// so a drag that moves an element moves its object in place. What each
// element put in is remembered with its place in the walk over the plan, so
// that after a change of a few elements only their share is made again and
// put where a whole build would put it: a large plan does not pay for every
// piece when one is laid.

import type { Box3 } from '../geometry/box';
import { matrix4Identical, matrix4Identity, matrix4IsLevelRigid, type Matrix4 } from '../geometry/matrix';
import { PlacedElement, ridingFrame, worldTransform, type DisplayObject } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { Model } from '../document/model';
import {
  addToLayer,
  appendInstance,
  clearLayer,
  insertInstance,
  replaceLayers,
  insertIntoLayer,
  layerObjects,
  releaseNodes,
  removeFromLayer,
  removeInstances,
  type Scene,
} from '../scene/scene';
import { DerivedMeshCache, Instance, SceneObject, derivedLook, type LookName } from '../scene/scene-object';
import type { RenderMesh } from '../scene/render-mesh';
import { planCopyPolicyOf, type PlanCopyPolicy } from './plan-copy-policy';

/** The layers a full rebuild clears and fills. */
export const ELEMENT_LAYERS = ['plan', 'animations', 'animation_stamps', 'markers', 'selection'] as const;

/** The scene object behind a display object: a render group or an instance it wraps, or the object itself. */
export function sceneObjectOf(d: DisplayObject | null): SceneObject | null {
  if (!d) return null;
  if (d instanceof SceneObject) return d;
  const wrapped = d as { group?: unknown; instance?: unknown };
  if (wrapped.group instanceof SceneObject) return wrapped.group;
  if (wrapped.instance instanceof SceneObject) return wrapped.instance;
  return null;
}

export interface SceneBuildInput {
  model: Model;
  layers: LayerTable | null;
  is2d: boolean;
  enteredGroup: PlacedElement | null;
  /** Ids drawn on "selection" instead of "plan" while split: the selected and related elements. */
  splitIds: ReadonlySet<string>;
  /** The selected ids; their placed children are split out with them. */
  selectedIds: ReadonlySet<string>;
  keepSplit: boolean;
  /** The one selected element, whose "selected" overlay is shown. */
  selectedSingle: PlacedElement | null;
}

/** An object an element shows on a layer; `top` ones are drawn after the others of the plan layer. */
interface Shown {
  object: SceneObject;
  layer: string;
  top: boolean;
}

/** What one element put into the scene at the last build, and where it comes in the order of the plan. */
interface Entry {
  element: PlacedElement;
  /** The element's place in the walk over the plan (parents before children); only the order counts. */
  rank: number;
  /** The highest rank in its subtree. */
  end: number;
  /** Top level without placed children, not a reference and not drawn as an instance of a shared object: changed on its own. */
  simple: boolean;
  split: boolean;
  animated: boolean;
  lamp: boolean;
  /** The shared plan drawings its copies show, one per copy. */
  copyNodes: readonly SceneObject[];
  copies: readonly Instance[];
  objects: readonly Shown[];
  /** Where the copies it would be drawn as lie, when an own object painted later covers them and it is drawn by objects of its own instead. */
  ownInstead: readonly Box3[] | null;
  /**
   * The boxes of its own objects on "plan" when it was put in (plan view):
   * an object moved in place tells only where it is now.
   */
  planBoxes: readonly Box3[];
  marker: SceneObject | null;
  /** The elements whose drawings change with its own (the pieces a track piece was joined to). */
  partners: readonly string[];
}

/** Everything of the build input an element's share of the scene depends on beside the element. */
interface BuildContext {
  is2d: boolean;
  enteredGroup: PlacedElement | null;
  keepSplit: boolean;
  layers: string;
  splitIds: string;
  selectedIds: string;
}

function buildContext(input: SceneBuildInput): BuildContext {
  const layers = input.layers ? [...input.layers.list()].map((l) => [l.id, l.visible, l.display].join('\u0001')).join('\u0002') : '';
  const ids = (set: ReadonlySet<string>): string => (input.keepSplit ? [...set].sort().join('\u0001') : '');
  return { is2d: input.is2d, enteredGroup: input.enteredGroup, keepSplit: input.keepSplit, layers, splitIds: ids(input.splitIds), selectedIds: ids(input.selectedIds) };
}

function sameContext(a: BuildContext, b: BuildContext): boolean {
  return a.is2d === b.is2d && a.enteredGroup === b.enteredGroup && a.keepSplit === b.keepSplit && a.layers === b.layers && a.splitIds === b.splitIds && a.selectedIds === b.selectedIds;
}

/** The index of the first item whose key is greater than the given one (items sorted by key). */
function upperBound<T>(items: readonly T[], key: (t: T) => number, k: number): number {
  let lo = 0,
    hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (key(items[mid]) <= k) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Ranks are whole numbers from a full build; a gap between two is split in halves down to this. */
const RANK_GAP = 1e-6;

export class SceneBuilder {
  /** The element each scene object stands for (picks report it). */
  readonly owners = new WeakMap<SceneObject, PlacedElement>();
  private readonly derived = new DerivedMeshCache();
  private readonly shared = new Map<string, SceneObject>();
  /** Each element's copies on "plan" from the last build. */
  private planInstances = new WeakMap<PlacedElement, Instance[]>();
  /** Plain track pieces and annotation of the plan view, drawn as copies of one object per distinct drawing. */
  private readonly planCopies = new PlanCopies();
  /** What sits on the "selection" layer, per element. */
  private split = new Map<PlacedElement, SceneObject[]>();
  /** The copies of shared drawings among them. */
  private splitCopied = new WeakSet<SceneObject>();
  private splitOverlay: SceneObject | null = null;
  isSplit = false;
  animated: PlacedElement[] = [];
  lamps: PlacedElement[] = [];

  /** Each visited element's share of the scene, by id, from the last build and the updates since. */
  private entries = new Map<string, Entry>();
  /** The entries with copies, in rank order, and per layer those showing objects there (the plan layer's `top` ones apart). */
  private copyOrder: Entry[] = [];
  private objectOrder = new Map<string, Entry[]>();
  private markerOrder: Entry[] = [];
  /** How many copies show each shared plan drawing. */
  private copyUse = new Map<SceneObject, number>();
  private context: BuildContext | null = null;
  private highestRank = 0;
  /** References in the plan: their drawings follow other elements, so a change of any element builds the whole scene. */
  private references = 0;

  /** Rebuilds every element layer; answers the ids of the layers it changed. */
  build(scene: Scene, input: SceneBuildInput): Set<string> {
    const mine = new Set<string | null>(ELEMENT_LAYERS);
    const instances = scene.instances().filter((i) => !mine.has(i.layerId));
    this.split = new Map();
    this.splitCopied = new WeakSet();
    this.splitOverlay = null;
    this.entries = new Map();
    this.references = 0;
    const order: Entry[] = [];
    const byKey = new Map<string, Entry[]>();
    const entered = new Set<PlacedElement>();
    for (let g = input.enteredGroup; g; g = g.parent instanceof PlacedElement ? g.parent : null) entered.add(g);
    let rank = 0;
    const visit = (e: PlacedElement, splitParent: boolean): Entry => {
      const entry = this.newEntry(e, ++rank);
      order.push(entry);
      this.entries.set(e.id, entry);
      if (e.type === 'Ref') this.references++;
      const key = this.fill(entry, input, splitParent);
      if (key !== null) (byKey.get(key) ?? byKey.set(key, []).get(key)!).push(entry);
      let children = false;
      for (const c of e.placedChildren()) {
        children = true;
        if (c.hiddenUnlessParentEntered() && !entered.has(e)) continue;
        entry.end = visit(c, splitParent || (input.keepSplit && input.selectedIds.has(e.id))).end;
      }
      entry.simple = entry.simple && !children;
      return entry;
    };
    for (const e of input.model.elements) if (e instanceof PlacedElement) visit(e, false);
    this.highestRank = rank;

    for (const [key, list] of byKey) {
      const node = list.length < 2 ? null : this.sharedNode(key, list[0].element, input.is2d);
      for (const entry of list) {
        if (node) entry.copies = [this.planInstance(node, entry.element)];
        else this.placeObjects(entry, input, false);
      }
    }
    if (input.is2d) {
      this.keepStacking(order, input);
      for (const entry of order) notePlanBoxes(entry);
    }
    const used = new Set<SceneObject>();
    this.copyUse = new Map();
    for (const entry of order) {
      for (const node of entry.copyNodes) {
        used.add(node);
        this.copyUse.set(node, (this.copyUse.get(node) ?? 0) + 1);
      }
    }
    this.copyOrder = [];
    this.objectOrder = new Map();
    this.markerOrder = [];
    for (const entry of order) {
      for (const inst of entry.copies) instances.push(inst);
      if (entry.copies.length) this.copyOrder.push(entry);
      if (entry.marker) this.markerOrder.push(entry);
    }
    // the element's own instances (so that moving the element moves what is drawn) after the copies
    const own: Instance[] = [];
    for (const top of [false, true])
      for (const entry of order)
        for (const sh of entry.objects)
          if (sh.top === top && sh.object instanceof Instance) {
            sh.object.layerId = sh.layer;
            own.push(sh.object);
          }
    replaceLayers(scene, ELEMENT_LAYERS, own.length ? [...instances, ...own] : instances);
    // Drawings no piece shows any more leave the scene's registry and the kept ones. Only the plan view
    // tells which those are: the 3D views draw no copies, and a switch back to the plan view finds the
    // pieces' drawings kept.
    if (input.is2d) releaseNodes(scene, this.planCopies.keepOnly(used));
    // an element shows all its objects on one layer
    for (const top of [false, true])
      for (const entry of order)
        for (const sh of entry.objects) {
          if (sh.top !== top) continue;
          const list = this.orderOf(sh.layer, top);
          if (list[list.length - 1] !== entry) list.push(entry);
          this.putObject(scene, entry, sh, undefined, true);
        }
    for (const entry of this.markerOrder) {
      this.owners.set(entry.marker!, entry.element);
      addToLayer(scene, 'markers', entry.marker!);
    }
    this.animated = order.filter((x) => x.animated).map((x) => x.element);
    this.lamps = order.filter((x) => x.lamp).map((x) => x.element);
    for (const entry of order) this.noteSplit(entry);
    this.isSplit = input.keepSplit;
    this.addSelectedOverlay(scene, input);
    this.context = buildContext(input);
    return new Set(ELEMENT_LAYERS);
  }

  /**
   * Brings the scene up to date after the elements of the given ids were
   * added, removed or changed, each on its own: only their share of the
   * scene is made again and put where a full build puts it. Answers the
   * layers whose objects changed, or null when a full build is needed (the
   * build settings differ from the last build's, or a change reaches other
   * elements: groups and their children, references, instances of shared
   * objects), in which case nothing was changed.
   */
  update(scene: Scene, input: SceneBuildInput, ids: Iterable<string>): Set<string> | null {
    if (!this.context || this.references > 0 || !sameContext(this.context, buildContext(input))) return null;
    const model = input.model;
    type Step = { old: Entry | null; element: PlacedElement | null; index: number };
    const steps: Step[] = [];
    // A piece that joins another lets go of its old partner, which the change does not name.
    const named = new Set(ids);
    for (const id of [...named]) {
      for (const p of this.entries.get(id)?.partners ?? []) named.add(p);
      const e = model.findElement(id);
      if (e instanceof PlacedElement) for (const p of partnersOf(e)) named.add(p);
    }
    for (const id of named) {
      const old = this.entries.get(id) ?? null;
      const found = model.findElement(id);
      if (old && !old.simple) return null;
      let element: PlacedElement | null = null;
      if (found instanceof PlacedElement) {
        if (found.parent instanceof PlacedElement) return null;
        if (found.parent === null) {
          if (found.type === 'Ref' || found.placedChildren().length > 0) return null;
          element = found;
        }
      }
      if (!old && !element) continue;
      const index = element && element !== old?.element ? model.elements.indexOf(element) : -1;
      if (element && element !== old?.element && index < 0) return null;
      steps.push({ old, element, index });
    }
    // New elements get ranks between their neighbours in the plan, taken in plan order.
    const placed = new Map<PlacedElement, number>();
    const fresh = steps.filter((s) => s.element && s.element !== s.old?.element).sort((a, b) => a.index - b.index);
    const moved = new Set(steps.filter((s) => s.old && s.element !== s.old.element).map((s) => s.old!));
    const rankNear = (index: number, step: -1 | 1): number | null => {
      for (let i = index + step; i >= 0 && i < model.elements.length; i += step) {
        const e = model.elements[i];
        if (!(e instanceof PlacedElement)) continue;
        const r = placed.get(e);
        if (r !== undefined) return r;
        const entry = this.entries.get(e.id);
        if (entry && entry.element === e && !moved.has(entry)) return step < 0 ? entry.end : entry.rank;
      }
      return null;
    };
    for (const s of fresh) {
      const before = rankNear(s.index, -1) ?? 0;
      const after = rankNear(s.index, 1);
      const rank = after === null ? Math.max(before, this.highestRank) + 1 : (before + after) / 2;
      if (after !== null && !(after - before > RANK_GAP)) return null;
      placed.set(s.element!, rank);
    }
    const made: { step: Step; entry: Entry }[] = [];
    for (const s of steps) {
      if (!s.element) continue;
      const rank = s.element === s.old?.element ? s.old.rank : placed.get(s.element)!;
      const entry = this.newEntry(s.element, rank);
      if (this.fill(entry, input, false) !== null) return null;
      made.push({ step: s, entry });
    }
    if (input.is2d) {
      if (!this.settleStacking(steps.flatMap((s) => (s.old ? [s.old] : [])), made.map((m) => m.entry), input)) return null;
      for (const { entry } of made) notePlanBoxes(entry);
    }

    // From here on the scene changes.
    const changed = new Set<string>();
    const released: SceneObject[] = [];
    const kept = new Map<Entry, Set<string>>();
    for (const s of steps) {
      if (!s.old) continue;
      const next = made.find((m) => m.step === s)?.entry ?? null;
      const same = this.take(scene, s.old, next, changed, released);
      if (next) kept.set(next, same);
    }
    for (const { entry } of made) {
      this.entries.set(entry.element.id, entry);
      this.highestRank = Math.max(this.highestRank, entry.rank);
      this.give(scene, entry, kept.get(entry) ?? new Set(), changed);
    }
    if (this.split.size > 1) this.sortSplit();
    if (input.is2d && released.length) {
      const gone = released.filter((n) => !this.copyUse.has(n));
      this.planCopies.forget(gone);
      releaseNodes(scene, gone, true);
    }
    if (changed.has('selection') || this.overlayChanged(input)) {
      this.removeSelectedOverlay(scene);
      this.addSelectedOverlay(scene, input);
      changed.add('selection');
    }
    return changed;
  }

  /**
   * Takes an entry's share out of the scene; what the replacing entry shows
   * the same way stays where it is. Answers the parts that stayed
   * ("copies", "marker", and the layers, "|top" for the plan's drawn-on-top objects).
   */
  private take(scene: Scene, old: Entry, next: Entry | null, changed: Set<string>, released: SceneObject[]): Set<string> {
    const same = new Set<string>();
    if (this.entries.get(old.element.id) === old) this.entries.delete(old.element.id);
    if (old.copies.length) {
      if (next && sameItems(old.copies, next.copies) && old.copies.every((c, i) => c.layerId === next.copies[i].layerId)) {
        this.replaceIn(this.copyOrder, old, next);
        same.add('copies');
      } else {
        removeInstances(scene, old.copies);
        this.dropFrom(this.copyOrder, old);
      }
    }
    for (const top of [false, true])
      for (const layer of this.layersShown(old, top)) {
        const before = shownOn(old, layer, top);
        if (next && sameItems(before, shownOn(next, layer, top))) {
          this.replaceIn(this.orderOf(layer, top), old, next);
          same.add(top ? layer + '|top' : layer);
          continue;
        }
        for (const o of before) removeFromLayer(scene, layer, o);
        this.dropFrom(this.orderOf(layer, top), old);
        changed.add(layer);
      }
    if (old.marker) {
      if (next && next.marker === old.marker) {
        this.replaceIn(this.markerOrder, old, next);
        same.add('marker');
      } else {
        removeFromLayer(scene, 'markers', old.marker);
        this.dropFrom(this.markerOrder, old);
        changed.add('markers');
      }
    }
    for (const node of old.copyNodes) {
      const n = (this.copyUse.get(node) ?? 1) - 1;
      if (n > 0) this.copyUse.set(node, n);
      else {
        this.copyUse.delete(node);
        released.push(node);
      }
    }
    const drop = (list: PlacedElement[]): void => {
      const k = list.indexOf(old.element);
      if (k >= 0) list.splice(k, 1);
    };
    if (old.animated) drop(this.animated);
    if (old.lamp) drop(this.lamps);
    if (this.split.delete(old.element)) changed.add('selection');
    return same;
  }

  /** Puts an entry's share into the scene, each object where a full build puts it. */
  private give(scene: Scene, entry: Entry, keep: ReadonlySet<string>, changed: Set<string>): void {
    if (entry.copies.length && !keep.has('copies')) {
      const k = this.insertInto(this.copyOrder, entry);
      const list = scene.instances();
      const prev = k > 0 ? this.copyOrder[k - 1].copies : null;
      const next = k + 1 < this.copyOrder.length ? this.copyOrder[k + 1].copies : null;
      let at = prev ? lastIndexIn(list, prev[prev.length - 1]) + 1 : next ? list.indexOf(next[0]) : list.length;
      if (at < 0) at = list.length;
      for (const inst of entry.copies) insertInstance(scene, inst, inst.layerId!, at++);
    }
    for (const node of entry.copyNodes) this.copyUse.set(node, (this.copyUse.get(node) ?? 0) + 1);
    for (const top of [false, true])
      for (const layer of this.layersShown(entry, top)) {
        if (keep.has(layer + (top ? '|top' : ''))) continue;
        const order = this.orderOf(layer, top);
        const k = this.insertInto(order, entry);
        const objects = layerObjects(scene, layer);
        const first = (x: Entry, t: boolean): SceneObject => shownOn(x, layer, t)[0];
        const last = (x: Entry, t: boolean): SceneObject => shownOn(x, layer, t).at(-1)!;
        let at: number;
        if (k > 0) at = lastIndexIn(objects, last(order[k - 1], top)) + 1;
        else if (k + 1 < order.length) at = objects.indexOf(first(order[k + 1], top));
        else if (!top && this.orderOf(layer, true).length) at = objects.indexOf(first(this.orderOf(layer, true)[0], true));
        else if (top && this.orderOf(layer, false).length) at = lastIndexIn(objects, last(this.orderOf(layer, false).at(-1)!, false)) + 1;
        else at = 0;
        if (at < 0) at = objects.length;
        for (const sh of entry.objects) if (sh.layer === layer && sh.top === top) this.putObject(scene, entry, sh, at++);
        changed.add(layer);
      }
    if (entry.marker && !keep.has('marker')) {
      const k = this.insertInto(this.markerOrder, entry);
      const objects = layerObjects(scene, 'markers');
      const at = k > 0 ? lastIndexIn(objects, this.markerOrder[k - 1].marker!) + 1 : k + 1 < this.markerOrder.length ? objects.indexOf(this.markerOrder[k + 1].marker!) : 0;
      this.owners.set(entry.marker, entry.element);
      insertIntoLayer(scene, 'markers', entry.marker, at < 0 ? objects.length : at);
      changed.add('markers');
    }
    const insertByRank = (list: PlacedElement[]): void => {
      const k = upperBound(list, (e) => this.entries.get(e.id)?.rank ?? 0, entry.rank);
      list.splice(k, 0, entry.element);
    };
    if (entry.animated) insertByRank(this.animated);
    if (entry.lamp) insertByRank(this.lamps);
    if (this.noteSplit(entry)) changed.add('selection');
  }

  /**
   * Copies are drawn after the own objects of their layer. A copy (of a
   * track piece or an annotation) under an own object that comes later in
   * the plan (or is drawn on top, or is an own instance, drawn after every
   * copy) would come out above it: such an element is drawn as an object of
   * its own instead, in its place in the order, and is then itself one for
   * the elements before it. Overlap is told by the boxes seen from above.
   */
  private keepStacking(order: readonly Entry[], input: SceneBuildInput): void {
    // Most plans have no own object after their first copy (a baseboard laid first, then the track): nothing to do.
    const first = order.findIndex(planLayerCopies);
    if (first < 0) return;
    const covers = (entry: Entry, i: number): boolean => entry.objects.some((sh) => sh.layer === 'plan' && (i > first || sh.top || sh.object instanceof Instance));
    if (!order.some(covers)) return;
    const above = new BoxGrid();
    for (const entry of order) for (const sh of entry.objects) if (sh.layer === 'plan' && (sh.top || sh.object instanceof Instance)) above.add(sh.object.bounds());
    for (let i = order.length - 1; i >= 0; i--) {
      const entry = order[i];
      if (!above.empty && planLayerCopies(entry) && entry.copies.some((c) => above.overlaps(c.bounds()))) this.drawOwn(entry, input);
      for (const sh of entry.objects) if (sh.layer === 'plan' && !sh.top && !(sh.object instanceof Instance)) above.add(sh.object.bounds());
    }
  }

  /** Draws an entry meant for copies as objects of its own. */
  private drawOwn(entry: Entry, input: SceneBuildInput): void {
    entry.ownInstead = entry.copies.map((c) => c.bounds());
    entry.copies = NONE;
    entry.copyNodes = NONE;
    this.placeObjects(entry, input, false);
  }

  /**
   * Makes the changed entries keep the stacking `keepStacking` makes, so
   * that an update may put them in: a changed copy under a later own object
   * is drawn as its own object, as a build would. Answers false when the
   * change reaches further (an own object under an earlier copy of another
   * element, or gone from over an element drawn on its own for it), for a
   * full build to settle.
   */
  private settleStacking(gone: readonly Entry[], made: readonly Entry[], input: SceneBuildInput): boolean {
    const fresh = new Set(made);
    const changed = new Set([...gone, ...made].map((m) => m.element.id));
    const current = (x: Entry): boolean => fresh.has(x) || !changed.has(x.element.id);
    const meets = (a: readonly SceneObject[], b: readonly SceneObject[]): boolean => a.some((p) => b.some((q) => overlapInPlan(p.bounds(), q.bounds())));
    const painted = (x: Entry): Shown[] => x.objects.filter((sh) => sh.layer === 'plan');
    // an element drawn on its own for what covered it may be copies again
    const instead = this.orderOf('plan', false).filter((x) => x.ownInstead !== null && current(x));
    for (const old of gone) {
      if (old.planBoxes.length === 0 || instead.length === 0) continue;
      const last = painted(old).some((sh) => sh.top || sh.object instanceof Instance);
      const under = (x: Entry): boolean => (last || x.rank < old.rank) && x.ownInstead!.some((a) => old.planBoxes.some((b) => overlapInPlan(a, b)));
      if (instead.some(under)) return false;
    }
    // later changes first: whether one is drawn on its own decides for the earlier ones
    const copied = made.filter(planLayerCopies);
    const owners = copied.length ? [...this.orderOf('plan', false), ...this.orderOf('plan', true)].filter(current) : NONE;
    for (const entry of copied.sort((x, y) => y.rank - x.rank)) {
      const covered = (other: Entry): boolean =>
        other !== entry && meets(entry.copies, painted(other).filter((sh) => other.rank > entry.rank || sh.top || sh.object instanceof Instance).map((sh) => sh.object));
      if (owners.some(covered) || made.some(covered)) this.drawOwn(entry, input);
    }
    for (const entry of made) {
      const own = painted(entry);
      if (own.length === 0) continue;
      const last = own.some((sh) => sh.top || sh.object instanceof Instance);
      const objects = own.map((sh) => sh.object);
      const under = (other: Entry): boolean => other !== entry && planLayerCopies(other) && (last || other.rank < entry.rank) && meets(other.copies, objects);
      if (this.copyOrder.some((x) => current(x) && under(x)) || made.some(under)) return false;
    }
    return true;
  }

  /** Fills an entry as the walk over the plan does; answers the instance key when it is drawn as one of a shared object (placed later). */
  private fill(entry: Entry, input: SceneBuildInput, splitParent: boolean): string | null {
    const e = entry.element;
    const visible = !input.layers || input.layers.isVisible(e.layer);
    const split = input.keepSplit && (splitParent || input.splitIds.has(e.id));
    entry.split = split;
    if (!visible) return null;
    entry.animated = e.isAnimated() || !!ridingFrame(e);
    entry.lamp = e.emitsLight();
    const plain = this.lookOf(e, input) === 'normal';
    const normal = !split && plain;
    const key = normal ? e.instanceKey() : null;
    entry.marker = sceneObjectOf(e.animationOverlay());
    if (key !== null) {
      entry.simple = false;
      return key;
    }
    // A split plain piece is drawn as a copy too (on "selection"), so that a drop finds its drawing made.
    const copies = plain && input.is2d && (!split || e.instanceKey() === null) ? this.planCopies.copiesOf(e) : null;
    if (copies && (!split || copies.length === 1)) {
      entry.copyNodes = copies.map((c) => c.node);
      entry.copies = split ? [this.splitCopy(e, copies[0].node, copies[0].transform)] : this.planInstancesOf(e, copies);
    } else this.placeObjects(entry, input, split);
    return null;
  }

  private newEntry(e: PlacedElement, rank: number): Entry {
    return { element: e, rank, end: rank, simple: e.parent === null && e.type !== 'Ref', split: false, animated: false, lamp: false, copyNodes: NONE, copies: NONE, objects: NONE, ownInstead: null, planBoxes: NONE, marker: null, partners: partnersOf(e) };
  }

  /** The layers an entry shows objects on, with the given `top`. */
  private layersShown(entry: Entry, top: boolean): string[] {
    const out: string[] = [];
    for (const sh of entry.objects) if (sh.top === top && !out.includes(sh.layer)) out.push(sh.layer);
    return out;
  }

  private orderOf(layer: string, top: boolean): Entry[] {
    const k = top ? layer + '|top' : layer;
    let list = this.objectOrder.get(k);
    if (!list) this.objectOrder.set(k, (list = []));
    return list;
  }

  private insertInto(order: Entry[], entry: Entry): number {
    const k = upperBound(order, (x) => x.rank, entry.rank);
    order.splice(k, 0, entry);
    return k;
  }

  private dropFrom(order: Entry[], entry: Entry): void {
    const k = upperBound(order, (x) => x.rank, entry.rank) - 1;
    if (k >= 0 && order[k] === entry) order.splice(k, 1);
    else {
      const j = order.indexOf(entry);
      if (j >= 0) order.splice(j, 1);
    }
  }

  private replaceIn(order: Entry[], old: Entry, next: Entry): void {
    const k = upperBound(order, (x) => x.rank, old.rank) - 1;
    const j = k >= 0 && order[k] === old ? k : order.indexOf(old);
    if (j >= 0) order[j] = next;
  }

  /** Notes a split entry's objects as drawn on "selection"; answers whether it is split. */
  private noteSplit(entry: Entry): boolean {
    if (!entry.split) return false;
    const shown: SceneObject[] = [...entry.copies, ...entry.objects.filter((sh) => sh.layer === 'selection').map((sh) => sh.object)];
    if (shown.length === 0) return false;
    this.split.set(entry.element, shown);
    if (entry.copies.length) for (const c of entry.copies) this.splitCopied.add(c);
    return true;
  }

  /** The split elements in plan order (an update notes its elements last). */
  private sortSplit(): void {
    const rank = (e: PlacedElement): number => this.entries.get(e.id)?.rank ?? 0;
    this.split = new Map([...this.split].sort((a, b) => rank(a[0]) - rank(b[0])));
  }

  private overlayChanged(input: SceneBuildInput): boolean {
    const single = input.selectedSingle;
    return (single ? sceneObjectOf(single.overlayObject()) : null) !== this.splitOverlay;
  }

  private removeSelectedOverlay(scene: Scene): void {
    if (this.splitOverlay) removeFromLayer(scene, 'selection', this.splitOverlay);
    this.splitOverlay = null;
  }

  /**
   * Refreshes only the "selection" layer from the split elements' current
   * objects. Answers false when an element or object is gone, so that the
   * caller rebuilds everything.
   */
  refreshSelection(scene: Scene, input: SceneBuildInput): boolean {
    if (!this.isSplit) return false;
    const next = new Map<PlacedElement, SceneObject[]>();
    const copied = new Map<PlacedElement, PlanCopy>();
    for (const [e, shown] of this.split) {
      if (input.model.findElement(e.id) !== e) return false;
      if (shown.length === 1 && this.splitCopied.has(shown[0])) {
        // a copy of a shared drawing: placed again where the piece is now, while the drawing holds
        const copies = this.planCopies.copiesOf(e);
        if (!copies || copies.length !== 1 || copies[0].node !== (shown[0] as Instance).node) return false;
        copied.set(e, copies[0]);
        continue;
      }
      const objects = this.objectsOf(e, input);
      if (objects.length === 0) return false;
      next.set(e, objects);
    }
    clearLayer(scene, 'selection');
    this.split = new Map();
    this.splitCopied = new WeakSet();
    this.objectOrder.set('selection', []);
    for (const [e, copy] of copied) {
      const entry = this.entries.get(e.id)!;
      this.dropFrom(this.copyOrder, entry);
      entry.copies = [this.splitCopy(e, copy.node, copy.transform)];
      this.insertInto(this.copyOrder, entry);
      appendInstance(scene, entry.copies[0], 'selection');
      this.noteSplit(entry);
    }
    for (const [e, objects] of next) {
      const entry = this.entries.get(e.id)!;
      entry.objects = objects.map((object) => ({ object, layer: 'selection', top: false }));
      this.orderOf('selection', false).push(entry);
      for (const sh of entry.objects) this.putObject(scene, entry, sh);
      this.noteSplit(entry);
    }
    if (this.split.size > 1) this.sortSplit();
    this.addSelectedOverlay(scene, input);
    return true;
  }

  /** The elements currently drawn on "selection". */
  splitElements(): PlacedElement[] {
    return [...this.split.keys()];
  }

  private addSelectedOverlay(scene: Scene, input: SceneBuildInput): void {
    const single = input.selectedSingle;
    this.splitOverlay = single ? sceneObjectOf(single.overlayObject()) : null;
    if (this.splitOverlay && single) {
      this.owners.set(this.splitOverlay, single);
      addToLayer(scene, 'selection', this.splitOverlay);
    }
  }

  private lookOf(e: PlacedElement, input: SceneBuildInput): LookName | 'wireframe' {
    const display = e.layer !== null ? input.layers?.get(e.layer)?.display : undefined;
    if (display === 'faint' || display === 'xray' || display === 'mesh') return display;
    if (display === 'wireframe') return 'wireframe';
    return 'normal';
  }

  private objectsOf(e: PlacedElement, input: SceneBuildInput): SceneObject[] {
    const base = sceneObjectOf(input.is2d ? e.object2d() : e.sceneObject());
    const out: SceneObject[] = [];
    const look = this.lookOf(e, input);
    if (base) {
      if (look === 'normal') out.push(base);
      else {
        const name: LookName = look === 'wireframe' ? 'edges' : look;
        out.push(this.derived.get(base, name, () => derivedLook(base, name)));
      }
    }
    if (!input.is2d && look === 'normal') {
      const moving = sceneObjectOf(e.movingObject());
      if (moving) out.push(moving);
    }
    return out;
  }

  /** The element's own objects, on the layer it belongs to; drawn-on-top ones apart in the plan view. */
  private placeObjects(entry: Entry, input: SceneBuildInput, split: boolean): void {
    const e = entry.element;
    const layer = split ? 'selection' : e.isAnimated() || ridingFrame(e) ? 'animations' : 'plan';
    const top = !split && layer === 'plan' && input.is2d && e.drawsOnTopIn2d();
    const objects = this.objectsOf(e, input);
    if (objects.length) entry.objects = [...entry.objects, ...objects.map((object) => ({ object, layer, top }))];
  }

  /**
   * An element's copy of a shared node on "plan". The copy of the last build
   * is kept while the node and the placement are the same, so that what is
   * drawn from it (the renderer's merged batches) stays as it is. Placed in
   * the scene at once when one is given, else when the entry is put in.
   */
  private planInstance(node: SceneObject, e: PlacedElement): Instance {
    return this.planInstancesOf(e, [{ node, transform: worldTransform(e, true) }])[0];
  }

  /** An element's copies of shared nodes on "plan", each kept from the last build as `planInstance` keeps one. */
  private planInstancesOf(e: PlacedElement, copies: readonly PlanCopy[]): Instance[] {
    const old = this.planInstances.get(e);
    const out: Instance[] = [];
    let same = !!old && old.length === copies.length;
    copies.forEach(({ node, transform }, i) => {
      const was = old?.[i];
      let inst: Instance;
      if (was && was.node === node && !was.hidden && matrix4Identical(was.transform, transform)) {
        inst = was;
      } else {
        inst = new Instance(node, transform, e);
        same = false;
      }
      inst.layerId = 'plan';
      this.owners.set(inst, e);
      out.push(inst);
    });
    if (!same) this.planInstances.set(e, out);
    return same ? old! : out;
  }

  /** A split piece drawn as a copy of a shared drawing on "selection". */
  private splitCopy(e: PlacedElement, node: SceneObject, transform: Matrix4): Instance {
    const inst = new Instance(node, transform, e);
    inst.layerId = 'selection';
    this.owners.set(inst, e);
    this.splitCopied.add(inst);
    return inst;
  }

  private putObject(scene: Scene, entry: Entry, sh: Shown, at?: number, instancePlaced = false): void {
    const o = sh.object;
    this.owners.set(o, entry.element);
    if (o.owner === null) o.owner = entry.element;
    if (o instanceof Instance) {
      if (instancePlaced) return;
      // The element's own instance, so that moving the element moves what is drawn.
      if (at === undefined) appendInstance(scene, o, sh.layer);
      else insertInstance(scene, o, sh.layer, scene.instances().length);
    } else if (at === undefined) addToLayer(scene, sh.layer, o);
    else insertIntoLayer(scene, sh.layer, o, at);
  }

  private sharedNode(key: string, e: PlacedElement, is2d: boolean): SceneObject | null {
    const k = (is2d ? '2d|' : '3d|') + key;
    let node = this.shared.get(k);
    if (!node) {
      const built = sceneObjectOf(is2d ? e.build2dObject(matrix4Identity()) : e.buildSceneObject(matrix4Identity()));
      if (!built) return null;
      node = built;
      this.shared.set(k, node);
    }
    return node;
  }

  /** Forgets the shared objects (a new plan). */
  reset(): void {
    this.shared.clear();
    this.planInstances = new WeakMap();
    this.planCopies.clear();
    this.split = new Map();
    this.isSplit = false;
    this.context = null;
    this.entries = new Map();
  }
}

/** The empty list an entry starts with (replaced, never changed). */
const NONE: readonly never[] = Object.freeze([]);
function partnersOf(e: PlacedElement): readonly string[] {
  return planCopyPolicyOf(e)?.partners(e) ?? NONE;
}

/** The objects an entry shows on a layer, of the plan layer's drawn-on-top ones or the others. */
function shownOn(entry: Entry, layer: string, top: boolean): SceneObject[] {
  const out: SceneObject[] = [];
  for (const sh of entry.objects) if (sh.layer === layer && sh.top === top) out.push(sh.object);
  return out;
}

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

/** The last index of an item, searched from the end (where changes to a plan mostly are). */
function lastIndexIn<T>(list: readonly T[], item: T): number {
  return list.lastIndexOf(item);
}

/** A copy of a shared plan drawing: the drawing and where it is placed. */
export interface PlanCopy {
  node: SceneObject;
  transform: Matrix4;
}

/** What an annotation key's drawing came to: the shared object, or nothing drawn, or a drawing that cannot be shared. */
type KeyedDrawing = { node: SceneObject | null; plain: boolean };

/**
 * Shared plan-view objects of plain pieces: elements whose type registered a
 * plan copy policy (placed track). A large plan is mostly the same few
 * pieces: instead of an object of its own per piece (some 4 KB each), every
 * piece whose drawing in its own frame equals another's is drawn as a copy
 * of one object placed by the piece's world transform. Drawings are compared
 * by content, so nothing about a piece needs to be known to tell them apart;
 * a piece counts as plain when it does not move by itself, is not drawn on
 * top, and lies level (its world transform turns about the vertical only,
 * without scaling), so that the drawing built in its own frame and placed is
 * the drawing built in place. Where the policy names every input of a
 * piece's drawing in a key, a piece whose key an earlier one had takes that
 * one's object without building its own: a plan of a few kinds of piece
 * builds a few drawings, not one per piece.
 *
 * Annotation and drawing elements that name every input of their plan
 * drawing in a key of their own (`planDrawingKey`) are drawn the same way:
 * the first element of a key builds the drawing in its own frame, the others
 * are copies of it. A reference is drawn as copies of its target's pieces.
 */
export class PlanCopies {
  /** Per piece: what the drawing was built from, and the shared object. */
  private readonly byElement = new WeakMap<PlacedElement, { basis: readonly unknown[]; node: SceneObject }>();
  /** Shared objects by the key of the drawing inputs (the policy's `drawingKey`). */
  private readonly byKey = new Map<string, SceneObject>();
  /** Shared objects by the hash of their drawing (equal hashes compared in full). */
  private readonly byHash = new Map<number, SceneObject[]>();
  /** The objects `byHash` and `byOwnKey` hold. */
  private readonly alive = new Set<SceneObject>();
  /** Annotation drawings by the elements' own keys (`planDrawingKey`). */
  private readonly byOwnKey = new Map<string, KeyedDrawing>();

  clear(): void {
    this.byHash.clear();
    this.byKey.clear();
    this.byOwnKey.clear();
    this.alive.clear();
  }

  /** Forgets the annotation drawings among the given objects. */
  private dropOwnKeys(gone: (n: SceneObject) => boolean): void {
    for (const [key, d] of this.byOwnKey) if (d.node && gone(d.node)) this.byOwnKey.delete(key);
  }

  /** Forgets the keys of objects no longer kept. */
  private dropDeadKeys(): void {
    for (const [key, node] of this.byKey) if (!this.alive.has(node)) this.byKey.delete(key);
  }

  /** Forgets the given shared objects (no piece shows them any more). */
  forget(nodes: readonly SceneObject[]): void {
    if (nodes.length === 0) return;
    const gone = new Set(nodes);
    for (const [hash, list] of this.byHash) {
      if (!list.some((n) => gone.has(n))) continue;
      const kept = list.filter((n) => !gone.has(n));
      if (kept.length) this.byHash.set(hash, kept);
      else this.byHash.delete(hash);
    }
    for (const n of nodes) this.alive.delete(n);
    this.dropOwnKeys((n) => gone.has(n));
    this.dropDeadKeys();
  }

  /** Forgets every shared object but the given ones; answers those it forgot. */
  keepOnly(used: ReadonlySet<SceneObject>): SceneObject[] {
    const gone: SceneObject[] = [];
    for (const [hash, list] of this.byHash) {
      const kept = list.filter((n) => used.has(n));
      for (const n of list)
        if (!used.has(n)) {
          gone.push(n);
          this.alive.delete(n);
        }
      if (kept.length) this.byHash.set(hash, kept);
      else this.byHash.delete(hash);
    }
    for (const [key, d] of this.byOwnKey)
      if (d.node && !used.has(d.node)) {
        gone.push(d.node);
        this.alive.delete(d.node);
        this.byOwnKey.delete(key);
      }
    if (gone.length) this.dropDeadKeys();
    return gone;
  }

  /**
   * The copies an element is drawn as in the plan view, or null when it is
   * drawn by an object of its own: a plain piece as one copy, an
   * element with a drawing key (or a reference whose target's pieces all have
   * one) as a copy per piece, each placed where the piece's drawing would be
   * built. Every placement must be level and rigid, as for track.
   */
  copiesOf(e: PlacedElement): PlanCopy[] | null {
    const policy = planCopyPolicyOf(e);
    if (policy) {
      const node = this.pieceNode(e, policy);
      return node ? [{ node, transform: worldTransform(e, true) }] : null;
    }
    if (!plainElement(e)) return null;
    const pieces = e.planDrawingPieces();
    if (!pieces) return null;
    const out: PlanCopy[] = [];
    for (const p of pieces) {
      if (p.element !== e && !plainElement(p.element)) return null;
      if (!matrix4IsLevelRigid(p.transform)) return null;
      const key = p.element.planDrawingKey();
      if (key === null) return null;
      const drawing = this.keyedDrawing(p.element, key);
      if (!drawing.plain) return null;
      if (drawing.node) out.push({ node: drawing.node, transform: p.transform });
    }
    return out.length ? out : null;
  }

  /** The shared drawing of a key, built by the first element that has it in its own frame. */
  private keyedDrawing(e: PlacedElement, key: string): KeyedDrawing {
    const known = this.byOwnKey.get(key);
    if (known && (!known.node || this.alive.has(known.node))) return known;
    const built = sceneObjectOf(e.planDrawing());
    const meshes = built?.renderMeshes() ?? [];
    const drawing: KeyedDrawing = !built || meshes.length === 0 ? { node: null, plain: true } : { node: built, plain: meshes.every(plainMesh) };
    if (!drawing.plain) drawing.node = null;
    if (drawing.node) this.alive.add(drawing.node);
    this.byOwnKey.set(key, drawing);
    return drawing;
  }

  /** The shared object a piece is drawn as, or null when it is drawn by an object of its own. */
  nodeOf(e: PlacedElement): SceneObject | null {
    const policy = planCopyPolicyOf(e);
    return policy ? this.pieceNode(e, policy) : null;
  }

  /** nodeOf for an element of a type with a policy. */
  private pieceNode(e: PlacedElement, policy: PlanCopyPolicy): SceneObject | null {
    if (!plainElement(e)) return null;
    if (!matrix4IsLevelRigid(worldTransform(e, true))) return null;
    const key = policy.drawingKey(e);
    if (key !== null) {
      const node = this.byKey.get(key);
      if (node && this.alive.has(node)) return node;
    }
    const basis = policy.drawingBasis(e);
    const known = this.byElement.get(e);
    if (known && sameBasis(known.basis, basis) && this.alive.has(known.node)) return known.node;
    const built = sceneObjectOf(e.build2dObject(matrix4Identity()));
    const meshes = built?.renderMeshes() ?? [];
    if (!built || meshes.length === 0 || !meshes.every(plainMesh)) return null;
    const hash = drawingHash(meshes);
    const list = this.byHash.get(hash) ?? [];
    let node = list.find((n) => sameDrawing(n.renderMeshes(), meshes));
    if (!node) {
      node = built;
      list.push(node);
      this.byHash.set(hash, list);
      this.alive.add(node);
    }
    if (key !== null) this.byKey.set(key, node);
    this.byElement.set(e, { basis, node });
    return node;
  }
}

/** Notes where an entry's own objects on "plan" are. */
function notePlanBoxes(entry: Entry): void {
  const boxes: Box3[] = [];
  for (const sh of entry.objects) if (sh.layer === 'plan') boxes.push(sh.object.bounds().clone());
  if (boxes.length) entry.planBoxes = boxes;
}

/** Copies on "plan" (a split piece's copy is on "selection"). */
function planLayerCopies(entry: Entry): boolean {
  return entry.copies.length > 0 && entry.copies[0].layerId === 'plan';
}

/** Whether two boxes overlap seen from above (edges touching count). */
function overlapInPlan(a: Box3, b: Box3): boolean {
  return !a.isEmpty && !b.isEmpty && a.lower.x <= b.higher.x && b.lower.x <= a.higher.x && a.lower.y <= b.higher.y && b.lower.y <= a.higher.y;
}

/** Boxes in square cells of the plan, to ask whether any of them overlaps a box; boxes over many cells are kept apart. */
class BoxGrid {
  private static readonly CELL = 500;
  private static readonly MAX_SPAN = 16;
  private readonly cells = new Map<string, Box3[]>();
  private readonly large: Box3[] = [];
  /** Whether no box was added. */
  empty = true;

  private span(b: Box3): [number, number, number, number] {
    const c = BoxGrid.CELL;
    return [Math.floor(b.lower.x / c), Math.floor(b.lower.y / c), Math.floor(b.higher.x / c), Math.floor(b.higher.y / c)];
  }

  add(b: Box3): void {
    if (b.isEmpty) return;
    this.empty = false;
    const [x0, y0, x1, y1] = this.span(b);
    if (!(x1 - x0 <= BoxGrid.MAX_SPAN && y1 - y0 <= BoxGrid.MAX_SPAN)) {
      this.large.push(b);
      return;
    }
    for (let x = x0; x <= x1; x++)
      for (let y = y0; y <= y1; y++) {
        const k = x + ',' + y;
        const list = this.cells.get(k);
        if (list) list.push(b);
        else this.cells.set(k, [b]);
      }
  }

  overlaps(b: Box3): boolean {
    if (b.isEmpty) return false;
    for (const o of this.large) if (overlapInPlan(o, b)) return true;
    const [x0, y0, x1, y1] = this.span(b);
    if (!(x1 - x0 <= BoxGrid.MAX_SPAN && y1 - y0 <= BoxGrid.MAX_SPAN)) {
      for (const list of this.cells.values()) for (const o of list) if (overlapInPlan(o, b)) return true;
      return false;
    }
    for (let x = x0; x <= x1; x++)
      for (let y = y0; y <= y1; y++) for (const o of this.cells.get(x + ',' + y) ?? []) if (overlapInPlan(o, b)) return true;
    return false;
  }
}

/** Neither moving by itself nor drawn on top: what a copy of a shared drawing can show. */
function plainElement(e: PlacedElement): boolean {
  return !e.isAnimated() && !ridingFrame(e) && !e.drawsOnTopIn2d();
}

function sameBasis(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/**
 * Meshes whose whole drawing is in their vertex arrays: no textures and no
 * material program (the material frame only matters to a program).
 */
function plainMesh(m: RenderMesh): boolean {
  return m.textureMode === 0 && !m.program;
}

/** The arrays that make a mesh's drawing, each cut to the vertices in use. */
function meshArrays(m: RenderMesh): ArrayLike<number>[] {
  const n = m.vertexCount;
  const out: ArrayLike<number>[] = [
    [m.primitive, n, m.coloredCount, m.transparent ? 1 : 0, m.noShadow ? 1 : 0, m.pickOnly ? 1 : 0],
    m.indices,
    m.positions.array.subarray(0, 3 * n),
    m.colors.array.subarray(0, 4 * Math.min(n, m.coloredCount)),
    m.metalness.array.subarray(0, n),
    m.roughness.array.subarray(0, n),
    m.emission.array.subarray(0, n),
  ];
  if (m.normals) out.push(m.normals.array.subarray(0, 3 * n));
  return out;
}

const hashView = new DataView(new ArrayBuffer(8));
function drawingHash(meshes: readonly RenderMesh[]): number {
  let h = 0x811c9dc5;
  const mix = (v: number): void => {
    hashView.setFloat64(0, v);
    h = Math.imul(h ^ hashView.getUint32(0), 0x01000193);
    h = Math.imul(h ^ hashView.getUint32(4), 0x01000193);
  };
  mix(meshes.length);
  for (const m of meshes)
    for (const a of meshArrays(m)) {
      mix(a.length);
      for (let i = 0; i < a.length; i++) mix(a[i]);
    }
  return h >>> 0;
}

function sameDrawing(a: readonly RenderMesh[], b: readonly RenderMesh[]): boolean {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) {
    if (!plainMesh(a[k])) return false;
    const x = meshArrays(a[k]);
    const y = meshArrays(b[k]);
    if (x.length !== y.length) return false;
    for (let j = 0; j < x.length; j++) {
      const p = x[j],
        q = y[j];
      if (p.length !== q.length) return false;
      for (let i = 0; i < p.length; i++) if (!Object.is(p[i], q[i])) return false;
    }
  }
  return true;
}
