// What the two software rasterisers share: an RGBA8 image of the canvas size
// with a 32-bit view of it, integer blending, and the CPU copies of textures.

import {
  Renderer,
  type CpuTexture,
  type RenderCanvas,
  type RendererTextureStore,
} from './renderer';

/** Packs bytes into a little-endian 32-bit pixel (r in the lowest byte). */
export function packRgba(r: number, g: number, b: number, a: number): number {
  return (r | (g << 8) | (b << 16) | (a << 24)) >>> 0;
}

export function clampByte(v: number): number {
  return v <= 0 ? 0 : v >= 255 ? 255 : Math.round(v);
}

/** Blends a colour of alpha a (1..254) over the pixel at byte offset o. */
export function blendPixel(
  img: Uint8ClampedArray,
  o: number,
  r: number,
  g: number,
  b: number,
  a: number,
): void {
  const ia = 255 - a;
  img[o] = ((img[o] * ia + r * a) / 255) | 0;
  img[o + 1] = ((img[o + 1] * ia + g * a) / 255) | 0;
  img[o + 2] = ((img[o + 2] * ia + b * a) / 255) | 0;
  const da = img[o + 3];
  img[o + 3] = (da + ((255 - da) * a) / 255) | 0;
}

export class CpuRasterRenderer extends Renderer {
  image = new Uint8ClampedArray(4);
  pixels32 = new Uint32Array(this.image.buffer);
  imageWidth = 0;
  imageHeight = 0;

  override async initialize(canvas: RenderCanvas): Promise<boolean> {
    this.canvas = canvas;
    this.textureStore?.ensureTexturePixels?.();
    return true;
  }
  override dynamicLightCount(): number {
    return 0;
  }
  override setTextureStore(store: RendererTextureStore | null): void {
    super.setTextureStore(store);
    store?.ensureTexturePixels?.();
  }
  override uploadTextures(): void {
    this.textureStore?.ensureTexturePixels?.();
  }

  /** Sizes the image to the canvas; answers false when there is nothing to draw on. */
  protected ensureImage(): boolean {
    const w = this.canvas ? Math.max(0, Math.floor(this.canvas.width)) : 0;
    const h = this.canvas ? Math.max(0, Math.floor(this.canvas.height)) : 0;
    if (w === 0 || h === 0) return false;
    if (w !== this.imageWidth || h !== this.imageHeight) {
      this.imageWidth = w;
      this.imageHeight = h;
      this.image = new Uint8ClampedArray(4 * w * h);
      this.pixels32 = new Uint32Array(this.image.buffer);
      this.onImageResized(w, h);
    }
    return true;
  }
  /** Called after the image was recreated for a new canvas size. */
  protected onImageResized(_w: number, _h: number): void {}

  protected clearImage(): void {
    const c = this.clearColor;
    this.pixels32.fill(
      packRgba(
        clampByte(c.r * 255),
        clampByte(c.g * 255),
        clampByte(c.b * 255),
        clampByte(c.a * 255),
      ),
    );
  }

  /** Puts the image on the canvas when it has a 2D context. */
  protected presentImage(): void {
    const ctx = this.canvas?.getContext?.('2d');
    if (!ctx || !ctx.putImageData || !ctx.createImageData) return;
    const data = ctx.createImageData(this.imageWidth, this.imageHeight);
    data.data.set(this.image);
    ctx.putImageData(data, 0, 0);
  }

  cpuTexture(id: string | null | undefined): CpuTexture | null {
    if (!id || !this.textureStore) return null;
    const t = this.textureStore.cpuTexture(id);
    return t && t.width > 0 && t.height > 0 ? t : null;
  }
}
