// A canvas that turns pointer, touch and wheel input into the down, move,
// up and gesture events of the plan and preview views.

import { buildElement, buttonMaskOf, callUntilHandled } from '../foundation/dom';
import { Widget } from './widget';

export interface Point {
  x: number;
  y: number;
}

export interface PointerInfo {
  event: Event;
  client: Point;
}

/** Down, move and up: (positions, button, info, is-touch); true stops the chain. */
export type PointerListener = (positions: Point[], button: number, info: PointerInfo, isTouch: boolean) => boolean | void;

export interface Gesture {
  /** Zoom factor of a pinch, or undefined for a wheel zoom. */
  zoom: number | undefined;
  /** Vertical wheel delta of a wheel zoom. */
  wheelDelta: number | undefined;
  center: Point;
  pan: Point | undefined;
  rotation: number | undefined;
  isTouch: boolean;
}

export type GestureListener = (g: Gesture) => boolean | void;

/** A wheel delta that is fractional or below 50 comes from a touchpad. */
export function isFineWheelDelta(delta: number): boolean {
  return !Number.isInteger(delta) || Math.abs(delta) < 50;
}

/** The gesture of a wheel event: a zoom, or a pan of 5 units per delta (scaled to canvas pixels). */
export function wheelGesture(
  dx: number,
  dy: number,
  ctrl: boolean,
  wheelZooms: boolean,
  scale: number,
  yUp: boolean,
  at: Point,
): Gesture {
  if (ctrl || (wheelZooms && !isFineWheelDelta(dy)))
    return { zoom: undefined, wheelDelta: dy, center: at, pan: undefined, rotation: undefined, isTouch: false };
  return {
    zoom: 1,
    wheelDelta: undefined,
    center: at,
    pan: { x: (-5 * dx) / scale, y: ((yUp ? 5 : -5) * dy) / scale },
    rotation: undefined,
    isTouch: false,
  };
}

/** Zoom starts only once the fingers moved 12 px apart from where they began. */
export const PINCH_DEAD_ZONE = 12;

export class CanvasView extends Widget {
  canvas: HTMLCanvasElement;
  overlay: HTMLCanvasElement | undefined;
  readonly downListeners: PointerListener[] = [];
  readonly moveListeners: PointerListener[] = [];
  readonly upListeners: PointerListener[] = [];
  readonly gestureListeners: GestureListener[] = [];
  readonly resizeListeners: (() => void)[] = [];
  readonly pointers = new Map<number, Point>();
  private previousPair: [Point, Point] | undefined;
  private initialDistance = 0;
  private lastDistance = 0;
  zooming = false;
  private moved = new Set<number>();
  private frameRequested = false;
  yUp = true;
  fixedSize: { width: number; height: number } | undefined;
  useDevicePixelRatio = true;
  wheelZooms = false;
  wheelEnabled = true;
  pointerCapture = false;
  readonly captured = new Set<number>();
  private lastButtons = 0;
  private observer: ResizeObserver | undefined;

  constructor(canvas?: HTMLCanvasElement) {
    super();
    this.canvas = canvas ?? buildElement('canvas');
  }

  get scale(): number {
    return this.useDevicePixelRatio ? window.devicePixelRatio || 1 : 1;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.style.position = 'relative';
    c.style.width = c.style.width || '100%';
    c.style.height = c.style.height || '100%';
    this.styleCanvas(this.canvas);
    c.appendChild(this.canvas);
    if (this.overlay) {
      this.styleCanvas(this.overlay);
      this.overlay.style.pointerEvents = 'none';
      c.appendChild(this.overlay);
    }
    this.attach(this.canvas);
    this.observer?.disconnect();
    if (typeof ResizeObserver === 'function') {
      this.observer = new ResizeObserver(() => this.resize(false));
      this.observer.observe(c);
    }
    this.resize(false);
  }

  private styleCanvas(cv: HTMLCanvasElement): void {
    const s = cv.style;
    s.position = 'absolute';
    s.left = '0';
    s.top = '0';
    s.width = this.fixedSize ? `${this.fixedSize.width}px` : '100%';
    s.height = this.fixedSize ? `${this.fixedSize.height}px` : '100%';
    s.touchAction = 'none';
    s.userSelect = 'none';
    s.setProperty('-webkit-user-select', 'none');
    s.setProperty('-webkit-touch-callout', 'none');
  }

  private attach(cv: HTMLCanvasElement): void {
    cv.addEventListener('contextmenu', (e) => e.preventDefault());
    cv.addEventListener('auxclick', (e) => e.preventDefault());
    cv.addEventListener('pointerdown', (e) => this.onDown(e));
    cv.addEventListener('pointermove', (e) => this.onMove(e));
    cv.addEventListener('pointerup', (e) => this.onUp(e));
    cv.addEventListener('pointercancel', (e) => this.onUp(e));
    cv.addEventListener('lostpointercapture', (e) => {
      this.pointers.delete(e.pointerId);
      this.forgetCapture(e.pointerId);
    });
    cv.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
  }

  /** Canvas size from the fixed size or the container; resize listeners run unless silent. */
  override resize(silent = false): void {
    const c = this.container;
    if (!c) return;
    const s = this.scale;
    const w = Math.round((this.fixedSize?.width ?? c.clientWidth) * s);
    const h = Math.round((this.fixedSize?.height ?? c.clientHeight) * s);
    if (w === this.canvas.width && h === this.canvas.height) return;
    this.canvas.width = w;
    this.canvas.height = h;
    if (this.overlay) {
      this.overlay.width = w;
      this.overlay.height = h;
    }
    if (!silent) for (const l of this.resizeListeners) l();
  }

  setCursor(cursor: string): void {
    this.canvas.style.cursor = cursor;
  }

  position(clientX: number, clientY: number): Point {
    const r = this.canvas.getBoundingClientRect();
    const s = this.scale;
    const x = (clientX - r.left) * s;
    const y = (clientY - r.top) * s;
    return { x, y: this.yUp ? this.canvas.height - y : y };
  }

  private info(e: PointerEvent | WheelEvent): PointerInfo {
    return { event: e, client: { x: e.clientX, y: e.clientY } };
  }

  private isTouch(e: PointerEvent): boolean {
    return e.pointerType !== 'mouse';
  }

  private buttonOf(e: PointerEvent, releasing: boolean): number {
    if (!this.isTouch(e)) return e.button;
    return releasing ? 0 : Math.max(0, this.pointers.size - 1);
  }

  private onDown(e: PointerEvent): void {
    e.preventDefault();
    if (this.pointerCapture) {
      try {
        this.canvas.setPointerCapture(e.pointerId);
      } catch {
        // a pointer that already ended cannot be captured
      }
      this.captured.add(e.pointerId);
      if (this.isTouch(e)) document.body.classList.add('no-hover');
    }
    this.lastButtons = e.buttons;
    this.pointers.set(e.pointerId, this.position(e.clientX, e.clientY));
    this.previousPair = undefined;
    callUntilHandled(
      this.downListeners.map((l) => () => l([...this.pointers.values()], this.buttonOf(e, false), this.info(e), this.isTouch(e))),
      undefined,
    );
  }

  private onMove(e: PointerEvent): void {
    const pos = this.position(e.clientX, e.clientY);
    if (!this.isTouch(e) && e.buttons !== this.lastButtons) {
      const changed = e.buttons ^ this.lastButtons;
      const pressed = (e.buttons & changed) !== 0;
      this.lastButtons = e.buttons;
      const button = [0, 1, 2, 3, 4].find((b) => (buttonMaskOf(b) & changed) !== 0) ?? 0;
      const list = pressed ? this.downListeners : this.upListeners;
      callUntilHandled(list.map((l) => () => l([pos], button, this.info(e), false)), undefined);
      return;
    }
    if (!this.pointers.has(e.pointerId)) {
      if (this.pointers.size > 0) return;
    } else {
      this.pointers.set(e.pointerId, pos);
      this.moved.add(e.pointerId);
    }
    if (this.pointers.size === 2) {
      if (!this.frameRequested) {
        this.frameRequested = true;
        requestAnimationFrame(() => {
          this.frameRequested = false;
          this.pinchFrame(this.isTouch(e));
        });
      }
      return;
    }
    callUntilHandled(
      this.moveListeners.map((l) => () => l(this.pointers.size ? [...this.pointers.values()] : [pos], this.buttonOf(e, false), this.info(e), this.isTouch(e))),
      undefined,
    );
  }

  private pinchFrame(isTouch: boolean): void {
    const pts = [...this.pointers.values()];
    if (pts.length !== 2) return;
    const [a, b] = pts as [Point, Point];
    const dist = Math.hypot(b.x - a.x, b.y - a.y);
    const prev = this.previousPair;
    if (!prev) {
      this.previousPair = [a, b];
      this.initialDistance = dist;
      this.lastDistance = 0;
      this.moved.clear();
      return;
    }
    const center = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
    const oldCenter = { x: (prev[0].x + prev[1].x) / 2, y: (prev[0].y + prev[1].y) / 2 };
    const pan = { x: center.x - oldCenter.x, y: center.y - oldCenter.y };
    const rotation =
      Math.atan2(b.y - a.y, b.x - a.x) - Math.atan2(prev[1].y - prev[0].y, prev[1].x - prev[0].x);
    let zoom = 1;
    if (!this.zooming && Math.abs(dist - this.initialDistance) > PINCH_DEAD_ZONE) {
      this.zooming = true;
      this.lastDistance = dist;
    } else if (this.zooming && this.moved.size >= this.pointers.size && this.lastDistance > 0) {
      zoom = dist / this.lastDistance;
      this.lastDistance = dist;
    }
    this.moved.clear();
    this.previousPair = [a, b];
    const g: Gesture = { zoom, wheelDelta: undefined, center, pan, rotation, isTouch };
    callUntilHandled(this.gestureListeners, g);
  }

  private onUp(e: PointerEvent): void {
    const pos = this.pointers.get(e.pointerId) ?? this.position(e.clientX, e.clientY);
    if (this.captured.has(e.pointerId)) {
      try {
        this.canvas.releasePointerCapture(e.pointerId);
      } catch {
        // already released
      }
    }
    this.forgetCapture(e.pointerId);
    this.pointers.delete(e.pointerId);
    if (this.pointers.size < 2) {
      this.previousPair = undefined;
      this.zooming = false;
    }
    this.lastButtons = e.buttons;
    callUntilHandled(
      this.upListeners.map((l) => () => l([pos], this.buttonOf(e, true), this.info(e), this.isTouch(e))),
      undefined,
    );
  }

  private forgetCapture(id: number): void {
    if (!this.captured.delete(id)) return;
    if (this.captured.size === 0) document.body.classList.remove('no-hover');
  }

  private onWheel(e: WheelEvent): void {
    if (!this.wheelEnabled) return;
    e.preventDefault();
    const g = wheelGesture(e.deltaX, e.deltaY, e.ctrlKey, this.wheelZooms, this.scale, this.yUp, this.position(e.clientX, e.clientY));
    callUntilHandled(this.gestureListeners, g);
  }

  setFixedCanvasSize(width: number, height: number): this {
    this.fixedSize = { width, height };
    if (this.container) {
      this.styleCanvas(this.canvas);
      this.resize(false);
    }
    return this;
  }

  addOverlayCanvas(): HTMLCanvasElement {
    if (!this.overlay) {
      this.overlay = buildElement('canvas');
      if (this.container) {
        this.styleCanvas(this.overlay);
        this.overlay.style.pointerEvents = 'none';
        this.overlay.width = this.canvas.width;
        this.overlay.height = this.canvas.height;
        this.container.appendChild(this.overlay);
      }
    }
    return this.overlay;
  }

  removeOverlayCanvas(): void {
    this.overlay?.remove();
    this.overlay = undefined;
  }

  enablePointerCapture(flag = true): this {
    this.pointerCapture = flag;
    return this;
  }

  setWheelZooms(flag: boolean): this {
    this.wheelZooms = flag;
    return this;
  }

  /** Swaps in a new canvas of the same size and cursor; pointer state starts afresh. */
  replaceCanvas(canvas: HTMLCanvasElement): void {
    const old = this.canvas;
    canvas.width = old.width;
    canvas.height = old.height;
    canvas.style.cursor = old.style.cursor;
    this.pointers.clear();
    this.captured.clear();
    this.previousPair = undefined;
    this.zooming = false;
    this.canvas = canvas;
    if (this.container) {
      this.styleCanvas(canvas);
      old.replaceWith(canvas);
      this.attach(canvas);
    }
  }

  override destroy(): void {
    this.observer?.disconnect();
    super.destroy();
  }
}

export function attachCanvasView(element: HTMLElement): CanvasView {
  const v = new CanvasView();
  element.appendChild(v.getElement());
  return v;
}
