// Procedural textures of the material library at 1024 x 1024, drawn in a
// worker thread, against a floor of filling the same pixels with a constant in
// the same worker.

import { join } from 'node:path';
import { Worker } from 'node:worker_threads';
import type { Timing } from '../geometry/harness';

const out = process.env.BENCH_OUT ?? '/tmp';
const worker = new Worker(join(out, 'texture-bench-worker.mjs'));
const { rows, floor } = await new Promise<{ rows: Timing[]; floor: Timing }>((resolve, reject) => {
  worker.on('message', resolve);
  worker.on('error', reject);
});
await worker.terminate();
console.log(
  `\nProcedural textures at 1024 x 1024 in a worker thread (floor: constant fill ${floor.medianMs.toFixed(2)} ms)`,
);
let total = 0;
for (const r of rows) {
  total += r.medianMs;
  console.log(
    `  ${r.name.padEnd(70)} median ${r.medianMs.toFixed(1).padStart(8)} ms   ${(r.medianMs / floor.medianMs).toFixed(0).padStart(5)}x floor`,
  );
}
console.log(
  `  ${rows.length} textures, ${total.toFixed(0)} ms in all, ${(total / rows.length).toFixed(0)} ms each on average`,
);
