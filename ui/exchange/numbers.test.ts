import { describe, expect, it } from 'vitest';
import { fixedDecimal, shortestDecimal, trimmedDecimal } from './numbers';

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
});
