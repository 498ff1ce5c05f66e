// "Auto-close with pieces" on 100 generated gaps, through the tool a person
// uses: two placed pieces of the shipped C track with a random chain of two
// to six of its straights and curves left out between them; the tool finds
// the facing ends, builds the stock of the active module and runs the
// solver. Reports the share of gaps whose first solution came within the
// 400 ms budget (target 100 %), the median time to the first solution and
// to the whole answer.

import { Pose } from '../../ui/geometry/pose';
import { CloseGapSession, startCloseGap } from '../../ui/track/close-gap-tool';
import { dockAt, gapStock } from '../../ui/track/gap-close';
import { GAP_TIME_BUDGET_MS } from '../../ui/track/gap-solver';
import { makeTrackPiece, type RefExt } from '../../ui/track/placed';
import path from 'node:path';
import { createDocumentContext } from '../../ui/app/documents';
import { Model } from '../../ui/document/model';
import { ModuleStore, moduleCollection } from '../../ui/modules/module-store';
import { MemoryUserFileStore } from '../../ui/storage/user-files';
import { buildLibrary } from '../../tools/track-library/generate';
import { readDescriptions } from '../../tools/track-library/descriptions';
import { seededRandom } from '../geometry/harness';

const C = 'Märklin C-Gleis H0';
const quiet = { log: () => {}, warn: () => {}, error: () => {} };
const library = buildLibrary(readDescriptions(path.resolve('tools/track-library/systems')).filter((d) => d.name === C));
const collection = moduleCollection(quiet);
collection.addStore(new MemoryUserFileStore());
const context = createDocumentContext({ planScale: 87 });
const store = new ModuleStore({ fetchBytes: async (url) => library.files.get(url.replace(/^modules\//, ''))!, collection, context, log: quiet });
await store.start();
await store.loadModule(C);
context.data.modules = store;
const model = new Model(context);
const modules = [store.trackModule(C)!];
const stock = gapStock(modules);
const rnd = seededRandom(20261216);
const pick = <T>(list: readonly T[]): T => list[Math.floor(rnd() * list.length)];

/** A piece placed at a pose by one of its connectors (into the model when asked). */
function place(id: string, dock: string, at: Pose, add: boolean): RefExt {
  const e = makeTrackPiece(id, C, model.context);
  dockAt(e, dock, at);
  if (!add) return e;
  e.id = model.nextElementId();
  model.addElements([e]);
  return model.findElement(e.id) as RefExt;
}

const rows: { solved: boolean; first: number | null; total: number; pieces: number }[] = [];
for (let g = 0; g < 100; g++) {
  const heading = rnd() * 2 * Math.PI;
  const start = new Pose({ x: (g % 10) * 20000, y: Math.floor(g / 10) * 20000, z: 0 }, { x: Math.cos(heading), y: Math.sin(heading), z: 0 });
  const a = place('24188', 'c0', start, true);
  let at = a.connectorPose('c1')!;
  const n = 2 + Math.floor(rnd() * 5);
  for (let i = 0; i < n; i++) {
    const s = pick(stock);
    // Curves turn either way: laid from their exit they turn right.
    const [dock, far] = s.item.curvature !== 0 && rnd() < 0.5 ? [s.exit, s.entry] : [s.entry, s.exit];
    at = place(s.piece, dock, at, false).connectorPose(far)!;
  }
  const b = place('24188', 'c0', at, true);
  const t0 = performance.now();
  const session = startCloseGap(a, b, model, modules);
  const total = performance.now() - t0;
  const ok = session instanceof CloseGapSession;
  rows.push({ solved: ok, first: ok ? session.firstFoundMs : null, total, pieces: n });
}

const q = (list: number[], p: number): number => {
  const s = [...list].sort((x, y) => x - y);
  return s.length ? s[Math.min(s.length - 1, Math.floor(p * s.length))] : NaN;
};
const solved = rows.filter((r) => r.solved && r.first !== null);
const within = solved.filter((r) => r.first! <= GAP_TIME_BUDGET_MS);
const firsts = solved.map((r) => r.first!);
const totals = rows.map((r) => r.total);
console.log(`\nAuto-close with pieces through the tool, 100 generated gaps in ${C} (${stock.length} stock pieces), ms`);
console.log(`  first solution: median ${q(firsts, 0.5).toFixed(2)}  p90 ${q(firsts, 0.9).toFixed(2)}  max ${q(firsts, 1).toFixed(2)}`);
console.log(`  whole answer:   median ${q(totals, 0.5).toFixed(2)}  p90 ${q(totals, 0.9).toFixed(2)}  max ${q(totals, 1).toFixed(2)}`);
console.log(`  solved within the ${GAP_TIME_BUDGET_MS} ms budget: ${within.length} of ${rows.length} (${within.length}%; target 100 %)`);
const unsolved = rows.filter((r) => !r.solved).map((r) => r.pieces);
if (unsolved.length) console.log(`  not solved: ${unsolved.length} (chains of ${unsolved.join(', ')} pieces)`);
