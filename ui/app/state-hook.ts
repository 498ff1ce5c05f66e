// The window's state as automated tests read it: `window.__kolmo_state()` answers which dialogs
// are open, where the focus is, what the plan holds and a hash of the plan that stays the same
// when only element ids or view settings differ, so a test can tell "the plan changed" from
// "the plan was saved and opened again" or "the view moved". It reads; it changes nothing.

import { sha256Hex } from '../foundation/sha256';
import { writeZvl, type ZvlNode } from '../document/zvl';

/** The open dialog on top: its title and its buttons (their result, else their text). */
export interface ModalState {
  title: string;
  buttons: string[];
}

export type FocusPlace = 'dialog-field' | 'dialog' | 'field' | 'plan';

export interface StateSnapshot {
  modal: ModalState | null;
  dialogs: number;
  modified: boolean;
  fileName: string;
  elementCount: number;
  types: Record<string, number>;
  selectionCount: number;
  canUndo: boolean;
  canRedo: boolean;
  focus: FocusPlace;
  /** The id of the editing mode the plan area is in; null outside any mode. */
  mode: string | null;
  stateHash: string;
}

/** What the hook reads of the App. */
export interface StateSource {
  planNode(): ZvlNode;
  modified(): boolean;
  fileName(): string;
  elementCount(): number;
  selectionCount(): number;
  canUndo(): boolean;
  canRedo(): boolean;
  mode(): string | null;
}

/** The children of the plan's Properties that hold where the view, the environment and the place were, not what the plan is. */
const VIEW_PROPERTIES: ReadonlySet<string> = new Set(['viewCfg', 'envCfg', 'locationCfg', 'annotationScale']);

/** The plan without the view settings of its Properties (the tree given is left as it is). */
function withoutViewSettings(root: ZvlNode): ZvlNode {
  const items = root._items;
  if (!items) return root;
  return {
    ...root,
    _items: items.map((item) =>
      item._type === 'Properties' && item._items
        ? { ...item, _items: item._items.filter((c) => !(typeof c.id === 'string' && VIEW_PROPERTIES.has(c.id))) }
        : item,
    ),
  };
}

/**
 * Each id="…" and to="…" value by the running number of its first appearance (the same value the
 * same number). An attribute whose name only ends in "id" or "to" ("data-id", "xid") is kept.
 */
export function renumberIds(text: string): string {
  const numbers = new Map<string, number>();
  return text.replace(/(?<![A-Za-z0-9_-])(id|to)="([^"]*)"/g, (_match, name: string, value: string) => {
    let n = numbers.get(value);
    if (n === undefined) {
      n = numbers.size;
      numbers.set(value, n);
    }
    return name + '="' + n + '"';
  });
}

/** The plan's version-5 text as the hash reads it: no view settings, ids numbered by first appearance. */
export function normalisedPlanText(root: ZvlNode): string {
  return renumberIds(writeZvl(withoutViewSettings(root)));
}

/** 16 hexadecimal digits of the SHA-256 of the normalised plan text's UTF-8 bytes. */
export function planStateHash(root: ZvlNode): string {
  return sha256Hex(normalisedPlanText(root)).slice(0, 16);
}

/** The number of the plan's top-level nodes of each type. */
export function topLevelTypes(root: ZvlNode): Record<string, number> {
  const types: Record<string, number> = {};
  for (const item of root._items ?? []) types[item._type] = (types[item._type] ?? 0) + 1;
  return types;
}

function visible(el: Element): boolean {
  if (el.getClientRects().length === 0) return false;
  const style = el.ownerDocument.defaultView?.getComputedStyle(el);
  return !style || (style.visibility !== 'hidden' && style.display !== 'none');
}

/** A place that takes typed text or a choice: text fields, text areas, choice lists, editable text. */
function isField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = ((el as HTMLInputElement).type || 'text').toLowerCase();
    return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image', 'hidden'].includes(type);
  }
  return (el as HTMLElement).isContentEditable === true;
}

/** The dialogs on the page, the top one's title and buttons, and where the focus is. */
export function dialogState(doc: Document): Pick<StateSnapshot, 'modal' | 'dialogs' | 'focus'> {
  const open = [...doc.querySelectorAll('.ixo-dialog')].filter(visible);
  const top = open.at(-1) ?? null;
  const modal = top
    ? {
        title: top.querySelector('.ixo-dialog-header')?.textContent?.trim() ?? '',
        buttons: [...top.querySelectorAll('button')].map((b) => b.getAttribute('data-result') ?? b.textContent?.trim() ?? ''),
      }
    : null;
  const active = doc.activeElement;
  const field = isField(active);
  // A modal dialog takes the focus on its backdrop, which holds the dialog and nothing else.
  const layer = top ? (top.closest('.ixo-modal') ?? top) : null;
  const focus: FocusPlace = layer && active && layer.contains(active) ? (field ? 'dialog-field' : 'dialog') : field ? 'field' : 'plan';
  return { modal, dialogs: open.length, focus };
}

/** The whole snapshot of the window. */
export function stateSnapshot(doc: Document, source: StateSource): StateSnapshot {
  const plan = source.planNode();
  return {
    ...dialogState(doc),
    modified: source.modified(),
    fileName: source.fileName(),
    elementCount: source.elementCount(),
    types: topLevelTypes(plan),
    selectionCount: source.selectionCount(),
    canUndo: source.canUndo(),
    canRedo: source.canRedo(),
    mode: source.mode(),
    stateHash: planStateHash(plan),
  };
}

/** Defines `window.__kolmo_state`, answering the window's snapshot each time it is called. */
export function installStateHook(win: Window, source: StateSource): void {
  (win as unknown as { __kolmo_state?: () => StateSnapshot }).__kolmo_state = () => stateSnapshot(win.document, source);
}
