import { describe, expect, it } from 'vitest';

import { ExactPointTable } from './exact-points';

describe('exact point table', () => {
  it('finds a point by its exact coordinates only, both zeros alike, never a NaN', () => {
    const t = new ExactPointTable().reset(4);
    t.add(0, 1.5, -2, 7);
    t.add(0.1 + 0.2, 0, 0, 8);
    t.add(NaN, 0, 0, 9);
    expect(t.get(-0, 1.5, -2)).toBe(7);
    expect(t.get(0.3, 0, 0)).toBe(-1);
    expect(t.get(0.1 + 0.2, -0, 0)).toBe(8);
    expect(t.get(NaN, 0, 0)).toBe(-1);
    // A point stored again keeps its first value.
    t.add(0, 1.5, -2, 10);
    expect(t.get(0, 1.5, -2)).toBe(7);
  });

  it('forgets everything on reset, also when it grows', () => {
    const t = new ExactPointTable().reset(2);
    t.add(1, 2, 3, 0);
    t.reset(1000);
    expect(t.get(1, 2, 3)).toBe(-1);
    for (let i = 0; i < 1000; i++) t.add(i, -i, i * 0.5, i);
    for (let i = 0; i < 1000; i += 37) expect(t.get(i, -i, i * 0.5)).toBe(i);
    t.reset(3);
    expect(t.get(37, -37, 18.5)).toBe(-1);
  });
});
