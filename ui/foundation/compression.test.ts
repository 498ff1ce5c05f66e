import { describe, expect, it } from 'vitest';
import * as nodeZlib from 'node:zlib';
import { createHash } from 'node:crypto';
import { ByteReader, readU8 } from './bytes';
import { Adler32, Crc32, adler32, crc32 } from './checksums';
import { deflateRaw, zlibCompress, Deflater } from './deflate';
import { BitReader, BitWriter, HuffmanDecoder, reverseBits } from './huffman';
import { inflateRaw } from './inflate';
import { Sha256, hexDigest, sha256Hex } from './sha256';
import { ZlibDecoder } from './zlib';
import { planXmlBytes, randomBytes, sameBytes, textBytes } from './testing/corpus';

const ascii = (s: string): Uint8Array => new TextEncoder().encode(s);

describe('checksums and SHA-256', () => {
  const refAdler = (bytes: Uint8Array): number => {
    let a = 1;
    let b = 0;
    for (const x of bytes) {
      a = (a + x) % 65521;
      b = (b + a) % 65521;
    }
    return ((b << 16) | a) >>> 0;
  };
  it.each([
    ['', 0, 1],
    ['abc', 0x352441c2, undefined],
    ['123456789', 0xcbf43926, undefined],
    ['Wikipedia', 0xadaac02e, 0x11e60398],
    ['abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq', 0x171a3f5f, undefined],
  ])('%j', (text, crc, adler) => {
    const bytes = ascii(text);
    expect(crc32(bytes)).toBe(crc);
    expect(adler32(bytes)).toBe(adler ?? refAdler(bytes));
    expect(sha256Hex(bytes)).toBe(createHash('sha256').update(bytes).digest('hex'));
  });

  it('sums long runs of the largest byte and of random bytes as reduced at every step, whole and in pieces', () => {
    for (const data of [new Uint8Array(20000).fill(255), randomBytes(20000, 7)]) {
      const expected = refAdler(data);
      expect(adler32(data)).toBe(expected);
      for (const step of [7, 3799, 3800, 3801, 5553]) {
        const a = new Adler32();
        for (let i = 0; i < data.length; i += step)
          a.update(data, i, Math.min(step, data.length - i));
        expect(a.value).toBe(expected);
      }
    }
  });

  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    [
      'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1',
    ],
  ])('SHA-256 of %j', (text, hex) => {
    expect(sha256Hex(text)).toBe(hex);
  });

  it('gives the same values when fed in pieces of every size around the block boundary', () => {
    const data = randomBytes(1000);
    const whole = createHash('sha256').update(data).digest('hex');
    for (const step of [1, 3, 55, 56, 63, 64, 65, 129]) {
      const h = new Sha256();
      const c = new Crc32();
      const a = new Adler32();
      for (let i = 0; i < data.length; i += step) {
        const n = Math.min(step, data.length - i);
        h.update(data, i, n);
        c.update(data, i, n);
        a.update(data, i, n);
      }
      expect(hexDigest(h)).toBe(whole);
      expect(c.value).toBe(crc32(data));
      expect(a.value).toBe(adler32(data));
    }
  });

  it('pads messages of every length near 56 and 64 bytes correctly', () => {
    for (let n = 50; n <= 130; n++) {
      const data = randomBytes(n, n);
      expect(sha256Hex(data)).toBe(createHash('sha256').update(data).digest('hex'));
    }
  });

  it('Adler-32 reduces its sums over long runs of 0xFF', () => {
    const data = new Uint8Array(100000).fill(255);
    expect(adler32(data)).toBe(refAdler(data));
  });

  it('refuses updates after digest until reset', () => {
    const h = new Sha256().update(ascii('abc'));
    h.digest();
    expect(() => h.update(ascii('x'))).toThrow('sha256: cannot update after digest()');
    h.reset().update(ascii('abc'));
    expect(hexDigest(h)).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });
});

/** Builds hand-made deflate streams bit by bit. */
function stream(build: (w: BitWriter) => void): Uint8Array {
  const w = new BitWriter();
  build(w);
  w.flush();
  return w.result();
}
/** Writes a Huffman code (given most-significant bit first) in deflate's bit order. */
function code(w: BitWriter, value: number, len: number): void {
  w.write(reverseBits(value, len), len);
}
/** Fixed-code literal/length symbol. */
function fixedSym(w: BitWriter, sym: number): void {
  if (sym < 144) code(w, 0x30 + sym, 8);
  else if (sym < 256) code(w, 0x190 + sym - 144, 9);
  else if (sym < 280) code(w, sym - 256, 7);
  else code(w, 0xc0 + sym - 280, 8);
}

describe('inflate of damaged streams', () => {
  const dynamicHeader = (w: BitWriter, hlit: number, clLengths: number[]): void => {
    w.write(1, 1);
    w.write(2, 2);
    w.write(hlit - 257, 5);
    w.write(0, 5);
    w.write(clLengths.length - 4, 4);
    for (const l of clLengths) w.write(l, 3);
  };
  const cases: [string, Uint8Array, string][] = [
    [
      'stored NLEN not the complement',
      new Uint8Array([0x01, 0x05, 0x00, 0x00, 0x00]),
      'stored block length check failed',
    ],
    [
      'stored block shorter than LEN',
      new Uint8Array([0x01, 0x05, 0x00, 0xfa, 0xff, 0x61]),
      'truncated deflate stream',
    ],
    ['no block after a non-final one', new Uint8Array([0x02, 0x00]), 'truncated deflate stream'],
    ['reserved block type', new Uint8Array([0x07]), 'reserved deflate block type'],
    [
      '287 literal/length codes',
      stream((w) => dynamicHeader(w, 287, [0, 0, 0, 0])),
      'too many literal/length codes',
    ],
    [
      'repeat code first',
      // Order 16, 17, 18, 0: symbols 16 and 17 get one-bit codes 0 and 1.
      stream((w) => {
        dynamicHeader(w, 257, [1, 1, 0, 0]);
        code(w, 0, 1);
        w.write(0, 2);
      }),
      'no previous code length to repeat',
    ],
    [
      'zero run past the end of the tree',
      // Symbols 0 (code 0) and 18 (code 1); three runs of 138 pass 258 lengths.
      stream((w) => {
        dynamicHeader(w, 257, [0, 0, 1, 1]);
        for (let i = 0; i < 3; i++) {
          code(w, 1, 1);
          w.write(127, 7);
        }
      }),
      'code length repeat runs past the end of the tree',
    ],
    [
      'length symbol 286',
      stream((w) => {
        w.write(1, 1);
        w.write(1, 2);
        fixedSym(w, 286);
      }),
      'invalid length code 286',
    ],
    [
      'distance code 30',
      stream((w) => {
        w.write(1, 1);
        w.write(1, 2);
        fixedSym(w, 97);
        fixedSym(w, 257);
        code(w, 30, 5);
      }),
      'invalid distance code 30',
    ],
    [
      'match before any output',
      stream((w) => {
        w.write(1, 1);
        w.write(1, 2);
        fixedSym(w, 257);
        code(w, 0, 5);
      }),
      'match reaches before the start of the output',
    ],
    [
      'end of data inside the end code',
      stream((w) => {
        w.write(1, 1);
        w.write(1, 2);
        fixedSym(w, 97);
      }),
      'deflate stream ends inside a code',
    ],
    [
      // 3 + 9 + 7 + 5 bits: the data stop exactly where the end code would begin.
      'end of data between a match and the end code',
      stream((w) => {
        w.write(1, 1);
        w.write(1, 2);
        fixedSym(w, 200);
        fixedSym(w, 257);
        code(w, 0, 5);
      }),
      'truncated deflate stream',
    ],
    [
      // 3 + 6 × 9 + 7 bits: the data stop after a length code, before its distance code.
      'end of data between a length code and its distance code',
      stream((w) => {
        w.write(1, 1);
        w.write(1, 2);
        for (let i = 0; i < 6; i++) fixedSym(w, 200);
        fixedSym(w, 257);
      }),
      'truncated deflate stream',
    ],
    [
      'end of data inside the extra bits of a distance',
      stream((w) => {
        w.write(1, 1);
        w.write(1, 2);
        for (let i = 0; i < 40; i++) fixedSym(w, 97);
        fixedSym(w, 257);
        code(w, 29, 5);
        w.write(1, 2);
      }),
      'deflate stream ends inside a code',
    ],
  ];
  it.each(cases)('%s', (_name, bytes, message) => {
    expect(() => inflateRaw(bytes)).toThrow(message);
  });

  const farMatch = stream((w) => {
    w.write(1, 1);
    w.write(1, 2);
    fixedSym(w, 257); // length 3
    code(w, 29, 5);
    w.write(8191, 13); // distance 24577 + 8191 = 32768
    fixedSym(w, 256);
  });
  it('accepts a match at distance 32768 with 32768 bytes of dictionary before it', () => {
    const dict = randomBytes(40000).subarray(0, 32768);
    expect(Array.from(inflateRaw(farMatch, undefined, dict))).toEqual(
      Array.from(dict.subarray(0, 3)),
    );
    // A longer dictionary contributes only its last 32 KiB.
    const longer = new Uint8Array(40000);
    longer.set(dict, 40000 - 32768);
    expect(Array.from(inflateRaw(farMatch, undefined, longer))).toEqual(
      Array.from(dict.subarray(0, 3)),
    );
  });
  it('refuses the same match with only 32767 bytes before it', () => {
    expect(() => inflateRaw(farMatch, undefined, randomBytes(32767))).toThrow(
      'match reaches before the start of the output',
    );
  });

  it('never grows the output past the expected size or the given bound', () => {
    const bomb = deflateRaw(new Uint8Array(4 << 20));
    expect(bomb.length).toBeLessThan(5000);
    expect(() => inflateRaw(bomb, 1000)).toThrow('inflated data exceed the expected 1000 bytes');
    expect(() => inflateRaw(bomb, undefined, undefined, { maxSize: 1 << 20 })).toThrow(
      'inflated data exceed the expected 1048576 bytes',
    );
    expect(inflateRaw(bomb, 4 << 20).length).toBe(4 << 20);
  });

  it('leaves the reader just behind the deflate data', () => {
    const body = deflateRaw(ascii('some text some text'));
    const bytes = new Uint8Array(body.length + 2);
    bytes.set(body);
    bytes[body.length] = 0xab;
    bytes[body.length + 1] = 0xcd;
    const r = new ByteReader(bytes);
    inflateRaw(r);
    expect(readU8(r)).toBe(0xab);
  });
});

describe('inflate of randomly damaged streams', () => {
  const known = [
    'stored block length check failed',
    'truncated deflate stream',
    'reserved deflate block type',
    'too many literal/length codes',
    'no previous code length to repeat',
    'code length repeat runs past the end of the tree',
    'invalid length code',
    'invalid distance code',
    'match reaches before the start of the output',
    'deflate stream ends inside a code',
    'invalid deflate code',
    'over-subscribed deflate code',
    'inflated data exceed the expected',
  ];
  it('either decodes within the bound or fails with one of its own texts', () => {
    const data = planXmlBytes(20000);
    const good = deflateRaw(data);
    const rnd = randomBytes(4000, 99);
    for (let k = 0; k < 400; k++) {
      const bad = good.slice();
      // Flip one to three bytes, sometimes cut the stream short.
      for (let j = 0; j <= k % 3; j++)
        bad[(rnd[k * 3 + j]! * 131 + k * 7) % bad.length] ^= 1 + (rnd[k]! % 255);
      const input = k % 5 === 0 ? bad.subarray(0, bad.length - 1 - (k % 50)) : bad;
      try {
        const out = inflateRaw(input, data.length);
        expect(out.length).toBeLessThanOrEqual(data.length);
      } catch (e) {
        expect(e).toBeInstanceOf(Error);
        const message = (e as Error).message;
        expect(
          known.some((m) => message.startsWith(m)),
          message,
        ).toBe(true);
      }
    }
  });
});

describe('Huffman codes', () => {
  it.each([
    ['over-subscribed', [1, 1, 1], 'over-subscribed deflate code'],
    ['too long', [26, 1], 'deflate code longer than 25 bits'],
    ['too many symbols', new Array(65537).fill(0), 'deflate code of more than 65536 symbols'],
  ])('%s lengths are refused', (_n, lengths, message) => {
    expect(() => new HuffmanDecoder(lengths as number[])).toThrow(message);
  });

  it('accepts an incomplete code and refuses the missing pattern', () => {
    const d = new HuffmanDecoder([1, 0]);
    expect(d.decode(new BitReader(new ByteReader(new Uint8Array([0]))))).toBe(0);
    expect(() => d.decode(new BitReader(new ByteReader(new Uint8Array([1]))))).toThrow(
      'invalid deflate code',
    );
  });

  it('decodes codes longer than the direct table by walking the lengths', () => {
    // Lengths 1..17 plus one more of 17: a complete code with two 17-bit codes.
    const lengths = [...Array.from({ length: 17 }, (_, i) => i + 1), 17];
    const d = new HuffmanDecoder(lengths);
    // Symbol 17 has the canonical code of all ones over 17 bits.
    const bytes = stream((w) => code(w, (1 << 17) - 1, 17));
    expect(d.decode(new BitReader(new ByteReader(bytes)))).toBe(17);
    const bytes16 = stream((w) => code(w, (1 << 16) - 2, 16));
    expect(d.decode(new BitReader(new ByteReader(bytes16)))).toBe(15);
  });
});

describe('deflate and inflate round trips', () => {
  const slide = (() => {
    // A 20 KB pattern repeated across the 64 KiB window boundary, with changes.
    const out = new Uint8Array(200000);
    const pat = textBytes(20000, 3);
    for (let i = 0; i < out.length; i++) out[i] = pat[i % pat.length]! ^ (i % 50000 === 0 ? 1 : 0);
    return out;
  })();
  const corpus: [string, Uint8Array][] = [
    ['empty', new Uint8Array(0)],
    ['one byte', new Uint8Array([42])],
    ['random', randomBytes(150000)],
    ['repetitive text', textBytes(300000)],
    ['plan XML', planXmlBytes(200000)],
    ['1 MiB of zeros', new Uint8Array(1 << 20)],
    ['data across the window slide', slide],
    [
      'period just beyond the farthest distance',
      (() => {
        const p = randomBytes(32507, 9);
        const out = new Uint8Array(32507 * 3);
        out.set(p);
        out.set(p, 32507);
        out.set(p, 65014);
        return out;
      })(),
    ],
  ];

  it.each(corpus)('%s', (_name, data) => {
    const raw = deflateRaw(data);
    // Valid for another decoder, and for ours.
    expect(sameBytes(new Uint8Array(nodeZlib.inflateRawSync(raw)), data)).toBe(true);
    expect(sameBytes(inflateRaw(raw), data)).toBe(true);
    expect(sameBytes(inflateRaw(raw, data.length), data)).toBe(true);
    // Streams from another encoder at several levels decode too.
    for (const level of [1, 6, 9]) {
      const theirs = new Uint8Array(nodeZlib.deflateRawSync(data, { level }));
      expect(sameBytes(inflateRaw(theirs), data)).toBe(true);
    }
    const z = zlibCompress(data);
    expect(sameBytes(new Uint8Array(nodeZlib.inflateSync(z)), data)).toBe(true);
    expect(sameBytes(new ZlibDecoder(z).decode(), data)).toBe(true);
    expect(
      sameBytes(new ZlibDecoder(new Uint8Array(nodeZlib.deflateSync(data))).decode(), data),
    ).toBe(true);
  });

  it('empty input is one final block; its zlib form is the standard eight bytes', () => {
    expect(Array.from(deflateRaw(new Uint8Array(0)))).toEqual([0x03, 0x00]);
    expect(Array.from(zlibCompress(new Uint8Array(0)))).toEqual([
      0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01,
    ]);
    expect(inflateRaw(new Uint8Array([0x03, 0x00])).length).toBe(0);
  });

  it('stores incompressible data in stored blocks and compresses zeros to almost nothing', () => {
    const rnd = randomBytes(70000);
    // One stored block per 16,383 buffered literals, five bytes of header each.
    expect(deflateRaw(rnd).length).toBeLessThanOrEqual(70000 + 5 * Math.ceil(70000 / 16383));
    expect(deflateRaw(new Uint8Array(1 << 20)).length).toBeLessThan(1200);
  });

  it('the encoder output stays byte for byte as recorded, at every level', () => {
    // Digests of the concatenated streams of levels 1 to 9: any change in the
    // match search, the block split or the code building shows up here.
    // Short runs of a few values give matches that overlap the position they
    // are searched from; 200 bytes are less than one maximal match ahead.
    const runs = (n: number): Uint8Array => {
      const r = randomBytes(n, 13);
      const out = new Uint8Array(n);
      for (let i = 0; i < n;) {
        const len = 1 + (r[i]! % 300);
        out.fill(r[(i + 1) % n]! & 3, i, i + len);
        i += len;
      }
      return out;
    };
    // Incompressible bytes with short copies planted at distances on both
    // sides of the limits (the length-3 match distance limit of 4,096 and
    // the farthest distance of 32,506): long runs of literals broken by
    // single matches, some of which may not be taken.
    const planted = (n: number): Uint8Array => {
      const out = randomBytes(n, 21);
      const r = randomBytes(n, 22);
      const dists = [1, 3, 258, 4096, 4097, 32505, 32506, 32507, 40000];
      for (let i = 33000, k = 0; i + 300 < n; i += 97 + (r[k]! % 900), k++) {
        const dist = dists[k % dists.length]!;
        const len = 3 + (r[k + 1]! % (k % 4 === 0 ? 3 : 60));
        out.copyWithin(i, i - dist, i - dist + len);
      }
      return out;
    };
    const recorded: [Uint8Array, string][] = [
      [textBytes(200000), '0e316b4c74e7611eba786671221479e3'],
      [planXmlBytes(150000), '23574513b376b2d45ba9be11d8a1d449'],
      [randomBytes(40000), 'fbb4ef2cda787244a53e33ecedbf3e2d'],
      [textBytes(200), 'f7be8b15564186cb39b24db152065591'],
      [runs(100000), '846565baff8a32444bdf97d4f78c95fc'],
      [planted(150000), '5e90e92197ca13f468261afbe1d38509'],
    ];
    for (const [data, digest] of recorded) {
      const h = createHash('sha256');
      for (let level = 1; level <= 9; level++) h.update(new Deflater(0, level).compress(data));
      expect(h.digest('hex').slice(0, 32)).toBe(digest);
    }
  });

  it('every level produces valid streams', () => {
    const data = planXmlBytes(60000);
    for (let level = 0; level <= 10; level++) {
      const out = new Deflater(0, level).compress(data);
      expect(sameBytes(inflateRaw(out), data)).toBe(true);
    }
  });

  it('compresses a view into a larger buffer as it compresses a copy of it', () => {
    // Page contents are compressed straight from the buffer they were written into.
    const whole = planXmlBytes(70000);
    for (const [from, to] of [
      [3, 60003],
      [1, 70000],
      [65001, 69998],
    ] as const) {
      const view = whole.subarray(from, to);
      for (const level of [1, 2, 3, 6]) {
        const out = new Deflater(1, level).compress(view);
        expect(sameBytes(out, new Deflater(1, level).compress(view.slice()))).toBe(true);
        expect(sameBytes(new Uint8Array(nodeZlib.inflateSync(out)), view)).toBe(true);
      }
    }
  });

  it('a coder used again writes what a new one writes, and leaves its earlier results alone', () => {
    // Large, small, incompressible (large enough to be handed out without a copy), then more: each
    // as a fresh coder writes it, and every result still intact after the later ones.
    const inputs = [
      planXmlBytes(120000),
      textBytes(300),
      randomBytes(2500000, 5),
      textBytes(90000, 2),
      new Uint8Array(0),
      randomBytes(2000, 6),
      planXmlBytes(5000),
    ];
    for (const [mode, level] of [
      [1, 1],
      [0, 6],
    ] as const) {
      const coder = new Deflater(mode, level);
      const results = inputs.map((data) => coder.compress(data));
      const fresh = inputs.map((data) => new Deflater(mode, level).compress(data));
      results.forEach((r, i) => expect(sameBytes(r, fresh[i]!)).toBe(true));
    }
  });
});

describe('zlib container', () => {
  const header = (cmf: number, flags = 0): number[] => {
    let flg = flags;
    flg += (31 - ((cmf * 256 + flg) % 31)) % 31;
    return [cmf, flg];
  };
  it.each([
    ['header check', [0x78, 0x00], 'bad zlib header checksum'],
    ['method', header(0x77), 'unsupported compression method 7'],
    ['window', header(0x88), 'illegal window size 65536'],
    [
      'preset dictionary missing',
      [...header(0x78, 0x20), 0x01, 0x02, 0x0a, 0xbc, 0x03, 0x00],
      'zlib stream needs the preset dictionary with Adler-32 0x01020ABC',
    ],
  ])('%s', (_n, bytes, message) => {
    expect(() => new ZlibDecoder(new Uint8Array(bytes as number[])).decode()).toThrow(message);
  });

  it('checks the trailer', () => {
    const z = zlibCompress(ascii('hello'));
    z[z.length - 1]! ^= 1;
    expect(() => new ZlibDecoder(z).decode()).toThrow('zlib Adler32 mismatch');
  });

  it('uses a preset dictionary named by its Adler-32', () => {
    const dict = ascii('model railway track layout ');
    const data = ascii('model railway track layout with a helix');
    const z = new Uint8Array(nodeZlib.deflateSync(data, { dictionary: dict }));
    expect(new TextDecoder().decode(new ZlibDecoder(z, dict).decode())).toBe(
      'model railway track layout with a helix',
    );
    expect(() => new ZlibDecoder(z, ascii('another dictionary')).decode()).toThrow(
      'the preset dictionary is not the one the zlib stream names',
    );
  });
});
