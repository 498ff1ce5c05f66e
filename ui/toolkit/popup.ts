// Popups: a transparent blanket layer over the page, single popups kept
// inside the window, and the cascading popup menu built from menu entries.

import {
  buildElement,
  detachListener,
  listen,
  renderIcon,
  type ListenerRecord,
} from '../foundation/dom';
import { focusLayers, markTransient, restoreFocus } from '../foundation/focus';
import { currentTranslationService, lookupTranslation } from '../foundation/i18n';
import { formatShortcut } from '../foundation/shortcuts';
import { builtinIcon } from './icons';
import { isMenuEntrySelectable, isSeparator, type MenuEntry } from './menu';
import { placePopup, spaceBelowOrAbove, type PopupPlacement, type Rect } from './popup-place';

export type PopupCloseReason = 'outside' | 'escape' | 'done';

export class PopupBlanket {
  readonly element: HTMLDivElement;
  readonly listeners: ListenerRecord[] = [];
  destroyed = false;

  constructor() {
    const el = buildElement('div', { class: 'popup-blanket' });
    el.style.position = 'fixed';
    el.style.inset = '0';
    el.style.zIndex = '1000';
    el.style.pointerEvents = 'none';
    markTransient(el);
    document.body.appendChild(el);
    this.element = el;
  }

  listen<E extends Event>(
    target: EventTarget,
    event: string,
    handler: (e: E) => void,
    capture = false,
  ): void {
    this.listeners.push(listen<E>(target, event, handler, capture));
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    for (const r of this.listeners) detachListener(r);
    this.listeners.length = 0;
    this.element.remove();
  }
}

export function makePopupBlanket(): PopupBlanket {
  return new PopupBlanket();
}

function windowBounds(): Rect {
  return { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight };
}

/** Places an element (fixed) against an anchor rectangle, within the bounds (the window by default). */
export function positionPopup(
  element: HTMLElement,
  anchor: Rect,
  placement: PopupPlacement = 'below',
  margin = 5,
  flip = false,
  bounds: Rect = windowBounds(),
): void {
  const s = element.style;
  s.maxHeight = 'none';
  s.maxWidth = 'none';
  s.overflowX = '';
  s.overflowY = '';
  const natural = element.getBoundingClientRect();
  const place = placePopup(
    natural.width,
    natural.height,
    anchor,
    placement,
    margin,
    flip,
    bounds,
  );
  s.left = `${place.x}px`;
  s.top = `${place.y}px`;
  s.maxHeight = place.maxHeight !== undefined ? `${place.maxHeight}px` : '';
  s.maxWidth = place.maxWidth !== undefined ? `${place.maxWidth}px` : '';
  s.overflowY = element.scrollHeight > element.clientHeight + 1 ? 'auto' : 'hidden';
  s.overflowX = element.scrollWidth > element.clientWidth + 1 ? 'auto' : 'hidden';
}

/** The y to open at below or above the anchor, and that region as bounds. */
export function popupSpaceBelowOrAbove(anchor: Rect): { y: number; bounds: Rect } {
  const r = spaceBelowOrAbove(anchor, window.innerWidth, window.innerHeight);
  return { y: r.y, bounds: r.bounds };
}

export interface ShownPopup {
  blanket: PopupBlanket;
  close(reason?: PopupCloseReason): void;
  reposition(): void;
}

/** Shows an element as a popup at an anchor; outside presses and Escape close it. */
export function showPopup(
  anchor: Rect,
  element: HTMLElement,
  placement: PopupPlacement = 'below',
  onClose?: (reason: PopupCloseReason) => void,
  onShown?: () => void,
  dense = false,
): ShownPopup {
  const blanket = makePopupBlanket();
  element.classList.add('popup-menu');
  if (dense) element.classList.add('dense');
  const s = element.style;
  s.position = 'fixed';
  s.left = `${anchor.left}px`;
  s.top = `${anchor.top}px`;
  s.zIndex = '1001';
  s.pointerEvents = 'auto';
  blanket.element.appendChild(element);
  const reposition = (): void => positionPopup(element, anchor, placement, 5, true);
  reposition();
  let closed = false;
  const close = (reason: PopupCloseReason = 'outside'): void => {
    if (closed) return;
    closed = true;
    blanket.destroy();
    onClose?.(reason);
  };
  blanket.listen<PointerEvent>(
    document,
    'pointerdown',
    (e) => {
      if (!element.contains(e.target as Node)) close('outside');
    },
    true,
  );
  blanket.listen<KeyboardEvent>(document, 'keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    close('escape');
  });
  onShown?.();
  return { blanket, close, reposition };
}

/** A popup at a point (a 1 x 1 anchor, below); clicks inside do not propagate. */
export function showPopupAt(
  x: number,
  y: number,
  element: HTMLElement,
  onClose?: (reason: PopupCloseReason) => void,
): ShownPopup {
  element.addEventListener('click', (e) => e.stopPropagation());
  return showPopup({ left: x, top: y, width: 1, height: 1 }, element, 'below', onClose);
}

// Shortcut display ----------------------------------------------------------------

/** "ctrl+shift+z" as "Ctrl+Shift+Z" (on macOS "⌃⇧Z"). */
export function shortcutDisplayText(shortcut: string): string {
  return formatShortcut(shortcut);
}

// Popup menus -------------------------------------------------------------------

export interface PopupMenuOptions {
  dense?: boolean;
  onClose?: (reason: PopupCloseReason) => void;
  /** Answers true when it handled the choice (the entry's action is then skipped). */
  onSelect?: (id: string) => boolean | void;
  onArrowRight?: () => void;
  onArrowLeft?: () => void;
  startInFocusMode?: boolean;
}

interface MenuLevel {
  element: HTMLElement;
  opener: HTMLElement | undefined;
  entries: MenuEntry[];
  entryElements: HTMLElement[];
  openChild: HTMLElement | undefined;
}

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock']);

export class PopupMenu {
  readonly options: PopupMenuOptions;
  blanket: PopupBlanket | undefined;
  bounds: Rect | undefined;
  readonly levels: MenuLevel[] = [];
  focusMode = false;

  constructor(options: PopupMenuOptions = {}) {
    this.options = options;
  }

  isOpen(): boolean {
    return this.levels.length > 0;
  }

  open(x: number, y: number, entries: MenuEntry[], bounds?: Rect): void {
    if (this.isOpen()) this.closeLevels(0);
    this.bounds = bounds;
    this.focusMode = this.options.startInFocusMode === true;
    if (!this.blanket || this.blanket.destroyed) {
      const blanket = makePopupBlanket();
      this.blanket = blanket;
      blanket.listen<PointerEvent>(
        document,
        'pointerdown',
        (e) => {
          const t = e.target as Node;
          if (!this.levels.some((l) => l.element.contains(t))) this.close('outside');
        },
        true,
      );
      blanket.listen<KeyboardEvent>(document, 'keydown', (e) => this.onKey(e), true);
    }
    const level = this.buildLevel(entries, undefined);
    level.element.style.left = `${x}px`;
    level.element.style.top = `${y}px`;
    this.levels.push(level);
    positionPopup(
      level.element,
      { left: x, top: y, width: 0, height: 0 },
      'below',
      5,
      true,
      bounds ?? windowBounds(),
    );
    if (this.focusMode) this.focusEntry(level, this.firstSelectable(level, 0, 1));
  }

  close(reason: PopupCloseReason = 'outside'): void {
    if (!this.isOpen() && !this.blanket) return;
    this.closeLevels(0);
    this.blanket?.destroy();
    this.blanket = undefined;
    this.options.onClose?.(reason);
  }

  private closeLevels(from: number): void {
    while (this.levels.length > from) {
      const level = this.levels.pop()!;
      level.opener?.classList.remove('selected');
      level.element.remove();
    }
    const parent = this.levels[from - 1];
    if (parent) parent.openChild = undefined;
  }

  private buildLevel(entries: MenuEntry[], opener: HTMLElement | undefined): MenuLevel {
    const el = buildElement('div', { class: 'popup-menu', role: 'menu' });
    if (this.options.dense) el.classList.add('dense');
    el.style.position = 'fixed';
    el.style.zIndex = '1001';
    el.style.pointerEvents = 'auto';
    const withIcons = entries.some((e) => e.icon || e.imageUrl);
    const withChecks = entries.some((e) => e.isChecked);
    const level: MenuLevel = { element: el, opener, entries, entryElements: [], openChild: undefined };
    for (const entry of entries) {
      const row = buildElement('div', { class: 'popup-menu-entry' });
      if (isSeparator(entry)) {
        row.className = 'popup-menu-entry separator';
        row.setAttribute('role', 'separator');
      } else {
        const selectable = isMenuEntrySelectable(entry);
        if (!selectable) row.classList.add('disabled');
        row.id = entry.id;
        if (entry.isChecked) {
          const checked = entry.isChecked() === true;
          row.setAttribute('role', 'menuitemcheckbox');
          row.setAttribute('aria-checked', checked ? 'true' : 'false');
        } else row.setAttribute('role', 'menuitem');
        if (!selectable) row.setAttribute('aria-disabled', 'true');
        row.setAttribute('tabindex', selectable ? '0' : '-1');
        if (withChecks) {
          const cell = buildElement('span', { class: 'icon small space-right' });
          if (entry.isChecked?.() === true) {
            const svg = renderIcon(builtinIcon('tick'));
            if (svg) cell.appendChild(svg);
          }
          row.appendChild(cell);
        }
        if (withIcons) {
          const cell = buildElement('span', { class: 'icon small space-right' });
          if (entry.icon) {
            const svg = renderIcon(entry.icon);
            if (svg) cell.appendChild(svg);
          } else if (entry.imageUrl) {
            const img = buildElement('img', { src: entry.imageUrl, width: 32, height: 32, alt: '' });
            cell.appendChild(img);
          }
          row.appendChild(cell);
        }
        const title = buildElement('span', {
          class: 'no-select',
          title: entry.hint,
          'data-translation-namespace': entry.translationNamespace,
          'data-translation-prefix': entry.translationPrefix,
          'data-translation-key': entry.translationKey,
        });
        title.textContent = translatedTitle(entry);
        row.appendChild(title);
        if (entry.shortcut) {
          const hint = buildElement('span', { class: 'no-select key-hint' });
          hint.textContent = shortcutDisplayText(entry.shortcut);
          row.appendChild(hint);
        }
        if (entry.children) {
          row.setAttribute('aria-haspopup', 'menu');
          const arrow = buildElement('span', { class: 'icon small right' });
          const svg = renderIcon(builtinIcon('arrowRight'));
          if (svg) arrow.appendChild(svg);
          row.appendChild(arrow);
        }
        row.addEventListener('click', (e) => {
          e.stopPropagation();
          if (isMenuEntrySelectable(entry)) this.choose(level, row, entry);
        });
      }
      level.entryElements.push(row);
      el.appendChild(row);
    }
    this.blanket!.element.appendChild(el);
    return level;
  }

  private choose(level: MenuLevel, row: HTMLElement, entry: MenuEntry): void {
    if (entry.children) {
      this.openSubmenu(level, row, entry);
      return;
    }
    this.closeLevels(1);
    restoreFocus(focusLayers(), this.levels[0]?.element);
    const handled = this.options.onSelect?.(entry.id) === true;
    if (!handled) entry.action?.(entry.id);
    this.close('done');
  }

  private openSubmenu(level: MenuLevel, row: HTMLElement, entry: MenuEntry): void {
    const depth = this.levels.indexOf(level);
    this.closeLevels(depth + 1);
    level.openChild?.classList.remove('selected');
    row.classList.add('selected');
    level.openChild = row;
    const child = this.buildLevel(entry.children!, row);
    const r = row.getBoundingClientRect();
    child.element.style.left = `${r.right}px`;
    child.element.style.top = `${r.top}px`;
    this.levels.push(child);
    positionPopup(
      child.element,
      { left: r.left, top: r.top, width: r.width, height: r.height },
      'right',
      5,
      false,
      this.bounds ?? windowBounds(),
    );
    if (this.focusMode) this.focusEntry(child, this.firstSelectable(child, 0, 1));
  }

  private firstSelectable(level: MenuLevel, from: number, dir: 1 | -1): number {
    const n = level.entries.length;
    for (let k = 0; k < n; k++) {
      const i = (((from + dir * k) % n) + n) % n;
      if (isMenuEntrySelectable(level.entries[i]!)) return i;
    }
    return -1;
  }

  private focusEntry(level: MenuLevel, index: number): void {
    if (index >= 0) level.entryElements[index]?.focus({ preventScroll: false });
  }

  private focusedIndex(level: MenuLevel): number {
    const active = document.activeElement;
    return level.entryElements.findIndex((e) => e === active);
  }

  private onKey(e: KeyboardEvent): void {
    if (!this.isOpen()) return;
    if (MODIFIER_KEYS.has(e.key)) return;
    const level = this.levels[this.levels.length - 1]!;
    if (!this.focusMode) {
      this.focusMode = true;
      if (this.focusedIndex(level) < 0 && e.key !== 'ArrowUp' && e.key !== 'ArrowDown')
        this.focusEntry(level, this.firstSelectable(level, 0, 1));
    }
    const index = this.focusedIndex(level);
    const entry = index >= 0 ? level.entries[index] : undefined;
    switch (e.key) {
      case 'Escape':
        e.preventDefault();
        e.stopPropagation();
        this.close('escape');
        restoreFocus(focusLayers(), undefined);
        return;
      case 'ArrowRight':
        e.preventDefault();
        if (entry && entry.children && isMenuEntrySelectable(entry))
          this.openSubmenu(level, level.entryElements[index]!, entry);
        else if (this.levels.length === 1) this.options.onArrowRight?.();
        return;
      case 'ArrowLeft': {
        e.preventDefault();
        if (this.levels.length > 1) {
          const opener = level.opener;
          this.closeLevels(this.levels.length - 1);
          opener?.focus();
        } else this.options.onArrowLeft?.();
        return;
      }
      case 'ArrowDown':
        e.preventDefault();
        this.focusEntry(level, this.firstSelectable(level, index < 0 ? 0 : index + 1, 1));
        return;
      case 'ArrowUp':
        e.preventDefault();
        this.focusEntry(
          level,
          this.firstSelectable(level, index < 0 ? level.entries.length - 1 : index - 1, -1),
        );
        return;
      case 'Enter':
      case ' ':
        e.preventDefault();
        if (index >= 0) level.entryElements[index]!.click();
        return;
    }
  }
}

function translatedTitle(entry: MenuEntry): string {
  if (!entry.translationNamespace || !entry.translationKey) return entry.title;
  const key = entry.translationPrefix
    ? `${entry.translationPrefix}/${entry.translationKey}`
    : entry.translationKey;
  return lookupTranslation(currentTranslationService(), entry.translationNamespace, key, entry.title);
}
