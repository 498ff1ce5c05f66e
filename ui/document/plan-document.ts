// One open plan: its context, model, layer table and texture store. Turns
// the root node of a plan file into model content and back, in the current
// form (version 5) and in the older form (version 4).

import { isValidFileName } from '../foundation/file-names';
import { RichText } from '../text/rich-text';
import { encodeCp1252 } from './cp1252';
import { createElement, Element, PlacedElement, unknownAttributeLog, type DocumentContext } from './element';
import { Layer, LayerTable } from './layers';
import { legacyPlanScale, PlanProperties } from './legacy-elements';
import { legacyToParametric, parametricToLegacy } from './legacy-conversion';
import { Model, ensureLib, libraryElement, renumberElements, silently, snapshotState } from './model';
import { EmbeddedModule, LayersElement, loadEmbeddedTextures, planProperties } from './plan-elements';
import type { ModuleService, TextureStore } from './services';
import { replacedValueLog, type ReplacedValues } from './read-notes';
import { MAX_ZVL_DEPTH, readZvl, writeZvl, ZVL_DEPTH_MESSAGE, zvlAttribute, zvlDepth, type ZvlNode } from './zvl';

/** What the document needs of placed track. */
export interface PlanTrackHooks {
  isTrackPiece(e: Element): boolean;
  moduleName(e: Element): string | null;
  /** The connected ids per connector. */
  connections(e: Element): { connector: string; to: string }[];
  /** Profile mismatches between connected pieces, as warning texts. */
  profileMismatches?(model: Model): string[];
}

/**
 * The connection check run after a plan loads: self references, missing or
 * non-track targets and connections that do not come back end the check as
 * failed (the first one is logged); profile mismatches are then logged as
 * warnings. It only logs; the plan stays as it is.
 */
export function verifyTrackConnections(
  model: Model,
  hooks: PlanTrackHooks,
  log: { error(m: string): void; warn(m: string): void } = console,
): boolean {
  for (const e of model.elements) {
    if (!hooks.isTrackPiece(e)) continue;
    for (const c of hooks.connections(e)) {
      const other = model.findElement(c.to);
      let failure: string | null = null;
      if (c.to === e.id) failure = 'Self reference';
      else if (!other) failure = 'Linking to non-existent element';
      else if (!hooks.isTrackPiece(other)) failure = 'Linking to non-rail element';
      else if (!hooks.connections(other).some((b) => b.to === e.id)) failure = 'Not linked back ';
      if (failure) {
        log.error(failure);
        return false;
      }
    }
  }
  for (const w of hooks.profileMismatches?.(model) ?? []) log.warn(w);
  return true;
}

/** A plan read from its node and not yet in place. */
interface BuiltPlan {
  older: boolean;
  author: string | null;
  remark: string | null;
  elements: Element[];
  layers: LayerTable;
  warnings: string[];
  replaced: ReplacedValues;
}

/** A value of the file that could not be read, told by the element that holds it. */
export interface ReplacedValue {
  /** The type and id of the element (for a parameter, of the element it belongs to). */
  type: string;
  id: string;
  /** The attribute, or the parameter's name (a nested one joined by dots). */
  attribute: string;
  text: string;
  /** What the plan holds and writes instead; null when nothing is written for it. */
  replacement: string | null;
}

/** The element a replaced value belongs to (ids taken now, after renumbering) and how the value is named there. */
function describeReplaced(note: ReplacedValues['notes'][number]): ReplacedValue {
  const hasId = (x: Element): boolean => x.id !== '' && x.hasElementId();
  let e = note.element as Element;
  const names: string[] = [];
  while (!hasId(e) && e.parent) {
    // Parameter values carry their name as their id.
    if (e.id !== '') names.unshift(e.id);
    e = e.parent;
  }
  if (!hasId(e) && e.id !== '') names.unshift(e.id);
  // Values kept in a parameter set are no children of it: the element whose children were read holds them.
  const owner = hasId(e) ? e : ((note.owner as Element | null) ?? e);
  if (note.attribute !== 'value' || names.length === 0) names.push(note.attribute);
  return { type: owner.type, id: owner.id, attribute: names.join('.'), text: note.text, replacement: note.replacement };
}

export interface PlanDocumentOptions {
  track?: PlanTrackHooks | null;
  log?: (message: string) => void;
  warn?: (message: string) => void;
  error?: (message: string) => void;
}

export class PlanDocument {
  readonly requestedModules = new Set<string>();
  track: PlanTrackHooks | null;
  private log: (m: string) => void;
  private warn: (m: string) => void;
  private error: (m: string) => void;
  /** Unknown-attribute lines of the last load, one per attribute name and type. */
  lastLoadWarnings: string[] = [];
  /** The values of the last load that could not be read and were replaced: the first ones, and how many there were. */
  lastLoadReplaced: { values: ReplacedValue[]; count: number } = { values: [], count: 0 };

  constructor(
    readonly context: DocumentContext,
    readonly model: Model = new Model(context),
    readonly layerTable: LayerTable = new LayerTable(),
    options: PlanDocumentOptions = {},
  ) {
    this.track = options.track ?? null;
    this.log = options.log ?? ((m) => console.log(m));
    this.warn = options.warn ?? ((m) => console.warn(m));
    this.error = options.error ?? ((m) => console.error(m));
    if (this.layerTable.size === 0) this.layerTable.set(new Layer('0', 'layer 0'));
    context.data.layerConfig = this.layerTable;
  }

  get textures(): TextureStore | null {
    return this.context.data.textureManager;
  }
  get modules(): ModuleService | null {
    return this.context.data.modules;
  }

  /**
   * Replaces the model content by a plan node; loading is not undoable.
   * Every element is built before anything of the open plan changes, so a
   * plan that fails to load (the promise rejects with the reason) leaves the
   * open plan, its layers, history and carried modules exactly as they were.
   */
  async load(planNode: ZvlNode): Promise<void> {
    if (zvlDepth(planNode) > MAX_ZVL_DEPTH) throw new Error(ZVL_DEPTH_MESSAGE + ': the plan was not opened');
    const built = this.buildPlan(planNode);
    const textures = this.textures;
    textures?.beginBatch?.();
    try {
      this.replaceContent(built);
    } finally {
      textures?.endBatch?.();
    }
  }

  /** The elements and layers of a plan node; touches nothing of the open plan. */
  private buildPlan(planNode: ZvlNode): BuiltPlan {
    const version = Number(zvlAttribute(planNode, 'version') ?? NaN);
    const older = !(version >= 5);
    const scale = older ? legacyPlanScale(planNode) : 87;
    const elements: Element[] = [];
    const layers = new LayerTable();
    const layerNames = new Set<string>();
    // Pieces read now must not resolve against the modules the open plan
    // carries; they resolve on first use, once the new plan's own are in the
    // store and its modules have been requested.
    const data = this.context.data;
    const modules = data.modules;
    data.modules = null;
    unknownAttributeLog.begin();
    replacedValueLog.begin();
    let warnings: string[];
    let replaced: ReplacedValues;
    try {
      for (const node of planNode._items ?? []) {
        const e = createElement(node, older, this.context);
        if (!e) continue;
        if (e instanceof LayersElement) {
          e.fillTable(layers);
          continue;
        }
        if (older && e instanceof PlanProperties) {
          const trains = e.getChildren().filter((c) => c.type === 'Trains');
          for (let i = trains.length - 1; i >= 0; i--) {
            e.removeChild(trains[i]);
            elements.push(trains[i]);
          }
        }
        const converted = legacyToParametric(e, scale, this.context);
        if (converted instanceof PlacedElement && converted.layer !== null) layerNames.add(converted.layer);
        elements.push(converted);
      }
    } finally {
      warnings = unknownAttributeLog.end();
      replaced = replacedValueLog.end();
      data.modules = modules;
    }
    // Trains taken out of the header come after it, in their file order.
    if (layers.size === 0) layers.set(new Layer('0', 'layer 0'));
    for (const name of layerNames) layers.ensure(name);
    return {
      older,
      author: older ? zvlAttribute(planNode, 'author') : null,
      remark: older ? zvlAttribute(planNode, 'remark') : null,
      elements,
      layers,
      warnings,
      replaced,
    };
  }

  /** Puts a built plan in place of the open one. */
  private replaceContent(built: BuiltPlan): void {
    const { older, author, remark, elements } = built;
    this.layerTable.clear();
    for (const layer of built.layers.list()) this.layerTable.set(layer);
    this.model.reset();
    this.requestedModules.clear();
    this.modules?.clearPlanModules();
    this.lastLoadWarnings = built.warnings;
    this.requestModulesOf(elements);
    renumberElements(this.model, elements);
    this.lastLoadReplaced = { values: built.replaced.notes.map(describeReplaced), count: built.replaced.count };
    // The history starts afresh below, from a snapshot taken after these changes.
    this.model.takeElements(elements);
    loadEmbeddedTextures(libraryElement(this.model), this.textures ?? nullStore);
    this.adoptCarriedModules();
    const store = this.textures;
    if (store) for (const name of usedTextureNames(this.model)) store.request(name);
    if (older && (author || remark)) {
      const p = planProperties(this.model);
      if (author) p.setStringParameter('author', author);
      if (remark) p.setText('description', new RichText().append(remark));
    }
    snapshotState(this.model, true);
    this.log('Verifying model');
    this.log(this.verifyTrackConnections() ? 'all good' : 'bad model');
    this.model.markSaved();
  }

  /** Requests the module of every placed track piece once, at any depth. */
  private requestModulesOf(list: readonly Element[]): void {
    const track = this.track;
    if (!track) return;
    for (const e of list) {
      if (track.isTrackPiece(e)) {
        const name = track.moduleName(e);
        if (name && !this.requestedModules.has(name)) {
          this.requestedModules.add(name);
          this.modules?.requestModule(name);
        }
      }
      if (e.children) this.requestModulesOf(e.children);
    }
  }

  private adoptCarriedModules(): void {
    const store = this.modules;
    for (const m of embeddedModules(this.model).values()) {
      if (!m.node) continue;
      m.planLocal = true;
      if (!store) continue;
      const existing = store.moduleOf(m.id);
      // A user's own module wins until the reconcile step decides.
      if (existing && !existing.isPlanModule) continue;
      m.libraryVersion = store.installPlanModule(m.id, m.node);
    }
  }

  /** Logs the first broken track connection; the result has no other effect. */
  verifyTrackConnections(): boolean {
    if (!this.track) return true;
    return verifyTrackConnections(this.model, this.track, { error: this.error, warn: this.warn });
  }

  /** The root node of the plan in the current (false) or the older form (true). */
  toNode(legacyForm: boolean): ZvlNode {
    this.embedUserModules();
    const root: ZvlNode = { _type: 'Plan', version: legacyForm ? '4' : '5' };
    let elements: Element[] = this.model.elements;
    if (legacyForm) {
      const p = this.model.allElements().find((e) => e.type === 'Properties');
      const author = p ? (p as unknown as { getString(n: string): string }).getString('author') : '';
      const desc = p ? (p as unknown as { getText(n: string): RichText | null }).getText('description') : null;
      if (author) root.author = author;
      if (desc && !desc.isEmpty()) root.remark = desc.plainText();
      const scale = p ? (p as unknown as { getFloat(n: string, d: number): number }).getFloat('scale', 87) || 87 : 87;
      elements = this.model.elements.map((e) => parametricToLegacy(e.clone(), scale, this.context));
      const trains = elements.filter((e) => e.type === 'Trains');
      if (trains.length) {
        const first = trains[0];
        for (const t of trains.slice(1)) first.insertChildren(t.getChildren().splice(0));
        elements = elements.filter((e) => e.type !== 'Trains' || e === first);
        const header = elements.find((e) => e instanceof PlanProperties);
        if (header) {
          elements = elements.filter((e) => e !== first);
          header.insertChildren([first]);
        }
      }
    }
    const items = elements.map((e) => e.toNode(legacyForm));
    const layers = LayersElement.fromTable(this.layerTable);
    renumberElements(this.model, [layers]);
    items.push(layers.toNode(legacyForm));
    root._items = items;
    return root;
  }

  /** Carries the user modules the plan uses in its Lib; the change is recorded silently. */
  private embedUserModules(): void {
    const wanted = this.modules?.userModulesToEmbed(moduleNamesUsed(this.model, this.track)) ?? [];
    if (wanted.length === 0) return;
    const carried = embeddedModules(this.model);
    const changed = wanted.filter((w) => {
      const c = carried.get(w.name);
      return !c || !c.node || writeZvl(c.node, true) !== writeZvl(w.node, true);
    });
    if (changed.length === 0) return;
    silently(this.model, () => {
      const lib = ensureLib(this.model).clone();
      for (const w of changed) {
        const existing = lib.getChildren().find((c) => c instanceof EmbeddedModule && c.id === w.name);
        if (existing) lib.removeChild(existing);
        const m = new EmbeddedModule();
        m.fromNode(w.node, true);
        m.planLocal = true;
        lib.insertChildren([m]);
      }
      this.model.modifyElement(lib.id, lib);
    });
  }

  /** The UTF-8 text of a version-5 plan file. */
  planFileText(): string {
    return writeZvl(this.toNode(false));
  }

  /**
   * The bytes of a version-4 export (Windows-1252, no declaration) and the
   * characters that had to be written as "?", so the caller can warn.
   */
  exportVersion4(): { bytes: Uint8Array; unencodable: string[] } {
    const text = writeZvl(this.toNode(true), true);
    const lost = new Set<string>();
    const bytes = encodeCp1252(text, (c) => lost.add(c));
    return { bytes, unencodable: [...lost] };
  }
}

const nullStore: TextureStore = {
  texture: () => null,
  putEmbedded: () => {},
  request: () => {},
};

function usedTextureNames(model: Model): Set<string> {
  const out = new Set<string>();
  for (const e of model.allElements()) if (e instanceof PlacedElement) for (const t of e.usedTextures()) out.add(t);
  return out;
}

// ---------------------------------------------------------------- helpers

export function ensurePlanExtension(name: string): string {
  return name.toLowerCase().endsWith('.zvl') ? name : name + '.zvl';
}

export function isValidPlanName(name: string): boolean {
  const t = name.trim();
  return t !== '' && isValidFileName(ensurePlanExtension(t));
}

export function countElements(list: readonly Element[], predicate: (e: Element) => boolean): number {
  let n = 0;
  for (const e of list) {
    if (predicate(e)) n++;
    if (e.children) n += countElements(e.children, predicate);
  }
  return n;
}

export function moduleNamesUsed(model: Model, track: PlanTrackHooks | null): Set<string> {
  const out = new Set<string>();
  if (!track) return out;
  for (const e of model.allElements()) {
    if (!track.isTrackPiece(e)) continue;
    const n = track.moduleName(e);
    if (n) out.add(n);
  }
  return out;
}

/** The carried modules in the Lib, by module name. */
export function embeddedModules(model: Model): Map<string, EmbeddedModule> {
  const out = new Map<string, EmbeddedModule>();
  for (const c of libraryElement(model)?.getChildren() ?? []) if (c instanceof EmbeddedModule) out.set(c.id, c);
  return out;
}

export type FetchFunction = (url: string, init?: RequestInit) => Promise<Response>;

/** An asset read in module form (object repositories, the vehicle library). */
export async function loadZvlFromUrl(url: string, context: DocumentContext | null, fetchFn: FetchFunction = fetch): Promise<Element> {
  const response = await fetchFn(url, { credentials: 'same-origin' });
  if (!response.ok) throw new Error(url + ' not available: ' + response.status + ' ' + response.statusText);
  const bytes = new Uint8Array(await response.arrayBuffer());
  let node: ZvlNode | null = null;
  try {
    node = readZvl(bytes);
  } catch {
    node = null;
  }
  if (!node) throw new Error(url + ' is not an ZVL document');
  return createElement(node, true, context)!;
}
