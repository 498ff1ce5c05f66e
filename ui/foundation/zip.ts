// ZIP archives with ZIP64 support: reading, adding entries and writing.

import {
  ByteReader,
  ByteWriter,
  readU16,
  readU32,
  readU64,
  writeBytes,
  writeU16,
  writeU32,
  writeU64,
  writtenBytes,
} from './bytes';
import { crc32 } from './checksums';
import { deflateRaw } from './deflate';
import { inflateRaw, outputLimitMessage } from './inflate';
import {
  hasPlatformDeflate,
  hasPlatformInflate,
  platformDeflateRaw,
  platformInflateRaw,
} from './platform-deflate';

const SIG_LOCAL = 0x04034b50;
const SIG_CENTRAL = 0x02014b50;
const SIG_EOCD = 0x06054b50;
const SIG_ZIP64_EOCD = 0x06064b50;
const SIG_ZIP64_LOCATOR = 0x07064b50;
const MAX32 = 0xffffffff;
const FLAG_UTF8 = 0x0800;
const FLAG_DESCRIPTOR = 0x0008;

export interface ZipEntry {
  name: string;
  uncompressedSize: number;
  compressedSize: number;
  /** 0 stored, 8 deflate. */
  method: number;
  crc32: number;
  flags: number;
  dosTime: number;
  dosDate: number;
  extra?: Uint8Array;
  comment?: Uint8Array;
  localHeaderOffset: number;
  localHeaderLength: number;
  dataOffset: number;
  fromArchive: boolean;
  /** Compressed data of an entry added after the archive was read; read entries have none. */
  data?: Uint8Array;
}

export interface ZipOptions {
  /** Always inflate with the built-in decoder, even where the platform has one. */
  forceBuiltinInflate?: boolean;
  /** Always deflate with the built-in encoder. */
  forceBuiltinDeflate?: boolean;
}

function decodeName(bytes: Uint8Array, utf8: boolean): string {
  if (utf8) return new TextDecoder('utf-8').decode(bytes);
  let s = '';
  for (let i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]!);
  return s;
}

export class ZipArchive {
  bytes: Uint8Array | undefined;
  entries: ZipEntry[] = [];
  byName = new Map<string, ZipEntry>();
  readonly options: ZipOptions;

  constructor(bytes?: Uint8Array, options: ZipOptions = {}) {
    this.options = options;
    if (bytes) this.open(bytes);
  }

  /** Reads the central directory of the archive bytes. */
  open(bytes: Uint8Array): void {
    const entries: ZipEntry[] = [];
    const byName = new Map<string, ZipEntry>();
    const r = new ByteReader(bytes);
    const len = bytes.length;
    let eocd = -1;
    for (let p = len - 22; p >= Math.max(0, len - 65557); p--) {
      if (bytes[p] === 0x50 && bytes[p + 1] === 0x4b && bytes[p + 2] === 5 && bytes[p + 3] === 6) {
        eocd = p;
        break;
      }
    }
    if (eocd < 0) throw new Error('ZIP EOCD not found');
    r.pos = eocd;
    if (readU32(r) !== SIG_EOCD) throw new Error('Bad EOCD signature');
    r.pos = eocd + 12;
    let cdSize = readU32(r);
    let cdOffset = readU32(r);
    const loc = eocd - 20;
    if (loc >= 0) {
      r.pos = loc;
      if (readU32(r) === SIG_ZIP64_LOCATOR) {
        r.pos = loc + 8;
        const z64 = readU64(r);
        if (z64 + 56 > len) throw new Error('ZIP64 EOCD outside the archive');
        r.pos = z64;
        if (readU32(r) !== SIG_ZIP64_EOCD) throw new Error('Bad ZIP64 EOCD signature');
        r.pos = z64 + 40;
        cdSize = readU64(r);
        cdOffset = readU64(r);
      }
    }
    const cdEnd = cdOffset + cdSize;
    r.pos = Math.min(cdOffset, len);
    while (r.pos < cdEnd) {
      if (readU32(r) !== SIG_CENTRAL) throw new Error('Bad CD signature');
      r.skip(4); // versions
      const flags = readU16(r);
      const method = readU16(r);
      const dosTime = readU16(r);
      const dosDate = readU16(r);
      const crc = readU32(r);
      let compressedSize = readU32(r);
      let uncompressedSize = readU32(r);
      const nameLen = readU16(r);
      const extraLen = readU16(r);
      const commentLen = readU16(r);
      r.skip(8); // disk, internal and external attributes
      let localHeaderOffset = readU32(r);
      const nameStart = r.pos;
      r.skip(nameLen);
      const name = decodeName(
        bytes.subarray(nameStart, nameStart + nameLen),
        (flags & FLAG_UTF8) !== 0,
      );
      const extraStart = r.pos;
      r.skip(extraLen);
      const extra = extraLen ? bytes.slice(extraStart, extraStart + extraLen) : undefined;
      const commentStart = r.pos;
      r.skip(commentLen);
      const comment = commentLen ? bytes.slice(commentStart, commentStart + commentLen) : undefined;
      if (extra) {
        const x = new ByteReader(extra);
        while (x.remaining >= 4) {
          const id = readU16(x);
          const size = readU16(x);
          const body = new ByteReader(extra, x.pos, Math.min(size, x.remaining));
          x.skip(Math.min(size, x.remaining));
          if (id !== 1) continue;
          if (uncompressedSize === MAX32 && body.remaining >= 8) uncompressedSize = readU64(body);
          if (compressedSize === MAX32 && body.remaining >= 8) compressedSize = readU64(body);
          if (localHeaderOffset === MAX32 && body.remaining >= 8) localHeaderOffset = readU64(body);
        }
      }
      let localHeaderLength = 0;
      let dataOffset = 0;
      try {
        const l = new ByteReader(bytes, localHeaderOffset);
        if (readU32(l) === SIG_LOCAL) {
          l.pos = localHeaderOffset + 26;
          const n = readU16(l);
          const e = readU16(l);
          localHeaderLength = 30 + n + e;
          dataOffset = localHeaderOffset + localHeaderLength;
        }
      } catch {
        // A missing local header only matters when the entry is read.
      }
      const entry: ZipEntry = {
        name,
        uncompressedSize,
        compressedSize,
        method,
        crc32: crc,
        flags,
        dosTime,
        dosDate,
        localHeaderOffset,
        localHeaderLength,
        dataOffset,
        fromArchive: true,
      };
      if (extra) entry.extra = extra;
      if (comment) entry.comment = comment;
      entries.push(entry);
      byName.set(name, entry);
    }
    this.bytes = bytes;
    this.entries = entries;
    this.byName = byName;
  }

  /** A copy of the entry's fields, or undefined. */
  info(name: string): ZipEntry | undefined {
    const e = this.byName.get(name);
    return e ? { ...e } : undefined;
  }

  /** The compressed data of an entry read through its local header. */
  private backedData(e: ZipEntry, missing: string): Uint8Array {
    const bytes = this.bytes;
    if (!bytes) throw new Error(missing);
    const r = new ByteReader(bytes, e.localHeaderOffset);
    if (e.localHeaderOffset + 30 > bytes.length || readU32(r) !== SIG_LOCAL)
      throw new Error('Bad local header');
    r.pos = e.localHeaderOffset + 26;
    const n = readU16(r);
    const x = readU16(r);
    r.skip(n + x);
    const start = r.pos;
    r.skip(e.compressedSize);
    return bytes.subarray(start, start + e.compressedSize);
  }

  /** The uncompressed bytes of an entry, checked against its size and CRC-32. */
  async readFile(name: string): Promise<Uint8Array> {
    const e = this.byName.get(name);
    if (!e) throw new Error('File not found: ' + name);
    const raw = e.data ?? this.backedData(e, 'Missing data backing');
    let out: Uint8Array;
    if (e.method === 0) {
      out = raw.slice();
    } else if (e.method === 8) {
      try {
        if (this.options.forceBuiltinInflate || !hasPlatformInflate()) {
          out = inflateRaw(raw, e.uncompressedSize);
        } else {
          out = await platformInflateRaw(raw, e.uncompressedSize);
        }
      } catch (err) {
        if (err instanceof Error && err.message === outputLimitMessage(e.uncompressedSize)) {
          throw new Error('Size mismatch');
        }
        throw err;
      }
    } else {
      throw new Error('Unsupported compression method: ' + e.method);
    }
    if (out.length !== e.uncompressedSize) throw new Error('Size mismatch');
    if (crc32(out) !== e.crc32) throw new Error('CRC mismatch');
    return out;
  }
}

/** Names of all entries that are not directories, in directory order. */
export function zipFileNames(archive: ZipArchive): string[] {
  return archive.entries.filter((e) => !e.name.endsWith('/')).map((e) => e.name);
}

function dosDateTime(now: Date): { time: number; date: number } {
  const time = (now.getHours() << 11) | (now.getMinutes() << 5) | Math.floor(now.getSeconds() / 2);
  const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  return { time, date };
}

async function compressForZip(bytes: Uint8Array, forceBuiltin: boolean): Promise<Uint8Array> {
  if (!forceBuiltin && hasPlatformDeflate()) {
    try {
      return await platformDeflateRaw(bytes);
    } catch {
      // Fall back to the built-in encoder.
    }
  }
  return deflateRaw(bytes);
}

/** Adds an entry; method "deflate" (the default) compresses, anything else stores. */
export async function addZipFile(
  archive: ZipArchive,
  name: string,
  bytes: Uint8Array,
  options: { method?: string } = {},
): Promise<void> {
  if (archive.byName.has(name)) throw new Error('File already exists: ' + name);
  const deflate = (options.method ?? 'deflate') === 'deflate';
  const data = deflate
    ? await compressForZip(bytes, archive.options.forceBuiltinDeflate === true)
    : bytes.slice();
  const { time, date } = dosDateTime(new Date());
  const entry: ZipEntry = {
    name,
    uncompressedSize: bytes.length,
    compressedSize: data.length,
    method: deflate ? 8 : 0,
    crc32: crc32(bytes),
    flags: FLAG_UTF8,
    dosTime: time,
    dosDate: date,
    localHeaderOffset: 0,
    localHeaderLength: 0,
    dataOffset: 0,
    fromArchive: false,
    data,
  };
  archive.entries.push(entry);
  archive.byName.set(name, entry);
}

/** The extra field without ZIP64 records (they are rebuilt on writing). */
function keptExtra(extra: Uint8Array | undefined): Uint8Array {
  if (!extra) return new Uint8Array(0);
  const w = new ByteWriter(extra.length);
  const r = new ByteReader(extra);
  while (r.remaining >= 4) {
    const start = r.pos;
    const id = readU16(r);
    const size = readU16(r);
    const n = Math.min(size, r.remaining);
    r.skip(n);
    if (id !== 1) writeBytes(w, extra.subarray(start, start + 4 + n));
  }
  return writtenBytes(w);
}

function zip64Extra(values: number[]): Uint8Array {
  if (values.length === 0) return new Uint8Array(0);
  const w = new ByteWriter(4 + 8 * values.length);
  writeU16(w, 1);
  writeU16(w, 8 * values.length);
  for (const v of values) writeU64(w, v);
  return writtenBytes(w);
}

function joined(a: Uint8Array, b: Uint8Array): Uint8Array {
  if (b.length === 0) return a;
  const out = new Uint8Array(a.length + b.length);
  out.set(a);
  out.set(b, a.length);
  return out;
}

/** The complete archive; the archive object then re-opens itself on these bytes. */
export async function writeZip(archive: ZipArchive): Promise<Uint8Array> {
  const w = new ByteWriter(1 << 16);
  const central = new ByteWriter(1 << 12);
  const encoder = new TextEncoder();
  let anyZip64 = false;
  for (const e of archive.entries) {
    const data = e.data ?? (e.fromArchive ? archiveData(archive, e) : undefined);
    if (!data) throw new Error('Missing backing data for existing entry');
    const name = encoder.encode(e.name);
    const flags = (e.flags | FLAG_UTF8) & ~FLAG_DESCRIPTOR;
    const offset = w.length;
    const sizes64 = e.uncompressedSize >= MAX32 || e.compressedSize >= MAX32;
    const offset64 = offset >= MAX32;
    const need64 = sizes64 || offset64;
    if (need64) anyZip64 = true;
    const version = need64 ? 45 : 20;
    const kept = keptExtra(e.extra);
    const sizeValues = sizes64 ? [e.uncompressedSize, e.compressedSize] : [];
    const localExtra = joined(kept, zip64Extra(sizeValues));
    const centralExtra = joined(kept, zip64Extra(offset64 ? [...sizeValues, offset] : sizeValues));
    if (name.length > 0xffff || localExtra.length > 0xffff || centralExtra.length > 0xffff) {
      throw new Error('ZIP entry name or extra field too long: ' + e.name);
    }
    const comment = e.comment ?? new Uint8Array(0);

    writeU32(w, SIG_LOCAL);
    writeU16(w, version);
    writeU16(w, flags);
    writeU16(w, e.method);
    writeU16(w, e.dosTime);
    writeU16(w, e.dosDate);
    writeU32(w, e.crc32);
    writeU32(w, sizes64 ? MAX32 : e.compressedSize);
    writeU32(w, sizes64 ? MAX32 : e.uncompressedSize);
    writeU16(w, name.length);
    writeU16(w, localExtra.length);
    writeBytes(w, name);
    writeBytes(w, localExtra);
    writeBytes(w, data);

    writeU32(central, SIG_CENTRAL);
    writeU16(central, version);
    writeU16(central, version);
    writeU16(central, flags);
    writeU16(central, e.method);
    writeU16(central, e.dosTime);
    writeU16(central, e.dosDate);
    writeU32(central, e.crc32);
    writeU32(central, sizes64 ? MAX32 : e.compressedSize);
    writeU32(central, sizes64 ? MAX32 : e.uncompressedSize);
    writeU16(central, name.length);
    writeU16(central, centralExtra.length);
    writeU16(central, comment.length);
    writeU16(central, 0);
    writeU16(central, 0);
    writeU32(central, 0);
    writeU32(central, offset64 ? MAX32 : offset);
    writeBytes(central, name);
    writeBytes(central, centralExtra);
    writeBytes(central, comment);
  }
  const cdOffset = w.length;
  const cdSize = central.length;
  w.bytes(central);
  const count = archive.entries.length;
  if (anyZip64 || count >= 0xffff || cdSize >= MAX32 || cdOffset >= MAX32) {
    const z64 = w.length;
    writeU32(w, SIG_ZIP64_EOCD);
    writeU64(w, 44);
    writeU16(w, 45);
    writeU16(w, 45);
    writeU32(w, 0);
    writeU32(w, 0);
    writeU64(w, count);
    writeU64(w, count);
    writeU64(w, cdSize);
    writeU64(w, cdOffset);
    writeU32(w, SIG_ZIP64_LOCATOR);
    writeU32(w, 0);
    writeU64(w, z64);
    writeU32(w, 1);
  }
  writeU32(w, SIG_EOCD);
  writeU16(w, 0);
  writeU16(w, 0);
  writeU16(w, Math.min(count, 0xffff));
  writeU16(w, Math.min(count, 0xffff));
  writeU32(w, Math.min(cdSize, MAX32));
  writeU32(w, Math.min(cdOffset, MAX32));
  writeU16(w, 0);
  const out = writtenBytes(w);
  archive.open(out);
  return out;
}

function archiveData(archive: ZipArchive, e: ZipEntry): Uint8Array {
  const bytes = archive.bytes;
  if (!bytes) throw new Error('Missing backing data for existing entry');
  const r = new ByteReader(bytes, e.localHeaderOffset);
  if (e.localHeaderOffset + 30 > bytes.length || readU32(r) !== SIG_LOCAL)
    throw new Error('Bad local header');
  r.pos = e.localHeaderOffset + 26;
  const n = readU16(r);
  const x = readU16(r);
  r.skip(n + x);
  const start = r.pos;
  r.skip(e.compressedSize);
  return bytes.subarray(start, start + e.compressedSize);
}
