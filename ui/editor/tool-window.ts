// Floating tool windows on the page: a title bar with a close button and a
// content container, or in panel form only the container. A window may
// remember its position and its size (as shares of the browser window) in
// hidden settings; every placement is clamped so that a window stays
// reachable after the browser window shrank.

import { buildElement } from '../foundation/dom';
import { focusLayers, popFocusLayer, pushFocusLayer, type FocusLayer } from '../foundation/focus';
import { appSettings, declareIntegerSetting, type SettingsRegistry } from '../foundation/settings';
import { iconWidget } from '../toolkit/buttons';
import type { IconSource } from '../foundation/dom';
import { Widget } from '../toolkit/widget';

export interface Size {
  width: number;
  height: number;
}

/** The remembered position as a window opens: at most 50 px from the right and bottom edges, never negative. */
export function clampOpenPosition(left: number, top: number, screen: Size): { left: number; top: number } {
  return { left: Math.max(0, Math.min(left, screen.width - 50)), top: Math.max(0, Math.min(top, screen.height - 50)) };
}

/** A window being moved: 40 px of it stay on the left, 20 px on the right, its title below the top and 20 px above the bottom. */
export function clampMovePosition(left: number, top: number, width: number, screen: Size): { left: number; top: number } {
  return {
    left: Math.max(-(width - 40), Math.min(left, screen.width - 20)),
    top: Math.max(0, Math.min(top, screen.height - 20)),
  };
}

/** A size being dragged: 40 .. 95 % of the browser window. */
export function clampResize(size: Size, screen: Size): Size {
  const c = (v: number, of: number) => Math.max(0.4 * of, Math.min(0.95 * of, v));
  return { width: c(size.width, screen.width), height: c(size.height, screen.height) };
}

/** A size as a share of the window, per mille, rounded. */
export function sizeShare(size: number, of: number): number {
  return of > 0 ? Math.round((size / of) * 1000) : 0;
}

/** The size of a remembered share (at most 0.95 of the window); null when none is remembered. */
export function sizeOfShare(share: number, of: number): number | null {
  if (!(share > 0)) return null;
  return Math.min(share / 1000, 0.95) * of;
}

/** The cursor at a point of a window: resize zones along the right and bottom edges, "move" over a panel's container. */
export function toolWindowCursor(x: number, y: number, size: Size, touch: boolean, panelForm: boolean): string {
  const zone = touch ? 20 : 8;
  const right = x >= size.width - zone && x <= size.width;
  const bottom = y >= size.height - zone && y <= size.height;
  if (right && bottom) return 'nwse-resize';
  if (right) return 'ew-resize';
  if (bottom) return 'ns-resize';
  return panelForm ? 'move' : 'default';
}

/** The settings a window's remembered place lives in. */
export interface WindowMemory {
  registry: SettingsRegistry;
  prefix: string;
  size: boolean;
}

function declareHidden(registry: SettingsRegistry, id: string, value: number): void {
  if (registry.options.has(id)) return;
  declareIntegerSetting(registry, id, undefined, undefined, undefined, value).setHidden(true);
}

const openWindows = new Set<ToolWindow>();
let settingsSaver: ((registry: SettingsRegistry) => void) | null = null;

/** How the settings are saved when a closing window's remembered place changed (the platform's save). */
export function setToolWindowSettingsSaver(saver: ((registry: SettingsRegistry) => void) | null): void {
  settingsSaver = saver;
}
let escapeLayer: FocusLayer | null = null;
let outsideListener: ((e: PointerEvent) => void) | null = null;

export class ToolWindow extends Widget {
  readonly panelForm: boolean;
  title = '';
  titleIcon: IconSource | string | null = null;
  content: Widget | HTMLElement | null = null;
  position: { left: number; top: number } | null = null;
  memory: WindowMemory | null = null;
  raised = false;
  focused = false;
  scrollable = true;
  requestedWidth: number | null = null;
  requestedHeight: number | null = null;
  readonly titleButtons: HTMLElement[] = [];
  private closeCallback: (() => void) | null = null;
  openCallback: (() => void) | null = null;
  private titleBar: HTMLElement | null = null;
  private body: HTMLElement | null = null;
  private changed = false;
  private resizeListener: (() => void) | null = null;
  /** The optimizeForTouch setting (wider resize zones). */
  touch = false;

  constructor(panelForm = false) {
    super();
    this.panelForm = panelForm;
    this.cssClasses.push('tool-window');
    if (panelForm) this.cssClasses.push('action-panel');
  }

  private screen(): Size {
    const w = this.getElement().ownerDocument.defaultView;
    return { width: w?.innerWidth ?? 0, height: w?.innerHeight ?? 0 };
  }

  setOnClose(callback: (() => void) | null): this {
    this.closeCallback = callback;
    return this;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.style.position = 'fixed';
    c.style.zIndex = this.raised ? '200' : '50';
    if (!this.panelForm) {
      const bar = buildElement('div', { class: 'title' });
      const text = buildElement('span', { class: 'title-text' });
      text.textContent = this.title;
      const close = buildElement('button', { class: 'close', type: 'button' });
      close.textContent = 'x';
      close.addEventListener('click', () => this.close());
      if (this.titleIcon) bar.append(iconWidget(this.titleIcon, 'small').getElement());
      bar.append(text, ...this.titleButtons, close);
      bar.addEventListener('pointerdown', (e) => {
        if ((e.target as Element).closest('button')) return;
        this.beginMove(e);
      });
      c.appendChild(bar);
      this.titleBar = bar;
    }
    const body = buildElement('div', { class: this.scrollable ? 'scrollable' : 'not-scrollable' });
    body.style.padding = '5px';
    if (this.content) body.appendChild(this.content instanceof Widget ? this.content.getElement() : this.content);
    c.appendChild(body);
    this.body = body;
    c.addEventListener('pointermove', (e) => {
      const r = c.getBoundingClientRect();
      const cursor = toolWindowCursor(e.clientX - r.left, e.clientY - r.top, r, this.touch, this.panelForm);
      c.style.cursor = this.panelForm && e.target !== body && cursor === 'move' ? 'default' : cursor;
    });
    c.addEventListener('pointerdown', (e) => {
      if (!this.panelForm) this.focusWindow();
      const r = c.getBoundingClientRect();
      const cursor = toolWindowCursor(e.clientX - r.left, e.clientY - r.top, r, this.touch, this.panelForm);
      if (cursor.endsWith('resize')) this.beginResize(e, cursor);
      else if (this.panelForm && e.target === body) this.beginMove(e);
    });
  }

  /** Opens the window with its content; the remembered place and size are applied clamped to the window. */
  open(title: string, content: Widget | HTMLElement, titleIcon?: IconSource | string, scrollable = true): this {
    this.title = title;
    this.titleIcon = titleIcon ?? null;
    this.content = content;
    this.scrollable = scrollable;
    this.refresh();
    const el = this.getElement();
    el.ownerDocument.body.appendChild(el);
    openWindows.add(this);
    const screen = this.screen();
    if (this.position) {
      const p = clampOpenPosition(this.position.left, this.position.top, screen);
      el.style.left = p.left + 'px';
      el.style.top = p.top + 'px';
    }
    if (this.requestedWidth !== null) el.style.width = this.requestedWidth + 'px';
    if (this.requestedHeight !== null) el.style.height = this.requestedHeight + 'px';
    this.applyShares();
    if (this.memory?.size) {
      this.resizeListener = () => this.applyShares();
      el.ownerDocument.defaultView?.addEventListener('resize', this.resizeListener);
    }
    setTimeout(() => {
      if (this.destroyed) return;
      if (this.requestedHeight === null && !this.sharesOf()) el.style.height = el.getBoundingClientRect().height + 'px';
      if (this.content instanceof Widget) this.content.resize();
      this.openCallback?.();
    }, 0);
    return this;
  }

  private sharesOf(): { width: number; height: number } | null {
    const m = this.memory;
    if (!m?.size) return null;
    const width = m.registry.getIntegerValue(m.prefix + 'WidthShare');
    const height = m.registry.getIntegerValue(m.prefix + 'HeightShare');
    return width > 0 || height > 0 ? { width, height } : null;
  }

  private applyShares(): void {
    const shares = this.sharesOf();
    if (!shares) return;
    const screen = this.screen();
    const el = this.getElement();
    const w = sizeOfShare(shares.width, screen.width);
    const h = sizeOfShare(shares.height, screen.height);
    if (w !== null) el.style.width = w + 'px';
    if (h !== null) el.style.height = h + 'px';
  }

  private drag(e: PointerEvent, step: (dx: number, dy: number) => void, end: () => void): void {
    e.preventDefault();
    const doc = this.getElement().ownerDocument;
    const x0 = e.clientX,
      y0 = e.clientY;
    const move = (m: PointerEvent) => step(m.clientX - x0, m.clientY - y0);
    const up = () => {
      doc.removeEventListener('pointermove', move);
      doc.removeEventListener('pointerup', up);
      doc.removeEventListener('pointercancel', up);
      end();
    };
    doc.addEventListener('pointermove', move);
    doc.addEventListener('pointerup', up);
    doc.addEventListener('pointercancel', up);
  }

  private beginMove(e: PointerEvent): void {
    const el = this.getElement();
    const r = el.getBoundingClientRect();
    this.bringToFront();
    this.drag(
      e,
      (dx, dy) => this.move(r.left + dx, r.top + dy),
      () => this.storePosition(),
    );
  }

  private beginResize(e: PointerEvent, cursor: string): void {
    const el = this.getElement();
    const r = el.getBoundingClientRect();
    this.drag(
      e,
      (dx, dy) => {
        const s = clampResize({ width: r.width + (cursor === 'ns-resize' ? 0 : dx), height: r.height + (cursor === 'ew-resize' ? 0 : dy) }, this.screen());
        if (cursor !== 'ns-resize') el.style.width = s.width + 'px';
        if (cursor !== 'ew-resize') el.style.height = s.height + 'px';
        if (this.content instanceof Widget) this.content.resize();
      },
      () => {
        const m = this.memory;
        if (!m?.size) return;
        const now = el.getBoundingClientRect();
        const screen = this.screen();
        m.registry.setIntegerValue(m.prefix + 'WidthShare', sizeShare(now.width, screen.width));
        m.registry.setIntegerValue(m.prefix + 'HeightShare', sizeShare(now.height, screen.height));
        this.changed = true;
      },
    );
  }

  /** Moves the window (clamped as a move by the user is). */
  move(x: number, y: number): this {
    const el = this.getElement();
    const p = clampMovePosition(x, y, el.getBoundingClientRect().width, this.screen());
    el.style.left = p.left + 'px';
    el.style.top = p.top + 'px';
    return this;
  }
  setWidth(px: number): this {
    this.requestedWidth = px;
    if (this.container) this.container.style.width = px + 'px';
    return this;
  }
  setHeight(px: number): this {
    this.requestedHeight = px;
    if (this.container) this.container.style.height = px + 'px';
    return this;
  }
  override resize(): void {
    if (this.content instanceof Widget) this.content.resize();
  }
  setRaised(flag: boolean): this {
    this.raised = flag;
    if (this.container) this.container.style.zIndex = flag ? '200' : '50';
    return this;
  }
  private bringToFront(): void {
    const el = this.getElement();
    el.parentElement?.appendChild(el);
  }

  /** The height of the content as it lays itself out, plus 20 px. */
  fitHeight(): this {
    if (!this.body) return this;
    const copy = this.body.cloneNode(true) as HTMLElement;
    copy.style.cssText += ';position:absolute;visibility:hidden;height:auto;';
    copy.style.width = this.body.getBoundingClientRect().width + 'px';
    this.getElement().ownerDocument.body.appendChild(copy);
    const h = copy.getBoundingClientRect().height;
    copy.remove();
    return this.setHeight(h + 20);
  }

  override focus(): void {
    this.focusWindow();
  }

  private focusWindow(): void {
    const anyFocused = [...openWindows].some((w) => w.focused);
    for (const w of openWindows) w.setFocused(w === this);
    if (!anyFocused) installEscapeLayer();
  }

  unfocus(): void {
    this.setFocused(false);
  }

  private setFocused(flag: boolean): void {
    this.focused = flag;
    this.titleBar?.classList.toggle('focused', flag);
  }

  private storePosition(): void {
    const m = this.memory;
    if (!m) return;
    const r = this.getElement().getBoundingClientRect();
    const left = Math.round(r.left),
      top = Math.round(r.top);
    if (m.registry.getIntegerValue(m.prefix + 'Left') !== left || m.registry.getIntegerValue(m.prefix + 'Top') !== top) {
      m.registry.setIntegerValue(m.prefix + 'Left', left);
      m.registry.setIntegerValue(m.prefix + 'Top', top);
      this.changed = true;
    }
    this.position = { left, top };
  }

  /** Stores the place, destroys the content, removes the window and calls the close callback. */
  close(): void {
    if (!openWindows.has(this)) return;
    this.storePosition();
    if (this.changed && this.memory) {
      this.memory.registry.markModified();
      settingsSaver?.(this.memory.registry);
      this.changed = false;
    }
    if (this.content instanceof Widget) this.content.destroy();
    const el = this.getElement();
    if (this.resizeListener) el.ownerDocument.defaultView?.removeEventListener('resize', this.resizeListener);
    el.remove();
    openWindows.delete(this);
    const wasFocused = this.focused;
    this.focused = false;
    if (wasFocused && ![...openWindows].some((w) => w.focused)) removeEscapeLayer();
    this.closeCallback?.();
  }

  override destroy(): void {
    this.close();
    super.destroy();
  }
}

function installEscapeLayer(): void {
  if (escapeLayer) return;
  escapeLayer = pushFocusLayer(false);
  const stack = focusLayers();
  stack.listenInTopLayer<KeyboardEvent>('keydown', (e) => {
    if (e.key !== 'Escape') return;
    const w = [...openWindows].find((x) => x.focused);
    if (!w) return;
    e.preventDefault();
    w.close();
  });
  outsideListener = (e: PointerEvent) => {
    const target = e.target as Element | null;
    if (target && [...openWindows].some((w) => !w.panelForm && w.getElement().contains(target))) return;
    for (const w of openWindows) w.unfocus();
    removeEscapeLayer();
  };
  stack.doc.addEventListener('pointerdown', outsideListener, true);
}

function removeEscapeLayer(): void {
  const stack = focusLayers();
  if (outsideListener) stack.doc.removeEventListener('pointerdown', outsideListener, true);
  outsideListener = null;
  if (escapeLayer) {
    if (stack.layers[stack.layers.length - 1] === escapeLayer) popFocusLayer(stack);
    else stack.removeLayer(escapeLayer);
  }
  escapeLayer = null;
}

/**
 * Declares the hidden settings prefix + "Left" and "Top" (defaults from the
 * given place, else 0) and gives the window the remembered place.
 */
export function rememberWindowPosition(window: ToolWindow, prefix: string, defaults: { left: number; top: number } | null = null, registry: SettingsRegistry = appSettings): void {
  declareHidden(registry, prefix + 'Left', defaults?.left ?? 0);
  declareHidden(registry, prefix + 'Top', defaults?.top ?? 0);
  window.memory = { registry, prefix, size: window.memory?.size ?? false };
  window.position = { left: registry.getIntegerValue(prefix + 'Left'), top: registry.getIntegerValue(prefix + 'Top') };
}

/** Declares prefix + "WidthShare" and "HeightShare" (hidden, 0: not set); the window's size follows them. */
export function rememberWindowSize(window: ToolWindow, prefix?: string, registry?: SettingsRegistry): void {
  const p = prefix ?? window.memory?.prefix;
  const r = registry ?? window.memory?.registry ?? appSettings;
  if (!p) throw new Error('rememberWindowSize needs the key prefix of rememberWindowPosition');
  declareHidden(r, p + 'WidthShare', 0);
  declareHidden(r, p + 'HeightShare', 0);
  window.memory = { registry: r, prefix: p, size: true };
}
