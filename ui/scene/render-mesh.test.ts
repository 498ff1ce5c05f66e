import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import {
  matrix4Multiply,
  matrix4RotationZ,
  matrix4Scaling,
  matrix4Translation,
} from '../geometry/matrix';
import { Plane } from '../geometry/plane';
import { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import {
  RenderMesh,
  addColoredQuad,
  addLathe,
  addTexturedQuad,
  renderVertexPosition,
  setVertexColor,
  setVertexTexture,
  stitchRings,
  vertexColor,
  vertexTexture,
} from './render-mesh';
import {
  ArrowObject,
  DerivedMeshCache,
  GridLines,
  Instance,
  RenderGroup,
  SphereObject,
  derivedLook,
  edgeLines,
  featureEdgeTest,
} from './scene-object';

const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);

/** A grid of n x n quads in the z = 0 plane, 2 n² triangles. */
function gridMesh(n: number, cell = 1): RenderMesh {
  const m = new RenderMesh();
  for (let i = 0; i < n; i++)
    for (let j = 0; j < n; j++)
      addColoredQuad(
        m,
        v(i * cell, j * cell, 0),
        v((i + 1) * cell, j * cell, 0),
        v((i + 1) * cell, (j + 1) * cell, 0),
        v(i * cell, (j + 1) * cell, 0),
      );
  return m;
}

describe('RenderMesh', () => {
  it('throws the documented texts', () => {
    const lines = new RenderMesh(1);
    lines.addVertex(v(0, 0, 0));
    const tris = new RenderMesh();
    const cases: [() => void, string][] = [
      [() => lines.addLine(7, 0), 'a is an illegal vertex 7'],
      [() => lines.addLine(0, -1), 'b is an illegal vertex -1'],
      [() => tris.addLine(0, 0), 'line not supported with 0'],
      [
        () => addTexturedQuad(tris, v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0), null, 't'),
        'texture added to non-texture mesh',
      ],
      [() => stitchRings(tris, [0], [0, 1]), 'Vertex lists must be the same size'],
    ];
    for (const [f, text] of cases) expect(f).toThrow(text);
  });

  it('addTriangle: three lines on a line mesh; face normals only for unset corners; (1,0,0) for slivers', () => {
    const lines = new RenderMesh(1);
    for (let i = 0; i < 3; i++) lines.addVertex(v(i, 0, 0));
    lines.addTriangle(0, 1, 2);
    expect(lines.indices).toEqual([0, 1, 1, 2, 2, 0]);
    const m = new RenderMesh();
    m.addVertex(v(0, 0, 0), v(0, 1, 0));
    m.addVertex(v(1, 0, 0));
    m.addVertex(v(0, 1, 0));
    m.addTriangle(0, 1, 2);
    expect(m.vertexNormal(0)).toEqual(v(0, 1, 0));
    expect(m.vertexNormal(1)).toEqual(v(0, 0, 1));
    const s = new RenderMesh();
    for (let i = 0; i < 3; i++) s.addVertex(v(i, 0, 0));
    s.addTriangle(0, 1, 2);
    expect(s.vertexNormal(2)).toEqual(v(1, 0, 0));
    expect(s.metalness.array[0]).toBe(0.5);
    expect(s.roughness.array[0]).toBe(0.5);
    expect(s.emission.array[0]).toBe(0);
  });

  it('grows its arrays by doubling from 32 floats, made on the first vertex', () => {
    const m = new RenderMesh();
    expect(m.positions.array.length).toBe(0);
    m.addVertex(v(0, 0, 0));
    expect(m.positions.array.length).toBe(32);
    for (let i = 1; i < 11; i++) m.addVertex(v(i, 0, 0));
    expect(m.positions.array.length).toBe(64);
    expect(renderVertexPosition(m, 10)).toEqual(v(10, 0, 0));
  });

  it('keeps each buffer apart where a clone or a reserved mesh shares one storage among them', () => {
    const fill = (m: RenderMesh, from: number, to: number) => {
      for (let i = from; i < to; i++) {
        const k = m.addVertex(v(i, 2 * i, 3 * i), v(0, 0, 1));
        setVertexColor(m, k, new Color(i / 100, 0.5, 0.25, 1));
      }
    };
    const reserved = new RenderMesh(0, 1);
    reserved.reserveVertices(5);
    const plain = new RenderMesh(0, 1);
    for (const m of [reserved, plain]) fill(m, 0, 5);
    const copy = plain.clone();
    // Growing the positions past their part must not write into the normals or colours beside them.
    for (const m of [reserved, copy]) fill(m, 5, 40);
    fill(plain, 5, 40);
    for (const m of [reserved, copy]) {
      for (const key of ['positions', 'normals', 'colors', 'metalness', 'roughness', 'emission', 'uvs'] as const)
        expect(Array.from(m[key]!.view()), key).toEqual(Array.from(plain[key]!.view()));
    }
  });

  it('clone with a non-uniform scale renormalises normals and carries the material space', () => {
    const m = new RenderMesh();
    m.addVertex(v(1, 1, 0), v(Math.SQRT1_2, Math.SQRT1_2, 0));
    m.addVertex(v(0, 0, 0), v(0, 0, 0));
    m.materialSpace = matrix4Translation(-5, 0, 0);
    const c = m.clone(matrix4Scaling(v(2, 1, 1)));
    expect(renderVertexPosition(c, 0)).toEqual(v(2, 1, 0));
    const n = c.vertexNormal(0)!;
    expect(n.x).toBeCloseTo(1 / Math.sqrt(5), 6);
    expect(n.y).toBeCloseTo(2 / Math.sqrt(5), 6);
    expect(c.vertexNormal(1)).toEqual(v(0, 0, 0));
    // material space maps the new positions back into the material's own space
    const p = c.materialSpace!.rows;
    expect(p[0][0] * 2 + p[0][3]).toBeCloseTo(1 - 5, 12);
    expect(m.vertexNormal(0)!.x).toBeCloseTo(Math.SQRT1_2, 6);
  });

  it('append shifts indices and colours every vertex', () => {
    const a = new RenderMesh();
    a.addTriangleAt(v(0, 0, 0), v(1, 0, 0), v(0, 1, 0));
    const b = new RenderMesh();
    b.addTriangleAt(v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), new Color(1, 0, 0, 1));
    a.append(b, matrix4Translation(0, 0, 5));
    expect(a.indices).toEqual([0, 1, 2, 3, 4, 5]);
    expect(a.coloredCount).toBe(6);
    expect(vertexColor(a, 0).r).toBeCloseTo(0.8, 6);
    expect(vertexColor(a, 4)).toEqual(new Color(1, 0, 0, 1));
    expect(renderVertexPosition(a, 3).z).toBe(5);
  });

  it('vertex helpers: colours, textures and quads', () => {
    const m = new RenderMesh(0, 1);
    addTexturedQuad(
      m,
      v(0, 0, 0),
      v(0, 1, 0),
      v(1, 1, 0),
      v(1, 0, 0),
      new Color(0, 0, 1, 1),
      'brick',
    );
    expect(m.indices).toEqual([0, 1, 3, 1, 2, 3]);
    expect(vertexTexture(m, 2)).toEqual({
      id: 'brick',
      uv: expect.objectContaining({ x: 1, y: 1 }),
    });
    expect(m.vertexNormal(0)!.z).toBe(-1);
    const c = new RenderMesh();
    c.addVertex(v(0, 0, 0));
    c.addVertex(v(0, 0, 0));
    setVertexColor(c, 1, new Color(0, 1, 0, 1));
    expect(c.coloredCount).toBe(2);
    expect(vertexTexture(c, 0)).toBeNull();
    setVertexTexture(c, 0, 'x', 0, 0);
  });

  it('a lathe whose profile starts on the axis makes a fan of single triangles at that pole', () => {
    const m = new RenderMesh();
    // a cone: apex on the axis, then a rim point
    addLathe(m, matrix4Translation(0, 0, 0), [v(0, 0, 2), v(1, 0, 0)], v(0, 0, 1), 8, null, false);
    expect(m.vertexCount).toBe(16);
    expect(m.indices.length).toBe(8 * 3);
    // closed sphere from the sphere object: every edge shared by two triangles
    const s = new SphereObject(v(0, 0, 0), 2, new Color(1, 1, 1, 1), 12);
    const mesh = s.renderMeshes()[0];
    const p = (i: number): string =>
      [0, 1, 2].map((k) => Math.round(mesh.positions.array[3 * i + k] * 1e5)).join(',');
    const count = new Map<string, number>();
    for (let o = 0; o < mesh.indices.length; o += 3)
      for (let k = 0; k < 3; k++) {
        const a = p(mesh.indices[o + k]),
          b = p(mesh.indices[o + ((k + 1) % 3)]);
        const key = a < b ? a + '|' + b : b + '|' + a;
        count.set(key, (count.get(key) ?? 0) + 1);
      }
    expect([...count.values()].every((c) => c === 2)).toBe(true);
  });
});

describe('scene objects', () => {
  it('picks the nearest triangle and reports detail', () => {
    const m = new RenderMesh();
    m.addTriangleAt(v(-1, -1, 0), v(1, -1, 0), v(0, 1, 0), new Color(1, 0, 0, 1));
    m.addTriangleAt(v(-1, -1, 2), v(1, -1, 2), v(0, 1, 2), new Color(0, 1, 0, 1));
    m.program = 'water';
    const g = new RenderGroup([m]);
    const hit = g.pick(new Ray3(v(0, 0, 10), v(0, 0, -1)), true)!;
    expect(hit.point.z).toBe(2);
    expect(hit.color).toEqual(new Color(0, 1, 0, 1));
    expect(hit.normal).toEqual(v(0, 0, 1));
    expect(hit.program).toBe('water');
    const plain = g.pick(new Ray3(v(0, 0, 10), v(0, 0, -1)))!;
    expect(plain.normal).toBeNull();
    expect(plain.color.a).toBe(0);
    expect(g.pick(new Ray3(v(5, 5, 10), v(0, 0, -1)))).toBeNull();
  });

  it('pick modes: pickOnly only in mode 2; noShadow skipped in mode 1; lines never hit', () => {
    const tri = (z: number): RenderMesh => {
      const m = new RenderMesh();
      m.addTriangleAt(v(-1, -1, z), v(1, -1, z), v(0, 1, z));
      return m;
    };
    const only = tri(3);
    only.pickOnly = true;
    const noShadow = tri(2);
    noShadow.noShadow = true;
    const lines = new RenderMesh(1);
    lines.addVertex(v(0, 0, 4));
    lines.addVertex(v(0, 0, 5));
    lines.addLine(0, 1);
    const g = new RenderGroup([tri(0), only, noShadow, lines]);
    const ray = new Ray3(v(0, 0, 10), v(0, 0, -1));
    expect(g.pick(ray, false, 0)!.point.z).toBe(2);
    expect(g.pick(ray, false, 1)!.point.z).toBe(0);
    expect(g.pick(ray, false, 2)!.point.z).toBe(3);
  });

  it('builds the triangle hierarchy on the ninth pick, only from 256 triangles; changes drop it', () => {
    const big = new RenderGroup([gridMesh(12)]); // 288 triangles
    const ray = new Ray3(v(0.3, 0.3, 5), v(0, 0, -1));
    for (let i = 0; i < 8; i++) big.pick(ray);
    expect(big.hasBvh()).toBe(false);
    const hit = big.pick(ray, true)!;
    expect(big.hasBvh()).toBe(true);
    expect(hit.point.x).toBeCloseTo(0.3, 6);
    expect(big.pick(new Ray3(v(11.5, 11.5, 5), v(0, 0, -1)))!.point.y).toBeCloseTo(11.5, 6);
    big.transform(matrix4Translation(0, 0, 1));
    expect(big.hasBvh()).toBe(false);
    const m255 = gridMesh(11);
    for (let i = 0; i < 13; i++)
      m255.addTriangleAt(v(20 + i, 0, 0), v(21 + i, 0, 0), v(20 + i, 1, 0));
    const g255 = new RenderGroup([m255]);
    expect(m255.triangleCount).toBe(255);
    for (let i = 0; i < 20; i++) g255.pick(ray);
    expect(g255.hasBvh()).toBe(false);
  });

  it('instances pick through their transform and report world normals', () => {
    const m = new RenderMesh();
    m.addTriangleAt(v(-1, -1, 0), v(1, -1, 0), v(0, 1, 0));
    const inst = new Instance(
      new RenderGroup([m]),
      matrix4Multiply(matrix4Translation(10, 0, 0), matrix4Scaling(v(1, 1, 3))),
    );
    expect(inst.bounds().lower.x).toBe(9);
    const hit = inst.pick(new Ray3(v(10, 0, 5), v(0, 0, -1)), true)!;
    expect(hit.point.x).toBeCloseTo(10, 9);
    expect(hit.point.z).toBeCloseTo(0, 9);
    expect(hit.normal!.z).toBeCloseTo(1, 9);
    expect(inst.pick(new Ray3(v(0, 0, 5), v(0, 0, -1)))).toBeNull();
    expect(inst.renderMeshes()[0].positions.array[0]).toBe(9);
  });

  it('spheres pick analytically; arrows never', () => {
    const s = new SphereObject(v(0, 0, 0), 1, new Color(0, 0, 1, 0.5));
    const hit = s.pick(new Ray3(v(0, 0, 5), v(0, 0, -2)), true)!;
    expect(hit.point.z).toBeCloseTo(1, 12);
    expect(hit.normal!.z).toBeCloseTo(1, 12);
    expect(s.pick(new Ray3(v(0, 0, 0), v(1, 0, 0)))!.point.x).toBeCloseTo(1, 12);
    expect(s.pick(new Ray3(v(0, 0, 5), v(0, 0, 1)))).toBeNull();
    expect(s.renderMeshes()[0].transparent).toBe(true);
    s.setEmission(2);
    const mesh = s.renderMeshes()[0];
    expect([mesh.metalness.array[3], mesh.roughness.array[3], mesh.emission.array[3]]).toEqual([
      0, 1, 2,
    ]);
    const a = new ArrowObject(matrix4Translation(0, 0, 0));
    expect(a.bounds().higher.x).toBeCloseTo(3, 6);
    expect(a.pick()).toBeNull();
  });

  it('grid lines: 22 light grey lines of 100 units', () => {
    const g = GridLines(new Plane(v(0, 0, 1), 0), v(3, 4, 7));
    const m = g.meshes[0];
    expect(m.indices.length).toBe(44);
    expect(g.bounds().lower).toEqual(v(-47, -46, 0));
    expect(g.bounds().higher).toEqual(v(53, 54, 0));
    expect(vertexColor(m, 0).g).toBeCloseTo(0.8, 6);
  });
});

describe('derived looks', () => {
  it('faint and x-ray colours', () => {
    const m = new RenderMesh();
    m.addTriangleAt(v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), new Color(1, 0, 0, 1));
    const g = new RenderGroup([m], 'owner');
    const faint = derivedLook(g, 'faint');
    expect(faint.owner).toBe('owner');
    const c = vertexColor(faint.renderMeshes()[0], 0);
    expect([c.r, c.g, c.b, c.a].map((x) => Math.round(x * 1e6) / 1e6)).toEqual([1, 0.7, 0.7, 1]);
    const x = derivedLook(g, 'xray').renderMeshes()[0];
    expect(vertexColor(x, 0).a).toBe(0.25);
    expect(x.transparent).toBe(true);
    expect(derivedLook(g, 'normal')).toBe(g);
  });

  it('feature edges: none between coplanar neighbours, one at a 45 degree fold', () => {
    const flat = new RenderMesh();
    addColoredQuad(flat, v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0));
    addColoredQuad(flat, v(1, 0, 0), v(2, 0, 0), v(2, 1, 0), v(1, 1, 0));
    const count = (m: RenderMesh): number =>
      (edgeLines(m, featureEdgeTest)?.indices.length ?? 0) / 2;
    // the outline of the 2 x 1 strip: 6 edges, no inner diagonal or shared edge
    expect(count(flat)).toBe(6);
    const folded = new RenderMesh();
    addColoredQuad(folded, v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0));
    const s = Math.SQRT1_2;
    addColoredQuad(folded, v(1, 0, 0), v(1 + s, 0, s), v(1 + s, 1, s), v(1, 1, 0));
    expect(count(folded)).toBe(7);
    expect((edgeLines(flat, () => true)?.indices.length ?? 0) / 2).toBe(9);
    expect(edgeLines(flat, () => false)).toBeNull();
  });

  it('DerivedMeshCache returns the same object, moved by the difference after the group moved', () => {
    const m = new RenderMesh();
    m.addTriangleAt(v(0, 0, 0), v(1, 0, 0), v(0, 1, 0));
    const g = new RenderGroup([m]);
    const cache = new DerivedMeshCache();
    let builds = 0;
    const build = (): RenderGroup => {
      builds++;
      return derivedLook(g, 'faint') as RenderGroup;
    };
    const first = cache.get(g, 'faint', build);
    expect(cache.get(g, 'faint', build)).toBe(first);
    g.transform(matrix4Translation(5, 0, 0));
    const moved = cache.get(g, 'faint', build);
    expect(moved).toBe(first);
    expect(builds).toBe(1);
    expect(moved.bounds().lower.x).toBe(5);
    g.transform(matrix4RotationZ(Math.PI / 2));
    const turned = cache.get(g, 'faint', build);
    expect(turned.bounds().lower.x).toBeCloseTo(-1, 6);
    expect(turned.bounds().lower.y).toBeCloseTo(5, 6);
    g.add(new RenderMesh());
    cache.get(g, 'faint', build);
    expect(builds).toBe(2);
    cache.get(g, 'mesh', build);
    expect(builds).toBe(3);
  });
});
