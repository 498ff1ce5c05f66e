// The input overlay on the page: boxes for the keyboard, the mouse, the trackpad and touches,
// fed by listeners that see every input before the page's own handlers do. For recording
// tutorials: what the presenter presses is shown at the window's edge and fades away after.

import { clickLabel, type TargetElement } from './click-target';
import { addTranslations, applyConfig, defaultConfig, type InputOverlayConfig } from './config';
import { KeyboardState } from './keyboard';
import { lookUpLabel, normalizeLanguage, touchGestureLabel, type LabelKey, type LabelOverrides } from './labels';
import { classifyWheel, isOverlayPosition, LONG_PRESS_MS, mouseButtonName, MouseClicks, nextPosition, placementOf, type OverlayPosition } from './pointer';

const STYLE_ID = 'input-overlay-style';
/** Key up: the box may fade this long after, once nothing is held. */
const KEY_UP_SETTLE_MS = 50;
const WHEEL_LIT_MS = 200;
const TRACKPAD_IDLE_MS = 300;
const CLICK_LABEL_STAYS_MS = 1000;
const BADGE_STAYS_MS = 800;
const PART_FADE_MS = 300;

const CSS = `
.input-overlay {
  position: fixed;
  z-index: 100000;
  pointer-events: none;
  display: flex;
  flex-direction: column;
  align-items: center;
  gap: 10px;
  font: 15px/1.2 system-ui, sans-serif;
  user-select: none;
}
.input-overlay-handle {
  pointer-events: auto;
  width: 48px;
  height: 8px;
  border-radius: 4px;
  background: rgba(0, 0, 0, 0.35);
  cursor: move;
}
.input-overlay-box {
  display: flex;
  align-items: center;
  gap: 8px;
  background: rgba(0, 0, 0, 0.75);
  border-radius: 10px;
  padding: 12px 16px;
  color: #fff;
  white-space: nowrap;
}
.input-overlay-key {
  min-width: 1.2em;
  padding: 4px 10px;
  border: 1px solid rgba(255, 255, 255, 0.55);
  border-radius: 6px;
  text-align: center;
  transition: opacity 300ms;
}
.input-overlay-key.held { background: rgba(255, 255, 255, 0.28); }
.input-overlay-key.fading { opacity: 0.35; }
.input-overlay-mouse-body {
  position: relative;
  display: flex;
  width: 40px;
  height: 58px;
  border: 2px solid #fff;
  border-radius: 20px 20px 18px 18px;
  overflow: hidden;
}
.input-overlay-button { flex: 1; height: 24px; border-bottom: 2px solid #fff; }
.input-overlay-button[data-button="middle"] {
  flex: 0 0 10px;
  display: flex;
  flex-direction: column;
  align-items: center;
  font-size: 8px;
  line-height: 12px;
  border-left: 2px solid #fff;
  border-right: 2px solid #fff;
}
.input-overlay-button.pressed { background: #4da3ff; }
.input-overlay-wheel { opacity: 0.3; }
.input-overlay-wheel.lit { opacity: 1; color: #4da3ff; }
.input-overlay-badge, .input-overlay-click-label { transition: opacity 300ms; }
.input-overlay-badge { font-weight: bold; }
.input-overlay-badge:empty, .input-overlay-click-label:empty { display: none; }
.input-overlay-trackpad-symbol { font-size: 20px; }
.input-overlay-touch-point {
  display: inline-flex;
  align-items: center;
  justify-content: center;
  width: 24px;
  height: 24px;
  border: 2px solid #fff;
  border-radius: 50%;
  font-size: 12px;
}
.input-overlay-touches { display: flex; gap: 4px; }
`;

/** The page the overlay lives on (the window, or a stand-in with the same members). */
export type OverlayWindow = Window & typeof globalThis;

/** Named timers: setting one again replaces it; all end with the overlay. */
class Timers {
  private readonly ids = new Map<string, number>();
  constructor(private readonly win: OverlayWindow) {}

  set(name: string, ms: number, fn: () => void): void {
    this.cancel(name);
    this.ids.set(
      name,
      this.win.setTimeout(() => {
        this.ids.delete(name);
        fn();
      }, Math.max(0, ms)),
    );
  }

  has(name: string): boolean {
    return this.ids.has(name);
  }

  cancel(name: string): void {
    const id = this.ids.get(name);
    if (id === undefined) return;
    this.win.clearTimeout(id);
    this.ids.delete(name);
  }

  clear(): void {
    for (const id of this.ids.values()) this.win.clearTimeout(id);
    this.ids.clear();
  }
}

/** A part that shows, waits and fades out: a device box, a badge, the click label. */
class Fader {
  constructor(
    private readonly el: HTMLElement,
    private readonly timers: Timers,
    private readonly name: string,
    private readonly hide: () => void,
    private readonly onHidden: () => void = () => {},
  ) {}

  show(): void {
    this.timers.cancel(this.name);
    this.el.style.transition = 'none';
    this.el.style.opacity = '1';
  }

  /** Waits `delay`, then fades for `duration` and hides the part. */
  fade(delay: number, duration: number): void {
    this.timers.set(this.name, delay, () => {
      this.el.style.transition = `opacity ${duration}ms`;
      this.el.style.opacity = '0';
      this.timers.set(this.name, duration, () => {
        this.hide();
        this.onHidden();
      });
    });
  }
}

interface Parts {
  readonly style: HTMLStyleElement;
  readonly container: HTMLDivElement;
  readonly handle: HTMLDivElement;
  readonly keyboard: HTMLDivElement;
  readonly mouse: HTMLDivElement;
  readonly buttons: Record<'left' | 'middle' | 'right', HTMLElement>;
  readonly wheelUp: HTMLElement;
  readonly wheelDown: HTMLElement;
  readonly badge: HTMLElement;
  readonly clickLabel: HTMLElement;
  readonly trackpad: HTMLDivElement;
  readonly trackpadSymbol: HTMLElement;
  readonly trackpadLabel: HTMLElement;
  readonly touch: HTMLDivElement;
  readonly touches: HTMLElement;
  readonly touchLabel: HTMLElement;
}

export function isMacPlatform(nav: Pick<Navigator, 'platform' | 'userAgent'> | undefined): boolean {
  return /Mac|iPhone|iPad/.test(nav?.platform || nav?.userAgent || '');
}

export class InputOverlay {
  readonly config: InputOverlayConfig;
  private parts: Parts | null = null;
  private readonly timers: Timers;
  private readonly keys: KeyboardState;
  private readonly mouse = new MouseClicks();
  private faders: Record<'keyboard' | 'mouse' | 'trackpad' | 'touch' | 'badge' | 'clickLabel', Fader> | null = null;
  /** Set once the handle moved the container to a place of its own. */
  private dragged = false;
  /** The badge shown waits for the release before it fades ("Drag", "Long"). */
  private badgeLasting = false;
  private readonly listeners: [EventTarget, string, EventListener, AddEventListenerOptions][];

  constructor(
    private readonly win: OverlayWindow,
    config?: Partial<InputOverlayConfig>,
  ) {
    this.config = applyConfig(defaultConfig(normalizeLanguage(win.navigator?.language ?? 'en') || 'en'), config);
    this.timers = new Timers(win);
    this.keys = new KeyboardState(isMacPlatform(win.navigator), () => this.label('space'));
    const on = <E extends Event>(type: string, handler: (e: E) => void, passive = false): [EventTarget, string, EventListener, AddEventListenerOptions] => [
      win,
      type,
      handler as EventListener,
      { capture: true, passive },
    ];
    this.listeners = [
      on<KeyboardEvent>('keydown', (e) => this.onKeyDown(e)),
      on<KeyboardEvent>('keyup', (e) => this.onKeyUp(e)),
      on<MouseEvent>('mousedown', (e) => this.onMouseDown(e)),
      on<MouseEvent>('mouseup', (e) => this.onMouseUp(e)),
      on<MouseEvent>('mousemove', (e) => this.onMouseMove(e)),
      on<WheelEvent>('wheel', (e) => this.onWheel(e), true),
      on<TouchEvent>('touchstart', (e) => this.onTouch(e), true),
      on<TouchEvent>('touchend', (e) => this.onTouch(e), true),
      on<TouchEvent>('touchcancel', (e) => this.onTouch(e), true),
      on<FocusEvent>('blur', (e) => this.onBlur(e)),
    ];
  }

  label(key: LabelKey): string {
    return lookUpLabel(this.config, key);
  }

  isInstalled(): boolean {
    return this.parts !== null;
  }

  /** The container on the page while installed. */
  element(): HTMLElement | null {
    return this.parts?.container ?? null;
  }

  configure(config: Partial<InputOverlayConfig> | undefined): void {
    applyConfig(this.config, config);
    this.refresh();
  }

  install(): void {
    if (this.parts) return;
    const doc = this.win.document;
    const parts = buildParts(doc);
    doc.head.appendChild(parts.style);
    doc.body.appendChild(parts.container);
    this.parts = parts;
    const hideBox = (el: HTMLElement) => () => (el.style.display = 'none');
    this.faders = {
      keyboard: new Fader(parts.keyboard, this.timers, 'fade keyboard', hideBox(parts.keyboard), () => this.keys.clearReleased()),
      mouse: new Fader(parts.mouse, this.timers, 'fade mouse', hideBox(parts.mouse)),
      trackpad: new Fader(parts.trackpad, this.timers, 'fade trackpad', hideBox(parts.trackpad)),
      touch: new Fader(parts.touch, this.timers, 'fade touch', hideBox(parts.touch)),
      badge: new Fader(parts.badge, this.timers, 'fade badge', () => (parts.badge.textContent = '')),
      clickLabel: new Fader(parts.clickLabel, this.timers, 'fade click label', () => (parts.clickLabel.textContent = '')),
    };
    parts.handle.addEventListener('mousedown', this.onHandleDown);
    for (const [target, type, handler, options] of this.listeners) target.addEventListener(type, handler, options);
    this.dragged = false;
    this.refresh();
  }

  uninstall(): void {
    const parts = this.parts;
    if (!parts) return;
    for (const [target, type, handler, options] of this.listeners) target.removeEventListener(type, handler, options);
    this.endHandleDrag();
    this.timers.clear();
    parts.container.remove();
    parts.style.remove();
    this.parts = null;
    this.faders = null;
    this.keys.clear();
    this.mouse.clear();
  }

  setPosition(position: OverlayPosition): void {
    if (!isOverlayPosition(position)) return;
    this.config.position = position;
    this.dragged = false;
    this.place();
  }

  cyclePosition(): OverlayPosition {
    this.setPosition(nextPosition(this.config.position));
    return this.config.position;
  }

  setLanguage(code: string): void {
    this.configure({ language: code });
  }

  setStrings(strings: LabelOverrides): void {
    this.configure({ strings });
  }

  setTranslations(translations: Record<string, LabelOverrides>): void {
    addTranslations(this.config, translations);
    this.refresh();
  }

  /** Places the container and writes the labels that depend on the language. */
  private refresh(): void {
    const parts = this.parts;
    if (!parts) return;
    this.place();
    // The trackpad box speaks the language at rest; a gesture on show keeps its words a moment.
    if (!this.timers.has('trackpad idle')) this.trackpadIdle();
    this.renderKeys();
  }

  private place(): void {
    const c = this.parts?.container;
    if (!c || this.dragged) return;
    const p = placementOf(this.config.position, this.config.offset, this.config.scale);
    Object.assign(c.style, { top: p.top, bottom: p.bottom, left: p.left, right: p.right, transform: p.transform, transformOrigin: p.transformOrigin });
    c.dataset.position = this.config.position;
  }

  private now(): number {
    return this.win.performance.now();
  }

  // ------------------------------------------------------------------ keyboard

  private onKeyDown(e: KeyboardEvent): void {
    if (!this.config.showKeyboard || !this.parts || typeof e.key !== 'string') return;
    this.keys.keyDown(e.key, this.now(), e.repeat);
    this.timers.cancel('key up');
    this.showBox('keyboard');
    this.renderKeys();
  }

  private onKeyUp(e: KeyboardEvent): void {
    if (!this.config.showKeyboard || !this.parts || typeof e.key !== 'string') return;
    this.keys.keyUp(e.key, e, this.now());
    this.renderKeys();
    this.timers.set('key up', KEY_UP_SETTLE_MS, () => {
      if (!this.keys.anyHeld()) this.fadeBox('keyboard');
    });
  }

  private renderKeys(): void {
    const parts = this.parts;
    if (!parts) return;
    const now = this.now();
    const shown = this.keys.shown(now);
    parts.keyboard.replaceChildren(
      ...shown.map((k) => {
        const el = parts.keyboard.ownerDocument.createElement('span');
        el.className = 'input-overlay-key' + (k.held ? ' held' : '') + (k.fading ? ' fading' : '');
        el.textContent = k.label;
        return el;
      }),
    );
    const next = this.keys.nextChange(now);
    if (next === null) this.timers.cancel('keys');
    else this.timers.set('keys', next - now, () => this.renderKeys());
  }

  // ------------------------------------------------------------------ mouse

  /** Presses on the overlay's own handle move it; they are not input to show. */
  private ownEvent(e: MouseEvent): boolean {
    return this.handleDrag !== null || (e.target instanceof this.win.Node && !!this.parts?.container.contains(e.target));
  }

  private onMouseDown(e: MouseEvent): void {
    const name = mouseButtonName(e.button);
    const parts = this.parts;
    if (!this.config.showMouse || !parts || !name || this.ownEvent(e)) return;
    this.mouse.pressDown(e.button, e.clientX, e.clientY, this.now());
    parts.buttons[name].classList.add('pressed');
    this.showBox('mouse');
    this.timers.set('long press', LONG_PRESS_MS, () => {
      if (this.mouse.isLongPress(this.now())) this.showBadge(this.label('longPress'), true);
    });
    if (this.config.showClickTarget && isElement(e.target)) {
      const text = clickLabel(e.target, this.config.maxClickTargetLength);
      if (text) {
        parts.clickLabel.textContent = text;
        this.faders!.clickLabel.show();
      }
    }
  }

  private onMouseMove(e: MouseEvent): void {
    if (!this.config.showMouse || !this.parts || this.ownEvent(e)) return;
    if (this.mouse.move(e.clientX, e.clientY)) {
      this.timers.cancel('long press');
      this.showBadge(this.label('drag'), true);
    }
  }

  private onMouseUp(e: MouseEvent): void {
    const name = mouseButtonName(e.button);
    const parts = this.parts;
    if (!this.config.showMouse || !parts || !name || this.ownEvent(e)) return;
    const pressedAt = this.mouse.pressedAt();
    const kind = this.mouse.release(e.button, this.now());
    parts.buttons[name].classList.remove('pressed');
    this.timers.cancel('long press');
    if (kind === 'double') this.showBadge('2×', false);
    else if (this.badgeLasting) {
      this.badgeLasting = false;
      this.faders!.badge.fade(BADGE_STAYS_MS, PART_FADE_MS);
    }
    if (parts.clickLabel.textContent) this.faders!.clickLabel.fade(CLICK_LABEL_STAYS_MS, PART_FADE_MS);
    if (!this.mouse.anyDown()) {
      const shownFor = pressedAt === null ? Infinity : this.now() - pressedAt;
      this.fadeBox('mouse', Math.max(this.config.fadeDelay, this.config.minDisplayTime - shownFor));
    }
  }

  /** A badge beside the mouse; a lasting one ("Drag", "Long") waits for the release to fade. */
  private showBadge(text: string, lasting: boolean): void {
    const parts = this.parts;
    if (!parts) return;
    parts.badge.textContent = text;
    this.badgeLasting = lasting;
    this.faders!.badge.show();
    if (!lasting) this.faders!.badge.fade(BADGE_STAYS_MS, PART_FADE_MS);
  }

  private onWheel(e: WheelEvent): void {
    const parts = this.parts;
    if (!this.config.showMouse || !parts) return;
    const g = classifyWheel(e);
    if (g.device === 'trackpad') {
      parts.trackpadSymbol.textContent = g.symbol;
      parts.trackpadLabel.textContent = this.label(g.gesture);
      this.showBox('trackpad');
      this.timers.set('trackpad idle', TRACKPAD_IDLE_MS, () => this.trackpadIdle());
      this.fadeBox('trackpad');
      return;
    }
    const lit = g.direction === 'up' ? parts.wheelUp : parts.wheelDown;
    const other = g.direction === 'up' ? parts.wheelDown : parts.wheelUp;
    other.classList.remove('lit');
    lit.classList.add('lit');
    this.timers.set('wheel', WHEEL_LIT_MS, () => lit.classList.remove('lit'));
    this.showBox('mouse');
    this.showBadge(this.label('wheel'), false);
    if (!this.mouse.anyDown()) this.fadeBox('mouse');
  }

  private trackpadIdle(): void {
    const parts = this.parts;
    if (!parts) return;
    parts.trackpadSymbol.textContent = '⬍';
    parts.trackpadLabel.textContent = this.label('trackpad');
  }

  // ------------------------------------------------------------------ touch

  private onTouch(e: TouchEvent): void {
    const parts = this.parts;
    if (!this.config.showTouch || !parts) return;
    const count = e.touches.length;
    if (count === 0) {
      // The last finger lifted: the gesture stays written while the box fades.
      this.fadeBox('touch');
      return;
    }
    const doc = parts.touch.ownerDocument;
    parts.touches.replaceChildren(
      ...Array.from({ length: count }, (_, i) => {
        const point = doc.createElement('span');
        point.className = 'input-overlay-touch-point';
        point.textContent = String(i + 1);
        return point;
      }),
    );
    parts.touchLabel.textContent = touchGestureLabel(count, (k) => this.label(k));
    this.showBox('touch');
  }

  private onBlur(e: FocusEvent): void {
    // Only the window itself losing the focus; focus moving between fields says nothing.
    if (e.target !== this.win || !this.parts) return;
    this.keys.clear();
    this.mouse.clear();
    for (const b of Object.values(this.parts.buttons)) b.classList.remove('pressed');
    this.timers.cancel('long press');
    this.renderKeys();
    this.fadeBox('keyboard');
    this.fadeBox('mouse');
  }

  // ------------------------------------------------------------------ boxes

  private showBox(which: 'keyboard' | 'mouse' | 'trackpad' | 'touch'): void {
    const parts = this.parts;
    if (!parts) return;
    parts[which].style.display = '';
    this.faders![which].show();
  }

  private fadeBox(which: 'keyboard' | 'mouse' | 'trackpad' | 'touch', delay = this.config.fadeDelay): void {
    if (!this.parts || this.parts[which].style.display === 'none') return;
    this.faders![which].fade(delay, this.config.fadeDuration);
  }

  // ------------------------------------------------------------------ the handle

  private handleDrag: { dx: number; dy: number } | null = null;

  private readonly onHandleDown = (e: MouseEvent): void => {
    const c = this.parts?.container;
    if (!c || e.button !== 0) return;
    // The press moves the overlay and is nothing for the page beneath.
    e.preventDefault();
    e.stopPropagation();
    const r = c.getBoundingClientRect();
    this.handleDrag = { dx: e.clientX - r.left, dy: e.clientY - r.top };
    this.win.addEventListener('mousemove', this.onHandleMove, true);
    this.win.addEventListener('mouseup', this.onHandleUp, true);
  };

  private readonly onHandleMove = (e: MouseEvent): void => {
    const c = this.parts?.container;
    if (!c || !this.handleDrag) return;
    // From now on the container keeps the place it is put at.
    this.dragged = true;
    const scale = this.config.scale === 1 ? '' : `scale(${this.config.scale})`;
    Object.assign(c.style, {
      left: `${e.clientX - this.handleDrag.dx}px`,
      top: `${e.clientY - this.handleDrag.dy}px`,
      right: '',
      bottom: '',
      transform: scale,
      transformOrigin: 'top left',
    });
    c.dataset.position = 'free';
  };

  private readonly onHandleUp = (): void => this.endHandleDrag();

  private endHandleDrag(): void {
    this.handleDrag = null;
    this.win.removeEventListener('mousemove', this.onHandleMove, true);
    this.win.removeEventListener('mouseup', this.onHandleUp, true);
  }
}

function isElement(t: EventTarget | null): t is Element & TargetElement {
  return !!t && (t as Node).nodeType === 1;
}

function buildParts(doc: Document): Parts {
  const el = <K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ''): HTMLElementTagNameMap[K] => {
    const e = doc.createElement(tag);
    e.className = className;
    if (text) e.textContent = text;
    return e;
  };
  const style = el('style', '');
  style.id = STYLE_ID;
  style.textContent = CSS;
  const container = el('div', 'input-overlay');
  const handle = el('div', 'input-overlay-handle');
  const box = (name: string) => {
    const b = el('div', `input-overlay-box input-overlay-${name}`);
    b.style.display = 'none';
    return b;
  };
  const keyboard = box('keyboard');
  const mouse = box('mouse');
  const body = el('div', 'input-overlay-mouse-body');
  const left = el('span', 'input-overlay-button');
  const middle = el('span', 'input-overlay-button');
  const right = el('span', 'input-overlay-button');
  left.dataset.button = 'left';
  middle.dataset.button = 'middle';
  right.dataset.button = 'right';
  const wheelUp = el('span', 'input-overlay-wheel', '▲');
  const wheelDown = el('span', 'input-overlay-wheel', '▼');
  wheelUp.dataset.direction = 'up';
  wheelDown.dataset.direction = 'down';
  middle.append(wheelUp, wheelDown);
  body.append(left, middle, right);
  const badge = el('span', 'input-overlay-badge');
  const clickLabelEl = el('span', 'input-overlay-click-label');
  mouse.append(body, badge, clickLabelEl);
  const trackpad = box('trackpad');
  const trackpadSymbol = el('span', 'input-overlay-trackpad-symbol');
  const trackpadLabel = el('span', 'input-overlay-trackpad-label');
  trackpad.append(trackpadSymbol, trackpadLabel);
  const touch = box('touch');
  const touches = el('span', 'input-overlay-touches');
  const touchLabel = el('span', 'input-overlay-touch-label');
  touch.append(touches, touchLabel);
  container.append(handle, keyboard, mouse, trackpad, touch);
  return {
    style,
    container,
    handle,
    keyboard,
    mouse,
    buttons: { left, middle, right },
    wheelUp,
    wheelDown,
    badge,
    clickLabel: clickLabelEl,
    trackpad,
    trackpadSymbol,
    trackpadLabel,
    touch,
    touches,
    touchLabel,
  };
}
