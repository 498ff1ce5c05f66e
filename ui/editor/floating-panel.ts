// The small floating panels of the editor (the mode chooser, the action
// window of a mode): what the editor asks of them, and a plain one that
// opens at its place on the page with a title bar and a close button.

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
  /** Closes the panel without telling onClose. */
  close(): void;
}

export type FloatingPanelFactory = (options: FloatingPanelOptions) => FloatingPanel;

/** A panel fixed on the page at its place, with a title bar and a close button. */
export function plainFloatingPanel(doc: Document = document): FloatingPanelFactory {
  return (options) => {
    const root = doc.createElement('div');
    root.className = 'floating-panel tool-window';
    root.dataset.settingsPrefix = options.settingsPrefix;
    root.style.cssText =
      `position:fixed;left:${options.left ?? 20}px;top:${options.top ?? 80}px;` +
      (options.width ? `width:${options.width}px;` : '') +
      `z-index:${options.raised ? 200 : 50};background:var(--panel-background-color,#fff);box-shadow:0 2px 8px rgba(0,0,0,0.3);border-radius:4px;font:13px sans-serif`;
    const bar = doc.createElement('div');
    bar.className = 'floating-panel-title';
    bar.style.cssText = 'display:flex;align-items:center;padding:3px 6px;border-bottom:1px solid rgba(0,0,0,0.15)';
    const title = doc.createElement('span');
    title.textContent = options.title;
    title.style.flex = '1';
    const close = doc.createElement('button');
    close.type = 'button';
    close.className = 'floating-panel-close';
    close.textContent = '×';
    close.title = 'Close';
    bar.append(title, close);
    const content = doc.createElement('div');
    content.className = 'floating-panel-content';
    content.style.cssText = 'display:flex;flex-direction:column;gap:4px;padding:6px';
    root.append(bar, content);
    doc.body.appendChild(root);
    const panel = {
      content,
      isOpen: true,
      close(): void {
        panel.isOpen = false;
        root.remove();
      },
    };
    close.addEventListener('click', () => {
      panel.close();
      options.onClose?.();
    });
    return panel;
  };
}
