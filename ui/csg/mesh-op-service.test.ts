import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { meshFromArrays, meshToArrays } from '../mesh/mesh-forms';
import { TriMesh } from '../mesh/trimesh';
import { runMeshOp } from './csg';
import {
  DEFAULT_SILENT_BACKEND_MS,
  FALLBACK_TRIANGLE_BUDGET,
  HOST_JOB_LIMIT_MS,
  setNativeTransportFactory,
  terminatedError,
  type MeshOpTransport,
} from './mesh-op-client';
import { classifyLocally } from './mesh-op-local';
import { reportToMessage, type MeshJobAnswer, type MeshJobMessage } from './mesh-op-messages';
import { MeshOpService, meshOpClientCount } from './mesh-op-service';
import { meshOpStats, meshOpStatsLines } from './mesh-op-stats';
import { ScriptedWorker } from './testing/mesh-op-fakes';
import { box, sphere } from './testing/meshes';

/** An open strip of n triangles along x, starting at x0. */
function strip(n: number, x0 = 0): TriMesh {
  const m = new TriMesh(true);
  for (let i = 0; i <= n + 1; i++) m.addVertex({ x: x0 + Math.floor(i / 2), y: i % 2, z: 0 });
  for (let i = 0; i < n; i++) m.addTriangle(i, i + 1, i + 2);
  return m;
}

/** A closed sphere of 512 triangles: every job with it goes to the queue. */
const big = (x = 0) => sphere([x, 0, 0], 10, 16, 17);

/** Lets answers, local runs and the queue's continuations through. */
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

function workers(): ScriptedWorker[] {
  return ScriptedWorker.made;
}

let services: MeshOpService[] = [];
function service(options: ConstructorParameters<typeof MeshOpService>[0] = {}): MeshOpService {
  const s = new MeshOpService({ workerUrl: 'meshops-worker.js', ...options });
  services.push(s);
  return s;
}

beforeEach(() => {
  ScriptedWorker.reset();
  vi.stubGlobal('Worker', ScriptedWorker);
  setNativeTransportFactory(null);
  meshOpStats.reset();
});
afterEach(() => {
  for (const s of services) s.terminate();
  services = [];
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the pool', () => {
  it.each([
    [undefined, 3],
    [1, 2],
    [2, 2],
    [3, 2],
    [4, 3],
    [5, 4],
    [16, 4],
  ])('has clamp(processors - 1, 2, 4) clients for %s processors', (n, count) => {
    if (n === undefined) vi.stubGlobal('navigator', {});
    expect(meshOpClientCount(n)).toBe(count);
  });

  it('starts one worker per client at once, on the worker script', () => {
    service({ clientCount: 3 });
    expect(workers().map((w) => [String(w.url), w.options])).toEqual(
      Array(3).fill(['meshops-worker.js', { type: 'module' }]),
    );
  });
});

describe('submitting', () => {
  it('runs operands of 499 triangles at once on the interface thread and sends 500 to a client', async () => {
    const s = service({ clientCount: 1 });
    const w = workers()[0];
    w.ready('wasm');
    const small = await s.submit('e1', ':k', 'union', [strip(400), strip(99, 1000)]);
    expect(w.posted).toEqual([]);
    expect(small!.triangles.length).toBe(
      runMeshOp('union', [strip(400), strip(99, 1000)])!.triangles.length,
    );
    expect(s.status().pending).toBe(0);

    const job = s.submit('e1', ':k', 'union', [strip(400), null, strip(100, 1000)], {
      ph: 'implicit',
    });
    expect(w.posted).toHaveLength(1);
    const sent = w.posted[0] as { t: string; op: string; ph: string; m: unknown[] };
    expect([sent.t, sent.op, sent.ph, sent.m.length]).toEqual(['run', 'union', 'implicit', 3]);
    expect(sent.m.map((m) => meshFromArrays(m as never).triangles.length)).toEqual([400, 0, 100]);
    expect(s.status()).toMatchObject({ pending: 1, active: 1, queued: 0 });
    w.result(w.idOf(0), box());
    expect((await job)!.triangles.length).toBe(12);
    expect([...meshOpStats.backends.keys()]).toEqual(['main-small', 'worker-wasm']);
  });

  it('answers an empty operand list with null without the queue', async () => {
    const s = service({ clientCount: 1 });
    expect(await s.submit('e1', ':k', 'union', [])).toBeNull();
    expect(workers()[0].posted).toEqual([]);
    expect(meshOpStatsLines()).toEqual([]);
  });

  it('rejects a small job that throws at once, counted as an error of the interface thread', async () => {
    const s = service({ clientCount: 1 });
    await expect(s.submit('e1', ':k', 'xor' as never, [box()])).rejects.toThrow(
      "unknown mesh operation 'xor'",
    );
    expect(meshOpStatsLines()).toEqual([
      'Mesh ops [main-small]: 0 ops, 0 ms (max 0), tris 0→0, 1 errors',
    ]);
  });
});

describe('the queue', () => {
  it('resolves a replaced job with null: at once while queued, when its back end answers once started', async () => {
    const s = service({ clientCount: 1 });
    const w = workers()[0];
    const events: string[] = [];
    const track = (name: string, p: Promise<TriMesh | null>) =>
      p.then((m) => events.push(`${name} ${m ? m.triangles.length : 'null'}`));
    const onCancel = (name: string) => () => events.push(`${name} cancelled`);

    // Started: the client runs it, so it ends only when the worker answers.
    const first = track(
      'first',
      s.submit('e1', ':body', 'union', [big()], { onCancel: onCancel('first') }),
    );
    // Replaces the running job and waits behind it.
    const second = track(
      'second',
      s.submit('e1', ':body', 'union', [big(1)], { onCancel: onCancel('second') }),
    );
    await turns();
    expect(events).toEqual([]);
    // Replaces the queued one, which ends at once.
    const third = track(
      'third',
      s.submit('e1', ':body', 'union', [big(2)], { onCancel: onCancel('third') }),
    );
    await turns();
    expect(events).toEqual(['second cancelled', 'second null']);
    expect(s.status()).toMatchObject({ pending: 1, active: 0, queued: 1 });

    w.result(w.idOf(0), box());
    await Promise.all([first, second]);
    await turns();
    expect(events).toEqual(['second cancelled', 'second null', 'first cancelled', 'first null']);
    // Only now does the replacing job reach the client.
    expect(w.posted).toHaveLength(2);
    w.result(w.idOf(1), sphere([0, 0, 0], 1, 4, 3));
    await third;
    expect(events.at(-1)).toBe('third 16');
  });

  it('starts the fourth job on the first client that frees', async () => {
    const s = service({ clientCount: 3 });
    const [a, b, c] = workers();
    const jobs = [0, 1, 2, 3].map((i) => s.submit('e' + i, ':k', 'union', [big(i)]));
    expect([a, b, c].map((w) => w.posted.length)).toEqual([1, 1, 1]);
    expect(s.status()).toMatchObject({ pending: 4, active: 3, queued: 1 });
    b.result(b.idOf(0), box());
    await jobs[1];
    await turns();
    expect([a, b, c].map((w) => w.posted.length)).toEqual([1, 2, 1]);
    // The fourth job's sphere, whose top lies at x = 3.
    expect(meshFromArrays((b.posted[1].m as never[])[0]).positions![0]).toEqual({
      x: 3,
      y: 0,
      z: 10,
    });
  });

  it('cancels an owner: its queued jobs at once, its running one when it ends', async () => {
    const s = service({ clientCount: 1 });
    const statuses: number[] = [];
    s.onStatus = (st) => statuses.push(st.pending);
    const run = s.submit('e1', ':a', 'union', [big()]);
    const queued = s.submit('e1', ':b', 'union', [big(1)]);
    const other = s.submit('e2', ':a', 'union', [big(2)]);
    statuses.length = 0;
    s.cancelOwner('e1');
    expect(await queued).toBeNull();
    expect(statuses).toEqual([1]);
    expect(s.status()).toMatchObject({ active: 0, queued: 1 });
    workers()[0].result(workers()[0].idOf(0), box());
    expect(await run).toBeNull();
    await turns();
    workers()[0].result(workers()[0].idOf(1), box());
    expect((await other)!.triangles.length).toBe(12);
  });

  it('names its owners as computing or waiting, and tells its listeners of each change', async () => {
    const s = service({ clientCount: 1 });
    const seen: string[] = [];
    const listener = () => seen.push(JSON.stringify([...s.busyOwners()]));
    s.statusListeners.add(listener);
    const w = workers()[0];
    const first = s.submit('e1', ':a', 'union', [big()]);
    s.submit('e2', ':a', 'union', [big(1)]);
    // a second job of a computing owner leaves it computing
    s.submit('e1', ':b', 'union', [big(2)]);
    s.solidRunStarted('e3');
    expect(seen).toEqual([
      '[["e1","computing"]]',
      '[["e1","computing"],["e2","waiting"]]',
      '[["e1","computing"],["e2","waiting"]]',
      // a solid run between its jobs counts as computing
      '[["e1","computing"],["e2","waiting"],["e3","computing"]]',
    ]);
    seen.length = 0;
    s.solidRunEnded('e3');
    w.result(w.idOf(0), box());
    await first;
    await turns();
    // the next job (e2's) runs now, e1's second one waits
    expect(seen.at(-1)).toBe('[["e2","computing"],["e1","waiting"]]');
    s.cancelOwner('e2');
    // a cancelled running job no longer counts, though its worker has not answered
    expect(s.busyOwners()).toEqual(new Map([['e1', 'waiting']]));
    s.statusListeners.delete(listener);
    seen.length = 0;
    s.cancelAll();
    expect(seen).toEqual([]);
    expect(s.busyOwners().size).toBe(0);
  });

  it('reports a result handler that throws and goes on', async () => {
    const reports: string[] = [];
    const s = service({
      clientCount: 1,
      reportError: (ctx, e, id) => reports.push(`${ctx}|${id}|${(e as Error).message}`),
    });
    const w = workers()[0];
    s.submit('e7', ':k', 'union', [big()], {
      onCancel: () => {
        throw new Error('handler broke');
      },
    });
    const next = s.submit('e8', ':k', 'union', [big(1)]);
    s.cancelOwner('e7');
    w.result(w.idOf(0), box());
    await turns();
    expect(reports).toEqual(['background op cancel handler|e7|handler broke']);
    w.result(w.idOf(1), box());
    expect((await next)!.triangles.length).toBe(12);
  });
});

describe('giving a back end up', () => {
  it('"ready" with version 2 warns once and fails every job of that client with the reason, none run here', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = service({ clientCount: 1 });
    const [queueWorker] = workers();
    const open = box();
    open.triangles.splice(0, 2);
    const report = s.classify(box());
    const repaired = s.structureOp(open, 'fillHoles');
    const job = s.submit('e1', ':k', 'union', [big()]);
    const dedicated = workers()[1];
    expect(dedicated.posted.map((m) => m.t)).toEqual(['classify', 'struct']);
    expect(queueWorker.posted.map((m) => m.t)).toEqual(['run']);

    dedicated.ready('wasm', 2);
    dedicated.ready('wasm', 2);
    expect(warn.mock.calls).toEqual([
      [
        '[mesh-op] the worker speaks message version 2, this build speaks 1 — its mesh jobs fail. Rebuild it with lib/helper3d/make-meshops-worker.',
      ],
    ]);
    expect(dedicated.terminated).toBe(true);
    const reason = 'the mesh worker is of another version than this build';
    await expect(report).rejects.toThrow(reason);
    await expect(repaired).rejects.toThrow(reason);
    // Later jobs of that client fail too; the queue's client keeps its worker.
    await expect(s.classify(open)).rejects.toThrow(reason);
    expect(workers()).toHaveLength(2);
    queueWorker.result(queueWorker.idOf(0), box());
    expect((await job)!.triangles.length).toBe(12);
    expect(meshOpStats.backends.has('main-fallback')).toBe(false);
  });

  it('a ready message without a version names none', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    service({ clientCount: 1 });
    workers()[0].answer({ t: 'ready', engine: 'wasm' });
    expect(warn.mock.calls[0][0]).toMatch(
      /^\[mesh-op\] the worker speaks message version \(none\), this build speaks 1/,
    );
  });

  it.each([
    [
      'an "error" message without id',
      (w: ScriptedWorker) => w.answer({ t: 'error', msg: 'the engine went away' }),
      'the engine went away',
    ],
    ['an error event without a message', (w: ScriptedWorker) => w.fail(), 'mesh worker failed'],
    ['an error event with one', (w: ScriptedWorker) => w.fail('Script error.'), 'Script error.'],
  ])('%s gives the worker up: the waiting job and later ones fail with the reason', async (_, failure, text) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = service({ clientCount: 1 });
    const w = workers()[0];
    const job = s.submit('e1', ':k', 'union', [big()]);
    failure(w);
    expect(warn.mock.calls).toEqual([[`[mesh-op] the backend failed (${text}) — not using it again`]]);
    expect(w.terminated).toBe(true);
    await expect(job).rejects.toThrow(`the mesh back end failed (${text})`);
    const later = s.submit('e1', ':k2', 'union', [big(3)]);
    await expect(later).rejects.toThrow(`the mesh back end failed (${text})`);
    expect(w.posted).toHaveLength(1);
    expect(meshOpStats.backends.has('main-fallback')).toBe(false);
  });

  it('an answer it cannot read: warns, fails that job and does not use the back end again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = service({ clientCount: 1 });
    const w = workers()[0];
    const report = s.classify(box());
    const job = s.submit('e1', ':k', 'union', [big()]);
    workers()[1].answer({ t: 'classify_result', id: workers()[1].idOf(0), c: { aabb: [1, 2] } });
    expect(warn.mock.calls[0][0]).toBe(
      '[mesh-op] the backend answered in a wire this build cannot read — not using it again. Is the worker bundle stale?',
    );
    await expect(report).rejects.toThrow('the mesh back end answered in a form this build cannot read');
    expect(workers()[1].terminated).toBe(true);
    expect(w.terminated).toBe(false);
    w.result(w.idOf(0), box());
    expect((await job)!.triangles.length).toBe(12);
  });

  it("the desktop's engine given up: a mesh worker takes the waiting and later jobs within its triangle budget", async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    ScriptedShell.posted = [];
    setNativeTransportFactory(() => new ScriptedShell());
    const s = service({ clientCount: 1 });
    const waiting = s.classify(box());
    expect(workers()).toHaveLength(0);
    ScriptedShell.answer(0, () => ({ t: 'error', msg: 'mesh_op answered what this build cannot read' }));
    const standIn = workers()[0];
    expect(standIn.url).toBe('meshops-worker.js');
    expect(standIn.posted.map((m) => m.t)).toEqual(['classify']);
    standIn.answer({ t: 'classify_result', id: standIn.idOf(0), c: reportToMessage(classifyLocally(box())) });
    expect((await waiting).triangleCount).toBe(12);
    // A job over the budget is refused, not run anywhere.
    const huge = new TriMesh(true);
    huge.addVertex({ x: 0, y: 0, z: 0 });
    huge.addVertex({ x: 1, y: 0, z: 0 });
    huge.addVertex({ x: 0, y: 1, z: 0 });
    for (let i = 0; i <= FALLBACK_TRIANGLE_BUDGET; i++) huge.addTriangle(0, 1, 2);
    await expect(s.classify(huge)).rejects.toThrow(
      `the mesh job has ${FALLBACK_TRIANGLE_BUDGET + 1} triangles; without the desktop's engine at most ${FALLBACK_TRIANGLE_BUDGET} are taken`,
    );
    expect(standIn.posted).toHaveLength(1);
    expect(meshOpStats.backends.has('main-fallback')).toBe(false);
  });

  it("an error with an id fails only that job, with the back end's text", async () => {
    const s = service({ clientCount: 1 });
    const w = workers()[0];
    const job = s.submit('e1', ':k', 'union', [big()]);
    w.answer({ t: 'error', id: w.idOf(0), msg: "unknown mesh operation 'xor'", st: 'at engine' });
    await expect(job).rejects.toThrow("unknown mesh operation 'xor'");
    const next = s.submit('e1', ':k', 'union', [big()]);
    await turns();
    expect(w.posted).toHaveLength(2);
    w.result(w.idOf(1), box());
    expect((await next)!.triangles.length).toBe(12);
    expect(meshOpStatsLines()[0]).toMatch(/^Mesh ops \[worker\]: 1 ops, .*, 1 errors$/);
  });

  it('a worker that ends after running out of memory fails its job and is replaced by a new one', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = service({ clientCount: 1 });
    const report = s.classify(box());
    const repaired = s.structureOp(box(), 'removeDuplicates');
    const old = workers()[1];
    old.ready('wasm');
    old.answer({ t: 'error', id: old.idOf(0), msg: 'mesh wasm: out of memory', end: true });
    await expect(report).rejects.toThrow('mesh wasm: out of memory');
    expect(warn.mock.calls).toEqual([
      ['[mesh-op] the mesh worker ran out of memory and ended — starting a new one'],
    ]);
    expect(old.terminated).toBe(true);
    const fresh = workers()[2];
    // The job the old worker never answered goes to the new one.
    expect(fresh.posted.map((m) => [m.t, m.id])).toEqual([['struct', old.idOf(1)]]);
    expect(meshFromArrays(fresh.posted[0].m as never).triangles.length).toBe(12);
    fresh.ready('wasm');
    fresh.result(fresh.idOf(0), box());
    expect((await repaired).triangles.length).toBe(12);
  });
});

describe('terminate', () => {
  it('settles queued and running jobs with null and rejects jobs inside a client with "terminated"', async () => {
    const s = service({ clientCount: 1 });
    const running = s.submit('e1', ':a', 'union', [big()]);
    const queued = s.submit('e1', ':b', 'union', [big(1)]);
    const report = s.classify(box());
    s.terminate();
    expect(await running).toBeNull();
    expect(await queued).toBeNull();
    await expect(report).rejects.toBe(terminatedError);
    expect(terminatedError.message).toBe('terminated');
    expect(workers().every((w) => w.terminated)).toBe(true);
    expect(s.status()).toEqual({ pending: 0, active: 0, queued: 0, longestMs: 0, solidJobs: 0 });
    expect(meshOpStatsLines().some((l) => l.includes('errors'))).toBe(false);
  });

  it('closeClassifier ends the classification client; the next classification starts a new one', async () => {
    const s = service({ clientCount: 1 });
    const report = s.classify(box());
    s.closeClassifier();
    await expect(report).rejects.toBe(terminatedError);
    s.classify(box()).catch(() => {});
    expect(workers().map((w) => w.terminated)).toEqual([false, true, false]);
  });
});

/** A desktop transport whose answers the test gives: every job it is posted waits. */
class ScriptedShell implements MeshOpTransport {
  static posted: { message: MeshJobMessage; shell: ScriptedShell }[] = [];
  private handler: ((m: MeshJobAnswer) => void) | null = null;
  post(message: MeshJobMessage): void {
    ScriptedShell.posted.push({ message, shell: this });
  }
  onMessage(handler: (m: MeshJobAnswer) => void): void {
    this.handler = handler;
  }
  terminate(): void {
    this.handler = null;
  }
  static answer(n: number, answer: (id: number) => MeshJobAnswer): void {
    const { message, shell } = ScriptedShell.posted[n];
    shell.handler?.(answer(message.id));
  }
}

describe('a silent back end', () => {
  it("fails a job left unanswered past the limit counted from the job's start there, and replaces the worker", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = service({ clientCount: 1 });
    const w = workers()[0];
    // Two classifications on one worker: the second starts when the first is answered.
    const first = s.classify(box());
    const second = s.classify(big());
    const dedicated = workers()[1];
    vi.advanceTimersByTime(100_000);
    dedicated.answer({ t: 'classify_result', id: dedicated.idOf(0), c: reportToMessage(classifyLocally(box())) });
    expect((await first).triangleCount).toBe(12);
    vi.advanceTimersByTime(DEFAULT_SILENT_BACKEND_MS - 1);
    expect(warn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(warn.mock.calls).toEqual([
      [`[mesh-op] the mesh worker did not answer within ${DEFAULT_SILENT_BACKEND_MS / 1000} s — starting a new one`],
    ]);
    await expect(second).rejects.toThrow(
      `the mesh back end did not answer within ${DEFAULT_SILENT_BACKEND_MS / 1000} s`,
    );
    expect(dedicated.terminated).toBe(true);
    // Later jobs go to the new worker, not to this thread.
    const later = s.classify(box());
    const fresh = workers()[2];
    expect(fresh.posted.map((m) => m.t)).toEqual(['classify']);
    fresh.answer({ t: 'classify_result', id: fresh.idOf(0), c: reportToMessage(classifyLocally(box())) });
    expect((await later).triangleCount).toBe(12);
    expect(w.terminated).toBe(false);
    expect(meshOpStats.backends.has('main-fallback')).toBe(false);
  });

  it('waits longer than the desktop itself allows a job', () => {
    expect(DEFAULT_SILENT_BACKEND_MS).toBeGreaterThan(HOST_JOB_LIMIT_MS);
  });

  it("on the desktop fails only the late job; the jobs after it, of every client, still go to the desktop", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    ScriptedShell.posted = [];
    setNativeTransportFactory(() => new ScriptedShell());
    const s = service({ clientCount: 2, silentBackendMs: 10_000 });
    const late = s.submit('e1', ':a', 'union', [big()]);
    const behind = s.submit('e2', ':a', 'union', [big(1)]);
    expect(ScriptedShell.posted).toHaveLength(2);
    // The second waits in the desktop's queue behind the first: its clock has not started.
    vi.advanceTimersByTime(10_000);
    await expect(late).rejects.toThrow('the mesh back end did not answer within 10 s');
    expect(warn.mock.calls).toEqual([
      ['[mesh-op] a mesh job had no answer within 10 s of its start — it fails; later jobs go on'],
    ]);
    vi.advanceTimersByTime(9_999);
    ScriptedShell.answer(1, (id) => ({ t: 'result', id, m: meshToArrays(box())! }));
    expect((await behind)!.triangles.length).toBe(12);
    // A late answer to the failed job changes nothing.
    ScriptedShell.answer(0, (id) => ({ t: 'result', id, m: meshToArrays(box())! }));
    const next = s.submit('e1', ':b', 'union', [big(2)]);
    await turns();
    expect(ScriptedShell.posted).toHaveLength(3);
    ScriptedShell.answer(2, (id) => ({ t: 'error', id, msg: 'the mesh request took longer than its time limit of 120 s' }));
    await expect(next).rejects.toThrow('the mesh request took longer than its time limit of 120 s');
    expect([...meshOpStats.backends.keys()]).toEqual(['native']);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe('statistics', () => {
  it('are the exact lines of the feedback report', async () => {
    vi.useFakeTimers({ toFake: ['performance'] });
    const s = service({ clientCount: 1 });
    const w = workers()[0];
    w.ready('wasm');
    const job = s.submit('e1', ':k', 'union', [big(), big(30)]);
    vi.advanceTimersByTime(1234.4);
    w.result(w.idOf(0), box());
    await job;
    const job2 = s.submit('e1', ':k', 'subtract', [big(), big(30)]);
    await turns();
    vi.advanceTimersByTime(50.6);
    w.answer({ t: 'error', id: w.idOf(1), msg: 'no' });
    await expect(job2).rejects.toThrow('no');
    const job3 = s.submit('e1', ':k', 'subtract', [big(), big(30)]);
    await turns();
    vi.advanceTimersByTime(765.5);
    w.result(w.idOf(2), sphere([0, 0, 0], 1, 4, 3));
    await job3;
    meshOpStats.noteSlice(12.2);
    meshOpStats.noteSlice(4.4);
    meshOpStats.record('main-small', 'union', 2.5, 24, 12);
    expect(meshOpStatsLines()).toEqual([
      'Mesh ops [worker-wasm]: 2 ops, 2000 ms (max 1234), tris 2048→28, 1 errors',
      'Mesh ops [main-small]: 1 ops, 3 ms (max 3), tris 24→12',
      'Mesh op kinds: union 2, subtract 1; slices 2 (gap 17 ms)',
    ]);
  });

  it('count classifications without output triangles and structure jobs by name', async () => {
    const s = service({ clientCount: 1, useWorker: false });
    await s.classify(box());
    await s.structureOp(box(), 'weldSeams');
    expect(meshOpStatsLines()[0]).toMatch(
      /^Mesh ops \[main-fallback\]: 2 ops, \d+ ms \(max \d+\), tris 24→12$/,
    );
    expect(meshOpStatsLines()[1]).toBe(
      'Mesh op kinds: classify 1, struct:weldSeams 1; slices 0 (gap 0 ms)',
    );
  });
});
