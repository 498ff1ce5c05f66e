// The texture store: turns the texture ids of materials into images (shipped
// files under "tex/", generated "gen:" textures, canvases the program draws,
// images carried in plans and imported files), tracks their loading, gives each
// a small slot number, keeps CPU pixel copies for the software renderers and
// makes the GPU copies for every live renderer on first use.
//
// The web engine's image loading, canvases and object URLs are reached through
// a `TexturePlatform`, so that the bookkeeping runs anywhere.

import { makePixelBuffer, type PixelBuffer } from './pixel-buffer';
import { PNG_MAX_PIXELS, pngImageSize } from './png';
import { generatorPresets, registerBuiltInTextureGenerators } from './procedural';
import { drawGeneratedTexture } from './texture-client';

export type TextureImage = CanvasImageSource & { width: number; height: number };
export type TextureCanvas = HTMLCanvasElement | OffscreenCanvas;

/** 0 ready, 1 failed, 2 loading. */
export type TextureState = 0 | 1 | 2;
export const TEXTURE_READY = 0;
export const TEXTURE_FAILED = 1;
export const TEXTURE_LOADING = 2;

export interface TextureEntry {
  id: string;
  src: string;
  slot: number;
  image: TextureImage | null;
  state: TextureState;
  width: number;
  height: number;
  builtIn: boolean;
  ephemeral: boolean;
  pixels?: PixelBuffer;
  objectUrl?: string;
  waiters: ((state: TextureState) => void)[];
}

/** Raw samples of a generated texture: rows from the top, three or four channels. */
export interface GeneratedPixels {
  width: number;
  height: number;
  channels: number;
  samples: Uint8Array;
}

export interface TexturePlatform {
  /** Starts loading; resolves once the image has loaded and its decoding has finished (either way), rejects when it fails to load. */
  loadImage(src: string): { image: TextureImage; loaded: Promise<void> };
  createCanvas(width: number, height: number): TextureCanvas;
  /** The canvas as a PNG data URL; none when it cannot be read back. */
  canvasDataUrl(canvas: TextureCanvas): string | undefined;
  /** The RGBA pixels of an image or canvas. */
  readPixels(image: TextureImage): PixelBuffer;
  /** Writes RGBA bytes into a canvas of their size. */
  putPixels(canvas: TextureCanvas, pixels: PixelBuffer): void;
  createObjectUrl(bytes: Uint8Array, mimeType: string): string;
  revokeObjectUrl(url: string): void;
}

/** Draws a generated texture from its id; none when no generator produced it. */
export type TextureGeneratorFn = (
  id: string,
  done: (image: GeneratedPixels | undefined) => void,
) => void;

// ---- the renderers' side ----

export interface GlRendererLike {
  gl: WebGLRenderingContext | WebGL2RenderingContext | null;
  deleteTexture(texture: WebGLTexture): void;
}
export interface GpuRendererLike {
  device: GPUDevice | null;
}
interface GpuSlotState {
  textures: (GPUTexture | undefined)[];
  views: (GPUTextureView | undefined)[];
  samplers: (GPUSampler | undefined)[];
  bindGroups: (GPUBindGroup | undefined)[];
  layout?: GPUBindGroupLayout;
}

// The texture usage flags of WebGPU.
const GPU_COPY_DST = 0x02;
const GPU_TEXTURE_BINDING = 0x04;
const GPU_RENDER_ATTACHMENT = 0x10;

export const TEXTURE_DIR = 'tex/';
export const TEXTURE_CATALOGUE = 'tex/catalogue.json';

/** The file that holds a shipped texture of this id. */
export function textureFileOf(id: string): string {
  return TEXTURE_DIR + id + (id.endsWith('.r16') ? '.png' : '');
}

/**
 * The longest side a texture is kept at: a larger picture is scaled down
 * to it once it has loaded. The pixel copies of the software renderers
 * and the GPU copies with their mipmaps are made at the kept size, and at
 * 8192 x 8192 they took the page's thread seconds and over half a
 * gigabyte; a texture on a model gains nothing from more.
 */
export const MAX_TEXTURE_SIDE = 4096;

/** The size a texture of this size is kept at (the longer side at most MAX_TEXTURE_SIDE). */
export function keptTextureSize(width: number, height: number): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (longer <= MAX_TEXTURE_SIDE) return { width, height };
  const k = MAX_TEXTURE_SIDE / longer;
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) };
}

/** The smallest power of two of at least 2 that reaches the side, at most 1024. */
export function glTextureSide(side: number): number {
  let s = 2;
  while (s < side && s < 1024) s *= 2;
  return s;
}

export class TextureStore {
  readonly entries = new Map<string, TextureEntry>();
  urlMap = new Map<string, string>();
  private readonly bySlot = new Map<number, TextureEntry>();
  private readonly freeSlots: number[] = [];
  private nextSlot = 0;
  /** Suppresses the all-loaded notifications while many textures are registered at once. */
  batch = false;
  private readonly listeners: (() => void)[] = [];
  private readonly glCaches = new WeakMap<object, (WebGLTexture | null)[]>();
  private readonly gpuStates = new WeakMap<object, GpuSlotState>();
  private readonly renderers = new Set<WeakRef<object>>();
  /** Generator preset ids, listed with the registered ids. */
  presetIds: () => readonly string[] = () => {
    registerBuiltInTextureGenerators();
    return generatorPresets();
  };

  /** Generated textures are drawn through the texture worker's client unless another generator is given. */
  constructor(
    readonly platform: TexturePlatform = domTexturePlatform(),
    readonly generator: TextureGeneratorFn = drawGeneratedTexture,
  ) {}

  allocateSlot(): number {
    return this.freeSlots.length > 0 ? this.freeSlots.pop()! : this.nextSlot++;
  }

  register(id: string, src: string): TextureEntry {
    const entry: TextureEntry = {
      id,
      src,
      slot: this.allocateSlot(),
      image: null,
      state: TEXTURE_LOADING,
      width: 0,
      height: 0,
      builtIn: false,
      ephemeral: false,
      waiters: [],
    };
    this.entries.set(id, entry);
    this.bySlot.set(entry.slot, entry);
    return entry;
  }

  entryOfSlot(slot: number): TextureEntry | undefined {
    return this.bySlot.get(slot);
  }
  sourceOf(id: string): string | undefined {
    return this.entries.get(id)?.src;
  }

  requestTexture(id: string, onSettled?: (state: TextureState) => void): void {
    const e = this.entries.get(id);
    if (e) {
      if (onSettled && e.state === TEXTURE_LOADING) e.waiters.push(onSettled);
      return;
    }
    if (id.startsWith('gen:')) {
      this.generateTexture(id, onSettled);
      return;
    }
    this.loadTexture(id, this.urlMap.get(id) ?? textureFileOf(id), onSettled);
  }

  loadTexture(id: string, src: string, onSettled?: (state: TextureState) => void): TextureEntry {
    let e = this.entries.get(id);
    if (!e) {
      e = this.register(id, src);
      e.builtIn = src.startsWith(TEXTURE_DIR);
      this.loadInto(e, src);
      if (onSettled) e.waiters.push(onSettled);
      return e;
    }
    if (onSettled) whenSettled(e, onSettled);
    if (e.state === TEXTURE_FAILED) {
      this.invalidateSlot(e.slot);
      this.loadInto(e, src);
    }
    return e;
  }

  setCanvasTexture(id: string, canvas: TextureCanvas): TextureEntry {
    const e = this.entries.get(id) ?? this.register(id, '');
    this.dropObjectUrl(e);
    e.image = canvas as TextureImage;
    e.src = this.platform.canvasDataUrl(canvas) ?? 'ephemeral:' + id;
    e.ephemeral = true;
    e.builtIn = false;
    e.width = canvas.width;
    e.height = canvas.height;
    e.pixels = undefined;
    this.invalidateSlot(e.slot);
    this.setState(e, TEXTURE_READY);
    return e;
  }

  loadTextureBytes(
    id: string,
    bytes: Uint8Array,
    mimeType = 'application/octet-stream',
  ): TextureEntry {
    // A PNG whose header asks for more pixels than any picture is read at is turned
    // away before the web engine decodes it.
    const size = pngImageSize(bytes);
    if (size && size.width * size.height > PNG_MAX_PIXELS) {
      let e = this.entries.get(id);
      if (!e) e = this.register(id, '');
      else this.invalidateSlot(e.slot);
      this.dropObjectUrl(e);
      e.builtIn = false;
      e.image = null;
      e.pixels = undefined;
      e.width = 0;
      e.height = 0;
      console.warn(
        `texture ${id} not loaded: its picture of ${size.width} x ${size.height} pixels is larger than the ${PNG_MAX_PIXELS} pixels a texture may have`,
      );
      this.setState(e, TEXTURE_FAILED);
      return e;
    }
    const url = this.platform.createObjectUrl(bytes.slice(), mimeType);
    let e = this.entries.get(id);
    if (!e) e = this.register(id, url);
    else this.invalidateSlot(e.slot);
    e.builtIn = false;
    this.loadInto(e, url);
    e.objectUrl = url;
    return e;
  }

  removeTexture(id: string): void {
    const e = this.entries.get(id);
    if (!e) return;
    this.dropObjectUrl(e);
    this.invalidateSlot(e.slot);
    this.entries.delete(id);
    this.bySlot.delete(e.slot);
    this.freeSlots.push(e.slot);
  }

  removeEphemeralTextures(predicate: (id: string) => boolean): void {
    for (const e of [...this.entries.values()])
      if (e.ephemeral && predicate(e.id)) this.removeTexture(e.id);
  }

  generateTexture(id: string, onSettled?: (state: TextureState) => void): TextureEntry {
    // Drawing again replaces the old entry and frees its slot.
    if (this.entries.has(id)) this.removeTexture(id);
    const e = this.register(id, '');
    e.builtIn = true;
    if (onSettled) e.waiters.push(onSettled);
    const finish = (image: GeneratedPixels | undefined) => {
      if (this.entries.get(id) !== e) return;
      if (!image) {
        console.warn('no texture generator produced', id);
        this.setState(e, TEXTURE_FAILED);
        return;
      }
      const pixels = rgbaOf(image);
      const { width, height } = image;
      // the canvas (the GPU copies and 2D drawing take it) and its PNG source are made when
      // first read: most of a plan's textures are first drawn later, or only by the CPU
      // renderers, which read the pixels
      madeOnFirstRead(e, 'image', () => {
        const canvas = this.platform.createCanvas(width, height);
        this.platform.putPixels(canvas, pixels);
        return canvas as TextureImage;
      });
      madeOnFirstRead(e, 'src', () => this.platform.canvasDataUrl(e.image as TextureCanvas) ?? '');
      e.pixels = pixels;
      e.width = width;
      e.height = height;
      this.invalidateSlot(e.slot);
      this.setState(e, TEXTURE_READY);
    };
    this.generator(id, finish);
    return e;
  }

  setTextureUrlMap(files: readonly string[], prefix = TEXTURE_DIR): void {
    this.urlMap = new Map(files.map((f) => [f, prefix + f]));
  }

  listTextureIds(): string[] {
    const ids = new Set<string>([
      ...this.entries.keys(),
      ...this.urlMap.keys(),
      ...this.presetIds(),
    ]);
    return [...ids].sort((a, b) => a.localeCompare(b));
  }

  ensureTexturePixels(): void {
    for (const e of this.entries.values()) {
      if (e.state === TEXTURE_READY && !e.pixels && e.image)
        e.pixels = this.platform.readPixels(e.image);
    }
  }

  onAllTexturesLoaded(callback: () => void): void {
    this.listeners.push(callback);
    if (!this.anyLoading()) this.notifyAllLoaded();
  }

  whenTexturesLoaded(ids: readonly string[], callback: () => void): void {
    for (const id of ids) this.requestTexture(id);
    const loading = [...new Set(ids)]
      .map((id) => this.entries.get(id))
      .filter((e): e is TextureEntry => !!e && e.state === TEXTURE_LOADING);
    let left = loading.length;
    if (left === 0) {
      callback();
      return;
    }
    const settle = (e: TextureEntry) => (state: TextureState) => {
      if (state === TEXTURE_LOADING) e.waiters.push(settle(e));
      else if (--left === 0) callback();
    };
    for (const e of loading) e.waiters.push(settle(e));
  }

  /** Images carried in a plan: a built-in texture of the same name wins. */
  registerPlanTextures(textures: readonly { name: string; dataUrl: string }[]): void {
    for (const t of textures) {
      const e = this.entries.get(t.name);
      if (e) {
        // a built-in texture's source is not read: a generated one would be encoded for nothing
        if (e.builtIn || e.src === t.dataUrl) continue;
        this.removeTexture(t.name);
      }
      const fresh = this.loadTexture(t.name, t.dataUrl);
      fresh.builtIn = false;
    }
  }

  // ---- GPU copies ----

  private track(renderer: object): void {
    for (const r of this.renderers) if (r.deref() === renderer) return;
    this.renderers.add(new WeakRef(renderer));
  }

  glTextureForSlot(renderer: GlRendererLike, slot: number): WebGLTexture | null {
    let cache = this.glCaches.get(renderer);
    if (!cache) {
      cache = [];
      this.glCaches.set(renderer, cache);
      this.track(renderer);
    }
    const existing = cache[slot];
    if (existing) return existing;
    const e = this.bySlot.get(slot);
    if (!e || e.state !== TEXTURE_READY || !e.image || !renderer.gl) return null;
    return this.uploadGlTexture(e, renderer, cache);
  }

  /** Uploads every ready entry, as a renderer does when it starts or regains its context. */
  uploadAllGl(renderer: GlRendererLike): void {
    // Textures of a lost context are gone with it: start the renderer's cache afresh.
    this.glCaches.set(renderer, []);
    this.track(renderer);
    for (const e of this.entries.values()) this.glTextureForSlot(renderer, e.slot);
  }

  uploadGlTexture(
    entry: TextureEntry,
    renderer: GlRendererLike,
    cache: (WebGLTexture | null)[],
  ): WebGLTexture | null {
    const gl = renderer.gl;
    if (!gl || !entry.image) return null;
    const old = cache[entry.slot];
    if (old) renderer.deleteTexture(old);
    const tex = gl.createTexture();
    if (!tex) return null;
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    const w = glTextureSide(entry.width || entry.image.width);
    const h = glTextureSide(entry.height || entry.image.height);
    const canvas = this.platform.createCanvas(w, h);
    const ctx = canvas.getContext('2d') as
      CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
    if (ctx) ctx.drawImage(entry.image, 0, 0, w, h);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, canvas as TexImageSource);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.REPEAT);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.REPEAT);
    gl.generateMipmap(gl.TEXTURE_2D);
    cache[entry.slot] = tex;
    return tex;
  }

  gpuBindGroupForSlot(
    renderer: GpuRendererLike,
    slot: number,
    device: GPUDevice,
    layout: GPUBindGroupLayout,
  ): GPUBindGroup | null {
    let st = this.gpuStates.get(renderer);
    if (!st) {
      st = { textures: [], views: [], samplers: [], bindGroups: [] };
      this.gpuStates.set(renderer, st);
      this.track(renderer);
    }
    if (st.layout !== layout) {
      st.layout = layout;
      st.bindGroups = [];
    }
    const existing = st.bindGroups[slot];
    if (existing) return existing;
    const e = this.bySlot.get(slot);
    if (!e || e.state !== TEXTURE_READY || !e.image) return null;
    let texture = st.textures[slot];
    if (!texture) {
      texture = this.uploadGpuTexture(e, device);
      st.textures[slot] = texture;
      st.views[slot] = texture.createView();
      st.samplers[slot] = device.createSampler({
        addressModeU: 'repeat',
        addressModeV: 'repeat',
        magFilter: 'linear',
        minFilter: 'linear',
        mipmapFilter: 'linear',
      });
    }
    const group = device.createBindGroup({
      layout,
      entries: [
        { binding: 0, resource: st.views[slot]! },
        { binding: 1, resource: st.samplers[slot]! },
      ],
    });
    st.bindGroups[slot] = group;
    return group;
  }

  private uploadGpuTexture(e: TextureEntry, device: GPUDevice): GPUTexture {
    const w0 = e.width || e.image!.width;
    const h0 = e.height || e.image!.height;
    const levels: TextureCanvas[] = [];
    let level = this.platform.createCanvas(w0, h0);
    (level.getContext('2d') as CanvasRenderingContext2D | null)?.drawImage(e.image!, 0, 0);
    levels.push(level);
    let w = w0;
    let h = h0;
    while (w > 1 || h > 1) {
      w = Math.max(1, w >> 1);
      h = Math.max(1, h >> 1);
      const next = this.platform.createCanvas(w, h);
      const ctx = next.getContext('2d') as CanvasRenderingContext2D | null;
      if (ctx) {
        ctx.imageSmoothingEnabled = true;
        ctx.imageSmoothingQuality = 'high';
        ctx.drawImage(level, 0, 0, w, h);
      }
      levels.push(next);
      level = next;
    }
    const texture = device.createTexture({
      size: [w0, h0],
      format: 'rgba8unorm',
      mipLevelCount: levels.length,
      usage: GPU_TEXTURE_BINDING | GPU_COPY_DST | GPU_RENDER_ATTACHMENT,
    });
    levels.forEach((c, mipLevel) => {
      try {
        device.queue.copyExternalImageToTexture({ source: c }, { texture, mipLevel }, [
          c.width,
          c.height,
        ]);
      } catch {
        try {
          const px = this.platform.readPixels(c as unknown as TextureImage);
          const rowBytes = Math.ceil((c.width * 4) / 256) * 256;
          const padded = new Uint8Array(rowBytes * c.height);
          for (let y = 0; y < c.height; y++)
            padded.set(
              px.buffer.subarray(y * px.stride, y * px.stride + c.width * 4),
              y * rowBytes,
            );
          device.queue.writeTexture(
            { texture, mipLevel },
            padded,
            { bytesPerRow: rowBytes, rowsPerImage: c.height },
            [c.width, c.height],
          );
        } catch (err) {
          console.error('WebGPU texture upload failed', err);
        }
      }
    });
    return texture;
  }

  /** Drops the slot's GPU copies in every live renderer; the next draw makes them again. */
  invalidateSlot(slot: number): void {
    for (const ref of [...this.renderers]) {
      const r = ref.deref();
      if (!r) {
        this.renderers.delete(ref);
        continue;
      }
      const cache = this.glCaches.get(r);
      const tex = cache?.[slot];
      if (cache && tex) {
        (r as GlRendererLike).deleteTexture(tex);
        cache[slot] = null;
      }
      const st = this.gpuStates.get(r);
      if (st) {
        st.textures[slot]?.destroy();
        st.textures[slot] = undefined;
        st.views[slot] = undefined;
        st.samplers[slot] = undefined;
        st.bindGroups[slot] = undefined;
      }
    }
  }

  detachRenderer(renderer: object): void {
    const cache = this.glCaches.get(renderer);
    if (cache) for (const t of cache) if (t) (renderer as GlRendererLike).deleteTexture(t);
    this.glCaches.delete(renderer);
    const st = this.gpuStates.get(renderer);
    if (st) for (const t of st.textures) t?.destroy();
    this.gpuStates.delete(renderer);
    for (const ref of [...this.renderers])
      if (ref.deref() === renderer || !ref.deref()) this.renderers.delete(ref);
  }

  /** After a lost device: the state goes without touching the device. */
  forgetRenderer(renderer: object): void {
    this.gpuStates.delete(renderer);
  }

  // ---- loading ----

  private loadInto(e: TextureEntry, src: string): void {
    this.dropObjectUrl(e);
    const { image, loaded } = this.platform.loadImage(src);
    e.image = image;
    e.src = src;
    e.width = 0;
    e.height = 0;
    e.pixels = undefined;
    this.setState(e, TEXTURE_LOADING);
    loaded.then(
      () => {
        if (e.image !== image) return;
        const kept = keptTextureSize(image.width, image.height);
        if (kept.width !== image.width || kept.height !== image.height) {
          const canvas = this.platform.createCanvas(kept.width, kept.height);
          const ctx = canvas.getContext('2d') as
            CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
          if (ctx) {
            ctx.imageSmoothingEnabled = true;
            ctx.imageSmoothingQuality = 'high';
            ctx.drawImage(image, 0, 0, kept.width, kept.height);
          }
          console.warn(
            `texture ${e.id}: its picture of ${image.width} x ${image.height} pixels is kept at ${kept.width} x ${kept.height}`,
          );
          e.image = canvas as TextureImage;
        }
        e.width = kept.width;
        e.height = kept.height;
        this.setState(e, TEXTURE_READY);
      },
      () => {
        if (e.image !== image) return;
        this.setState(e, TEXTURE_FAILED);
      },
    );
  }

  private dropObjectUrl(e: TextureEntry): void {
    if (e.objectUrl) {
      this.platform.revokeObjectUrl(e.objectUrl);
      e.objectUrl = undefined;
    }
  }

  private setState(e: TextureEntry, state: TextureState): void {
    e.state = state;
    const waiters = e.waiters;
    e.waiters = [];
    for (const w of waiters) w(state);
    if (!this.batch && !this.anyLoading()) this.notifyAllLoaded();
  }

  private anyLoading(): boolean {
    for (const e of this.entries.values()) if (e.state === TEXTURE_LOADING) return true;
    return false;
  }

  private notifyAllLoaded(): void {
    for (const l of this.listeners.slice()) l();
  }
}

/** Calls back with the state now when the entry is not loading, else when it next changes. */
export function whenSettled(entry: TextureEntry, callback: (state: TextureState) => void): void {
  if (entry.state !== TEXTURE_LOADING) callback(entry.state);
  else entry.waiters.push(callback);
}

/**
 * Makes a field of a generated texture's entry when it is first read: its
 * canvas, made from the pixels, and the canvas's PNG source. As a plan opens,
 * making the canvases and encoding them took the page's thread longer than
 * the rest of the texture work, and nothing asks for most sources; the pixels
 * and the canvas are the store's own and never change, so the values are the
 * ones making them at once would give. Setting the field replaces it.
 */
function madeOnFirstRead<K extends 'image' | 'src'>(
  e: TextureEntry,
  key: K,
  make: () => TextureEntry[K],
): void {
  let made = false;
  let value: TextureEntry[K];
  Object.defineProperty(e, key, {
    configurable: true,
    enumerable: true,
    get: () => {
      if (!made) {
        value = make();
        made = true;
      }
      return value;
    },
    set: (v: TextureEntry[K]) =>
      Object.defineProperty(e, key, {
        value: v,
        writable: true,
        configurable: true,
        enumerable: true,
      }),
  });
}

function rgbaOf(image: GeneratedPixels): PixelBuffer {
  const n = image.width * image.height;
  const out = new Uint8Array(n * 4);
  const s = image.samples;
  const c = image.channels;
  for (let i = 0; i < n; i++) {
    out[4 * i] = s[c * i];
    out[4 * i + 1] = s[c * i + 1];
    out[4 * i + 2] = s[c * i + 2];
    out[4 * i + 3] = c === 4 ? s[4 * i + 3] : 255;
  }
  return makePixelBuffer(image.width, image.height, out);
}

// ---- function forms ----

export const textureEntry = (store: TextureStore, id: string) => store.entries.get(id);
export const loadTexture = (
  store: TextureStore,
  id: string,
  src: string,
  onSettled?: (s: TextureState) => void,
) => store.loadTexture(id, src, onSettled);
export const setCanvasTexture = (store: TextureStore, id: string, canvas: TextureCanvas) =>
  store.setCanvasTexture(id, canvas);
export const loadTextureBytes = (
  store: TextureStore,
  id: string,
  bytes: Uint8Array,
  mimeType?: string,
) => store.loadTextureBytes(id, bytes, mimeType);
export const removeTexture = (store: TextureStore, id: string) => store.removeTexture(id);
export const removeEphemeralTextures = (store: TextureStore, predicate: (id: string) => boolean) =>
  store.removeEphemeralTextures(predicate);
export const generateTexture = (
  store: TextureStore,
  id: string,
  onSettled?: (s: TextureState) => void,
) => store.generateTexture(id, onSettled);
export const setTextureUrlMap = (store: TextureStore, files: readonly string[], prefix?: string) =>
  store.setTextureUrlMap(files, prefix);
export const listTextureIds = (store: TextureStore) => store.listTextureIds();
export const ensureTexturePixels = (store: TextureStore) => store.ensureTexturePixels();
export const onAllTexturesLoaded = (store: TextureStore, callback: () => void) =>
  store.onAllTexturesLoaded(callback);
export const whenTexturesLoaded = (
  store: TextureStore,
  ids: readonly string[],
  callback: () => void,
) => store.whenTexturesLoaded(ids, callback);
export const glTextureForSlot = (store: TextureStore, renderer: GlRendererLike, slot: number) =>
  store.glTextureForSlot(renderer, slot);
export const gpuBindGroupForSlot = (
  store: TextureStore,
  renderer: GpuRendererLike,
  slot: number,
  device: GPUDevice,
  layout: GPUBindGroupLayout,
) => store.gpuBindGroupForSlot(renderer, slot, device, layout);
export const invalidateSlot = (store: TextureStore, slot: number) => store.invalidateSlot(slot);

/** Reads the shipped catalogue into the store's URL map; a failure only logs. */
export async function loadTextureCatalogue(
  store: TextureStore,
  fetchJson: (url: string) => Promise<unknown> = defaultFetchJson,
): Promise<void> {
  try {
    const cat = (await fetchJson(TEXTURE_CATALOGUE)) as {
      files?: unknown;
      prefix?: unknown;
    } | null;
    const files = Array.isArray(cat?.files)
      ? cat!.files.filter((f): f is string => typeof f === 'string')
      : [];
    const prefix = typeof cat?.prefix === 'string' ? cat.prefix : TEXTURE_DIR;
    if (files.length > 0) store.setTextureUrlMap(files, prefix);
  } catch (err) {
    console.warn('texture catalogue not loaded', err);
  }
}

async function defaultFetchJson(url: string): Promise<unknown> {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return r.json();
}

// ---- the web engine's side ----

/** Image loading, canvases and object URLs of the web engine. */
export function domTexturePlatform(): TexturePlatform {
  const ctx2d = (c: TextureCanvas) =>
    c.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  const createCanvas = (w: number, h: number): TextureCanvas => {
    if (typeof document !== 'undefined') {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      return c;
    }
    return new OffscreenCanvas(w, h);
  };
  return {
    loadImage(src) {
      const image = new Image();
      const loaded = new Promise<void>((resolve, reject) => {
        image.onload = () => {
          // Decoding may fail after loading: the image still counts as loaded.
          image.decode().then(resolve, resolve);
        };
        image.onerror = () =>
          reject(new Error('texture image failed to load: ' + src.slice(0, 80)));
      });
      image.src = src;
      return { image: image as TextureImage, loaded };
    },
    createCanvas,
    canvasDataUrl(canvas) {
      try {
        return 'toDataURL' in canvas ? canvas.toDataURL('image/png') : undefined;
      } catch {
        return undefined;
      }
    },
    readPixels(image) {
      const c = createCanvas(image.width, image.height);
      const ctx = ctx2d(c);
      if (!ctx) throw new Error('No 2D context');
      ctx.drawImage(image, 0, 0);
      const data = ctx.getImageData(0, 0, image.width, image.height);
      return makePixelBuffer(data.width, data.height, data.data);
    },
    putPixels(canvas, pixels) {
      const ctx = ctx2d(canvas);
      if (!ctx) return;
      const data = ctx.createImageData(pixels.width, pixels.height);
      data.data.set(pixels.buffer.subarray(0, pixels.width * pixels.height * 4));
      ctx.putImageData(data, 0, 0);
    },
    createObjectUrl(bytes, mimeType) {
      return URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType }));
    },
    revokeObjectUrl(url) {
      URL.revokeObjectURL(url);
    },
  };
}
