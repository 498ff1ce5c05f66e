import { describe, expect, it } from 'vitest';
import { EDGE_NUMBERS, halfwayNumbers, randomNumbers } from '../geometry/testing/number-table';
import {
  fixedDecimal,
  shortestDecimal,
  trimmedDecimal,
  writeFixedDecimal,
  writeFixedDecimal2,
  writeShortestDecimal,
} from './numbers';

describe('number texts of the exchange formats', () => {
  it.each([
    [0, '0'],
    [-0, '0'],
    [3, '3'],
    [-5, '-5'],
    [2 ** 31, '2147483648'],
    [-(2 ** 31), '-2147483648'],
    [0.1 + 0.2, '0.30000000000000004'],
    [1e21, '1000000000000000000000'],
    [1e-7, '0.0000001'],
    [-2.5e-8, '-0.000000025'],
    [-1e-25, '0'],
    [3e-21, '0'],
    [Number.NaN, '0'],
    [Number.POSITIVE_INFINITY, '0'],
  ])('shortest %s is "%s"', (n, text) => {
    expect(shortestDecimal(n)).toBe(text);
  });

  it.each([
    [1.5, 2, '1.50', '1.5'],
    [2, 3, '2.000', '2'],
    [-0, 2, '0.00', '0'],
    [-0.0001, 3, '0.000', '0'],
    [-0.4, 0, '0', '0'],
    [-1.23, 4, '-1.2300', '-1.23'],
    [100, 2, '100.00', '100'],
    [-100, 0, '-100', '-100'],
    [-0.05, 2, '-0.05', '-0.05'],
    [Number.NaN, 2, '0.00', '0'],
  ])('%s with %i decimals is "%s", trimmed "%s"', (n, digits, fixed, trimmed) => {
    expect([fixedDecimal(n, digits), trimmedDecimal(n, digits)]).toEqual([fixed, trimmed]);
  });

  it('writes fixed decimals as bytes exactly as their text, one after another', () => {
    const cases = [
      ...EDGE_NUMBERS.flatMap((value) =>
        [0, 1, 2, 3, 6, 10, 15, 16].map((digits) => ({ value, digits })),
      ),
      ...halfwayNumbers(500),
      ...randomNumbers(20000, 20000).flatMap((value) =>
        [2, 3, 6].map((digits) => ({ value, digits })),
      ),
    ];
    const out = new Uint8Array(64 * cases.length);
    let at = 0;
    let want = '';
    for (const { value, digits } of cases) {
      at = writeFixedDecimal(out, at, value, digits);
      out[at++] = 32;
      want += fixedDecimal(value, digits) + ' ';
    }
    // Compared as one text: a wrong byte or a wrong length anywhere shows.
    expect(new TextDecoder().decode(out.subarray(0, at))).toBe(want);
  });

  it("writes two decimals by the coordinates' writer exactly as their text", () => {
    // Around 2^31 hundredths the writer hands over to the general one.
    const values = [
      ...EDGE_NUMBERS,
      ...halfwayNumbers(500).map((c) => c.value),
      ...randomNumbers(20000, 20000),
      21474836.47,
      21474836.465,
      -21474836.47,
      21474836.48,
      2 ** 31 / 100,
      -(2 ** 31 - 1) / 100,
    ];
    const out = new Uint8Array(64 * values.length);
    let at = 0;
    let want = '';
    for (const value of values) {
      at = writeFixedDecimal2(out, at, value);
      out[at++] = 32;
      want += fixedDecimal(value, 2) + ' ';
    }
    expect(new TextDecoder().decode(out.subarray(0, at))).toBe(want);
  });

  it('writes shortest decimals as bytes exactly as the engine writes them, where it takes them', () => {
    // The doubles beside short decimals, powers of two and of ten are where a digit more or less,
    // or the nearer of two candidates, shows.
    const step = new Float64Array(1);
    const word = new BigInt64Array(step.buffer);
    const beside = (v: number, k: number): number => {
      step[0] = v;
      word[0] += BigInt(k);
      return step[0];
    };
    let seed = 9;
    const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
    const shortDecimals = Array.from({ length: 20000 }, () => {
      const k = Math.floor(next() * 10 ** (1 + Math.floor(next() * 17)));
      return k / 10 ** Math.floor(next() * 20);
    });
    const powers = [
      ...Array.from({ length: 64 }, (_, i) => 2 ** (i - 17)),
      ...Array.from({ length: 21 }, (_, i) => 10 ** (i - 6)),
    ];
    const values = [
      ...EDGE_NUMBERS,
      ...halfwayNumbers(500).map((c) => c.value),
      ...randomNumbers(20000, 20000),
      ...[...shortDecimals, ...powers].flatMap((v) =>
        [-2, -1, 0, 1, 2].flatMap((k) => [beside(v, k), -beside(v, k)]),
      ),
    ];
    const out = new Uint8Array(32 * values.length);
    let at = 0;
    let want = '';
    let taken = 0;
    for (const v of values) {
      const end = writeShortestDecimal(out, at, v);
      if (end < 0) continue;
      taken++;
      at = end;
      out[at++] = 32;
      want += shortestDecimal(v) + ' ';
    }
    expect(new TextDecoder().decode(out.subarray(0, at))).toBe(want);
    // Drawing coordinates are taken, not left to the engine.
    expect(taken).toBeGreaterThan(values.length / 2);
  });
});
