import { describe, expect, it } from 'vitest';
import { SmallMap } from './small-map';

function rng(seed: number): () => number {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296;
}

describe('small map', () => {
  // Key ranges below and above the size at which keys are hashed.
  it.each([4, 40])('behaves like a Map over random operations on up to %i keys', (keyCount) => {
    const r = rng(keyCount);
    const small = new SmallMap<string | number, number>();
    const map = new Map<string | number, number>();
    for (let step = 0; step < 3000; step++) {
      const k =
        r() < 0.1 ? NaN : r() < 0.5 ? Math.floor(r() * keyCount) : 'k' + Math.floor(r() * keyCount);
      const op = r();
      if (op < 0.55) {
        small.set(k, step);
        map.set(k, step);
      } else if (op < 0.9) expect(small.delete(k)).toBe(map.delete(k));
      else if (op < 0.995) expect([small.has(k), small.get(k)]).toEqual([map.has(k), map.get(k)]);
      else {
        small.clear();
        map.clear();
      }
      expect(small.size).toBe(map.size);
      if (step % 97 === 0) expect([...small]).toEqual([...map]);
    }
    expect([...small.keys()]).toEqual([...map.keys()]);
    expect([...small.values()]).toEqual([...map.values()]);
    const seen: [number, string | number][] = [];
    small.forEach((v, k) => seen.push([v, k]));
    expect(seen).toEqual([...map].map(([k, v]) => [v, k]));
  });

  it.each([3, 30])('maps the values of %i keys into a map of its own, in their order, found by key', (n) => {
    const a = new SmallMap<number, string>(Array.from({ length: n }, (_, i) => [n - i, 'v' + i] as const));
    const b = a.mapValues((v, k) => v + '@' + k);
    expect([...b]).toEqual([...a].map(([k, v]) => [k, v + '@' + k]));
    expect(b.get(1)).toBe('v' + (n - 1) + '@1');
    b.set(1, 'changed');
    b.delete(n);
    expect([a.get(1), a.get(n)]).toEqual(['v' + (n - 1), 'v0']);
    expect([b.has(n), b.get(n - 1)]).toEqual([false, 'v1@' + (n - 1)]);
  });

  it('copies another small map, hashed or not, without sharing its entries', () => {
    for (const n of [3, 30]) {
      const a = new SmallMap<number, string>(
        Array.from({ length: n }, (_, i) => [i, 'v' + i] as const),
      );
      const b = new SmallMap(a);
      b.set(0, 'changed');
      b.delete(n - 1);
      expect(a.get(0)).toBe('v0');
      expect(a.get(n - 1)).toBe('v' + (n - 1));
      expect(b.get(n - 2)).toBe('v' + (n - 2));
      expect(b.has(n - 1)).toBe(false);
    }
  });
});
