// The page-side finishing of the CsgNode benchmark's union (twenty operands
// of about 2,000 triangles, the answer of the engine module in a worker run
// here in Node): welding, the lossless simplification, the closing check and
// normals, then the solid the node hands out. Processor time of each round
// over a fresh copy of the answer (the median of the rounds), and a hash of
// the final solid's vertices and triangles so that a change of the finishing
// shows whether it changed the result. Reported, never asserted.
//   node csg-node-finish-bench.mjs [rounds] [operands]
// MESHOPS_WASM names another module.

import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';

import { MeshOpClient } from '../../ui/csg/mesh-op-client';
import type { MeshJobAnswer } from '../../ui/csg/mesh-op-messages';
import { startMeshWorker } from '../../ui/csg/mesh-worker';
import { finishSolid } from '../../ui/csg/solid-node';
import { newSolidMesh } from '../../ui/elements/triangle-mesh';
import { meshToArrays, type MeshArrays } from '../../ui/mesh/mesh-forms';
import type { TriMesh } from '../../ui/mesh/trimesh';
import { benchSolids } from '../csg/solids';

const rounds = Number(process.argv[2] ?? 9);
const count = Number(process.argv[3] ?? 20);
const wasm = process.env.MESHOPS_WASM ?? new URL('../../build/wasm/meshops.wasm', import.meta.url).pathname;
if (!existsSync(wasm)) throw new Error('no engine module at ' + wasm + ' (set MESHOPS_WASM)');

/**
 * A mesh worker in this process: the engine module answers the first job,
 * every later job is answered with a copy of that answer, so that each round
 * gets the answer as the page does (through a client) without running the
 * union again.
 */
class ReplayWorker extends EventTarget {
  private answer: MeshJobAnswer | null = null;
  private readonly send: (message: unknown) => void;
  constructor() {
    super();
    const bytes = new Uint8Array(readFileSync(wasm));
    this.send = startMeshWorker({
      moduleUrl: 'meshops.wasm',
      fetchModule: async () => new Response(bytes.slice(), { status: 200, headers: { 'content-type': 'application/wasm' } }),
      post: (a) => {
        if (a.t === 'result') this.answer = structuredClone(a);
        this.deliver(a);
      },
      close: () => {},
    });
  }
  private deliver(a: MeshJobAnswer): void {
    const data = structuredClone(a);
    setTimeout(() => this.dispatchEvent(new MessageEvent('message', { data })), 0);
  }
  postMessage(message: unknown): void {
    const m = message as { t: string; id: number };
    if (this.answer && m.t === 'run') this.deliver({ ...this.answer, id: m.id } as MeshJobAnswer);
    else this.send(message);
  }
  terminate(): void {}
  lastAnswer(): MeshArrays {
    return (this.answer as unknown as { m: MeshArrays }).m;
  }
}

let worker: ReplayWorker | null = null;
(globalThis as { Worker?: unknown }).Worker = class {
  constructor() {
    worker = new ReplayWorker();
    return worker;
  }
};
const client = new MeshOpClient({ workerUrl: 'meshops-worker.js' });
const operands = benchSolids()
  .slice(0, count)
  .map((m) => newSolidMesh(m.clone()).solidMesh());

export function meshHash(m: TriMesh): string {
  const h = createHash('sha256');
  const a = meshToArrays(m) as MeshArrays;
  for (const [k, v] of Object.entries(a).sort(([x], [y]) => (x < y ? -1 : 1))) {
    h.update(k);
    if (ArrayBuffer.isView(v)) h.update(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    else h.update(JSON.stringify(v));
  }
  return h.digest('hex').slice(0, 16);
}

const first = await client.union(operands);
if (!first || worker === null) throw new Error('the union failed');
const cpuMs: number[] = [];
let hash = '';
let triangles = 0;
for (let r = 0; r < rounds; r++) {
  const answer = r === 0 ? first : await client.union(operands);
  if (!answer) throw new Error('the union failed');
  (globalThis as { gc?: () => void }).gc?.();
  const start = process.cpuUsage();
  const mesh = finishSolid({ add: [], fixNormals: true }, answer);
  const used = process.cpuUsage(start);
  cpuMs.push((used.user + used.system) / 1000);
  hash = meshHash(mesh);
  triangles = mesh.triangles.length;
}
const median = [...cpuMs].sort((a, b) => a - b)[Math.floor(cpuMs.length / 2)]!;
console.log('Finishing of the CsgNode union (%d operands), processor time, median of %d rounds:', count, rounds);
console.log(
  '  ' +
    JSON.stringify({
      finishCpuMs: Math.round(median),
      rounds: cpuMs.map(Math.round),
      triangles,
      hash,
      load: loadavg().map((x) => +x.toFixed(2)),
      cores: cpus().length,
    }),
);
