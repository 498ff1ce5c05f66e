import { describe, expect, it } from 'vitest';
import { solveQuadratic } from './quadratic';
import { angleFractionInSweep, normalizeAnglePositive, normalizeAngleSigned, radToDegSigned, snapAngle15 } from './angles';
import { BitSet, bitSetAnd, bitSetIndices, bitSetOr } from './bitset';
import { Quaternion } from './quaternion';
import { Polynomial, polynomialDerivative } from './polynomial';
import { areaTolerance, coarseTolerance, looseTolerance, relativeTolerance, tightTolerance } from './tolerances';

describe('solveQuadratic', () => {
  it.each([
    [[1, -3, 2], [1, 2]],
    [[1, 2, 1], [-1]],
    [[0, 2, -4], [2]],
    [[0, 0, 1], []],
    [[1, 0, 1], []],
    [[1e-300, 0, -1e-300], [-1, 1]],
    [[1e300, -3e300, 2e300], [1, 2]],
    [[5e-324, 0, -5e-324], [-1, 1]],
    [[0, 0, 0], []],
    [[NaN, 1, 1], []],
    [[1, -1e8, 1], [1e-8, 1e8]],
  ])('roots of %j', (coeffs, roots) => {
    const r = solveQuadratic(coeffs[0], coeffs[1], coeffs[2]);
    expect(r.length).toBe(roots.length);
    r.forEach((x, i) => expect(x).toBeCloseTo(roots[i], 12));
  });
  it('keeps the small root exact where the school formula cancels', () => {
    expect(solveQuadratic(1, -1e8, 1)[0] / 1e-8).toBeCloseTo(1, 12);
  });
});

describe('angles', () => {
  it.each([
    [normalizeAngleSigned, (3 * Math.PI) / 2, -Math.PI / 2],
    [normalizeAnglePositive, -Math.PI / 2, (3 * Math.PI) / 2],
    [radToDegSigned, 2 * Math.PI, 0],
    [radToDegSigned, -Math.PI / 2, -90],
  ])('%o(%f)', (fn, a, expected) => {
    expect(fn(a)).toBeCloseTo(expected, 12);
  });
  it.each([
    [0, Math.PI, Math.PI / 2, 0.5],
    [0, -Math.PI / 2, -Math.PI / 4, 0.5],
    [0, Math.PI / 2, Math.PI, NaN],
    [(3 * Math.PI) / 2, Math.PI, Math.PI / 4, 0.75],
    [Math.PI / 4, -Math.PI, (7 * Math.PI) / 4, 0.5],
    [1, 4 * Math.PI, 1 + Math.PI, 0.5],
  ])('angleFractionInSweep(%f, %f, %f)', (start, sweep, angle, fraction) => {
    const f = angleFractionInSweep(start, sweep, angle);
    if (Number.isNaN(fraction)) expect(f).toBeNaN();
    else expect(f).toBeCloseTo(fraction, 12);
  });
  it.each([
    [0.5, undefined, Math.PI / 6, 0.0236],
    [0.5, 0.24, 0.24 + Math.PI / 12, 0.0018],
    [0.5, 0.1, Math.PI / 6, 0.0236],
  ])('snapAngle15(%f, ref %s)', (angle, ref, snapped, deviation) => {
    const r = snapAngle15(angle, ref);
    expect(r.angle).toBeCloseTo(snapped, 10);
    expect(r.deviation).toBeCloseTo(deviation, 4);
  });
});

describe('BitSet', () => {
  it('grows by the word rule', () => {
    const b = new BitSet(32);
    expect(b.data.length).toBe(2);
    expect(b.test(40)).toBe(false);
    b.set(40);
    expect([b.size, b.data.length, b.test(40)]).toEqual([41, 2, true]);
    b.set(70);
    expect([b.size, b.data.length]).toEqual([71, 3]);
    expect(() => bitSetAnd(b, new BitSet(32))).toThrow('size mismatch');
    expect(() => bitSetOr(b, new BitSet(32))).toThrow('size mismatch');
  });
  it('lists, combines and clears bits', () => {
    const b = new BitSet(10);
    for (const i of [3, 64, 0, 31]) b.set(i);
    expect(bitSetIndices(b)).toEqual([0, 3, 31, 64]);
    const c = new BitSet(b.size);
    c.set(31);
    c.set(5);
    const and = bitSetAnd(b.clone(), c);
    expect(bitSetIndices(and)).toEqual([31]);
    expect(bitSetIndices(bitSetOr(b.clone(), c))).toEqual([0, 3, 5, 31, 64]);
    b.reset(3);
    expect(b.test(3)).toBe(false);
    b.clear();
    expect(b.isEmpty() && b.size === 65).toBe(true);
  });
});

describe('Quaternion and Polynomial', () => {
  it('normalising a zero quaternion gives the identity', () => {
    const q = new Quaternion(0, 0, 0, 0).normalize();
    expect([q.x, q.y, q.z, q.w]).toEqual([0, 0, 0, 1]);
  });
  it('composes rotations about Z', () => {
    const half = (a: number): Quaternion => new Quaternion(0, 0, Math.sin(a / 2), Math.cos(a / 2));
    const q = half(0.3).multiply(half(0.5));
    expect(2 * Math.atan2(q.z, q.w)).toBeCloseTo(0.8, 12);
    expect(q.length()).toBeCloseTo(1, 14);
  });
  it('evaluates, combines and writes polynomials', () => {
    const p = new Polynomial([1, -2, 3]);
    expect(p.evaluate(2)).toBe(9);
    expect(p.toString()).toBe('3x^2 - 2x + 1');
    expect(new Polynomial([-1, 0, -1]).toString('t')).toBe(' - t^2 - 1');
    expect(new Polynomial([0, 0]).toString()).toBe('0');
    expect(p.multiply(new Polynomial([1, 1])).coefficients).toEqual([1, -1, 1, 3]);
    expect(p.subtract(new Polynomial([1])).coefficients).toEqual([0, -2, 3]);
    expect(polynomialDerivative(p).coefficients).toEqual([-2, 6]);
    expect(polynomialDerivative(new Polynomial([4])).coefficients).toEqual([0]);
    expect(new Polynomial([2, 4]).normalize().coefficients).toEqual([0.5, 1]);
  });
});

describe('tolerance family', () => {
  it.each([
    [relativeTolerance, 10, 1e-6],
    [tightTolerance, 10, 1e-12],
    [looseTolerance, -10, 1e-5],
    [coarseTolerance, 10, 2e-4],
    [areaTolerance, 10, 1e-5],
    [relativeTolerance, 0, 1e-15],
  ])('%o(%f)', (fn, v, t) => {
    expect(fn(v)).toBeCloseTo(t, 20);
  });
});
