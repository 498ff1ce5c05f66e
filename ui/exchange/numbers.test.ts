import { describe, expect, it } from 'vitest';
import { EDGE_NUMBERS, halfwayNumbers, randomNumbers } from '../geometry/testing/number-table';
import { fixedDecimal, shortestDecimal, trimmedDecimal, writeFixedDecimal } from './numbers';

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
});
