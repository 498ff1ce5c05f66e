// The frame of a modal dialog: the header with its title and icons, the
// footer with the fixed button set, the size that follows the content, and
// moving the dialog by its header.

import { buildElement, renderIcon, iconFromPath } from '../foundation/dom';
import type { ModalResult } from '../foundation/focus';
import { Translator, lookupTranslation, currentTranslationService } from '../foundation/i18n';

export interface DialogHeaderIcon {
  icon: string;
  className?: string;
  tooltip?: string;
  action?: () => void;
}

/** Texts of the footer buttons in place of the translated defaults. */
export interface DialogButtonTexts {
  closeText?: string;
  noText?: string;
  yesText?: string;
  okText?: string;
  closeTextNamespace?: string;
  closeTextKey?: string;
}

const tr = new Translator('app', '');

interface ButtonSpec {
  result: ModalResult;
  key: string;
  namespace: string;
  defaultText: string;
  text: string | undefined;
}

function buttonDefaults(options: DialogButtonTexts): Record<ModalResult, ButtonSpec> {
  return {
    CLOSE: {
      result: 'CLOSE',
      key: options.closeTextKey ?? 'dialog/button-close',
      namespace: options.closeTextNamespace ?? 'app',
      defaultText: tr.translate('dialog/button-close', 'Close'),
      text: options.closeText,
    },
    NO: {
      result: 'NO',
      key: 'dialog/button-no',
      namespace: 'app',
      defaultText: tr.translate('dialog/button-no', 'No'),
      text: options.noText,
    },
    YES: {
      result: 'YES',
      key: 'dialog/button-yes',
      namespace: 'app',
      defaultText: tr.translate('dialog/button-yes', 'Yes'),
      text: options.yesText,
    },
    OK: {
      result: 'OK',
      key: 'dialog/button-ok',
      namespace: 'app',
      defaultText: tr.translate('dialog/button-ok', 'Ok'),
      text: options.okText,
    },
  };
}

/** The header: the title (translatable when a key is given) and the header icons. */
export function dialogHeader(
  title: string,
  titleKey: string | undefined,
  titleNamespace: string | undefined,
  headerIcons: readonly DialogHeaderIcon[] | undefined,
): HTMLElement {
  const header = buildElement('div', { class: 'ixo-dialog-header left-content-right center' });
  header.style.cursor = 'move';
  const titleEl = buildElement('div', {
    class: 'content no-select',
    'data-translation-namespace': titleKey ? (titleNamespace ?? 'app') : undefined,
    'data-translation-key': titleKey,
  });
  titleEl.style.flex = '1 1 auto';
  titleEl.textContent = title;
  header.appendChild(titleEl);
  if (headerIcons?.length) {
    const icons = buildElement('div', { class: 'ixo-dialog-header-icons' });
    icons.style.display = 'flex';
    icons.style.gap = '4px';
    icons.style.marginLeft = '8px';
    for (const hi of headerIcons) icons.appendChild(headerIcon(hi));
    header.appendChild(icons);
  }
  return header;
}

/** One header icon, acting on click, Enter and space. */
function headerIcon(hi: DialogHeaderIcon): HTMLElement {
  const holder = buildElement('span', {
    class: hi.className ?? 'icon small clickable',
    title: hi.tooltip,
    role: 'button',
    tabindex: 0,
    'aria-label': hi.tooltip,
  });
  const svg = renderIcon(iconFromPath(hi.icon));
  if (svg) holder.appendChild(svg);
  holder.addEventListener('click', () => hi.action?.());
  holder.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      hi.action?.();
    }
  });
  return holder;
}

/** The footer with the asked buttons in the fixed order CLOSE, NO, YES, OK. */
export function dialogFooter(
  asked: readonly ModalResult[],
  texts: DialogButtonTexts,
): { footer: HTMLElement; okButton: HTMLButtonElement | undefined } {
  const footer = buildElement('div', { class: 'ixo-dialog-footer' });
  const holder = buildElement('div', { class: 'right' });
  footer.appendChild(holder);
  const specs = buttonDefaults(texts);
  let okButton: HTMLButtonElement | undefined;
  for (const r of ['CLOSE', 'NO', 'YES', 'OK'] as const) {
    if (!asked.includes(r)) continue;
    const spec = specs[r];
    const b = buildElement('button', {
      type: 'button',
      class: 'ixo-close-button',
      'data-result': r,
    });
    if (r === 'CLOSE' && asked.length > 1) b.classList.add('secondary');
    if (r === 'NO' || r === 'YES') b.classList.add('secondary');
    if (spec.text !== undefined) b.textContent = spec.text;
    else {
      b.textContent =
        r === 'CLOSE'
          ? lookupTranslation(currentTranslationService(), spec.namespace, spec.key, spec.defaultText)
          : spec.defaultText;
      b.setAttribute('data-translation-namespace', spec.namespace);
      b.setAttribute('data-translation-key', spec.key);
    }
    if (r === 'OK') okButton = b;
    holder.appendChild(b);
  }
  return { footer, okButton };
}

/**
 * Sizes the dialog: a fixed percentage of the window, or minimums of the content
 * that follow the largest size seen until the window is resized. Answers the
 * function that stops following.
 */
export function sizeDialog(dialog: HTMLElement, body: HTMLElement, sizePercent: number | undefined): () => void {
  if (sizePercent && sizePercent > 0) {
    dialog.style.width = `calc(${sizePercent}% - 50px)`;
    dialog.style.height = `calc(${sizePercent}% - 50px)`;
    return () => {};
  }
  if (typeof ResizeObserver !== 'function') return () => {};
  let maxW = 0;
  let maxH = 0;
  const ro = new ResizeObserver(() => {
    const r = body.getBoundingClientRect();
    if (r.width > maxW) {
      maxW = r.width;
      body.style.minWidth = `${Math.ceil(maxW - 20)}px`;
    }
    if (r.height > maxH) {
      maxH = r.height;
      body.style.minHeight = `${Math.ceil(maxH - 20)}px`;
    }
  });
  ro.observe(body);
  const onWindowResize = (): void => {
    maxW = 0;
    maxH = 0;
    body.style.minWidth = '';
    body.style.minHeight = '';
  };
  window.addEventListener('resize', onWindowResize);
  return () => {
    ro.disconnect();
    window.removeEventListener('resize', onWindowResize);
  };
}

/** Lets the dialog be moved by its header (mouse or touch), kept inside the window. */
export function dragByHeader(dialog: HTMLElement, header: HTMLElement): void {
  const startDrag = (cx: number, cy: number, touch: boolean): void => {
    const r = dialog.getBoundingClientRect();
    const ox = cx - r.left;
    const oy = cy - r.top;
    dialog.style.position = 'absolute';
    dialog.style.transform = 'none';
    dialog.style.left = `${r.left}px`;
    dialog.style.top = `${r.top}px`;
    const move = (x: number, y: number): void => {
      const w = dialog.offsetWidth;
      const h = dialog.offsetHeight;
      dialog.style.left = `${Math.max(0, Math.min(window.innerWidth - w, x - ox))}px`;
      dialog.style.top = `${Math.max(0, Math.min(window.innerHeight - h, y - oy))}px`;
    };
    const onMouse = (e: MouseEvent): void => move(e.clientX, e.clientY);
    const onTouch = (e: TouchEvent): void => {
      const t = e.touches[0];
      if (t) move(t.clientX, t.clientY);
    };
    const end = (): void => {
      window.removeEventListener(touch ? 'touchmove' : 'mousemove', onMouse as never);
      window.removeEventListener('touchmove', onTouch);
      window.removeEventListener(touch ? 'touchend' : 'mouseup', end);
    };
    if (touch) window.addEventListener('touchmove', onTouch);
    else window.addEventListener('mousemove', onMouse);
    window.addEventListener(touch ? 'touchend' : 'mouseup', end);
  };
  header.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || (e.target as Element).closest('.ixo-dialog-header-icons')) return;
    e.preventDefault();
    startDrag(e.clientX, e.clientY, false);
  });
  header.addEventListener(
    'touchstart',
    (e) => {
      if ((e.target as Element).closest('.ixo-dialog-header-icons')) return;
      const t = e.touches[0];
      if (t) startDrag(t.clientX, t.clientY, true);
    },
    { passive: true },
  );
}
