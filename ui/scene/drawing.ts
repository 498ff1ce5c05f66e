// Drawing helpers that put plan geometry into a scene: extruded polygons and
// outlines, flat shapes with holes, strokes of paths, and a styled vector
// path drawn in 3D.

import { Color } from '../geometry/color';
import {
  fillOutlineLoops,
  fillRegionSet,
  fillTriangles,
  updateFillRegionSet,
  type FillRegion,
  type FillRegionSet,
} from '../geometry/fill';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix4, matrix4Identity, matrix4Multiply, matrix4Translation } from '../geometry/matrix';
import { polygonSignedArea } from '../geometry/predicates';
import {
  addCapPolygon,
  dashPolylines2D,
  hatchLines,
  normalizeDashes,
  strokePolygons,
} from '../geometry/stroke';
import {
  CloseSegment,
  CubicSegment,
  LineSegment,
  QuadSegment,
  type Segment,
} from '../geometry/segments';
import { bridgeHoles, triangulate } from '../geometry/triangulate';
import { Vec2, type Vec2Like } from '../geometry/vec2';
import { Vec3, vec3Normalize } from '../geometry/vec3';
import { VectorPath, endsWithClose, isGeometricallyClosed } from '../geometry/vector-path';
import { Material, createMaterial, materialKey, scaledUv } from '../mesh/material';
import { extrudeOutline } from '../structures/solids';
import { meshToRenderMesh } from './conversions';
import {
  RenderMesh,
  normalMatrixOf,
  setVertexColor,
  setVertexSurface,
  setVertexTexture,
} from './render-mesh';
import type { RenderGroup } from './scene-object';

export interface ExtrudeOptions {
  height?: number;
  /** Default (230, 230, 230) / 255. */
  color?: Color;
  baseZ?: number;
  closed?: boolean;
  lineMode?: boolean;
  noTop?: boolean;
  noBottom?: boolean;
  material?: Material | null;
  /** The texture scale of repeating materials: texture units per model unit. */
  tolerance?: number;
}

const DEFAULT_FILL = (): Color => new Color(230 / 255, 230 / 255, 230 / 255, 1);

interface Placement {
  point: (x: number, y: number, z: number) => Vec3;
  up: Vec3;
}
function placement(matrix?: Matrix4 | null): Placement {
  const m = matrix ?? matrix4Identity();
  const r = m.rows;
  const n = normalMatrixOf(m).rows;
  return {
    point: (x, y, z) =>
      new Vec3(
        r[0][0] * x + r[0][1] * y + r[0][2] * z + r[0][3],
        r[1][0] * x + r[1][1] * y + r[1][2] * z + r[1][3],
        r[2][0] * x + r[2][1] * y + r[2][2] * z + r[2][3],
      ),
    up: vec3Normalize({ x: n[0][2], y: n[1][2], z: n[2][2] }),
  };
}

/** Triangles of loops (outer counter-clockwise, holes clockwise), or of their non-zero fill. */
function fillLoops(outer: readonly Vec2Like[], holes: readonly (readonly Vec2Like[])[]): Vec2[][] {
  const bridged =
    holes.length > 0 ? bridgeHoles(outer, holes) : { outer: outer.map((p) => new Vec2(p.x, p.y)) };
  const idx = bridged ? triangulate(bridged.outer, true) : null;
  if (bridged && idx) {
    const tris: Vec2[][] = [];
    for (let k = 0; k + 2 < idx.length; k += 3)
      tris.push([bridged.outer[idx[k]], bridged.outer[idx[k + 1]], bridged.outer[idx[k + 2]]]);
    return tris;
  }
  return fillTriangles([
    outer.map((p) => new Vec2(p.x, p.y)),
    ...holes.map((h) => h.map((p) => new Vec2(p.x, p.y))),
  ]);
}

function ccw(points: readonly Vec2Like[]): Vec2[] {
  const p = points.map((q) => new Vec2(q.x, q.y));
  return polygonSignedArea(p) < 0 ? p.reverse() : p;
}
function cw(points: readonly Vec2Like[]): Vec2[] {
  const p = points.map((q) => new Vec2(q.x, q.y));
  return polygonSignedArea(p) > 0 ? p.reverse() : p;
}

function linePath(mesh: RenderMesh, pts: readonly Vec3[], closed: boolean, color: Color): void {
  if (pts.length < 2) return;
  const ids = pts.map((p) => {
    const i = mesh.addVertex(p);
    setVertexColor(mesh, i, color);
    return i;
  });
  mesh.addPolyline(ids, closed);
}

/** A polygon extruded from the base by the height, as a solid or as its outline lines. */
export function extrudePolygon(
  points: readonly Vec2Like[],
  options: ExtrudeOptions = {},
  matrix?: Matrix4 | null,
): RenderMesh {
  const h = options.height ?? 0;
  const base = options.baseZ ?? 0;
  const color = options.color ?? DEFAULT_FILL();
  const P = placement(matrix);
  if (options.lineMode) {
    const mesh = new RenderMesh(1);
    const closed = !!options.closed;
    linePath(
      mesh,
      points.map((p) => P.point(p.x, p.y, base + h)),
      closed,
      color,
    );
    if (h !== 0) {
      linePath(
        mesh,
        points.map((p) => P.point(p.x, p.y, base)),
        closed,
        color,
      );
      for (const p of points)
        linePath(mesh, [P.point(p.x, p.y, base), P.point(p.x, p.y, base + h)], false, color);
    }
    return mesh;
  }
  const mesh = new RenderMesh(0);
  mesh.transparent = color.a < 1;
  const ring = ccw(points);
  if (ring.length < 3) return mesh;
  let tris: Vec2[][];
  let outlines: Vec2[][] = [ring];
  const idx = triangulate(ring, true);
  if (idx) {
    tris = [];
    for (let k = 0; k + 2 < idx.length; k += 3)
      tris.push([ring[idx[k]], ring[idx[k + 1]], ring[idx[k + 2]]]);
  } else {
    tris = fillTriangles([ring]);
    outlines = fillOutlineLoops([ring]);
  }
  const up = P.up;
  const down = new Vec3(-up.x, -up.y, -up.z);
  const tri = (a: Vec3, b: Vec3, c: Vec3, n: Vec3): void => {
    const i = mesh.addVertex(a, n),
      j = mesh.addVertex(b, n),
      k = mesh.addVertex(c, n);
    for (const v of [i, j, k]) setVertexColor(mesh, v, color);
    mesh.addTriangle(i, j, k);
  };
  for (const t of tris) {
    if (!options.noTop)
      tri(
        P.point(t[0].x, t[0].y, base + h),
        P.point(t[1].x, t[1].y, base + h),
        P.point(t[2].x, t[2].y, base + h),
        up,
      );
    if (h !== 0 && !options.noBottom)
      tri(
        P.point(t[0].x, t[0].y, base),
        P.point(t[2].x, t[2].y, base),
        P.point(t[1].x, t[1].y, base),
        down,
      );
  }
  if (h !== 0) {
    for (const loop of outlines) {
      for (let i = 0; i < loop.length; i++) {
        const a = loop[i],
          b = loop[(i + 1) % loop.length];
        const p0 = P.point(a.x, a.y, base),
          p1 = P.point(b.x, b.y, base),
          p2 = P.point(b.x, b.y, base + h),
          p3 = P.point(a.x, a.y, base + h);
        const e1 = { x: p1.x - p0.x, y: p1.y - p0.y, z: p1.z - p0.z },
          e2 = { x: p3.x - p0.x, y: p3.y - p0.y, z: p3.z - p0.z };
        const n = vec3Normalize({
          x: e1.y * e2.z - e1.z * e2.y,
          y: e1.z * e2.x - e1.x * e2.z,
          z: e1.x * e2.y - e1.y * e2.x,
        });
        tri(p0, p1, p2, n);
        tri(p0, p2, p3, n);
      }
    }
  }
  return mesh;
}

/** Polylines as lines at the height; with a height also at the base and joined by verticals. */
export function extrudedOutlines(
  polylines: readonly (readonly Vec2Like[])[],
  options: ExtrudeOptions = {},
  matrix?: Matrix4 | null,
): RenderMesh {
  const h = options.height ?? 0;
  const base = options.baseZ ?? 0;
  const color = options.color ?? DEFAULT_FILL();
  const P = placement(matrix);
  const mesh = new RenderMesh(1);
  let corners = 0;
  for (const pl of polylines) corners += pl.length * (h !== 0 ? 4 : 1);
  mesh.reserveVertices(corners);
  for (const pl of polylines) {
    linePath(
      mesh,
      pl.map((p) => P.point(p.x, p.y, base + h)),
      !!options.closed,
      color,
    );
    if (h !== 0) {
      linePath(
        mesh,
        pl.map((p) => P.point(p.x, p.y, base)),
        !!options.closed,
        color,
      );
      for (const p of pl)
        linePath(mesh, [P.point(p.x, p.y, base), P.point(p.x, p.y, base + h)], false, color);
    }
  }
  return mesh;
}

export interface ShapeWithHoles {
  outer: readonly Vec2Like[];
  holes?: readonly (readonly Vec2Like[])[];
}

/** A flat shape with holes at the height, with a height a closed slab with walls. */
export function shapeRenderMesh(
  shape: ShapeWithHoles,
  options: ExtrudeOptions = {},
  matrix?: Matrix4 | null,
): RenderMesh {
  const h = options.height ?? 0;
  const material = options.material ?? null;
  const color = material ? material.color : (options.color ?? DEFAULT_FILL());
  const tol = options.tolerance ?? 0.001;
  const tex = material?.texture ?? null;
  const mesh = new RenderMesh(0, tex ? 1 : 0);
  mesh.transparent = color.a < 1;
  if (material?.program) {
    mesh.program = material.program.name;
    mesh.programParams = new Map(
      [...material.program.values].map(([k, p]) => [
        k,
        typeof p.value === 'object'
          ? ({ ...(p.value as object) } as { x: number; y: number })
          : p.value,
      ]),
    );
  }
  const outer = ccw(shape.outer);
  if (outer.length < 3) return mesh;
  const holes = (shape.holes ?? []).filter((x) => x.length >= 3).map(cw);
  const P = placement(matrix);
  let loX = Infinity,
    loY = Infinity,
    hiX = -Infinity,
    hiY = -Infinity;
  for (const p of outer) {
    loX = Math.min(loX, p.x);
    loY = Math.min(loY, p.y);
    hiX = Math.max(hiX, p.x);
    hiY = Math.max(hiY, p.y);
  }
  const w = hiX - loX,
    d = hiY - loY;
  const faceUv = (p: Vec2Like): Vec2 =>
    material?.repeat
      ? new Vec2(p.x * tol, p.y * tol)
      : new Vec2(w > 0 ? (p.x - loX) / w : 0, d > 0 ? (p.y - loY) / d : 0);
  // Texture coordinates are worked out only for a textured mesh.
  const vertex = (x: number, y: number, z: number, n: Vec3, uv: () => Vec2): number => {
    const i = mesh.addVertex(P.point(x, y, z), n);
    setVertexColor(mesh, i, color);
    if (material)
      setVertexSurface(mesh, i, material.metalness, material.roughness, material.emission);
    if (tex && material) {
      const s = scaledUv(material, uv());
      setVertexTexture(mesh, i, tex, s.x, s.y);
    }
    return i;
  };
  const up = P.up;
  const down = new Vec3(-up.x, -up.y, -up.z);
  const tris = fillLoops(outer, holes);
  let wallCorners = 0;
  if (h !== 0) for (const loop of [outer, ...holes]) wallCorners += 4 * loop.length;
  mesh.reserveVertices(3 * tris.length * (h !== 0 ? 2 : 1) + wallCorners);
  for (const t of tris) {
    const [p0, p1, p2] = t;
    const i0 = vertex(p0.x, p0.y, h, up, () => faceUv(p0));
    const i1 = vertex(p1.x, p1.y, h, up, () => faceUv(p1));
    const i2 = vertex(p2.x, p2.y, h, up, () => faceUv(p2));
    mesh.addTriangle(i0, i1, i2);
    if (h !== 0) {
      const b0 = vertex(p0.x, p0.y, 0, down, () => faceUv(p0));
      const b2 = vertex(p2.x, p2.y, 0, down, () => faceUv(p2));
      const b1 = vertex(p1.x, p1.y, 0, down, () => faceUv(p1));
      mesh.addTriangle(b0, b2, b1);
    }
  }
  if (h !== 0) {
    for (const loop of [outer, ...holes]) {
      let perimeter = 0;
      for (let i = 0; i < loop.length; i++)
        perimeter += Math.hypot(
          loop[(i + 1) % loop.length].x - loop[i].x,
          loop[(i + 1) % loop.length].y - loop[i].y,
        );
      let run = 0;
      for (let i = 0; i < loop.length; i++) {
        const a = loop[i],
          b = loop[(i + 1) % loop.length];
        const len = Math.hypot(b.x - a.x, b.y - a.y);
        if (len === 0) continue;
        const n = P.point(0, 0, 0);
        const q = P.point(b.y - a.y, -(b.x - a.x), 0);
        const normal = vec3Normalize({ x: q.x - n.x, y: q.y - n.y, z: q.z - n.z });
        const wallUv = (s: number, z: number): Vec2 =>
          material?.repeat
            ? new Vec2(s * tol, z * tol)
            : new Vec2(perimeter > 0 ? s / perimeter : 0, h !== 0 ? z / h : 0);
        const v0 = vertex(a.x, a.y, 0, normal, () => wallUv(run, 0));
        const v1 = vertex(b.x, b.y, 0, normal, () => wallUv(run + len, 0));
        const v2 = vertex(b.x, b.y, h, normal, () => wallUv(run + len, h));
        const v3 = vertex(a.x, a.y, h, normal, () => wallUv(run, h));
        mesh.addTriangle(v0, v1, v2);
        mesh.addTriangle(v0, v2, v3);
        run += len;
      }
    }
  }
  return mesh;
}

/** The stroke of a path with a stroke style, filled flat at z = 0 in the stroke colour. */
export function strokeRenderMeshes(
  path: VectorPath,
  style: StrokeStyle,
  matrix?: Matrix4 | null,
): RenderMesh[] {
  const polygons = strokePolygons(path, style);
  if (polygons.length === 0) return [];
  const P = placement(matrix);
  const mesh = new RenderMesh(0);
  const color = style.strokeColor;
  mesh.transparent = color.a < 1;
  const tris = fillTriangles(polygons);
  mesh.reserveVertices(3 * tris.length);
  for (const t of tris) {
    const ids = t.map((p) => {
      const i = mesh.addVertex(P.point(p.x, p.y, 0), P.up);
      setVertexColor(mesh, i, color);
      return i;
    });
    mesh.addTriangle(ids[0], ids[1], ids[2]);
  }
  return mesh.indices.length > 0 ? [mesh] : [];
}

type PathRegion = { outer: Vec2[]; holes: Vec2[][] };

/**
 * The last regions of each path with the loops they came from: a path is
 * drawn, extruded and measured from one state several times per change, and
 * after a change (a node dragged) only the regions near it are made again.
 * Keyed on the path object: paths have no revision and are sometimes changed
 * in place, so the loops are compared point by point.
 */
const regionCache = new WeakMap<VectorPath, FillRegionSet>();

/** Counts region computations (not cache hits), for tests of the cache. */
export const pathRegionWork = { computed: 0 };

/** The regions of a path as kept in the cache: the same objects while they do not change. */
function cachedPathRegions(
  path: VectorPath,
  polylines: Vec2[][] = path.toPolylines(),
): readonly FillRegion[] {
  const loops = polylines.filter((pl) => pl.length >= 3);
  if (loops.length === 0) return [];
  const cached = regionCache.get(path);
  const set = cached ? updateFillRegionSet(cached, loops) : fillRegionSet(loops);
  if (set.regions !== cached?.regions) pathRegionWork.computed++;
  regionCache.set(path, set);
  return set.regions;
}

/** The closed regions of a path as outer loops with their holes (copies, the caller's own). */
export function pathRegions(path: VectorPath): PathRegion[] {
  return cachedPathRegions(path).map((r) => ({
    outer: r.outer.slice(),
    holes: r.holes.map((h) => h.slice()),
  }));
}

/**
 * The display mesh of each region last drawn, by placement and look: regions
 * that a change left alone keep their meshes, so redrawing a long path after
 * one node moved builds meshes only for the regions near it.
 */
const regionMeshCache = new WeakMap<FillRegion, { key: RegionMeshKey; mesh: RenderMesh | null }>();
/** What a region's mesh was built for: height, fill colour, material, tolerance and placement. */
type RegionMeshKey = (number | string)[];
const sameKey = (a: RegionMeshKey, b: RegionMeshKey): boolean =>
  a.length === b.length && a.every((x, i) => x === b[i]);
/** How many region meshes were built (not reused): a count of work for tests and benchmarks. */
export const regionMeshWork = { built: 0 };

function regionMesh(
  region: FillRegion,
  key: RegionMeshKey,
  build: () => RenderMesh | null,
): RenderMesh | null {
  const known = regionMeshCache.get(region);
  if (known && sameKey(known.key, key)) return known.mesh;
  regionMeshWork.built++;
  const mesh = build();
  if (mesh) mesh.shared = true;
  regionMeshCache.set(region, { key, mesh });
  return mesh;
}

/** Draws a styled path into the group: fill (swept up to the height), hatch and stroke. */
export function drawPath3d(
  group: RenderGroup,
  matrix: Matrix4 | null,
  path: VectorPath,
  style: StrokeStyle,
  height = 0,
  material?: Material | null,
  tolerance = 0.001,
): void {
  const m = matrix ?? matrix4Identity();
  const fillVisible = style.fillColor.a > 0;
  // The path's polylines, made once for the fill, the hatch and the stroke (none changes them).
  let made: Vec2[][] | null = null;
  const polylines = (): Vec2[][] => (made ??= path.toPolylines());
  if (fillVisible) {
    const regions = cachedPathRegions(path, polylines());
    const c = style.fillColor;
    const key: RegionMeshKey = [
      height,
      c.r,
      c.g,
      c.b,
      c.a,
      material ? materialKey(material) + '|' + material.color?.a : '',
      tolerance,
    ];
    for (const row of m.rows) key.push(...row);
    if (height > 0) {
      const mat = material ?? createMaterial(style.fillColor);
      for (const r of regions) {
        const mesh = regionMesh(r, key, () => {
          const solid = extrudeOutline(
            r.outer.map((p) => new Vec3(p.x, p.y, 0)),
            r.holes.map((h) => h.map((p) => new Vec3(p.x, p.y, 0))),
            height,
            mat,
            new Vec3(0, 0, 1),
          );
          return solid.isEmpty() ? null : meshToRenderMesh(solid, m);
        });
        if (mesh) group.add(mesh);
      }
    } else {
      for (const r of regions) {
        if (r.outer.length < 3) continue;
        const mesh = regionMesh(r, key, () =>
          shapeRenderMesh(
            r,
            { height: 0, color: style.fillColor, material: material ?? null, tolerance },
            m,
          ),
        );
        if (mesh) group.add(mesh);
      }
    }
  }
  const hatch = style.hatch;
  if (hatch) {
    const loops = polylines().filter((pl) => pl.length >= 3);
    const segments = hatchLines(loops, hatch);
    if (segments.length > 0) {
      if (hatch.lineWidth <= 0)
        group.add(extrudedOutlines(segments, { height: 0, baseZ: height, color: hatch.color }, m));
      else {
        const hp = new VectorPath();
        for (const [a, b] of segments) hp.moveTo(a).lineTo(b);
        const hs = new StrokeStyle({ strokeColor: hatch.color, lineWidth: hatch.lineWidth });
        for (const mesh of strokeRenderMeshes(
          hp,
          hs,
          matrix4Multiply(m, matrix4Translation(0, 0, height)),
        ))
          group.add(mesh);
      }
    }
  }
  if (style.strokeColor.a > 0) {
    if (style.lineWidth <= 0 || height > 0) {
      const lines = dashPolylines2D(polylines(), style.dashes, style.dashOffset);
      group.add(extrudedOutlines(lines, { height, color: style.strokeColor }, m));
    } else
      for (const mesh of strokeInPieces(path, style, m) ?? strokeRenderMeshes(path, style, m))
        group.add(mesh);
  }
}

/** Segments per piece of a long opaque stroke. */
export const STROKE_PIECE_SEGMENTS = 32;

interface StrokePiece {
  signature: number[];
  mesh: RenderMesh | null;
}
/** The pieces last drawn of each long path, kept while the style and placement stay. */
const strokePieceCache = new WeakMap<
  VectorPath,
  { key: string; pieces: Map<string, StrokePiece> }
>();
/** How many pieces were tessellated (not reused) since start: a count of work for tests and benchmarks. */
export const strokePieceWork = { built: 0 };

function segmentSignature(out: number[], s: Segment): void {
  out.push(
    s instanceof CubicSegment ? 3 : s instanceof QuadSegment ? 2 : 1,
    s.a.x,
    s.a.y,
    s.b.x,
    s.b.y,
  );
  if (s instanceof CubicSegment) out.push(s.c1.x, s.c1.y, s.c2.x, s.c2.y);
  else if (s instanceof QuadSegment) out.push(s.c.x, s.c.y);
}
/** Whether a signature is the one `segmentSignature` writes for these caps and segments (without writing it). */
function matchesSignature(
  sig: readonly number[],
  capStart: number,
  capEnd: number,
  segs: readonly Segment[],
  indices: readonly number[],
): boolean {
  if (sig[0] !== capStart || sig[1] !== capEnd) return false;
  let k = 2;
  for (const i of indices) {
    const s = segs[i]!;
    const kind = s instanceof CubicSegment ? 3 : s instanceof QuadSegment ? 2 : 1;
    if (
      sig[k] !== kind ||
      sig[k + 1] !== s.a.x ||
      sig[k + 2] !== s.a.y ||
      sig[k + 3] !== s.b.x ||
      sig[k + 4] !== s.b.y
    )
      return false;
    k += 5;
    if (s instanceof CubicSegment) {
      if (
        sig[k] !== s.c1.x ||
        sig[k + 1] !== s.c1.y ||
        sig[k + 2] !== s.c2.x ||
        sig[k + 3] !== s.c2.y
      )
        return false;
      k += 4;
    } else if (s instanceof QuadSegment) {
      if (sig[k] !== s.c.x || sig[k + 1] !== s.c.y) return false;
      k += 2;
    }
  }
  return k === sig.length;
}

/**
 * The stroke of a long opaque path without dashes, in pieces of a few segments, each a mesh of
 * its own. Tessellating the whole outline at once grows faster than the path (its union is
 * triangulated as one polygon), and an edit of one node would redo all of it; pieces cost in
 * proportion to their segments, and a piece whose segments did not change keeps its mesh. A
 * piece also strokes the segment before it, so that the join there is drawn; its inner ends are
 * butt, the path's own ends get the style's caps. Overlapping triangles show only because the
 * colour is opaque. Null when the path is drawn in one piece.
 */
function strokeInPieces(
  path: VectorPath,
  style: StrokeStyle,
  matrix: Matrix4,
): RenderMesh[] | null {
  const color = style.strokeColor;
  if (color.a < 1 || normalizeDashes(style.dashes) || !(style.lineWidth > 0)) return null;
  let count = 0;
  for (const sub of path.subPaths) count += sub.segments.length;
  if (count <= STROKE_PIECE_SEGMENTS) return null;
  const key = [
    style.lineWidth,
    style.lineCap,
    style.lineJoin,
    style.miterLimit,
    color.r,
    color.g,
    color.b,
    ...matrix.rows.flat(),
  ].join(',');
  let cache = strokePieceCache.get(path);
  if (!cache || cache.key !== key) {
    cache = { key, pieces: new Map() };
    strokePieceCache.set(path, cache);
  }
  const butt = new StrokeStyle({
    strokeColor: color,
    lineWidth: style.lineWidth,
    lineCap: 'butt',
    lineJoin: style.lineJoin,
    miterLimit: style.miterLimit,
  });
  const h = style.lineWidth / 2;
  const P = placement(matrix);
  const next = new Map<string, StrokePiece>();
  const out: RenderMesh[] = [];
  path.subPaths.forEach((sub, s) => {
    const segs = sub.segments;
    const n = segs.length;
    if (n === 0) return;
    const closed = endsWithClose(sub) || isGeometricallyClosed(sub);
    for (let from = 0; from < n; from += STROKE_PIECE_SEGMENTS) {
      const to = Math.min(n, from + STROKE_PIECE_SEGMENTS);
      const indices: number[] = [];
      if (from > 0) indices.push(from - 1);
      else if (closed) indices.push(n - 1);
      for (let i = from; i < to; i++) indices.push(i);
      const capStart = !closed && from === 0 && style.lineCap !== 'butt';
      const capEnd = !closed && to === n && style.lineCap !== 'butt';
      const id = s + ':' + from;
      const known = cache.pieces.get(id);
      if (
        known &&
        matchesSignature(known.signature, capStart ? 1 : 0, capEnd ? 1 : 0, segs, indices)
      ) {
        next.set(id, known);
        if (known.mesh) out.push(known.mesh);
        continue;
      }
      const signature: number[] = [capStart ? 1 : 0, capEnd ? 1 : 0];
      for (const i of indices) segmentSignature(signature, segs[i]!);
      strokePieceWork.built++;
      const piece = new VectorPath();
      for (const i of indices) {
        const seg = segs[i]!;
        piece.addSegment(seg instanceof CloseSegment ? new LineSegment(seg.a, seg.b) : seg);
      }
      const polygons = strokePolygons(piece, butt);
      const first = segs[0]!;
      const last = segs[n - 1]!;
      if (capStart)
        addCapPolygon(polygons, first.a, unitOf(first.tangentAt(0), -1), h, style.lineCap);
      if (capEnd) addCapPolygon(polygons, last.b, unitOf(last.tangentAt(1), 1), h, style.lineCap);
      const mesh = new RenderMesh(0);
      for (const polygon of polygons) {
        const corners = polygon.map((p) => {
          const i = mesh.addVertex(P.point(p.x, p.y, 0), P.up);
          setVertexColor(mesh, i, color);
          return i;
        });
        // Stroke polygons are convex (quads, joins, caps): a fan covers each.
        for (let k = 1; k + 1 < corners.length; k++)
          mesh.addTriangle(corners[0]!, corners[k]!, corners[k + 1]!);
      }
      mesh.shared = true;
      const kept = { signature, mesh: mesh.indices.length > 0 ? mesh : null };
      next.set(id, kept);
      if (kept.mesh) out.push(kept.mesh);
    }
  });
  cache.pieces = next;
  return out;
}

function unitOf(v: Vec2Like, sign: number): Vec2 {
  const l = Math.hypot(v.x, v.y);
  return l > 0 ? new Vec2((sign * v.x) / l, (sign * v.y) / l) : new Vec2(sign, 0);
}
