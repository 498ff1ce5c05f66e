// The scene viewer: binds a canvas pane (the toolkit's canvas view) to a
// scene and one renderer. It chooses the renderer by kind with a fallback
// chain, keeps every renderer setting so that a new renderer gets them all,
// draws a frame when asked, and turns pointer, wheel and gesture input into
// camera motion: 2D pan and zoom, orbit around a pivot, and trackball.
//
// The view port an editor works through: `toScreen` (model point to canvas
// point), `screenRay` (canvas point to pick ray), `canvasSize`, `scale` (the
// orthographic scale), `pixelSizeAt`, `pick` and `pickAll`, `fit2dBox`; the
// press, move and release handler lists run before the navigation and may
// consume an event. Rays and screen points follow the camera in force at
// once, whether or not a frame was drawn since it moved.
//
// Units of the view port: canvas points are canvas pixels (device pixels)
// with y counted from the bottom, as the pane reports pointer positions;
// `paneScale()` is the number of canvas pixels per CSS pixel, and
// `toCss`/`fromCss` convert to and from CSS pixels with y growing downwards.

import type { Box3 } from '../geometry/box';
import { Color, COLOR_WHITE } from '../geometry/color';
import { Pose } from '../geometry/pose';
import type { Ray3 } from '../geometry/ray';
import { Vec3, vec3Normalize, type Vec3Like } from '../geometry/vec3';
import type { LightSet, ToneMapping } from './lights';
import {
  MIN_ORBIT_DISTANCE,
  copyOrbit,
  fit2dCamera,
  initialOrbit,
  motionSpeed,
  orbitLookingFromTo,
  orbitPanDelta,
  orbitPose,
  screenRight,
  scrollDistance,
  trackballPose,
  zoom2dAt,
  zoomDistance,
  zoomFactor2d,
  type CanvasPoint,
  type NavigationMode,
  type OrbitState,
} from './navigation';
import {
  Renderer,
  screenRay as rendererScreenRay,
  type BackdropLayer,
  type CapabilityRequest,
  type RenderCanvas,
  type RendererTextureStore,
} from './renderer';
import { RendererRequests, chooseRenderer, type RendererFactories } from './renderer-chooser';
import { Scene, pickAll as scenePickAll, pickScene, type ScenePick } from './scene';

export type { CanvasPoint, NavigationMode, OrbitState } from './navigation';

/** A renderer kind ("auto", "auto-2d", "auto-3d", "webgpu", "webgl", "canvas-wireframe", "software-2d", "software-3d") or a given renderer. */
export type RendererKind = string | Renderer;

/** The canvas of a pane: what renderers draw on, with the context-loss events of a GPU canvas. */
export interface ViewerCanvas extends RenderCanvas {
  addEventListener?(type: string, listener: (e: Event) => void): void;
  removeEventListener?(type: string, listener: (e: Event) => void): void;
}

/** The event record a pane hands its listeners with a pointer event. */
export interface PointerInfo {
  event: Event;
  client: CanvasPoint;
}

/** A pane's pointer listener: (positions, button, info, is-touch); true stops the pane's chain. */
export type PointerListener = (
  positions: CanvasPoint[],
  button: number,
  info: PointerInfo,
  isTouch: boolean,
) => boolean | void;

/**
 * A wheel step, a scroll or a pinch frame as the pane reports it: a pinch
 * carries its zoom factor, pan and rotation; a wheel zoom its vertical delta;
 * a scroll a zoom factor of 1 and a pan.
 */
export interface Gesture {
  zoom: number | undefined;
  wheelDelta: number | undefined;
  center: CanvasPoint;
  pan: CanvasPoint | undefined;
  rotation: number | undefined;
  isTouch: boolean;
}

export type GestureListener = (g: Gesture) => boolean | void;

/** What the viewer uses of the toolkit's canvas view (a test can hand in a stand-in). */
export interface ViewerPane {
  readonly canvas: ViewerCanvas;
  /** Canvas pixels per CSS pixel. */
  readonly scale: number;
  readonly downListeners: PointerListener[];
  readonly moveListeners: PointerListener[];
  readonly upListeners: PointerListener[];
  readonly gestureListeners: GestureListener[];
  readonly resizeListeners: (() => void)[];
  resize(silent?: boolean): void;
  setWheelZooms(flag: boolean): unknown;
  /** Puts a new canvas in place of the current one, at the same size. */
  replaceCanvas(canvas: ViewerCanvas): void;
}

/**
 * A press, move or release handler of the editor: the pointer positions, the
 * button, one screen ray per position, the pane's event record and whether
 * the pointer is a touch; answers true when it consumed the event.
 */
export type ViewerPointerHandler = (
  points: CanvasPoint[],
  button: number,
  rays: Ray3[],
  info: PointerInfo,
  isTouch: boolean,
) => boolean | void;

/** Called before and after every frame with a copy of the camera and the canvas size. */
export type DrawCallback = (pose: Pose, width: number, height: number) => void;

export interface ViewerTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface SceneViewerOptions {
  /** Makes the renderers of the candidate lists (the WebGPU one comes from its own folder). */
  factories: RendererFactories;
  /** Makes a fresh canvas for a renderer after another failed on the current one. */
  createCanvas?: () => ViewerCanvas;
  timers?: ViewerTimers;
  /** How long a renderer whose context was lost may take to get it back before the next one takes over. */
  contextRestoreWaitMs?: number;
}

/** A lost GPU context that has not come back after this long is given up. */
export const CONTEXT_RESTORE_WAIT_MS = 3000;

const defaultTimers: ViewerTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof globalThis.setTimeout>),
};

function defaultCreateCanvas(): ViewerCanvas {
  return document.createElement('canvas');
}

/** Every setting a renderer is handed, kept so that the next renderer gets it too. */
interface RendererSettings {
  culling: boolean;
  depthTest: boolean;
  clearColor: Color;
  painterOrder: boolean;
  viewRectCulling: boolean;
  highQuality: boolean;
  fog?: { color: Color; start: number; end: number };
  toneMapping?: ToneMapping;
  environmentStrength?: number;
  environmentColors?: { sky: Color | null; ground: Color | null };
  backdrop?: BackdropLayer[] | null;
  shadowRange?: number;
  directionalSizes: { high?: number; normal?: number };
  coneSizes: { high?: number; normal?: number };
  lights?: LightSet;
  capabilities?: CapabilityRequest;
  textureStore?: RendererTextureStore | null;
}

/** Renderers that rebuild their "dynamic" layer in a way of their own. */
interface WithDynamicLayer {
  rebuildDynamicLayer(): void;
}
function hasDynamicLayer(r: Renderer): r is Renderer & WithDynamicLayer {
  return typeof (r as Partial<WithDynamicLayer>).rebuildDynamicLayer === 'function';
}

function finite(p: Vec3Like): boolean {
  return Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(p.z);
}

function eventFlags(info: PointerInfo): { alt: boolean; buttons: number } {
  const e = info.event as Partial<MouseEvent> | undefined;
  return { alt: !!e?.altKey, buttons: e?.buttons ?? 0 };
}

export class SceneViewer {
  private pane: ViewerPane | null = null;
  private viewScene: Scene = new Scene();
  private current: Renderer = new Renderer();
  /** The kind asked for last ("auto" until one is asked for). */
  kind: RendererKind = 'auto';
  /** A renderer is being set up; frames wait for it. */
  pending = false;
  private readonly requests = new RendererRequests();
  /** The renderer a set-up chose, while it is in force, and its position in its kind's candidate list. */
  private chosen: Renderer | null = null;
  private chosenIndex = 0;
  private setup: Promise<void> = Promise.resolve();
  private destroyed = false;

  private camera: Pose = orbitPose(initialOrbit());
  private is2d = false;
  private scale2d = 1;
  private fov = 45;
  private orbit: OrbitState = initialOrbit();
  minDistance = MIN_ORBIT_DISTANCE;
  /** The orbit's height never drops below this when set. */
  minHeight: number | undefined = undefined;
  private mode: NavigationMode = 1;
  /** Model units per pixel of pointer motion, from the scene's size. */
  speed = 1;
  private locked = false;
  /** Wheel and scroll zoom by factors instead of steps. */
  multiplicativeZoom = false;
  private zoomGesturesOnly = false;
  private anchor: CanvasPoint | null = null;

  /** Run before every frame; may still move the camera. */
  readonly preDraw: DrawCallback[] = [];
  readonly postDraw: DrawCallback[] = [];
  /** The editor's handlers; they run before the navigation and may consume the event. */
  readonly pressHandlers: ViewerPointerHandler[] = [];
  readonly moveHandlers: ViewerPointerHandler[] = [];
  readonly releaseHandlers: ViewerPointerHandler[] = [];
  /** Frames asked for (also those that found no canvas to draw on). */
  drawCount = 0;

  private readonly settings: RendererSettings = {
    culling: true,
    depthTest: true,
    clearColor: COLOR_WHITE.clone(),
    painterOrder: false,
    viewRectCulling: false,
    highQuality: false,
    directionalSizes: {},
    coneSizes: {},
  };

  private readonly factories: RendererFactories;
  private readonly createCanvas: () => ViewerCanvas;
  private readonly timers: ViewerTimers;
  private readonly restoreWaitMs: number;
  private lossTimer: unknown = null;
  private lossCanvas: ViewerCanvas | null = null;

  /** A renderer without a canvas that answers rays and projections for the camera in force. */
  private readonly frame = new Renderer();
  private frameKey = '';

  private readonly onDown: PointerListener = (points, button, info, isTouch) =>
    this.press(points, button, info, isTouch);
  private readonly onMove: PointerListener = (points, button, info, isTouch) =>
    this.move(points, button, info, isTouch);
  private readonly onUp: PointerListener = (points, button, info, isTouch) =>
    this.release(points, button, info, isTouch);
  private readonly onGesture: GestureListener = (g) => this.gesture(g);
  private readonly onResize = (): void => this.draw();
  private readonly onContextLost = (): void => this.contextLost();
  private readonly onContextBack = (): void => this.cancelRestoreWait();

  constructor(options: SceneViewerOptions) {
    this.factories = options.factories;
    this.createCanvas = options.createCanvas ?? defaultCreateCanvas;
    this.timers = options.timers ?? defaultTimers;
    this.restoreWaitMs = options.contextRestoreWaitMs ?? CONTEXT_RESTORE_WAIT_MS;
  }

  // ---- set-up ----

  /**
   * Binds the pane and the scene and starts choosing the renderer of the kind
   * (default "auto") in the background; frames wait until it is ready
   * (`whenReady`). Answers the viewer.
   */
  initialize(pane: ViewerPane, scene: Scene, kind?: RendererKind): this {
    this.detachPane();
    this.cancelRestoreWait();
    this.current.onContextRestored = null;
    this.current.destroy();
    this.destroyed = false;
    this.pane = pane;
    this.viewScene = scene;
    this.speed = motionSpeed(scene.bounds());
    this.current = new Renderer();
    this.chosen = null;
    this.current.setScene(scene);
    void this.current.initialize(pane.canvas);
    if (!this.is2d) this.camera = orbitPose(this.orbit);
    pane.downListeners.push(this.onDown);
    pane.moveListeners.push(this.onMove);
    pane.upListeners.push(this.onUp);
    pane.gestureListeners.push(this.onGesture);
    pane.resizeListeners.push(this.onResize);
    this.watchContext(pane.canvas);
    this.pending = true;
    this.kind = kind ?? 'auto';
    this.setup = this.choose(this.kind, this.requests.next(), 0);
    return this;
  }

  /** Resolves when the newest renderer set-up has finished, whatever its outcome. */
  async whenReady(): Promise<void> {
    let s: Promise<void>;
    do {
      s = this.setup;
      await s;
    } while (s !== this.setup);
  }

  /** The generation of the newest renderer request; every request, switch or destroy raises it. */
  get generation(): number {
    return this.requests.current;
  }

  private async choose(kind: RendererKind, stale: () => boolean, from: number): Promise<void> {
    const pane = this.pane;
    if (!pane) return;
    const picked = await chooseRenderer({
      kind,
      canvas: pane.canvas,
      factories: this.factories,
      replaceCanvas: () => this.freshCanvas(),
      applySettings: (r) => this.applySettings(r),
      stale,
      from,
    });
    if (stale()) {
      picked?.renderer.destroy();
      return;
    }
    this.pending = false;
    if (!picked) return;
    const r = picked.renderer;
    this.current = r;
    this.chosen = r;
    this.chosenIndex = picked.index;
    r.onContextRestored = () => this.contextRestored(r);
    pane.setWheelZooms(true);
    try {
      this.applySettings(r);
      r.syncSceneSlots();
      r.rebuildAll();
      this.draw();
      if (this.prepareAsked) this.prepareLater(r);
    } catch (e) {
      // nobody awaits the set-up: the failure is told here, the view stays usable
      console.error('SceneViewer: the new renderer failed its first frame', r.name(), e);
    }
  }

  /**
   * Gives the renderer one task at a time, from the next one on, to make ready what its frames
   * draw with, for as long as it is the view's renderer; one still being chosen starts after its
   * first frame. Meant for a moment the page would otherwise spend waiting (a plan file being
   * read), so that the plan's first frame does not do it.
   */
  prepareDrawing(): void {
    if (this.prepareAsked) return;
    this.prepareAsked = true;
    if (!this.pending && this.chosen) this.prepareLater(this.chosen);
  }
  private prepareAsked = false;

  private prepareLater(r: Renderer): void {
    this.timers.setTimeout(() => {
      if (this.current !== r || this.destroyed) return;
      if (r.prepareDrawing()) this.prepareLater(r);
    }, 0);
  }

  /** A new canvas in the pane, watched for lost contexts; the old one keeps the kind of its first context. */
  private freshCanvas(): ViewerCanvas {
    const pane = this.pane!;
    const fresh = this.createCanvas();
    pane.replaceCanvas(fresh);
    this.watchContext(pane.canvas);
    return pane.canvas;
  }

  /** Gives a renderer of its own (one drawing beside the view) the view's scene and settings. */
  configureRenderer(r: Renderer): void {
    this.applySettings(r);
  }

  /** Hands the renderer every setting the viewer keeps, in a fixed order. */
  private applySettings(r: Renderer): void {
    const s = this.settings;
    r.setScene(this.viewScene);
    r.setOrthographic(this.is2d);
    r.setDepthTest(s.depthTest);
    r.setScale(this.scale2d);
    r.setCulling(s.culling);
    r.setClearColor(s.clearColor);
    r.setPainterOrder(s.painterOrder);
    r.setViewRectCulling(s.viewRectCulling);
    r.setHighQuality(s.highQuality);
    r.setFov(this.fov);
    if (s.fog) r.setFog(s.fog.color, s.fog.start, s.fog.end);
    if (s.toneMapping) r.setToneMapping(s.toneMapping);
    if (s.environmentStrength !== undefined) r.setEnvironmentStrength(s.environmentStrength);
    if (s.environmentColors)
      r.setEnvironmentColors(s.environmentColors.sky, s.environmentColors.ground);
    if (s.backdrop !== undefined) r.setBackdrop(s.backdrop);
    if (s.shadowRange !== undefined) r.setShadowRange(s.shadowRange);
    if (s.directionalSizes.high !== undefined)
      r.setDirectionalShadowSize(s.directionalSizes.high, true);
    if (s.directionalSizes.normal !== undefined)
      r.setDirectionalShadowSize(s.directionalSizes.normal, false);
    if (s.coneSizes.high !== undefined) r.setConeShadowSize(s.coneSizes.high, true);
    if (s.coneSizes.normal !== undefined) r.setConeShadowSize(s.coneSizes.normal, false);
    if (s.lights) r.setLights(s.lights);
    if (s.capabilities) r.setCapabilities(s.capabilities);
    if (s.textureStore !== undefined) {
      r.setTextureStore(s.textureStore);
      r.uploadTextures();
    }
  }

  /**
   * Replaces the renderer by one of the kind. The kind asked for last (the
   * same instance for a given renderer) with no set-up running only re-syncs
   * the renderer in force, rebuilds and draws.
   */
  switchRenderer(kind: RendererKind): void {
    if (!this.pane || this.destroyed) return;
    if (kind === this.kind && !this.pending) {
      const r = this.current;
      this.applySettings(r);
      r.syncSceneSlots();
      r.rebuildAll();
      this.draw();
      return;
    }
    this.kind = kind;
    this.restart(kind, 0);
  }

  /** Drops the renderer in force and chooses anew from the candidate at position from. */
  private restart(kind: RendererKind, from: number): void {
    this.pending = true;
    const stale = this.requests.next();
    this.cancelRestoreWait();
    this.chosen = null;
    this.current.onContextRestored = null;
    this.current.destroy();
    this.current = new Renderer();
    this.current.setScene(this.viewScene);
    this.freshCanvas();
    this.setup = this.choose(kind, stale, from);
  }

  /** Ends the viewer: a running set-up gives up, the renderer goes, the pane is let go. */
  destroy(): void {
    this.requests.cancel();
    this.destroyed = true;
    this.pending = false;
    this.cancelRestoreWait();
    this.chosen = null;
    this.current.onContextRestored = null;
    this.current.destroy();
    this.current = new Renderer();
    this.detachPane();
  }

  private detachPane(): void {
    const pane = this.pane;
    if (!pane) return;
    const drop = <T>(list: T[], item: T): void => {
      const i = list.indexOf(item);
      if (i >= 0) list.splice(i, 1);
    };
    drop(pane.downListeners, this.onDown);
    drop(pane.moveListeners, this.onMove);
    drop(pane.upListeners, this.onUp);
    drop(pane.gestureListeners, this.onGesture);
    drop(pane.resizeListeners, this.onResize);
    this.watchContext(null);
  }

  // ---- lost graphics contexts ----

  private watchContext(canvas: ViewerCanvas | null): void {
    const old = this.lossCanvas;
    if (old === canvas) return;
    old?.removeEventListener?.('webglcontextlost', this.onContextLost);
    old?.removeEventListener?.('webglcontextrestored', this.onContextBack);
    this.lossCanvas = null;
    if (canvas && typeof canvas.addEventListener === 'function') {
      canvas.addEventListener('webglcontextlost', this.onContextLost);
      canvas.addEventListener('webglcontextrestored', this.onContextBack);
      this.lossCanvas = canvas;
    }
  }

  /** The renderer gets a while to restore its context; after that the next candidate of the kind takes over. */
  private contextLost(): void {
    const lost = this.chosen;
    if (!lost || lost !== this.current || this.pending || this.lossTimer !== null) return;
    this.lossTimer = this.timers.setTimeout(() => {
      this.lossTimer = null;
      if (lost !== this.current || this.pending) return;
      console.warn(
        'renderer lost its context and did not get it back, trying fallback',
        this.current.name(),
      );
      this.restart(this.kind, this.chosenIndex + 1);
    }, this.restoreWaitMs);
  }

  private cancelRestoreWait(): void {
    if (this.lossTimer === null) return;
    this.timers.clearTimeout(this.lossTimer);
    this.lossTimer = null;
  }

  /** After a restored context: a one-pixel resize makes the page lay the canvas out again, then a frame. */
  private contextRestored(r: Renderer): void {
    if (r !== this.current) return;
    this.cancelRestoreWait();
    console.log('context restored trying resize');
    const pane = this.pane;
    if (pane) {
      const c = pane.canvas;
      const w = c.width;
      c.width = w - 1;
      c.width = w;
      pane.resize(true);
    }
    this.draw();
  }

  // ---- scene and renderer ----

  scene(): Scene {
    return this.viewScene;
  }
  setScene(scene: Scene): void {
    this.viewScene = scene;
    this.current.setScene(scene);
    this.speed = motionSpeed(scene.bounds());
  }
  /** The renderer in force (a null renderer while none is ready). */
  renderer(): Renderer {
    return this.current;
  }
  toDataUrl(): string {
    return this.current.toDataUrl();
  }

  /** The plan view (orthographic, 2D navigation) or a perspective 3D view. */
  setOrthographic(on: boolean): void {
    this.is2d = on;
    this.current.setOrthographic(on);
    this.pane?.setWheelZooms(true);
  }
  isOrthographic(): boolean {
    return this.is2d;
  }
  setDepthTest(on: boolean): void {
    this.settings.depthTest = on;
    this.current.setDepthTest(on);
  }
  /** The 2D scale in canvas pixels per model unit. */
  setScale(pixelsPerUnit: number): void {
    this.scale2d = pixelsPerUnit;
    this.current.setScale(pixelsPerUnit);
  }
  setLights(lights: LightSet): void {
    this.settings.lights = lights;
    this.current.setLights(lights);
  }
  rebuildAll(): void {
    this.current.rebuildAll();
    this.speed = motionSpeed(this.viewScene.bounds());
  }
  rebuildLayer(id: string): void {
    this.current.rebuildLayer(id);
  }
  rebuildDynamicLayer(): void {
    const r = this.current;
    if (hasDynamicLayer(r)) r.rebuildDynamicLayer();
    else r.rebuildLayer('dynamic');
    this.speed = motionSpeed(this.viewScene.bounds());
  }
  syncSceneSlots(): void {
    this.current.syncSceneSlots();
  }
  /** Field of view in degrees (applied horizontally). */
  setFov(degrees: number): void {
    this.fov = degrees;
    this.current.setFov(degrees);
  }
  fieldOfView(): number {
    return this.fov;
  }
  /** The 2D scale in canvas pixels per model unit; 1 when it is not positive. */
  scale(): number {
    return this.scale2d > 0 ? this.scale2d : 1;
  }

  setClearColor(color: Color): void {
    this.settings.clearColor = color.clone();
    this.current.setClearColor(color);
  }
  setCulling(on: boolean): void {
    this.settings.culling = on;
    this.current.setCulling(on);
  }
  setFog(color: Color, start: number, end: number): void {
    this.settings.fog = { color: color.clone(), start, end };
    this.current.setFog(color, start, end);
  }
  setToneMapping(tone: ToneMapping): void {
    this.settings.toneMapping = { operator: tone.operator, exposure: tone.exposure };
    this.current.setToneMapping(tone);
  }
  setHighQuality(on: boolean): void {
    this.settings.highQuality = on;
    this.current.setHighQuality(on);
  }
  /** Directional shadow range; 0 or less means unlimited. */
  setShadowRange(range: number): void {
    this.settings.shadowRange = range;
    this.current.setShadowRange(range);
  }
  setDirectionalShadowSize(size: number, highQuality: boolean): void {
    this.settings.directionalSizes[highQuality ? 'high' : 'normal'] = size;
    this.current.setDirectionalShadowSize(size, highQuality);
  }
  setConeShadowSize(size: number, highQuality: boolean): void {
    this.settings.coneSizes[highQuality ? 'high' : 'normal'] = size;
    this.current.setConeShadowSize(size, highQuality);
  }
  setPainterOrder(on: boolean): void {
    this.settings.painterOrder = on;
    this.current.setPainterOrder(on);
  }
  setViewRectCulling(on: boolean): void {
    this.settings.viewRectCulling = on;
    this.current.setViewRectCulling(on);
  }
  /** Capability requests add up: each one overrides only the fields it names. */
  setCapabilities(request: CapabilityRequest): void {
    this.settings.capabilities = { ...this.settings.capabilities, ...request };
    this.current.setCapabilities(request);
  }
  dynamicLightCount(): number {
    return this.current.dynamicLightCount();
  }
  spotShadowsEnabled(): boolean {
    return this.current.spotShadowsEnabled();
  }
  setEnvironmentStrength(value: number): void {
    this.settings.environmentStrength = value;
    this.current.setEnvironmentStrength(value);
  }
  setBackdrop(layers: BackdropLayer[] | null): void {
    this.settings.backdrop = layers ? layers.slice() : null;
    this.current.setBackdrop(layers);
  }
  setEnvironmentColors(sky: Color | null, ground: Color | null): void {
    this.settings.environmentColors = {
      sky: sky ? sky.clone() : null,
      ground: ground ? ground.clone() : null,
    };
    this.current.setEnvironmentColors(sky, ground);
  }
  setTextureStore(store: RendererTextureStore | null): void {
    this.settings.textureStore = store;
    this.current.setTextureStore(store);
    this.current.uploadTextures();
  }
  uploadTextures(): void {
    this.current.uploadTextures();
  }

  // ---- frames ----

  /**
   * Draws one frame now: nothing while a renderer is being set up or when the
   * canvas has no area. The pre-draw callbacks run first and may still move
   * the camera.
   */
  draw(): void {
    if (this.pending || this.destroyed || !this.pane) return;
    this.drawCount++;
    this.pane.resize(true);
    const { width, height } = this.pane.canvas;
    if (!(width > 0 && height > 0)) return;
    for (const cb of this.preDraw) cb(this.camera.clone(), width, height);
    this.current.render(this.camera.clone());
    for (const cb of this.postDraw) cb(this.camera.clone(), width, height);
  }

  // ---- the view port ----

  /** Canvas size in canvas pixels. */
  canvasSize(): { width: number; height: number } {
    const c = this.pane?.canvas;
    return { width: c?.width ?? 0, height: c?.height ?? 0 };
  }
  /** Canvas pixels per CSS pixel. */
  paneScale(): number {
    return this.pane?.scale || 1;
  }
  /** A canvas point as CSS pixels from the canvas's top left. */
  toCss(p: CanvasPoint): CanvasPoint {
    const s = this.paneScale();
    return { x: p.x / s, y: (this.canvasSize().height - p.y) / s };
  }
  /** CSS pixels from the canvas's top left as a canvas point. */
  fromCss(p: CanvasPoint): CanvasPoint {
    const s = this.paneScale();
    return { x: p.x * s, y: this.canvasSize().height - p.y * s };
  }

  /** The frame state of the camera in force, without drawing; none without a canvas area. */
  private cameraFrame(): Renderer | null {
    const { width, height } = this.canvasSize();
    if (!(width > 0 && height > 0)) return null;
    const p = this.camera;
    const key = [
      width,
      height,
      this.is2d,
      this.scale(),
      this.fov,
      p.position.x,
      p.position.y,
      p.position.z,
      p.dir.x,
      p.dir.y,
      p.dir.z,
      p.up.x,
      p.up.y,
      p.up.z,
    ].join(' ');
    const f = this.frame;
    if (key !== this.frameKey) {
      f.canvas = { width, height };
      f.setOrthographic(this.is2d);
      f.setScale(this.scale());
      f.setFov(this.fov);
      f.computeFrame(p);
      this.frameKey = key;
    }
    return f;
  }

  /** The pick ray through a canvas point; none while the canvas has no area. */
  screenRay(point: CanvasPoint): Ray3 | null {
    const f = this.cameraFrame();
    return f ? rendererScreenRay(f, point) : null;
  }

  /** The canvas point of a model point; none behind the camera or without a canvas area. */
  toScreen(point: Vec3Like): CanvasPoint | null {
    const f = this.cameraFrame();
    if (!f) return null;
    const r = f.matrix.rows;
    const q = r[3][0] * point.x + r[3][1] * point.y + r[3][2] * point.z + r[3][3];
    if (!this.is2d && !(q > 0)) return null;
    return f.project(point);
  }

  /** The nearest pickable hit under a canvas point. */
  pick(point: CanvasPoint, detail = false): ScenePick | null {
    const ray = this.screenRay(point);
    return ray ? pickScene(this.viewScene, ray, detail) : null;
  }

  /** Every hit under a canvas point, nearest first (as the scene orders close hits). */
  pickAll(point: CanvasPoint): ScenePick[] {
    const ray = this.screenRay(point);
    return ray ? scenePickAll(this.viewScene, ray) : [];
  }

  /** Model units per CSS pixel at a point: the 2D scale's inverse, or the perspective's size at its depth. */
  pixelSizeAt(point: Vec3Like): number {
    const paneScale = this.paneScale();
    const c = this.canvasSize().width / paneScale;
    if (this.is2d || !(c > 0)) return paneScale / this.scale();
    const p = this.camera;
    const depth = Math.abs(
      (point.x - p.position.x) * p.dir.x +
        (point.y - p.position.y) * p.dir.y +
        (point.z - p.position.z) * p.dir.z,
    );
    return (2 * Math.max(this.minDistance, depth) * Math.tan((this.fov * Math.PI) / 360)) / c;
  }

  // ---- camera ----

  /** 0: none (in 2D: pan and zoom), 1: orbit, 2: trackball. Switching to orbit in 3D places the camera on the orbit. */
  setNavigationMode(mode: NavigationMode): void {
    this.mode = mode;
    if (!this.is2d && mode === 1) this.camera = orbitPose(this.orbit);
  }
  navigationMode(): NavigationMode {
    return this.mode;
  }
  /** From now on pointer motion and pans leave the camera alone; zooming still works. */
  lockNavigation(): void {
    this.locked = true;
  }
  /** From now on a plain wheel zooms no more; pinches and two-finger scrolls still do. */
  setZoomGesturesOnly(): void {
    this.zoomGesturesOnly = true;
  }
  setCamera(pose: Pose): void {
    this.camera = pose.clone();
  }
  /** A copy of the camera pose (its direction points from the scene towards the eye). */
  cameraPose(): Pose {
    return this.camera.clone();
  }
  /** Sets the orbit; in 3D the camera moves onto it. Does not draw. */
  setOrbit(pivot: Vec3Like, height: number, distance: number, angle = 0): void {
    this.orbit = { pivot: new Vec3(pivot.x, pivot.y, pivot.z), height, distance, angle };
    if (!this.is2d) this.camera = orbitPose(this.orbit);
  }
  /** The orbit whose eye is at eye, looking at pivot. */
  lookFromTo(eye: Vec3Like, pivot: Vec3Like): void {
    const o = orbitLookingFromTo(eye, pivot);
    this.setOrbit(o.pivot, o.height, o.distance, o.angle);
  }
  orbitState(): OrbitState {
    return copyOrbit(this.orbit);
  }

  /** Shows the box in the plan view, margin canvas pixels around it and topOffset more at the top; draws. */
  fit2dBox(box: Box3, margin = 0, topOffset = 0): void {
    const { width, height } = this.canvasSize();
    const fit = fit2dCamera(box, width, height, margin, topOffset, this.scale());
    this.camera = fit.camera;
    this.setScale(fit.scale);
    this.draw();
  }

  /** Moves the plan by a canvas offset (the plan follows it, as under a dragging pointer); 2D only. */
  pan2d(pixels: CanvasPoint): void {
    if (!this.is2d) throw new Error('not supported in 3d');
    this.moveCamera2d(-pixels.x, -pixels.y);
    this.draw();
  }

  private moveCamera2d(dx: number, dy: number): void {
    const s = this.scale();
    const at = this.camera.position.clone();
    at.x += dx / s;
    at.y += dy / s;
    this.camera = this.camera.withPosition(at);
  }

  /** In 3D, the camera after the orbit or its distance changed. */
  private placeOnOrbit(): void {
    if (this.is2d) return;
    if (this.mode === 2) {
      const p = this.camera;
      const pv = this.orbit.pivot;
      const away = vec3Normalize({
        x: p.position.x - pv.x,
        y: p.position.y - pv.y,
        z: p.position.z - pv.z,
      });
      const d = this.orbit.distance;
      this.camera = p.withPosition(new Vec3(pv.x + away.x * d, pv.y + away.y * d, pv.z + away.z * d));
    } else {
      this.camera = orbitPose(this.orbit);
    }
  }

  /** The distance a zoom starts from: the trackball's own radius, else the orbit's. */
  private zoomBase(): number {
    if (this.mode === 2) {
      const d = this.camera.position.distance(this.orbit.pivot);
      if (d > 0) return d;
    }
    return this.orbit.distance;
  }

  // ---- input ----

  private raysFor(points: CanvasPoint[]): Ray3[] | null {
    const rays: Ray3[] = [];
    for (const p of points) {
      const r = this.screenRay(p);
      if (!r) return null;
      rays.push(r);
    }
    return rays;
  }

  private press(
    points: CanvasPoint[],
    button: number,
    info: PointerInfo,
    isTouch: boolean,
  ): boolean {
    const p = points[points.length - 1];
    if (!p) return true;
    const navigating = !this.is2d && (this.mode === 1 || this.mode === 2);
    if (navigating && button === 0 && !isTouch && eventFlags(info).alt) {
      const ray = this.screenRay(p);
      const hit = ray ? pickScene(this.viewScene, ray) : null;
      this.anchor = p;
      if (hit && finite(hit.position)) {
        this.orbit.pivot = hit.position.clone();
        if (this.mode === 2) this.orbit.distance = this.zoomBase();
        this.placeOnOrbit();
        this.draw();
      }
      return true;
    }
    const rays = this.raysFor(points);
    if (rays)
      for (const h of this.pressHandlers)
        if (h(points, button, rays, info, isTouch) === true) return true;
    if (button !== 2) this.anchor = p;
    return true;
  }

  private move(
    points: CanvasPoint[],
    button: number,
    info: PointerInfo,
    isTouch: boolean,
  ): boolean {
    const rays = this.raysFor(points) ?? [];
    for (const h of this.moveHandlers)
      if (h(points, button, rays, info, isTouch) === true) return true;
    if (this.locked) return true;
    const a = this.anchor;
    const p = points[0];
    if (!a || !p) return true;
    const dx = p.x - a.x;
    const dy = p.y - a.y;
    if (this.is2d) {
      this.moveCamera2d(-dx, -dy);
    } else if (this.mode === 1) {
      const o = this.orbit;
      if (!isTouch && (eventFlags(info).buttons & 3) === 3) {
        o.distance = Math.max(0, o.distance + dy * this.speed);
      } else {
        o.height -= dy * this.speed;
        if (this.minHeight !== undefined && o.height < this.minHeight) o.height = this.minHeight;
      }
      o.angle -= (dx / 360) * Math.PI;
      this.camera = orbitPose(o);
    } else if (this.mode === 2) {
      const { width, height } = this.canvasSize();
      this.camera = trackballPose(this.camera, this.orbit.pivot, { x: dx, y: dy }, width, height);
    } else {
      this.anchor = p;
      return true;
    }
    this.anchor = p;
    this.draw();
    return true;
  }

  private release(
    points: CanvasPoint[],
    button: number,
    info: PointerInfo,
    isTouch: boolean,
  ): boolean {
    const rays = this.raysFor(points) ?? [];
    for (const h of this.releaseHandlers)
      if (h(points, button, rays, info, isTouch) === true) break;
    this.anchor = null;
    return true;
  }

  /**
   * Wheel, scroll and pinch input. A pinch (a gesture with a rotation) counts
   * as a zoom gesture; a plain wheel zooms by its delta; a two-finger scroll
   * (factor 1, no delta) pans the plan or, in 3D, moves closer or away.
   */
  private gesture(g: Gesture): boolean {
    const factor = g.zoom ?? 1;
    const delta = g.wheelDelta;
    const pan = g.pan;
    const zoomGesture = g.rotation !== undefined;
    if (!zoomGesture && factor === 1 && delta === undefined) {
      if (this.locked) return true;
      if (this.is2d) {
        this.moveCamera2d(-(pan?.x ?? 0), -(pan?.y ?? 0));
      } else {
        this.orbit.distance = scrollDistance(
          this.zoomBase(),
          pan?.y ?? 0,
          this.multiplicativeZoom,
          this.speed,
          this.minDistance,
        );
        this.placeOnOrbit();
      }
      this.draw();
      return true;
    }
    if (this.zoomGesturesOnly && !zoomGesture) return true;
    if (this.is2d) {
      const { width, height } = this.canvasSize();
      const z = zoom2dAt(
        this.camera,
        this.scale(),
        zoomFactor2d(factor, delta),
        g.center,
        width,
        height,
        pan,
      );
      this.camera = z.camera;
      this.setScale(z.scale);
    } else {
      this.orbit.distance = zoomDistance(
        this.zoomBase(),
        factor,
        delta,
        this.multiplicativeZoom,
        this.speed,
        this.minDistance,
      );
      if (!this.locked && pan && (pan.x !== 0 || pan.y !== 0)) {
        const s = this.pixelSizeAt(this.orbit.pivot) / Math.max(1e-6, this.paneScale());
        if (this.mode === 2) {
          const right = screenRight(this.camera);
          const up = this.camera.up;
          const p = this.camera;
          this.camera = p.withPosition(
            new Vec3(
              p.position.x - (right.x * pan.x + up.x * pan.y) * s,
              p.position.y - (right.y * pan.x + up.y * pan.y) * s,
              p.position.z - (right.z * pan.x + up.z * pan.y) * s,
            ),
          );
        } else {
          const d = orbitPanDelta(this.orbit.angle, pan, s);
          const pv = this.orbit.pivot;
          this.orbit.pivot = new Vec3(pv.x + d.x, pv.y + d.y, pv.z + d.z);
        }
      }
      this.placeOnOrbit();
    }
    this.draw();
    return true;
  }
}

// ---- the viewer functions ----

export function setNavigationMode(viewer: SceneViewer, mode: NavigationMode): void {
  viewer.setNavigationMode(mode);
}
export function lockNavigation(viewer: SceneViewer): void {
  viewer.lockNavigation();
}
export function setZoomGesturesOnly(viewer: SceneViewer): void {
  viewer.setZoomGesturesOnly();
}
export function setCamera(viewer: SceneViewer, pose: Pose): void {
  viewer.setCamera(pose);
}
export function cameraPose(viewer: SceneViewer): Pose {
  return viewer.cameraPose();
}
export function setOrbit(
  viewer: SceneViewer,
  pivot: Vec3Like,
  height: number,
  distance: number,
  angle = 0,
): void {
  viewer.setOrbit(pivot, height, distance, angle);
}
export function lookFromTo(viewer: SceneViewer, eye: Vec3Like, pivot: Vec3Like): void {
  viewer.lookFromTo(eye, pivot);
}
export function orbitState(viewer: SceneViewer): OrbitState {
  return viewer.orbitState();
}
export function fit2dBox(viewer: SceneViewer, box: Box3, margin = 0, topOffset = 0): void {
  viewer.fit2dBox(box, margin, topOffset);
}
export function pan2d(viewer: SceneViewer, pixels: CanvasPoint): void {
  viewer.pan2d(pixels);
}
export function switchRenderer(viewer: SceneViewer, kind: RendererKind): void {
  viewer.switchRenderer(kind);
}
export function pixelSizeAt(viewer: SceneViewer, point: Vec3Like): number {
  return viewer.pixelSizeAt(point);
}
export function screenRay(viewer: SceneViewer, point: CanvasPoint): Ray3 | null {
  return viewer.screenRay(point);
}
export function toScreen(viewer: SceneViewer, point: Vec3Like): CanvasPoint | null {
  return viewer.toScreen(point);
}
