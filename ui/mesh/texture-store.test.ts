import { describe, expect, it, vi } from 'vitest';

import { makePixelBuffer } from './pixel-buffer';
import { drawGeneratedTextureNow, parseGeneratedTextureId } from './procedural';
import {
  TEXTURE_FAILED,
  TEXTURE_LOADING,
  TEXTURE_READY,
  TextureStore,
  glTextureSide,
  loadTextureCatalogue,
  whenSettled,
  type GeneratedPixels,
  type GlRendererLike,
  type TextureCanvas,
  type TextureImage,
  type TexturePlatform,
} from './texture-store';

/** A platform whose image loads finish when the test says so. */
function fakePlatform() {
  const pending = new Map<
    string,
    {
      resolve: () => void;
      reject: () => void;
      image: { width: number; height: number; src: string };
    }[]
  >();
  const log: string[] = [];
  const platform: TexturePlatform = {
    loadImage(src) {
      const image = { width: 0, height: 0, src };
      const loaded = new Promise<void>((resolve, reject) => {
        const list = pending.get(src) ?? [];
        list.push({ resolve, reject, image });
        pending.set(src, list);
      });
      log.push('load ' + src);
      return { image: image as unknown as TextureImage, loaded };
    },
    createCanvas: (width, height) =>
      ({ width, height, getContext: () => null }) as unknown as TextureCanvas,
    canvasDataUrl: (c) => `data:image/png;fake,${c.width}x${c.height}`,
    readPixels: (image) => makePixelBuffer(image.width, image.height),
    putPixels: (canvas, pixels) =>
      void log.push(`put ${pixels.width}x${pixels.height} into ${canvas.width}x${canvas.height}`),
    createObjectUrl: (bytes, type) => `blob:${type}:${bytes.length}`,
    revokeObjectUrl: (url) => void log.push('revoke ' + url),
  };
  /** Finishes the loads of a source: with a size they load, without one they fail. */
  const finish = async (src: string, size?: [number, number]) => {
    for (const p of pending.get(src) ?? []) {
      if (size) {
        p.image.width = size[0];
        p.image.height = size[1];
        p.resolve();
      } else p.reject();
    }
    pending.delete(src);
    await Promise.resolve();
    await Promise.resolve();
  };
  return { platform, finish, log };
}

describe('texture ids and slots', () => {
  it('loads legacy textures with ".png" appended and catalogue files from its prefix', async () => {
    const { platform, log } = fakePlatform();
    const store = new TextureStore(platform);
    store.requestTexture('Bhf0.r16');
    await loadTextureCatalogue(store, async () => ({
      prefix: 'assets/tex/',
      files: ['beton.jpg'],
    }));
    store.requestTexture('beton.jpg');
    store.requestTexture('vehicles/boxcar.png');
    expect(log).toEqual([
      'load tex/Bhf0.r16.png',
      'load assets/tex/beton.jpg',
      'load tex/vehicles/boxcar.png',
    ]);
    expect(store.entries.get('Bhf0.r16')!.builtIn).toBe(true);
    expect(store.entries.get('beton.jpg')!.builtIn).toBe(false);
    expect(store.listTextureIds().filter((id) => !id.startsWith('gen:'))).toEqual([
      'beton.jpg',
      'Bhf0.r16',
      'vehicles/boxcar.png',
    ]);
    // Every preset of every generator is listed too: each once, each drawing its texture, the eight generators all there.
    const generated = store.listTextureIds().filter((id) => id.startsWith('gen:'));
    expect(new Set(generated).size).toBe(generated.length);
    expect(new Set(generated.map((id) => parseGeneratedTextureId(id)?.name)).size).toBe(8);
    for (const id of generated) expect(drawGeneratedTextureNow(id, 4), id).toBeDefined();
  });

  it('a broken catalogue only logs', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = new TextureStore(fakePlatform().platform);
    await loadTextureCatalogue(store, async () => {
      throw new Error('offline');
    });
    expect(warn.mock.calls[0][0]).toBe('texture catalogue not loaded');
    expect(store.urlMap.size).toBe(0);
    warn.mockRestore();
  });

  it('reuses the most recently freed slot first', () => {
    const store = new TextureStore(fakePlatform().platform);
    const canvas = { width: 4, height: 4 } as TextureCanvas;
    const slots = ['a', 'b', 'c'].map((id) => store.setCanvasTexture(id, canvas).slot);
    expect(slots).toEqual([0, 1, 2]);
    store.removeTexture('a');
    store.removeTexture('c');
    expect(store.setCanvasTexture('d', canvas).slot).toBe(2);
    expect(store.setCanvasTexture('e', canvas).slot).toBe(0);
    expect(store.setCanvasTexture('f', canvas).slot).toBe(3);
    store.removeEphemeralTextures((id) => id < 'e');
    expect([...store.entries.keys()]).toEqual(['e', 'f']);
  });
});

describe('loading states', () => {
  it('a ready entry ignores a new source; a failed one loads it', async () => {
    const { platform, finish, log } = fakePlatform();
    const store = new TextureStore(platform);
    const states: number[] = [];
    store.loadTexture('x', 'tex/x.png', (s) => states.push(s));
    await finish('tex/x.png', [8, 8]);
    expect(states).toEqual([TEXTURE_READY]);
    store.loadTexture('x', 'tex/other.png', (s) => states.push(s));
    expect(states).toEqual([TEXTURE_READY, TEXTURE_READY]);
    expect(log).toEqual(['load tex/x.png']);
    store.loadTexture('y', 'tex/y.png');
    await finish('tex/y.png');
    expect(store.entries.get('y')!.state).toBe(TEXTURE_FAILED);
    store.loadTexture('y', 'tex/y2.png');
    expect(store.entries.get('y')!.state).toBe(TEXTURE_LOADING);
    await finish('tex/y2.png', [2, 4]);
    expect(store.entries.get('y')).toMatchObject({
      state: TEXTURE_READY,
      width: 2,
      height: 4,
      src: 'tex/y2.png',
    });
  });

  it('calls the all-loaded listeners whenever nothing is loading any more, not during a batch', async () => {
    const { platform, finish } = fakePlatform();
    const store = new TextureStore(platform);
    const calls: string[] = [];
    store.onAllTexturesLoaded(() => calls.push('all'));
    expect(calls).toEqual(['all']);
    store.requestTexture('a');
    store.requestTexture('b');
    await finish('tex/a', [1, 1]);
    expect(calls).toEqual(['all']);
    await finish('tex/b');
    expect(calls).toEqual(['all', 'all']);
    store.batch = true;
    store.requestTexture('c');
    await finish('tex/c', [1, 1]);
    expect(calls).toEqual(['all', 'all']);
  });

  it('whenTexturesLoaded waits for the loading ones, and calls at once when all are settled', async () => {
    const { platform, finish } = fakePlatform();
    const store = new TextureStore(platform);
    const order: string[] = [];
    store.whenTexturesLoaded(['a', 'b', 'a'], () => order.push('loaded'));
    await finish('tex/a', [1, 1]);
    order.push('a done');
    await finish('tex/b', [1, 1]);
    store.whenTexturesLoaded(['a', 'b'], () => order.push('at once'));
    expect(order).toEqual(['a done', 'loaded', 'at once']);
    const waiter: number[] = [];
    whenSettled(store.entries.get('a')!, (s) => waiter.push(s));
    expect(waiter).toEqual([TEXTURE_READY]);
  });

  it('a plan image named like a built-in texture leaves the built-in one; other plan images replace older ones', async () => {
    const { platform, finish, log } = fakePlatform();
    const store = new TextureStore(platform);
    store.requestTexture('roof.png');
    await finish('tex/roof.png', [4, 4]);
    store.loadTextureBytes('photo', new Uint8Array(10), 'image/jpeg');
    store.registerPlanTextures([
      { name: 'roof.png', dataUrl: 'data:image/png;base64,AAAA' },
      { name: 'photo', dataUrl: 'data:image/png;base64,BBBB' },
      { name: 'new', dataUrl: 'data:image/png;base64,CCCC' },
    ]);
    expect(store.entries.get('roof.png')!.src).toBe('tex/roof.png');
    expect(store.entries.get('photo')!.src).toBe('data:image/png;base64,BBBB');
    expect(log).toContain('revoke blob:image/jpeg:10');
    expect(store.entries.get('new')!.builtIn).toBe(false);
  });
});

describe('generated textures', () => {
  it('turns the samples into an RGBA copy and a canvas, or fails with a warning', () => {
    const { platform, log } = fakePlatform();
    const rgb: GeneratedPixels = {
      width: 2,
      height: 1,
      channels: 3,
      samples: new Uint8Array([1, 2, 3, 4, 5, 6]),
    };
    const store = new TextureStore(platform, (id, done) => done(id === 'gen:ok' ? rgb : undefined));
    const ok = store.generateTexture('gen:ok');
    expect(ok.state).toBe(TEXTURE_READY);
    expect([...ok.pixels!.buffer]).toEqual([1, 2, 3, 255, 4, 5, 6, 255]);
    expect(ok.src).toBe('data:image/png;fake,2x1');
    expect(ok.builtIn).toBe(true);
    expect(log).toContain('put 2x1 into 2x1');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    store.requestTexture('gen:nothing');
    expect(store.entries.get('gen:nothing')!.state).toBe(TEXTURE_FAILED);
    expect(warn).toHaveBeenCalledWith('no texture generator produced', 'gen:nothing');
    warn.mockRestore();
  });

  it("makes a generated texture's canvas and its PNG source only when they are first read, once", () => {
    const { platform, log } = fakePlatform();
    let encoded = 0;
    platform.canvasDataUrl = (c) => `data:image/png;fake,${c.width}x${c.height},${++encoded}`;
    const image: GeneratedPixels = { width: 2, height: 1, channels: 3, samples: new Uint8Array(6) };
    const store = new TextureStore(platform, (_id, done) => done(image));
    const e = store.generateTexture('gen:a');
    expect(e.state).toBe(TEXTURE_READY);
    expect([...e.pixels!.buffer]).toEqual([0, 0, 0, 255, 0, 0, 0, 255]);
    // a plan image named like the built-in texture leaves it without reading its source
    store.registerPlanTextures([{ name: 'gen:a', dataUrl: 'data:image/png;plan' }]);
    expect(store.entries.get('gen:a')).toBe(e);
    expect([log, encoded]).toEqual([[], 0]);
    const canvas = e.image;
    expect(canvas).toMatchObject({ width: 2, height: 1 });
    expect(e.image).toBe(canvas);
    expect([log, encoded]).toEqual([['put 2x1 into 2x1'], 0]);
    expect(store.sourceOf('gen:a')).toBe('data:image/png;fake,2x1,1');
    expect(e.src).toBe('data:image/png;fake,2x1,1');
    expect([log.length, encoded]).toEqual([1, 1]);
    // a source set later replaces the encoded one
    e.src = 'data:image/png;other';
    expect(e.src).toBe('data:image/png;other');
  });
});

describe('WebGL copies', () => {
  function fakeGl() {
    const calls: string[] = [];
    let n = 0;
    const gl = new Proxy(
      {},
      {
        get: (_, name: string) => {
          if (/^[A-Z_0-9]+$/.test(name)) return name;
          if (name === 'createTexture') return () => ({ tex: ++n });
          return (...args: unknown[]) =>
            void calls.push(name + (name === 'texParameteri' ? ' ' + args.slice(1).join(' ') : ''));
        },
      },
    ) as unknown as WebGLRenderingContext;
    const deleted: unknown[] = [];
    const renderer: GlRendererLike = { gl, deleteTexture: (t) => void deleted.push(t) };
    return { renderer, calls, deleted };
  }

  it('uploads on first use with mipmaps and repeat, caches, and drops the copy when the slot is invalidated', () => {
    const store = new TextureStore(fakePlatform().platform);
    const e = store.setCanvasTexture('c', { width: 300, height: 2000 } as TextureCanvas);
    const { renderer, calls, deleted } = fakeGl();
    const t1 = store.glTextureForSlot(renderer, e.slot);
    expect(t1).toEqual({ tex: 1 });
    expect(store.glTextureForSlot(renderer, e.slot)).toBe(t1);
    expect(calls.filter((c) => c.startsWith('texParameteri'))).toEqual([
      'texParameteri TEXTURE_MAG_FILTER LINEAR',
      'texParameteri TEXTURE_MIN_FILTER LINEAR_MIPMAP_LINEAR',
      'texParameteri TEXTURE_WRAP_S REPEAT',
      'texParameteri TEXTURE_WRAP_T REPEAT',
    ]);
    expect(calls.filter((c) => c === 'generateMipmap').length).toBe(1);
    store.invalidateSlot(e.slot);
    expect(deleted).toEqual([t1]);
    expect(store.glTextureForSlot(renderer, e.slot)).toEqual({ tex: 2 });
    expect(store.glTextureForSlot(renderer, 99)).toBeNull();
    store.detachRenderer(renderer);
    expect(deleted).toEqual([t1, { tex: 2 }]);
  });

  it.each([
    [1, 2],
    [2, 2],
    [3, 4],
    [300, 512],
    [1024, 1024],
    [5000, 1024],
  ])('a side of %i pixels is uploaded as %i', (side, expected) => {
    expect(glTextureSide(side)).toBe(expected);
  });
});
