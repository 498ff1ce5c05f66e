// The texture files to draw for a source tree, and their PNG bytes.

import { existsSync } from 'node:fs';
import path from 'node:path';
import { encode } from 'fast-png';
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

export function encodeTexturePng(picture: TexturePicture): Uint8Array {
  return encode({
    width: picture.width,
    height: picture.height,
    data: picture.samples,
    channels: picture.channels,
    depth: 8,
  });
}
