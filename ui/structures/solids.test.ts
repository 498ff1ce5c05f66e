import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { Vec3 } from '../geometry/vec3';
import { createMaterial, materialWithTexture } from '../mesh/material';
import { vertexPosition, type TriMesh } from '../mesh/trimesh';
import { closedVolume } from './testing/closed-mesh';
import {
  buildBox,
  buildCenteredBox,
  buildCone,
  buildCylinder,
  buildCylinderAlongY,
  buildDodecahedron,
  buildEgg,
  buildHorizontalExtrusion,
  buildIcosahedron,
  buildPyramid,
  buildSphere,
  buildTorus,
  extrudeOutline,
} from './solids';

const MAT = createMaterial(new Color(0.5, 0.5, 0.5, 1));
const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);

/** The first moment of a profile polygon about the axis (x the radius). */
function moment(points: [number, number][]): number {
  let m = 0;
  for (let i = 0; i < points.length; i++) {
    const [x0, y0] = points[i],
      [x1, y1] = points[(i + 1) % points.length];
    m += ((x0 + x1) * (x0 * y1 - x1 * y0)) / 6;
  }
  return m;
}
/** Volume of a profile revolved in n flat segments. */
const revolved = (points: [number, number][], n: number): number =>
  n * Math.sin((2 * Math.PI) / n) * moment(points);

describe('basic solids are closed, outward and of their closed-form volume', () => {
  const sphereProfile = (r: number, s: number): [number, number][] => {
    const p: [number, number][] = [[0, -r]];
    for (let k = 1; k < s; k++)
      p.push([r * Math.sin((k * Math.PI) / s), -r * Math.cos((k * Math.PI) / s)]);
    p.push([0, r]);
    return p;
  };
  const eggProfile = (h: number, r: number): [number, number][] => {
    const e = (k: number): number =>
      (3 * Math.sqrt(Math.max(0, 16 - k * k))) / Math.sqrt(2 * k + 17);
    const p: [number, number][] = [[0, 0]];
    for (let j = 1; j < 64; j++) p.push([(e(-4 + (8 * j) / 64) / 3) * r, (j / 64) * h]);
    p.push([0, h]);
    return p;
  };
  const n16 = (a: number): number => 16 * Math.sin((2 * Math.PI) / 16) * a;
  const table: [string, () => TriMesh, number][] = [
    ['box', () => buildBox(10, 20, 30, MAT), 6000],
    ['centred box', () => buildCenteredBox(2, 4, 6, MAT, 5, 5, 5), 48],
    ['cylinder', () => buildCylinder(3, 10, 16, MAT, v(1, 2, 3)), n16((9 * 10) / 2)],
    [
      'cylinder along y',
      () => buildCylinderAlongY(3, 10, 12, MAT),
      revolved(
        [
          [0, 0],
          [3, 0],
          [3, 10],
          [0, 10],
        ],
        12,
      ),
    ],
    ['frustum', () => buildCone(4, 6, 2, 16, MAT), n16((6 * (16 + 8 + 4)) / 6)],
    ['cone apex up', () => buildCone(4, 6, 0, 16, MAT), n16((6 * 16) / 6)],
    ['cone apex down', () => buildCone(0, 6, 4, 0, MAT), n16((6 * 16) / 6)],
    ['sphere', () => buildSphere(5, 10, MAT), revolved(sphereProfile(5, 10), 10)],
    ['sphere of 2 segments uses 3', () => buildSphere(5, 2, MAT), revolved(sphereProfile(5, 3), 3)],
    [
      'textured sphere',
      () => buildSphere(5, 8, materialWithTexture(MAT, 'tile')),
      revolved(sphereProfile(5, 8), 8),
    ],
    [
      'torus',
      () => buildTorus(1, 5, 8, 12, MAT),
      12 * Math.sin((2 * Math.PI) / 12) * 5 * 4 * Math.sin((2 * Math.PI) / 8),
    ],
    ['egg', () => buildEgg(80, 30, 12, MAT), revolved(eggProfile(80, 30), 12)],
    ['pyramid', () => buildPyramid(30, 20, 0, 0, 12, MAT), (30 * 20 * 12) / 3],
    [
      'wedge along y',
      () => buildPyramid(30, 20, 0, 20, 12, MAT),
      (12 / 6) * (600 + 4 * 15 * 20 + 0),
    ],
    ['wedge along x', () => buildPyramid(30, 20, 10, 0, 12, MAT), (12 / 6) * (600 + 4 * 20 * 10)],
    [
      'frustum pyramid',
      () => buildPyramid(30, 20, 10, 8, 12, MAT),
      (12 / 6) * (600 + 4 * 20 * 14 + 80),
    ],
    ['icosahedron', () => buildIcosahedron(10, MAT), ((5 * (3 + Math.sqrt(5))) / 12) * 1000],
    ['dodecahedron', () => buildDodecahedron(10, MAT), ((15 + 7 * Math.sqrt(5)) / 4) * 1000],
    [
      'outline with a hole',
      () =>
        extrudeOutline(
          [v(0, 0, 0), v(10, 0, 0), v(10, 10, 0), v(0, 10, 0)],
          [
            [v(2, 2, 0), v(2, 5, 0), v(5, 5, 0), v(5, 2, 0)],
            [v(0, 0, 0), v(1, 1, 0)],
          ],
          4,
          MAT,
        ),
      (100 - 9) * 4,
    ],
    [
      'slanted extrusion',
      () =>
        extrudeOutline(
          [v(0, 0, 0), v(10, 0, 0), v(10, 10, 0), v(0, 10, 0)],
          [],
          4,
          MAT,
          v(1, 0, 1),
        ),
      100 * 4 * Math.SQRT1_2,
    ],
    [
      'vertical outline',
      () => extrudeOutline([v(0, 0, 0), v(0, 0, 5), v(0, 5, 5), v(0, 5, 0)], [], 2, MAT),
      50,
    ],
    [
      'clockwise horizontal extrusion',
      () =>
        buildHorizontalExtrusion(
          [
            { x: 0, y: 0 },
            { x: 0, y: 10 },
            { x: 10, y: 10 },
            { x: 10, y: 0 },
          ],
          3,
          MAT,
        ),
      300,
    ],
  ];
  it.each(table)('%s', (_name, build, expected) => {
    const mesh = build();
    expect(mesh.triangles.length).toBeGreaterThan(0);
    expect(closedVolume(mesh)).toBeCloseTo(expected, 6);
  });
});

describe('basic solid edge cases', () => {
  it('degenerate inputs build nothing or a base only', () => {
    expect(buildCone(0, 10, 0, 16, MAT).isEmpty()).toBe(true);
    expect(buildCone(-1, 10, -2, 16, MAT).isEmpty()).toBe(true);
    const base = buildPyramid(1000, 600, 0, 0, 0, MAT);
    expect(base.triangles.length).toBe(2);
    expect(base.bounds().higher).toEqual(v(1000, 600, 0));
    expect(buildPyramid(0, 600, 0, 0, 10, MAT).isEmpty()).toBe(true);
    // a clockwise square against +z extrudes nothing
    const cw = [v(0, 0, 0), v(0, 10, 0), v(10, 10, 0), v(10, 0, 0)];
    expect(extrudeOutline(cw, [], 5, MAT, v(0, 0, 1)).isEmpty()).toBe(true);
    expect(extrudeOutline([v(0, 0, 0), v(1, 0, 0), v(2, 0, 0)], [], 5, MAT).isEmpty()).toBe(true);
  });

  it('the cone with bottom radius 0 has its apex at the bottom', () => {
    const mesh = buildCone(0, 10, 4, 8, MAT);
    let bottom = 0;
    for (let i = 0; i < mesh.vertexCount(); i++) {
      const p = vertexPosition(mesh, i);
      if (p.z === 0) (expect(Math.hypot(p.x, p.y)).toBeLessThan(1e-9), bottom++);
    }
    expect(bottom).toBeGreaterThan(0);
  });

  it('the dodecahedron of edge 10 has 12 pentagons with every edge 10 long', () => {
    const mesh = buildDodecahedron(10, MAT);
    expect(mesh.triangles.length).toBe(36);
    expect(mesh.vertexCount()).toBe(60);
    for (let f = 0; f < 12; f++) {
      const ring = [0, 1, 2, 3, 4].map((k) => vertexPosition(mesh, 5 * f + k));
      for (let k = 0; k < 5; k++) expect(ring[k].distance(ring[(k + 1) % 5])).toBeCloseTo(10, 9);
    }
  });

  it('the egg is widest, at its full radius, at 3/8 of its height', () => {
    const mesh = buildEgg(80, 30, 16, MAT);
    let widest = 0,
      at = 0;
    for (let i = 0; i < mesh.vertexCount(); i++) {
      const p = vertexPosition(mesh, i);
      const r = Math.hypot(p.x, p.y);
      if (r > widest + 1e-9) ((widest = r), (at = p.z));
    }
    expect(widest).toBeCloseTo(30, 9);
    expect(at).toBeCloseTo(30, 9);
    const nearTop = [...Array(mesh.vertexCount()).keys()]
      .map((i) => vertexPosition(mesh, i))
      .filter((p) => Math.abs(p.z - 70) < 1e-9);
    expect(Math.max(...nearTop.map((p) => Math.hypot(p.x, p.y)))).toBeLessThan(30);
  });

  it('outward normals on the box faces and texture coordinates on textured polyhedra', () => {
    const box = buildBox(1, 2, 3, materialWithTexture(MAT, 'wood'));
    for (const t of box.triangles) {
      const r = box.vertices![t.a];
      const c = new Vec3(0.5, 1, 1.5);
      expect(r.normal!.dot(r.position.sub(c))).toBeGreaterThan(0);
      expect(r.uv).toBeDefined();
    }
    const ico = buildIcosahedron(10, materialWithTexture(MAT, 'wood'));
    expect(ico.vertices!.every((r) => r.uv !== undefined)).toBe(true);
  });
});
