import { describe, expect, it } from 'vitest';
import { Vec2, makeVec2, parseVec2, vec2Normalize, vec2SignedAngle, vec2AngleBetween, vec2OffsetLeft, VEC2_UNIT_X } from './vec2';
import {
  AXIS_X,
  AXIS_Y,
  AXIS_Z,
  Vec3,
  makeVec3,
  parseVec3,
  vec3Cross,
  vec3DominantAxis,
  vec3MaxAxis,
  vec3Normalize,
  vec3SameDirection,
  leastAlignedAxis,
  vec3Add,
} from './vec3';
import { formatNumber } from './scalar';

describe('vector text forms', () => {
  it.each([
    ['', [0, 0, 0]],
    [undefined, [0, 0, 0]],
    ['1,abc', [1, 0, 0]],
    [' 2.5mm,1,2,9', [2.5, 1, 2]],
    ['-1e3,.5,+7', [-1000, 0.5, 7]],
    ['Infinity,1,2', [0, 1, 2]],
  ])('parseVec3(%j)', (text, expected) => {
    const v = parseVec3(text as string | undefined);
    expect([v.x, v.y, v.z]).toEqual(expected);
  });

  it('parseVec2 fills missing parts with 0', () => {
    expect(parseVec2('3')).toEqual(new Vec2(3, 0));
    expect(parseVec2(null)).toEqual(new Vec2(0, 0));
  });

  it.each([
    [new Vec3(0.1 + 0.2, -0, 2), 10, '0.3,0,2'],
    [new Vec3(1 / 3, 0, 0), 4, '0.3333,0,0'],
    [new Vec3(-1e-12, 100, -2.5), 10, '0,100,-2.5'],
  ])('Vec3.toString %#', (v, digits, text) => {
    expect(v.toString(digits)).toBe(text);
  });

  it('Vec2 writes the plan-file form and reads it back', () => {
    expect(new Vec2(1, 2.5).toString()).toBe('1,2.5');
    const v = new Vec2(Math.PI, -Math.E);
    const back = parseVec2(v.toString());
    expect(back.x).toBeCloseTo(v.x, 10);
    expect(back.y).toBeCloseTo(v.y, 10);
  });

  it('formatNumber drops trailing zeros and negative zero', () => {
    expect([formatNumber(100), formatNumber(0.125), formatNumber(-0.00000000001), formatNumber(1 / 3)]).toEqual([
      '100',
      '0.125',
      '0',
      '0.3333333333',
    ]);
  });
});

describe('vector construction and degenerate inputs', () => {
  it('the Vec3 constructor replaces NaN and negative zero', () => {
    const v = makeVec3(NaN, 1, -0);
    expect(Object.is(v.x, 0) && v.y === 1 && Object.is(v.z, 0)).toBe(true);
    expect(makeVec2()).toEqual(new Vec2(0, 0));
  });
  it('arithmetic NaN stays visible', () => {
    expect(Number.isNaN(vec3Add(new Vec3(1, 0, 0), { x: NaN, y: 0, z: 0 }).x)).toBe(true);
  });
  it('normalising a zero vector', () => {
    expect(vec2Normalize(new Vec2(0, 0))).toEqual(new Vec2(1, 0));
    expect(vec3Normalize(new Vec3(0, 0, 0))).toEqual(new Vec3(0, 0, 0));
    expect(vec2AngleBetween(new Vec2(), new Vec2(1, 0))).toBe(0);
  });
  it('frozen constants refuse changes', () => {
    expect(() => (AXIS_X as Vec3).set(5, 5, 5)).toThrow();
    expect(() => (VEC2_UNIT_X as Vec2).set(0, 0)).toThrow();
  });
});

describe('axis choice', () => {
  it.each([
    [vec3MaxAxis, new Vec3(1, 1, 0), 1],
    [vec3MaxAxis, new Vec3(2, 1, 2), 2],
    [vec3MaxAxis, new Vec3(3, 1, 2), 0],
    [vec3DominantAxis, new Vec3(-2, 2, 1), 1],
    [vec3DominantAxis, new Vec3(-3, 2, 1), 0],
    [vec3DominantAxis, new Vec3(1, 1, -1), 2],
  ])('%o of %o', (fn, v, axis) => {
    expect(fn(v)).toBe(axis);
  });
  it('leastAlignedAxis gives a seed for a perpendicular', () => {
    expect(leastAlignedAxis(new Vec3(0, 0, 5))).toBe(AXIS_X);
    expect(leastAlignedAxis(new Vec3(3, 0, 0))).toBe(AXIS_Y);
    expect(leastAlignedAxis(new Vec3(1, 1, 0))).toBe(AXIS_Z);
  });
});

describe('vector operations', () => {
  it('cross product may write into an input', () => {
    const a = new Vec3(1, 0, 0);
    vec3Cross(a, AXIS_Y, a);
    expect(a).toEqual(new Vec3(0, 0, 1));
    expect(vec3Cross(AXIS_Z, AXIS_X)).toEqual(new Vec3(0, 1, 0));
  });
  it('signed angles and left offsets follow counter-clockwise', () => {
    expect(vec2SignedAngle(new Vec2(1, 0), new Vec2(0, 1))).toBeCloseTo(Math.PI / 2);
    expect(vec2SignedAngle(new Vec2(1, 0), new Vec2(0, -1))).toBeCloseTo(-Math.PI / 2);
    expect(vec2OffsetLeft(new Vec2(1, 1), new Vec2(0, 1), 2)).toEqual(new Vec2(-1, 1));
    const r = new Vec2(1, 0).rotate(Math.PI / 2);
    expect(r.x).toBeCloseTo(0);
    expect(r.y).toBeCloseTo(1);
  });
  it('same direction within one arc second', () => {
    const arcSec = Math.PI / 180 / 3600;
    expect(vec3SameDirection(AXIS_X, new Vec3(Math.cos(arcSec * 0.9), Math.sin(arcSec * 0.9), 0))).toBe(true);
    expect(vec3SameDirection(AXIS_X, new Vec3(Math.cos(arcSec * 1.1), Math.sin(arcSec * 1.1), 0))).toBe(false);
  });
});
