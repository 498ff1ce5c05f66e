// PNG decoding into raw samples. Heightmaps need the full 16-bit precision
// that the web engine's image loading would lose, and the software renderers
// need pixels without a canvas.
//
// Greyscale and colour images come out as they are stored (8 or 16 bits per
// sample); grey images of 1, 2 or 4 bits are widened to 8 bits, palette images
// become RGB (RGBA with a transparency chunk), and a transparency chunk on a
// grey or RGB image adds an alpha channel. Interlaced images are put together
// from their seven passes.

import { ZlibDecoder } from '../foundation/zlib';

export interface DecodedPng {
  width: number;
  height: number;
  /** 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA. */
  channels: 1 | 2 | 3 | 4;
  bitDepth: 8 | 16;
  /**
   * Rows from the top, channels interleaved. An 8-bit image's samples may be
   * the start of a longer buffer (the inflated data they were unfiltered in).
   */
  samples: Uint8Array | Uint16Array;
  maxValue: 255 | 65535;
}

export interface PngDecodeOptions {
  /** Images of more pixels are refused before anything of their size is allocated. */
  maxPixels?: number;
}

/** The default limit: 8192 x 8192 pixels. */
export const PNG_MAX_PIXELS = 8192 * 8192;

export class PngError extends Error {
  override name = 'PngError';
}

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const CHANNELS_OF_TYPE: Record<number, number> = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const DEPTHS_OF_TYPE: Record<number, readonly number[]> = {
  0: [1, 2, 4, 8, 16],
  2: [8, 16],
  3: [1, 2, 4, 8],
  4: [8, 16],
  6: [8, 16],
};

function u32be(b: Uint8Array, at: number): number {
  return ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
}
function typeText(b: Uint8Array, at: number): string {
  return String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]);
}

interface Header {
  width: number;
  height: number;
  depth: number;
  colorType: number;
  interlace: number;
}

/** Decodes a PNG file; every fault is a `PngError` with a message that says what is wrong. */
export function decodePngOrThrow(bytes: Uint8Array, options: PngDecodeOptions = {}): DecodedPng {
  const maxPixels = options.maxPixels ?? PNG_MAX_PIXELS;
  if (bytes.length < 8 || SIGNATURE.some((v, i) => bytes[i] !== v))
    throw new PngError('not a PNG file');
  let header: Header | undefined;
  let palette: Uint8Array | undefined;
  let trns: Uint8Array | undefined;
  const idat: Uint8Array[] = [];
  let idatLength = 0;
  let at = 8;
  while (at < bytes.length) {
    if (at + 8 > bytes.length)
      throw new PngError(`PNG file ends inside a chunk header at byte ${at}`);
    const length = u32be(bytes, at);
    const type = typeText(bytes, at + 4);
    const data = at + 8;
    if (length > bytes.length - data || bytes.length - data - length < 4) {
      throw new PngError(
        `PNG chunk "${type}" at byte ${at} declares ${length} bytes but the file ends before its end`,
      );
    }
    const body = bytes.subarray(data, data + length);
    at = data + length + 4;
    if (type === 'IEND') break;
    if (type === 'IHDR') {
      if (length !== 13) throw new PngError(`PNG header chunk has ${length} bytes instead of 13`);
      header = {
        width: u32be(body, 0),
        height: u32be(body, 4),
        depth: body[8],
        colorType: body[9],
        interlace: body[12],
      };
      const { width, height, depth, colorType, interlace } = header;
      if (width === 0 || height === 0) throw new PngError('PNG image has no pixels');
      if (width * height > maxPixels) {
        throw new PngError(
          `PNG image of ${width} x ${height} pixels exceeds the limit of ${maxPixels} pixels`,
        );
      }
      const depths = DEPTHS_OF_TYPE[colorType];
      if (!depths) throw new PngError(`PNG colour type ${colorType} is not defined`);
      if (!depths.includes(depth))
        throw new PngError(`PNG bit depth ${depth} is not allowed for colour type ${colorType}`);
      if (interlace > 1) throw new PngError(`PNG interlace method ${interlace} is not defined`);
    } else if (type === 'PLTE') {
      if (length % 3 !== 0 || length === 0 || length > 768)
        throw new PngError(`PNG palette of ${length} bytes is malformed`);
      palette = body;
    } else if (type === 'tRNS') {
      trns = body;
    } else if (type === 'IDAT') {
      idat.push(body);
      idatLength += length;
    }
  }
  if (!header) throw new PngError('PNG file has no header chunk');
  if (idatLength === 0) throw new PngError('PNG file has no image data');
  if (header.colorType === 3 && !palette) throw new PngError('PNG palette image has no palette');

  const { width, height, depth, colorType } = header;
  const storedChannels = CHANNELS_OF_TYPE[colorType];
  const bpp = Math.max(1, (storedChannels * depth) >> 3);
  const passes =
    header.interlace === 1
      ? adam7Passes(width, height)
      : [{ x0: 0, y0: 0, dx: 1, dy: 1, w: width, h: height }];
  let rawSize = 0;
  for (const p of passes)
    if (p.w > 0 && p.h > 0) rawSize += (rowBytes(p.w, storedChannels, depth) + 1) * p.h;

  const compressed = idat.length === 1 ? idat[0] : concat(idat, idatLength);
  let raw: Uint8Array;
  try {
    raw = new ZlibDecoder(compressed, undefined, { expectedSize: rawSize }).decode();
  } catch (e) {
    throw new PngError(
      'PNG image data cannot be inflated: ' + (e instanceof Error ? e.message : String(e)),
    );
  }
  if (raw.length < rawSize)
    throw new PngError(`PNG image data inflate to ${raw.length} bytes; the rows need ${rawSize}`);

  const format = outputFormat(colorType, depth, trns);
  // Plain 8-bit images are unfiltered in place: each row moves down by the
  // filter bytes before it, which only overwrites bytes already read, and the
  // samples are the start of the inflated data (a fresh buffer of the image's
  // size costs about as much as the unfiltering itself).
  if (passes.length === 1 && depth === 8 && storedChannels === format.channels && colorType !== 3) {
    const stride = rowBytes(width, storedChannels, depth);
    unfilter(raw, 0, stride, height, bpp, raw);
    return {
      width,
      height,
      channels: format.channels,
      bitDepth: 8,
      samples: raw.subarray(0, stride * height),
      maxValue: 255,
    };
  }
  const samples =
    format.depth === 16
      ? new Uint16Array(width * height * format.channels)
      : new Uint8Array(width * height * format.channels);
  let offset = 0;
  for (const p of passes) {
    if (p.w === 0 || p.h === 0) continue;
    const stride = rowBytes(p.w, storedChannels, depth);
    const rows = unfilter(raw, offset, stride, p.h, bpp);
    offset += (stride + 1) * p.h;
    const ctx: ConvertContext = {
      colorType,
      depth,
      width: p.w,
      height: p.h,
      stride,
      palette,
      trns,
      channels: format.channels,
    };
    if (passes.length === 1) convert(rows, ctx, samples, 0, 1, 0, 1, width);
    else convert(rows, ctx, samples, p.x0, p.dx, p.y0, p.dy, width);
  }
  return {
    width,
    height,
    channels: format.channels,
    bitDepth: format.depth,
    samples,
    maxValue: format.depth === 16 ? 65535 : 255,
  };
}

/**
 * The size its header gives a PNG file, read without decoding anything:
 * what a caller needs to turn away a picture too large to hold before the
 * web engine decodes it. Nothing when the bytes do not start as a PNG file.
 */
export function pngImageSize(bytes: Uint8Array): { width: number; height: number } | undefined {
  if (bytes.length < 24 || SIGNATURE.some((v, i) => bytes[i] !== v)) return undefined;
  if (u32be(bytes, 8) !== 13 || typeText(bytes, 12) !== 'IHDR') return undefined;
  return { width: u32be(bytes, 16), height: u32be(bytes, 20) };
}

/** The decoded image, or nothing when the bytes are not a PNG this decoder reads. Never throws. */
export function decodePng(bytes: Uint8Array, options?: PngDecodeOptions): DecodedPng | undefined {
  try {
    return decodePngOrThrow(bytes, options);
  } catch {
    return undefined;
  }
}

function concat(parts: Uint8Array[], total: number): Uint8Array {
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function rowBytes(width: number, channels: number, depth: number): number {
  return Math.ceil((width * channels * depth) / 8);
}

interface Pass {
  x0: number;
  y0: number;
  dx: number;
  dy: number;
  w: number;
  h: number;
}
function adam7Passes(width: number, height: number): Pass[] {
  const spec = [
    [0, 0, 8, 8],
    [4, 0, 8, 8],
    [0, 4, 4, 8],
    [2, 0, 4, 4],
    [0, 2, 2, 4],
    [1, 0, 2, 2],
    [0, 1, 1, 2],
  ];
  return spec.map(([x0, y0, dx, dy]) => ({
    x0,
    y0,
    dx,
    dy,
    w: Math.max(0, Math.ceil((width - x0) / dx)),
    h: Math.max(0, Math.ceil((height - y0) / dy)),
  }));
}

/**
 * Undoes the row filters; returns the rows without their filter bytes. The
 * target may be raw itself from its start (offset 0): every byte is written
 * before where it was read, behind the bytes still to be read.
 */
function unfilter(
  raw: Uint8Array,
  offset: number,
  stride: number,
  rows: number,
  bpp: number,
  target?: Uint8Array,
): Uint8Array {
  const out = target ?? new Uint8Array(stride * rows);
  let src = offset;
  for (let y = 0; y < rows; y++) {
    const filter = raw[src++];
    const o = y * stride;
    const up = o - stride;
    switch (filter) {
      case 1:
        for (let i = 0; i < bpp && i < stride; i++) out[o + i] = raw[src + i];
        for (let i = bpp; i < stride; i++) out[o + i] = (raw[src + i] + out[o + i - bpp]) & 255;
        break;
      case 2:
        if (y === 0) out.set(raw.subarray(src, src + stride), o);
        else for (let i = 0; i < stride; i++) out[o + i] = (raw[src + i] + out[up + i]) & 255;
        break;
      case 3:
        if (y > 0 && (bpp === 3 || bpp === 4) && stride % bpp === 0) {
          if (bpp === 3) averageRow3(raw, src, out, o, up, stride);
          else averageRow4(raw, src, out, o, up, stride);
        } else if (y === 0) {
          for (let i = 0; i < bpp && i < stride; i++) out[o + i] = raw[src + i];
          for (let i = bpp; i < stride; i++)
            out[o + i] = (raw[src + i] + (out[o + i - bpp] >> 1)) & 255;
        } else {
          for (let i = 0; i < bpp && i < stride; i++)
            out[o + i] = (raw[src + i] + (out[up + i] >> 1)) & 255;
          for (let i = bpp; i < stride; i++)
            out[o + i] = (raw[src + i] + ((out[o + i - bpp] + out[up + i]) >> 1)) & 255;
        }
        break;
      case 4:
        if (y === 0) {
          // Above the image b and c are 0: the predictor is the left neighbour.
          for (let i = 0; i < bpp && i < stride; i++) out[o + i] = raw[src + i];
          for (let i = bpp; i < stride; i++) out[o + i] = (raw[src + i] + out[o + i - bpp]) & 255;
        } else if ((bpp === 3 || bpp === 4) && stride % bpp === 0) {
          if (bpp === 3) paethRow3(raw, src, out, o, up, stride);
          else paethRow4(raw, src, out, o, up, stride);
        } else {
          for (let i = 0; i < bpp && i < stride; i++)
            out[o + i] = (raw[src + i] + out[up + i]) & 255;
          for (let i = bpp; i < stride; i++) {
            const a = out[o + i - bpp];
            const b = out[up + i];
            const c = out[up + i - bpp];
            let pa = b - c;
            let pb = a - c;
            let pc = pa + pb;
            if (pa < 0) pa = -pa;
            if (pb < 0) pb = -pb;
            if (pc < 0) pc = -pc;
            out[o + i] = raw[src + i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
          }
        }
        break;
      default:
        // Filter 0, and unknown filter bytes, leave the row as stored.
        out.set(raw.subarray(src, src + stride), o);
    }
    src += stride;
  }
  return out;
}

// Rows of three- and four-byte pixels (8-bit RGB and RGBA) are the common
// case; their filters keep the left pixel's bytes in locals instead of
// reading back what was just stored, which breaks the chain of memory round
// trips from one byte to the next. Same arithmetic, same bytes.

function averageRow3(
  raw: Uint8Array,
  src: number,
  out: Uint8Array,
  o: number,
  up: number,
  stride: number,
): void {
  let a0 = (raw[src] + (out[up] >> 1)) & 255;
  let a1 = (raw[src + 1] + (out[up + 1] >> 1)) & 255;
  let a2 = (raw[src + 2] + (out[up + 2] >> 1)) & 255;
  out[o] = a0;
  out[o + 1] = a1;
  out[o + 2] = a2;
  for (let i = 3; i < stride; i += 3) {
    a0 = (raw[src + i] + ((a0 + out[up + i]) >> 1)) & 255;
    a1 = (raw[src + i + 1] + ((a1 + out[up + i + 1]) >> 1)) & 255;
    a2 = (raw[src + i + 2] + ((a2 + out[up + i + 2]) >> 1)) & 255;
    out[o + i] = a0;
    out[o + i + 1] = a1;
    out[o + i + 2] = a2;
  }
}

function averageRow4(
  raw: Uint8Array,
  src: number,
  out: Uint8Array,
  o: number,
  up: number,
  stride: number,
): void {
  let a0 = (raw[src] + (out[up] >> 1)) & 255;
  let a1 = (raw[src + 1] + (out[up + 1] >> 1)) & 255;
  let a2 = (raw[src + 2] + (out[up + 2] >> 1)) & 255;
  let a3 = (raw[src + 3] + (out[up + 3] >> 1)) & 255;
  out[o] = a0;
  out[o + 1] = a1;
  out[o + 2] = a2;
  out[o + 3] = a3;
  for (let i = 4; i < stride; i += 4) {
    a0 = (raw[src + i] + ((a0 + out[up + i]) >> 1)) & 255;
    a1 = (raw[src + i + 1] + ((a1 + out[up + i + 1]) >> 1)) & 255;
    a2 = (raw[src + i + 2] + ((a2 + out[up + i + 2]) >> 1)) & 255;
    a3 = (raw[src + i + 3] + ((a3 + out[up + i + 3]) >> 1)) & 255;
    out[o + i] = a0;
    out[o + i + 1] = a1;
    out[o + i + 2] = a2;
    out[o + i + 3] = a3;
  }
}

/** The Paeth predictor of left a, above b and upper left c. */
function paeth(a: number, b: number, c: number): number {
  let pa = b - c;
  let pb = a - c;
  let pc = pa + pb;
  if (pa < 0) pa = -pa;
  if (pb < 0) pb = -pb;
  if (pc < 0) pc = -pc;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

function paethRow3(
  raw: Uint8Array,
  src: number,
  out: Uint8Array,
  o: number,
  up: number,
  stride: number,
): void {
  let c0 = out[up];
  let c1 = out[up + 1];
  let c2 = out[up + 2];
  let a0 = (raw[src] + c0) & 255;
  let a1 = (raw[src + 1] + c1) & 255;
  let a2 = (raw[src + 2] + c2) & 255;
  out[o] = a0;
  out[o + 1] = a1;
  out[o + 2] = a2;
  for (let i = 3; i < stride; i += 3) {
    const b0 = out[up + i];
    const b1 = out[up + i + 1];
    const b2 = out[up + i + 2];
    a0 = (raw[src + i] + paeth(a0, b0, c0)) & 255;
    a1 = (raw[src + i + 1] + paeth(a1, b1, c1)) & 255;
    a2 = (raw[src + i + 2] + paeth(a2, b2, c2)) & 255;
    out[o + i] = a0;
    out[o + i + 1] = a1;
    out[o + i + 2] = a2;
    c0 = b0;
    c1 = b1;
    c2 = b2;
  }
}

function paethRow4(
  raw: Uint8Array,
  src: number,
  out: Uint8Array,
  o: number,
  up: number,
  stride: number,
): void {
  let c0 = out[up];
  let c1 = out[up + 1];
  let c2 = out[up + 2];
  let c3 = out[up + 3];
  let a0 = (raw[src] + c0) & 255;
  let a1 = (raw[src + 1] + c1) & 255;
  let a2 = (raw[src + 2] + c2) & 255;
  let a3 = (raw[src + 3] + c3) & 255;
  out[o] = a0;
  out[o + 1] = a1;
  out[o + 2] = a2;
  out[o + 3] = a3;
  for (let i = 4; i < stride; i += 4) {
    const b0 = out[up + i];
    const b1 = out[up + i + 1];
    const b2 = out[up + i + 2];
    const b3 = out[up + i + 3];
    a0 = (raw[src + i] + paeth(a0, b0, c0)) & 255;
    a1 = (raw[src + i + 1] + paeth(a1, b1, c1)) & 255;
    a2 = (raw[src + i + 2] + paeth(a2, b2, c2)) & 255;
    a3 = (raw[src + i + 3] + paeth(a3, b3, c3)) & 255;
    out[o + i] = a0;
    out[o + i + 1] = a1;
    out[o + i + 2] = a2;
    out[o + i + 3] = a3;
    c0 = b0;
    c1 = b1;
    c2 = b2;
    c3 = b3;
  }
}

function outputFormat(
  colorType: number,
  depth: number,
  trns: Uint8Array | undefined,
): { channels: 1 | 2 | 3 | 4; depth: 8 | 16 } {
  const outDepth: 8 | 16 = depth === 16 ? 16 : 8;
  switch (colorType) {
    case 0:
      return { channels: trns && trns.length >= 2 ? 2 : 1, depth: outDepth };
    case 2:
      return { channels: trns && trns.length >= 6 ? 4 : 3, depth: outDepth };
    case 3:
      return { channels: trns && trns.length > 0 ? 4 : 3, depth: 8 };
    case 4:
      return { channels: 2, depth: outDepth };
    default:
      return { channels: 4, depth: outDepth };
  }
}

interface ConvertContext {
  colorType: number;
  depth: number;
  width: number;
  height: number;
  stride: number;
  palette: Uint8Array | undefined;
  trns: Uint8Array | undefined;
  channels: number;
}

/** Writes a pass's rows into the samples, pixel (x, y) of the pass landing at (x0 + x dx, y0 + y dy). */
function convert(
  rows: Uint8Array,
  ctx: ConvertContext,
  out: Uint8Array | Uint16Array,
  x0: number,
  dx: number,
  y0: number,
  dy: number,
  fullWidth: number,
): void {
  const { colorType, depth, width, height, stride, channels } = ctx;
  const stored = CHANNELS_OF_TYPE[colorType];
  const direct = dx === 1 && dy === 1 && x0 === 0 && y0 === 0;
  if (depth === 8 && stored === channels && direct) {
    (out as Uint8Array).set(rows);
    return;
  }
  const trns = ctx.trns;
  if (depth === 16) {
    const o16 = out as Uint16Array;
    const key =
      trns && channels > stored
        ? [0, 2, 4].slice(0, stored).map((i) => (trns[i] << 8) | trns[i + 1])
        : undefined;
    for (let y = 0; y < height; y++) {
      let s = y * stride;
      let d = ((y0 + y * dy) * fullWidth + x0) * channels;
      const step = dx * channels;
      for (let x = 0; x < width; x++, d += step) {
        let transparent = key !== undefined;
        for (let c = 0; c < stored; c++, s += 2) {
          const v = (rows[s] << 8) | rows[s + 1];
          o16[d + c] = v;
          if (key && v !== key[c]) transparent = false;
        }
        if (key) o16[d + stored] = transparent ? 0 : 65535;
      }
    }
    return;
  }
  const o8 = out as Uint8Array;
  if (depth === 8 && colorType !== 3) {
    const key =
      trns && channels > stored ? [0, 2, 4].slice(0, stored).map((i) => trns[i + 1]) : undefined;
    for (let y = 0; y < height; y++) {
      let s = y * stride;
      let d = ((y0 + y * dy) * fullWidth + x0) * channels;
      const step = dx * channels;
      for (let x = 0; x < width; x++, d += step) {
        let transparent = key !== undefined;
        for (let c = 0; c < stored; c++, s++) {
          o8[d + c] = rows[s];
          if (key && rows[s] !== key[c]) transparent = false;
        }
        if (key) o8[d + stored] = transparent ? 0 : 255;
      }
    }
    return;
  }
  const palette = ctx.palette;
  const entries = palette ? palette.length / 3 : 0;
  if (colorType === 3 && depth === 8) {
    // One byte per index: a lookup table of the palette's colours.
    const lut = new Uint8Array(256 * 4);
    for (let v = 0; v < 256; v++) {
      if (v >= entries) continue;
      lut[4 * v] = palette![3 * v];
      lut[4 * v + 1] = palette![3 * v + 1];
      lut[4 * v + 2] = palette![3 * v + 2];
      lut[4 * v + 3] = trns && v < trns.length ? trns[v] : 255;
    }
    const highest =
      direct && channels === 4
        ? paletteToRgba(rows, lut, o8, width * height)
        : direct
          ? paletteToRgb(rows, lut, o8, width * height)
          : paletteScatter(
              rows,
              lut,
              o8,
              width,
              height,
              stride,
              x0,
              dx,
              y0,
              dy,
              fullWidth,
              channels,
            );
    if (highest >= entries)
      throw new PngError(`PNG pixel names palette entry ${highest} of ${entries}`);
    return;
  }
  // One index or grey value per pixel, 1 to 8 bits each.
  const mask = (1 << depth) - 1;
  const scale = 255 / mask;
  const greyKey =
    colorType === 0 && trns && trns.length >= 2 ? ((trns[0] << 8) | trns[1]) & mask : -1;
  for (let y = 0; y < height; y++) {
    const rowStart = y * stride;
    let d = ((y0 + y * dy) * fullWidth + x0) * channels;
    const step = dx * channels;
    for (let x = 0; x < width; x++, d += step) {
      const bit = x * depth;
      const v = (rows[rowStart + (bit >> 3)] >> (8 - depth - (bit & 7))) & mask;
      if (colorType === 3) {
        if (v >= entries) throw new PngError(`PNG pixel names palette entry ${v} of ${entries}`);
        o8[d] = palette![3 * v];
        o8[d + 1] = palette![3 * v + 1];
        o8[d + 2] = palette![3 * v + 2];
        if (channels === 4) o8[d + 3] = trns && v < trns.length ? trns[v] : 255;
      } else {
        o8[d] = Math.round(v * scale);
        if (channels === 2) o8[d + 1] = v === greyKey ? 0 : 255;
      }
    }
  }
}

/** Palette indices to RGBA words; returns the highest index met. */
function paletteToRgba(rows: Uint8Array, lut: Uint8Array, out: Uint8Array, n: number): number {
  const words = new Uint32Array(lut.buffer);
  const out32 = new Uint32Array(out.buffer, out.byteOffset, n);
  let highest = 0;
  for (let i = 0; i < n; i++) {
    const v = rows[i];
    if (v > highest) highest = v;
    out32[i] = words[v];
  }
  return highest;
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

function paletteToRgb(rows: Uint8Array, lut: Uint8Array, out: Uint8Array, n: number): number {
  let highest = 0;
  let i = 0;
  if (LITTLE_ENDIAN && (out.byteOffset & 3) === 0) {
    // Four pixels fill three words: each index is looked up once as a whole
    // colour and the bytes go out in 32-bit stores.
    const rgb = new Uint32Array(256);
    for (let v = 0; v < 256; v++)
      rgb[v] = lut[4 * v] | (lut[4 * v + 1] << 8) | (lut[4 * v + 2] << 16);
    const out32 = new Uint32Array(out.buffer, out.byteOffset, (3 * n) >> 2);
    let w = 0;
    for (; i + 4 <= n; i += 4, w += 3) {
      const v0 = rows[i];
      const v1 = rows[i + 1];
      const v2 = rows[i + 2];
      const v3 = rows[i + 3];
      if (v0 > highest) highest = v0;
      if (v1 > highest) highest = v1;
      if (v2 > highest) highest = v2;
      if (v3 > highest) highest = v3;
      const c1 = rgb[v1];
      const c2 = rgb[v2];
      out32[w] = rgb[v0] | (c1 << 24);
      out32[w + 1] = (c1 >>> 8) | (c2 << 16);
      out32[w + 2] = (c2 >>> 16) | (rgb[v3] << 8);
    }
  }
  for (let d = 3 * i; i < n; i++, d += 3) {
    const v = rows[i];
    if (v > highest) highest = v;
    const l = v << 2;
    out[d] = lut[l];
    out[d + 1] = lut[l + 1];
    out[d + 2] = lut[l + 2];
  }
  return highest;
}

function paletteScatter(
  rows: Uint8Array,
  lut: Uint8Array,
  out: Uint8Array,
  width: number,
  height: number,
  stride: number,
  x0: number,
  dx: number,
  y0: number,
  dy: number,
  fullWidth: number,
  channels: number,
): number {
  let highest = 0;
  for (let y = 0; y < height; y++) {
    const rowStart = y * stride;
    let d = ((y0 + y * dy) * fullWidth + x0) * channels;
    const step = dx * channels;
    for (let x = 0; x < width; x++, d += step) {
      const v = rows[rowStart + x];
      if (v > highest) highest = v;
      const l = 4 * v;
      out[d] = lut[l];
      out[d + 1] = lut[l + 1];
      out[d + 2] = lut[l + 2];
      if (channels === 4) out[d + 3] = lut[l + 3];
    }
  }
  return highest;
}
