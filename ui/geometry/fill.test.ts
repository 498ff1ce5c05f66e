import { describe, expect, it } from 'vitest';
import { makeVec2, type Vec2 } from './vec2';
import { polygonSignedArea } from './predicates';
import { seededRandom } from './random';
import {
  fillOutline,
  fillOutlineDifference,
  fillOutlineLoops,
  fillRegionSet,
  fillRegionWork,
  fillRegionsBySweep,
  fillTriangles,
  fillTrianglesBySweep,
  linkBoundaryPieces,
  separateLoopRings,
  sweepSlabs,
  sweepsAlongX,
  trapezoidTriangles,
  updateFillRegionSet,
} from './fill';

const v = makeVec2;
const sq = (x: number, y: number, s: number, ccw = true): Vec2[] => {
  const pts = [v(x, y), v(x + s, y), v(x + s, y + s), v(x, y + s)];
  return ccw ? pts : pts.reverse();
};
const triArea = (ts: Vec2[][]): number => ts.reduce((n, t) => n + polygonSignedArea(t), 0);
const ringsArea = (rs: Vec2[][]): number => rs.reduce((n, r) => n + polygonSignedArea(r), 0);
const scaled = (loops: Vec2[][], f: number): Vec2[][] =>
  loops.map((l) => l.map((p) => v(p.x * f, p.y * f)));

describe('filled areas under the non-zero rule', () => {
  const bowTie = [[v(0, 0), v(2, 2), v(2, 0), v(0, 2)]];
  it.each<[string, Vec2[][], number, number]>([
    ['overlapping squares of one winding unite', [sq(0, 0, 2), sq(1, 1, 2)], 1, 7],
    ['opposite windings leave the overlap empty', [sq(0, 0, 2), sq(1, 1, 2, false)], 2, 6],
    ['a loop and its reverse fill nothing', [sq(0, 0, 2), sq(0, 0, 2, false)], 0, 0],
    ['a bow tie fills both triangles', bowTie, 2, 2],
    ['a square with a hole', [sq(0, 0, 10), sq(3, 3, 4, false)], 2, 84],
    ['squares sharing an edge', [sq(0, 0, 1), sq(1, 0, 1)], 1, 2],
  ])('%s', (_name, loops, ringCount, area) => {
    for (const f of [1, 1e-3, 1e3]) {
      const input = scaled(loops, f);
      const { rings, area: a } = fillOutline(input);
      expect(rings).toHaveLength(ringCount);
      expect(a).toBeCloseTo(area * f * f, 9);
      // Outer rings run counter-clockwise and holes clockwise, so the signed sum is the area.
      expect(ringsArea(rings) / (f * f)).toBeCloseTo(area, 9);
      const tris = fillTriangles(input);
      for (const t of tris) expect(polygonSignedArea(t)).toBeGreaterThan(0);
      expect(triArea(tris) / (f * f)).toBeCloseTo(area, 9);
      expect(triArea(trapezoidTriangles(input)) / (f * f)).toBeCloseTo(area, 9);
    }
  });

  it('gives the union outline of two overlapping squares as 8 corners', () => {
    const rings = fillOutlineLoops([sq(0, 0, 2), sq(1, 1, 2)]);
    expect(rings[0]).toHaveLength(8);
    expect(rings[0][0]).toEqual(v(0, 0));
  });

  it('cuts B out of A with reversed rings', () => {
    const rings = fillOutlineDifference([sq(0, 0, 4)], [sq(1, 1, 2)]);
    expect(fillOutline(rings).area).toBeCloseTo(12, 12);
  });

  it('fills random self-crossing loops with triangles covering the sweep area', () => {
    let seed = 11;
    const rnd = (): number => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    for (let k = 0; k < 10; k++) {
      const loop = Array.from({ length: 12 }, () => v(rnd() * 100, rnd() * 100));
      const { area } = fillOutline([loop]);
      expect(triArea(fillTriangles([loop]))).toBeCloseTo(area, 6);
      expect(triArea(trapezoidTriangles([loop]))).toBeCloseTo(area, 6);
    }
  });

  it('handles degenerate input without errors', () => {
    expect(fillOutlineLoops([])).toEqual([]);
    expect(fillTriangles([[v(0, 0), v(1, 0)]])).toEqual([]);
    expect(fillTriangles([[v(0, 0), v(1, 0), v(2, 0)]])).toEqual([]);
  });
});

describe('sweeping across x instead of y', () => {
  const zigzag = (n: number): Vec2[] =>
    Array.from({ length: n }, (_, i) => v(i * 10, i % 2 ? 6 : 0));
  const star = (points: number, r: number, step: number): Vec2[] =>
    Array.from({ length: points }, (_, i) => {
      const a = (2 * Math.PI * i * step) / points;
      return v(r * Math.cos(a), r * Math.sin(a));
    });
  // Distinct ring corners, sorted: the same outline whichever rings the corners
  // were linked into where rings touch at a point.
  const round = (x: number): number => Math.round(x * 1e6) / 1e6 + 0;
  const corners = (rings: Vec2[][]): string[] =>
    [...new Set(rings.flat().map((p) => `${round(p.x)},${round(p.y)}`))].sort();

  it.each<[string, Vec2[][]]>([
    ['a zigzag closed across its teeth', [zigzag(41)]],
    ['a self-crossing star', [star(7, 50, 3)]],
    ['a square with two holes', [sq(0, 0, 30), sq(3, 3, 5, false), sq(20, 10, 6, false)]],
    ['an island in a hole', [sq(0, 0, 30), sq(5, 5, 20, false), sq(10, 10, 5)]],
    ['overlapping squares', [sq(0, 0, 2), sq(1, 1, 2)]],
  ])('%s gives the same area and outline', (_name, loops) => {
    const plain = fillOutline(loops, 'y');
    const swapped = fillOutline(loops, 'x');
    expect(swapped.area).toBeCloseTo(plain.area, 9);
    expect(ringsArea(swapped.rings)).toBeCloseTo(ringsArea(plain.rings), 9);
    expect(corners(swapped.rings)).toEqual(corners(plain.rings));
    for (const r of swapped.rings) {
      // Each ring starts at its leftmost corner, as the plain sweep's do.
      for (const p of r) expect(p.x >= r[0].x).toBe(true);
    }
    expect(triArea(trapezoidTriangles(loops, 'x'))).toBeCloseTo(plain.area, 9);
    for (const t of trapezoidTriangles(loops, 'x')) expect(polygonSignedArea(t)).toBeGreaterThan(0);
  });

  it('is chosen for a long zigzag, where it meets a few edges per slab instead of all', () => {
    const loop = zigzag(200);
    expect(sweepsAlongX([loop])).toBe(true);
    expect(sweepsAlongX([sq(0, 0, 10)])).toBe(false);
    expect(sweepsAlongX([star(7, 50, 3)])).toBe(false);
    const entries = (loops: Vec2[][]): number =>
      sweepSlabs(loops).slabs.reduce((n, s) => n + s.count, 0);
    const across = [loop.map((p) => v(p.y, p.x))];
    expect(entries([loop])).toBeGreaterThan(200 * 50);
    expect(entries(across)).toBeLessThan(200 * 8);
    expect(triArea(fillTriangles([loop]))).toBeCloseTo(fillOutline([loop], 'y').area, 6);
  });
});

describe('refilling after a local change', () => {
  // A fixed sequence of well spread numbers in [0, 1).
  const random =
    (seed: number): (() => number) =>
    () => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  const zigzag = (n: number, across = false): Vec2[] =>
    Array.from({ length: n }, (_, i) =>
      across ? v(i % 2 ? 6 : 0, i * 10) : v(i * 10, i % 2 ? 6 : 0),
    );
  const holes = (): Vec2[][] => {
    const out = [sq(0, 0, 500)];
    for (let i = 0; i < 5; i++)
      for (let j = 0; j < 5; j++) out.push(sq(20 + i * 95, 20 + j * 95, 60, false));
    return out;
  };
  const islands = (): Vec2[][] => {
    const out: Vec2[][] = [];
    for (let i = 0; i < 12; i++)
      for (let j = 0; j < 12; j++) out.push(sq(i * 30, j * 30, 20 + ((i * j) % 7)));
    return out;
  };

  // Each case: loops, how far a corner moves, whether most moves refill a band only.
  it.each<[string, () => Vec2[][], number, boolean]>([
    ['a long zigzag closed across its teeth (swept across x)', () => [zigzag(600)], 40, true],
    ['a zigzag up the page (swept across y)', () => [zigzag(400, true)], 40, true],
    ['squares that merge and part as corners move', islands, 30, true],
    ['a square with holes, one region', holes, 60, false],
  ])('%s gives the regions of a whole fill, after every move', (_name, make, spread, banded) => {
    const next = random(spread);
    let loops = make();
    let set = fillRegionSet(loops);
    const before = fillRegionWork.banded;
    let kept = 0;
    let total = 0;
    for (let k = 0; k < 30; k++) {
      const l = Math.floor(next() * loops.length);
      const loop = loops[l].slice();
      const i = Math.floor(next() * loop.length);
      loop[i] = v(loop[i].x + (next() - 0.5) * spread, loop[i].y + (next() - 0.5) * spread);
      loops = loops.map((x, j) => (j === l ? loop : x));
      const updated = updateFillRegionSet(set, loops);
      expect(updated.regions).toEqual(fillRegionSet(loops).regions);
      kept += updated.regions.filter((r) => set.regions.includes(r)).length;
      total += updated.regions.length;
      set = updated;
    }
    if (banded) {
      expect(fillRegionWork.banded - before).toBeGreaterThan(20);
      // Regions away from the moved corner are the same objects, not made again.
      expect(kept / total).toBeGreaterThan(0.9);
    }
  });

  it('keeps everything when nothing moved and refills whole when the extent changed', () => {
    const loops = [zigzag(200)];
    const set = fillRegionSet(loops);
    const same = updateFillRegionSet(set, [loops[0].slice()]);
    expect(same.regions).toBe(set.regions);
    const whole = fillRegionWork.whole;
    const longer = loops[0].slice();
    longer[longer.length - 1] = v(5000, 6);
    expect(updateFillRegionSet(set, [longer]).regions).toEqual(fillRegionSet([longer]).regions);
    expect(fillRegionWork.whole - whole).toBe(2);
  });

  it('closes a ring at its start rather than running into a region touching it there', () => {
    // Two triangles meeting at the origin; the first piece starts there.
    const a = [v(0, 0), v(-1, 1), v(-1, -1)];
    const b = [v(0, 0), v(1, -1), v(1, 1)];
    const pieces = {
      ax: [] as number[],
      ay: [] as number[],
      bx: [] as number[],
      by: [] as number[],
    };
    for (const t of [a, b])
      for (let i = 0; i < 3; i++) {
        pieces.ax.push(t[i].x);
        pieces.ay.push(t[i].y);
        pieces.bx.push(t[(i + 1) % 3].x);
        pieces.by.push(t[(i + 1) % 3].y);
      }
    expect(linkBoundaryPieces(pieces, 1e-9, 2).map((r) => r.length)).toEqual([3, 3]);
  });
});

describe('loops apart, filled without the sweep', () => {
  /** Corners and 16-segment quarter arcs from the lower left, the first point repeated at the end. */
  const roundedRect = (x: number, y: number, w: number, h: number, r: number): Vec2[] => {
    const pts: Vec2[] = [];
    const centres = [
      [x + w - r, y + r, -Math.PI / 2],
      [x + w - r, y + h - r, 0],
      [x + r, y + h - r, Math.PI / 2],
      [x + r, y + r, Math.PI],
    ];
    for (const [cx, cy, a0] of centres)
      for (let k = 0; k <= 16; k++) {
        const a = a0 + (k / 16) * (Math.PI / 2);
        pts.push(v(cx + r * Math.cos(a), cy + r * Math.sin(a)));
      }
    pts.push(pts[0]);
    return pts;
  };
  const moved = (loop: Vec2[], dx: number, dy: number, f = 1): Vec2[] =>
    loop.map((p) => v(p.x * f + dx, p.y * f + dy));
  const ell = [v(0, 0), v(4, 0), v(4, 1), v(1, 1), v(1, 3), v(0, 3)];
  const step = [v(0, 0), v(2, 0), v(2, 1), v(3, 1), v(3, 2), v(1, 2), v(1, 3), v(0, 3)];
  const star = Array.from({ length: 10 }, (_, i) => {
    const a = (i * Math.PI) / 5;
    const r = i % 2 ? 1 : 3;
    return v(r * Math.cos(a), r * Math.sin(a));
  });
  const arrow = [v(0, 0), v(3, 1), v(0, 2)];
  const comb = [
    v(0, 0),
    v(5, 0),
    v(5, 3),
    v(4, 3),
    v(4, 1),
    v(3, 1),
    v(3, 3),
    v(2, 3),
    v(2, 1),
    v(0, 1),
  ];

  /** Every coordinate of every triangle, region corner and box, so that -0 and the last bit count. */
  const flat = (xs: readonly (readonly Vec2[])[]): number[] =>
    xs.flatMap((t) => t.flatMap((p) => [p.x, p.y]));
  const numbersOf = (r: ReturnType<typeof fillRegionsBySweep>[number]) => [
    flat([r.outer]),
    flat(r.holes),
    r.minX,
    r.minY,
    r.maxX,
    r.maxY,
  ];
  const regionNumbers = (loops: Vec2[][]) => ({
    quick: fillRegionSet(loops).regions.map(numbersOf),
    swept: fillRegionsBySweep(loops).map(numbersOf),
  });
  const expectSameAsSweep = (loops: Vec2[][]): void => {
    const { quick, swept } = regionNumbers(loops);
    expect(quick).toEqual(swept);
    for (const repair of [false, true])
      expect(flat(fillTriangles(loops, repair))).toEqual(flat(fillTrianglesBySweep(loops, repair)));
  };

  it.each<[string, Vec2[][], 'quick' | 'swept' | 'quick unordered']>([
    ['a rounded rectangle', [roundedRect(0, 0, 40, 25, 5)], 'quick'],
    ['a rounded rectangle run clockwise', [roundedRect(0, 0, 40, 25, 5).reverse()], 'quick'],
    ['a rounded rectangle far out on a plan', [roundedRect(5940, 2940, 40, 25, 5)], 'quick'],
    ['a tiny rounded rectangle', [moved(roundedRect(0, 0, 40, 25, 5), 3e-5, 1e-5, 1e-6)], 'quick'],
    [
      'a rounded rectangle too small to tell its corners',
      [moved(roundedRect(0, 0, 40, 25, 5), 0, 0, 1e-8)],
      'swept',
    ],
    ['a huge rounded rectangle', [moved(roundedRect(0, 0, 40, 25, 5), -1e9, 2e9, 1e8)], 'quick'],
    [
      'a small rounded rectangle very far out',
      [moved(roundedRect(0, 0, 4, 2.5, 0.5), 1e9, 0)],
      'swept',
    ],
    ['an L with horizontal edges', [ell], 'quick'],
    ['a step each way', [step, moved(step, 10, 0.5).reverse()], 'quick'],
    ['a star', [star], 'quick'],
    ['a comb', [comb], 'quick'],
    [
      'an arrowhead and a bar apart',
      [arrow, [v(5, 0.5), v(9, 0.5), v(9, 1.5), v(5, 1.5)]],
      'quick',
    ],
    ['repeated points', [[v(0, 0), v(0, 0), v(2, 0), v(2, 1), v(2, 1), v(0, 1), v(0, 0)]], 'quick'],
    ['collinear points', [[v(0, 0), v(1, 0), v(2, 0), v(2, 1), v(0, 1)]], 'swept'],
    [
      'a corner almost on its neighbours line',
      [[v(0, 0), v(1, 1e-9), v(2, 0), v(2, 1), v(0, 1)]],
      'swept',
    ],
    ['heights a rounding apart', [[v(0, 0), v(2, 1e-12), v(2, 1), v(0, 1)]], 'quick'],
    ['heights a little apart', [[v(0, 0), v(2, 1e-7), v(2, 1), v(0, 1)]], 'swept'],
    [
      'a steep edge from heights a rounding apart',
      [[v(0, 0), v(2, 1e-12), v(3, 1e-6), v(3, 1), v(0, 1)]],
      'swept',
    ],
    [
      'a spike back along its edge',
      [[v(0, 0), v(3, 0), v(3, 1), v(1, 1), v(3, 1 + 1e-13), v(0, 2)]],
      'swept',
    ],
    ['squares touching at a corner', [sq(0, 0, 1), sq(1, 1, 1)], 'swept'],
    [
      'a corner touching an edge',
      [
        [v(0, 0), v(2, 0), v(1, 1)],
        [v(1, 1), v(2, 2), v(0, 2)],
      ],
      'swept',
    ],
    [
      'a corner touching an edge of its own loop',
      [[v(0, 0), v(4, 0), v(4, 2), v(2, 0), v(0, 2)]],
      'swept',
    ],
    ['a self-crossing bow tie', [[v(0, 0), v(2, 2), v(2, 0), v(0, 2)]], 'swept'],
    ['a square with a hole', [sq(0, 0, 10), sq(3, 3, 4, false)], 'swept'],
    ['a square inside another of the same winding', [sq(0, 0, 10), sq(3, 3, 4)], 'swept'],
    ['two squares level with each other', [sq(0, 0, 1), sq(3, 0, 1)], 'quick unordered'],
    [
      'two arrowheads level with each other',
      [
        [v(0, 12), v(-12, 15.6), v(-12, 8.4), v(0, 12)],
        [v(45, 12), v(57, 8.4), v(57, 15.6), v(45, 12)],
      ],
      'quick unordered',
    ],
    ['two squares apart, one higher', [sq(3, 0.5, 1), sq(0, 0, 1)], 'quick'],
    ['overlapping squares', [sq(0, 0, 2), sq(1, 1, 2)], 'swept'],
    ['a loop without area', [[v(0, 0), v(1, 1), v(2, 2)]], 'swept'],
  ])('%s', (_name, loops, way) => {
    // Regions are sorted afterwards, so loops level with each other need no order there.
    expect(separateLoopRings(loops) !== null).toBe(way === 'quick');
    expect(separateLoopRings(loops, false) !== null).toBe(way !== 'swept');
    expectSameAsSweep(loops);
  });

  it('matches the sweep on seeded random loops, simple or not, alone or several', () => {
    const rnd = seededRandom(3401);
    const starLoop = (cx: number, cy: number, r: number, n: number, grid: number): Vec2[] => {
      const angles = Array.from({ length: n }, () => rnd() * 2 * Math.PI).sort((a, b) => a - b);
      const snap = (t: number) => (grid > 0 ? Math.round(t / grid) * grid : t);
      return angles.map((a) => {
        const rr = r * (0.3 + 0.7 * rnd());
        return v(snap(cx + rr * Math.cos(a)), snap(cy + rr * Math.sin(a)));
      });
    };
    let quick = 0;
    const cases = 400;
    for (let c = 0; c < cases; c++) {
      const kind = c % 4;
      const grid = c % 8 < 4 ? 0 : 1;
      const scale = [1, 1e-4, 1e4][c % 3];
      let loops: Vec2[][];
      if (kind === 0) loops = [starLoop(0, 0, 50, 3 + Math.floor(rnd() * 60), grid)];
      else if (kind === 1 && c % 8 === 1) {
        // Copies side by side, level with each other.
        const one = starLoop(0, 0, 50, 3 + Math.floor(rnd() * 20), grid);
        loops = [0, 1, 2].map((k) => one.map((p) => v(p.x + k * 120, p.y)));
      } else if (kind === 1)
        loops = Array.from({ length: 1 + Math.floor(rnd() * 4) }, (_, k) =>
          starLoop(k * 120 + rnd() * 10, rnd() * 200, 50, 3 + Math.floor(rnd() * 20), grid),
        );
      else if (kind === 2)
        loops = [
          Array.from({ length: 4 + Math.floor(rnd() * 10) }, () =>
            v(Math.round(rnd() * 20), Math.round(rnd() * 20)),
          ),
        ];
      else loops = [starLoop(0, 0, 50, 12, grid), starLoop(rnd() * 60, rnd() * 60, 50, 12, grid)];
      loops = loops.map((l) =>
        (rnd() < 0.5 ? l.reverse() : l).map((p) => v(p.x * scale, p.y * scale)),
      );
      if (separateLoopRings(loops)) quick++;
      expectSameAsSweep(loops);
    }
    // Most star-shaped loops take the shortcut, so it is what the comparison checked.
    expect(quick).toBeGreaterThan(cases / 4);
  });
});

describe('fills made again from the same loops', () => {
  // the strokes of a dimension line: extension lines crossed by the line's two halves, and arrow tails apart
  const stroke = [
    [v(0.25, 2), v(0.25, 15), v(-0.25, 15), v(-0.25, 2)],
    [v(45.25, 2), v(45.25, 15), v(44.75, 15), v(44.75, 2)],
    [v(0, 11.75), v(12, 11.75), v(12, 12.25), v(0, 12.25)],
    [v(33, 11.75), v(45, 11.75), v(45, 12.25), v(33, 12.25)],
    [v(-12, 12.25), v(-18, 12.25), v(-18, 11.75), v(-12, 11.75)],
  ];
  const copy = (loops: Vec2[][]): Vec2[][] => loops.map((l) => l.map((p) => v(p.x, p.y)));
  const numbers = (ts: readonly (readonly Vec2[])[]): number[][] => ts.map((t) => t.flatMap((p) => [p.x, p.y]));

  it.each([
    ['overlapping strokes', stroke, false],
    ['overlapping strokes, T-junctions repaired', stroke, true],
    ['squares apart', [sq(0, 0, 1), sq(3, 0, 1)], false],
    ['a zero that is negative', [[v(-0, 0), v(1, 0), v(1, 1)]], false],
  ])('%s: the same triangles each time, whatever was done to those given before', (_name, loops, repair) => {
    const want = numbers(fillTriangles(copy(loops), repair));
    let again = fillTriangles(copy(loops), repair);
    for (let round = 0; round < 3; round++) {
      expect(numbers(again)).toEqual(want);
      for (const t of again) for (const p of t) p.x += 100;
      again = fillTriangles(copy(loops), repair);
    }
    if (!repair) expect(triArea(again)).toBeCloseTo(Math.abs(triArea(fillTrianglesBySweep(copy(loops)))), 12);
  });

  it('tells loops apart by every number, down to the sign of a zero', () => {
    const a = [[v(0, 0), v(1, 0), v(1, 1)]];
    const b = [[v(0, 0), v(1, 0), v(1, 1 + 2 ** -40)]];
    const fa = numbers(fillTriangles(a));
    expect(numbers(fillTriangles(b))).not.toEqual(fa);
    const c = [[v(-0, 0), v(1, 0), v(1, 1)]];
    expect(fillTriangles(c)[0].some((p) => Object.is(p.x, -0))).toBe(fillTrianglesBySweep(c)[0].some((p) => Object.is(p.x, -0)));
  });
});
