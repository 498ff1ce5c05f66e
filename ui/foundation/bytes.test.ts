import { describe, expect, it } from 'vitest';
import {
  ByteReader,
  ByteWriter,
  byteReaderFromText,
  makeByteReader,
  peekU8,
  readCString,
  readF32,
  readF64,
  readFixedString,
  readLine,
  readU16,
  readU32,
  readU32BE,
  readU64,
  readU8,
  subReader,
  writeBytes,
  writeCrLf,
  writeLatin1,
  writeU16,
  writeU32,
  writeU64,
  writeU8,
  writtenBytes,
} from './bytes';
import {
  decodeBase64,
  encodeBase64,
  dataUrlToBlob,
  readBlobAsBytes,
  readBlobAsDataUrl,
} from './base64';

const reader = (...bytes: number[]): ByteReader => makeByteReader(new Uint8Array(bytes));
const a = 97;
const b = 98;
const c = 99;

describe('ByteReader', () => {
  it.each([
    ['CR LF', [a, 13, 10, b], ['a', 'b']],
    ['LF CR', [a, 10, 13, b], ['a', 'b']],
    ['CR CR', [a, 13, 13, b], ['a', '', 'b']],
    ['LF LF', [a, 10, 10, b], ['a', '', 'b']],
    ['no break at the end', [a, b], ['ab']],
  ])('readLine over %s', (_n, bytes, lines) => {
    const r = reader(...bytes);
    const out: string[] = [];
    while (!r.atEnd()) out.push(readLine(r));
    expect(out).toEqual(lines);
  });

  it.each([
    [false, 'ab'],
    [true, 'ab\0c'],
  ])('readFixedString keepAfterNul=%s', (keep, text) => {
    const r = reader(a, b, 0, c, 0x41);
    expect(readFixedString(r, 4, keep)).toBe(text);
    expect(readU8(r)).toBe(0x41);
  });

  it('reads little- and big-endian values, Latin-1 strings and sub-readers', () => {
    const r = reader(
      0x01,
      0x02,
      0x01,
      0x02,
      0x03,
      0x04,
      0x01,
      0x02,
      0x03,
      0x04,
      0xe9,
      0x41,
      0x00,
      0x42,
      1,
      2,
      3,
    );
    expect(readU16(r)).toBe(0x0201);
    expect(readU32(r)).toBe(0x04030201);
    expect(readU32BE(r)).toBe(0x01020304);
    expect(readCString(r)).toBe('éA');
    const sub = subReader(r, 2);
    expect([readU8(sub), readU8(sub), sub.atEnd()]).toEqual([0x42, 1, true]);
    expect(peekU8(r)).toBe(2);
    expect(readU8(r)).toBe(2);
    expect(sub.reset().pos).toBe(sub.start);
  });

  it('fails past the end with fixed texts', () => {
    const r = reader(1, 2, 3);
    expect(() => readU32(r)).toThrow('Read past the end of the stream');
    expect(() => r.skip(4)).toThrow('Longer than the stream');
    expect(() => r.skip(-1)).toThrow('Longer than the stream');
    expect(() => r.skip(Number.NaN)).toThrow('Longer than the stream');
    expect(() => subReader(r, 4)).toThrow('Longer than the stream');
    r.skip(3);
    expect(() => readU8(r)).toThrow('Read past the end of the stream');
    expect(peekU8(r)).toBeUndefined();
    // A reader over part of an array never reads beyond its own end.
    const part = makeByteReader(new Uint8Array([1, 2, 3, 4]), 1, 2);
    expect(readU16(part)).toBe(0x0302);
    expect(() => readU8(part)).toThrow('Read past the end of the stream');
    expect(makeByteReader(new Uint8Array(4), 2, 100).end).toBe(4);
  });

  it('skips white space and reads text as UTF-8 bytes', () => {
    const r = byteReaderFromText(' \t\n\u00e4');
    r.skipWhitespace();
    expect([readU8(r), readU8(r)]).toEqual([0xc3, 0xa4]);
  });
});

describe('ByteWriter and ByteReader round trip', () => {
  it('every width, floats and 64-bit values', () => {
    const w = new ByteWriter(1);
    writeU8(w, 0x1ff);
    writeU16(w, 0xbeef);
    writeU32(w, 0xdeadbeef);
    writeU64(w, 2 ** 40 + 5);
    writeLatin1(w, 'é\u0141');
    writeCrLf(w);
    const f = new Uint8Array(12);
    new DataView(f.buffer).setFloat32(0, 1.5, true);
    new DataView(f.buffer).setFloat64(4, -Math.PI, true);
    writeBytes(w, f);
    const other = new ByteWriter();
    writeU8(other, 7);
    w.bytes(other);
    expect(w.length).toBe(1 + 2 + 4 + 8 + 2 + 2 + 12 + 1);
    // Capacity doubles from 1 to exactly fit 32 bytes.
    expect(w.buf.length).toBe(32);
    const r = makeByteReader(writtenBytes(w));
    expect([readU8(r), readU16(r), readU32(r), readU64(r)]).toEqual([
      0xff,
      0xbeef,
      0xdeadbeef,
      2 ** 40 + 5,
    ]);
    expect([readU8(r), readU8(r), readU8(r), readU8(r)]).toEqual([0xe9, 0x41, 13, 10]);
    expect(readF32(r)).toBe(1.5);
    expect(readF64(r)).toBe(-Math.PI);
    expect(readU8(r)).toBe(7);
  });

  it('refuses 64-bit values that a double cannot hold exactly', () => {
    expect(readU64(reader(0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x1f, 0))).toBe(2 ** 53 - 1);
    expect(() => readU64(reader(0, 0, 0, 0, 0, 0, 0x20, 0))).toThrow('ZIP64 value too large');
  });

  it('writtenBytes is a copy', () => {
    const w = new ByteWriter();
    writeU8(w, 1);
    const out = writtenBytes(w);
    writeU8(w, 2);
    out[0] = 9;
    expect(Array.from(writtenBytes(w))).toEqual([1, 2]);
  });
});

describe('Base64', () => {
  it.each([
    ['', []],
    ['QQ', [65]],
    ['QQ==', [65]],
    ['QUI=', [65, 66]],
    ['QUI', [65, 66]],
    ['QUJD', [65, 66, 67]],
    [' Q U\nJ D ', [65, 66, 67]],
    ['-_8=', [0xfb, 0xff]],
    ['+/8=', [0xfb, 0xff]],
  ])('decodes %j', (text, bytes) => {
    expect(Array.from(decodeBase64(text))).toEqual(bytes);
  });

  it.each([
    ['QQ=', 'not base64: it ends in the middle of a group'],
    ['Q', 'not base64: it ends in the middle of a group'],
    ['QQ==A', 'not base64: byte 4 is past the padding'],
    ['QU*I', "not base64: byte 2 is '*'"],
    ['QUJD\u00e9', "not base64: byte 4 is '\u00e9'"],
  ])('refuses %j', (text, message) => {
    expect(() => decodeBase64(text)).toThrow(message);
  });

  it('encodes with padding and round-trips every length', () => {
    expect(encodeBase64(new Uint8Array([65]))).toBe('QQ==');
    expect(encodeBase64(new Uint8Array([65, 66]))).toBe('QUI=');
    for (let n = 0; n < 70; n++) {
      const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 97 + n) & 255);
      const text = encodeBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(Array.from(decodeBase64(text))).toEqual(Array.from(bytes));
    }
  });

  it('data URLs become blobs and blobs data URLs', async () => {
    const blob = dataUrlToBlob('data:image/png;base64,AAEC');
    expect(blob.type).toBe('image/png');
    expect(Array.from(await readBlobAsBytes(blob))).toEqual([0, 1, 2]);
    const textBlob = dataUrlToBlob('data:,h%C3%A9llo');
    expect(textBlob.type).toBe('text/plain');
    expect(await textBlob.text()).toBe('héllo');
    expect(dataUrlToBlob('data:text/csv;charset=utf-8,a%2Cb').type).toBe('text/csv');
    expect(await readBlobAsDataUrl(blob)).toBe('data:image/png;base64,AAEC');
  });
});
