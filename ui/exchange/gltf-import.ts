// Reads glTF 2.0 scenes (a JSON document with its buffers, or a GLB
// container) into groups of triangle meshes, cameras and lamps. Documents
// come from outside: every accessor is checked against the bytes its
// buffer holds before anything is allocated, indices against the vertices
// they refer to, and the node tree against cycles and absurd depth.

import { decodeBase64, encodeBase64 } from '../foundation/base64';
import { sha256Hex } from '../foundation/sha256';
import { Color, linearToSrgb } from '../geometry/color';
import { Matrix4, matrix4Identity, matrix4Multiply } from '../geometry/matrix';
import { makePose, poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Cross, vec3Dot, vec3Length, vec3Normalize, vec3Scale, vec3Sub } from '../geometry/vec3';
import { PlacedElement, newElementOfType, type Element } from '../document/element';
import { createMaterial, type Material } from '../mesh/material';
import { TriMesh } from '../mesh/trimesh';
import { Group } from '../elements/group';
import { TriangleMesh } from '../elements/triangle-mesh';
import type { ImportTextureStore } from './threemf-import';

// ---------------------------------------------------------------- GLB container

export interface GlbContent {
  json: unknown;
  /** The binary chunks in order. */
  buffers: Uint8Array[];
}

const GLB_MAGIC = 0x46546c67;
const CHUNK_JSON = 0x4e4f534a;
const CHUNK_BIN = 0x004e4942;

/** Unpacks a GLB file; throws an Error with the container's fault. */
export function readGlbContainer(bytes: Uint8Array): GlbContent {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 12 || view.getUint32(0, true) !== GLB_MAGIC) throw new Error('Not a GLB file (invalid magic)');
  const version = view.getUint32(4, true);
  if (version !== 2) throw new Error('Unsupported GLB version: ' + version);
  const total = Math.min(view.getUint32(8, true), bytes.length);
  let json: unknown;
  let haveJson = false;
  const buffers: Uint8Array[] = [];
  let p = 12;
  while (p + 8 <= total) {
    const length = view.getUint32(p, true);
    const type = view.getUint32(p + 4, true);
    const start = p + 8;
    if (length > total - start) throw new Error('GLB chunk runs past the end of the file');
    const data = bytes.subarray(start, start + length);
    if (type === CHUNK_JSON && !haveJson) {
      try {
        json = JSON.parse(new TextDecoder('utf-8').decode(data));
      } catch (e) {
        throw new Error('GLB JSON chunk is not JSON: ' + (e instanceof Error ? e.message : String(e)));
      }
      haveJson = true;
    } else if (type === CHUNK_BIN) buffers.push(data);
    p = start + length;
  }
  if (!haveJson) throw new Error('GLB missing JSON chunk');
  return { json, buffers };
}

/**
 * The external buffers of a ".gltf" document, in the order the document
 * lists them: each non-data URI taken from the companion files by its full
 * URI or by its file name; missing ones are left out.
 */
export function companionBuffers(json: unknown, companions: ReadonlyMap<string, Uint8Array>): Uint8Array[] {
  const out: Uint8Array[] = [];
  const buffers = (json as { buffers?: unknown })?.buffers;
  if (!Array.isArray(buffers)) return out;
  for (const b of buffers) {
    const uri = (b as { uri?: unknown })?.uri;
    if (typeof uri !== 'string' || uri.startsWith('data:')) continue;
    let decoded = uri;
    try {
      decoded = decodeURIComponent(uri);
    } catch {
      // keep the URI as written
    }
    const fileName = decoded.split(/[\\/]/).pop() ?? decoded;
    const bytes = companions.get(uri) ?? companions.get(decoded) ?? companions.get(fileName);
    if (bytes) out.push(bytes);
  }
  return out;
}

// ---------------------------------------------------------------- document

type Json = Record<string, any>;

/** The most nodes deep a scene is read (deeper ones are an error, as are cycles). */
export const MAX_GLTF_DEPTH = 256;
/** The most node visits of a scene (a node may be the child of many: shared subtrees multiply). */
export const MAX_GLTF_NODE_VISITS = 100_000;
/** The most triangles placed over all nodes. */
export const MAX_GLTF_PLACED_TRIANGLES = 5_000_000;
/** The most numbers one accessor may give when it has no buffer view to bound it. */
const MAX_EMPTY_ACCESSOR_VALUES = 16 * 1024 * 1024;

const COMPONENTS: Record<string, number> = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 };
const COMPONENT_BYTES: Record<number, number> = { 5126: 4, 5125: 4, 5123: 2, 5121: 1 };

function srgb(c: readonly number[]): [number, number, number] {
  return [linearToSrgb(clamp01(c[0])), linearToSrgb(clamp01(c[1])), linearToSrgb(clamp01(c[2]))];
}
function clamp01(v: unknown): number {
  const n = Number(v);
  return Number.isFinite(n) ? Math.max(0, Math.min(1, n)) : 0;
}
const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));
const isList = (v: unknown, n: number): v is number[] =>
  Array.isArray(v) && v.length === n && v.every((x) => typeof x === 'number' && Number.isFinite(x));

const finiteRun = (values: Float64Array, from: number, n: number): boolean => {
  for (let k = from; k < from + n; k++) if (!Number.isFinite(values[k])) return false;
  return true;
};
const finiteMatrix = (m: Matrix4): boolean => m.rows.every((row) => row.every(Number.isFinite));

/**
 * What is wrong with a node's transform properties, or null: one that is
 * written but is not a list of finite numbers of its length is refused
 * rather than passed over, as the node would then lie elsewhere than its
 * maker put it ("1e999" reads as Infinity).
 */
function nodeTransformFault(node: Json): string | null {
  const lengths: [string, number][] = [
    ['matrix', 16],
    ['translation', 3],
    ['rotation', 4],
    ['scale', 3],
  ];
  for (const [key, n] of lengths)
    if (node[key] !== undefined && !isList(node[key], n)) return `its ${key} is not ${n} finite numbers`;
  return null;
}

/** A dataURL's bytes, or null when it is not base64 data. */
function dataUriBytes(uri: string): Uint8Array | null {
  const m = /^data:[^,]*;base64,/i.exec(uri);
  if (!m) return null;
  return decodeBase64(uri.slice(m[0].length));
}

class GltfReader {
  private buffers: Uint8Array[] = [];
  private accessorCache = new Map<number, Float64Array>();
  private materials = new Map<number, Material>();
  private meshCache = new Map<number, TriMesh>();

  constructor(
    private readonly doc: Json,
    external: readonly Uint8Array[],
    private readonly textures: ImportTextureStore | null,
    private readonly name: string,
  ) {
    let next = 0;
    const list = Array.isArray(doc.buffers) ? doc.buffers : [];
    for (const b of list) {
      const uri = b?.uri;
      if (typeof uri === 'string') {
        if (uri.startsWith('data:')) {
          const bytes = dataUriBytes(uri);
          if (!bytes) throw new Error('Unsupported buffer URI (expected base64 data URI): ' + uri.slice(0, 64));
          this.buffers.push(bytes);
        } else {
          if (next >= external.length)
            throw new Error('External buffer URI provided but no external buffer data passed: ' + uri);
          this.buffers.push(external[next++]);
        }
      } else {
        if (next >= external.length) throw new Error('Buffer without uri and no external buffer supplied.');
        this.buffers.push(external[next++]);
      }
    }
  }

  item(list: string, index: unknown): Json {
    const arr = this.doc[list];
    if (!Array.isArray(arr) || typeof index !== 'number' || !Number.isInteger(index) || index < 0 || index >= arr.length)
      throw new Error(`glTF: ${list} ${String(index)} does not exist`);
    const v = arr[index];
    if (!v || typeof v !== 'object') throw new Error(`glTF: ${list} ${index} is not an object`);
    return v as Json;
  }

  private viewBytes(index: number): { bytes: Uint8Array; stride: number } {
    const view = this.item('bufferViews', index);
    const buffer = this.buffers[view.buffer as number];
    if (!buffer) throw new Error(`glTF: buffer view ${index} refers to a missing buffer`);
    const offset = Number(view.byteOffset ?? 0);
    const length = Number(view.byteLength);
    if (!Number.isInteger(offset) || !Number.isInteger(length) || offset < 0 || length < 0 || offset + length > buffer.length)
      throw new Error(`glTF: buffer view ${index} lies outside its buffer`);
    return { bytes: buffer.subarray(offset, offset + length), stride: Number(view.byteStride ?? 0) };
  }

  /** An accessor's values, flat, as numbers. */
  accessor(index: number): { values: Float64Array; size: number; count: number } {
    const a = this.item('accessors', index);
    const size = COMPONENTS[a.type as string];
    if (!size) throw new Error('Unsupported accessor type: ' + a.type);
    const bytesPer = COMPONENT_BYTES[a.componentType as number];
    if (!bytesPer) throw new Error('Unsupported component type: ' + a.componentType);
    const count = Number(a.count);
    if (!Number.isInteger(count) || count < 0) throw new Error(`glTF: accessor ${index} has no valid count`);
    let cached = this.accessorCache.get(index);
    if (cached) return { values: cached, size, count };
    const elementSize = size * bytesPer;
    if (a.bufferView === undefined) {
      if (count * size > MAX_EMPTY_ACCESSOR_VALUES) throw new Error(`glTF: accessor ${index} is too large`);
      cached = new Float64Array(count * size);
    } else {
      const { bytes, stride } = this.viewBytes(a.bufferView);
      const step = stride > 0 ? stride : elementSize;
      const offset = Number(a.byteOffset ?? 0);
      if (!Number.isInteger(offset) || offset < 0 || !Number.isInteger(step) || step < elementSize)
        throw new Error(`glTF: accessor ${index} has an invalid offset or stride`);
      if (count > 0 && offset + (count - 1) * step + elementSize > bytes.length)
        throw new Error(`glTF: accessor ${index} needs more bytes than its buffer view holds`);
      cached = new Float64Array(count * size);
      const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      const ct = a.componentType as number;
      for (let i = 0; i < count; i++) {
        const base = offset + i * step;
        for (let k = 0; k < size; k++) {
          const at = base + k * bytesPer;
          cached[i * size + k] =
            ct === 5126 ? dv.getFloat32(at, true) : ct === 5125 ? dv.getUint32(at, true) : ct === 5123 ? dv.getUint16(at, true) : dv.getUint8(at);
        }
      }
    }
    this.accessorCache.set(index, cached);
    return { values: cached, size, count };
  }

  material(index: number | undefined): Material {
    if (index === undefined) return createMaterial(new Color(1, 1, 1, 1), null, 0, 1);
    const known = this.materials.get(index);
    if (known) return known;
    const m = this.item('materials', index);
    const pbr = (m.pbrMetallicRoughness ?? {}) as Json;
    const base = Array.isArray(pbr.baseColorFactor) ? pbr.baseColorFactor : [1, 1, 1, 1];
    let [r, g, b] = srgb(base);
    const alpha = base.length > 3 ? clamp01(base[3]) : 1;
    const metallic = typeof pbr.metallicFactor === 'number' ? clamp01(pbr.metallicFactor) : 0;
    const roughness = typeof pbr.roughnessFactor === 'number' ? clamp01(pbr.roughnessFactor) : 1;
    let emission = 0;
    if (Array.isArray(m.emissiveFactor)) {
      const e = m.emissiveFactor.slice(0, 3).map((v: unknown) => (Number.isFinite(Number(v)) ? Math.max(0, Number(v)) : 0));
      const max = Math.max(0, ...e);
      if (max > 1e-6) {
        [r, g, b] = srgb(e.map((v: number) => v / max));
        emission = max;
      }
    }
    const texture = this.baseTexture(pbr.baseColorTexture);
    const material = createMaterial(new Color(r, g, b, alpha), texture, metallic, roughness, emission);
    this.materials.set(index, material);
    return material;
  }

  private baseTexture(ref: Json | undefined): string | null {
    if (!ref || typeof ref.index !== 'number') return null;
    try {
      const tex = this.item('textures', ref.index);
      if (typeof tex.source !== 'number') return null;
      const image = this.item('images', tex.source);
      let url: string | null = null;
      if (typeof image.uri === 'string') url = image.uri;
      else if (typeof image.bufferView === 'number') {
        const mime = typeof image.mimeType === 'string' ? image.mimeType : 'image/png';
        url = 'data:' + mime + ';base64,' + encodeBase64(this.viewBytes(image.bufferView).bytes);
      }
      if (url === null) return null;
      if (!url.startsWith('data:')) return url;
      const id = this.name + '-' + sha256Hex(url).slice(0, 16);
      try {
        const bytes = dataUriBytes(url);
        const mime = /^data:([^;,]*)/.exec(url)?.[1] || 'image/png';
        if (bytes && this.textures) this.textures.loadTextureBytes(id, bytes, mime);
      } catch {
        console.warn('gltfToGroup: failed to register data URI texture');
      }
      return id;
    } catch {
      return null;
    }
  }

  mesh(index: number): TriMesh {
    const cached = this.meshCache.get(index);
    if (cached) return cached;
    const m = this.item('meshes', index);
    const mesh = new TriMesh();
    for (const p of Array.isArray(m.primitives) ? (m.primitives as Json[]) : []) {
      if ((p.mode ?? 4) !== 4) continue;
      const attrs = (p.attributes ?? {}) as Json;
      if (attrs.POSITION === undefined) throw new Error('glTF: a primitive without POSITION');
      const pos = this.accessor(attrs.POSITION);
      if (pos.size !== 3) throw new Error('glTF: POSITION is not VEC3');
      const bad = pos.values.findIndex((v) => !Number.isFinite(v));
      if (bad >= 0)
        throw new Error(
          `glTF: the positions of mesh ${index} (accessor ${attrs.POSITION}) hold a number that is not finite at vertex ${Math.floor(bad / 3)}`,
        );
      const normal = attrs.NORMAL !== undefined ? this.accessor(attrs.NORMAL) : null;
      const uv = attrs.TEXCOORD_0 !== undefined ? this.accessor(attrs.TEXCOORD_0) : null;
      const material = mesh.materials.intern(this.material(p.material));
      const first = mesh.vertexCount();
      for (let i = 0; i < pos.count; i++) {
        // A normal or texture coordinate that is not finite is left out: the vertex still has its place.
        const n =
          normal && normal.size === 3 && i < normal.count && finiteRun(normal.values, i * 3, 3)
            ? new Vec3(normal.values[i * 3], normal.values[i * 3 + 1], normal.values[i * 3 + 2])
            : undefined;
        const v = mesh.addVertex(new Vec3(pos.values[i * 3], pos.values[i * 3 + 1], pos.values[i * 3 + 2]), material, n);
        if (uv && uv.size === 2 && i < uv.count && finiteRun(uv.values, i * 2, 2))
          mesh.vertices![v].uv = new Vec2(uv.values[i * 2], uv.values[i * 2 + 1]);
      }
      const add = (a: number, b: number, c: number) => {
        if (a < pos.count && b < pos.count && c < pos.count) mesh.addTriangle(first + a, first + b, first + c);
      };
      if (p.indices !== undefined) {
        const idx = this.accessor(p.indices);
        for (let i = 0; i + 2 < idx.count; i += 3) add(idx.values[i], idx.values[i + 1], idx.values[i + 2]);
      } else for (let i = 0; i + 2 < pos.count; i += 3) add(i, i + 1, i + 2);
    }
    this.meshCache.set(index, mesh);
    return mesh;
  }
}

function quaternionMatrix(q: readonly number[]): Matrix4 {
  let [x, y, z, w] = q;
  const l = Math.hypot(x, y, z, w);
  if (l < 1e-12) return matrix4Identity();
  x /= l;
  y /= l;
  z /= l;
  w /= l;
  return new Matrix4([
    [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0],
    [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0],
    [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0],
    [0, 0, 0, 1],
  ]);
}

/** A node's local matrix: "matrix" (column-major) or translation × rotation × scale. */
export function gltfNodeMatrix(node: Json): Matrix4 {
  if (isList(node.matrix, 16)) {
    const c = node.matrix;
    return new Matrix4([0, 1, 2, 3].map((r) => [c[r], c[4 + r], c[8 + r], c[12 + r]]));
  }
  const t = isList(node.translation, 3) ? node.translation : [0, 0, 0];
  const r = isList(node.rotation, 4) ? quaternionMatrix(node.rotation) : matrix4Identity();
  const s = isList(node.scale, 3) ? node.scale : [1, 1, 1];
  const m = r.clone();
  for (let row = 0; row < 3; row++) {
    for (let col = 0; col < 3; col++) m.rows[row][col] *= s[col];
    m.rows[row][3] = t[row];
  }
  return m;
}

const column = (m: Matrix4, c: number) => new Vec3(m.rows[0][c], m.rows[1][c], m.rows[2][c]);

/** The rigid frame of a matrix: itself when it is rigid, else x normalised, y made orthogonal, z = x × y. */
export function rigidFrame(m: Matrix4): { frame: Matrix4; rest: Matrix4 | null } {
  const x = column(m, 0);
  const y = column(m, 1);
  const z = column(m, 2);
  const eps = 1e-6;
  const unit = (v: Vec3) => Math.abs(vec3Length(v) - 1) <= eps;
  if (
    unit(x) &&
    unit(y) &&
    unit(z) &&
    Math.abs(vec3Dot(x, y)) <= eps &&
    Math.abs(vec3Dot(y, z)) <= eps &&
    Math.abs(vec3Dot(x, z)) <= eps &&
    vec3Dot(vec3Cross(x, y), z) > 0.9999
  )
    return { frame: m, rest: null };
  const fx = vec3Length(x) > 1e-12 ? vec3Normalize(x) : new Vec3(1, 0, 0);
  let fy = vec3Sub(y, vec3Scale(fx, vec3Dot(y, fx)));
  if (vec3Length(fy) < 1e-12) fy = Math.abs(fx.z) < 0.9 ? vec3Cross(new Vec3(0, 0, 1), fx) : vec3Cross(fx, new Vec3(1, 0, 0));
  fy = vec3Normalize(fy);
  const fz = vec3Cross(fx, fy);
  const frame = new Matrix4([
    [fx.x, fy.x, fz.x, m.rows[0][3]],
    [fx.y, fy.y, fz.y, m.rows[1][3]],
    [fx.z, fy.z, fz.z, m.rows[2][3]],
    [0, 0, 0, 1],
  ]);
  return { frame, rest: matrix4Multiply(frame.inverse(), m) };
}

function isIdentity(m: Matrix4): boolean {
  return m.rows.every((row, r) => row.every((v, c) => Math.abs(v - (r === c ? 1 : 0)) <= 1e-9));
}

/** An element of a type whose class may not be installed: attributes are kept for it either way. */
function attributeElement(type: string, attributes: [string, string][]): Element {
  const e = newElementOfType(type);
  if (e instanceof PlacedElement && type === 'Camera') e.pose = makePose(new Vec3(0, 0, 0), new Vec3(0, 0, -1), new Vec3(0, 1, 0));
  e.storedAttributes = attributes;
  return e;
}

function lampOf(light: Json): Element | null {
  const type = light.type;
  if (type !== 'point' && type !== 'spot') return null;
  const c = isList(light.color, 3) ? srgb(light.color) : [1, 1, 1];
  const hex = '#' + new Color(c[0], c[1], c[2], 1).toHex6();
  const attrs: [string, string][] = [
    ['mounting', 'none'],
    ['beam', type === 'spot' ? 'spot' : 'omni'],
    ['onWhen', 'day|night|twilight'],
    ['lightColor', hex],
  ];
  const range = typeof light.range === 'number' && Number.isFinite(light.range) && light.range > 0 ? light.range : null;
  if (range !== null) attrs.push(['reach', String(clamp(range, 500, 500000))]);
  const r = range ?? 5000;
  const intensity = typeof light.intensity === 'number' && Number.isFinite(light.intensity) ? light.intensity : 1;
  attrs.push(['intensity', String(clamp(intensity / (r / 2) ** 2, 0, 20))]);
  if (type === 'spot') {
    const spot = (light.spot ?? {}) as Json;
    const outer = typeof spot.outerConeAngle === 'number' ? spot.outerConeAngle : Math.PI / 4;
    const inner = typeof spot.innerConeAngle === 'number' ? spot.innerConeAngle : 0;
    if (outer > 0) attrs.push(['outerAngleDeg', String(clamp((outer * 180) / Math.PI, 1, 180))]);
    if (inner > 0) attrs.push(['innerAngleDeg', String(clamp((inner * 180) / Math.PI, 1, 179))]);
  }
  return attributeElement('Lamp', attrs);
}

/** Why a document placed nothing to show, for the message that refuses it. */
function nothingFound(doc: Json, scene: Json | undefined, sceneIndex: number, roots: unknown[], visits: number, meshNodes: number): string {
  const scenes = Array.isArray(doc.scenes) ? doc.scenes.length : 0;
  if (scenes === 0) return 'the document has no scene, so there is nothing to import';
  if (!scene || typeof scene !== 'object') return `the document names scene ${String(doc.scene)}, which it does not hold`;
  if (roots.length === 0 || visits === 0) return `scene ${sceneIndex} holds no nodes`;
  if (meshNodes === 0) return `the ${visits} nodes of scene ${sceneIndex} hold no meshes, cameras or lamps`;
  return `the meshes of scene ${sceneIndex} hold no triangles (only triangle lists with indices inside their vertices are read)`;
}

/**
 * A glTF document as a group: one group per node, posed rigidly, holding
 * its mesh, camera or lamp, then its children. Throws an Error with a text
 * for the user on a document that cannot be read.
 */
export function gltfToGroup(
  json: unknown,
  externalBuffers: readonly Uint8Array[],
  textures: ImportTextureStore | null,
  name: string,
  baseTransform: Matrix4 = matrix4Identity(),
): Group {
  if (!json || typeof json !== 'object' || Array.isArray(json)) throw new Error('glTF: the document is not a JSON object');
  const doc = json as Json;
  const reader = new GltfReader(doc, externalBuffers, textures, name);
  const result = new Group();
  const scenes = Array.isArray(doc.scenes) ? doc.scenes : [];
  const sceneIndex = typeof doc.scene === 'number' ? doc.scene : 0;
  const scene = scenes[sceneIndex] as Json | undefined;
  const roots: unknown[] = scene && Array.isArray(scene.nodes) ? scene.nodes : [];
  const lights = doc.extensions?.KHR_lights_punctual?.lights;
  const onPath = new Set<number>();
  let visits = 0;
  let triangles = 0;
  let meshNodes = 0;
  /** Cameras and lamps placed. */
  let others = 0;

  const visit = (index: unknown, parentWorld: Matrix4, parentFrame: Matrix4, into: Group, depth: number): void => {
    if (depth > MAX_GLTF_DEPTH) throw new Error('glTF: nodes nested deeper than ' + MAX_GLTF_DEPTH);
    if (typeof index !== 'number' || onPath.has(index)) {
      if (typeof index === 'number') throw new Error('glTF: node ' + index + ' contains itself');
      return;
    }
    const node = reader.item('nodes', index);
    if (++visits > MAX_GLTF_NODE_VISITS) throw new Error('glTF: the scene places more than ' + MAX_GLTF_NODE_VISITS + ' nodes');
    onPath.add(index);
    const fault = nodeTransformFault(node);
    if (fault) throw new Error(`glTF: node ${index} cannot be placed: ${fault}`);
    const world = matrix4Multiply(parentWorld, gltfNodeMatrix(node));
    const { frame, rest } = rigidFrame(world);
    const group = new Group();
    group.pose = poseFromMatrix(matrix4Multiply(parentFrame.inverse(), frame));
    if (!finiteMatrix(world) || !finiteMatrix(frame) || (rest && !finiteMatrix(rest)) || !finiteMatrix(poseMatrix(group.pose)))
      throw new Error(`glTF: node ${index} is placed with numbers too large to compute with`);
    into.insertChildren([group]);
    if (typeof node.camera === 'number') {
      group.insertChildren([attributeElement('Camera', [])]);
      others++;
    }
    const light = node.extensions?.KHR_lights_punctual?.light;
    if (typeof light === 'number' && Array.isArray(lights) && lights[light]) {
      const lamp = lampOf(lights[light] as Json);
      if (lamp) {
        group.insertChildren([lamp]);
        others++;
      }
    }
    if (typeof node.mesh === 'number') {
      const e = new TriangleMesh();
      const mesh = reader.mesh(node.mesh);
      meshNodes++;
      triangles += mesh.triangles.length;
      if (triangles > MAX_GLTF_PLACED_TRIANGLES) throw new Error('glTF: the scene places more than ' + MAX_GLTF_PLACED_TRIANGLES + ' triangles');
      e.mesh = mesh.clone();
      if (rest && !isIdentity(rest)) e.extraTransform = rest;
      group.insertChildren([e]);
    }
    if (Array.isArray(node.children)) for (const c of node.children) visit(c, world, frame, group, depth + 1);
    onPath.delete(index);
  };
  for (const r of roots) visit(r, baseTransform, matrix4Identity(), result, 1);
  if (triangles === 0 && others === 0) throw new Error('glTF: ' + nothingFound(doc, scene, sceneIndex, roots, visits, meshNodes));
  return result;
}
