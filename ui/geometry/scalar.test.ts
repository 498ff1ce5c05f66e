import { describe, expect, it } from 'vitest';
import { hypot2, hypot3, toFixedText } from './scalar';
import { seededRandom } from './random';
import { EDGE_NUMBERS, halfwayNumbers, randomNumbers } from './testing/number-table';

function mismatches(cases: Iterable<{ value: number; digits: number }>): string[] {
  const out: string[] = [];
  for (const { value, digits } of cases) {
    const want = value.toFixed(digits);
    const got = toFixedText(value, digits);
    if (got !== want) out.push(`${value} to ${digits}: ${got} instead of ${want}`);
  }
  return out;
}

const each = (values: readonly number[], digits: readonly number[]) =>
  values.flatMap((value) => digits.map((d) => ({ value, digits: d })));

describe('fixed decimal text', () => {
  it('is the engine text for edge values', () => {
    expect(
      mismatches(each(EDGE_NUMBERS, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 16, 20])),
    ).toEqual([]);
  });

  it('is the engine text for halfway cases and their neighbours at every digit count', () => {
    expect(mismatches(halfwayNumbers())).toEqual([]);
  });

  it('is the engine text for random doubles of every size the exports write', () => {
    expect(mismatches(each(randomNumbers(), [0, 2, 3, 5, 6, 10]))).toEqual([]);
  });
});

describe('hypot2 and hypot3', () => {
  it('give Math.hypot to the last bit, also for zeros, tiny, huge and non-finite values', () => {
    const random = seededRandom(33);
    const special = [0, -0, 5e-324, -1e-310, 1e-160, 1e300, -1e308, Infinity, -Infinity, NaN, 1, -3, 0.1];
    const value = (): number => {
      const r = random();
      if (r < 0.2) return special[Math.floor(random() * special.length)];
      return (random() - 0.5) * 2 ** Math.floor(random() * 120 - 60);
    };
    const wrong: string[] = [];
    for (let i = 0; i < 200000; i++) {
      const [x, y, z] = [value(), value(), value()];
      if (!Object.is(hypot2(x, y), Math.hypot(x, y))) wrong.push(`hypot2(${x}, ${y})`);
      if (!Object.is(hypot3(x, y, z), Math.hypot(x, y, z))) wrong.push(`hypot3(${x}, ${y}, ${z})`);
      // Values of one scale, where the rounding of the sum decides the last bit.
      const [a, b, c] = [random(), random(), random()];
      if (!Object.is(hypot2(a, b), Math.hypot(a, b))) wrong.push(`hypot2(${a}, ${b})`);
      if (!Object.is(hypot3(a, b, c), Math.hypot(a, b, c))) wrong.push(`hypot3(${a}, ${b}, ${c})`);
    }
    expect(wrong.slice(0, 10)).toEqual([]);
  });
});
