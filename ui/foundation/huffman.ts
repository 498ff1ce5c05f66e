// Bit-level reading and writing and canonical Huffman decoding for deflate streams.

import type { ByteReader } from './bytes';

/**
 * Reads bits least-significant first. Past the end of the bytes it supplies
 * zero bits; callers find the overrun afterwards with `overrun`.
 */
export class BitReader {
  readonly src: Uint8Array;
  /** Next byte to load into the accumulator; may pass `end` while zeros are supplied. */
  ip: number;
  readonly begin: number;
  readonly end: number;
  acc = 0;
  count = 0;

  constructor(reader: ByteReader) {
    this.src = reader.bytes;
    this.ip = reader.pos;
    this.begin = reader.pos;
    this.end = reader.end;
  }

  /** Makes at least n (at most 25) bits available. */
  need(n: number): void {
    while (this.count < n) {
      const b = this.ip < this.end ? this.src[this.ip]! : 0;
      this.ip++;
      this.acc |= b << this.count;
      this.count += 8;
    }
  }

  bits(n: number): number {
    if (n === 0) return 0;
    this.need(n);
    const v = this.acc & ((1 << n) - 1);
    this.acc >>>= n;
    this.count -= n;
    return v;
  }

  /** Bits consumed so far. */
  get consumed(): number {
    return (this.ip - this.begin) * 8 - this.count;
  }

  /** Bits that the input actually holds. */
  get available(): number {
    return (this.end - this.begin) * 8;
  }

  get overrun(): boolean {
    return this.consumed > this.available;
  }

  /** Drops bits up to the next byte boundary and gives whole buffered bytes back to the input. */
  alignToByte(): void {
    const drop = this.count & 7;
    this.acc >>>= drop;
    this.count -= drop;
    this.ip -= this.count >> 3;
    this.acc = 0;
    this.count = 0;
  }
}

/** Writes bits least-significant first into a growing byte buffer. */
export class BitWriter {
  buf = new Uint8Array(1024);
  pos = 0;
  acc = 0;
  count = 0;

  /** Makes room for n more bytes (plus a little slack for pending bits). */
  ensure(n: number): void {
    if (this.pos + n + 8 <= this.buf.length) return;
    let cap = this.buf.length * 2;
    while (cap < this.pos + n + 8) cap *= 2;
    const next = new Uint8Array(cap);
    next.set(this.buf.subarray(0, this.pos));
    this.buf = next;
  }

  /** Writes the low n bits of v (n at most 24). */
  write(v: number, n: number): void {
    this.ensure(4);
    this.acc |= v << this.count;
    this.count += n;
    while (this.count >= 8) {
      this.buf[this.pos++] = this.acc;
      this.acc >>>= 8;
      this.count -= 8;
    }
  }

  /** Pads the partial last byte with zero bits. */
  alignToByte(): void {
    if (this.count > 0) {
      this.ensure(1);
      this.buf[this.pos++] = this.acc;
    }
    this.acc = 0;
    this.count = 0;
  }

  flush(): void {
    this.alignToByte();
  }

  writeByte(b: number): void {
    this.ensure(1);
    this.buf[this.pos++] = b;
  }

  writeBytes(src: Uint8Array, from: number, to: number): void {
    this.ensure(to - from);
    this.buf.set(src.subarray(from, to), this.pos);
    this.pos += to - from;
  }

  /** A copy of the bytes written so far. */
  result(): Uint8Array {
    return this.buf.slice(0, this.pos);
  }
}

/** Longest code the direct table covers; longer codes go through the fallback walk. */
const MAX_TABLE_BITS = 15;

export function reverseBits(code: number, len: number): number {
  let r = 0;
  for (let i = 0; i < len; i++) {
    r = (r << 1) | (code & 1);
    code >>>= 1;
  }
  return r;
}

/**
 * A canonical Huffman code from a list of code lengths. The direct table has
 * 2^bits entries of (length << 16) | symbol indexed by the next `bits` input
 * bits; an entry of 0 means no code. Incomplete codes are accepted.
 */
export class HuffmanDecoder {
  table: Int32Array;
  bits = 0;
  readonly counts = new Uint16Array(26);
  symbols: Uint16Array;
  maxLength = 0;

  constructor(lengths?: ArrayLike<number>, n?: number, table?: Int32Array) {
    // Grown by build() to the size the code needs.
    this.table = table ?? new Int32Array(0);
    this.symbols = new Uint16Array(0);
    if (lengths) this.build(lengths, n ?? lengths.length);
  }

  build(lengths: ArrayLike<number>, n: number): this {
    if (n > 65536) throw new Error('deflate code of more than 65536 symbols');
    const counts = this.counts;
    counts.fill(0);
    let max = 0;
    for (let s = 0; s < n; s++) {
      const l = lengths[s]!;
      if (l > 25) throw new Error('deflate code longer than 25 bits');
      counts[l]!++;
      if (l > max) max = l;
    }
    counts[0] = 0;
    let left = 1;
    for (let l = 1; l <= max; l++) {
      left = left * 2 - counts[l]!;
      if (left < 0) throw new Error('over-subscribed deflate code');
    }
    // Symbols sorted by code (length, then symbol), and the first code of every length.
    const offs = new Uint32Array(27);
    for (let l = 1; l <= 25; l++) offs[l + 1] = offs[l]! + counts[l]!;
    if (this.symbols.length < n) this.symbols = new Uint16Array(n);
    const sorted = this.symbols;
    for (let s = 0; s < n; s++) {
      const l = lengths[s]!;
      if (l) sorted[offs[l]!++] = s;
    }
    const bits = Math.min(max, MAX_TABLE_BITS);
    this.bits = bits;
    this.maxLength = max;
    const size = 1 << bits;
    if (this.table.length < size) this.table = new Int32Array(size);
    const table = this.table;
    table.fill(0, 0, size);
    let code = 0;
    let k = 0;
    for (let l = 1; l <= bits; l++) {
      for (let c = counts[l]!; c > 0; c--) {
        const entry = (l << 16) | sorted[k++]!;
        const step = 1 << l;
        for (let r = reverseBits(code, l); r < size; r += step) table[r] = entry;
        code++;
      }
      code <<= 1;
    }
    return this;
  }

  /** Decodes one symbol; throws for a pattern that matches no code. */
  decode(br: BitReader): number {
    br.need(this.bits);
    const e = this.table[br.acc & ((1 << this.bits) - 1)]!;
    if (e !== 0) {
      const l = e >>> 16;
      br.acc >>>= l;
      br.count -= l;
      return e & 0xffff;
    }
    if (this.maxLength <= this.bits) throw new Error('invalid deflate code');
    return this.decodeSlow(br);
  }

  /** Walks the lengths one by one, reading code bits most-significant first. */
  private decodeSlow(br: BitReader): number {
    let code = 0;
    let first = 0;
    let index = 0;
    for (let l = 1; l <= this.maxLength; l++) {
      code |= br.bits(1);
      const count = this.counts[l]!;
      if (code - first < count) return this.symbols[index + code - first]!;
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw new Error('invalid deflate code');
  }
}
