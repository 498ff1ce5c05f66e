import { describe, expect, it } from 'vitest';

import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Dot } from '../geometry/vec3';
import { libraryMaterial } from '../mesh/material';
import { TriMesh, rawVec3 } from '../mesh/trimesh';
import { editableFrom, editableToMesh, directedEdgeKey, edgeKey, weldedEditableIntoMesh } from './editable-mesh';
import { InsideTest } from './inside-test';
import { box, meshOf, recordBox, type Triple } from './testing/meshes';

describe('editable mesh', () => {
  it('welds corners closer than the weld distance onto the first one, and keeps farther ones apart', () => {
    // A long strip of two triangles (diagonal about 100), plus a corner offset from (0, 0, 0).
    for (const [offset, expected] of [
      [0.5e-6, 1],
      [2e-6, 2],
    ] as const) {
      const m = meshOf(
        [
          [0, 0, 0],
          [100, 0, 0],
          [100, 1, 0],
          [0, 1, 0],
          [offset * 100.005, 0, 0],
        ],
        [
          [0, 1, 2],
          [4, 2, 3],
        ],
      );
      const e = editableFrom(m);
      expect(e.weldDistance()).toBeCloseTo(1e-6 * Math.hypot(100, 1), 15);
      const welded = new Set([e.vertexToWelded[0], e.vertexToWelded[4]]);
      expect(welded.size).toBe(expected);
      if (expected === 1) expect(e.vertexPositionOf(4)).toEqual(new Vec3(0, 0, 0));
    }
  });

  it('caps the weld distance at a twentieth of the mean longest edge', () => {
    const m = meshOf(
      [
        [0, 0, 0],
        [1e-3, 0, 0],
        [0, 1e-3, 0],
        [1e6, 0, 0],
      ],
      [[0, 1, 2]],
    );
    expect(editableFrom(m).weldDistance()).toBeCloseTo(0.05 * Math.SQRT2 * 1e-3, 15);
  });

  it('drops a triangle whose corners collapse onto one place', () => {
    const e = editableFrom(
      meshOf(
        [
          [0, 0, 0],
          [1, 0, 0],
          [0, 0, 0],
        ],
        [[0, 1, 2]],
      ),
    );
    expect(e.liveTriangleCount()).toBe(0);
    expect(editableToMesh(e).triangles).toEqual([]);
  });

  it('keys edges by their welded ends, with the direction in the last bit', () => {
    expect(edgeKey(5, 3)).toBe(3 * 2 ** 27 + 5);
    expect(directedEdgeKey(3, 5)).toBe(2 * edgeKey(3, 5));
    expect(directedEdgeKey(5, 3)).toBe(2 * edgeKey(3, 5) + 1);
  });

  it('splits a triangle at a point on its edge into two that keep its turning', () => {
    for (const single of [true, false]) {
      const m = meshOf(
        [
          [0, 0, 0],
          [2, 0, 0],
          [0, 2, 0],
          [1, 0, 0],
        ],
        [[0, 1, 2]],
      );
      if (!single) m.toVertexRecords();
      const e = editableFrom(m);
      const [b, c] = [e.vertexToWelded[0], e.vertexToWelded[1]];
      const made = e.splitEdgeAt(0, b, c, [e.vertexToWelded[3]]);
      expect(made).toHaveLength(2);
      expect(e.isDeleted(0)).toBe(true);
      for (const t of made) expect(e.triangleNormalOf(t)!.z).toBeCloseTo(1, 12);
      const out = editableToMesh(e);
      expect(out.triangles).toHaveLength(2);
      // Points at the ends or off the edge split nothing.
      expect(e.splitEdgeAt(made[0], b, e.vertexToWelded[3], [b])).toEqual([]);
    }
  });

  it('refuses corners it does not have and attributes a geometric mesh has not', () => {
    const e = editableFrom(box());
    expect(() => e.cornerRecord(0, 7)).toThrow('no such vertex');
    expect(() => e.cornerMaterial(0, 0)).toThrow('no material in geometric mesh');
    expect(() => e.cornerUv(0, 0)).toThrow('no uv in geometric mesh');
    expect(e.cornerNormal(0, 0)!.z).toBeCloseTo(-1, 12);
    expect(e.isClosedFan(0)).toBe(true);
  });

  it('moves a welded vertex onto another and reuses matching records there', () => {
    // Three triangles of one plane around the corner that moves: uvs are
    // carried along, so the records at the kept corner can be reused.
    const m = recordBox([0, 0, 0], [1000, 1000, 1000], libraryMaterial('oak')!, true);
    const e = editableFrom(m);
    const count = e.vertexCount();
    const top = e.liveTriangleIndices().filter((t) => e.triangleNormalOf(t)!.z > 0.5);
    expect(top).toHaveLength(2);
    const [w0, w1] = [e.vertexToWelded[m.triangles[top[0]].a], e.vertexToWelded[m.triangles[top[0]].b]];
    expect(e.mergeWeldedVertex(w0, w0)).toBe(false);
    expect(e.mergeWeldedVertex(w0, w1)).toBe(true);
    expect(e.welded[w1].dead).toBe(true);
    expect(e.welded[w1].triangles.size).toBe(0);
    for (const t of e.welded[w0].triangles) expect(e.weldedCorners(t)).not.toContain(w1);
    expect(e.vertexCount()).toBeGreaterThanOrEqual(count);
  });

  it('collapses a vertex in the middle of a flat edge but not a corner of the shape', () => {
    // A square of four triangles around the midpoint 4 of its bottom edge and the centre 5.
    const square = () =>
      meshOf(
        [
          [0, 0, 0],
          [2, 0, 0],
          [2, 2, 0],
          [0, 2, 0],
          [1, 0, 0],
          [1, 1, 0],
        ],
        [
          [0, 4, 5],
          [4, 1, 5],
          [1, 2, 5],
          [2, 3, 5],
          [3, 0, 5],
        ],
      );
    const e = editableFrom(square());
    const w = (v: number) => e.vertexToWelded[v];
    // The bottom midpoint lies between its two boundary neighbours: it can go.
    expect(e.collapseEdgeChecked(w(0), w(4))).toBe(true);
    expect(e.liveTriangleCount()).toBe(4);
    // A corner of the square cannot.
    const f = editableFrom(square());
    expect(f.collapseEdgeChecked(f.vertexToWelded[5], f.vertexToWelded[1])).toBe(false);
    expect(f.liveTriangleCount()).toBe(5);
  });

  it('gives back a TriMesh of the same mode, without deleted triangles and unused vertices', () => {
    const m = recordBox([0, 0, 0], [1, 1, 1], libraryMaterial('oak')!, true);
    const e = editableFrom(m);
    e.deleteTriangle(0);
    e.deleteTriangle(0);
    expect(e.deletedCount).toBe(1);
    const out = editableToMesh(e);
    expect(out.isSingleMaterial()).toBe(false);
    expect(out.triangles).toHaveLength(11);
    expect(out.vertices).toHaveLength(33);
    expect(out.vertices![0].uv).toBeInstanceOf(Vec2);
    expect(editableToMesh(editableFrom(new TriMesh(true))).isSingleMaterial()).toBe(true);
  });

  it('drops unused vertices in order when compacting, and keeps the lists when every vertex is still used', () => {
    // Two triangles of a square share an edge, a third lies over the square, a fourth stands alone.
    const strip = () =>
      meshOf(
        [
          [0, 0, 0],
          [1, 0, 0],
          [1, 1, 0],
          [0, 1, 0],
          [5, 0, 0],
          [6, 0, 0],
          [5, 1, 0],
        ],
        [
          [0, 1, 2],
          [0, 2, 3],
          [4, 5, 6],
          [0, 1, 3],
        ],
      );
    const corners = (m: TriMesh) =>
      m.triangles.map((t) => [t.a, t.b, t.c].map((v) => [m.positions![v].x, m.positions![v].y, m.positions![v].z]));
    for (const [deleted, vertices] of [
      [[2], 4],
      [[0, 1], 6],
      [[0, 1, 3], 3],
      [[3], 7],
      [[], 7],
    ] as const) {
      const before = strip();
      const e = editableFrom(before);
      for (const t of deleted) e.deleteTriangle(t);
      const out = weldedEditableIntoMesh(e);
      expect(out.positions).toHaveLength(vertices);
      expect(corners(out)).toEqual(corners(before).filter((_, t) => !(deleted as readonly number[]).includes(t)));
      // Kept vertices keep their order.
      const xs = out.positions!.map((p) => p.x + 10 * p.y);
      expect(xs).toEqual(before.positions!.map((p) => p.x + 10 * p.y).filter((x) => xs.includes(x)));
    }
  });

  it('tells whether a moved corner keeps a normal exactly as normalWithMoved and the dot product do', () => {
    const limit = 1 - 5e-11;
    const cases: [string, Triple[], Triple][] = [
      ['moved within the plane', [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0.3, 0.2, 0]],
      ['moved out of the plane', [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 0, 0.01]],
      ['moved by a hair out of the plane', [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 0, 1e-6]],
      ['moved onto another corner', [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [1, 0, 0]],
      ['moved onto the opposite edge', [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0.5, 0.5, 0]],
      ['turned over', [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [2, 2, 0]],
      ['a sliver', [[0, 0, 0], [1e3, 0, 0], [0, 1, 0]], [0, 1e-12, 0]],
      ['far from the origin', [[1e6, 1e6, 1e6], [1e6 + 1, 1e6, 1e6], [1e6, 1e6 + 1, 1e6]], [1e6 + 0.25, 1e6 + 0.25, 1e6]],
      ['huge coordinates', [[0, 0, 0], [1e200, 0, 0], [0, 1e200, 0]], [1e155, 1e200, 0]],
      ['a corner at NaN', [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [NaN, 0, 0]],
    ];
    for (const [name, points, to] of cases) {
      const e = editableFrom(meshOf(points, [[0, 1, 2]]));
      const w = e.vertexToWelded[0];
      const p = rawVec3(...to);
      for (const before of [e.triangleNormalOf(0), new Vec3(0, 0, -1), new Vec3(0.6, 0, 0.8)]) {
        if (!before) continue;
        const after = e.normalWithMoved(0, w, p);
        const expected = after !== null && !(vec3Dot(before, after) < limit);
        expect([name, e.movedNormalWithin(0, w, p, before, limit)]).toEqual([name, expected]);
      }
    }
  });
});

describe('inside test', () => {
  const cube = new InsideTest(editableFrom(box([0, 0, 0], [2, 2, 2])).liveTriangles());

  it('answers a point outside the box at once and the centre after three unanimous rays', () => {
    expect(cube.isInside(new Vec3(3, 1, 1))).toBe(false);
    expect(cube.raysCast).toBe(0);
    expect(cube.isInside(new Vec3(1, 1, 1))).toBe(true);
    expect(cube.raysCast).toBe(3);
  });

  it.each([
    [new Vec3(0.3, 1.7, 0.2), true],
    [new Vec3(1.99, 0.01, 1), true],
    [new Vec3(2.5, 1, 1), false],
    [new Vec3(1, 1, -1e-3), false],
  ])('classifies %s', (p, inside) => {
    expect(cube.isInside(p)).toBe(inside);
  });

  it('counts a doubled surface as outside by parity and as inside by winding', () => {
    const twice = [...editableFrom(box()).liveTriangles(), ...editableFrom(box()).liveTriangles()];
    const p = new Vec3(0.5, 0.4, 0.6);
    expect(new InsideTest(twice, 'parity').isInside(p)).toBe(false);
    expect(new InsideTest(twice, 'winding').isInside(p)).toBe(true);
  });
});
