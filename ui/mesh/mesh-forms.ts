// The three serial forms of a mesh: the mesh properties (text values stored in
// plans and element JSON), MeshArrays (typed arrays for worker messages) and
// the binary mesh list "MMSH" with the request frame "MOPR" that the native
// mesh engine reads and writes byte for byte.

import { parseColor } from '../geometry/color';
import { Vec2 } from '../geometry/vec2';
import {
  Material,
  createMaterial,
  materialFromJson,
  materialToJson,
  type MaterialRecord,
} from './material';
import {
  MaterialTable,
  TriMesh,
  hasVertexNormals,
  rawVec3,
  sanitizeMeshIndices,
  setMeshMaterial,
  type VertexRecord,
} from './trimesh';

// ---- mesh properties ----

/** An attribute object in the element-node form: text attributes and child items under "_items". */
export interface MeshPropertyObject {
  [key: string]: unknown;
  _items?: Record<string, unknown>[];
}

/** The shortest text that reads back to the same number; "" for a value that is not a number. */
function numberText(v: number): string {
  return Number.isNaN(v) ? '' : String(v);
}

export function writeMeshProperties(
  mesh: TriMesh | null | undefined,
  properties: MeshPropertyObject,
): void {
  if (!mesh) return;
  const tris: number[] = [];
  for (const t of mesh.triangles) tris.push(t.a, t.b, t.c);
  properties.triangles = tris.join(',');
  const pos: string[] = [];
  const eachPosition = mesh.positions ?? mesh.vertices!.map((v) => v.position);
  for (const p of eachPosition) pos.push(numberText(p.x), numberText(p.y), numberText(p.z));
  properties.positions = pos.join(',');
  const vs = mesh.vertices;
  if (vs) {
    properties.materials = vs.map((v) => String(v.material ?? 0)).join(',');
    if (hasVertexNormals(mesh)) {
      const n: string[] = [];
      for (const v of vs)
        n.push(v.normal!.x.toFixed(3), v.normal!.y.toFixed(3), v.normal!.z.toFixed(3));
      properties.normals = n.join(',');
    }
    if (mesh.materials.hasTexture()) {
      const uv: string[] = [];
      for (const v of vs) uv.push((v.uv?.x ?? 0).toFixed(5), (v.uv?.y ?? 0).toFixed(5));
      properties.uvs = uv.join(',');
    }
  }
  const items = properties._items ?? (properties._items = []);
  for (const m of mesh.materials.materials) items.push(materialToJson(m, true));
}

function splitKey(properties: MeshPropertyObject, key: string): string[] | undefined {
  const v = properties[key];
  if (v === undefined || v === null) return undefined;
  const text = String(v);
  return text === '' ? undefined : text.split(',');
}

/** Reads the text form leniently: malformed numbers read as NaN, nothing throws. */
export function readMeshProperties(properties: MeshPropertyObject | null | undefined): TriMesh {
  if (!properties) return new TriMesh();
  const triangles = splitKey(properties, 'triangles');
  const positions = splitKey(properties, 'positions');
  const materials = splitKey(properties, 'materials');
  const normals = splitKey(properties, 'normals');
  const uvs = splitKey(properties, 'uvs');
  const single = properties.positions !== undefined && properties.materials === undefined;
  const mesh = new TriMesh(single);
  if (triangles) {
    for (let i = 0; i + 2 < triangles.length; i += 3) {
      mesh.triangles.push({
        a: parseInt(triangles[i], 10),
        b: parseInt(triangles[i + 1], 10),
        c: parseInt(triangles[i + 2], 10),
      });
    }
  }
  if (properties.positions !== undefined) {
    const children: Material[] = [];
    for (const item of properties._items ?? []) {
      if (item && item._type === 'material') children.push(materialFromJson(item));
    }
    const p = positions ?? [];
    if (single) {
      for (let i = 0; i + 2 < p.length; i += 3)
        mesh.positions!.push(rawVec3(parseFloat(p[i]), parseFloat(p[i + 1]), parseFloat(p[i + 2])));
      if (children.length > 0) mesh.materials = new MaterialTable(children);
      else if (properties.color !== undefined) {
        const c = parseColor(String(properties.color));
        if (c) setMeshMaterial(mesh, createMaterial(c));
      }
    } else {
      const finiteOr0 = (t: string | undefined) => {
        const v = t === undefined ? NaN : parseFloat(t);
        return Number.isFinite(v) ? v : 0;
      };
      for (let i = 0, k = 0; i + 2 < p.length; i += 3, k++) {
        const r: VertexRecord = {
          position: rawVec3(parseFloat(p[i]), parseFloat(p[i + 1]), parseFloat(p[i + 2])),
          material: materials && k < materials.length ? parseInt(materials[k], 10) : 0,
        };
        if (normals && 3 * k + 2 < normals.length) {
          r.normal = rawVec3(
            parseFloat(normals[3 * k]),
            parseFloat(normals[3 * k + 1]),
            parseFloat(normals[3 * k + 2]),
          );
        }
        if (uvs) r.uv = new Vec2(finiteOr0(uvs[2 * k]), finiteOr0(uvs[2 * k + 1]));
        mesh.vertices!.push(r);
      }
      mesh.materials = new MaterialTable(children);
    }
  }
  return sanitizeMeshIndices(mesh);
}

// ---- MeshArrays ----

export interface MeshArrays {
  triangles: Uint32Array;
  positions: Float64Array;
  materials?: Uint32Array;
  normals?: Float32Array;
  uvs?: Float32Array;
  /** Full material records, one per table entry. */
  mats: MaterialRecord[];
}

/** MeshArrays as they arrive from a message or a buffer: nothing about them is trusted. */
export interface MeshArraysInput {
  triangles?: ArrayLike<number> | null;
  positions?: ArrayLike<number> | null;
  materials?: ArrayLike<number> | null;
  normals?: ArrayLike<number> | null;
  uvs?: ArrayLike<number> | null;
  mats?: unknown;
}

function fullRecord(m: Material): MaterialRecord {
  return materialToJson(m, false, true);
}

export function meshToArrays(mesh: TriMesh | null | undefined): MeshArrays | undefined {
  if (!mesh) return undefined;
  const T = mesh.triangles.length;
  const triangles = new Uint32Array(3 * T);
  for (let i = 0; i < T; i++) {
    const t = mesh.triangles[i];
    triangles[3 * i] = t.a;
    triangles[3 * i + 1] = t.b;
    triangles[3 * i + 2] = t.c;
  }
  const out: MeshArrays = {
    triangles,
    positions: new Float64Array(0),
    mats: mesh.materials.materials.map(fullRecord),
  };
  if (mesh.positions) {
    const ps = mesh.positions;
    const positions = new Float64Array(3 * ps.length);
    for (let i = 0; i < ps.length; i++) {
      positions[3 * i] = ps[i].x;
      positions[3 * i + 1] = ps[i].y;
      positions[3 * i + 2] = ps[i].z;
    }
    out.positions = positions;
    return out;
  }
  const vs = mesh.vertices!;
  const V = vs.length;
  const positions = new Float64Array(3 * V);
  const materials = new Uint32Array(V);
  for (let i = 0; i < V; i++) {
    const p = vs[i].position;
    positions[3 * i] = p.x;
    positions[3 * i + 1] = p.y;
    positions[3 * i + 2] = p.z;
    materials[i] = vs[i].material ?? 0;
  }
  out.positions = positions;
  out.materials = materials;
  if (hasVertexNormals(mesh)) {
    const normals = new Float32Array(3 * V);
    for (let i = 0; i < V; i++) {
      const n = vs[i].normal!;
      normals[3 * i] = n.x;
      normals[3 * i + 1] = n.y;
      normals[3 * i + 2] = n.z;
    }
    out.normals = normals;
  }
  if (mesh.materials.hasTexture()) {
    const uvs = new Float32Array(2 * V);
    for (let i = 0; i < V; i++) {
      const uv = vs[i].uv;
      if (uv) {
        uvs[2 * i] = uv.x;
        uvs[2 * i + 1] = uv.y;
      }
    }
    out.uvs = uvs;
  }
  return out;
}

export function meshFromArrays(arrays: MeshArraysInput): TriMesh {
  const single = arrays.positions != null && arrays.materials == null;
  const mesh = new TriMesh(single);
  const tris = arrays.triangles;
  if (tris)
    for (let i = 0; i + 2 < tris.length; i += 3)
      mesh.triangles.push({ a: tris[i], b: tris[i + 1], c: tris[i + 2] });
  const pos = arrays.positions;
  if (pos != null) {
    const read = Array.isArray(arrays.mats)
      ? (arrays.mats as unknown[]).filter((m) => !!m).map(materialFromJson)
      : undefined;
    if (single) {
      for (let i = 0; i + 2 < pos.length; i += 3)
        mesh.positions!.push(rawVec3(pos[i], pos[i + 1], pos[i + 2]));
      if (read && read.length > 0) mesh.materials = new MaterialTable(read);
    } else {
      const mats = arrays.materials!;
      const normals = arrays.normals;
      const uvs = arrays.uvs;
      // A vertex needs a position: entries beyond the positions are not read.
      const count = Math.min(mats.length, Math.floor(pos.length / 3));
      for (let k = 0; k < count; k++) {
        const r: VertexRecord = {
          position: rawVec3(pos[3 * k], pos[3 * k + 1], pos[3 * k + 2]),
          material: mats[k],
        };
        if (normals && 3 * k + 2 < normals.length)
          r.normal = rawVec3(normals[3 * k], normals[3 * k + 1], normals[3 * k + 2]);
        if (uvs && 2 * k + 1 < uvs.length) r.uv = new Vec2(uvs[2 * k], uvs[2 * k + 1]);
        mesh.vertices!.push(r);
      }
      if (read) mesh.materials = new MaterialTable(read);
    }
  }
  return sanitizeMeshIndices(mesh);
}

/** The buffers of every present entry's typed arrays, for a worker message. */
export function meshArraysTransferList(
  list: readonly (MeshArrays | null | undefined)[],
): ArrayBuffer[] {
  const out: ArrayBuffer[] = [];
  const seen = new Set<ArrayBufferLike>();
  for (const a of list) {
    if (!a) continue;
    for (const arr of [a.triangles, a.positions, a.materials, a.normals, a.uvs]) {
      if (arr && arr.buffer instanceof ArrayBuffer && !seen.has(arr.buffer)) {
        seen.add(arr.buffer);
        out.push(arr.buffer);
      }
    }
  }
  return out;
}

// ---- binary mesh list and request frame ----

export const MESH_LIST_MAGIC = 0x48534d4d; // "MMSH"
export const MESH_REQUEST_MAGIC = 0x52504f4d; // "MOPR"
export const MESH_WIRE_VERSION = 1;

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
const utf8 = new TextEncoder();
const utf8Decoder = new TextDecoder();

function bytesOf(a: ArrayBufferView): Uint8Array {
  return new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
}

/** Writes a typed array's elements little-endian at a byte offset of any alignment. */
function putArray(
  out: Uint8Array,
  view: DataView,
  at: number,
  a: Uint32Array | Float64Array | Float32Array,
): number {
  if (LITTLE_ENDIAN) {
    out.set(bytesOf(a), at);
    return at + a.byteLength;
  }
  const w = a.BYTES_PER_ELEMENT;
  for (let i = 0; i < a.length; i++, at += w) {
    if (a instanceof Float64Array) view.setFloat64(at, a[i], true);
    else if (a instanceof Float32Array) view.setFloat32(at, a[i], true);
    else view.setUint32(at, a[i], true);
  }
  return at;
}

/** Typed arrays of one wire record; "mats" is the table as a JSON value. */
export interface WireMeshArrays {
  triangles: Uint32Array;
  positions: Float64Array;
  materials?: Uint32Array;
  normals?: Float32Array;
  uvs?: Float32Array;
  mats?: unknown;
}

/** The mesh list of already converted entries; a missing entry is written as an empty record without a table. */
export function encodeMeshArraysList(
  list: readonly (WireMeshArrays | null | undefined)[],
): Uint8Array {
  const jsons = list.map((a) =>
    a ? utf8.encode(JSON.stringify(a.mats ?? [])) : new Uint8Array(0),
  );
  let size = 12;
  list.forEach((a, i) => {
    size += 16 + jsons[i].length;
    if (a) {
      size += a.triangles.byteLength + a.positions.byteLength;
      size +=
        (a.materials?.byteLength ?? 0) + (a.normals?.byteLength ?? 0) + (a.uvs?.byteLength ?? 0);
    }
  });
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  view.setUint32(0, MESH_LIST_MAGIC, true);
  view.setUint32(4, MESH_WIRE_VERSION, true);
  view.setUint32(8, list.length, true);
  let at = 12;
  list.forEach((a, i) => {
    const json = jsons[i];
    const flags = a ? (a.materials ? 1 : 0) | (a.normals ? 2 : 0) | (a.uvs ? 4 : 0) : 0;
    view.setUint32(at, flags, true);
    view.setUint32(at + 4, a ? a.positions.length / 3 : 0, true);
    view.setUint32(at + 8, a ? a.triangles.length / 3 : 0, true);
    view.setUint32(at + 12, json.length, true);
    out.set(json, at + 16);
    at += 16 + json.length;
    if (!a) return;
    at = putArray(out, view, at, a.triangles);
    at = putArray(out, view, at, a.positions);
    if (a.materials) at = putArray(out, view, at, a.materials);
    if (a.normals) at = putArray(out, view, at, a.normals);
    if (a.uvs) at = putArray(out, view, at, a.uvs);
  });
  return out;
}

export function encodeMeshList(meshes: readonly (TriMesh | null | undefined)[]): Uint8Array {
  return encodeMeshArraysList(meshes.map((m) => meshToArrays(m)));
}

type ArrayKind = typeof Uint32Array | typeof Float64Array | typeof Float32Array;

/** Reads n elements at a byte offset; the size is checked before anything is allocated. */
function takeArray<K extends ArrayKind>(
  bytes: Uint8Array,
  at: number,
  n: number,
  Kind: K,
): InstanceType<K> {
  const size = n * Kind.BYTES_PER_ELEMENT;
  if (at + size > bytes.length) throw new RangeError('mesh binary buffer ends mid-array');
  if (LITTLE_ENDIAN) {
    const copy = bytes.slice(at, at + size);
    return new Kind(copy.buffer, 0, n) as InstanceType<K>;
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset + at, size);
  const a = new Kind(n);
  for (let i = 0; i < n; i++) {
    a[i] =
      Kind === Float64Array
        ? view.getFloat64(8 * i, true)
        : Kind === Float32Array
          ? view.getFloat32(4 * i, true)
          : view.getUint32(4 * i, true);
  }
  return a as InstanceType<K>;
}

/** The entries of a mesh list as arrays; "mats" is the parsed table text, absent when the record has none. */
export function decodeMeshArraysList(bytes: Uint8Array): WireMeshArrays[] {
  if (bytes.length < 12) throw new Error('not a mesh binary buffer');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0, true) !== MESH_LIST_MAGIC) throw new Error('not a mesh binary buffer');
  const version = view.getUint32(4, true);
  if (version !== MESH_WIRE_VERSION) throw new Error('unsupported mesh binary version ' + version);
  const count = view.getUint32(8, true);
  const out: WireMeshArrays[] = [];
  let at = 12;
  for (let e = 0; e < count; e++) {
    if (at + 16 > bytes.length) throw new RangeError('mesh binary buffer ends mid-array');
    const flags = view.getUint32(at, true);
    const V = view.getUint32(at + 4, true);
    const T = view.getUint32(at + 8, true);
    const L = view.getUint32(at + 12, true);
    at += 16;
    let mats: unknown;
    if (L !== 0) {
      if (at + L > bytes.length) throw new RangeError('mesh binary buffer ends mid-array');
      mats = JSON.parse(utf8Decoder.decode(bytes.subarray(at, at + L)));
      at += L;
    }
    const triangles = takeArray(bytes, at, 3 * T, Uint32Array);
    at += 12 * T;
    const positions = takeArray(bytes, at, 3 * V, Float64Array);
    at += 24 * V;
    const entry: WireMeshArrays = { triangles, positions };
    if (L !== 0) entry.mats = mats;
    if (flags & 1) {
      entry.materials = takeArray(bytes, at, V, Uint32Array);
      at += 4 * V;
    }
    if (flags & 2) {
      entry.normals = takeArray(bytes, at, 3 * V, Float32Array);
      at += 12 * V;
    }
    if (flags & 4) {
      entry.uvs = takeArray(bytes, at, 2 * V, Float32Array);
      at += 8 * V;
    }
    out.push(entry);
  }
  return out;
}

export function decodeMeshList(bytes: Uint8Array): TriMesh[] {
  return decodeMeshArraysList(bytes).map(meshFromArrays);
}

/** The options of a mesh-operation request; options without a value are left out of the header text. */
export interface MeshOpHeader {
  op?: string;
  ph?: string;
  dsi?: boolean;
  [option: string]: unknown;
}

function requestFrame(header: MeshOpHeader, list: Uint8Array): Uint8Array {
  const h = utf8.encode(JSON.stringify(header));
  const out = new Uint8Array(12 + h.length + list.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, MESH_REQUEST_MAGIC, true);
  view.setUint32(4, MESH_WIRE_VERSION, true);
  view.setUint32(8, h.length, true);
  out.set(h, 12);
  out.set(list, 12 + h.length);
  return out;
}

export function encodeMeshOpRequest(
  header: MeshOpHeader,
  meshes: readonly (TriMesh | null | undefined)[],
): Uint8Array {
  return requestFrame(header, encodeMeshList(meshes));
}
/** The request frame of already converted operands. */
export function encodeMeshArraysRequest(
  header: MeshOpHeader,
  list: readonly (WireMeshArrays | null | undefined)[],
): Uint8Array {
  return requestFrame(header, encodeMeshArraysList(list));
}
