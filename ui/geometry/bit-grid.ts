// Row and column bit sets over item indices on an n x n grid, as used by the
// point grid of ear clipping and the edge grid of indexed rings.
//
// An item is entered in a range of columns and a range of rows; a query ORs
// the column sets of a column range, ORs the row sets of a row range and
// ANDs the two (and an optional mask), word by word. A second level of bits
// marks the words that are not zero, so a query touches only words that can
// hold a result instead of every word of every set.

export class BitGrid {
  readonly n: number;
  readonly words: number;
  private readonly summaryWords: number;
  private readonly cols: Uint32Array;
  private readonly rows: Uint32Array;
  private readonly colSummary: Uint32Array;
  private readonly rowSummary: Uint32Array;
  private readonly scratch: Uint32Array;

  constructor(n: number, itemCount: number) {
    this.n = n;
    this.words = Math.floor(itemCount / 32) + 1;
    this.summaryWords = Math.floor(this.words / 32) + 1;
    this.cols = new Uint32Array(n * this.words);
    this.rows = new Uint32Array(n * this.words);
    this.colSummary = new Uint32Array(n * this.summaryWords);
    this.rowSummary = new Uint32Array(n * this.summaryWords);
    this.scratch = new Uint32Array(this.summaryWords);
  }

  /** Enters an item in columns c0..c1 and rows r0..r1 (inclusive, in any order). */
  add(index: number, c0: number, c1: number, r0: number, r1: number): void {
    if (c0 > c1) {
      const t = c0;
      c0 = c1;
      c1 = t;
    }
    if (r0 > r1) {
      const t = r0;
      r0 = r1;
      r1 = t;
    }
    const w = index >>> 5;
    const bit = 1 << (index & 31);
    const sw = w >>> 5;
    const sbit = 1 << (w & 31);
    for (let c = c0; c <= c1; c++) {
      this.cols[c * this.words + w] |= bit;
      this.colSummary[c * this.summaryWords + sw] |= sbit;
    }
    for (let r = r0; r <= r1; r++) {
      this.rows[r * this.words + w] |= bit;
      this.rowSummary[r * this.summaryWords + sw] |= sbit;
    }
  }

  /**
   * Appends, ascending, the items set in the mask and entered in some column
   * of c0..c1 or some row of r0..r1, whichever range is narrower: a superset
   * of `query`'s answer for callers that test every item exactly anyway.
   */
  queryNarrow(c0: number, c1: number, r0: number, r1: number, mask: Uint32Array | null, out: number[]): number[] {
    if (c0 > c1) {
      const t = c0;
      c0 = c1;
      c1 = t;
    }
    if (r0 > r1) {
      const t = r0;
      r0 = r1;
      r1 = t;
    }
    const byColumns = c1 - c0 <= r1 - r0;
    const sets = byColumns ? this.cols : this.rows;
    const summary = byColumns ? this.colSummary : this.rowSummary;
    const lo = byColumns ? c0 : r0;
    const hi = byColumns ? c1 : r1;
    const S = this.summaryWords;
    const W = this.words;
    for (let s = 0; s < S; s++) {
      let sword = 0;
      for (let c = lo; c <= hi; c++) sword |= summary[c * S + s];
      while (sword !== 0) {
        const low = sword & -sword;
        const w = (s << 5) + (31 - Math.clz32(low));
        sword ^= low;
        let v = 0;
        for (let c = lo; c <= hi; c++) v |= sets[c * W + w];
        if (mask) v &= mask[w] ?? 0;
        while (v !== 0) {
          const lb = v & -v;
          out.push((w << 5) + (31 - Math.clz32(lb)));
          v ^= lb;
        }
      }
    }
    return out;
  }

  /** Appends, ascending, the items entered in some column of c0..c1 and some row of r0..r1 and set in the mask. */
  query(c0: number, c1: number, r0: number, r1: number, mask: Uint32Array | null, out: number[]): number[] {
    if (c0 > c1) {
      const t = c0;
      c0 = c1;
      c1 = t;
    }
    if (r0 > r1) {
      const t = r0;
      r0 = r1;
      r1 = t;
    }
    const S = this.summaryWords;
    const W = this.words;
    const sum = this.scratch;
    for (let s = 0; s < S; s++) {
      let a = 0;
      for (let c = c0; c <= c1; c++) a |= this.colSummary[c * S + s];
      let b = 0;
      if (a !== 0) for (let r = r0; r <= r1; r++) b |= this.rowSummary[r * S + s];
      sum[s] = a & b;
    }
    for (let s = 0; s < S; s++) {
      let sword = sum[s];
      while (sword !== 0) {
        const low = sword & -sword;
        const w = (s << 5) + (31 - Math.clz32(low));
        sword ^= low;
        let a = 0;
        for (let c = c0; c <= c1; c++) a |= this.cols[c * W + w];
        if (a === 0) continue;
        let b = 0;
        for (let r = r0; r <= r1; r++) b |= this.rows[r * W + w];
        let v = a & b;
        if (mask) v &= mask[w] ?? 0;
        while (v !== 0) {
          const lb = v & -v;
          out.push((w << 5) + (31 - Math.clz32(lb)));
          v ^= lb;
        }
      }
    }
    return out;
  }
}
