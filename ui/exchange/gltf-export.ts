// glTF 2.0 export of placed elements: one node per element with its local
// matrix, meshes expanded to per-triangle vertices and split into one
// primitive per material, PBR materials from the plan's materials, textures
// as PNG data URLs, an optional camera and optional punctual lights, all in
// one binary buffer; written as JSON with the buffer embedded, or as GLB.
// Placed track goes in as its 3D body (bed, sleepers, rails along its
// routes at their heights), not as the flat bands the plan view shows. The
// file is in metres, glTF's unit; the plan is in millimetres.

import { encodeBase64 } from '../foundation/base64';
import { colorToLinearRgb, type Color } from '../geometry/color';
import { Matrix4, matrix4Identity, matrix4Multiply } from '../geometry/matrix';
import { vec3Cross, vec3Normalize, type Vec3Like } from '../geometry/vec3';
import { PlacedElement, placedParent, worldTransform } from '../document/element';
import type { Material } from '../mesh/material';
import type { TriMesh } from '../mesh/trimesh';
import { CsgNode } from '../elements/csg-node';
import { Group } from '../elements/group';
import { TriangleMesh } from '../elements/triangle-mesh';
import { RefExt } from '../track/placed';
import { trackBodyMesh } from './track-body';

/** One node to export: its matrix relative to its parent, its mesh in its own coordinates, its children. */
export interface GltfSourceNode {
  name: string;
  matrix: Matrix4;
  mesh: TriMesh | null;
  children: GltfSourceNode[];
}

export interface GltfCameraFrame {
  position: Vec3Like;
  direction: Vec3Like;
  up: Vec3Like;
}

/** A light of the scene: kind 1 point, 2 directional, 3 spot (others are not exported). */
export interface GltfLightSource {
  kind: number;
  position: Vec3Like;
  direction?: Vec3Like | null;
  color?: Color | null;
  intensity?: number | null;
  range?: number | null;
  /** Cone angles of spot lights in radians. */
  innerConeAngle?: number | null;
  outerConeAngle?: number | null;
}

export interface GltfExportOptions {
  cameraFrame?: GltfCameraFrame | null;
  includeCamera?: boolean;
  lights?: readonly GltfLightSource[];
  includeLights?: boolean;
  /** Sun (directional) intensities in lux: × 683. */
  intensitiesInLux?: boolean;
  includeTextures?: boolean;
  inlineTextures?: boolean;
  /** The texture store's picture of a texture as a PNG data URL; null when it has none. */
  textureDataUrl?: (textureId: string) => string | null;
  wrapYUp?: boolean;
  /**
   * Metres per plan unit (0.001 for a plan in millimetres): positions, placements and the
   * camera and light ranges are written in metres; 1 writes the plan's numbers as they are.
   */
  metresPerUnit?: number;
}

/** glTF's unit is the metre, the plan's the millimetre. */
export const GLTF_METRES_PER_MM = 0.001;

export type GltfJson = Record<string, unknown> & {
  asset: { version: string; generator: string };
  buffers?: { byteLength: number; uri?: string }[];
};

export interface GltfExport {
  json: GltfJson;
  binary: Uint8Array;
}

const FLOAT = 5126;
const UNSIGNED_SHORT = 5123;
const UNSIGNED_INT = 5125;
const ARRAY_BUFFER = 34962;
const ELEMENT_ARRAY_BUFFER = 34963;

/** Column-major values of a matrix; null for the identity. */
export function columnMajor(m: Matrix4): number[] | null {
  const r = m.rows;
  const out: number[] = [];
  let identity = true;
  for (let c = 0; c < 4; c++)
    for (let k = 0; k < 4; k++) {
      const v = r[k][c];
      out.push(v === 0 ? 0 : v);
      if (Math.abs(v - (k === c ? 1 : 0)) > 1e-12) identity = false;
    }
  return identity ? null : out;
}

// ---- nodes from elements

function invertedOrIdentity(m: Matrix4): Matrix4 {
  const inv = m.inverse();
  return Number.isFinite(inv.rows[0][0]) ? inv : matrix4Identity();
}

function elementNode(e: PlacedElement): GltfSourceNode | null {
  const parent = placedParent(e);
  const world = worldTransform(e, true);
  let matrix = parent
    ? matrix4Multiply(invertedOrIdentity(worldTransform(parent, true)), world)
    : world;
  let mesh: TriMesh | null;
  if (e instanceof Group) mesh = null;
  else if (e instanceof CsgNode) mesh = e.mesh;
  else if (e instanceof TriangleMesh) {
    mesh = e.mesh;
    if (e.extraTransform) matrix = matrix4Multiply(matrix, e.extraTransform);
  } else if (e instanceof RefExt) mesh = trackBodyMesh(e, matrix4Identity());
  else mesh = e.sceneObjectMesh(matrix4Identity());
  const children =
    e instanceof CsgNode
      ? []
      : e
          .placedChildren()
          .map(elementNode)
          .filter((n): n is GltfSourceNode => n !== null);
  if ((!mesh || mesh.triangles.length === 0) && children.length === 0) return null;
  return {
    name: e.id || e.type,
    matrix,
    mesh: mesh && mesh.triangles.length > 0 ? mesh : null,
    children,
  };
}

/** The export nodes of elements: the placed ones, or the children of a single group. */
export function exportNodesOf(elements: readonly unknown[]): GltfSourceNode[] {
  const placed = elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  const roots =
    placed.length === 1 && placed[0] instanceof Group ? placed[0].placedChildren() : placed;
  return roots.map(elementNode).filter((n): n is GltfSourceNode => n !== null);
}

// ---- the builder

interface ExpandedVertex {
  p: Vec3Like;
  n?: Vec3Like;
  uv?: { x: number; y: number };
  material: number;
}

function expandedTriangles(mesh: TriMesh): {
  vertices: ExpandedVertex[];
  materials: readonly Material[];
} {
  const out: ExpandedVertex[] = [];
  if (mesh.positions) {
    const m = mesh.currentMaterial ?? 0;
    for (const t of mesh.triangles)
      for (const i of [t.a, t.b, t.c]) out.push({ p: mesh.positions[i], material: m });
  } else {
    const v = mesh.vertices!;
    for (const t of mesh.triangles)
      for (const i of [t.a, t.b, t.c]) {
        const r = v[i];
        out.push({ p: r.position, n: r.normal, uv: r.uv, material: r.material });
      }
  }
  return { vertices: out, materials: mesh.materials.materials };
}

const clamp01 = (v: number): number => Math.min(1, Math.max(0, v));

/** Builds the glTF document of elements (see `buildGltf` for nodes already made). */
export function gltfExportBuilder(
  elements: readonly unknown[],
  options: GltfExportOptions = {},
): GltfExport {
  return buildGltf(exportNodesOf(elements), options);
}

export function buildGltf(
  roots: readonly GltfSourceNode[],
  options: GltfExportOptions = {},
): GltfExport {
  const blocks: Uint8Array[] = [];
  let length = 0;
  const bufferViews: Record<string, unknown>[] = [];
  const accessors: Record<string, unknown>[] = [];
  const images: Record<string, unknown>[] = [];
  const textures: Record<string, unknown>[] = [];
  const materials: Record<string, unknown>[] = [];
  const meshes: Record<string, unknown>[] = [];
  const nodes: Record<string, unknown>[] = [];
  const cameras: Record<string, unknown>[] = [];
  const lights: Record<string, unknown>[] = [];
  const materialIndex = new Map<string, number>();
  const imageOfTexture = new Map<string, number>();
  const textureOfImage = new Map<number, number>();
  const k = options.metresPerUnit ?? 1;
  /** A placement with its translation in metres (its turn and scale have no unit). */
  const placed = (m: number[]): number[] => (k === 1 ? m : m.map((v, i) => (i >= 12 && i < 15 ? v * k : v)));

  const addBlock = (bytes: Uint8Array, target: number): number => {
    const pad = (4 - (length % 4)) % 4;
    if (pad) {
      blocks.push(new Uint8Array(pad));
      length += pad;
    }
    const view = { buffer: 0, byteOffset: length, byteLength: bytes.length, target };
    blocks.push(bytes);
    length += bytes.length;
    bufferViews.push(view);
    return bufferViews.length - 1;
  };

  const textureIndex = (id: string): number | null => {
    if (!options.includeTextures) return null;
    let image = imageOfTexture.get(id);
    if (image === undefined) {
      let uri: string | null;
      if (options.inlineTextures) uri = options.textureDataUrl?.(id) ?? null;
      else uri = options.textureDataUrl?.(id) ? encodeURI(id) : null;
      if (!uri) return null;
      images.push({ uri });
      image = images.length - 1;
      imageOfTexture.set(id, image);
    }
    let tex = textureOfImage.get(image);
    if (tex === undefined) {
      textures.push({ source: image });
      tex = textures.length - 1;
      textureOfImage.set(image, tex);
    }
    return tex;
  };

  const material = (m: Material | undefined): number => {
    const color = m?.color;
    const tex = m?.texture ? textureIndex(m.texture) : null;
    const metal = m?.metalness ?? 0;
    const rough = m?.roughness ?? 1;
    const emission = m?.emission ?? 0;
    const key = [tex ?? '', color ? color.toHex() : '', metal, rough, emission].join('|');
    const known = materialIndex.get(key);
    if (known !== undefined) return known;
    const linear = color ? colorToLinearRgb(color).map(clamp01) : [1, 1, 1];
    const pbr: Record<string, unknown> = {
      baseColorFactor: tex !== null ? [1, 1, 1, 1] : [...linear, clamp01(color?.a ?? 1)],
      metallicFactor: clamp01(metal),
      roughnessFactor: clamp01(rough),
    };
    if (tex !== null) pbr.baseColorTexture = { index: tex };
    const out: Record<string, unknown> = { pbrMetallicRoughness: pbr };
    // glTF caps emissive factors at 1.
    if (emission > 0) out.emissiveFactor = linear.map((c) => clamp01(c * emission));
    materials.push(out);
    materialIndex.set(key, materials.length - 1);
    return materials.length - 1;
  };

  const meshIndex = (mesh: TriMesh): number | null => {
    const { vertices, materials: table } = expandedTriangles(mesh);
    if (vertices.length === 0) return null;
    const n = vertices.length;
    const pos = new Float32Array(n * 3);
    vertices.forEach((v, i) => pos.set([v.p.x * k, v.p.y * k, v.p.z * k], i * 3));
    const min = [Infinity, Infinity, Infinity];
    const max = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < pos.length; i++) {
      min[i % 3] = Math.min(min[i % 3], pos[i]);
      max[i % 3] = Math.max(max[i % 3], pos[i]);
    }
    const attributes: Record<string, number> = {};
    accessors.push({
      bufferView: addBlock(new Uint8Array(pos.buffer), ARRAY_BUFFER),
      componentType: FLOAT,
      count: n,
      type: 'VEC3',
      min,
      max,
    });
    attributes.POSITION = accessors.length - 1;
    if (vertices.every((v) => v.n)) {
      const nor = new Float32Array(n * 3);
      vertices.forEach((v, i) => {
        const u = vec3Normalize(v.n!);
        nor.set([u.x, u.y, u.z], i * 3);
      });
      accessors.push({
        bufferView: addBlock(new Uint8Array(nor.buffer), ARRAY_BUFFER),
        componentType: FLOAT,
        count: n,
        type: 'VEC3',
      });
      attributes.NORMAL = accessors.length - 1;
    }
    if (vertices.some((v) => v.uv)) {
      const uv = new Float32Array(n * 2);
      vertices.forEach((v, i) => uv.set([v.uv?.x ?? 0, v.uv?.y ?? 0], i * 2));
      accessors.push({
        bufferView: addBlock(new Uint8Array(uv.buffer), ARRAY_BUFFER),
        componentType: FLOAT,
        count: n,
        type: 'VEC2',
      });
      attributes.TEXCOORD_0 = accessors.length - 1;
    }
    const groups = new Map<number, number[]>();
    for (let t = 0; t < n; t += 3) {
      const m = vertices[t].material;
      let list = groups.get(m);
      if (!list) groups.set(m, (list = []));
      list.push(t, t + 1, t + 2);
    }
    const wide = n > 65535;
    const primitives: Record<string, unknown>[] = [];
    for (const [m, list] of groups) {
      const idx = wide ? Uint32Array.from(list) : Uint16Array.from(list);
      accessors.push({
        bufferView: addBlock(new Uint8Array(idx.buffer), ELEMENT_ARRAY_BUFFER),
        componentType: wide ? UNSIGNED_INT : UNSIGNED_SHORT,
        count: list.length,
        type: 'SCALAR',
      });
      primitives.push({
        attributes,
        indices: accessors.length - 1,
        material: material(table[m]),
        mode: 4,
      });
    }
    meshes.push({ primitives });
    return meshes.length - 1;
  };

  const addNode = (node: GltfSourceNode): number => {
    const out: Record<string, unknown> = { name: node.name };
    const m = columnMajor(node.matrix);
    if (m) out.matrix = placed(m);
    if (node.mesh) {
      const i = meshIndex(node.mesh);
      if (i !== null) out.mesh = i;
    }
    nodes.push(out);
    const index = nodes.length - 1;
    const children = node.children.map(addNode);
    if (children.length > 0) out.children = children;
    return index;
  };

  let rootNodes = roots.map(addNode);

  const frame = options.cameraFrame;
  if (options.includeCamera && frame) {
    const f = vec3Normalize(frame.direction);
    let u: Vec3Like = vec3Normalize(frame.up);
    if (Math.abs(u.x * f.x + u.y * f.y + u.z * f.z) > 0.999)
      u = Math.abs(f.z) >= 0.999 ? { x: 0, y: 1, z: 0 } : { x: 0, y: 0, z: 1 };
    const right = vec3Normalize(vec3Cross(f, u));
    const back = { x: -f.x, y: -f.y, z: -f.z };
    const up = vec3Cross(back, right);
    const p = frame.position;
    cameras.push({
      type: 'perspective',
      perspective: { yfov: (50 * Math.PI) / 180, znear: 10 * k, zfar: 10000000 * k },
    });
    nodes.push({
      name: 'ExportCamera',
      camera: cameras.length - 1,
      matrix: placed([
        right.x,
        right.y,
        right.z,
        0,
        up.x,
        up.y,
        up.z,
        0,
        back.x,
        back.y,
        back.z,
        0,
        p.x,
        p.y,
        p.z,
        1,
      ]),
    });
    rootNodes.push(nodes.length - 1);
  }

  if (options.includeLights && options.lights) {
    for (const l of options.lights) {
      const type =
        l.kind === 1 ? 'point' : l.kind === 2 ? 'directional' : l.kind === 3 ? 'spot' : null;
      if (!type) continue;
      let intensity = l.intensity ?? 1;
      if (type === 'directional') {
        if (options.intensitiesInLux) intensity *= 683;
      } else intensity *= ((l.range ?? 5000) / 2) ** 2;
      const light: Record<string, unknown> = {
        type,
        color: l.color ? colorToLinearRgb(l.color).map(clamp01) : [1, 1, 1],
        intensity,
      };
      if (type !== 'directional' && l.range) light.range = l.range * k;
      if (type === 'spot')
        light.spot = {
          innerConeAngle: l.innerConeAngle ?? (12 * Math.PI) / 180,
          outerConeAngle: l.outerConeAngle ?? (25 * Math.PI) / 180,
        };
      lights.push(light);
      const matrix = [
        1,
        0,
        0,
        0,
        0,
        1,
        0,
        0,
        0,
        0,
        1,
        0,
        l.position.x,
        l.position.y,
        l.position.z,
        1,
      ];
      const d = l.direction;
      if (d && Math.hypot(d.x, d.y, d.z) > 0) {
        const z = vec3Normalize({ x: -d.x, y: -d.y, z: -d.z });
        const x = vec3Normalize(
          Math.abs(z.y) > 0.999
            ? vec3Cross({ x: 1, y: 0, z: 0 }, z)
            : vec3Cross({ x: 0, y: 1, z: 0 }, z),
        );
        const y = vec3Cross(z, x);
        matrix.splice(0, 12, x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0);
      }
      nodes.push({
        name: type + '-light',
        matrix: placed(matrix),
        extensions: { KHR_lights_punctual: { light: lights.length - 1 } },
      });
      rootNodes.push(nodes.length - 1);
    }
  }

  if (options.wrapYUp && rootNodes.length > 0) {
    nodes.push({
      name: 'Y-up',
      matrix: [1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1],
      children: rootNodes,
    });
    rootNodes = [nodes.length - 1];
  }

  const binary = new Uint8Array(length + ((4 - (length % 4)) % 4));
  let at = 0;
  for (const b of blocks) {
    binary.set(b, at);
    at += b.length;
  }
  const json: GltfJson = {
    asset: { version: '2.0', generator: 'vector-editor-gltf-exporter' },
    scenes: [rootNodes.length > 0 ? { nodes: rootNodes } : {}],
    scene: 0,
  };
  if (binary.length > 0)
    json.buffers = [
      {
        byteLength: binary.length,
        uri: 'data:application/octet-stream;base64,' + encodeBase64(binary),
      },
    ];
  const lists: [string, unknown[]][] = [
    ['bufferViews', bufferViews],
    ['accessors', accessors],
    ['materials', materials],
    ['meshes', meshes],
    ['nodes', nodes],
    ['cameras', cameras],
    ['images', images],
    ['textures', textures],
  ];
  for (const [k, v] of lists) if (v.length > 0) json[k] = v;
  if (lights.length > 0) {
    json.extensionsUsed = ['KHR_lights_punctual'];
    json.extensions = { KHR_lights_punctual: { lights } };
  }
  return { json, binary };
}

/** The document as glTF text (JSON indented by two blanks). */
export function gltfText(result: GltfExport): string {
  return JSON.stringify(result.json, null, 2);
}

const GLB_MAGIC = 0x46546c67;
const CHUNK_JSON = 0x4e4f534a;
const CHUNK_BIN = 0x004e4942;

/** A GLB container of a JSON text and binary data: chunks padded to 4 bytes (the JSON with blanks, the data with zeros). */
export function glbContainer(jsonText: string, binary: Uint8Array | null): Uint8Array {
  const json = new TextEncoder().encode(jsonText);
  const jsonLength = json.length + ((4 - (json.length % 4)) % 4);
  const binLength =
    binary && binary.length > 0 ? binary.length + ((4 - (binary.length % 4)) % 4) : 0;
  const total = 12 + 8 + jsonLength + (binLength > 0 ? 8 + binLength : 0);
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  view.setUint32(0, GLB_MAGIC, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, jsonLength, true);
  view.setUint32(16, CHUNK_JSON, true);
  out.set(json, 20);
  out.fill(0x20, 20 + json.length, 20 + jsonLength);
  if (binLength > 0) {
    const at = 20 + jsonLength;
    view.setUint32(at, binLength, true);
    view.setUint32(at + 4, CHUNK_BIN, true);
    out.set(binary!, at + 8);
  }
  return out;
}

/** The document as GLB: the buffer's data goes into the BIN chunk. */
export function glbBytes(result: GltfExport): Uint8Array {
  const json = { ...result.json };
  if (json.buffers) json.buffers = json.buffers.map((b) => ({ byteLength: b.byteLength }));
  return glbContainer(JSON.stringify(json), result.binary);
}

// ---- the export dialog's choices

export interface GltfDialogChoices {
  exportCamera: boolean;
  exportLights: boolean;
  sunInLux: boolean;
  exportTextures: boolean;
  inlineTextures: boolean;
  yUp: boolean;
  binary: boolean;
}

export type GltfDialogEnabled = Record<keyof GltfDialogChoices, boolean>;

export interface GltfDialogContext {
  hasCameraFrame: boolean;
  hasLights: boolean;
  hasTextureStore: boolean;
  /** The remembered choice of the setting "gltfExportBinary". */
  binary: boolean;
}

/** Which choices can be changed: the camera, lights and textures only where there are any; lux only with lights; inlining only for glTF with textures. */
export function gltfDialogEnabled(
  context: GltfDialogContext,
  choices: GltfDialogChoices,
): GltfDialogEnabled {
  return {
    exportCamera: context.hasCameraFrame,
    exportLights: context.hasLights,
    sunInLux: context.hasLights && choices.exportLights,
    exportTextures: context.hasTextureStore,
    inlineTextures: choices.exportTextures && !choices.binary,
    yUp: true,
    binary: true,
  };
}

/** The first choices of the dialog. */
export function gltfDialogDefaults(context: GltfDialogContext): GltfDialogChoices {
  return {
    exportCamera: context.hasCameraFrame,
    exportLights: context.hasLights,
    sunInLux: false,
    exportTextures: context.hasTextureStore,
    inlineTextures: true,
    yUp: true,
    binary: context.binary,
  };
}

/** The file of the dialog's choices under the plan's name: GLB always inlines its pictures. */
export function gltfExportFile(
  elements: readonly unknown[],
  choices: GltfDialogChoices,
  context: GltfDialogContext,
  planName: string,
  sources: Pick<GltfExportOptions, 'cameraFrame' | 'lights' | 'textureDataUrl'> = {},
): { fileName: string; bytes: Uint8Array } {
  const result = gltfExportBuilder(elements, {
    cameraFrame: sources.cameraFrame,
    includeCamera: context.hasCameraFrame && choices.exportCamera,
    lights: sources.lights,
    includeLights: context.hasLights && choices.exportLights,
    intensitiesInLux: choices.sunInLux,
    includeTextures: context.hasTextureStore && choices.exportTextures,
    inlineTextures: choices.binary || choices.inlineTextures,
    textureDataUrl: sources.textureDataUrl,
    wrapYUp: choices.yUp,
    metresPerUnit: GLTF_METRES_PER_MM,
  });
  const base = (planName || 'plan').replace(/\.(zvl|gltf|glb)$/i, '');
  return choices.binary
    ? { fileName: base + '.glb', bytes: glbBytes(result) }
    : { fileName: base + '.gltf', bytes: new TextEncoder().encode(gltfText(result)) };
}
