import { describe, expect, it } from 'vitest';

import { Color } from '../geometry/color';
import { matrix4Scaling, matrix4Translation } from '../geometry/matrix';
import { triangleNormal } from '../geometry/triangle3';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Dot } from '../geometry/vec3';
import { Material, createMaterial, libraryMaterial } from './material';
import {
  TriMesh,
  addMaterialQuad,
  addQuad,
  appendMesh,
  currentMaterialOf,
  mergeMaterialTables,
  mergeMeshes,
  quadUvs,
  setMeshMaterial,
  splitByMaterial,
  triangleMaterial,
  triangleOf,
  uniqueMaterial,
} from './trimesh';

const red = createMaterial(new Color(1, 0, 0, 1));
const blue = createMaterial(new Color(0, 0, 1, 1));

/** A closed tetrahedron with outward faces. */
function tetra(single: boolean, material?: Material): TriMesh {
  const m = new TriMesh(single);
  if (material) setMeshMaterial(m, material);
  const p = [new Vec3(0, 0, 0), new Vec3(1, 0, 0), new Vec3(0, 1, 0), new Vec3(0, 0, 1)];
  const centre = new Vec3(0.25, 0.25, 0.25);
  for (const q of p) {
    const d = q.sub(centre);
    m.addVertex(q, undefined, d.normalize());
  }
  for (const [a, b, c] of [
    [0, 2, 1],
    [0, 1, 3],
    [0, 3, 2],
    [1, 2, 3],
  ])
    m.addTriangle(a, b, c);
  return m;
}

describe('appendMesh modes', () => {
  it.each([
    ['equal materials stay single-material', red, red, true, 1],
    ['different materials turn into vertex records with both', red, blue, false, 2],
  ])('%s', (_, a, b, single, tableSize) => {
    const target = tetra(true, a);
    appendMesh(target, tetra(true, b), matrix4Translation(5, 0, 0));
    expect(target.isSingleMaterial()).toBe(single);
    expect(target.materials.materials.length).toBe(tableSize);
    expect(target.triangles.length).toBe(8);
    expect(target.vertexCount()).toBe(8);
    expect(target.bounds().higher.x).toBe(6);
    expect(triangleOf(target, target.triangles[7]).a.x).toBe(6);
    if (!single) expect(triangleMaterial(target, target.triangles[7])).toBe(1);
  });

  it('an empty single-material target adopts the source material', () => {
    const target = new TriMesh(true);
    appendMesh(target, tetra(true, blue));
    expect(target.isSingleMaterial()).toBe(true);
    expect(currentMaterialOf(target)!.equals(blue)).toBe(true);
  });

  it('merging single-material meshes gives vertex records; a missing source changes nothing', () => {
    const merged = mergeMeshes([tetra(true, red), null, new TriMesh(true), tetra(true, red)]);
    expect(merged.isSingleMaterial()).toBe(false);
    expect(merged.vertices!.length).toBe(8);
    expect(merged.materials.materials.length).toBe(1);
    expect(appendMesh(merged, undefined).triangles.length).toBe(8);
  });
});

describe('appending a transformed copy', () => {
  /** Positions and triangles exactly, -0 and all. */
  const contents = (m: TriMesh) => ({
    positions: m.positions?.map((p) => [p.x, p.y, p.z]),
    vertices: m.vertices,
    triangles: m.triangles.map((t) => [t.a, t.b, t.c]),
    material: currentMaterialOf(m),
    single: m.isSingleMaterial(),
  });
  it.each([
    ['a translation', matrix4Translation(5, -0, 2)],
    ['a mirror', matrix4Scaling(new Vec3(-1, 2, 1))],
  ])('into an empty single-material mesh under %s: what the point by point copy gives, sharing nothing with the source', (_, matrix) => {
    const source = tetra(true, blue);
    const target = appendMesh(new TriMesh(true), source, matrix);
    const expected = new TriMesh(true);
    setMeshMaterial(expected, blue);
    const moved = source.transformed(matrix);
    for (const p of moved.positions!) expected.addVertex(p);
    for (const t of moved.triangles) expected.addTriangle(t.a, t.b, t.c);
    expect(contents(target)).toEqual(contents(expected));
    expect(target.positions!.some((p) => source.positions!.includes(p))).toBe(false);
    expect(target.triangles.some((t) => source.triangles.includes(t))).toBe(false);
    // A later append adds to the lists taken over.
    appendMesh(target, source, matrix);
    expect([target.vertexCount(), target.triangles.length, target.triangles[4].a]).toEqual([8, 8, 4]);
  });
});

describe('transformed', () => {
  it('a mirroring matrix reverses the winding and keeps faces and normals outward', () => {
    const m = tetra(false, red);
    const mirrored = m.transformed(matrix4Scaling(new Vec3(-1, 2, 1)));
    expect(mirrored.triangles[0]).toEqual({ a: 0, b: 1, c: 2 });
    const centre = new Vec3(-0.25, 0.5, 0.25);
    for (const t of mirrored.triangles) {
      const tri = triangleOf(mirrored, t);
      const n = triangleNormal(tri.a, tri.b, tri.c)!;
      expect(vec3Dot(n, tri.a.sub(centre))).toBeGreaterThan(0);
      for (const i of [t.a, t.b, t.c]) {
        const vn = mirrored.vertices![i].normal!;
        expect(vn.length()).toBeCloseTo(1, 12);
        expect(vec3Dot(vn, mirrored.vertices![i].position.sub(centre))).toBeGreaterThan(0);
      }
    }
    // The source is untouched.
    expect(m.triangles[0]).toEqual({ a: 0, b: 2, c: 1 });
  });

  it('bounds are cached and dropped by changes', () => {
    const m = tetra(true);
    expect(m.bounds().higher.z).toBe(1);
    m.addVertex(new Vec3(0, 0, 7));
    expect(m.bounds().higher.z).toBe(7);
    expect(m.clone().bounds().higher.z).toBe(7);
  });
});

describe('materials of triangles', () => {
  it.each([
    [[1, 2, 2], 2],
    [[1, 2, 3], 1],
    [[2, 2, 1], 2],
  ])('triangleMaterial of %j is %i', (mats, expected) => {
    const m = new TriMesh();
    for (let i = 0; i < 4; i++) m.materials.intern(createMaterial(new Color(i / 4, 0, 0, 1)));
    mats.forEach((k) => m.addVertex(new Vec3(k, 0, 0), k));
    m.addTriangle(0, 1, 2);
    expect(triangleMaterial(m, m.triangles[0])).toBe(expected);
  });

  it('a "none" material takes the other side\'s unique material', () => {
    const a = tetra(false, libraryMaterial('none')!);
    const b = tetra(false, blue);
    const merged = mergeMaterialTables(a, b);
    expect(merged.materials.materials.length).toBe(1);
    expect(merged.materials.materials[0].equals(blue)).toBe(true);
    expect(merged.mapA).toEqual([0]);
    expect(merged.mapB).toEqual([0]);
    // Two distinct materials on the other side leave no unique one: the default takes its place.
    const two = tetra(false, red);
    appendMesh(two, tetra(false, blue));
    expect(uniqueMaterial(two).id).toBe('paper_white');
  });

  it('splitByMaterial groups triangles in order of first use and copies only used vertices', () => {
    const m = tetra(false, red);
    appendMesh(m, tetra(false, blue), matrix4Translation(3, 0, 0));
    appendMesh(m, tetra(false, red), matrix4Translation(6, 0, 0));
    const parts = splitByMaterial(m);
    expect(parts.map((p) => p.triangles.length)).toEqual([8, 4]);
    expect(parts.map((p) => p.vertices!.length)).toEqual([8, 4]);
    expect(parts[1].materials.materials[0].equals(blue)).toBe(true);
    expect(parts[1].vertices![0].position.x).toBe(3);
    expect(splitByMaterial(new TriMesh())).toEqual([]);
  });
});

describe('quads', () => {
  const p = [
    new Vec3(1000, 0, 0),
    new Vec3(1000, 0, 500),
    new Vec3(3000, 0, 500),
    new Vec3(3000, 0, 0),
  ];

  it('repeating textures take metres from the absolute position; others span the quad', () => {
    const brick = libraryMaterial('brick_red')!;
    expect(quadUvs(p[0], p[1], p[2], p[3], brick).map((v) => [v.x, v.y])).toEqual([
      [1, 0],
      [1, 0.5],
      [3, 0.5],
      [3, 0],
    ]);
    const stretched = brick.clone();
    stretched.repeat = false;
    expect(quadUvs(p[0], p[1], p[2], p[3], stretched)).toEqual([
      new Vec2(0, 0),
      new Vec2(0, 1),
      new Vec2(1, 1),
      new Vec2(1, 0),
    ]);
  });

  it('addQuad gives normals and, for textured materials, coordinates; addMaterialQuad never normals', () => {
    const m = new TriMesh();
    addQuad(m, p[0], p[1], p[2], p[3], libraryMaterial('oak')!);
    expect(m.vertices![0].normal).toEqual(new Vec3(0, 1, 0));
    expect(m.vertices![2].uv).toBeDefined();
    addQuad(m, p[0], p[1], p[2], p[3], red);
    expect(m.vertices![4].uv).toBeUndefined();
    addMaterialQuad(m, p[0], p[1], p[2], p[3], blue);
    expect(m.vertices![8].normal).toBeUndefined();
    expect(m.vertices![8].uv).toEqual(new Vec2(0, 0));
    expect(m.materials.materials.length).toBe(3);
    const single = new TriMesh(true);
    addMaterialQuad(single, p[0], p[1], p[2], p[3], libraryMaterial('oak')!);
    expect(currentMaterialOf(single)!.texture).toBeUndefined();
  });
});
