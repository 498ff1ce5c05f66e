// The 3D body of a placed piece: its profile swept along its routes, with
// the routes too tight to sweep left out (and reported once per piece).

import { COLOR_BLACK, Color } from '../geometry/color';
import {
  Matrix4,
  matrix4Identity,
  matrix4Multiply,
  matrix4TransformPoint,
} from '../geometry/matrix';
import type { Path3D } from '../geometry/path3d';
import {
  Vec3,
  makeVec3,
  vec3Add,
  vec3Cross,
  vec3Dot,
  vec3Normalize,
  vec3Scale,
  vec3Sub,
} from '../geometry/vec3';
import { createMaterial, type Material } from '../mesh/material';
import { TriMesh, TriMesh as Mesh, addQuad, appendMesh } from '../mesh/trimesh';
import type { RailDisplayOptions } from '../document/rail-display';
import { Box3 } from '../geometry/box';
import type { Ray3 } from '../geometry/ray';
import { displayFactoryOf, type DisplayObject } from '../document/element';
import { SceneDisplayObject, sceneDisplayFactory } from '../scene/scene-display';
import { Instance, RenderGroup } from '../scene/scene-object';
import { lineRenderMesh, meshAndLinesObject } from './line-display';
import { polygonForm } from './polygon-mesh';
import { Polygon } from './segments';
import {
  isNormalsDebug,
  materialGroupKey,
  meshToRenderGroup,
  renderMeshesToMesh,
} from '../scene/conversions';
import { drawnSleeperStations, effectiveBit, trackDisplayLayers } from './drawing';
import {
  DisplayBits,
  RefExt,
  planMinRadiusOf,
  railDisplayOf,
  tightCurveRuns,
  trackMeshKey,
  trackScene,
} from './placed';
import type { Rail, RailRoute } from './rail';
import { buildTrackBodyMeshes, trackProfileOf, trackStackHeight } from './profile';

export const trackBodyLog = {
  warn: (message: string): void => console.warn(message),
};

/** Ballast, sleepers, rails and conductors of a piece, in its own frame (the bridge's for a turntable). */
export function buildTrackBody(e: RefExt): TriMesh[] {
  if (!e.isResolved()) return [];
  const v = trackProfileOf(e);
  return buildTrackBodyMeshes(
    e.routes().map((r) => r.path),
    v,
    e.gauge,
    {
      railRusty: (e.vm & DisplayBits.railRusty) !== 0,
      railTopRusty: (e.vm & DisplayBits.railTopRusty) !== 0,
      scale: e.moduleRecord && e.moduleRecord.scale > 0 ? e.moduleRecord.scale : 87,
      onTooTight: () => {
        e.tooTight = true;
        if (e.tooTightReported) return;
        e.tooTightReported = true;
        trackBodyLog.warn(
          (e.mod ?? '') +
            ' / ' +
            (e.refname ?? '') +
            ': a route is too tight for its profile to sweep, left out of the 3D body',
        );
      },
    },
  );
}

/** How high things stand on the piece's track: ballast, sleeper and rail height of its profile. */
export function pieceStackHeight(e: RefExt): number {
  return trackStackHeight(trackProfileOf(e));
}

// ---------------------------------------------------------------- scene meshes

const LIGHT_GREY = new Color(0.83, 0.83, 0.83, 1);
const SLEEPERS = new Color(0.5, 0.2, 0.2, 1);
const TIGHT = new Color(1, 0, 0, 1);

function upAt(path: Path3D, i: number): Vec3 {
  return path.hasUpVectors && path.upVectors[i] ? path.upVectors[i] : path.defaultUp;
}

/**
 * Where flat content puts its quads: a mesh, or (to measure the content
 * without building it) a box that takes the corners as a mesh's triangles
 * would give them.
 */
interface QuadSink {
  quad(p0: Vec3, p1: Vec3, p2: Vec3, p3: Vec3, material: Material): void;
}

function meshSink(mesh: Mesh): QuadSink {
  return { quad: (p0, p1, p2, p3, material) => addQuad(mesh, p0, p1, p2, p3, material) };
}

/** A band of a width along points (with their ups), lifted along the up vectors. */
function ribbon(
  mesh: QuadSink,
  points: readonly Vec3[],
  ups: readonly Vec3[],
  width: number,
  lift: number,
  material: Material,
): void {
  const n = points.length;
  if (n < 2) return;
  const edge = (i: number): [Vec3, Vec3] => {
    const a = points[Math.max(0, i - 1)];
    const b = points[Math.min(n - 1, i + 1)];
    const t = vec3Normalize(vec3Sub(b, a));
    const side = vec3Normalize(vec3Cross(ups[i], t));
    const c = vec3Add(points[i], vec3Scale(ups[i], lift));
    return [vec3Add(c, vec3Scale(side, width / 2)), vec3Sub(c, vec3Scale(side, width / 2))];
  };
  let prev = edge(0);
  for (let i = 1; i < n; i++) {
    const cur = edge(i);
    mesh.quad(prev[1], cur[1], cur[0], prev[0], material);
    prev = cur;
  }
}

export interface TrackScene {
  meshes: Mesh[];
  /** Centre, rail and bedding lines as polylines lifted 0.2 mm (hairlines only). */
  lines: Vec3[][];
  /** The colour of the lines: the override colour, else the stroke colour, else black. */
  lineColour: Color;
  /** The piece's markings (its decorating polygons) in the world; they do not turn with a bridge. */
  markings: { mesh: Mesh | null; lines: Vec3[][]; colour: Color }[];
}

/** The markings of a piece placed by the piece's world transform, unless they are hidden. */
export function trackMarkings(
  e: RefExt,
  options: RailDisplayOptions,
  world: Matrix4,
): TrackScene['markings'] {
  const piece = e.piece();
  if (!piece || !effectiveBit(e, 'markings', options)) return [];
  return pieceMarkings(piece, world);
}

/** The decorating polygons of a catalogue piece placed by a transform. */
function pieceMarkings(piece: Rail, world: Matrix4): TrackScene['markings'] {
  const out: TrackScene['markings'] = [];
  for (const child of piece.drawingChildren()) {
    if (!(child instanceof Polygon)) continue;
    const form = polygonForm(child);
    out.push({
      mesh: form.mesh ? appendMesh(new Mesh(), form.mesh, world) : null,
      lines: form.lines.map((l) => l.map((q) => matrix4TransformPoint(world, q))),
      colour: child.strokeColour(),
    });
  }
  return out;
}

/** A polyline moved sideways (along up × tangent) by an offset at every point. */
function offsetLine(points: readonly Vec3[], ups: readonly Vec3[], d: number): Vec3[] {
  const n = points.length;
  return points.map((p, i) => {
    const t = vec3Normalize(vec3Sub(points[Math.min(n - 1, i + 1)], points[Math.max(0, i - 1)]));
    return vec3Add(p, vec3Scale(vec3Normalize(vec3Cross(ups[i], t)), d));
  });
}

/**
 * Everything the flat plan content of a resolved piece is made from, read
 * off the piece and the display overrides in one place: the content itself
 * is built from these alone (`flatContent` is given no piece), so that two
 * pieces with equal inputs are drawn alike (`trackPlanDrawingKey`).
 */
interface FlatInputs {
  lineColour: Color;
  /** The piece whose decorating polygons are drawn, or null when they are hidden. */
  markings: Rail | null;
  routes: readonly RailRoute[];
  bedding: number;
  gauge: number;
  /** The colour of the bedding band, or null when it is not drawn. */
  beddingColour: Color | null;
  sleeperColour: Color | null;
  /** The runs too tight for the plan's smallest radius, in the piece's frame. */
  tight: Vec3[][];
  /** The sideways offsets of the drawn lines from the centre line. */
  offsets: number[];
  lineWidth: number;
}

function flatInputs(
  e: RefExt,
  options: RailDisplayOptions,
  planMinRadius: number | null,
): FlatInputs {
  const piece = e.piece()!;
  const bedding = e.bedding;
  const layers = new Set(trackDisplayLayers(e, options));
  const offsets: number[] = [];
  if (layers.has('centerLine')) offsets.push(0);
  if (layers.has('trackLines')) {
    const half = (e.gauge + trackProfileOf(e).railHeadWidth) / 2;
    offsets.push(half, -half);
  }
  if (layers.has('beddingLines')) offsets.push(bedding / 2, -bedding / 2);
  return {
    lineColour: options.color ?? e.color ?? COLOR_BLACK,
    markings: effectiveBit(e, 'markings', options) ? piece : null,
    routes: e.routes(),
    bedding,
    gauge: e.gauge,
    beddingColour: effectiveBit(e, 'bedding', options)
      ? (options.beddingColor ?? e.fillColor ?? LIGHT_GREY)
      : null,
    sleeperColour: effectiveBit(e, 'sleepers', options)
      ? (options.sleeperColor ?? e.sleeperColour ?? SLEEPERS)
      : null,
    tight: tightCurveRuns(e, planMinRadius),
    offsets,
    lineWidth: e.lineWidth,
  };
}

/** The flat plan layers as meshes along the centre lines, placed by the body's frame; the markings by the piece's. */
function flatContent(v: FlatInputs, world: Matrix4, m: Matrix4): TrackScene {
  const markings = v.markings ? pieceMarkings(v.markings, world) : [];
  const out: TrackScene = { meshes: [], lines: [], lineColour: v.lineColour, markings };
  const flat = new Mesh();
  const wide = new Mesh();
  flatLayers(v, m, meshSink(flat), meshSink(wide), out.lines);
  if (!flat.isEmpty()) out.meshes.push(flat);
  if (!wide.isEmpty()) out.meshes.push(wide);
  return out;
}

/**
 * The flat layers into sinks: bedding, sleepers and too-tight runs into
 * `flat`, lines with a width into `wide`, hairlines onto `lines`; every
 * quad of `flat` comes before the first of `wide`.
 */
function flatLayers(
  v: FlatInputs,
  m: Matrix4,
  flat: QuadSink,
  wide: QuadSink,
  lines: Vec3[][],
): void {
  const bedding = v.bedding;
  const routes = v.routes.map((r) => r.path.transform(m));
  if (v.beddingColour) {
    const mat = createMaterial(v.beddingColour);
    for (const p of routes)
      ribbon(
        flat,
        p.points,
        p.points.map((_, i) => upAt(p, i)),
        bedding,
        0,
        mat,
      );
  }
  if (v.sleeperColour) {
    const mat = createMaterial(v.sleeperColour);
    const across = (bedding + v.gauge) / 2;
    for (const p of routes) {
      for (const s of drawnSleeperStations(p.length, bedding)) {
        const a = p.poseAt(s - bedding / 10);
        const b = p.poseAt(s + bedding / 10);
        ribbon(flat, [a.position, b.position], [a.up, b.up], across, 0.4, mat);
      }
    }
  }
  for (const run of v.tight) {
    const world = run.map((q) => matrix4TransformPoint(m, q));
    ribbon(
      flat,
      world,
      world.map(() => makeVec3(0, 0, 1)),
      bedding,
      0.3,
      createMaterial(TIGHT),
    );
  }
  // Lines: hairlines as polylines, lines with a width as ribbons that follow grade and bank.
  const lineMat = createMaterial(v.lineColour);
  for (const p of routes) {
    const ups = p.points.map((_, i) => upAt(p, i));
    for (const d of v.offsets) {
      const line = d === 0 ? p.points.slice() : offsetLine(p.points, ups, d);
      if (v.lineWidth > 0) ribbon(wide, line, ups, v.lineWidth, 0.2, lineMat);
      else lines.push(line.map((q, i) => vec3Add(q, vec3Scale(ups[i], 0.2))));
    }
  }
}

/**
 * The scene content of a piece in the world: its swept body when built in
 * 3D, otherwise the plan layers as flat meshes along the centre lines.
 */
export function trackSceneContent(
  e: RefExt,
  options: RailDisplayOptions = {},
  planMinRadius: number | null = null,
  world: Matrix4 = e.world(),
): TrackScene {
  const lineColour = options.color ?? e.color ?? COLOR_BLACK;
  if (!e.isResolved()) return { meshes: [], lines: [], lineColour, markings: [] };
  const m: Matrix4 = e.bodyTransform(world);
  if (effectiveBit(e, 'real3d', options)) {
    const body = new Mesh();
    appendMesh(body, e.bodyParts().merged, m);
    return { meshes: [body], lines: [], lineColour, markings: trackMarkings(e, options, world) };
  }
  return flatContent(flatInputs(e, options, planMinRadius), world, m);
}

// ---------------------------------------------------------------- scene objects

/**
 * The scene object of a piece: meshes through the element's display factory,
 * the hairlines added as a line mesh when the factory builds scene render
 * groups. A turntable built in 3D leaves its body to the moving object.
 */
export function trackSceneObject(e: RefExt, transform: Matrix4): DisplayObject | null {
  if (!e.isResolved()) return null;
  const options = railDisplayOf(e);
  // A turntable built in 3D shows its body as an instance; its markings stay here, static.
  const instanced = e.instanceKey() !== null;
  const content = instanced
    ? {
        meshes: [],
        lines: [],
        lineColour: COLOR_BLACK,
        markings: trackMarkings(e, options, transform),
      }
    : trackSceneContent(e, options, planMinRadiusOf(e), transform);
  const merged = new Mesh();
  for (const part of content.meshes) appendMesh(merged, part);
  for (const mark of content.markings) if (mark.mesh) appendMesh(merged, mark.mesh);
  const object = meshAndLinesObject(
    e,
    merged,
    content.lines,
    content.lineColour,
    matrix4Identity(),
  );
  const markLines = content.markings.filter((mk) => mk.lines.length);
  if (!markLines.length) return object;
  const group =
    object instanceof SceneDisplayObject
      ? object
      : object === null && displayFactoryOf(e) === sceneDisplayFactory
        ? new SceneDisplayObject(new RenderGroup([], e))
        : null;
  if (!group) return object;
  for (const mk of markLines) group.group.add(lineRenderMesh(mk.lines, mk.colour));
  return group;
}

/** A number as a key spells it: exactly, and -0 apart from 0 (a drawing stores either as it comes). */
function exact(x: number): string {
  return Object.is(x, -0) ? '-0' : String(x);
}

function colourKey(c: Color | null): string {
  return c ? exact(c.r) + ',' + exact(c.g) + ',' + exact(c.b) + ',' + exact(c.a) : '-';
}

/** A number per object, for keys that name an object by identity. */
const objectIds = new WeakMap<object, number>();
let nextObjectId = 1;
function objectKey(o: object | null): string {
  if (!o) return '-';
  let id = objectIds.get(o);
  if (id === undefined) objectIds.set(o, (id = nextObjectId++));
  return '#' + id;
}

/**
 * A key of the piece's scene object built in its own frame (the plan
 * drawing a shared copy shows): pieces with equal keys build equal objects.
 * It is made of every input of the flat plan content, the catalogue piece
 * and its routes by identity (catalogue pieces are not changed in place;
 * a piece's own routes, reshaped or raised, are its alone), the other
 * inputs by value, and the switches that choose how the object is built.
 * Null where the object may depend on more than these: a kind of piece
 * that draws itself otherwise, a turntable, a body built in 3D, runs too
 * tight for the plan's smallest radius, another display factory or the
 * normals view.
 */
export function trackPlanDrawingKey(e: RefExt): string | null {
  if (Object.getPrototypeOf(e) !== RefExt.prototype || trackScene.sceneObject !== trackSceneObject)
    return null;
  if (displayFactoryOf(e) !== sceneDisplayFactory || isNormalsDebug()) return null;
  if (!e.isResolved() || e.turntable !== null || e.instanceKey() !== null) return null;
  const options = railDisplayOf(e);
  if (effectiveBit(e, 'real3d', options)) return null;
  const v = flatInputs(e, options, planMinRadiusOf(e));
  if (v.tight.length) return null;
  return [
    objectKey(v.markings),
    objectKey(v.routes),
    colourKey(v.lineColour),
    exact(v.bedding),
    exact(v.gauge),
    colourKey(v.beddingColour),
    colourKey(v.sleeperColour),
    v.offsets.map(exact).join(','),
    exact(v.lineWidth),
  ].join('|');
}

// ---------------------------------------------------------------- bounds

/**
 * Adds a point as a scene object stores it: moved by the matrix, then once
 * more by the identity the render group is built with (which turns -0 into
 * 0), kept in single precision.
 */
function addStoredPoint(box: Box3, q: Vec3, p: Vec3, m: Matrix4 | null): void {
  if (m) {
    const r = m.rows;
    q.x = Math.fround(r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3] + 0);
    q.y = Math.fround(r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3] + 0);
    q.z = Math.fround(r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3] + 0);
  } else {
    q.x = Math.fround(p.x + 0);
    q.y = Math.fround(p.y + 0);
    q.z = Math.fround(p.z + 0);
  }
  box.addPoint(q);
}

/**
 * Adds the corners a scene object keeps of a mesh: those of the triangles
 * whose three corners fall in one material group (the render meshes are
 * split by group and leave mixed triangles out). Nothing is copied, so a
 * body is measured without a second body in memory.
 */
function addDrawnCorners(box: Box3, mesh: TriMesh, m: Matrix4 | null): void {
  const q = makeVec3(0, 0, 0);
  if (mesh.positions) {
    const P = mesh.positions;
    for (const t of mesh.triangles) {
      addStoredPoint(box, q, P[t.a], m);
      addStoredPoint(box, q, P[t.b], m);
      addStoredPoint(box, q, P[t.c], m);
    }
    return;
  }
  const V = mesh.vertices!;
  const keys = mesh.materials.materials.map(materialGroupKey);
  for (const t of mesh.triangles) {
    const key = keys[V[t.a].material];
    if (keys[V[t.b].material] !== key || keys[V[t.c].material] !== key) continue;
    addStoredPoint(box, q, V[t.a].position, m);
    addStoredPoint(box, q, V[t.b].position, m);
    addStoredPoint(box, q, V[t.c].position, m);
  }
}

/** A sink that adds each quad's corners as the quad's two triangles give them to `addDrawnCorners`. */
function boxSink(box: Box3): QuadSink {
  const q = makeVec3(0, 0, 0);
  return {
    quad(p0, p1, p2, p3) {
      addStoredPoint(box, q, p0, null);
      addStoredPoint(box, q, p1, null);
      addStoredPoint(box, q, p2, null);
      addStoredPoint(box, q, p0, null);
      addStoredPoint(box, q, p2, null);
      addStoredPoint(box, q, p3, null);
    },
  };
}

function addLines(box: Box3, lines: readonly (readonly Vec3[])[]): void {
  const q = makeVec3(0, 0, 0);
  for (const line of lines)
    if (line.length >= 2) for (const p of line) addStoredPoint(box, q, p, null);
}

/**
 * The bounds of the piece's scene object built in a transform, found from
 * the piece's body and lines without building the object: a body is turned
 * point by point, so the box is the object's own, not a turned box.
 */
export function trackSceneBounds(e: RefExt, transform: Matrix4): Box3 | null {
  if (!e.isResolved()) return null;
  // Other factories, shared turntable bodies and the normals view measure what they build.
  if (displayFactoryOf(e) !== sceneDisplayFactory || e.instanceKey() !== null || isNormalsDebug())
    return trackSceneObject(e, transform)?.bounds?.() ?? null;
  const options = railDisplayOf(e);
  const box = new Box3();
  let markings: TrackScene['markings'];
  if (effectiveBit(e, 'real3d', options)) {
    addDrawnCorners(box, e.bodyParts().merged, e.bodyTransform(transform));
    markings = trackMarkings(e, options, transform);
  } else {
    // The flat layers' corners go straight into the box, in the order their meshes' triangles hold them.
    const v = flatInputs(e, options, planMinRadiusOf(e));
    const sink = boxSink(box);
    const lines: Vec3[][] = [];
    flatLayers(v, e.bodyTransform(transform), sink, sink, lines);
    addLines(box, lines);
    markings = v.markings ? pieceMarkings(v.markings, transform) : [];
  }
  for (const mark of markings) {
    if (mark.mesh) addDrawnCorners(box, mark.mesh, null);
    addLines(box, mark.lines);
  }
  return box.isEmpty ? null : box;
}

/** One shared render group per body key: turntables of the same kind draw the same node. */
const instancedBodies = new Map<string, RenderGroup>();
const INSTANCED_BODIES_KEPT = 64;

export function instancedTrackBody(e: RefExt): RenderGroup | null {
  const key = e.instanceKey();
  if (key === null) return null;
  let node = instancedBodies.get(key);
  if (!node) {
    node = meshToRenderGroup(e.bodyParts().merged);
    if (instancedBodies.size >= INSTANCED_BODIES_KEPT)
      instancedBodies.delete(instancedBodies.keys().next().value as string);
    instancedBodies.set(key, node);
  }
  return node;
}

/** A placement of a shared body as a display object. */
export class InstanceDisplayObject implements DisplayObject {
  constructor(readonly instance: Instance) {}
  transformBy(m: Matrix4): boolean {
    this.instance.setTransform(matrix4Multiply(m, this.instance.transform));
    return true;
  }
  bounds(): Box3 | null {
    const b = this.instance.bounds();
    return b.isEmpty ? null : b;
  }
  pick(ray: Ray3, maxDistance: number): { t: number; normal: Vec3 } | null {
    const hit = this.instance.pick(ray, true);
    if (!hit) return null;
    const d2 = vec3Dot(ray.dir, ray.dir);
    const t = d2 > 0 ? vec3Dot(vec3Sub(hit.point, ray.origin), ray.dir) / d2 : 0;
    return t > maxDistance ? null : { t, normal: hit.normal ?? makeVec3(0, 0, 1) };
  }
  mesh(): TriMesh | null {
    return renderMeshesToMesh(this.instance.renderMeshes());
  }
}

/** The moving part of a turntable built in 3D: its shared body placed by the bridge. */
export function trackMovingObject(e: RefExt, transform: Matrix4): DisplayObject | null {
  const node = instancedTrackBody(e);
  if (!node || node.meshes.length === 0) return null;
  return new InstanceDisplayObject(new Instance(node, e.bodyTransform(transform), e));
}
