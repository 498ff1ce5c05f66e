import { describe, expect, it } from 'vitest';

import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { libraryMaterial } from '../mesh/material';
import { TriMesh } from '../mesh/trimesh';
import { classifyMesh } from './analysis';
import { editableFrom, editableToMesh } from './editable-mesh';
import { meshStructOp } from './repair';
import { MeshSimplifier, QuadricDecimator, simplifyMinimalMesh } from './simplify';
import { box, joined, recordBox, sphere, type Triple } from './testing/meshes';
import { csgSubtractAll, csgUnionAll } from './index';
import { meshToArrays } from '../mesh/mesh-forms';
import { createMaterial } from '../mesh/material';
import { Color } from '../geometry/color';
import { mergeMeshes, rawVec3 } from '../mesh/trimesh';

const report = (m: TriMesh) => classifyMesh(editableFrom(m));

/** A unit box whose top face is four triangles around a centre vertex. */
function boxWithCentredTop(): TriMesh {
  const m = box();
  m.triangles.splice(2, 2);
  const c = m.positions!.length;
  m.addVertex(new Vec3(0.5, 0.5, 1));
  for (const [a, b] of [
    [4, 5],
    [5, 7],
    [7, 6],
    [6, 4],
  ])
    m.addTriangle(a, b, c);
  return m;
}

/** A box of edge n whose faces are grids of unit squares, every grid point shared. */
function griddedBox(n: number): TriMesh {
  const m = new TriMesh(true);
  const index = new Map<string, number>();
  const at = (x: number, y: number, z: number) => {
    const k = x + ',' + y + ',' + z;
    let i = index.get(k);
    if (i === undefined) index.set(k, (i = m.addVertex(new Vec3(x, y, z))));
    return i;
  };
  // Each face: origin, two in-plane axes whose cross product points outward.
  const faces: [Triple, Triple, Triple][] = [
    [
      [0, 0, 0],
      [0, 1, 0],
      [1, 0, 0],
    ],
    [
      [0, 0, n],
      [1, 0, 0],
      [0, 1, 0],
    ],
    [
      [0, 0, 0],
      [1, 0, 0],
      [0, 0, 1],
    ],
    [
      [0, n, 0],
      [0, 0, 1],
      [1, 0, 0],
    ],
    [
      [0, 0, 0],
      [0, 0, 1],
      [0, 1, 0],
    ],
    [
      [n, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
    ],
  ];
  for (const [o, u, v] of faces)
    for (let i = 0; i < n; i++)
      for (let j = 0; j < n; j++) {
        const p = (a: number, b: number) =>
          at(o[0] + u[0] * a + v[0] * b, o[1] + u[1] * a + v[1] * b, o[2] + u[2] * a + v[2] * b);
        m.addTriangle(p(i, j), p(i + 1, j), p(i + 1, j + 1));
        m.addTriangle(p(i, j), p(i + 1, j + 1), p(i, j + 1));
      }
  return m;
}

/**
 * A closed solid with a vertex w in the middle of the straight edge between
 * its flat top (three triangles around w, so that w can leave the top's
 * outline) and a front of three triangles around w in three planes (none of
 * which can be re-tiled); closed below by a fan to one apex.
 */
function creasedSolid(): TriMesh {
  const m = new TriMesh(true);
  const [A, w, B, C, D, P, Q, Z] = [
    [0, 0, 1],
    [1, 0, 1],
    [2, 0, 1],
    [2, 1, 1],
    [0, 1, 1],
    [0.5, -0.5, 0.2],
    [1.5, -0.6, 0],
    [1, 0.5, -1],
  ].map(([x, y, z]) => m.addVertex(new Vec3(x, y, z)));
  const faces: Triple[] = [
    [A, w, D],
    [w, B, C],
    [w, C, D],
    [w, A, P],
    [w, P, Q],
    [w, Q, B],
  ];
  // The rim left open by these, closed by triangles to the apex.
  const rim: Triple[] = [];
  const runs = new Set(faces.flatMap(([a, b, c]) => [a + '>' + b, b + '>' + c, c + '>' + a]));
  for (const [a, b, c] of faces)
    for (const [p, q] of [
      [a, b],
      [b, c],
      [c, a],
    ])
      if (!runs.has(q + '>' + p)) rim.push([q, p, Z]);
  for (const [a, b, c] of [...faces, ...rim]) m.addTriangle(a, b, c);
  return m;
}

describe('lossless simplification', () => {
  it('re-tiles a flat part of a closed solid only where that keeps it closed', () => {
    const m = creasedSolid();
    const before = report(m);
    expect(before.watertightClass).toBe('manifold-watertight');
    // Taking w out of the top alone would leave it in the middle of the top's new edge A-B.
    const e = editableFrom(m);
    new MeshSimplifier(e).simplify({ mode: 'minimal' });
    const after = report(editableToMesh(e));
    expect(after.watertightClass).toBe('manifold-watertight');
    expect(after.tJunctionCount).toBe(0);
    expect(Math.abs(after.volume - before.volume)).toBeLessThanOrEqual(1e-12);
  });

  it('removes the centre vertex of a split top face and leaves twelve triangles', () => {
    const out = meshStructOp(boxWithCentredTop(), 'simplify');
    expect(out.triangles).toHaveLength(12);
    expect(report(out)).toMatchObject({ watertightClass: 'manifold-watertight', positionCount: 8 });
  });

  it('leaves a plain cube as it is in both modes', () => {
    for (const op of ['simplify', 'simplifyMinimal'])
      expect(meshStructOp(box(), op).triangles).toHaveLength(12);
  });

  it('returns a mesh under eight triangles as the same object', () => {
    const m = box();
    m.triangles.length = 7;
    expect(simplifyMinimalMesh(m)).toBe(m);
    expect(simplifyMinimalMesh(null)).toBe(null);
  });

  it('keeps the volume of a gridded box exactly and never opens it', () => {
    const m = griddedBox(4);
    expect(m.triangles).toHaveLength(192);
    for (const op of ['simplify', 'simplifyMinimal']) {
      const r = report(meshStructOp(m, op));
      expect(r.watertightClass).toBe('manifold-watertight');
      expect(r.triangleCount).toBeLessThan(96);
      expect(Math.abs(r.volume - 64)).toBeLessThanOrEqual(1e-9);
    }
    expect(simplifyMinimalMesh(m).triangles.length).toBeLessThanOrEqual(
      meshStructOp(m, 'simplify').triangles.length,
    );
  });

  it('keeps the texture coordinates of a textured flat patch on their affine map', () => {
    // A 2 x 2 grid of squares with uvs u = x / 2, v = y / 2, and one with a shifted uv.
    const make = (shift: number) => {
      const m = new TriMesh();
      const k = m.materials.intern(libraryMaterial('oak')!);
      const id: number[] = [];
      for (let j = 0; j <= 2; j++)
        for (let i = 0; i <= 2; i++) {
          const v = m.addVertex(new Vec3(i, j, 0), k, new Vec3(0, 0, 1));
          m.vertices![v].uv = new Vec2(i / 2 + (i === 1 && j === 1 ? shift : 0), j / 2);
          id.push(v);
        }
      for (let j = 0; j < 2; j++)
        for (let i = 0; i < 2; i++) {
          const a = id[j * 3 + i];
          m.addTriangle(a, a + 1, a + 4);
          m.addTriangle(a, a + 4, a + 3);
        }
      return m;
    };
    expect(libraryMaterial('oak')!.texture).toBeTruthy();
    const affine = meshStructOp(make(0), 'simplifyMinimal');
    expect(affine.triangles.length).toBeLessThan(8);
    for (const v of affine.vertices!) {
      expect(v.uv!.x).toBeCloseTo(v.position.x / 2, 9);
      expect(v.uv!.y).toBeCloseTo(v.position.y / 2, 9);
    }
    // The centre's texture coordinates leave the map: it must stay.
    const kept = meshStructOp(make(0.1), 'simplifyMinimal');
    expect(kept.vertices!.some((v) => v.position.x === 1 && v.position.y === 1)).toBe(true);
  });
});

describe('lossy simplification', () => {
  it('aims at half the triangles without options', () => {
    const m = sphere([0, 0, 0], 10, 24, 12);
    const n = m.triangles.length;
    const out = meshStructOp(m, 'simplifyLossy');
    expect(out.triangles.length).toBeLessThanOrEqual(Math.floor(n / 2));
    expect(out.triangles.length).toBeGreaterThan(n / 3);
    expect(report(out).watertightClass).toBe('manifold-watertight');
  });

  it('never collapses beyond the error bound', () => {
    // Every collapse of a cube costs at least its face area times a unit distance squared.
    expect(meshStructOp(box(), 'simplifyLossy', { target: 1, maxerr: 0.1 }).triangles).toHaveLength(
      12,
    );
    const e = editableFrom(box());
    expect(new QuadricDecimator(e).simplify({ target: 1 })).toBeLessThan(12);
  });

  it('keeps a sphere closed and its volume within the error bound', () => {
    const m = sphere([0, 0, 0], 10, 32, 16);
    const before = report(m);
    const maxerr = 0.5;
    const out = meshStructOp(m, 'simplifyLossy', { target: 1, maxerr });
    const after = report(out);
    expect(after.triangleCount).toBeLessThan(before.triangleCount);
    expect(after.watertightClass).toBe('manifold-watertight');
    expect(Math.abs(after.volume - before.volume)).toBeLessThanOrEqual(before.surfaceArea * maxerr);
  });

  it('counts what a simplifier removes from an editable mesh', () => {
    const e = editableFrom(boxWithCentredTop());
    expect(new MeshSimplifier(e).simplify()).toBe(12);
    expect(editableToMesh(e).positions).toHaveLength(8);
  });
});

/** An n x n grid of squares at height z, two triangles each, welded, with its corners pulled towards the middle unevenly. */
function unevenGrid(n: number, size: number, x0 = 0, pull = 0.3, waves = 7): TriMesh {
  const m = new TriMesh(true);
  for (let j = 0; j <= n; j++)
    for (let i = 0; i <= n; i++) {
      const inner = i > 0 && j > 0 && i < n && j < n;
      const dx = inner ? pull * size * Math.sin(waves * i + 3 * j) : 0;
      const dy = inner ? pull * size * Math.cos(5 * i - 2 * j) : 0;
      m.addVertex(rawVec3(x0 + i * size + dx, j * size + dy, 0));
    }
  const at = (i: number, j: number) => j * (n + 1) + i;
  for (let j = 0; j < n; j++)
    for (let i = 0; i < n; i++) {
      m.addTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      m.addTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return m;
}

describe('collapse passes that look again only where the mesh changed', () => {
  const table: [string, () => TriMesh][] = [
    ['overlapping boxes united, beside a grid', () => joined(csgUnionAll([box(), box([0.5, 0.25, 0.25], [1.5, 0.75, 1.2]), box([0.2, -0.5, 0.1], [0.4, 1.5, 0.3])])!, unevenGrid(6, 1, 10))],
    ['a box with two boxes cut out, beside a grid', () => joined(csgSubtractAll([box([0, 0, 0], [4, 4, 4]), joined(box([1, 1, -1], [2, 2, 5]), box([-1, 2.5, 1], [5, 3, 2]))])!, unevenGrid(7, 0.5, -10))],
    ['an uneven flat grid beside a sphere', () => joined(unevenGrid(9, 1, 20), sphere([0, 0, 0], 3, 10, 8))],
    // Its collapses take three passes: some merges are possible only after others.
    ['a grid pulled further', () => unevenGrid(9, 1, 0, 0.45, 11)],
    ['record boxes with uvs', () => mergeMeshes([recordBox([0, 0, 0], [1, 2, 3], createMaterial(new Color(0.2, 0.5, 0.8, 1)), true), unevenGrid(5, 0.5, 3)])],
  ];
  it.each(table)('%s: the same mesh as sweeping every vertex in every pass', (_name, make) => {
    const expected = editableFrom(make());
    // A new simplifier knows nothing of earlier passes, so it sweeps every vertex.
    while (new MeshSimplifier(expected).collapsePass(0) > 0);
    const e = editableFrom(make());
    const simplifier = new MeshSimplifier(e);
    let passes = 0;
    while (simplifier.collapsePass(0) > 0) passes++;
    expect(passes).toBeGreaterThan(0);
    expect(meshToArrays(editableToMesh(e))).toEqual(meshToArrays(editableToMesh(expected)));
    // And the whole simplification, fans and all.
    const wholeExpected = editableFrom(make());
    while (new MeshSimplifier(wholeExpected).collapsePass(0) > 0);
    new MeshSimplifier(wholeExpected).simplify({ mode: 'minimal' });
    const whole = editableFrom(make());
    new MeshSimplifier(whole).simplify({ mode: 'minimal' });
    expect(meshToArrays(editableToMesh(whole))).toEqual(meshToArrays(editableToMesh(wholeExpected)));
  });
});
