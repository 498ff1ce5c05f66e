// The window's texture store as its documents and its renderers both see it: the mesh
// subsystem's store (files, generated and embedded textures, GPU uploads), answering the
// document's questions about a texture by name.

import type { StoredTexture, TextureStore as DocumentTextureStore } from '../document/services';
import { TEXTURE_FAILED, TEXTURE_READY, TextureStore } from '../mesh/texture-store';

export class WindowTextureStore extends TextureStore implements DocumentTextureStore {
  texture(name: string): StoredTexture | null {
    const e = this.entries.get(name);
    if (!e) return null;
    return {
      name,
      width: e.width,
      height: e.height,
      state: e.state === TEXTURE_READY ? 'ready' : e.state === TEXTURE_FAILED ? 'failed' : 'pending',
      // read when asked for: a generated texture's canvas and source are made on first reading
      get dataUrl() {
        return e.src.startsWith('data:') ? e.src : undefined;
      },
      builtin: e.builtIn,
      get source() {
        return e.image ?? undefined;
      },
    };
  }

  putEmbedded(name: string, dataUrl: string, _width: number, _height: number): void {
    // The size is the image's own once it has loaded.
    this.loadTexture(name, dataUrl);
  }

  request(name: string): void {
    this.requestTexture(name);
  }

  beginBatch(): void {
    this.batch = true;
  }

  endBatch(): void {
    this.batch = false;
  }
}
