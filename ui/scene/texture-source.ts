// The texture store as the renderers see it: CPU copies of decoded images
// for the software renderers and the ray tracer, and the detaching of a
// renderer's GPU copies.

import { TEXTURE_READY, type TextureStore } from '../mesh/texture-store';
import type { CpuTexture, RendererTextureStore, TextureStats } from './renderer';

/** Adapts a texture store for Renderer.setTextureStore. */
export function rendererTextureStore(store: TextureStore): RendererTextureStore {
  const tight = new WeakMap<object, CpuTexture>();
  return {
    detachRenderer: (renderer) => store.detachRenderer(renderer),
    ensureTexturePixels: () => store.ensureTexturePixels(),
    cpuTexture(id) {
      const e = store.entries.get(id);
      const px = e && e.state === TEXTURE_READY ? e.pixels : undefined;
      if (!px || !(px.width > 0) || !(px.height > 0)) return null;
      if (px.stride === px.width * 4)
        return { width: px.width, height: px.height, pixels: px.buffer };
      // rows with padding are copied once into tight rows
      let t = tight.get(px);
      if (!t) {
        const out = new Uint8Array(px.width * px.height * 4);
        for (let y = 0; y < px.height; y++)
          out.set(
            px.buffer.subarray(y * px.stride, y * px.stride + px.width * 4),
            y * px.width * 4,
          );
        t = { width: px.width, height: px.height, pixels: out };
        tight.set(px, t);
      }
      return t;
    },
    textureStats(): TextureStats[] {
      return [...store.entries.values()].map((e) => ({
        id: e.id,
        width: e.width,
        height: e.height,
        src: e.src,
        state: e.state,
      }));
    },
  };
}
