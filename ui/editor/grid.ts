// The grid and the guidelines drawn across the plan view. The drawn grid
// thins out as the view zooms out (its step grows by ten until the lines are
// at least 10 pixels apart); snapping keeps the grid's own spacing.

import { Color } from '../geometry/color';
import type { LineBuffer } from './decorations';

export interface GridSpacing {
  /** Millimetres between lines along x and along y. */
  x: number;
  y: number;
}

/** The part of the plan the view shows, plan millimetres. */
export interface ViewRect {
  left: number;
  bottom: number;
  right: number;
  top: number;
}

export const GRID_COLOR = new Color(0.8, 0.8, 0.8, 1);
/** Drawn lines stand at least this many canvas pixels apart. */
export const MIN_GRID_PIXELS = 10;

/** The spacing times 10 until both steps are at least 10 pixels on screen; nothing for a spacing or scale that cannot be drawn. */
export function drawnGridStep(spacing: GridSpacing, pixelsPerMm: number): GridSpacing | null {
  if (!(spacing.x > 0) || !(spacing.y > 0) || !(pixelsPerMm > 0) || !Number.isFinite(spacing.x + spacing.y + pixelsPerMm)) return null;
  let { x, y } = spacing;
  // A step that overflows is as good as no grid.
  while ((x * pixelsPerMm < MIN_GRID_PIXELS || y * pixelsPerMm < MIN_GRID_PIXELS) && Number.isFinite(x * y)) {
    x *= 10;
    y *= 10;
  }
  return Number.isFinite(x * y) ? { x, y } : null;
}

/** The view rectangle around a centre for a canvas size in pixels at a scale in pixels per mm. */
export function viewRectOf(centre: { x: number; y: number }, width: number, height: number, pixelsPerMm: number): ViewRect {
  const hw = width / 2 / pixelsPerMm;
  const hh = height / 2 / pixelsPerMm;
  return { left: centre.x - hw, bottom: centre.y - hh, right: centre.x + hw, top: centre.y + hh };
}

/** The coordinates of the lines of one axis: multiples of the step from the one before the view's start across the view. */
export function gridCoordinates(from: number, to: number, step: number): number[] {
  const out: number[] = [];
  const first = Math.floor(from / step);
  // Bounded: a view never shows more than a few thousand drawn lines.
  for (let i = first; i * step <= to && out.length < 100000; i++) out.push(i * step);
  return out;
}

/** Writes the grid lines of the view (vertical, then horizontal) at height z. */
export function writeGridLines(rect: ViewRect, step: GridSpacing, out: LineBuffer, z = 0, color: Color = GRID_COLOR): void {
  const xs = gridCoordinates(rect.left, rect.right, step.x);
  const ys = gridCoordinates(rect.bottom, rect.top, step.y);
  out.reserve(xs.length + ys.length);
  const y0 = ys.length ? Math.min(ys[0], rect.bottom) : rect.bottom;
  const x0 = xs.length ? Math.min(xs[0], rect.left) : rect.left;
  for (const x of xs) out.add(x, y0, z, x, rect.top, z, color);
  for (const y of ys) out.add(x0, y, z, rect.right, y, z, color);
}

/** What a guideline offers the views: its colour, its offset and whether it runs along x (y = offset). */
export interface GuidelineLike {
  color: Color;
  offset: number;
  horizontal: boolean;
}

/** Writes each guideline as a line across the view. */
export function writeGuidelineLines(guidelines: readonly GuidelineLike[], rect: ViewRect, out: LineBuffer, z = 0): void {
  for (const g of guidelines) {
    if (g.horizontal) out.add(rect.left, g.offset, z, rect.right, g.offset, z, g.color);
    else out.add(g.offset, rect.bottom, z, g.offset, rect.top, z, g.color);
  }
}

/** An offset rounded to the grid spacing of its axis (guidelines across x round to the x spacing). */
export function roundToGrid(value: number, spacing: number): number {
  return spacing > 0 ? Math.round(value / spacing) * spacing : value;
}
