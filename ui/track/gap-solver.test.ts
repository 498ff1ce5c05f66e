import { describe, expect, it } from 'vitest';
import {
  GapSolver,
  PieceCountTable,
  movePiece,
  runSignature,
  type GapSolution,
  type Pose2,
  type SolutionPiece,
  type StockItem,
} from './gap-solver';
import { seededRandom as random } from '../geometry/random';

const S230: StockItem = { id: 'fx/G1', length: 230, curvature: 0 };
const S115: StockItem = { id: 'fx/G2', length: 115, curvature: 0 };
const S300: StockItem = { id: 'fx/G3', length: 300, curvature: 0 };
const arcOf = (id: string, r: number, deg: number): StockItem => ({
  id,
  length: (r * deg * Math.PI) / 180,
  curvature: 1 / r,
});
const R1 = arcOf('fx/R1', 360, 30);
const R1H = arcOf('fx/R1-15', 360, 15);
const R2 = arcOf('fx/R2', 420, 30);
const STOCK = [S230, S115, R1, R1H, R2];

/** A clock that never runs out: the whole search runs. */
const patient = { now: () => 0 };

const at = (x: number, y: number, angleDeg: number): Pose2 => ({
  position: { x, y },
  dir: { x: Math.cos((angleDeg * Math.PI) / 180), y: Math.sin((angleDeg * Math.PI) / 180) },
});

function endOf(from: Pose2, pieces: readonly SolutionPiece[]): Pose2 {
  return pieces.reduce(movePiece, from);
}
function reaches(from: Pose2, target: Pose2, s: GapSolution): boolean {
  const end = endOf(from, s.pieces);
  const d = Math.hypot(end.position.x - target.position.x, end.position.y - target.position.y);
  const a = Math.abs(
    Math.atan2(
      end.dir.x * -target.dir.y - end.dir.y * -target.dir.x,
      end.dir.x * -target.dir.x + end.dir.y * -target.dir.y,
    ),
  );
  return d <= 3 + 1e-9 && a <= 0.02 + 1e-12;
}

describe('PieceCountTable', () => {
  it('keeps the fewest pieces per sum and finds cells near a value', () => {
    const t = new PieceCountTable([230, 115], 3 / 16, 1000, 10);
    const cell = Math.round(345 / (3 / 16));
    expect(t.count[cell]).toBe(2);
    expect(t.backtrack(cell).sort()).toEqual([0, 1]);
    const [best] = t.near(461, 3, 1);
    expect(t.exact[best]).toBeCloseTo(460);
    expect(t.count[best]).toBe(2);
    expect(t.near(50, 3, 5)).toEqual([]);
    expect(t.count[0]).toBe(0);
  });
});

describe('gap solver cases', () => {
  it.each([
    {
      name: 'facing ends 600 mm apart with a 300 mm straight: two straights first',
      from: at(0, 0, 0),
      target: at(600, 0, 180),
      stock: [S300, R1],
      expect: (r: GapSolution[]) => {
        expect(r[0].pieces.map((p) => p.item.id)).toEqual(['fx/G3', 'fx/G3']);
      },
    },
    {
      name: 'parallel ends offset by more than 3 mm need arcs',
      from: at(0, 0, 0),
      // An S-bend: 15° left, 115 mm, 15° right, between 230 mm straights.
      target: (() => {
        const e = [S230, R1H, S115, R1H, S230].reduce(
          (p: Pose2, item, i) => movePiece(p, { item, reversed: i === 3 }),
          at(0, 0, 0),
        );
        expect(e.position.y).toBeGreaterThan(3);
        expect(Math.abs(e.dir.y)).toBeLessThan(1e-9);
        return { position: e.position, dir: { x: -1, y: 0 } };
      })(),
      stock: STOCK,
      expect: (r: GapSolution[]) => {
        expect(r.length).toBeGreaterThan(0);
        for (const s of r) expect(s.pieces.some((p) => p.item.curvature !== 0)).toBe(true);
      },
    },
    {
      name: 'straights only between ends at an angle: no solution',
      from: at(0, 0, 0),
      target: at(600, 300, 90),
      stock: [S230, S115],
      expect: (r: GapSolution[]) => expect(r).toEqual([]),
    },
    {
      name: 'a quarter circle of three curves is found with the fewest pieces first',
      from: at(0, 0, 0),
      target: at(360, 360, -90),
      stock: STOCK,
      expect: (r: GapSolution[]) => {
        expect(r[0].pieces.map((p) => p.item.id)).toEqual(['fx/R1', 'fx/R1', 'fx/R1']);
      },
    },
  ])('$name', ({ from, target, stock, expect: check }) => {
    const r = new GapSolver(from, target, stock, patient).run();
    for (const s of r) expect(reaches(from, target, s)).toBe(true);
    check(r);
  });

  it('solutions differing only in the order of equal pieces count as one', () => {
    // Two 30° curves with no straight between: one arc of two pieces, or two arcs of one.
    const from = at(0, 0, 0);
    const e = endOf(from, [
      { item: R1, reversed: false },
      { item: R1, reversed: false },
      { item: S230, reversed: false },
      { item: S115, reversed: false },
    ]);
    const target: Pose2 = { position: e.position, dir: { x: -e.dir.x, y: -e.dir.y } };
    const r = new GapSolver(from, target, STOCK, patient).run();
    const sigs = r.map((s) => runSignature(s.pieces));
    expect(new Set(sigs).size).toBe(sigs.length);
    expect(
      sigs.filter((s) => s.startsWith(`${R1.curvature}:${(2 * R1.length).toFixed(2)},0:345.00`)),
    ).toHaveLength(1);
    expect(r.length).toBeLessThanOrEqual(8);
  });

  it('stops at the deadline and answers what it found', () => {
    let t = 0;
    const clock = { now: () => (t += 1000) };
    const r = new GapSolver(at(0, 0, 0), at(460, 0, 180), STOCK, clock).run();
    expect(r.length).toBeLessThanOrEqual(1);
  });
});

/** A chain of 2–6 pieces: up to two arcs (one or two curves of one kind and side) with up to two straights around each. */
function randomChain(seed: number): SolutionPiece[] {
  const rnd = random(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(rnd() * list.length)];
  for (;;) {
    const arcs = Math.floor(rnd() * 3);
    const out: SolutionPiece[] = [];
    const straights = (): void => {
      const n = Math.floor(rnd() * 3);
      for (let i = 0; i < n; i++) out.push({ item: pick([S230, S115]), reversed: false });
    };
    straights();
    for (let k = 0; k < arcs; k++) {
      const item = pick([R1, R1H, R2]);
      const reversed = rnd() < 0.5;
      const n = 1 + Math.floor(rnd() * 2);
      for (let i = 0; i < n; i++) out.push({ item, reversed });
      straights();
    }
    if (out.length >= 2 && out.length <= 6) return out;
  }
}

describe('closing gaps left by random chains', () => {
  it.each(Array.from({ length: 16 }, (_, i) => i + 1))('seed %i', (seed) => {
    const chain = randomChain(seed);
    const from = at(100, -50, 20);
    const end = endOf(from, chain);
    const target: Pose2 = { position: end.position, dir: { x: -end.dir.x, y: -end.dir.y } };
    const r = new GapSolver(from, target, STOCK, patient).run();
    expect(
      r.length,
      JSON.stringify(chain.map((p) => p.item.id + (p.reversed ? '~' : ''))),
    ).toBeGreaterThan(0);
    expect(r[0].pieces.length).toBeLessThanOrEqual(chain.length);
    for (const s of r) expect(reaches(from, target, s)).toBe(true);
  });
});
