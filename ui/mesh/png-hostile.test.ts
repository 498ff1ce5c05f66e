// Damaged and hostile PNG files: the decoder refuses each with a PngError
// that says what is wrong (never another exception, never an image made of
// nothing), and the texture store turns away a picture whose header asks for
// too many pixels before the web engine decodes it, and keeps a large one at
// a size its copies can be made at. Cut points and sizes come from a seeded
// generator, so every run checks the same files.

import { afterEach, describe, expect, it, vi } from 'vitest';

import { crc32 } from '../foundation/checksums';
import { zlibCompress } from '../foundation/zlib';
import { makePixelBuffer } from './pixel-buffer';
import { PNG_MAX_PIXELS, PngError, decodePngOrThrow, pngImageSize } from './png';
import {
  MAX_TEXTURE_SIDE,
  TEXTURE_FAILED,
  TEXTURE_READY,
  TextureStore,
  keptTextureSize,
  type TextureCanvas,
  type TextureImage,
  type TexturePlatform,
} from './texture-store';

/** A small deterministic generator (mulberry32). */
function prng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const below = (rnd: () => number, n: number) => Math.floor(rnd() * n);

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}
function ihdr(width: number, height: number, depth = 8, colorType = 2): Uint8Array {
  const d = new Uint8Array(13);
  const v = new DataView(d.buffer);
  v.setUint32(0, width);
  v.setUint32(4, height);
  d.set([depth, colorType, 0, 0, 0], 8);
  return chunk('IHDR', d);
}
function file(...chunks: Uint8Array[]): Uint8Array {
  const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), ...chunks];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** An 8-bit RGB image whose rows use every filter, with seeded samples. */
function rgbImage(rnd: () => number, width: number, height: number): Uint8Array {
  const stride = width * 3 + 1;
  const raw = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    raw[y * stride] = y % 5;
    for (let i = 1; i < stride; i++) raw[y * stride + i] = below(rnd, 256);
  }
  return file(ihdr(width, height), chunk('IDAT', zlibCompress(raw)), chunk('IEND', new Uint8Array(0)));
}

describe('PNG files from outside', () => {
  const rnd = prng(0x9e6701);
  const good = rgbImage(rnd, 21, 13);

  it('decodes the image the hostile cases are made from', () => {
    expect(decodePngOrThrow(good)).toMatchObject({ width: 21, height: 13, channels: 3 });
    expect(pngImageSize(good)).toEqual({ width: 21, height: 13 });
  });

  it('refuses the file cut at any point with a PngError that says where', () => {
    const cuts = prng(0x9e6702);
    // The end chunk goes last: a cut before it leaves a chunk or the image data short.
    const ends = good.length - 12;
    for (let i = 0; i < 24; i++) {
      const n = below(cuts, ends);
      let error: unknown = null;
      try {
        decodePngOrThrow(good.subarray(0, n));
      } catch (e) {
        error = e;
      }
      expect(error).toBeInstanceOf(PngError);
      expect((error as Error).message).toMatch(
        /^(not a PNG file|PNG file ends inside a chunk header at byte \d+|PNG chunk "\w{4}" at byte \d+ declares \d+ bytes but the file ends before its end|PNG file has no (header chunk|image data))$/,
      );
    }
  });

  const rows = (width: number, height: number) => zlibCompress(new Uint8Array((width * 3 + 1) * height));
  const empty: [string, Uint8Array, RegExp][] = [
    ['no width', file(ihdr(0, 4), chunk('IDAT', rows(1, 4))), /^PNG image has no pixels$/],
    ['no height', file(ihdr(4, 0), chunk('IDAT', rows(4, 1))), /^PNG image has no pixels$/],
    ['an empty image data chunk', file(ihdr(4, 4), chunk('IDAT', new Uint8Array(0))), /^PNG file has no image data$/],
    ['image data of no rows', file(ihdr(4, 4), chunk('IDAT', zlibCompress(new Uint8Array(0)))), /^PNG image data inflate to 0 bytes; the rows need 52$/],
    ['nothing after the signature', file(), /^PNG file has no header chunk$/],
    ['an end chunk first', file(chunk('IEND', new Uint8Array(0)), ihdr(4, 4), chunk('IDAT', rows(4, 4))), /^PNG file has no header chunk$/],
  ];
  it.each(empty)('refuses %s instead of giving an image of nothing', (_name, bytes, message) => {
    expect(() => decodePngOrThrow(bytes)).toThrow(PngError);
    expect(() => decodePngOrThrow(bytes)).toThrow(message);
  });

  it('refuses a header asking for more pixels than the limit before inflating anything, whatever the sides', () => {
    const sides = prng(0x9e6703);
    for (let i = 0; i < 6; i++) {
      // Sides up to the largest a header can hold; their product always passes the limit.
      const width = 8193 + below(sides, 0x7fffffff - 8193);
      const height = Math.ceil((PNG_MAX_PIXELS + 1) / width) + below(sides, 1000);
      const bytes = file(ihdr(width, height), chunk('IDAT', rows(1, 1)));
      expect(() => decodePngOrThrow(bytes)).toThrow(`PNG image of ${width} x ${height} pixels exceeds the limit of ${PNG_MAX_PIXELS} pixels`);
      expect(pngImageSize(bytes)).toEqual({ width, height });
    }
    expect(pngImageSize(good.subarray(0, 23))).toBeUndefined();
    expect(pngImageSize(new TextEncoder().encode('GIF89a and more bytes than a header'))).toBeUndefined();
  });
});

// ---------------------------------------------------------------- textures

/** A platform whose images load at once with the size the test gives their source. */
function platformWithSizes(sizes: Map<string, [number, number]>) {
  const log: string[] = [];
  const platform: TexturePlatform = {
    loadImage(src) {
      log.push('load ' + src);
      const [width, height] = sizes.get(src) ?? [0, 0];
      return { image: { width, height } as unknown as TextureImage, loaded: Promise.resolve() };
    },
    createCanvas: (width, height) => {
      log.push(`canvas ${width}x${height}`);
      return { width, height, getContext: () => null } as unknown as TextureCanvas;
    },
    canvasDataUrl: () => undefined,
    readPixels: (image) => makePixelBuffer(image.width, image.height),
    putPixels: () => {},
    createObjectUrl: (bytes, type) => `blob:${type}:${bytes.length}`,
    revokeObjectUrl: () => {},
  };
  return { platform, log };
}

describe('texture sizes', () => {
  afterEach(() => vi.restoreAllMocks());

  it('keeps a large picture at the longest side the store holds, a smaller one as it is', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const sizes = new Map<string, [number, number]>([
      ['tex/huge.png', [8192, 8192]],
      ['tex/strip.png', [16384, 1000]],
      ['tex/edge.png', [MAX_TEXTURE_SIDE, 2048]],
    ]);
    const { platform, log } = platformWithSizes(sizes);
    const store = new TextureStore(platform, () => {});
    for (const src of sizes.keys()) store.loadTexture(src, src);
    await Promise.resolve();
    await Promise.resolve();
    const kept = (id: string) => {
      const e = store.entries.get(id)!;
      return [e.state, e.width, e.height, e.image!.width, e.image!.height];
    };
    expect(kept('tex/huge.png')).toEqual([TEXTURE_READY, 4096, 4096, 4096, 4096]);
    expect(kept('tex/strip.png')).toEqual([TEXTURE_READY, 4096, 250, 4096, 250]);
    expect(kept('tex/edge.png')).toEqual([TEXTURE_READY, 4096, 2048, 4096, 2048]);
    expect(log.filter((l) => l.startsWith('canvas'))).toEqual(['canvas 4096x4096', 'canvas 4096x250']);
    expect(warn).toHaveBeenCalledWith('texture tex/huge.png: its picture of 8192 x 8192 pixels is kept at 4096 x 4096');
    // The software renderers' copy is made at the kept size.
    store.ensureTexturePixels();
    expect(store.entries.get('tex/huge.png')!.pixels!.width).toBe(4096);
  });

  it('scales any size so that the longer side is the most the store holds, and no side below one pixel', () => {
    const rnd = prng(0x9e6704);
    for (let i = 0; i < 12; i++) {
      const w = 1 + below(rnd, 40000);
      const h = 1 + below(rnd, 40000);
      const k = keptTextureSize(w, h);
      if (Math.max(w, h) <= MAX_TEXTURE_SIDE) expect(k).toEqual({ width: w, height: h });
      else {
        expect(Math.max(k.width, k.height)).toBe(MAX_TEXTURE_SIDE);
        expect(Math.min(k.width, k.height)).toBeGreaterThanOrEqual(1);
      }
    }
  });

  it('turns away picture bytes whose header asks for more pixels than any picture is read at, before decoding them', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { platform, log } = platformWithSizes(new Map());
    const store = new TextureStore(platform, () => {});
    const bytes = file(ihdr(100000, 100000), chunk('IDAT', zlibCompress(new Uint8Array(4))));
    const e = store.loadTextureBytes('model-tex', bytes, 'image/png');
    expect(e.state).toBe(TEXTURE_FAILED);
    expect(e.image).toBeNull();
    expect(log).toEqual([]);
    expect(warn).toHaveBeenCalledWith(
      `texture model-tex not loaded: its picture of 100000 x 100000 pixels is larger than the ${PNG_MAX_PIXELS} pixels a texture may have`,
    );
    // Bytes of a picture within the limit load as before.
    const fine = store.loadTextureBytes('fine', file(ihdr(64, 64), chunk('IDAT', zlibCompress(new Uint8Array(4)))), 'image/png');
    expect(log).toEqual([`load ${fine.src}`]);
  });
});
