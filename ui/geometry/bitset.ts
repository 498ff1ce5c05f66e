// Word-packed bit set used by the grid indexes and mesh structures.
// Bit i lives in word i >>> 5 at bit position i & 31.

export class BitSet {
  size: number;
  data: Uint32Array;
  constructor(size = 0) {
    this.size = size;
    this.data = new Uint32Array(Math.floor(size / 32) + 1);
  }
  private grow(i: number): void {
    if (i >= this.size) this.size = i + 1;
    const words = Math.floor((i + 32) / 32);
    if (words > this.data.length) {
      const d = new Uint32Array(words);
      d.set(this.data);
      this.data = d;
    }
  }
  set(i: number): void {
    if (i >= this.size) this.grow(i);
    this.data[i >>> 5] |= 1 << (i & 31);
  }
  reset(i: number): void {
    if (i >= this.size) this.grow(i);
    this.data[i >>> 5] &= ~(1 << (i & 31));
  }
  test(i: number): boolean {
    if (i >= this.size || i < 0) return false;
    return (this.data[i >>> 5] & (1 << (i & 31))) !== 0;
  }
  /** Zeroes every word; the size stays. */
  clear(): void {
    this.data.fill(0);
  }
  isEmpty(): boolean {
    const d = this.data;
    for (let i = 0; i < d.length; i++) if (d[i] !== 0) return false;
    return true;
  }
  clone(): BitSet {
    const b = new BitSet(0);
    b.size = this.size;
    b.data = this.data.slice();
    return b;
  }
}

/** a &= b word by word. */
export function bitSetAnd(a: BitSet, b: BitSet): BitSet {
  if (a.data.length !== b.data.length) throw new Error('size mismatch');
  const x = a.data;
  const y = b.data;
  for (let i = 0; i < x.length; i++) x[i] &= y[i];
  return a;
}
/** a |= b word by word. */
export function bitSetOr(a: BitSet, b: BitSet): BitSet {
  if (a.data.length !== b.data.length) throw new Error('size mismatch');
  const x = a.data;
  const y = b.data;
  for (let i = 0; i < x.length; i++) x[i] |= y[i];
  return a;
}
/** Indices of the set bits, ascending. */
export function bitSetIndices(set: BitSet, out: number[] = []): number[] {
  const d = set.data;
  for (let w = 0; w < d.length; w++) {
    let word = d[w];
    while (word !== 0) {
      const low = word & -word;
      const bit = 31 - Math.clz32(low);
      const i = (w << 5) + bit;
      if (i < set.size) out.push(i);
      word ^= low;
    }
  }
  return out;
}
