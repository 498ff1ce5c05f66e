// New parametric elements open in their dialog with the settings the user chose for the
// last element of the same type, and remember the confirmed settings for the next one.

import { fieldRows } from '../document/fields';
import { ParameterSet } from '../document/parameters';
import type { ParametricElement } from '../document/parametric';
import type { ZvlNode } from '../document/zvl';
import {
  parametricElementDialog,
  type ParametricDialogOptions,
} from '../tools/parametric/parametric-element-dialog';
import { AppJsonStorage } from '../storage/json-store';
import { LAST_SLOT, PresetStore } from '../storage/presets';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { App } from './app';

const tr = lazyTranslationFunction('app', '');

/** What is remembered of one element type. */
export interface RememberedSettings {
  lastKind: string;
  /** Kind → the parameter set as its JSON node. */
  byKind: Record<string, unknown>;
  /** Kind → attribute → value text. */
  byFields: Record<string, Record<string, string>>;
}

/** Element type name → its remembered settings. */
export type RememberedSlot = Record<string, RememberedSettings>;

export interface NewElementOptions extends ParametricDialogOptions {
  /** Keeps the element's own kind instead of the remembered one. */
  keepKind?: boolean;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

/** Attributes that say where the element is or which it is: never carried over to a new one. */
const NOT_REMEMBERED: ReadonlySet<string> = new Set([
  'id',
  'kind',
  'pos',
  'dir',
  'up',
  'frame',
  'layer',
]);

const kindOf = (e: ParametricElement): string => e.currentVariant() ?? '';

/** The remembered record of the element's type, when the slot holds a readable one. */
export function rememberedOf(slot: unknown, type: string): RememberedSettings | null {
  if (!isObject(slot) || !Object.prototype.hasOwnProperty.call(slot, type)) return null;
  const r = slot[type];
  if (!isObject(r)) return null;
  return {
    lastKind: typeof r.lastKind === 'string' ? r.lastKind : '',
    byKind: isObject(r.byKind) ? r.byKind : {},
    byFields: isObject(r.byFields) ? (r.byFields as Record<string, Record<string, string>>) : {},
  };
}

/**
 * Puts the remembered settings on the element: the last kind (unless suppressed, empty, or not
 * one of the type's kinds), then the fields and parameters remembered for the kind it now has.
 */
export function restoreRemembered(
  element: ParametricElement,
  record: RememberedSettings,
  keepKind = false,
): void {
  const kinds = element.variants();
  const last = record.lastKind;
  if (!keepKind && last !== '' && (kinds.length === 0 || kinds.includes(last)))
    element.setVariant(last);
  const kind = kindOf(element);
  const fields = record.byFields[kind];
  if (isObject(fields)) {
    for (const [name, text] of Object.entries(fields)) {
      if (NOT_REMEMBERED.has(name) || typeof text !== 'string') continue;
      element.readAttribute(name, text, false);
    }
  }
  const node = record.byKind[kind];
  if (isObject(node) && typeof node._type === 'string') {
    const read = new ParameterSet();
    read.context = element.context;
    read.fromNode(node as ZvlNode, false);
    for (const [name, value] of read.values) element.parameters.store(name, value);
  }
  element.markDirty();
}

/** The element's settings as they are remembered for its type. */
export function rememberSettings(
  element: ParametricElement,
  previous: RememberedSettings | null,
): RememberedSettings {
  const kind = kindOf(element);
  const fields: Record<string, string> = {};
  // The attributes as the element writes them: the editable fields that differ from their defaults.
  const node = element.toNode(false);
  for (const row of fieldRows(element)) {
    const text = node[row.name];
    if (NOT_REMEMBERED.has(row.name) || text === null || text === undefined || Array.isArray(text))
      continue;
    fields[row.name] = String(text);
  }
  return {
    lastKind: kind,
    byKind: { ...(previous?.byKind ?? {}), [kind]: element.parameters.toNode(false) },
    byFields: { ...(previous?.byFields ?? {}), [kind]: fields },
  };
}

/** The store the remembered settings live in ("new-elements", slot "@last"). */
export function newElementStore(app: Pick<App, 'platform'>): PresetStore {
  return new PresetStore('new-elements', { storage: new AppJsonStorage(app.platform.jsonStore()) });
}

export interface NewElementServices {
  store: Pick<PresetStore, 'reserved' | 'setReserved'>;
  dialog: (element: ParametricElement, title: string) => Promise<ParametricElement | null>;
  log?: Pick<Console, 'warn'>;
}

/** Restores, edits in the dialog and on confirmation stores back; the confirmed element or null. */
export async function editNewElement(
  element: ParametricElement,
  title: string,
  services: NewElementServices,
  keepKind = false,
): Promise<ParametricElement | null> {
  const log = services.log ?? console;
  const type = element.type;
  let slot: unknown = null;
  try {
    slot = await services.store.reserved(LAST_SLOT);
    const record = rememberedOf(slot, type);
    if (record) restoreRemembered(element, record, keepKind);
  } catch (e) {
    log.warn('Could not restore the last settings for a new ' + type, e);
  }
  const edited = await services.dialog(element, title);
  if (!edited) return null;
  try {
    const fresh = await services.store.reserved(LAST_SLOT);
    const next: RememberedSlot = { ...(isObject(fresh) ? (fresh as RememberedSlot) : {}) };
    next[type] = rememberSettings(edited, rememberedOf(fresh, type));
    await services.store.setReserved(LAST_SLOT, next);
  } catch (e) {
    log.warn('Could not store the last settings for a new ' + type, e);
  }
  return edited;
}

/**
 * A new parametric element in its dialog, titled by the i18n key (the default title without a
 * translation), with the settings last confirmed for its type; the confirmed element or null.
 * The hint is taken for the callers that have one; the dialog has no place to show it yet.
 */
export function newElementDialog(
  app: App,
  element: ParametricElement,
  key: string,
  defaultTitle: string,
  _hint: string | null = null,
  options: NewElementOptions = {},
): Promise<ParametricElement | null> {
  element.context = app.doc.model.context;
  const title = tr(key, defaultTitle);
  const { keepKind, ...dialogOptions } = options;
  // Made on first use, so that a platform without a record store only costs the remembering.
  let store: PresetStore | null = null;
  const opened = () => (store ??= newElementStore(app));
  return editNewElement(
    element,
    title,
    {
      store: {
        reserved: async (slot) => opened().reserved(slot),
        setReserved: async (slot, value) => opened().setReserved(slot, value),
      },
      dialog: (e, t) =>
        parametricElementDialog(e, app.doc.model.context.data.textureManager, t, dialogOptions),
    },
    keepKind ?? false,
  );
}
