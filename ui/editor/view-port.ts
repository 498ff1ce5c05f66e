// The view the editor works through: projection to and from the canvas, the
// camera and the few view changes the editor makes itself. Screen points
// are canvas pixels with y counted upwards from the bottom edge, as the
// canvas pane and the renderers count them.

import type { Box3 } from '../geometry/box';
import type { Pose } from '../geometry/pose';
import type { Ray3 } from '../geometry/ray';
import type { Vec3Like } from '../geometry/vec3';

export interface ScreenPoint {
  x: number;
  y: number;
}

export interface EditorView {
  /** Canvas pixels per CSS pixel. */
  pixelRatio(): number;
  canvasSize(): { width: number; height: number };
  isOrthographic(): boolean;
  /** Canvas pixels per plan millimetre in the plan view. */
  scale(): number;
  cameraPose(): Pose;
  toScreen(point: Vec3Like): ScreenPoint | null;
  screenRay(point: ScreenPoint): Ray3 | null;
  /** Plan millimetres per canvas pixel at a point. */
  pixelSizeAt(point: Vec3Like): number;
  /** Shows the box in the plan view, with a margin in pixels. */
  fitBox(box: Box3, margin: number): void;
  /** Moves the plan view by canvas pixels (the plan follows the offset). */
  pan(pixels: ScreenPoint): void;
  setCursor(name: string): void;
}

export function screenDistance(a: ScreenPoint, b: ScreenPoint): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/**
 * How much of the canvas's top page elements over it hide, in CSS pixels:
 * down to the lowest of their bottom edges that lies on the canvas, at most
 * half its height (something as tall is a dialog or a panel, not a strip).
 */
export function coveredTop(canvas: { top: number; height: number }, coverBottoms: readonly number[]): number {
  let covered = 0;
  for (const b of coverBottoms) if (b < canvas.top + canvas.height) covered = Math.max(covered, b - canvas.top);
  return Math.min(covered, canvas.height / 2);
}
