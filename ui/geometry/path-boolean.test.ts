import { describe, expect, it, vi } from 'vitest';
import { Clipper, FillRule as ClipperFill, Paths64 } from 'clipper2-js';
import { makeVec2, type Vec2 } from './vec2';
import { Matrix2D } from './matrix';
import { LineSegment } from './segments';
import { SubPath, VectorPath, arcTo, cubicTo, isGeometricallyClosed } from './vector-path';
import {
  PathBooleanOp,
  pathBoolean,
  pointInPath,
  segmentIntersections,
  splitSelfIntersections,
  splitSubPaths,
} from './path-boolean';
import { fillOutline } from './fill';

const v = makeVec2;

function square(x: number, y: number, s: number, ccw = true): VectorPath {
  const pts = [v(x, y), v(x + s, y), v(x + s, y + s), v(x, y + s)];
  if (!ccw) pts.reverse();
  return new VectorPath().moveTo(pts[0]).polylineTo(pts.slice(1)).close();
}

function circle(cx: number, cy: number, r: number): VectorPath {
  const p = new VectorPath().moveTo(v(cx + r, cy));
  arcTo(p, r, r, 0, false, true, v(cx - r, cy));
  arcTo(p, r, r, 0, false, true, v(cx + r, cy));
  return p.close();
}

/** Area of a path's outline under the non-zero rule, from its flattened sub-paths. */
function area(p: VectorPath): number {
  return fillOutline(p.toPolylines(false)).area;
}

function corners(sub: SubPath): number {
  return sub.segments.filter((s) => s.arcLength() > 1e-9).length;
}

describe('path booleans', () => {
  const a = square(0, 0, 1);
  const b = square(0.5, 0.5, 1);
  it.each<[PathBooleanOp, number, number]>([
    ['union', 1, 1.75],
    ['intersection', 1, 0.25],
    ['difference', 1, 0.75],
    ['xor', 2, 1.5],
  ])('%s of two offset unit squares', (op, subPaths, expectedArea) => {
    const r = pathBoolean(a, b, op);
    expect(r.subPaths).toHaveLength(subPaths);
    for (const sub of r.subPaths) expect(isGeometricallyClosed(sub)).toBe(true);
    expect(area(r)).toBeCloseTo(expectedArea, 9);
    if (op === 'union') expect(corners(r.subPaths[0])).toBe(8);
    if (op === 'intersection') expect(corners(r.subPaths[0])).toBe(4);
    if (op === 'difference' || op === 'xor') for (const s of r.subPaths) expect(corners(s)).toBe(6);
  });

  it('keeps the area identity for union and intersection', () => {
    const u = area(pathBoolean(a, b, 'union'));
    const i = area(pathBoolean(a, b, 'intersection'));
    expect(u + i).toBeCloseTo(area(a) + area(b), 9);
  });

  it('gives nothing for a square minus the same square', () => {
    expect(pathBoolean(a, square(0, 0, 1), 'difference').subPaths).toHaveLength(0);
    expect(area(pathBoolean(a, square(0, 0, 1), 'union'))).toBeCloseTo(1, 9);
  });

  it.each<[string, VectorPath, PathBooleanOp, number, number]>([
    ['neighbours: difference keeps the shared edge', square(1, 0, 1), 'difference', 1, 1],
    ['neighbours: intersection is empty', square(1, 0, 1), 'intersection', 0, 0],
    ['neighbours: union merges', square(1, 0, 1), 'union', 1, 2],
    ['identical: intersection is one square', square(0, 0, 1), 'intersection', 1, 1],
    ['inner square on an edge: difference', square(0, 0.25, 0.5), 'difference', 1, 0.75],
    ['inner square on an edge: intersection', square(0, 0.25, 0.5), 'intersection', 1, 0.25],
  ])('handles coinciding outlines (%s)', (_name, other, op, subPaths, expectedArea) => {
    const r = pathBoolean(a, other, op);
    expect(r.subPaths).toHaveLength(subPaths);
    for (const sub of r.subPaths) expect(isGeometricallyClosed(sub)).toBe(true);
    expect(area(r)).toBeCloseTo(expectedArea, 9);
  });

  it('unites two circles drawn with arcs into one outline', () => {
    const r = pathBoolean(circle(0, 0, 10), circle(12, 0, 10), 'union');
    expect(r.subPaths).toHaveLength(1);
    // Two discs of radius 10 whose centres are 12 apart: the lens is 2 r^2 acos(d/2r) - (d/2) sqrt(4 r^2 - d^2).
    const lens = 2 * 100 * Math.acos(0.6) - 6 * Math.sqrt(400 - 144);
    const expected = 2 * Math.PI * 100 - lens;
    // Cubic arcs and flattening lose a little area; well under half a percent.
    expect(Math.abs(area(r) - expected) / expected).toBeLessThan(0.005);
  });

  it('cuts both paths at their crossings for "none"', () => {
    const r = pathBoolean(a, b, 'none');
    // Each closed square is cut at the two crossings and at its own start point.
    expect(r.subPaths).toHaveLength(6);
    const total = r.subPaths.reduce(
      (n, s) => n + s.segments.reduce((m, g) => m + g.arcLength(), 0),
      0,
    );
    expect(total).toBeCloseTo(8, 9);
  });
});

describe('crossings and cutting', () => {
  it('finds the overlap ends of collinear lines', () => {
    const cs = segmentIntersections(
      new LineSegment(v(0, 0), v(10, 0)),
      new LineSegment(v(4, 0), v(20, 0)),
    );
    expect(cs.map((c) => [c.t1, c.t2])).toEqual([
      [0.4, 0],
      [1, 0.375],
    ]);
  });

  it('splits a figure eight into two loops meeting at the crossing', () => {
    const sub = new VectorPath()
      .moveTo(v(0, 0))
      .polylineTo([v(2, 2), v(2, 0), v(0, 2)])
      .close().subPaths[0];
    const parts = splitSelfIntersections(sub);
    expect(parts).toHaveLength(2);
    for (const p of parts) {
      expect(isGeometricallyClosed(p)).toBe(true);
      const pts = p.segments.map((s) => s.a);
      expect(pts.some((q) => Math.hypot(q.x - 1, q.y - 1) < 1e-9)).toBe(true);
    }
    expect(sub.segments).toHaveLength(4);
  });

  it('refuses to cut a segment against itself', () => {
    const sub = new SubPath([new LineSegment(v(0, 0), v(1, 0))]);
    expect(() => splitSubPaths(sub, 0, sub, 0, 1e-6, 0.5, 0.5)).toThrow(
      'splitSubPaths: same index on same subPath',
    );
  });
});

describe('pointInPath', () => {
  const sq = square(0, 0, 10);
  it.each<[string, Vec2, boolean, boolean]>([
    ['inside', v(5, 5), true, false],
    ['on a horizontal edge', v(5, 0), true, false],
    ['outside the bounds', v(20, 5), false, false],
    ['left of the square at mid height', v(-0.5, 5), false, false],
  ])('%s', (_name, p, inside, error) => {
    expect(pointInPath(sq, p)).toEqual({ inside, error });
  });

  it('reports a parity error level with a touching vertex', () => {
    const tri = new VectorPath()
      .moveTo(v(0, 0))
      .polylineTo([v(10, 0), v(5, 10)])
      .close();
    // The probe at y = 10 only touches the top vertex of the triangle.
    const r = pointInPath(tri, v(2, 10));
    expect(r.error).toBe(true);
  });

  it('counts a vertex level with the point once under the non-zero rule', () => {
    // A notch open to the left; the right side passes through (22, 5), level with the point.
    const notch = new VectorPath()
      .moveTo(v(0, 0))
      .polylineTo([v(20, 0), v(22, 5), v(24, 10), v(0, 10), v(0, 6), v(15, 6), v(15, 4), v(0, 4)])
      .close();
    expect(pointInPath(notch, v(5, 5), 'nonzero')).toEqual({ inside: false, error: false });
    expect(pointInPath(notch, v(5, 5), 'evenodd')).toEqual({ inside: false, error: false });
    expect(pointInPath(notch, v(18, 5), 'nonzero').inside).toBe(true);
  });

  it('tells the rules apart on a doubly wound loop', () => {
    const twice = square(0, 0, 10)
      .join(square(0, 0, 10))
      .join(square(2, 2, 6));
    const p = v(5, 5);
    expect(pointInPath(twice, p, 'nonzero').inside).toBe(true);
    expect(pointInPath(twice, p, 'evenodd').inside).toBe(true);
    const double = square(0, 0, 10).join(square(2, 2, 6));
    expect(pointInPath(double, p, 'nonzero').inside).toBe(true);
    expect(pointInPath(double, p, 'evenodd').inside).toBe(false);
  });

  it('stays quiet on ordinary input', () => {
    const warn = vi.spyOn(console, 'warn');
    pathBoolean(a2(), b2(), 'union');
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });
});

function a2(): VectorPath {
  return square(0, 0, 3);
}
function b2(): VectorPath {
  return square(1, 1, 3);
}

/** Deterministic numbers in [0, 1), so every run sees the same shapes. */
function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A closed shape about 25 to 60 mm across: 3 to 7 corners around a centre, joined by lines and cubics. */
function randomShape(rand: () => number, cx: number, cy: number): VectorPath {
  const n = 3 + Math.floor(rand() * 5);
  const corners: Vec2[] = [];
  for (let i = 0; i < n; i++) {
    const angle = ((i + 0.2 + 0.6 * rand()) * 2 * Math.PI) / n;
    const r = 12 + 18 * rand();
    corners.push(v(cx + r * Math.cos(angle), cy + r * Math.sin(angle)));
  }
  const p = new VectorPath().moveTo(corners[0]);
  for (let i = 0; i < n; i++) {
    const s = corners[i];
    const e = corners[(i + 1) % n];
    if (rand() < 0.4) {
      if (i < n - 1) p.lineTo(e);
      continue;
    }
    const dx = e.x - s.x;
    const dy = e.y - s.y;
    const k1 = (rand() - 0.5) * 0.8;
    const k2 = (rand() - 0.5) * 0.8;
    cubicTo(
      p,
      v(s.x + dx / 3 - dy * k1, s.y + dy / 3 + dx * k1),
      v(s.x + (2 * dx) / 3 - dy * k2, s.y + (2 * dy) / 3 + dx * k2),
      e,
    );
  }
  return p.close();
}

const CLIP_SCALE = 1e4;

/** Every sub-path as a polygon, curves flattened at 256 points each. */
function flattened(p: VectorPath): Paths64 {
  const out = new Paths64();
  for (const sub of p.subPaths) {
    const xy: number[] = [];
    for (const s of sub.segments) {
      const steps = s.isStraight() ? 1 : 256;
      for (let i = 0; i < steps; i++) {
        const q = s.pointAt(i / steps);
        xy.push(Math.round(q.x * CLIP_SCALE), Math.round(q.y * CLIP_SCALE));
      }
    }
    if (xy.length >= 6) out.push(Clipper.makePath(xy));
  }
  return out;
}

const evenOddArea = (p: Paths64): number =>
  Math.abs(Clipper.areaPaths(Clipper.Union(p, new Paths64(), ClipperFill.EvenOdd))) /
  CLIP_SCALE ** 2;

function referenceArea(a: Paths64, b: Paths64, op: PathBooleanOp): number {
  const r =
    op === 'union'
      ? Clipper.Union(a, b, ClipperFill.EvenOdd)
      : op === 'intersection'
        ? Clipper.Intersect(a, b, ClipperFill.EvenOdd)
        : Clipper.Difference(a, b, ClipperFill.EvenOdd);
  return Math.abs(Clipper.areaPaths(r)) / CLIP_SCALE ** 2;
}

/** No self-crossing: the even-odd area equals the plain signed area. */
const simple = (p: Paths64): boolean =>
  Math.abs(Math.abs(Clipper.areaPaths(p)) / CLIP_SCALE ** 2 - evenOddArea(p)) < 1e-6;

/** Moves b so that its first corner lies depth mm inside a, off a point of a's outline. */
function withCornerInside(rand: () => number, a: VectorPath, b: VectorPath): VectorPath {
  const segs = a.subPaths[0].segments.filter((s) => s.arcLength() > 1);
  const seg = segs[Math.floor(rand() * segs.length)];
  const t = 0.1 + 0.8 * rand();
  const p = seg.pointAt(t);
  const tangent = seg.tangentAt(t);
  const len = Math.hypot(tangent.x, tangent.y);
  const depth = 0.1 + 0.4 * rand();
  let q = v(p.x - (tangent.y / len) * depth, p.y + (tangent.x / len) * depth);
  if (!pointInPath(a, q).inside)
    q = v(p.x + (tangent.y / len) * depth, p.y - (tangent.x / len) * depth);
  const corner = b.subPaths[0].segments[0].a;
  return b.transform(new Matrix2D().translate(q.x - corner.x, q.y - corner.y));
}

describe('path booleans of curved shapes against a densely flattened reference', () => {
  it.each<[string, number, boolean]>([
    ['overlapping shapes', 5, false],
    ['a corner 0.1 to 0.5 mm inside the other outline', 3, true],
  ])(
    '%s',
    (_name, seed, cornerInside) => {
      const rand = seeded(seed);
      const problems: string[] = [];
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      try {
        for (let k = 0; k < 80; k++) {
          const a = randomShape(rand, 0, 0);
          let b = randomShape(rand, (rand() - 0.5) * 50, (rand() - 0.5) * 50);
          if (cornerInside) b = withCornerInside(rand, a, b);
          const fa = flattened(a);
          const fb = flattened(b);
          // The reference reads self-crossing outlines by its own rule.
          if (!simple(fa) || !simple(fb)) continue;
          for (const op of ['union', 'intersection', 'difference'] as const) {
            errors.mockClear();
            const r = pathBoolean(a, b, op);
            const got = evenOddArea(flattened(r));
            const want = referenceArea(fa, fb, op);
            const open = r.subPaths.filter((s) => !isGeometricallyClosed(s)).length;
            if (
              open > 0 ||
              Math.abs(got - want) > Math.max(0.5, 0.005 * want) ||
              errors.mock.calls.length > 0
            ) {
              problems.push(
                `pair ${k} ${op}: area ${got.toFixed(2)} for ${want.toFixed(2)}, ${open} open, ` +
                  errors.mock.calls.map((c) => String(c[0])).join('; '),
              );
            }
          }
        }
      } finally {
        errors.mockRestore();
      }
      expect(problems).toEqual([]);
    },
    120_000,
  );
});

describe('curve and line crossings', () => {
  it('counts a crossing near the end of a cubic once for the inside test', () => {
    // A narrow corner of a cubic and a line; the probe line meets the cubic just below its end.
    const a = new VectorPath()
      .moveTo(v(7.3726, 15.7245))
      .lineTo(v(-26.2709, 13.2579))
      .lineTo(v(-0.9166, -25.6757));
    cubicTo(a, v(18.0504, -15.12), v(-10.2025, 4.8901), v(7.3726, 15.7245));
    a.close();
    const cubic = a.subPaths[0].segments[2];
    const box = a.bounds();
    const y = 15.466291576901622;
    expect(cubic.lineIntersections(v(box.lower.x - 1, y), v(box.higher.x + 1, y))).toHaveLength(1);
    expect(pointInPath(a, v(7.188435202754021, y))).toEqual({ inside: false, error: false });
  });
});
