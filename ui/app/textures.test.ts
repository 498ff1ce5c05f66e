// The texture catalogue the program ships: start-up reads it into the window's texture store,
// so a material of the library that names a file texture finds that file among the assets.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { MATERIAL_LIBRARY } from '../mesh/material';
import { loadTextureCatalogue, TEXTURE_CATALOGUE, type TexturePlatform } from '../mesh/texture-store';
import { WindowTextureStore } from './textures';

const assets = path.resolve(__dirname, '../../assets');
const shipped = (url: string) => path.join(assets, url);

describe('the shipped texture catalogue', () => {
  it('loads at start-up without a warning and maps every file it lists to a shipped file', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = new WindowTextureStore();
    const fetched: string[] = [];
    await loadTextureCatalogue(store, async (url) => {
      fetched.push(url);
      if (!existsSync(shipped(url))) throw new Error(`${url}: 404`);
      return JSON.parse(readFileSync(shipped(url), 'utf8'));
    });
    expect(fetched).toEqual([TEXTURE_CATALOGUE]);
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
    expect(store.urlMap.size).toBeGreaterThan(0);
    const missing = [...store.urlMap.values()].filter((url) => !existsSync(shipped(url)));
    expect(missing).toEqual([]);
  });

  it('holds every file texture that a material of the library names', () => {
    const catalogue = JSON.parse(readFileSync(shipped(TEXTURE_CATALOGUE), 'utf8')) as { files: string[] };
    const fileTextures = MATERIAL_LIBRARY.map((e) => e.material.texture).filter(
      (t): t is string => typeof t === 'string' && t !== '' && !t.startsWith('gen:'),
    );
    expect(fileTextures.length).toBeGreaterThan(0);
    expect(fileTextures.filter((t) => !catalogue.files.includes(t))).toEqual([]);
  });
});

describe("the window's view of a texture", () => {
  it('reads a generated texture without making its canvas or source; they are made when asked for', () => {
    const made: string[] = [];
    const platform = {
      ...new WindowTextureStore().platform,
      createCanvas: (width: number, height: number) => (made.push('canvas'), { width, height, getContext: () => null }),
      putPixels: () => {},
      canvasDataUrl: () => (made.push('png'), 'data:image/png;fake'),
    } as unknown as TexturePlatform;
    const samples = new Uint8Array(12);
    const store = new WindowTextureStore(platform, (_id, done) => done({ width: 2, height: 2, channels: 3, samples }));
    store.generateTexture('gen:x');
    const t = store.texture('gen:x')!;
    expect([t.state, t.width, t.height, t.builtin]).toEqual(['ready', 2, 2, true]);
    expect(made).toEqual([]);
    expect(t.source).toMatchObject({ width: 2, height: 2 });
    expect(made).toEqual(['canvas']);
    expect(t.dataUrl).toBe('data:image/png;fake');
    expect(made).toEqual(['canvas', 'png']);
  });
});
