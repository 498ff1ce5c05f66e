// What the track profile dialog shows of a profile: the cross-section drawn
// flat, in profile millimetres with y up from the ground. Kept apart from the
// dialog so the picture can be checked without a page.

import { Color, parseColor } from '../geometry/color';
import { Vec2, makeVec2 } from '../geometry/vec2';
import {
  ballastSection,
  conductorSection,
  railSectionPolygon,
  type ProfileValues,
} from './profile';

export interface PreviewShape {
  points: Vec2[];
  colour: Color;
}

export interface ProfilePreview {
  /** Ballast, the sleeper, both rails and the conductor, in drawing order. */
  shapes: PreviewShape[];
  /** The ground line at height 0 across the view. */
  baseLine: [Vec2, Vec2];
  baseColour: Color;
  view: { minX: number; maxX: number; minY: number; maxY: number };
}

export const PREVIEW_MARGIN = 10;
const EMPTY_VIEW = { minX: -40, maxX: 40, minY: 0, maxY: 20 };

/**
 * The preview of a profile for a gauge: the ballast polygons, one sleeper
 * (sleeperLength wide, from the ballast top up by sleeperHeight), the rails
 * at both positions standing on the sleeper, the conductor on the same base,
 * and the view fitted around them with a margin.
 */
export function profilePreview(v: ProfileValues, gauge: number): ProfilePreview {
  const shapes: PreviewShape[] = [];
  const ballast = ballastSection(v);
  if (ballast) shapes.push({ points: ballast, colour: v.ballastMaterial.color });
  const ballastTop = ballast ? v.ballastHeight : 0;
  const sleeperTop = ballastTop + Math.max(0, v.sleeperHeight);
  if (v.sleeperHeight > 0 && v.sleeperLength > 0) {
    const w = v.sleeperLength / 2;
    shapes.push({
      points: [
        makeVec2(-w, ballastTop),
        makeVec2(w, ballastTop),
        makeVec2(w, sleeperTop),
        makeVec2(-w, sleeperTop),
      ],
      colour: v.sleeperMaterial.color,
    });
  }
  const foot = v.railWidth > 0 ? v.railWidth : Math.max(2, 0.15 * gauge);
  const head = Math.min(v.railHeadWidth, foot);
  for (const side of [-1, 1])
    shapes.push({
      points: railSectionPolygon(v, gauge, side * (gauge / 2 + head / 2), sleeperTop),
      colour: v.railMaterial.color,
    });
  const conductor = conductorSection(v, sleeperTop);
  if (conductor) shapes.push({ points: conductor, colour: v.railMaterial.color });

  let view = EMPTY_VIEW;
  const all = shapes.flatMap((s) => s.points);
  if (all.length) {
    const xs = all.map((p) => p.x);
    const ys = all.map((p) => p.y);
    view = {
      minX: Math.min(...xs) - PREVIEW_MARGIN,
      maxX: Math.max(...xs) + PREVIEW_MARGIN,
      minY: Math.min(0, ...ys) - PREVIEW_MARGIN,
      maxY: Math.max(...ys) + PREVIEW_MARGIN,
    };
  }
  return {
    shapes,
    baseLine: [makeVec2(view.minX, 0), makeVec2(view.maxX, 0)],
    baseColour: parseColor('#cccccc')!,
    view,
  };
}

/** The scale and offsets that fit the view into a canvas of that size, y up, centred. */
export function previewFit(
  view: ProfilePreview['view'],
  width: number,
  height: number,
): { scale: number; toCanvas: (p: Vec2) => Vec2 } {
  const w = Math.max(1e-9, view.maxX - view.minX);
  const h = Math.max(1e-9, view.maxY - view.minY);
  const scale = Math.max(0, Math.min(width / w, height / h));
  const ox = (width - w * scale) / 2;
  const oy = (height - h * scale) / 2;
  return {
    scale,
    toCanvas: (p) =>
      makeVec2(ox + (p.x - view.minX) * scale, height - oy - (p.y - view.minY) * scale),
  };
}
