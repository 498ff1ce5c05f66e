import { readdirSync, readFileSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';

import { MeshopsModule } from '../../lib/helper3d/meshops-module';
import { ENGINE_WASM, engineBuilt } from '../mesh/testing/engine-builds';
import { Vec3 } from '../geometry/vec3';
import { encodeMeshOpRequest, type MeshOpHeader } from '../mesh/mesh-forms';
import { TriMesh } from '../mesh/trimesh';
import { MeshAnalysis, classifyMesh } from './analysis';
import { editableFrom } from './editable-mesh';
import { classifyOperation } from './operations';
import { reportFromJson, type MeshReport } from './report';
import { FIXTURE_DIR, box, boxSoup, joined, meshOf, readFixture, reversed, tJunctionBox } from './testing/meshes';

const classify = (m: TriMesh, findSelfIntersections = true) => classifyMesh(editableFrom(m), { findSelfIntersections });

/** A cube of edge 2 without its top face. */
function openCube(): TriMesh {
  const m = box([0, 0, 0], [2, 2, 2]);
  m.triangles.splice(2, 2);
  return m;
}

describe('classification', () => {
  it('reports a closed cube as manifold-watertight with its volume', () => {
    const r = classify(box([0, 0, 0], [3, 3, 3]));
    expect(r).toMatchObject({
      watertightClass: 'manifold-watertight',
      triangleCount: 12,
      positionCount: 8,
      boundaryEdgeCount: 0,
      holes: [],
      componentCount: 1,
      selfIntersectionCount: 0,
      isOrientable: true,
    });
    expect(r.volume).toBeCloseTo(27, 12);
    expect(r.surfaceArea).toBeCloseTo(54, 12);
  });

  it('finds the hole of a cube without a face', () => {
    const r = classify(openCube());
    expect(r.watertightClass).toBe('non-watertight');
    expect(r.boundaryEdgeCount).toBe(4);
    expect(r.holes).toHaveLength(1);
    const [h] = r.holes;
    expect(h.edgeCount).toBe(4);
    expect(h.perimeter).toBeCloseTo(8, 12);
    expect(h.center).toEqual(new Vec3(1, 1, 2));
    expect(Math.abs(h.normal.z)).toBeCloseTo(1, 12);
  });

  it('counts a covered T-junction: open edges, but no gap', () => {
    const r = classify(tJunctionBox());
    expect(r.watertightClass).toBe('watertight');
    expect(r.boundaryEdgeCount).toBe(3);
    expect(r.tJunctionCount).toBe(1);
    expect(r.holes).toEqual([]);
  });

  it('takes a rotated repeat of a triangle for a duplicate and a reversed one for none', () => {
    const tri = (order: number[]) =>
      meshOf(
        [
          [0, 0, 0],
          [1, 0, 0],
          [0, 1, 0],
        ],
        [
          [0, 1, 2],
          order as unknown as [number, number, number],
        ],
      );
    expect(classify(tri([1, 2, 0])).duplicateTriangleCount).toBe(1);
    expect(classify(tri([0, 2, 1])).duplicateTriangleCount).toBe(0);
  });

  it('skips the self-intersection search when asked', () => {
    expect(classify(box(), false).selfIntersectionCount).toBe(-1);
    const crossing = joined(box(), box([0.5, 0.5, 0.5], [1.5, 1.5, 1.5]));
    expect(classify(crossing).selfIntersectionCount).toBeGreaterThan(0);
  });

  it('nests a shell inside a larger one at depth 1, outward only with a negative volume', () => {
    const outer = box([0, 0, 0], [4, 4, 4]);
    const inner = box([1, 1, 1], [2, 2, 2]);
    for (const [m, watertight] of [
      [joined(outer, reversed(inner)), true],
      [joined(outer, inner), false],
    ] as const) {
      const a = new MeshAnalysis(editableFrom(m));
      const { open, coverage } = a.seamCoverage();
      const shells = a.shellsWithNesting(open, coverage);
      expect(shells.map((s) => s.depth)).toEqual([0, 1]);
      expect(a.isWatertight()).toBe(watertight);
    }
  });

  it('walks a boundary loop through a non-manifold vertex as two simple loops', () => {
    // Two triangles that meet at one corner: one walk passes the corner twice.
    const m = meshOf(
      [
        [0, 0, 0],
        [1, 0, 0],
        [0, 1, 0],
        [-1, 0, 0],
        [0, -1, 0],
      ],
      [
        [0, 1, 2],
        [0, 3, 4],
      ],
    );
    const a = new MeshAnalysis(editableFrom(m));
    expect(a.boundaryLoops().map((l) => l.length)).toEqual([3, 3]);
    expect(a.nonManifoldVertices()).toEqual([0]);
  });
});

describe('every edge joining two triangles', () => {
  const duplicated = () => {
    const m = box();
    m.addTriangle(m.triangles[0].a, m.triangles[0].b, m.triangles[0].c);
    return m;
  };
  const flipped = () => {
    const m = box();
    const t = m.triangles[0];
    m.triangles[0] = { a: t.a, b: t.c, c: t.b };
    return m;
  };
  const collapsed = () => {
    // A closed box plus a triangle whose corners lie within the weld distance of each other.
    const m = box();
    const a = m.addVertex(new Vec3(0, 0, 0));
    const b = m.addVertex(new Vec3(1e-9, 0, 0));
    m.addTriangle(a, b, 1);
    return m;
  };
  it.each([
    ['a closed box', true, box()],
    ['two boxes apart', true, joined(box(), box([2, 0, 0], [3, 1, 1]))],
    ['two closed boxes that cross each other (crossings are not looked for)', true, joined(box(), box([0.5, 0.5, 0.5], [1.5, 1.5, 1.5]))],
    ['a box whose triangles have vertices of their own, welded together', true, boxSoup()],
    ['a box without a face', false, openCube()],
    ['a box whose seam passes a T-junction', false, tJunctionBox()],
    ['a box with one triangle turned the other way', false, flipped()],
    ['a box with a triangle twice', false, duplicated()],
    ['a box and a triangle that the weld collapses (and drops)', true, collapsed()],
    ['no triangles', false, new TriMesh(true)],
  ] as const)('%s: %s', (_name, expected, mesh) => {
    expect(new MeshAnalysis(editableFrom(mesh)).everyEdgeJoinsTwo()).toBe(expected);
  });
});

// ---- agreement with the native engine ----

// The comparisons need the engine's WebAssembly build; a missing build fails them
// unless it is left out on purpose.
const wasmPath = ENGINE_WASM;
const wasmBuilt = engineBuilt([wasmPath]);

/** The report with its holes in a fixed order, for comparing sets. */
function normalised(r: MeshReport): MeshReport {
  const holes = r.holes.slice().sort((p, q) => q.perimeter - p.perimeter || p.center.x - q.center.x || p.center.y - q.center.y || p.center.z - q.center.z);
  return { ...r, holes };
}

describe.skipIf(!wasmBuilt)('classification agrees with the native engine (needs build/wasm/meshops.wasm)', () => {
  let engine: MeshopsModule;
  beforeAll(async () => {
    engine = await MeshopsModule.fromBytes(readFileSync(wasmPath));
  });

  const native = (header: MeshOpHeader, meshes: TriMesh[]): { report?: MeshReport; error?: string } => {
    try {
      return { report: reportFromJson(JSON.parse(new TextDecoder().decode(engine.run(encodeMeshOpRequest(header, meshes))))) };
    } catch (e) {
      return { error: (e as Error).message };
    }
  };
  const ours = (header: Record<string, unknown>, meshes: TriMesh[]): { report?: MeshReport; error?: string } => {
    const a = classifyOperation(meshes, { dsi: header.dsi });
    return a.ok ? { report: a.value } : { error: a.error };
  };

  const names = readdirSync(FIXTURE_DIR)
    .filter((f) => f.endsWith('.bin'))
    .map((f) => f.slice(0, -4))
    .filter((n) => readFixture(n) !== null);

  it.each(names)('%s: every operand classifies the same, and a classify request answers the same', (name) => {
    const f = readFixture(name)!;
    const header = (f.header ?? {}) as Record<string, unknown>;
    const requests: [Record<string, unknown>, TriMesh[]][] = f.operands.map((m) => [{ op: 'classify' }, [m]]);
    if (header.op === 'classify') requests.push([{ op: 'classify', ...(header.dsi === false ? { dsi: false } : {}) }, f.operands]);
    for (const [h, meshes] of requests) {
      const n = native(h, meshes);
      const o = ours(h, meshes);
      expect(o.error, name).toBe(n.error);
      if (!n.report) continue;
      const [a, b] = [normalised(o.report!), normalised(n.report)];
      const { volume, surfaceArea, holes, ...counts } = a;
      const { volume: nv, surfaceArea: na, holes: nh, ...nativeCounts } = b;
      expect(counts, name).toEqual(nativeCounts);
      expect(holes.length, name).toBe(nh.length);
      holes.forEach((hole, i) => {
        expect(hole.edgeCount).toBe(nh[i].edgeCount);
        expect(hole.perimeter).toBeCloseTo(nh[i].perimeter, 12);
        for (const k of ['x', 'y', 'z'] as const) {
          expect(hole.center[k]).toBeCloseTo(nh[i].center[k], 12);
          expect(hole.normal[k]).toBeCloseTo(nh[i].normal[k], 12);
        }
      });
      for (const [x, y] of [
        [volume, nv],
        [surfaceArea, na],
      ])
        expect(Math.abs(x - y), name).toBeLessThanOrEqual(1e-12 * Math.max(1, Math.abs(y)));
    }
  });

  it('refuses operands the way the engine does', () => {
    const inf = box();
    inf.positions![3].y = Number.NEGATIVE_INFINITY;
    const far = box();
    far.positions![5].x = 2e12;
    const crowded = box();
    for (let i = 0; i < 17; i++) crowded.addTriangle(0, 2, 1);
    for (const meshes of [[], [box(), inf], [far], [crowded]]) {
      const n = native({ op: 'classify' }, meshes);
      expect(n.error).toBeDefined();
      expect(ours({}, meshes).error).toBe(n.error);
    }
    // A coordinate that is not a number reads as 0, on both sides.
    const nan = box();
    nan.positions![1].x = Number.NaN;
    expect(ours({}, [nan])).toEqual(native({ op: 'classify' }, [nan]));
    expect(ours({}, [nan]).report!.triangleCount).toBe(10);
  });
});

describe('fixture reading', () => {
  it('keeps a triangle that names a missing vertex, so that it is refused', () => {
    const f = readFixture('bad-index')!;
    expect(f.operands[0].triangles).toHaveLength(2);
    expect(classifyOperation(f.operands)).toEqual({ ok: false, error: 'mesh 0 triangle 1 names vertex 9, but the mesh has 4 vertices' });
    expect(readFileSync(new URL('bad-index.bin', FIXTURE_DIR)).length).toBeGreaterThan(0);
  });
});
