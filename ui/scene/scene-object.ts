// Scene objects: what a scene holds in its layers. They own or share render
// meshes, cache their bounds and answer ray picks.

import { Box3, box3BoundingSphere, box3HitByRay, transformBox3 } from '../geometry/box';
import { BoundingVolumeTree } from '../geometry/bvh';
import { Color, COLOR_TRANSPARENT } from '../geometry/color';
import {
  Matrix4,
  matrix4Multiply,
  matrix4Identity,
  matrix4Translation,
  matrix4TransformPoint,
  matrix4TransformVector,
} from '../geometry/matrix';
import type { Plane } from '../geometry/plane';
import { Ray3, type Sphere } from '../geometry/ray';
import { Vec2 } from '../geometry/vec2';
import {
  AXIS_X,
  AXIS_Y,
  AXIS_Z,
  Vec3,
  vec3Cross,
  vec3Dot,
  vec3Normalize,
  type Vec3Like,
} from '../geometry/vec3';
import {
  RenderMesh,
  addLathe,
  normalMatrixOf,
  setVertexColor,
  setVertexSurface,
  vertexColor,
  type ProgramName,
  type TextureId,
} from './render-mesh';

/** 0 ordinary view, 1 shadow rays (noShadow meshes are skipped), 2 also pick-only meshes. */
export type PickMode = 0 | 1 | 2;

export interface PickHit {
  point: Vec3;
  normal: Vec3 | null;
  color: Color;
  texture: TextureId | null;
  uv: Vec2 | null;
  metalness: number;
  roughness: number;
  emission: number;
  program: ProgramName | null;
}

/** Triangle picks before an object builds its hierarchy, and the least triangles for one. */
export const OBJECT_BVH_PICKS = 8;
export const OBJECT_BVH_MIN_TRIANGLES = 256;

interface TriangleRef {
  mesh: RenderMesh;
  /** Offset of the triangle's first index. */
  offset: number;
}

interface RawHit {
  mesh: RenderMesh;
  offset: number;
  t: number;
  u: number;
  v: number;
}

function meshTakesPart(mesh: RenderMesh, mode: PickMode): boolean {
  if (mesh.primitive !== 0) return false;
  if (mesh.pickOnly && mode !== 2) return false;
  if (mode === 1 && mesh.noShadow) return false;
  return true;
}

/** Barycentric slack, so that rays through a shared edge hit one of its triangles. */
export const PICK_EPS = 1e-9;

/** Moller-Trumbore on flat arrays; both faces count, edges included. */
function intersectTriangle(
  mesh: RenderMesh,
  offset: number,
  ray: Ray3,
  best: RawHit | null,
): RawHit | null {
  const P = mesh.positions.array;
  const I = mesh.indices;
  const a = 3 * I[offset],
    b = 3 * I[offset + 1],
    c = 3 * I[offset + 2];
  const ax = P[a],
    ay = P[a + 1],
    az = P[a + 2];
  const e1x = P[b] - ax,
    e1y = P[b + 1] - ay,
    e1z = P[b + 2] - az;
  const e2x = P[c] - ax,
    e2y = P[c + 1] - ay,
    e2z = P[c + 2] - az;
  const dx = ray.dir.x,
    dy = ray.dir.y,
    dz = ray.dir.z;
  const px = dy * e2z - dz * e2y,
    py = dz * e2x - dx * e2z,
    pz = dx * e2y - dy * e2x;
  const det = e1x * px + e1y * py + e1z * pz;
  if (det === 0 || !Number.isFinite(det)) return null;
  const inv = 1 / det;
  const sx = ray.origin.x - ax,
    sy = ray.origin.y - ay,
    sz = ray.origin.z - az;
  const u = (sx * px + sy * py + sz * pz) * inv;
  if (u < -PICK_EPS || u > 1 + PICK_EPS) return null;
  const qx = sy * e1z - sz * e1y,
    qy = sz * e1x - sx * e1z,
    qz = sx * e1y - sy * e1x;
  const v = (dx * qx + dy * qy + dz * qz) * inv;
  if (v < -PICK_EPS || u + v > 1 + PICK_EPS) return null;
  const t = (e2x * qx + e2y * qy + e2z * qz) * inv;
  if (!(t > 0)) return null;
  if (best && !(t < best.t)) return null;
  return { mesh, offset, t, u, v };
}

function hitDetail(h: RawHit, ray: Ray3, detail: boolean): PickHit {
  const point = ray.at(h.t);
  if (!detail) {
    return {
      point,
      normal: null,
      color: COLOR_TRANSPARENT.clone(),
      texture: null,
      uv: null,
      metalness: 0,
      roughness: 0,
      emission: 0,
      program: null,
    };
  }
  const m = h.mesh;
  const I = m.indices;
  const ia = I[h.offset],
    ib = I[h.offset + 1],
    ic = I[h.offset + 2];
  const w0 = 1 - h.u - h.v,
    w1 = h.u,
    w2 = h.v;
  let normal: Vec3;
  const N = m.normals?.array;
  if (N) {
    normal = vec3Normalize({
      x: N[3 * ia] * w0 + N[3 * ib] * w1 + N[3 * ic] * w2,
      y: N[3 * ia + 1] * w0 + N[3 * ib + 1] * w1 + N[3 * ic + 1] * w2,
      z: N[3 * ia + 2] * w0 + N[3 * ib + 2] * w1 + N[3 * ic + 2] * w2,
    });
  } else {
    const P = m.positions.array;
    const e1 = {
      x: P[3 * ib] - P[3 * ia],
      y: P[3 * ib + 1] - P[3 * ia + 1],
      z: P[3 * ib + 2] - P[3 * ia + 2],
    };
    const e2 = {
      x: P[3 * ic] - P[3 * ia],
      y: P[3 * ic + 1] - P[3 * ia + 1],
      z: P[3 * ic + 2] - P[3 * ia + 2],
    };
    normal = vec3Normalize(vec3Cross(e1, e2));
  }
  const lerp = (A: Float32Array): number => A[ia] * w0 + A[ib] * w1 + A[ic] * w2;
  let texture: TextureId | null = null;
  let uv: Vec2 | null = null;
  const T = m.vertexTextures;
  if (T && m.uvs && T[ia] && T[ib] && T[ic]) {
    texture = T[ia];
    const U = m.uvs.array;
    uv = new Vec2(
      U[2 * ia] * w0 + U[2 * ib] * w1 + U[2 * ic] * w2,
      U[2 * ia + 1] * w0 + U[2 * ib + 1] * w1 + U[2 * ic + 1] * w2,
    );
  }
  return {
    point,
    normal,
    color: vertexColor(m, ia),
    texture,
    uv,
    metalness: lerp(m.metalness.array),
    roughness: lerp(m.roughness.array),
    emission: lerp(m.emission.array),
    program: m.program,
  };
}


/** Corners of a box as plain numbers: min x, y, z, then max x, y, z. */
type Extent = [number, number, number, number, number, number];
function meshExtent(m: RenderMesh, e: Extent): void {
  const P = m.positions.array;
  for (const i of m.indices) {
    const x = P[3 * i];
    const y = P[3 * i + 1];
    const z = P[3 * i + 2];
    if (x < e[0]) e[0] = x;
    if (y < e[1]) e[1] = y;
    if (z < e[2]) e[2] = z;
    if (x > e[3]) e[3] = x;
    if (y > e[4]) e[4] = y;
    if (z > e[5]) e[5] = z;
  }
}
/**
 * The extents of shared meshes, which are never changed once handed out (see
 * `RenderMesh.shared`): a long drawing rebuilt after a small change measures
 * only its new pieces.
 */
const sharedExtents = new WeakMap<RenderMesh, Extent>();
function sharedMeshExtent(m: RenderMesh): Extent {
  let e = sharedExtents.get(m);
  if (!e) {
    e = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
    meshExtent(m, e);
    sharedExtents.set(m, e);
  }
  return e;
}

export abstract class SceneObject {
  /** The plan element that produced this object; picks report it. */
  owner: unknown = null;
  private layerValue: string | null = null;
  /** The id of the layer the object sits in. */
  get layerId(): string | null {
    return this.layerValue;
  }
  set layerId(id: string | null) {
    if (id === this.layerValue) return;
    this.layerValue = id;
    this.placementChanged();
  }
  /** Told when the layer, placement or visibility changed (the scenes an instance sits in note it). */
  protected placementChanged(): void {}
  protected cachedBounds: Box3 | null = null;
  protected cachedSphere: Sphere | null = null;
  protected bvh: BoundingVolumeTree<TriangleRef> | null = null;
  protected bvhSettled = false;
  protected pickCount = 0;

  /** The distinct texture ids of its textured render meshes. */
  textureIds(): TextureId[] {
    const ids = new Set<TextureId>();
    for (const m of this.renderMeshes()) {
      if (!m.vertexTextures) continue;
      for (let i = 0; i < m.vertexCount; i++) {
        const t = m.vertexTextures[i];
        if (t) ids.add(t);
      }
    }
    return [...ids];
  }

  bounds(): Box3 {
    if (!this.cachedBounds) {
      const e: Extent = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
      for (const m of this.renderMeshes()) {
        if (!m.shared) {
          meshExtent(m, e);
          continue;
        }
        const s = sharedMeshExtent(m);
        for (let k = 0; k < 3; k++) {
          if (s[k] < e[k]) e[k] = s[k];
          if (s[k + 3] > e[k + 3]) e[k + 3] = s[k + 3];
        }
      }
      const b = new Box3();
      if (e[0] <= e[3]) {
        b.addPoint({ x: e[0], y: e[1], z: e[2] });
        b.addPoint({ x: e[3], y: e[4], z: e[5] });
      }
      this.cachedBounds = b;
    }
    return this.cachedBounds;
  }

  /** The box of the object's points moved by a transform: tighter than the moved box where it turns. */
  placedBounds(m: Matrix4): Box3 {
    const r = m.rows;
    const e: Extent = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
    for (const mesh of this.renderMeshes()) {
      const P = mesh.positions.array;
      for (const i of mesh.indices) {
        const px = P[3 * i];
        const py = P[3 * i + 1];
        const pz = P[3 * i + 2];
        for (let k = 0; k < 3; k++) {
          const v = r[k][0] * px + r[k][1] * py + r[k][2] * pz + r[k][3];
          if (v < e[k]) e[k] = v;
          if (v > e[k + 3]) e[k + 3] = v;
        }
      }
    }
    const b = new Box3();
    if (e[0] <= e[3]) {
      b.addPoint({ x: e[0], y: e[1], z: e[2] });
      b.addPoint({ x: e[3], y: e[4], z: e[5] });
    }
    return b;
  }

  boundingSphere(): Sphere {
    if (!this.cachedSphere) this.cachedSphere = box3BoundingSphere(this.bounds());
    return this.cachedSphere;
  }

  /** Whether the object has built its triangle hierarchy. */
  hasBvh(): boolean {
    return this.bvh !== null;
  }

  pick(ray: Ray3, detail = false, mode: PickMode = 0): PickHit | null {
    this.pickCount++;
    if (!box3HitByRay(this.bounds(), ray)) return null;
    const meshes = this.renderMeshes();
    if (!this.bvhSettled && this.pickCount > OBJECT_BVH_PICKS) {
      this.bvhSettled = true;
      let n = 0;
      for (const m of meshes) if (m.primitive === 0) n += m.triangleCount;
      if (n >= OBJECT_BVH_MIN_TRIANGLES) this.bvh = buildTriangleTree(meshes);
    }
    let best: RawHit | null = null;
    if (this.bvh) {
      for (const visit of this.bvh.traverse(ray, () => (best ? best.t : Infinity))) {
        for (const ref of visit.content) {
          if (!meshTakesPart(ref.mesh, mode)) continue;
          best = intersectTriangle(ref.mesh, ref.offset, ray, best) ?? best;
        }
      }
    } else {
      for (const m of meshes) {
        if (!meshTakesPart(m, mode)) continue;
        const n = 3 * m.triangleCount;
        for (let o = 0; o < n; o += 3) best = intersectTriangle(m, o, ray, best) ?? best;
      }
    }
    return best ? hitDetail(best, ray, detail) : null;
  }

  normalAt(_point: Vec3Like): Vec3 {
    return new Vec3(0, 1, 0);
  }

  renderMeshes(): RenderMesh[] {
    return [];
  }

  /** Drops bounds, sphere and hierarchy and resets the pick counter. */
  invalidate(): void {
    this.cachedBounds = null;
    this.cachedSphere = null;
    this.bvh = null;
    this.bvhSettled = false;
    this.pickCount = 0;
  }
}

function buildTriangleTree(meshes: readonly RenderMesh[]): BoundingVolumeTree<TriangleRef> {
  const refs: TriangleRef[] = [];
  const boxes = new Map<TriangleRef, Box3>();
  for (const m of meshes) {
    if (m.primitive !== 0) continue;
    const P = m.positions.array;
    const I = m.indices;
    for (let o = 0; o + 2 < I.length; o += 3) {
      const ref = { mesh: m, offset: o };
      const b = new Box3();
      for (let k = 0; k < 3; k++)
        b.addPoint({ x: P[3 * I[o + k]], y: P[3 * I[o + k] + 1], z: P[3 * I[o + k] + 2] });
      refs.push(ref);
      boxes.set(ref, b);
    }
  }
  return new BoundingVolumeTree(refs, (r) => boxes.get(r)!);
}

/** Owns a list of render meshes. */
export class RenderGroup extends SceneObject {
  meshes: RenderMesh[] = [];
  /** The product of every transform applied so far; none until the first. */
  accumulated: Matrix4 | null = null;
  version = 0;
  constructor(meshes?: readonly RenderMesh[], owner?: unknown) {
    super();
    if (meshes) this.meshes.push(...meshes);
    if (owner !== undefined) this.owner = owner;
  }
  add(mesh: RenderMesh): this {
    this.meshes.push(mesh);
    this.changed();
    return this;
  }
  clear(): void {
    this.meshes.length = 0;
    this.changed();
  }
  transform(matrix: Matrix4): void {
    this.invalidate();
    this.accumulated = this.accumulated
      ? matrix4Multiply(matrix, this.accumulated)
      : matrix.clone();
    this.meshes.forEach((m, i) => {
      if (m.shared) this.meshes[i] = m.clone(matrix);
      else m.transform(matrix);
    });
  }
  override renderMeshes(): RenderMesh[] {
    return this.meshes;
  }
  private changed(): void {
    this.invalidate();
    this.version++;
  }
}

/** A placement of a shared node. */
/** What an instance tells the scenes it sits in. */
export interface InstanceWatcher {
  instanceChanged(instance: Instance): void;
}

export class Instance extends SceneObject {
  node: SceneObject;
  transform: Matrix4 = matrix4Identity();
  /** The transform as 16 floats, column by column, for upload. */
  transform32 = new Float32Array(16);
  slot = -1;
  noShadow = false;
  /** The scenes whose instance lists hold this instance; each is told of its changes. */
  watchers: InstanceWatcher[] = [];
  private hiddenValue = false;
  get hidden(): boolean {
    return this.hiddenValue;
  }
  set hidden(on: boolean) {
    if (on === this.hiddenValue) return;
    this.hiddenValue = on;
    this.placementChanged();
  }
  private inverse: Matrix4 | null = null;
  private normalMatrix: Matrix4 | null = null;
  private meshCache: { version: number; sources: RenderMesh[]; meshes: RenderMesh[] } | null = null;

  constructor(node: SceneObject, transform?: Matrix4, owner?: unknown) {
    super();
    this.node = node;
    if (owner !== undefined) this.owner = owner;
    this.setTransform(transform ?? matrix4Identity());
  }

  setTransform(matrix: Matrix4): void {
    this.transform = matrix.clone();
    this.transform.toColumnMajor(this.transform32);
    this.invalidate();
    this.inverse = null;
    this.normalMatrix = null;
    this.meshCache = null;
    this.placementChanged();
  }

  protected override placementChanged(): void {
    // the constructor sets the transform before the watchers exist
    const w = this.watchers as InstanceWatcher[] | undefined;
    if (w) for (const s of w) s.instanceChanged(this);
  }

  override bounds(): Box3 {
    if (!this.cachedBounds) this.cachedBounds = transformBox3(this.node.bounds(), this.transform);
    return this.cachedBounds;
  }

  override textureIds(): TextureId[] {
    return this.node.textureIds();
  }

  override renderMeshes(): RenderMesh[] {
    const version = this.node instanceof RenderGroup ? this.node.version : 0;
    const sources = this.node.renderMeshes();
    const c = this.meshCache;
    if (
      !c ||
      c.version !== version ||
      c.sources.length !== sources.length ||
      c.sources.some((m, i) => m !== sources[i])
    ) {
      this.meshCache = {
        version,
        sources: sources.slice(),
        meshes: sources.map((m) => m.clone(this.transform)),
      };
    }
    return this.meshCache!.meshes;
  }

  override pick(ray: Ray3, detail = false, mode: PickMode = 0): PickHit | null {
    if (!box3HitByRay(this.bounds(), ray)) return null;
    if (!this.inverse) this.inverse = this.transform.inverse();
    const local = new Ray3(
      matrix4TransformPoint(this.inverse, ray.origin),
      vec3Normalize(matrix4TransformVector(this.inverse, ray.dir)),
    );
    const hit = this.node.pick(local, detail, mode);
    if (!hit) return null;
    hit.point = matrix4TransformPoint(this.transform, hit.point);
    if (hit.normal) {
      if (!this.normalMatrix) this.normalMatrix = normalMatrixOf(this.transform);
      hit.normal = vec3Normalize(matrix4TransformVector(this.normalMatrix, hit.normal));
    }
    return hit;
  }

  override normalAt(point: Vec3Like): Vec3 {
    if (!this.inverse) this.inverse = this.transform.inverse();
    if (!this.normalMatrix) this.normalMatrix = normalMatrixOf(this.transform);
    return vec3Normalize(
      matrix4TransformVector(
        this.normalMatrix,
        this.node.normalAt(matrix4TransformPoint(this.inverse, point)),
      ),
    );
  }
}

function applyEmissionOrSurface(
  mesh: RenderMesh,
  emission: number,
  metalness?: number | null,
  roughness?: number | null,
): void {
  for (let i = 0; i < mesh.vertexCount; i++) {
    if (emission > 0) setVertexSurface(mesh, i, 0, 1, emission);
    else if (metalness != null || roughness != null)
      setVertexSurface(
        mesh,
        i,
        metalness ?? mesh.metalness.array[i],
        roughness ?? mesh.roughness.array[i],
      );
  }
}

export class SphereObject extends SceneObject {
  center: Vec3;
  radius: number;
  segments: number;
  inward: boolean;
  color: Color;
  textureId: TextureId | null = null;
  emission = 0;
  metalness: number | null = null;
  roughness: number | null = null;
  matrix: Matrix4 | null = null;
  private mesh: RenderMesh | null = null;

  constructor(
    center: Vec3Like,
    radius: number,
    color: Readonly<Color> = new Color(0.8, 0.8, 0.8, 1),
    segments = 25,
    inward = false,
  ) {
    super();
    this.center = new Vec3(center.x, center.y, center.z);
    this.radius = radius;
    this.segments = segments;
    this.inward = inward;
    this.color = new Color(color.r, color.g, color.b, color.a);
  }
  setColor(color: Readonly<Color>): void {
    this.color = new Color(color.r, color.g, color.b, color.a);
    this.dropMesh();
  }
  setTexture(id: TextureId | null): void {
    this.textureId = id;
    this.dropMesh();
  }
  setEmission(value: number): void {
    this.emission = Math.max(0, value || 0);
    this.dropMesh();
  }
  private dropMesh(): void {
    this.mesh = null;
    this.invalidate();
  }
  override renderMeshes(): RenderMesh[] {
    if (!this.mesh) this.mesh = this.buildMesh();
    return [this.mesh];
  }
  private buildMesh(): RenderMesh {
    const s = Math.max(1, Math.floor(this.segments));
    const mesh = new RenderMesh(0, this.textureId ? 1 : 0);
    const profile: Vec3[] = [];
    const normals: Vec3[] = [];
    for (let e = 0; e <= s; e++) {
      const f = (e / s) * Math.PI;
      profile.push(new Vec3(Math.sin(f) * this.radius, 0, -Math.cos(f) * this.radius));
      normals.push(new Vec3(Math.sin(f), 0, -Math.cos(f)));
    }
    const place = matrix4Translation(this.center.x, this.center.y, this.center.z);
    const m = this.matrix ? matrix4Multiply(this.matrix, place) : place;
    addLathe(mesh, m, profile, AXIS_Z, s, this.color, this.inward, this.textureId, normals);
    mesh.transparent = this.color.a < 1;
    applyEmissionOrSurface(mesh, this.emission, this.metalness, this.roughness);
    return mesh;
  }
  override pick(ray: Ray3, detail = false, _mode: PickMode = 0): PickHit | null {
    const dl = Math.sqrt(vec3Dot(ray.dir, ray.dir));
    if (!(dl > 0)) return null;
    const dir = { x: ray.dir.x / dl, y: ray.dir.y / dl, z: ray.dir.z / dl };
    const d = {
      x: ray.origin.x - this.center.x,
      y: ray.origin.y - this.center.y,
      z: ray.origin.z - this.center.z,
    };
    const c = vec3Dot(dir, d);
    const k = c * c - vec3Dot(d, d) + this.radius * this.radius;
    if (k <= 0) return null;
    const sq = Math.sqrt(k);
    let t = -c - sq;
    if (!(t > 0)) t = -c + sq;
    if (!(t > 0)) return null;
    const point = new Vec3(
      ray.origin.x + dir.x * t,
      ray.origin.y + dir.y * t,
      ray.origin.z + dir.z * t,
    );
    return {
      point,
      normal: detail ? this.normalAt(point) : null,
      color: detail ? this.color.clone() : COLOR_TRANSPARENT.clone(),
      texture: null,
      uv: null,
      metalness: this.emission > 0 ? 0 : (this.metalness ?? 0.5),
      roughness: this.emission > 0 ? 1 : (this.roughness ?? 0.5),
      emission: this.emission,
      program: null,
    };
  }
  override normalAt(point: Vec3Like): Vec3 {
    return vec3Normalize({
      x: point.x - this.center.x,
      y: point.y - this.center.y,
      z: point.z - this.center.z,
    });
  }
}

export class ArrowObject extends SceneObject {
  matrix: Matrix4;
  color: Color;
  emission = 0;
  private mesh: RenderMesh | null = null;
  constructor(matrix: Matrix4, color: Readonly<Color> = new Color(0.8, 0.8, 0.8, 1)) {
    super();
    this.matrix = matrix.clone();
    this.color = new Color(color.r, color.g, color.b, color.a);
  }
  setColor(color: Readonly<Color>): void {
    this.color = new Color(color.r, color.g, color.b, color.a);
    this.mesh = null;
    this.invalidate();
  }
  setEmission(value: number): void {
    this.emission = Math.max(0, value || 0);
    this.mesh = null;
    this.invalidate();
  }
  override renderMeshes(): RenderMesh[] {
    if (!this.mesh) {
      const profile = [
        [0, 0],
        [0, 1],
        [0, 1],
        [1, 1],
        [1, 1],
        [1, 2],
        [1, 2],
        [3, 0],
      ].map(([x, y]) => new Vec3(x, y, 0));
      const head = vec3Normalize({ x: 2, y: 2, z: 0 });
      const back = new Vec3(-1, 0, 0);
      const radial = new Vec3(0, 1, 0);
      const normals = [back, back, radial, radial, back, back, head, head];
      const mesh = new RenderMesh();
      addLathe(mesh, this.matrix, profile, AXIS_X, 10, this.color, false, null, normals);
      mesh.transparent = this.color.a < 1;
      applyEmissionOrSurface(mesh, this.emission);
      this.mesh = mesh;
    }
    return [this.mesh];
  }
  override pick(): PickHit | null {
    return null;
  }
}

/** 11 + 11 light grey lines over 100 x 100 units in the plane, around the projection of the centre. */
export function GridLines(plane: Plane, centre: Vec3Like = { x: 0, y: 0, z: 0 }): RenderGroup {
  const n = vec3Normalize(plane.normal);
  let u: Vec3, v: Vec3;
  if (Math.abs(vec3Dot(n, AXIS_X)) < Math.abs(vec3Dot(n, AXIS_Y))) {
    v = vec3Normalize(vec3Cross(n, AXIS_X));
    u = vec3Normalize(vec3Cross(v, n));
  } else {
    u = vec3Normalize(vec3Cross(AXIS_Y, n));
    v = vec3Normalize(vec3Cross(n, u));
  }
  const c = plane.project(centre);
  const mesh = new RenderMesh(1);
  const grey = new Color(0.8, 0.8, 0.8, 1);
  const at = (a: number, b: number): Vec3 =>
    new Vec3(c.x + u.x * a + v.x * b, c.y + u.y * a + v.y * b, c.z + u.z * a + v.z * b);
  const line = (p: Vec3, q: Vec3): void => {
    const i = mesh.addVertex(p);
    const j = mesh.addVertex(q);
    setVertexColor(mesh, i, grey);
    setVertexColor(mesh, j, grey);
    mesh.addLine(i, j);
  };
  for (let k = -5; k <= 5; k++) line(at(k * 10, -50), at(k * 10, 50));
  for (let k = -5; k <= 5; k++) line(at(-50, k * 10), at(50, k * 10));
  return new RenderGroup([mesh]);
}

// ---------------------------------------------------------------------------
// Derived looks

export type LookName = 'faint' | 'xray' | 'mesh' | 'edges' | 'normal';

/** A copy in colour mode with each vertex colour mapped; textures and program dropped. */
export function recolored(mesh: RenderMesh, map: (c: Color) => Color): RenderMesh {
  const m = new RenderMesh(mesh.primitive, 0);
  m.positions = mesh.positions.clone();
  m.normals = mesh.normals ? mesh.normals.clone() : null;
  m.metalness = mesh.metalness.clone();
  m.roughness = mesh.roughness.clone();
  m.emission = mesh.emission.clone();
  m.indices = mesh.indices.slice();
  m.vertexCount = mesh.vertexCount;
  m.transparent = mesh.transparent;
  m.noShadow = mesh.noShadow;
  m.pickOnly = mesh.pickOnly;
  for (let i = 0; i < mesh.vertexCount; i++) setVertexColor(m, i, map(vertexColor(mesh, i)));
  return m;
}

export function faintColor(c: Color): Color {
  return new Color(c.r + (1 - c.r) * 0.7, c.g + (1 - c.g) * 0.7, c.b + (1 - c.b) * 0.7, c.a);
}

/** Keeps an edge unless it joins two faces of nearly one orientation. */
export function featureEdgeTest(normals: readonly Vec3[]): boolean {
  if (normals.length !== 2) return true;
  const [a, b] = normals;
  if (vec3Dot(a, b) < Math.cos(Math.PI / 6)) return true;
  return orientationBucket(a) !== orientationBucket(b);
}

export function orientationBucket(n: Vec3Like): number {
  const step = Math.PI / 6;
  const z = Math.max(-1, Math.min(1, n.z));
  return Math.floor(Math.asin(z) / step) * 100 + Math.floor(Math.atan2(n.y, n.x) / step);
}

/** The edge lines of a triangle mesh that pass the keep test; none when no line results. */
export function edgeLines(
  mesh: RenderMesh,
  keep: (normals: readonly Vec3[]) => boolean,
): RenderMesh | null {
  const P = mesh.positions.array;
  const weld = new Map<string, number>();
  const welded = new Int32Array(mesh.vertexCount);
  for (let i = 0; i < mesh.vertexCount; i++) {
    const key =
      Math.round(P[3 * i] * 1e4) +
      ',' +
      Math.round(P[3 * i + 1] * 1e4) +
      ',' +
      Math.round(P[3 * i + 2] * 1e4);
    let w = weld.get(key);
    if (w === undefined) {
      w = weld.size;
      weld.set(key, w);
    }
    welded[i] = w;
  }
  const edges = new Map<string, { a: number; b: number; normals: Vec3[] }>();
  const I = mesh.indices;
  for (let o = 0; o + 2 < I.length; o += 3) {
    const t = [I[o], I[o + 1], I[o + 2]];
    const ax = P[3 * t[0]],
      ay = P[3 * t[0] + 1],
      az = P[3 * t[0] + 2];
    const e1 = { x: P[3 * t[1]] - ax, y: P[3 * t[1] + 1] - ay, z: P[3 * t[1] + 2] - az };
    const e2 = { x: P[3 * t[2]] - ax, y: P[3 * t[2] + 1] - ay, z: P[3 * t[2] + 2] - az };
    const c = vec3Cross(e1, e2);
    if (vec3Dot(c, c) < 1e-12) continue;
    const n = vec3Normalize(c);
    for (let k = 0; k < 3; k++) {
      const p = t[k],
        q = t[(k + 1) % 3];
      const wp = welded[p],
        wq = welded[q];
      if (wp === wq) continue;
      const key = wp < wq ? wp + ':' + wq : wq + ':' + wp;
      let e = edges.get(key);
      if (!e) {
        e = { a: p, b: q, normals: [] };
        edges.set(key, e);
      }
      e.normals.push(n);
    }
  }
  const out = new RenderMesh(1);
  for (const e of edges.values()) {
    if (!keep(e.normals)) continue;
    const i = out.addVertex({ x: P[3 * e.a], y: P[3 * e.a + 1], z: P[3 * e.a + 2] });
    setVertexColor(out, i, vertexColor(mesh, e.a));
    const j = out.addVertex({ x: P[3 * e.b], y: P[3 * e.b + 1], z: P[3 * e.b + 2] });
    setVertexColor(out, j, vertexColor(mesh, e.b));
    out.addLine(i, j);
  }
  return out.indices.length > 0 ? out : null;
}

/** The object as the named look: a new group with the same owner, or the object itself for "normal". */
export function derivedLook(object: SceneObject, look: LookName): SceneObject {
  if (look === 'normal') return object;
  const group = new RenderGroup([], object.owner);
  for (const mesh of object.renderMeshes()) {
    let out: RenderMesh | null;
    if (look === 'faint') out = recolored(mesh, faintColor);
    else if (mesh.primitive === 1) out = mesh.clone();
    else if (look === 'xray') {
      out = recolored(mesh, (c) => new Color(c.r, c.g, c.b, c.a * 0.25));
      out.transparent = true;
    } else out = edgeLines(mesh, look === 'mesh' ? () => true : featureEdgeTest);
    if (out) group.meshes.push(out);
  }
  return group;
}

function sameMatrix(a: Matrix4, b: Matrix4): boolean {
  for (let i = 0; i < 4; i++)
    for (let j = 0; j < 4; j++) if (a.rows[i][j] !== b.rows[i][j]) return false;
  return true;
}

interface CacheEntry {
  key: string;
  version: number;
  transform: Matrix4 | null;
  result: SceneObject;
}

/** Derived objects per node, held without keeping the node alive. */
export class DerivedMeshCache {
  private entries = new WeakMap<SceneObject, CacheEntry>();
  get(node: SceneObject, key: string, build: () => SceneObject): SceneObject {
    const version = node instanceof RenderGroup ? node.version : 0;
    const transform = node instanceof RenderGroup ? node.accumulated : null;
    const e = this.entries.get(node);
    if (e && e.key === key && e.version === version) {
      const same =
        transform === e.transform ||
        (transform !== null && e.transform !== null && sameMatrix(transform, e.transform));
      if (same) return e.result;
      if (e.result instanceof RenderGroup) {
        let delta: Matrix4;
        if (transform && e.transform) delta = matrix4Multiply(transform, e.transform.inverse());
        else if (transform) delta = transform;
        else delta = e.transform!.inverse();
        e.result.transform(delta);
        e.transform = transform ? transform.clone() : null;
        return e.result;
      }
    }
    const result = build();
    this.entries.set(node, {
      key,
      version,
      transform: transform ? transform.clone() : null,
      result,
    });
    return result;
  }
}
