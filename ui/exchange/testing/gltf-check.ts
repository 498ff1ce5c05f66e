// A structural check of glTF 2.0 documents and GLB containers for tests:
// the references, buffer ranges, alignment, accessor bounds against the data
// and index ranges that loaders and validators insist on.

import { decodeBase64 } from '../../foundation/base64';

type Json = Record<string, any>;

const COMPONENT_SIZE: Record<number, number> = {
  5120: 1,
  5121: 1,
  5122: 2,
  5123: 2,
  5125: 4,
  5126: 4,
};
const COMPONENTS: Record<string, number> = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT4: 16 };

/** The JSON and BIN chunk of a GLB, with the problems of its container. */
export function readGlb(bytes: Uint8Array): {
  json: Json | null;
  bin: Uint8Array | null;
  problems: string[];
} {
  const problems: string[] = [];
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 20) return { json: null, bin: null, problems: ['shorter than a header'] };
  if (view.getUint32(0, true) !== 0x46546c67) problems.push('magic');
  if (view.getUint32(4, true) !== 2) problems.push('version');
  if (view.getUint32(8, true) !== bytes.length)
    problems.push('total length ' + view.getUint32(8, true) + ' of ' + bytes.length);
  const jsonLength = view.getUint32(12, true);
  if (jsonLength % 4 !== 0) problems.push('JSON chunk not padded to 4');
  if (view.getUint32(16, true) !== 0x4e4f534a) problems.push('first chunk is not JSON');
  const jsonBytes = bytes.subarray(20, 20 + jsonLength);
  let json: Json | null = null;
  try {
    json = JSON.parse(new TextDecoder().decode(jsonBytes));
  } catch {
    problems.push('JSON chunk does not parse');
  }
  let bin: Uint8Array | null = null;
  const at = 20 + jsonLength;
  if (at < bytes.length) {
    const binLength = view.getUint32(at, true);
    if (binLength % 4 !== 0) problems.push('BIN chunk not padded to 4');
    if (view.getUint32(at + 4, true) !== 0x004e4942) problems.push('second chunk is not BIN');
    if (at + 8 + binLength !== bytes.length)
      problems.push('BIN chunk length does not end the file');
    bin = bytes.subarray(at + 8, at + 8 + binLength);
  }
  return { json, bin, problems };
}

/** Problems of a document; the binary buffer is the GLB's BIN chunk or decoded from the buffer's data URI. */
export function checkGltf(json: Json, glbBin: Uint8Array | null = null): string[] {
  const p: string[] = [];
  const list = (k: string): Json[] => (Array.isArray(json[k]) ? json[k] : []);
  const ref = (k: string, i: unknown, where: string): boolean => {
    const ok = Number.isInteger(i) && (i as number) >= 0 && (i as number) < list(k).length;
    if (!ok) p.push(`${where}: ${k} ${String(i)} does not exist`);
    return ok;
  };
  if (json.asset?.version !== '2.0') p.push('asset.version');
  for (const k of [
    'bufferViews',
    'accessors',
    'materials',
    'meshes',
    'nodes',
    'cameras',
    'images',
    'textures',
    'buffers',
  ])
    if (k in json && list(k).length === 0) p.push(`empty list ${k}`);
  const buffers: Uint8Array[] = list('buffers').map((b, i) => {
    let data: Uint8Array;
    if (typeof b.uri === 'string') {
      const m = /^data:application\/(octet-stream|gltf-buffer);base64,(.*)$/.exec(b.uri);
      if (!m) p.push(`buffer ${i}: uri is not a data URI`);
      data = m ? decodeBase64(m[2]) : new Uint8Array(0);
    } else data = glbBin ?? new Uint8Array(0);
    if (typeof b.uri === 'string' ? data.length !== b.byteLength : data.length < b.byteLength)
      p.push(`buffer ${i}: byteLength ${b.byteLength} but ${data.length} bytes`);
    return data;
  });
  list('bufferViews').forEach((v, i) => {
    if (!ref('buffers', v.buffer, `bufferView ${i}`)) return;
    if ((v.byteOffset ?? 0) + v.byteLength > list('buffers')[v.buffer].byteLength)
      p.push(`bufferView ${i} runs past its buffer`);
    if (v.target !== undefined && v.target !== 34962 && v.target !== 34963)
      p.push(`bufferView ${i}: target ${v.target}`);
  });
  const accessorData = (i: number): number[] | null => {
    const a = list('accessors')[i];
    const v = list('bufferViews')[a.bufferView];
    if (!v) return null;
    const size = COMPONENT_SIZE[a.componentType];
    const n = COMPONENTS[a.type];
    const start = (v.byteOffset ?? 0) + (a.byteOffset ?? 0);
    if (start % size !== 0) p.push(`accessor ${i} is not aligned to its component size`);
    if ((a.byteOffset ?? 0) + a.count * n * size > v.byteLength) {
      p.push(`accessor ${i} runs past its buffer view`);
      return null;
    }
    const bytes = buffers[v.buffer];
    const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const out: number[] = [];
    for (let k = 0; k < a.count * n; k++) {
      const at = start + k * size;
      out.push(
        a.componentType === 5126
          ? dv.getFloat32(at, true)
          : a.componentType === 5125
            ? dv.getUint32(at, true)
            : a.componentType === 5123
              ? dv.getUint16(at, true)
              : dv.getUint8(at),
      );
    }
    return out;
  };
  list('accessors').forEach((a, i) => {
    if (!ref('bufferViews', a.bufferView, `accessor ${i}`)) return;
    if (!(a.componentType in COMPONENT_SIZE) || !(a.type in COMPONENTS))
      p.push(`accessor ${i}: component ${a.componentType} ${a.type}`);
    if (!(a.count > 0)) p.push(`accessor ${i}: count ${a.count}`);
  });
  list('meshes').forEach((m, mi) => {
    for (const [pi, prim] of (m.primitives as Json[]).entries()) {
      const where = `mesh ${mi} primitive ${pi}`;
      if (prim.mode !== undefined && prim.mode !== 4) p.push(`${where}: mode ${prim.mode}`);
      if (!ref('accessors', prim.attributes?.POSITION, where)) continue;
      const pos = list('accessors')[prim.attributes.POSITION];
      if (pos.type !== 'VEC3' || pos.componentType !== 5126)
        p.push(`${where}: POSITION is not float VEC3`);
      if (!Array.isArray(pos.min) || !Array.isArray(pos.max))
        p.push(`${where}: POSITION without min and max`);
      else {
        const data = accessorData(prim.attributes.POSITION) ?? [];
        for (let c = 0; c < 3; c++) {
          const values = data.filter((_, k) => k % 3 === c);
          if (Math.min(...values) !== pos.min[c] || Math.max(...values) !== pos.max[c])
            p.push(`${where}: POSITION bounds of axis ${c} differ from the data`);
        }
      }
      for (const [name, index] of Object.entries(prim.attributes as Record<string, number>)) {
        if (!ref('accessors', index, where)) continue;
        if (list('accessors')[index].count !== pos.count)
          p.push(`${where}: ${name} count differs from POSITION`);
        if (list('bufferViews')[list('accessors')[index].bufferView]?.target === 34963)
          p.push(`${where}: ${name} in an index buffer view`);
      }
      if (prim.indices !== undefined && ref('accessors', prim.indices, where)) {
        const ia = list('accessors')[prim.indices];
        if (![5121, 5123, 5125].includes(ia.componentType) || ia.type !== 'SCALAR')
          p.push(`${where}: indices kind`);
        if (ia.count % 3 !== 0) p.push(`${where}: ${ia.count} indices`);
        const idx = accessorData(prim.indices) ?? [];
        if (idx.some((k) => k >= pos.count)) p.push(`${where}: index beyond the vertices`);
      }
      if (prim.material !== undefined) ref('materials', prim.material, where);
    }
  });
  list('materials').forEach((m, i) => {
    const pbr = m.pbrMetallicRoughness ?? {};
    const factors = [
      ...(pbr.baseColorFactor ?? []),
      pbr.metallicFactor ?? 0,
      pbr.roughnessFactor ?? 0,
      ...(m.emissiveFactor ?? []),
    ];
    if (factors.some((f: number) => !(f >= 0 && f <= 1)))
      p.push(`material ${i}: a factor outside 0..1`);
    if (pbr.baseColorTexture) ref('textures', pbr.baseColorTexture.index, `material ${i}`);
  });
  list('textures').forEach((t, i) => ref('images', t.source, `texture ${i}`));
  list('images').forEach((im, i) => {
    if (typeof im.uri !== 'string' && im.bufferView === undefined)
      p.push(`image ${i} without data`);
  });
  const lights = json.extensions?.KHR_lights_punctual?.lights ?? [];
  const usesLights = list('nodes').some((n) => n.extensions?.KHR_lights_punctual);
  if (usesLights && !(json.extensionsUsed ?? []).includes('KHR_lights_punctual'))
    p.push('lights used but not declared');
  const parents = new Map<number, number>();
  list('nodes').forEach((n, i) => {
    if (
      n.matrix !== undefined &&
      (n.matrix.length !== 16 || n.matrix.some((v: unknown) => typeof v !== 'number'))
    )
      p.push(`node ${i}: matrix`);
    if (n.mesh !== undefined) ref('meshes', n.mesh, `node ${i}`);
    if (n.camera !== undefined) ref('cameras', n.camera, `node ${i}`);
    const l = n.extensions?.KHR_lights_punctual?.light;
    if (l !== undefined && !(l >= 0 && l < lights.length)) p.push(`node ${i}: light ${l}`);
    for (const c of n.children ?? []) {
      if (!ref('nodes', c, `node ${i}`)) continue;
      if (parents.has(c)) p.push(`node ${c} has two parents`);
      parents.set(c, i);
    }
  });
  list('cameras').forEach((c, i) => {
    if (c.type !== 'perspective' || !(c.perspective?.yfov > 0) || !(c.perspective?.znear > 0))
      p.push(`camera ${i}`);
  });
  if (json.scene !== undefined && !(json.scene >= 0 && json.scene < list('scenes').length))
    p.push('scene');
  for (const s of list('scenes'))
    for (const n of s.nodes ?? [])
      if (ref('nodes', n, 'scene') && parents.has(n)) p.push(`scene root ${n} has a parent`);
  return p;
}

/** The bytes of a glTF's first buffer: the GLB's BIN chunk, or the data URI of the JSON. */
function bufferBytes(json: Json, glbBin: Uint8Array | null): Uint8Array {
  if (glbBin) return glbBin;
  const uri: string = json.buffers?.[0]?.uri ?? '';
  return decodeBase64(uri.slice(uri.indexOf(',') + 1));
}

/** Every vertex of the scene's meshes where the node matrices put it, in the file's units. */
export function gltfScenePoints(json: Json, glbBin: Uint8Array | null = null): [number, number, number][] {
  const data = bufferBytes(json, glbBin);
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const out: [number, number, number][] = [];
  const multiply = (a: number[], b: number[]): number[] => {
    const r = new Array<number>(16).fill(0);
    for (let c = 0; c < 4; c++) for (let row = 0; row < 4; row++) for (let k = 0; k < 4; k++) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
    return r;
  };
  const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const visit = (index: number, parent: number[]): void => {
    const node = json.nodes[index];
    const m = multiply(parent, node.matrix ?? identity);
    const mesh = node.mesh !== undefined ? json.meshes[node.mesh] : null;
    for (const p of mesh?.primitives ?? []) {
      const acc = json.accessors[p.attributes.POSITION];
      const bv = json.bufferViews[acc.bufferView];
      const at = (bv.byteOffset ?? 0) + (acc.byteOffset ?? 0);
      const stride = bv.byteStride ?? 12;
      for (let i = 0; i < acc.count; i++) {
        const [x, y, z] = [0, 1, 2].map((j) => view.getFloat32(at + i * stride + j * 4, true));
        out.push([0, 1, 2].map((r) => m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]) as [number, number, number]);
      }
    }
    for (const c of node.children ?? []) visit(c, m);
  };
  for (const n of json.scenes?.[json.scene ?? 0]?.nodes ?? []) visit(n, identity);
  return out;
}
