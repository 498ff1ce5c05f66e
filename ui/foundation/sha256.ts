// SHA-256 (FIPS 180-4).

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

const K = new Int32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

const INIT = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];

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
  private readonly w = new Int32Array(64);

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
    this.bitsHigh = (this.bitsHigh + Math.floor(bits / 4294967296) + (low >= 4294967296 ? 1 : 0)) >>> 0;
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
    const w = this.w;
    const s = this.state;
    let h0 = s[0]!, h1 = s[1]!, h2 = s[2]!, h3 = s[3]!, h4 = s[4]!, h5 = s[5]!, h6 = s[6]!, h7 = s[7]!;
    for (let off = from; off < to; off += 64) {
      for (let t = 0; t < 16; t++) {
        const j = off + t * 4;
        w[t] = (p[j]! << 24) | (p[j + 1]! << 16) | (p[j + 2]! << 8) | p[j + 3]!;
      }
      for (let t = 16; t < 64; t++) {
        const x = w[t - 15]!;
        const y = w[t - 2]!;
        const s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
        const s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
        w[t] = (w[t - 16]! + s0 + w[t - 7]! + s1) | 0;
      }
      let a = h0, b = h1, c = h2, d = h3, e = h4, f = h5, g = h6, h = h7;
      for (let t = 0; t < 64; t++) {
        const S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
        const ch = (e & f) ^ (~e & g);
        const t1 = (h + S1 + ch + K[t]! + w[t]!) | 0;
        const S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
        const maj = (a & b) ^ (a & c) ^ (b & c);
        const t2 = (S0 + maj) | 0;
        h = g;
        g = f;
        f = e;
        e = (d + t1) | 0;
        d = c;
        c = b;
        b = a;
        a = (t1 + t2) | 0;
      }
      h0 = (h0 + a) | 0;
      h1 = (h1 + b) | 0;
      h2 = (h2 + c) | 0;
      h3 = (h3 + d) | 0;
      h4 = (h4 + e) | 0;
      h5 = (h5 + f) | 0;
      h6 = (h6 + g) | 0;
      h7 = (h7 + h) | 0;
    }
    s[0] = h0; s[1] = h1; s[2] = h2; s[3] = h3; s[4] = h4; s[5] = h5; s[6] = h6; s[7] = h7;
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
