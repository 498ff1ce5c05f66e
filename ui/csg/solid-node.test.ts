import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { meshFromArrays, meshToArrays } from '../mesh/mesh-forms';
import { TriMesh, mergeMeshes, rawVec3 } from '../mesh/trimesh';
import { createMaterial } from '../mesh/material';
import { Color } from '../geometry/color';
import { setNativeTransportFactory, takeOverAnswer } from './mesh-op-client';
import { MeshOpService } from './mesh-op-service';
import { meshOpStats } from './mesh-op-stats';
import {
  SolidNode,
  computeSolid,
  finishSolid,
  copySolidState,
  nodeTag,
  setSolidRunFinishedHook,
  solidKey,
  solidMeshFor,
  type SolidInputs,
} from './solid-node';
import { documentMeshOperations, solidSlotFactory } from './solid-slots';
import { ScriptedWorker } from './testing/mesh-op-fakes';
import { box, boxSoup, joined, recordBox, sphere, tJunctionBox } from './testing/meshes';
import { MeshAnalysis } from './analysis';
import { editableFrom, editableTakingOver, editableToMesh, weldedEditableIntoMesh } from './editable-mesh';
import { MeshSimplifier } from './simplify';
import { csgUnionAll } from './index';
import { volumeAndArea } from '../geometry/triangle3';

const big = (x = 0) => sphere([x, 0, 0], 10, 16, 17);

async function turns(n = 4): Promise<void> {
  for (let i = 0; i < n; i++)
    await new Promise<void>((resolve) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => {
        c.port1.close();
        resolve();
      };
      c.port2.postMessage(0);
    });
}

let service: MeshOpService;
let worker: ScriptedWorker;
let reports: string[];
let changed = 0;
let finished = 0;

function node(owner = '12', label = ':body', withService = true): SolidNode {
  return new SolidNode(
    () => owner,
    label,
    () => changed++,
    () => (withService ? service : null),
  );
}

beforeEach(() => {
  ScriptedWorker.reset();
  vi.stubGlobal('Worker', ScriptedWorker);
  setNativeTransportFactory(null);
  meshOpStats.reset();
  reports = [];
  changed = 0;
  finished = 0;
  service = new MeshOpService({
    workerUrl: 'meshops-worker.js',
    clientCount: 1,
    reportError: (ctx, e, id) => reports.push(`${ctx}|${id}|${(e as Error).message}`),
  });
  worker = ScriptedWorker.made[0];
  setSolidRunFinishedHook(() => finished++);
});
afterEach(() => {
  service.terminate();
  setSolidRunFinishedHook(null);
  vi.unstubAllGlobals();
});

/** An n x n grid of squares of the given size at height z, two triangles each, welded; facing up. */
function flatGrid(n: number, size: number, x0 = 0, z = 0): TriMesh {
  const m = new TriMesh(true);
  for (let j = 0; j <= n; j++) for (let i = 0; i <= n; i++) m.addVertex(rawVec3(x0 + i * size, j * size, z));
  const at = (i: number, j: number) => j * (n + 1) + i;
  for (let j = 0; j < n; j++)
    for (let i = 0; i < n; i++) {
      m.addTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      m.addTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return m;
}

/** Meshes for the lossless simplification: flat regions split by cuts, soups, records with uvs, nothing to do. */
const finishingTable: [string, () => TriMesh][] = [
  ['the union of three overlapping boxes', () => csgUnionAll([box(), box([0.5, 0.25, 0.25], [1.5, 0.75, 1.2]), box([0.2, -0.5, 0.1], [0.4, 1.5, 0.3])])!],
  ['a flat grid beside a box soup', () => joined(flatGrid(6, 1, 5), boxSoup([0, 0, 1], [2, 2, 3]))],
  ['a record box with uvs beside a grid', () => mergeMeshes([recordBox([0, 0, 0], [1, 2, 3], createMaterial(new Color(0.2, 0.5, 0.8, 1)), true), flatGrid(4, 0.5, 3)])],
  // Its triangles grow so much that the weld distance after the simplification is larger than before.
  ['a fine grid far from a small box', () => joined(flatGrid(12, 1e-3), box([1000, 0, 0], [1000.01, 0.01, 0.01]))],
  ['a sphere', () => sphere([0, 0, 0], 3, 12, 9)],
];

describe('finishing a solid on the mesh itself', () => {
  it.each(finishingTable)('%s: the same mesh as simplifying a welded copy', (_name, make) => {
    const copy = editableFrom(make());
    new MeshSimplifier(copy).simplify({ mode: 'minimal' });
    const expected = meshToArrays(editableToMesh(copy));
    const mesh = make();
    const e = editableTakingOver(mesh);
    expect(mesh.isEmpty()).toBe(true);
    new MeshSimplifier(e).simplify({ mode: 'minimal' });
    expect(meshToArrays(weldedEditableIntoMesh(e))).toEqual(expected);
  });

  it('the weld distance of the far grid grows, so that the compaction welds again', () => {
    const e = editableTakingOver(finishingTable[3][1]());
    const before = e.weldDistance();
    new MeshSimplifier(e).simplify({ mode: 'minimal' });
    expect(e.liveTriangleCount()).toBeLessThan(50);
    expect(e.weldMeasures().distance).toBeGreaterThan(before);
  });

  it("a background answer is taken over once, by the node's finishing, and the solid is the one a copy gives", async () => {
    const n = node();
    expect(computeSolid(n, 'A', () => ({ add: [big(), big(5)], fixNormals: true }))).toBeNull();
    worker.result(worker.idOf(0), finishingTable[0][1]());
    await turns();
    const expected = finishSolid({ fixNormals: true }, finishingTable[0][1]());
    expect(meshToArrays(solidMeshFor(n, 'A')!)).toEqual(meshToArrays(expected));
    const pending = service.submit('o', ':k', 'union', [big(), big(5)]);
    worker.result(worker.idOf(1), box());
    const answer = (await pending)!;
    expect([takeOverAnswer(answer), takeOverAnswer(answer), takeOverAnswer(box())]).toEqual([true, false, false]);
  });
});

describe('requests', () => {
  it('stores one mesh to add at once, even with a service', () => {
    const n = node();
    const mesh = computeSolid(n, 'A', () => ({ add: [null, big(), new TriMesh()] }));
    expect(mesh!.triangles.length).toBe(512);
    expect([solidKey(n), n.version(), n.isPending('A')]).toEqual(['A', 1, false]);
    expect(worker.posted).toEqual([]);
    expect(computeSolid(n, 'A', () => ({ add: [box()] }))).toBe(mesh);
  });

  it('runs two meshes to add in the background and stores the union when it arrives', async () => {
    const n = node();
    const inputs = () => ({ add: [big(), big(5)] });
    expect(computeSolid(n, 'A', inputs)).toBeNull();
    expect(n.isPending('A')).toBe(true);
    expect(n.resolve('A', inputs, () => box())).toMatchObject({ ready: false, version: 0 });
    expect(service.status().solidJobs).toBe(1);
    expect(worker.posted).toHaveLength(1);
    worker.result(worker.idOf(0), box());
    await turns();
    expect([changed, n.version(), n.isPending('A'), finished]).toEqual([1, 1, false, 1]);
    expect(solidMeshFor(n, 'A')!.triangles.length).toBe(12);
    expect(n.resolve('A', inputs, () => null)).toMatchObject({ ready: true, version: 1 });
    expect(service.status().solidJobs).toBe(0);
  });

  it("keys A then B: only B is stored, A's job is cancelled in the queue", async () => {
    const n = node();
    const submitted: string[] = [];
    const submit = service.submit.bind(service);
    vi.spyOn(service, 'submit').mockImplementation((owner, key, op, meshes, options) => {
      submitted.push(owner + key);
      return submit(owner, key, op, meshes, options);
    });
    computeSolid(n, 'A', () => ({ add: [big(), big(5)] }));
    computeSolid(n, 'B', () => ({ add: [big(), big(6)] }));
    expect(submitted).toEqual([`12:body${nodeTag(n)}:a`, `12:body${nodeTag(n)}:a`]);
    // A's job runs on and is dropped when it ends; B's waits for the client.
    worker.result(worker.idOf(0), sphere([0, 0, 0], 1, 4, 3));
    await turns();
    expect([changed, n.version()]).toEqual([0, 0]);
    expect(worker.posted).toHaveLength(2);
    worker.result(worker.idOf(1), box());
    await turns();
    expect([changed, n.version(), solidKey(n)]).toEqual([1, 1, 'B']);
    expect(solidMeshFor(n, 'A')).toBeNull();
    expect(solidMeshFor(n, 'B')!.triangles.length).toBe(12);
  });

  it('a failed union is reported, and its key is not tried again until the node is reset', async () => {
    const n = node('12', ':carve');
    const inputs = () => ({ add: [big(), big(5)] });
    computeSolid(n, 'K', inputs);
    worker.answer({ t: 'error', id: worker.idOf(0), msg: 'the engine gave up' });
    await turns();
    expect(reports).toEqual(['solid assembly:carve|12|the engine gave up']);
    expect([n.failedKey, n.pendingKey, changed]).toEqual(['K', '', 1]);
    expect(computeSolid(n, 'K', inputs)).toBeNull();
    expect(worker.posted).toHaveLength(1);
    n.reset();
    expect(computeSolid(n, 'K', inputs)).toBeNull();
    await turns();
    expect(worker.posted).toHaveLength(2);
  });

  it('with no meshes to add subtracts from an empty mesh', async () => {
    const inputs = () => ({ subtract: [big()] });
    const here = node('12', ':body', false);
    expect(computeSolid(here, 'K', inputs)!.triangles).toEqual([]);
    const n = node();
    expect(computeSolid(n, 'K', inputs)).toBeNull();
    await turns();
    const sent = worker.posted[0] as unknown as { op: string; m: never[] };
    expect(sent.op).toBe('subtract');
    expect(sent.m.map((m) => meshFromArrays(m).triangles.length)).toEqual([0, 512]);
  });

  it('runs the stages in turn, each given the mesh of the one before', async () => {
    const seen: (number | null)[] = [];
    const stages = [
      (prev: TriMesh | null): SolidInputs => {
        seen.push(prev ? prev.triangles.length : null);
        return { add: [big(), big(5)] };
      },
      (prev: TriMesh | null): SolidInputs => {
        seen.push(prev ? prev.triangles.length : null);
        return { add: [prev], subtract: [big(9)] };
      },
    ];
    const n = node();
    expect(computeSolid(n, 'S', stages)).toBeNull();
    worker.result(worker.idOf(0), box());
    await turns();
    const second = worker.posted[1] as unknown as { op: string; m: never[] };
    expect(second.op).toBe('subtract');
    expect(second.m.map((m) => meshFromArrays(m).triangles.length)).toEqual([12, 512]);
    worker.result(worker.idOf(1), box([0, 0, 0], [2, 2, 2]));
    await turns();
    expect(seen).toEqual([null, 12]);
    expect(solidMeshFor(n, 'S')!.bounds().higher.x).toBe(2);
  });

  it('an element whose inputs ask its own node for the solid gets the cycle error', () => {
    const n = node('12', ':body', false);
    const inputs = (): SolidInputs => ({ add: [computeSolid(n, 'K', inputs)] });
    expect(() => computeSolid(n, 'K', inputs)).toThrow(
      'SolidNode cycle: the inputs of 12:body depend on its own result',
    );
  });

  it('fixNormals closes the result and gives each corner the normal of its first triangle', () => {
    const open = new TriMesh();
    const b = box();
    for (const p of b.positions!) open.addVertex(p);
    for (const t of b.triangles) open.addTriangle(t.a, t.b, t.c);
    open.triangles.splice(2, 2);
    const m = computeSolid(node('1', ':s', false), 'K', () => ({ add: [open], fixNormals: true }))!;
    expect(m.triangles.length).toBe(12);
    const first = new Map<number, { x: number; y: number; z: number }>();
    for (const t of m.triangles) {
      const [a, c, d] = [t.a, t.b, t.c].map((i) => m.vertices![i].position);
      const u = { x: c.x - a.x, y: c.y - a.y, z: c.z - a.z };
      const w = { x: d.x - a.x, y: d.y - a.y, z: d.z - a.z };
      const n = { x: u.y * w.z - u.z * w.y, y: u.z * w.x - u.x * w.z, z: u.x * w.y - u.y * w.x };
      const len = Math.hypot(n.x, n.y, n.z);
      for (const i of [t.a, t.b, t.c])
        if (!first.has(i)) first.set(i, { x: n.x / len, y: n.y / len, z: n.z / len });
    }
    m.vertices!.forEach((v, i) => {
      for (const k of ['x', 'y', 'z'] as const)
        expect(v.normal![k]).toBeCloseTo(first.get(i)![k], 12);
    });
  });

  it.each([
    ['a seam that passes a T-junction', 1, false, tJunctionBox()],
    // Closing is for open results: a closed one is kept as the booleans gave it, crossings and all.
    ['two closed boxes that cross each other', 2, true, joined(box(), box([0.5, 0.5, 0.5], [1.5, 1.5, 1.5]))],
  ] as const)('fixNormals on %s gives a mesh whose every edge joins two triangles, of volume %s', (_name, volume, kept, mesh) => {
    const m = computeSolid(node('1', ':s', false), 'K', () => ({ add: [mesh], fixNormals: true }))!;
    const e = editableFrom(m);
    expect(new MeshAnalysis(e).everyEdgeJoinsTwo()).toBe(true);
    expect(volumeAndArea(e.liveTriangles()).volume).toBeCloseTo(volume, 12);
    expect(m.triangles.length === mesh.triangles.length).toBe(kept);
  });

  it('copies share the result, not the run in progress', () => {
    const a = node();
    computeSolid(a, 'A', () => ({ add: [box()] }));
    const b = node();
    b.pendingKey = 'X';
    copySolidState(b, a);
    expect([solidKey(b), b.version(), b.pendingKey, solidMeshFor(b, 'A')]).toEqual([
      'A',
      1,
      'X',
      solidMeshFor(a, 'A'),
    ]);
  });
});

describe("the document's slots", () => {
  it('obtain solids through nodes and tell the element when one arrives', async () => {
    const seen: unknown[] = [];
    const slot = solidSlotFactory(() => service).createSlot(
      () => '7',
      ':body',
      (s) => seen.push(s),
    );
    const fallback = box();
    const r = slot.resolve('K', { add: [big(), big(5)], repair: false }, fallback);
    expect(r).toEqual({ mesh: fallback, ready: false, version: 0 });
    expect(slot.isPending('K')).toBe(true);
    worker.result(worker.idOf(0), box());
    await turns();
    expect(seen).toEqual([slot]);
    expect([slot.solidKey, slot.version, slot.failedKey]).toEqual(['K', 1, '']);
    expect(slot.solidMeshFor('K')!.triangles.length).toBe(12);
    const copy = solidSlotFactory(() => service).createSlot(
      () => '8',
      ':body',
      () => {},
    );
    copy.copySolidState(slot);
    expect(copy.solidMeshFor('K')).toBe(slot.solidMeshFor('K'));
  });

  it("cancel an element's jobs and count the scheduler's continuations", async () => {
    const ops = documentMeshOperations(service);
    const slot = solidSlotFactory(() => service).createSlot(
      () => '7',
      ':body',
      () => {},
    );
    slot.requestSolid('K', { add: [big(), big(5)], repair: false });
    ops.cancelElementJobs('7');
    worker.result(worker.idOf(0), box());
    await turns();
    expect([slot.isPending('K'), slot.solidMeshFor('K')]).toEqual([false, null]);
    ops.noteContinuation(3.2);
    expect([meshOpStats.slices, meshOpStats.gap]).toEqual([1, 3.2]);
  });
});
