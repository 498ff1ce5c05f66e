// Decoder for raw deflate streams.

import { ByteReader } from './bytes';
import { BitReader, HuffmanDecoder } from './huffman';

export const LENGTH_BASE = new Uint16Array([
  3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131,
  163, 195, 227, 258,
]);
export const LENGTH_EXTRA = new Uint8Array([
  0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
]);
export const DIST_BASE = new Uint16Array([
  1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
  3073, 4097, 6145, 8193, 12289, 16385, 24577,
]);
export const DIST_EXTRA = new Uint8Array([
  0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,
]);

/** Order in which the code-length code lengths are sent. */
export const CODE_LENGTH_ORDER = new Uint8Array([
  16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15,
]);

export function fixedLiteralLengths(): Uint8Array {
  const l = new Uint8Array(288);
  l.fill(8, 0, 144);
  l.fill(9, 144, 256);
  l.fill(7, 256, 280);
  l.fill(8, 280, 288);
  return l;
}

let fixedCodes: { lit: HuffmanDecoder; dist: HuffmanDecoder } | undefined;
function getFixedCodes(): { lit: HuffmanDecoder; dist: HuffmanDecoder } {
  if (!fixedCodes) {
    fixedCodes = {
      lit: new HuffmanDecoder(fixedLiteralLengths(), 288, new Int32Array(1 << 9)),
      dist: new HuffmanDecoder(new Uint8Array(32).fill(5), 32, new Int32Array(1 << 5)),
    };
  }
  return fixedCodes;
}

const DICT_WINDOW = 32768;

export interface InflateOptions {
  /** The size the caller expects; the output is never allowed to grow beyond it. */
  expectedSize?: number;
  /** Upper bound of the output size when the exact size is not known. */
  maxSize?: number;
  /** Preset dictionary; its last 32 KiB are history for the first matches. */
  dictionary?: Uint8Array;
}

/** Message of the error raised when the output would pass its allowed size. */
export function outputLimitMessage(limit: number): string {
  return `inflated data exceed the expected ${limit} bytes`;
}

function clampInt(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(hi, Math.floor(v)));
}

/** Decodes one deflate stream from a reader and leaves the reader just behind it. */
export class Inflater {
  private readonly reader: ByteReader;
  private readonly br: BitReader;
  private out: Uint8Array;
  private op: number;
  private readonly dictLen: number;
  /** Largest allowed buffer length (dictionary included). */
  private readonly limit: number;
  private readonly maxOut: number;
  private readonly lit = new HuffmanDecoder();
  private readonly dist = new HuffmanDecoder();
  private readonly clCode = new HuffmanDecoder(undefined, undefined, new Int32Array(1 << 7));
  private readonly lengths = new Uint8Array(320);

  constructor(reader: ByteReader, options: InflateOptions = {}) {
    this.reader = reader;
    this.br = new BitReader(reader);
    const remaining = reader.end - reader.pos;
    let maxOut = Infinity;
    if (options.expectedSize !== undefined && options.expectedSize >= 0)
      maxOut = options.expectedSize;
    if (options.maxSize !== undefined && options.maxSize >= 0)
      maxOut = Math.min(maxOut, options.maxSize);
    this.maxOut = maxOut;
    let cap =
      options.expectedSize !== undefined
        ? clampInt(options.expectedSize, 1024, 67108864)
        : clampInt(remaining * 4, 1024, 1048576);
    if (cap > maxOut) cap = maxOut;
    const dict = options.dictionary;
    const dictPart = dict ? dict.subarray(Math.max(0, dict.length - DICT_WINDOW)) : undefined;
    this.dictLen = dictPart ? dictPart.length : 0;
    this.limit = this.dictLen + maxOut;
    this.out = new Uint8Array(this.dictLen + cap);
    if (dictPart) this.out.set(dictPart);
    this.op = this.dictLen;
  }

  /** Grows the output so that `need` bytes fit, within the allowed size. */
  private grow(need: number): Uint8Array {
    if (need > this.limit) throw new Error(outputLimitMessage(this.maxOut));
    let cap = Math.max(this.out.length * 2, 1024);
    while (cap < need) cap *= 2;
    if (cap > this.limit) cap = this.limit;
    const next = new Uint8Array(cap);
    next.set(this.out.subarray(0, this.op));
    this.out = next;
    return next;
  }

  decode(): Uint8Array {
    const br = this.br;
    for (;;) {
      const final = br.bits(1);
      const type = br.bits(2);
      if (type === 0) this.storedBlock();
      else if (type === 1) {
        const f = getFixedCodes();
        this.codesBlock(f.lit, f.dist);
      } else if (type === 2) {
        this.dynamicBlock();
        this.codesBlock(this.lit, this.dist);
      } else throw new Error('reserved deflate block type');
      if (br.overrun) throw new Error('truncated deflate stream');
      if (final) break;
    }
    // Whole bytes still in the accumulator go back to the reader.
    this.reader.pos = Math.min(this.reader.end, br.ip - (br.count >> 3));
    const out = this.out;
    if (this.dictLen === 0 && this.op === out.length) return out;
    return out.slice(this.dictLen, this.op);
  }

  private storedBlock(): void {
    const br = this.br;
    br.alignToByte();
    if (br.ip + 4 > br.end) throw new Error('truncated deflate stream');
    const s = br.src;
    const len = s[br.ip]! | (s[br.ip + 1]! << 8);
    const nlen = s[br.ip + 2]! | (s[br.ip + 3]! << 8);
    br.ip += 4;
    if (nlen !== (len ^ 0xffff)) throw new Error('stored block length check failed');
    if (br.ip + len > br.end) throw new Error('truncated deflate stream');
    let out = this.out;
    if (this.op + len > out.length) out = this.grow(this.op + len);
    out.set(s.subarray(br.ip, br.ip + len), this.op);
    this.op += len;
    br.ip += len;
  }

  private checkCodeEnd(): void {
    if (this.br.overrun) throw new Error('deflate stream ends inside a code');
  }

  private dynamicBlock(): void {
    const br = this.br;
    const hlit = 257 + br.bits(5);
    if (hlit > 286) throw new Error('too many literal/length codes');
    const hdist = 1 + br.bits(5);
    const hclen = 4 + br.bits(4);
    const cl = new Uint8Array(19);
    for (let i = 0; i < hclen; i++) cl[CODE_LENGTH_ORDER[i]!] = br.bits(3);
    const clCode = this.clCode.build(cl, 19);
    const total = hlit + hdist;
    const lengths = this.lengths;
    lengths.fill(0);
    let i = 0;
    while (i < total) {
      const sym = clCode.decode(br);
      this.checkCodeEnd();
      if (sym < 16) {
        lengths[i++] = sym;
        continue;
      }
      let value = 0;
      let repeat: number;
      if (sym === 16) {
        if (i === 0) throw new Error('no previous code length to repeat');
        value = lengths[i - 1]!;
        repeat = 3 + br.bits(2);
      } else if (sym === 17) {
        repeat = 3 + br.bits(3);
      } else {
        repeat = 11 + br.bits(7);
      }
      if (i + repeat > total) throw new Error('code length repeat runs past the end of the tree');
      lengths.fill(value, i, i + repeat);
      i += repeat;
    }
    if (br.overrun) throw new Error('truncated deflate stream');
    this.lit.build(lengths.subarray(0, hlit), hlit);
    this.dist.build(lengths.subarray(hlit, total), hdist);
  }

  /** Decodes the symbols of one compressed block up to its end code. */
  private codesBlock(litCode: HuffmanDecoder, distCode: HuffmanDecoder): void {
    const br = this.br;
    // Bits the accumulator holds are the input's own bits from this position on.
    let pos = br.ip * 8 - br.count;
    this.blockDone = false;
    try {
      if (litCode.maxLength <= litCode.bits && distCode.maxLength <= distCode.bits) {
        pos = this.fastSymbols(
          litCode.table,
          (1 << litCode.bits) - 1,
          distCode.table,
          (1 << distCode.bits) - 1,
          pos,
        );
      }
      if (!this.blockDone) pos = this.carefulSymbols(litCode, distCode, pos);
    } finally {
      this.restoreBits(pos);
    }
  }

  private blockDone = false;

  /** Back to the accumulator form: the rest of the current byte is buffered. */
  private restoreBits(pos: number): void {
    const br = this.br;
    const byte = pos >> 3;
    const used = pos & 7;
    br.ip = byte;
    br.acc = 0;
    br.count = 0;
    if (used) {
      br.acc = (byte < br.end ? br.src[byte]! : 0) >> used;
      br.count = 8 - used;
      br.ip = byte + 1;
    }
  }

  /**
   * The hot loop, far enough from the end of the input for two four-byte reads
   * per symbol: (x >> s) for s < 8 keeps 25 valid low bits, enough for a code
   * plus its extra bits. Anything unusual leaves to the careful loop, which
   * decodes the symbol again and reports errors.
   */
  private fastSymbols(
    lt: Int32Array,
    lmask: number,
    dt: Int32Array,
    dmask: number,
    start: number,
  ): number {
    const src = this.br.src;
    const fastEnd = this.br.end - 8;
    const lenBase = LENGTH_BASE;
    const lenExtra = LENGTH_EXTRA;
    const distBase = DIST_BASE;
    const distExtra = DIST_EXTRA;
    let pos = start;
    let out = this.out;
    let op = this.op;
    let cap = out.length;
    while (pos >> 3 < fastEnd) {
      let o = pos >> 3;
      let v =
        (src[o]! | (src[o + 1]! << 8) | (src[o + 2]! << 16) | (src[o + 3]! << 24)) >> (pos & 7);
      let e = lt[v & lmask]!;
      if (e === 0) break;
      let l = e >>> 16;
      const sym = e & 0xffff;
      if (sym < 256) {
        if (op >= cap) break;
        pos += l;
        out[op++] = sym;
        continue;
      }
      if (sym === 256) {
        pos += l;
        this.blockDone = true;
        break;
      }
      const li = sym - 257;
      if (li >= 29) break;
      let eb = lenExtra[li]!;
      const len = lenBase[li]! + ((v >> l) & ((1 << eb) - 1));
      const p2 = pos + l + eb;
      o = p2 >> 3;
      v = (src[o]! | (src[o + 1]! << 8) | (src[o + 2]! << 16) | (src[o + 3]! << 24)) >> (p2 & 7);
      e = dt[v & dmask]!;
      if (e === 0) break;
      l = e >>> 16;
      const dsym = e & 0xffff;
      if (dsym >= 30) break;
      eb = distExtra[dsym]!;
      if (l + eb > 25) break;
      const dist = distBase[dsym]! + ((v >> l) & ((1 << eb) - 1));
      const stop = op + len;
      if (dist > op || stop > cap) break;
      pos = p2 + l + eb;
      if (dist >= len && len > 64) {
        out.copyWithin(op, op - dist, op - dist + len);
      } else if (dist >= 4 && stop + 3 < cap) {
        // Four at a time; the bytes written past the match are rewritten later.
        for (let to = op; to < stop; to += 4) {
          out[to] = out[to - dist]!;
          out[to + 1] = out[to + 1 - dist]!;
          out[to + 2] = out[to + 2 - dist]!;
          out[to + 3] = out[to + 3 - dist]!;
        }
      } else {
        for (let to = op; to < stop; to++) out[to] = out[to - dist]!;
      }
      op = stop;
    }
    this.op = op;
    return pos;
  }

  /** Symbol by symbol with every check: the end of the input, output growth and errors. */
  private carefulSymbols(litCode: HuffmanDecoder, distCode: HuffmanDecoder, start: number): number {
    const br = this.br;
    const src = br.src;
    const end = br.end;
    const totalBits = end * 8;
    let pos = start;
    let out = this.out;
    let op = this.op;
    let cap = out.length;
    const lt = litCode.table;
    const lmask = (1 << litCode.bits) - 1;
    const dt = distCode.table;
    const dmask = (1 << distCode.bits) - 1;
    const litSlow = litCode.maxLength > litCode.bits;
    const distSlow = distCode.maxLength > distCode.bits;
    // Three bytes from the bit position on; bytes past the end read as zero.
    const peek = (p: number): number => {
      const o = p >> 3;
      return (
        ((o < end ? src[o]! : 0) |
          (o + 1 < end ? src[o + 1]! << 8 : 0) |
          (o + 2 < end ? src[o + 2]! << 16 : 0)) >>
        (p & 7)
      );
    };
    const slowDecode = (code: HuffmanDecoder, p: number): [number, number] => {
      br.ip = p >> 3;
      br.acc = 0;
      br.count = 0;
      const skip = p & 7;
      if (skip) br.bits(skip);
      const sym = code.decode(br);
      return [sym, br.ip * 8 - br.count];
    };
    try {
      for (;;) {
        // No bit left before a code: the data stop between two codes.
        if (pos >= totalBits) throw new Error('truncated deflate stream');
        let e = lt[peek(pos) & lmask]!;
        let sym: number;
        if (e !== 0) {
          pos += e >>> 16;
          sym = e & 0xffff;
        } else {
          if (!litSlow)
            throw new Error(
              pos + 1 > totalBits ? 'deflate stream ends inside a code' : 'invalid deflate code',
            );
          [sym, pos] = slowDecode(litCode, pos);
        }
        if (pos > totalBits) throw new Error('deflate stream ends inside a code');
        if (sym < 256) {
          if (op >= cap) {
            this.op = op;
            out = this.grow(op + 1);
            cap = out.length;
          }
          out[op++] = sym;
        } else {
          if (sym === 256) break;
          const li = sym - 257;
          if (li >= 29) throw new Error('invalid length code ' + sym);
          let len = LENGTH_BASE[li]!;
          let eb = LENGTH_EXTRA[li]!;
          if (eb) {
            len += peek(pos) & ((1 << eb) - 1);
            pos += eb;
          }
          if (pos >= totalBits) {
            throw new Error(
              pos > totalBits ? 'deflate stream ends inside a code' : 'truncated deflate stream',
            );
          }
          e = dt[peek(pos) & dmask]!;
          let dsym: number;
          if (e !== 0) {
            pos += e >>> 16;
            dsym = e & 0xffff;
          } else {
            if (!distSlow)
              throw new Error(
                pos + 1 > totalBits ? 'deflate stream ends inside a code' : 'invalid deflate code',
              );
            [dsym, pos] = slowDecode(distCode, pos);
          }
          if (pos > totalBits) throw new Error('deflate stream ends inside a code');
          if (dsym >= 30) throw new Error('invalid distance code ' + dsym);
          let dist = DIST_BASE[dsym]!;
          eb = DIST_EXTRA[dsym]!;
          if (eb) {
            dist += peek(pos) & ((1 << eb) - 1);
            pos += eb;
            if (pos > totalBits) throw new Error('deflate stream ends inside a code');
          }
          if (dist > op) throw new Error('match reaches before the start of the output');
          if (op + len > cap) {
            this.op = op;
            out = this.grow(op + len);
            cap = out.length;
          }
          const stop = op + len;
          for (let to = op; to < stop; to++) out[to] = out[to - dist]!;
          op = stop;
        }
        // Far from the end again (after output growth): back to the fast loop.
        if (pos >> 3 < end - 8 && !litSlow && !distSlow) {
          this.op = op;
          pos = this.fastSymbols(lt, lmask, dt, dmask, pos);
          out = this.out;
          op = this.op;
          cap = out.length;
          if (this.blockDone) return pos;
        }
      }
    } finally {
      this.op = op;
    }
    return pos;
  }
}

/** Inflates raw deflate data. See `InflateOptions` for the size bound. */
export function inflateRaw(
  bytes: Uint8Array | ByteReader,
  expectedSize?: number,
  dictionary?: Uint8Array,
  options: { maxSize?: number } = {},
): Uint8Array {
  const reader = bytes instanceof ByteReader ? bytes : new ByteReader(bytes);
  const opts: InflateOptions = { maxSize: options.maxSize };
  if (expectedSize !== undefined) opts.expectedSize = expectedSize;
  if (dictionary !== undefined) opts.dictionary = dictionary;
  return new Inflater(reader, opts).decode();
}
