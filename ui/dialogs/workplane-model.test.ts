// The workplane editor's arithmetic: every representation of a plane leads back to the same
// plane, the horizontal test's tolerance, and the equation's text.

import { describe, expect, it } from 'vitest';
import { Plane, planeFromPointNormal, planeSignedDistance } from '../geometry/plane';
import { Vec3 } from '../geometry/vec3';
import {
  defaultThreePoints,
  horizontalPlane,
  isHorizontalPlane,
  normalAngles,
  normalFromAngles,
  planeEquationText,
  planeHeight,
  planeOrigin,
  planeThroughOrigin,
  planeThroughPoints,
} from './workplane-model';

const near = (a: Vec3, b: Vec3) =>
  expect([a.x, a.y, a.z].map((v, i) => Math.abs(v - [b.x, b.y, b.z][i]!) < 1e-9)).toEqual([
    true,
    true,
    true,
  ]);

const planes: [string, Plane][] = [
  ['ground', horizontalPlane(0)],
  ['raised 120 mm', horizontalPlane(120)],
  ['facing down at 50 mm', new Plane(new Vec3(0, 0, -1), 50)],
  ['a wall', planeFromPointNormal(new Vec3(10, 20, 30), new Vec3(1, 0, 0))],
  ['a slope', planeFromPointNormal(new Vec3(-5, 40, 12), new Vec3(0.3, -0.2, 0.9))],
  ['nearly flat', planeFromPointNormal(new Vec3(0, 0, 3), new Vec3(0.05, 0, 1))],
];

describe('the representations of a plane', () => {
  it.each(planes)(
    '%s: origin and normal, angles and the three points give the plane back',
    (_name, plane) => {
      const o = planeOrigin(plane);
      expect(Math.abs(planeSignedDistance(plane, o))).toBeLessThan(1e-9);
      const again = planeThroughOrigin(o, plane.normal)!;
      near(again.normal, plane.normal);
      expect(again.d).toBeCloseTo(plane.d, 9);

      const { azimuth, elevation } = normalAngles(plane.normal);
      expect(azimuth >= 0 && azimuth < 360 && Math.abs(elevation) <= 90).toBe(true);
      near(normalFromAngles(azimuth, elevation), plane.normal);

      const [a, b, c] = defaultThreePoints(plane);
      for (const p of [a, b, c]) expect(Math.abs(planeSignedDistance(plane, p))).toBeLessThan(1e-9);
      expect([a.distance(o), b.distance(o), c.distance(o)].map((d) => d.toFixed(9))).toEqual([
        '10.000000000',
        '10.000000000',
        '10.000000000',
      ]);
      const through = planeThroughPoints(a, b, c)!;
      // The same plane, whichever way its normal turned out.
      const sign = Math.sign(through.normal.dot(plane.normal));
      near(through.normal.scale(sign), plane.normal);
      expect(through.d * sign).toBeCloseTo(plane.d, 9);
    },
  );

  it('reads the height of horizontal planes either way up, and the typed height back', () => {
    expect([
      planeHeight(horizontalPlane(120)),
      planeHeight(new Plane(new Vec3(0, 0, -1), 50)),
      planeHeight(horizontalPlane(-7.5)),
    ]).toEqual([120, 50, -7.5]);
  });

  it.each([
    [new Vec3(0, 0, 1), true],
    [new Vec3(0, 0, -1), true],
    [new Vec3(Math.sqrt(1 - (1 - 1e-10) ** 2), 0, 1 - 1e-10), true],
    [new Vec3(Math.sqrt(1 - (1 - 1e-8) ** 2), 0, 1 - 1e-8), false],
    [new Vec3(1, 0, 0), false],
  ])('counts the normal %j as horizontal: %s', (n, flat) => {
    expect(isHorizontalPlane(new Plane(n, 0))).toBe(flat);
  });

  it('has no plane through points on one line or for a zero normal', () => {
    expect(planeThroughPoints(new Vec3(0, 0, 0), new Vec3(1, 1, 1), new Vec3(2, 2, 2))).toBeNull();
    expect(planeThroughOrigin(new Vec3(1, 2, 3), new Vec3(0, 0, 0))).toBeNull();
  });

  it('keeps the elevation within ±90° and the azimuth within a turn', () => {
    near(normalFromAngles(30, 120), new Vec3(0, 0, 1));
    expect(normalAngles(new Vec3(0, -1, 0)).azimuth).toBeCloseTo(270, 9);
    expect(normalAngles(new Vec3(1, -1e-17, 0)).azimuth).toBe(0);
  });
});

describe('the equation as text', () => {
  const mm = (v: number) => v.toFixed(1) + ' mm';
  it.each([
    [horizontalPlane(120), '+0.00x +0.00y +1.00z -120.0 mm'],
    [new Plane(new Vec3(0, 0, -1), 50), '+0.00x +0.00y -1.00z +50.0 mm'],
    [new Plane(new Vec3(-0.001, 0.6, 0.8), 0), '+0.00x +0.60y +0.80z +0.0 mm'],
  ])('%j reads %s', (plane, text) => {
    expect(planeEquationText(plane, mm)).toBe(text);
  });
});
