// Toasts: short messages stacked above the bottom of the window, oldest
// lowest, closing by themselves unless sticky.

import { getSettingValue, appSettings } from '../foundation/settings';
import { Translator } from '../foundation/i18n';
import { builtinIcon } from './icons';
import { IconButton, Label, messageIcon, type MessageKind } from './buttons';
import { addClass, Panel, Widget } from './widget';

export interface ToastOptions {
  sticky?: boolean;
  icon?: MessageKind;
  /** Extra class for the text. */
  textClass?: string;
  durationMs?: number;
}

export interface ToastHandle {
  close(): void;
  readonly element: HTMLElement;
}

const openToasts: { panel: Panel; element: HTMLElement }[] = [];
const tr = new Translator('app', '');

/** The setting "toastDuration" in ms when it exists, else 5000. */
export function defaultToastDuration(): number {
  const option = appSettings.options.get('toastDuration');
  if (option) {
    const v = getSettingValue(appSettings, 'toastDuration', option.type);
    if (typeof v === 'number' && Number.isFinite(v)) return v * 1000;
  }
  return 5000;
}

/** Places the open toasts from the oldest upwards: 50 px above the bottom, 10 px apart. */
export function layoutToasts(): void {
  let bottom = 50;
  for (const t of openToasts) {
    t.element.style.bottom = `${bottom}px`;
    t.element.style.opacity = '1';
    bottom += t.element.getBoundingClientRect().height + 10;
  }
}

export function openToastElements(): HTMLElement[] {
  return openToasts.map((t) => t.element);
}

export function showToast(content: string | Widget, options: ToastOptions = {}): ToastHandle {
  const panel = new Panel();
  addClass(panel, 'toast', 'padded');
  let body: Widget = typeof content === 'string' ? new Label(content) : content;
  if (options.icon) {
    const row = new Panel(1, [messageIcon(options.icon, 'small'), body]);
    addClass(row, 'center');
    body = row;
  }
  if (options.textClass) addClass(body, options.textClass);
  panel.addElement(body);
  const element = panel.getElement();
  element.setAttribute('role', options.icon === 'warning' ? 'alert' : 'status');
  let timer: ReturnType<typeof setTimeout> | undefined;
  let closed = false;
  const close = (): void => {
    if (closed) return;
    closed = true;
    if (timer !== undefined) clearTimeout(timer);
    const i = openToasts.findIndex((t) => t.panel === panel);
    if (i >= 0) openToasts.splice(i, 1);
    element.remove();
    panel.destroy();
    layoutToasts();
  };
  if (options.sticky) {
    addClass(body, 'content');
    addClass(panel, 'left-content-right', 'no-width');
    const closeButton = new IconButton(
      builtinIcon('close'),
      tr.translate('dialog/button-close', 'Close'),
      'dialog/button-close',
    );
    addClass(closeButton, 'right');
    closeButton.onClick(close);
    panel.addElement(closeButton);
  } else {
    const duration = options.durationMs ?? defaultToastDuration();
    timer = setTimeout(close, duration + 500);
  }
  document.body.appendChild(element);
  openToasts.push({ panel, element });
  layoutToasts();
  return { close, element };
}

export function showWarningToast(text: string): ToastHandle {
  return showToast(text, { icon: 'warning', textClass: 'warning-color' });
}

export function showErrorToast(text: string, sticky = false): ToastHandle {
  return showToast(text, { icon: 'warning', textClass: 'error-color', sticky });
}

export function showInfoToast(text: string): ToastHandle {
  return showToast(text, { icon: 'info' });
}

