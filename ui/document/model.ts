// The model: the element store of one open plan. Every change is a recorded
// operation; undo rebuilds an earlier state from a snapshot and replays the
// operations after it (no operation is ever reversed).

import { matrix4Equals, matrix4Multiply } from '../geometry/matrix';
import { Pose, parsePose, poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Element, ElementContext, PlacedElement, ProviderSlot, findInElements, frameTransformOf, newElementOfType, worldTransform, type DocumentContext } from './element';
import { linkPairJson, type LinkPair, type LinkEndRef } from './link-point';
import { ParametricPolarity } from './parametric-polarity';
import type { ZvlNode } from './zvl';

// ---------------------------------------------------------------- operations

export type OperationJson = Record<string, unknown> & { t: string };

export abstract class ModelOperation {
  abstract readonly kind: string;
  touchedTypes = new Set<string>();
  abstract apply(model: Model): this;
  abstract toJson(): OperationJson;
  protected typesJson(): string[] {
    return [...this.touchedTypes];
  }
}

function typesOf(elements: readonly Element[], out = new Set<string>()): Set<string> {
  for (const e of elements) {
    out.add(e.type);
    if (e.children) typesOf(e.children, out);
  }
  return out;
}

/**
 * Ids repaired on insertion are copied back into the stored elements, so a
 * replay inserts them with the same ids whatever the id counter says then.
 */
function syncIds(inserted: readonly Element[], stored: readonly Element[]): void {
  for (let i = 0; i < inserted.length && i < stored.length; i++) {
    (stored[i] as Element).id = inserted[i].id;
    if (inserted[i].children && stored[i].children) syncIds(inserted[i].children!, stored[i].children!);
  }
}

function nodes(elements: readonly Element[]): ZvlNode[] {
  return elements.map((e) => e.toNode(false));
}

export class SaveStateOperation extends ModelOperation {
  readonly kind = 'saveState';
  constructor(readonly elements: readonly Element[]) {
    super();
    this.touchedTypes = typesOf(elements);
  }
  apply(model: Model): this {
    model.clearElements();
    model.insertTopLevel(this.elements.map((e) => e.clone()), null);
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, elements: nodes(this.elements) };
  }
}

export class AddOperation extends ModelOperation {
  readonly kind = 'add';
  constructor(
    readonly elements: readonly Element[],
    readonly index: number | null,
  ) {
    super();
    this.touchedTypes = typesOf(elements);
  }
  apply(model: Model): this {
    const copies = this.elements.map((e) => e.clone());
    model.insertTopLevel(copies, this.index);
    syncIds(copies, this.elements);
    return this;
  }
  /** Inserts the elements themselves instead of copies (see `Model.takeElements`). */
  applyTaking(model: Model): this {
    model.insertTopLevel(this.elements, this.index);
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, elements: nodes(this.elements), index: this.index };
  }
}

export class AddChildrenOperation extends ModelOperation {
  readonly kind = 'addChildren';
  constructor(
    readonly parentId: string,
    readonly elements: readonly Element[],
    readonly index: number | null,
  ) {
    super();
    this.touchedTypes = typesOf(elements);
  }
  apply(model: Model): this {
    const parent = model.findElement(this.parentId);
    if (!parent) {
      console.warn('addChildElements: parent not in model');
      return this;
    }
    this.touchedTypes.add(parent.type);
    const copies = this.elements.map((e) => e.clone());
    parent.insertChildren(copies, this.index);
    for (const c of copies) model.registerElement(c);
    syncIds(copies, this.elements);
    parent.markDirty();
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, parent: this.parentId, elements: nodes(this.elements), index: this.index };
  }
}

export class MoveOperation extends ModelOperation {
  readonly kind = 'move';
  constructor(
    readonly ids: readonly string[],
    readonly parentId: string | null,
    readonly index: number | null,
    readonly frame: string,
    readonly poses: ReadonlyMap<string, Pose>,
    types: Iterable<string>,
  ) {
    super();
    this.touchedTypes = new Set(types);
  }
  apply(model: Model): this {
    model.applyMove(this);
    return this;
  }
  toJson(): OperationJson {
    const poses: Record<string, string> = {};
    for (const [id, p] of this.poses) poses[id] = p.toString();
    return { t: this.kind, ids: [...this.ids], parent: this.parentId, index: this.index, frame: this.frame, poses, types: this.typesJson() };
  }
}

export class DeleteOperation extends ModelOperation {
  readonly kind = 'delete';
  constructor(
    readonly ids: readonly string[],
    types: Iterable<string>,
  ) {
    super();
    this.touchedTypes = new Set(types);
  }
  apply(model: Model): this {
    model.applyDelete(this.ids);
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, ids: [...this.ids], types: this.typesJson() };
  }
}

export class LinkOperation extends ModelOperation {
  readonly kind: string = 'link';
  constructor(
    readonly links: readonly LinkPair[],
    types: Iterable<string>,
  ) {
    super();
    this.touchedTypes = new Set(types);
  }
  apply(model: Model): this {
    for (const { a, b } of this.links) {
      const ea = model.findInTree(a.eid);
      const eb = model.findInTree(b.eid);
      if (!ea || !eb) continue;
      eb.setLink(b.lid, this.kind === 'link' ? { ...a } : null);
      ea.setLink(a.lid, this.kind === 'link' ? { ...b } : null);
      ea.markDirty();
      eb.markDirty();
    }
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, links: this.links.map(linkPairJson), types: this.typesJson() };
  }
}

export class UnlinkOperation extends LinkOperation {
  override readonly kind = 'unlink';
}

export class AddLinkAnchorOperation extends ModelOperation {
  readonly kind = 'addLinkAnchor';
  constructor(
    readonly eid: string,
    readonly pose: Pose,
    readonly posId: string | null,
    readonly id: string | null,
    types: Iterable<string>,
  ) {
    super();
    this.touchedTypes = new Set(types);
  }
  apply(model: Model): this {
    const e = model.findElement(this.eid);
    if (!(e instanceof PlacedElement)) return this;
    addProviderSlotAtPose(e, this.pose, this.id, this.posId);
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, eid: this.eid, pose: this.pose.toString(), posId: this.posId, id: this.id, types: this.typesJson() };
  }
}

/** Adds a slot at a world pose (in the element's own coordinates). */
function addProviderSlotAtPose(e: PlacedElement, world: Pose, id: string | null, posId: string | null): ProviderSlot {
  const local = poseFromMatrix(matrix4Multiply(worldTransform(e, true).inverse(), poseMatrix(world)));
  const slot = new ProviderSlot();
  slot.context = e.context;
  slot.id = id ?? nextFreeLinkId(e);
  if (e.providerSlots.has(slot.id)) throw new Error('trying to add a link with the existing id' + slot.id);
  slot.point.position = local.position;
  slot.point.dir = local.dir;
  slot.point.up = local.up;
  slot.point.linkId = slot.id;
  slot.posId = posId;
  slot.point.posId = posId;
  e.insertChildren([slot]);
  e.providerSlots.set(slot.id, slot);
  e.markDirty();
  return slot;
}

function nextFreeLinkId(e: PlacedElement): string {
  for (let i = 0; ; i++) if (!e.providerSlots.has('L' + i) && !e.links.has('L' + i)) return 'L' + i;
}

export class ReposeOperation extends ModelOperation {
  readonly kind = 'repose';
  constructor(
    readonly poses: ReadonlyMap<string, Pose>,
    types: Iterable<string>,
  ) {
    super();
    this.touchedTypes = new Set(types);
  }
  apply(model: Model): this {
    for (const [id, p] of this.poses) {
      const e = model.findElement(id);
      if (e instanceof PlacedElement) e.setPose(p);
    }
    return this;
  }
  toJson(): OperationJson {
    const poses: Record<string, string> = {};
    for (const [id, p] of this.poses) poses[id] = p.toString();
    return { t: this.kind, poses, types: this.typesJson() };
  }
}

export type ArrangeMode = 0 | 1 | 2 | 3;

export class ArrangeOperation extends ModelOperation {
  readonly kind = 'arrange';
  constructor(
    readonly ids: readonly string[],
    readonly arrange: ArrangeMode,
    types: Iterable<string>,
  ) {
    super();
    this.touchedTypes = new Set(types);
  }
  apply(model: Model): this {
    model.elements = arrangeList(model.elements, new Set(this.ids), this.arrange);
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, ids: [...this.ids], arrange: this.arrange, types: this.typesJson() };
  }
}

/** 0 raise to top, 1 raise, 2 lower, 3 lower to bottom. */
export function arrangeList<T extends { id: string }>(list: readonly T[], ids: ReadonlySet<string>, mode: ArrangeMode): T[] {
  const out = list.slice();
  const sel = (e: T) => ids.has(e.id);
  if (mode === 0) return [...out.filter((e) => !sel(e)), ...out.filter(sel)];
  if (mode === 3) return [...out.filter(sel), ...out.filter((e) => !sel(e))];
  if (mode === 1) {
    for (let i = out.length - 2; i >= 0; i--) {
      if (sel(out[i]) && !sel(out[i + 1])) [out[i], out[i + 1]] = [out[i + 1], out[i]];
    }
  } else {
    for (let i = 1; i < out.length; i++) {
      if (sel(out[i]) && !sel(out[i - 1])) [out[i], out[i - 1]] = [out[i - 1], out[i]];
    }
  }
  return out;
}

export class SetAttributeOperation extends ModelOperation {
  readonly kind = 'setAttribute';
  constructor(
    readonly entries: ReadonlyMap<string, { name: string; value: string }>,
    types: Iterable<string>,
  ) {
    super();
    this.touchedTypes = new Set(types);
  }
  apply(model: Model): this {
    for (const [id, { name, value }] of this.entries) {
      const e = model.findElement(id);
      if (!e) continue;
      e.readAttribute(name, value, false);
      e.markDirty();
    }
    return this;
  }
  toJson(): OperationJson {
    const entries: Record<string, { name: string; value: string }> = {};
    for (const [id, v] of this.entries) entries[id] = { ...v };
    return { t: this.kind, entries, types: this.typesJson() };
  }
}

export class ModifyOperation extends ModelOperation {
  readonly kind = 'modify';
  constructor(readonly element: Element) {
    super();
    this.touchedTypes = typesOf([element]);
  }
  apply(model: Model): this {
    model.replaceElement(this.element.id, this.element.clone());
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, element: this.element.toNode(false) };
  }
}

export class ChangeGroupOperation extends ModelOperation {
  readonly kind = 'changeGroup';
  entries: ModelOperation[] = [];
  constructor(entries: readonly ModelOperation[] = []) {
    super();
    for (const e of entries) this.add(e);
  }
  add(op: ModelOperation): void {
    this.entries.push(op);
    for (const t of op.touchedTypes) this.touchedTypes.add(t);
  }
  apply(model: Model): this {
    for (const e of this.entries) e.apply(model);
    this.touchedTypes = new Set();
    for (const e of this.entries) for (const t of e.touchedTypes) this.touchedTypes.add(t);
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, entries: this.entries.map((e) => e.toJson()) };
  }
}

/** Carries only touched types; never recorded, it reaches change listeners after a reset. */
export class TypesOnlyOperation extends ModelOperation {
  readonly kind = 'typesOnly';
  constructor(types: Iterable<string>) {
    super();
    this.touchedTypes = new Set(types);
  }
  apply(): this {
    return this;
  }
  toJson(): OperationJson {
    return { t: this.kind, types: this.typesJson() };
  }
}

/**
 * The ids of the elements an operation added, removed or changed, or null
 * when it may have changed anything (a whole state put back, a re-parenting,
 * a new order of the plan).
 */
export function operationElementIds(op: ModelOperation): Set<string> | null {
  const out = new Set<string>();
  const add = (o: ModelOperation): boolean => {
    if (o instanceof ChangeGroupOperation) return o.entries.every(add);
    if (o instanceof AddOperation) {
      const walk = (list: readonly Element[]): void => {
        for (const e of list) {
          out.add(e.id);
          if (e.children) walk(e.children);
        }
      };
      walk(o.elements);
      return true;
    }
    if (o instanceof DeleteOperation) {
      for (const id of o.ids) out.add(id);
      return true;
    }
    if (o instanceof LinkOperation) {
      for (const { a, b } of o.links) out.add(a.eid).add(b.eid);
      return true;
    }
    if (o instanceof AddLinkAnchorOperation) {
      out.add(o.eid);
      return true;
    }
    if (o instanceof ReposeOperation) {
      for (const id of o.poses.keys()) out.add(id);
      return true;
    }
    if (o instanceof SetAttributeOperation) {
      for (const id of o.entries.keys()) out.add(id);
      return true;
    }
    if (o instanceof ModifyOperation) {
      out.add(o.element.id);
      return true;
    }
    return false;
  };
  return add(op) ? out : null;
}

// ---------------------------------------------------------------- the model

export type ChangeListener = (isUndoRedo: boolean, operation: ModelOperation) => void;
export type OperationRecorder = (operation: ModelOperation, json: () => OperationJson) => void;
export type UndoRedoListener = (what: 'undo' | 'redo') => void;
export type RemovalListener = (removed: readonly Element[]) => void;
export type ResetListener = () => void;

export interface IdBlock {
  start: number;
  end: number;
}

export const CHECKPOINT_INTERVAL = 20;
export const MAX_CHECKPOINTS = 4;

export class Model {
  elements: Element[] = [];
  readonly idMap = new Map<string, Element>();
  nextId = 1;
  idBlock: IdBlock | null = null;
  blockProvider: (() => IdBlock | null) | null = null;
  history: ModelOperation[] = [];
  current = 0;
  savedIndex: number | null = null;
  checkpoints: { index: number; snapshot: SaveStateOperation }[] = [];
  group: ChangeGroupOperation | null = null;
  groupDepth = 0;
  silentDepth = 0;
  readonly changeListeners: ChangeListener[] = [];
  readonly recorders: OperationRecorder[] = [];
  readonly undoRedoListeners: UndoRedoListener[] = [];
  readonly removalListeners: RemovalListener[] = [];
  readonly resetListeners: ResetListener[] = [];
  context: DocumentContext;
  /** Operations applied by the last replay (for inspection). */
  lastReplayCount = 0;

  constructor(context: DocumentContext = new ElementContext()) {
    this.context = context;
    if (context instanceof ElementContext) {
      context.findElementHook = (id) => this.findElement(id);
      context.commitHook = (e) => this.modifyElement(e.id, e);
    }
    this.reset();
  }

  setContext(context: DocumentContext): void {
    this.context = context;
    for (const e of this.allElements()) e.context = context;
  }

  // -------- element store

  findElement(id: string): Element | null {
    return this.idMap.get(id) ?? null;
  }
  /** Searches the whole tree (also elements without an id-map entry such as the Lib). */
  findInTree(id: string): Element | null {
    return this.idMap.get(id) ?? findInElements(this.elements, (e) => e.id === id);
  }
  /** Depth first, parents before children. */
  allElements(list: readonly Element[] = this.elements, out: Element[] = []): Element[] {
    for (const e of list) {
      out.push(e);
      if (e.children) this.allElements(e.children, out);
    }
    return out;
  }
  clearElements(): void {
    const old = this.elements;
    this.elements = [];
    this.idMap.clear();
    if (old.length) for (const l of this.removalListeners) l(old);
  }
  insertTopLevel(list: readonly Element[], index: number | null): void {
    const at = index === null ? this.elements.length : Math.max(0, Math.min(index, this.elements.length));
    for (const e of list) e.parent = null;
    this.elements.splice(at, 0, ...list);
    for (const e of list) this.registerElement(e);
  }
  /** Enters an element and its subtree into the id map, repairing empty or duplicate ids. */
  registerElement(e: Element): void {
    e.context = this.context;
    if (e.hasElementId()) {
      const holder = e.id === '' ? undefined : this.idMap.get(e.id);
      if (e.id === '' || (holder !== undefined && holder !== e)) {
        const old = e.id;
        e.id = this.nextElementId();
        console.error('Element ' + old + ' renamed to ' + e.id + '.');
        console.trace('Duplicate or illegal element IDs! ' + old);
      }
      this.idMap.set(e.id, e);
    }
    if (e.children) for (const c of e.children) this.registerElement(c);
  }
  unregister(e: Element): void {
    if (e.hasElementId() && this.idMap.get(e.id) === e) this.idMap.delete(e.id);
    if (e.children) for (const c of e.children) this.unregister(c);
  }
  /** The list holding an element (top level or its parent's children). */
  private detach(e: Element): void {
    if (e.parent) {
      const p = e.parent;
      p.removeChild(e);
      p.markDirty();
    } else {
      const i = this.elements.indexOf(e);
      if (i >= 0) this.elements.splice(i, 1);
    }
  }

  nextElementId(reserved: ReadonlySet<string> = new Set()): string {
    for (;;) {
      if (this.idBlock && this.nextId >= this.idBlock.end) {
        const b = this.blockProvider?.() ?? null;
        if (b) {
          this.idBlock = b;
          this.nextId = b.start;
        } else {
          console.error('Model: out of element ids, continuing outside the block');
          this.idBlock = null;
        }
      }
      const id = String(this.nextId++);
      if (!this.idMap.has(id) && !reserved.has(id)) return id;
    }
  }
  private outsideBlock(id: string): boolean {
    if (!this.idBlock) return false;
    const n = Number(id);
    return !(Number.isInteger(n) && n >= this.idBlock.start && n < this.idBlock.end);
  }

  // -------- recorded changes

  addElements(elements: readonly Element[], index: number | null = null): void {
    recordOperation(this, new AddOperation(elements.map((e) => e.clone()), index).apply(this));
  }
  /**
   * Adds elements just read as the model's own, without copying them, for a
   * history about to start afresh from a snapshot of the model (a plan being
   * loaded): the record then holds the very elements the model does, so it
   * must leave the history before any of them changes. Loading a large plan
   * then copies each element once (the snapshot) instead of twice.
   */
  takeElements(elements: readonly Element[]): void {
    recordOperation(this, new AddOperation(elements, null).applyTaking(this));
  }
  setAttribute(elements: readonly Element[], name: string, value: string): void {
    const entries = new Map(elements.map((e) => [e.id, { name, value }]));
    recordOperation(this, new SetAttributeOperation(entries, typesOf(elements)).apply(this));
  }
  deleteElements(elements: readonly Element[]): void {
    recordOperation(this, new DeleteOperation(elements.map((e) => e.id), typesOf(elements)).apply(this));
  }
  /** Puts this very instance in place of the element with that id, then records a clone. */
  modifyElement(id: string, element: Element): void {
    element.id = id;
    this.replaceElement(id, element);
    recordOperation(this, new ModifyOperation(element.clone()));
  }
  replaceElement(id: string, next: Element): void {
    const old = this.findInTree(id);
    if (!old) return;
    next.id = id;
    const list = old.parent ? old.parent.children! : this.elements;
    const i = list.indexOf(old);
    next.parent = old.parent;
    list[i] = next;
    this.unregister(old);
    old.parent = null;
    // Children of the new element whose ids belong to other elements are dropped.
    if (next.children) {
      next.children = next.children.filter((c) => {
        if (!c.hasElementId() || c.id === '') return true;
        const holder = this.idMap.get(c.id);
        return !holder || holder === c;
      });
    }
    this.registerElement(next);
    for (const l of this.removalListeners) l([old]);
  }

  applyDelete(ids: readonly string[]): void {
    const removed: Element[] = [];
    for (const id of ids) {
      const e = this.findElement(id);
      if (!e) continue;
      if (e.type !== 'Ref' && this.refsTo(id).length > 0) {
        const lib = ensureLibIn(this);
        if (e.parent !== lib) {
          this.detach(e);
          lib.insertChildren([e]);
        }
        continue;
      }
      const target = e.type === 'Ref' ? e.getAttribute('target') : null;
      this.detach(e);
      this.unregister(e);
      removed.push(e);
      if (target) {
        const t = this.findElement(target);
        const lib = libraryIn(this);
        if (t && lib && t.parent === lib && this.refsTo(target).length === 0) {
          this.detach(t);
          this.unregister(t);
          removed.push(t);
        }
      }
    }
    if (removed.length) for (const l of this.removalListeners) l(removed);
  }
  private refsTo(id: string): Element[] {
    return this.allElements().filter((e) => e.type === 'Ref' && e.getAttribute('target') === id);
  }

  applyMove(op: MoveOperation): void {
    let parent: Element | null = null;
    if (op.parentId !== null) {
      parent = this.findElement(op.parentId);
      if (!parent) {
        console.warn('moveElements: parent not in model');
        return;
      }
    }
    const ancestors = new Set<Element>();
    for (let p = parent; p; p = p.parent) ancestors.add(p);
    let index = op.index;
    for (const id of op.ids) {
      const e = this.findElement(id);
      const pose = op.poses.get(id);
      if (!(e instanceof PlacedElement) || !pose || ancestors.has(e)) continue;
      const before = worldTransform(e, true);
      this.detach(e);
      e.frame = parent ? op.frame : '';
      e.pose = pose.clone();
      if (parent) {
        parent.insertChildren([e], index);
        parent.markDirty();
      } else this.insertTopLevel([e], index);
      if (index !== null) index++;
      const after = worldTransform(e, true);
      if (matrix4Equals(before, after, 1e-9)) e.markDirty(false);
      else e.applyPoseDelta(matrix4Multiply(after, before.inverse()));
    }
  }

  // -------- history

  reset(): void {
    for (const l of this.resetListeners) l();
    const types = typesOf(this.elements);
    this.elements = [];
    this.idMap.clear();
    this.nextId = 1;
    this.idBlock = null;
    this.history = [new SaveStateOperation([])];
    this.current = 0;
    this.savedIndex = null;
    this.checkpoints = [];
    this.group = null;
    this.groupDepth = 0;
    this.silentDepth = 0;
    if (types.size) for (const l of this.changeListeners) l(false, new TypesOnlyOperation(types));
  }

  pushHistory(op: ModelOperation): void {
    if (this.savedIndex !== null && this.savedIndex > this.current) this.savedIndex = -1;
    this.history.length = this.current + 1;
    this.checkpoints = this.checkpoints.filter((c) => c.index <= this.current);
    this.history.push(op);
    this.current = this.history.length - 1;
    const s = this.nearestSnapshotIndex(this.current);
    if (this.current - s >= CHECKPOINT_INTERVAL) {
      this.checkpoints.push({ index: this.current, snapshot: new SaveStateOperation(this.elements.map((e) => e.clone())) });
      if (this.checkpoints.length > MAX_CHECKPOINTS) this.checkpoints.shift();
    }
  }

  private nearestSnapshotIndex(index: number): number {
    return this.nearestSnapshot(index)?.index ?? -Infinity;
  }
  /** The last checkpoint at or before the index, or a later "saveState" in the history before the index. */
  nearestSnapshot(index: number): { index: number; snapshot: SaveStateOperation } | null {
    let cp: { index: number; snapshot: SaveStateOperation } | null = null;
    for (const c of this.checkpoints) if (c.index <= index && (!cp || c.index > cp.index)) cp = c;
    const floor = cp ? cp.index : -1;
    for (let i = Math.min(index, this.history.length - 1); i > floor; i--) {
      const op = this.history[i];
      if (op instanceof SaveStateOperation) return { index: i, snapshot: op };
    }
    return cp;
  }
  replayTo(index: number): ModelOperation[] {
    const snap = this.nearestSnapshot(index);
    if (!snap) return [];
    const applied: ModelOperation[] = [snap.snapshot.apply(this)];
    for (let i = snap.index + 1; i <= index; i++) applied.push(this.history[i].apply(this));
    this.current = index;
    this.lastReplayCount = applied.length - 1;
    return applied;
  }
  canUndo(): boolean {
    return this.current > 0 && this.nearestSnapshot(this.current - 1) !== null;
  }
  undo(): boolean {
    if (!this.canUndo()) return false;
    const undone = this.history[this.current];
    const replayed = this.replayTo(this.current - 1);
    this.notifyChange(true, new ChangeGroupOperation([...replayed, undone]));
    for (const l of this.undoRedoListeners) l('undo');
    return true;
  }
  canRedo(): boolean {
    return this.current < this.history.length - 1;
  }
  redo(): boolean {
    if (!this.canRedo()) return false;
    const op = this.history[this.current + 1].apply(this);
    this.current++;
    this.notifyChange(true, op);
    for (const l of this.undoRedoListeners) l('redo');
    return true;
  }
  markSaved(): void {
    this.savedIndex = this.current;
  }
  isModified(): boolean {
    if (this.group && this.group.entries.length > 0) return true;
    return this.current !== this.savedIndex;
  }
  notifyChange(isUndoRedo: boolean, op: ModelOperation): void {
    for (const l of [...this.changeListeners]) l(isUndoRedo, op);
  }
}

// ---------------------------------------------------------------- recording

export function recordOperation(model: Model, op: ModelOperation): void {
  if (model.silentDepth > 0) {
    model.notifyChange(false, op);
    return;
  }
  if (model.group) {
    model.group.add(op);
    return;
  }
  model.pushHistory(op);
  let json: OperationJson | null = null;
  const lazy = () => (json ??= op.toJson());
  for (const r of model.recorders) r(op, lazy);
  model.notifyChange(false, op);
}

export function beginChangeGroup(model: Model): void {
  model.groupDepth++;
  if (model.groupDepth === 1) model.group = new ChangeGroupOperation();
}

export function endChangeGroup(model: Model): void {
  if (model.groupDepth === 0) throw new Error('not in change group');
  model.groupDepth--;
  if (model.groupDepth > 0) return;
  const g = model.group!;
  model.group = null;
  if (g.entries.length > 0) recordOperation(model, g);
}

export function inChangeGroup<T>(model: Model, fn: () => T): T {
  beginChangeGroup(model);
  try {
    return fn();
  } finally {
    endChangeGroup(model);
  }
}

export function cancelChangeGroup(model: Model): void {
  if (model.groupDepth !== 1) throw new Error('not in an outermost change group');
  const dropped = model.group!;
  model.group = null;
  model.groupDepth = 0;
  const replayed = model.replayTo(model.current);
  model.notifyChange(true, new ChangeGroupOperation([...replayed, ...dropped.entries]));
}

export function beginSilentUpdate(model: Model): void {
  model.silentDepth++;
}
export function endSilentUpdate(model: Model): void {
  if (model.silentDepth === 0) throw new Error('not in silent update');
  model.silentDepth--;
}
/** Runs a change that does not enter the history. */
export function silently<T>(model: Model, fn: () => T): T {
  beginSilentUpdate(model);
  try {
    return fn();
  } finally {
    endSilentUpdate(model);
  }
}

/** Records a "saveState" of the current elements; with clearHistory it becomes the start of the history. */
export function snapshotState(model: Model, clearHistory: boolean): void {
  const op = new SaveStateOperation(model.elements.map((e) => e.clone()));
  if (clearHistory) {
    model.history = [op];
    model.current = 0;
    model.checkpoints = [];
    model.savedIndex = null;
  } else model.pushHistory(op);
}

// ---------------------------------------------------------------- free functions

export function addChildElements(model: Model, parentId: string, elements: readonly Element[], index: number | null = null): void {
  recordOperation(model, new AddChildrenOperation(parentId, elements.map((e) => e.clone()), index).apply(model));
}

/** Re-parents elements keeping their world placement (newParent null = top level). */
export function moveElements(model: Model, elements: readonly PlacedElement[], newParent: Element | null, index: number | null = null, frame = ''): void {
  if (newParent && !model.findElement(newParent.id)) {
    console.warn('moveElements: parent not in model');
    return;
  }
  const target = newParent ? frameTransformOf(newParent, frame) : null;
  const poses = new Map<string, Pose>();
  for (const e of elements) {
    const w = worldTransform(e, true);
    poses.set(e.id, poseFromMatrix(target ? matrix4Multiply(target.inverse(), w) : w));
  }
  const types = typesOf(elements);
  if (newParent) types.add(newParent.type);
  recordOperation(model, new MoveOperation(elements.map((e) => e.id), newParent ? newParent.id : null, index, frame, poses, types).apply(model));
}

export function addLinkAnchorToElement(model: Model, elementId: string, anchor: Pose, linkId: string | null = null, posId: string | null = null): void {
  const e = model.findElement(elementId);
  if (!e) {
    console.warn('Link anchor element does not exist');
    return;
  }
  recordOperation(model, new AddLinkAnchorOperation(elementId, anchor, posId, linkId, [e.type]).apply(model));
}

function linkTypes(model: Model, pairs: readonly LinkPair[]): Set<string> {
  const types = new Set<string>();
  for (const p of pairs) {
    for (const end of [p.a, p.b]) {
      const e = model.findInTree(end.eid);
      if (e) types.add(e.type);
      else console.warn('Link element does not exist');
    }
  }
  return types;
}

export function linkElements(model: Model, pairs: readonly LinkPair[]): void {
  recordOperation(model, new LinkOperation(pairs.map(copyPair), linkTypes(model, pairs)).apply(model));
}
export function unlinkElements(model: Model, pairs: readonly LinkPair[]): void {
  recordOperation(model, new UnlinkOperation(pairs.map(copyPair), linkTypes(model, pairs)).apply(model));
}
function copyPair(p: LinkPair): LinkPair {
  return { a: { ...p.a }, b: { ...p.b } };
}

/** Sets each given pose on the model's element of that id (when another instance) and records a "repose". */
export function reposeElements(model: Model, elements: readonly PlacedElement[]): void {
  const poses = new Map<string, Pose>();
  for (const e of elements) {
    poses.set(e.id, e.pose.clone());
    const m = model.findElement(e.id);
    if (m instanceof PlacedElement && m !== e) m.setPose(e.pose);
  }
  recordOperation(model, new ReposeOperation(poses, typesOf(elements)));
}

export function arrangeElements(model: Model, elements: readonly Element[], arrange: ArrangeMode): void {
  recordOperation(model, new ArrangeOperation(elements.map((e) => e.id), arrange, typesOf(elements)).apply(model));
}

/** Fresh ids for incoming elements: unlinked ones first, so linked elements keep theirs; then remapIds. */
export function renumberElements(model: Model, elements: readonly Element[]): Map<string, string> {
  if (model.elements.length > 0 && elements.some((e) => model.elements.includes(e))) console.trace('renumber run on in-plan elements');
  const all: Element[] = [];
  const walk = (list: readonly Element[]) => {
    for (const e of list) {
      all.push(e);
      if (e.children) walk(e.children);
    }
  };
  walk(elements);
  // Ids held by more than one element are few: only they can clash among the incoming elements.
  const reserved = new Set<string>();
  const shared = new Set<string>();
  const linked: Element[] = [];
  const unlinked: Element[] = [];
  for (const e of all) {
    if (!e.hasElementId()) continue;
    if (reserved.has(e.id)) shared.add(e.id);
    else reserved.add(e.id);
    (e.linkedElementIds().length > 0 ? linked : unlinked).push(e);
  }
  const map = new Map<string, string>();
  const pass = (list: Element[], seen: Set<string>) => {
    for (const e of list) {
      const clash = shared.has(e.id) && seen.has(e.id);
      if (e.id === '' || model.idMap.has(e.id) || clash || (model.idBlock !== null && isOutside(model, e.id))) {
        const old = e.id;
        e.id = model.nextElementId(reserved);
        reserved.add(e.id);
        if (old !== '' && !shared.has(old)) map.set(old, e.id);
      }
      if (shared.has(e.id)) seen.add(e.id);
    }
  };
  pass(unlinked, new Set(linked.filter((e) => shared.has(e.id)).map((e) => e.id)));
  pass(linked, new Set());
  // Nothing to map when every id stayed (a plan read as it was saved).
  if (map.size > 0) for (const e of all) e.remapIds(map);
  return map;
}

function isOutside(model: Model, id: string): boolean {
  const b = model.idBlock!;
  const n = Number(id);
  return !(Number.isInteger(n) && n >= b.start && n < b.end);
}

export function topLevelPlacedElements(model: Model): PlacedElement[] {
  return model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
}

// ---------------------------------------------------------------- the library container

function libraryIn(model: Model): Element | null {
  // in the order allElements lists them, without listing them
  return findInElements(model.elements, (e) => e.type === 'Lib');
}
function ensureLibIn(model: Model): Element {
  const found = model.elements.find((e) => e.type === 'Lib') ?? libraryIn(model);
  if (found) return found;
  const lib = newElementOfType('Lib', model.context);
  lib.id = 'Lib';
  lib.children = [];
  model.insertTopLevel([lib], null);
  return lib;
}

/** The first "Lib" anywhere in the model. */
export function libraryElement(model: Model): Element | null {
  return libraryIn(model);
}
/** The Lib, added (id "Lib") when missing. */
export function ensureLib(model: Model): Element {
  return ensureLibIn(model);
}

// ---------------------------------------------------------------- editing helpers

function sameParentAndFrame(elements: readonly PlacedElement[]): boolean {
  return elements.every((e) => e.parent === elements[0].parent && e.frame === elements[0].frame);
}

/** Groups direct placed children of one parent into a new Group inserted after the last of them. */
export function groupElements(model: Model, elements: readonly PlacedElement[]): Element | null {
  if (elements.length === 0 || !sameParentAndFrame(elements)) return null;
  const parent = elements[0].parent;
  const list = parent ? parent.children! : model.elements;
  if (!elements.every((e) => list.includes(e))) return null;
  return inChangeGroup(model, () => {
    const group = newElementOfType('Group', model.context);
    if (!(group instanceof PlacedElement)) return null;
    group.frame = elements[0].frame;
    group.children = [];
    renumberElements(model, [group]);
    const last = Math.max(...elements.map((e) => list.indexOf(e)));
    if (parent) addChildElements(model, parent.id, [group], last + 1);
    else model.addElements([group], last + 1);
    const stored = model.findElement(group.id)!;
    moveElements(model, elements, stored, null, '');
    return stored;
  });
}

/** Moves elements to their parent's parent, just after the parent, keeping the world pose. */
export function takeOutOfParent(model: Model, elements: readonly PlacedElement[]): void {
  inChangeGroup(model, () => {
    const byParent = new Map<Element, PlacedElement[]>();
    for (const e of elements) if (e.parent) (byParent.get(e.parent) ?? byParent.set(e.parent, []).get(e.parent)!).push(e);
    for (const [parent, list] of byParent) {
      const grand = parent.parent;
      const siblings = grand ? grand.children! : model.elements;
      const at = siblings.indexOf(parent) + 1;
      moveElements(model, list, grand, at, parent instanceof PlacedElement ? parent.frame : '');
      for (const e of list) {
        const stored = model.findElement(e.id);
        if (stored && (stored as unknown as ParametricPolarity).polarity !== undefined && (stored as unknown as ParametricPolarity).polarity !== 'both') {
          model.setAttribute([stored], 'polarity', 'both');
        }
      }
    }
  });
}

export function ungroupElements(model: Model, groups: readonly Element[]): PlacedElement[] {
  return inChangeGroup(model, () => {
    const out: PlacedElement[] = [];
    for (const g of groups) {
      const placed: PlacedElement[] = [];
      for (const c of g.getChildren()) {
        if (c instanceof PlacedElement) placed.push(c);
        else console.warn('group with non visual elements');
      }
      takeOutOfParent(model, placed);
      out.push(...placed.map((p) => model.findElement(p.id) as PlacedElement));
    }
    model.deleteElements(groups.map((g) => model.findElement(g.id)!).filter(Boolean));
    return out;
  });
}

export function replaceElements(model: Model, old: readonly Element[], next: readonly Element[]): void {
  inChangeGroup(model, () => {
    renumberElements(model, next);
    const parent = old.length && old.every((e) => e.parent === old[0].parent) ? old[0].parent : null;
    model.deleteElements(old);
    if (parent && model.findElement(parent.id)) addChildElements(model, parent.id, next);
    else model.addElements(next);
  });
}

/** Clones whose links to elements outside the copied set are cut. */
export function copyWithoutExternalLinks(elements: readonly Element[]): Element[] {
  const ids = new Set<string>();
  const collect = (l: readonly Element[]) => l.forEach((e) => (ids.add(e.id), e.children && collect(e.children)));
  collect(elements);
  const copies = elements.map((e) => e.clone());
  const cut = (l: readonly Element[]) =>
    l.forEach((e) => {
      for (const p of e.linksLeavingSet(ids)) e.setLink(p.a.lid, null);
      if (e.children) cut(e.children);
    });
  cut(copies);
  return copies;
}

/** Records an "unlink" of every connected link from the elements to elements outside them. */
export function cutExternalLinks(model: Model, elements: readonly Element[], keepSoft = true): void {
  const ids = new Set<string>();
  const collect = (l: readonly Element[]) => l.forEach((e) => (ids.add(e.id), e.children && collect(e.children)));
  collect(elements);
  const pairs: LinkPair[] = [];
  const walk = (l: readonly Element[]) =>
    l.forEach((e) => {
      for (const p of e.linksLeavingSet(ids)) {
        const own = e instanceof PlacedElement ? e.links.get(p.a.lid) : undefined;
        if (keepSoft && own && own.linkType === 'soft') continue;
        pairs.push(p);
      }
      if (e.children) walk(e.children);
    });
  walk(elements);
  if (pairs.length) unlinkElements(model, pairs);
}

/** The selected elements in document order (depth first), then those not found. */
export function orderBySelection(roots: readonly Element[], selection: readonly Element[]): Element[] {
  const set = new Set(selection);
  const out: Element[] = [];
  const walk = (l: readonly Element[]) =>
    l.forEach((e) => {
      if (set.has(e)) out.push(e);
      if (e.children) walk(e.children);
    });
  walk(roots);
  for (const e of selection) if (!out.includes(e)) out.push(e);
  return out;
}

/** The poses of elements expressed in a parent's frame. */
export function toParentFrame(elements: readonly PlacedElement[], parent: Element): Map<string, Pose> {
  const inv = frameTransformOf(parent, '').inverse();
  return new Map(elements.map((e) => [e.id, poseFromMatrix(matrix4Multiply(inv, worldTransform(e, true)))]));
}

export function elementsOnLayer(elements: readonly Element[], layer: string, out: PlacedElement[] = []): PlacedElement[] {
  for (const e of elements) {
    if (e instanceof PlacedElement && e.layer === layer) out.push(e);
    if (e.children) elementsOnLayer(e.children, layer, out);
  }
  return out;
}

/** Hands runtime state from removed instances to the instances that replaced them. */
export class RuntimeStateCarrier {
  private pending = new Map<string, PlacedElement>();
  private readonly onRemoval: RemovalListener = (removed) => {
    for (const e of removed) if (e instanceof PlacedElement) this.pending.set(e.id, e);
  };
  private readonly onChange: ChangeListener = () => {
    const pending = this.pending;
    this.pending = new Map();
    for (const [id, old] of pending) {
      const now = this.model.findElement(id);
      if (now instanceof PlacedElement && now !== old && now.constructor === old.constructor) {
        old.handOverRuntimeState(now);
        this.callback(old, now);
      }
    }
  };
  constructor(
    readonly model: Model,
    readonly callback: (old: PlacedElement, now: PlacedElement) => void = () => {},
  ) {
    model.removalListeners.push(this.onRemoval);
    model.changeListeners.push(this.onChange);
  }
}

export function parsePoseText(text: string): Pose {
  return parsePose(text);
}

export type { LinkEndRef };
