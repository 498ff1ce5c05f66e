// The path commands of the context menu as pure steps from source elements to
// the elements that replace them: a shape made free, paths combined and
// split, a stroke turned into its outline, the path booleans, and the
// conversions between paths and polygons. Recording (replacing the sources in
// one change group) is the caller's business.

import { PlacedElement, worldTransform } from '../document/element';
import { isVisibleColor, COLOR_TRANSPARENT } from '../geometry/color';
import { Matrix2D, matrix4Multiply, type Matrix4 } from '../geometry/matrix';
import { pathBoolean, type PathBooleanOp } from '../geometry/path-boolean';
import { regularPolygonPoints, simplifyPolyline } from '../geometry/simplify';
import { strokeOutline } from '../geometry/stroke';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { VectorPath } from '../geometry/vector-path';
import { Path } from '../elements/path';
import { Polygon } from '../track/segments';

/** Stroke to path needs a width of at least this share of the path's larger side. */
export const STROKE_TO_PATH_MIN_SHARE = 0.001;
/** Outline ends closer than this make a closed polygon. */
export const POLYGON_CLOSE_DISTANCE = 0.0001;
export const POLYGON_SIMPLIFY_TOLERANCE = 0.001;

const isPath = (e: unknown): e is Path => e instanceof Path;

/** The 2D map from one element's frame into another's (both in one plane). */
export function frameToFrame(from: PlacedElement, to: PlacedElement): Matrix2D {
  const m: Matrix4 = matrix4Multiply(worldTransform(to, true).inverse(), worldTransform(from, true));
  const r = m.rows;
  return new Matrix2D().setTransform(r[0][0], r[1][0], r[0][1], r[1][1], r[0][3], r[1][3]);
}

/** Whether two paths lie in one plane (their up axes parallel, their origins in the same plane). */
export function sharePlane(a: PlacedElement, b: PlacedElement): boolean {
  const m = matrix4Multiply(worldTransform(a, true).inverse(), worldTransform(b, true));
  const r = m.rows;
  return Math.abs(r[2][0]) < 1e-6 && Math.abs(r[2][1]) < 1e-6 && Math.abs(r[2][3]) < 1e-6;
}

/** A copy of a path with another geometry, never bound to a family. */
function withGeometry(source: Path, geometry: VectorPath): Path {
  const p = source.clone() as Path;
  p.parameters.delete('pathShape');
  p.internalUpdate = true;
  p.path = geometry;
  p.internalUpdate = false;
  p.markDirty();
  return p;
}

/** Convert to path: a free copy of each family path, its current outline kept. */
export function convertShapesToPaths(elements: readonly PlacedElement[]): { sources: Path[]; results: Path[] } {
  const sources = elements.filter(isPath).filter((p) => p.family());
  return { sources, results: sources.map((p) => withGeometry(p, p.path.clone())) };
}

/** Combine: one path in the first's frame and style, holding every sub-path; null unless two or more paths share a plane. */
export function combinePaths(elements: readonly PlacedElement[]): Path | null {
  const paths = elements.filter(isPath);
  if (paths.length < 2) return null;
  const first = paths[0];
  if (!paths.every((p) => sharePlane(first, p))) return null;
  const geometry = new VectorPath();
  for (const p of paths) {
    const m = frameToFrame(p, first);
    for (const sub of p.path.subPaths) if (sub.segments.length) geometry.subPaths.push(sub.transform(m));
  }
  const out = withGeometry(first, geometry);
  out.color = (first.color ?? COLOR_TRANSPARENT).clone();
  out.fillColor = (first.fillColor ?? COLOR_TRANSPARENT).clone();
  return out;
}

/** Split path: one path per sub-path, with the source's properties; empty for a path of one sub-path. */
export function splitPath(path: Path): Path[] {
  const subs = path.path.subPaths.filter((s) => s.segments.length);
  if (subs.length < 2) return [];
  return subs.map((s) => {
    const g = new VectorPath();
    g.subPaths.push(s.clone());
    return withGeometry(path, g);
  });
}

/** Whether stroke to path is offered: a visible stroke of a width that is not negligible against the path's size. */
export function canStrokeToPath(path: Path): boolean {
  const w = path.lineStyle.lineWidth;
  if (!(w > 0) || !isVisibleColor(path.color)) return false;
  const box = path.path.bounds();
  if (box.isEmpty) return false;
  const side = Math.max(box.higher.x - box.lower.x, box.higher.y - box.lower.y);
  return w >= STROKE_TO_PATH_MIN_SHARE * side;
}

/** Stroke to path: the outline of the stroke, filled with the stroke's colour, without stroke, dashes or markers. */
export function strokeToPath(path: Path): Path | null {
  if (!canStrokeToPath(path)) return null;
  const style = path.strokeStyle();
  const outline = strokeOutline(path.path, style);
  const out = withGeometry(path, outline);
  out.fillColor = (path.color ?? COLOR_TRANSPARENT).clone();
  out.color = COLOR_TRANSPARENT.clone();
  const ls = out.lineStyle.clone();
  ls.lineWidth = 0;
  ls.dashes = null;
  ls.dashOffset = 0;
  out.lineStyle = ls;
  out.markerStart = out.markerMid = out.markerEnd = '';
  return out;
}

export type BooleanCommand = 'difference' | 'union' | 'intersection' | 'none';

/**
 * A boolean of the first two paths: B carried into A's frame, the result a
 * copy of A with the combined geometry. With keepB only A is replaced.
 */
export function booleanOfPaths(elements: readonly PlacedElement[], op: BooleanCommand, keepB: boolean): { sources: Path[]; result: Path } | null {
  const paths = elements.filter(isPath);
  if (paths.length < 2) return null;
  const [a, b] = paths;
  const bInA = b.path.transform(frameToFrame(b, a));
  const geometry = pathBoolean(a.path.clone(), bInA, op as PathBooleanOp);
  return { sources: keepB ? [a] : [a, b], result: withGeometry(a, geometry) };
}

/** Polygon points from an outline: closed when its ends meet (the last point dropped), reduced by the default simplification. */
export function outlineToPolygonPoints(points: readonly Vec2[]): { points: Vec2[]; closed: boolean } {
  let pts = points.map((p) => p.clone());
  let closed = false;
  if (pts.length > 1 && pts[0].distance(pts[pts.length - 1]) <= POLYGON_CLOSE_DISTANCE) {
    closed = true;
    pts = pts.slice(0, -1);
  }
  return { points: simplifyPolyline(pts), closed };
}

function polygonLike(source: PlacedElement, points: readonly Vec2[], closed: boolean, filled: boolean, height: number): Polygon {
  const poly = new Polygon();
  poly.context = source.context;
  poly.pose = source.pose.clone();
  poly.frame = source.frame;
  poly.color = (source.color ?? COLOR_TRANSPARENT).clone();
  poly.fillColor = (source.fillColor ?? COLOR_TRANSPARENT).clone();
  poly.points = points.map((p) => new Vec3(p.x, p.y, 0));
  poly.closed = closed;
  poly.filled = filled;
  poly.height = height;
  return poly;
}

/** Convert to polygons: one polygon per (flattened) outline of each path. */
export function pathsToPolygons(elements: readonly PlacedElement[]): { sources: Path[]; results: Polygon[] } {
  const sources = elements.filter(isPath);
  const results: Polygon[] = [];
  for (const p of sources) {
    const filled = isVisibleColor(p.fillColor);
    for (const sub of p.path.subPaths) {
      if (!sub.segments.length) continue;
      const { points, closed } = outlineToPolygonPoints(sub.toPolyline(false));
      if (points.length < 2) continue;
      results.push(polygonLike(p, points, closed, filled, p.thickness));
    }
  }
  return { sources, results };
}

/** Convert to path: a path through each polygon's points, closed when the polygon is, its height as the thickness. */
export function polygonsToPaths(elements: readonly PlacedElement[]): { sources: Polygon[]; results: Path[] } {
  const sources = elements.filter((e): e is Polygon => e instanceof Polygon && e.points.length >= 2);
  const results = sources.map((poly) => {
    const g = new VectorPath();
    const pts = poly.points.map((q) => new Vec2(q.x, q.y));
    g.moveTo(pts[0]);
    for (const q of pts.slice(1)) g.lineTo(q);
    if (poly.closed) g.close();
    const path = new Path();
    path.context = poly.context;
    path.pose = poly.pose.clone();
    path.frame = poly.frame;
    path.path = g;
    path.color = poly.strokeColour().clone();
    path.fillColor = poly.filled ? poly.fillColour().clone() : COLOR_TRANSPARENT.clone();
    path.thickness = poly.height;
    return path;
  });
  return { sources, results };
}

/** Simplify polygon: each polygon's points reduced with a fixed tolerance. */
export function simplifyPolygons(elements: readonly PlacedElement[]): { sources: Polygon[]; results: Polygon[] } {
  const sources = elements.filter((e): e is Polygon => e instanceof Polygon);
  const results = sources.map((poly) => {
    const copy = poly.clone() as Polygon;
    const pts = simplifyPolyline(
      poly.points.map((q) => new Vec2(q.x, q.y)),
      POLYGON_SIMPLIFY_TOLERANCE,
    );
    copy.points = pts.map((p) => new Vec3(p.x, p.y, 0));
    return copy;
  });
  return { sources, results };
}

export interface RegularPolygonValues {
  radius: number;
  /** Radians. */
  arc: number;
  corners: number;
}

export const REGULAR_POLYGON_DEFAULTS: RegularPolygonValues = { radius: 100, arc: 2 * Math.PI, corners: 16 };

/** The corners of a regular polygon starting at angle 0 (arc/corners apart for a full circle, else arc/(corners − 1)). */
export function regularPolygonCorners(values: RegularPolygonValues): Vec2[] {
  return regularPolygonPoints(Math.round(values.corners), values.radius, values.arc);
}
