// The order and the choices of a drop or paste: which handler a file or a
// clipboard item goes to, the questions asked for plan files, and the names
// pasted files get. The dialogs, the document and the editor are the
// caller's; this module decides and calls.

import { sha256Hex } from '../foundation/sha256';
import { encodeBase64 } from '../foundation/base64';
import { zvlAttribute, type ZvlNode } from '../document/zvl';
import type { Element } from '../document/element';
import { legacyPlanScale } from '../document/legacy-elements';
import type { PasteItem } from '../editor/clipboard';
import type { DroppedFile } from '../editor/drop';
import { importExtension, importRoute, orderImportFiles } from './file-imports';

export type { DroppedFile };

/** The texts of the drop's outcomes and questions; the frame translates them. */
export const DROP_TEXTS = {
  imageInserted: 'Inserted image: {0}',
  imageFailed: 'Failed to load image: {0}',
  replaceTitle: 'Replace old plan?',
  replaceOrTab: 'Do you want to replace the current plan or open it in a new tab?',
  replaceOrInsert: 'Do you want to replace the current plan or insert the new elements?',
  legacyPlan:
    'A Kolmo 1-3 plan opens as a plan of its own. Replace the current plan, or open it in a new tab?',
  droppedPlanFailed: 'Failed to load dropped plan',
  zvlParseFailed: 'Failed to parse ZVL',
  zvlImportFailed: 'Failed to import ZVL: {0}',
} as const;

/** The texts of a module import. */
export const MODULE_IMPORT_TEXTS = {
  changesTitle: 'Module Changes',
  loaded: 'Module "{0}" loaded',
  installTitle: 'Install module?',
  installMessage: 'Install module "{0}" permanently? It is stored in your module library and stays available after a restart.',
  sessionOnly: 'This session only',
  install: 'Install',
  failed: 'Failed to import module',
} as const;

export type PlanChoice = 'Cancel' | 'Replace' | 'Open in new tab' | 'Insert';

export interface DropHandlers {
  /** Inserts an image (file name as prefix); false when it cannot be loaded. */
  insertImage(bytes: Uint8Array, mimeType: string, prefix: string): Promise<boolean>;
  /**
   * The image element of a picture, not yet inserted (null when it cannot be loaded): where
   * several files come in at once, their pictures are inserted together with the rest.
   */
  pictureElement?(bytes: Uint8Array, mimeType: string, prefix: string): Promise<Element | null>;
  zvl(file: DroppedFile): Promise<void>;
  /** The legacy plan question and its action. */
  legacy(file: DroppedFile): Promise<void>;
  byExtension(file: DroppedFile): Promise<void>;
  mimeType(extension: string): string;
  toast(text: string, ...args: string[]): void;
  log(message: string, error?: unknown): void;
}

/**
 * Takes the files of a drop in their import order, each to its handler.
 * A failing file is reported and the next one goes on.
 */
export async function dropLoader(
  files: readonly DroppedFile[],
  handlers: DropHandlers,
): Promise<void> {
  for (const file of orderImportFiles(files)) {
    try {
      switch (importRoute(file.name)) {
        case 'image': {
          const ok = await handlers.insertImage(
            file.bytes,
            handlers.mimeType(importExtension(file.name)),
            file.name,
          );
          handlers.toast(ok ? DROP_TEXTS.imageInserted : DROP_TEXTS.imageFailed, file.name);
          break;
        }
        case 'zvl':
          await handlers.zvl(file);
          break;
        case 'kmo':
          await handlers.legacy(file);
          break;
        default:
          await handlers.byExtension(file);
      }
    } catch (e) {
      handlers.log('Failed to import ' + file.name, e);
    }
  }
}

/** How a ZVL root that is not a module inserts: the older form below version 5 and its scale. */
export function zvlInsertForm(root: ZvlNode): { legacy: boolean; scale: number } {
  const version = Number(zvlAttribute(root, 'version') ?? NaN);
  const legacy = !Number.isFinite(version) || version < 5;
  return { legacy, scale: legacy ? legacyPlanScale(root) : 87 };
}

/** A module's form: older without a version or below 5. */
export function isLegacyModule(node: ZvlNode): boolean {
  const version = Number(zvlAttribute(node, 'version') ?? NaN);
  return !Number.isFinite(version) || version < 5;
}

/** The lines of the "Module Changes" dialog, or null when the two lists name the same elements. */
export function moduleChangeLines(
  newNames: readonly string[],
  libraryNames: readonly string[],
): string[] | null {
  const now = new Set(newNames);
  const before = new Set(libraryNames);
  const added = newNames.filter((n, i) => !before.has(n) && newNames.indexOf(n) === i);
  const removed = libraryNames.filter((n, i) => !now.has(n) && libraryNames.indexOf(n) === i);
  if (added.length === 0 && removed.length === 0) return null;
  const lines: string[] = [];
  if (added.length > 0) lines.push('Added elements:', ...added.map((n) => '+' + n));
  if (removed.length > 0) lines.push('Removed elements:', ...removed.map((n) => '-' + n));
  return lines;
}

/** A document that is named after a path (with "/" or "\") lives on the file system, else locally. */
export function droppedDocumentKind(name: string): 'file-system' | 'local' {
  return /[\\/]/.test(name) ? 'file-system' : 'local';
}

/** The texture id of an inserted image: the prefix, "-", and 16 hex digits of the bytes' SHA-256. */
export function imageTextureId(bytes: Uint8Array, prefix = 'clipboard'): string {
  return prefix + '-' + sha256Hex(bytes).slice(0, 16);
}

/** The data URL an image is registered under. */
export function imageDataUrl(bytes: Uint8Array, mimeType: string): string {
  return 'data:' + mimeType + ';base64,' + encodeBase64(bytes);
}

/** The name of a pasted file ("clipboard-" and a hash) or a dropped one (its own, else "dropped-file"). */
export function pastedFileName(
  name: string | undefined,
  bytes: Uint8Array,
  source: 'paste' | 'drop',
): string {
  if (source === 'drop') return name && name !== '' ? name : 'dropped-file';
  const ext = importExtension(name ?? '');
  return 'clipboard-' + sha256Hex(bytes).slice(0, 16) + (ext ? '.' + ext : '');
}

// ---------------------------------------------------------------- paste

export type { PasteItem };

/** One handler of the paste list: true when it took the item. */
export type PasteHandler = (item: PasteItem) => Promise<boolean> | boolean;

/**
 * Tries the handlers on each item in order; the first that takes one ends
 * the paste. HTML items are passed over when plain text was asked for; a
 * handler that throws counts as not taking the item.
 */
export async function pasteHandlers(
  items: readonly PasteItem[],
  handlerList: readonly PasteHandler[],
  plainText = false,
): Promise<boolean> {
  for (const item of items) {
    if (plainText && item.type === 'html') continue;
    for (const h of handlerList) {
      try {
        if (await h(item)) return true;
      } catch {
        // not handled: the next handler tries
      }
    }
  }
  return false;
}

/** The element nodes of pasted vector JSON, or null when the text is not a JSON array. */
export function pastedElementNodes(text: string): unknown[] | null {
  const t = text.trim();
  if (!t.startsWith('[')) return null;
  try {
    const v = JSON.parse(t) as unknown;
    return Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

/** The vector JSON an SVG of our own carries in "data-zvl", or null. */
export function svgCarriedJson(rootAttributes: Readonly<Record<string, string>>): string | null {
  const v = rootAttributes['data-zvl'];
  if (v === undefined) return null;
  try {
    return decodeURIComponent(v);
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- plan files

export interface PlanFileHandlers {
  /** A question with buttons; the button chosen, "Cancel" when closed. */
  ask(title: string, message: string, buttons: readonly PlanChoice[]): Promise<PlanChoice>;
  parse(bytes: Uint8Array): ZvlNode | null;
  /** Loads a plan node into the current document and names it after the file. */
  replace(node: ZvlNode, name: string, kind: 'file-system' | 'local'): Promise<void>;
  /** Runs the legacy import into the current document, named after the file (local). */
  replaceLegacy(bytes: Uint8Array, name: string): Promise<void>;
  openInNewTab(tab: { name: string; data: Uint8Array }): void;
  /** Inserts the top-level nodes as elements (older form and scale as given) as the new selection. */
  insert(nodes: readonly ZvlNode[], form: { legacy: boolean; scale: number }): void;
  /** A dropped module (root "Module"); the file's name stands in for a module without one. */
  importModule(node: ZvlNode, fileName: string): Promise<void>;
  toast(text: string, ...args: string[]): void;
  log(message: string, error?: unknown): void;
}

/** A dropped ZVL file: a module goes to the module import, a plan asks whether to insert, replace or open. */
export async function importZvl(
  bytes: Uint8Array,
  name: string,
  h: PlanFileHandlers,
): Promise<void> {
  let root: ZvlNode | null = null;
  try {
    root = h.parse(bytes);
  } catch (e) {
    h.log(DROP_TEXTS.zvlParseFailed, e);
  }
  if (!root) {
    h.toast(DROP_TEXTS.zvlImportFailed, name);
    return;
  }
  if (root._type === 'Module') {
    await h.importModule(root, name);
    return;
  }
  const choice = await h.ask(DROP_TEXTS.replaceTitle, DROP_TEXTS.replaceOrInsert, [
    'Cancel',
    'Insert',
    'Replace',
    'Open in new tab',
  ]);
  if (choice === 'Replace') {
    try {
      await h.replace(root, name, droppedDocumentKind(name));
    } catch (e) {
      h.log(DROP_TEXTS.droppedPlanFailed, e);
    }
  } else if (choice === 'Open in new tab') h.openInNewTab({ name, data: bytes });
  else if (choice === 'Insert') h.insert(root._items ?? [], zvlInsertForm(root));
}

/** A dropped plan of the old binary kind (or a Kolmo 1-3 plan): replace the current one or open a tab. */
export async function importLegacyPlanFile(
  bytes: Uint8Array,
  name: string,
  h: PlanFileHandlers,
  message: string = DROP_TEXTS.legacyPlan,
): Promise<void> {
  const choice = await h.ask(DROP_TEXTS.replaceTitle, message, [
    'Cancel',
    'Replace',
    'Open in new tab',
  ]);
  if (choice === 'Replace') {
    try {
      await h.replaceLegacy(bytes, name);
    } catch (e) {
      h.log(DROP_TEXTS.droppedPlanFailed, e);
    }
  } else if (choice === 'Open in new tab') h.openInNewTab({ name, data: bytes });
}

// ---------------------------------------------------------------- modules

export type ModuleInstallChoice = 'This session only' | 'Install';

/** What the import of a module needs of the module library and the window. */
export interface ModuleImportHandlers<M extends { readonly name: string }> {
  /** The module read from the node under the name (older form when it has no version or one below 5). */
  build(node: ZvlNode, name: string): M;
  /** The names of the module's elements. */
  elementNames(module: M): readonly string[];
  /** The library's module of that name, or null when it holds none. */
  libraryModule(name: string): Promise<M | null>;
  /** The "Module Changes" dialog with its lines. */
  showChanges(title: string, lines: readonly string[]): Promise<void>;
  /** Whether there is a user module store to install into. */
  canInstall(): boolean;
  /** The install question; closing it counts as this session only. */
  askInstall(title: string, message: string, buttons: readonly ModuleInstallChoice[]): Promise<ModuleInstallChoice>;
  /** Saves the module to the user's library and reports how that went. */
  install(module: M): Promise<void>;
  /** Adds the module for this session only. */
  addForSession(module: M): void;
  toast(text: string, ...args: string[]): void;
  log(message: string, error?: unknown): void;
}

/** The name of a dropped file without its folders and extension. */
function fileBaseName(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? fileName;
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(0, dot) : base;
}

/**
 * A module file dropped or imported into the plan: it is built, compared with the library's
 * module of that name (what changed, else that it loaded), and installed in the user's library
 * or added for this session only.
 */
export async function importModuleNode<M extends { readonly name: string }>(node: ZvlNode, fileName: string, h: ModuleImportHandlers<M>): Promise<void> {
  const name = zvlAttribute(node, 'name')?.trim() || fileBaseName(fileName);
  let module: M;
  try {
    module = h.build(node, name);
  } catch (e) {
    h.log(MODULE_IMPORT_TEXTS.failed, e);
    h.toast(DROP_TEXTS.zvlImportFailed, fileName);
    return;
  }
  const library = await h.libraryModule(module.name).catch((e: unknown) => {
    h.log(MODULE_IMPORT_TEXTS.failed, e);
    return null;
  });
  const lines = library ? moduleChangeLines(h.elementNames(module), h.elementNames(library)) : null;
  if (lines) await h.showChanges(MODULE_IMPORT_TEXTS.changesTitle, lines);
  else h.toast(MODULE_IMPORT_TEXTS.loaded, module.name);
  if (!h.canInstall()) {
    h.addForSession(module);
    return;
  }
  const choice = await h.askInstall(MODULE_IMPORT_TEXTS.installTitle, MODULE_IMPORT_TEXTS.installMessage.replace('{0}', () => module.name), [
    MODULE_IMPORT_TEXTS.sessionOnly,
    MODULE_IMPORT_TEXTS.install,
  ]);
  if (choice === 'Install') await h.install(module);
  else h.addForSession(module);
}
