import { describe, expect, it } from 'vitest';
import { vertexPosition, type TriMesh } from '../mesh/trimesh';
import { ObjMaterialTable, read3ds, readMtl, readObj } from './mesh-readers';

const corners = (m: TriMesh) =>
  m.triangles.map((t) => [t.a, t.b, t.c].map((i) => {
    const p = vertexPosition(m, i);
    return [p.x, p.y, p.z];
  }));

describe('OBJ and MTL', () => {
  it('reads materials first, then meshes per material run with colours and flipped texture coordinates', () => {
    const table = new ObjMaterialTable();
    expect(readMtl('newmtl red\nKd 1 0 0\n\nnewmtl wood\r\nKd 0.5 0.5 0.5\nmap_Kd textures\\oak.png\n# c\nnewmtl red\nKd 0.9 0 0', table)).toEqual(['red', 'wood', 'red']);
    expect(table.byName.get('red')!.diffuse!.r).toBe(0.9);
    expect(table.byName.get('wood')!.texture).toBe('oak.png');
    const obj = readObj(
      'mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 0.25\nvn 0 0 2\n' +
        'usemtl red\nf 1 2 3\nusemtl wood\nf 1/1/1 2/2/1 3/3/1\nusemtl unknown\nf 1 2 3 4\n',
      table,
    );
    expect(obj.materialLibraries).toEqual(['scene.mtl']);
    expect(obj.meshes).toHaveLength(3);
    const [red, wood, grey] = obj.meshes;
    expect(red.materials.materials[0].color.r).toBe(0.9);
    expect(wood.materials.materials[0].texture).toBe('oak.png');
    expect(wood.vertices!.map((v) => [v.uv!.x, v.uv!.y])).toEqual([
      [0, 1],
      [1, 1],
      [1, 0.75],
    ]);
    expect(wood.vertices![0].normal).toMatchObject({ x: 0, y: 0, z: 1 });
    expect(grey.materials.materials[0].color.r).toBe(0.8);
    expect(grey.triangles).toHaveLength(2);
  });

  it('takes index -1 as the last vertex, texture coordinate and normal defined so far', () => {
    const table = new ObjMaterialTable();
    readMtl('newmtl t\nmap_Kd a.png', table);
    const { meshes } = readObj('usemtl t\nv 0 0 0\nv 5 0 0\nvt 0.5 0.5\nvn 1 0 0\nv 0 5 0\nvt 0 1\nvn 0 1 0\nf 1/1/1 -1/-1/-1 2/1/1', table);
    const m = meshes[0];
    expect(vertexPosition(m, m.triangles[0].b)).toMatchObject({ x: 0, y: 5 });
    expect(m.vertices![m.triangles[0].b].uv).toMatchObject({ x: 0, y: 0 });
    expect(m.vertices![m.triangles[0].b].normal).toMatchObject({ x: 0, y: 1, z: 0 });
  });

  it('splits objects and groups, drops empty ones, ear-clips larger faces and warns about missing vertices', () => {
    const text =
      'o first\ng a\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 1 1 0\nv 0 2 0\nf 1 2 3 4 5\ng b\nf 1 2 9\nf 1 2 3\no second\nf 1 2 3\nf 1 1 1 1 1\n';
    const r = readObj(text, new ObjMaterialTable());
    expect(r.meshes.map((m) => m.triangles.length)).toEqual([3, 1, 1]);
    expect(r.warnings).toEqual(['face references a vertex the file never defined', 'could not triangulate a face with 5 corners']);
    // the concave pentagon is cut without a triangle over its notch: the areas add up to its own, 3
    const area = corners(r.meshes[0]).reduce((sum, [a, b, c]) => sum + Math.abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2, 0);
    expect(area).toBeCloseTo(3);
  });
});

/** A 3DS chunk: id, length including the head, body. */
function chunk(id: number, ...body: Uint8Array[]): Uint8Array {
  const len = 6 + body.reduce((s, b) => s + b.length, 0);
  const out = new Uint8Array(len);
  const v = new DataView(out.buffer);
  v.setUint16(0, id, true);
  v.setUint32(2, len, true);
  let p = 6;
  for (const b of body) {
    out.set(b, p);
    p += b.length;
  }
  return out;
}
const u16 = (...v: number[]) => new Uint8Array(new Uint16Array(v).buffer);
const f32 = (...v: number[]) => new Uint8Array(new Float32Array(v).buffer);
const str = (s: string) => new Uint8Array([...new TextEncoder().encode(s), 0]);

describe('3DS reader', () => {
  const file = (translation = [0, 0, 0]) =>
    chunk(
      0x4d4d,
      chunk(
        0x3d3d,
        chunk(0xafff, chunk(0xa000, str('Red')), chunk(0xa020, chunk(0x0011, new Uint8Array([255, 0, 0])))),
        chunk(
          0x4000,
          str('Box'),
          chunk(
            0x4100,
            chunk(0x4110, u16(3), f32(0, 0, 0, 10, 0, 0, 0, 10, 0)),
            chunk(0x4120, u16(2), u16(0, 1, 2, 0), u16(0, 1, 7, 0), chunk(0x4130, str('Red'), u16(1), u16(0))),
            chunk(0x4160, f32(1, 0, 0, 0, 1, 0, 0, 0, 1, ...translation)),
          ),
        ),
      ),
    );

  it('reads a named object with its matrix, its material colour and skips faces of missing vertices', () => {
    const [mesh] = read3ds(file([100, 0, 0]));
    expect(mesh.triangles).toHaveLength(1);
    expect(corners(mesh)[0]).toEqual([
      [100, 0, 0],
      [110, 0, 0],
      [100, 10, 0],
    ]);
    expect(mesh.materials.materials[0].color.toHex()).toBe('ff0000ff');
  });

  it.each([
    ['a file not starting with the main chunk', chunk(0x1234, new Uint8Array(4))],
    ['empty input', new Uint8Array(0)],
    ['a truncated file', file().subarray(0, 40)],
    [
      'counts beyond the chunk',
      chunk(0x4d4d, chunk(0x3d3d, chunk(0x4000, str('X'), chunk(0x4100, chunk(0x4110, u16(65535)), chunk(0x4120, u16(65535)))))),
    ],
  ])('imports nothing from %s', (_name, bytes) => {
    expect(read3ds(bytes)).toEqual([]);
  });

  const box = (points: number[], matrix = [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]) =>
    chunk(
      0x4d4d,
      chunk(
        0x3d3d,
        chunk(
          0x4000,
          str('Box'),
          chunk(0x4100, chunk(0x4110, u16(points.length / 3), f32(...points)), chunk(0x4120, u16(2), u16(0, 1, 2, 0), u16(0, 2, 3, 0)), chunk(0x4160, f32(...matrix))),
        ),
      ),
    );
  const square = [0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0];
  it.each([
    ['a vertex of NaN', box([0, 0, 0, NaN, 0, 0, 10, 10, 0, 0, 10, 0]), 1, 1, undefined],
    ['a vertex of infinity', box([0, 0, 0, 10, 0, 0, 10, 10, 0, 0, Infinity, 0]), 1, 1, undefined],
    ['a matrix of NaN', box(square, [1, 0, 0, 0, NaN, 0, 0, 0, 1, 0, 0, 0]), 0, 2, 'none of its triangles has coordinates that are numbers'],
    ['a matrix that moves to infinity', box(square, [1, 0, 0, 0, 1, 0, 0, 0, 1, Infinity, 0, 0]), 0, 2, 'none of its triangles has coordinates that are numbers'],
    ['a file cut short', box(square).subarray(0, 50), 0, 0, 'the 3DS file is cut short: it promises 162 bytes, holds 50'],
    ['a file of no scene', chunk(0x4d4d, chunk(0x0002, u16(3))), 0, 0, 'the file holds no 3D scene'],
    ['a file that is no 3DS', new Uint8Array(30), 0, 0, 'not a 3DS file'],
  ])('%s: triangles whose corners are not finite are left out and counted', (_name, bytes, triangles, leftOut, nothing) => {
    const report = { leftOut: -1, nothing: 'x' as string | undefined };
    const meshes = read3ds(bytes, report);
    expect(meshes.reduce((n, m) => n + m.triangles.length, 0)).toBe(triangles);
    expect(corners(meshes[0] ?? ({ triangles: [] } as unknown as TriMesh)).flat(2).every(Number.isFinite)).toBe(true);
    expect(report).toEqual({ leftOut, nothing });
  });
});
