import { describe, expect, it } from 'vitest';

import { polygonSignedArea } from '../geometry/predicates';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import type { ClipCorner } from './clip';
import { CellChains, PlaneAttributeSampler, simplifyLoop, tileRegion, traceRegions, type FlatTriangle } from './plane-regions';
import { planeFrameFor } from './repair';

const v = (x: number, y: number) => new Vec2(x, y);
/** A flat triangle in the z = 0 plane whose 2D points are its x and y, with uvs u = x, v = y and material m. */
function flat(points: [number, number][], source: number, m = 0): FlatTriangle {
  const corners = points.map(([x, y]) => ({ p: new Vec3(x, y, 0), m, uv: v(x, y) }) as ClipCorner) as [ClipCorner, ClipCorner, ClipCorner];
  return { pts: points.map(([x, y]) => v(x, y)) as [Vec2, Vec2, Vec2], corners, source };
}

describe('plane regions', () => {
  it('traces two squares of one material that share an edge as one region, one loop', () => {
    const tris = [
      flat([[0, 0], [1, 0], [1, 1]], 0),
      flat([[0, 0], [1, 1], [0, 1]], 1),
      flat([[1, 0], [2, 0], [2, 1]], 2),
      flat([[1, 0], [2, 1], [1, 1]], 3),
    ];
    const r = traceRegions(tris)!;
    expect(r.regions).toHaveLength(1);
    const [loop] = r.regions[0].loops;
    // The collinear points at x = 1 on the long edges are dropped.
    expect(loop).toHaveLength(4);
    expect(polygonSignedArea(loop)).toBeCloseTo(2, 12);
    expect(r.regions[0].sources.sort()).toEqual([0, 1, 2, 3]);
  });

  it('keeps regions of different materials apart and splits at a T-junction', () => {
    const tris = [flat([[0, 0], [2, 0], [1, 1]], 0, 0), flat([[0, 0], [1, -1], [1, 0]], 1, 1), flat([[1, 0], [1, -1], [2, 0]], 2, 1)];
    const r = traceRegions(tris)!;
    expect(r.regions.map((x) => x.sources.length).sort()).toEqual([1, 2]);
  });

  it('gives up a region whose outline does not close', () => {
    // A third triangle on the shared edge leaves an open chain.
    const tris = [flat([[0, 0], [1, 0], [0.5, 1]], 0), flat([[1, 0], [0, 0], [0.5, -1]], 1), flat([[0, 0], [1, 0], [0.5, 0.5]], 2)];
    expect(traceRegions(tris)).toBe(null);
  });

  it('drops points on the line of their neighbours, keeping three at least', () => {
    expect(simplifyLoop([v(0, 0), v(1, 0), v(2, 0), v(2, 2), v(0, 2)])).toHaveLength(4);
    expect(simplifyLoop([v(0, 0), v(1, 0), v(2, 0)])).toHaveLength(3);
  });

  it('tiles a square with a hole into triangles of the same area', () => {
    const outer = [v(0, 0), v(4, 0), v(4, 4), v(0, 4)];
    const hole = [v(1, 1), v(1, 3), v(3, 3), v(3, 1)];
    const tiles = tileRegion([outer, hole])!;
    const area = tiles.reduce((s, t) => s + Math.abs(polygonSignedArea(t)), 0);
    expect(area).toBeCloseTo(12, 9);
    for (const t of tiles) {
      const c = v((t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3);
      expect(c.x > 1 && c.x < 3 && c.y > 1 && c.y < 3).toBe(false);
    }
  });

  it('samples attributes exactly at corners and by weights inside', () => {
    const tris = [flat([[0, 0], [1, 0], [1, 1]], 0), flat([[0, 0], [1, 1], [0, 1]], 1)];
    const frame = planeFrameFor(new Vec3(0, 0, 1), new Vec3(0, 0, 0), []);
    const s = new PlaneAttributeSampler(tris, frame);
    expect(s.sample(v(1, 1))).toBe(tris[0].corners[2]);
    const mid = s.sample(v(0.7, 0.2));
    expect(mid.uv!.x).toBeCloseTo(0.7, 12);
    expect(mid.uv!.y).toBeCloseTo(0.2, 12);
    expect(mid.p.x).toBeCloseTo(0.7, 12);
    // Outside every triangle: the nearest point of an edge.
    const out = s.sample(v(2, 0.5));
    expect(out.uv!.x).toBeCloseTo(1, 12);
  });
  it('joins rows of squares to the strip between them through its T-junctions, also with many points', () => {
    // Six unit squares stand on a 6 x 1 strip of two triangles and six hang
    // below it: each long edge of the strip meets five corners it does not have.
    const tris = [flat([[0, 0], [6, 0], [6, 1]], 0), flat([[0, 0], [6, 1], [0, 1]], 1)];
    for (const y of [1, -1])
      for (let i = 0; i < 6; i++) {
        tris.push(flat([[i, y], [i + 1, y], [i + 1, y + 1]], tris.length));
        tris.push(flat([[i, y], [i + 1, y + 1], [i, y + 1]], tris.length));
      }
    const r = traceRegions(tris)!;
    expect(r.regions).toHaveLength(1);
    expect(r.regions[0].loops).toHaveLength(1);
    expect(r.regions[0].loops[0]).toHaveLength(4);
    expect(polygonSignedArea(r.regions[0].loops[0])).toBeCloseTo(18, 9);
    expect(r.regions[0].sources).toHaveLength(26);
  });

  it('samples at a corner that many triangles share the corner of the first of them', () => {
    // A fan of twelve triangles around the origin: 36 corners, twelve of them at the centre.
    const tris: FlatTriangle[] = [];
    for (let i = 0; i < 12; i++) {
      const a = (2 * Math.PI * i) / 12;
      const b = (2 * Math.PI * (i + 1)) / 12;
      tris.push(flat([[0, 0], [Math.cos(a), Math.sin(a)], [Math.cos(b), Math.sin(b)]], i));
    }
    const frame = planeFrameFor(new Vec3(0, 0, 1), new Vec3(0, 0, 0), []);
    const s = new PlaneAttributeSampler(tris, frame);
    expect(s.sample(v(0, 0))).toBe(tris[0].corners[0]);
    expect(s.sample(v(1e-7, -1e-7))).toBe(tris[0].corners[0]);
    // The rim point shared by the fifth and sixth triangles: the fifth's corner.
    const p = tris[4].pts[2];
    expect(s.sample(v(p.x, p.y))).toBe(tris[4].corners[2]);
  });

  it('keeps cell lists in the order they were filled, through growth and reuse', () => {
    const cells = new CellChains().reset(4);
    for (let n = 0; n < 500; n++) cells.push(n % 7, -Math.floor(n / 100), n);
    const read = (i: number, j: number): number[] => {
      const out: number[] = [];
      for (let e = cells.first(i, j); e !== 0; e = cells.nextOf(e)) out.push(cells.valueOf(e));
      return out;
    };
    expect(read(3, -2)).toEqual([206, 213, 220, 227, 234, 241, 248, 255, 262, 269, 276, 283, 290, 297]);
    expect(read(0, 0)).toHaveLength(15);
    expect(read(7, 0)).toEqual([]);
    cells.reset(2);
    expect(read(3, -2)).toEqual([]);
    cells.push(3, -2, 1);
    expect(read(3, -2)).toEqual([1]);
  });
});

