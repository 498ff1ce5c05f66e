// Builds the editor's scene from the plan: every element's display object
// on the layer it belongs to ("plan", "animations", the split "selection"),
// in the look of its layer, equal elements as instances of one shared
// object, and the overlays. The objects are the elements' own cached ones,
// so a drag that moves an element moves its object in place.

import { matrix4Identity, type Matrix4 } from '../geometry/matrix';
import { PlacedElement, ridingFrame, worldTransform, type DisplayObject } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { Model } from '../document/model';
import { addInstanceToLayer, addToLayer, clearLayer, registerNode, releaseNodes, type Scene } from '../scene/scene';
import { DerivedMeshCache, Instance, SceneObject, derivedLook, type LookName } from '../scene/scene-object';
import type { RenderMesh } from '../scene/render-mesh';
import { RefExt } from '../track/placed';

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

interface Placement {
  element: PlacedElement;
  object: SceneObject;
  layer: string;
}

export class SceneBuilder {
  /** The element each scene object stands for (picks report it). */
  readonly owners = new WeakMap<SceneObject, PlacedElement>();
  private readonly derived = new DerivedMeshCache();
  private readonly shared = new Map<string, SceneObject>();
  /** Each element's copy on "plan" from the last build. */
  private planInstances = new WeakMap<PlacedElement, Instance>();
  /** Plain track pieces of the plan view, drawn as copies of one object per distinct drawing. */
  private readonly planCopies = new PlanCopies();
  /** What sits on the "selection" layer, per element. */
  private split = new Map<PlacedElement, SceneObject[]>();
  /** The copies of shared drawings among them. */
  private splitCopied = new WeakSet<SceneObject>();
  private splitOverlay: SceneObject | null = null;
  isSplit = false;
  animated: PlacedElement[] = [];
  lamps: PlacedElement[] = [];

  /** Rebuilds every element layer; answers the ids of the layers it changed. */
  build(scene: Scene, input: SceneBuildInput): Set<string> {
    for (const id of ELEMENT_LAYERS) clearLayer(scene, id);
    this.split = new Map();
    this.splitCopied = new WeakSet();
    this.splitOverlay = null;
    this.animated = [];
    this.lamps = [];
    const placements: Placement[] = [];
    const deferred: Placement[] = [];
    const byKey = new Map<string, PlacedElement[]>();
    const markers: { element: PlacedElement; object: SceneObject }[] = [];
    const copies: { element: PlacedElement; node: SceneObject }[] = [];
    const splitCopies: { element: PlacedElement; node: SceneObject }[] = [];
    const entered = new Set<PlacedElement>();
    for (let g = input.enteredGroup; g; g = g.parent instanceof PlacedElement ? g.parent : null) entered.add(g);

    const visit = (e: PlacedElement, splitParent: boolean): void => {
      const visible = !input.layers || input.layers.isVisible(e.layer);
      const split = input.keepSplit && (splitParent || input.splitIds.has(e.id));
      if (visible) {
        if (e.isAnimated() || ridingFrame(e)) this.animated.push(e);
        if (e.emitsLight()) this.lamps.push(e);
        const plain = this.lookOf(e, input) === 'normal';
        const normal = !split && plain;
        const key = normal ? e.instanceKey() : null;
        // A split plain piece is drawn as a copy too (on "selection"), so that a drop finds its drawing made.
        const copy = plain && key === null && input.is2d && (!split || e.instanceKey() === null) ? this.planCopies.nodeOf(e) : null;
        if (key !== null) (byKey.get(key) ?? byKey.set(key, []).get(key)!).push(e);
        else if (copy && split) splitCopies.push({ element: e, node: copy });
        else if (copy) copies.push({ element: e, node: copy });
        else this.place(e, input, split, placements, deferred);
        const always = sceneObjectOf(e.animationOverlay());
        if (always) markers.push({ element: e, object: always });
      }
      for (const c of e.placedChildren()) {
        if (c.hiddenUnlessParentEntered() && !entered.has(e)) continue;
        visit(c, splitParent || (input.keepSplit && input.selectedIds.has(e.id)));
      }
    };
    for (const e of input.model.elements) if (e instanceof PlacedElement) visit(e, false);

    for (const [key, list] of byKey) {
      if (list.length < 2) {
        for (const e of list) this.place(e, input, false, placements, deferred);
        continue;
      }
      const node = this.sharedNode(key, list[0], input.is2d);
      if (!node) {
        for (const e of list) this.place(e, input, false, placements, deferred);
        continue;
      }
      for (const e of list) this.planInstance(scene, node, e);
    }
    for (const { element, node } of copies) this.planInstance(scene, node, element);
    // Drawings no piece shows any more leave the scene's registry and the kept ones. Only the plan view
    // tells which those are: the 3D views draw no copies, and a switch back to the plan view finds the
    // pieces' drawings kept.
    for (const { element, node } of splitCopies) this.putCopy(scene, element, node);
    if (input.is2d) releaseNodes(scene, this.planCopies.keepOnly(new Set([...copies, ...splitCopies].map((c) => c.node))));
    for (const p of [...placements, ...deferred]) this.put(scene, p);
    for (const m of markers) {
      this.owners.set(m.object, m.element);
      addToLayer(scene, 'markers', m.object);
    }
    this.isSplit = input.keepSplit;
    this.addSelectedOverlay(scene, input);
    return new Set(ELEMENT_LAYERS);
  }

  /**
   * Refreshes only the "selection" layer from the split elements' current
   * objects. Answers false when an element or object is gone, so that the
   * caller rebuilds everything.
   */
  refreshSelection(scene: Scene, input: SceneBuildInput): boolean {
    if (!this.isSplit) return false;
    const next = new Map<PlacedElement, SceneObject[]>();
    const copied = new Map<PlacedElement, SceneObject>();
    for (const [e, shown] of this.split) {
      if (input.model.findElement(e.id) !== e) return false;
      if (shown.length === 1 && this.splitCopied.has(shown[0])) {
        // a copy of a shared drawing: placed again where the piece is now, while the drawing holds
        const node = this.planCopies.nodeOf(e);
        if (!node || node !== (shown[0] as Instance).node) return false;
        copied.set(e, node);
        continue;
      }
      const objects = this.objectsOf(e, input);
      if (objects.length === 0) return false;
      next.set(e, objects);
    }
    clearLayer(scene, 'selection');
    this.split = new Map();
    this.splitCopied = new WeakSet();
    for (const [e, node] of copied) this.putCopy(scene, e, node);
    for (const [e, objects] of next) for (const o of objects) this.put(scene, { element: e, object: o, layer: 'selection' });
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

  private place(e: PlacedElement, input: SceneBuildInput, split: boolean, placements: Placement[], deferred: Placement[]): void {
    const layer = split ? 'selection' : e.isAnimated() || ridingFrame(e) ? 'animations' : 'plan';
    for (const object of this.objectsOf(e, input)) {
      const p = { element: e, object, layer };
      if (!split && layer === 'plan' && input.is2d && e.drawsOnTopIn2d()) deferred.push(p);
      else placements.push(p);
    }
  }

  /**
   * An element's copy of a shared node on "plan". The copy of the last build
   * is kept while the node and the placement are the same, so that what is
   * drawn from it (the renderer's merged batches) stays as it is.
   */
  private planInstance(scene: Scene, node: SceneObject, e: PlacedElement): void {
    const transform = worldTransform(e, true);
    const old = this.planInstances.get(e);
    let inst: Instance;
    if (old && old.node === node && !old.hidden && sameMatrix(old.transform, transform)) {
      inst = old;
      inst.slot = registerNode(scene, node);
      inst.layerId = 'plan';
      scene.instances().push(inst);
      scene.invalidate();
    } else {
      inst = addInstanceToLayer(scene, 'plan', node, transform, e);
      this.planInstances.set(e, inst);
    }
    this.owners.set(inst, e);
  }

  /** A split piece drawn as a copy of a shared drawing on "selection". */
  private putCopy(scene: Scene, e: PlacedElement, node: SceneObject): void {
    const inst = addInstanceToLayer(scene, 'selection', node, worldTransform(e, true), e);
    this.owners.set(inst, e);
    this.splitCopied.add(inst);
    this.split.set(e, [inst]);
  }

  private put(scene: Scene, p: Placement): void {
    this.owners.set(p.object, p.element);
    if (p.object.owner === null) p.object.owner = p.element;
    if (p.layer === 'selection') {
      const list = this.split.get(p.element) ?? [];
      list.push(p.object);
      this.split.set(p.element, list);
    }
    if (p.object instanceof Instance) {
      // The element's own instance, so that moving the element moves what is drawn.
      const inst = p.object;
      inst.slot = registerNode(scene, inst.node);
      inst.layerId = p.layer;
      scene.instances().push(inst);
      scene.invalidate();
    } else addToLayer(scene, p.layer, p.object);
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
  }
}

/**
 * Shared plan-view objects of plain track pieces. A large plan is mostly the
 * same few pieces: instead of an object of its own per piece (some 4 KB
 * each), every piece whose drawing in its own frame equals another's is
 * drawn as a copy of one object placed by the piece's world transform.
 * Drawings are compared by content, so nothing about a piece needs to be
 * known to tell them apart; a piece counts as plain when it does not move by
 * itself, is not drawn on top, and lies level (its world transform turns
 * about the vertical only, without scaling), so that the drawing built in
 * its own frame and placed is the drawing built in place.
 */
export class PlanCopies {
  /** Per piece: what the drawing was built from, and the shared object. */
  private readonly byElement = new WeakMap<PlacedElement, { basis: readonly unknown[]; node: SceneObject }>();
  /** Shared objects by the hash of their drawing (equal hashes compared in full). */
  private readonly byHash = new Map<number, SceneObject[]>();
  /** The objects `byHash` holds. */
  private readonly alive = new Set<SceneObject>();

  clear(): void {
    this.byHash.clear();
    this.alive.clear();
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
    return gone;
  }

  /** The shared object a piece is drawn as, or null when it is drawn by an object of its own. */
  nodeOf(e: PlacedElement): SceneObject | null {
    if (!(e instanceof RefExt) || e.isAnimated() || ridingFrame(e) || e.drawsOnTopIn2d()) return null;
    if (!isLevelRigid(worldTransform(e, true))) return null;
    const basis = drawingBasis(e);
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
    this.byElement.set(e, { basis, node });
    return node;
  }
}

/**
 * What a piece's drawing in its own frame is built from: its shape count
 * (raised by every change of its geometry or look), the piece it resolved
 * to and the plan data that reach into the drawing.
 */
function drawingBasis(e: RefExt): unknown[] {
  return [
    e.shapeCount,
    e.piece(),
    e.context?.getPlanData('minTrackRadius'),
    e.context?.getPlanData('railDisplayOverrides'),
  ];
}

function sameBasis(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

function sameMatrix(a: Matrix4, b: Matrix4): boolean {
  for (let i = 0; i < 4; i++) for (let j = 0; j < 4; j++) if (!Object.is(a.rows[i][j], b.rows[i][j])) return false;
  return true;
}

/** A world transform that turns about the vertical only, without scaling. */
function isLevelRigid(m: Matrix4): boolean {
  const r = m.rows;
  const eps = 1e-12;
  return (
    Math.abs(r[2][0]) <= eps &&
    Math.abs(r[2][1]) <= eps &&
    Math.abs(r[0][2]) <= eps &&
    Math.abs(r[1][2]) <= eps &&
    Math.abs(r[2][2] - 1) <= eps &&
    Math.abs(r[0][0] * r[0][0] + r[1][0] * r[1][0] - 1) <= eps &&
    Math.abs(r[0][0] - r[1][1]) <= eps &&
    Math.abs(r[0][1] + r[1][0]) <= eps &&
    Math.abs(r[3][0]) + Math.abs(r[3][1]) + Math.abs(r[3][2]) <= eps &&
    Math.abs(r[3][3] - 1) <= eps
  );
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
