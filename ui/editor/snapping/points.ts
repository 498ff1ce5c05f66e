// Points of interest and the snapping of a single point onto the grid,
// guidelines and the points elements offer.

import { PlacedElement, type Element } from '../../document/element';
import { LinkPoint, pointLinkPoint } from '../../document/link-point';
import type { Ray3 } from '../../geometry/ray';
import { Box3 } from '../../geometry/box';
import { Vec3, vec3DistanceSquared, vec3Negate, type Vec3Like } from '../../geometry/vec3';
import type { ScreenPoint, SnapAwareElement, SnapContext, SnapSettings } from './types';
import {
  ballOfBox,
  screenDistance,
  screenDistanceTo,
  screenReach,
  type ExtentBall,
  type PlanCircle,
  type ScreenReach,
} from './screen';
import { readSnapSettings } from './settings';

/** "any", "point", "surface", or a placement target such as "wall" (which takes every kind). */
export type PointOfInterestKind = string;

export const GRID_PRIORITY = 3;
export const GUIDELINE_PRIORITY = 2;

/** The elements whose points count: top level (or the entered group's children). */
export function snapRoots(context: SnapContext): PlacedElement[] {
  const list: readonly Element[] = context.enteredGroup
    ? context.enteredGroup.getChildren()
    : context.model.elements;
  return list.filter((e): e is PlacedElement => e instanceof PlacedElement);
}

/** Calls fn for every root (top-level or entered-group element) and, after each, the elements riding on it. */
function forEachRootWithRiders(
  context: SnapContext,
  fn: (e: PlacedElement, root: boolean) => void,
): void {
  const walk = (e: Element) => {
    const children = e.children;
    if (!children) return;
    for (const c of children) {
      if (!(c instanceof PlacedElement)) continue;
      if (c.frame !== '') fn(c, false);
      walk(c);
    }
  };
  const list: readonly Element[] = context.enteredGroup
    ? context.enteredGroup.getChildren()
    : context.model.elements;
  for (const r of list) {
    if (!(r instanceof PlacedElement)) continue;
    fn(r, true);
    walk(r);
  }
}

function kindFits(p: LinkPoint, kind: PointOfInterestKind): boolean {
  if (kind === 'surface') return p.kind === 'surface';
  if (kind === 'point') return p.kind === 'point';
  return true;
}

/**
 * The open link of an element as a target. Its point is turned to face the
 * way the element's own snap point of that link faces, so that a source
 * lands on it head on; a link without such a snap point is reversed.
 */
function openLinkTarget(
  e: PlacedElement,
  point: LinkPoint,
  ownPoints: () => LinkPoint[],
): LinkPoint {
  const p = point.clone();
  if (!p.source) p.source = e;
  const own =
    p.linkId === null ? undefined : ownPoints().find((q) => q.linkId === p.linkId && q.dir);
  if (own?.dir) {
    p.dir = own.dir.clone();
    if (own.up) p.up = own.up.clone();
  } else if (p.dir) p.dir = vec3Negate(p.dir);
  return p;
}

/**
 * Candidate link points: with "snapPoi" every usable point the top-level
 * (or entered-group) elements and their riders on visible layers offer for
 * the ray; for kinds "any" and "point", whatever "snapPoi" says, the open
 * links of the model's top-level elements.
 */
export function pointsOfInterest(
  context: SnapContext,
  ray: Ray3 | null,
  excludedIds: ReadonlySet<string>,
  kind: PointOfInterestKind = 'any',
  settings: SnapSettings = readSnapSettings(context.settings),
): LinkPoint[] {
  return collectPointsOfInterest(context, ray, excludedIds, kind, settings, null);
}

/**
 * The points of interest of the elements whose snap extent may lie within
 * reach (all of them without a reach test); the elements skipped go to
 * `skipped` when given. With a drag's index of the roots the answer may hold
 * the points kept with the elements' snap extents themselves: the drag reads
 * them and copies the one it takes.
 */
export function collectPointsOfInterest(
  context: SnapContext,
  ray: Ray3 | null,
  excludedIds: ReadonlySet<string>,
  kind: PointOfInterestKind,
  settings: SnapSettings,
  reach: ScreenReach | null,
  skipped: SkippedElements | null = null,
  roots: SnapRootIndex | null = null,
): LinkPoint[] {
  const out: LinkPoint[] = [];
  visitPointsOfInterest(context, ray, excludedIds, kind, settings, reach, skipped, roots, (p) => {
    out.push(p);
  });
  return out;
}

/**
 * Where an element's snap points can lie, as a visit of the points of
 * interest tells it: all its points (offered and open links) lie in the box
 * and in the ball around it.
 */
export interface SnapExtentBounds {
  box: Box3;
  ball: ExtentBall;
}

/**
 * The points of interest as `collectPointsOfInterest` gives them, one by one
 * in the same order, to `take`. `worth`, asked for each element with a known
 * extent just before its points would be given, may leave it out: a caller
 * that folds the points as they come can so pass over elements that cannot
 * change its answer at that moment.
 */
export function visitPointsOfInterest(
  context: SnapContext,
  ray: Ray3 | null,
  excludedIds: ReadonlySet<string>,
  kind: PointOfInterestKind,
  settings: SnapSettings,
  reach: ScreenReach | null,
  skipped: SkippedElements | null,
  roots: SnapRootIndex | null,
  take: (p: LinkPoint) => void,
  worth: ((extent: SnapExtentBounds) => boolean) | null = null,
): void {
  const kept = roots !== null;
  const withOpenLinks = kind === 'any' || kind === 'point';
  // At top level the roots are the model's top-level elements: one pass serves both kinds of points.
  const together = withOpenLinks && !context.enteredGroup;
  if (settings.snapPoi) {
    const visit = (e: PlacedElement, root: boolean) => {
      if (excludedIds.has(e.id)) return;
      const open = together && root;
      const offered = !context.layers || context.layers.isVisible(e.layer);
      if (!offered && !open) return;
      const entry = snapExtentEntry(e);
      if (reach && entry && !reach(entry.ball)) {
        if (offered) skipped?.offered.push(e);
        if (open) skipped?.open.push(e);
        return;
      }
      if (worth && entry && !worth(entry)) return;
      if (offered) for (const p of offeredPoints(e, ray, excludedIds, kind, entry, kept)) take(p);
      if (open) for (const p of keptOpenLinkPoints(e, entry, kept)) take(p);
    };
    const near = roots && reach?.plan && !skipped ? roots.near(context, reach.plan) : null;
    if (near) for (const n of near) visit(n.element, n.root);
    else forEachRootWithRiders(context, visit);
  }
  if (withOpenLinks && !(together && settings.snapPoi)) {
    for (const e of context.model.elements) {
      if (!(e instanceof PlacedElement) || excludedIds.has(e.id)) continue;
      const entry = snapExtentEntry(e);
      if (reach && entry && !reach(entry.ball)) {
        skipped?.open.push(e);
        continue;
      }
      if (worth && entry && !worth(entry)) continue;
      for (const p of keptOpenLinkPoints(e, entry, kept)) take(p);
    }
  }
}

interface RootEntry {
  element: PlacedElement;
  root: boolean;
  /** The place in the walk over the roots and their riders: candidates keep that order. */
  order: number;
  ball: ExtentBall | null;
}

/**
 * The roots and their riders by where their snap extents lie, for one drag:
 * the elements within reach of the pointer are found without a pass over
 * the whole plan on every move. Made when first asked and again when the
 * model's list of elements or the entered group changes; the elements that
 * move during a drag are the dragged ones and those following them, which
 * are never targets, so the extents found at the start still say where the
 * others lie (each candidate is then tested on its current extent).
 */
export class SnapRootIndex {
  private list: readonly Element[] | null = null;
  private length = -1;
  private group: Element | null = null;
  private byX: RootEntry[] = [];
  private unbounded: RootEntry[] = [];
  private maxRadius = 0;
  private byOrder: RootEntry[] = [];
  private marks = new Uint32Array(0);
  private query = 0;

  /** The entries whose extent may lie within one of the circles, in walk order. */
  near(context: SnapContext, circles: readonly PlanCircle[]): RootEntry[] {
    this.update(context);
    // Each move asks again: the entries found are marked with the number of this query instead of
    // being gathered in a set, and their places in the walk are sorted as plain numbers.
    const query = ++this.query;
    const found: number[] = [];
    for (const e of this.unbounded) {
      this.marks[e.order] = query;
      found.push(e.order);
    }
    const xs = this.byX;
    for (const c of circles) {
      const grow = c.r + this.maxRadius;
      let lo = 0,
        hi = xs.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (xs[mid].ball!.x < c.x - grow) lo = mid + 1;
        else hi = mid;
      }
      for (let i = lo; i < xs.length; i++) {
        const entry = xs[i];
        const b = entry.ball!;
        if (b.x > c.x + grow) break;
        if (this.marks[entry.order] === query) continue;
        // A little wider than the exact test, which each candidate still passes through.
        const r = (c.r + b.radius) * (1 + 1e-9) + 1e-9;
        if ((b.x - c.x) ** 2 + (b.y - c.y) ** 2 <= r * r) {
          this.marks[entry.order] = query;
          found.push(entry.order);
        }
      }
    }
    const orders = Int32Array.from(found).sort();
    const out = new Array<RootEntry>(orders.length);
    for (let i = 0; i < orders.length; i++) out[i] = this.byOrder[orders[i]];
    return out;
  }

  private update(context: SnapContext): void {
    const list = context.enteredGroup ? context.enteredGroup.getChildren() : context.model.elements;
    if (list === this.list && list.length === this.length && context.enteredGroup === this.group) return;
    this.list = list;
    this.length = list.length;
    this.group = context.enteredGroup;
    const entries: RootEntry[] = [];
    forEachRootWithRiders(context, (element, root) =>
      entries.push({ element, root, order: entries.length, ball: snapExtentEntry(element)?.ball ?? null }),
    );
    this.byOrder = entries;
    this.marks = new Uint32Array(entries.length);
    this.query = 0;
    this.byX = entries.filter((e) => e.ball).sort((a, b) => a.ball!.x - b.ball!.x);
    this.unbounded = entries.filter((e) => !e.ball);
    this.maxRadius = this.byX.reduce((m, e) => Math.max(m, e.ball!.radius), 0);
  }
}

/** Elements left out for lying beyond reach: those whose offered points, and those whose open links, were not asked for. */
export interface SkippedElements {
  offered: PlacedElement[];
  open: PlacedElement[];
}

/**
 * The usable points an element offers for the ray. `entry` is the element's
 * snap extent when the caller has it; with `kept` the points kept with it
 * are answered themselves, not copies.
 */
export function offeredPoints(
  e: PlacedElement,
  ray: Ray3 | null,
  excludedIds: ReadonlySet<string>,
  kind: PointOfInterestKind,
  entry?: ExtentEntry | null,
  kept = false,
): LinkPoint[] {
  const out: LinkPoint[] = [];
  for (const p of snapPointsOf(e, ray, entry, kept)) {
    if (!p.position) continue;
    if (p.source && excludedIds.has(p.source.id)) continue;
    if (p.usage !== 'both' && p.usage !== 'target') continue;
    if (!kindFits(p, kind)) continue;
    out.push(p);
  }
  return out;
}

/** The open links of an element as targets. */
export function openLinkPoints(e: PlacedElement): LinkPoint[] {
  const out: LinkPoint[] = [];
  let own: LinkPoint[] | null = null;
  const ownPoints = () => (own ??= e.snapPoints(null));
  for (const l of e.listLinks({ open: true })) {
    if (!l.point?.position) continue;
    out.push(openLinkTarget(e, l.point, ownPoints));
  }
  return out;
}

/**
 * An element's snap points for a ray. When the element tells its points
 * along the ray apart from the others (`snapPointsAlong`), the others are
 * kept with its snap extent until it or a placed ancestor changes, and only
 * the points along the ray are made anew: a piece dragged over a plan shown
 * whole would otherwise have thousands of connector poses worked out again
 * on every move. Elements that move by themselves are always asked.
 * Copies, so that no caller changes the kept ones, unless `kept` asks for
 * them (a caller that only reads them).
 */
function snapPointsOf(
  e: PlacedElement,
  ray: Ray3 | null,
  known?: ExtentEntry | null,
  kept = false,
): LinkPoint[] {
  const along = (e as PlacedElement & SnapAwareElement).snapPointsAlong;
  if (typeof along !== 'function' || e.isAnimated()) return e.snapPoints(ray);
  const entry = known === undefined ? snapExtentEntry(e) : known;
  if (!entry) return e.snapPoints(ray);
  const out = kept ? entry.fixed.slice() : entry.fixed.map((p) => p.clone());
  if (ray) for (const p of along.call(e, ray)) out.push(p);
  return out;
}

/**
 * The open links of an element as targets, kept with its snap extent until
 * the element or a placed ancestor changes (a link made or cut counts as a
 * change): while a piece is dragged over a plan shown whole, the same
 * thousands of ends are asked for on every move. Copies, so that no caller
 * changes the kept ones.
 */
function keptOpenLinkPoints(
  e: PlacedElement,
  entry: ExtentEntry | null = snapExtentEntry(e),
  kept = false,
): LinkPoint[] {
  if (!entry) return openLinkPoints(e);
  entry.open ??= openLinkPoints(e);
  return kept ? entry.open : entry.open.map((p) => p.clone());
}

// ---------------------------------------------------------------- snap extents

/** A cached snap extent with the versions and poses of the element and its placed ancestors it was made for. */
interface ExtentEntry {
  chain: PlacedElement[];
  versions: number[];
  poses: unknown[];
  box: Box3;
  ball: ExtentBall;
  /** The snap points that do not depend on a ray. */
  fixed: LinkPoint[];
  /** The open link targets, once asked for. */
  open?: LinkPoint[];
}
const extents = new WeakMap<PlacedElement, ExtentEntry>();
const POINTS_ONLY_GROWTH = 0.25;

function placedChain(e: PlacedElement): PlacedElement[] {
  const chain = [e];
  for (let p = e.parent; p; p = p.parent) if (p instanceof PlacedElement) chain.push(p);
  return chain;
}

/** The element and its placed ancestors still have the versions and poses the extent was made for. */
function extentValid(e: PlacedElement, entry: ExtentEntry): boolean {
  let i = 0;
  for (let p: Element | null = e; p; p = p.parent) {
    if (!(p instanceof PlacedElement)) continue;
    if (
      i >= entry.chain.length ||
      entry.chain[i] !== p ||
      p.displayVersion() !== entry.versions[i] ||
      p.pose !== entry.poses[i]
    )
      return false;
    i++;
  }
  return i === entry.chain.length;
}

/**
 * Where an element's snap points can lie: its bounds, its ray-independent
 * snap points and its open links. Without bounds the box of the points is
 * grown by a quarter of its size, for points offered along the element
 * between them (a curve bulges beyond its ends). Cached until the element
 * or a placed ancestor changes; null when there is nothing to bound (such
 * an element is never skipped).
 */
export function snapExtent(e: PlacedElement): Box3 | null {
  return snapExtentEntry(e)?.box ?? null;
}

function snapExtentEntry(e: PlacedElement): ExtentEntry | null {
  const cached = extents.get(e);
  if (cached && extentValid(e, cached)) return cached;
  const box = new Box3();
  const bounds = e.boundingBox();
  const hasBounds = !!bounds && !bounds.isEmpty;
  if (hasBounds) box.addBox(bounds!);
  const fixed = e.snapPoints(null);
  for (const p of fixed) if (p.position) box.addPoint(p.position);
  for (const l of e.listLinks({ open: true }))
    if (l.point?.position) box.addPoint(l.point.position);
  if (box.isEmpty) return null;
  if (!hasBounds) {
    const s = box.size();
    box.expand(Math.max(s.x, s.y, s.z) * POINTS_ONLY_GROWTH);
  }
  const chain = placedChain(e);
  const entry = {
    chain,
    versions: chain.map((x) => x.displayVersion()),
    poses: chain.map((x) => x.pose),
    box,
    ball: ballOfBox(box),
    fixed,
  };
  extents.set(e, entry);
  return entry;
}

/** The grid point nearest to a point: x and y rounded to the spacing, z kept. */
export function gridCandidate(point: Vec3Like, grid: { x: number; y: number }): LinkPoint | null {
  if (!(grid.x > 0) || !(grid.y > 0)) return null;
  const p = pointLinkPoint(
    new Vec3(Math.round(point.x / grid.x) * grid.x, Math.round(point.y / grid.y) * grid.y, point.z),
    null,
    null,
    'grid',
    GRID_PRIORITY,
  );
  return p;
}

function nearestGuideline(context: SnapContext, value: number, horizontal: boolean): number | null {
  let best: number | null = null;
  for (const g of context.guidelines) {
    if (g.horizontal !== horizontal || !Number.isFinite(g.offset)) continue;
    if (best === null || Math.abs(g.offset - value) < Math.abs(best - value)) best = g.offset;
  }
  return best;
}

/**
 * The point moved onto the nearest vertical guideline (x) and the nearest
 * horizontal one (y), each only when that move is within the snap distance
 * on screen; null when neither applies.
 */
export function guidelineCandidate(
  context: SnapContext,
  point: Vec3Like,
  snapDistance: number,
): LinkPoint | null {
  const at = new Vec3(point.x, point.y, point.z);
  let x = at.x;
  let y = at.y;
  let applies = false;
  const gx = nearestGuideline(context, at.x, false);
  if (gx !== null && screenDistance(context.view, at, new Vec3(gx, at.y, at.z)) <= snapDistance) {
    x = gx;
    applies = true;
  }
  const gy = nearestGuideline(context, at.y, true);
  if (gy !== null && screenDistance(context.view, at, new Vec3(at.x, gy, at.z)) <= snapDistance) {
    y = gy;
    applies = true;
  }
  return applies
    ? pointLinkPoint(new Vec3(x, y, at.z), null, null, 'guideline', GUIDELINE_PRIORITY)
    : null;
}

/**
 * Snaps one point. Without a point, the point of interest nearest to the
 * pointer on screen (ties: lower priority) within the snap distance. With a
 * point, the grid point, the guideline point and every point of interest
 * compete by plan distance (ties: lower priority); the winner counts only
 * within the snap distance on screen.
 */
export function snapPoint(
  context: SnapContext,
  point: Vec3Like | null,
  excludedIds: ReadonlySet<string>,
  ray: Ray3 | null,
  screenPoint: ScreenPoint | null,
): LinkPoint | null {
  const settings = readSnapSettings(context.settings);
  const limit = settings.snapDistance;
  if (!point) {
    if (!screenPoint) return null;
    // Only elements within reach of the pointer can offer the answer.
    const reach = screenReach(context.view, screenPoint, limit);
    let best: LinkPoint | null = null;
    let bestD = Infinity;
    for (const p of collectPointsOfInterest(context, ray, excludedIds, 'any', settings, reach)) {
      const d = screenDistanceTo(context.view, p.position!, screenPoint);
      if (d < bestD || (d === bestD && best !== null && p.priority < best.priority)) {
        best = p;
        bestD = d;
      }
    }
    return best && bestD <= limit ? best.clone() : null;
  }
  let best: LinkPoint | null = null;
  let bestD = Infinity;
  const compete = (c: LinkPoint) => {
    const d = vec3DistanceSquared(c.position!, point);
    if (d < bestD || (d === bestD && best !== null && c.priority < best.priority)) {
      best = c;
      bestD = d;
    }
  };
  if (settings.snapGrid) {
    const g = gridCandidate(point, context.grid);
    if (g) compete(g);
  }
  if (settings.snapGuideline && context.guidelines.length) {
    const g = guidelineCandidate(context, point, limit);
    if (g) compete(g);
  }
  const reach = screenReach(context.view, context.view.toScreen(point), limit);
  // A skipped element lies beyond reach on screen, yet may hold a point nearer in plan distance (higher or
  // lower than the point): such a point wins, and then nothing snaps. In an orthographic view every skipped
  // point lies farther than the reach in plan units, so only a best point beyond that asks for them again;
  // in a perspective view the skipped elements are checked by their distance.
  const ortho = context.view.orthographicScale();
  const skipped: SkippedElements | null =
    ortho !== null && ortho > 0 ? null : { offered: [], open: [] };
  const found = collectPointsOfInterest(context, ray, excludedIds, 'any', settings, reach, skipped);
  for (const p of found) compete(p);
  if (reach && !skipped && bestD > (limit * ortho!) ** 2) {
    // The points found again compete as equals and change nothing.
    for (const p of collectPointsOfInterest(context, ray, excludedIds, 'any', settings, null))
      compete(p);
  } else if (skipped) {
    const recheck = (e: PlacedElement, points: () => LinkPoint[]) => {
      const box = snapExtent(e);
      if (!box || boxDistanceSquared(box, point) <= bestD) for (const p of points()) compete(p);
    };
    for (const e of skipped.offered) recheck(e, () => offeredPoints(e, ray, excludedIds, 'any'));
    for (const e of skipped.open) recheck(e, () => openLinkPoints(e));
  }
  const winner = best as LinkPoint | null;
  if (!winner || screenDistance(context.view, winner.position!, point) > limit) return null;
  return winner.clone();
}

function boxDistanceSquared(box: Box3, p: Vec3Like): number {
  const dx = Math.max(box.lower.x - p.x, 0, p.x - box.higher.x);
  const dy = Math.max(box.lower.y - p.y, 0, p.y - box.higher.y);
  const dz = Math.max(box.lower.z - p.z, 0, p.z - box.higher.z);
  return dx * dx + dy * dy + dz * dz;
}
