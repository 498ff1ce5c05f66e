import { describe, expect, it, vi } from 'vitest';
import { Vec2 } from './vec2';
import { triangulate, triangulatePolygon, repairTJunctions } from './triangulate';
import { PolygonPath, IndexedRing, bridgeHoles, cleanRing, isRingInside, loopsWithHoles, ringWithHolesBridged, findRingCrossing } from './ring';
import { orient2D, polygonSignedArea, pointInLoopsEvenOdd } from './predicates';
import { seededRandom as rng } from './random';

const P = (pts: number[][]): Vec2[] => pts.map(([x, y]) => new Vec2(x, y));

function triangleArea(pts: readonly Vec2[], idx: number[]): number {
  let s = 0;
  for (let i = 0; i < idx.length; i += 3) s += orient2D(pts[idx[i]], pts[idx[i + 1]], pts[idx[i + 2]]) / 2;
  return s;
}
function windings(pts: readonly Vec2[], idx: number[]): number[] {
  const r: number[] = [];
  for (let i = 0; i < idx.length; i += 3) r.push(Math.sign(orient2D(pts[idx[i]], pts[idx[i + 1]], pts[idx[i + 2]])));
  return r;
}

/** Checks that the triangles tile the outline: areas add up and every triangle keeps the winding. */
function expectTiles(pts: readonly Vec2[], idx: number[] | null, area = polygonSignedArea(pts)): void {
  expect(idx).not.toBeNull();
  const s = triangleArea(pts, idx!);
  expect(Math.abs(s - area)).toBeLessThan(1e-9 * Math.max(1, Math.abs(area)));
  const sign = Math.sign(area);
  for (const w of windings(pts, idx!)) expect(w === sign || w === 0).toBe(true);
  for (const i of idx!) expect(i >= 0 && i < pts.length).toBe(true);
}

const square = P([
  [0, 0],
  [1, 0],
  [1, 1],
  [0, 1],
]);

function circle(n: number, r = 10, cx = 0, cy = 0, clockwise = false): Vec2[] {
  const pts: Vec2[] = [];
  for (let i = 0; i < n; i++) {
    const a = ((clockwise ? -1 : 1) * 2 * Math.PI * i) / n;
    pts.push(new Vec2(cx + r * Math.cos(a), cy + r * Math.sin(a)));
  }
  return pts;
}

describe('triangulate', () => {
  it.each([
    ['ccw unit square', square, 2, 1],
    ['cw unit square', square.slice().reverse(), 2, -1],
  ])('%s', (_n, pts, count, sign) => {
    const idx = triangulate(pts)!;
    expect(idx.length / 3).toBe(count);
    expect(windings(pts, idx)).toEqual(new Array(count).fill(sign));
  });

  it('drops a collinear side vertex, and re-inserts it when repair is asked', () => {
    const pts = P([
      [0, 0],
      [1, 0],
      [2, 0],
      [2, 2],
      [0, 2],
    ]);
    expect(triangulate(pts)!.length / 3).toBe(2);
    const repaired = triangulate(pts, true)!;
    expect(repaired.length / 3).toBe(3);
    expect(new Set(repaired)).toContain(1);
    expectTiles(pts, repaired);
  });

  it('merges points 1e-8 apart on a 10-unit outline', () => {
    const pts = P([
      [0, 0],
      [10, 0],
      [10, 1e-8],
      [10, 10],
      [0, 10],
    ]);
    const idx = triangulate(pts)!;
    expect(idx.length / 3).toBe(2);
    expectTiles(pts, idx);
  });

  it('loses a spike that runs out and back along a line', () => {
    const pts = P([
      [0, 0],
      [4, 0],
      [4, 4],
      [3, 4],
      [2, 1],
      [2, 3],
      [2, 2],
      [1, 4],
      [0, 4],
    ]);
    const idx = triangulate(pts)!;
    expect(idx).not.toContain(5);
    expect(idx).toContain(4);
    expectTiles(pts, idx, polygonSignedArea(pts.filter((_, i) => i !== 5)));
  });

  it('three collinear points give no triangles, not a failure', () => {
    expect(triangulate(P([[0, 0], [1, 0], [2, 0]]))).toEqual([]);
    expect(triangulate(P([[0, 0], [1, 0]]))).toBeNull();
  });

  it('a 150-point circle runs through the grid into 148 triangles', () => {
    const pts = circle(150);
    const idx = triangulate(pts)!;
    expect(idx.length / 3).toBe(148);
    expectTiles(pts, idx);
  });

  it('a large outline with no height fails', () => {
    const pts = Array.from({ length: 120 }, (_, i) => new Vec2(i < 60 ? i : 119 - i, 0));
    expect(triangulate(pts)).toBeNull();
  });

  it('reports failure with the outline size', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    // A bow tie has no valid ear in any pass once its crossing edges block each other.
    const r = triangulatePolygon(P([[0, 0], [2, 2], [2, 0], [0, 2], [-1, 1]]));
    expect(r).toBeNull();
    expect(warn).toHaveBeenCalledWith('triangulatePolygon: no ear clipping found for a 5-vertex outline');
    warn.mockRestore();
  });

  it.each([1e-3, 1, 1e3])('results do not change with scale %f', (s) => {
    const base = P([
      [0, 0],
      [3, 0],
      [3, 1],
      [1, 1],
      [1, 2],
      [3, 2],
      [3, 3],
      [0, 3],
      [0, 3 + 1e-9],
    ]);
    const pts = base.map((p) => p.scale(s));
    const idx = triangulate(pts, true)!;
    expect(idx).toEqual(triangulate(base, true));
    expectTiles(pts, idx);
  });
});

/** Deterministic pseudo-random numbers. */
/** A star-shaped simple polygon around a centre with random radii. */
function randomStar(rand: () => number, n: number, cx: number, cy: number, rMin: number, rMax: number, clockwise: boolean): Vec2[] {
  const pts: Vec2[] = [];
  for (let i = 0; i < n; i++) {
    const a = ((clockwise ? -1 : 1) * 2 * Math.PI * i) / n;
    const r = rMin + (rMax - rMin) * rand();
    pts.push(new Vec2(cx + r * Math.cos(a), cy + r * Math.sin(a)));
  }
  return pts;
}

describe('random simple polygons with holes', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('seed %i: triangles cover exactly the area', (seed) => {
    const rand = rng(seed);
    const n = 20 + Math.floor(rand() * 200);
    const outer = randomStar(rand, n, 0, 0, 60, 100, rand() < 0.5);
    const holes: Vec2[][] = [];
    const holeCount = Math.floor(rand() * 5);
    for (let h = 0; h < holeCount; h++) {
      const a = (2 * Math.PI * h) / Math.max(1, holeCount);
      holes.push(randomStar(rand, 5 + Math.floor(rand() * 30), 30 * Math.cos(a), 30 * Math.sin(a), 4, 10, rand() < 0.5));
    }
    const loops = loopsWithHoles(new PolygonPath([outer, ...holes]));
    expect(loops.length).toBe(1);
    expect(loops[0].holes?.length ?? 0).toBe(holeCount);
    const ring = ringWithHolesBridged(loops[0]);
    const expected = Math.abs(polygonSignedArea(outer)) - holes.reduce((s, h) => s + Math.abs(polygonSignedArea(h)), 0);
    const idx = triangulate(ring.points)!;
    expectTiles(ring.points, idx, expected);
  });
});

describe('polygons with holes at other scales', () => {
  it.each([1e-3, 1e3])('bridging and ear clipping give the same triangles at scale %f', (scale) => {
    const rand = rng(42);
    const outer = randomStar(rand, 150, 0, 0, 60, 100, false);
    const holes = [0, 1, 2].map((k) => randomStar(rand, 12, 35 * Math.cos(2 * k), 35 * Math.sin(2 * k), 5, 9, true));
    const run = (s: number): { idx: number[]; pts: Vec2[] } => {
      const loops = loopsWithHoles(new PolygonPath([outer, ...holes].map((l) => l.map((p) => p.scale(s)))));
      const ring = ringWithHolesBridged(loops[0]);
      return { idx: triangulate(ring.points)!, pts: ring.points };
    };
    const base = run(1);
    const scaled = run(scale);
    expect(scaled.idx).toEqual(base.idx);
    scaled.pts.forEach((p, i) => expect(p.distance(base.pts[i].scale(scale))).toBeLessThan(1e-9 * scale * 100));
  });
});

describe('rings and polygon sets', () => {
  it('a figure-eight loop splits into two simple rings meeting at the crossing', () => {
    const pp = new PolygonPath([P([[0, 0], [2, 2], [2, 0], [0, 2]])]);
    expect(pp.rings.length).toBe(2);
    for (const r of pp.rings) {
      expect(r.points.some((p) => p.distance(new Vec2(1, 1)) < 1e-12)).toBe(true);
      expect(findRingCrossing(r, r.points[0], r.points[1], 0)).toBeNull();
    }
  });

  it('outer, hole and island give two entries', () => {
    const loops = loopsWithHoles(
      new PolygonPath([
        circle(8, 1, 0, 0),
        circle(8, 10, 0, 0),
        circle(8, 5, 0, 0, true),
      ]),
    );
    expect(loops.length).toBe(2);
    const big = loops.find((l) => l.outer.bounds.size().x > 15)!;
    expect(big.holes!.length).toBe(1);
    expect(big.holes![0].bounds.size().x).toBeCloseTo(10);
    const island = loops.find((l) => l !== big)!;
    expect(island.holes).toBeUndefined();
  });

  it('a ring is not inside an identical ring', () => {
    const a = new IndexedRing(square);
    expect(isRingInside(a, new IndexedRing(square))).toBe(false);
    expect(isRingInside(new IndexedRing(circle(12, 5)), a)).toBe(true);
    expect(isRingInside(a, new IndexedRing(circle(12, 5)))).toBe(false);
  });

  it('cleanRing removes near-duplicates and refuses short input', () => {
    expect(cleanRing(P([[0, 0], [1, 0]]))).toBeNull();
    const c = cleanRing(P([[0, 0], [1e-12, 0], [1, 0], [1, 1], [0, 1], [1e-12, 1e-12]]))!;
    expect(c.length).toBe(4);
  });

  it('bridgeHoles carries the attributes and checks their counts', () => {
    const outer = P([[0, 0], [10, 0], [10, 10], [0, 10]]);
    const hole = P([[4, 4], [4, 6], [6, 6], [6, 4]]);
    expect(() => bridgeHoles(outer, [hole], ['a', 'b', 'c'])).toThrow('Wrong number of vertices');
    expect(() => bridgeHoles(outer, [hole], ['a', 'b', 'c', 'd'], [])).toThrow('Wrong number of hole vertices');
    expect(() => bridgeHoles(outer, [hole], ['a', 'b', 'c', 'd'], [['w']])).toThrow('Mismatch between hole points an vertices');
    const r = bridgeHoles(outer, [hole], ['a', 'b', 'c', 'd'], [['w', 'x', 'y', 'z']])!;
    expect(r.outer.length).toBe(10);
    expect(r.attrs.length).toBe(10);
    r.outer.forEach((p, i) => {
      const src = [...outer, ...hole].findIndex((q) => q.x === p.x && q.y === p.y);
      expect(r.attrs[i]).toBe(['a', 'b', 'c', 'd', 'w', 'x', 'y', 'z'][src]);
    });
    expectTiles(r.outer, triangulate(r.outer), 96);
  });

  it('ringWithHolesBridged joins many holes and keeps the area', () => {
    const outer = circle(400, 100);
    const holes: Vec2[][] = [];
    for (let i = 0; i < 5; i++) for (let j = 0; j < 5; j++) holes.push(circle(10, 5, -60 + 30 * i, -60 + 30 * j, true));
    const ring = ringWithHolesBridged({ outer: new IndexedRing(outer), holes: holes.map((h) => new IndexedRing(h)) });
    expect(ring.count).toBe(400 + 25 * 12);
    const expected = polygonSignedArea(outer) - holes.reduce((s, h) => s + Math.abs(polygonSignedArea(h)), 0);
    expectTiles(ring.points, triangulate(ring.points), expected);
    // Every triangle centroid lies in the polygon with holes.
    const idx = triangulate(ring.points)!;
    for (let k = 0; k < idx.length; k += 3) {
      const c = ring.points[idx[k]].add(ring.points[idx[k + 1]]).add(ring.points[idx[k + 2]]).scale(1 / 3);
      expect(pointInLoopsEvenOdd([outer, ...holes], c)).toBe(true);
    }
  });
});

describe('repairTJunctions', () => {
  it('splits a triangle edge at an outline vertex it skipped', () => {
    const pts = P([[0, 0], [1, 0], [2, 0], [1, 1]]);
    const idx = [0, 2, 3];
    repairTJunctions(pts, idx);
    expect(idx).toEqual([0, 1, 3, 1, 2, 3]);
  });
});

describe('large outlines', () => {
  it('merge near-duplicate points through the vertex grid', () => {
    // Every 20th point is followed by a copy 1e-9 away: within the merge
    // distance but not equal, so the copy is moved onto its neighbour first.
    const pts: Vec2[] = [];
    for (let i = 0; i < 200; i++) {
      const a = (2 * Math.PI * i) / 200;
      pts.push(new Vec2(10 * Math.cos(a), 10 * Math.sin(a)));
      if (i % 20 === 5) pts.push(new Vec2(10 * Math.cos(a) + 1e-9, 10 * Math.sin(a) - 1e-9));
    }
    const idx = triangulate(pts)!;
    expect(idx.length / 3).toBe(198);
    expectTiles(pts, idx);
  });
});

describe('triangles of a seeded corpus', () => {
  /** The outlines: stars with holes bridged in (some large enough for the vertex grids), wavy rings, and stars with repeated, nearly repeated and collinear points and spikes. */
  function corpus(): Vec2[][] {
    const rand = rng(2024);
    const out: Vec2[][] = [];
    for (let k = 0; k < 24; k++) {
      const outer = randomStar(rand, 40 + Math.floor(rand() * 800), 0, 0, 60 + 30 * rand(), 100, k % 2 === 0);
      const holes: Vec2[][] = [];
      for (let gx = -2; gx <= 2; gx++)
        for (let gy = -2; gy <= 2; gy++)
          if (rand() < 0.4) holes.push(randomStar(rand, 3 + Math.floor(rand() * 30), gx * 20, gy * 20, 2, 5 + 3 * rand(), rand() < 0.5));
      for (const l of loopsWithHoles(new PolygonPath([outer, ...holes]))) out.push(ringWithHolesBridged(l).points);
    }
    for (let k = 0; k < 4; k++) {
      const n = 400 + 200 * k;
      const outer: Vec2[] = [];
      for (let i = 0; i < n; i++) {
        const a = (2 * Math.PI * i) / n;
        const r = 100 + 8 * Math.sin(a * 23) + rand();
        outer.push(new Vec2(r * Math.cos(a), r * Math.sin(a)));
      }
      const holes = [0, 1, 2, 3, 4, 5].map((h) => randomStar(rand, 16, 40 * Math.cos(h), 40 * Math.sin(h), 5, 9, true));
      out.push(ringWithHolesBridged(loopsWithHoles(new PolygonPath([outer, ...holes]))[0]).points);
    }
    for (let k = 0; k < 16; k++) {
      const pts: Vec2[] = [];
      for (const p of randomStar(rand, 30 + Math.floor(rand() * 600), 0, 0, 50, 100, k % 2 === 1)) {
        pts.push(p);
        const r = rand();
        if (r < 0.05) pts.push(new Vec2(p.x, p.y));
        else if (r < 0.1) pts.push(new Vec2(p.x + 1e-9, p.y - 1e-9));
        else if (r < 0.13) pts.push(new Vec2(p.x * 1.3, p.y * 1.3), new Vec2(p.x, p.y));
        else if (r < 0.16) pts.push(new Vec2(p.x * 0.999999, p.y * 0.999999));
      }
      out.push(pts);
    }
    return out;
  }

  it('are the ones ear clipping gave before its data layout and searches were reworked', () => {
    // FNV-1a over every triangle list (a failure hashes as -1), and with the
    // repair for the smaller outlines. A change here is a change of results, to be made on
    // purpose and pinned again.
    let h = 0x811c9dc5;
    const mix = (v: number): void => {
      h = Math.imul(h ^ (v & 0xffff), 0x01000193);
      h = Math.imul(h ^ (v >>> 16), 0x01000193);
    };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let triangles = 0;
    for (const pts of corpus())
      for (const repair of pts.length < 400 ? [false, true] : [false]) {
        const idx = triangulate(pts, repair);
        if (!idx) mix(-1);
        else {
          mix(idx.length);
          for (const i of idx) mix(i);
          triangles += idx.length / 3;
        }
      }
    warn.mockRestore();
    expect(triangles).toBe(27686);
    expect(h >>> 0).toBe(1271082275);
  });
});
