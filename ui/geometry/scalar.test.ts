import { describe, expect, it } from 'vitest';
import { toFixedText } from './scalar';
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
