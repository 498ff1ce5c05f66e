// A Map for a handful of entries, kept as one flat array of keys and values.
// A hash map costs a few hundred bytes even when it holds three values, and a
// plan holds one per parameter set; lookups over so few keys are as fast as
// hashing.

/** Above this many entries the keys are hashed after all. */
const INDEXED_SIZE = 16;

export class SmallMap<K, V> implements Map<K, V> {
  /** key, value, key, value, … in insertion order. */
  private list: unknown[] = [];
  /** Positions of the keys once there are too many to search one by one. */
  private index: Map<K, number> | null = null;

  constructor(entries?: Iterable<readonly [K, V]> | null) {
    if (entries instanceof SmallMap) {
      this.list = (entries as SmallMap<K, V>).list.slice();
      this.reindex();
    } else if (entries) for (const [k, v] of entries) this.set(k, v);
  }
  get size(): number {
    return this.list.length >> 1;
  }
  get [Symbol.toStringTag](): string {
    return 'SmallMap';
  }
  private indexOf(key: K): number {
    if (this.index) return this.index.get(key) ?? -1;
    const l = this.list;
    // SameValueZero, as Map compares keys.
    if (key !== key) {
      for (let i = 0; i < l.length; i += 2) if (l[i] !== l[i]) return i;
      return -1;
    }
    for (let i = 0; i < l.length; i += 2) if (l[i] === key) return i;
    return -1;
  }
  get(key: K): V | undefined {
    const i = this.indexOf(key);
    return i < 0 ? undefined : (this.list[i + 1] as V);
  }
  has(key: K): boolean {
    return this.indexOf(key) >= 0;
  }
  /** A key set again keeps its position and takes the new value. */
  set(key: K, value: V): this {
    const i = this.indexOf(key);
    if (i >= 0) this.list[i + 1] = value;
    else {
      this.list.push(key, value);
      if (this.index) this.index.set(key, this.list.length - 2);
      else if (this.list.length > 2 * INDEXED_SIZE) this.reindex();
    }
    return this;
  }
  delete(key: K): boolean {
    const i = this.indexOf(key);
    if (i < 0) return false;
    this.list.splice(i, 2);
    if (this.index) this.reindex();
    return true;
  }
  clear(): void {
    this.list = [];
    this.index = null;
  }
  private reindex(): void {
    if (this.list.length <= 2 * INDEXED_SIZE) {
      this.index = null;
      return;
    }
    this.index = new Map();
    for (let i = 0; i < this.list.length; i += 2) this.index.set(this.list[i] as K, i);
  }
  /** A map of the same keys in the same order, each value mapped; without spare room. */
  mapValues<W>(map: (value: V, key: K) => W): SmallMap<K, W> {
    const list = this.list.slice();
    for (let i = 0; i < list.length; i += 2) list[i + 1] = map(list[i + 1] as V, list[i] as K);
    const out = new SmallMap<K, W>();
    out.list = list;
    out.reindex();
    return out;
  }
  /** Gives back the spare room the array keeps after growing one entry at a time. */
  trim(): void {
    this.list = this.list.slice();
  }
  forEach(callback: (value: V, key: K, map: Map<K, V>) => void, thisArg?: unknown): void {
    // Entries added during the walk are visited, as with Map.
    for (let i = 0; i < this.list.length; i += 2)
      callback.call(thisArg, this.list[i + 1] as V, this.list[i] as K, this);
  }
  *keys(): MapIterator<K> {
    for (let i = 0; i < this.list.length; i += 2) yield this.list[i] as K;
  }
  *values(): MapIterator<V> {
    for (let i = 0; i < this.list.length; i += 2) yield this.list[i + 1] as V;
  }
  *entries(): MapIterator<[K, V]> {
    for (let i = 0; i < this.list.length; i += 2) yield [this.list[i] as K, this.list[i + 1] as V];
  }
  [Symbol.iterator](): MapIterator<[K, V]> {
    return this.entries();
  }
}
