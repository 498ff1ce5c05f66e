// Array and map helpers.

const SPREAD_LIMIT = 1000;

/** Inserts items at index (clamped to 0..length), in order. */
export function insertAll<T>(array: T[], index: number, items: readonly T[]): void {
  const at = Math.max(0, Math.min(array.length, index));
  if (items.length < SPREAD_LIMIT) {
    array.splice(at, 0, ...items);
    return;
  }
  // Spreading very long arrays overflows the argument stack.
  const tail = array.splice(at);
  for (let i = 0; i < items.length; i++) array.push(items[i]!);
  for (let i = 0; i < tail.length; i++) array.push(tail[i]!);
}

export function appendAll<T>(array: T[], items: readonly T[]): void {
  if (items.length < SPREAD_LIMIT) {
    array.push(...items);
    return;
  }
  for (let i = 0; i < items.length; i++) array.push(items[i]!);
}

/** Removes the first equal element; tells whether there was one. */
export function removeItem<T>(array: T[], item: T): boolean {
  const i = array.indexOf(item);
  if (i < 0) return false;
  array.splice(i, 1);
  return true;
}

export function minMax(values: readonly number[]): { min: number; max: number } {
  let min = Infinity;
  let max = -Infinity;
  for (const v of values) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  return { min, max };
}

export function sum(values: readonly number[]): number {
  let s = 0;
  for (const v of values) s += v;
  return s;
}

/** First index whose element fails the predicate (the elements that pass come first). */
export function partitionPoint<T>(array: readonly T[], pred: (item: T) => boolean): number {
  let lo = 0;
  let hi = array.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (pred(array[mid]!)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Index of the element of a sorted array nearest to value; the higher on a tie; -1 when empty. */
export function nearestIndex(sorted: readonly number[], value: number): number {
  if (sorted.length === 0) return -1;
  const i = partitionPoint(sorted, (v) => v < value);
  if (i === 0) return 0;
  if (i === sorted.length) return sorted.length - 1;
  return value - sorted[i - 1]! < sorted[i]! - value ? i - 1 : i;
}

/** One array of all parts in order; a single part is returned as it is. */
export function concatBytes(parts: readonly Uint8Array[]): Uint8Array {
  if (parts.length === 1) return parts[0]!;
  let n = 0;
  for (const p of parts) n += p.length;
  const out = new Uint8Array(n);
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

export function getOrCreate<K, V>(map: Map<K, V>, key: K, factory: (key: K) => V): V {
  if (map.has(key)) return map.get(key)!;
  const v = factory(key);
  map.set(key, v);
  return v;
}
