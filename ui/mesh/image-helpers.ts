// Canvas helpers for images: pixel buffers from images, PNG data URLs,
// images scaled down for printing and export, and vector paths on a 2D canvas.
// These need a document; the pure pixel work is in pixel-buffer.ts.

import { buildElement } from '../foundation/dom';
import type { StrokeStyle, LineStyle } from '../geometry/line-style';
import {
  ArcSegment,
  CloseSegment,
  CubicSegment,
  LineSegment,
  QuadSegment,
} from '../geometry/segments';
import type { VectorPath } from '../geometry/vector-path';
import { makePixelBuffer, type PixelBuffer } from './pixel-buffer';

export type ImageLike = HTMLImageElement | HTMLCanvasElement;

function naturalSize(image: ImageLike): [number, number] {
  if (image instanceof HTMLCanvasElement) return [image.width, image.height];
  return [image.naturalWidth || image.width, image.naturalHeight || image.height];
}

function canvasOf(width: number, height: number): HTMLCanvasElement {
  const c = buildElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

export function pixelBufferFromImage(image: ImageLike): PixelBuffer {
  let canvas: HTMLCanvasElement;
  if (image instanceof HTMLCanvasElement) canvas = image;
  else {
    const [w, h] = naturalSize(image);
    canvas = canvasOf(w, h);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('No 2D context');
    ctx.drawImage(image, 0, 0);
  }
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('No 2D context');
  const data = ctx.getImageData(0, 0, canvas.width, canvas.height);
  return makePixelBuffer(data.width, data.height, data.data);
}

/** The image as a PNG data URL; nothing without a 2D context. */
export function imageToPngDataUrl(image: ImageLike): string | undefined {
  if (image instanceof HTMLCanvasElement) return image.toDataURL('image/png');
  const [w, h] = naturalSize(image);
  const canvas = canvasOf(w, h);
  const ctx = canvas.getContext('2d');
  if (!ctx) return undefined;
  ctx.drawImage(image, 0, 0);
  return canvas.toDataURL('image/png');
}

export function imageDataToPngDataUrl(data: ImageData): string {
  const canvas = canvasOf(data.width, data.height);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('No 2D context');
  ctx.putImageData(data, 0, 0);
  return canvas.toDataURL('image/png');
}

export interface PrintImageOptions {
  opaqueToJpeg?: boolean;
  limitResolution?: boolean;
}
export interface PrintImage {
  source: ImageLike;
  width: number;
  height: number;
  jpegDataUrl?: string;
}

const PRINT_DPI = 300;

/** The scale that keeps an image at no more than 300 pixels per inch at its placed size. */
export function printScale(
  width: number,
  height: number,
  widthMm: number,
  heightMm: number,
  limitResolution: boolean,
): number {
  let s = 1;
  if (limitResolution && widthMm > 0 && heightMm > 0) {
    s = Math.min(1, (widthMm * PRINT_DPI) / 25.4 / width, (heightMm * PRINT_DPI) / 25.4 / height);
  }
  return s > 0.98 ? 1 : s;
}

/** The image scaled down for printing, and as JPEG when it is opaque and that is asked for. */
export function prepareImageForPrint(
  image: ImageLike,
  widthMm: number,
  heightMm: number,
  options: PrintImageOptions = {},
): PrintImage {
  const [w, h] = naturalSize(image);
  const unchanged: PrintImage = { source: image, width: w, height: h };
  if (w === 0 || h === 0 || (!options.opaqueToJpeg && !options.limitResolution)) return unchanged;
  const s = printScale(w, h, widthMm, heightMm, !!options.limitResolution);
  if (s === 1 && !options.opaqueToJpeg) return unchanged;
  const cw = Math.max(1, Math.round(w * s));
  const ch = Math.max(1, Math.round(h * s));
  const canvas = canvasOf(cw, ch);
  const ctx = canvas.getContext('2d');
  if (!ctx) return unchanged;
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, 0, 0, cw, ch);
  const result: PrintImage = { source: canvas, width: cw, height: ch };
  if (options.opaqueToJpeg) {
    const px = ctx.getImageData(0, 0, cw, ch).data;
    let opaque = true;
    for (let i = 3; i < px.length; i += 4) {
      if (px[i] !== 255) {
        opaque = false;
        break;
      }
    }
    if (opaque) result.jpegDataUrl = canvas.toDataURL('image/jpeg', 0.9);
  }
  return result;
}

function rgbaText(c: { r: number; g: number; b: number; a: number }): string {
  return `rgba(${Math.round(c.r * 255)}, ${Math.round(c.g * 255)}, ${Math.round(c.b * 255)}, ${c.a.toFixed(3)})`;
}

/** Adds the path to the context and sets its style; the caller begins the path and strokes or fills it. */
export function drawPathOnCanvas(
  ctx: CanvasRenderingContext2D,
  path: VectorPath,
  style: StrokeStyle | LineStyle,
): void {
  const subs = path.subPaths.filter((s) => s.segments.length > 0);
  if (subs.length === 0) return;
  if (style.strokeColor && style.strokeColor.a > 0) ctx.strokeStyle = rgbaText(style.strokeColor);
  if (style.fillColor && style.fillColor.a > 0) ctx.fillStyle = rgbaText(style.fillColor);
  ctx.lineCap = style.lineCap;
  ctx.lineJoin = style.lineJoin;
  ctx.miterLimit = style.miterLimit;
  ctx.lineWidth = style.lineWidth;
  ctx.setLineDash(style.dashes ?? []);
  ctx.lineDashOffset = style.dashOffset;
  for (const sub of subs) {
    const segs = sub.segments;
    const start = segs[0].a;
    ctx.moveTo(start.x, start.y);
    for (let i = 0; i < segs.length; i++) {
      const s = segs[i];
      if (s instanceof CloseSegment) ctx.closePath();
      else if (s instanceof LineSegment) {
        const beforeClose = i === segs.length - 2 && segs[i + 1] instanceof CloseSegment;
        const dx = s.b.x - start.x;
        const dy = s.b.y - start.y;
        if (!(beforeClose && dx * dx + dy * dy <= 1e-6)) ctx.lineTo(s.b.x, s.b.y);
      } else if (s instanceof QuadSegment) ctx.quadraticCurveTo(s.c.x, s.c.y, s.b.x, s.b.y);
      else if (s instanceof CubicSegment)
        ctx.bezierCurveTo(s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.b.x, s.b.y);
      else if (s instanceof ArcSegment) {
        if (!s.center) ctx.lineTo(s.b.x, s.b.y);
        else {
          ctx.ellipse(
            s.center.x,
            s.center.y,
            s.rx * s.radiusScale,
            s.ry * s.radiusScale,
            s.rotation,
            s.startAngle,
            s.startAngle + s.sweepAngle,
            !s.sweep,
          );
        }
      }
    }
  }
}
