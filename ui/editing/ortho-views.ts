// The orthographic views of the compound editors: the side (x across, z
// up), front (y across, z up) and top (x, y) views of a container's frame in
// a floating window of three `Canvas2dView`s, their lengths labelled at the
// plan's display factor, and the projection of handle drags back into a
// part's frame.

import type { Box3 } from '../geometry/box';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { toolWindowPanels, type FloatingPanel, type FloatingPanelFactory } from '../editor/floating-panel';
import { lazyTranslationFunction } from '../toolkit/widget';
import { Canvas2dView, frameBox, orthoGridLabel, type Point2, type ViewHandle } from './canvas-2d-view';

const tr = lazyTranslationFunction('app', '');

export type OrthoAxis = 'side' | 'front' | 'top';
export const ORTHO_AXES: readonly OrthoAxis[] = ['side', 'front', 'top'];

/** Below this length a projected axis counts as pointing across the view. */
const DEGENERATE = 1e-9;

/** A point of the frame as the view shows it. */
export function toView(axis: OrthoAxis, p: Vec3Like): Point2 {
  switch (axis) {
    case 'side':
      return { x: p.x, y: p.z };
    case 'front':
      return { x: p.y, y: p.z };
    case 'top':
      return { x: p.x, y: p.y };
  }
}

/** A view point back in the frame; the coordinate across the view is taken from keep. */
export function fromView(axis: OrthoAxis, p: Point2, keep: Vec3Like): Vec3 {
  switch (axis) {
    case 'side':
      return new Vec3(p.x, keep.y, p.y);
    case 'front':
      return new Vec3(keep.x, p.x, p.y);
    case 'top':
      return new Vec3(p.x, p.y, keep.z);
  }
}

/** One axis of a handle: its direction in the part's frame and the same direction in the view's frame. */
export interface HandleAxis {
  local: Vec3Like;
  view: Vec3Like;
}

/** The handle's axes the view can show at all (those not pointing straight across it). */
function projectedAxes(axis: OrthoAxis, axes: readonly HandleAxis[]): { axis: HandleAxis; view: Point2 }[] {
  return axes.map((a) => ({ axis: a, view: toView(axis, a.view) })).filter((a) => Math.hypot(a.view.x, a.view.y) > DEGENERATE);
}

/** Whether a handle can move in the view: it is free, or one of its axes does not point across the view. */
export function movesInView(axis: OrthoAxis, axes: readonly HandleAxis[]): boolean {
  return axes.length === 0 || projectedAxes(axis, axes).length > 0;
}

const scaled = (v: Vec3Like, s: number) => new Vec3(v.x * s, v.y * s, v.z * s);

/**
 * A drag in the view as a move in the part's frame: along two projected
 * axes by solving the 2 × 2 system for the amounts along each, along one by
 * projecting onto it, without axes in the view plane (the coordinate across
 * the view unchanged) taken into the part's frame by toLocal. Axes the view
 * cannot show take no part; two parallel ones count as one.
 */
export function viewDeltaToFrame(axis: OrthoAxis, delta: Point2, axes: readonly HandleAxis[], toLocal: (v: Vec3) => Vec3 = (v) => v): Vec3 {
  if (axes.length === 0) return toLocal(fromView(axis, delta, { x: 0, y: 0, z: 0 }));
  const shown = projectedAxes(axis, axes);
  if (shown.length >= 2) {
    const [a, b] = shown;
    const det = a.view.x * b.view.y - a.view.y * b.view.x;
    if (Math.abs(det) > DEGENERATE) {
      const s = (delta.x * b.view.y - delta.y * b.view.x) / det;
      const t = (a.view.x * delta.y - a.view.y * delta.x) / det;
      const p = scaled(a.axis.local, s);
      const q = scaled(b.axis.local, t);
      return new Vec3(p.x + q.x, p.y + q.y, p.z + q.z);
    }
  }
  if (shown.length === 0) return new Vec3();
  const { axis: a, view: v } = shown[0];
  return scaled(a.local, (delta.x * v.x + delta.y * v.y) / (v.x * v.x + v.y * v.y));
}

/** The window's size: 42 % of the window's width (420 to 1000) by 46 % of its height (320 to 760). */
export function orthoWindowSize(width: number, height: number): { width: number; height: number } {
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  return { width: Math.round(clamp(0.42 * width, 420, 1000)), height: Math.round(clamp(0.46 * height, 320, 760)) };
}

/** The box as the view shows it. */
export function boxInView(axis: OrthoAxis, box: Box3): { min: Point2; max: Point2 } {
  const a = toView(axis, box.lower);
  const b = toView(axis, box.higher);
  return { min: { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y) }, max: { x: Math.max(a.x, b.x), y: Math.max(a.y, b.y) } };
}

/** One zoom for all views: the smallest of the zooms that fit the box in each. */
export function commonFraming(box: Box3, sizes: Readonly<Record<OrthoAxis, { width: number; height: number }>>): Record<OrthoAxis, { center: Point2; zoom: number }> {
  const each = ORTHO_AXES.map((axis) => {
    const b = boxInView(axis, box);
    return [axis, frameBox(b.min, b.max, sizes[axis])] as const;
  });
  const zoom = Math.min(...each.map(([, v]) => v.zoom));
  return Object.fromEntries(each.map(([axis, v]) => [axis, { center: v.center, zoom }])) as Record<OrthoAxis, { center: Point2; zoom: number }>;
}

export interface OrthoDisplay {
  /** Stored lengths times this are shown. */
  factor: number;
  /** Lengths in model millimetres; else real-world metres. */
  modelScale: boolean;
}

export interface OrthoViewsOptions {
  /** "loftOrthoViews" or "multipartOrthoViews". */
  id: string;
  /** The user closed the window (the switch turns off). */
  onClose?: () => void;
  panels?: FloatingPanelFactory;
  display?: () => OrthoDisplay;
}

/** The floating window of the three views, opened and closed by its editor's switch. */
export class OrthoViewsWindow {
  readonly views = new Map<OrthoAxis, Canvas2dView>();
  private panel: FloatingPanel | null = null;
  /** Draws what the editor shows in one view. */
  drawContent: ((axis: OrthoAxis, ctx: CanvasRenderingContext2D, view: Canvas2dView) => void) | null = null;
  /** A press on a view the editor consumes (no panning then). */
  onClick: ((axis: OrthoAxis, plan: Point2) => boolean) | null = null;
  onDragEnd: (() => void) | null = null;

  constructor(private readonly options: OrthoViewsOptions) {}

  get isOpen(): boolean {
    return !!this.panel?.isOpen;
  }

  open(doc: Document = document): void {
    if (this.isOpen) return;
    const win = doc.defaultView;
    const size = orthoWindowSize(win?.innerWidth ?? 1280, win?.innerHeight ?? 860);
    const panels = this.options.panels ?? toolWindowPanels();
    this.panel = panels({
      title: tr('ortho-view/title', 'Ortho views'),
      settingsPrefix: this.options.id,
      width: size.width,
      // At the window's right, clear of the mode's panel at its left.
      left: Math.max(0, (win?.innerWidth ?? 1280) - size.width - 20),
      top: 80,
      onClose: () => {
        this.dispose();
        this.options.onClose?.();
      },
    });
    const grid = doc.createElement('div');
    grid.className = 'ortho-views';
    grid.dataset.orthoWindow = this.options.id;
    grid.style.cssText = `display:grid;grid-template-columns:1fr 1fr;grid-template-rows:1fr 1fr;gap:4px;height:${size.height}px`;
    const names: Record<OrthoAxis, string> = {
      side: tr('ortho-view/side', 'Side'),
      front: tr('ortho-view/front', 'Front'),
      top: tr('ortho-view/top', 'Top'),
    };
    for (const axis of ORTHO_AXES) {
      const canvas = doc.createElement('canvas');
      canvas.dataset.orthoView = axis;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', names[axis]);
      canvas.style.cssText = 'width:100%;height:100%;min-height:0;display:block';
      grid.appendChild(canvas);
      const view = new Canvas2dView(canvas);
      const display = () => this.options.display?.() ?? { factor: 1, modelScale: true };
      view.gridLabel = (value, spacing) => orthoGridLabel(value, spacing, display().factor, display().modelScale);
      view.caption = names[axis] + ' ' + (display().modelScale ? '(mm)' : '(m)');
      view.drawContent = (ctx, v) => this.drawContent?.(axis, ctx, v);
      view.onClick = (plan) => this.onClick?.(axis, plan) ?? false;
      view.onDragEnd = () => this.onDragEnd?.();
      this.views.set(axis, view);
    }
    this.panel.content.appendChild(grid);
    this.panel.contentChanged?.();
    for (const v of this.views.values()) v.resize();
  }

  /** Frames all three views on the box with one zoom. */
  frame(box: Box3): void {
    for (const v of this.views.values()) v.resize();
    const sizes = Object.fromEntries(ORTHO_AXES.map((a) => [a, this.views.get(a)?.size ?? { width: 1, height: 1 }])) as Record<OrthoAxis, { width: number; height: number }>;
    const framing = commonFraming(box, sizes);
    for (const axis of ORTHO_AXES) {
      const v = this.views.get(axis);
      if (!v) continue;
      v.view = { center: framing[axis].center, zoom: framing[axis].zoom };
      v.redraw();
    }
  }

  setHandles(axis: OrthoAxis, handles: ViewHandle[]): void {
    const v = this.views.get(axis);
    if (!v) return;
    // A handle being dragged keeps its place in the list.
    v.handles = handles;
    v.redraw();
  }

  redraw(): void {
    for (const v of this.views.values()) v.redraw();
  }

  private dispose(): void {
    for (const v of this.views.values()) v.destroy();
    this.views.clear();
    this.panel = null;
  }

  close(): void {
    const p = this.panel;
    this.dispose();
    p?.close();
  }
}

/** The "Ortho views" switch of an editor's panel, in the row given. */
export function orthoViewsSwitch(row: HTMLElement, onChange: (on: boolean) => void): HTMLInputElement {
  const doc = row.ownerDocument;
  const label = doc.createElement('label');
  label.className = 'editing-field';
  const input = doc.createElement('input');
  input.type = 'checkbox';
  input.setAttribute('role', 'switch');
  input.addEventListener('change', () => onChange(input.checked));
  label.append(input, ' ' + tr('ortho-view/title', 'Ortho views'));
  row.appendChild(label);
  return input;
}
