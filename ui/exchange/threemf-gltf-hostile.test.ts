// Damaged and hostile 3MF packages, glTF documents and GLB containers: each
// is refused with a message of the reader's own, never read as a success with
// numbers that are not finite or as nothing without a word. The cases that
// vary (where a number goes, where a file is cut) are drawn from a seeded
// generator, so every run checks the same files.

import { describe, expect, it } from 'vitest';
import { encodeBase64 } from '../foundation/base64';
import { ZipArchive, addZipFile, writeZip } from '../foundation/zip';
import { Color } from '../geometry/color';
import { matrix4Translation } from '../geometry/matrix';
import { createMaterial } from '../mesh/material';
import { buildBox } from '../structures/solids';
import { buildGltf, glbBytes, glbContainer } from './gltf-export';
import { gltfToGroup, readGlbContainer } from './gltf-import';
import { damagedPartMessage, import3mf, modelRootFault } from './threemf-import';

/** A small deterministic generator (mulberry32). */
function prng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const pick = <T>(rnd: () => number, list: readonly T[]): T => list[Math.floor(rnd() * list.length)];
const below = (rnd: () => number, n: number) => Math.floor(rnd() * n);

const enc = new TextEncoder();

// ---------------------------------------------------------------- 3MF

async function pkg(files: Record<string, string | Uint8Array>): Promise<Uint8Array> {
  const zip = new ZipArchive();
  for (const [name, data] of Object.entries(files)) await addZipFile(zip, name, typeof data === 'string' ? enc.encode(data) : data);
  return writeZip(zip);
}

const TETRA =
  '<mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="10" y="0" z="0"/><vertex x="0" y="10" z="0"/><vertex x="0" y="0" z="10"/></vertices>' +
  '<triangles><triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="1" v2="2" v3="3"/><triangle v1="0" v2="3" v3="2"/></triangles></mesh>';

const model = (resources: string, build: string) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">\n<resources>${resources}</resources>\n<build>${build}</build>\n</model>\n`;

/** Object 1 a tetrahedron, object 2 placing it as a component; the build item places object 2. */
const placed = (itemTransform: string, componentTransform: string) =>
  model(
    `<object id="1" type="model">${TETRA}</object><object id="2" type="model"><components><component objectid="1" transform="${componentTransform}"/></components></object>`,
    `<item objectid="2" transform="${itemTransform}"/>`,
  );

const IDENTITY = [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0];
/** Twelve numbers with `value` at `count` places the generator chooses (and first, when `first`). */
function transformWith(rnd: () => number, value: string, count: number, first = false): string {
  const v = IDENTITY.map(String);
  if (first) v[0] = value;
  for (let k = 0; k < count; k++) v[below(rnd, 12)] = value;
  return v.join(' ');
}

/** The offset of the central directory record of the first entry. */
function centralRecord(bytes: Uint8Array): number {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let cd = bytes.length - 22;
  while (view.getUint32(cd, true) !== 0x02014b50) cd--;
  return cd;
}

const GOOD_MODEL = model(`<object id="1" type="model">${TETRA}</object>`, '<item objectid="1"/>');

describe('3MF packages from outside', () => {
  it('reads the package the hostile cases are made from', async () => {
    const group = await import3mf(await pkg({ '3D/3dmodel.model': GOOD_MODEL }), null, 'x');
    expect(group.getChildren()).toHaveLength(1);
    const composed = await import3mf(await pkg({ '3D/3dmodel.model': placed('2 0 0 0 2 0 0 0 2 5 5 5', '1 0 0 0 1 0 0 0 1 1 1 1') }), null, 'x');
    expect(composed.getChildren()).toHaveLength(1);
  });

  const rnd = prng(0x3f3f01);
  const nonFinite: [string, string, RegExp][] = [];
  for (let i = 0; i < 4; i++) {
    // Each transform alone is finite; composed, the numbers overflow.
    nonFinite.push([
      `item and component transforms of 1e308 (seed case ${i})`,
      placed(transformWith(rnd, '1e308', below(rnd, 3), true), transformWith(rnd, '1e308', below(rnd, 3), true)),
      /^3MF: build item 1 places object 1 with numbers too large to compute with$/,
    ]);
  }
  for (let i = 0; i < 3; i++) {
    const value = pick(rnd, ['1e999', '-1e999', 'NaN', 'Infinity', 'x']);
    const onItem = rnd() < 0.5;
    nonFinite.push([
      `${onItem ? 'an item' : 'a component'} transform holding ${value} (seed case ${i})`,
      onItem ? placed(transformWith(rnd, value, 1), IDENTITY.join(' ')) : placed(IDENTITY.join(' '), transformWith(rnd, value, 1)),
      /^3MF: the transform of (build item 1|a component of object 2) is not twelve finite numbers$/,
    ]);
  }
  nonFinite.push([
    'a huge finite translation that the vertices push past the largest number',
    placed('1e308 0 0 0 1 0 0 0 1 1.7e308 0 0', IDENTITY.join(' ')),
    /^3MF: build item 1 places object 1 where its coordinates are too large to compute with$/,
  ]);
  for (let i = 0; i < 2; i++) {
    const value = pick(rnd, ['NaN', '1e999', '-Infinity']);
    const axis = pick(rnd, ['x', 'y', 'z']);
    const vertex = below(rnd, 4);
    let n = -1;
    const tetra = TETRA.replace(/<vertex [^>]*\/>/g, (v) => (++n === vertex ? v.replace(new RegExp(`${axis}="[^"]*"`), `${axis}="${value}"`) : v));
    nonFinite.push([
      `vertex ${vertex} with ${axis}="${value}"`,
      model(`<object id="1" type="model">${tetra}</object>`, '<item objectid="1"/>'),
      new RegExp(`^3MF: vertex ${vertex} of object 1 has a coordinate that is not a finite number$`),
    ]);
  }
  it.each(nonFinite)('refuses %s', async (_name, text, message) => {
    await expect(import3mf(await pkg({ '3D/3dmodel.model': text }), null, 'x')).rejects.toThrow(message);
  });

  const empty: [string, string, RegExp][] = [
    ['a model without objects', model('', ''), /^3MF: the model holds no objects$/],
    ['build items naming objects that are not there', model(`<object id="1">${TETRA}</object>`, '<item objectid="7"/><item objectid="8"/>'), /^3MF: the build items refer to objects the model does not hold$/],
    [
      'objects whose triangles all point past their vertices',
      model(`<object id="1">${TETRA.replace(/v3="\d"/g, 'v3="40"')}</object>`, '<item objectid="1"/>'),
      /^3MF: the objects of the build hold no triangles/,
    ],
    ['an object without a mesh', model('<object id="1"/>', '<item objectid="1"/>'), /^3MF: the objects of the build hold no triangles/],
  ];
  it.each(empty)('refuses %s with the reason instead of an empty result', async (_name, text, message) => {
    await expect(import3mf(await pkg({ '3D/3dmodel.model': text }), null, 'x')).rejects.toThrow(message);
  });

  it('refuses a model part cut at any point, and one with a second root, before building its tree', async () => {
    const cuts = prng(0x3f3f02);
    for (let i = 0; i < 8; i++) {
      // Cut after the root has opened and before it closes.
      const start = GOOD_MODEL.indexOf('<model') + 8;
      const end = GOOD_MODEL.lastIndexOf('</model>');
      const cut = GOOD_MODEL.slice(0, start + below(cuts, end - start));
      const fault = modelRootFault(enc.encode(cut));
      // A cut inside a tag leaves that tag for the tree reader; everything else is found here.
      if (!/<[^>]*$/.test(cut)) expect(fault).toMatch(/^the model ends before its root element, opened in line 2, is closed: the part is cut short$/);
      await expect(import3mf(await pkg({ '3D/3dmodel.model': cut }), null, 'x')).rejects.toThrow(/^3MF: XML parse failed \(/);
    }
    // A large first root: the second one is found by the quick pass over the markup.
    const big = model(`<object id="1" type="model">${TETRA}</object>`.repeat(1) + '<!-- > -->' + `<object id="9"><metadata name='a>b'/></object>`.repeat(20000), '<item objectid="1"/>');
    expect(modelRootFault(enc.encode(big))).toBeNull();
    const twice = big + '<?pi?><model><resources/></model>';
    expect(modelRootFault(enc.encode(twice))).toBe(`more than one root element (line ${big.split('\n').length})`);
    await expect(import3mf(await pkg({ '3D/3dmodel.model': twice }), null, 'x')).rejects.toThrow(
      /^3MF: XML parse failed \(more than one root element \(line \d+\)\)$/,
    );
  });

  it('words the archive faults as its own: checksum, size, header, and compressed data', async () => {
    const good = await pkg({ '3D/3dmodel.model': GOOD_MODEL });
    const view = (b: Uint8Array) => new DataView(b.buffer, b.byteOffset, b.byteLength);
    const damaged = /^3MF: the package is damaged \(part 3D\/3dmodel\.model /;
    const crc = good.slice();
    const cd = centralRecord(crc);
    view(crc).setUint32(cd + 16, view(crc).getUint32(cd + 16, true) ^ 1, true);
    await expect(import3mf(crc, null, 'x')).rejects.toThrow(/^3MF: the package is damaged \(part 3D\/3dmodel\.model does not match its checksum\)$/);
    const size = good.slice();
    view(size).setUint32(cd + 24, view(size).getUint32(cd + 24, true) - 3, true);
    await expect(import3mf(size, null, 'x')).rejects.toThrow(/does not unpack to the size its directory gives\)$/);
    const header = good.slice();
    view(header).setUint32(0, 0, true);
    await expect(import3mf(header, null, 'x')).rejects.toThrow(/has no valid header where the directory places it\)$/);
    // Bytes of the compressed data overwritten at seeded places: whatever the inflater meets, the reader names it.
    const flips = prng(0x3f3f03);
    const dataStart = 30 + '3D/3dmodel.model'.length;
    const compressed = view(good).getUint32(cd + 20, true);
    for (let i = 0; i < 8; i++) {
      const bad = good.slice();
      const at = dataStart + below(flips, compressed);
      bad[at] ^= 1 + below(flips, 255);
      const error = await import3mf(bad, null, 'x').then(
        () => null,
        (e: Error) => e.message,
      );
      // A flip may leave a stream that still inflates to the same bytes; then the package reads.
      if (error !== null) expect(error).toMatch(damaged);
    }
    expect(damagedPartMessage('a.png', new Error('Unsupported compression method: 14'))).toBe(
      '3MF: part a.png is compressed with a method this reader does not know (14)',
    );
    expect(damagedPartMessage('a.png', new Error('invalid distance code 31'))).toBe(
      '3MF: the package is damaged (part a.png cannot be unpacked: its compressed data is cut short or corrupt)',
    );
  });

  it('refuses a package cut at any point with a message of its own', async () => {
    const good = await pkg({ '3D/3dmodel.model': GOOD_MODEL });
    const cuts = prng(0x3f3f04);
    for (let i = 0; i < 12; i++) {
      const n = below(cuts, good.length);
      await expect(import3mf(good.subarray(0, n), null, 'x')).rejects.toThrow(/^3MF: /);
    }
  });
});

// ---------------------------------------------------------------- glTF and GLB

/** One triangle under a parent node; positions given as float32 numbers. */
function doc(positions: number[] = [0, 0, 0, 10, 0, 0, 0, 10, 0], parent: Record<string, unknown> = {}, child: Record<string, unknown> = {}) {
  const data = new Uint8Array(36);
  new Float32Array(data.buffer).set(positions);
  return {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ children: [1], ...parent }, { mesh: 0, ...child }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3' }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 36 }],
    buffers: [{ byteLength: 36, uri: 'data:application/octet-stream;base64,' + encodeBase64(data) }],
  } as Record<string, any>;
}

describe('glTF documents from outside', () => {
  it('reads the document the hostile cases are made from', () => {
    expect(gltfToGroup(doc(), [], null, 'x').getChildren()).toHaveLength(1);
  });

  const rnd = prng(0x617f01);
  const placing: [string, Record<string, any>, RegExp][] = [];
  for (let i = 0; i < 4; i++) {
    // Finite in each node; their product is not.
    const m: number[] = Array.from({ length: 16 }, (_, k) => (k % 5 === 0 ? 1 : 0));
    const at = pick(rnd, [0, 5, 10]);
    m[at] = -1e308;
    const inChild = rnd() < 0.5;
    const trs = { translation: [0, 0, 0].map((_, k) => (k === below(rnd, 3) ? -1e308 : 0)), scale: [-1e308, -1e308, -1e308] };
    placing.push([
      `a node matrix and a parent scale of -1e308 (seed case ${i})`,
      inChild ? doc(undefined, trs, { matrix: m }) : doc(undefined, { matrix: m }, trs),
      /^glTF: node [01] is placed with numbers too large to compute with$/,
    ]);
  }
  for (let i = 0; i < 3; i++) {
    const key = pick(rnd, ['matrix', 'translation', 'rotation', 'scale'] as const);
    const n = { matrix: 16, translation: 3, rotation: 4, scale: 3 }[key];
    const list: unknown[] = Array.from({ length: n }, () => 0);
    list[below(rnd, n)] = pick(rnd, [Infinity, -Infinity, NaN, null, 'a']);
    placing.push([`a ${key} holding ${String(list.find((v) => v !== 0))} (seed case ${i})`, doc(undefined, {}, { [key]: list }), new RegExp(`^glTF: node 1 cannot be placed: its ${key} is not ${n} finite numbers$`)]);
  }
  placing.push([
    'a scale so large that the length of its axis overflows',
    doc(undefined, {}, { scale: [1e300, 1, 1] }),
    /^glTF: node 1 is placed with numbers too large to compute with$/,
  ]);
  for (let i = 0; i < 3; i++) {
    const p = [0, 0, 0, 10, 0, 0, 0, 10, 0];
    const at = below(rnd, 9);
    p[at] = pick(rnd, [NaN, Infinity, -Infinity]);
    placing.push([
      `positions holding ${p[at]} (seed case ${i})`,
      doc(p),
      new RegExp(`^glTF: the positions of mesh 0 \\(accessor 0\\) hold a number that is not finite at vertex ${Math.floor(at / 3)}$`),
    ]);
  }
  it.each(placing)('refuses %s', (_name, d, message) => {
    expect(() => gltfToGroup(d, [], null, 'x')).toThrow(message);
  });

  it('refuses numbers written too large for JSON to hold (1e999 reads as Infinity)', () => {
    const text = JSON.stringify(doc(undefined, {}, { translation: [1, 2, 3] })).replace('"translation":[1,2,3]', '"translation":[1,-1e999,3]');
    expect(() => gltfToGroup(JSON.parse(text), [], null, 'x')).toThrow('glTF: node 1 cannot be placed: its translation is not 3 finite numbers');
  });

  it('leaves out normals and texture coordinates that are not finite, keeping their vertices', () => {
    const d = doc();
    const extra = new Uint8Array(60);
    const f = new Float32Array(extra.buffer);
    f.set([0, 0, 1, NaN, 0, 1, 0, 0, 1]);
    f.set([0, 0, 1, Infinity, 0.5, 0.5], 9);
    d.buffers.push({ byteLength: 60, uri: 'data:application/octet-stream;base64,' + encodeBase64(extra) });
    d.bufferViews.push({ buffer: 1, byteOffset: 0, byteLength: 36 }, { buffer: 1, byteOffset: 36, byteLength: 24 });
    d.accessors.push({ bufferView: 1, componentType: 5126, count: 3, type: 'VEC3' }, { bufferView: 2, componentType: 5126, count: 3, type: 'VEC2' });
    d.meshes[0].primitives[0].attributes = { POSITION: 0, NORMAL: 1, TEXCOORD_0: 2 };
    const group = gltfToGroup(d, [], null, 'x');
    const mesh = (group.getChildren()[0].getChildren()[0].getChildren()[0] as any).mesh;
    expect(mesh.triangles).toHaveLength(1);
    expect(mesh.vertices.map((v: any) => [v.normal === undefined, v.uv === undefined])).toEqual([
      [false, false],
      [true, true],
      [false, false],
    ]);
  });

  const nothing: [string, (d: Record<string, any>) => void, RegExp][] = [
    ['no scenes', (d) => (delete d.scenes, delete d.scene), /^glTF: the document has no scene, so there is nothing to import$/],
    ['a scene index past the scenes', (d) => (d.scene = 4), /^glTF: the document names scene 4, which it does not hold$/],
    ['a scene without nodes', (d) => (d.scenes[0].nodes = []), /^glTF: scene 0 holds no nodes$/],
    ['scene nodes that are not indices', (d) => (d.scenes[0].nodes = ['0']), /^glTF: scene 0 holds no nodes$/],
    ['nodes without meshes, cameras or lamps', (d) => delete d.nodes[1].mesh, /^glTF: the 2 nodes of scene 0 hold no meshes, cameras or lamps$/],
    ['meshes of points only', (d) => (d.meshes[0].primitives[0].mode = 0), /^glTF: the meshes of scene 0 hold no triangles/],
  ];
  it.each(nothing)('refuses a document with %s, saying why nothing is there', (_name, spoil, message) => {
    const d = doc();
    spoil(d);
    expect(() => gltfToGroup(d, [], null, 'x')).toThrow(message);
  });

  it('a lone camera is something to import', () => {
    const d = doc();
    d.nodes = [{ camera: 0 }];
    d.cameras = [{ type: 'perspective', perspective: { yfov: 1, znear: 0.1 } }];
    expect(gltfToGroup(d, [], null, 'x').getChildren()).toHaveLength(1);
  });
});

describe('GLB containers from outside', () => {
  const box = buildBox(10, 20, 30, createMaterial(new Color(1, 0, 0, 1)));
  const glb = glbBytes(buildGltf([{ name: 'a', matrix: matrix4Translation(1, 2, 3), mesh: box, children: [] }]));
  const read = (bytes: Uint8Array) => {
    const { json, buffers } = readGlbContainer(bytes);
    return gltfToGroup(json, buffers, null, 'x');
  };

  it('reads the container the hostile cases are made from', () => {
    expect(read(glb).getChildren()).toHaveLength(1);
  });

  it('refuses a container cut at any point with a clear message', () => {
    const cuts = prng(0x61b01);
    for (let i = 0; i < 16; i++) {
      const n = below(cuts, glb.length);
      expect(() => read(glb.subarray(0, n))).toThrow(/GLB|[Bb]uffer/);
    }
  });

  it('refuses a container whose document places nothing, with the reason', () => {
    const { json, buffers } = readGlbContainer(glb);
    const rnd = prng(0x61b02);
    const spoils: ((j: any) => void)[] = [(j) => (j.scene = 3 + below(rnd, 5)), (j) => (j.scenes = []), (j) => (j.nodes = j.nodes.map(() => ({})))];
    for (const spoil of spoils) {
      const j = structuredClone(json);
      spoil(j);
      const bytes = glbContainer(JSON.stringify(j), buffers[0]);
      expect(() => read(bytes)).toThrow(/^glTF: (the document names scene \d+|the document has no scene|the \d+ nodes of scene 0 hold no)/);
    }
  });
});
