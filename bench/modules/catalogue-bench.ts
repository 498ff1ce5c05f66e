// The catalogue index of the whole shipped library in the module store: the
// config and the catalogue read into the store (what start-up waits for; the
// systems' pieces load later, on demand), the systems grouped by scale and
// maker for the lists, and, for comparison, the library search reading every
// system's pieces as it does in the background. Target for the index: 100 ms.
// Prints the machine's load beside the figures, since other work on it slows them.

import os from 'node:os';
import path from 'node:path';
import { ModuleStore, moduleCollection } from '../../ui/modules/module-store';
import { groupSystems, LibrarySearch } from '../../ui/modules/library-index';
import { moduleRowsOf } from '../../ui/dialogs/module-rows';
import { MemoryUserFileStore } from '../../ui/storage/user-files';
import { buildLibrary } from '../../tools/track-library/generate';
import { readDescriptions } from '../../tools/track-library/descriptions';
import { report, time, type Timing } from '../geometry/harness';

// run.sh runs from the repository root; the bundle itself lives in a temporary folder.
const quiet = { log: () => {}, warn: () => {}, error: () => {} };
const library = buildLibrary(readDescriptions(path.resolve('tools/track-library/systems')));
const catalogueFile = [...library.files.keys()].find((n) => n.startsWith('final_conf_'))!;
const catalogueBytes = library.files.get(catalogueFile)!.length;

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
  return { name, medianMs: samples[samples.length >> 1], minMs: samples[0]!, runs };
}

const load = () => `load average ${os.loadavg().map((l) => l.toFixed(1)).join(' / ')} (1, 5, 15 min) on ${os.cpus().length} processors`;
console.log(`machine before: ${load()}`);

// The very first read, before anything is warm, is what a starting window sees.
const cold = performance.now();
const first = newStore();
await first.start();
const coldMs = performance.now() - cold;

const rows: Timing[] = [];
rows.push({ name: 'catalogue index, first read (cold)', medianMs: coldMs, minMs: coldMs, runs: 1 });
rows.push(await timeAsync('catalogue index read into the store', () => newStore().start(), 30, 5));
rows.push(time('systems grouped by scale and maker', () => groupSystems(moduleRowsOf(first), (r) => r), 30, 5));
rows.push(
  await timeAsync(
    'search: every system read (background work)',
    async () => {
      const s = newStore();
      await s.start();
      await new LibrarySearch(s, { pause: async () => {}, log: quiet }).start();
    },
    5,
    1,
  ),
);
const full = newStore();
await full.start();
const search = new LibrarySearch(full, { pause: async () => {}, log: quiet });
await search.start();
rows.push(time('search: one query over every piece', () => search.search('20-000'), 30, 5));
const pieces = [...full.catalog.keys()].reduce((n, name) => n + (full.trackModule(name)?.pieceMap.size ?? 0), 0);
report(
  `Catalogue index: ${first.catalog.size} systems, catalogue ${catalogueBytes} bytes; ${pieces} pieces once every system is read`,
  rows,
  'catalogue index read into the store',
);
console.log(`machine after: ${load()}`);
