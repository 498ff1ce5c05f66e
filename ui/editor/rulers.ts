// The rulers above and left of the plan view: ticks at the drawn grid step,
// labels every power of ten that leaves them room, a marker for every
// guideline that crosses them, and the press-and-drag of guidelines (a
// double press makes one, a drag across the ruler pulls a new one out, a
// marker drags its guideline, a release on a marker opens its popup, any
// other drag pans the view along the ruler). The state machine and the
// drawing are plain functions of ruler pixels, so tests drive them with
// scripted events; the widget puts them on a canvas.

import type { Color } from '../geometry/color';
import { Widget } from '../toolkit/widget';
import type { GridSpacing, GuidelineLike } from './grid';

/** CSS pixels across a ruler. */
export const RULER_DEPTH = 20;
/** A ruler shorter than this (CSS pixels) draws nothing. */
export const RULER_MIN_LENGTH = 99;
export const DOUBLE_PRESS_MS = 2000;
export const DOUBLE_PRESS_PIXELS = 5;
export const DRAG_START_PIXELS = 5;
export const MARKER_PIXELS = 6;
export const ACROSS_DOT = 0.8;

export interface RulerPoint {
  x: number;
  y: number;
}

/** What the ruler shows: the view as the plan canvas has it. */
export interface RulerView {
  /** Plan point at the canvas centre, mm. */
  centre: { x: number; y: number };
  /** CSS pixels per mm. */
  scale: number;
  /** The drawn grid step, mm (nothing: no grid ticks). */
  step: GridSpacing | null;
  /** Canvas size, CSS pixels. */
  canvasWidth: number;
  canvasHeight: number;
}

/** The guideline a ruler drags: the editor's `Guideline` element. */
export type RulerGuideline = GuidelineLike;

export interface RulerCallbacks<G extends RulerGuideline = RulerGuideline> {
  /** A new guideline leaves the ruler: horizontal from the horizontal ruler. */
  beginGuideline(horizontal: boolean): void;
  createGuidelineAt(horizontal: boolean, coordinate: number): G | null;
  moveNewGuideline(coordinate: number): void;
  moveGuideline(guideline: G, coordinate: number): void;
  commitGuideline(guideline: G, offset: number | null, color: Color | null): void;
  dropNewGuideline(): void;
  deleteGuideline(guideline: G): void;
  /** Moves the view by CSS pixels along the ruler (the plan follows the pointer). */
  pan(delta: RulerPoint): void;
  /** The popup of a guideline after a click on its marker, at a ruler point. */
  editGuideline(guideline: G, at: RulerPoint): void;
  setCursor(name: string): void;
}

/** The plan point under a ruler point, the ruler lying against the canvas's top (horizontal) or left edge. */
export function rulerToPlan(horizontal: boolean, view: RulerView, p: RulerPoint): { x: number; y: number } {
  const cx = horizontal ? p.x : p.x - RULER_DEPTH;
  const cy = horizontal ? p.y - RULER_DEPTH : p.y;
  return { x: view.centre.x + (cx - view.canvasWidth / 2) / view.scale, y: view.centre.y - (cy - view.canvasHeight / 2) / view.scale };
}

/** The ruler position (CSS pixels along it) of a plan coordinate. */
export function planToRuler(horizontal: boolean, view: RulerView, coordinate: number): number {
  return horizontal ? view.canvasWidth / 2 + (coordinate - view.centre.x) * view.scale : view.canvasHeight / 2 - (coordinate - view.centre.y) * view.scale;
}

/**
 * The distance between labels: the smallest power of ten, at least 10, that
 * is larger than 1.3 times the widest label in plan units.
 */
export function rulerLabelStep(widestLabelPixels: number, pixelsPerMm: number): number {
  const need = (1.3 * widestLabelPixels) / pixelsPerMm;
  let step = 10;
  while (step <= need && Number.isFinite(step)) step *= 10;
  return step;
}

export function rulerLabel(value: number): string {
  const v = Math.round(value);
  return String(v === 0 ? 0 : v);
}

/** The widest label a ruler from one coordinate to the other can show, measured by the given function. */
export function widestLabel(from: number, to: number, measure: (text: string) => number): number {
  const big = Math.max(Math.abs(from), Math.abs(to));
  // The longest texts are the extremes, negative ones with their sign.
  const candidates = [rulerLabel(from), rulerLabel(to), rulerLabel(-big), rulerLabel(big)];
  return Math.max(...candidates.map(measure));
}

type DragKind = 'none' | 'guideline' | 'new' | 'pan';

/** The press-and-drag state of one ruler. */
export class RulerController<G extends RulerGuideline = RulerGuideline> {
  view: RulerView = { centre: { x: 0, y: 0 }, scale: 1, step: null, canvasWidth: 0, canvasHeight: 0 };
  guidelines: readonly G[] = [];
  /** Ruler length in CSS pixels. */
  length = 0;
  pressed = false;
  pressPoint: RulerPoint = { x: 0, y: 0 };
  lastPoint: RulerPoint = { x: 0, y: 0 };
  lastPressTime: number | null = null;
  dragged: G | null = null;
  drag: DragKind = 'none';

  constructor(
    readonly horizontal: boolean,
    readonly callbacks: RulerCallbacks<G>,
  ) {}

  /** The plan coordinate along the ruler at a ruler point. */
  coordinateAt(p: RulerPoint): number {
    const q = rulerToPlan(this.horizontal, this.view, p);
    return this.horizontal ? q.x : q.y;
  }

  /** Guidelines the ruler marks: vertical ones on the horizontal ruler, horizontal ones on the vertical. */
  marked(): G[] {
    return this.guidelines.filter((g) => g.horizontal !== this.horizontal);
  }

  private inInnerHalf(p: RulerPoint): boolean {
    const across = this.horizontal ? p.y : p.x;
    return across >= RULER_DEPTH / 2 - 1 && across <= RULER_DEPTH + 1;
  }

  /** The marked guideline within 6 px of the point, in the half of the ruler where markers are drawn. */
  markerAt(p: RulerPoint): G | null {
    if (!this.inInnerHalf(p)) return null;
    const along = this.horizontal ? p.x : p.y;
    let best: G | null = null;
    let bestDistance = MARKER_PIXELS;
    for (const g of this.marked()) {
      const d = Math.abs(planToRuler(this.horizontal, this.view, g.offset) - along);
      if (d <= bestDistance) {
        best = g;
        bestDistance = d;
      }
    }
    return best;
  }

  press(p: RulerPoint, timeMs: number): void {
    const last = this.lastPressTime;
    const again = last !== null && timeMs - last <= DOUBLE_PRESS_MS && Math.hypot(p.x - this.pressPoint.x, p.y - this.pressPoint.y) <= DOUBLE_PRESS_PIXELS;
    this.pressed = true;
    this.pressPoint = { ...p };
    this.lastPoint = { ...p };
    this.drag = 'none';
    this.dragged = null;
    if (again) {
      // A third press starts over instead of making another guideline.
      this.lastPressTime = null;
      const g = this.callbacks.createGuidelineAt(!this.horizontal, this.coordinateAt(p));
      if (g) {
        this.dragged = g;
        this.drag = 'guideline';
      }
      return;
    }
    this.lastPressTime = timeMs;
    const g = this.markerAt(p);
    if (g) {
      this.dragged = g;
      this.drag = 'guideline';
    }
  }

  move(p: RulerPoint): void {
    if (!this.pressed) {
      this.callbacks.setCursor(this.markerAt(p) ? (this.horizontal ? 'ew-resize' : 'ns-resize') : 'pointer');
      return;
    }
    const previous = this.lastPoint;
    this.lastPoint = { ...p };
    if (this.drag === 'guideline' && this.dragged) {
      this.callbacks.moveGuideline(this.dragged, this.coordinateAt(p));
      return;
    }
    if (this.drag === 'new') {
      const q = rulerToPlan(this.horizontal, this.view, p);
      this.callbacks.moveNewGuideline(this.horizontal ? q.y : q.x);
      return;
    }
    if (this.drag === 'pan') {
      this.panBy(previous, p);
      return;
    }
    const dx = p.x - this.pressPoint.x;
    const dy = p.y - this.pressPoint.y;
    const d = Math.hypot(dx, dy);
    if (d <= DRAG_START_PIXELS) return;
    const across = Math.abs(this.horizontal ? dy / d : dx / d);
    if (across > ACROSS_DOT) {
      this.drag = 'new';
      this.callbacks.beginGuideline(this.horizontal);
      const q = rulerToPlan(this.horizontal, this.view, p);
      this.callbacks.moveNewGuideline(this.horizontal ? q.y : q.x);
    } else {
      this.drag = 'pan';
      this.panBy(this.pressPoint, p);
    }
  }

  private panBy(from: RulerPoint, to: RulerPoint): void {
    const delta = this.horizontal ? { x: to.x - from.x, y: 0 } : { x: 0, y: to.y - from.y };
    if (delta.x !== 0 || delta.y !== 0) this.callbacks.pan(delta);
  }

  /** Whether a ruler point counts as back on the ruler for a new guideline. */
  nearRuler(p: RulerPoint): boolean {
    return this.horizontal ? p.y < 2 * RULER_DEPTH : p.x <= RULER_DEPTH;
  }

  release(p: RulerPoint): void {
    if (!this.pressed) return;
    const kind = this.drag;
    const g = this.dragged;
    this.pressed = false;
    this.drag = 'none';
    this.dragged = null;
    if (kind === 'guideline' && g) {
      if (Math.hypot(p.x - this.pressPoint.x, p.y - this.pressPoint.y) <= DRAG_START_PIXELS) this.callbacks.editGuideline(g, { ...p });
      else this.callbacks.commitGuideline(g, this.coordinateAt(p), null);
      return;
    }
    if (kind === 'new') {
      if (this.nearRuler(p)) this.callbacks.dropNewGuideline();
      else {
        const q = rulerToPlan(this.horizontal, this.view, p);
        this.callbacks.createGuidelineAt(this.horizontal, this.horizontal ? q.y : q.x);
        this.callbacks.dropNewGuideline();
      }
    }
  }
}

// ---------------------------------------------------------------- drawing

/** What drawing a ruler needs of a 2D canvas context. */
export type RulerContext = Pick<
  CanvasRenderingContext2D,
  'fillStyle' | 'strokeStyle' | 'lineWidth' | 'font' | 'textAlign' | 'textBaseline' | 'fillRect' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke' | 'fillText' | 'measureText' | 'save' | 'restore' | 'translate' | 'rotate' | 'clearRect'
>;

export interface RulerColors {
  background: string;
  foreground: string;
}

/** Draws a ruler of the given length (CSS pixels) at a pixel scale (canvas pixels per CSS pixel). */
export function drawRuler(ctx: RulerContext, controller: RulerController, length: number, pixelScale: number, colors: RulerColors): void {
  const k = pixelScale;
  const depth = RULER_DEPTH * k;
  const long = length * k;
  const horizontal = controller.horizontal;
  ctx.clearRect(0, 0, horizontal ? long : depth, horizontal ? depth : long);
  if (length < RULER_MIN_LENGTH) return;
  ctx.fillStyle = colors.background;
  ctx.fillRect(0, 0, horizontal ? long : depth, horizontal ? depth : long);
  const view = controller.view;
  const from = controller.coordinateAt(horizontal ? { x: 0, y: 0 } : { x: 0, y: length });
  const to = controller.coordinateAt(horizontal ? { x: length, y: 0 } : { x: 0, y: 0 });
  ctx.strokeStyle = colors.foreground;
  ctx.fillStyle = colors.foreground;
  ctx.lineWidth = Math.max(1, k);
  // ticks at the drawn grid step, from 3/4 of the depth to the canvas edge
  const step = view.step ? (horizontal ? view.step.x : view.step.y) : 0;
  ctx.beginPath();
  if (step > 0 && (to - from) / step < 5000) {
    for (let v = Math.floor(from / step) * step; v <= to; v += step) {
      const at = planToRuler(horizontal, view, v) * k;
      if (horizontal) {
        ctx.moveTo(at, depth * 0.75);
        ctx.lineTo(at, depth);
      } else {
        ctx.moveTo(depth * 0.75, at);
        ctx.lineTo(depth, at);
      }
    }
  }
  ctx.stroke();
  // labels every label step
  ctx.font = `${15 * k}px Arial`;
  const labelStep = rulerLabelStep(widestLabel(from, to, (t) => ctx.measureText(t).width / k), view.scale);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  for (let v = Math.floor(from / labelStep) * labelStep; v <= to; v += labelStep) {
    const at = planToRuler(horizontal, view, v) * k;
    if (horizontal) ctx.fillText(rulerLabel(v), at, depth - 8 * k);
    else {
      ctx.save();
      ctx.translate(13 * k, at);
      ctx.rotate(-Math.PI / 2);
      ctx.fillText(rulerLabel(v), 0, 0);
      ctx.restore();
    }
  }
  // guideline markers over the inner half
  const w = MARKER_PIXELS * k + 1;
  for (const g of controller.marked()) {
    const at = planToRuler(horizontal, view, g.offset) * k;
    if (at < -w || at > long + w) continue;
    ctx.fillStyle = g.color.toRgba();
    if (horizontal) ctx.fillRect(at - w / 2, depth / 2, w, depth / 2);
    else ctx.fillRect(depth / 2, at - w / 2, depth / 2, w);
  }
}

// ---------------------------------------------------------------- the widget

/** A ruler on the page: its own canvas, pointer input to the controller, the page style's colours. */
export class Ruler<G extends RulerGuideline = RulerGuideline> extends Widget {
  readonly controller: RulerController<G>;
  private canvas: HTMLCanvasElement | null = null;
  private pixelScale = 1;
  private drawnKey = '';

  constructor(
    horizontal: boolean,
    callbacks: RulerCallbacks<G>,
    /** Milliseconds of the presses (a double press is two within 2 s). */
    public clock: () => number = () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
  ) {
    super();
    this.controller = new RulerController<G>(horizontal, callbacks);
    this.cssClasses.push(...(horizontal ? ['content', 'ruler-horizontal'] : ['left', 'ruler-vertical']));
  }

  get horizontal(): boolean {
    return this.controller.horizontal;
  }

  override createContainer(): HTMLElement {
    const div = document.createElement('div');
    // The horizontal ruler takes the row's width, the vertical one the row's height.
    div.style.cssText = this.horizontal
      ? `height:${RULER_DEPTH}px;min-height:${RULER_DEPTH}px;flex:1 1 auto;min-width:0;position:relative;overflow:hidden`
      : `width:${RULER_DEPTH}px;min-width:${RULER_DEPTH}px;flex:0 0 auto;position:relative;overflow:hidden`;
    const c = document.createElement('canvas');
    c.style.cssText = 'position:absolute;left:0;top:0;width:100%;height:100%;touch-action:none';
    div.appendChild(c);
    this.canvas = c;
    const local = (e: PointerEvent): RulerPoint => {
      const r = c.getBoundingClientRect();
      return { x: e.clientX - r.left, y: e.clientY - r.top };
    };
    c.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      c.setPointerCapture?.(e.pointerId);
      this.controller.press(local(e), this.clock());
      this.redraw(true);
      e.preventDefault();
    });
    c.addEventListener('pointermove', (e) => {
      this.controller.move(local(e));
      if (this.controller.pressed) this.redraw(true);
    });
    const up = (e: PointerEvent): void => {
      this.controller.release(local(e));
      this.redraw(true);
    };
    c.addEventListener('pointerup', up);
    c.addEventListener('pointercancel', up);
    return div;
  }

  /** The view of the plan canvas; redraws when anything drawn changed. */
  update(view: RulerView, pixelScale: number): void {
    this.controller.view = view;
    this.pixelScale = pixelScale;
    this.redraw(false);
  }

  setGuidelines(list: readonly G[]): void {
    this.controller.guidelines = list;
    this.drawnKey = '';
  }

  /** The canvas (for tests and overlays). */
  get canvasElement(): HTMLCanvasElement | null {
    return this.canvas;
  }

  redraw(force: boolean): void {
    const c = this.canvas;
    if (!c || !c.isConnected) return;
    const length = this.horizontal ? c.clientWidth : c.clientHeight;
    const v = this.controller.view;
    const marks = this.controller.marked().map((g) => g.offset + ':' + g.color.toHex()).join(',');
    const key = [length, this.pixelScale, v.centre.x, v.centre.y, v.scale, v.step?.x, v.step?.y, v.canvasWidth, v.canvasHeight, marks].join('|');
    if (!force && key === this.drawnKey) return;
    this.drawnKey = key;
    const k = this.pixelScale;
    const w = Math.round((this.horizontal ? length : RULER_DEPTH) * k);
    const h = Math.round((this.horizontal ? RULER_DEPTH : length) * k);
    if (c.width !== w) c.width = w;
    if (c.height !== h) c.height = h;
    const ctx = c.getContext('2d');
    if (!ctx) return;
    this.controller.length = length;
    const style = getComputedStyle(c);
    const colors = {
      background: style.getPropertyValue('--default-background-color').trim() || 'white',
      foreground: style.getPropertyValue('--default-foreground-color').trim() || 'black',
    };
    drawRuler(ctx, this.controller as unknown as RulerController, length, k, colors);
  }
}
