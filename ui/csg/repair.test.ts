import { describe, expect, it } from 'vitest';

import { Vec3 } from '../geometry/vec3';
import type { TriMesh } from '../mesh/trimesh';
import { classifyMesh } from './analysis';
import { editableFrom, editableToMesh } from './editable-mesh';
import { MeshRepair, meshStructOp } from './repair';
import { box, joined, meshOf, reversed, tJunctionBox, tetra } from './testing/meshes';

const report = (m: TriMesh) => classifyMesh(editableFrom(m));

/** A cube of edge 2 without the faces whose triangle indices (into the box list) are given. */
function cubeWithout(...faces: number[]): TriMesh {
  const m = box([0, 0, 0], [2, 2, 2]);
  m.triangles = m.triangles.filter((_, i) => !faces.includes(i));
  return m;
}

describe('structure operations', () => {
  it('"fillHoles" closes a cube without its top with two triangles', () => {
    const filled = meshStructOp(cubeWithout(2, 3), 'fillHoles');
    expect(filled.triangles).toHaveLength(12);
    const r = report(filled);
    expect(r.watertightClass).toBe('manifold-watertight');
    expect(r.volume).toBeCloseTo(8, 12);
  });

  it('"fillHoles" closes a hole that is far from planar', () => {
    // Top and front missing: the rim is a bent loop of six vertices.
    const filled = meshStructOp(cubeWithout(2, 3, 4, 5), 'fillHoles');
    const r = report(filled);
    expect(r.watertightClass).toBe('manifold-watertight');
    // The pieces that close it with the largest volume follow the missing faces.
    expect(r.volume).toBeCloseTo(8, 12);
  });

  it('"fillHoles" reports its counts and leaves a closed cube as it is', () => {
    const e = editableFrom(box());
    expect(new MeshRepair(e).fillHoles()).toEqual({ degenerateRemoved: 0, seamsWelded: 0, holesFilled: 0, nonManifoldRemoved: 0, thinRemoved: 0 });
    expect(editableToMesh(e).triangles).toHaveLength(12);
  });

  it('"fixWinding" turns an inside-out cube and an inner cube the right way', () => {
    expect(report(meshStructOp(reversed(box()), 'fixWinding')).volume).toBeCloseTo(1, 12);
    // Both outward: the inner one must face inward to bound the cavity.
    const nested = meshStructOp(joined(box([0, 0, 0], [4, 4, 4]), box([1, 1, 1], [2, 2, 2])), 'fixWinding');
    expect(report(nested).volume).toBeCloseTo(63, 12);
    // One triangle run the wrong way is made to agree with its neighbours.
    const one = box();
    const t = one.triangles[5];
    one.triangles[5] = { a: t.a, b: t.c, c: t.b };
    const fixed = report(meshStructOp(one, 'fixWinding'));
    expect(fixed.isOrientable).toBe(true);
    expect(fixed.volume).toBeCloseTo(1, 12);
  });

  it('"weldSeams" splits the face that passes a T-junction, closing the box', () => {
    expect(report(tJunctionBox()).watertightClass).toBe('watertight');
    const r = report(meshStructOp(tJunctionBox(), 'weldSeams'));
    expect(r).toMatchObject({ watertightClass: 'manifold-watertight', boundaryEdgeCount: 0, tJunctionCount: 0 });
    expect(r.volume).toBeCloseTo(1, 12);
  });

  it('"removeDuplicates" and "fixNonManifold" drop repeated triangles', () => {
    const m = box();
    m.addTriangle(2, 1, 0);
    m.addTriangle(0, 1, 2);
    expect(report(m).duplicateTriangleCount).toBe(1);
    const once = report(meshStructOp(m, 'removeDuplicates'));
    expect(once.duplicateTriangleCount).toBe(0);
    expect(once.triangleCount).toBe(13);
    // The reversed copy is no duplicate, but it makes the edge non-manifold.
    const r = report(meshStructOp(m, 'fixNonManifold'));
    expect(r.watertightClass).toBe('manifold-watertight');
    expect(r.triangleCount).toBe(12);
  });

  it('"removeDegenerate" removes a needle and splits its neighbour at its tip', () => {
    // A triangle, and a needle along its bottom edge whose tip lies near the edge's middle.
    const m = meshOf(
      [
        [0, 0, 0],
        [1, 0, 0],
        [0, 1, 0],
        [0.5, 0, 0],
      ],
      [
        [0, 1, 2],
        [1, 0, 3],
      ],
    );
    expect(report(m).degenerateTriangleCount).toBe(1);
    const out = meshStructOp(m, 'removeDegenerate');
    const r = report(out);
    expect(r.degenerateTriangleCount).toBe(0);
    expect(r.triangleCount).toBe(2);
    expect(r.positionCount).toBe(4);
    expect(r.surfaceArea).toBeCloseTo(0.5, 12);
  });

  it('"repairAll" removes a small stray open triangle but keeps a small closed part', () => {
    const big = box([0, 0, 0], [10, 10, 10]);
    const s = 0.1;
    const stray = meshOf(
      [
        [20, 0, 0],
        [20 + s, 0, 0],
        [20, s, 0],
      ],
      [[0, 1, 2]],
    );
    const tiny = tetra().clone();
    tiny.positions = tiny.positions!.map((p) => new Vec3(30 + p.x * s, p.y * s, p.z * s));
    const r = report(meshStructOp(joined(big, stray, tiny), 'repairAll'));
    expect(r.componentCount).toBe(2);
    expect(r.triangleCount).toBe(16);
    expect(r.watertightClass).toBe('manifold-watertight');
  });

  it('gives each of two boxes sharing a corner its own copy of it', () => {
    const a = box([0, 0, 0], [1, 1, 1]);
    const b = box([1, 1, 1], [2, 2, 2]);
    const e = editableFrom(joined(a, b));
    expect(classifyMesh(e).nonManifoldVertexCount).toBe(1);
    new MeshRepair(e).separateTouchingComponents();
    const corner = e.welded.filter((w) => w.triangles.size > 0 && w.position.distance(new Vec3(1, 1, 1)) < 1e-3);
    expect(corner).toHaveLength(2);
    const moved = corner.find((w) => w.position.x > 1)!;
    const d = 2 * e.weldDistance();
    for (const k of ['x', 'y', 'z'] as const) expect(moved.position[k]).toBeCloseTo(1 + d / Math.sqrt(3), 12);
    expect(classifyMesh(e).nonManifoldVertexCount).toBe(0);
  });

  it('separates the parts of a mesh, largest first', () => {
    const parts = new MeshRepair(editableFrom(joined(tetra(), box([5, 5, 5], [6, 6, 6])))).splitIntoComponents();
    expect(parts.map((p) => p.triangles.length)).toEqual([12, 4]);
    expect(parts[1].positions).toHaveLength(4);
  });

  it('refuses a name outside the ten', () => {
    expect(() => meshStructOp(box(), 'smooth')).toThrow("unknown structure op 'smooth' (worker/app version skew?)");
  });
});
