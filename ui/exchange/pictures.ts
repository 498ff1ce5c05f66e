// Pictures of image elements as the SVG and PDF writers take them: scaled
// down to 300 dots per inch of their printed size and turned into JPEG when
// they are opaque, as the print options ask. This is the one part of the
// exchange that needs the page's canvas; the writers get it handed in.

import { decodeBase64 } from '../foundation/base64';
import {
  prepareImageForPrint,
  type ImageLike,
  type PrintImageOptions,
} from '../mesh/image-helpers';
import type { PdfPicture } from './pdf-document';
import type { PreparePicture } from './pdf-writer';
import type { PictureUrl } from './svg-writer';

function isImageLike(p: unknown): p is ImageLike {
  return (
    (typeof HTMLImageElement !== 'undefined' && p instanceof HTMLImageElement) ||
    (typeof HTMLCanvasElement !== 'undefined' && p instanceof HTMLCanvasElement)
  );
}

/** Data URLs for the SVG writer: the picture prepared for print, as JPEG or PNG. */
export function printPictureUrl(options: PrintImageOptions = {}): PictureUrl {
  return (picture, widthMm, heightMm) => {
    if (typeof picture === 'string') return picture.startsWith('data:') ? picture : null;
    if (!isImageLike(picture)) return null;
    const prepared = prepareImageForPrint(picture, widthMm, heightMm, options);
    if (prepared.jpegDataUrl) return prepared.jpegDataUrl;
    const source = prepared.source;
    if (source instanceof HTMLCanvasElement) return source.toDataURL('image/png');
    const canvas = document.createElement('canvas');
    canvas.width = prepared.width;
    canvas.height = prepared.height;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.drawImage(source, 0, 0);
    return canvas.toDataURL('image/png');
  };
}

/** Pixels or JPEG bytes for the PDF writer: the picture prepared for print. */
export function printPdfPicture(options: PrintImageOptions = {}): PreparePicture {
  return (picture, widthMm, heightMm): PdfPicture | null => {
    if (!isImageLike(picture)) return null;
    const prepared = prepareImageForPrint(picture, widthMm, heightMm, options);
    if (prepared.jpegDataUrl) {
      const comma = prepared.jpegDataUrl.indexOf(',');
      return {
        width: prepared.width,
        height: prepared.height,
        jpeg: decodeBase64(prepared.jpegDataUrl.slice(comma + 1)),
      };
    }
    const canvas = document.createElement('canvas');
    canvas.width = prepared.width;
    canvas.height = prepared.height;
    const ctx = canvas.getContext('2d');
    if (!ctx || prepared.width === 0 || prepared.height === 0) return null;
    ctx.drawImage(prepared.source, 0, 0, prepared.width, prepared.height);
    return {
      width: prepared.width,
      height: prepared.height,
      rgba: ctx.getImageData(0, 0, prepared.width, prepared.height).data,
    };
  };
}

/**
 * A texture of the store as a PNG data URL, for files that carry their pictures: its own data
 * URL when that is a PNG, else its picture drawn into a canvas. Null while it is not loaded.
 */
export function texturePngDataUrl(
  store: {
    texture(name: string): { state: string; dataUrl?: string; source?: unknown } | null;
  } | null,
  id: string,
): string | null {
  const t = store?.texture(id);
  if (!t || t.state !== 'ready') return null;
  if (t.dataUrl?.startsWith('data:image/png')) return t.dataUrl;
  const source = t.source;
  if (!isImageLike(source)) return null;
  const width = source instanceof HTMLImageElement ? source.naturalWidth : source.width;
  const height = source instanceof HTMLImageElement ? source.naturalHeight : source.height;
  if (!(width > 0 && height > 0)) return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.drawImage(source, 0, 0);
  return canvas.toDataURL('image/png');
}
