// Parametric elements: geometry generated from typed parameters, carving
// (an element cuts holes into its solid host), and the asynchronous
// evaluation of solids through solid slots, scheduled across all elements
// with a time budget per run.

import type { ConfigKeyDef } from '../foundation/config-keys';
import { evaluateExpression, expressionVariables, parseExpression } from '../foundation/expression';
import { Color, parseColor } from '../geometry/color';
import { Matrix2D, Matrix4, matrix4Identity, matrix4Multiply, matrix4Scaling } from '../geometry/matrix';
import { poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { Vec2, makeVec2 } from '../geometry/vec2';
import { VectorPath } from '../geometry/vector-path';
import { StrokeStyle } from '../geometry/line-style';
import { fillOutlineLoops } from '../geometry/fill';
import type { DrawingBackend2D } from './path-helpers';
import { Material } from '../mesh/material';
import { TriMesh, appendMesh, applyPreviewLook } from '../mesh/trimesh';
import { readMeshProperties, writeMeshProperties, type MeshPropertyObject } from '../mesh/mesh-forms';
import { createElement, displayFactoryOf, Element, newElementOfType, PlacedElement, type ElementRegistry, scaleChildren, scaledWorldTransform, worldTransform, type DisplayObject, type FactoryMap, type RenderMode, type ScalingKind, type SolidResult, type MadeFor } from './element';
import { LegacyPole } from './legacy-elements';
import { Link, LinkPoint, pointLinkPoint, surfaceLinkPoint, type LinkEndRef, type LinkPair } from './link-point';
import type { Ray3 } from '../geometry/ray';
import { ArrayParameter, ColorParameter, LinkedPoseParameter, MapParameter, MaterialParameter, ParameterSet, bindParameterView, type ParameterCode, type ParameterOwner } from './parameters';
import { formatPoint, type ZvlNode } from './zvl';
import type { Field } from './fields';
import type { MeshOperationService, SolidSlot } from './services';

export type { MeshOperationService, SolidInputs, SolidSlot, SolidSlotFactory } from './services';

export const MESH_CACHE_MIN_BUILD_MS = 250;

let meshCacheOverride: string | null = null;

/** Runs fn with a mesh cache mode ("none" for backups and clipboard copies). */
export function withMeshCacheMode<T>(mode: string, fn: () => T): T {
  const was = meshCacheOverride;
  meshCacheOverride = mode;
  try {
    return fn();
  } finally {
    meshCacheOverride = was;
  }
}

function now(): number {
  return typeof performance !== 'undefined' ? performance.now() : Date.now();
}

// ---------------------------------------------------------------- the element

export type Polarity = 'both' | 'add';
const POLARITIES: readonly Polarity[] = ['both', 'add'];
export type EvaluationPhase = 'carve' | 'self' | 'composed';

const LENGTH_KIND = 'length';

/** What a parameter set tells the element holding it (one object rather than three closures per element). */
class ElementParameterOwner implements ParameterOwner {
  constructor(private readonly element: ParametricElement) {}
  valueChanged(changeKey: string): void {
    this.element.parameterChanged(changeKey);
  }
  defaultArrayRows(name: string): Record<string, { code: ParameterCode; value: unknown }>[] | null {
    return this.element.defaultArrayRows(name);
  }
  beforeArrayEdit(name: string): void {
    this.element.fillRecordDefaults(name);
  }
}

export class ParametricElement extends PlacedElement {
  declare parameters: ParameterSet;
  /** The variant, or null; "add": a child that never carves its host. */
  declare kind: string | null;
  declare polarity: Polarity;
  declare selfSolid: TriMesh | null;
  declare selfKey: string;
  declare selfState: 'draft' | 'final';
  declare pendingDelta: Matrix4 | null;
  declare buildTimeMs: number | null;
  declare carveStartedAt: number | null;
  declare fromFileCache: boolean;
  private declare selfReadFromFile: boolean;
  declare geometryCounter: number;
  declare carveCounter: number;
  private declare slots: { body: SolidSlot | null; carve: SolidSlot | null; hostcarve: SolidSlot | null } | null;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    // Assigned, not class fields, for the reason Element gives.
    this.parameters = new ParameterSet();
    this.selfSolid = null;
    this.selfKey = '';
    this.selfState = 'draft';
    this.pendingDelta = null;
    this.buildTimeMs = null;
    this.carveStartedAt = null;
    this.fromFileCache = false;
    this.selfReadFromFile = false;
    this.geometryCounter = 0;
    this.carveCounter = 0;
    this.slots = null;
    this.type = 'ParametricElement';
    this.installParameterOwner();
  }

  static override readonly fields: readonly Field[] = [
    { name: 'kind', type: 'text', default: null, when: 'set' },
    { name: 'polarity', type: 'enum', values: POLARITIES, default: 'both' },
    // An older attribute without a meaning any more: read and dropped.
    { name: 'fv', type: 'text', key: null, internal: true, read: () => {}, write: () => {} },
  ];

  private installParameterOwner(): void {
    this.parameters.owner = new ElementParameterOwner(this);
  }

  // ---- hooks for subtypes
  variants(): string[] {
    return [];
  }
  currentVariant(): string | null {
    return this.kind;
  }
  setVariant(kind: string): void {
    this.kind = kind;
    this.markDirty();
  }
  i18nNamespace(): string | null {
    return null;
  }
  defaultArrayRows(_name: string): Record<string, { code: ParameterCode; value: unknown }>[] | null {
    return null;
  }
  displayOnlyParameters(): ReadonlySet<string> {
    return new Set();
  }
  isParameterShown(_name: string): boolean {
    return true;
  }
  handleCenter(): Vec3 {
    return new Vec3();
  }
  /** Declarations of the parameters (units, tags of colours). */
  parameterDeclarations(): readonly ConfigKeyDef[] {
    return [];
  }
  parameterView() {
    return parameterViewFor(this, this.parameterDeclarations());
  }
  usesWorkerBody(): boolean {
    return false;
  }
  bodyParts(): TriMesh[] | null {
    return null;
  }
  /** The mesh in a transform (default: the build transform); the body result or merged parts. */
  buildMesh(transform: Matrix4 | null = null): TriMesh | null {
    const t = transform ?? this.buildTransform();
    if (!this.usesWorkerBody()) return null;
    const body = this.slot('body')?.solidMeshFor(this.bodyKey());
    if (body) return transformed(body, t);
    return mergeIn(this.bodyParts() ?? [], t);
  }
  repairsResultMesh(): boolean {
    return true;
  }
  uncarvedParts(_transform: Matrix4): TriMesh[] {
    return [];
  }
  isCarver(): boolean {
    return false;
  }
  carvesNow(): boolean {
    return this.isCarver();
  }
  /** What this element cuts out of its host, in plan coordinates. */
  carveMeshes(): TriMesh[] | null {
    return null;
  }
  parameterAffectsCarving(_name: string): boolean {
    return true;
  }
  acceptsInstalledElements(): boolean {
    return this.isSolid();
  }
  extraCacheKey(): string {
    return '';
  }
  /** The local transform that mirrors the element inside its own box; null = cannot be mirrored. */
  mirrorTransform(_view: unknown): Matrix4 | null {
    return null;
  }
  handles(): HandleSet {
    return new HandleSet(this, []);
  }

  // ---- parameters
  getParameter(name: string, code: ParameterCode | 'enum'): unknown {
    return this.parameters.get(name, code);
  }
  setParameter(name: string, code: ParameterCode | 'enum', value: unknown): void {
    this.parameters.set(name, code, value);
  }
  parameterChanged(name: string): void {
    if (name !== 'ground' && this.parameterAffectsCarving(name)) this.carveCounter++;
    if (!this.displayOnlyParameters().has(name)) this.geometryCounter++;
  }
  /** Stores the default rows before an empty record array is edited. */
  fillRecordDefaults(array: string): void {
    if (this.parameters.arrayRecords(array).length > 0) return;
    const rows = this.defaultArrayRows(array);
    if (!rows || rows.length === 0) return;
    const a = new ArrayParameter();
    a.type = 'array';
    a.items = rows.map((row) => {
      const m = new MapParameter();
      for (const [k, { code, value }] of Object.entries(row)) m.set(k, code, value);
      return m;
    });
    this.parameters.store(array, a);
  }
  override carveVersion(): number {
    return this.carveCounter;
  }
  buildTransform(outer?: Matrix4): Matrix4 {
    return scaledWorldTransform(this, outer);
  }

  // ---- keys
  parameterVersionKey(): string {
    return this.parameters.changeVersion + '.' + this.shapeCount;
  }
  carverSignature(): string {
    return carversOf(this)
      .map((c, i) => '|' + i + ':' + c.updateVersion() + '.' + c.carveVersion())
      .join('');
  }
  selfSolidKey(): string {
    return this.parameterVersionKey() + this.carverSignature();
  }
  bodyKey(): string {
    return this.parameterVersionKey();
  }
  carveKey(): string {
    return this.carveCounter + '.' + this.shapeCount + '|' + this.planScale();
  }
  displayCacheKey(): string {
    return this.selfSolidKey() + '#' + this.renderMode() + this.extraCacheKey();
  }
  override movingObjectKey(): string {
    return this.geometryCounter + '.' + this.shapeCount + this.carverSignature() + '#' + this.renderMode();
  }
  hasCarvers(): boolean {
    return carversOf(this).length > 0;
  }
  override solidFlags(): number {
    return super.solidFlags() | (this.isCarver() && this.carvesNow() ? 2 : 0);
  }

  // ---- slots
  private slot(which: 'body' | 'carve' | 'hostcarve'): SolidSlot | null {
    if (!this.slots) {
      const f = this.context?.data.solidSlots;
      const id = () => this.id;
      this.slots = f
        ? {
            body: f.createSlot(id, ':body', () => this.solidUpdated()),
            carve: f.createSlot(id, ':carve', () => {
              this.updateCount++;
              this.solidUpdated();
            }),
            hostcarve: f.createSlot(id, ':hostcarve', (s) => this.hostcarveFinished(s)),
          }
        : { body: null, carve: null, hostcarve: null };
    }
    return this.slots[which];
  }

  /** Tells the editor that a solid arrived. */
  private solidUpdated(): void {
    this.context?.data.solidUpdated(this);
  }
  /** The user drags or holds a handle, as the editor reported it. */
  private interacting(): boolean {
    return this.context?.data.interaction.inProgress ?? false;
  }

  private hostcarveFinished(s: SolidSlot): void {
    const key = s.solidKey;
    const mesh = key ? s.solidMeshFor(key) : null;
    if (mesh && key === this.selfKey) {
      this.selfSolid = this.pendingDelta ? transformed(mesh, this.pendingDelta) : mesh;
      this.pendingDelta = null;
      this.selfState = 'final';
      if (this.carveStartedAt !== null) this.buildTimeMs = now() - this.carveStartedAt;
      this.solidUpdated();
    } else if (!mesh && s.failedKey && s.failedKey !== this.selfKey) {
      this.selfKey = '';
    }
  }

  // ---- self solid
  ensureSelfSolid(): TriMesh {
    const key = this.selfSolidKey();
    if (this.selfSolid && this.selfKey === key) return this.selfSolid;
    const t0 = now();
    this.pendingDelta = null;
    this.selfSolid = this.usesWorkerBody() ? mergeIn(this.bodyParts() ?? [], this.buildTransform()) : (this.buildMesh() ?? new TriMesh());
    this.selfKey = key;
    if (this.hasCarvers()) this.selfState = 'draft';
    else {
      this.selfState = 'final';
      this.buildTimeMs = now() - t0;
      this.fromFileCache = false;
    }
    return this.selfSolid;
  }
  selfSolidMesh(): TriMesh {
    solidEvaluationScheduler.request(this, 'self');
    return this.ensureSelfSolid();
  }
  private carvingNow(): boolean {
    return this.isCarver() && this.carvesNow();
  }
  private carveResult(): TriMesh | null {
    return this.slot('carve')?.solidMeshFor(this.carveKey()) ?? null;
  }

  override isPhaseDone(phase: string): boolean {
    if (phase === 'carve') return !this.carvingNow() || !this.slot('carve') || this.carveResult() !== null;
    const selfDone =
      this.selfSolid !== null &&
      this.selfState === 'final' &&
      this.selfKey === this.selfSolidKey() &&
      (!this.usesWorkerBody() || !this.slot('body') || this.slot('body')!.solidMeshFor(this.bodyKey()) !== null);
    if (phase === 'self') return selfDone;
    if (phase === 'composed') return selfDone && this.placedChildren().every((c) => c.isPhaseDone('composed'));
    return true;
  }
  override evaluationDependencies(phase: string): { element: PlacedElement; phase: string }[] {
    if (phase === 'self') return carversOf(this).map((c) => ({ element: c, phase: 'carve' }));
    if (phase === 'composed') return [{ element: this, phase: 'self' }, ...this.placedChildren().map((c) => ({ element: c, phase: 'composed' }))];
    return [];
  }
  override isEvaluating(phase: string): boolean {
    if (phase === 'carve') return this.carvingNow() && (this.slot('carve')?.isPending(this.carveKey()) ?? false);
    return (this.usesWorkerBody() && (this.slot('body')?.isPending(this.bodyKey()) ?? false)) || (this.slot('hostcarve')?.isPending(this.selfSolidKey()) ?? false);
  }
  override isEvaluationPaused(phase: string): boolean {
    return phase === 'carve' ? this.renderMode() === 'editing' : this.interacting();
  }
  override stepEvaluation(phase: string): void {
    if (phase === 'carve') {
      const slot = this.slot('carve');
      const key = this.carveKey();
      if (slot && this.carvingNow() && !slot.solidMeshFor(key) && !slot.isPending(key)) slot.requestSolid(key, { add: this.carveMeshes() ?? [], repair: false });
      return;
    }
    this.hostcarveStep();
  }

  private hostcarveStep(): void {
    if (this.isPhaseDone('self')) return;
    this.ensureSelfSolid();
    if (this.interacting()) return;
    const body = this.slot('body');
    if (this.usesWorkerBody() && body) {
      const bk = this.bodyKey();
      if (!body.solidMeshFor(bk) && !body.isPending(bk)) body.requestSolid(bk, { add: this.bodyParts() ?? [], repair: this.repairsResultMesh() });
      if (!body.solidMeshFor(bk)) return;
    }
    const key = this.selfSolidKey();
    const host = this.slot('hostcarve');
    if (this.selfState === 'final' || (host?.isPending(key) ?? false)) return;
    const carvers = carversOf(this);
    if (carvers.some((c) => !c.isPhaseDone('carve'))) return;
    const base = this.usesWorkerBody() ? (this.buildMesh() ?? new TriMesh()) : this.selfKey === key && this.selfSolid ? this.selfSolid : (this.buildMesh() ?? new TriMesh());
    const carveSolids: TriMesh[] = [];
    for (const c of carvers) {
      const r = c.solidForPhase('carve', null);
      if (r.mesh instanceof TriMesh && !r.mesh.isEmpty()) carveSolids.push(r.mesh);
    }
    this.selfKey = key;
    if (carveSolids.length && host) {
      this.carveStartedAt = now();
      const r = host.resolve(key, { add: [base], subtract: carveSolids, repair: this.usesWorkerBody() && this.repairsResultMesh() }, base);
      this.selfSolid = r.mesh ?? base;
      this.selfState = r.ready ? 'final' : 'draft';
      if (r.ready) this.buildTimeMs = now() - this.carveStartedAt;
    } else {
      this.selfSolid = base;
      this.selfState = 'final';
    }
  }

  override renderMode(): RenderMode {
    if ((this.usesWorkerBody() && !this.hasCarvers()) || (this.selfState === 'final' && this.selfKey === this.selfSolidKey())) return 'complete';
    return this.interacting() ? 'editing' : 'preview';
  }

  override solidForPhase(phase: string, transform: Matrix4 | null = null): SolidResult {
    if (phase === 'carve') {
      if (!this.carvingNow()) return { mesh: new TriMesh(), ready: true, version: 0 };
      const r = this.carveResult();
      if (!r) return { mesh: null, ready: !this.slot('carve'), version: this.slot('carve')?.version ?? 0 };
      return { mesh: r.isEmpty() ? null : r, ready: true, version: this.slot('carve')!.version };
    }
    const hostVersion = this.slot('hostcarve')?.version ?? 0;
    if (phase === 'self') {
      this.ensureSelfSolid();
      let mesh: TriMesh | null;
      const body = this.slot('body')?.solidMeshFor(this.bodyKey()) ?? null;
      if (this.usesWorkerBody() && !this.hasCarvers() && body) mesh = transformed(body, this.buildTransform());
      else mesh = transform ? transformed(this.selfSolid!, transform) : this.selfSolid;
      const parts = this.uncarvedParts(transform ?? this.buildTransform());
      if (parts.length && mesh) mesh = mergeIn([mesh, ...parts], null);
      return { mesh, ready: this.isPhaseDone('self'), version: hostVersion + (this.slot('body')?.version ?? 0) };
    }
    return { mesh: this.composedMesh(transform), ready: this.isPhaseDone('composed'), version: hostVersion };
  }

  composedMesh(transform: Matrix4 | null = null): TriMesh {
    let own: TriMesh | null = this.hasCarvers() ? this.ensureSelfSolid() : this.buildMesh(transform);
    if (own && transform && this.hasCarvers()) own = transformed(own, transform);
    if (!own || own.isEmpty()) own = this.sceneObjectMesh(transform ?? worldTransform(this, true));
    const list: TriMesh[] = own && !own.isEmpty() ? [own] : [];
    list.push(...this.uncarvedParts(transform ?? this.buildTransform()));
    for (const c of this.placedChildren()) {
      const m = c.solidForPhase('composed', transform).mesh;
      if (m instanceof TriMesh && !m.isEmpty()) list.push(m);
    }
    return mergeIn(list, null);
  }

  /** The plan symbol and the children; without a symbol the outline of the solid's footprint. */
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    if (this.planSymbol().length > 0) {
      super.draw2d(context, transform);
      return;
    }
    drawSolidOutline(context, this.solidForPhase('composed', transform ?? null).mesh as TriMesh | null);
  }

  /** The self solid as a render group; in preview mode in the preview look. */
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const f = displayFactoryOf(this);
    if (!f?.meshObject) return null;
    let mesh = this.ensureSelfSolid();
    if (this.renderMode() === 'preview') {
      mesh = transformed(mesh, matrix4Identity());
      applyPreviewLook(mesh);
    }
    return f.meshObject(mesh, transform);
  }

  override transformCaches(delta: Matrix4): void {
    super.transformCaches(delta);
    if (this.selfSolid) {
      this.selfSolid = transformed(this.selfSolid, delta);
      if (this.selfState === 'draft') this.pendingDelta = this.pendingDelta ? matrix4Multiply(delta, this.pendingDelta) : delta;
    }
  }
  override markDirty(geometryChanged = true): void {
    if (geometryChanged) {
      this.selfSolid = null;
      this.selfKey = '';
    }
    super.markDirty(geometryChanged);
  }
  /** Carving children only lose their bounds; the others are marked dirty. */
  protected override markChildrenDirty(geometryChanged: boolean): void {
    for (const c of this.placedChildren()) {
      if ((c.solidFlags() & 2) !== 0) c.dropBounds();
      else c.markDirty(geometryChanged);
    }
  }
  /** A carving child arriving changes the solid of its host. */
  override insertChildren(list: readonly Element[], index: number | null = null): void {
    super.insertChildren(list, index);
    if (this.isSolid() && list.some((c) => c instanceof PlacedElement && (c.solidFlags() & 2) !== 0)) this.markDirty();
  }
  private framelessChildrenLastFirst(): PlacedElement[] {
    return this.placedChildren()
      .filter((c) => c.frame === '')
      .reverse();
  }
  override animate(dtMs: number, clock?: unknown): boolean {
    let changed = false;
    for (const c of this.framelessChildrenLastFirst()) changed = c.animate(dtMs, clock) || changed;
    return super.animate(dtMs, clock) || changed;
  }
  override click(ray: Ray3): boolean {
    return this.framelessChildrenLastFirst().some((c) => c.click(ray)) || super.click(ray);
  }
  override move(ray: Ray3): boolean {
    return this.framelessChildrenLastFirst().some((c) => c.move(ray)) || super.move(ray);
  }
  override release(ray: Ray3): boolean {
    return this.framelessChildrenLastFirst().some((c) => c.release(ray)) || super.release(ray);
  }
  override dropDisplayCaches(): void {
    // A child's change reaches the parent through the carver signature.
  }
  override clearCaches(): void {
    super.clearCaches();
    if (this.slots) for (const s of Object.values(this.slots)) s?.reset();
  }
  override isEnterable(): boolean {
    return true;
  }

  // ---- files
  override childFactories(): FactoryMap | null {
    return super.childFactories();
  }
  override consumeChildNode(node: ZvlNode, moduleForm: boolean): boolean {
    if (node._type === 'MeshCache' || node._type === 'cache') {
      this.selfSolid = readMeshProperties(node as unknown as MeshPropertyObject);
      this.selfReadFromFile = true;
      return true;
    }
    if (node._type === 'material') return true;
    if (node._type === 'parameters') {
      this.parameters.context = this.context;
      this.parameters.fromNode(node, moduleForm);
      this.installParameterOwner();
      return true;
    }
    return super.consumeChildNode(node, moduleForm);
  }
  override afterLoad(): void {
    super.afterLoad();
    if (this.children && this.children.length === 0) this.children = null;
    if (this.selfReadFromFile) {
      this.selfReadFromFile = false;
      this.selfKey = this.selfSolidKey();
      this.selfState = 'final';
      this.fromFileCache = true;
      this.buildTimeMs = null;
    }
  }
  /** The line and fill colours also go into the colour and material parameters tagged for them. */
  override readAttribute(name: string, text: string, moduleForm: boolean, toDescendants = false): boolean {
    if (name !== 'color' && name !== 'fillcolor') return super.readAttribute(name, text, moduleForm, toDescendants);
    super.readAttribute(name, text, moduleForm, toDescendants);
    const c = parseColor(text);
    if (c) this.applyTaggedColor(name === 'color' ? 'linecolor' : 'fillcolor', c);
    this.markDirty();
    return true;
  }
  private applyTaggedColor(tag: 'linecolor' | 'fillcolor', c: Color): void {
    for (const d of this.parameterDeclarations()) {
      if (d.semantics !== tag) continue;
      const v = this.parameters.values.get(d.name);
      if (d.type === 'color') this.parameters.set(d.name, 'color', c);
      else if (d.type === 'material' && v instanceof MaterialParameter) {
        const m = v.getValue();
        m.color = c.clone();
        this.parameters.set(d.name, 'material', m);
      }
    }
  }
  /** The colours of colour and material parameters with their tags (for the plan's palette). */
  taggedColors(): { tag: string; color: Color }[] {
    const out: { tag: string; color: Color }[] = [];
    for (const d of this.parameterDeclarations()) {
      const v = this.parameters.values.get(d.name);
      if (v instanceof ColorParameter) out.push({ tag: d.semantics ?? '', color: v.getValue() });
      else if (v instanceof MaterialParameter) out.push({ tag: d.semantics ?? '', color: v.getValue().color });
    }
    return out;
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    const items: ZvlNode[] = node._items ?? [];
    if (!this.parameters.isEmpty()) items.push(this.parameters.toNode(moduleForm));
    if (this.selfSolid && this.selfState === 'final' && this.selfKey === this.selfSolidKey() && this.hasCarvers() && meshCachePolicy(this)) {
      const cache = { _type: 'MeshCache' } as MeshPropertyObject;
      writeMeshProperties(this.selfSolid, cache);
      items.push(cache as unknown as ZvlNode);
    }
    if (items.length) node._items = items;
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (!(o instanceof ParametricElement)) return;
    this.parameters = o.parameters.clone();
    this.installParameterOwner();
    this.geometryCounter = o.geometryCounter;
    this.carveCounter = o.carveCounter;
    if (o.slots && this.context?.data.solidSlots) {
      const mine = ['body', 'carve', 'hostcarve'] as const;
      for (const k of mine) {
        const from = o.slots[k];
        const to = this.slot(k);
        if (from && to) to.copySolidState(from);
      }
    }
    if (o.selfSolid && o.selfState === 'final') {
      this.selfSolid = o.selfSolid;
      this.selfKey = o.selfKey;
      this.selfState = 'final';
      this.buildTimeMs = o.buildTimeMs;
      this.fromFileCache = o.fromFileCache;
    }
  }

  // ---- links of linked poses
  override listLinks(filter: { open?: boolean } = {}): Link[] {
    const out = super.listLinks(filter);
    const w = worldTransform(this, true);
    for (const [name, v] of this.parameters.values) {
      if (!(v instanceof LinkedPoseParameter)) continue;
      const other = v.linkEnd;
      if (filter.open !== undefined && filter.open !== (other === null)) continue;
      const p = v.value.transform(w);
      out.push(new Link({ eid: this.id, lid: name }, other, 'soft', pointLinkPoint(p.position, p.dir, p.up, 'param_' + name, 0, this, null)));
    }
    return out;
  }
  override setLink(id: string, other: LinkEndRef | null): void {
    const v = this.parameters.values.get(id);
    if (v instanceof LinkedPoseParameter) {
      if (other && other.eid === this.id) return;
      v.elementId = other ? other.eid : null;
      v.linkId = other ? other.lid : null;
      return;
    }
    super.setLink(id, other);
  }
  override linkedElementIds(): string[] {
    const out = super.linkedElementIds();
    this.parameters.values.forEach((v) => {
      if (v instanceof LinkedPoseParameter && v.elementId) out.push(v.elementId);
    });
    return out;
  }
  override linksLeavingSet(ids: ReadonlySet<string>): LinkPair[] {
    const out = super.linksLeavingSet(ids);
    for (const [name, v] of this.parameters.values) {
      if (v instanceof LinkedPoseParameter && v.linkEnd && !ids.has(v.linkEnd.eid)) out.push({ a: { eid: this.id, lid: name }, b: v.linkEnd });
    }
    return out;
  }
  override remapIds(map: ReadonlyMap<string, string>): void {
    super.remapIds(map);
    for (const v of this.parameters.values.values()) {
      if (v instanceof LinkedPoseParameter && v.elementId !== null) v.elementId = map.get(v.elementId) ?? v.elementId;
    }
  }

  /** A solid under a pick ray offers the hit as a surface point; otherwise the base points. */
  override snapPoints(ray: Ray3 | null): LinkPoint[] {
    if (ray && this.isSolid()) {
      const hit = this.pick(ray);
      if (hit) {
        const p = surfaceLinkPoint(ray.at(hit.t), null, hit.normal, 'face', 5, this, 'face');
        p.usage = 'target';
        return [p];
      }
    }
    return super.snapPoints(ray);
  }

  // ---- scaling
  override scalingKind(): ScalingKind {
    return 'uniform';
  }
  override getScaled(matrix: Matrix4): PlacedElement {
    const copy = this.clone();
    let target = matrix4Multiply(matrix, poseMatrix(this.pose));
    if (target.isMirroring()) {
      const m = copy.mirrorTransform(copy.parameterView());
      if (!m) throw new Error(this.type + ' cannot be mirrored');
      const f = this.localUnitScale();
      const conj = matrix4Multiply(matrix4Multiply(matrix4Scaling(f), m), matrix4Scaling(1 / f));
      target = matrix4Multiply(target, conj.inverse());
      copy.markDirty();
    }
    copy.pose = poseFromMatrix(target);
    scaleChildren(this, copy, matrix);
    const s = uniformScale(matrix);
    if (s !== null && Math.abs(s - 1) > 1e-9) copy.scaleLengthParameters(s);
    return copy;
  }
  /** Multiplies every length parameter (also inside record arrays) by s. */
  scaleLengthParameters(s: number): void {
    const decls = this.parameterDeclarations();
    for (const d of decls) if (d.type === 'array' && d.elementType === 'record') this.fillRecordDefaults(d.name);
    const isLength = (d: ConfigKeyDef | undefined) => !!d && d.type === 'f' && d.unit?.kind === LENGTH_KIND;
    for (const d of decls) {
      if (isLength(d) && this.parameters.hasFloatParameter(d.name)) this.parameters.setFloatParameter(d.name, this.parameters.getFloat(d.name) * s);
      if (d.type === 'array' && d.recordKeys) {
        const records = this.parameters.arrayRecords(d.name);
        records.forEach((_r, i) =>
          this.parameters.setArrayRecord(d.name, i, (rec) => {
            for (const k of d.recordKeys!) if (isLength(k) && rec.hasFloatParameter(k.name)) rec.setFloatParameter(k.name, rec.getFloat(k.name) * s);
          }),
        );
      }
    }
  }
}

/** Closed outlines of a mesh's footprint on the plan, stroked black one plan millimetre wide. */
export function drawSolidOutline(context: DrawingBackend2D, mesh: TriMesh | null): void {
  if (!mesh || mesh.isEmpty()) return;
  const loops: Vec2[][] = [];
  for (const t of mesh.triangles) {
    const p = [t.a, t.b, t.c].map((i) => (mesh.positions ? mesh.positions[i] : mesh.vertices![i].position));
    const tri = p.map((q) => makeVec2(q.x, q.y));
    const area = (tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) - (tri[2].x - tri[0].x) * (tri[1].y - tri[0].y);
    if (Math.abs(area) < 1e-12) continue;
    loops.push(area > 0 ? tri : [tri[0], tri[2], tri[1]]);
  }
  if (loops.length === 0) return;
  const path = new VectorPath();
  for (const ring of fillOutlineLoops(loops)) {
    if (ring.length < 3) continue;
    path.moveTo(ring[0]);
    for (let i = 1; i < ring.length; i++) path.lineTo(ring[i]);
    path.close();
  }
  context.drawPath(path, new StrokeStyle({ strokeColor: new Color(0, 0, 0, 1), lineWidth: 1 }), new Matrix2D());
}

/** Mirrors a type inside its own box: x -> width - x. */
export function mirrorXWithin(width: number): Matrix4 {
  const m = matrix4Scaling(new Vec3(-1, 1, 1));
  m.rows[0][3] = width;
  return m;
}

function uniformScale(m: Matrix4): number | null {
  const r = m.rows;
  const sx = Math.hypot(r[0][0], r[1][0], r[2][0]);
  const sy = Math.hypot(r[0][1], r[1][1], r[2][1]);
  const sz = Math.hypot(r[0][2], r[1][2], r[2][2]);
  return Math.abs(sx - sy) < 1e-9 && Math.abs(sy - sz) < 1e-9 ? sx : null;
}

function transformed(mesh: TriMesh, m: Matrix4): TriMesh {
  return appendMesh(new TriMesh(mesh.isSingleMaterial()), mesh, m);
}

function mergeIn(list: readonly TriMesh[], m: Matrix4 | null): TriMesh {
  const out = new TriMesh();
  for (const x of list) appendMesh(out, x, m ?? matrix4Identity());
  return out;
}

/** The carvers of an element: its carving placed children (not polarity "add"), and for a ground element its host's carvers. */
export function carversOf(e: PlacedElement): PlacedElement[] {
  const out: PlacedElement[] = [];
  if (!e.isSolid()) return out;
  const carving = (c: PlacedElement) => (c.solidFlags() & 2) !== 0 && !(c instanceof ParametricElement && c.polarity === 'add');
  for (const c of e.placedChildren()) if (carving(c)) out.push(c);
  const parent = e.parent;
  if (e instanceof ParametricElement && e.parameters.getBool('ground') && parent instanceof ParametricElement && parent.isSolid()) {
    for (const c of parent.placedChildren()) if (c !== e && carving(c) && !out.includes(c)) out.push(c);
  }
  return out;
}

/** What the mesh cache policy asks of an element that keeps a cached solid. */
export type MeshCacheHolder = PlacedElement & { readonly buildTimeMs: number | null; readonly fromFileCache: boolean };

/** The mesh cache policy at save time. */
export function meshCachePolicy(e: MeshCacheHolder): boolean {
  const mode = meshCacheOverride ?? e.context?.data.meshCacheSetting();
  if (mode === undefined) return true;
  const topLevel = !hasAbsorbingAncestor(e);
  switch (mode) {
    case 'time':
      if (e.buildTimeMs === null) return e.fromFileCache || topLevel;
      return e.buildTimeMs >= MESH_CACHE_MIN_BUILD_MS;
    case 'all':
      return true;
    case 'top':
      return topLevel;
    default:
      return false;
  }
}

function hasAbsorbingAncestor(e: Element): boolean {
  for (let p = e.parent; p; p = p.parent) if (p instanceof PlacedElement && p.absorbsChildSolids()) return true;
  return false;
}

/** The declaration {name "ground", code "b"} of carving-capable types. */
export function groundParameter(defaultValue = false): ConfigKeyDef {
  return { name: 'ground', type: 'b', defaultValue, details: true };
}

const views = new WeakMap<ParametricElement, { decls: readonly ConfigKeyDef[]; set: ParameterSet; view: ReturnType<typeof bindParameterView> }>();

/** One parameter view per element and declaration table. */
export function parameterViewFor(e: ParametricElement, decls: readonly ConfigKeyDef[]) {
  const v = views.get(e);
  if (v && v.decls === decls && v.set === e.parameters) return v.view;
  const view = bindParameterView(e.parameters, decls);
  views.set(e, { decls, set: e.parameters, view });
  return view;
}

/** A render group of part meshes placed by the element's build transform. */
export function partsSceneObject(e: ParametricElement, meshes: readonly TriMesh[], transform: Matrix4 | null = null): DisplayObject | null {
  const f = displayFactoryOf(e);
  if (!f?.meshObject) return null;
  return f.meshObject(mergeIn(meshes, e.buildTransform(transform ?? undefined)), worldTransform(e, true));
}

export function variantDisplayName(e: ParametricElement): string {
  const ns = e.i18nNamespace() ?? e.type;
  return e.kind ? (e.context?.translate(ns + '/' + e.kind, e.kind) ?? e.kind) : '';
}

export function frameDisplayName(e: PlacedElement, frame: string): string {
  return e.context?.translate(e.type + '/frame.' + frame, frame) ?? frame;
}

// ---------------------------------------------------------------- handles

export interface HandleDefinition {
  /** 0: x and y; 1: z; 2: x; 3: y; 4: x and z; 5: y and z. */
  axes: 0 | 1 | 2 | 3 | 4 | 5;
  position: ((view: ReturnType<typeof bindParameterView>) => Vec3) | [string, string, string];
  assign: ((view: ReturnType<typeof bindParameterView>, local: Vec3) => void) | [string, string][];
  size?: boolean;
  extra?: unknown;
}

const AXIS_SETS: readonly (readonly ('x' | 'y' | 'z')[])[] = [['x', 'y'], ['z'], ['x'], ['y'], ['x', 'z'], ['y', 'z']];
const SIZE_PARAMETERS = new Set(['sizeX', 'sizeY', 'sizeZ', 'topSizeX', 'topSizeY', 'radius', 'topRadius', 'diameter', 'width', 'height', 'length', 'totalHeight']);

export class HandleSet {
  world: Matrix4;
  inverse: Matrix4;
  /** Further values the handles' expressions may use (an editor hands in what it knows, such as a box's sides). */
  extraVariables: Readonly<Record<string, number>> = {};
  constructor(
    readonly element: ParametricElement,
    readonly list: HandleDefinition[],
  ) {
    this.world = element.buildTransform();
    this.inverse = this.world.inverse();
  }
  setHandles(list: HandleDefinition[]): void {
    this.list.splice(0, this.list.length, ...list);
  }
  private variables(): (name: string) => number {
    const view = this.element.parameterView();
    return (name) => {
      if (Object.prototype.hasOwnProperty.call(this.extraVariables, name)) return this.extraVariables[name]!;
      const v = this.element.parameters.get(name, 'f') ?? this.element.parameters.get(name, 'i');
      if (typeof v === 'number') return v;
      const d = view.definition(name);
      if (d && typeof d.defaultValue === 'number') return d.defaultValue;
      throw new Error('Unknown variable: ' + name);
    };
  }
  info(index: number): { position: Vec3; axes: ('x' | 'y' | 'z')[]; size: boolean } {
    const h = this.list[index];
    const view = this.element.parameterView();
    let local: Vec3;
    if (typeof h.position === 'function') local = h.position(view);
    else {
      const r = this.variables();
      const [x, y, z] = h.position.map((t) => evaluateExpression(parseExpression(t), r));
      local = new Vec3(x, y, z);
    }
    let axes = [...AXIS_SETS[h.axes]];
    if (Array.isArray(h.assign)) {
      const used = new Set<string>();
      for (const [, expr] of h.assign) expressionVariables(parseExpression(expr), used);
      const restricted = axes.filter((a) => used.has(a));
      if (restricted.length) axes = restricted;
    }
    const size = h.size ?? (Array.isArray(h.assign) && h.assign.length > 0 && h.assign.every(([p]) => SIZE_PARAMETERS.has(p)));
    return { position: matrix4TransformPointSafe(this.world, local), axes, size };
  }
  /** Sets parameters from a dragged world point. */
  applyDrag(index: number, world: Vec3): void {
    const h = this.list[index];
    const local = matrix4TransformPointSafe(this.inverse, world);
    const view = this.element.parameterView();
    if (typeof h.assign === 'function') {
      h.assign(view, local);
      return;
    }
    const base = this.variables();
    const r = (name: string) => (name === 'x' ? local.x : name === 'y' ? local.y : name === 'z' ? local.z : base(name));
    for (const [param, expr] of h.assign) this.element.parameters.setFloatParameter(param, evaluateExpression(parseExpression(expr), r));
  }
  signature(): string {
    return this.list
      .map((h) => [String(h.axes), typeof h.position === 'function' ? 'fn' : h.position.join('|'), typeof h.assign === 'function' ? 'fn' : h.assign.map(([p]) => p).join('|')].join(':'))
      .join(';');
  }
}

function matrix4TransformPointSafe(m: Matrix4, p: Vec3): Vec3 {
  const r = m.rows;
  return new Vec3(r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3], r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3], r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3]);
}

// ---------------------------------------------------------------- the scheduler

export const SOLID_BUDGET_MS = 12;
export const MAX_PHASE_STARTS = 5;

export type ErrorReporter = (tag: string, elementId: string, message: string) => void;

/** Decides across all elements which evaluation step may start now. */
export class SolidEvaluationScheduler {
  private pending = new Map<PlacedElement, Map<string, number>>();
  private running = false;
  private due = false;
  private continuation = false;
  onProgress: () => void = () => {};
  reportError: ErrorReporter = (tag, id, message) => console.error(tag + ' ' + id + ': ' + message);
  clock: () => number = now;
  /** Runs a function after the next event-loop task. */
  schedule: (fn: () => void) => void = afterNextTask;

  request(element: PlacedElement, phase: string): void {
    this.add(element, phase, []);
    this.pending.get(element)?.set(phase, 0);
    this.run();
  }

  private add(element: PlacedElement, phase: string, path: string[]): boolean {
    const key = element.id + '\u0000' + phase;
    if (path.includes(key)) {
      this.reportError('solid evaluation', element.id, 'dependency cycle at ' + phase);
      return false;
    }
    let phases = this.pending.get(element);
    if (!phases) this.pending.set(element, (phases = new Map()));
    if (!phases.has(phase)) phases.set(phase, 0);
    // A phase that is already done needs none of its dependencies.
    if (element.isPhaseDone(phase)) return true;
    path.push(key);
    for (const d of element.evaluationDependencies(phase)) if (!d.element.isPhaseDone(d.phase)) this.add(d.element, d.phase, path);
    path.pop();
    return true;
  }

  resume(): void {
    this.run();
  }

  clear(): void {
    this.pending.clear();
  }

  isIdle(): boolean {
    return this.pending.size === 0;
  }

  pendingPhases(): [string, string][] {
    const out: [string, string][] = [];
    for (const [e, phases] of this.pending) for (const p of phases.keys()) out.push([e.id, p]);
    return out;
  }

  private run(): void {
    if (this.continuation) return;
    if (this.running) {
      this.due = true;
      return;
    }
    this.running = true;
    try {
      do {
        this.due = false;
        this.runOnce();
      } while (this.due && !this.continuation);
    } finally {
      this.running = false;
    }
  }

  /** The mesh-operation service of the elements waiting here, when their documents have one. */
  private meshOperations(): MeshOperationService | null {
    for (const e of this.pending.keys()) {
      const m = e.context?.data.meshOperations;
      if (m) return m;
    }
    return null;
  }

  private runOnce(): void {
    const start = this.clock();
    const meshOps = this.meshOperations();
    const budgeted = meshOps !== null;
    const exceeded = () => budgeted && this.clock() - start > SOLID_BUDGET_MS;
    let anyProgress = false;
    let stopped = false;
    let progress = true;
    while (progress && !stopped) {
      // A pass that made progress may have made others ready (a parent whose
      // children finished their carve); when the budget ends the run before
      // the next pass, the run continues after the next task.
      if (exceeded()) {
        stopped = this.pending.size > 0;
        break;
      }
      progress = false;
      for (const [element, phases] of [...this.pending]) {
        for (const [phase] of [...phases]) {
          const remove = () => {
            phases.delete(phase);
            if (phases.size === 0) this.pending.delete(element);
          };
          if (element.isPhaseDone(phase)) {
            remove();
            progress = true;
            continue;
          }
          if (element.isEvaluationPaused(phase) || element.isEvaluating(phase)) continue;
          if (!element.evaluationDependencies(phase).every((d) => d.element.isPhaseDone(d.phase))) continue;
          if (exceeded()) {
            stopped = true;
            break;
          }
          const starts = phases.get(phase) ?? 0;
          if (starts >= MAX_PHASE_STARTS) {
            remove();
            this.reportError('solid evaluation', element.id, phase + ' made no progress after ' + starts + ' starts - giving up');
            continue;
          }
          phases.set(phase, starts + 1);
          try {
            element.stepEvaluation(phase);
            if (element.isPhaseDone(phase)) {
              remove();
              progress = true;
            }
          } catch (e) {
            remove();
            this.reportError('solid evaluation', element.id, e instanceof Error ? e.message : String(e));
          }
        }
        if (stopped) break;
      }
      if (progress) anyProgress = true;
    }
    if (anyProgress) {
      for (const phases of this.pending.values()) for (const k of phases.keys()) phases.set(k, 0);
      this.onProgress();
    }
    if (stopped) {
      this.continuation = true;
      const t0 = this.clock();
      this.schedule(() => {
        meshOps?.noteContinuation(this.clock() - t0);
        this.continuation = false;
        this.run();
      });
    }
  }
}

function afterNextTask(fn: () => void): void {
  if (typeof MessageChannel !== 'undefined') {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      ch.port1.close();
      fn();
    };
    ch.port2.postMessage(0);
  } else setTimeout(fn, 0);
}

export const solidEvaluationScheduler = new SolidEvaluationScheduler();

/** Polls until the phase's result is ready; null when cancelled or the element changed meanwhile. */
export async function awaitElementMesh(
  e: ParametricElement,
  phase: EvaluationPhase,
  options: { intervalMs?: number; cancelled?: () => boolean; scheduler?: SolidEvaluationScheduler } = {},
): Promise<TriMesh | null> {
  const interval = options.intervalMs ?? 100;
  const scheduler = options.scheduler ?? solidEvaluationScheduler;
  const shape = e.shapeCount;
  const version = e.parameters.changeVersion;
  for (;;) {
    if (options.cancelled?.()) {
      e.context?.data.meshOperations?.cancelElementJobs(e.id);
      return null;
    }
    if (e.shapeCount !== shape || e.parameters.changeVersion !== version) return null;
    scheduler.request(e, phase);
    const r = e.solidForPhase(phase, null);
    if (r.ready) return (r.mesh as TriMesh | null) ?? (phase !== 'carve' ? e.composedMesh(null) : null);
    await new Promise((res) => setTimeout(res, interval));
  }
}

// ---------------------------------------------------------------- older poles

const GREY = new Color(0.5, 0.5, 0.5, 1);

function greyMaterial(texture: string): Material {
  const m = new Material(GREY);
  if (texture) m.texture = texture;
  return m;
}


// ---------------------------------------------------------------- older buildings and trees
//
// Converted only when the parametric types are registered; otherwise the
// older element stays as it is, so nothing is lost.

function parametricOfType(type: string, from: Element): ParametricElement | null {
  const p = newElementOfType(type, from.context);
  if (!(p instanceof ParametricElement)) return null;
  p.id = from.id;
  if (from instanceof PlacedElement) {
    p.layer = from.layer;
    p.pose = from.pose.clone();
  }
  return p;
}

function attrNumber(e: Element | null | undefined, name: string, fallback: number): number {
  const v = parseFloat(e?.getAttribute(name) ?? '');
  return Number.isNaN(v) ? fallback : v;
}

function colouredMaterial(color: string | null, texture: string | null): Material {
  const m = new Material(parseColor(color ?? '') ?? new Color(0.8, 0.8, 0.8, 1));
  if (texture) m.texture = texture;
  return m;
}

function legacyNode(type: string, e: ParametricElement, attributes: Record<string, string>, items?: ZvlNode[]): Element {
  const node: ZvlNode = { _type: type, name: e.id };
  if (e.layer !== null) node.layer = e.layer;
  const p = e.pose.position;
  if (p.x !== 0 || p.y !== 0 || p.z !== 0) node.pos = formatPoint(p, true);
  if (e.pose.dir.x !== 1) node.dir = formatPoint(e.pose.dir, true);
  if (e.pose.up.z !== 1) node.up = formatPoint(e.pose.up, true);
  Object.assign(node, attributes);
  if (items) node._items = items;
  return createElement(node, true, e.context)!;
}

/** Other kinds of the older types' successors become a group of triangles of their scene object. */
function triangleGroup(e: ParametricElement): Element | null {
  const mesh = e.sceneObjectMesh(matrix4Identity());
  if (mesh.isEmpty()) return null;
  const fixed = e.fillColor ?? e.color;
  const items: ZvlNode[] = [];
  for (const t of mesh.triangles) {
    const idx = [t.a, t.b, t.c];
    const pos = idx.map((i) => (mesh.positions ? mesh.positions[i] : mesh.vertices![i].position));
    const mats = idx.map((i) => mesh.materials.materials[(mesh.positions ? mesh.currentMaterial : mesh.vertices![i].material) ?? 0]);
    const colour = fixed ?? mats[0]?.color ?? new Color(0.8, 0.8, 0.8, 1);
    const node: ZvlNode = { _type: 'Tri', a: formatPoint(pos[0], true), b: formatPoint(pos[1], true), c: formatPoint(pos[2], true), color: colour.toHex(true) };
    const tex = mats[0]?.texture;
    if (tex && mats.every((m) => m?.texture === tex) && mesh.vertices) {
      node.tex = tex;
      (['auv', 'buv', 'cuv'] as const).forEach((k, j) => {
        const uv = mesh.vertices![idx[j]].uv;
        node[k] = (uv?.x ?? 0) + ',' + (uv?.y ?? 0);
      });
    }
    items.push(node);
  }
  return legacyNode('Group', e, {}, items);
}

/** The conversions between the older pole, building and tree elements and their parametric successors. */
export function installParametricConversions(registry: ElementRegistry): void {
  registry.registerConversion('Pole', 'upgrade', (e, s) => {
    if (!(e instanceof LegacyPole)) return null;
    const p = newElementOfType('PropPole', e.context);
    if (!(p instanceof ParametricElement)) return null;
    p.id = e.id;
    p.layer = e.layer;
    p.pose = e.pose.clone();
    p.kind = 'simple_pole';
    p.storedAttributes = new Map(e.storedAttributes);
    const set = p.parameters;
    set.loading = true;
    set.setFloatParameter('height', e.height * s);
    set.setFloatParameter('poleWidth', e.pw * s);
    set.setFloatParameter('socketHeight', e.socketheight * s);
    set.setFloatParameter('socketWidth', e.socketwidth * s);
    set.setFloatParameter('boomLength', e.boom * s);
    set.setFloatParameter('boomWidth', e.bw * s);
    set.setBoolParameter('isDouble', e.double);
    set.setMaterial('poleMaterial', greyMaterial(e.htex));
    set.setMaterial('socketMaterial', greyMaterial(e.stex));
    set.setMaterial('boomMaterial', greyMaterial(e.btex));
    set.loading = false;
    return p;
  });

  registry.registerConversion('PropPole', 'downgrade', (e, s) => {
    if (!(e instanceof ParametricElement) || e.kind !== 'simple_pole') return null;
    const p = new LegacyPole();
    p.id = e.id;
    p.layer = e.layer;
    p.pose = e.pose.clone();
    const f = (n: string, d: number) => e.parameters.getFloat(n, d * s) / s;
    p.height = f('height', 3);
    p.pw = f('poleWidth', 7);
    p.socketheight = f('socketHeight', 3);
    p.socketwidth = f('socketWidth', 3);
    p.boom = f('boomLength', 3);
    p.bw = f('boomWidth', 7);
    p.double = e.parameters.getBool('isDouble');
    p.htex = e.parameters.getMaterial('poleMaterial')?.texture ?? '';
    p.stex = e.parameters.getMaterial('socketMaterial')?.texture ?? '';
    p.btex = e.parameters.getMaterial('boomMaterial')?.texture ?? '';
    return p;
  });

  registry.registerConversion('Building', 'upgrade', (e, s) => {
    const info = e.getChildren().find((c) => c.type === 'CreatorInfo');
    if (!info) return null;
    const p = parametricOfType('PropBuilding', e);
    if (!p) return null;
    p.kind = 'simple_building';
    const set = p.parameters;
    set.loading = true;
    const l = attrNumber(info, 'l', 100);
    const w = attrNumber(info, 'w', 100);
    const h = attrNumber(info, 'h', 100);
    set.setFloatParameter('sizeX', l * s);
    set.setFloatParameter('sizeY', w * s);
    set.setFloatParameter('sizeZ', h * s);
    const rl = info.getAttribute('rl');
    if (rl !== null && l > 0) set.setFloatParameter('ridgePercent', Math.min(1, Math.max(0, attrNumber(info, 'rl', 100) / l)));
    if (info.getAttribute('rh') !== null) set.setFloatParameter('roofHeight', attrNumber(info, 'rh', 100) * s);
    const wall = info.getAttribute('bc');
    for (const [name, tex] of [['front', 'bf'], ['left', 'bl'], ['back', 'bb'], ['right', 'br']] as const) set.setMaterial(name, colouredMaterial(wall, info.getAttribute(tex)));
    set.setMaterial('roof', colouredMaterial(info.getAttribute('rc'), null));
    set.loading = false;
    return p;
  });

  registry.registerConversion('BillboardTree', 'upgrade', (e, s) => {
    const p = parametricOfType('PropTree', e);
    if (!p) return null;
    p.kind = 'billboard_tree';
    const set = p.parameters;
    set.loading = true;
    set.setFloatParameter('height', attrNumber(e, 'h', 350) * s);
    set.setFloatParameter('radius', attrNumber(e, 'r', 50) * s);
    set.set('segments', 'i', Math.round(attrNumber(e, 'seg', 3)));
    const c = e instanceof PlacedElement ? (e.fillColor ?? e.color) : null;
    if (c) set.setColor('color', c);
    const tex = e.getAttribute('tex');
    if (tex) set.setTexture('texture', tex);
    set.loading = false;
    return p;
  });

  for (const type of ['PropBuilding', 'PropTree', 'PropPole']) {
    const simple = type === 'PropBuilding' ? 'simple_building' : type === 'PropTree' ? 'billboard_tree' : 'simple_pole';
    registry.registerConversion(type + ':other', 'downgrade', (e) => (e instanceof ParametricElement && e.kind !== simple ? triangleGroup(e) : null));
  }

  registry.registerConversion('PropTree', 'downgrade', (e, s) => {
    if (!(e instanceof ParametricElement) || e.kind !== 'billboard_tree') return null;
    const set = e.parameters;
    const attrs: Record<string, string> = {
      seg: String(set.getInt('segments', 3)),
      r: String(set.getFloat('radius', 50 * s) / s),
      h: String(set.getFloat('height', 350 * s) / s),
    };
    const tex = set.get('texture', 'texture') as string | null;
    if (tex) attrs.tex = tex;
    const c = set.getColor('color');
    if (c) attrs.color = c.toHex(true);
    return legacyNode('BillboardTree', e, attrs);
  });

  registry.registerConversion('PropBuilding', 'downgrade', (e, s) => {
    if (!(e instanceof ParametricElement) || e.kind !== 'simple_building') return null;
    const set = e.parameters;
    const L = set.getFloat('sizeX', 100 * s) / s;
    const W = set.getFloat('sizeY', 100 * s) / s;
    const H = set.getFloat('sizeZ', 100 * s) / s;
    const r = set.getFloat('roofHeight', 0) / s;
    const ridge = set.getFloat('ridgePercent', 1) * L;
    const walls = ['front', 'left', 'back', 'right'].map((n) => set.getMaterial(n));
    const wallColor = (walls.find((m) => m) ?? new Material()).color;
    const roofColor = (set.getMaterial('roof') ?? new Material()).color;
    const v = (x: number, y: number, z: number) => new Vec3(x, y, z);
    const tris: ZvlNode[] = [];
    const tri = (a: Vec3, b: Vec3, c: Vec3, color: Color, tex?: string) => {
      const n: ZvlNode = { _type: 'Tri', a: formatPoint(a, true), b: formatPoint(b, true), c: formatPoint(c, true), color: color.toHex(true) };
      if (tex) n.tex = tex;
      tris.push(n);
    };
    const quad = (a: Vec3, b: Vec3, c: Vec3, d: Vec3, color: Color, tex?: string) => {
      tri(a, b, c, color, tex);
      tri(a, c, d, color, tex);
    };
    const wall = (i: number) => walls[i]?.texture;
    quad(v(0, 0, 0), v(L, 0, 0), v(L, 0, H), v(0, 0, H), wallColor, wall(0));
    quad(v(0, W, 0), v(0, 0, 0), v(0, 0, H), v(0, W, H), wallColor, wall(1));
    quad(v(L, W, 0), v(0, W, 0), v(0, W, H), v(L, W, H), wallColor, wall(2));
    quad(v(L, 0, 0), v(L, W, 0), v(L, W, H), v(L, 0, H), wallColor, wall(3));
    quad(v(0, 0, 0), v(0, W, 0), v(L, W, 0), v(L, 0, 0), wallColor);
    if (r > 0) {
      const r0 = v((L - ridge) / 2, W / 2, H + r);
      const r1 = v((L + ridge) / 2, W / 2, H + r);
      quad(v(0, 0, H), v(L, 0, H), r1, r0, roofColor);
      quad(v(L, W, H), v(0, W, H), r0, r1, roofColor);
      tri(v(0, W, H), v(0, 0, H), r0, roofColor);
      tri(v(L, 0, H), v(L, W, H), r1, roofColor);
    } else quad(v(0, 0, H), v(L, 0, H), v(L, W, H), v(0, W, H), roofColor);
    const info: ZvlNode = { _type: 'CreatorInfo', l: String(L), w: String(W), h: String(H), bc: wallColor.toHex(true), rc: roofColor.toHex(true) };
    if (r > 0) {
      info.rh = String(r);
      info.rl = String(ridge);
    }
    (['bf', 'bl', 'bb', 'br'] as const).forEach((k, i) => {
      const t = wall([0, 1, 2, 3][i]);
      if (t) info[k] = t;
    });
    return legacyNode('Building', e, {}, [info, ...tris]);
  });
}
