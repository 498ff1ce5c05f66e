// Draws the picture of a texture file from its plan: a procedural texture
// repeated over the surface the name gives, or a tree billboard.

import {
  drawGeneratedTextureNow,
  registerBuiltInTextureGenerators,
  type GeneratedImage,
} from '../../ui/mesh/procedural';
import type { TexturePlan } from './mapping';
import type { TexturePicture } from './picture';
import { drawTreeBillboard } from './tree';

export type { TexturePicture };

/** The longer side of a tiled picture, and the size of a tree billboard. */
export const PICTURE_SIDE = 512;
export const TREE_SIZE = { width: 256, height: 512 };

const powerOfTwo = (v: number) => 2 ** Math.round(Math.log2(v));

/**
 * The pixel size of a picture showing a surface of these proportions: the
 * longer side PICTURE_SIDE, the shorter a power of two of at least 32, so
 * that the GPU copies are not stretched.
 */
export function pictureSize(size: { width: number; height: number } | null): {
  width: number;
  height: number;
} {
  if (!size) return { width: PICTURE_SIDE, height: PICTURE_SIDE };
  const shorter = (s: number) => Math.max(32, Math.min(PICTURE_SIDE, powerOfTwo(PICTURE_SIDE * s)));
  return size.width >= size.height
    ? { width: PICTURE_SIDE, height: shorter(size.height / size.width) }
    : { width: shorter(size.width / size.height), height: PICTURE_SIDE };
}

/**
 * How many tiles of the generator go across and down a surface of the named
 * size: the nearest whole number, at least one, so the picture repeats
 * seamlessly; the tiles are stretched a little to fill it.
 */
export function tileRepeats(
  size: { width: number; height: number },
  tile: { width: number; height: number },
): { across: number; down: number } {
  return {
    across: Math.max(1, Math.round(size.width / tile.width)),
    down: Math.max(1, Math.round(size.height / tile.height)),
  };
}

function generated(id: string, side: number): GeneratedImage {
  registerBuiltInTextureGenerators();
  const image = drawGeneratedTextureNow(id, side);
  if (!image) throw new Error(`no texture generator drew ${id}`);
  return image;
}

/** Bilinear sample of a square RGB tile at (u, v) in tile pixels, wrapping round. */
function sampleInto(tile: GeneratedImage, u: number, v: number, out: Uint8Array, at: number): void {
  const n = tile.width;
  const x0 = Math.floor(u);
  const y0 = Math.floor(v);
  const fx = u - x0;
  const fy = v - y0;
  const wrap = (i: number, m: number) => ((i % m) + m) % m;
  const xa = wrap(x0, n);
  const xb = wrap(x0 + 1, n);
  const ya = wrap(y0, tile.height);
  const yb = wrap(y0 + 1, tile.height);
  const s = tile.samples;
  for (let c = 0; c < 3; c++) {
    const top = s[(ya * n + xa) * 3 + c] * (1 - fx) + s[(ya * n + xb) * 3 + c] * fx;
    const bottom = s[(yb * n + xa) * 3 + c] * (1 - fx) + s[(yb * n + xb) * 3 + c] * fx;
    out[at + c] = Math.round(top * (1 - fy) + bottom * fy);
  }
}

/** The picture of a texture file. */
export function renderTexture(plan: TexturePlan): TexturePicture {
  if (plan.kind === 'tree')
    return drawTreeBillboard(plan.species, TREE_SIZE.width, TREE_SIZE.height, plan.seed);
  const out = pictureSize(plan.size);
  if (!plan.size) {
    const image = generated(plan.id, PICTURE_SIDE);
    return { width: image.width, height: image.height, channels: 3, samples: image.samples };
  }
  // A small drawing tells the tile's size; the real one is drawn at the pixels a tile gets.
  const probe = generated(plan.id, 8);
  const tile = {
    width: probe.tileWidth ?? plan.size.width,
    height: probe.tileHeight ?? plan.size.height,
  };
  const { across, down } = tileRepeats(plan.size, tile);
  const side = Math.min(
    1024,
    Math.max(32, Math.ceil(Math.max(out.width / across, out.height / down))),
  );
  const image = generated(plan.id, side);
  const samples = new Uint8Array(out.width * out.height * 3);
  const ku = (across * side) / out.width;
  const kv = (down * side) / out.height;
  for (let y = 0; y < out.height; y++)
    for (let x = 0; x < out.width; x++)
      sampleInto(
        image,
        (x + 0.5) * ku - 0.5,
        (y + 0.5) * kv - 0.5,
        samples,
        (y * out.width + x) * 3,
      );
  return { width: out.width, height: out.height, channels: 3, samples };
}
