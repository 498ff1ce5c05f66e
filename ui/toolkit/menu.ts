// Menu records shared by popup menus, context menus and the native menu bar,
// and the helpers that find, move and translate entries. No DOM here.

import type { IconSource } from '../foundation/dom';
import { currentTranslationService, lookupTranslation } from '../foundation/i18n';

export interface MenuEntry {
  /** Command id; also the id of the popup entry's element. */
  id: string;
  /** Shown text; "-" makes the entry a separator. */
  title: string;
  hint?: string;
  icon?: IconSource;
  /** A 32 x 32 picture, used only when there is no icon. */
  imageUrl?: string;
  translationNamespace?: string;
  translationPrefix?: string;
  translationKey?: string;
  /** Shortcut string, shown in its display form. */
  shortcut?: string;
  children?: MenuEntry[];
  enabled?: () => boolean;
  disabled?: boolean;
  /** Makes the entry a check entry. */
  isChecked?: () => boolean;
  action?: (id: string) => void;
  /** Native menu bar only: a predefined native item such as "Separator". */
  predefinedItem?: string;
}

export function isSeparator(entry: MenuEntry): boolean {
  return entry.title === '-';
}

export function isMenuEntryEnabled(entry: MenuEntry): boolean {
  if (entry.disabled) return false;
  return entry.enabled ? entry.enabled() === true : true;
}

export function isMenuEntrySelectable(entry: MenuEntry): boolean {
  return !isSeparator(entry) && isMenuEntryEnabled(entry);
}

/**
 * The children of the entry at a dotted id path ("edit.copy"; a trailing
 * point is ignored, an empty path gives the list itself). Undefined when an id
 * is missing or a submenu on the way has no children. The last entry's
 * children are created (and attached) when `create` is set, else an empty
 * detached list stands in.
 */
export function findMenuChildren(
  entries: MenuEntry[],
  path: string,
  create = false,
): MenuEntry[] | undefined {
  const ids = path.split('.');
  if (ids[ids.length - 1] === '') ids.pop();
  let list = entries;
  for (let i = 0; i < ids.length; i++) {
    const entry = list.find((e) => e.id === ids[i]);
    if (!entry) return undefined;
    const last = i === ids.length - 1;
    if (!entry.children) {
      if (!last) return undefined;
      if (create) entry.children = [];
      else return [];
    }
    list = entry.children;
  }
  return list;
}

/** Depth-first search by id. */
export function findMenuEntry(entries: readonly MenuEntry[], id: string): MenuEntry | undefined {
  for (const e of entries) {
    if (e.id === id) return e;
    if (e.children) {
      const found = findMenuEntry(e.children, id);
      if (found) return found;
    }
  }
  return undefined;
}

/** Inserts entries right after "copy" in the "edit" menu; nothing when either is missing. */
export function insertAfterEditCopy(entries: MenuEntry[], added: readonly MenuEntry[]): void {
  const edit = entries.find((e) => e.id === 'edit');
  const list = edit?.children;
  if (!list) return;
  const at = list.findIndex((e) => e.id === 'copy');
  if (at < 0) return;
  list.splice(at + 1, 0, ...added);
}

let mainMenu: MenuEntry[] = [];

/** The entries of the application's main menu, which the file-menu helpers work on. */
export function setMainMenu(entries: MenuEntry[]): void {
  mainMenu = entries;
}

export function getMainMenu(): MenuEntry[] {
  return mainMenu;
}

/** Moves the entries with these ids out of the main menu's "file" submenu, in the order of the ids. */
export function takeFileMenuEntries(ids: readonly string[], out: MenuEntry[]): void {
  const file = mainMenu.find((e) => e.id === 'file');
  const list = file?.children;
  if (!list) return;
  for (const id of ids) {
    const at = list.findIndex((e) => e.id === id);
    if (at < 0) continue;
    out.push(list.splice(at, 1)[0]!);
  }
}

/** Appends to the main menu's "file" submenu; false when there is no "file" entry. */
export function appendToFileMenu(entries: readonly MenuEntry[]): boolean {
  const file = mainMenu.find((e) => e.id === 'file');
  if (!file) return false;
  (file.children ??= []).push(...entries);
  return true;
}

/** Replaces the titles of translatable entries (recursively), the old title as default. */
export function translateMenuTitles(entries: readonly MenuEntry[]): void {
  const service = currentTranslationService();
  for (const e of entries) {
    if (!isSeparator(e) && e.translationNamespace && e.translationKey) {
      const key = e.translationPrefix
        ? `${e.translationPrefix}/${e.translationKey}`
        : e.translationKey;
      e.title = lookupTranslation(service, e.translationNamespace, key, e.title);
    }
    if (e.children) translateMenuTitles(e.children);
  }
}
