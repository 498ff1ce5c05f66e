// Elements that belong to the plan document itself: the plan properties,
// the library container with embedded textures and carried modules, object
// repositories and their objects; the context-menu providers of element types.

import type { ConfigKeyDef } from '../foundation/config-keys';
import { Color } from '../geometry/color';
import { Matrix4 } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { RichText } from '../text/rich-text';
import { Element, PlacedElement, commonScalingKind, newElementOfType, registerElementType, scaleChildren, splitTransform, unionBounds, type ScalingKind, type MadeFor } from './element';
import { ensureLib, inChangeGroup, libraryElement, renumberElements, silently, snapshotState, type Model } from './model';
import { MapParameter, ParameterSet, bindParameterView } from './parameters';
import type { Field } from './fields';
import type { ZvlNode } from './zvl';
import type { StoredTexture, TextureStore } from './services';
import { initLayer, Layer, layerToNode, LayerTable } from './layers';
import { Box3 } from '../geometry/box';

// ---------------------------------------------------------------- Properties

/** The plan-wide settings: a parameter set with an id, renumbered like an element. */
export class Properties extends ParameterSet {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Properties';
  }
  override hasElementId(): boolean {
    return true;
  }
}

function mapOf(entries: Record<string, unknown>): MapParameter {
  const m = new MapParameter();
  m.setMapParameter('x', entries);
  return m.getMap('x')!;
}

const WHITE = new Color(1, 1, 1, 1);

/** Declared values of the plan properties and their defaults. */
export const PROPERTIES_DECLARATIONS: readonly ConfigKeyDef[] = [
  { name: 'author', type: 's', defaultValue: '' },
  { name: 'license', type: 's', defaultValue: '' },
  { name: 'description', type: 'text', defaultValue: new RichText() },
  { name: 'scale', type: 'f', defaultValue: 1 },
  { name: 'annotationScale', type: 'f', defaultValue: 1 },
  { name: 'backgroundColor', type: 'color', defaultValue: new Color(0.9, 0.9, 0.9, 1) },
  { name: 'gridCfg', type: 'map', defaultValue: mapOf({ dx: 100, dy: 100, locked: false }) },
  { name: 'viewCfg', type: 'map', defaultValue: mapOf({}) },
  { name: 'layersCfg', type: 'map', defaultValue: mapOf({}) },
  { name: 'locationCfg', type: 'map', defaultValue: mapOf({ name: 'Bern, Switzerland', latLon: new Vec2(46.94769, 7.449972), heightAsl: 540, northAngle: 0 }) },
  {
    name: 'envCfg',
    type: 'map',
    defaultValue: mapOf({
      ambient2d: { intensity: 1, color: WHITE },
      ambient3d: { intensity: 0.5, color: WHITE },
      sun: { intensity: 0.8, color: WHITE, azimuthDeg: 180, elevationDeg: 60 },
      fog: { enabled: false, start: 20, end: 200 },
    }),
  },
  { name: 'toneCfg', type: 'map', defaultValue: mapOf({ exposure: 1, operator: 'pbr-neutral' }) },
  { name: 'animationCfg', type: 'map', defaultValue: mapOf({ running: false }) },
];

export function propertiesView(p: Properties) {
  return bindParameterView(p, PROPERTIES_DECLARATIONS);
}

/** The first Properties anywhere; created when missing (not undoable when nothing was recorded yet). */
export function planProperties(model: Model): Properties {
  const found = model.allElements().find((e): e is Properties => e instanceof Properties);
  if (found) return found;
  const fresh = model.current === 0 && model.groupDepth === 0;
  const saved = model.savedIndex;
  const p = new Properties();
  renumberElements(model, [p]);
  model.addElements([p]);
  if (fresh) {
    // The creation becomes part of the starting state.
    snapshotState(model, true);
    model.savedIndex = saved === 0 ? 0 : saved;
  }
  return model.findElement(p.id) as Properties;
}

// Plan-setting contributions of other subsystems, shown by the plan properties dialog.
export interface PlanSettingDescriptor {
  name: string;
  type: ConfigKeyDef['type'];
  defaultValue: (view: ReturnType<typeof propertiesView>) => unknown;
  editor?: unknown;
}
export const planSettingContributions: PlanSettingDescriptor[] = [];

export function planSettingValue(view: ReturnType<typeof propertiesView>, d: PlanSettingDescriptor): unknown {
  const stored = view.getter(d.name, d.type);
  return stored === null || stored === undefined ? d.defaultValue(view) : stored;
}

export const PLAN_LICENSES: readonly { code: string; label: string }[] = [
  { code: 'cc0', label: 'CC0 (Public Domain)' },
  { code: 'cc-by', label: 'CC BY 4.0' },
  { code: 'cc-by-sa', label: 'CC BY-SA 4.0' },
];

export function planLicense(p: ParameterSet): string {
  const c = p.getString('license');
  return PLAN_LICENSES.some((l) => l.code === c) ? c : '';
}

export function setPlanLicense(model: Model, code: string): void {
  const p = planProperties(model).clone();
  p.setStringParameter('license', PLAN_LICENSES.some((l) => l.code === code) ? code : '');
  model.modifyElement(p.id, p);
}

export interface AnimationClock {
  mode: string;
  speed: number;
  timeMs: number | null;
  running: boolean;
}

export function readAnimationClock(p: ParameterSet): AnimationClock {
  const m = p.getMap('animationCfg');
  const speed = m?.get('speed', 'f') as number | null;
  const time = m?.get('timeMs', 'f') as number | null;
  return {
    mode: (m?.get('clockMode', 's') as string | null) ?? 'realtime',
    speed: typeof speed === 'number' && speed > 0 ? speed : 1,
    timeMs: typeof time === 'number' && Number.isFinite(time) ? time : null,
    running: m?.getBool('running') ?? false,
  };
}

export function writeAnimationClock(model: Model, clock: AnimationClock, running: boolean): void {
  inChangeGroup(model, () => {
    const p = planProperties(model).clone();
    const entries: Record<string, unknown> = { running, clockMode: clock.mode, speed: clock.speed };
    if (clock.mode !== 'realtime' && clock.timeMs !== null) entries.timeMs = clock.timeMs;
    p.setMapParameter('animationCfg', entries);
    model.modifyElement(p.id, p);
  });
}

// ---------------------------------------------------------------- Layers

/** The "Layers" element: its "Layer" children are read into layers, not kept as elements. */
export class LayersElement extends Element {
  layers: Layer[] = [];
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Layers';
  }
  private moduleFormRead = false;
  override fromNode(node: ZvlNode, moduleForm: boolean): void {
    this.moduleFormRead = moduleForm;
    super.fromNode(node, moduleForm);
  }
  override consumeChildNode(node: ZvlNode, moduleForm: boolean): boolean {
    if (node._type !== 'Layer') return false;
    const s = (k: string) => (node[k] === undefined || node[k] === null || Array.isArray(node[k]) ? null : String(node[k]));
    this.layers.push(initLayer({ name: s('name'), alias: s('alias'), mode: s('mode'), display: s('display'), locked: s('locked') }, moduleForm || this.moduleFormRead));
    return true;
  }
  override afterLoad(): void {
    if (this.children && this.children.length === 0) this.children = null;
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (o instanceof LayersElement) this.layers = o.layers.map((l) => l.clone());
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    node._items = [...(node._items ?? []), ...this.layers.map(layerToNode)];
  }
  /** Puts the layers into a table. */
  fillTable(table: LayerTable): void {
    for (const l of this.layers) table.set(l.clone());
  }
  static fromTable(table: LayerTable): LayersElement {
    const e = new LayersElement();
    e.layers = table.list().map((l) => l.clone());
    return e;
  }
}

// ---------------------------------------------------------------- Lib and textures

export class Lib extends Element {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Lib';
    this.id = 'Lib';
  }
}

export type { StoredTexture, TextureStore } from './services';

/** Renders a texture source into a PNG data URL; needs the page, so it is a platform service. */
export interface TexturePlatform {
  pngDataUrl(source: unknown): string | null;
}

interface TextureData {
  name: string;
  width: number;
  height: number;
  dataUrl: string;
}

function textureData(e: Element): TextureData | null {
  const name = e.getAttribute('name') ?? (e.id || null);
  const dataUrl = e.getAttribute('dataUrl');
  if (!name || !dataUrl) return null;
  return { name, width: Number(e.getAttribute('width') ?? 0) || 0, height: Number(e.getAttribute('height') ?? 0) || 0, dataUrl };
}

function textureElement(d: TextureData): Element {
  const e = newElementOfType('Texture');
  const node: ZvlNode = { _type: 'Texture', name: d.name, dataUrl: d.dataUrl };
  if (d.width) node.width = String(d.width);
  if (d.height) node.height = String(d.height);
  e.fromNode(node, false);
  // The name is an attribute of the texture, not its module-form id.
  return e;
}

const captured = new WeakMap<StoredTexture, TextureData>();

/** A Texture element of a stored texture; none for failed or pending textures. */
export function captureTexture(name: string, store: TextureStore, platform: TexturePlatform | null): Element | null {
  const t = store.texture(name);
  if (!t || t.state !== 'ready') return null;
  let d = captured.get(t);
  if (!d) {
    const url = t.dataUrl ?? (platform && t.source !== undefined ? platform.pngDataUrl(t.source) : null);
    if (!url) return null;
    d = { name, width: t.width, height: t.height, dataUrl: url };
    captured.set(t, d);
  }
  return textureElement(d);
}

export function texturesUsed(model: Model): Set<string> {
  const out = new Set<string>();
  for (const e of model.allElements()) if (e instanceof PlacedElement && e.parent?.type !== 'Lib') for (const t of e.usedTextures()) out.add(t);
  return out;
}

/**
 * Embeds the textures used by the plan into its Lib before a save: used ones
 * stay when unchanged, missing ones are added, stale ones removed. The Lib
 * change is recorded silently (it is not an edit the user can undo).
 */
export function embedTextures(model: Model, store: TextureStore, platform: TexturePlatform | null = null): void {
  const used = texturesUsed(model);
  const lib = libraryElement(model);
  const existing = (lib?.getChildren() ?? []).filter((c) => c.type === 'Texture');
  const keep = new Map<string, Element>();
  const wanted: Element[] = [];
  for (const name of used) {
    const fresh = captureTexture(name, store, platform);
    const old = existing.find((e) => textureData(e)?.name === name);
    const od = old ? textureData(old) : null;
    const fd = fresh ? textureData(fresh) : null;
    if (old && od && (!fd || (fd.dataUrl === od.dataUrl && fd.width === od.width && fd.height === od.height)) && !keep.has(name)) keep.set(name, old);
    else if (fresh) wanted.push(fresh);
  }
  const stale = existing.filter((e) => ![...keep.values()].includes(e));
  if (stale.length === 0 && wanted.length === 0) return;
  silently(model, () => {
    const target = (lib ?? ensureLib(model)).clone();
    target.children = (target.children ?? []).filter((c, i) => {
      const orig = (lib?.getChildren() ?? [])[i];
      return !(orig && stale.includes(orig));
    });
    renumberElements(model, wanted.filter((w) => w.hasElementId()));
    target.insertChildren(wanted);
    model.modifyElement(target.id, target);
  });
}

/** Puts each embedded texture whose data differs into the store (never over a built-in one). */
export function loadEmbeddedTextures(lib: Element | null, store: TextureStore): void {
  if (!lib) return;
  for (const c of lib.getChildren()) {
    if (c.type !== 'Texture') continue;
    const d = textureData(c);
    if (!d) continue;
    const t = store.texture(d.name);
    if (t && (t.builtin || t.dataUrl === d.dataUrl)) continue;
    store.putEmbedded(d.name, d.dataUrl, d.width, d.height);
  }
}

/** A new Lib with one Texture per name (for clipboard copies). */
export function libraryWithTextures(names: Iterable<string>, store: TextureStore, platform: TexturePlatform | null = null): Lib {
  const lib = new Lib();
  lib.children = [];
  for (const n of names) {
    const t = captureTexture(n, store, platform);
    if (t) lib.insertChildren([t]);
  }
  return lib;
}

// ---------------------------------------------------------------- carried modules

/** A track module carried in the plan: the module file node kept verbatim. */
export class EmbeddedModule extends Element {
  node: ZvlNode | null = null;
  planLocal = false;
  libraryVersion = 0;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Module';
  }
  override hasElementId(): boolean {
    return false;
  }
  override fromNode(node: ZvlNode, _moduleForm: boolean): void {
    this.node = structuredClone(node);
    this.id = String(node.name ?? '');
  }
  override toNode(): ZvlNode {
    return this.node ? structuredClone(this.node) : { _type: 'Module', name: this.id };
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (o instanceof EmbeddedModule) {
      this.node = o.node ? structuredClone(o.node) : null;
      this.planLocal = o.planLocal;
      this.libraryVersion = o.libraryVersion;
    }
  }
}

export function setEmbeddedModuleNode(e: EmbeddedModule, node: ZvlNode): void {
  e.node = structuredClone(node);
  e.id = String(node.name ?? e.id);
  e.markDirty();
}

// ---------------------------------------------------------------- object repositories

export class RepObject extends PlacedElement {
  /** The plan scale denominator the parts were modelled for (0: unscaled) and the gauge text ("HO", "N"…). */
  declare scale: number;
  declare system: string;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'RepObject';
  }
  static override readonly fields: readonly Field[] = [
    { name: 'scale', type: 'number', default: 0, precision: 'plain', format: (v: number) => (v > 0 ? String(v) : null) },
    { name: 'system', type: 'text', default: '' },
  ];
  override boundingBox(): Box3 | null {
    return unionBounds(this.placedChildren());
  }
  override scalingKind(): ScalingKind {
    return commonScalingKind(this.placedChildren());
  }
  override getScaled(matrix: Matrix4): PlacedElement {
    const { pose, local } = splitTransform(this, matrix);
    const copy = this.clone();
    copy.pose = pose;
    scaleChildren(this, copy, local);
    return copy;
  }
}

export class ObjectRepository extends Element {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'ObjectRepository';
  }
  scalingKind(): ScalingKind {
    return commonScalingKind(this.getChildren().filter((c): c is PlacedElement => c instanceof PlacedElement));
  }
}

export function repObjectIdOf(e: Element): string {
  return e.parent instanceof RepObject ? e.parent.id : '';
}

export function repObjectName(e: Element): string {
  const o = e.parent instanceof RepObject ? e.parent : e;
  return (o instanceof PlacedElement && o.label) || o.id;
}

/** Every leaf part reports the coordinate kind "world". */
export function allPartsInWorldUnits(e: Element): boolean {
  const leaves: PlacedElement[] = [];
  const walk = (x: Element) => {
    const placed = x.getChildren().filter((c): c is PlacedElement => c instanceof PlacedElement);
    if (placed.length === 0 && x instanceof PlacedElement && x !== e) leaves.push(x);
    placed.forEach(walk);
  };
  walk(e);
  return leaves.length > 0 && leaves.every((l) => l.coordinateKind() === 'world');
}

/** A copy whose placed descendants have their positions multiplied (factor not 1, all parts in world units). */
export function scaledPositions<T extends Element>(e: T, factor: number): T {
  const copy = e.clone();
  if (factor === 1 || !allPartsInWorldUnits(e)) return copy;
  const walk = (x: Element) => {
    for (const c of x.getChildren()) {
      if (c instanceof PlacedElement) {
        const p = c.pose.position;
        c.pose = c.pose.withPosition(new Vec3(p.x * factor, p.y * factor, p.z * factor));
        c.markDirty(false);
      }
      walk(c);
    }
  };
  walk(copy);
  return copy;
}

/** The object repositories shipped under "objects/". */
export const BUILTIN_OBJECT_REPOSITORIES: readonly string[] = ['bridges', 'buildings', 'mainline-signals', 'environment', 'houses', 'stations', 'tables', 'trees'];

// ---------------------------------------------------------------- context menus

/**
 * One entry of the context menu an element type offers: id, English title,
 * i18n prefix, action, optional icon name and sub-entries. The menu widget
 * shows such records as they are.
 */
export interface ContextMenuEntry {
  id: string;
  title: string;
  icon?: string;
  translationNamespace?: string;
  translationPrefix?: string;
  translationKey?: string;
  children?: ContextMenuEntry[];
  enabled?: () => boolean;
  disabled?: boolean;
  isChecked?: () => boolean;
  action?: (id: string) => void;
}

/**
 * Where context-menu entries are offered: the providers of a plan editor. A
 * provider answers the entries for the selection and the focus element.
 */
export interface ContextMenuRegistrar {
  register(provider: (selection: readonly Element[], focused: Element | null) => ContextMenuEntry[], developerOnly?: boolean): void;
}

/** Asks the user for a text; needs the page, so the application supplies it. */
export interface NamePrompt {
  ask(options: { prompt: string; title: string; placeholder: string; value: string }): Promise<string | null>;
}

export function registerSetNameEntry(menus: ContextMenuRegistrar, model: Model, prompt: NamePrompt): void {
  menus.register((selection) => {
    if (selection.length !== 1 || !(selection[0] instanceof PlacedElement)) return [];
    const e = selection[0];
    const rename = e.label !== '';
    return [
      {
        id: 'set_element_name',
        title: rename ? 'Rename…' : 'Set name…',
        icon: rename ? 'rename-context-menu' : 'set-name-context-menu',
        translationPrefix: 'element-name',
        action: () => {
          void prompt.ask({ prompt: 'Name', title: 'Name this element', placeholder: e.type, value: e.label }).then((name) => {
            if (name === null) return;
            const current = model.findElement(e.id);
            if (!(current instanceof PlacedElement)) return;
            const copy = current.clone();
            copy.label = name;
            model.modifyElement(copy.id, copy);
          });
        },
      },
    ];
  });
}
