import { describe, expect, it } from 'vitest';
import { makeVec2, type Vec2 } from './vec2';
import { polygonSignedArea } from './predicates';
import { arrangementBoolean, arrangementExtent, booleanPredicate, NodeWeld } from './arrangement';

const v = makeVec2;
const sq = (x: number, y: number, s: number, ccw = true): Vec2[] => {
  const pts = [v(x, y), v(x + s, y), v(x + s, y + s), v(x, y + s)];
  return ccw ? pts : pts.reverse();
};
const OPS = ['union', 'intersection', 'difference'].map(booleanPredicate);
const area = (loops: Vec2[][]): number => loops.reduce((n, l) => n + polygonSignedArea(l), 0);

function areas(a: Vec2[][], b: Vec2[][]): number[] {
  const r = arrangementBoolean([a, b], OPS);
  expect(r).not.toBeNull();
  return r!.map(area);
}

function star(n: number, cx: number, cy: number, r0: number, r1: number, phase: number): Vec2[] {
  return Array.from({ length: n }, (_, i) => {
    const t = (2 * Math.PI * i) / n + phase;
    const r = i % 2 === 0 ? r0 : r1;
    return v(cx + r * Math.cos(t), cy + r * Math.sin(t));
  });
}

describe('arrangement booleans', () => {
  it.each<[string, Vec2[][], Vec2[][], number[]]>([
    ['offset squares', [sq(0, 0, 1)], [sq(0.5, 0.5, 1)], [1.75, 0.25, 0.75]],
    ['identical squares', [sq(0, 0, 1)], [sq(0, 0, 1)], [1, 1, 0]],
    ['squares sharing an edge', [sq(0, 0, 1)], [sq(1, 0, 1)], [2, 0, 1]],
    ['a clockwise input loop', [sq(0, 0, 2, false)], [sq(1, 1, 2)], [7, 1, 3]],
    ['a hole by even-odd', [sq(0, 0, 4), sq(1, 1, 2)], [sq(2, 2, 4)], [25, 3, 9]],
    ['disjoint squares', [sq(0, 0, 1)], [sq(5, 5, 1)], [2, 0, 1]],
  ])('%s', (_name, a, b, expected) => {
    for (const f of [1, 1e-3, 1e3]) {
      const scale = (loops: Vec2[][]): Vec2[][] =>
        loops.map((l) => l.map((p) => v(p.x * f, p.y * f)));
      const got = areas(scale(a), scale(b)).map((x) => x / (f * f));
      got.forEach((x, i) => expect(x).toBeCloseTo(expected[i], 9));
    }
  });

  it('merges a shared edge away in the union', () => {
    const [u] = arrangementBoolean([[sq(0, 0, 1)], [sq(1, 0, 1)]], [booleanPredicate('union')])!;
    expect(u).toHaveLength(1);
    expect(area(u)).toBeCloseTo(2, 12);
    // The ends of the shared edge stay as (collinear) nodes; the edge between them is gone.
    const hasShared = u[0].some((p, i) => {
      const q = u[0][(i + 1) % u[0].length];
      return p.x === 1 && q.x === 1;
    });
    expect(hasShared).toBe(false);
  });

  it('fills nothing for one input listing a square twice', () => {
    const r = arrangementBoolean([[sq(0, 0, 1), sq(0, 0, 1)], []], OPS)!;
    expect(r).toEqual([[], [], []]);
  });

  it('splits an edge at a vertex of the other input lying on it', () => {
    const tri = [v(0.5, 0), v(0.8, -1), v(0.2, -1)];
    const [u] = arrangementBoolean([[sq(0, 0, 1)], [tri]], [booleanPredicate('union')])!;
    // The two touch at that vertex only, so the union has two loops, both through it.
    expect(u).toHaveLength(2);
    for (const loop of u) expect(loop.some((p) => Math.hypot(p.x - 0.5, p.y) < 1e-12)).toBe(true);
    expect(area(u)).toBeCloseTo(1.3, 12);
  });

  it('welds points closer than the weld distance, losing slivers', () => {
    const sliver = [v(0, 0), v(10, 0), v(10, 1e-8), v(10, 10), v(0, 10)];
    const [u] = arrangementBoolean([[sliver], []], [booleanPredicate('union')])!;
    expect(u).toHaveLength(1);
    expect(u[0]).toHaveLength(4);
    const w = new NodeWeld(0.5);
    expect([w.idOfXY(0, 0), w.idOfXY(0.4, 0), w.idOfXY(0.6, 0), w.idOfXY(1.05, 0)]).toEqual([
      0, 0, 1, 1,
    ]);
    expect(arrangementExtent([[sq(0, 0, 3)]])).toBeCloseTo(3 * Math.SQRT2, 12);
  });

  it('evaluates several predicates at once like separate calls', () => {
    const a = [star(40, 0, 0, 10, 6, 0)];
    const b = [star(36, 4, 1, 9, 5, 0.05)];
    const together = arrangementBoolean([a, b], OPS)!;
    OPS.forEach((op, i) => expect(arrangementBoolean([a, b], [op])![0]).toEqual(together[i]));
  });

  it('keeps |A u B| + |A n B| = |A| + |B| on random stars', () => {
    let seed = 5;
    const rnd = (): number => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    for (let k = 0; k < 15; k++) {
      const a = [star(8 + 2 * Math.floor(rnd() * 20), 0, 0, 10, 3 + 5 * rnd(), rnd())];
      const b = [
        star(8 + 2 * Math.floor(rnd() * 20), rnd() * 8, rnd() * 8, 10, 3 + 5 * rnd(), rnd()),
      ];
      const [u, i, d] = areas(a, b);
      const aa = Math.abs(polygonSignedArea(a[0]));
      const bb = Math.abs(polygonSignedArea(b[0]));
      expect(u + i).toBeCloseTo(aa + bb, 8);
      expect(d + i).toBeCloseTo(aa, 8);
    }
  });

  it('classifies edges whose probes run exactly through other vertices', () => {
    // Checkerboards touch at corners, and every probe of an axis-aligned edge runs along grid lines.
    const board = (ox: number, oy: number): Vec2[][] => {
      const loops: Vec2[][] = [];
      for (let i = 0; i < 4; i++)
        for (let j = 0; j < 4; j++) if ((i + j) % 2 === 0) loops.push(sq(ox + i, oy + j, 1));
      return loops;
    };
    const a = board(0, 0);
    const b = board(1, 0);
    const [u, i, d] = areas(a, b);
    expect(u).toBeCloseTo(16, 12);
    // The two boards are complementary cells: they only touch.
    expect(i).toBeCloseTo(0, 12);
    expect(d).toBeCloseTo(8, 12);
    const [u2, i2] = areas(a, board(0.5, 0.5));
    expect(u2 + i2).toBeCloseTo(16, 12);
  });

  it('gives empty lists for empty input', () => {
    expect(arrangementBoolean([[], []], OPS)).toEqual([[], [], []]);
    expect(arrangementBoolean([[[v(1, 1), v(1, 1)]]], OPS)).toEqual([[], [], []]);
  });
});
