// The small floating panels of the editor (the mode chooser, the action
// window of a mode): what the editor asks of them, and the tool windows in
// panel form that serve as such on the page.

import { appSettings, type SettingsRegistry } from '../foundation/settings';
import { ToolWindow, rememberWindowPosition } from './tool-window';

export interface FloatingPanelOptions {
  title: string;
  /** Settings key prefix under which the panel remembers its place. */
  settingsPrefix: string;
  left?: number;
  top?: number;
  width?: number;
  /** Above dialogs (the editor sits inside one). */
  raised?: boolean;
  /** The user closed the panel. */
  onClose?: () => void;
}

export interface FloatingPanel {
  /** Where the panel's content goes. */
  readonly content: HTMLElement;
  readonly isOpen: boolean;
  /** The content changed its size (the panel follows its height). */
  contentChanged?(): void;
  /** Closes the panel without telling onClose. */
  close(): void;
}

export type FloatingPanelFactory = (options: FloatingPanelOptions) => FloatingPanel;

/** The panels as tool windows in panel form, their places remembered under their settings key prefix. */
export function toolWindowPanels(registry: SettingsRegistry = appSettings): FloatingPanelFactory {
  return (options) => {
    const w = new ToolWindow(true);
    const defaults = options.left !== undefined || options.top !== undefined ? { left: options.left ?? 0, top: options.top ?? 0 } : null;
    rememberWindowPosition(w, options.settingsPrefix, defaults, registry);
    if (options.width) w.setWidth(options.width);
    w.setRaised(!!options.raised);
    const content = w.getElement().ownerDocument.createElement('div');
    content.className = 'floating-panel-content';
    content.style.cssText = 'display:flex;flex-direction:column;gap:4px';
    let open = true;
    w.setOnClose(() => {
      open = false;
      options.onClose?.();
    });
    w.open(options.title, content, undefined, false);
    return {
      content,
      get isOpen() {
        return open;
      },
      contentChanged: () => void (open && w.fitHeight()),
      close: () => {
        if (!open) return;
        open = false;
        w.setOnClose(null);
        w.close();
      },
    };
  };
}
