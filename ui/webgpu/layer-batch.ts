// Per-layer merged buffers. A layer's opaque triangles (and, for the plan
// view, its opaque lines) are appended into a few large arrays drawn with a
// handful of calls; everything else stays with its object for drawing one by
// one. Textured triangles follow the plain ones in groups of one texture, so
// that a layer costs one draw per texture rather than one per mesh. In the
// plan view ("fast2d") every object is laid onto its own paint plane, one
// paint step above the one before it, so that the depth buffer keeps the
// paint order across the triangle and the line draws.

import { Box3 } from '../geometry/box';
import type { Frustum } from '../geometry/frustum';
import type { RenderMesh, TextureId } from '../scene/render-mesh';
import { Instance, type SceneObject } from '../scene/scene-object';
import { BUFFER_INDEX, BUFFER_VERTEX, bufferFromData } from './device';
import { firstTextureId } from './gpu-mesh';

/** Model units between consecutive objects of a layer. */
export const PAINT_STEP = 0.01;
/** Extra paint steps between layers. */
export const LAYER_GAP_STEPS = 10;
/** A draw chunk is closed once it holds at least this many indices. */
export const CHUNK_INDEX_TARGET = 8192;

export type BatchMode = 'fast2d' | 'normal';

export interface DrawChunk {
  first: number;
  count: number;
  /** The union of the bounds of the objects whose meshes the chunk holds. */
  bounds: Box3;
}

/**
 * A range of merged textured triangles that share their texture, the texture
 * their meshes cast shadows with, and whether they cast shadows at all.
 */
export interface TextureGroup {
  /** The texture of every triangle's first vertex; none: the triangles are drawn untextured. */
  texture: TextureId | null;
  /** The first texture of the triangles' meshes, which their shadows cut out; none: depth only. */
  shadowTexture: TextureId | null;
  casts: boolean;
  first: number;
  count: number;
  /** Chunks of this group's range, with absolute first indices. */
  chunks: DrawChunk[];
}

export interface MergedTriangles {
  pos: Float32Array;
  nrm: Float32Array;
  col: Float32Array;
  met: Float32Array;
  rou: Float32Array;
  emi: Float32Array;
  /** Texture coordinates, zero for plain vertices; none without textured meshes. */
  uvs: Float32Array | null;
  idx: Uint32Array;
  /** All indices: the plain triangles', then the texture groups'. */
  indexCount: number;
  /** The indices of the plain triangles, which come first. */
  plainCount: number;
  /** The first indices, those of the plain meshes that cast shadows. */
  shadowIndexCount: number;
  /** Chunks of the plain triangles. */
  chunks: DrawChunk[];
  /** The textured triangles after the plain ones, in drawing order. */
  groups: TextureGroup[];
}

export interface MergedLines {
  pos: Float32Array;
  col: Float32Array;
  idx: Uint32Array;
  indexCount: number;
  chunks: DrawChunk[];
}

export interface OverflowEntry {
  object: SceneObject;
  /** The object's position in its layer. */
  position: number;
  /** The meshes that were not merged; none for an instance, which draws its node's copies. */
  meshes: RenderMesh[];
}

export interface LayerBatchData {
  mode: BatchMode;
  triangles: MergedTriangles | null;
  lines: MergedLines | null;
  overflow: OverflowEntry[];
}

interface Part {
  mesh: RenderMesh;
  object: SceneObject;
  position: number;
}

function empty(mesh: RenderMesh): boolean {
  return mesh.vertexCount === 0 || mesh.indices.length === 0;
}

/** Splits a layer's objects into merged meshes and overflow; none when nothing is to be drawn. */
export function buildLayerBatchData(
  objects: readonly SceneObject[],
  mode: BatchMode,
): LayerBatchData | null {
  const triangles: Part[] = [];
  const textured: Part[] = [];
  const lines: Part[] = [];
  const overflow: OverflowEntry[] = [];
  objects.forEach((object, position) => {
    if (object instanceof Instance) {
      overflow.push({ object, position, meshes: [] });
      return;
    }
    const rest: RenderMesh[] = [];
    for (const mesh of object.renderMeshes()) {
      if (mesh.pickOnly) continue;
      if (mesh.program) rest.push(mesh);
      else if (mesh.primitive === 0 && !mesh.transparent && !empty(mesh))
        (mesh.textureMode === 0 ? triangles : textured).push({ mesh, object, position });
      else if (mode === 'fast2d' && mesh.primitive === 1 && !mesh.transparent && !empty(mesh))
        lines.push({ mesh, object, position });
      else rest.push(mesh);
    }
    if (rest.length > 0) overflow.push({ object, position, meshes: rest });
  });
  if (triangles.length + textured.length + lines.length + overflow.length === 0) return null;
  let shadowParts = triangles.length;
  let ordered = triangles;
  if (mode === 'normal' && triangles.some((t) => t.mesh.noShadow)) {
    const casting = triangles.filter((t) => !t.mesh.noShadow);
    ordered = [...casting, ...triangles.filter((t) => t.mesh.noShadow)];
    shadowParts = casting.length;
  }
  return {
    mode,
    triangles:
      ordered.length + textured.length > 0
        ? mergeTriangles(ordered, textured, mode, shadowParts)
        : null,
    lines: lines.length > 0 ? mergeLines(lines) : null,
    overflow,
  };
}

/** Collects chunks of about CHUNK_INDEX_TARGET indices with their objects' bounds. */
class ChunkWriter {
  chunks: DrawChunk[] = [];
  add(first: number, count: number, object: SceneObject): void {
    let c = this.chunks[this.chunks.length - 1];
    if (!c || c.count >= CHUNK_INDEX_TARGET) {
      c = { first, count: 0, bounds: new Box3() };
      this.chunks.push(c);
    }
    c.count += count;
    const b = object.bounds();
    if (!b.isEmpty) c.bounds.addBox(b);
  }
}

/** Consecutive triangles of one object's textured mesh that go into one group. */
interface TexturedRun {
  part: Part;
  /** The index of the mesh's first vertex in the merged arrays. */
  base: number;
  /** Its first index and index count in the mesh's own index list. */
  from: number;
  count: number;
}

interface GroupBuild {
  level: number;
  texture: TextureId | null;
  shadowTexture: TextureId | null;
  casts: boolean;
  runs: TexturedRun[];
  count: number;
}

/** Whether a textured mesh carries what a textured draw needs; without, it is drawn plain. */
function hasTexturing(m: RenderMesh): boolean {
  return !!m.vertexTextures && !!m.uvs && m.uvs.length >= 2 * m.vertexCount;
}

/**
 * The texture groups of the textured meshes. Each object's triangles are cut
 * into runs wherever the texture, the shadow texture or the shadow flag
 * changes; the k-th run of every object has level k. Groups are ordered by
 * level, then by first appearance, so that an object's own triangles keep
 * their order (which decides between them on one paint plane), while the
 * runs of different objects, which lie on different planes, share draws.
 */
function textureGroups(parts: readonly Part[], firstVertex: number): GroupBuild[] {
  const groups = new Map<string, GroupBuild>();
  let v = firstVertex;
  let object: SceneObject | null = null;
  let level = -1;
  let last: GroupBuild | null = null;
  for (const part of parts) {
    const m = part.mesh;
    if (part.object !== object) {
      object = part.object;
      level = -1;
      last = null;
    }
    const texturing = hasTexturing(m);
    const ids = m.vertexTextures;
    const shadowTexture = texturing ? firstTextureId(m) : null;
    const casts = !m.noShadow;
    const I = m.indices;
    let run: TexturedRun | null = null;
    for (let t = 0; t + 2 < I.length; t += 3) {
      const texture = texturing ? (ids![I[t]] ?? null) : null;
      if (
        !last ||
        last.texture !== texture ||
        last.shadowTexture !== shadowTexture ||
        last.casts !== casts
      ) {
        level++;
        const key = JSON.stringify([level, texture, shadowTexture, casts]);
        let g = groups.get(key);
        if (!g) groups.set(key, (g = { level, texture, shadowTexture, casts, runs: [], count: 0 }));
        last = g;
        run = null;
      }
      if (!run) last.runs.push((run = { part, base: v, from: t, count: 0 }));
      run.count += 3;
      last.count += 3;
    }
    v += m.vertexCount;
  }
  // a stable sort: first appearance within a level
  return [...groups.values()].sort((a, b) => a.level - b.level);
}

function mergeTriangles(
  plain: Part[],
  textured: Part[],
  mode: BatchMode,
  shadowParts: number,
): MergedTriangles {
  const parts = [...plain, ...textured];
  let vertices = 0;
  let plainCount = 0;
  let plainVertices = 0;
  for (const p of plain) {
    plainVertices += p.mesh.vertexCount;
    plainCount += p.mesh.indices.length;
  }
  vertices = plainVertices;
  for (const p of textured) vertices += p.mesh.vertexCount;
  const builds = textureGroups(textured, plainVertices);
  let indices = plainCount;
  for (const g of builds) indices += g.count;
  const pos = new Float32Array(3 * vertices);
  const nrm = new Float32Array(3 * vertices);
  const col = new Float32Array(4 * vertices).fill(1);
  const met = new Float32Array(vertices).fill(0.5);
  const rou = new Float32Array(vertices).fill(0.5);
  const emi = new Float32Array(vertices);
  const uvs = textured.length > 0 ? new Float32Array(2 * vertices) : null;
  const idx = new Uint32Array(indices);
  let v = 0;
  for (const p of parts) {
    const m = p.mesh;
    const n = m.vertexCount;
    const P = m.positions.array;
    if (mode === 'fast2d') {
      const z = p.position * PAINT_STEP;
      for (let i = 0; i < n; i++) {
        pos[3 * (v + i)] = P[3 * i];
        pos[3 * (v + i) + 1] = P[3 * i + 1];
        pos[3 * (v + i) + 2] = z;
      }
    } else pos.set(P.subarray(0, 3 * n), 3 * v);
    if (m.normals && m.normals.length >= 3 * n) nrm.set(m.normals.array.subarray(0, 3 * n), 3 * v);
    else for (let i = 0; i < n; i++) nrm[3 * (v + i) + 2] = 1;
    const colored = Math.min(m.coloredCount, n);
    if (colored > 0 && m.colors.length >= 4 * colored)
      col.set(m.colors.array.subarray(0, 4 * colored), 4 * v);
    if (m.metalness.length >= n) met.set(m.metalness.array.subarray(0, n), v);
    if (m.roughness.length >= n) rou.set(m.roughness.array.subarray(0, n), v);
    if (m.emission.length >= n) emi.set(m.emission.array.subarray(0, n), v);
    if (uvs && m.textureMode === 1 && hasTexturing(m))
      uvs.set(m.uvs!.array.subarray(0, 2 * n), 2 * v);
    v += n;
  }
  const chunks = new ChunkWriter();
  let k = 0;
  let base = 0;
  let shadowIndexCount = 0;
  plain.forEach((p, partIndex) => {
    const I = p.mesh.indices;
    for (let j = 0; j < I.length; j++) idx[k + j] = I[j] + base;
    chunks.add(k, I.length, p.object);
    base += p.mesh.vertexCount;
    k += I.length;
    if (partIndex < shadowParts) shadowIndexCount = k;
  });
  const groups: TextureGroup[] = builds.map((g) => {
    const first = k;
    const writer = new ChunkWriter();
    for (const r of g.runs) {
      const I = r.part.mesh.indices;
      for (let j = 0; j < r.count; j++) idx[k + j] = I[r.from + j] + r.base;
      writer.add(k, r.count, r.part.object);
      k += r.count;
    }
    return {
      texture: g.texture,
      shadowTexture: g.shadowTexture,
      casts: g.casts,
      first,
      count: g.count,
      chunks: writer.chunks,
    };
  });
  return {
    pos,
    nrm,
    col,
    met,
    rou,
    emi,
    uvs,
    idx,
    indexCount: indices,
    plainCount,
    shadowIndexCount,
    chunks: chunks.chunks,
    groups,
  };
}

function mergeLines(parts: Part[]): MergedLines {
  let vertices = 0;
  let indices = 0;
  for (const p of parts) {
    vertices += p.mesh.vertexCount;
    indices += p.mesh.indices.length;
  }
  const pos = new Float32Array(3 * vertices);
  const col = new Float32Array(4 * vertices);
  for (let i = 0; i < vertices; i++) col[4 * i + 3] = 1;
  const idx = new Uint32Array(indices);
  const chunks = new ChunkWriter();
  let v = 0;
  let k = 0;
  for (const p of parts) {
    const m = p.mesh;
    const n = m.vertexCount;
    const P = m.positions.array;
    const z = p.position * PAINT_STEP;
    for (let i = 0; i < n; i++) {
      pos[3 * (v + i)] = P[3 * i];
      pos[3 * (v + i) + 1] = P[3 * i + 1];
      pos[3 * (v + i) + 2] = z;
    }
    const colored = Math.min(m.coloredCount, n);
    if (colored > 0 && m.colors.length >= 4 * colored)
      col.set(m.colors.array.subarray(0, 4 * colored), 4 * v);
    const I = m.indices;
    for (let j = 0; j < I.length; j++) idx[k + j] = I[j] + v;
    chunks.add(k, I.length, p.object);
    v += n;
    k += I.length;
  }
  return { pos, col, idx, indexCount: indices, chunks: chunks.chunks };
}

/**
 * The index ranges to draw of a range that starts at `start` and is tiled
 * by the chunks: everything at once without culling or with fewer than two
 * chunks; otherwise each maximal run of consecutive visible chunks.
 */
export function chunkRuns(
  chunks: readonly DrawChunk[],
  total: number,
  visible: ((bounds: Box3) => boolean) | null,
  start = 0,
): [number, number][] {
  if (!visible || chunks.length < 2) return total > 0 ? [[start, total]] : [];
  const runs: [number, number][] = [];
  let run: [number, number] | null = null;
  for (const c of chunks) {
    if (c.bounds.isEmpty || visible(c.bounds)) {
      if (run) run[1] += c.count;
      else runs.push((run = [c.first, c.count]));
    } else run = null;
  }
  return runs;
}

/**
 * Whether the box lies wholly behind the near plane or one of the four side
 * planes: its corner farthest along the plane's normal is behind it. The far
 * plane is left to the clipping. A box with a coordinate that is not a number
 * is never outside.
 */
export function boxOutsideFrustum(f: Frustum, b: Box3): boolean {
  const lo = b.lower;
  const hi = b.higher;
  if (Number.isNaN(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) return false;
  for (const p of [f.near, f.left, f.right, f.top, f.bottom]) {
    const n = p.normal;
    const x = n.x >= 0 ? hi.x : lo.x;
    const y = n.y >= 0 ? hi.y : lo.y;
    const z = n.z >= 0 ? hi.z : lo.z;
    if (n.x * x + n.y * y + n.z * z + p.d < 0) return true;
  }
  return false;
}

// ---- GPU side ----

export interface GpuTriangles {
  pos: GPUBuffer;
  nrm: GPUBuffer;
  col: GPUBuffer;
  met: GPUBuffer;
  rou: GPUBuffer;
  emi: GPUBuffer;
  uvs: GPUBuffer | null;
  idx: GPUBuffer;
  indexCount: number;
  plainCount: number;
  shadowIndexCount: number;
  chunks: DrawChunk[];
  groups: TextureGroup[];
}
export interface GpuLines {
  pos: GPUBuffer;
  col: GPUBuffer;
  idx: GPUBuffer;
  indexCount: number;
  chunks: DrawChunk[];
}

export interface LayerBatch {
  mode: BatchMode;
  triangles: GpuTriangles | null;
  lines: GpuLines | null;
  overflow: OverflowEntry[];
}

export function uploadLayerBatch(device: GPUDevice, data: LayerBatchData): LayerBatch {
  const vb = (a: Float32Array, label: string): GPUBuffer =>
    bufferFromData(device, a, BUFFER_VERTEX, label);
  const t = data.triangles;
  const l = data.lines;
  return {
    mode: data.mode,
    triangles: t
      ? {
          pos: vb(t.pos, 'layer pos'),
          nrm: vb(t.nrm, 'layer nrm'),
          col: vb(t.col, 'layer col'),
          met: vb(t.met, 'layer met'),
          rou: vb(t.rou, 'layer rou'),
          emi: vb(t.emi, 'layer emi'),
          uvs: t.uvs ? vb(t.uvs, 'layer uvs') : null,
          idx: bufferFromData(device, t.idx, BUFFER_INDEX, 'layer idx'),
          indexCount: t.indexCount,
          plainCount: t.plainCount,
          shadowIndexCount: t.shadowIndexCount,
          chunks: t.chunks,
          groups: t.groups,
        }
      : null,
    lines: l
      ? {
          pos: vb(l.pos, 'layer line pos'),
          col: vb(l.col, 'layer line col'),
          idx: bufferFromData(device, l.idx, BUFFER_INDEX, 'layer line idx'),
          indexCount: l.indexCount,
          chunks: l.chunks,
        }
      : null,
    overflow: data.overflow,
  };
}

export function releaseLayerBatch(b: LayerBatch): void {
  const t = b.triangles;
  if (t) for (const buf of [t.pos, t.nrm, t.col, t.met, t.rou, t.emi, t.uvs, t.idx]) buf?.destroy();
  const l = b.lines;
  if (l) for (const buf of [l.pos, l.col, l.idx]) buf.destroy();
  b.triangles = null;
  b.lines = null;
}
