// A pannable, zoomable orthographic drawing with handles: the canvas of the
// loft and multipart editors' ortho views. The arithmetic (grid spacing,
// zoom about the pointer, framing a box, grid labels) is kept in plain
// functions so that it can be checked without a page.

export interface Point2 {
  x: number;
  y: number;
}

export type HandleShape = 'round' | 'square' | 'diamond';

export interface ViewHandle {
  position: Point2;
  shape: HandleShape;
  color?: string;
  hint?: string;
  onPress?: () => void;
  onDrag?: (point: Point2, shift: boolean) => void;
}

export const MIN_ZOOM = 0.00001;
export const MAX_ZOOM = 10000;
export const HANDLE_RADIUS = 5;
export const HANDLE_HIT_RADIUS = 11;
export const WHEEL_ZOOM_STEP = 1.15;

export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

/** The grid step in plan units: the first of 1, 2, 5 and 10 times the power of ten not above n that reaches n = 48 device pixels / zoom. */
export function gridSpacing(zoom: number): number {
  const n = 48 / zoom;
  const base = Math.pow(10, Math.floor(Math.log10(n)));
  for (const f of [1, 2, 5, 10]) if (f * base >= n * (1 - 1e-12)) return f * base;
  return 10 * base;
}

/** The view state kept by a drawing: plan point at the canvas centre and pixels per plan unit. */
export interface ViewState {
  center: Point2;
  zoom: number;
}

/** Canvas pixel (y down) of a plan point. */
export function toCanvas(view: ViewState, size: { width: number; height: number }, p: Point2): Point2 {
  return { x: size.width / 2 + (p.x - view.center.x) * view.zoom, y: size.height / 2 - (p.y - view.center.y) * view.zoom };
}

/** Plan point of a canvas pixel. */
export function toPlan(view: ViewState, size: { width: number; height: number }, p: Point2): Point2 {
  return { x: view.center.x + (p.x - size.width / 2) / view.zoom, y: view.center.y - (p.y - size.height / 2) / view.zoom };
}

/** The view after zooming by a factor about a canvas pixel: the plan point under it stays where it is. */
export function zoomAbout(view: ViewState, size: { width: number; height: number }, at: Point2, factor: number): ViewState {
  const fixed = toPlan(view, size, at);
  const zoom = clampZoom(view.zoom * factor);
  return {
    zoom,
    center: { x: fixed.x - (at.x - size.width / 2) / zoom, y: fixed.y + (at.y - size.height / 2) / zoom },
  };
}

/** The zoom factor of a wheel delta: 1.15 inwards (negative delta), 1/1.15 outwards. */
export function wheelFactor(deltaY: number): number {
  return deltaY < 0 ? WHEEL_ZOOM_STEP : deltaY > 0 ? 1 / WHEEL_ZOOM_STEP : 1;
}

/** Centre and zoom that show a box with a margin on each side (box sides count as at least 1). */
export function frameBox(min: Point2, max: Point2, size: { width: number; height: number }, margin = 0.12): ViewState {
  const w = Math.max(1, max.x - min.x);
  const h = Math.max(1, max.y - min.y);
  return {
    center: { x: (min.x + max.x) / 2, y: (min.y + max.y) / 2 },
    zoom: clampZoom(Math.min(size.width / w, size.height / h) / (1 + 2 * margin)),
  };
}

/**
 * A grid label of an ortho view: the length times the display factor, in
 * millimetres when model-scale lengths are shown (one decimal when the
 * scaled spacing is below 10), else in metres (one decimal below 1000).
 */
export function orthoGridLabel(value: number, spacing: number, factor: number, modelScale: boolean): string {
  const v = value * factor;
  const s = spacing * factor;
  if (modelScale) return s < 10 ? v.toFixed(1) : String(Math.round(v));
  return s < 1000 ? (v / 1000).toFixed(1) : String(Math.round(v / 1000));
}

/** The index of the nearest handle within the hit radius of a canvas pixel, or -1. */
export function nearestHandle(handles: readonly Point2[], at: Point2, radius = HANDLE_HIT_RADIUS): number {
  let best = -1;
  let bestD = radius;
  handles.forEach((h, i) => {
    const d = Math.hypot(h.x - at.x, h.y - at.y);
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

const COLOR_VARIABLES = {
  foreground: ['--default-foreground-color', '#000'],
  background: ['--list-background-color', '#f9f9f9'],
  panel: ['--panel-background-color', '#f5f5f5'],
  selected: ['--default-selected-background-color', '#4040ff'],
  separator: ['--separator-color', '#333'],
  disabled: ['--disabled-foreground-color', '#888'],
} as const;

export type ViewColors = Record<keyof typeof COLOR_VARIABLES, string>;

/**
 * The drawing on a page: coalesces redraws into one animation frame,
 * draws background, content and handles, pans with the primary button,
 * zooms with the wheel about the pointer and drags handles.
 */
export class Canvas2dView {
  readonly canvas: HTMLCanvasElement;
  view: ViewState = { center: { x: 0, y: 0 }, zoom: 0.05 };
  handles: ViewHandle[] = [];
  hovered = -1;
  dragged = -1;
  /** Draws the content after the background (and the grid). */
  drawContent: ((ctx: CanvasRenderingContext2D, view: Canvas2dView) => void) | null = null;
  /** A press the view may consume before panning starts; gets the plan point. */
  onClick: ((plan: Point2, canvasPoint: Point2) => boolean) | null = null;
  onDragEnd: (() => void) | null = null;
  /** Labels of the grid lines; none draws no labels. */
  gridLabel: ((value: number, spacing: number) => string) | null = null;
  caption = '';
  private panStart: { pointer: Point2; center: Point2 } | null = null;
  private frameRequested = false;
  private readonly cleanups: (() => void)[] = [];

  constructor(canvas?: HTMLCanvasElement) {
    this.canvas = canvas ?? document.createElement('canvas');
    this.canvas.style.touchAction = 'none';
    this.listen('pointerdown', (e) => this.pointerDown(e as PointerEvent));
    this.listen('pointermove', (e) => this.pointerMove(e as PointerEvent));
    this.listen('pointerup', () => this.pointerUp());
    this.listen('pointercancel', () => this.pointerUp());
    this.listen('wheel', (e) => this.wheel(e as WheelEvent), { passive: false });
  }

  private listen(type: string, fn: (e: Event) => void, options?: AddEventListenerOptions): void {
    this.canvas.addEventListener(type, fn, options);
    this.cleanups.push(() => this.canvas.removeEventListener(type, fn, options));
  }

  get size(): { width: number; height: number } {
    return { width: this.canvas.width, height: this.canvas.height };
  }
  get pixelRatio(): number {
    return (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  }

  /** Sizes the canvas to its box in device pixels. */
  resize(): void {
    const r = this.canvas.getBoundingClientRect();
    const w = Math.max(1, Math.round(r.width * this.pixelRatio));
    const h = Math.max(1, Math.round(r.height * this.pixelRatio));
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    this.redraw();
  }

  colors(): ViewColors {
    const style = typeof getComputedStyle === 'function' && this.canvas.isConnected ? getComputedStyle(this.canvas) : null;
    const out = {} as ViewColors;
    for (const [k, [name, fallback]] of Object.entries(COLOR_VARIABLES)) out[k as keyof ViewColors] = style?.getPropertyValue(name).trim() || fallback;
    return out;
  }

  frame(min: Point2, max: Point2, margin = 0.12): void {
    this.view = frameBox(min, max, this.size, margin);
    this.redraw();
  }

  toCanvas(p: Point2): Point2 {
    return toCanvas(this.view, this.size, p);
  }
  toPlan(p: Point2): Point2 {
    return toPlan(this.view, this.size, p);
  }

  redraw(): void {
    if (this.frameRequested) return;
    this.frameRequested = true;
    requestAnimationFrame(() => {
      this.frameRequested = false;
      this.draw();
    });
  }

  draw(): void {
    const ctx = this.canvas.getContext('2d');
    if (!ctx) return;
    const c = this.colors();
    const { width, height } = this.size;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = c.background;
    ctx.fillRect(0, 0, width, height);
    this.drawGrid(ctx, c);
    this.drawContent?.(ctx, this);
    ctx.lineWidth = 1.5;
    this.handles.forEach((h, i) => {
      const p = this.toCanvas(h.position);
      const r = HANDLE_RADIUS * (h.shape === 'diamond' ? 1.3 : 1);
      ctx.beginPath();
      if (h.shape === 'round') ctx.arc(p.x, p.y, r, 0, 2 * Math.PI);
      else if (h.shape === 'square') ctx.rect(p.x - r, p.y - r, 2 * r, 2 * r);
      else {
        ctx.moveTo(p.x, p.y - r);
        ctx.lineTo(p.x + r, p.y);
        ctx.lineTo(p.x, p.y + r);
        ctx.lineTo(p.x - r, p.y);
        ctx.closePath();
      }
      ctx.fillStyle = i === this.hovered || i === this.dragged ? c.selected : (h.color ?? c.background);
      ctx.fill();
      ctx.strokeStyle = c.foreground;
      ctx.stroke();
    });
  }

  private drawGrid(ctx: CanvasRenderingContext2D, c: ViewColors): void {
    const { width, height } = this.size;
    const spacing = gridSpacing(this.view.zoom);
    const a = this.toPlan({ x: 0, y: height });
    const b = this.toPlan({ x: width, y: 0 });
    ctx.strokeStyle = c.foreground;
    ctx.fillStyle = c.foreground;
    ctx.lineWidth = 1;
    ctx.font = '11px sans-serif';
    const line = (x0: number, y0: number, x1: number, y1: number, zero: boolean) => {
      ctx.globalAlpha = zero ? 0.55 : 0.18;
      ctx.beginPath();
      ctx.moveTo(x0, y0);
      ctx.lineTo(x1, y1);
      ctx.stroke();
    };
    for (let i = Math.ceil(a.x / spacing); i * spacing <= b.x; i++) {
      const x = this.toCanvas({ x: i * spacing, y: 0 }).x;
      line(x, 0, x, height, i === 0);
      if (this.gridLabel) {
        ctx.globalAlpha = 0.65;
        ctx.fillText(this.gridLabel(i * spacing, spacing), x + 2, height - 14);
      }
    }
    for (let j = Math.ceil(a.y / spacing); j * spacing <= b.y; j++) {
      const y = this.toCanvas({ x: 0, y: j * spacing }).y;
      line(0, y, width, y, j === 0);
      if (this.gridLabel) {
        ctx.globalAlpha = 0.65;
        ctx.fillText(this.gridLabel(j * spacing, spacing), 2, y - 2);
      }
    }
    ctx.globalAlpha = 1;
    if (this.caption) ctx.fillText(this.caption, 4, height - 3);
  }

  private canvasPoint(e: MouseEvent): Point2 {
    const r = this.canvas.getBoundingClientRect();
    return { x: (e.clientX - r.left) * this.pixelRatio, y: (e.clientY - r.top) * this.pixelRatio };
  }

  private pointerDown(e: PointerEvent): void {
    if (e.button !== 0) return;
    const at = this.canvasPoint(e);
    const i = nearestHandle(
      this.handles.map((h) => this.toCanvas(h.position)),
      at,
    );
    this.canvas.setPointerCapture?.(e.pointerId);
    if (i >= 0) {
      this.dragged = i;
      this.handles[i]!.onPress?.();
      this.redraw();
      return;
    }
    if (this.onClick?.(this.toPlan(at), at)) return;
    this.panStart = { pointer: at, center: { ...this.view.center } };
  }

  private pointerMove(e: PointerEvent): void {
    const at = this.canvasPoint(e);
    if (this.dragged >= 0) {
      this.handles[this.dragged]?.onDrag?.(this.toPlan(at), e.shiftKey);
      this.redraw();
      return;
    }
    if (this.panStart) {
      const s = this.panStart;
      this.view = {
        zoom: this.view.zoom,
        center: { x: s.center.x - (at.x - s.pointer.x) / this.view.zoom, y: s.center.y + (at.y - s.pointer.y) / this.view.zoom },
      };
      this.redraw();
      return;
    }
    const i = nearestHandle(
      this.handles.map((h) => this.toCanvas(h.position)),
      at,
    );
    if (i !== this.hovered) {
      this.hovered = i;
      this.redraw();
    }
    this.canvas.style.cursor = i >= 0 ? 'grab' : 'default';
  }

  private pointerUp(): void {
    const wasDragging = this.dragged >= 0;
    this.dragged = -1;
    this.panStart = null;
    if (wasDragging) {
      this.onDragEnd?.();
      this.redraw();
    }
  }

  private wheel(e: WheelEvent): void {
    e.preventDefault();
    if (e.ctrlKey && e.deltaY !== 0 && !Number.isInteger(e.deltaY)) {
      // a pinch on a touchpad arrives as a wheel with Ctrl held
      this.view = zoomAbout(this.view, this.size, this.canvasPoint(e), Math.exp(-e.deltaY / 100));
    } else this.view = zoomAbout(this.view, this.size, this.canvasPoint(e), wheelFactor(e.deltaY));
    this.redraw();
  }

  destroy(): void {
    for (const c of this.cleanups) c();
    this.cleanups.length = 0;
  }
}
