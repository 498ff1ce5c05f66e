// Render meshes: one draw batch of triangles or lines in flat 32-bit arrays,
// with per-vertex colour, surface values and optional texture coordinates.

import { Color, COLOR_LIGHT_GREY } from '../geometry/color';
import { Matrix4, matrix4AxisAngle, matrix4Multiply, matrix4Transpose } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3, type Vec3Like } from '../geometry/vec3';

export type TextureId = string;

/** The storage of every buffer that has not held anything yet. */
const NO_STORAGE = new Float32Array(0);

/** The capacity a buffer of the given capacity grows to for `size` entries: doubled from at least 32 until it holds them. */
function grownCapacity(capacity: number, size: number): number {
  let cap = Math.max(32, capacity);
  while (cap < size) cap *= 2;
  return cap;
}

/**
 * Buffers of the given capacities (-1: none) over one typed array, each a
 * view of its own part: making a typed array costs far more than a view, and
 * a mesh needs up to seven. A buffer that outgrows its part moves to storage
 * of its own.
 */
function bufferSet(capacities: readonly number[]): (FloatBuffer | null)[] {
  let total = 0;
  for (const c of capacities) if (c > 0) total += c;
  const storage = total > 0 ? new Float32Array(total) : NO_STORAGE;
  let at = 0;
  return capacities.map((c) => {
    if (c < 0) return null;
    const b = new FloatBuffer();
    if (c > 0) b.array = storage.subarray(at, at + c);
    at += c;
    return b;
  });
}

/** A float array that grows by doubling from 32 entries. */
export class FloatBuffer {
  array: Float32Array;
  length = 0;
  /**
   * Without a capacity the storage is made on the first entry: making typed
   * arrays is costly, and many meshes are given their size before they are
   * filled or leave some of their buffers empty.
   */
  constructor(capacity = 0) {
    this.array = capacity > 0 ? new Float32Array(Math.max(32, capacity)) : NO_STORAGE;
  }
  /** Makes room for size entries (the length is not changed). */
  reserve(size: number): void {
    if (size <= this.array.length) return;
    const a = new Float32Array(grownCapacity(this.array.length, size));
    a.set(this.array.subarray(0, this.length));
    this.array = a;
  }
  resize(size: number): void {
    this.reserve(size);
    if (size > this.length) this.array.fill(0, this.length, size);
    this.length = size;
  }
  push(v: number): void {
    if (this.length >= this.array.length) this.reserve(this.length + 1);
    this.array[this.length++] = v;
  }
  push2(a: number, b: number): void {
    this.reserve(this.length + 2);
    this.array[this.length++] = a;
    this.array[this.length++] = b;
  }
  push3(a: number, b: number, c: number): void {
    this.reserve(this.length + 3);
    const o = this.length;
    this.array[o] = a;
    this.array[o + 1] = b;
    this.array[o + 2] = c;
    this.length = o + 3;
  }
  push4(a: number, b: number, c: number, d: number): void {
    this.reserve(this.length + 4);
    const o = this.length;
    this.array[o] = a;
    this.array[o + 1] = b;
    this.array[o + 2] = c;
    this.array[o + 3] = d;
    this.length = o + 4;
  }
  pushArray(src: Float32Array, from: number, to: number): void {
    this.reserve(this.length + to - from);
    this.array.set(src.subarray(from, to), this.length);
    this.length += to - from;
  }
  view(): Float32Array {
    return this.array.subarray(0, this.length);
  }
  clone(): FloatBuffer {
    const b = new FloatBuffer(this.array.length);
    b.array.set(this.array.subarray(0, this.length));
    b.length = this.length;
    return b;
  }
}

export type ProgramName = 'water' | 'wood' | 'fire' | 'smoke' | string;
export type ProgramParamValue =
  number | boolean | string | { x: number; y: number } | { x: number; y: number; z: number };

/** Normal matrix: the transpose of the inverse, or the matrix itself when the inverse is not finite. */
export function normalMatrixOf(m: Matrix4): Matrix4 {
  const inv = m.inverse();
  for (const row of inv.rows) for (const v of row) if (!Number.isFinite(v)) return m;
  return matrix4Transpose(inv);
}

function copyParams(
  p: Map<string, ProgramParamValue> | null,
): Map<string, ProgramParamValue> | null {
  if (!p) return null;
  const m = new Map<string, ProgramParamValue>();
  for (const [k, v] of p) m.set(k, typeof v === 'object' ? { ...v } : v);
  return m;
}

export class RenderMesh {
  readonly primitive: 0 | 1;
  readonly textureMode: 0 | 1;
  positions = new FloatBuffer();
  normals: FloatBuffer | null;
  colors = new FloatBuffer();
  metalness = new FloatBuffer();
  roughness = new FloatBuffer();
  emission = new FloatBuffer();
  vertexTextures: (TextureId | null)[] | null;
  uvs: FloatBuffer | null;
  indices: number[] = [];
  vertexCount = 0;
  coloredCount = 0;
  transparent = false;
  noShadow = false;
  pickOnly = false;
  program: ProgramName | null = null;
  programParams: Map<string, ProgramParamValue> | null = null;
  materialSpace: Matrix4 | null = null;
  /**
   * Set on a mesh that a cache hands to several display objects (the pieces of
   * a long drawing kept between rebuilds): a group moved in place takes a
   * moved copy of it instead of moving the one the others and the cache hold.
   */
  shared = false;

  constructor(primitive: 0 | 1 = 0, textureMode: 0 | 1 = 0) {
    this.primitive = primitive;
    this.textureMode = textureMode;
    this.normals = primitive === 0 ? new FloatBuffer() : null;
    this.vertexTextures = textureMode === 1 ? [] : null;
    this.uvs = textureMode === 1 ? new FloatBuffer() : null;
  }

  /** The vertex buffers in one order: positions, normals, colours, metalness, roughness, emission, uvs. */
  private buffers(): (FloatBuffer | null)[] {
    return [
      this.positions,
      this.normals,
      this.colors,
      this.metalness,
      this.roughness,
      this.emission,
      this.uvs,
    ];
  }
  private setBuffers(b: (FloatBuffer | null)[]): void {
    this.positions = b[0]!;
    this.normals = b[1];
    this.colors = b[2]!;
    this.metalness = b[3]!;
    this.roughness = b[4]!;
    this.emission = b[5]!;
    this.uvs = b[6];
  }

  /** Makes room for `count` more vertices in every buffer, so that adding them grows each buffer once. */
  reserveVertices(count: number): void {
    const n = this.vertexCount + count;
    const sizes = [3 * n, 3 * n, 4 * n, n, n, n, 2 * n];
    const own = this.buffers();
    if (own.every((b) => !b || b.array === NO_STORAGE)) {
      // A mesh not filled yet takes all its storage at once.
      this.setBuffers(bufferSet(own.map((b, k) => (b ? sizes[k]! : -1))));
      return;
    }
    own.forEach((b, k) => b?.reserve(sizes[k]!));
  }

  get triangleCount(): number {
    return this.primitive === 0 ? Math.floor(this.indices.length / 3) : 0;
  }

  addVertex(position: Vec3Like, normal?: Vec3Like | null): number {
    this.positions.push3(position.x, position.y, position.z);
    if (this.normals) {
      if (normal) this.normals.push3(normal.x, normal.y, normal.z);
      else this.normals.push3(0, 0, 0);
    }
    this.metalness.push(0.5);
    this.roughness.push(0.5);
    this.emission.push(0);
    if (this.vertexTextures) this.vertexTextures.push(null);
    if (this.uvs) this.uvs.push2(0, 0);
    return this.vertexCount++;
  }

  addTriangle(a: number, b: number, c: number): void {
    if (this.primitive === 1) {
      this.indices.push(a, b, b, c, c, a);
      return;
    }
    this.indices.push(a, b, c);
    const n = this.normals;
    if (!n) return;
    const N = n.array;
    if (isZero(N, a) || isZero(N, b) || isZero(N, c)) {
      const P = this.positions.array;
      const [fx, fy, fz] = faceNormal(P, a, b, c);
      for (const i of [a, b, c]) {
        if (isZero(N, i)) {
          N[3 * i] = fx;
          N[3 * i + 1] = fy;
          N[3 * i + 2] = fz;
        }
      }
    }
  }

  addLine(a: number, b: number): void {
    if (this.primitive !== 1) throw new Error('line not supported with ' + this.primitive);
    if (!(a >= 0 && a < this.vertexCount && Number.isInteger(a)))
      throw new Error('a is an illegal vertex ' + a);
    if (!(b >= 0 && b < this.vertexCount && Number.isInteger(b)))
      throw new Error('b is an illegal vertex ' + b);
    this.indices.push(a, b);
  }

  addPolyline(indices: readonly number[], closed: boolean): void {
    for (let i = 0; i + 1 < indices.length; i++) this.addLine(indices[i], indices[i + 1]);
    if (closed && indices.length > 1) this.addLine(indices[indices.length - 1], indices[0]);
  }

  addTriangleAt(p: Vec3Like, q: Vec3Like, r: Vec3Like, color?: Readonly<Color> | null): void {
    const a = this.addVertex(p);
    const b = this.addVertex(q);
    const c = this.addVertex(r);
    if (color) for (const i of [a, b, c]) setVertexColor(this, i, color);
    this.addTriangle(a, b, c);
  }

  vertexNormal(i: number): Vec3 | null {
    if (!this.normals) return null;
    const N = this.normals.array;
    return new Vec3(N[3 * i], N[3 * i + 1], N[3 * i + 2]);
  }

  /** A deep copy; with a matrix, positions and normals are transformed. */
  clone(matrix?: Matrix4 | null): RenderMesh {
    const m = new RenderMesh(this.primitive, this.textureMode);
    const own = this.buffers();
    // Copies are mostly moved into place and drawn as they are: their storage holds what is there.
    const copies = bufferSet(own.map((b) => (b ? b.length : -1)));
    own.forEach((b, k) => {
      if (!b) return;
      copies[k]!.array.set(b.array.subarray(0, b.length));
      copies[k]!.length = b.length;
    });
    m.setBuffers(copies);
    m.vertexTextures = this.vertexTextures ? this.vertexTextures.slice() : null;
    m.indices = this.indices.slice();
    m.vertexCount = this.vertexCount;
    m.coloredCount = this.coloredCount;
    m.transparent = this.transparent;
    m.noShadow = this.noShadow;
    m.pickOnly = this.pickOnly;
    m.program = this.program;
    m.programParams = copyParams(this.programParams);
    m.materialSpace = this.materialSpace ? this.materialSpace.clone() : null;
    if (matrix) m.transform(matrix);
    return m;
  }

  /** Appends the other mesh (transformed when a matrix is given); every vertex is coloured afterwards. */
  append(other: RenderMesh, matrix?: Matrix4 | null): void {
    const src = matrix ? other.clone(matrix) : other;
    const base = this.vertexCount;
    padColors(this);
    this.colors.resize(4 * base);
    this.positions.pushArray(src.positions.array, 0, 3 * src.vertexCount);
    if (this.normals) {
      if (src.normals) this.normals.pushArray(src.normals.array, 0, 3 * src.vertexCount);
      else this.normals.resize(this.normals.length + 3 * src.vertexCount);
    }
    const colored = Math.min(src.coloredCount, src.vertexCount);
    this.colors.pushArray(src.colors.array, 0, 4 * colored);
    for (let i = colored; i < src.vertexCount; i++)
      this.colors.push4(COLOR_LIGHT_GREY.r, COLOR_LIGHT_GREY.g, COLOR_LIGHT_GREY.b, 1);
    this.metalness.pushArray(src.metalness.array, 0, src.vertexCount);
    this.roughness.pushArray(src.roughness.array, 0, src.vertexCount);
    this.emission.pushArray(src.emission.array, 0, src.vertexCount);
    if (this.vertexTextures) {
      for (let i = 0; i < src.vertexCount; i++)
        this.vertexTextures.push(src.vertexTextures ? src.vertexTextures[i] : null);
    }
    if (this.uvs) {
      if (src.uvs) this.uvs.pushArray(src.uvs.array, 0, 2 * src.vertexCount);
      else this.uvs.resize(this.uvs.length + 2 * src.vertexCount);
    }
    if (this.primitive === src.primitive) {
      for (const i of src.indices) this.indices.push(i + base);
    } else if (this.primitive === 1) {
      // triangles become their edges in a line mesh
      for (let t = 0; t + 2 < src.indices.length; t += 3) {
        const a = src.indices[t] + base,
          b = src.indices[t + 1] + base,
          c = src.indices[t + 2] + base;
        this.indices.push(a, b, b, c, c, a);
      }
    }
    this.vertexCount = base + src.vertexCount;
    this.coloredCount = this.vertexCount;
  }

  /** Transforms positions and normals in place and carries the material space along. */
  transform(matrix: Matrix4): void {
    transformVertices(
      this.positions.array,
      this.normals ? this.normals.array : null,
      0,
      this.vertexCount,
      matrix,
    );
    if (this.materialSpace)
      this.materialSpace = matrix4Multiply(this.materialSpace, matrix.inverse());
  }
}

/**
 * Moves `count` vertices from vertex `first` of the arrays by the matrix: positions, and
 * normals by its normal matrix, normalised (zero normals stay as they are).
 */
export function transformVertices(
  P: Float32Array,
  N: Float32Array | null,
  first: number,
  count: number,
  matrix: Matrix4,
): void {
  const r = matrix.rows;
  const end = first + count;
  for (let i = first; i < end; i++) {
    const x = P[3 * i],
      y = P[3 * i + 1],
      z = P[3 * i + 2];
    P[3 * i] = r[0][0] * x + r[0][1] * y + r[0][2] * z + r[0][3];
    P[3 * i + 1] = r[1][0] * x + r[1][1] * y + r[1][2] * z + r[1][3];
    P[3 * i + 2] = r[2][0] * x + r[2][1] * y + r[2][2] * z + r[2][3];
  }
  if (!N) return;
  const nm = normalMatrixOf(matrix).rows;
  for (let i = first; i < end; i++) {
    const x = N[3 * i],
      y = N[3 * i + 1],
      z = N[3 * i + 2];
    if (x === 0 && y === 0 && z === 0) continue;
    let nx = nm[0][0] * x + nm[0][1] * y + nm[0][2] * z;
    let ny = nm[1][0] * x + nm[1][1] * y + nm[1][2] * z;
    let nz = nm[2][0] * x + nm[2][1] * y + nm[2][2] * z;
    const l = Math.sqrt(nx * nx + ny * ny + nz * nz);
    if (l > 0) {
      nx /= l;
      ny /= l;
      nz /= l;
    }
    N[3 * i] = nx;
    N[3 * i + 1] = ny;
    N[3 * i + 2] = nz;
  }
}

/** Colours every uncoloured vertex of the mesh with the default colour. */
function padColors(mesh: RenderMesh): void {
  if (mesh.coloredCount >= mesh.vertexCount) return;
  mesh.colors.resize(4 * mesh.coloredCount);
  for (let i = mesh.coloredCount; i < mesh.vertexCount; i++)
    mesh.colors.push4(COLOR_LIGHT_GREY.r, COLOR_LIGHT_GREY.g, COLOR_LIGHT_GREY.b, 1);
  mesh.coloredCount = mesh.vertexCount;
}

function isZero(N: Float32Array, i: number): boolean {
  return N[3 * i] === 0 && N[3 * i + 1] === 0 && N[3 * i + 2] === 0;
}

/** Unit face normal of three vertices, (1, 0, 0) when degenerate. */
export function faceNormal(
  P: Float32Array,
  a: number,
  b: number,
  c: number,
): [number, number, number] {
  const ax = P[3 * a],
    ay = P[3 * a + 1],
    az = P[3 * a + 2];
  const e1x = P[3 * b] - ax,
    e1y = P[3 * b + 1] - ay,
    e1z = P[3 * b + 2] - az;
  const e2x = P[3 * c] - ax,
    e2y = P[3 * c + 1] - ay,
    e2z = P[3 * c + 2] - az;
  const nx = e1y * e2z - e1z * e2y,
    ny = e1z * e2x - e1x * e2z,
    nz = e1x * e2y - e1y * e2x;
  const l = Math.sqrt(nx * nx + ny * ny + nz * nz);
  if (!(l > 0)) return [1, 0, 0];
  return [nx / l, ny / l, nz / l];
}

// ---------------------------------------------------------------------------
// Vertex helpers

export function renderVertexPosition(mesh: RenderMesh, i: number): Vec3 {
  const P = mesh.positions.array;
  return new Vec3(P[3 * i], P[3 * i + 1], P[3 * i + 2]);
}

export function setVertexColor(mesh: RenderMesh, i: number, color: Readonly<Color>): void {
  if (mesh.colors.length < 4 * (i + 1)) {
    const old = mesh.colors.length;
    mesh.colors.resize(4 * (i + 1));
    // vertices between keep the default look once they count as coloured
    const C = mesh.colors.array;
    for (let k = old / 4; k < i; k++) {
      C[4 * k] = COLOR_LIGHT_GREY.r;
      C[4 * k + 1] = COLOR_LIGHT_GREY.g;
      C[4 * k + 2] = COLOR_LIGHT_GREY.b;
      C[4 * k + 3] = 1;
    }
  }
  const a = mesh.colors.array;
  a[4 * i] = color.r;
  a[4 * i + 1] = color.g;
  a[4 * i + 2] = color.b;
  a[4 * i + 3] = color.a;
  if (mesh.coloredCount < i + 1) mesh.coloredCount = i + 1;
}

/** Colours vertex `coloredCount`, the next uncoloured one. */
export function pushVertexColor(mesh: RenderMesh, color: Readonly<Color>): void {
  setVertexColor(mesh, mesh.coloredCount, color);
}

export function vertexColor(mesh: RenderMesh, i: number): Color {
  if (i >= mesh.coloredCount) return new Color(0.8, 0.8, 0.8, 1);
  const C = mesh.colors.array;
  return new Color(C[4 * i], C[4 * i + 1], C[4 * i + 2], C[4 * i + 3]);
}

export function setVertexTexture(
  mesh: RenderMesh,
  i: number,
  textureId: TextureId | null,
  u: number,
  v: number,
): void {
  if (!mesh.vertexTextures || !mesh.uvs) return;
  mesh.vertexTextures[i] = textureId;
  mesh.uvs.array[2 * i] = u;
  mesh.uvs.array[2 * i + 1] = v;
}

export function vertexTexture(
  mesh: RenderMesh,
  i: number,
): { id: TextureId | null; uv: Vec2 } | null {
  if (!mesh.vertexTextures || !mesh.uvs) return null;
  return {
    id: mesh.vertexTextures[i] ?? null,
    uv: new Vec2(mesh.uvs.array[2 * i], mesh.uvs.array[2 * i + 1]),
  };
}

export function setVertexSurface(
  mesh: RenderMesh,
  i: number,
  metalness: number,
  roughness: number,
  emission?: number,
): void {
  mesh.metalness.array[i] = metalness;
  mesh.roughness.array[i] = roughness;
  if (emission !== undefined) mesh.emission.array[i] = emission;
}

export function addColoredQuad(
  mesh: RenderMesh,
  p0: Vec3Like,
  p1: Vec3Like,
  p2: Vec3Like,
  p3: Vec3Like,
  color?: Readonly<Color> | null,
): number {
  const n = quadNormal(p0, p1, p2);
  const base = mesh.vertexCount;
  for (const p of [p0, p1, p2, p3]) {
    const i = mesh.addVertex(p, n);
    if (color) setVertexColor(mesh, i, color);
  }
  mesh.addTriangle(base, base + 1, base + 3);
  mesh.addTriangle(base + 1, base + 2, base + 3);
  return base;
}

export function addTexturedQuad(
  mesh: RenderMesh,
  p0: Vec3Like,
  p1: Vec3Like,
  p2: Vec3Like,
  p3: Vec3Like,
  color: Readonly<Color> | null,
  textureId: TextureId,
): void {
  if (mesh.textureMode !== 1) throw new Error('texture added to non-texture mesh');
  const base = addColoredQuad(mesh, p0, p1, p2, p3, color);
  const uv = [0, 0, 0, 1, 1, 1, 1, 0];
  for (let k = 0; k < 4; k++) setVertexTexture(mesh, base + k, textureId, uv[2 * k], uv[2 * k + 1]);
}

function quadNormal(p0: Vec3Like, p1: Vec3Like, p2: Vec3Like): Vec3 {
  const P = new Float32Array([p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z]);
  const [x, y, z] = faceNormal(P, 0, 1, 2);
  return new Vec3(x, y, z);
}

// ---------------------------------------------------------------------------
// Lathe

function dist2(P: Float32Array, a: number, b: number): number {
  const dx = P[3 * a] - P[3 * b],
    dy = P[3 * a + 1] - P[3 * b + 1],
    dz = P[3 * a + 2] - P[3 * b + 2];
  return dx * dx + dy * dy + dz * dz;
}

/** Joins two rings of vertices with triangles; coinciding pole points give single triangles. */
export function stitchRings(
  mesh: RenderMesh,
  ringA: readonly number[],
  ringB: readonly number[],
): void {
  if (ringA.length !== ringB.length) throw new Error('Vertex lists must be the same size');
  const P = mesh.positions.array;
  const n = ringA.length;
  for (let d = 0; d + 1 < n; d++) {
    const A = ringA[d],
      B = ringB[d],
      A1 = ringA[d + 1],
      B1 = ringB[d + 1];
    if (d === 0 && dist2(P, A, B) < 1e-9) mesh.addTriangle(A1, A, B1);
    else if (d === n - 2 && dist2(P, A1, B1) < 1e-9) mesh.addTriangle(B, A1, A);
    else if (dist2(P, A, A1) > 1e-9 || dist2(P, B, B1) > 1e-9) {
      mesh.addTriangle(A1, A, B1);
      mesh.addTriangle(B, B1, A);
    }
  }
}

/**
 * Revolves a profile (3D points in a plane through the axis) about the axis
 * through the origin, placed by the matrix.
 */
export function addLathe(
  mesh: RenderMesh,
  matrix: Matrix4,
  profile: readonly Vec3Like[],
  axis: Vec3Like,
  segments: number,
  color: Readonly<Color> | null | undefined,
  inward: boolean,
  textureId?: TextureId | null,
  profileNormals?: readonly Vec3Like[] | null,
): void {
  const textured = !!textureId && mesh.textureMode === 1;
  const sign = inward ? -1 : 1;
  const normals = profile.map((p, i) => {
    const n = profileNormals ? profileNormals[i] : p;
    const l = Math.sqrt(n.x * n.x + n.y * n.y + n.z * n.z) || 1;
    return new Vec3((sign * n.x) / l, (sign * n.y) / l, (sign * n.z) / l);
  });
  const al = Math.sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z) || 1;
  const unitAxis = { x: axis.x / al, y: axis.y / al, z: axis.z / al };
  const ringCount = textured ? segments + 1 : segments;
  const nm = normalMatrixOf(matrix);
  const rings: number[][] = [];
  const len = profile.length;
  for (let g = 0; g < ringCount; g++) {
    const rot = matrix4Multiply(matrix, matrix4AxisAngle(unitAxis, (g / segments) * 2 * Math.PI));
    const nrot = matrix4Multiply(nm, matrix4AxisAngle(unitAxis, (g / segments) * 2 * Math.PI));
    const ring: number[] = [];
    for (let t = 0; t < len; t++) {
      const p = profile[t];
      const r = rot.rows;
      const q = nrot.rows;
      const n = normals[t];
      let nx = q[0][0] * n.x + q[0][1] * n.y + q[0][2] * n.z;
      let ny = q[1][0] * n.x + q[1][1] * n.y + q[1][2] * n.z;
      let nz = q[2][0] * n.x + q[2][1] * n.y + q[2][2] * n.z;
      const l = Math.sqrt(nx * nx + ny * ny + nz * nz);
      if (l > 0) {
        nx /= l;
        ny /= l;
        nz /= l;
      }
      const i = mesh.addVertex(
        {
          x: r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3],
          y: r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3],
          z: r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3],
        },
        { x: nx, y: ny, z: nz },
      );
      if (color) setVertexColor(mesh, i, color);
      if (textured)
        setVertexTexture(mesh, i, textureId!, g / segments, 1 - t / Math.max(1, len - 1));
      ring.push(i);
    }
    rings.push(ring);
  }
  for (let g = 0; g + 1 < rings.length; g++) stitchRings(mesh, rings[g], rings[g + 1]);
  if (!textured && rings.length > 1) stitchRings(mesh, rings[rings.length - 1], rings[0]);
}
