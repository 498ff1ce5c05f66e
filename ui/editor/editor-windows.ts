// The page side of modes and menus: the context menu as a popup menu at the
// pointer, the instrument panel and action window a mode gets, and the mode
// chooser beside the plan. `installEditorWindows` gives an editor on the
// page all of them (viewer-only editors get the menu alone).

import { PopupMenu } from '../toolkit/popup';
import type { MenuEntry } from '../toolkit/menu';
import type { EditorCanvas } from './editor-canvas';
import type { ModeWindows } from './edit-modes';
import { toolWindowPanels, type FloatingPanel, type FloatingPanelFactory } from './floating-panel';
import { InstrumentPanel } from './handles/instrument-panel';
import type { ContextMenuService } from './hooks';
import { ModeChooser, type ModeChooserOptions } from './mode-chooser';
import type { Editor } from './editor';
import type { ScreenPoint } from './view-port';

/** The context menu as a popup menu at the pointer; dense when the setting "menu_density" is "dense". */
export class PopupContextMenu implements ContextMenuService {
  private menu: PopupMenu | null = null;

  constructor(
    private readonly canvas: EditorCanvas,
    private readonly dense: () => boolean,
  ) {}

  open(at: ScreenPoint, entries: readonly MenuEntry[]): boolean {
    if (!entries.length) return false;
    this.close();
    const css = this.canvas.viewer.toCss(at);
    const box = this.canvas.pane.canvas.getBoundingClientRect();
    const menu = new PopupMenu({ dense: this.dense(), onClose: () => (this.menu === menu ? (this.menu = null) : null) });
    this.menu = menu;
    menu.open(box.left + css.x, box.top + css.y, [...entries]);
    return true;
  }

  get isOpen(): boolean {
    return !!this.menu?.isOpen();
  }

  close(): void {
    const m = this.menu;
    this.menu = null;
    m?.close('done');
  }
}

/** The instrument panel and the action window of modes, on the page. */
export class PageModeWindows implements ModeWindows {
  readonly optionsPanel: HTMLElement | null;
  private instrument: InstrumentPanel | null = null;
  private action: FloatingPanel | null = null;

  constructor(
    private readonly canvas: EditorCanvas,
    private readonly panels: FloatingPanelFactory,
    optionsPanel: HTMLElement | null = null,
  ) {
    this.optionsPanel = optionsPanel;
  }

  openActionWindow(title: string, raised: boolean, onClose: () => void): unknown {
    this.closeActionWindow();
    this.action = this.panels({ title, settingsPrefix: 'actionToolWindow', raised, onClose });
    return this.action.content;
  }
  closeActionWindow(): void {
    const a = this.action;
    this.action = null;
    a?.close();
  }
  openInstrumentPanel(onClose: () => void): unknown {
    this.instrument ??= new InstrumentPanel(this.canvas.root.ownerDocument);
    this.instrument.setOnClose(onClose);
    return this.instrument;
  }
  showInstrumentPanel(title: string, icon: string, content: unknown): unknown {
    const area = this.instrument?.open(title, icon) ?? null;
    if (area && typeof Node !== 'undefined' && content instanceof Node) area.appendChild(content);
    return area;
  }
  closeInstrumentPanel(): void {
    const p = this.instrument;
    if (!p?.isOpen) return;
    // Closed by the editor: the mode is being left already.
    p.setOnClose(null);
    p.close();
  }
  clearOptionsPanel(): void {
    this.optionsPanel?.replaceChildren();
  }
  clearActionPanel(): void {
    this.action?.content.replaceChildren();
  }
  insideDialog(): boolean {
    return !!this.canvas.root.closest('.ixo-dialog');
  }
  destroy(): void {
    this.closeActionWindow();
    this.instrument?.destroy();
    this.instrument = null;
  }
}

export interface EditorWindowsOptions {
  /** The floating panels; tool windows in panel form when not given. */
  panels?: FloatingPanelFactory;
  /** A container of the application for the mode chooser. */
  chooserContainer?: HTMLElement | null;
  /** The panel where modes put their options. */
  optionsPanel?: HTMLElement | null;
  canEdit?: ModeChooserOptions['canEdit'];
}

/** Gives an editor on the page its context menu, its mode windows and (unless viewer-only) the mode chooser. */
export function installEditorWindows(editor: Editor, canvas: EditorCanvas, options: EditorWindowsOptions = {}): void {
  const menu = new PopupContextMenu(canvas, () => editor.menuDensity() === 'dense');
  editor.services.contextMenu = menu;
  if (editor.viewerOnly) return;
  const panels = options.panels ?? toolWindowPanels();
  const windows = new PageModeWindows(canvas, panels, options.optionsPanel ?? null);
  editor.modes.windows = windows;
  editor.modes.chooser = new ModeChooser(editor, { panels, container: options.chooserContainer ?? null, canEdit: options.canEdit });
  editor.destroyCallbacks.push(() => {
    menu.close();
    windows.destroy();
  });
}
