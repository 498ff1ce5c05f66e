import { describe, expect, it } from 'vitest';
import { makeVec3, vec3Cross, vec3Dot, type Vec3 } from './vec3';
import { matrix4RotationZ } from './matrix';
import { Ray3 } from './ray';
import {
  Path3D,
  closestPointOnPathToRay,
  curvatureSamples,
  insertStations,
  planLength,
  polylineTangents,
  subPath3D,
  transformPath3DKeepStations,
} from './path3d';
import {
  applyElevationProfile,
  clampEndCondition,
  formatEndConditions,
  formatRollSamples,
  needsSampledProfile,
  parseEndConditions,
  parseRollSamples,
  profileSampleCount,
  type EndCondition,
} from './elevation-profile';
import { joinPaths, mergeCenterlines } from './centerline-joining';
import { boxFilter, limitSlope } from './profile-smoothing';

const v = makeVec3;
const xyz = (p: Vec3): number[] => [p.x, p.y, p.z].map((x) => Math.round(x * 1e9) / 1e9 + 0);

function straight(length: number, steps = 1, options = {}): Path3D {
  const p = new Path3D(options);
  for (let i = 0; i <= steps; i++) p.addPoint(v((i * length) / steps, 0, 0));
  return p;
}

function polyline(points: number[][]): Path3D {
  const p = new Path3D();
  for (const [x, y, z = 0] of points) p.addPoint(v(x, y, z));
  return p;
}

describe('Path3D poses', () => {
  const path = straight(100, 4);
  it.each<[number, boolean, number[], number[]]>([
    [-10, false, [-10, 0, 0], [1, 0, 0]],
    [105, false, [105, 0, 0], [1, 0, 0]],
    [30, false, [30, 0, 0], [1, 0, 0]],
    [30, true, [70, 0, 0], [-1, 0, 0]],
    [0, false, [0, 0, 0], [1, 0, 0]],
  ])('poseAt(%s, fromEnd %s)', (s, fromEnd, pos, dir) => {
    const pose = path.poseAt(s, fromEnd);
    expect(xyz(pose.position)).toEqual(pos);
    expect(xyz(pose.dir)).toEqual(dir);
  });

  it('stands on the first point at station 0 when the start tangent leaves the first segment', () => {
    // A route that starts on a connector whose tangent is not along its first segment.
    const p = new Path3D({ startTangent: v(0, 1, 0) });
    for (const x of [0, 10, 20]) p.addPoint(v(x, 0, 0));
    expect([xyz(p.poseAt(0).position), xyz(p.poseAt(0).dir)]).toEqual([
      [0, 0, 0],
      [0, 1, 0],
    ]);
    expect([xyz(p.poseAt(20, true).position), xyz(p.poseAt(20, true).dir)]).toEqual([
      [0, 0, 0],
      [0, -1, 0],
    ]);
    expect(xyz(p.poseAt(5).position)).toEqual([5, 0, 0]);
    const sub = subPath3D(p, 0, 15, 0.01);
    expect(sub.points.map(xyz)).toEqual([
      [0, 0, 0],
      [10, 0, 0],
      [15, 0, 0],
    ]);
    const [merged] = mergeCenterlines([[p]], 1, 0);
    expect(xyz(merged.points[0])).toEqual([0, 0, 0]);
  });

  it('gives the origin for a one-point path', () => {
    const p = new Path3D().addPoint(v(5, 5, 5));
    expect(xyz(p.poseAt(1).position)).toEqual([0, 0, 0]);
  });

  it('interpolates up vectors and keeps stations when asked', () => {
    const p = new Path3D({ hasUpVectors: true });
    p.addPoint(v(0, 0, 0), v(0, 0, 1));
    p.addPoint(v(10, 0, 0), v(0, 1, 0));
    const up = p.poseAt(5).up;
    expect(up.y).toBeCloseTo(Math.SQRT1_2, 12);
    const t = transformPath3DKeepStations(p, matrix4RotationZ(Math.PI / 2));
    expect(t.stations).toEqual([0, 10]);
    expect(xyz(t.points[1])).toEqual([0, 10, 0]);
    expect(xyz(t.upVectors[1])).toEqual([-1, 0, 0]);
  });

  it('measures plan length, inserts stations and cuts sub-paths', () => {
    const p = polyline([
      [0, 0, 0],
      [30, 40, 120],
    ]);
    expect(p.length).toBeCloseTo(130, 12);
    expect(planLength(p)).toBeCloseTo(50, 12);
    const q = insertStations(straight(10), [0.001, 2, 5, 9.9999], 0.01);
    expect(q.stations).toEqual([0, 2, 5, 10]);
    const r = subPath3D(straight(100, 4), 10, 60, 0.01);
    expect(r.points.map((x) => x.x)).toEqual([10, 25, 50, 60]);
    expect(xyz(r.startTangent!)).toEqual([1, 0, 0]);
  });

  it('finds the point nearest to a ray', () => {
    const hit = closestPointOnPathToRay(straight(100, 4), new Ray3(v(42, 5, 10), v(0, 0, -1)))!;
    expect(xyz(hit.point)).toEqual([42, 0, 0]);
    expect(hit.station).toBeCloseTo(42, 9);
    expect(hit.distance).toBeCloseTo(5, 9);
  });

  it('gives straight runs the tangents of their corners', () => {
    const ts = polylineTangents([v(0, 0, 0), v(5, 0, 0), v(10, 0, 0), v(10, 10, 0)]);
    expect(xyz(ts[0])).toEqual([1, 0, 0]);
    expect(ts[1].y).toBeGreaterThan(0);
    expect(ts[1].y).toBeLessThan(ts[2].y);
  });
});

describe('end conditions and their texts', () => {
  it.each<[string, Map<string, EndCondition>]>([
    ['', new Map([['a', { z: 0, slope: 0, roll: 0, rollRate: 0 }]])],
    ['a:1,0.5,0,0', new Map([['a', { z: 1, slope: 0.5, roll: 0, rollRate: 0 }]])],
    [
      'a:12.5,0.02,0,0 b:0,-0.02,0.05,0.0001',
      new Map([
        ['a', { z: 12.5, slope: 0.02, roll: 0, rollRate: 0 }],
        ['b', { z: 0, slope: -0.02, roll: 0.05, rollRate: 0.0001 }],
      ]),
    ],
  ])('formats %j', (text, map) => {
    expect(formatEndConditions(map)).toBe(text);
  });

  it.each<[string, Record<string, number[]>]>([
    ['a:1', { a: [1, 0, 0, 0] }],
    ['a:x,2', { a: [0, 2, 0, 0] }],
    [':1,2 nocolon', {}],
    ['a:1 a:2', { a: [2, 0, 0, 0] }],
  ])('parses %j', (text, expected) => {
    const got = Object.fromEntries(
      [...parseEndConditions(text)].map(([k, e]) => [k, [e.z, e.slope, e.roll, e.rollRate]]),
    );
    expect(got).toEqual(expected);
  });

  it('keeps roll sample lists of two or more', () => {
    expect(parseRollSamples('p>q:0.1').size).toBe(0);
    expect([...parseRollSamples('p>q:0.1,0.2')]).toEqual([['p>q', [0.1, 0.2]]]);
    expect(
      formatRollSamples(
        new Map([
          ['p>q', [1 / 3, 0.25]],
          ['x', [1]],
        ]),
      ),
    ).toBe('p>q:0.333333,0.25');
  });

  it('clamps slope and roll', () => {
    expect(clampEndCondition({ z: 3, slope: 10, roll: -2, rollRate: 7 })).toEqual({
      z: 3,
      slope: 5.671281819617707,
      roll: -1.3962634015954636,
      rollRate: 7,
    });
  });

  it.each<[number, EndCondition, EndCondition]>([
    [0, { z: 0, slope: 0, roll: 0, rollRate: 0 }, { z: 0, slope: 0, roll: 0, rollRate: 0 }],
    [1e6, { z: 0, slope: 5, roll: 1, rollRate: 1 }, { z: 1e5, slope: -5, roll: -1, rollRate: 1 }],
    [100, { z: 0, slope: 0, roll: 0, rollRate: 0 }, { z: 10, slope: 0, roll: 0, rollRate: 0 }],
  ])('profileSampleCount stays within 2..256 (%s)', (length, a, b) => {
    const n = profileSampleCount(length, a, b);
    expect(n).toBeGreaterThanOrEqual(2);
    expect(n).toBeLessThanOrEqual(256);
  });
});

describe('elevation profiles', () => {
  const zero = { z: 0, slope: 0, roll: 0, rollRate: 0 };
  it('raises a straight path by the Hermite height with level ends', () => {
    const p = applyElevationProfile(straight(100), zero, { z: 10, slope: 0, roll: 0, rollRate: 0 });
    expect(p.hasUpVectors).toBe(true);
    // Stations of the raised path measure the sloped length, so look the point up by x.
    const mid = p.points.find((q) => Math.abs(q.x - 50) < 1e-9);
    expect(mid?.z).toBeCloseTo(5, 9);
    expect(p.startTangent!.z).toBeCloseTo(0, 12);
    expect(p.endTangent!.z).toBeCloseTo(0, 12);
    expect(p.points[p.points.length - 1].z).toBeCloseTo(10, 12);
  });

  it('tilts every up vector to the left of travel by the roll', () => {
    const roll = { z: 0, slope: 0, roll: 0.1, rollRate: 0 };
    const p = applyElevationProfile(straight(100, 3), roll, roll);
    for (let i = 0; i < p.points.length; i++) {
      const up = p.upVectors[i];
      expect(Math.atan2(up.y, up.z)).toBeCloseTo(0.1, 9);
      expect(vec3Dot(up, vec3Cross(v(0, 0, 1), v(1, 0, 0)))).toBeGreaterThan(0);
    }
  });

  it('returns the path unchanged without any profile and follows samples otherwise', () => {
    const s = straight(100);
    expect(applyElevationProfile(s, zero, zero)).toBe(s);
    const p = applyElevationProfile(s, zero, zero, [0, 0.2, 0]);
    const mid = p.poseAt(50).up;
    expect(Math.atan2(mid.y, mid.z)).toBeCloseTo(0.2, 6);
  });

  it('stores sampled rolls only when a cubic cannot follow them', () => {
    expect(needsSampledProfile([0, 0.5, 1], 10)).toBe(false);
    expect(needsSampledProfile([0, 0.3, 0, 0.3, 0], 10)).toBe(true);
    expect(needsSampledProfile([0, 1], 10)).toBe(false);
  });
});

describe('joining centre lines', () => {
  it.each<[string, number[][][], number]>([
    [
      'a right angle stays apart',
      [
        [
          [0, 0],
          [100, 0],
        ],
        [
          [100, 0],
          [100, 100],
        ],
      ],
      2,
    ],
    [
      'a 30 degree bend joins',
      [
        [
          [0, 0],
          [100, 0],
        ],
        [
          [100, 0],
          [100 + 100 * Math.cos(Math.PI / 6), 100 * Math.sin(Math.PI / 6)],
        ],
      ],
      1,
    ],
    [
      'three ends at one node never join',
      [
        [
          [0, 0],
          [100, 0],
        ],
        [
          [100, 0],
          [200, 10],
        ],
        [
          [100, 0],
          [200, -10],
        ],
      ],
      3,
    ],
    [
      'a reversed neighbour joins',
      [
        [
          [0, 0],
          [100, 0],
        ],
        [
          [200, 5],
          [100.5, 0],
        ],
      ],
      1,
    ],
  ])('%s', (_name, paths, count) => {
    const joined = joinPaths(paths.map(polyline));
    expect(joined).toHaveLength(count);
    if (count === 1) expect(joined[0].points).toHaveLength(3);
  });

  it('drops the part of a shorter path that runs along a longer one', () => {
    const long = polyline([
      [0, 0],
      [200, 0],
    ]);
    const short = polyline([
      [100, 0.2],
      [300, 0.2],
    ]);
    const merged = mergeCenterlines([[long, short]], 1, 0);
    const total = merged.reduce((n, p) => n + p.length, 0);
    expect(total).toBeGreaterThan(290);
    expect(total).toBeLessThan(310);
  });
});

describe('curvature and smoothing', () => {
  it('samples the curvature of a counter-clockwise circle of radius 1000', () => {
    const p = new Path3D();
    for (let i = 0; i <= 360; i++)
      p.addPoint(v(1000 * Math.cos((i * Math.PI) / 180), 1000 * Math.sin((i * Math.PI) / 180), 0));
    for (const k of curvatureSamples(p, 100, 300)) expect(k).toBeCloseTo(0.001, 6);
  });

  it('limits the change per step and averages both directions', () => {
    const out = limitSlope([0, 0, 10, 0, 0], 1, 1);
    for (let i = 1; i < out.length; i++)
      expect(Math.abs(out[i] - out[i - 1])).toBeLessThanOrEqual(1 + 1e-12);
    expect(limitSlope([1, 5], 0, 1)).toEqual([1, 5]);
    const closed = limitSlope([0, 0, 10, 0, 0, 0], 1, 1, true);
    for (let i = 0; i < closed.length; i++)
      expect(Math.abs(closed[i] - closed[(i + 1) % closed.length])).toBeLessThanOrEqual(2 + 1e-9);
  });

  it('mirrors at the ends of an open box filter', () => {
    expect(boxFilter([0, 3, 6], 1, 2)).toEqual([2, 3, 4]);
    expect(boxFilter([0, 3, 6], 1, 2, true)).toEqual([3, 3, 3]);
    expect(boxFilter([4], 1, 0.5)).toEqual([4]);
  });
});
