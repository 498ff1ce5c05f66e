// The link target of a snap source: the point of interest a dragged
// element's source point lands on.

import { PlacedElement } from '../../document/element';
import type { LinkPoint } from '../../document/link-point';
import type { Ray3 } from '../../geometry/ray';
import { vec3Dot, vec3Normalize, vec3Sub, type Vec3Like } from '../../geometry/vec3';
import type { ScreenPoint, SnapAwareElement, SnapContext } from './types';
import {
  collectPointsOfInterest,
  visitPointsOfInterest,
  type PointOfInterestKind,
  type SnapExtentBounds,
  type SnapRootIndex,
} from './points';
import { eitherReach, parallelProjectionNear, screenDistanceTo, screenReach } from './screen';
import { readSnapSettings } from './settings';

/** Both candidates this close to their reference on screen: the nearer in depth wins. */
export const NEAR_PIXELS = 5;
/** A pixel difference beyond this decides. */
export const PIXEL_DECIDES = 2;
/** Within the pixel tie, a depth difference beyond this (mm) decides. */
export const DEPTH_DECIDES = 10;
/** A direction with a dot product below this faces the source. */
export const OPPOSITE_DOT = -0.7;

/** How a candidate compares: pixels from its reference, depth along the pick ray, direction. */
export interface LinkTargetScore {
  pixels: number;
  depth: number;
  dir: Vec3Like | null;
}

function faces(dir: Vec3Like | null, sourceDir: Vec3Like | null): boolean {
  if (!dir || !sourceDir) return false;
  return vec3Dot(vec3Normalize(dir), vec3Normalize(sourceDir)) < OPPOSITE_DOT;
}

/** Whether a candidate beats the best so far. */
export function betterLinkTarget(
  candidate: LinkTargetScore,
  best: LinkTargetScore,
  sourceDir: Vec3Like | null,
): boolean {
  if (candidate.pixels <= NEAR_PIXELS && best.pixels <= NEAR_PIXELS)
    return candidate.depth < best.depth;
  if (Math.abs(candidate.pixels - best.pixels) > PIXEL_DECIDES)
    return candidate.pixels < best.pixels;
  if (Math.abs(candidate.depth - best.depth) > DEPTH_DECIDES) return candidate.depth < best.depth;
  return faces(candidate.dir, sourceDir) && !faces(best.dir, sourceDir);
}

/** The hints an element accepts as targets of its source points; null when it declares none. */
export function acceptedHintsOf(e: PlacedElement | null | undefined): ReadonlySet<string> | null {
  const f = (e as (PlacedElement & SnapAwareElement) | null | undefined)?.acceptedSnapHints;
  if (typeof f !== 'function') return null;
  const hints = f.call(e);
  return hints && hints.length ? new Set(hints) : null;
}

/** The placed element a link point belongs to, when it is one of the given ones. */
export function sourceElementOf(
  source: LinkPoint,
  elements: readonly PlacedElement[],
): PlacedElement | null {
  if (!source.source) return null;
  return elements.find((e) => e === source.source || e.id === source.source!.id) ?? null;
}

/** Whether a source declares accepted hints (link mode "source" and its element lists some). */
export function sourceUsesHints(source: LinkPoint, element: PlacedElement | null): boolean {
  return source.role === 'source' && acceptedHintsOf(element) !== null;
}

function depthAlong(ray: Ray3 | null, p: Vec3Like): number {
  if (!ray) return 0;
  return vec3Dot(vec3Sub(p, ray.origin), vec3Normalize(ray.dir));
}

/**
 * The link target for a source point: among the points of interest of the
 * placement kind within the snap distance on screen (measured from the
 * pointer for surface points and when accepted hints filter the candidates,
 * else from the source point), the best by the link-target comparison.
 * A drag passes its index of the roots, so that each move looks only at
 * the elements near the pointer and the source.
 */
export function snapLinkTarget(
  context: SnapContext,
  ray: Ray3 | null,
  source: LinkPoint,
  excludedIds: ReadonlySet<string>,
  snapDistance: number,
  kind: PointOfInterestKind,
  sourceElement: PlacedElement | null = null,
  roots: SnapRootIndex | null = null,
): LinkPoint | null {
  if (!source.position) return null;
  const settings = readSnapSettings(context.settings);
  const element = sourceElement ?? (source.source instanceof PlacedElement ? source.source : null);
  const hints = source.role === 'source' ? acceptedHintsOf(element) : null;
  const sourceScreen = context.view.toScreen(source.position);
  // Only elements within reach of the source (or, for surface points, of the pointer) can offer a target.
  // With accepted hints every element counts: a matching target anywhere excludes the others.
  const reach = hints
    ? null
    : eitherReach(
        screenReach(context.view, sourceScreen, snapDistance),
        screenReach(context.view, context.screenPoint, snapDistance),
      );
  let best: LinkPoint | null = null;
  let bestScore: LinkTargetScore | null = null;
  let bestFaces = false;
  const consider = (c: LinkPoint, fromPointer: boolean) => {
    const pixels = screenDistanceTo(
      context.view,
      c.position!,
      fromPointer ? context.screenPoint : sourceScreen,
    );
    if (!(pixels <= snapDistance)) return;
    const score: LinkTargetScore = { pixels, depth: depthAlong(ray, c.position!), dir: c.dir };
    if (!bestScore || betterLinkTarget(score, bestScore, source.dir)) {
      best = c;
      bestScore = score;
      bestFaces = faces(c.dir, source.dir);
    }
  };
  const bounds = hints ? null : linkTargetBounds(context, ray, source.position, sourceScreen, kind);
  if (bounds) {
    // The candidates are compared as they come, in the same order as below; an element none of whose
    // points can beat the best so far is passed over, which leaves every comparison's outcome as it was.
    visitPointsOfInterest(
      context,
      ray,
      excludedIds,
      kind,
      settings,
      reach,
      null,
      roots,
      (c) => consider(c, c.kind === 'surface'),
      (extent) => {
        const b = bounds(extent);
        return mayBeatLinkTarget(b.pixels, b.depth, bestScore, bestFaces, snapDistance);
      },
    );
    return best ? (best as LinkPoint).clone() : null;
  }
  let candidates = collectPointsOfInterest(context, ray, excludedIds, kind, settings, reach, null, roots);
  let hintsUsed = false;
  if (hints) {
    const matching = candidates.filter((c) => c.hint !== null && hints.has(c.hint));
    if (matching.length) {
      candidates = matching;
      hintsUsed = true;
    }
  }
  for (const c of candidates) consider(c, c.kind === 'surface' || hintsUsed);
  return best ? (best as LinkPoint).clone() : null;
}

/**
 * Whether a candidate with at least `pixels` from its reference and at
 * least `depth` along the ray could beat the best so far by the link-target
 * comparison (whatever its direction); false only when it surely cannot.
 * Beyond the snap distance nothing counts.
 */
export function mayBeatLinkTarget(
  pixels: number,
  depth: number,
  best: LinkTargetScore | null,
  bestFaces: boolean,
  snapDistance: number,
): boolean {
  if (Number.isNaN(pixels) || Number.isNaN(depth)) return true;
  if (pixels > snapDistance) return false;
  if (!best) return true;
  const p = best.pixels;
  const d = best.depth;
  if (!Number.isFinite(p) || !Number.isFinite(d)) return true;
  // both near: the nearer in depth
  if (p <= NEAR_PIXELS && pixels <= NEAR_PIXELS && depth < d) return true;
  // clearly fewer pixels
  if (p > NEAR_PIXELS && pixels < p - PIXEL_DECIDES) return true;
  // about as many pixels: clearly nearer in depth, or about as deep and facing the source where the best does not
  return pixels <= p + PIXEL_DECIDES && (depth < d - DEPTH_DECIDES || (!bestFaces && depth <= d + DEPTH_DECIDES));
}

/** Lower bounds of a candidate's pixels (from the source or the pointer, as its kind may ask) and depth for any point of an element. */
type LinkTargetBounds = (extent: SnapExtentBounds) => { pixels: number; depth: number };

/**
 * The bounds an element's extent gives in a parallel view, or null where
 * none are known (perspective views): then every element is looked at.
 * The margins cover rounding between the affine map and the view's own.
 */
function linkTargetBounds(
  context: SnapContext,
  ray: Ray3 | null,
  sourcePosition: Vec3Like,
  sourceScreen: ScreenPoint | null,
  kind: PointOfInterestKind,
): LinkTargetBounds | null {
  const projection = parallelProjectionNear(context.view, sourcePosition);
  if (!projection) return null;
  const pointer = context.screenPoint;
  // Points of kind "surface" measure from the pointer, the others from the source.
  const fromSource = kind !== 'surface' ? sourceScreen : null;
  const fromPointer = kind !== 'point' ? pointer : null;
  const n = ray ? vec3Normalize(ray.dir) : null;
  const o = ray?.origin ?? null;
  return ({ box, ball }) => {
    const c = projection.toScreen(ball);
    const spread = projection.stretch * ball.radius;
    const gap = (s: ScreenPoint | null) =>
      s ? Math.hypot(c.x - s.x, c.y - s.y) - spread : Infinity;
    const nearest = Math.min(gap(fromSource), gap(fromPointer));
    const pixels = nearest - 1e-3 - 1e-6 * Math.abs(nearest);
    let depth = 0;
    if (n && o) {
      const h = box.size();
      const centre = (ball.x - o.x) * n.x + (ball.y - o.y) * n.y + (ball.z - o.z) * n.z;
      const low = centre - (Math.abs(n.x) * h.x + Math.abs(n.y) * h.y + Math.abs(n.z) * h.z) / 2;
      depth = low - 1e-6 * (Math.abs(low) + Math.abs(centre) + 1);
    } else depth = -1e-9;
    return { pixels, depth };
  };
}
