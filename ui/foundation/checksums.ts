// CRC-32 (reflected polynomial 0xEDB88320) and Adler-32.

const tableCache = new Map<number, Int32Array[]>();

/** Eight 256-entry tables: the plain byte table and its slicing-by-8 extensions. */
function crcTables(poly: number): Int32Array[] {
  let tables = tableCache.get(poly);
  if (tables) return tables;
  const t0 = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? poly ^ (c >>> 1) : c >>> 1;
    t0[n] = c;
  }
  tables = [t0];
  for (let k = 1; k < 8; k++) {
    const prev = tables[k - 1]!;
    const t = new Int32Array(256);
    for (let n = 0; n < 256; n++) t[n] = (prev[n]! >>> 8) ^ t0[prev[n]! & 0xff]!;
    tables.push(t);
  }
  tableCache.set(poly, tables);
  return tables;
}

/** Running CRC-32. */
export class Crc32 {
  private crc = -1;
  private readonly tables: Int32Array[];

  constructor(poly = 0xedb88320) {
    this.tables = crcTables(poly);
  }

  update(bytes: Uint8Array, offset = 0, length = bytes.length - offset): this {
    const [t0, t1, t2, t3, t4, t5, t6, t7] = this.tables as [
      Int32Array,
      Int32Array,
      Int32Array,
      Int32Array,
      Int32Array,
      Int32Array,
      Int32Array,
      Int32Array,
    ];
    let c = this.crc;
    let i = offset;
    const end = offset + length;
    for (; i + 8 <= end; i += 8) {
      const a =
        c ^ (bytes[i]! | (bytes[i + 1]! << 8) | (bytes[i + 2]! << 16) | (bytes[i + 3]! << 24));
      c =
        t7[a & 0xff]! ^
        t6[(a >>> 8) & 0xff]! ^
        t5[(a >>> 16) & 0xff]! ^
        t4[a >>> 24]! ^
        t3[bytes[i + 4]!]! ^
        t2[bytes[i + 5]!]! ^
        t1[bytes[i + 6]!]! ^
        t0[bytes[i + 7]!]!;
    }
    for (; i < end; i++) c = t0[(c ^ bytes[i]!) & 0xff]! ^ (c >>> 8);
    this.crc = c;
    return this;
  }

  get value(): number {
    return (this.crc ^ -1) >>> 0;
  }

  reset(): void {
    this.crc = -1;
  }
}

export function crc32(bytes: Uint8Array): number {
  return new Crc32().update(bytes).value;
}

/**
 * Running Adler-32. The sums are reduced after every run of at most 3,800 bytes: over such a run
 * they stay below 2^31 even for bytes of 255, so the engine adds them as small integers.
 */
export class Adler32 {
  private a = 1;
  private b = 0;

  update(bytes: Uint8Array, offset = 0, length = bytes.length - offset): this {
    let a = this.a;
    let b = this.b;
    let i = offset;
    const end = offset + length;
    while (i < end) {
      const stop = Math.min(end, i + 3800);
      for (const eight = stop - 7; i < eight; i += 8) {
        a += bytes[i]!;
        b += a;
        a += bytes[i + 1]!;
        b += a;
        a += bytes[i + 2]!;
        b += a;
        a += bytes[i + 3]!;
        b += a;
        a += bytes[i + 4]!;
        b += a;
        a += bytes[i + 5]!;
        b += a;
        a += bytes[i + 6]!;
        b += a;
        a += bytes[i + 7]!;
        b += a;
      }
      for (; i < stop; i++) {
        a += bytes[i]!;
        b += a;
      }
      a %= 65521;
      b %= 65521;
    }
    this.a = a;
    this.b = b;
    return this;
  }

  get value(): number {
    return ((this.b << 16) | this.a) >>> 0;
  }

  reset(): void {
    this.a = 1;
    this.b = 0;
  }
}

export function adler32(bytes: Uint8Array): number {
  return new Adler32().update(bytes).value;
}
