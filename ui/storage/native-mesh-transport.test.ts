import { readFileSync } from 'node:fs';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { WasmMeshEngine } from '../../lib/helper3d/meshops-module';
import { nativeTransportFactory, setNativeTransportFactory } from '../csg/mesh-op-client';
import { classifyLocally } from '../csg/mesh-op-local';
import { reportToMessage, type MeshJobAnswer } from '../csg/mesh-op-messages';
import { MeshOpService } from '../csg/mesh-op-service';
import { meshOpStats, meshOpStatsLines } from '../csg/mesh-op-stats';
import { box, sphere } from '../csg/testing/meshes';
import {
  decodeMeshList,
  encodeMeshList,
  encodeMeshOpRequest,
  meshFromArrays,
  meshToArrays,
  type MeshArrays,
} from '../mesh/mesh-forms';
import { ENGINE_WASM, engineBuilt } from '../mesh/testing/engine-builds';
import { installNativeMeshTransport, NativeMeshOpTransport } from './native-mesh-transport';

const wasmPath = ENGINE_WASM;
const wasmBuilt = engineBuilt([wasmPath]);

/** A shell whose `mesh_op` calls the test answers one by one. */
function scriptedShell() {
  const calls: {
    command: string;
    frame: Uint8Array;
    answer(v: unknown): void;
    fail(e: unknown): void;
  }[] = [];
  return {
    calls,
    invoke(command: string, frame?: unknown): Promise<unknown> {
      return new Promise((answer, fail) =>
        calls.push({ command, frame: frame as Uint8Array, answer, fail }),
      );
    },
  };
}

/** The header and operands of a request frame. */
function readFrame(frame: Uint8Array): { header: unknown; triangles: number[] } {
  const view = new DataView(frame.buffer, frame.byteOffset, frame.byteLength);
  expect(new TextDecoder().decode(frame.subarray(0, 4))).toBe('MOPR');
  const h = view.getUint32(8, true);
  const header = JSON.parse(new TextDecoder().decode(frame.subarray(12, 12 + h)));
  return {
    header,
    triangles: decodeMeshList(frame.subarray(12 + h)).map((m) => m.triangles.length),
  };
}

function collect(t: NativeMeshOpTransport): MeshJobAnswer[] {
  const out: MeshJobAnswer[] = [];
  t.onMessage((m) => out.push(m));
  return out;
}

const flush = () => new Promise<void>((r) => setTimeout(r, 0));
const arrays = (m: Parameters<typeof meshToArrays>[0]) => meshToArrays(m) as MeshArrays;

beforeEach(() => {
  meshOpStats.reset();
});
afterEach(() => {
  setNativeTransportFactory(null);
  vi.restoreAllMocks();
});

describe('the native mesh transport', () => {
  it('sends a boolean as one request frame and answers the first mesh of the list, or null for none', async () => {
    const shell = scriptedShell();
    const t = new NativeMeshOpTransport(shell);
    const answers = collect(t);
    t.post({
      t: 'run',
      id: 4,
      op: 'subtract',
      m: [arrays(box()), arrays(sphere([0, 0, 0], 1, 4, 3))],
      ph: 'implicit',
    });
    t.post({ t: 'run', id: 5, op: 'union', m: [], ph: 'auto' });
    expect(shell.calls.map((c) => [c.command, readFrame(c.frame)])).toEqual([
      ['mesh_op', { header: { op: 'subtract', ph: 'implicit' }, triangles: [12, 16] }],
      ['mesh_op', { header: { op: 'union', ph: 'auto' }, triangles: [] }],
    ]);
    shell.calls[1].answer(encodeMeshList([]));
    shell.calls[0].answer(encodeMeshList([box([0, 0, 0], [2, 1, 1])]));
    await flush();
    expect(answers.map((a) => [a.t, (a as { id: number }).id])).toEqual([
      ['result', 5],
      ['result', 4],
    ]);
    expect((answers[0] as { m: unknown }).m).toBeNull();
    expect(meshFromArrays((answers[1] as { m: MeshArrays }).m).bounds().higher.x).toBe(2);
  });

  it('sends a classification with its self-intersection flag and answers the report in short keys', async () => {
    const shell = scriptedShell();
    const t = new NativeMeshOpTransport(shell);
    const answers = collect(t);
    t.post({ t: 'classify', id: 1, m: arrays(box()), dsi: false });
    t.post({ t: 'classify', id: 2, m: arrays(box()) });
    expect(shell.calls.map((c) => readFrame(c.frame).header)).toEqual([
      { op: 'classify', dsi: false },
      { op: 'classify', dsi: true },
    ]);
    shell.calls[0].answer(new TextEncoder().encode('{}'));
    await flush();
    const empty = (answers[0] as unknown as { c: Record<string, unknown> }).c;
    expect(answers[0]).toMatchObject({ t: 'classify_result', id: 1 });
    expect([empty.holes, empty.aabb]).toEqual([[], null]);
  });

  it('answers a failed call with the error text of that job', async () => {
    const shell = scriptedShell();
    const t = new NativeMeshOpTransport(shell);
    const answers = collect(t);
    t.post({ t: 'run', id: 9, op: 'Union', m: [arrays(box())], ph: 'auto' });
    shell.calls[0].fail(new Error("unknown mesh operation 'Union'"));
    await flush();
    expect(answers).toMatchObject([{ t: 'error', id: 9, msg: "unknown mesh operation 'Union'" }]);
  });

  it('answers bytes it cannot read as a failure of the back end', async () => {
    const shell = scriptedShell();
    const t = new NativeMeshOpTransport(shell);
    const answers = collect(t);
    t.post({ t: 'run', id: 1, op: 'union', m: [arrays(box())], ph: 'auto' });
    shell.calls[0].answer(new Uint8Array([1, 2, 3]));
    await flush();
    expect(answers).toHaveLength(1);
    expect(answers[0].t).toBe('error');
    expect('id' in answers[0] && answers[0].id !== undefined).toBe(false);
  });

  it('never sends a structure job to the shell, and delivers nothing once terminated', async () => {
    const shell = scriptedShell();
    const t = new NativeMeshOpTransport(shell);
    const answers = collect(t);
    const open = box();
    open.triangles.splice(0, 2);
    t.post({ t: 'struct', id: 1, m: arrays(open), op: 'fillHoles' });
    await flush();
    expect(shell.calls).toEqual([]);
    expect(
      classifyLocally(meshFromArrays((answers[0] as { m: MeshArrays }).m)).watertightClass,
    ).toBe('manifold-watertight');
    t.post({ t: 'run', id: 2, op: 'union', m: [arrays(box())], ph: 'auto' });
    t.terminate();
    shell.calls[0].answer(encodeMeshList([box()]));
    await flush();
    expect(answers).toHaveLength(1);
  });

  it('is installed only where the shell can be called', () => {
    installNativeMeshTransport(undefined);
    expect(nativeTransportFactory).toBeNull();
    installNativeMeshTransport(scriptedShell());
    expect(nativeTransportFactory!()).toBeInstanceOf(NativeMeshOpTransport);
  });
});

describe('the service on the desktop', () => {
  it('sends jobs of 500 triangles or more to the shell, counted as "native"; structure jobs run here', async () => {
    const shell = scriptedShell();
    installNativeMeshTransport(shell);
    const s = new MeshOpService({ clientCount: 2 });
    try {
      const small = await s.submit('e', ':k', 'union', [sphere([0, 0, 0], 1, 16, 16)]);
      expect(small!.triangles.length).toBe(480);
      const job = s.submit('e', ':k', 'union', [sphere([0, 0, 0], 1, 16, 17)]);
      const open = box();
      open.triangles.splice(0, 2);
      const repaired = await s.structureOp(open, 'fillHoles');
      expect(repaired.triangles.length).toBe(12);
      expect(shell.calls).toHaveLength(1);
      shell.calls[0].answer(encodeMeshList([box()]));
      expect((await job)!.triangles.length).toBe(12);
      expect(meshOpStatsLines().map((l) => l.replace(/\d+ ms \(max \d+\)/, 'T'))).toEqual([
        'Mesh ops [main-small]: 1 ops, T, tris 480→480',
        'Mesh ops [native]: 2 ops, T, tris 522→24',
        'Mesh op kinds: union 2, struct:fillHoles 1; slices 0 (gap 0 ms)',
      ]);
    } finally {
      s.terminate();
    }
  });

  it('a failing shell call fails only its job; an unreadable answer gives the shell up, and without a worker the job fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const shell = scriptedShell();
    installNativeMeshTransport(shell);
    const s = new MeshOpService({ clientCount: 1 });
    try {
      const big = sphere([0, 0, 0], 1, 16, 17);
      const failing = s.submit('e', ':a', 'union', [big]);
      shell.calls[0].fail(new Error('mesh_op: the program is quitting'));
      await expect(failing).rejects.toThrow('mesh_op: the program is quitting');
      const job = s.submit('e', ':b', 'union', [big]);
      await flush();
      shell.calls[1].answer(new Uint8Array([7]));
      await expect(job).rejects.toThrow(/^the mesh back end failed \(mesh_op answered what this build cannot read/);
      expect(warn.mock.calls[0][0]).toMatch(
        /^\[mesh-op\] the backend failed \(mesh_op answered what this build cannot read/,
      );
    } finally {
      s.terminate();
    }
  });

  it.skipIf(!wasmBuilt)(
    'answers what the engine answers, byte for byte (the engine module standing in for the shell)',
    async () => {
      const engine = await WasmMeshEngine.fromBytes(readFileSync(wasmPath));
      installNativeMeshTransport({
        invoke: async (_c: string, frame?: unknown) => engine.run(frame as Uint8Array),
      });
      const s = new MeshOpService({ clientCount: 1 });
      try {
        const operands = [sphere([0, 0, 0], 10, 16, 17), sphere([6, 1, 2], 8, 16, 17)];
        const viaService = (await s.submit('e', ':k', 'union', operands))!;
        const direct = decodeMeshList(
          engine.run(encodeMeshOpRequest({ op: 'union', ph: 'auto' }, operands)),
        )[0];
        expect(encodeMeshList([viaService])).toEqual(encodeMeshList([direct]));
        const report = await s.classify(operands[0], false);
        expect(reportToMessage(report)).toEqual(
          reportToMessage(classifyLocally(operands[0], false)),
        );
        expect([...meshOpStats.backends.keys()]).toEqual(['native']);
      } finally {
        s.terminate();
      }
    },
  );
});
