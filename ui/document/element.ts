// The element tree: every object of a plan, a track module, an object
// repository or a vehicle file is an Element; things with a place in the plan
// are PlacedElements. Elements convert to and from ZvlNodes; attributes a
// class does not take are kept and written back unchanged, so elements of a
// newer file survive a read and a write.

import { Box3, transformBox3 } from '../geometry/box';
import type { Ray3 } from '../geometry/ray';
import { Matrix2D } from '../geometry/matrix';
import type { DrawingBackend2D, SymbolPath } from './path-helpers';
import { TriMesh } from '../mesh/trimesh';
import { Color, parseColor } from '../geometry/color';
import { Matrix4, matrix4Equals, matrix4Identity, matrix4IsLevelRigid, matrix4Multiply, matrix4Scaling, matrix4TransformPoint } from '../geometry/matrix';
import { Pose, poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Vec3, vec3Dot } from '../geometry/vec3';
import { Link, LinkPoint, type LinkEndRef, type LinkPair, type LinkType } from './link-point';
import { formatPoint, parsePoint, writePoseAttributes, type ZvlNode } from './zvl';
import { replacedValueLog } from './read-notes';
import { copyFields, fieldAttribute, initFields, isFieldName, readField, writeFields, type Field } from './fields';
import type { LayerTable } from './layers';
import {
  InteractionState,
  type DisplayFactory,
  type DisplayObject,
  type MeshOperationService,
  type ModuleService,
  type SolidSlotFactory,
  type TextureStore,
} from './services';

export type { DisplayFactory, DisplayObject } from './services';

// ---------------------------------------------------------------- context

export type TranslateFunction = (key: string, defaultText?: string) => string;

/**
 * The annotation elements' conversion of older texts (service "textRects"):
 * the text-box type lives with the annotation elements, so the document
 * reaches it through its services.
 */
export interface TextRectBridge {
  /** A text box for an older "Text" element: its id, layer and pose, the laid-out size, size mode "unlimited" and its stored attributes. */
  fromLegacyText(text: PlacedElement): PlacedElement;
  /** The one-line older text of a text box, its top-left corner kept in place; null when the element is no text box. */
  toLegacyText(rect: PlacedElement): PlacedElement | null;
}

/**
 * The services and flags of one document, handed to its elements through
 * the context. The names the file formats and settings use ("modules",
 * "textureManager", "layerConfig", "render3dText", "connector-track-width")
 * are the names of the fields that hold them.
 */
export interface DocumentServices {
  /** The module store of the window: carried modules and the pieces of placed track. */
  modules: ModuleService | null;
  /** The texture store. */
  textureManager: TextureStore | null;
  /** The layer table of the document. */
  layerConfig: LayerTable | null;
  /** Builds the display objects of elements; the scene's once the scene is installed. */
  display: DisplayFactory | null;
  /** The mesh-operation service; none until asynchronous mesh operations exist. */
  meshOperations: MeshOperationService | null;
  /** The solid slots through which elements obtain generated solids; none: solids are built on the spot. */
  solidSlots: SolidSlotFactory | null;
  /** The setting "csgStoreCache"; undefined when the setting is not registered. */
  meshCacheSetting: () => string | undefined;
  /** The conversion of older texts into text boxes. */
  textRects: TextRectBridge | null;
  /** Texts of annotations drawn in 3D. */
  render3dText: boolean;
  /** The track width connector glyphs are drawn for; null: 16.5. */
  'connector-track-width': number | null;
  /** What the editor reports of the user's interaction. */
  readonly interaction: InteractionState;
  /** Told when an element's solid arrives from the mesh-operation layer (the editor redraws). */
  solidUpdated: (element: PlacedElement) => void;
}

/** A services record with nothing installed, taking the given services. */
export function documentServices(init: Partial<DocumentServices> = {}): DocumentServices {
  return {
    modules: null,
    textureManager: null,
    layerConfig: null,
    display: null,
    meshOperations: null,
    solidSlots: null,
    meshCacheSetting: () => undefined,
    textRects: null,
    render3dText: false,
    'connector-track-width': null,
    interaction: new InteractionState(),
    solidUpdated: () => {},
    ...init,
  };
}

/** Per-document services of elements. */
export interface DocumentContext {
  findElement(id: string): Element | null;
  setPlanData(key: string, value: unknown): void;
  getPlanData(key: string): unknown;
  /** Records a "modify" of an element that changed itself. */
  commitElement(element: Element): void;
  /** Texts of the namespace "app". */
  translate: TranslateFunction;
  /** The document's services and flags. */
  readonly data: DocumentServices;
  planScale: number;
  annotationScale: number;
  /** Plan drawings the document's elements share by key, where the document keeps them. */
  readonly sharedDrawings?: SharedDrawings;
}

/**
 * Plan drawings by their keys, the latest few hundred, for the elements of
 * one document: a drawing made for one element's key is handed to the next
 * element of that key.
 */
export class SharedDrawings {
  private static readonly KEPT = 512;
  private static readonly KEYS = 4096;
  private readonly byKey = new Map<string, DisplayObject | null>();
  private readonly keys = new Map<string, string>();

  get(key: string, build: () => DisplayObject | null): DisplayObject | null {
    const known = this.byKey.get(key);
    if (known !== undefined || this.byKey.has(key)) {
      this.byKey.delete(key);
      this.byKey.set(key, known!);
      return known!;
    }
    const made = build();
    this.byKey.set(key, made);
    if (this.byKey.size > SharedDrawings.KEPT) this.byKey.delete(this.byKey.keys().next().value!);
    return made;
  }
  clear(): void {
    this.byKey.clear();
    this.keys.clear();
  }
  /** The one string of a key that elements keep: keys of a plan repeat, and each is long. */
  key(text: string): string {
    const known = this.keys.get(text);
    if (known !== undefined) return known;
    if (this.keys.size >= SharedDrawings.KEYS) this.keys.clear();
    this.keys.set(text, text);
    return text;
  }
}

/** A plan drawing key as the element's document keeps it. */
export function sharedKey(e: Element, text: string): string {
  return e.context?.sharedDrawings?.key(text) ?? text;
}

/** A document context whose element lookup and commit are supplied by the owner (the model). */
export class ElementContext implements DocumentContext {
  findElementHook: (id: string) => Element | null = () => null;
  commitHook: (element: Element) => void = () => {};
  translate: TranslateFunction = (key, defaultText) => defaultText ?? key;
  readonly data: DocumentServices;
  private planData = new Map<string, unknown>();
  private scale = 1;
  annotationScale = 1;
  readonly sharedDrawings = new SharedDrawings();

  constructor(services: DocumentServices = documentServices()) {
    this.data = services;
  }

  findElement(id: string): Element | null {
    return this.findElementHook(id);
  }
  setPlanData(key: string, value: unknown): void {
    this.planData.set(key, value);
  }
  getPlanData(key: string): unknown {
    return this.planData.get(key);
  }
  commitElement(element: Element): void {
    this.commitHook(element);
  }
  get planScale(): number {
    return this.scale;
  }
  /** 0, negative or missing divisors give 1. */
  set planScale(v: number) {
    this.scale = v > 0 && Number.isFinite(v) ? v : 1;
  }
}

// ---------------------------------------------------------------- unknown attribute warnings

/**
 * Unknown attributes are noted once per attribute name and type while a
 * document loads (a large plan would otherwise print one line per element);
 * outside a load each is logged at once.
 */
/** Longest value quoted whole in an unknown-attribute warning. */
const EXAMPLE_LENGTH = 40;

/** A value as quoted in a warning: up to 40 characters, longer ones cut with their length. */
function exampleValue(value: string): string {
  if (value.length <= EXAMPLE_LENGTH) return value;
  let cut = EXAMPLE_LENGTH;
  const last = value.charCodeAt(cut - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut--; // keep a surrogate pair whole
  // Joined anew, so the warning holds no slice of a value that may be megabytes long.
  return [...value.slice(0, cut)].join('') + '… (' + value.length + ' characters)';
}

class UnknownAttributeLog {
  private depth = 0;
  private counts = new Map<string, { type: string; name: string; example: string; count: number }>();
  begin(): void {
    this.depth++;
  }
  /** Ends an aggregation and returns (and logs) one line per attribute name and type. */
  end(): string[] {
    if (this.depth === 0) return [];
    this.depth--;
    if (this.depth > 0) return [];
    const lines = [...this.counts.values()].map(
      (e) => 'Stored unknown attribute ' + e.name + '=' + e.example + ' for ' + e.type + (e.count > 1 ? ' (' + e.count + ' times)' : ''),
    );
    this.counts.clear();
    for (const l of lines) console.warn(l);
    return lines;
  }
  note(type: string, name: string, value: string): void {
    if (this.depth === 0) {
      console.warn('Stored unknown attribute ' + name + '=' + exampleValue(value) + ' for ' + type);
      return;
    }
    const key = type + '\u0000' + name;
    const e = this.counts.get(key);
    if (e) e.count++;
    else this.counts.set(key, { type, name, example: exampleValue(value), count: 1 });
  }
}

export const unknownAttributeLog = new UnknownAttributeLog();

// ---------------------------------------------------------------- registry

/**
 * Makes a new element of a type. createElement asks for one it reads from a node next
 * ("read"); a factory whose class sets up less for that hands it on to the constructor.
 */
export type ElementFactory = (madeFor?: MadeFor) => Element;
export type FactoryMap = ReadonlyMap<string, ElementFactory>;

/** Turns an older element into its current form (upgrade) or back (downgrade); null leaves it as it is. */
export type Conversion = (element: Element, scale: number, context: DocumentContext | null) => Element | null;

/**
 * The element types of the program: tag -> factory, and the conversions of
 * older element types. Subsystems fill it through their install steps.
 */
export class ElementRegistry {
  private readonly factories = new Map<string, ElementFactory>();
  private readonly upgrades = new Map<string, Conversion>();
  private readonly downgrades = new Map<string, Conversion>();

  /** Adds or replaces the factory of a tag. */
  register(tag: string, factory: ElementFactory): void {
    this.factories.set(tag, factory);
  }
  factory(tag: string): ElementFactory | undefined {
    return this.factories.get(tag);
  }
  tags(): string[] {
    return [...this.factories.keys()];
  }
  /** A conversion of an element type owned by the subsystem that registers it. */
  registerConversion(type: string, direction: 'upgrade' | 'downgrade', conversion: Conversion): void {
    (direction === 'upgrade' ? this.upgrades : this.downgrades).set(type, conversion);
  }
  conversion(type: string, direction: 'upgrade' | 'downgrade'): Conversion | undefined {
    return (direction === 'upgrade' ? this.upgrades : this.downgrades).get(type);
  }
}

/** The registry every document reads its elements through. */
export const elementTypes = new ElementRegistry();

export function registerElementType(tag: string, factory: ElementFactory): void {
  elementTypes.register(tag, factory);
}
export function registeredElementTypes(): string[] {
  return elementTypes.tags();
}
export function elementFactory(tag: string): ElementFactory | undefined {
  return elementTypes.factory(tag);
}

/** A new, empty element of a registered type (a plain Element for an unknown one). */
export function newElementOfType(tag: string, context: DocumentContext | null = null): Element {
  const e = (elementTypes.factory(tag) ?? (() => new Element()))();
  e.type = tag;
  e.context = context;
  return e;
}

/** The element of a node: the parent's child factories, the registry, the fallbacks, else a plain Element. */
export function createElement(
  node: ZvlNode | null | undefined,
  moduleForm: boolean,
  context: DocumentContext | null,
  childFactories: FactoryMap | null = null,
  fallbackChildFactories: FactoryMap | null = null,
): Element | null {
  if (!node) return null;
  const tag = node._type;
  const factory = childFactories?.get(tag) ?? elementTypes.factory(tag) ?? fallbackChildFactories?.get(tag);
  const e = factory ? factory('read') : new Element('read');
  e.context = context;
  e.type = tag;
  e.fromNode(node, moduleForm);
  return e;
}

// ---------------------------------------------------------------- Element

/** Lists of at least this many names get an index by name; below, a scan is as quick. */
const INDEXED_NAMES = 16;

/** Position of each name in a long list, with the list length it was made for. */
interface NameIndex {
  at: Map<string, number>;
  length: number;
}
/** Indexes of long lists by the list itself, so that every map over a list shares one. */
const nameIndexes = new WeakMap<string[], NameIndex>();

function buildNameIndex(list: string[]): NameIndex {
  const at = new Map<string, number>();
  for (let i = 0; i < list.length; i += 2) if (!at.has(list[i])) at.set(list[i], i);
  const index = { at, length: list.length };
  nameIndexes.set(list, index);
  return index;
}

/**
 * Name -> text in insertion order, kept as one flat list: plans hold many
 * small attribute sets, for which a hash map costs several times the data.
 * A long list (an element may carry tens of thousands of attributes no class
 * takes) gets an index by name beside it, so reading it stays linear.
 */
export class AttributeMap implements Iterable<[string, string]> {
  private list: string[] = [];
  constructor(entries?: Iterable<readonly [string, string]>) {
    if (entries instanceof AttributeMap) this.list = entries.list.slice();
    else if (entries) for (const [k, v] of entries) this.set(k, v);
  }
  /** A map over a list of names and values: changes go to the list. */
  static over(list: string[]): AttributeMap {
    const m = new AttributeMap();
    m.list = list;
    return m;
  }
  /** The list of names and values the map works on. */
  static listOf(m: AttributeMap): string[] {
    return m.list;
  }
  get size(): number {
    return this.list.length >> 1;
  }
  private indexOf(name: string): number {
    const l = this.list;
    if (l.length < INDEXED_NAMES * 2) {
      for (let i = 0; i < l.length; i += 2) if (l[i] === name) return i;
      return -1;
    }
    let index = nameIndexes.get(l);
    if (!index || index.length !== l.length) index = buildNameIndex(l);
    const i = index.at.get(name);
    if (i === undefined) return -1;
    if (l[i] === name) return i;
    // The list was changed behind the index's back.
    return buildNameIndex(l).at.get(name) ?? -1;
  }
  get(name: string): string | undefined {
    const i = this.indexOf(name);
    return i < 0 ? undefined : this.list[i + 1];
  }
  has(name: string): boolean {
    return this.indexOf(name) >= 0;
  }
  /** A repeated name keeps its first position and takes the new value. */
  set(name: string, value: string): this {
    const l = this.list;
    const i = this.indexOf(name);
    if (i >= 0) {
      l[i + 1] = value;
      return this;
    }
    l.push(name, value);
    const index = nameIndexes.get(l);
    if (index && index.length === l.length - 2) {
      index.at.set(name, l.length - 2);
      index.length = l.length;
    }
    return this;
  }
  delete(name: string): boolean {
    const i = this.indexOf(name);
    if (i < 0) return false;
    this.list.splice(i, 2);
    nameIndexes.delete(this.list);
    return true;
  }
  clear(): void {
    this.list.length = 0;
    nameIndexes.delete(this.list);
  }
  *keys(): IterableIterator<string> {
    for (let i = 0; i < this.list.length; i += 2) yield this.list[i];
  }
  *entries(): IterableIterator<[string, string]> {
    for (let i = 0; i < this.list.length; i += 2) yield [this.list[i], this.list[i + 1]];
  }
  [Symbol.iterator](): IterableIterator<[string, string]> {
    return this.entries();
  }
  /** Copies the attributes onto a node in order. */
  writeTo(node: ZvlNode): void {
    const l = this.list;
    for (let i = 0; i < l.length; i += 2) node[l[i]] = l[i + 1];
  }
}

/**
 * What an element is constructed for. A new element ("new") gets the defaults of its fields. A
 * copy ("copy", made by clone()) takes every field from its original straight after
 * (assignFrom), so it skips them and a subclass may skip setting up what that replaces. An
 * element read from a node ("read", made by createElement) gets its defaults, and a subclass may
 * leave to its afterLoad what the node's attributes and children would replace. Elements a
 * constructor makes for itself are new ones.
 */
export type MadeFor = 'new' | 'copy' | 'read';

export class Element {
  declare context: DocumentContext | null;
  declare type: string;
  declare id: string;
  declare children: Element[] | null;
  declare parent: Element | null;
  declare changed: boolean;
  /**
   * Attributes the class did not take, in reading order, as name, value,
   * name, value… (created on first use: most elements have none). The list
   * itself is kept rather than a map object around it, which a large plan
   * would hold once per element.
   */
  private declare stored: string[] | null;
  get storedAttributes(): AttributeMap {
    return AttributeMap.over((this.stored ??= []));
  }
  set storedAttributes(m: Iterable<readonly [string, string]>) {
    this.stored = AttributeMap.listOf(m instanceof AttributeMap ? m : new AttributeMap(m));
  }

  /** The attributes the class takes (subclasses declare theirs; see fields.ts). */
  static readonly fields?: readonly Field[];

  constructor(madeFor: MadeFor = 'new') {
    // Set by assignment rather than as class fields: a class field is defined on each
    // instance by a store that sees every element and parameter class there is, and those
    // stores were the dearest part of making an element.
    this.context = null;
    this.type = 'element';
    this.id = '';
    this.children = null;
    this.parent = null;
    this.changed = false;
    this.stored = null;
    // A copy takes every field from its original (assignFrom), so it skips the defaults.
    if (madeFor !== 'copy') initFields(this);
  }

  /**
   * Entered in the id map and renumbered. An element of an unknown tag that
   * came without an id keeps having none, so it is written back as it was read.
   */
  hasElementId(): boolean {
    return this.constructor !== Element || this.id !== '';
  }
  markDirty(_geometryChanged = true): void {
    this.changed = true;
  }
  childFactories(): FactoryMap | null {
    return null;
  }
  fallbackChildFactories(): FactoryMap | null {
    return null;
  }
  /** Takes one attribute; true when the class consumed it. */
  readAttribute(name: string, text: string, moduleForm: boolean, toDescendants = false): boolean {
    if (readField(this, name, text, moduleForm)) return true;
    if (toDescendants && this.children) for (const c of this.children) c.readAttribute(name, text, moduleForm, true);
    if (name === 'id') {
      this.id = text;
      return true;
    }
    if (!this.isKnownAttribute(name)) unknownAttributeLog.note(this.type, name, text);
    AttributeMap.over((this.stored ??= [])).set(name, text);
    return false;
  }
  /** Stored without a warning: a field of the class takes the attribute (or the class keeps them all). */
  isKnownAttribute(name: string): boolean {
    return isFieldName(this, name);
  }
  getAttribute(name: string): string | null {
    if (name === 'id') return this.id;
    const field = fieldAttribute(this, name);
    if (field !== undefined) return field;
    return this.stored ? (AttributeMap.over(this.stored).get(name) ?? null) : null;
  }
  clone(): this {
    const c = new (this.constructor as new (madeFor: MadeFor) => this)('copy');
    c.assignFrom(this);
    return c;
  }
  initialize(): void {}
  assignFrom(other: Element): void {
    this.id = other.id;
    this.context = other.context;
    this.type = other.type;
    this.changed = other.changed;
    this.stored = other.stored && other.stored.length ? other.stored.slice() : null;
    if (other.children) {
      this.children = other.children.map((ch) => {
        const copy = ch.clone();
        copy.parent = this;
        return copy;
      });
    } else this.children = null;
    copyFields(this, other);
  }
  getChildren(): Element[] {
    return this.children ?? [];
  }
  /** Inserts at an index (null appends, negative inserts first), setting the parent. */
  insertChildren(list: readonly Element[], index: number | null = null): void {
    if (!this.children) this.children = [];
    let at = index === null ? this.children.length : Math.max(0, Math.min(index, this.children.length));
    for (const e of list) {
      e.parent = this;
      this.children.splice(at++, 0, e);
    }
  }
  removeChild(child: Element): boolean {
    const i = this.children ? this.children.indexOf(child) : -1;
    if (i < 0) return false;
    this.children!.splice(i, 1);
    child.parent = null;
    return true;
  }
  toNode(moduleForm: boolean): ZvlNode {
    const node: ZvlNode = { _type: this.type };
    this.writeAttributes(node, moduleForm);
    return node;
  }
  fromNode(node: ZvlNode, moduleForm: boolean): void {
    this.initialize();
    for (const k in node) {
      if (k.charCodeAt(0) === 95) continue;
      const v = node[k];
      if (v === null || v === undefined || Array.isArray(v)) continue;
      const text = String(v);
      if (moduleForm && k === 'name') this.id = text;
      else this.readAttribute(k, text, moduleForm);
    }
    // An array grown by pushing keeps spare room; the attributes stay as read.
    if (this.stored) this.stored = this.stored.slice();
    const items = node._items;
    if (items) {
      // A value among the children that cannot be read is told as this element's (when it has an id).
      const owner = replacedValueLog.enter(this.id !== '' && this.hasElementId() ? this : null);
      this.children = [];
      const cf = this.childFactories();
      const ff = this.fallbackChildFactories();
      for (const child of items) {
        if (this.consumeChildNode(child, moduleForm)) continue;
        const e = createElement(child, moduleForm, this.context, cf, ff);
        if (!e) continue;
        e.parent = this;
        this.children.push(e);
      }
      // An array grown by pushing keeps room for a dozen more; most elements have a few children.
      if (this.children) this.children = this.children.slice();
      this.afterLoad();
      replacedValueLog.leave(owner);
      return;
    }
    this.afterLoad();
  }
  consumeChildNode(_node: ZvlNode, _moduleForm: boolean): boolean {
    return false;
  }
  afterLoad(): void {}
  /** The tag, the id, the class's leading fields, the children, the kept attributes, then the other fields. */
  writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    node._type = this.type;
    if (this.id !== '') node[moduleForm ? 'name' : 'id'] = this.id;
    writeFields(this, node, moduleForm, true);
    if (this.children) node._items = this.children.map((c) => c.toNode(moduleForm));
    if (this.stored) AttributeMap.over(this.stored).writeTo(node);
    writeFields(this, node, moduleForm, false);
  }
  remapIds(_oldToNew: ReadonlyMap<string, string>): void {}
  linksLeavingSet(_ids: ReadonlySet<string>): LinkPair[] {
    return [];
  }
  setLink(_id: string, _other: LinkEndRef | null): void {}
  linkedElementIds(): string[] {
    return [];
  }
  findElement(id: string): Element | null {
    if (!this.context) {
      console.warn('no context to find element');
      return null;
    }
    return this.context.findElement(id);
  }
}

// ---------------------------------------------------------------- display caches

export type RenderMode = 'complete' | 'editing' | 'preview';
export type ScalingKind = 'none' | 'uniform' | 'non-uniform';
export type CoordinateKind = 'model_native' | 'world' | 'annotation';

export interface SolidResult {
  mesh: unknown;
  ready: boolean;
  version: number;
}

/** The element is a child of the group the user edits, as the editor reported it. */
export function isInEnteredGroup(e: Element): boolean {
  const group = e.context?.data.interaction.enteredGroup ?? null;
  return group !== null && e.parent === group;
}

/** The display factory of an element's document; none without a document or a scene. */
export function displayFactoryOf(e: Element): DisplayFactory | null {
  return e.context?.data.display ?? null;
}

const MATRIX_MOVE_EPS = 1e-6;

// ---------------------------------------------------------------- PlacedElement

/**
 * The pose of every element that was given none, shared as poses may be. Its
 * vectors are not frozen: vectors of another shape than all the others made
 * the code that reads vectors slower.
 */
const DEFAULT_POSE = new Pose();

export class PlacedElement extends Element {
  /** Poses are never changed in place: a change sets another one (see Pose). */
  private declare poseValue: Pose;
  get pose(): Pose {
    return this.poseValue;
  }
  set pose(p: Pose) {
    this.poseValue = p;
  }
  /** Reads "pos" (0), "dir" (3) or "up" (6), taken as written (see exactPose). */
  private readPosePoint(text: string, moduleForm: boolean, at: 0 | 3 | 6): void {
    const v = parsePoint(text, moduleForm)!;
    const p = this.poseValue;
    this.poseValue = at === 0 ? p.withPosition(v) : at === 3 ? p.withDir(v) : p.withUp(v);
  }
  /** poseMatrix(pose): worked out once per pose, which drawing a plan asks for several times. */
  poseTransform(): Matrix4 {
    return this.poseValue.matrix;
  }
  /** Label (empty: none), layer (null: none), riding frame (empty: the parent's own transform), colours. */
  declare label: string;
  declare layer: string | null;
  declare frame: string;
  declare color: Color | null;
  declare fillColor: Color | null;

  static override readonly fields: readonly Field<PlacedElement>[] = [
    { name: 'label', type: 'text', default: '', answers: true },
    { name: 'layer', type: 'text', default: null, when: 'set', answers: true },
    { name: 'frame', type: 'text', default: '' },
    {
      name: 'pos',
      type: 'point',
      scale: 'model',
      get: (e) => e.poseValue.position,
      read: (e, text, moduleForm) => e.readPosePoint(text, moduleForm, 0),
      write: (e, node, moduleForm) => {
        const p = e.poseValue.position;
        if (p.x !== 0 || p.y !== 0 || p.z !== 0) node.pos = formatPoint(p, moduleForm);
      },
      copy: (to, from) => {
        to.poseValue = from.poseValue;
      },
    },
    {
      name: 'dir',
      type: 'point',
      get: (e) => e.poseValue.dir,
      read: (e, text, moduleForm) => e.readPosePoint(text, moduleForm, 3),
      write: (e, node, moduleForm) => {
        const d = e.poseValue.dir;
        if (d.x !== 1) node.dir = formatPoint(d, moduleForm);
      },
      copy: () => {},
    },
    {
      name: 'up',
      type: 'point',
      get: (e) => e.poseValue.up,
      read: (e, text, moduleForm) => e.readPosePoint(text, moduleForm, 6),
      write: (e, node, moduleForm) => {
        const u = e.poseValue.up;
        if (u.z !== 1) node.up = formatPoint(u, moduleForm);
      },
      copy: () => {},
    },
    { name: 'fillcolor', key: 'fillColor', type: 'colour', default: null, when: 'set', answers: true, onRead: (e) => e.markDirty() },
    { name: 'color', type: 'colour', default: null, when: 'set', answers: true, onRead: (e) => e.markDirty() },
  ];

  private declare slotMap: Map<string, ProviderSlot> | null;
  private declare linkMap: Map<string, LinkRef> | null;
  /** Anchors among the children, by link id. */
  get providerSlots(): Map<string, ProviderSlot> {
    return (this.slotMap ??= new Map());
  }
  set providerSlots(m: Map<string, ProviderSlot>) {
    this.slotMap = m;
  }
  /** Recorded links among the children, by link id. */
  get links(): Map<string, LinkRef> {
    return (this.linkMap ??= new Map());
  }
  set links(m: Map<string, LinkRef>) {
    this.linkMap = m;
  }
  declare updateCount: number;
  declare shapeCount: number;

  protected declare sceneCache: { object: DisplayObject; key: string | null } | null;
  protected declare cache2d: { object: DisplayObject; key: string | null } | null;
  protected declare movingCache: { object: DisplayObject; key: string | null } | null;
  protected declare boundsCache: Box3 | null;
  /** The shared drawing of the element's plan drawing key, with the key. */
  private declare keyedDrawing: { key: string; object: DisplayObject | null } | null;
  /** The last world transform of the riding frame. */
  protected declare ridingTransform: Matrix4 | null;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    // Assigned, not class fields, for the reason Element gives.
    this.poseValue = DEFAULT_POSE;
    this.slotMap = null;
    this.linkMap = null;
    this.updateCount = 1;
    this.shapeCount = 1;
    this.sceneCache = null;
    this.cache2d = null;
    this.movingCache = null;
    this.boundsCache = null;
    this.keyedDrawing = null;
    this.ridingTransform = null;
  }

  override childFactories(): FactoryMap | null {
    return PLACED_CHILD_FACTORIES;
  }

  renderMode(): RenderMode {
    return 'complete';
  }
  isDrivable(): boolean {
    return false;
  }
  handOverRuntimeState(_newInstance: PlacedElement): void {}
  isSolid(): boolean {
    return false;
  }
  solidFlags(): number {
    return this.isSolid() ? 1 : 0;
  }
  solidForPhase(_phase: string, _transform?: Matrix4 | null): SolidResult {
    return { mesh: null, ready: true, version: 0 };
  }
  isPhaseDone(_phase: string): boolean {
    return true;
  }
  isEvaluating(_phase: string): boolean {
    return false;
  }
  isEvaluationPaused(_phase: string): boolean {
    return this.renderMode() === 'editing';
  }
  evaluationDependencies(_phase: string): { element: PlacedElement; phase: string }[] {
    return [];
  }
  stepEvaluation(_phase: string): void {}
  updateVersion(): number {
    return this.updateCount;
  }
  carveVersion(): number {
    return 0;
  }
  displayVersion(): number {
    return this.updateCount + this.shapeCount;
  }
  absorbsChildSolids(): boolean {
    return false;
  }
  planScale(): number {
    return this.context ? this.context.planScale : 1;
  }
  bumpVersions(geometryChanged: boolean): void {
    this.updateCount++;
    if (geometryChanged) this.shapeCount++;
  }

  /** Stores a pose; cached objects move by the delta instead of being rebuilt. */
  setPose(pose: Pose): void {
    const parentFrame = parentFrameTransform(this);
    const oldM = matrix4Multiply(parentFrame, poseMatrix(this.pose));
    this.pose = pose.clone();
    const newM = matrix4Multiply(parentFrame, poseMatrix(this.pose));
    this.applyPoseDelta(matrix4Multiply(newM, oldM.inverse()));
  }
  applyPoseDelta(delta: Matrix4): void {
    this.transformCaches(delta);
    // The bounds a shift moved along stay (the change below would forget them).
    const bounds = this.boundsCache;
    this.markDirty(false);
    this.boundsCache = bounds;
    for (const d of placedDescendants(this)) d.transformCaches(delta);
    const p = placedParent(this);
    if (p) p.dropDisplayCaches();
  }
  clearCaches(): void {
    this.sceneCache = this.cache2d = this.movingCache = null;
    this.boundsCache = null;
    this.keyedDrawing = null;
    this.context?.sharedDrawings?.clear();
    this.ridingTransform = null;
    for (const c of this.getChildren()) if (c instanceof PlacedElement) c.clearCaches();
  }
  override markDirty(geometryChanged = true): void {
    this.changed = true;
    this.updateCount++;
    if (geometryChanged) {
      this.shapeCount++;
      this.sceneCache = this.cache2d = this.movingCache = null;
    }
    this.boundsCache = null;
    this.markChildrenDirty(geometryChanged);
    if (geometryChanged) placedParent(this)?.dropDisplayCaches();
  }
  protected markChildrenDirty(geometryChanged: boolean): void {
    for (const c of this.getChildren()) if (c instanceof PlacedElement) c.markDirty(geometryChanged);
  }
  /** Forgets the bounding box only. */
  dropBounds(): void {
    this.boundsCache = null;
  }
  /** Forgets the display caches without counting a change. */
  dropDisplayCaches(): void {
    this.sceneCache = this.cache2d = this.movingCache = null;
    this.boundsCache = null;
  }
  transformCaches(delta: Matrix4): void {
    for (const key of ['sceneCache', 'cache2d', 'movingCache'] as const) {
      const c = this[key];
      if (c && !c.object.transformBy(delta)) this[key] = null;
    }
    if (this.ridingTransform) this.ridingTransform = matrix4Multiply(delta, this.ridingTransform);
    // A shift moves the bounds with it; anything else measures them again.
    const shift = translationOf(delta);
    this.boundsCache = shift && this.boundsCache ? translatedBox(this.boundsCache, shift) : null;
  }
  hasDisplayCache(): boolean {
    return this.sceneCache !== null;
  }

  scalingKind(): ScalingKind {
    return 'none';
  }
  coordinateKind(): CoordinateKind {
    return 'model_native';
  }
  baseOffset(): number {
    return 0;
  }
  groundContactZ(): number | null {
    return null;
  }
  localUnitScale(): number {
    return 1 / this.planScale();
  }
  getScaled(_matrix: Matrix4): PlacedElement {
    throw new Error('getScaled is not implemented for ' + this.type);
  }
  usedTextures(): string[] {
    return [];
  }
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (!(other instanceof PlacedElement)) return;
    this.ridingTransform = other.ridingTransform ? other.ridingTransform.clone() : null;
    this.updateCount = other.updateCount;
    this.shapeCount = other.shapeCount;
    this.indexLinkChildren();
  }
  displayName(): string {
    return this.label || this.type;
  }
  typeDisplayName(): string {
    return this.type;
  }
  /** 3D display object; the default is an arrow marker from the scene's factory, when one is installed. */
  buildSceneObject(transform: Matrix4): DisplayObject | null {
    const f = displayFactoryOf(this);
    return f ? f.arrowMarker(transform) : null;
  }
  isDisplayCacheValid(_is2d: boolean): boolean {
    return true;
  }
  noteDisplayCacheBuilt(_is2d: boolean): void {}
  animationStateKey(_is2d: boolean): string | null {
    return null;
  }
  isAnimated(): boolean {
    return false;
  }
  /** The cached 3D object, rebuilt when its key or validity changed. */
  sceneObject(): DisplayObject | null {
    this.followRidingFrame();
    const key = this.isAnimated() ? this.animationStateKey(false) : null;
    const c = this.sceneCache;
    if (c && this.isDisplayCacheValid(false) && c.key === key) return c.object;
    const object = this.buildSceneObject(worldTransform(this, true));
    if (object && (!this.isAnimated() || key !== null)) {
      this.sceneCache = { object, key };
      this.noteDisplayCacheBuilt(false);
    }
    return object;
  }
  boundingBox(): Box3 | null {
    if (!this.boundsCache) this.boundsCache = this.measuredBounds();
    return this.boundsCache;
  }
  /**
   * The bounds of the 3D object. One built only to be measured is not kept:
   * a plan view draws no 3D objects, and keeping one per element more than
   * doubled the memory of a large plan shown in it.
   */
  protected measuredBounds(): Box3 | null {
    if (this.sceneCache || this.isAnimated() || ridingFrame(this)) return this.sceneObject()?.bounds?.() ?? null;
    return this.buildSceneObject(worldTransform(this, true))?.bounds?.() ?? null;
  }
  /** The plan symbol drawn into a render group, or the scene object when there is no symbol. */
  build2dObject(transform: Matrix4): DisplayObject | null {
    const symbol = this.planSymbol();
    const f = displayFactoryOf(this);
    if (symbol.length && f?.symbolObject) return f.symbolObject(symbol, matrix4Multiply(transform, matrix4Scaling(1 / this.planScale())));
    return this.buildSceneObject(transform);
  }
  /** The object shown on a layer in the display mode "wireframe". */
  buildWireframe(transform: Matrix4): DisplayObject | null {
    const f = displayFactoryOf(this);
    const o = this.buildSceneObject(transform);
    return o && f?.wireframe ? f.wireframe(o) : null;
  }
  /** The nearest point of the element to a ray, when it offers one. */
  nearestPoint(_ray: Ray3): Vec3 | null {
    return null;
  }
  /** The cached 2D object. */
  object2d(): DisplayObject | null {
    this.followRidingFrame();
    const key = this.isAnimated() ? this.animationStateKey(true) : null;
    const c = this.cache2d;
    if (c && this.isDisplayCacheValid(true) && c.key === key) return c.object;
    const object = this.build2dObject(worldTransform(this, true));
    if (object && (!this.isAnimated() || key !== null)) {
      this.cache2d = { object, key };
      this.noteDisplayCacheBuilt(true);
    }
    return object;
  }
  /** The triangles of the scene object built in a transform; empty when there are none. */
  sceneObjectMesh(transform: Matrix4): TriMesh {
    return this.buildSceneObject(transform)?.mesh?.() ?? new TriMesh();
  }
  solidMesh(transform: Matrix4 | null = null): TriMesh {
    return this.sceneObjectMesh(transform ?? worldTransform(this, true));
  }
  /** The plan symbol in the element's own units. */
  planSymbol(): SymbolPath[] {
    return [];
  }
  /** World transform x scale(1/planScale), premultiplied by an outer transform. */
  symbolTransform(outer?: Matrix4): Matrix4 {
    const m = matrix4Multiply(worldTransform(this, true), matrix4Scaling(1 / this.planScale()));
    return outer ? matrix4Multiply(outer, m) : m;
  }
  /** Draws the plan symbol, then the placed children the back end shows. */
  draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    this.drawPlanSymbol(context, transform);
    this.drawChildren2d(context, transform);
  }
  drawPlanSymbol(context: DrawingBackend2D, transform?: Matrix4): void {
    const symbol = this.planSymbol();
    if (symbol.length === 0) return;
    const m = toMatrix2D(this.symbolTransform(transform));
    for (const { path, style } of symbol) {
      // A style without a width is drawn one plan millimetre wide.
      const s = style.lineWidth > 0 ? style : Object.assign(style.clone(), { lineWidth: this.planScale() });
      context.drawPath(path, s, m);
    }
  }
  drawChildren2d(context: DrawingBackend2D, transform?: Matrix4): void {
    for (const c of this.placedChildren()) {
      if (c.hiddenUnlessParentEntered()) continue;
      if (context.showsLayer && !context.showsLayer(c.layer)) continue;
      c.draw2d(context, transform);
    }
  }
  /** The nearest hit of a ray on the element's scene object. */
  pick(ray: Ray3, maxDistance = Infinity): { t: number; normal: Vec3 } | null {
    return this.sceneObject()?.pick?.(ray, maxDistance) ?? null;
  }
  placedChildren(): PlacedElement[] {
    const children = this.children;
    // Most elements have none, and the plan view and the bounds ask each element many times.
    if (!children || children.length === 0) return NO_PLACED_CHILDREN as PlacedElement[];
    return children.filter((c): c is PlacedElement => c instanceof PlacedElement);
  }
  override afterLoad(): void {
    this.indexLinkChildren();
  }
  protected indexLinkChildren(): void {
    this.slotMap = null;
    this.linkMap = null;
    if (!this.children) return;
    for (const c of this.children) {
      if (c instanceof ProviderSlot) this.providerSlots.set(c.id, c);
      else if (c instanceof LinkRef) this.links.set(c.id, c);
    }
  }
  /** Riding frames: without a name the own world transform; named frames are the subclass's. */
  frameTransform(name: string): Matrix4 | null {
    return name ? null : worldTransform(this, true);
  }
  frameNames(): string[] {
    return [];
  }
  frameLabelKey(name: string): string {
    return this.type + '/frame.' + name;
  }
  /** Moves the caches when the riding frame moved (more than 1e-6 in some entry); true when it moved. */
  followRidingFrame(): boolean {
    if (!ridingFrame(this)) return false;
    const m = worldTransform(this, true);
    const old = this.ridingTransform;
    let moved = false;
    if (old && !matrix4Equals(old, m, MATRIX_MOVE_EPS)) {
      const delta = matrix4Multiply(m, old.inverse());
      for (const key of ['sceneCache', 'cache2d', 'movingCache'] as const) {
        const c = this[key];
        if (c && !c.object.transformBy(delta)) this[key] = null;
      }
      this.boundsCache = null;
      moved = true;
    }
    if (!old || moved) this.ridingTransform = m;
    return moved;
  }
  step(_dtMs: number, _clock?: unknown): boolean {
    return ridingFrame(this) ? this.followRidingFrame() : false;
  }

  // Links (the slot and link children).
  listLinks(filter: { open?: boolean } = {}): Link[] {
    const out: Link[] = [];
    const w = worldTransform(this, true);
    if (filter.open !== false && this.slotMap) {
      for (const s of this.slotMap.values()) out.push(new Link({ eid: this.id, lid: s.id }, null, s.linkType, s.point.transform(w)));
    }
    for (const l of this.linkMap?.values() ?? []) {
      const open = l.other === null;
      if (filter.open !== undefined && filter.open !== open) continue;
      out.push(new Link({ eid: this.id, lid: l.id }, l.other ? { ...l.other } : null, l.linkType, null));
    }
    return out;
  }
  /**
   * The other end of a link (null when it is open or there is no such link),
   * what `getLink` answers as `other`, without measuring where the link lies.
   */
  linkedEnd(id: string): LinkEndRef | null {
    return this.getLink(id)?.other ?? null;
  }
  /** Each link's own id and other end, in the order of `listLinks`, without measuring where they lie. */
  linkEnds(): { lid: string; other: LinkEndRef | null }[] {
    return this.listLinks().map((l) => ({ lid: l.own.lid, other: l.other }));
  }
  getLink(id: string): Link | null {
    const s = this.providerSlots.get(id);
    if (s) return new Link({ eid: this.id, lid: s.id }, null, s.linkType, s.point.transform(worldTransform(this, true)));
    const l = this.links.get(id);
    if (l) return new Link({ eid: this.id, lid: l.id }, l.other ? { ...l.other } : null, l.linkType, null);
    return null;
  }
  override setLink(id: string, other: LinkEndRef | null): void {
    if (this.slotMap?.has(id)) return;
    const l = this.linkMap?.get(id);
    if (!other) {
      if (l) {
        this.links.delete(id);
        this.removeChild(l);
      }
      return;
    }
    if (l) {
      l.other = { eid: other.eid, lid: other.lid };
      return;
    }
    const ref = new LinkRef();
    ref.id = id;
    ref.context = this.context;
    ref.other = { eid: other.eid, lid: other.lid };
    this.insertChildren([ref]);
    this.links.set(id, ref);
  }
  override linkedElementIds(): string[] {
    const out: string[] = [];
    if (this.linkMap) for (const l of this.linkMap.values()) if (l.other) out.push(l.other.eid);
    return out;
  }
  override linksLeavingSet(ids: ReadonlySet<string>): LinkPair[] {
    const out: LinkPair[] = [];
    for (const l of this.linkMap?.values() ?? []) {
      if (l.other && !ids.has(l.other.eid)) out.push({ a: { eid: this.id, lid: l.id }, b: { ...l.other } });
    }
    return out;
  }
  override remapIds(oldToNew: ReadonlyMap<string, string>): void {
    for (const l of this.linkMap?.values() ?? []) {
      if (l.other) {
        const n = oldToNew.get(l.other.eid);
        if (n !== undefined) l.other.eid = n;
      }
    }
  }
  /** Snap and link points offered under a pick ray (or without one). */
  snapPoints(_ray: unknown | null): LinkPoint[] {
    return [];
  }
  linkPointForPosId(_posId: string): LinkPoint | null {
    return null;
  }
  posIdAt(_localPoint: Vec3): string | null {
    return null;
  }
  /** Every slot with a position id takes the current position of that anchor. */
  refreshProviderSlots(): void {
    for (const s of this.slotMap?.values() ?? []) {
      if (!s.posId) continue;
      const p = this.linkPointForPosId(s.posId);
      if (!p) continue;
      const point = p.clone();
      point.posId = s.posId;
      point.linkId = s.id;
      s.point = point;
    }
  }
  followLinkedElements(_movedIds: ReadonlySet<string>): boolean {
    return false;
  }
  isEnterable(): boolean {
    return false;
  }
  hiddenUnlessParentEntered(): boolean {
    return false;
  }
  isClickable(): boolean {
    return false;
  }
  dependsOnPlanData(_key: string): boolean {
    return false;
  }
  animate(_dtMs: number, _clock?: unknown): boolean {
    return false;
  }
  emitsLight(): boolean {
    return false;
  }
  collectLights(_list: unknown[]): void {}
  /** Pointer handling; true = handled. */
  click(_ray: Ray3): boolean {
    return false;
  }
  move(_ray: Ray3): boolean {
    return false;
  }
  release(_ray: Ray3): boolean {
    return false;
  }
  isPreferredPick(): boolean {
    return false;
  }
  overlayObject(): DisplayObject | null {
    return null;
  }
  hasStaleDisplay(): boolean {
    return false;
  }
  textBlock(): unknown {
    return null;
  }
  sectionOutlines(): unknown[] {
    return [];
  }
  movingParts(): unknown {
    return null;
  }
  buildMovingObject(_transform: Matrix4): DisplayObject | null {
    return null;
  }
  movingObjectKey(): string | null {
    return null;
  }
  instanceKey(): string | null {
    return null;
  }
  /**
   * A key of every input of the plan drawing in the key's own frame
   * (`planDrawing`), for the plan view to draw elements of one key as copies
   * of one drawing placed by `planDrawingPlacement`: equal keys must build
   * equal drawings, and the drawing turned about the vertical and moved must
   * be the drawing built in that place. Null, the default, where that is not
   * known.
   */
  planDrawingKey(): string | null {
    return null;
  }
  /**
   * The drawing of `planDrawingKey` in the key's own frame; the element's own
   * frame unless the element draws its key's drawing in a frame of its own.
   */
  planDrawing(): DisplayObject | null {
    return this.build2dObject(matrix4Identity());
  }
  /** Where the drawing of `planDrawingKey` goes for a world transform of the element. */
  planDrawingPlacement(world: Matrix4): Matrix4 {
    return world;
  }
  /**
   * The plan drawing as pieces each drawn by one element in its own frame
   * (the element's `planDrawingKey`), with where each piece is placed in the
   * world; null when the drawing does not come in such pieces.
   */
  planDrawingPieces(): { element: PlacedElement; transform: Matrix4 }[] | null {
    return this.planDrawingKey() === null ? null : [{ element: this, transform: this.planDrawingPlacement(worldTransform(this, true)) }];
  }
  /**
   * The shared drawing of a key: the element keeps the one it was given
   * while its key holds, and elements of one key are given one drawing.
   */
  protected sharedPlanDrawing(key: string, build: () => DisplayObject | null): DisplayObject | null {
    const kept = this.keyedDrawing;
    if (kept && kept.key === key) return kept.object;
    const shared = this.context?.sharedDrawings;
    const object = shared ? shared.get(key, build) : build();
    this.keyedDrawing = { key, object };
    return object;
  }
  /**
   * The bounds of the plan drawing measured on the drawing of the element's
   * key where it is placed, so that an element drawn as a copy is not drawn
   * in place as well only to be measured; undefined without a key or where
   * the placement is not level and rigid.
   */
  protected sharedPlanBounds(): Box3 | null | undefined {
    if (this.planDrawingKey() === null) return undefined;
    const placement = this.planDrawingPlacement(worldTransform(this, true));
    if (!matrix4IsLevelRigid(placement)) return undefined;
    const drawing = this.planDrawing();
    const box = drawing?.bounds?.() ?? null;
    if (!drawing || !box || box.isEmpty) return box;
    const shift = translationOf(placement);
    if (shift) return translatedBox(box, shift);
    return drawing.placedBounds ? drawing.placedBounds(placement) : transformBox3(box, placement);
  }
  animationOverlay(): DisplayObject | null {
    return null;
  }
  /** The cached moving-parts object. */
  movingObject(): DisplayObject | null {
    const key = this.movingObjectKey();
    const c = this.movingCache;
    if (c && c.key === key) return c.object;
    const object = this.buildMovingObject(worldTransform(this, true));
    this.movingCache = object ? { object, key } : null;
    return object;
  }
  drawsOnTopIn2d(): boolean {
    return false;
  }
  placementTarget(): string {
    return 'any';
  }
  snapsToSurfaces(): boolean {
    return false;
  }
  alignsItselfOnSnap(): boolean {
    return false;
  }
}

// ---------------------------------------------------------------- link anchors and links

/** The link types of anchors and links: "hard" links are cut when the elements part, "soft" ones stay. */
const LINK_TYPES = ['soft', 'hard'] as const;

/** An anchor others may link to; a child of a placed element, not in the id map. */
export class ProviderSlot extends Element {
  point: LinkPoint = (() => {
    const p = new LinkPoint();
    p.position = new Vec3();
    return p;
  })();
  declare linkType: LinkType;
  declare posId: string | null;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'ProviderSlot';
  }

  static override readonly fields: readonly Field<ProviderSlot>[] = [
    { name: 'linkId', type: 'text', internal: true, get: (e) => e.id, read: (e, text) => void (e.id = text), write: (e, node) => void (node.linkId = e.id), copy: () => {} },
    {
      name: 'pos',
      type: 'point',
      scale: 'model',
      get: (e) => e.point.position,
      read: (e, text, moduleForm) => void (e.point.position = parsePoint(text, moduleForm)!),
      write: (e, node, moduleForm) => {
        if (e.point.position) node.pos = formatPoint(e.point.position, moduleForm);
      },
      copy: (to, from) => void (to.point = from.point.clone()),
    },
    {
      name: 'dir',
      type: 'point',
      get: (e) => e.point.dir,
      read: (e, text, moduleForm) => void (e.point.dir = parsePoint(text, moduleForm)!),
      write: (e, node, moduleForm) => {
        if (e.point.dir) node.dir = formatPoint(e.point.dir, moduleForm);
      },
      copy: () => {},
    },
    {
      name: 'up',
      type: 'point',
      get: (e) => e.point.up,
      read: (e, text, moduleForm) => void (e.point.up = parsePoint(text, moduleForm)!),
      write: (e, node, moduleForm) => {
        if (e.point.up) node.up = formatPoint(e.point.up, moduleForm);
      },
      copy: () => {},
    },
    { name: 'posId', type: 'text', default: null, internal: true, format: (v: string | null) => v || null, onRead: (e, text) => void (e.point.posId = text) },
    { name: 'linkType', type: 'enum', values: LINK_TYPES, default: 'soft', when: 'always' },
  ];

  override hasElementId(): boolean {
    return false;
  }
  override afterLoad(): void {
    this.point.linkId = this.id;
  }
}

/** A recorded connection: the link id on this element and the other end. */
export class LinkRef extends Element {
  declare other: LinkEndRef | null;
  declare linkType: LinkType;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'LinkRef';
  }

  static override readonly fields: readonly Field<LinkRef>[] = [
    {
      name: 'toElementId',
      key: 'other',
      type: 'compound',
      default: null,
      internal: true,
      read: (e, text) => void ((e.other ??= { eid: '', lid: '' }).eid = text),
      write: (e, node) => {
        if (e.other) node.toElementId = e.other.eid;
      },
      copy: (to, from) => void (to.other = from.other ? { ...from.other } : null),
      same: (a: LinkEndRef | null, b: LinkEndRef | null) => (a === null || b === null ? a === b : a.eid === b.eid && a.lid === b.lid),
    },
    {
      name: 'toLinkId',
      type: 'text',
      internal: true,
      get: (e) => e.other?.lid ?? null,
      read: (e, text) => void ((e.other ??= { eid: '', lid: '' }).lid = text),
      write: (e, node) => {
        if (e.other) node.toLinkId = e.other.lid;
      },
      copy: () => {},
    },
    { name: 'linkType', type: 'enum', values: LINK_TYPES, default: 'soft', when: 'always' },
  ];

  override hasElementId(): boolean {
    return false;
  }
}

const PLACED_CHILD_FACTORIES: FactoryMap = new Map<string, ElementFactory>([
  ['ProviderSlot', () => new ProviderSlot()],
  ['LinkRef', () => new LinkRef()],
]);

// ---------------------------------------------------------------- free helpers

/** The plan (x, y) part of a 4 x 4 transform. */
export function toMatrix2D(m: Matrix4): Matrix2D {
  const r = m.rows;
  return new Matrix2D().setTransform(r[0][0], r[1][0], r[0][1], r[1][1], r[0][3], r[1][3]);
}

export function placedParent(e: Element): PlacedElement | null {
  return e.parent instanceof PlacedElement ? e.parent : null;
}

function* placedDescendants(e: Element): Generator<PlacedElement> {
  for (const c of e.getChildren()) {
    if (c instanceof PlacedElement) yield c;
    yield* placedDescendants(c);
  }
}

export function cloneChildren(e: Element): Element[] {
  return e.getChildren().map((c) => c.clone());
}

/** Ids of the elements and their descendants that are entered in the id map. */
export function collectIds(elements: readonly Element[], out = new Set<string>()): Set<string> {
  for (const e of elements) {
    if (e.hasElementId() && e.id !== '') out.add(e.id);
    if (e.children) collectIds(e.children, out);
  }
  return out;
}

/** The first element of the tree that passes the test: depth first, parents before children. */
export function findInElements(elements: readonly Element[], test: (e: Element) => boolean): Element | null {
  for (const e of elements) {
    if (test(e)) return e;
    const found = e.children ? findInElements(e.children, test) : null;
    if (found) return found;
  }
  return null;
}

export function findById(elements: readonly Element[], id: string): Element | null {
  return findInElements(elements, (e) => e.id === id && e.hasElementId());
}

export function childrenOfType<T extends Element = Element>(e: Element, type: string): T[] {
  return e.getChildren().filter((c) => c.type === type) as T[];
}

export function descendantsOfType<T extends Element = Element>(elements: readonly Element[], type: string, out: T[] = []): T[] {
  for (const e of elements) {
    if (e.type === type) out.push(e as T);
    if (e.children) descendantsOfType(e.children, type, out);
  }
  return out;
}

export function nearestPlacedAncestor(e: Element | null): PlacedElement | null {
  for (let p = e; p; p = p.parent) if (p instanceof PlacedElement) return p;
  return null;
}

/** The world transform of a named frame of p's nearest placed ancestor-or-self (identity when there is none). */
export function frameTransformOf(p: Element | null, name: string): Matrix4 {
  const q = nearestPlacedAncestor(p);
  if (!q) return matrix4Identity();
  if (name) {
    const f = q.frameTransform(name);
    if (f) return f;
  }
  return worldTransform(q, true);
}

export function parentFrameTransform(e: PlacedElement): Matrix4 {
  const parent = placedParent(e);
  return parent ? frameTransformOf(parent, e.frame) : matrix4Identity();
}

export function worldTransform(e: PlacedElement, withPose = true): Matrix4 {
  const parent = placedParent(e);
  if (!parent) return withPose ? e.poseTransform() : matrix4Identity();
  const f = frameTransformOf(parent, e.frame);
  return withPose ? matrix4Multiply(f, e.poseTransform()) : f;
}

export function worldPose(e: PlacedElement): Pose {
  return poseFromMatrix(worldTransform(e, true));
}

/** World transform x scale(1/planScale): parameters in prototype millimetres. */
export function scaledWorldTransform(e: PlacedElement, outer?: Matrix4): Matrix4 {
  const m = matrix4Multiply(worldTransform(e, true), matrix4Scaling(1 / e.planScale()));
  return outer ? matrix4Multiply(outer, m) : m;
}

/** Sets the pose that places the element at a world pose. */
export function setWorldPose(e: PlacedElement, world: Pose): void {
  const local = matrix4Multiply(parentFrameTransform(e).inverse(), poseMatrix(world));
  e.setPose(poseFromMatrix(local));
}

/** Applies a matrix to the pose in the parent frame. */
export function transformPose(e: PlacedElement, m: Matrix4): void {
  e.setPose(poseFromMatrix(matrix4Multiply(m, poseMatrix(e.pose))));
}

/** Applies a world-space matrix to the element's placement. */
export function transformInWorld(e: PlacedElement, m: Matrix4): void {
  const w = worldTransform(e, true);
  setWorldPose(e, poseFromMatrix(matrix4Multiply(m, w)));
}

export function elementToWorld(e: PlacedElement, local: Vec3): Vec3 {
  return matrix4TransformPoint(worldTransform(e, true), local);
}

/** The element or an ancestor has a non-empty frame and a placed parent. */
export function ridingFrame(e: Element): boolean {
  for (let p: Element | null = e; p; p = p.parent) {
    if (p instanceof PlacedElement && p.frame !== '' && placedParent(p)) return true;
  }
  return false;
}

export function commonScalingKind(elements: readonly PlacedElement[]): ScalingKind {
  let uniform = false;
  for (const e of elements) {
    const k = e.scalingKind();
    if (k === 'none') return 'none';
    if (k === 'uniform') uniform = true;
  }
  return uniform ? 'uniform' : 'non-uniform';
}

export function unionBounds(elements: readonly PlacedElement[]): Box3 | null {
  let out: Box3 | null = null;
  for (const e of elements) {
    const b = e.boundingBox();
    if (!b || b.isEmpty) continue;
    if (!out) out = new Box3(b.lower, b.higher);
    else {
      out.addPoint(b.lower);
      out.addPoint(b.higher);
    }
  }
  return out;
}

const poseOnlyScaled = new WeakMap<Element, PlacedElement[]>();

/** Children of a scaled copy that could not scale and were only moved. */
export function childrenWithPoseOnlyScaling(copy: Element): PlacedElement[] {
  return poseOnlyScaled.get(copy) ?? [];
}

function isIdentity(m: Matrix4): boolean {
  return matrix4Equals(m, matrix4Identity(), 0);
}

/** Replaces each placed child of the copy by its scaled copy; a child that cannot scale only moves. */
export function scaleChildren(source: Element, copy: Element, matrix: Matrix4): void {
  if (isIdentity(matrix) || !copy.children) return;
  const moved: PlacedElement[] = [];
  const src = source.getChildren();
  copy.children = copy.children.map((child, i) => {
    if (!(child instanceof PlacedElement)) return child;
    let out: PlacedElement;
    try {
      out = child.getScaled(matrix);
    } catch {
      out = child.clone();
      const original = src[i] instanceof PlacedElement ? (src[i] as PlacedElement) : child;
      const b = original.boundingBox();
      const centre = b && !b.isEmpty ? new Vec3((b.lower.x + b.higher.x) / 2, (b.lower.y + b.higher.y) / 2, (b.lower.z + b.higher.z) / 2) : out.pose.position.clone();
      // The centre of the box (in the parent frame) goes where the matrix maps it.
      const target = matrix4TransformPoint(matrix, centre);
      out.pose = out.pose.withPosition(out.pose.position.add(target.sub(centre)));
      moved.push(out);
    }
    out.parent = copy;
    out.markDirty(false);
    return out;
  });
  if (moved.length) poseOnlyScaled.set(copy, moved);
}

/** The pose and local remainder of matrix x pose; a mirror picks the candidate whose dir stays closest. */
export function splitTransform(e: PlacedElement, matrix: Matrix4): { pose: Pose; local: Matrix4 } {
  const full = matrix4Multiply(matrix, poseMatrix(e.pose));
  if (!full.isMirroring()) {
    const pose = poseFromMatrix(full);
    return { pose, local: matrix4Multiply(poseMatrix(pose).inverse(), full) };
  }
  let best: { pose: Pose; local: Matrix4 } | null = null;
  let bestDot = -Infinity;
  for (const s of [new Vec3(-1, 1, 1), new Vec3(1, -1, 1)]) {
    const candidate = poseFromMatrix(matrix4Multiply(full, matrix4Scaling(s)));
    const d = vec3Dot(candidate.dir, e.pose.dir);
    if (d > bestDot) {
      bestDot = d;
      best = { pose: candidate, local: matrix4Multiply(poseMatrix(candidate).inverse(), full) };
    }
  }
  return best!;
}

/** The bounding box of an element's scene object built in the frame of a pose. */
export function boundsRelativeTo(e: PlacedElement, pose: Pose): Box3 | null {
  const m = matrix4Multiply(poseMatrix(pose).inverse(), worldTransform(e, true));
  return e.buildSceneObject(m)?.bounds?.() ?? null;
}

/** Animated, or riding on a frame whose owner is animated or itself rides. */
export function isAnimatedOrRiding(e: PlacedElement): boolean {
  if (e.isAnimated()) return true;
  if (e.frame === '') return false;
  const owner = placedParent(e);
  return !!owner && (owner.isAnimated() || ridingFrame(owner));
}

/** Riding elements together with the elements they ride on. */
export function withRiders(elements: readonly PlacedElement[], all: readonly PlacedElement[]): PlacedElement[] {
  const set = new Set<PlacedElement>(elements);
  for (const e of all) {
    for (let p = placedParent(e); p; p = placedParent(p)) if (set.has(p) && e.frame !== '') set.add(e);
  }
  return [...set];
}

/** The placed children of an element without children: one list for all, never changed. */
const NO_PLACED_CHILDREN: readonly PlacedElement[] = Object.freeze([]);

/** The shift of a transform that only shifts (its linear part the identity); null for any other. */
function translationOf(m: Matrix4): Vec3 | null {
  const r = m.rows;
  for (let i = 0; i < 3; i++)
    for (let j = 0; j < 3; j++) if (Math.abs(r[i][j] - (i === j ? 1 : 0)) > 1e-12) return null;
  if (r[3][0] !== 0 || r[3][1] !== 0 || r[3][2] !== 0 || r[3][3] !== 1) return null;
  return new Vec3(r[0][3], r[1][3], r[2][3]);
}

function translatedBox(b: Box3, t: Vec3): Box3 {
  if (b.isEmpty) return b;
  return new Box3(
    new Vec3(b.lower.x + t.x, b.lower.y + t.y, b.lower.z + t.z),
    new Vec3(b.higher.x + t.x, b.higher.y + t.y, b.higher.z + t.z),
  );
}
