import { describe, expect, it } from 'vitest';
import { makeVec2, type Vec2 } from './vec2';
import { Matrix2D } from './matrix';
import {
  ArcSegment,
  CloseSegment,
  CubicSegment,
  LineSegment,
  QuadSegment,
  arcToCubics,
} from './segments';
import { bezierPoint, bezierToCubics, cubicBezierPoint, cubicInflections } from './bezier';
import { fitCubicBeziers } from './curve-fitting';
import {
  SubPath,
  VectorPath,
  changeSegmentKind,
  nodeContinuities,
  offsetSubPath,
  splitSubPathNearEnd,
} from './vector-path';

const v = makeVec2;
const xy = (p: Vec2): [number, number] => [p.x, p.y];

function expectNear(p: Vec2, q: Vec2, digits = 9): void {
  expect(p.x).toBeCloseTo(q.x, digits);
  expect(p.y).toBeCloseTo(q.y, digits);
}

describe('arc segments', () => {
  it.each([
    ['a quarter circle', new ArcSegment(v(0, 0), 10, 10, 0, false, true, v(10, 10))],
    [
      'a rotated ellipse the long way round',
      new ArcSegment(v(1, 2), 7, 3, 0.7, true, false, v(-4, 5)),
    ],
    ['radii scaled up to reach', new ArcSegment(v(0, 0), 2, 2, 0, false, false, v(10, 0))],
    [
      'a track curve far from the origin',
      new ArcSegment(v(1178.3, 1610), 437.5, 437.5, 0, false, false, v(1358.33753, 1648.76107)),
    ],
    ['zero radius: a line', new ArcSegment(v(0, 0), 0, 3, 0, false, false, v(4, 1))],
  ])('samples %s at the very points pointAt gives', (_name, arc) => {
    const n = 60;
    const want = Array.from({ length: n }, (_, i) => (i === 0 ? arc.a : arc.pointAt(i / n))).map(
      xy,
    );
    expect(arc.samplePoints().map(xy)).toEqual(want);
    expect(arc.samplePoints(true).map(xy)).toEqual([...want, xy(arc.b)]);
  });

  it('scales radii that cannot reach between the ends', () => {
    const arc = new ArcSegment(v(0, 0), 2, 2, 0, false, false, v(10, 0));
    expect(arc.radiusScale).toBeCloseTo(2.5, 12);
    expectNear(arc.center!, v(5, 0));
    expect(arc.startAngle).toBeCloseTo(Math.PI, 12);
    expect(arc.sweepAngle).toBeCloseTo(-Math.PI, 12);
    expectNear(arc.pointAt(0.5), v(5, 5));
  });

  it('treats a zero radius as the straight line in every operation', () => {
    const arc = new ArcSegment(v(0, 0), 0, 3, 0.3, true, true, v(4, 2));
    expect(arc.isLine()).toBe(true);
    expectNear(arc.pointAt(0.25), v(1, 0.5));
    const [l, r] = arc.split(0.5);
    expectNear(l.b, v(2, 1));
    expectNear(r.a, v(2, 1));
    expectNear(l.pointAt(0.5), v(1, 0.5));
    expect(xy(arc.bounds().lower)).toEqual([0, 0]);
    expect(xy(arc.bounds().higher)).toEqual([4, 2]);
    const cubics = arcToCubics(arc);
    expect(cubics).toHaveLength(1);
    expectNear(cubics[0].pointAt(0.5), v(2, 1));
  });

  it('has no sweep and no cubics when its ends coincide', () => {
    const arc = new ArcSegment(v(1, 1), 5, 5, 0, true, true, v(1, 1));
    expect(arc.sweepAngle).toBe(0);
    expect(arcToCubics(arc)).toEqual([]);
  });

  it('converts a quarter circle into one cubic with the standard handle length', () => {
    const arc = new ArcSegment(v(10, 0), 10, 10, 0, false, true, v(0, 10));
    const cubics = arcToCubics(arc);
    expect(cubics).toHaveLength(1);
    const c = cubics[0];
    const k = (10 * (Math.sqrt(7) - 1)) / 3;
    expect(Math.hypot(c.c1.x - c.a.x, c.c1.y - c.a.y)).toBeCloseTo(k, 9);
    expect(Math.hypot(c.c2.x - c.b.x, c.c2.y - c.b.y)).toBeCloseTo(k, 9);
    expect(k).toBeCloseTo(5.4858, 4);
    for (let i = 1; i < 10; i++)
      expect(Math.hypot(c.pointAt(i / 10).x, c.pointAt(i / 10).y)).toBeCloseTo(10, 1);
  });

  it.each([
    [new Matrix2D().rotate(0.7).scale(2, 0.5)],
    [new Matrix2D().translate(3, -1).scale(-1, 1)],
    [new Matrix2D().transform(1, 0.4, 0.3, 1.2, 5, 6)],
    [new Matrix2D().rotate(2.1)],
    [new Matrix2D().scale(3).rotate(-0.3)],
  ])('transforms onto the transformed points (%#)', (m) => {
    for (const [rx, ry] of [
      [4, 2],
      [3, 3],
    ]) {
      const arc = new ArcSegment(v(1, 2), rx, ry, 0.4, true, false, v(5, 1));
      const t = arc.transform(m);
      for (const s of [0, 0.2, 0.5, 0.8, 1]) {
        const p = arc.pointAt(s);
        const e = m.value;
        const q = v(
          e[0][0] * p.x + e[0][1] * p.y + e[0][2],
          e[1][0] * p.x + e[1][1] * p.y + e[1][2],
        );
        expectNear(t.pointAt(s), q, 6);
      }
    }
  });

  it('bounds contain every sampled point and touch the extremes', () => {
    const arc = new ArcSegment(v(0, 0), 6, 3, 0.5, true, true, v(4, 1));
    const box = arc.bounds();
    let minX = Infinity;
    let maxY = -Infinity;
    for (let i = 0; i <= 2000; i++) {
      const p = arc.pointAt(i / 2000);
      expect(box.contains(p, 1e-9)).toBe(true);
      minX = Math.min(minX, p.x);
      maxY = Math.max(maxY, p.y);
    }
    expect(box.lower.x).toBeCloseTo(minX, 4);
    expect(box.higher.y).toBeCloseTo(maxY, 4);
  });

  it('offsets a circular arc to a concentric one and meets lines exactly', () => {
    const arc = new ArcSegment(v(10, 0), 10, 10, 0, false, true, v(-10, 0));
    const [inner] = arc.offset(2) as ArcSegment[];
    expect(inner).toBeInstanceOf(ArcSegment);
    expect(inner.rx).toBeCloseTo(8, 9);
    // The end normals come from finite-difference tangents, so the ends sit a hair off the circle.
    expectNear(inner.pointAt(0.5), v(0, 8), 3);
    const hits = arc.lineIntersections(v(0, -20), v(0, 20));
    expect(hits).toHaveLength(1);
    expect(hits[0]).toBeCloseTo(0.5, 9);
  });
});

describe('Bezier segments and helpers', () => {
  it('finds half the length of a symmetric cubic at t = 0.5', () => {
    const c = new CubicSegment(v(0, 0), v(1, 3), v(4, 3), v(5, 0));
    expect(c.parameterAtLength(c.arcLength() / 2)).toBeCloseTo(0.5, 3);
  });

  it('bounds a cubic at its extrema, not its control points', () => {
    const c = new CubicSegment(v(0, 0), v(0, 4), v(4, 4), v(4, 0));
    expect(c.bounds().higher.y).toBeCloseTo(3, 12);
  });

  it('splits at a given joint and keeps continuity only on the original', () => {
    const c = new CubicSegment(v(0, 0), v(1, 2), v(3, 2), v(4, 0), 2);
    const [l, r] = c.split(0.5, v(2, 1.6)) as unknown as CubicSegment[];
    expect(xy(l.b)).toEqual([2, 1.6]);
    expect(xy(r.a)).toEqual([2, 1.6]);
    expect([l.continuity, r.continuity]).toEqual([0, 0]);
    expect(c.reverse().continuity).toBe(2);
  });

  it('gives sub-curves that trace the same points', () => {
    const q = new QuadSegment(v(0, 0), v(2, 4), v(4, 0));
    const part = q.subSegment(0.2, 0.7);
    expectNear(part.pointAt(0), q.pointAt(0.2));
    expectNear(part.pointAt(1), q.pointAt(0.7));
    expectNear(part.pointAt(0.5), q.pointAt(0.45));
  });

  it('converts a quartic into cubics within the tolerance', () => {
    const ctrl = [v(0, 0), v(1, 5), v(3, -4), v(6, 5), v(8, 0)];
    const pieces = bezierToCubics(ctrl, 0.01);
    expect(pieces.length).toBeGreaterThan(1);
    for (let i = 0; i <= 40; i++) {
      const p = bezierPoint(ctrl, i / 40)!;
      let best = Infinity;
      for (const c of pieces)
        for (let k = 0; k <= 200; k++) {
          const q = cubicBezierPoint(c[0], c[1], c[2], c[3], k / 200);
          best = Math.min(best, Math.hypot(p.x - q.x, p.y - q.y));
        }
      expect(best).toBeLessThan(0.02);
    }
  });

  it('fits points on a line with one cubic whose controls lie on the line', () => {
    const pts = [0, 1, 2.5, 4, 7].map((x) => v(x, 2 * x + 1));
    const fit = fitCubicBeziers(pts, 0.001);
    expect(fit).toHaveLength(1);
    for (const c of fit[0]) expect(c.y).toBeCloseTo(2 * c.x + 1, 9);
  });

  it('fits a sampled circle within the tolerance', () => {
    const pts = Array.from({ length: 60 }, (_, i) =>
      v(10 * Math.cos((i / 59) * 3), 10 * Math.sin((i / 59) * 3)),
    );
    for (const c of fitCubicBeziers(pts, 0.01))
      for (let k = 0; k <= 20; k++)
        expect(
          Math.hypot(
            cubicBezierPoint(c[0], c[1], c[2], c[3], k / 20).x,
            cubicBezierPoint(c[0], c[1], c[2], c[3], k / 20).y,
          ),
        ).toBeCloseTo(10, 1);
  });

  it.each([[[v(-5, 3), v(-3, 1), v(0, -4), v(-3, 1)]]])(
    'returns parameters of zero curvature (%#)',
    (p) => {
      const ts = cubicInflections(p[0], p[1], p[2], p[3]);
      expect(ts).toHaveLength(2);
      for (const t of ts) {
        const u = 1 - t;
        const d1 = [0, 1].map((k) => {
          const c = k === 0 ? 'x' : 'y';
          return (
            3 * u * u * (p[1][c] - p[0][c]) +
            6 * u * t * (p[2][c] - p[1][c]) +
            3 * t * t * (p[3][c] - p[2][c])
          );
        });
        const d2 = [0, 1].map((k) => {
          const c = k === 0 ? 'x' : 'y';
          return (
            6 * u * (p[2][c] - 2 * p[1][c] + p[0][c]) + 6 * t * (p[3][c] - 2 * p[2][c] + p[1][c])
          );
        });
        expect(d1[0] * d2[1] - d1[1] * d2[0]).toBeCloseTo(0, 9);
      }
      // An arch has none, and a symmetric S (degenerate quadratic term) gives none either.
      expect(cubicInflections(v(0, 0), v(1, 1), v(2, 1), v(3, 0))).toEqual([]);
      expect(cubicInflections(v(0, 0), v(1, 2), v(2, -2), v(3, 0))).toEqual([]);
    },
  );
});

describe('sub-path editing', () => {
  it('merges a short middle segment at its midpoint', () => {
    const sub = new SubPath([
      new LineSegment(v(0, 0), v(10, 0)),
      new LineSegment(v(10, 0), v(10.5, 0)),
      new LineSegment(v(10.5, 0), v(20, 0)),
    ]);
    sub.removeShortSegments(1);
    expect(sub.segments).toHaveLength(2);
    expect(xy(sub.segments[0].b)).toEqual([10.25, 0]);
    expect(xy(sub.segments[1].a)).toEqual([10.25, 0]);
  });

  it('turns a close segment into a cubic and closes again', () => {
    const p = new VectorPath().moveTo(v(0, 0)).lineTo(v(4, 0)).lineTo(v(4, 4)).close();
    const seg = changeSegmentKind(p, 0, 2, 'cubic');
    const segs = p.subPaths[0].segments;
    expect(seg).toBeInstanceOf(CubicSegment);
    expect(segs[2]).toBe(seg);
    expect(segs[3]).toBeInstanceOf(CloseSegment);
    expect(segs[3].arcLength()).toBe(0);
    expectNear(seg!.pointAt(1), v(0, 0));
  });

  it('reports smooth, symmetric and corner nodes', () => {
    const p = new VectorPath().moveTo(v(0, 0)).lineTo(v(1, 0));
    p.addSegment(new CubicSegment(v(1, 0), v(2, 0), v(3, 1), v(3, 2)));
    p.addSegment(new CubicSegment(v(3, 2), v(3, 3), v(2, 4), v(1, 4)));
    p.lineTo(v(0, 0));
    expect(nodeContinuities(p)).toEqual([[0, 1, 2, 0, 0]]);
  });

  it('splits near an end at arc length 5', () => {
    const sub = new SubPath([
      new LineSegment(v(0, 0), v(3, 0)),
      new LineSegment(v(3, 0), v(13, 0)),
    ]);
    const [head, tail] = splitSubPathNearEnd(sub, true);
    expect(xy(head.segments[head.segments.length - 1].b)).toEqual([5, 0]);
    expect(xy(tail.segments[0].a)).toEqual([5, 0]);
    const [h2, t2] = splitSubPathNearEnd(sub, false);
    expect(xy(h2.segments[h2.segments.length - 1].b)).toEqual([8, 0]);
    expect(t2.segments).toHaveLength(1);
  });

  it('bridges the outer gaps of an offset polyline with arcs about the corner', () => {
    const sub = new SubPath([
      new LineSegment(v(0, 0), v(10, 0)),
      new LineSegment(v(10, 0), v(10, 10)),
    ]);
    const off = offsetSubPath(sub, -1);
    expect(off.segments.map((s) => s.kind)).toEqual(['line', 'arc', 'line']);
    const arc = off.segments[1] as ArcSegment;
    expectNear(arc.pointAt(0.5), v(10 + Math.SQRT1_2, -Math.SQRT1_2), 6);
  });
});
