import { afterEach, describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { matrix4TransformPoint } from '../geometry/matrix';
import { Vec3 } from '../geometry/vec3';
import { classifyLocally } from '../csg/mesh-op-local';
import { MeshOpService } from '../csg/mesh-op-service';
import type { MeshReport } from '../csg/report';
import { BOX_TRIANGLES, box, boxCorners, joined, meshOf, type Triple } from '../csg/testing/meshes';
import type { TriMesh } from '../mesh/trimesh';
import {
  MeshImportSession,
  defectScore,
  hasProblem,
  lossyLimits,
  meshImportService,
  perAxisScale,
  problemRows,
  repairMadeWorse,
  rotationAboutCentre,
  uniformScale,
  type MeshImportService,
  type RepairOperation,
  type SessionToast,
  type SessionView,
} from './mesh-import-model';

const corners = boxCorners([0, 0, 0], [10, 10, 10]);
const flip = (t: Triple): Triple => [t[0], t[2], t[1]];

/** A closed 10 mm cube with one defect each, and the repair that removes it. */
const DEFECTS: [string, TriMesh, RepairOperation][] = [
  ['a missing face (a hole)', meshOf(corners, BOX_TRIANGLES.slice(2)), 'fillHoles'],
  ['one face wound the wrong way', meshOf(corners, BOX_TRIANGLES.map((t, i) => (i < 2 ? flip(t) : t))), 'fixWinding'],
  // The top face meets the point (5, 0, 10) on its edge; the side face below does not.
  ['a T-junction seam', meshOf([...corners, [5, 0, 10]], [...BOX_TRIANGLES.filter((_, i) => i !== 2 && i !== 3), [4, 8, 6], [8, 5, 7], [8, 7, 6]]), 'weldSeams'],
  ['a face doubled the other way round (three faces on its edges)', meshOf(corners, [...BOX_TRIANGLES, flip(BOX_TRIANGLES[3])]), 'fixNonManifold'],
  ['a face given twice', meshOf(corners, [...BOX_TRIANGLES, BOX_TRIANGLES[3]]), 'removeDuplicates'],
  ['a face of three points on one line', meshOf([...corners, [5, 0, 0]], [...BOX_TRIANGLES, [0, 8, 1]]), 'removeDegenerate'],
  ['a missing face and one wound the wrong way', meshOf(corners, BOX_TRIANGLES.slice(2).map((t, i) => (i < 2 ? flip(t) : t))), 'repairAll'],
];

interface Recorded {
  view: SessionView;
  reports: MeshReport[];
  toasts: SessionToast[];
  busy: boolean[];
  analyzing: number;
  shown: TriMesh[];
}

function recorder(): Recorded {
  const r: Recorded = { reports: [], toasts: [], busy: [], analyzing: 0, shown: [], view: null as unknown as SessionView };
  r.view = {
    showMesh: (m) => r.shown.push(m),
    analyzing: () => r.analyzing++,
    showReport: (rep) => r.reports.push(rep),
    busyChanged: (b) => r.busy.push(b),
    toast: (t) => r.toasts.push(t),
  };
  return r;
}

/** A service whose answers the test gives, in any order. */
class ScriptedService implements MeshImportService {
  readonly classifications: { mesh: TriMesh; resolve(r: MeshReport): void; reject(e: unknown): void }[] = [];
  readonly operations: { mesh: TriMesh; operation: string; options: object; resolve(m: TriMesh | null): void; reject(e: unknown): void }[] = [];
  stopped = 0;
  classify(mesh: TriMesh): Promise<MeshReport> {
    return new Promise((resolve, reject) => this.classifications.push({ mesh, resolve, reject }));
  }
  structureOp(mesh: TriMesh, operation: string, options: object): Promise<TriMesh | null> {
    return new Promise((resolve, reject) => this.operations.push({ mesh, operation, options, resolve, reject }));
  }
  stop(): void {
    this.stopped++;
    for (const c of this.classifications.splice(0)) c.reject(new Error('terminated'));
    for (const o of this.operations.splice(0)) o.reject(new Error('terminated'));
  }
  /** Answers the oldest open classification with the local analysis of its mesh. */
  answerClassification(index = 0): void {
    const [c] = this.classifications.splice(index, 1);
    c.resolve(classifyLocally(c.mesh, true));
  }
}

const turns = async (n = 5) => {
  for (let i = 0; i < n; i++) await new Promise((done) => setTimeout(done, 0));
};

const services: MeshOpService[] = [];
afterEach(() => {
  for (const s of services.splice(0)) s.terminate();
});

describe('judging a repair', () => {
  const report = (w: MeshReport['watertightClass'], be = 0, extra: Partial<MeshReport> = {}): MeshReport => ({ ...classifyLocally(box(), false), watertightClass: w, boundaryEdgeCount: be, ...extra });

  it.each([
    ['a lower rank', report('watertight'), report('non-watertight'), true],
    ['a higher rank with more defects', report('non-watertight', 2), report('watertight', 9), false],
    ['the same rank with more defects', report('non-watertight', 3), report('non-watertight', 4), true],
    ['the same rank with as many defects', report('watertight', 3), report('watertight', 0, { degenerateTriangleCount: 3 }), false],
    ['the same rank with fewer defects', report('non-watertight', 4), report('non-watertight', 0, { duplicateTriangleCount: 1 }), false],
  ])('%s', (_label, before, after, worse) => {
    expect(repairMadeWorse(before, after)).toBe(worse);
  });

  it('counts open edges, non-manifold edges and vertices, degenerate and duplicate faces as defects', () => {
    expect(defectScore(report('non-watertight', 1, { nonManifoldEdgeCount: 2, nonManifoldVertexCount: 4, degenerateTriangleCount: 8, duplicateTriangleCount: 16, tJunctionCount: 99 }))).toBe(31);
  });

  it('finds no problem in a closed, consistent cube, and lists the rows of each defect with its repair', () => {
    const cube = classifyLocally(box([0, 0, 0], [10, 10, 10]), true);
    expect(hasProblem(cube)).toBe(false);
    expect(problemRows(cube)).toEqual([]);
    const rows = DEFECTS.map(([, mesh]) => problemRows(classifyLocally(mesh, true)).map((r) => r.operation ?? r.kind));
    expect(rows[0]).toEqual(['fillHoles']);
    expect(rows[1]).toEqual(['fixWinding']);
    expect(rows[2]).toContain('weldSeams');
    expect(rows[3]).toContain('fixNonManifold');
    expect(rows[4]).toContain('removeDuplicates');
    expect(rows[5]).toContain('removeDegenerate');
    const hole = problemRows(classifyLocally(DEFECTS[0][1], true))[0];
    expect(hole.counts).toEqual([1]);
    expect(hole.perimeter).toBeCloseTo(40, 6);
  });

  it('offers the non-manifold fix only with non-manifold edges, and no repair of self-intersections', () => {
    const touching = classifyLocally(joined(box([0, 0, 0], [1, 1, 1]), box([1, 1, 1], [2, 2, 2])), true);
    const row = problemRows(touching).find((r) => r.kind === 'nonManifold')!;
    expect([row.counts, row.enabled]).toEqual([[0, 1], false]);
    const crossing = problemRows({ ...touching, selfIntersectionCount: 3 }).find((r) => r.kind === 'selfIntersections')!;
    expect([crossing.operation, crossing.enabled]).toEqual([undefined, false]);
  });
});

describe('the transforms', () => {
  it.each([
    [[2, null, undefined], { x: 2, y: 1, z: 1 }],
    [[0.5, 3, 4], { x: 0.5, y: 3, z: 4 }],
    [[1, 0, 1], null],
    [[1, -2, 1], null],
    [[Number.NaN, 1, 1], null],
  ])('per axis %j', (factors, expected) => {
    const m = perAxisScale(factors as (number | null | undefined)[]);
    expect(m ? matrix4TransformPoint(m, new Vec3(1, 1, 1)) : null).toEqual(expected ? new Vec3(expected.x, expected.y, expected.z) : null);
  });

  it('takes only a positive uniform factor', () => {
    expect([uniformScale(0), uniformScale(-1), uniformScale(null), uniformScale(undefined)]).toEqual([null, null, null, null]);
    expect(matrix4TransformPoint(uniformScale(2.5)!, new Vec3(1, 2, 3))).toEqual(new Vec3(2.5, 5, 7.5));
  });

  it('turns about x, then y, then z, about the centre of the box', () => {
    const b = new Box3(new Vec3(0, 0, 0), new Vec3(4, 2, 2));
    expect(rotationAboutCentre([0, 0, 0], b)).toBeNull();
    // A quarter turn about x takes +y to +z; the quarter turn about z then takes +x to +y.
    const m = rotationAboutCentre([Math.PI / 2, 0, Math.PI / 2], b)!;
    const centre = matrix4TransformPoint(m, new Vec3(2, 1, 1));
    const p = matrix4TransformPoint(m, new Vec3(2, 2, 1));
    const q = matrix4TransformPoint(m, new Vec3(3, 1, 1));
    expect([centre, p, q].map((v) => [v.x, v.y, v.z].map((c) => Math.round(c * 1e9) / 1e9))).toEqual([
      [2, 1, 1],
      [2, 1, 2],
      [2, 2, 1],
    ]);
  });

  it('passes only the positive limits of the lossy simplification', () => {
    expect([lossyLimits(0, 0), lossyLimits(null, -1), lossyLimits(500.4, 0), lossyLimits(-5, 0.2), lossyLimits(100, 0.5)]).toEqual([null, null, { target: 500 }, { maxerr: 0.2 }, { target: 100, maxerr: 0.5 }]);
  });
});

describe('a session', () => {
  it.each(DEFECTS)('repairs %s through the mesh-operation service', async (_label, mesh, operation) => {
    const service = new MeshOpService({ useWorker: false });
    services.push(service);
    const r = recorder();
    const session = new MeshImportSession(mesh, r.view, { service: meshImportService(service) });
    const before = await session.analyze();
    expect(hasProblem(before!)).toBe(true);
    await session.run(operation);
    const after = r.reports.at(-1)!;
    expect([after.watertightClass, after.isOrientable, hasProblem(after)]).toEqual(['manifold-watertight', true, false]);
    expect(after.volume).toBeCloseTo(1000, 6);
    expect(r.toasts).toEqual([{ kind: 'done', operation }]);
    expect(r.busy).toEqual([true, false]);
    expect(session.working).toBe(r.shown.at(-1));
    expect(session.given).toBe(mesh);
    expect(session.result()).toEqual([session.working]);
  });

  it('discards a repair that makes the mesh worse and keeps the mesh it had', async () => {
    const service = new ScriptedService();
    const r = recorder();
    const cube = DEFECTS[1][1];
    const session = new MeshImportSession(cube, r.view, { service });
    const analysed = session.analyze();
    service.answerClassification();
    await analysed;
    const working = session.working;
    const running = session.run('fixWinding');
    await turns();
    // The "repair" answers the cube with a face taken away: closed no more.
    service.operations[0].resolve(meshOf(corners, BOX_TRIANGLES.slice(1)));
    await turns();
    service.answerClassification();
    await turns();
    expect(service.classifications).toHaveLength(1);
    service.answerClassification();
    await running;
    expect(r.toasts).toEqual([{ kind: 'noImprovement' }]);
    expect(session.working).toBe(working);
    expect(r.reports.map((rep) => rep.triangleCount)).toEqual([12, 12]);
    expect(r.shown.every((m) => m === working)).toBe(true);
  });

  it('shows only the answer of the newest analysis', async () => {
    const service = new ScriptedService();
    const r = recorder();
    const session = new MeshImportSession(box([0, 0, 0], [10, 10, 10]), r.view, { service });
    const first = session.analyze();
    session.transform(uniformScale(2));
    await turns();
    expect(service.classifications).toHaveLength(2);
    // The newer analysis answers first, the older one after it.
    service.answerClassification(1);
    await turns();
    service.answerClassification(0);
    expect(await first).toBeNull();
    expect(r.reports).toHaveLength(1);
    expect(r.reports[0].volume).toBeCloseTo(8000, 6);
    expect(session.report).toBe(r.reports[0]);
  });

  it('keeps the mesh from before when the operation is cancelled or fails', async () => {
    const service = new ScriptedService();
    const r = recorder();
    const session = new MeshImportSession(DEFECTS[0][1], r.view, { service });
    const a = session.analyze();
    service.answerClassification();
    await a;
    const working = session.working;

    const cancelled = session.run('fillHoles');
    await turns();
    expect(session.busy).toBe(true);
    await session.run('fixWinding');
    expect(service.operations.map((o) => o.operation)).toEqual(['fillHoles']);
    session.cancel();
    await turns();
    service.answerClassification();
    await cancelled;
    expect([service.stopped, session.working === working, session.busy]).toEqual([1, true, false]);

    const failing = session.run('fillHoles');
    await turns();
    service.operations[0].reject(new Error('engine gave up'));
    await turns();
    service.answerClassification();
    await failing;
    expect(session.working).toBe(working);
    expect(r.toasts).toEqual([{ kind: 'cancelled' }, { kind: 'failed', error: 'engine gave up' }]);
    expect(r.busy).toEqual([true, false, true, false]);
  });

  it.each([
    ['a refusal', 'mesh 0 holds 200000 copies of triangle 0; at most 16 are accepted'],
    ['a limit', 'the mesh request needs more working memory than its limit of 512 MiB'],
  ])("shows the service's %s as the analysis, without analysing again on this thread", async (_, text) => {
    const service = new ScriptedService();
    const errors: string[] = [];
    const failed: string[] = [];
    const r = recorder();
    r.view.analysisFailed = (e) => failed.push(e);
    const session = new MeshImportSession(box(), r.view, { service, reportError: (context) => errors.push(context) });
    const a = session.analyze();
    service.classifications[0].reject(new Error(text));
    const report = await a;
    expect([report, session.report, r.reports, failed, errors, r.analyzing]).toEqual([null, null, [], [text], ['mesh analysis'], 1]);
    // A view without its own place for it hears it as a failure.
    const bare = recorder();
    const other = new MeshImportSession(box(), bare.view, { service });
    const b = other.analyze();
    service.classifications[1].reject(new Error(text));
    expect([await b, bare.reports, bare.toasts]).toEqual([null, [], [{ kind: 'failed', error: text }]]);
  });

  it('refuses a scale that is not positive and changes nothing', async () => {
    const r = recorder();
    const session = new MeshImportSession(box(), r.view);
    const working = session.working;
    expect(session.transform(perAxisScale([1, 0, 1]))).toBe(false);
    expect(session.working).toBe(working);
    expect(r.toasts).toEqual([{ kind: 'positiveScale' }]);
    await session.simplify('lossy', 0, null);
    expect(r.toasts.at(-1)).toEqual({ kind: 'needLimit' });
    expect(r.busy).toEqual([]);
  });

  it('answers the connected parts when separating, the single part alone, and discards all changes on request', async () => {
    const r = recorder();
    const two = new MeshImportSession(joined(box([0, 0, 0], [1, 1, 1]), box([5, 0, 0], [7, 2, 2])), r.view);
    await two.analyze();
    two.separate = true;
    expect(two.result().map((m) => m.triangles.length)).toEqual([12, 12]);
    expect(two.result().map((m) => Math.round(classifyLocally(m, false).volume)).sort()).toEqual([1, 8]);

    const one = new MeshImportSession(box(), r.view);
    one.separate = true;
    await one.analyze();
    expect(one.separate).toBe(false);
    expect(one.result()).toHaveLength(1);

    one.transform(uniformScale(3));
    one.reset();
    await turns();
    expect(r.reports.at(-1)!.volume).toBeCloseTo(1, 9);
    expect(one.working).not.toBe(one.given);
  });
});
