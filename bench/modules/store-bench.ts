// Cold start of the module store over the shipped library, built in memory:
// the catalogue read, then the first module of each system loaded; then
// every module loaded; and the heap the loaded library holds.

import { ModuleStore, moduleCollection } from '../../ui/modules/module-store';
import { MemoryUserFileStore } from '../../ui/storage/user-files';
import { buildLibrary } from '../../tools/track-library/generate';
import { readDescriptions } from '../../tools/track-library/descriptions';
import { report, type Timing } from '../geometry/harness';
import path from 'node:path';

// run.sh runs from the repository root; the bundle itself lives in a temporary folder.
const quiet = { log: () => {}, warn: () => {}, error: () => {} };
const library = buildLibrary(readDescriptions(path.resolve('tools/track-library/systems')));
const names = [...library.moduleFiles.keys()];

function newStore(): ModuleStore {
  const collection = moduleCollection(quiet);
  collection.addStore(new MemoryUserFileStore());
  return new ModuleStore({ fetchBytes: async (url) => library.files.get(url.replace(/^modules\//, ''))!, collection, log: quiet });
}

async function timeAsync(name: string, fn: () => Promise<unknown>, runs = 15, warmup = 3): Promise<Timing> {
  for (let i = 0; i < warmup; i++) await fn();
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await fn();
    samples.push(performance.now() - t0);
  }
  samples.sort((a, b) => a - b);
  return { name, medianMs: samples[samples.length >> 1], minMs: samples[0], runs };
}

const rows: Timing[] = [];
rows.push(await timeAsync('catalogue ready', () => newStore().start()));
rows.push(
  await timeAsync('one module load (largest system)', async () => {
    const s = newStore();
    await s.start();
    const biggest = [...library.moduleFiles].sort((a, b) => library.files.get(b[1])!.length - library.files.get(a[1])!.length)[0][0];
    await s.loadModule(biggest);
  }),
);
rows.push(
  await timeAsync('cold start: catalogue + every module', async () => {
    const s = newStore();
    await s.start();
    await Promise.all(names.map((n) => s.loadModule(n)));
  }),
);
report(`Module store, ${names.length} modules, ${[...library.files.values()].reduce((a, b) => a + b.length, 0)} bytes`, rows, 'catalogue ready');

const gc = (globalThis as { gc?: () => void }).gc;
gc?.();
const before = process.memoryUsage().heapUsed;
const held = newStore();
await held.start();
await Promise.all(names.map((n) => held.loadModule(n)));
gc?.();
const after = process.memoryUsage().heapUsed;
const pieces = names.reduce((s, n) => s + held.trackModule(n)!.pieceMap.size, 0);
console.log(`  heap held by ${pieces} loaded pieces: ${((after - before) / 1024 / 1024).toFixed(2)} MB (peak RSS ${(process.memoryUsage().rss / 1024 / 1024).toFixed(0)} MB)`);
