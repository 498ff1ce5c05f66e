// Opening the editor's context menu (a right press, or a long press by
// touch): its entries are built for the selection and the mode in force
// (see `contextMenuEntries`) and shown by the page's menu service. A right
// press the mode or a drag takes keeps the next menu shut, and the release
// that ends the press of a menu shown does nothing more.

import type { PlacedElement } from '../document/element';
import { contextMenuEntries, type ContextMenuProviders } from './context-menu';
import type { EditMode } from './edit-mode';
import type { EditorSelection } from './editor-selection';
import type { EditorHooks, EditorServices } from './hooks';
import type { InteractionStateName, PointerRecord } from './states';
import type { ScreenPoint } from './view-port';

/** What the menu reads of the editor. */
export interface ContextMenuOwner {
  readonly state: InteractionStateName;
  readonly mode: EditMode | null;
  readonly selection: EditorSelection;
  readonly enteredGroup: PlacedElement | null;
  readonly hooks: EditorHooks;
  readonly contextMenus: ContextMenuProviders;
  readonly services: EditorServices;
  readonly commands: { shortcutOf(id: string): string; run(id: string): boolean };
  isDeveloper(): boolean;
}

export class ContextMenuOpener {
  /** The next menu asked for stays shut (its right press went to a mode or a drag). */
  private suppressed = false;
  /** The release of the press that showed a menu is taken by the menu. */
  swallowRelease = false;

  constructor(
    private readonly owner: ContextMenuOwner,
    private readonly pointer: PointerRecord,
  ) {}

  /** Keeps the next menu asked for shut. */
  suppressNext(): void {
    this.suppressed = true;
  }

  /** Opens the context menu at a canvas point (a long press, or the right button). */
  open(at: ScreenPoint, byRight: boolean): void {
    if (this.suppressed) {
      this.suppressed = false;
      return;
    }
    const o = this.owner;
    if (o.state === 'dragging_elements') return;
    const selection = o.selection.elements();
    const entries = contextMenuEntries({
      modeEntries: o.mode?.contextMenuEntries() ?? [],
      selection,
      focus: o.selection.focus,
      insideGroup: !!o.enteredGroup,
      developer: o.isDeveloper(),
      contributor: o.hooks.contextMenuContributor,
      developerContributor: o.hooks.developerMenuContributor,
      shortcutOf: (id) => o.commands.shortcutOf(id),
      takeOut: () => void o.commands.run('takeOut'),
      providers: o.contextMenus.providers,
      developerProviders: o.contextMenus.developerProviders,
    });
    const shown = o.services.contextMenu.open(at, entries);
    // The release that ends the press of a shown menu does nothing more.
    this.pointer.contextMenuByRight = shown && byRight;
    if (shown && byRight) this.swallowRelease = true;
  }
}
