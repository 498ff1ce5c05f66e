// The application's entries in the plan area's context menu: grouping, the work plane through
// an element's base, the clipboard, a linked copy, selecting every piece of one catalogue entry
// and splitting a flex piece, each offered only where it applies.

import { PlacedElement } from '../document/element';
import { pasteItemsFromPlatform } from '../editor/clipboard';
import { develMode } from '../foundation/settings';
import { toggleNormalsDebug } from '../scene/conversions';
import type { MenuEntry } from '../toolkit/menu';
import { canSplitFlex } from '../track/flex-split';
import { RefExt } from '../track/placed';
import type { App } from './app';
import { splitFlex } from './flex-split';
import { copyToClipboard, planClipboard } from './plan-exchange';
import { setLayerOfSelection } from './set-layer';
import { setWorkPlaneToSelection } from './insert-commands';

/** What the entries are chosen by and what they do. */
export interface PlanMenuSource {
  selection: readonly PlacedElement[];
  /** The plan may be edited (not a viewer). */
  editable: boolean;
  canPaste: boolean;
  /** Runs an editor command ("group", "ungroup", "createRef"). */
  command(id: string): void;
  copy(cut: boolean): void;
  paste(): void;
  selectAllOfType(): void;
  /** Cuts the one selected flex piece in two. */
  split(): void;
  /** Asks for the layer of the selection; absent where there is no such dialog. */
  setLayer?: (() => void) | null;
  /** Makes the one selected element's base the work plane; absent where there is no work plane. */
  setWorkPlaneToBase?: (() => void) | null;
  /** The developer aids; present only in developer mode. */
  developer?: DeveloperMenuActions | null;
}

export interface DeveloperMenuActions {
  toggleNormalsDebug(): void;
  /** Drops every element's generated meshes and builds the scene again. */
  invalidateMeshCaches(): void;
}

function entry(
  id: string,
  title: string,
  action: (() => void) | null,
  more: Partial<MenuEntry> = {},
): MenuEntry {
  return {
    id,
    title,
    translationNamespace: 'app',
    translationPrefix: 'kolmo',
    translationKey: id,
    ...(action ? { action } : {}),
    ...more,
  };
}

/** The entries for the current selection, in their order. */
export function planMenuEntries(s: PlanMenuSource): MenuEntry[] {
  const n = s.selection.length;
  const out: MenuEntry[] = [];
  const setLayer = s.setLayer;
  if (n > 0 && setLayer) out.push(entry('set-layer-context-menu', 'Set Layer…', () => setLayer()));
  if (n > 1) out.push(entry('group-context-menu', 'Group', () => s.command('group')));
  if (s.selection.some((e) => e.type === 'Group'))
    out.push(entry('ungroup-context-menu', 'Ungroup', () => s.command('ungroup')));
  const toBase = s.setWorkPlaneToBase;
  if (n === 1 && toBase)
    out.push(
      entry('set-workplane-to-base-context-menu', 'Set workplane to this base', () => toBase()),
    );
  if (n > 0) {
    out.push(entry('copy-context-menu', 'Copy', () => s.copy(false)));
    out.push(entry('cut-context-menu', 'Cut', () => s.copy(true)));
  }
  if (s.editable && n === 1)
    out.push(
      entry('create-linked-copy-context-menu', 'Create linked copy', () => s.command('createRef')),
    );
  out.push(entry('paste-context-menu', 'Paste', () => s.paste(), { enabled: () => s.canPaste }));
  const piece = n === 1 ? s.selection[0] : null;
  if (piece instanceof RefExt && piece.refname)
    out.push(
      entry('select-all-of-type-context-menu', 'Select all of type', () => s.selectAllOfType()),
    );
  if (s.editable && piece instanceof RefExt && canSplitFlex(piece))
    out.push(entry('split-context-menu', 'Split', () => s.split()));
  const dev = s.developer;
  if (dev) {
    out.push(
      entry('developer-context-menu', 'Developer', null, {
        children: [
          entry('toggle-normal-debug-context-menu', 'Toggle normal debug', () =>
            dev.toggleNormalsDebug(),
          ),
          entry('invalidate-mesh-caches-context-menu', 'Invalidate mesh caches', () =>
            dev.invalidateMeshCaches(),
          ),
        ],
      }),
    );
  }
  return out;
}

/** The plan area's entries of this window's App. */
export function planContextMenu(app: App): MenuEntry[] {
  const editor = app.editor;
  const entries = planMenuEntries({
    selection: editor.selectedElements(),
    editable: !editor.viewerOnly,
    // The window's clipboard always has its paste handler (the editor's own hook is never set
    // here); a paste ends in a drag of what it brings, so an editor that cannot drag takes none.
    canPaste: editor.commands.canExecute('paste') || (editor.dragEnabled && !editor.viewerOnly),
    command: (id) => void editor.commands.run(id),
    copy: (cut) => void copyToClipboard(app, cut),
    paste: () =>
      void pasteItemsFromPlatform(app.platform)
        .then((items) => planClipboard(app).pasteItems(items))
        .catch((e) => console.error('Paste failed', e)),
    selectAllOfType: () => selectAllOfType(app),
    setLayer: () =>
      void setLayerOfSelection(app).catch((e) => console.error('Set layer failed', e)),
    setWorkPlaneToBase: () => void setWorkPlaneToSelection(app),
    split: () => {
      const piece = editor.selectedElements()[0];
      const halves = piece instanceof RefExt ? splitFlex(editor.model, piece) : null;
      if (halves) editor.selectElements(halves, true);
    },
    developer: develMode
      ? {
          toggleNormalsDebug: () => {
            toggleNormalsDebug();
            invalidateMeshCaches(app);
          },
          invalidateMeshCaches: () => invalidateMeshCaches(app),
        }
      : null,
  });
  // The group entry shows the group command's keys.
  const groupKeys = editor.commands.shortcutOf('group');
  for (const e of entries) if (e.id === 'group-context-menu' && groupKeys) e.shortcut = groupKeys;
  return entries;
}

/** Drops the generated meshes of every element of the plan and builds the scene again. */
export function invalidateMeshCaches(app: App): void {
  for (const e of app.editor.model.allElements()) if (e instanceof PlacedElement) e.clearCaches();
  app.editor.refreshScene();
}

/** The one selected catalogue track piece, or null. */
export function cataloguePiece(app: App): RefExt | null {
  const selected = app.editor.selectedElements();
  const piece = selected.length === 1 ? selected[0] : null;
  return piece instanceof RefExt && piece.refname ? piece : null;
}

/** Selects every piece of the same module and catalogue entry as the one selected. */
export function selectAllOfType(app: App): void {
  const piece = cataloguePiece(app);
  if (!piece) return;
  app.editor.selectAll(
    (e) => e instanceof RefExt && e.mod === piece.mod && e.refname === piece.refname,
  );
}
