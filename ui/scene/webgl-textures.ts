// The texture store as the WebGL renderer sees it: whether a texture is
// there, its GL copy for one renderer, and the upload of every ready one.

import { TEXTURE_READY, type GlRendererLike, type TextureStore } from '../mesh/texture-store';
import type { TextureId } from './render-mesh';
import type { RendererTextureStore } from './renderer';
import { rendererTextureStore } from './texture-source';

export interface WebGlTextureStore extends RendererTextureStore {
  hasTexture(id: TextureId): boolean;
  /** The renderer's GL copy of the texture, made on first use; none while it is not ready. */
  glTexture(renderer: GlRendererLike, id: TextureId): WebGLTexture | null;
  /** Uploads every ready texture the renderer has no copy of yet. */
  uploadAllGl(renderer: GlRendererLike): void;
  /** After a lost context: forgets the renderer's copies, which went with it, and uploads afresh. */
  restartGl(renderer: GlRendererLike): void;
}

export function isWebGlTextureStore(s: RendererTextureStore | null): s is WebGlTextureStore {
  return !!s && typeof (s as Partial<WebGlTextureStore>).glTexture === 'function';
}

/** Adapts a texture store for the WebGL renderer. */
export function webGlTextureStore(store: TextureStore): WebGlTextureStore {
  return {
    ...rendererTextureStore(store),
    hasTexture: (id) => store.entries.get(id)?.state === TEXTURE_READY,
    glTexture(renderer, id) {
      const e = store.entries.get(id);
      if (!e || e.state !== TEXTURE_READY) return null;
      return store.glTextureForSlot(renderer, e.slot);
    },
    uploadAllGl(renderer) {
      // copies made before stay: only the missing ones are uploaded
      for (const e of store.entries.values()) store.glTextureForSlot(renderer, e.slot);
    },
    restartGl: (renderer) => store.uploadAllGl(renderer),
  };
}
