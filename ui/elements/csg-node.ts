// CsgNode: the union, subtraction or intersection of its operand children's
// solids. The result is computed through the element's solid slot (in the
// background by the mesh-operation service when one is installed, else at
// once), shown as a draft (the first operand) until it arrives, and cached in
// the plan file so that a plan reopens without recomputing it.

import {
  PlacedElement,
  childrenWithPoseOnlyScaling,
  displayFactoryOf,
  scaleChildren,
  splitTransform,
  worldTransform,
  type DisplayObject,
  type Element,
  type RenderMode,
  type SolidResult,
  type MadeFor,
} from '../document/element';
import type { Field } from '../document/fields';
import { surfaceLinkPoint, type LinkPoint } from '../document/link-point';
import { ParametricElement, meshCachePolicy, solidEvaluationScheduler } from '../document/parametric';
import type { DrawingBackend2D } from '../document/path-helpers';
import type { SolidInputs, SolidSlot, SolidSlotFactory } from '../document/services';
import { addChildElements, inChangeGroup, moveElements, renumberElements, type Model } from '../document/model';
import type { ZvlNode } from '../document/zvl';
import { Matrix4, matrix4Identity, matrix4Multiply } from '../geometry/matrix';
import { Ray3 } from '../geometry/ray';
import { readMeshProperties, writeMeshProperties, type MeshPropertyObject } from '../mesh/mesh-forms';
import { TriMesh, applyPreviewLook } from '../mesh/trimesh';
import { solidSlotFactory } from '../csg/solid-slots';
import { scalesLengths } from './ref';
import { MeshOutline, NO_SOLID, applySeeThroughLook, phaseSolidOf, transformedMesh, type OuterSolidTransform } from './solid-helpers';

export type CsgOperation = 'union' | 'subtract' | 'intersection';
export const CSG_OPERATIONS: readonly CsgOperation[] = ['union', 'subtract', 'intersection'];

const OPERATION_NAMES: Readonly<Record<CsgOperation, string>> = { union: 'Union', subtract: 'Subtract', intersection: 'Intersection' };
const OPERATION_KEYS: Readonly<Record<CsgOperation, string>> = {
  union: 'csg-node/op-union',
  subtract: 'csg-node/op-subtract',
  intersection: 'csg-node/op-intersection',
};

/** Solids of a document without solid slots are computed at once, on the spot. */
const IMMEDIATE_SLOTS: SolidSlotFactory = solidSlotFactory(() => null);

function now(): number {
  return typeof performance !== 'undefined' ? performance.now() : Date.now();
}

export class CsgNode extends PlacedElement implements OuterSolidTransform {
  readonly solidTransformIsOuter = true as const;
  declare operation: CsgOperation;

  static override readonly fields: readonly Field<CsgNode>[] = [
    { name: 'operation', type: 'enum', values: CSG_OPERATIONS, default: 'union', fallback: 'union', when: 'always' },
  ];

  /** The current result in the node's own coordinates (a draft while the final one is computed). */
  mesh: TriMesh | null = null;
  /** The key the mesh was made for ("" when none). */
  meshKey = '';
  state: 'draft' | 'final' = 'draft';
  /** The mesh came from the file's cache (the save policy keeps it). */
  fromFileCache = false;
  /** How long the result took, when it was computed here. */
  buildTimeMs: number | null = null;
  /** Set while the operands are dragged or edited: the draft is shown, nothing is computed. */
  interacting = false;
  /** Set while the node is entered: the result is faint and the operands are shown. */
  seeThrough = false;

  private meshFromFile = false;
  private jobStartedAt: number | null = null;
  private slotValue: SolidSlot | null | undefined = undefined;
  private builtFor: [string | null, string | null] = [null, null];
  private readonly outline = new MeshOutline();

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'CsgNode';
  }

  // ---- operands and keys

  /** The placed children whose solids are combined, in order. */
  operands(): PlacedElement[] {
    return this.getChildren().filter((c): c is PlacedElement => c instanceof PlacedElement);
  }
  /**
   * The shape counter, ".", the operation, then per operand "|", its index,
   * ":", its update version and for parametric operands "." and the change
   * version of its parameters. A result is current when made for this key.
   */
  csgKey(): string {
    let key = this.shapeCount + '.' + this.operation;
    this.operands().forEach((c, i) => {
      key += '|' + i + ':' + c.updateVersion();
      if (c instanceof ParametricElement) key += '.' + c.parameters.changeVersion;
    });
    return key;
  }
  private isFinalFor(key: string): boolean {
    return this.mesh !== null && this.state === 'final' && this.meshKey === key;
  }
  /** The result shown is the final one for the operands as they are. */
  isFinal(): boolean {
    return this.isFinalFor(this.csgKey());
  }
  override typeDisplayName(): string {
    const op = this.operation;
    return this.context?.translate(OPERATION_KEYS[op], OPERATION_NAMES[op]) ?? OPERATION_NAMES[op];
  }

  // ---- the slot

  private slot(): SolidSlot {
    if (this.slotValue === undefined || this.slotValue === null) {
      const factory = this.context?.data.solidSlots ?? IMMEDIATE_SLOTS;
      this.slotValue = factory.createSlot(
        () => this.id,
        ':csg',
        (s) => this.jobFinished(s),
      );
    }
    return this.slotValue;
  }
  /** A background job ended: its result (when it is for the operands as they are) becomes the final mesh. */
  private jobFinished(slot: SolidSlot): void {
    const key = this.csgKey();
    const result = slot.solidMeshFor(key);
    if (result) {
      this.mesh = result;
      this.meshKey = key;
      this.state = 'final';
      this.fromFileCache = false;
      if (this.jobStartedAt !== null) this.buildTimeMs = now() - this.jobStartedAt;
    }
    this.jobStartedAt = null;
    this.updateCount++;
    this.boundsCache = null;
    this.context?.data.solidUpdated(this);
  }

  // ---- interaction

  /** The node or one of its descendants is the group the user edits. */
  private isEntered(): boolean {
    for (let g = (this.context?.data.interaction.enteredGroup ?? null) as Element | null; g; g = g.parent) if (g === this) return true;
    return false;
  }
  private isInteracting(): boolean {
    return this.interacting || ((this.context?.data.interaction.inProgress ?? false) && this.isEntered());
  }
  private isSeeThrough(): boolean {
    return this.seeThrough || this.isEntered();
  }
  setInteracting(flag: boolean): void {
    this.interacting = flag;
  }
  setSeeThrough(flag: boolean): void {
    this.seeThrough = flag;
  }

  // ---- evaluation

  override isPhaseDone(phase: string): boolean {
    if (phase !== 'self' && phase !== 'composed') return true;
    const key = this.csgKey();
    // A job that failed leaves the draft shown; it is not tried again for these operands.
    return this.isFinalFor(key) || this.slot().failedKey === key;
  }
  override isEvaluating(phase: string): boolean {
    return (phase === 'self' || phase === 'composed') && this.slot().isPending(this.csgKey());
  }
  override isEvaluationPaused(_phase: string): boolean {
    return this.isInteracting();
  }
  override evaluationDependencies(phase: string): { element: PlacedElement; phase: string }[] {
    if (phase !== 'self' && phase !== 'composed') return [];
    return this.operands().map((c) => ({ element: c, phase: 'composed' }));
  }
  /** The operands' composed solids in the node's own coordinates, empty ones left out. */
  private operandMeshes(): TriMesh[] {
    const inverse = worldTransform(this, true).inverse();
    const out: TriMesh[] = [];
    for (const c of this.operands()) {
      const m = phaseSolidOf(c, 'composed', inverse).mesh;
      if (m instanceof TriMesh && !m.isEmpty()) out.push(m);
    }
    return out;
  }
  /** Without a mesh the first operand's solid is shown as a draft (stamped with the key only when it has one). */
  private adoptDraft(key: string): void {
    const first = this.operands()[0];
    const m = first ? phaseSolidOf(first, 'composed', worldTransform(this, true).inverse()).mesh : null;
    this.mesh = m instanceof TriMesh ? m : null;
    this.state = 'draft';
    this.meshKey = this.mesh && !this.mesh.isEmpty() ? key : '';
  }
  override stepEvaluation(phase: string): void {
    if (this.isPhaseDone(phase)) return;
    const key = this.csgKey();
    if (!this.mesh) this.adoptDraft(key);
    if (this.isFinalFor(key) || this.isInteracting()) return;
    const slot = this.slot();
    if (slot.isPending(key)) return;
    if (!this.operands().every((c) => c.isPhaseDone('composed'))) return;
    const meshes = this.operandMeshes();
    if (meshes.length === 0) {
      this.mesh = new TriMesh();
      this.meshKey = key;
      this.state = 'final';
      return;
    }
    const [first, ...rest] = meshes;
    // The result is closed where the booleans leave seams (a cut meeting a face), so that it is a solid.
    const inputs: SolidInputs =
      this.operation === 'subtract'
        ? { add: [first], subtract: rest, repair: true }
        : this.operation === 'intersection'
          ? { add: [first], intersect: rest, repair: true }
          : { add: meshes, repair: true };
    const started = now();
    const r = slot.resolve(key, inputs, first);
    this.mesh = r.mesh ?? first;
    this.meshKey = key;
    this.state = r.ready ? 'final' : 'draft';
    this.fromFileCache = false;
    if (r.ready) {
      this.buildTimeMs = now() - started;
      this.jobStartedAt = null;
    } else this.jobStartedAt = started;
  }
  override renderMode(): RenderMode {
    if (this.isFinal()) return 'complete';
    return this.isInteracting() ? 'editing' : 'preview';
  }
  /** The key of the display objects: the CSG key, "#", the render mode, and "#see-through" while entered. */
  displayCacheKey(): string {
    return this.csgKey() + '#' + this.renderMode() + (this.isSeeThrough() ? '#see-through' : '');
  }

  // ---- solids

  override isSolid(): boolean {
    return true;
  }
  override absorbsChildSolids(): boolean {
    return true;
  }
  /** The current mesh, a draft of the first operand while none exists. */
  private currentMesh(): TriMesh | null {
    if (!this.mesh) this.adoptDraft(this.csgKey());
    return this.mesh;
  }
  override solidForPhase(phase: string, transform: Matrix4 | null = null): SolidResult {
    if (phase !== 'self' && phase !== 'composed') return NO_SOLID;
    const mesh = this.currentMesh();
    return {
      mesh: mesh ? transformedMesh(mesh, matrix4Multiply(transform ?? matrix4Identity(), worldTransform(this, true))) : null,
      ready: this.isPhaseDone(phase),
      version: this.slot().version,
    };
  }
  /** Asks for the composed evaluation and answers the current mesh (empty when none) in plan coordinates mapped by the transform. */
  override solidMesh(transform: Matrix4 | null = null): TriMesh {
    solidEvaluationScheduler.request(this, 'composed');
    const mesh = this.currentMesh();
    return mesh ? transformedMesh(mesh, matrix4Multiply(transform ?? matrix4Identity(), worldTransform(this, true))) : new TriMesh();
  }

  // ---- display

  /** The operands are shown only while the node is entered. */
  override placedChildren(): PlacedElement[] {
    return this.isSeeThrough() ? this.operands() : [];
  }
  override isEnterable(): boolean {
    return this.operands().length > 0;
  }
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    solidEvaluationScheduler.request(this, 'composed');
    const f = displayFactoryOf(this);
    const mesh = this.currentMesh();
    if (!f?.meshObject || !mesh || mesh.isEmpty()) return null;
    const preview = this.renderMode() === 'preview';
    const faint = this.isSeeThrough();
    let shown = mesh;
    if (preview || faint) {
      shown = mesh.clone();
      if (preview) applyPreviewLook(shown);
      if (faint) applySeeThroughLook(shown);
    }
    return f.meshObject(shown, transform);
  }
  override isDisplayCacheValid(is2d: boolean): boolean {
    return this.builtFor[is2d ? 1 : 0] === this.displayCacheKey();
  }
  override noteDisplayCacheBuilt(is2d: boolean): void {
    this.builtFor[is2d ? 1 : 0] = this.displayCacheKey();
  }
  /** The solid as a hidden-line view from above. */
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    solidEvaluationScheduler.request(this, 'composed');
    const mesh = this.currentMesh();
    if (mesh) this.outline.draw(context, mesh, matrix4Multiply(transform ?? matrix4Identity(), worldTransform(this, true)));
  }
  override usedTextures(): string[] {
    const out = new Set<string>(this.mesh?.textureIds() ?? []);
    for (const c of this.operands()) for (const t of c.usedTextures()) out.add(t);
    return [...out];
  }
  /** A pick ray on the solid offers the hit as a surface point. */
  override snapPoints(ray: unknown | null): LinkPoint[] {
    if (!(ray instanceof Ray3)) return [];
    const hit = this.pick(ray);
    if (!hit) return [];
    const p = surfaceLinkPoint(ray.at(hit.t), null, hit.normal, 'face', 5, this, 'face');
    p.usage = 'target';
    return [p];
  }

  // ---- changes and caches

  /** Without a geometry change only the caches of the node and its operands go; the result stays valid. */
  override markDirty(geometryChanged = true): void {
    if (geometryChanged) {
      super.markDirty(true);
      return;
    }
    this.changed = true;
    this.updateCount++;
    this.boundsCache = null;
    for (const c of this.operands()) c.dropDisplayCaches();
  }
  /** Also forgets the result, its key and the job state. */
  override clearCaches(): void {
    super.clearCaches();
    for (const c of this.operands()) c.clearCaches();
    this.mesh = null;
    this.meshKey = '';
    this.state = 'draft';
    this.jobStartedAt = null;
    this.builtFor = [null, null];
    this.outline.forget();
    this.slotValue?.reset();
  }
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (!(other instanceof CsgNode)) return;
    this.mesh = other.mesh;
    this.meshKey = other.meshKey;
    this.state = other.state;
    this.fromFileCache = other.fromFileCache;
    this.buildTimeMs = other.buildTimeMs;
    if (other.slotValue) this.slot().copySolidState(other.slotValue);
  }

  // ---- files

  override consumeChildNode(node: ZvlNode, moduleForm: boolean): boolean {
    if (node._type === 'MeshCache' || node._type === 'cache') {
      this.mesh = readMeshProperties(node as unknown as MeshPropertyObject);
      this.meshFromFile = true;
      return true;
    }
    if (node._type === 'material') return true;
    return super.consumeChildNode(node, moduleForm);
  }
  /** A cached mesh read from the file is the final result for the operands as they were read. */
  override afterLoad(): void {
    super.afterLoad();
    if (this.children && this.children.length === 0) this.children = null;
    if (!this.meshFromFile) return;
    this.meshFromFile = false;
    this.meshKey = this.csgKey();
    this.state = 'final';
    this.fromFileCache = true;
    this.buildTimeMs = null;
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    if (!this.mesh || !this.isFinal() || !meshCachePolicy(this)) return;
    const cache = { _type: 'MeshCache' } as MeshPropertyObject;
    writeMeshProperties(this.mesh, cache);
    node._items = [...(node._items ?? []), cache as unknown as ZvlNode];
  }

  // ---- scaling

  /**
   * The operands are scaled as in a group; the mesh follows when every
   * operand could scale, and stays final only when the transform does not scale.
   */
  override getScaled(matrix: Matrix4): PlacedElement {
    const { pose, local } = splitTransform(this, matrix);
    const wasFinal = this.isFinal();
    const copy = this.clone();
    copy.pose = pose;
    scaleChildren(this, copy, local);
    const allScaled = childrenWithPoseOnlyScaling(copy).length === 0;
    copy.markDirty(false);
    if (copy.mesh && allScaled) copy.mesh = transformedMesh(copy.mesh, local);
    if (wasFinal && allScaled && !scalesLengths(matrix)) {
      copy.meshKey = copy.csgKey();
      copy.state = 'final';
    } else {
      copy.meshKey = '';
      copy.state = 'draft';
    }
    return copy;
  }
}

/**
 * Combines elements (placed children of one parent, in one frame) into a new
 * CsgNode of the operation, in one change group: the node comes after the
 * last of them and the elements become its operands in the given order (the
 * first is the one the others are subtracted from). Answers the stored node,
 * or null when the elements cannot be combined.
 */
export function combineElements(model: Model, elements: readonly PlacedElement[], operation: CsgOperation): CsgNode | null {
  if (elements.length === 0) return null;
  const parent = elements[0].parent;
  const frame = elements[0].frame;
  const list = parent ? parent.getChildren() : model.elements;
  if (!elements.every((e) => e.parent === parent && e.frame === frame && list.includes(e))) return null;
  return inChangeGroup(model, () => {
    const node = new CsgNode();
    node.context = model.context;
    node.operation = operation;
    node.frame = frame;
    node.children = [];
    renumberElements(model, [node]);
    const last = Math.max(...elements.map((e) => list.indexOf(e)));
    if (parent) addChildElements(model, parent.id, [node], last + 1);
    else model.addElements([node], last + 1);
    const stored = model.findElement(node.id) as CsgNode;
    moveElements(model, elements, stored, null, '');
    return model.findElement(node.id) as CsgNode;
  });
}
