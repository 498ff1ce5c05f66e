// CPU-side draw batches of the WebGL renderer: render meshes merged into a few
// arrays of fewer than 64,000 vertices each (16-bit indices), large meshes
// split into chunks, textured batches split from their untextured remainder,
// and the back-to-front order of transparent triangles.

import type { Matrix4 } from '../geometry/matrix';
import { transformVertices, type RenderMesh, type TextureId } from './render-mesh';

/** A batch holds fewer vertices than this. */
export const BATCH_VERTEX_LIMIT = 64000;
/** A chunk of a large mesh starts anew before a primitive once it has this many vertices. */
export const CHUNK_VERTEX_LIMIT = 63997;
/** Transparent meshes with more indices are drawn unsorted. */
export const SORT_INDEX_LIMIT = 60000;
/** The colour of vertices that carry none, so that they stand out. */
export const MARKER_COLOR: readonly number[] = Object.freeze([1, 0.31, 0.5, 1]);

/** 0 lines, 1 lit triangles, 2 textured triangles. */
export type BatchMode = 0 | 1 | 2;

export interface Batch {
  mode: BatchMode;
  vertexCount: number;
  positions: Float32Array;
  colors: Float32Array;
  normals: Float32Array | null;
  metalness: Float32Array | null;
  roughness: Float32Array | null;
  emission: Float32Array | null;
  uvs: Float32Array | null;
  /** 0 available, -1 not. */
  textureAvailable: Float32Array | null;
  textureIds: (TextureId | null)[] | null;
  indices: Uint16Array;
}

/** Whether a texture can be drawn now; none means no texture can. */
export type TextureAvailability = ((id: TextureId) => boolean) | null;

/**
 * A mesh where a copy of its node stands: batched as `mesh.clone(transform)` would be, with
 * its positions and normals moved, but straight into the batch instead of through a copy.
 */
export interface PlacedMesh {
  readonly mesh: RenderMesh;
  readonly transform: Matrix4;
}

/** What a batch takes its vertices from: a mesh as it is, or placed. */
export type BatchSource = RenderMesh | PlacedMesh;

function meshOf(s: BatchSource): RenderMesh {
  return 'mesh' in s ? s.mesh : s;
}

/**
 * Whether every buffer of the mesh holds all its vertices (its colours those that are
 * coloured): then a copy of it reads as the mesh does at every vertex the batches copy.
 */
function holdsEveryVertex(m: RenderMesh): boolean {
  const n = m.vertexCount;
  return (
    m.positions.length >= 3 * n &&
    (!m.normals || m.normals.length >= 3 * n) &&
    m.colors.length >= 4 * Math.min(m.coloredCount, n) &&
    m.metalness.length >= n &&
    m.roughness.length >= n &&
    m.emission.length >= n &&
    (!m.uvs || m.uvs.length >= 2 * n)
  );
}

/** A placed mesh that is merged without a copy as it is; another one as its moved copy. */
function mergeable(s: BatchSource): BatchSource {
  return 'mesh' in s && (s.mesh.vertexCount >= BATCH_VERTEX_LIMIT || !holdsEveryVertex(s.mesh))
    ? s.mesh.clone(s.transform)
    : s;
}

function emptyBatch(mode: BatchMode, n: number, indexCount: number): Batch {
  const lit = mode !== 0;
  const tex = mode === 2;
  return {
    mode,
    vertexCount: n,
    positions: new Float32Array(3 * n),
    colors: new Float32Array(4 * n),
    normals: lit ? new Float32Array(3 * n) : null,
    metalness: lit ? new Float32Array(n) : null,
    roughness: lit ? new Float32Array(n) : null,
    emission: lit ? new Float32Array(n) : null,
    uvs: tex ? new Float32Array(2 * n) : null,
    textureAvailable: tex ? new Float32Array(n).fill(-1) : null,
    textureIds: tex ? new Array<TextureId | null>(n).fill(null) : null,
    indices: new Uint16Array(indexCount),
  };
}

function copySurface(b: Batch, o: number, m: RenderMesh, i: number): void {
  if (!b.normals) return;
  const N = m.normals?.array;
  if (N && N.length >= 3 * i + 3) {
    b.normals[3 * o] = N[3 * i];
    b.normals[3 * o + 1] = N[3 * i + 1];
    b.normals[3 * o + 2] = N[3 * i + 2];
  }
  b.metalness![o] = m.metalness.array[i] ?? 0;
  b.roughness![o] = m.roughness.array[i] ?? 0;
  b.emission![o] = m.emission.array[i] ?? 0;
}

function copyTexture(
  b: Batch,
  o: number,
  m: RenderMesh,
  i: number,
  available: TextureAvailability,
): void {
  if (!b.textureIds) return;
  const id = m.vertexTextures?.[i] ?? null;
  b.textureIds[o] = id;
  if (id !== null && available && available(id)) {
    b.textureAvailable![o] = 0;
    const U = m.uvs?.array;
    if (U) {
      b.uvs![2 * o] = U[2 * i];
      b.uvs![2 * o + 1] = U[2 * i + 1];
    }
  }
}

function copyPosition(b: Batch, o: number, m: RenderMesh, i: number): void {
  const P = m.positions.array;
  b.positions[3 * o] = P[3 * i];
  b.positions[3 * o + 1] = P[3 * i + 1];
  b.positions[3 * o + 2] = P[3 * i + 2];
}

/** Copies the colour of vertex i (as much of it as the array holds) to vertex o of the batch. */
function copyColor(b: Batch, o: number, C: Float32Array, i: number): void {
  const end = Math.min(4 * i + 4, C.length);
  const D = b.colors;
  for (let k = 4 * i, at = 4 * o; k < end; k++, at++) D[at] = C[k];
}

function copyMarkerColor(b: Batch, o: number): void {
  const D = b.colors;
  D[4 * o] = MARKER_COLOR[0]!;
  D[4 * o + 1] = MARKER_COLOR[1]!;
  D[4 * o + 2] = MARKER_COLOR[2]!;
  D[4 * o + 3] = MARKER_COLOR[3]!;
}

/**
 * The chunk's vertices copied as whole ranges when they are consecutive
 * vertices of the mesh, as the triangles of a flat-shaded mesh give: the same
 * values as copying them one by one. False (nothing copied) for textured
 * batches and scattered vertices.
 */
function copyVertexRange(b: Batch, m: RenderMesh, order: readonly number[], colorStorage: number): boolean {
  const n = order.length;
  if (n === 0 || b.textureIds) return false;
  const first = order[0]!;
  for (let o = 1; o < n; o++) if (order[o] !== first + o) return false;
  const end = first + n;
  const P = m.positions.array;
  if (P.length < 3 * end) return false;
  b.positions.set(P.subarray(3 * first, 3 * end));
  const C = m.colors.array;
  const colored = Math.min(end, colorStorage);
  if (colored > first) b.colors.set(C.subarray(4 * first, 4 * colored));
  for (let i = Math.max(first, colorStorage); i < end; i++) b.colors[4 * (i - first) + 3] = 1;
  if (b.normals) {
    const N = m.normals?.array;
    if (N) {
      const upTo = Math.min(end, Math.floor(N.length / 3));
      if (upTo > first) b.normals.set(N.subarray(3 * first, 3 * upTo));
    }
    for (const [from, to] of [
      [m.metalness.array, b.metalness!],
      [m.roughness.array, b.roughness!],
      [m.emission.array, b.emission!],
    ] as const) {
      const upTo = Math.min(end, from.length);
      if (upTo > first) to.set(from.subarray(first, upTo));
    }
  }
  return true;
}

/** The largest index plus one when every index is a whole number from 0, else -1. */
function indexRange(I: readonly number[]): number {
  let top = -1;
  for (let k = 0; k < I.length; k++) {
    const v = I[k]!;
    if (!(v >= 0) || v !== Math.floor(v)) return -1;
    if (v > top) top = v;
  }
  return top + 1;
}

/** Per chunk: the batch index of each mesh vertex met so far, valid where its stamp is the chunk's. */
let chunkSlot = new Int32Array(0);
let chunkStamp = new Int32Array(0);
let chunkCount = 0;

/** A mesh of BATCH_VERTEX_LIMIT vertices or more, in chunks of renumbered vertices. */
function splitLargeMesh(m: RenderMesh, mode: BatchMode, available: TextureAvailability): Batch[] {
  const range = indexRange(m.indices);
  if (range < 0 || range > m.vertexCount) return splitLargeMeshByMap(m, mode, available);
  if (chunkSlot.length < range) {
    chunkSlot = new Int32Array(range);
    chunkStamp = new Int32Array(range);
    chunkCount = 0;
  }
  const slot = chunkSlot;
  const stampOf = chunkStamp;
  const per = mode === 0 ? 2 : 3;
  const out: Batch[] = [];
  const I = m.indices;
  const colorStorage = Math.floor(m.colors.length / 4);
  const C = m.colors.array;
  let start = 0;
  while (start + per <= I.length) {
    // the vertices of this chunk in first-use order
    if (chunkCount === 0x7fffffff) {
      stampOf.fill(0);
      chunkCount = 0;
    }
    const stamp = ++chunkCount;
    const order: number[] = [];
    let end = start;
    while (end + per <= I.length) {
      let fresh = 0;
      for (let k = 0; k < per; k++) if (stampOf[I[end + k]!] !== stamp) fresh++;
      if (order.length >= CHUNK_VERTEX_LIMIT || order.length + fresh >= BATCH_VERTEX_LIMIT) break;
      for (let k = 0; k < per; k++) {
        const v = I[end + k]!;
        if (stampOf[v] !== stamp) {
          stampOf[v] = stamp;
          slot[v] = order.length;
          order.push(v);
        }
      }
      end += per;
    }
    const b = emptyBatch(mode, order.length, end - start);
    if (!copyVertexRange(b, m, order, colorStorage))
      for (let o = 0; o < order.length; o++) {
        const i = order[o]!;
        copyPosition(b, o, m, i);
        if (i < colorStorage) copyColor(b, o, C, i);
        else b.colors[4 * o + 3] = 1;
        copySurface(b, o, m, i);
        copyTexture(b, o, m, i, available);
      }
    for (let k = start; k < end; k++) b.indices[k - start] = slot[I[k]!]!;
    out.push(b);
    start = end;
  }
  return out;
}

/** splitLargeMesh for indices that are not all whole numbers below the vertex count: vertices met through a map. */
export function splitLargeMeshByMap(m: RenderMesh, mode: BatchMode, available: TextureAvailability): Batch[] {
  const per = mode === 0 ? 2 : 3;
  const out: Batch[] = [];
  const I = m.indices;
  const colorStorage = Math.floor(m.colors.length / 4);
  const C = m.colors.array;
  let start = 0;
  while (start + per <= I.length) {
    // the vertices of this chunk in first-use order
    const map = new Map<number, number>();
    const order: number[] = [];
    let end = start;
    while (end + per <= I.length) {
      let fresh = 0;
      for (let k = 0; k < per; k++) if (!map.has(I[end + k])) fresh++;
      if (order.length >= CHUNK_VERTEX_LIMIT || order.length + fresh >= BATCH_VERTEX_LIMIT) break;
      for (let k = 0; k < per; k++) {
        const v = I[end + k];
        if (!map.has(v)) {
          map.set(v, order.length);
          order.push(v);
        }
      }
      end += per;
    }
    const b = emptyBatch(mode, order.length, end - start);
    for (let o = 0; o < order.length; o++) {
      const i = order[o];
      copyPosition(b, o, m, i);
      if (i < colorStorage) b.colors.set(C.subarray(4 * i, 4 * i + 4), 4 * o);
      else b.colors.set([0, 0, 0, 1], 4 * o);
      copySurface(b, o, m, i);
      copyTexture(b, o, m, i, available);
    }
    for (let k = start; k < end; k++) b.indices[k - start] = map.get(I[k])!;
    out.push(b);
    start = end;
  }
  return out;
}

function mergeMeshes(
  meshes: readonly BatchSource[],
  mode: BatchMode,
  available: TextureAvailability,
): Batch {
  let n = 0,
    ni = 0;
  for (const s of meshes) {
    const m = meshOf(s);
    n += m.vertexCount;
    ni += m.indices.length;
  }
  const b = emptyBatch(mode, n, ni);
  let base = 0,
    io = 0;
  for (const s of meshes) {
    const m = meshOf(s);
    const colored = Math.min(m.coloredCount, m.vertexCount);
    const C = m.colors.array;
    for (let i = 0; i < m.vertexCount; i++) {
      const o = base + i;
      copyPosition(b, o, m, i);
      if (i < colored) copyColor(b, o, C, i);
      else copyMarkerColor(b, o);
      copySurface(b, o, m, i);
      copyTexture(b, o, m, i, available);
    }
    if ('mesh' in s) transformVertices(b.positions, b.normals, base, m.vertexCount, s.transform);
    for (const i of m.indices) b.indices[io++] = i + base;
    base += m.vertexCount;
  }
  return b;
}

/**
 * The batches of a layer's earlier build by the meshes they were merged from,
 * and those of this build: a layer rebuilt after a few of its meshes changed
 * merges only the runs that hold them. Only runs of shared meshes are kept
 * (see `RenderMesh.shared`): other meshes may have changed in place.
 */
export interface BatchRuns {
  previous: ReadonlyMap<string, Batch[]>;
  next: Map<string, Batch[]>;
}

/** With runs kept, a run may end once it holds this many vertices (see `meshMark`). */
export const RUN_MIN_VERTICES = 4096;

const marks = new WeakMap<BatchSource, number>();
let markCount = 0;
/**
 * A number fixed for each mesh while it lives. A kept run ends after a mesh
 * whose number is a multiple of 8, so where runs end depends on the meshes
 * there and not on what changed further up the list.
 */
function meshMark(m: BatchSource): number {
  let k = marks.get(m);
  if (k === undefined) {
    k = Math.imul(++markCount, 0x9e3779b1) >>> 0;
    marks.set(m, k);
  }
  return k;
}

/** The meshes each kept run was merged from, to tell a run from another one with the same key. */
const runMeshes = new WeakMap<Batch[], readonly BatchSource[]>();

function sameMeshes(a: readonly BatchSource[], b: readonly BatchSource[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** The batches of the meshes, in their order; with runs, merged runs of unchanged meshes are taken from the last build. */
export function batchRenderMeshes(
  meshes: readonly BatchSource[],
  mode: BatchMode,
  available: TextureAvailability = null,
  runs: BatchRuns | null = null,
): Batch[] {
  // Textured batches depend on which textures are loaded: they are merged anew.
  const keep = runs && mode !== 2 ? runs : null;
  const out: Batch[] = [];
  let run: BatchSource[] = [];
  let total = 0;
  // While runs are kept: a hash of the run's mesh numbers so far, and whether all are shared.
  let hash = 0;
  let allShared = true;
  const made = (list: BatchSource[], key: string | null, make: () => Batch[]): void => {
    // Only shared meshes stay as they are while they live; others may be moved in place.
    if (!keep || key === null) {
      out.push(...make());
      return;
    }
    // A key names the run by its meshes' numbers (hashed); the meshes themselves decide.
    const found = keep.previous.get(key) ?? keep.next.get(key);
    const batches = found && sameMeshes(runMeshes.get(found) ?? [], list) ? found : make();
    runMeshes.set(batches, list);
    keep.next.set(key, batches);
    out.push(...batches);
  };
  const keyOf = (h: number, n: number, shared: boolean): string | null =>
    shared ? mode + ':' + n + ':' + (h >>> 0) : null;
  const flush = (): void => {
    if (run.length > 0) {
      const list = run;
      made(list, keyOf(hash, list.length, allShared), () => [mergeMeshes(list, mode, available)]);
    }
    run = [];
    total = 0;
    hash = 0;
    allShared = true;
  };
  for (const source of meshes) {
    const s = mergeable(source);
    const m = meshOf(s);
    // A placed mesh is a copy, which no cache hands on.
    const shared = s === m && m.shared;
    if (m.vertexCount >= BATCH_VERTEX_LIMIT) {
      flush();
      made([s], keep ? keyOf(Math.imul(meshMark(s), 0x01000193), 1, shared) : null, () =>
        splitLargeMesh(m, mode, available),
      );
      continue;
    }
    if (total + m.vertexCount >= BATCH_VERTEX_LIMIT) flush();
    run.push(s);
    total += m.vertexCount;
    if (keep) {
      const mark = meshMark(s);
      hash = Math.imul(hash ^ mark, 0x01000193);
      allShared &&= shared;
      if (total >= RUN_MIN_VERTICES && (mark & 7) === 0) flush();
    }
  }
  flush();
  return out;
}

/**
 * The triangles of a textured batch whose first vertex has an available
 * texture, and the rest as a plain batch over the same vertex arrays.
 */
export function splitTexturedBatch(b: Batch): { textured: Batch | null; plain: Batch | null } {
  const keep: number[] = [];
  const rest: number[] = [];
  const A = b.textureAvailable;
  for (let t = 0; t + 2 < b.indices.length; t += 3) {
    const into = A && A[b.indices[t]] === 0 ? keep : rest;
    into.push(b.indices[t], b.indices[t + 1], b.indices[t + 2]);
  }
  return {
    textured: keep.length > 0 ? { ...b, indices: Uint16Array.from(keep) } : null,
    plain: rest.length > 0 ? { ...b, mode: 1, indices: Uint16Array.from(rest) } : null,
  };
}

export interface LayerBatches {
  plain: Batch[];
  textured: Batch[];
  lines: Batch[];
  /** The first this many plain and textured batches cast shadows. */
  shadowPlain: number;
  shadowTextured: number;
}

function classify(
  meshes: readonly BatchSource[],
  available: TextureAvailability,
  into: LayerBatches,
  runs: BatchRuns | null = null,
): void {
  const plain: BatchSource[] = [];
  const textured: BatchSource[] = [];
  const lines: BatchSource[] = [];
  for (const s of meshes) {
    const m = meshOf(s);
    if (m.primitive === 1) lines.push(s);
    else if (m.textureMode === 1) textured.push(s);
    else plain.push(s);
  }
  into.plain.push(...batchRenderMeshes(plain, 1, available, runs));
  for (const b of batchRenderMeshes(textured, 2, available)) {
    const s = splitTexturedBatch(b);
    if (s.textured) into.textured.push(s.textured);
    if (s.plain) into.plain.push(s.plain);
  }
  into.lines.push(...batchRenderMeshes(lines, 0, available, runs));
}

/** The batches of a layer, a shared node or placed copies of nodes: shadow casters first. */
export function layerBatches(
  meshes: readonly BatchSource[],
  available: TextureAvailability,
  runs: BatchRuns | null = null,
): LayerBatches {
  const out: LayerBatches = {
    plain: [],
    textured: [],
    lines: [],
    shadowPlain: 0,
    shadowTextured: 0,
  };
  const drawn = meshes.filter((s) => {
    const m = meshOf(s);
    return !m.transparent && !m.pickOnly && !m.program;
  });
  classify(
    drawn.filter((s) => !meshOf(s).noShadow),
    available,
    out,
    runs,
  );
  out.shadowPlain = out.plain.length;
  out.shadowTextured = out.textured.length;
  classify(
    drawn.filter((s) => meshOf(s).noShadow),
    available,
    out,
    runs,
  );
  return out;
}

/** The batches of one mesh drawn on its own, whatever its flags. */
export function meshBatches(mesh: RenderMesh, available: TextureAvailability): LayerBatches {
  const out: LayerBatches = {
    plain: [],
    textured: [],
    lines: [],
    shadowPlain: 0,
    shadowTextured: 0,
  };
  classify([mesh], available, out);
  return out;
}

/**
 * Sorts a triangle batch farthest first by the mean view depth of its
 * corners; `depthRow` is the third row of the view matrix (larger is nearer).
 */
export function sortTrianglesBackToFront(b: Batch, depthRow: readonly number[]): void {
  const I = b.indices;
  const count = Math.floor(I.length / 3);
  if (count < 2 || I.length > SORT_INDEX_LIMIT) return;
  const P = b.positions;
  const [a, c, e, d] = depthRow;
  const depth = new Float64Array(count);
  for (let t = 0; t < count; t++) {
    let z = 0;
    for (let k = 0; k < 3; k++) {
      const v = 3 * I[3 * t + k];
      z += a * P[v] + c * P[v + 1] + e * P[v + 2] + d;
    }
    depth[t] = z / 3;
  }
  const order = Array.from({ length: count }, (_, t) => t);
  order.sort((x, y) => (depth[x] < depth[y] ? -1 : depth[y] < depth[x] ? 1 : 0));
  const copy = I.slice();
  for (let t = 0; t < count; t++) {
    const s = order[t];
    I[3 * t] = copy[3 * s];
    I[3 * t + 1] = copy[3 * s + 1];
    I[3 * t + 2] = copy[3 * s + 2];
  }
}

/** Runs of consecutive triangles whose first vertices share a texture: [id, first index, index count]. */
export function textureRuns(b: Batch): [TextureId | null, number, number][] {
  const runs: [TextureId | null, number, number][] = [];
  const ids = b.textureIds;
  for (let t = 0; t + 2 < b.indices.length; t += 3) {
    const id = ids ? ids[b.indices[t]] : null;
    const last = runs[runs.length - 1];
    if (last && last[0] === id) last[2] += 3;
    else runs.push([id, t, 3]);
  }
  return runs;
}
