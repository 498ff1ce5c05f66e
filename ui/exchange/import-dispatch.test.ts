import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { matrix4Identity, matrix4TransformPoint, type Matrix4 } from '../geometry/matrix';
import { Vec3 } from '../geometry/vec3';
import type { Element } from '../document/element';
import { createMaterial } from '../mesh/material';
import { buildBox } from '../structures/solids';
import { Group } from '../elements/group';
import { TriangleMesh } from '../elements/triangle-mesh';
import { Path } from '../elements/path';
import { buildGltf, glbBytes } from './gltf-export';
import { write3mf } from './threemf-export';
import { ObjMaterialTable } from './mesh-readers';
import { orderImportFiles } from './file-imports';
import { IMPORT_TEXTS, importByExtension, importSummary, placementTransform, type ImportServices } from './import-dispatch';

function services(choice: Matrix4 | null = placementTransform(1, 'z')) {
  const toasts: string[][] = [];
  const placements: { title: string; summary: string; upAxis: string }[] = [];
  const s: ImportServices = {
    textures: null,
    companions: new Map(),
    pending: [],
    placement: async (_preview, options) => {
      placements.push(options);
      return choice;
    },
    toast: (text, ...args) => toasts.push([text, ...args]),
    log: () => {},
  };
  return { s, toasts, placements };
}

function find(e: Element, type: string): Element[] {
  const out: Element[] = [];
  const stack = [e];
  while (stack.length) {
    const x = stack.pop()!;
    if (x.type === type) out.push(x);
    stack.push(...x.getChildren());
  }
  return out;
}

const box = () => buildBox(10, 10, 10, createMaterial(new Color(1, 0, 0, 1)));

describe('import dispatch', () => {
  it.each([
    [2, 'z', new Vec3(1, 2, 3), [2, 4, 6]],
    [null, 'y', new Vec3(1, 2, 3), [1, -3, 2]],
    [-5, 'y', new Vec3(0, 1, 0), [0, 0, 1]],
    [0.5, 'y', new Vec3(0, 0, 2), [0, -1, 0]],
  ] as const)('placement scale %s with up axis %s maps %o to %o', (scale, axis, p, expected) => {
    const q = matrix4TransformPoint(placementTransform(scale, axis), p);
    expect([q.x, q.y, q.z].map((v) => v + 0)).toEqual(expected);
  });

  it('sends a GLB through the placement preview (up axis y) and adds the group built with the chosen transform', async () => {
    const { s, placements } = services(placementTransform(2, 'y'));
    await importByExtension('models/Shed.GLB', glbBytes(buildGltf([{ name: 'a', matrix: matrix4Identity(), mesh: box(), children: [] }])), s);
    expect(placements).toEqual([{ title: 'Shed.GLB', summary: '1 meshes', upAxis: 'y' }]);
    expect(s.pending).toHaveLength(1);
    const mesh = find(s.pending[0], 'TriangleMesh')[0] as TriangleMesh;
    expect(mesh).toBeInstanceOf(TriangleMesh);
  });

  it('adds nothing when the preview is closed', async () => {
    const { s } = services(null);
    await importByExtension('a.3mf', await write3mf([box()]), s);
    expect(s.pending).toEqual([]);
  });

  it('places a 3MF (up axis z) scaled as chosen', async () => {
    const { s, placements } = services(placementTransform(3, 'z'));
    await importByExtension('a.3mf', await write3mf([box()]), s);
    expect(placements[0].upAxis).toBe('z');
    const m = find(s.pending[0], 'TriangleMesh')[0] as TriangleMesh;
    expect(m.mesh.bounds().higher.x).toBeCloseTo(30);
  });

  it.each([
    ['broken.3mf', new Uint8Array([1, 2, 3]), IMPORT_TEXTS.threeMfFailed],
    ['broken.glb', new Uint8Array(12), IMPORT_TEXTS.gltfFailed],
    ['broken.gltf', new TextEncoder().encode('{"buffers":[{"uri":"missing.bin"}]}'), IMPORT_TEXTS.gltfFailed],
    ['broken.svg', new TextEncoder().encode('<svg><g></svg>'), IMPORT_TEXTS.svgFailed],
  ])('reports %s with the file name and leaves the pending list as it was', async (name, bytes, text) => {
    const { s, toasts } = services();
    const before = new Group();
    s.pending.push(before);
    await importByExtension(name, bytes, s);
    expect(s.pending).toEqual([before]);
    expect(toasts).toHaveLength(1);
    expect(toasts[0][0]).toBe(text);
    expect(toasts[0][1].startsWith(name)).toBe(true);
  });

  it('adds SVG paths, DXF and HPGL groups, and does nothing for other kinds', async () => {
    const { s } = services();
    await importByExtension('a.svg', new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1"/></svg>'), s);
    await importByExtension('a.dxf', new TextEncoder().encode('0\nSECTION\n2\nENTITIES\n0\nLINE\n11\n5\n0\nENDSEC\n0\nEOF\n'), s);
    await importByExtension('a.plt', new TextEncoder().encode('SP1;PD10,0;'), s);
    await importByExtension('a.txt', new TextEncoder().encode('x'), s);
    expect(s.pending.map((e) => e.type)).toEqual(['Group', 'Group', 'Group']);
    expect(find(s.pending[0], 'Path')[0]).toBeInstanceOf(Path);
    expect(find(s.pending[1], 'LSeg')).toHaveLength(1);
    expect(find(s.pending[2], 'Polygon')).toHaveLength(1);
  });

  it('reads an MTL file before the OBJ that uses it, each OBJ mesh a solid', async () => {
    const { s, toasts } = services();
    s.materials = new ObjMaterialTable();
    for (const f of orderImportFiles([
      { name: 'scene.obj', bytes: new TextEncoder().encode('v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl green\nf 1 2 3\n') },
      { name: 'scene.mtl', bytes: new TextEncoder().encode('newmtl green\nKd 0 1 0\n') },
    ]))
      await importByExtension(f.name, f.bytes, s);
    expect(toasts).toEqual([[IMPORT_TEXTS.materialsAdded, 'green']]);
    const [mesh] = s.pending as TriangleMesh[];
    expect(mesh.solid).toBe(true);
    expect(mesh.mesh.materials.materials[0].color.toHex()).toBe('00ff00ff');
  });

  const text = (t: string) => new TextEncoder().encode(t);
  const stlHead = (count: number, records = 0) => {
    const b = new Uint8Array(84 + 50 * records);
    new DataView(b.buffer).setUint32(80, count, true);
    return b;
  };

  it.each([
    ['empty.obj', text(''), 'the file holds no faces'],
    ['broken.obj', text('v 0 0 0\nf 1 2 3\n'), 'none of its 1 faces could be used; face references a vertex the file never defined'],
    ['empty.3ds', new Uint8Array(30), 'not a 3DS file'],
    ['empty.svg', text('<svg xmlns="http://www.w3.org/2000/svg"><g/></svg>'), 'the picture holds no shapes'],
    ['far.svg', text('<svg><path d="M0 0L1e309 0"/></svg>'), 'its 1 shapes have numbers out of range'],
    ['unreadable.svg', text('<svg><path d="M0 0L1e309 0"/><path d="M"/><path d="M 0 0 L"/></svg>'), 'its 1 shapes have numbers out of range; the data of its 2 paths draws nothing'],
    ['empty.stl', text('solid x\nendsolid x\n'), 'the STL file holds no triangles'],
    ['none.stl', stlHead(0), 'the STL file holds no triangles'],
    ['cut.stl', stlHead(3), 'the STL file is cut short: it promises 3 triangles, holds 0'],
    ['empty.plt', text('IN;SP1;PU0,0;'), 'the plot draws no lines, arcs or circles'],
  ])('%s gives nothing: it says so with the reason and inserts nothing', async (name, bytes, reason) => {
    const { s, toasts } = services();
    let dialogs = 0;
    s.stlDialogs = async () => {
      dialogs++;
      return [new Group()];
    };
    await importByExtension(name, bytes, s);
    expect(s.pending).toEqual([]);
    expect(toasts).toEqual([[IMPORT_TEXTS.nothingRead, name + ' (' + reason + ')']]);
    expect(dialogs).toBe(0);
  });

  // Whether the reader refuses such a drawing itself or the dispatch finds nothing in what it gives,
  // the user is told once and nothing is inserted.
  it.each([
    ['empty.dxf', text('0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n')],
    ['points.dxf', text('0\nSECTION\n2\nENTITIES\n0\nPOINT\n10\n1\n20\n2\n0\nENDSEC\n0\nEOF\n')],
  ])('%s of nothing that becomes a plan element is turned away with one message', async (name, bytes) => {
    const { s, toasts } = services();
    await importByExtension(name, bytes, s);
    expect([s.pending, toasts.length]).toEqual([[], 1]);
    expect([IMPORT_TEXTS.nothingRead, IMPORT_TEXTS.failed]).toContain(toasts[0][0]);
    expect(toasts[0][1].startsWith(name + ' (')).toBe(true);
  });

  it.each([
    ['empty.glb', glbBytes(buildGltf([]))],
    ['empty.gltf', text('{"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{}]}')],
  ])('%s of no meshes is turned away before the preview, with one message', async (name, bytes) => {
    const { s, toasts, placements } = services();
    await importByExtension(name, bytes, s);
    expect([s.pending, placements, toasts.length]).toEqual([[], [], 1]);
  });

  it('a 3MF of no meshes is turned away before the preview, with one message', async () => {
    const { s, toasts, placements } = services();
    await importByExtension('empty.3mf', await write3mf([]), s);
    expect([s.pending, placements, toasts.length]).toEqual([[], [], 1]);
  });

  it('says how many triangles, faces, shapes and entities with coordinates that are not numbers were left out of what it adds', async () => {
    const { s, toasts } = services();
    const stl = stlHead(2, 2);
    const view = new DataView(stl.buffer);
    for (const [i, v] of [1, 0, 0, 0, 1, 0].entries()) view.setFloat32(84 + 24 + 4 * i, v, true);
    for (const [i, v] of [NaN, 0, 0, 1, 0, 0, 0, 1, 0].entries()) view.setFloat32(84 + 50 + 12 + 4 * i, v, true);
    let triangles = -1;
    s.stlDialogs = async (r) => {
      triangles = r.positions.length / 9;
      return [new Group()];
    };
    await importByExtension('a.stl', stl, s);
    await importByExtension('a.obj', text('v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1e309 1 0\nf 1 2 3\nf 2 4 3\n'), s);
    await importByExtension('a.svg', text('<svg><path d="M0 0L1 0"/><rect width="1e999" height="1"/></svg>'), s);
    const line = (x: string) => ['0', 'LINE', '10', x, '20', '0', '11', '1', '21', '1'];
    await importByExtension('a.dxf', text([...['0', 'SECTION', '2', 'ENTITIES'], ...line('0'), ...line('nan'), ...line('inf'), ...['0', 'ENDSEC', '0', 'EOF']].join('\n') + '\n'), s);
    expect(toasts).toEqual([
      [IMPORT_TEXTS.trianglesLeftOut, 'a.stl', '1'],
      [IMPORT_TEXTS.facesLeftOut, 'a.obj', '1'],
      [IMPORT_TEXTS.shapesLeftOut, 'a.svg', '1'],
      [IMPORT_TEXTS.entitiesLeftOut, 'a.dxf', '2'],
    ]);
    expect(triangles).toBe(1);
    expect(s.pending.map((e) => e.type)).toEqual(['Group', 'TriangleMesh', 'Group', 'Group']);
    expect((s.pending[1] as TriangleMesh).mesh.triangles).toHaveLength(1);
    expect(find(s.pending[2], 'Path')).toHaveLength(1);
  });

  it('summarises meshes, lamps and cameras', () => {
    const g = new Group();
    g.insertChildren([new TriangleMesh(), new TriangleMesh()]);
    expect(importSummary(g)).toBe('2 meshes');
    const lamp = new Group();
    lamp.type = 'Lamp';
    g.insertChildren([lamp]);
    expect(importSummary(g)).toBe('2 meshes, 1 lamps');
  });
});
