// Read cursors and growable write buffers over byte arrays. All multi-byte
// values are little-endian unless the name says BE.

const END_OF_STREAM = 'Read past the end of the stream';
const TOO_LONG = 'Longer than the stream';

/** Shared part of every reader: a scratch area for float decoding and skipping. */
export abstract class ByteReaderBase {
  /** Eight bytes used to reinterpret integer bits as floats. */
  protected readonly scratch = new DataView(new ArrayBuffer(8));
  abstract pos: number;
  abstract readonly end: number;
  abstract readonly bytes: Uint8Array;

  /** Moves the cursor forward by n bytes. */
  skip(n: number): void {
    if (typeof n !== 'number' || !Number.isInteger(n) || n < 0 || n > this.end - this.pos) {
      throw new Error(TOO_LONG);
    }
    this.pos += n;
  }

  /** Skips bytes up to and including the space character (32). */
  skipWhitespace(): void {
    const b = this.bytes;
    while (this.pos < this.end && b[this.pos]! <= 32) this.pos++;
  }
}

/** A cursor over part of a byte array. The array is shared, never copied. */
export class ByteReader extends ByteReaderBase {
  readonly bytes: Uint8Array;
  readonly start: number;
  pos: number;
  readonly end: number;

  constructor(bytes: Uint8Array, offset = 0, length?: number) {
    super();
    this.bytes = bytes;
    const start = Math.max(0, Math.min(offset, bytes.length));
    this.start = start;
    this.pos = start;
    const len = length === undefined ? bytes.length - start : Math.max(0, length);
    this.end = Math.min(bytes.length, start + len);
  }

  /** Returns to the start offset. */
  reset(): this {
    this.pos = this.start;
    return this;
  }

  atEnd(): boolean {
    return this.pos >= this.end;
  }

  /** Bytes left between the cursor and the end. */
  get remaining(): number {
    return this.end - this.pos;
  }

  /** Eight little-endian bytes as a double; used by readF64. */
  readDouble(): number {
    if (this.end - this.pos < 8) throw new Error(END_OF_STREAM);
    for (let i = 0; i < 8; i++) this.scratch.setUint8(i, this.bytes[this.pos + i]!);
    this.pos += 8;
    return this.scratch.getFloat64(0, true);
  }

  /** Four bits-as-u32 reinterpreted as an IEEE single. */
  floatOfBits(bits: number): number {
    this.scratch.setUint32(0, bits, true);
    return this.scratch.getFloat32(0, true);
  }
}

export function makeByteReader(bytes: Uint8Array, offset = 0, length?: number): ByteReader {
  return new ByteReader(bytes, offset, length);
}

export function byteReaderFromText(text: string): ByteReader {
  return new ByteReader(new TextEncoder().encode(text));
}

export function readU8(r: ByteReader): number {
  if (r.pos >= r.end) throw new Error(END_OF_STREAM);
  return r.bytes[r.pos++]!;
}

export function peekU8(r: ByteReader): number | undefined {
  return r.pos < r.end ? r.bytes[r.pos] : undefined;
}

export function readU16(r: ByteReader): number {
  if (r.end - r.pos < 2) throw new Error(END_OF_STREAM);
  const b = r.bytes;
  const p = r.pos;
  r.pos = p + 2;
  return b[p]! | (b[p + 1]! << 8);
}

export function readU32(r: ByteReader): number {
  if (r.end - r.pos < 4) throw new Error(END_OF_STREAM);
  const b = r.bytes;
  const p = r.pos;
  r.pos = p + 4;
  return (b[p]! | (b[p + 1]! << 8) | (b[p + 2]! << 16) | (b[p + 3]! << 24)) >>> 0;
}

export function readU32BE(r: ByteReader): number {
  if (r.end - r.pos < 4) throw new Error(END_OF_STREAM);
  const b = r.bytes;
  const p = r.pos;
  r.pos = p + 4;
  return ((b[p]! << 24) | (b[p + 1]! << 16) | (b[p + 2]! << 8) | b[p + 3]!) >>> 0;
}

export function readF32(r: ByteReader): number {
  return r.floatOfBits(readU32(r));
}

export function readF64(r: ByteReader): number {
  return r.readDouble();
}

/** Two u32 values, low first. Values beyond the exact integer range of a double are refused. */
export function readU64(r: ByteReader): number {
  const low = readU32(r);
  const high = readU32(r);
  const value = high * 4294967296 + low;
  if (!Number.isSafeInteger(value)) throw new Error('ZIP64 value too large');
  return value;
}

/** Bytes up to a NUL (consumed) or the end, each byte one Latin-1 character. */
export function readCString(r: ByteReader): string {
  const b = r.bytes;
  let s = '';
  while (r.pos < r.end) {
    const c = b[r.pos++]!;
    if (c === 0) break;
    s += String.fromCharCode(c);
  }
  return s;
}

/** Reads n bytes as Latin-1; characters from the first NUL on are dropped unless keepAfterNul. */
export function readFixedString(r: ByteReader, n: number, keepAfterNul = false): string {
  if (!Number.isInteger(n) || n < 0 || n > r.end - r.pos) throw new Error(END_OF_STREAM);
  const b = r.bytes;
  let s = '';
  let stop = false;
  for (let i = 0; i < n; i++) {
    const c = b[r.pos + i]!;
    if (c === 0 && !keepAfterNul) stop = true;
    if (!stop) s += String.fromCharCode(c);
  }
  r.pos += n;
  return s;
}

/** Bytes up to CR or LF; a CR LF or LF CR pair counts as one break. */
export function readLine(r: ByteReader): string {
  const b = r.bytes;
  let s = '';
  while (r.pos < r.end) {
    const c = b[r.pos++]!;
    if (c === 13 || c === 10) {
      if (r.pos < r.end) {
        const d = b[r.pos]!;
        if ((d === 13 || d === 10) && d !== c) r.pos++;
      }
      return s;
    }
    s += String.fromCharCode(c);
  }
  return s;
}

/** A reader over the next n bytes; the parent moves past them. */
export function subReader(r: ByteReader, n: number): ByteReader {
  const start = r.pos;
  r.skip(n);
  return new ByteReader(r.bytes, start, n);
}

/** A growable output buffer. */
export class ByteWriter {
  buf: Uint8Array;
  pos = 0;

  constructor(capacity = 1024) {
    this.buf = new Uint8Array(Math.max(0, capacity));
  }

  /** Makes room for n more bytes: capacity doubles (from at least 1) until it fits. */
  ensure(n: number): void {
    const need = this.pos + n;
    if (need <= this.buf.length) return;
    let cap = Math.max(1, 2 * this.buf.length);
    while (cap < need) cap *= 2;
    const next = new Uint8Array(cap);
    next.set(this.buf.subarray(0, this.pos));
    this.buf = next;
  }

  get length(): number {
    return this.pos;
  }

  /** Appends what another writer has written. */
  bytes(other: ByteWriter): void {
    writeBytes(this, other.buf.subarray(0, other.pos));
  }
}

export function writeU8(w: ByteWriter, v: number): void {
  w.ensure(1);
  w.buf[w.pos++] = v & 0xff;
}

export function writeU16(w: ByteWriter, v: number): void {
  w.ensure(2);
  const b = w.buf;
  b[w.pos++] = v & 0xff;
  b[w.pos++] = (v >>> 8) & 0xff;
}

export function writeU32(w: ByteWriter, v: number): void {
  w.ensure(4);
  const b = w.buf;
  b[w.pos++] = v & 0xff;
  b[w.pos++] = (v >>> 8) & 0xff;
  b[w.pos++] = (v >>> 16) & 0xff;
  b[w.pos++] = (v >>> 24) & 0xff;
}

export function writeU32BE(w: ByteWriter, v: number): void {
  w.ensure(4);
  const b = w.buf;
  b[w.pos++] = (v >>> 24) & 0xff;
  b[w.pos++] = (v >>> 16) & 0xff;
  b[w.pos++] = (v >>> 8) & 0xff;
  b[w.pos++] = v & 0xff;
}

/** Low u32, then floor(value / 2^32). */
export function writeU64(w: ByteWriter, v: number): void {
  writeU32(w, v >>> 0);
  writeU32(w, Math.floor(v / 4294967296) >>> 0);
}

/** The low byte of each UTF-16 unit. */
export function writeLatin1(w: ByteWriter, text: string): void {
  w.ensure(text.length);
  const b = w.buf;
  for (let i = 0; i < text.length; i++) b[w.pos++] = text.charCodeAt(i) & 0xff;
}

export function writeBytes(w: ByteWriter, bytes: Uint8Array): void {
  w.ensure(bytes.length);
  w.buf.set(bytes, w.pos);
  w.pos += bytes.length;
}

export function writeCrLf(w: ByteWriter): void {
  writeU8(w, 13);
  writeU8(w, 10);
}

/** A copy of what was written. */
export function writtenBytes(w: ByteWriter): Uint8Array {
  return w.buf.slice(0, w.pos);
}
