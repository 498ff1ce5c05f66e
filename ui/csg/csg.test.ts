import { readdirSync, readFileSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';

import { MeshopsModule } from '../../lib/helper3d/meshops-module';
import { ENGINE_WASM, engineBuilt } from '../mesh/testing/engine-builds';
import { Vec3 } from '../geometry/vec3';
import { libraryMaterial } from '../mesh/material';
import { decodeMeshList, encodeMeshOpRequest } from '../mesh/mesh-forms';
import { TriMesh, currentMaterialOf, setMeshMaterial } from '../mesh/trimesh';
import { classifyMesh } from './analysis';
import { csgSubtractAll, csgUnion, csgUnionAll, isWatertightMesh, makeWatertight, resolveSelfIntersections, runMeshOp } from './csg';
import { editableFrom } from './editable-mesh';
import { pairSharedPlanes, sharedPlaneRegion, snapToSharedPlanes } from './shared-planes';
import { FIXTURE_DIR, box, joined, meshOf, readFixture, recordBox, type Triple } from './testing/meshes';

const report = (m: TriMesh) => classifyMesh(editableFrom(m));

/** The cube cases whose result has a closed-form volume. */
const cubeCases: [string, 'union' | 'subtract' | 'intersect', TriMesh[], number][] = [
  ['offset cubes, union', 'union', [box(), box([0.5, 0.5, 0.5], [1.5, 1.5, 1.5])], 1.875],
  ['offset cubes, subtraction', 'subtract', [box(), box([0.5, 0.5, 0.5], [1.5, 1.5, 1.5])], 0.875],
  ['offset cubes, intersection', 'intersect', [box(), box([0.5, 0.5, 0.5], [1.5, 1.5, 1.5])], 0.125],
  ['cubes in face contact', 'union', [box(), box([1, 0, 0], [2, 1, 1])], 2],
  ['cubes overlapping by half', 'union', [box(), box([0.5, 0, 0], [1.5, 1, 1])], 1.5],
  ['a cube and itself', 'union', [box(), box()], 1],
  ['flush pocket', 'subtract', [box(), box([0.25, 0.25, 0.5], [0.75, 0.75, 1])], 0.875],
  ['through hole', 'subtract', [box(), box([0.25, 0.25, 0], [0.75, 0.75, 1])], 0.75],
  ['corner cube', 'subtract', [box([0, 0, 0], [2, 2, 2]), box()], 7],
  ['inner cube', 'subtract', [box(), box([0.25, 0.25, 0.25], [0.75, 0.75, 0.75])], 0.875],
  ['a row of ten cubes', 'union', Array.from({ length: 10 }, (_, i) => box([0.5 * i, 0, 0], [0.5 * i + 1, 1, 1])), 5.5],
];

describe('interface-layer CSG', () => {
  it.each(cubeCases)('%s: a closed solid of the exact volume, in both plane modes', (_name, op, meshes, volume) => {
    for (const ph of ['auto', 'implicit']) {
      const r = report(runMeshOp(op, meshes, { ph })!);
      expect(r.watertightClass).toBe('manifold-watertight');
      expect(r.selfIntersectionCount).toBe(0);
      expect(r.duplicateTriangleCount).toBe(0);
      expect(Math.abs(r.volume - volume)).toBeLessThanOrEqual(1e-9);
    }
  });

  it('unites half-overlapping cubes into one box of the combined extent, with each face once', () => {
    const r = report(csgUnionAll([box(), box([0.5, 0, 0], [1.5, 1, 1])])!);
    expect(r.triangleCount).toBe(12);
    expect(r.positionCount).toBe(8);
    expect(r.surfaceArea).toBeCloseTo(2 * 1.5 + 2 * 1.5 + 2, 12);
    expect(r.aabb.higher).toEqual(new Vec3(1.5, 1, 1));
  });

  it('keeps the shape of a cube from which a touching cube is subtracted; the contact patch is the other cube reversed', () => {
    const a = recordBox([0, 0, 0], [1, 1, 1], libraryMaterial('oak')!);
    const b = recordBox([1, 0.25, 0.25], [2, 0.75, 0.75], libraryMaterial('brick_red')!);
    const out = csgSubtractAll([a, b])!;
    const r = report(out);
    expect(r.volume).toBeCloseTo(1, 12);
    expect(r.surfaceArea).toBeCloseTo(6, 12);
    const brick = out.materials.materials.findIndex((m) => m.id === 'brick_red');
    expect(brick).toBeGreaterThanOrEqual(0);
    let patch = 0;
    for (const t of out.triangles) {
      const v = [t.a, t.b, t.c].map((i) => out.vertices![i]);
      if (v.every((x) => x.material === brick)) {
        expect(v.every((x) => x.position.x === 1 && x.normal!.x > 0.99)).toBe(true);
        const [p, q, s] = v.map((x) => x.position);
        patch += q.sub(p).cross(s.sub(p)).length() / 2;
      }
    }
    expect(patch).toBeCloseTo(0.25, 12);
  });

  it('returns a cleaned copy for a list of one, and null for none', () => {
    const a = box();
    a.addTriangle(0, 2, 1);
    const out = csgSubtractAll([a])!;
    expect(out).not.toBe(a);
    expect(report(out).duplicateTriangleCount).toBe(0);
    expect(report(out).volume).toBeCloseTo(1, 12);
    expect(csgUnionAll([])).toBe(null);
    expect(csgUnionAll(null)).toBe(null);
  });

  it('gives two single-material meshes of different materials the first one material', () => {
    const a = box();
    setMeshMaterial(a, libraryMaterial('oak')!);
    const b = box([0.5, 0, 0], [1.5, 1, 1]);
    setMeshMaterial(b, libraryMaterial('brick_red')!);
    const out = csgUnion(a, b);
    expect(out.isSingleMaterial()).toBe(true);
    expect(currentMaterialOf(out)!.id).toBe('oak');
  });

  it('keeps the materials of record-mode operands where their faces end up', () => {
    const a = recordBox([0, 0, 0], [1, 1, 1], libraryMaterial('oak')!);
    const b = recordBox([0.5, 0.5, 0.5], [1.5, 1.5, 1.5], libraryMaterial('brick_red')!);
    const out = csgUnionAll([a, b])!;
    expect(out.isSingleMaterial()).toBe(false);
    const ids = out.materials.materials.map((m) => m.id);
    for (const v of out.vertices!) {
      const id = ids[v.material];
      const p = v.position;
      // Points outside the first cube come from the second.
      if (p.x > 1 || p.y > 1 || p.z > 1) expect(id).toBe('brick_red');
      if (p.x < 0.5 || p.y < 0.5 || p.z < 0.5) expect(id).toBe('oak');
    }
    expect(report(out).volume).toBeCloseTo(1.875, 12);
  });

  it('refuses an operation other than the three with the engine text', () => {
    expect(() => runMeshOp('xor', [box()])).toThrow("unknown mesh operation 'xor'");
  });

  it('closes a mesh: a closed cube comes back as it is, an open one closed', () => {
    const closed = makeWatertight(box())!;
    expect(closed.triangles).toHaveLength(12);
    expect(isWatertightMesh(closed)).toBe(true);
    const open = box();
    open.triangles.splice(0, 2);
    expect(isWatertightMesh(open)).toBe(false);
    const fixed = makeWatertight(open)!;
    expect(isWatertightMesh(fixed)).toBe(true);
    expect(report(fixed).volume).toBeCloseTo(1, 12);
    expect(makeWatertight(new TriMesh())).toBe(null);
  });

  it('resolves self-intersections of overlapping parts by their union', () => {
    const crossing = joined(box(), box([0.5, 0.5, 0.5], [1.5, 1.5, 1.5]));
    expect(report(crossing).selfIntersectionCount).toBeGreaterThan(0);
    const out = resolveSelfIntersections(crossing);
    const r = report(out);
    expect(r.selfIntersectionCount).toBe(0);
    expect(r.watertightClass).toBe('manifold-watertight');
    expect(r.volume).toBeCloseTo(1.875, 12);
    const plain = box();
    expect(resolveSelfIntersections(plain)).toBe(plain);
  });
});

describe('shared-plane resolution', () => {
  it('unites two boxes side by side: the touching walls go, floors and roofs stay', () => {
    const a = box();
    const b = box([1, 0, 0], [2, 1, 1]);
    const context = sharedPlaneRegion(a, b, {})!;
    snapToSharedPlanes(context, a, b);
    const normals = context.pairing!.groups.map((g) => g.plane.normal);
    expect(normals.filter((n) => n.z === 1)).toHaveLength(2);
    expect(normals.filter((n) => n.x === 1)).toHaveLength(1);
    const out = csgUnionAll([a, b])!;
    const r = report(out);
    expect(r).toMatchObject({ watertightClass: 'manifold-watertight', triangleCount: 12, positionCount: 8 });
    for (const t of out.triangles) expect(out.positions![t.a].x === 1 && out.positions![t.b].x === 1 && out.positions![t.c].x === 1).toBe(false);
  });

  it('resolves a shared face whole, also its triangles outside the overlap box, and not a plane shared only outside it', () => {
    // A long slab whose top is a strip of triangles, and a block standing on part of it.
    const strip: (Triple | Vec3)[] = [];
    const tris: [number, number, number][] = [];
    for (let i = 0; i <= 10; i++) strip.push([i, 0, 1], [i, 1, 1]);
    for (let i = 0; i < 10; i++) tris.push([2 * i, 2 * i + 2, 2 * i + 3], [2 * i, 2 * i + 3, 2 * i + 1]);
    const top = meshOf(strip, tris);
    const slabSides = box([0, 0, 0], [10, 1, 1]);
    slabSides.triangles = slabSides.triangles.filter((_, i) => i !== 2 && i !== 3);
    const slab = joined(slabSides, top);
    const block = box([4, 0, 1], [6, 1, 3]);
    const context = sharedPlaneRegion(slab, block, {})!;
    const groups = pairSharedPlanes(context, slab, block);
    const roof = groups.find((g) => g.plane.normal.z === 1 && Math.abs(g.plane.d + 1) < 1e-12)!;
    expect(roof.a).toHaveLength(20);
    const out = csgUnionAll([slab, block])!;
    expect(report(out).watertightClass).not.toBe('non-watertight');
    expect(report(out).volume).toBeCloseTo(14, 12);
    // The far block shares the slab's floor and roof planes, but only far outside the overlap box.
    const far = joined(box([4.5, 0.2, 0.2], [5.5, 0.8, 0.8]), box([20, 0, 0], [21, 1, 1]));
    const c2 = sharedPlaneRegion(slab, far, {})!;
    expect(pairSharedPlanes(c2, slab, far)).toEqual([]);
  });

  it('skips the pass with "implicit"', () => {
    expect(sharedPlaneRegion(box(), box([1, 0, 0], [2, 1, 1]), { ph: 'implicit' })).toBe(null);
    expect(sharedPlaneRegion(box(), box([3, 0, 0], [4, 1, 1]), {})).toBe(null);
  });
});

// ---- agreement with the native engine ----

// The comparisons need the engine's WebAssembly build; a missing build fails them
// unless it is left out on purpose.
const wasmPath = ENGINE_WASM;
const wasmBuilt = engineBuilt([wasmPath]);

describe.skipIf(!wasmBuilt)('CSG agrees with the native engine (needs build/wasm/meshops.wasm)', () => {
  let engine: MeshopsModule;
  beforeAll(async () => {
    engine = await MeshopsModule.fromBytes(readFileSync(wasmPath));
  });
  const native = (op: string, meshes: TriMesh[], ph?: string) => decodeMeshList(engine.run(encodeMeshOpRequest({ op, ph }, meshes)))[0];
  // The classes the script engine's answer may have beside the native one's: the
  // native clean-up splits edges where others end on them, so its answer is
  // manifold where this one may still carry T-junctions.
  const classesBeside = (native: string) => (native === 'manifold-watertight' ? [native, 'watertight'] : [native]);

  it.each(cubeCases)('%s: the same volume within 1e-9', (_name, op, meshes, volume) => {
    for (const ph of ['auto', 'implicit']) {
      const theirs = report(native(op, meshes, ph));
      const ours = report(runMeshOp(op, meshes, { ph })!);
      expect(Math.abs(ours.volume - theirs.volume)).toBeLessThanOrEqual(1e-9);
      expect(Math.abs(theirs.volume - volume)).toBeLessThanOrEqual(1e-9);
      expect(classesBeside(theirs.watertightClass)).toContain(ours.watertightClass);
    }
  });

  const booleanFixtures = readdirSync(FIXTURE_DIR)
    .filter((f) => /^(union|subtract|intersect)-/.test(f))
    .map((f) => f.slice(0, -4));
  it.each(booleanFixtures)('%s: the same class, volume and area', (name) => {
    const f = readFixture(name)!;
    const header = f.header as { op: string; ph?: string };
    const theirs = report(decodeMeshList(engine.run(f.bytes))[0]);
    const mesh = runMeshOp(header.op, f.operands, { ph: header.ph }) ?? new TriMesh(true);
    const ours = report(mesh);
    expect(classesBeside(theirs.watertightClass)).toContain(ours.watertightClass);
    const scale = Math.max(1, Math.abs(theirs.volume));
    expect(Math.abs(ours.volume - theirs.volume)).toBeLessThanOrEqual(1e-9 * scale);
    expect(Math.abs(ours.surfaceArea - theirs.surfaceArea)).toBeLessThanOrEqual(1e-9 * Math.max(1, theirs.surfaceArea));
  });
});
