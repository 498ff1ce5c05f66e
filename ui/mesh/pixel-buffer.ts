// An RGBA byte image in memory with pixel access and texture sampling, for the
// software renderers and the texture store's CPU copies.

import { COLOR_PINK, Color } from '../geometry/color';
import type { Vec2Like } from '../geometry/vec2';

export interface PixelBuffer {
  buffer: Uint8Array | Uint8ClampedArray;
  width: number;
  height: number;
  /** Bytes per row. */
  stride: number;
}

export function makePixelBuffer(
  width: number,
  height: number,
  buffer?: Uint8Array | Uint8ClampedArray,
  stride = width * 4,
): PixelBuffer {
  return { buffer: buffer ?? new Uint8Array(stride * height), width, height, stride };
}

const byte = (v: number) => Math.round(255 * v);

export function setPixel(buffer: PixelBuffer, x: number, y: number, color: Color): void {
  const px = Math.floor(x);
  const py = Math.floor(y);
  if (!(px >= 0 && py >= 0 && px < buffer.width && py < buffer.height)) return;
  const i = py * buffer.stride + px * 4;
  const b = buffer.buffer;
  b[i] = byte(color.r);
  b[i + 1] = byte(color.g);
  b[i + 2] = byte(color.b);
  b[i + 3] = byte(color.a);
}

/** The pixel's colour; the placeholder pink outside the buffer. */
export function getPixel(buffer: PixelBuffer, x: number, y: number): Color {
  const px = Math.floor(x);
  const py = Math.floor(y);
  if (!(px >= 0 && py >= 0 && px < buffer.width && py < buffer.height)) return COLOR_PINK.clone();
  const i = py * buffer.stride + px * 4;
  const b = buffer.buffer;
  return new Color(b[i] / 255, b[i + 1] / 255, b[i + 2] / 255, b[i + 3] / 255);
}

/** Blends a colour over a pixel addressed from the buffer's centre with y up; the pixel becomes opaque. */
export function blendPixelCentred(
  buffer: PixelBuffer,
  x: number,
  y: number,
  alpha = 1,
  color: Color,
): void {
  const px = Math.floor(buffer.width / 2 + x);
  const py = Math.floor(buffer.height / 2 - y - 1);
  if (!(px >= 0 && py >= 0 && px < buffer.width && py < buffer.height)) return;
  const f = color.a * alpha;
  const i = py * buffer.stride + px * 4;
  const b = buffer.buffer;
  b[i] = byte((b[i] / 255) * (1 - f) + f * color.r);
  b[i + 1] = byte((b[i + 1] / 255) * (1 - f) + f * color.g);
  b[i + 2] = byte((b[i + 2] / 255) * (1 - f) + f * color.b);
  b[i + 3] = 255;
}

export function fract(x: number): number {
  return x - Math.floor(x);
}

/** Samples with wrapping texture coordinates; v = 0 is the first row. */
export function sampleTexture(buffer: PixelBuffer, uv: Vec2Like, bilinear = false): Color {
  const w = buffer.width;
  const h = buffer.height;
  const u = Number.isFinite(uv.x) && Number.isFinite(uv.y) ? fract(uv.x) : 0;
  const v = Number.isFinite(uv.x) && Number.isFinite(uv.y) ? fract(uv.y) : 0;
  if (!bilinear) {
    const x = Math.min(Math.max(Math.floor(u * w), 0), w - 1);
    const y = Math.min(Math.max(Math.floor(v * h), 0), h - 1);
    return getPixel(buffer, x, y);
  }
  const fx = u * w;
  const fy = v * h;
  const x0 = Math.min(Math.max(Math.floor(fx), 0), w - 1);
  const y0 = Math.min(Math.max(Math.floor(fy), 0), h - 1);
  const x1 = x0 + 1 >= w ? 0 : x0 + 1;
  const y1 = y0 + 1 >= h ? 0 : y0 + 1;
  const tx = fx - Math.floor(fx);
  const ty = fy - Math.floor(fy);
  const b = buffer.buffer;
  const s = buffer.stride;
  const out = new Color();
  const ch = ['r', 'g', 'b', 'a'] as const;
  for (let c = 0; c < 4; c++) {
    const top = b[y0 * s + x0 * 4 + c] * (1 - tx) + b[y0 * s + x1 * 4 + c] * tx;
    const bottom = b[y1 * s + x0 * 4 + c] * (1 - tx) + b[y1 * s + x1 * 4 + c] * tx;
    out[ch[c]] = (top * (1 - ty) + bottom * ty) / 255;
  }
  return out;
}
