import { describe, expect, it } from 'vitest';
import { toFixedText } from './scalar';

/** A small deterministic generator, so that a failure names a value that fails again. */
function generator(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** A double from random bits: every mantissa and the exponents around the drawing sizes. */
function randomDouble(next: () => number, minExp: number, maxExp: number): number {
  const bytes = new DataView(new ArrayBuffer(8));
  const exp = 1023 + minExp + Math.floor(next() * (maxExp - minExp + 1));
  bytes.setUint32(0, ((next() < 0.5 ? 0x800 : 0) | exp) * 2 ** 20 + Math.floor(next() * 2 ** 20));
  bytes.setUint32(4, Math.floor(next() * 2 ** 32));
  return bytes.getFloat64(0);
}

function mismatches(values: Iterable<number>, digits: readonly number[]): string[] {
  const out: string[] = [];
  for (const v of values)
    for (const d of digits) {
      const want = v.toFixed(d);
      const got = toFixedText(v, d);
      if (got !== want) out.push(`${v} to ${d}: ${got} instead of ${want}`);
    }
  return out;
}

describe('fixed decimal text', () => {
  const allDigits = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 16, 20];

  it('is the engine text for edge values', () => {
    const edges = [
      0,
      -0,
      1,
      -1,
      0.5,
      -0.5,
      1.5,
      2.5,
      -2.5,
      0.05,
      0.005,
      1.005,
      -1.005,
      1.0005,
      8.345,
      8.335,
      0.125,
      0.375,
      1e-7,
      -1e-7,
      5e-324,
      -5e-324,
      2.2250738585072014e-308,
      0.1 + 0.2,
      1 / 3,
      -2 / 3,
      2 ** 31 - 1,
      2 ** 31,
      2 ** 31 + 0.5,
      2 ** 32,
      99999999.995,
      1e8 - 0.005,
      1e8,
      123456789.123456789,
      2 ** 50,
      2 ** 50 - 0.5,
      2 ** 53,
      2 ** 53 + 2,
      1e15,
      1e16,
      999999999999999.9,
      1e20,
      1e21,
      1.5e21,
      Number.MAX_SAFE_INTEGER,
      Number.MAX_VALUE,
      -Number.MAX_VALUE,
      NaN,
      Infinity,
      -Infinity,
      595.275590551181,
      841.8897637795276,
      72 / 25.4,
      0.13 * (72 / 25.4),
      1e-10,
      0.99999999999,
    ];
    expect(mismatches(edges, allDigits)).toEqual([]);
  });

  it('is the engine text for halfway cases and their neighbours at every digit count', () => {
    const next = generator(7);
    const values: number[] = [];
    for (let d = 0; d <= 10; d++)
      for (let i = 0; i < 2000; i++) {
        // k + 1/2 in units of the last digit, and the doubles just beside it.
        const k = Math.floor(next() * 10 ** Math.floor(next() * 12));
        const v = (k + 0.5) / 10 ** d;
        values.push(v, -v, v * (1 + 2 ** -52), v * (1 - 2 ** -53));
      }
    expect(mismatches(values, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10])).toEqual([]);
  });

  it('is the engine text for random doubles of every size the exports write', () => {
    const next = generator(42);
    const values: number[] = [];
    for (let i = 0; i < 100000; i++) values.push(randomDouble(next, -30, 60));
    for (let i = 0; i < 50000; i++) values.push((next() - 0.5) * 10 ** (next() * 10 - 3));
    expect(mismatches(values, [0, 2, 3, 5, 6, 10])).toEqual([]);
  });
});
