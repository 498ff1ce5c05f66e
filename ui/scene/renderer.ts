// The one interface through which a view draws its scene. The base class
// holds every forwarded setting, computes the camera matrices of a frame and
// supplies the helpers all backends share; by itself it is the null renderer.

import { Box3, box3BoundingSphere } from '../geometry/box';
import { Color, COLOR_WHITE } from '../geometry/color';
import { Frustum, frustumFromMatrix, sphereOutsideFrustum } from '../geometry/frustum';
import {
  Matrix4,
  matrix4Identity,
  matrix4LookAt,
  matrix4Multiply,
  matrix4Orthographic,
  matrix4Perspective,
  matrix4Product,
  matrix4Scaling,
} from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Ray3 } from '../geometry/ray';
import { Vec3, vec3Normalize, type Vec3Like } from '../geometry/vec3';
import {
  LightSet,
  defaultDirectionalLight,
  defaultToneMapping,
  directionalLightOf,
  pointLightOf,
  spotLightsOf,
  type DirectionalLight,
  type PointLight,
  type SpotLight,
  type ToneMapping,
} from './lights';
import type { PixelRect } from './frame-damage';
import { RenderList, culledOffView, type PartPolicy } from './render-list';
import type { RenderMesh, TextureId } from './render-mesh';
import { Scene, layerDrawn, visibleLayers, type SceneLayer } from './scene';
import { Instance, SceneObject } from './scene-object';

/** What a renderer needs of its canvas; a plain {width, height} object will do under Node. */
export interface RenderCanvas {
  width: number;
  height: number;
  getContext?(kind: '2d'): Canvas2D | null;
  toDataURL?(type?: string): string;
}

/** The part of the Canvas 2D API the CPU renderers use. */
export interface Canvas2D {
  globalAlpha: number;
  fillStyle: unknown;
  strokeStyle: unknown;
  clearRect(x: number, y: number, w: number, h: number): void;
  fillRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  stroke(): void;
  putImageData?(image: ImageDataLike, x: number, y: number): void;
  createImageData?(w: number, h: number): ImageDataLike;
}
export interface ImageDataLike {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

/** A decoded texture for the CPU renderers: RGBA8 rows from the top. */
export interface CpuTexture {
  width: number;
  height: number;
  pixels: Uint8Array | Uint8ClampedArray;
}
export interface TextureStats {
  id: TextureId;
  width: number;
  height: number;
  src: string;
  state: number;
}
/** What renderers use of the texture store. */
export interface RendererTextureStore {
  /** Frees the GPU copies this renderer made. */
  detachRenderer?(renderer: Renderer): void;
  /** Makes CPU pixel copies of the decoded images. */
  ensureTexturePixels?(): void;
  cpuTexture(id: TextureId): CpuTexture | null;
  textureStats?(): TextureStats[];
}

export interface RendererCapabilities {
  directionalLight: boolean;
  directionalShadow: boolean;
  pointLight: boolean;
  pointLightShadow: boolean;
  shadowQuality: number;
  cubeMap: boolean;
  fog: boolean;
  dynamicLights: number;
  spotShadow: boolean;
}
export type CapabilityRequest = Partial<RendererCapabilities>;
export type BooleanCapability = Exclude<
  keyof RendererCapabilities,
  'shadowQuality' | 'dynamicLights'
>;

export function defaultCapabilities(): RendererCapabilities {
  return {
    directionalLight: true,
    directionalShadow: false,
    pointLight: false,
    pointLightShadow: false,
    shadowQuality: 1,
    cubeMap: true,
    fog: false,
    dynamicLights: 0,
    spotShadow: false,
  };
}

/** Per boolean feature "supported" or not said, and the most dynamic lights. */
export interface BackendAbilities {
  supported: Partial<Record<BooleanCapability, boolean>>;
  maxDynamicLights: number;
}

export interface BackdropLayer {
  mesh: RenderMesh;
  textureOffset?: { x: number; y: number };
  textureTint?: Color;
}

export interface RendererStats {
  objects: number;
  textureCount: number;
  textures: TextureStats[];
  layers: { id: string; visible: boolean; objects: number }[];
  textureIds: TextureId[];
  renderer: string;
}

export const SHADOW_MAP_SIZES: readonly number[] = Object.freeze([
  256, 512, 1024, 2048, 4096, 8192, 16384,
]);

/** The shadows of a frame: the lights whose shadow maps it uses, and whether each map gets drawn. */
export interface FrameShadows {
  /** The point or spot light of the cone map, if any. */
  cone: PointLight | SpotLight | null;
  /** The directional light of the directional map, if it has one. */
  sun: DirectionalLight | null;
  coneDrawn: boolean;
  sunDrawn: boolean;
}

export const NO_SHADOWS: Readonly<FrameShadows> = Object.freeze({
  cone: null,
  sun: null,
  coneDrawn: false,
  sunDrawn: false,
});

/**
 * What a GPU API does for the frames `Renderer.render` drives: everything
 * that needs the device or context. The renderer computes the camera and the
 * render list, and asks the back end for the rest in this order: prepare
 * (frame state, shadow cameras, uniforms), the shadow passes, the part of the
 * canvas to draw again, then the frame itself.
 */
export interface RenderBackend {
  /** Whether a frame can be drawn now: a device or context that is there and not lost. */
  frameReady(): boolean;
  /** A frame asked for while none can be drawn: what a later one needs of it is kept. */
  frameWithoutDrawing(pose: Pose): void;
  /** Computes the frame's state, places its shadow cameras and writes its uniforms. */
  prepareFrame(pose: Pose): FrameShadows;
  /**
   * Whether the shadow passes run before the damage is taken (they may make the
   * batches the damage compares), with `showsFrameAlready` asked first; or only
   * once the frame is known to draw something.
   */
  readonly shadowsBeforeDamage: boolean;
  /** Whether the canvas shows this frame already (asked when the shadows go first). */
  showsFrameAlready(shadows: FrameShadows): boolean;
  drawShadows(shadows: FrameShadows): void;
  /** What every pixel of the frame depends on beside the objects drawn (render-list's `frameKey`). */
  frameKey(layers: readonly SceneLayer[]): string;
  /** The layers whose drawings the frame's damage compares, given the visible ones. */
  damageLayers(visible: readonly SceneLayer[], shadows: FrameShadows): string[];
  /** What the back end draws a layer from: a rebuild of the layer makes another. */
  layerEntry(id: string): unknown;
  /** When the frame may be drawn in part. */
  partPolicy(shadows: FrameShadows): PartPolicy;
  /** Draws the frame: all of it, or the part of the canvas given. */
  drawFrame(pose: Pose, shadows: FrameShadows, part: PixelRect | null): void;
}

export class Renderer {
  scene: Scene = new Scene();
  canvas: RenderCanvas | null = null;
  textureStore: RendererTextureStore | null = null;
  lights: LightSet = new LightSet();

  pose: Pose = new Pose(new Vec3(0, 0, 1000), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
  fov = 45;
  orthographic = false;
  scale2d = 1;

  projection: Matrix4 = matrix4Identity();
  matrix: Matrix4 = matrix4Identity();
  inverseMatrix: Matrix4 | null = null;
  frameBounds: Box3 = new Box3();
  nearScale = 1e-4;
  near = 1e-4;
  far = 1000;
  time = 0;
  /** Whether a frame has been computed. */
  hasFrame = false;

  clearColor: Color = COLOR_WHITE.clone();
  depthTest = true;
  culling = true;
  painterOrder = false;
  viewRectCulling = false;

  highQuality = false;
  directionalShadowSizes = { high: 2048, normal: 2048 };
  coneShadowSizes = { high: 512, normal: 512 };
  shadowRange = Infinity;

  fogColor: Color = COLOR_WHITE.clone();
  fogStart = 0;
  fogEnd = 1;

  toneMapping: ToneMapping = defaultToneMapping();
  environmentStrength = 1;
  environmentSky: Color | null = null;
  environmentGround: Color | null = null;
  environmentAverageLuminance = 1;
  backdrop: BackdropLayer[] | null = null;

  capabilities: RendererCapabilities = defaultCapabilities();
  abilities: BackendAbilities | null = null;

  uploadedRegistryVersion = -1;
  private centroids = new WeakMap<RenderMesh, Vec3>();
  viewRect: Box3 | null = null;
  onContextRestored: (() => void) | null = null;
  private viewMatrixCache: Matrix4 | null = null;
  /** What the last frame drew and the part of the canvas the frame being drawn draws again. */
  readonly renderList = new RenderList();

  setFov(degrees: number): void {
    this.fov = degrees;
  }
  name(): string {
    return 'null-renderer';
  }
  applyDirectionalShadowSize(_size: number): void {}
  applyConeShadowSize(_size: number): void {}
  async initialize(canvas: RenderCanvas): Promise<boolean> {
    this.canvas = canvas;
    return false;
  }
  setCapabilities(_request: CapabilityRequest, _force = false): void {}
  dynamicLightCount(): number {
    return this.capabilities.dynamicLights || 0;
  }
  spotShadowsEnabled(): boolean {
    return this.capabilities.spotShadow && this.dynamicLightCount() > 0;
  }
  setEnvironmentStrength(value: number): void {
    this.environmentStrength = Math.max(0, value || 0);
  }
  setEnvironmentColors(sky: Color | null, ground: Color | null): void {
    this.environmentSky = sky ? sky.clone() : null;
    this.environmentGround = ground ? ground.clone() : null;
  }
  setBackdrop(layers: BackdropLayer[] | null): void {
    this.backdrop = layers && layers.length > 0 ? layers.slice() : null;
  }
  setLights(lights: LightSet): void {
    this.lights = lights;
  }
  setClearColor(color: Color): void {
    this.clearColor = color.clone();
  }
  setShadowRange(range: number): void {
    this.shadowRange = range > 0 ? range : Infinity;
  }
  setTextureStore(store: RendererTextureStore | null): void {
    if (store === this.textureStore) return;
    if (this.textureStore) this.textureStore.detachRenderer?.(this);
    this.textureStore = store;
  }
  setScene(scene: Scene): void {
    this.scene = scene;
    this.uploadedRegistryVersion = -1;
  }
  rebuildAll(): void {}
  /** Drops what the last frame drew: the next frame draws the whole canvas again. */
  forgetFrame(): void {
    this.renderList.reset();
  }
  /**
   * Makes ready, a step a call, what later frames draw with, without drawing anything one
   * sees; answers whether a step is left. Nothing here: renderers with something to make
   * ready ahead of their first frames override it.
   */
  prepareDrawing(): boolean {
    return false;
  }
  rebuildLayer(_id: string): void {}
  syncSceneSlots(): void {
    this.uploadedRegistryVersion = this.scene.registryVersion;
  }
  uploadTextures(): void {}
  setCulling(on: boolean): void {
    this.culling = on;
  }
  setDepthTest(on: boolean): void {
    this.depthTest = on;
  }
  toDataUrl(): string {
    return this.canvas?.toDataURL ? this.canvas.toDataURL('image/png') : '';
  }
  setOrthographic(on: boolean): void {
    this.orthographic = on;
  }
  setScale(pixelsPerUnit: number): void {
    this.scale2d = pixelsPerUnit;
  }
  project(point: Vec3Like): { x: number; y: number } {
    if (!this.canvas) return { x: 0, y: 0 };
    const r = this.matrix.rows;
    const x = r[0][0] * point.x + r[0][1] * point.y + r[0][2] * point.z + r[0][3];
    const y = r[1][0] * point.x + r[1][1] * point.y + r[1][2] * point.z + r[1][3];
    const q = r[3][0] * point.x + r[3][1] * point.y + r[3][2] * point.z + r[3][3];
    const W = this.canvas.width,
      H = this.canvas.height;
    return { x: W / 2 + ((W / 2) * x) / q, y: H / 2 + ((H / 2) * y) / q };
  }
  /** The back end that draws the frames; none for renderers that draw by themselves. */
  protected backend(): RenderBackend | null {
    return null;
  }
  render(pose: Pose): void {
    const b = this.backend();
    if (!b) {
      this.computeFrame(pose);
      return;
    }
    if (!b.frameReady()) {
      b.frameWithoutDrawing(pose);
      return;
    }
    const shadows = b.prepareFrame(pose);
    if (b.shadowsBeforeDamage) {
      if (b.showsFrameAlready(shadows)) return;
      b.drawShadows(shadows);
    }
    const part = this.framePart(b, shadows);
    if (part === 'none') return;
    if (!b.shadowsBeforeDamage) b.drawShadows(shadows);
    b.drawFrame(pose, shadows, part);
  }
  /**
   * Records what the frame draws in the render list and answers the part of
   * the canvas it must draw: null for all of it, "none" when the canvas shows
   * it already.
   */
  private framePart(b: RenderBackend, shadows: FrameShadows): PixelRect | 'none' | null {
    const scene = this.scene;
    const layers = visibleLayers(scene);
    const damage = this.renderList.update(
      b.frameKey(layers),
      scene,
      b.damageLayers(layers, shadows),
      (id) => b.layerEntry(id),
    );
    return this.renderList.framePart(this, damage, b.partPolicy(shadows));
  }
  getStats(): RendererStats {
    let objects = 0;
    const layers: RendererStats['layers'] = [];
    for (const l of this.scene.layers.values()) {
      objects += l.objects.length;
      layers.push({ id: l.id, visible: l.visible, objects: l.objects.length });
    }
    const ids = new Set<TextureId>();
    for (const l of this.scene.layers.values())
      for (const o of l.objects) for (const t of o.textureIds()) ids.add(t);
    for (const i of this.scene.instances()) for (const t of i.textureIds()) ids.add(t);
    const textures = this.textureStore?.textureStats?.() ?? [];
    return {
      objects,
      textureCount: textures.length,
      textures,
      layers,
      textureIds: [...ids],
      renderer: this.name(),
    };
  }
  destroy(): void {
    this.textureStore?.detachRenderer?.(this);
    this.textureStore = null;
    this.canvas = null;
  }
  freeGpuTexture(_handle: unknown): void {}
  setHighQuality(on: boolean): void {
    if (on === this.highQuality) return;
    this.highQuality = on;
    this.applyDirectionalShadowSize(this.directionalShadowSize());
    this.applyConeShadowSize(this.coneShadowSize());
  }
  setDirectionalShadowSize(size: number, highQuality: boolean): void {
    if (!SHADOW_MAP_SIZES.includes(size)) {
      console.warn('Unsupported shadow map size:', size);
      return;
    }
    const key = highQuality ? 'high' : 'normal';
    if (this.directionalShadowSizes[key] === size) return;
    this.directionalShadowSizes[key] = size;
    if (highQuality === this.highQuality) this.applyDirectionalShadowSize(size);
  }
  setConeShadowSize(size: number, highQuality: boolean): void {
    if (!SHADOW_MAP_SIZES.includes(size)) {
      console.warn('Unsupported shadow map size:', size);
      return;
    }
    const key = highQuality ? 'high' : 'normal';
    if (this.coneShadowSizes[key] === size) return;
    this.coneShadowSizes[key] = size;
    if (highQuality === this.highQuality) this.applyConeShadowSize(size);
  }
  setFog(color: Color, start: number, end: number): void {
    this.fogColor = color.clone();
    this.fogStart = start;
    this.fogEnd = end > start ? end : start + 1;
  }
  setToneMapping(tone: ToneMapping): void {
    this.toneMapping = { operator: tone.operator, exposure: tone.exposure };
  }
  setPainterOrder(on: boolean): void {
    this.painterOrder = on;
  }
  setViewRectCulling(on: boolean): void {
    this.viewRectCulling = on;
  }

  // ---- shared frame state ----

  directionalShadowSize(): number {
    return this.highQuality ? this.directionalShadowSizes.high : this.directionalShadowSizes.normal;
  }
  coneShadowSize(): number {
    return this.highQuality ? this.coneShadowSizes.high : this.coneShadowSizes.normal;
  }
  width(): number {
    return this.canvas ? this.canvas.width : 1;
  }
  height(): number {
    return this.canvas ? this.canvas.height : 1;
  }
  viewMatrix(): Matrix4 {
    if (!this.viewMatrixCache) this.viewMatrixCache = viewMatrixOf(this.pose);
    return this.viewMatrixCache;
  }
  /** Model units to the units of the view: the 2D scale in 2D, nearScale in 3D. */
  viewScale(): number {
    return this.orthographic ? this.scale2d : this.nearScale;
  }

  /** The frame state every backend computes before it draws. */
  computeFrame(pose: Pose): void {
    if (this.scene.registryVersion !== this.uploadedRegistryVersion) this.syncSceneSlots();
    this.time = (typeof performance !== 'undefined' ? performance.now() : Date.now()) / 1000;
    this.viewMatrixCache = null;
    this.pose = pose.clone();
    const bounds = this.scene.bounds(true);
    this.frameBounds = bounds;
    const lo = bounds.isEmpty ? new Vec3() : bounds.lower;
    const hi = bounds.isEmpty ? new Vec3() : bounds.higher;
    this.nearScale = 1 / Math.max(1, 10 * Math.max(-Math.min(lo.x, lo.y), Math.max(hi.x, hi.y)));
    this.near = this.nearScale;
    const w = this.width(),
      h = this.height();
    const view = this.viewMatrix();
    const viewDir = { x: -this.pose.dir.x, y: -this.pose.dir.y, z: -this.pose.dir.z };
    const eye = this.pose.position;
    const corners = bounds.isEmpty ? [] : bounds.corners();
    const depthOf = (c: Vec3): number =>
      (c.x - eye.x) * viewDir.x + (c.y - eye.y) * viewDir.y + (c.z - eye.z) * viewDir.z;
    if (this.orthographic) {
      let near = -10000,
        far = 10000;
      for (const c of corners) {
        const d = depthOf(c) * this.scale2d;
        near = Math.min(near, d - 100);
        far = Math.max(far, d + 100);
      }
      this.near = near;
      this.far = far;
      this.projection = matrix4Orthographic(-w / 2, w / 2, h / 2, -h / 2, near, far);
      this.matrix = matrix4Product(this.projection, matrix4Scaling(this.scale2d), view);
    } else {
      let d = -Infinity;
      for (const c of corners) d = Math.max(d, depthOf(c));
      if (!Number.isFinite(d)) d = 0;
      const size = bounds.isEmpty ? new Vec3() : bounds.size();
      const s = Math.max(size.x, size.y) / 2;
      this.far = Math.max(d + s, 10) * this.nearScale;
      this.projection = matrix4Perspective(this.fov, w, h, this.near, this.far);
      this.matrix = matrix4Product(this.projection, matrix4Scaling(this.nearScale), view);
    }
    this.inverseMatrix = this.matrix.inverse();
    this.hasFrame = true;
    this.viewRect = this.orthographic ? computeViewRect(this) : null;
  }

  /** The frustum of the last frame in model space. */
  frustum(): Frustum {
    return frustumFromMatrix(new Frustum(), this.matrix);
  }

  meshCentroid(mesh: RenderMesh): Vec3 {
    let c = this.centroids.get(mesh);
    if (!c) {
      const P = mesh.positions.array;
      let x = 0,
        y = 0,
        z = 0;
      for (let i = 0; i < mesh.vertexCount; i++) {
        x += P[3 * i];
        y += P[3 * i + 1];
        z += P[3 * i + 2];
      }
      const n = Math.max(1, mesh.vertexCount);
      c = new Vec3(x / n, y / n, z / n);
      this.centroids.set(mesh, c);
    }
    return c;
  }
}

/** Rows right = normalize(up x dir), up' = dir x right, back = dir; then the translation by -position. */
export function viewMatrixOf(pose: Pose): Matrix4 {
  return matrix4LookAt(pose.position, pose.dir, pose.up);
}

function unproject(inv: Matrix4, x: number, y: number, z: number): Vec3 {
  const r = inv.rows;
  const px = r[0][0] * x + r[0][1] * y + r[0][2] * z + r[0][3];
  const py = r[1][0] * x + r[1][1] * y + r[1][2] * z + r[1][3];
  const pz = r[2][0] * x + r[2][1] * y + r[2][2] * z + r[2][3];
  const pw = r[3][0] * x + r[3][1] * y + r[3][2] * z + r[3][3];
  return new Vec3(px / pw, py / pw, pz / pw);
}

/** The ray through a pixel (y counted from the bottom); none without canvas or before the first frame. */
export function screenRay(renderer: Renderer, pixel: { x: number; y: number }): Ray3 | null {
  if (!renderer.canvas || !renderer.inverseMatrix || !renderer.hasFrame) return null;
  const x = (2 * pixel.x) / renderer.canvas.width - 1;
  const y = (2 * pixel.y) / renderer.canvas.height - 1;
  const inv = renderer.inverseMatrix;
  if (renderer.orthographic) {
    const p = unproject(inv, x, y, -1);
    p.z = Math.max(p.z, renderer.pose.position.z + 10000);
    return new Ray3(p, new Vec3(0, 0, -1));
  }
  const a = unproject(inv, x, y, 0);
  const b = unproject(inv, x, y, 1);
  return new Ray3(a, vec3Normalize({ x: b.x - a.x, y: b.y - a.y, z: b.z - a.z }));
}

export interface CapabilityResolution {
  effective: RendererCapabilities;
  changed: Partial<Record<keyof RendererCapabilities, boolean>>;
  anyChanged: boolean;
  notes: string[];
}

const CLIPPED: readonly BooleanCapability[] = [
  'directionalLight',
  'directionalShadow',
  'pointLight',
  'pointLightShadow',
  'spotShadow',
  'cubeMap',
  'fog',
];

/** The requested set clipped to what the backend reported it can do. */
export function resolveCapabilities(
  renderer: Renderer,
  request: CapabilityRequest,
): CapabilityResolution {
  const defaults = defaultCapabilities();
  const current: RendererCapabilities = { ...defaults, ...stripUndefined(renderer.capabilities) };
  const wanted: RendererCapabilities = { ...current, ...stripUndefined(request) };
  const notes: string[] = [];
  const ab = renderer.abilities;
  if (ab) {
    for (const f of CLIPPED) {
      if (wanted[f] && ab.supported[f] === false) {
        wanted[f] = false;
        notes.push("'" + f + "' requested but not supported by this backend; disabled");
      }
    }
    if (wanted.dynamicLights > ab.maxDynamicLights) {
      notes.push(
        "'dynamicLights' requested " +
          wanted.dynamicLights +
          ' but this backend can do ' +
          ab.maxDynamicLights,
      );
      wanted.dynamicLights = ab.maxDynamicLights;
    }
  }
  for (const n of notes) console.warn('[' + renderer.name() + '] capability ' + n + '.');
  const changed: CapabilityResolution['changed'] = {};
  let anyChanged = false;
  for (const k of Object.keys(defaults) as (keyof RendererCapabilities)[]) {
    const c = wanted[k] !== current[k];
    changed[k] = c;
    anyChanged ||= c;
  }
  return { effective: wanted, changed, anyChanged, notes };
}

function stripUndefined<T extends object>(o: T): Partial<T> {
  const r: Partial<T> = {};
  for (const [k, v] of Object.entries(o))
    if (v !== undefined) (r as Record<string, unknown>)[k] = v;
  return r;
}

// ---- shared frame helpers ----

/** The light whose shadow goes into the cone shadow map, or none. */
export function coneShadowLight(renderer: Renderer): SpotLight | PointLight | null {
  const c = renderer.capabilities;
  if (c.spotShadow && c.dynamicLights > 0) {
    const spot = spotLightsOf(renderer.lights)[0];
    if (spot) return spot;
  }
  if (c.pointLight && c.pointLightShadow) return pointLightOf(renderer.lights) ?? null;
  return null;
}
/**
 * The lights whose shadows a frame draws: the cone map's light, and the
 * directional light when that light and its shadow are on and its map exists.
 */
export function frameShadowLights(
  renderer: Renderer,
  haveDirectionalMap: boolean,
): { cone: PointLight | SpotLight | null; sun: DirectionalLight | null } {
  const c = renderer.capabilities;
  const sun =
    c.directionalLight && c.directionalShadow && haveDirectionalMap
      ? (directionalLightOf(renderer.lights) ?? defaultDirectionalLight())
      : null;
  return { cone: coneShadowLight(renderer), sun };
}

/** The camera of a light's shadow map of the given size, the directional one fitted to the view. */
export function shadowCameraOf(
  renderer: Renderer,
  light: PointLight | SpotLight | DirectionalLight,
  width: number,
  height: number,
): ShadowCamera {
  return light.type === 2
    ? fitDirectionalShadow(renderer, light.direction)
    : coneShadowCamera(light, width, height);
}

export function needsConeShadowMap(renderer: Renderer): boolean {
  return renderer.capabilities.pointLightShadow || renderer.capabilities.spotShadow;
}

/** The eye position used for shading: far above the plan in 2D. */
export function shadingEye(renderer: Renderer): Vec3 {
  const p = renderer.pose;
  if (renderer.orthographic)
    return new Vec3(
      p.position.x + p.dir.x * 1e9,
      p.position.y + p.dir.y * 1e9,
      p.position.z + p.dir.z * 1e9,
    );
  return p.position.clone();
}

export function shadowFadeRange(renderer: Renderer): [number, number] {
  if (!renderer.orthographic && Number.isFinite(renderer.shadowRange))
    return [0.7 * renderer.shadowRange, renderer.shadowRange];
  return [0, 0];
}

/** The view rotation of the pose, eye at the origin, in a short perspective: the backdrop stays around the camera. */
export function backdropMatrix(renderer: Renderer): Matrix4 {
  const p = renderer.pose;
  const rot = matrix4LookAt({ x: 0, y: 0, z: 0 }, p.dir, p.up);
  return matrix4Multiply(
    matrix4Perspective(renderer.fov, renderer.width(), renderer.height(), 0.01, 4),
    rot,
  );
}

export function viewDepth(renderer: Renderer, point: Vec3Like): number {
  const r = renderer.viewMatrix().rows;
  const z = r[2][0] * point.x + r[2][1] * point.y + r[2][2] * point.z + r[2][3];
  return -(z * renderer.viewScale());
}

export interface TransparentEntry {
  object: SceneObject;
  mesh: RenderMesh;
  depth: number;
}

/** Transparent triangle meshes of the given layers (and the instances), farthest first. */
export function transparentDrawList(
  renderer: Renderer,
  layerIds: Iterable<string>,
  withInstances = true,
  filter?: (mesh: RenderMesh, object: SceneObject) => boolean,
): TransparentEntry[] {
  const scene = renderer.scene;
  const list: TransparentEntry[] = [];
  const frustum = renderer.orthographic ? null : renderer.frustum();
  const take = (object: SceneObject, meshes: readonly RenderMesh[]): void => {
    for (const mesh of meshes) {
      if (!mesh.transparent || mesh.pickOnly || mesh.primitive !== 0) continue;
      if (filter && !filter(mesh, object)) continue;
      list.push({ object, mesh, depth: viewDepth(renderer, renderer.meshCentroid(mesh)) });
    }
  };
  const visible = (o: SceneObject): boolean =>
    !frustum || !sphereOutsideFrustum(frustum, o.boundingSphere());
  if (withInstances) {
    for (const inst of scene.instances()) {
      if (inst.hidden || !layerDrawn(scene, inst.layerId)) continue;
      if (!inst.node.renderMeshes().some((m) => m.transparent)) continue;
      if (!visible(inst)) continue;
      take(inst, inst.renderMeshes());
    }
  }
  for (const id of layerIds) {
    const layer = scene.layers.get(id);
    if (!layer) continue;
    for (const o of layer.objects) if (visible(o)) take(o, o.renderMeshes());
  }
  list.sort((a, b) => (a.depth > b.depth ? -1 : b.depth > a.depth ? 1 : 0));
  return list;
}

function computeViewRect(renderer: Renderer): Box3 | null {
  if (!renderer.inverseMatrix) return null;
  const b = new Box3();
  for (const [x, y] of [
    [-1.001, -1.001],
    [1.001, -1.001],
    [1.001, 1.001],
    [-1.001, 1.001],
  ])
    b.addPoint(unproject(renderer.inverseMatrix, x, y, 0));
  const sb = renderer.frameBounds;
  if (sb.isEmpty) {
    b.lower.z = -1e9;
    b.higher.z = 1e9;
  } else {
    b.lower.z = Math.min(b.lower.z, sb.lower.z);
    b.higher.z = Math.max(b.higher.z, sb.higher.z);
  }
  return b;
}

/** With view-rect culling on in 2D: whether the object lies off the view. */
export function culledByViewRect(renderer: Renderer, object: SceneObject): boolean {
  return culledOffView(renderer, object);
}

export interface ShadowCamera {
  viewProjection: Matrix4;
  projection: Matrix4;
  pose: Pose;
}

function upFor(dir: Vec3Like): Vec3 {
  return Math.abs(dir.z) > 0.99 ? new Vec3(0, 1, 0) : new Vec3(0, 0, 1);
}

/** The orthographic camera of the directional shadow map, fitted to the view and the scene. */
export function fitDirectionalShadow(renderer: Renderer, lightDirection: Vec3Like): ShadowCamera {
  const L = vec3Normalize(lightDirection);
  const inv = renderer.inverseMatrix ?? matrix4Identity();
  const eye = renderer.pose.position;
  const viewDir = { x: -renderer.pose.dir.x, y: -renderer.pose.dir.y, z: -renderer.pose.dir.z };
  const corners = new Box3();
  for (const z of [-1, 1])
    for (const y of [-1, 1])
      for (const x of [-1, 1]) {
        let c = unproject(inv, x, y, z);
        if (Number.isFinite(renderer.shadowRange)) {
          const rel = { x: c.x - eye.x, y: c.y - eye.y, z: c.z - eye.z };
          const along = rel.x * viewDir.x + rel.y * viewDir.y + rel.z * viewDir.z;
          if (along > renderer.shadowRange) {
            const k = renderer.shadowRange / along;
            c = new Vec3(eye.x + rel.x * k, eye.y + rel.y * k, eye.z + rel.z * k);
          }
        }
        corners.addPoint(c);
      }
  const scene = renderer.frameBounds.isEmpty ? renderer.scene.bounds(true) : renderer.frameBounds;
  const fitted = (!scene.isEmpty && corners.intersection(scene)) || scene.clone();
  const centre = fitted.isEmpty
    ? new Vec3()
    : new Vec3(
        (fitted.lower.x + fitted.higher.x) / 2,
        (fitted.lower.y + fitted.higher.y) / 2,
        (fitted.lower.z + fitted.higher.z) / 2,
      );
  const r = Math.max(fitted.isEmpty ? 0 : box3BoundingSphere(fitted).radius, 0.001);
  const lightEye = new Vec3(centre.x - L.x * r, centre.y - L.y * r, centre.z - L.z * r);
  const back = new Vec3(-L.x, -L.y, -L.z);
  const pose = new Pose(lightEye, back, upFor(L));
  const view = matrix4LookAt(lightEye, back, upFor(L));
  const depth = (p: Vec3): number =>
    (p.x - lightEye.x) * L.x + (p.y - lightEye.y) * L.y + (p.z - lightEye.z) * L.z;
  const range = (b: Box3): [number, number] => {
    let lo = Infinity,
      hi = -Infinity;
    for (const c of b.isEmpty ? [centre] : b.corners()) {
      const d = depth(c);
      lo = Math.min(lo, d);
      hi = Math.max(hi, d);
    }
    return [lo, hi];
  };
  const sceneSize = scene.isEmpty ? new Vec3() : scene.size();
  const extra = Math.min(sceneSize.z / Math.max(Math.abs(L.z), 0.001), sceneSize.length());
  const [sceneLo] = range(scene);
  const [fitLo, fitHi] = range(fitted);
  const near = Math.max(sceneLo, fitLo - extra);
  const far = Math.max(near + 0.001, fitHi);
  const projection = matrix4Orthographic(-r, r, -r, r, near, far);
  return { viewProjection: matrix4Multiply(projection, view), projection, pose };
}

/** The perspective camera of a point or spot light's shadow. */
export function coneShadowCamera(
  light: PointLight | SpotLight,
  w: number,
  h: number,
): ShadowCamera {
  const eye = light.position;
  const look =
    light.type === 3
      ? vec3Normalize(light.direction)
      : vec3Normalize({ x: -eye.x, y: -eye.y, z: -eye.z });
  const back = new Vec3(-look.x, -look.y, -look.z);
  const up = upFor(look);
  const view = matrix4LookAt(eye, back, up);
  let projection: Matrix4;
  if (light.type === 3) {
    const range = Math.max(light.range, 0.001);
    projection = matrix4Perspective(Math.min(2 * light.outer + 10, 170), w, h, range / 1000, range);
  } else {
    projection = matrix4Perspective(45, w, h, 10, 10000);
  }
  return {
    viewProjection: matrix4Multiply(projection, view),
    projection,
    pose: new Pose(eye, back, up),
  };
}

/** Whether an instance takes part in a pass: not hidden, layer drawn. */
export function instanceDrawn(renderer: Renderer, inst: Instance, shadowPass = false): boolean {
  return !inst.hidden && layerDrawn(renderer.scene, inst.layerId, shadowPass);
}

/**
 * The scene's instances grouped by layer, for drawing each layer's
 * instances right after its own objects: a layer drawn from shared copies
 * then stacks with the others as it would drawn from objects of its own.
 * `last` holds, in order, the instances of layers the scene does not have.
 */
export function instancesByLayer(scene: Scene): { byLayer: Map<string, Instance[]>; last: Instance[] } {
  const byLayer = new Map<string, Instance[]>();
  const last: Instance[] = [];
  for (const inst of scene.instances()) {
    const id = inst.layerId;
    if (id === null || !scene.layers.has(id)) {
      last.push(inst);
      continue;
    }
    let list = byLayer.get(id);
    if (!list) byLayer.set(id, (list = []));
    list.push(inst);
  }
  return { byLayer, last };
}
