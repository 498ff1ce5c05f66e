// The page side of the mesh-operation benchmark: the union of the fifty generated solids end to
// end through the mesh-operation service (from the operands as meshes to the result as a mesh),
// on the desktop shell's native engine or in a mesh worker on the engine module; beside it the
// same union by the reference library (manifold-3d) in the same page, and the bare mesh_op call.

import { setNativeTransportFactory } from '../../ui/csg/mesh-op-client';
import { MeshOpService } from '../../ui/csg/mesh-op-service';
import { meshOpStats, meshOpStatsLines } from '../../ui/csg/mesh-op-stats';
import { WasmMeshEngine, instantiateWasm } from '../../lib/helper3d/meshops-module';
import { wireArrays } from '../../ui/csg/mesh-op-local';
import {
  decodeMeshArraysList,
  encodeMeshArraysRequest,
  encodeMeshOpRequest,
  meshArraysTransferList,
  meshFromArrays,
  meshToArrays,
  type MeshArrays,
} from '../../ui/mesh/mesh-forms';
import type { TriMesh } from '../../ui/mesh/trimesh';
import { installNativeMeshTransport } from '../../ui/storage/native-mesh-transport';
import type { ShellObject } from '../../ui/storage/shell-bridge';
import { benchSolids, flatArrays, sphere } from './solids';

export interface Timings {
  ms: number[];
  triangles: number;
  lines?: string[];
}

/** One job of the queue's size, so that the back end is up (a worker has loaded its module). */
async function warmUp(service: MeshOpService): Promise<void> {
  await service.submit('bench', ':warm', 'union', [sphere(0, 0, 0, 10), sphere(5, 0, 0, 10)]);
  meshOpStats.reset();
}

async function timedUnion(
  service: MeshOpService,
  solids: TriMesh[],
  run: number,
): Promise<[number, number]> {
  const start = performance.now();
  const mesh = await service.submit('bench', ':union' + run, 'union', solids);
  return [performance.now() - start, mesh ? mesh.triangles.length : 0];
}

/**
 * On the desktop: through the service to the native engine, and in turn with it the bare
 * mesh_op call with the same operands, with the time the page takes to write the request and to
 * read the answer back into a mesh apart.
 */
export async function desktopUnion(
  shell: Pick<ShellObject, 'invoke'>,
  runs: number,
): Promise<{ service: Timings; bare: Timings; conversions: Timings }> {
  const solids = benchSolids();
  installNativeMeshTransport(shell);
  const service = new MeshOpService({ clientCount: 1 });
  try {
    await warmUp(service);
    const viaService: Timings = { ms: [], triangles: 0 };
    const bare: Timings = { ms: [], triangles: 0 };
    const conversions: Timings = { ms: [], triangles: 0 };
    for (let r = 0; r < runs; r++) {
      const [ms, triangles] = await timedUnion(service, solids, r);
      viaService.ms.push(ms);
      viaService.triangles = triangles;
      let start = performance.now();
      const frame = encodeMeshOpRequest({ op: 'union', ph: 'auto' }, solids);
      let took = performance.now() - start;
      start = performance.now();
      const answer = (await shell.invoke('mesh_op', frame)) as Uint8Array;
      bare.ms.push(performance.now() - start);
      start = performance.now();
      bare.triangles = meshFromArrays(decodeMeshArraysList(answer)[0]).triangles.length;
      took += performance.now() - start;
      conversions.ms.push(took);
    }
    viaService.lines = meshOpStatsLines();
    return { service: viaService, bare, conversions };
  } finally {
    service.terminate();
    setNativeTransportFactory(null);
  }
}

/** In a browser without the shell: through the service to a mesh worker on the engine module. */
export async function workerUnion(workerUrl: string, runs: number): Promise<Timings> {
  setNativeTransportFactory(null);
  const service = new MeshOpService({ workerUrl, clientCount: 1 });
  try {
    await warmUp(service);
    const solids = benchSolids();
    const out: Timings = { ms: [], triangles: 0 };
    for (let r = 0; r < runs; r++) {
      const [ms, triangles] = await timedUnion(service, solids, r);
      out.ms.push(ms);
      out.triangles = triangles;
    }
    out.lines = meshOpStatsLines();
    return out;
  } finally {
    service.terminate();
  }
}

/** Milliseconds of each step a union takes through a client and its mesh worker (medians over the runs). */
export interface WorkerSplit {
  toArrays: number;
  transferIn: number;
  request: number;
  copyIn: number;
  engine: number;
  copyOut: number;
  decode: number;
  transferOut: number;
  fromArrays: number;
  triangles: number;
}

/** Hands the message across a channel with its buffers transferred, as a worker message goes. */
function acrossChannel<T>(message: T, transfer: Transferable[]): Promise<T> {
  const channel = new MessageChannel();
  return new Promise<T>((resolve) => {
    channel.port2.onmessage = (e) => {
      channel.port1.close();
      channel.port2.close();
      resolve(e.data as T);
    };
    channel.port1.postMessage(message, transfer);
  });
}

/**
 * The steps of the worker path one by one on the page's thread, with the same functions and
 * the same engine module: the client's conversion of the operands, the transfer to the worker,
 * the worker's request frame, the copy into the module's memory, the engine, the copy of the
 * answer out of it, reading the answer, the transfer back, and the client's mesh. The copies
 * are timed apart as copies of buffers of the same lengths; "engine" is the module's run less
 * both copies.
 */
export async function workerSplit(moduleUrl: string, runs: number): Promise<WorkerSplit> {
  const instance = await instantiateWasm(moduleUrl);
  if (!instance) throw new Error('no engine module at ' + moduleUrl);
  const engine = WasmMeshEngine.fromInstance(instance);
  const solids = benchSolids();
  const steps: Record<Exclude<keyof WorkerSplit, 'triangles'>, number[]> = {
    toArrays: [],
    transferIn: [],
    request: [],
    copyIn: [],
    engine: [],
    copyOut: [],
    decode: [],
    transferOut: [],
    fromArrays: [],
  };
  let triangles = 0;
  for (let r = 0; r < runs; r++) {
    let t = performance.now();
    const m = solids.map((x) => meshToArrays(x)!);
    steps.toArrays.push(performance.now() - t);
    t = performance.now();
    const arrived = await acrossChannel({ t: 'run', id: 1, op: 'union', m, ph: 'auto' }, meshArraysTransferList(m));
    steps.transferIn.push(performance.now() - t);
    t = performance.now();
    const frame = encodeMeshArraysRequest({ ph: 'auto', op: 'union' }, arrived.m.map(wireArrays));
    steps.request.push(performance.now() - t);
    t = performance.now();
    const bytes = engine.run(frame);
    const run = performance.now() - t;
    t = performance.now();
    new Uint8Array(frame.length).set(frame);
    const copyIn = performance.now() - t;
    t = performance.now();
    bytes.slice();
    const copyOut = performance.now() - t;
    steps.copyIn.push(copyIn);
    steps.copyOut.push(copyOut);
    steps.engine.push(run - copyIn - copyOut);
    t = performance.now();
    const answer = decodeMeshArraysList(bytes)[0] as MeshArrays;
    steps.decode.push(performance.now() - t);
    t = performance.now();
    const back = await acrossChannel({ t: 'result', id: 1, m: answer }, meshArraysTransferList([answer]));
    steps.transferOut.push(performance.now() - t);
    t = performance.now();
    triangles = meshFromArrays(back.m).triangles.length;
    steps.fromArrays.push(performance.now() - t);
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const out = { triangles } as WorkerSplit;
  for (const k of Object.keys(steps) as (keyof typeof steps)[]) out[k] = median(steps[k]);
  return out;
}

interface ManifoldModule {
  setup(): void;
  Mesh: new (o: {
    numProp: number;
    vertProperties: Float32Array;
    triVerts: Uint32Array;
  }) => unknown;
  Manifold: {
    new (mesh: unknown): { delete(): void };
    union(list: unknown[]): { getMesh(): { triVerts: Uint32Array }; delete(): void };
  };
}

/** The same union by the reference library, from the same meshes to its result mesh. */
export async function manifoldUnion(
  factory: () => Promise<ManifoldModule>,
  runs: number,
): Promise<Timings> {
  const wasm = await factory();
  wasm.setup();
  const solids = benchSolids();
  const ms: number[] = [];
  let triangles = 0;
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    const parts = solids.map((s) => {
      const f = flatArrays(s);
      return new wasm.Manifold(
        new wasm.Mesh({ numProp: 3, vertProperties: f.positions, triVerts: f.triangles }),
      );
    });
    const result = wasm.Manifold.union(parts);
    const out = result.getMesh();
    ms.push(performance.now() - start);
    triangles = out.triVerts.length / 3;
    for (const p of parts) p.delete();
    result.delete();
  }
  return { ms, triangles };
}
