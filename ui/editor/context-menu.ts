// The entries of the editor's context menu: the active mode's own entries,
// else those of the providers for the selection and the focus element,
// "Take out" inside a group, the application's entries and, in developer
// mode, the developer entries after a separator. Entries get their
// translation namespace and their shortcut text here. The providers belong
// to one editor: the tools installed on it register theirs there.

import type { Element, PlacedElement } from '../document/element';
import type { ContextMenuEntry as ProvidedEntry, ContextMenuRegistrar } from '../document/plan-elements';
import type { MenuEntry } from '../toolkit/menu';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { ContextMenuEntry } from './edit-mode';

/** Entries for the selection and the focus element (an element type's, a tool's). */
export type ContextMenuProvider = (selection: readonly Element[], focused: Element | null) => ProvidedEntry[];

/** The context-menu providers of one editor: those for everyone, and those of developer mode. */
export class ContextMenuProviders implements ContextMenuRegistrar {
  readonly providers: ContextMenuProvider[] = [];
  readonly developerProviders: ContextMenuProvider[] = [];

  register(provider: ContextMenuProvider, developerOnly = false): void {
    (developerOnly ? this.developerProviders : this.providers).push(provider);
  }

  /** The providers' entries for a selection and a focus element, the developer ones too in developer mode. */
  collect(selection: readonly Element[], focused: Element | null, developerMode = false): ProvidedEntry[] {
    const providers = developerMode ? [...this.providers, ...this.developerProviders] : this.providers;
    return providers.flatMap((p) => p(selection, focused));
  }

  /** Runs the first collected entry whose id is among the ids; true when one ran. */
  run(selection: readonly Element[], focused: Element | null, ...ids: string[]): boolean {
    const entry = this.collect(selection, focused).find((e) => ids.includes(e.id) && e.action);
    if (!entry) return false;
    entry.action!(entry.id);
    return true;
  }
}

/** What the menu is built from. */
export interface ContextMenuSource {
  modeEntries: readonly ContextMenuEntry[];
  selection: readonly PlacedElement[];
  focus: Element | null;
  insideGroup: boolean;
  developer: boolean;
  contributor?: (selection: readonly PlacedElement[]) => ContextMenuEntry[];
  developerContributor?: (selection: readonly PlacedElement[]) => ContextMenuEntry[];
  /** The shortcut shown for a command id in the current mode ("" for none). */
  shortcutOf: (id: string) => string;
  /** Runs the editor's "takeOut". */
  takeOut: () => void;
  providers?: readonly ContextMenuProvider[];
  developerProviders?: readonly ContextMenuProvider[];
}

export const DEVELOPER_SEPARATOR_ID = 'developer_tools_separator';

const tr = lazyTranslationFunction('app', '');

/** An element type's entry as a menu record (its icon names are the element types' own and are not drawn here). */
function menuEntryOf(entry: ProvidedEntry): MenuEntry {
  const { icon: _icon, children, ...rest } = entry;
  return children ? { ...rest, children: children.map(menuEntryOf) } : rest;
}

function fromProviders(providers: readonly ContextMenuProvider[], source: ContextMenuSource): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const p of providers) {
    try {
      out.push(...p(source.selection, source.focus).map(menuEntryOf));
    } catch (e) {
      console.error('Context menu provider failed', e);
    }
  }
  return out;
}

function fromContributor(contributor: ContextMenuSource['contributor'], selection: ContextMenuSource['selection']): MenuEntry[] {
  if (!contributor) return [];
  try {
    return contributor(selection);
  } catch (e) {
    console.error('Context menu contributor failed', e);
    return [];
  }
}

/** An entry as the menu shows it: without a translation prefix it is read in "app" under "vector-editor", with its shortcut. */
function dressed(entry: MenuEntry, shortcutOf: (id: string) => string): MenuEntry {
  const out: MenuEntry = { ...entry };
  if (out.title !== '-' && !out.translationPrefix) {
    out.translationNamespace ??= 'app';
    out.translationPrefix = 'vector-editor';
    out.translationKey ??= out.id;
  }
  if (out.shortcut === undefined && out.title !== '-') {
    const s = shortcutOf(out.id);
    if (s) out.shortcut = s;
  }
  if (out.children) out.children = out.children.map((c) => dressed(c, shortcutOf));
  return out;
}

export function contextMenuEntries(source: ContextMenuSource): MenuEntry[] {
  if (source.modeEntries.length) return source.modeEntries.map((e) => dressed(e, source.shortcutOf));
  const entries: MenuEntry[] = [...fromProviders(source.providers ?? [], source)];
  if (source.insideGroup && source.selection.length)
    entries.push({ id: 'takeOut', title: tr('edit-level/take-out', 'Take out'), translationNamespace: 'app', translationPrefix: 'edit-level', translationKey: 'take-out', action: () => source.takeOut() });
  entries.push(...fromContributor(source.contributor, source.selection));
  if (source.developer) {
    const developer = [...fromProviders(source.developerProviders ?? [], source), ...fromContributor(source.developerContributor, source.selection)];
    if (developer.length) entries.push({ id: DEVELOPER_SEPARATOR_ID, title: '-' }, ...developer);
  }
  return entries.map((e) => dressed(e, source.shortcutOf));
}
