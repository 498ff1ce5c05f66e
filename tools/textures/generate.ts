// The texture files to draw for a source tree, and their PNG bytes.

import { existsSync } from 'node:fs';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { crc32 } from '../../ui/foundation/checksums';
import { texturePlan, type TexturePlan } from './mapping';
import { shippedTextureFiles, type TextureCatalogue } from './names';
import { renderTexture, type TexturePicture } from './render';

export interface GeneratedFile {
  /** The file name under "tex/". */
  name: string;
  plan: TexturePlan;
  draw: () => TexturePicture;
}

/** Whether a file of this name is read as a PNG: ".png" names, and names without an extension. */
export function isPngName(name: string): boolean {
  const base = name.slice(name.lastIndexOf('/') + 1);
  return /\.png$/i.test(base) || !base.includes('.');
}

/**
 * The catalogue of every texture file the program asks for, and the files
 * among them that assets/tex does not ship, each with its drawing. A name
 * that would need a picture of a kind other than PNG is an error: it is to
 * be shipped as a file.
 */
export function generateTextureFiles(root: string): {
  catalogue: TextureCatalogue;
  generated: GeneratedFile[];
} {
  const { catalogue, files } = shippedTextureFiles(root);
  const shipped = path.join(root, 'assets/tex');
  const missing = files.filter((f) => !existsSync(path.join(shipped, f)));
  const notPng = missing.filter((f) => !isPngName(f));
  if (notPng.length > 0)
    throw new Error(
      `texture files named but not in assets/tex, and not PNG pictures that could be drawn: ${notPng.join(', ')}`,
    );
  const generated = missing.map((name) => {
    const plan = texturePlan(name);
    return { name, plan, draw: () => renderTexture(plan) };
  });
  return { catalogue: { prefix: catalogue.prefix, files }, generated };
}

function pngChunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)) >>> 0);
  return out;
}

/** 8-bit RGB or RGBA PNG; rows unfiltered, the whole image deflated at once. */
export function encodeTexturePng(picture: TexturePicture): Uint8Array {
  const { width, height, channels, samples } = picture;
  const colourType = channels === 3 ? 2 : 6;
  const header = new Uint8Array(13);
  const hv = new DataView(header.buffer);
  hv.setUint32(0, width);
  hv.setUint32(4, height);
  header[8] = 8;
  header[9] = colourType;
  const stride = width * channels;
  const raw = new Uint8Array(height * (1 + stride));
  for (let y = 0; y < height; y++) raw.set(samples.subarray(y * stride, (y + 1) * stride), y * (1 + stride) + 1);
  const signature = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);
  const parts = [signature, pngChunk('IHDR', header), pngChunk('IDAT', deflateSync(raw, { level: 9 })), pngChunk('IEND', new Uint8Array(0))];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
