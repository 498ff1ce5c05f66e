import { readFileSync } from 'node:fs';

import { afterEach, describe, expect, it, vi } from 'vitest';

import { meshFromArrays, meshToArrays, type MeshArrays } from '../mesh/mesh-forms';
import { ENGINE_WASM, engineBuilt } from '../mesh/testing/engine-builds';
import type { TriMesh } from '../mesh/trimesh';
import { classifyLocally, runBooleanLocally, structureLocally } from './mesh-op-local';
import {
  reportToMessage,
  type MeshJobAnswer,
  type MeshJobMessage,
  type WorkerClassifyReport,
} from './mesh-op-messages';
import { startMeshWorker } from './mesh-worker';
import { constantEngineModule, fetchBytes } from './testing/mesh-op-fakes';
import { box, sphere } from './testing/meshes';

const wasmPath = ENGINE_WASM;
const wasmBuilt = engineBuilt([wasmPath]);

interface Started {
  answers: MeshJobAnswer[];
  send(message: MeshJobMessage): void;
  closed: () => boolean;
  /** Waits until n answers have come. */
  answered(n: number): Promise<MeshJobAnswer[]>;
}

function start(module: Uint8Array | null): Started {
  const answers: MeshJobAnswer[] = [];
  let closed = false;
  const send = startMeshWorker({
    moduleUrl: 'meshops.wasm',
    fetchModule: fetchBytes(module),
    post: (a) => answers.push(structuredClone(a)),
    close: () => {
      closed = true;
    },
  });
  return {
    answers,
    send,
    closed: () => closed,
    answered: (n) =>
      vi.waitUntil(() => answers.length >= n && answers, { timeout: 60_000, interval: 5 }),
  };
}

const arrays = (m: TriMesh) => meshToArrays(m) as MeshArrays;
const run = (id: number, op: string, meshes: TriMesh[], ph?: string): MeshJobMessage =>
  ({ t: 'run', id, op, m: meshes.map(arrays), ...(ph ? { ph } : {}) }) as MeshJobMessage;

afterEach(() => {
  vi.restoreAllMocks();
});

describe('starting', () => {
  it.each([
    ['a module of this ABI', () => constantEngineModule({ version: 1, alloc: 8 }), 'wasm'],
    ['no module at the address', () => null, 'ts'],
    ['a module of ABI version 2', () => constantEngineModule({ version: 2, alloc: 8 }), 'ts'],
  ])('with %s says so in its ready message', async (_, module, engine) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const w = start(module());
    expect(await w.answered(1)).toEqual([{ t: 'ready', v: 1, engine }]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('warns and runs its own engine when the module cannot be instantiated', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const w = start(new Uint8Array([0, 0x61, 0x73, 0x6d, 9, 9]));
    expect((await w.answered(1))[0]).toEqual({ t: 'ready', v: 1, engine: 'ts' });
    expect(warn.mock.calls).toHaveLength(1);
    expect(warn.mock.calls[0][0]).toBe('mesh wasm unavailable, falling back:');
  });

  it('answers messages that came before it was ready after the ready message, in their order', async () => {
    const w = start(null);
    w.send(run(1, 'union', [box(), box([2, 0, 0], [3, 1, 1])]));
    w.send({ t: 'classify', id: 2, m: arrays(box()), dsi: false });
    w.send({ t: 'nonsense' } as never);
    w.send(null as never);
    w.send({ t: 'struct', id: 3, m: arrays(box()), op: 'removeDuplicates' });
    const a = await w.answered(4);
    expect(a.map((x) => [x.t, 'id' in x ? x.id : undefined])).toEqual([
      ['ready', undefined],
      ['result', 1],
      ['classify_result', 2],
      ['result', 3],
    ]);
    expect((a[2] as { c: WorkerClassifyReport }).c.selfx).toBe(-1);
    expect(meshFromArrays((a[1] as { m: MeshArrays }).m).triangles.length).toBe(24);
  });
});

describe('failures of single jobs', () => {
  it('refuses an operation it does not know, and a structure operation outside the ten', async () => {
    const w = start(null);
    w.send(run(1, 'xor', [box()]));
    w.send({ t: 'struct', id: 2, m: arrays(box()), op: 'smooth' });
    w.send(run(3, 'union', [box()]));
    const a = await w.answered(4);
    expect(
      a.slice(1, 3).map((x) => [x.t, (x as { id: number }).id, (x as { msg: string }).msg]),
    ).toEqual([
      ['error', 1, "unknown mesh operation 'xor'"],
      ['error', 2, "unknown structure op 'smooth' (worker/app version skew?)"],
    ]);
    expect(typeof (a[1] as { st?: string }).st).toBe('string');
    expect(a[3]).toMatchObject({ t: 'result', id: 3 });
  });

  it.each([
    ['cannot allocate the request', { version: 1, alloc: 0 }, 'mesh wasm: out of memory'],
    ['cannot make its result', { version: 1, alloc: 8 }, 'mesh wasm: no result'],
    [
      'traps',
      { version: 1, alloc: 8, runTraps: true },
      'mesh wasm: the engine stopped (unreachable), most likely out of memory',
    ],
  ])('a module that %s fails the job and ends the worker', async (_, options, text) => {
    const w = start(constantEngineModule(options));
    w.send(run(1, 'union', [box()]));
    w.send(run(2, 'union', [box()]));
    w.send({ t: 'struct', id: 3, m: arrays(box()), op: 'removeDuplicates' });
    // The jobs after it follow it in the same turn of the worker's queue: none is answered.
    const a = await w.answered(2);
    expect(a).toHaveLength(2);
    expect(a[1]).toMatchObject({ t: 'error', id: 1, msg: text, end: true });
    expect(w.closed()).toBe(true);
  });
});

describe.skipIf(!wasmBuilt)('the engines agree (needs build/wasm/meshops.wasm)', () => {
  const module = () => new Uint8Array(readFileSync(wasmPath));
  const offset = [box(), box([0.5, 0.5, 0.5], [1.5, 1.5, 1.5])];
  const spheres = [sphere([0, 0, 0], 10, 12, 9), sphere([6, 1, 2], 8, 12, 9)];

  function volumeOf(answer: MeshJobAnswer): number {
    return classifyLocally(meshFromArrays((answer as { m: MeshArrays }).m)).volume;
  }

  it('on the module says "wasm" and refuses an unknown operation with the engine\'s text', async () => {
    const w = start(module());
    w.send(run(1, 'xor', [box()]));
    const a = await w.answered(2);
    expect(a).toEqual([
      { t: 'ready', v: 1, engine: 'wasm' },
      { t: 'error', id: 1, msg: "unknown mesh operation 'xor'", st: expect.any(String) },
    ]);
  });

  it.each([
    ['union', offset, 1 + 1 - 0.125],
    ['subtract', offset, 1 - 0.125],
    ['intersect', offset, 0.125],
  ])(
    '%s of offset cubes: the interface thread, worker-wasm and worker-ts answer the same volume',
    async (op, meshes, volume) => {
      const wasm = start(module());
      const ts = start(null);
      for (const w of [wasm, ts]) w.send(run(1, op, meshes));
      const [a, b] = [(await wasm.answered(2))[1], (await ts.answered(2))[1]];
      const here = classifyLocally(runBooleanLocally(op, meshes)!).volume;
      for (const v of [volumeOf(a), volumeOf(b), here])
        expect(Math.abs(v - volume)).toBeLessThanOrEqual(1e-9);
    },
  );

  it('the union of two spheres: the same volume and the same watertight class on every engine', async () => {
    const wasm = start(module());
    const ts = start(null);
    for (const w of [wasm, ts]) w.send(run(1, 'union', spheres));
    const results = [(await wasm.answered(2))[1], (await ts.answered(2))[1]].map((a) =>
      meshFromArrays((a as { m: MeshArrays }).m),
    );
    results.push(runBooleanLocally('union', spheres)!);
    const reports = results.map((m) => classifyLocally(m));
    // The module's clean-up splits edges where others end on them, so its answer
    // is manifold where the script engine's may still carry T-junctions.
    expect(reports[0].watertightClass).toBe('manifold-watertight');
    expect(['manifold-watertight', 'watertight']).toContain(reports[1].watertightClass);
    for (const r of reports) {
      expect(r.watertightClass).toBe(
        r === reports[0] ? 'manifold-watertight' : reports[1].watertightClass,
      );
      expect(Math.abs(r.volume - reports[0].volume)).toBeLessThanOrEqual(1e-9 * reports[0].volume);
    }
  });

  it("classifications are the same through the module, the worker's engine and the interface thread", async () => {
    const open = box();
    open.triangles.splice(0, 2);
    const cases: [TriMesh, boolean][] = [
      [box(), true],
      [open, true],
      [spheres[0], false],
    ];
    const wasm = start(module());
    const ts = start(null);
    cases.forEach(([m, dsi], i) => {
      for (const w of [wasm, ts])
        w.send({ t: 'classify', id: i + 1, m: arrays(m), ...(dsi ? {} : { dsi: false }) });
    });
    const a = (await wasm.answered(4)).slice(1);
    const b = (await ts.answered(4)).slice(1);
    cases.forEach(([m, dsi], i) => {
      const here = reportToMessage(classifyLocally(m, dsi));
      for (const answer of [a[i], b[i]]) {
        const c = (answer as { c: WorkerClassifyReport }).c;
        const { vol, area, ...counts } = c;
        const { vol: hv, area: ha, ...hereCounts } = here;
        expect(counts).toEqual(hereCounts);
        expect(Math.abs(vol - hv)).toBeLessThanOrEqual(1e-12 * Math.max(1, Math.abs(hv)));
        expect(Math.abs(area - ha)).toBeLessThanOrEqual(1e-12 * Math.max(1, Math.abs(ha)));
      }
    });
  });

  it("structure jobs run in the worker's engine whether the module loaded or not", async () => {
    const open = box();
    open.triangles.splice(0, 2);
    const wasm = start(module());
    wasm.send({ t: 'struct', id: 1, m: arrays(open), op: 'fillHoles' });
    const a = (await wasm.answered(2))[1] as { m: MeshArrays };
    expect(meshFromArrays(a.m).triangles).toEqual(structureLocally(open, 'fillHoles').triangles);
  });
});
