// Tables keyed by pairs of welded vertex indices. A Map keyed by an edge's
// number (one index times 2^27 plus the other) stores every key as a boxed
// double, which made the edge passes over large meshes slower than the work
// they do; these keep the pairs in open-addressed typed arrays instead.

/**
 * Ordered pairs of non-negative integers, numbered 0, 1, 2 … in the order
 * they were first added.
 */
export class PairTable {
  /** Per number: the pair's first and second integer. */
  firstOf = new Int32Array(16);
  secondOf = new Int32Array(16);
  /** Pairs numbered. */
  size = 0;
  private slots = new Int32Array(32).fill(-1);
  private mask = 31;

  constructor(expected = 8) {
    this.reset(expected);
  }

  /** Empties the table, sized for about `expected` pairs. */
  reset(expected: number): this {
    let capacity = 32;
    while (capacity < 2 * expected) capacity *= 2;
    if (this.slots.length < capacity) this.slots = new Int32Array(capacity);
    this.mask = this.slots.length - 1;
    this.slots.fill(-1);
    if (this.firstOf.length < expected) {
      this.firstOf = new Int32Array(expected);
      this.secondOf = new Int32Array(expected);
    }
    this.size = 0;
    return this;
  }

  private slotOf(a: number, b: number): number {
    let h = Math.imul(a, 0x9e3779b1) ^ Math.imul(b + 0x7f4a7c15, 0x85ebca77);
    h ^= h >>> 15;
    const mask = this.mask;
    const slots = this.slots;
    for (let s = h & mask; ; s = (s + 1) & mask) {
      const id = slots[s];
      if (id < 0 || (this.firstOf[id] === a && this.secondOf[id] === b)) return s;
    }
  }

  /** The number of (a, b), or -1 when it was never added. */
  find(a: number, b: number): number {
    return this.slots[this.slotOf(a, b)];
  }

  /** The number of (a, b), given the next one when it is new. */
  add(a: number, b: number): number {
    let s = this.slotOf(a, b);
    const known = this.slots[s];
    if (known >= 0) return known;
    const id = this.size;
    if (id >= this.firstOf.length) {
      const firstOf = new Int32Array(2 * this.firstOf.length);
      const secondOf = new Int32Array(firstOf.length);
      firstOf.set(this.firstOf);
      secondOf.set(this.secondOf);
      this.firstOf = firstOf;
      this.secondOf = secondOf;
    }
    this.firstOf[id] = a;
    this.secondOf[id] = b;
    this.size = id + 1;
    if (2 * this.size > this.slots.length) this.grow();
    else this.slots[s] = id;
    return id;
  }

  /** Twice the slots, every pair placed again. */
  private grow(): void {
    this.slots = new Int32Array(2 * this.slots.length).fill(-1);
    this.mask = this.slots.length - 1;
    for (let id = 0; id < this.size; id++)
      this.slots[this.slotOf(this.firstOf[id], this.secondOf[id])] = id;
  }
}

/**
 * The undirected edges of a set of triangles, numbered in order of first
 * use, each with its triangles in the order they were added: what a map from
 * edge key to triangle list holds, in flat arrays.
 */
export class EdgeIncidence {
  /** Per edge (lower index first, the higher second). */
  readonly ends: PairTable;
  /** Per edge: where its triangles start in `items`; one more entry at the end. */
  readonly start: Int32Array;
  readonly items: Int32Array;

  constructor(ends: PairTable, start: Int32Array, items: Int32Array) {
    this.ends = ends;
    this.start = start;
    this.items = items;
  }

  get count(): number {
    return this.ends.size;
  }
  lower(edge: number): number {
    return this.ends.firstOf[edge];
  }
  upper(edge: number): number {
    return this.ends.secondOf[edge];
  }
  /** How many triangles the edge has. */
  size(edge: number): number {
    return this.start[edge + 1] - this.start[edge];
  }
  /** The edge's k-th triangle. */
  triangle(edge: number, k: number): number {
    return this.items[this.start[edge] + k];
  }
  /** The edge's triangles as a fresh list. */
  list(edge: number): number[] {
    const out: number[] = [];
    for (let i = this.start[edge]; i < this.start[edge + 1]; i++) out.push(this.items[i]);
    return out;
  }
  /** The number of the edge between a and b (either way round), or -1. */
  find(a: number, b: number): number {
    return a < b ? this.ends.find(a, b) : this.ends.find(b, a);
  }

  /**
   * Built from triangles given by their corners: `corners(t, out)` writes the
   * corners of triangle t into out and answers false for a triangle to leave
   * out. Each triangle adds its edges a-b, b-c, c-a in that order.
   */
  static build(
    triangleCount: number,
    corners: (t: number, out: Int32Array) => boolean,
  ): EdgeIncidence {
    const ends = new PairTable(Math.ceil(1.6 * triangleCount) + 8);
    const edgeOf = new Int32Array(3 * triangleCount).fill(-1);
    const c = new Int32Array(3);
    for (let t = 0; t < triangleCount; t++) {
      if (!corners(t, c)) continue;
      for (let k = 0; k < 3; k++) {
        const a = c[k];
        const b = c[k === 2 ? 0 : k + 1];
        edgeOf[3 * t + k] = a < b ? ends.add(a, b) : ends.add(b, a);
      }
    }
    const count = ends.size;
    const start = new Int32Array(count + 1);
    for (let i = 0; i < edgeOf.length; i++) if (edgeOf[i] >= 0) start[edgeOf[i] + 1]++;
    for (let i = 0; i < count; i++) start[i + 1] += start[i];
    const fill = start.slice(0, count);
    const items = new Int32Array(start[count]);
    for (let i = 0; i < edgeOf.length; i++) {
      const edge = edgeOf[i];
      if (edge >= 0) items[fill[edge]++] = (i / 3) | 0;
    }
    return new EdgeIncidence(ends, start, items);
  }
}
