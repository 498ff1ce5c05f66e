// SHA-256 (FIPS 180-4). The compression rounds are generated: see sha256-rounds.ts.

import { compressBlock } from './sha256-rounds';

/** Common shape of the hashers. */
export abstract class HasherBase {
  abstract readonly name: string;
  abstract readonly digestSize: number;
  abstract readonly blockSize: number;
  protected finished = false;

  abstract update(bytes: Uint8Array, offset?: number, length?: number): this;
  abstract digest(): Uint8Array;
  abstract reset(): this;

  protected checkNotFinished(): void {
    if (this.finished) throw new Error(`${this.name}: cannot update after digest()`);
  }
}

const INIT = [
  0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
];

export class Sha256 extends HasherBase {
  readonly name = 'sha256';
  readonly digestSize = 32;
  readonly blockSize = 64;
  private readonly state = new Int32Array(8);
  private readonly block = new Uint8Array(64);
  private fill = 0;
  /** Message length in bits as two 32-bit halves. */
  private bitsLow = 0;
  private bitsHigh = 0;

  constructor() {
    super();
    this.reset();
  }

  reset(): this {
    this.state.set(INIT);
    this.fill = 0;
    this.bitsLow = 0;
    this.bitsHigh = 0;
    this.finished = false;
    return this;
  }

  update(bytes: Uint8Array, offset = 0, length = bytes.length - offset): this {
    this.checkNotFinished();
    const bits = length * 8;
    const low = this.bitsLow + (bits % 4294967296);
    this.bitsLow = low >>> 0;
    this.bitsHigh =
      (this.bitsHigh + Math.floor(bits / 4294967296) + (low >= 4294967296 ? 1 : 0)) >>> 0;
    let i = offset;
    const end = offset + length;
    if (this.fill > 0) {
      const take = Math.min(64 - this.fill, end - i);
      this.block.set(bytes.subarray(i, i + take), this.fill);
      this.fill += take;
      i += take;
      if (this.fill < 64) return this;
      this.compress(this.block, 0, 64);
      this.fill = 0;
    }
    const whole = i + ((end - i) & ~63);
    if (whole > i) this.compress(bytes, i, whole);
    i = whole;
    if (i < end) {
      this.block.set(bytes.subarray(i, end), 0);
      this.fill = end - i;
    }
    return this;
  }

  digest(): Uint8Array {
    this.checkNotFinished();
    const block = this.block;
    let fill = this.fill;
    block[fill++] = 0x80;
    if (fill > 56) {
      block.fill(0, fill, 64);
      this.compress(block, 0, 64);
      fill = 0;
    }
    block.fill(0, fill, 56);
    const hi = this.bitsHigh;
    const lo = this.bitsLow;
    block[56] = hi >>> 24;
    block[57] = hi >>> 16;
    block[58] = hi >>> 8;
    block[59] = hi;
    block[60] = lo >>> 24;
    block[61] = lo >>> 16;
    block[62] = lo >>> 8;
    block[63] = lo;
    this.compress(block, 0, 64);
    this.finished = true;
    const out = new Uint8Array(32);
    for (let k = 0; k < 8; k++) {
      const v = this.state[k]!;
      out[k * 4] = v >>> 24;
      out[k * 4 + 1] = v >>> 16;
      out[k * 4 + 2] = v >>> 8;
      out[k * 4 + 3] = v;
    }
    return out;
  }

  /** Runs the compression function over the 64-byte blocks in [from, to). */
  private compress(p: Uint8Array, from: number, to: number): void {
    const dv = new DataView(p.buffer, p.byteOffset, p.byteLength);
    const s = this.state;
    for (let off = from; off < to; off += 64) compressBlock(s, dv, off);
  }
}

/** The digest as lower-case hexadecimal, two digits a byte. */
export function hexDigest(hasher: HasherBase): string {
  const d = hasher.digest();
  let s = '';
  for (let i = 0; i < d.length; i++) s += (d[i]! < 16 ? '0' : '') + d[i]!.toString(16);
  return s;
}

/** SHA-256 of bytes or of a text's UTF-8 bytes, as lower-case hexadecimal. */
export function sha256Hex(data: Uint8Array | string): string {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
  return hexDigest(new Sha256().update(bytes));
}
