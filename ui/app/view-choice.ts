// The view a plan opens in when it does not name one: the plan view for flat plans, the 3D
// view once the plan has height to show.

import type { Box3 } from '../geometry/box';
import type { ViewModeName } from '../editor/editor';

/** A plan whose content is higher than this (mm) opens in 3D. */
export const FLAT_PLAN_HEIGHT_MM = 100;

export const VIEW_MODES: readonly ViewModeName[] = ['2d', '3d_kolmo', '3d_trackball', '3d_camera', '3d_follow'];

export function isViewMode(mode: unknown): mode is ViewModeName {
  return typeof mode === 'string' && (VIEW_MODES as readonly string[]).includes(mode);
}

/**
 * The stored view mode when the plan carries one; otherwise "3d_kolmo" when the content's
 * bounding box is more than `FLAT_PLAN_HEIGHT_MM` high, else "2d".
 */
export function initialViewMode(storedMode: unknown, bounds: Box3 | null): ViewModeName {
  if (isViewMode(storedMode)) return storedMode;
  if (!bounds || bounds.isEmpty) return '2d';
  return bounds.higher.z - bounds.lower.z > FLAT_PLAN_HEIGHT_MM ? '3d_kolmo' : '2d';
}
