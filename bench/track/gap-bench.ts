// The gap solver on 100 generated gaps: each closes a random chain of two to
// six pieces from a track system of four straights and curves of three
// radii. Reports the time to the first and to the best solution against the
// 400 ms budget, and the share of gaps solved within it.

import {
  GAP_TIME_BUDGET_MS,
  GapSolver,
  movePiece,
  type Pose2,
  type SolutionPiece,
  type StockItem,
} from '../../ui/track/gap-solver';
import { seededRandom } from '../geometry/harness';

const arc = (id: string, r: number, deg: number): StockItem => ({
  id,
  length: (r * deg * Math.PI) / 180,
  curvature: 1 / r,
});
const STOCK: StockItem[] = [
  { id: 'fx/G1', length: 230, curvature: 0 },
  { id: 'fx/G2', length: 115, curvature: 0 },
  { id: 'fx/G3', length: 64.3, curvature: 0 },
  { id: 'fx/G9', length: 1000, curvature: 0 },
  arc('fx/R1', 360, 30),
  arc('fx/R1h', 360, 15),
  arc('fx/R2', 420, 30),
  arc('fx/R2h', 420, 15),
  arc('fx/R3', 484.5, 30),
  arc('fx/R9', 907, 15),
];

const rnd = seededRandom(20261216);
const pick = <T>(list: readonly T[]): T => list[Math.floor(rnd() * list.length)];

function randomChain(): SolutionPiece[] {
  const n = 2 + Math.floor(rnd() * 5);
  const out: SolutionPiece[] = [];
  let side = rnd() < 0.5;
  for (let i = 0; i < n; i++) {
    const item = pick(STOCK);
    if (rnd() < 0.3) side = !side;
    out.push({ item, reversed: item.curvature !== 0 && side });
  }
  return out;
}

const rows: { first: number | null; best: number | null; total: number }[] = [];
for (let g = 0; g < 100; g++) {
  const chain = randomChain();
  const from: Pose2 = { position: { x: 0, y: 0 }, dir: { x: 1, y: 0 } };
  const end = chain.reduce(movePiece, from);
  const target: Pose2 = { position: end.position, dir: { x: -end.dir.x, y: -end.dir.y } };
  const solver = new GapSolver(from, target, STOCK);
  const t0 = performance.now();
  solver.run();
  rows.push({
    first: solver.firstFoundMs,
    best: solver.bestFoundMs,
    total: performance.now() - t0,
  });
}

const solved = rows.filter((r) => r.first !== null);
const within = solved.filter((r) => r.first! <= GAP_TIME_BUDGET_MS);
const q = (list: number[], p: number): number => {
  const s = [...list].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(p * s.length))] : NaN;
};
const firsts = solved.map((r) => r.first!);
const bests = solved.map((r) => r.best!);
const totals = rows.map((r) => r.total);
console.log('\nGap solver, 100 generated gaps (ms)');
console.log(
  `  first solution: median ${q(firsts, 0.5).toFixed(2)}  p90 ${q(firsts, 0.9).toFixed(2)}  max ${q(firsts, 1).toFixed(2)}`,
);
console.log(
  `  best solution:  median ${q(bests, 0.5).toFixed(2)}  p90 ${q(bests, 0.9).toFixed(2)}  max ${q(bests, 1).toFixed(2)}`,
);
console.log(
  `  whole run:      median ${q(totals, 0.5).toFixed(2)}  p90 ${q(totals, 0.9).toFixed(2)}  max ${q(totals, 1).toFixed(2)}`,
);
console.log(
  `  solved within the ${GAP_TIME_BUDGET_MS} ms budget: ${within.length} of ${rows.length}`,
);
