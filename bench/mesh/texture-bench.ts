// Procedural textures of the material library at 1024 x 1024: each drawn in
// one worker thread, against a floor of filling the same pixels with a
// constant in the same worker; then all of them at once, as when a plan
// opens, through the texture client with one worker and with a pool of
// workers (processors - 1), in turns, each run with workers of its own: made
// at the first texture, and (the program's way) a pool started beforehand, as
// the program starts it with its window, timed from the plan's asking.

import { availableParallelism, loadavg } from 'node:os';
import { join } from 'node:path';
import { Worker } from 'node:worker_threads';
import { MATERIAL_LIBRARY } from '../../ui/mesh/material';
import {
  TextureDrawClient,
  texturePoolSize,
  type TextureWorkerLike,
} from '../../ui/mesh/texture-client';
import type { Timing } from '../geometry/harness';

const out = process.env.BENCH_OUT ?? '/tmp';
const worker = new Worker(join(out, 'texture-bench-worker.mjs'));
const { rows, floors } = await new Promise<{ rows: Timing[]; floors: Timing[] }>(
  (resolve, reject) => {
    worker.on('message', resolve);
    worker.on('error', reject);
  },
);
await worker.terminate();
const floorMedian = [...floors.map((f) => f.medianMs)].sort((a, b) => a - b)[floors.length >> 1];
console.log(
  `\nProcedural textures at 1024 x 1024 in a worker thread, each in turns with the floor (constant fill, ${floorMedian.toFixed(2)} ms as a median over all)`,
);
let total = 0;
let worst = 0;
rows.forEach((r, k) => {
  const ratio = r.medianMs / floors[k].medianMs;
  total += r.medianMs;
  worst = Math.max(worst, ratio);
  console.log(
    `  ${r.name.padEnd(70)} median ${r.medianMs.toFixed(1).padStart(8)} ms   ${ratio.toFixed(0).padStart(5)}x floor`,
  );
});
console.log(
  `  ${rows.length} textures, ${total.toFixed(0)} ms in all, ${(total / rows.length).toFixed(0)} ms each on average, the slowest ${worst.toFixed(1)}x its floor`,
);

/** Workers of the last client that are up and running, and those that have warmed up, with its processor time. */
let online: Promise<void>[] = [];
let warmed: Promise<number>[] = [];
/** The drawing times each worker of the last client told, by worker: by the clock and in its own processor time (ms). */
let drawn: { ms: number; cpu: number }[][] = [];

/** A Node worker thread behind the web engine's worker interface. */
function nodeWorker(location: string | URL): TextureWorkerLike {
  const w = new Worker(location);
  online.push(new Promise((resolve) => w.once('online', () => resolve())));
  warmed.push(
    new Promise((resolve) =>
      w.on('message', (data) => data?.t === 'warmed' && resolve(data.cpu as number)),
    ),
  );
  const mine: { ms: number; cpu: number }[] = [];
  drawn.push(mine);
  const like: TextureWorkerLike = {
    postMessage: (m) => w.postMessage(m),
    terminate: () => void w.terminate(),
    onmessage: null,
    onerror: null,
    onmessageerror: null,
  };
  w.on('message', (data) => {
    if (typeof data?.ms === 'number') mine.push({ ms: data.ms, cpu: data.cpu });
    like.onmessage?.({ data });
  });
  w.on('error', (e) => like.onerror?.(e));
  w.on('messageerror', (e) => like.onmessageerror?.(e));
  return like;
}

const ids = [
  ...new Set(
    MATERIAL_LIBRARY.map((e) => e.material.texture).filter(
      (t): t is string => !!t && t.startsWith('gen:'),
    ),
  ),
];
const poolScript = join(out, 'texture-pool-worker.mjs');

interface PlanRun {
  ms: number;
  cpu: number;
  system: number;
  faults: number;
  /** The sum of the drawing times the workers told, and the longest of one worker's sums. */
  drawing: number;
  busiest: number;
  /** The same in the workers' own processor time. */
  drawingCpu: number;
  busiestCpu: number;
  /** The workers' processor time for their warm-up before the plan opened. */
  warmUp: number;
}

/**
 * Milliseconds from asking for every texture to the last one drawn, through
 * a client of that many workers, and the processor time the process took
 * meanwhile (every thread: the workers' drawing, their start and the
 * answers' handling), with the part spent in the kernel and the page faults
 * (fresh sample buffers are the bulk of both).
 */
async function openPlan(workers: number, ahead = false): Promise<PlanRun> {
  const client = new TextureDrawClient();
  online = [];
  warmed = [];
  drawn = [];
  client.setWorkerLocation(poolScript, nodeWorker, workers);
  let warmUp = 0;
  if (ahead) {
    client.startWorkers();
    await Promise.all(online);
    warmUp = (await Promise.all(warmed)).reduce((a, b) => a + b, 0);
  }
  const r0 = process.resourceUsage();
  const t0 = performance.now();
  const images = await Promise.all(
    ids.map((id) => new Promise((resolve) => client.draw(id, resolve))),
  );
  const ms = performance.now() - t0;
  const r1 = process.resourceUsage();
  client.setWorkerLocation(undefined);
  if (images.some((im) => !im)) throw new Error('a texture failed in the pool');
  const system = (r1.systemCPUTime - r0.systemCPUTime) / 1000;
  const cpu = (r1.userCPUTime - r0.userCPUTime) / 1000 + system;
  const sums = drawn.map((d) => d.reduce((a, b) => a + b.ms, 0));
  const cpus = drawn.map((d) => d.reduce((a, b) => a + b.cpu, 0));
  return {
    warmUp,
    drawingCpu: cpus.reduce((a, b) => a + b, 0),
    busiestCpu: Math.max(...cpus),
    ms,
    cpu,
    system,
    faults: r1.minorPageFault - r0.minorPageFault,
    drawing: sums.reduce((a, b) => a + b, 0),
    busiest: Math.max(...sums),
  };
}

const cores = availableParallelism();
const size = texturePoolSize(cores);
const one: PlanRun[] = [];
const pool: PlanRun[] = [];
const started: PlanRun[] = [];
for (let round = 0; round < 3; round++) {
  one.push(await openPlan(1));
  pool.push(await openPlan(size));
  started.push(await openPlan(size, true));
}
const median = (s: number[]) => [...s].sort((a, b) => a - b)[s.length >> 1];
const ms = (s: { ms: number }[]) => median(s.map((r) => r.ms));
const cpu = (s: { cpu: number }[]) => median(s.map((r) => r.cpu));
const kernel = (s: PlanRun[]) =>
  `kernel ${median(s.map((r) => r.system)).toFixed(0)} ms, ${median(s.map((r) => r.faults))} page faults`;
console.log(
  `\nAll ${ids.length} textures at 1024 x 1024 as a plan opens (${cores} processors), medians of ${one.length} runs in turns; processor time of all threads beside`,
);
const poolLine = (name: string, runs: PlanRun[]) =>
  console.log(
    `  ${name.padEnd(28)}${ms(runs).toFixed(0).padStart(7)} ms   ${(ms(runs) / ms(one)).toFixed(2)}x   processor ${cpu(runs).toFixed(0).padStart(6)} ms (${(cpu(runs) / ms(runs)).toFixed(1)} processors busy on average; ${kernel(runs)}); drawing ${median(runs.map((r) => r.drawing)).toFixed(0)} ms in all, the busiest worker ${median(runs.map((r) => r.busiest)).toFixed(0)} ms; in the workers' own processor time ${median(runs.map((r) => r.drawingCpu)).toFixed(0)} ms and ${median(runs.map((r) => r.busiestCpu)).toFixed(0)} ms (${(median(runs.map((r) => r.busiestCpu)) / median(one.map((r) => r.busiestCpu))).toFixed(2)}x one worker's)`,
  );
poolLine('one worker', one);
poolLine(`pool of ${size} workers`, pool);
poolLine(`pool of ${size}, started before`, started);
console.log(
  `  (the pool started before warmed up in ${median(started.map((r) => r.warmUp)).toFixed(0)} ms of its workers' processor time in all, before the plan opened)`,
);

// What a texture's fresh sample buffer costs by itself on this machine: its
// first touch (page faults), on one thread and on as many threads as the pool.
const touch = `
const { parentPort, workerData } = require('node:worker_threads');
const t0 = performance.now();
for (let i = 0; i < workerData; i++) new Uint8Array(3 << 20).fill(1);
parentPort.postMessage(performance.now() - t0);`;
async function freshBuffers(threads: number, each: number): Promise<number> {
  const t0 = performance.now();
  await Promise.all(
    Array.from(
      { length: threads },
      () =>
        new Promise<void>((resolve, reject) => {
          const w = new Worker(touch, { eval: true, workerData: each });
          w.on('message', () => void w.terminate().then(() => resolve()));
          w.on('error', reject);
        }),
    ),
  );
  return performance.now() - t0;
}
const alone = await freshBuffers(1, ids.length);
const together = await freshBuffers(size, Math.ceil(ids.length / size));
console.log(
  `  ${ids.length} fresh 3 MB sample buffers filled once: ${alone.toFixed(0)} ms on one thread, ${together.toFixed(0)} ms shared among ${size} threads`,
);
console.log(
  `  load average ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);
