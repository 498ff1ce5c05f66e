// The fixture scene of the WebGL pixel tests, run inside a web page: an
// opaque box, lines over a face, a transparent quad, a textured quad, a water
// surface, an uncoloured quad, and two coplanar quads on a content and an
// overlay layer for the painter order. Every probe answers the pixel the GPU
// drew and the colour the CPU reference computes for it.

import { Color, srgbToLinear } from '../../geometry/color';
import { matrix4Translation } from '../../geometry/matrix';
import { Pose } from '../../geometry/pose';
import { Vec3, vec3Normalize, type Vec3Like } from '../../geometry/vec3';
import {
  addLight,
  ambientLight,
  buildEnvironmentCube,
  directionalLight,
  environmentIntensity,
  environmentProfile,
  LightSet,
  toDisplay,
  type EnvironmentCube,
} from '../lights';
import {
  RenderMesh,
  addColoredQuad,
  addTexturedQuad,
  setVertexColor,
  setVertexSurface,
} from '../render-mesh';
import { screenRay, shadingEye, type Renderer } from '../renderer';
import { addInstance, addToLayer } from '../scene';
import { RenderGroup } from '../scene-object';
import { envBRDF, lightBRDF } from './shading';
import type { GlRendererLike } from '../../mesh/texture-store';
import type { TextureId } from '../render-mesh';
import type { WebGlTextureStore } from '../webgl-textures';
import { WebGlRenderer } from '../webgl-renderer';
import type { RendererToasts } from '../webgl-toasts';

export const FIXTURE_SIZE = 64;

type Rgb = [number, number, number];

interface Material {
  color: Rgb;
  alpha?: number;
  metalness?: number;
  roughness?: number;
}

const AMBIENT = { intensity: 0.4, color: new Color(1, 1, 1, 1) };
const SUN = { direction: vec3Normalize({ x: -0.3, y: -0.5, z: -1 }), intensity: 1.5 };
const TEXEL: Rgb = [200 / 255, 100 / 255, 50 / 255];
const MARKER: Rgb = [1, 0.31, 0.5];
const WATER_TINT: Rgb = [0.1, 0.35, 0.5];

/** A texture store of solid-colour textures held in page memory. */
export class SolidTextureStore implements WebGlTextureStore {
  textures = new Map<TextureId, Uint8Array>();
  private copies = new WeakMap<object, Map<TextureId, WebGLTexture>>();
  cpuTexture(): null {
    return null;
  }
  hasTexture(id: TextureId): boolean {
    return this.textures.has(id);
  }
  glTexture(renderer: GlRendererLike, id: TextureId): WebGLTexture | null {
    const gl = renderer.gl;
    const px = this.textures.get(id);
    if (!gl || !px) return null;
    let m = this.copies.get(renderer);
    if (!m) this.copies.set(renderer, (m = new Map()));
    let t = m.get(id);
    if (!t) {
      t = gl.createTexture()!;
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, t);
      const data = new Uint8Array(16);
      for (let i = 0; i < 4; i++) data.set(px, 4 * i);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, data);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      m.set(id, t);
    }
    return t;
  }
  uploadAllGl(renderer: GlRendererLike): void {
    for (const id of this.textures.keys()) this.glTexture(renderer, id);
  }
  restartGl(renderer: GlRendererLike): void {
    this.copies.delete(renderer);
    this.uploadAllGl(renderer);
  }
  detachRenderer(renderer: object): void {
    this.copies.delete(renderer);
  }
}

function quad(
  mesh: RenderMesh,
  x0: number,
  y0: number,
  x1: number,
  y1: number,
  z: number,
  color: Color | null,
): number {
  return addColoredQuad(
    mesh,
    { x: x0, y: y0, z },
    { x: x1, y: y0, z },
    { x: x1, y: y1, z },
    { x: x0, y: y1, z },
    color,
  );
}

function box(
  x0: number,
  y0: number,
  x1: number,
  y1: number,
  z0: number,
  z1: number,
  c: Color,
): RenderMesh {
  const m = new RenderMesh(0);
  quad(m, x0, y0, x1, y1, z1, c);
  const side = (a: Vec3Like, b: Vec3Like): void => {
    addColoredQuad(m, a, b, { x: b.x, y: b.y, z: z1 }, { x: a.x, y: a.y, z: z1 }, c);
  };
  side({ x: x0, y: y0, z: z0 }, { x: x1, y: y0, z: z0 });
  side({ x: x1, y: y0, z: z0 }, { x: x1, y: y1, z: z0 });
  side({ x: x1, y: y1, z: z0 }, { x: x0, y: y1, z: z0 });
  side({ x: x0, y: y1, z: z0 }, { x: x0, y: y0, z: z0 });
  return m;
}

/** A camera-facing quad of a billboard program: corners in the positions, offsets in the normals. */
function billboard(program: 'fire' | 'smoke', x: number, y: number): RenderMesh {
  const m = new RenderMesh(0);
  for (const [dx, dy] of [
    [-4, -4],
    [4, -4],
    [4, 4],
    [-4, 4],
  ]) {
    const i = m.addVertex({ x: x + dx, y: y + dy, z: 5 }, { x: dx, y: dy, z: 0 });
    setVertexColor(m, i, new Color(1, 1, 1, 1));
    setVertexSurface(m, i, 0.3, 0, 1);
  }
  m.indices.push(0, 1, 2, 0, 2, 3);
  m.program = program;
  // held still, so that every frame of the fixture is the same
  m.programParams = new Map(
    program === 'fire'
      ? [
          ['riseSpeed', 0],
          ['flickerSpeed', 0],
        ]
      : [['driftSpeed', 0]],
  );
  m.transparent = true;
  return m;
}

/** The renderer the fixture scene is drawn with, and how its frame is read back. */
export interface FixtureBackend {
  create(toasts: RendererToasts): Renderer;
  /** The frame as RGBA rows from the top, read right after the renderer drew it. */
  read(renderer: Renderer): number[];
  store(): SolidTextureStore;
  /** The colour the renderer gives vertices without one. */
  uncoloured: Rgb;
  /** What the renderer could do about shadows, for a report when their probes fail. */
  shadowState(renderer: Renderer): Record<string, unknown>;
}

export const WEBGL_FIXTURE_BACKEND: FixtureBackend = {
  create: (toasts) => new WebGlRenderer({ toasts }),
  read: (r) => readFrame(r as WebGlRenderer),
  store: () => new SolidTextureStore(),
  uncoloured: MARKER,
  shadowState: (renderer) => {
    const r = renderer as WebGlRenderer;
    return {
      capabilities: r.capabilities,
      abilities: r.abilities,
      directionalMap: !!r.directionalShadow.framebuffer,
      extensions: r.gl?.getSupportedExtensions() ?? [],
    };
  },
};

export interface Fixture {
  canvas: HTMLCanvasElement;
  renderer: Renderer;
  backend: FixtureBackend;
  store: SolidTextureStore;
  toasts: string[];
  pose: Pose;
}

let current: Fixture | null = null;

/** Builds the renderer and the scene on a fresh canvas. */
export async function setUpFixture(backend = WEBGL_FIXTURE_BACKEND): Promise<boolean> {
  current?.renderer.destroy();
  current?.canvas.remove();
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = FIXTURE_SIZE;
  document.body.appendChild(canvas);
  const toasts: string[] = [];
  const sink: RendererToasts = {
    showToast: (t) => toasts.push('toast: ' + t),
    showErrorToast: (t, sticky) => toasts.push('error' + (sticky ? ' (sticky)' : '') + ': ' + t),
  };
  const renderer = backend.create(sink);
  if (!(await renderer.initialize(canvas))) return false;
  renderer.setCapabilities({ directionalLight: true, cubeMap: false, directionalShadow: false });
  renderer.setToneMapping({ operator: 'clip', exposure: 1 });
  renderer.setClearColor(new Color(1, 1, 1, 1));
  const lights = new LightSet();
  addLight(lights, ambientLight(AMBIENT.intensity, AMBIENT.color));
  addLight(lights, directionalLight(SUN.direction, SUN.intensity));
  renderer.setLights(lights);
  const store = backend.store();
  renderer.setTextureStore(store);

  const scene = renderer.scene;
  scene.addLayer('selection');
  scene.addLayer('plan');
  const grey = new Color(0.5, 0.5, 0.5, 1);
  const ground = new RenderMesh(0);
  quad(ground, -100, -100, 100, 100, 0, grey);
  addToLayer(scene, 'static', new RenderGroup([ground]));
  addToLayer(
    scene,
    'static',
    new RenderGroup([box(-40, 20, -20, 40, 0, 10, new Color(0.8, 0.3, 0.2, 1))]),
  );
  const lines = new RenderMesh(1);
  // lines half a pixel apart, so that the middle one's pixel is covered whatever the sampling
  for (const dy of [-2, -1, 0, 1, 2]) {
    const a = lines.addVertex({ x: 10, y: -30 + dy, z: 0 });
    const b = lines.addVertex({ x: 50, y: -30 + dy, z: 0 });
    setVertexColor(lines, a, new Color(0, 0, 1, 1));
    setVertexColor(lines, b, new Color(0, 0, 1, 1));
    lines.addLine(a, b);
  }
  addToLayer(scene, 'static', new RenderGroup([lines]));
  const glass = new RenderMesh(0);
  quad(glass, -40, -40, -20, -20, 5, new Color(0.1, 0.2, 0.9, 0.5));
  glass.transparent = true;
  addToLayer(scene, 'static', new RenderGroup([glass]));
  const textured = new RenderMesh(0, 1);
  addTexturedQuad(
    textured,
    { x: 20, y: 20, z: 2 },
    { x: 40, y: 20, z: 2 },
    { x: 40, y: 40, z: 2 },
    { x: 20, y: 40, z: 2 },
    new Color(0.2, 0.9, 0.2, 1),
    'tex-a',
  );
  addToLayer(scene, 'static', new RenderGroup([textured]));
  const water = new RenderMesh(0);
  quad(water, -10, -10, 10, 10, 1, new Color(0.2, 0.4, 0.6, 1));
  water.program = 'water';
  water.programParams = new Map([['waveAmp', 0]]);
  addToLayer(scene, 'static', new RenderGroup([water]));
  const bare = new RenderMesh(0);
  quad(bare, -58, -6, -46, 6, 1, null);
  addToLayer(scene, 'static', new RenderGroup([bare]));
  const over = new RenderMesh(0);
  quad(over, -10, 30, 10, 45, 1, new Color(1, 0, 0, 1));
  addToLayer(scene, 'selection', new RenderGroup([over]));
  const under = new RenderMesh(0);
  quad(under, -10, 30, 10, 45, 1, new Color(0, 1, 0, 1));
  addToLayer(scene, 'plan', new RenderGroup([under]));

  // special materials away from the probes: their programs must draw without GL errors
  addToLayer(
    scene,
    'static',
    new RenderGroup([billboard('fire', 55, -55), billboard('smoke', -55, -55)]),
  );
  const wood = new RenderMesh(0);
  quad(wood, 45, 45, 60, 60, 1, new Color(1, 1, 1, 1));
  wood.program = 'wood';
  addToLayer(scene, 'static', new RenderGroup([wood]));

  const shared = new RenderMesh(0);
  quad(shared, -5, -5, 5, 5, 0, new Color(0.9, 0.9, 0.1, 1));
  addInstance(scene, new RenderGroup([shared]), matrix4Translation(50, 30, 3), null);

  renderer.syncSceneSlots();
  renderer.rebuildAll();
  const pose = new Pose(new Vec3(0, 0, 150), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
  current = { canvas, renderer, backend, store, toasts, pose };
  return true;
}

function fixture(): Fixture {
  if (!current) throw new Error('no fixture');
  return current;
}

/** The frame as RGBA rows from the top. */
function readFrame(r: WebGlRenderer): number[] {
  const gl = r.gl!;
  const n = FIXTURE_SIZE;
  const px = new Uint8Array(4 * n * n);
  gl.readPixels(0, 0, n, n, gl.RGBA, gl.UNSIGNED_BYTE, px);
  const out: number[] = new Array(4 * n * n);
  for (let y = 0; y < n; y++)
    for (let x = 0; x < 4 * n; x++) out[4 * n * y + x] = px[4 * n * (n - 1 - y) + x];
  return out;
}

function display(linear: Rgb): Rgb {
  const d = toDisplay(linear, { operator: 'clip', exposure: 1 });
  return [d[0] * 255, d[1] * 255, d[2] * 255];
}

/** Linear light of a lit surface point, as the shaded programs compute it. */
function linearShade(
  albedo: Rgb,
  N: Vec3Like,
  p: Vec3Like,
  eye: Vec3Like,
  m: Material,
  inLight = 1,
): Rgb {
  const a = albedo.map(srgbToLinear) as Rgb;
  const amb = [0, 1, 2].map(() => srgbToLinear(1) * AMBIENT.intensity);
  const L = { x: -SUN.direction.x, y: -SUN.direction.y, z: -SUN.direction.z };
  const V = vec3Normalize({ x: eye.x - p.x, y: eye.y - p.y, z: eye.z - p.z });
  const sun = lightBRDF(
    N,
    L,
    V,
    [SUN.intensity, SUN.intensity, SUN.intensity],
    a,
    m.roughness ?? 0.5,
    m.metalness ?? 0.5,
    inLight,
  );
  return [0, 1, 2].map((c) => a[c] * amb[c] + sun[c]) as Rgb;
}

function shade(albedo: Rgb, p: Vec3Like, eye: Vec3Like, inLight = 1): Rgb {
  return display(linearShade(albedo, { x: 0, y: 0, z: 1 }, p, eye, { color: albedo }, inLight));
}

/** The water surface without waves: tinted body, the fixed sky by Fresnel, and the sun's glint. */
function waterShade(color: Rgb, p: Vec3Like, eye: Vec3Like): Rgb {
  const N = { x: 0, y: 0, z: 1 };
  const V = vec3Normalize({ x: eye.x - p.x, y: eye.y - p.y, z: eye.z - p.z });
  const mixed = [0, 1, 2].map(
    (c) => srgbToLinear(color[c]) * 0.45 + srgbToLinear(WATER_TINT[c]) * 0.55,
  );
  const lin = mixed as Rgb;
  const amb = lin.map((v) => v * AMBIENT.intensity);
  const L = { x: -SUN.direction.x, y: -SUN.direction.y, z: -SUN.direction.z };
  const sunLight = [SUN.intensity, SUN.intensity, SUN.intensity];
  const body = lightBRDF(N, L, V, sunLight, lin, 1, 0).map((v, c) => v + amb[c]);
  const F = Math.min(1, Math.max(0, 0.02 + 0.98 * (1 - Math.max(0, Math.min(1, V.z))) ** 5));
  const sky = [0.58, 0.64, 0.79];
  const glint = lightBRDF(N, L, V, sunLight, [0, 0, 0], Math.sqrt(Math.sqrt(0.004 * 0.004)), 0);
  return display([0, 1, 2].map((c) => body[c] * (1 - F) + sky[c] * F + glint[c]) as Rgb);
}

interface Probe {
  name: string;
  x: number;
  y: number;
  got: number[];
  want: number[];
}

/** Where the ray through the pixel's centre meets the plane z = h. */
function hitAt(r: Renderer, x: number, y: number, h: number): Vec3 {
  const ray = screenRay(r, { x: x + 0.5, y: FIXTURE_SIZE - (y + 0.5) })!;
  const t = (h - ray.origin.z) / ray.dir.z;
  return new Vec3(
    ray.origin.x + ray.dir.x * t,
    ray.origin.y + ray.dir.y * t,
    ray.origin.z + ray.dir.z * t,
  );
}

function pixelOf(r: Renderer, p: Vec3Like): [number, number] {
  const s = r.project(p);
  return [Math.floor(s.x), Math.floor(FIXTURE_SIZE - s.y)];
}

export interface FixtureFrame {
  width: number;
  height: number;
  image: number[];
  probes: Probe[];
}

function frameWithProbes(textured: boolean, painter: boolean): FixtureFrame {
  const f = fixture();
  const r = f.renderer;
  r.render(f.pose);
  const image = f.backend.read(r);
  const eye = shadingEye(r);
  const probes: Probe[] = [];
  const probe = (name: string, at: Vec3Like, want: (p: Vec3) => Rgb): void => {
    const [x, y] = pixelOf(r, at);
    const o = 4 * (FIXTURE_SIZE * y + x);
    probes.push({ name, x, y, got: image.slice(o, o + 3), want: want(hitAt(r, x, y, at.z)) });
  };
  const grey: Rgb = [0.5, 0.5, 0.5];
  probe('ground', { x: 0, y: -50, z: 0 }, (p) => shade(grey, p, eye));
  probe('box top', { x: -30, y: 30, z: 10 }, (p) => shade([0.8, 0.3, 0.2], p, eye));
  probe('line over the ground', { x: 30, y: -30, z: 0 }, () => [0, 0, 255]);
  probe('transparent quad', { x: -30, y: -30, z: 5 }, (p) => {
    const src = shade([0.1, 0.2, 0.9], p, eye);
    const dst = shade(grey, hitAt(r, ...pixelOf(r, p), 0), eye);
    return [0, 1, 2].map((c) => src[c] * 0.5 + dst[c] * 0.5) as Rgb;
  });
  probe('textured quad', { x: 30, y: 30, z: 2 }, (p) =>
    shade(textured ? TEXEL : [0.2, 0.9, 0.2], p, eye),
  );
  probe('water', { x: 0, y: 0, z: 1 }, (p) => waterShade([0.2, 0.4, 0.6], p, eye));
  probe('uncoloured quad', { x: -52, y: 0, z: 1 }, (p) => shade(f.backend.uncoloured, p, eye));
  probe('instance of a shared node', { x: 50, y: 30, z: 3 }, (p) => shade([0.9, 0.9, 0.1], p, eye));
  probe('painter order', { x: 0, y: 37, z: 1 }, (p) =>
    shade(painter ? [1, 0, 0] : [0, 1, 0], p, eye),
  );
  return { width: FIXTURE_SIZE, height: FIXTURE_SIZE, image, probes };
}

/** The frame before the texture is in the store. */
export function drawFixture(): FixtureFrame {
  const f = fixture();
  f.renderer.setPainterOrder(false);
  return frameWithProbes(f.store.hasTexture('tex-a'), false);
}

/** Puts the texture into the store, uploads and draws again. */
export function drawFixtureWithTexture(): FixtureFrame {
  const f = fixture();
  f.store.textures.set('tex-a', new Uint8Array([200, 100, 50, 255]));
  f.renderer.uploadTextures();
  return frameWithProbes(true, false);
}

export function drawFixturePainterOrder(): FixtureFrame {
  const f = fixture();
  f.renderer.setPainterOrder(true);
  const frame = frameWithProbes(f.store.hasTexture('tex-a'), true);
  f.renderer.setPainterOrder(false);
  return frame;
}

/** Bilinear sample of the +Z face of one cube level at face coordinates (s, t) in 0..1, bytes. */
function faceSample(cube: EnvironmentCube, level: number, s: number, t: number): Rgb {
  const size = cube.size >> level;
  const face = cube.levels[level][4];
  const fx = Math.min(Math.max(s * size - 0.5, 0), size - 1);
  const fy = Math.min(Math.max(t * size - 0.5, 0), size - 1);
  const x0 = Math.floor(fx),
    y0 = Math.floor(fy);
  const x1 = Math.min(x0 + 1, size - 1),
    y1 = Math.min(y0 + 1, size - 1);
  const ax = fx - x0,
    ay = fy - y0;
  const at = (x: number, y: number, c: number): number => face[4 * (y * size + x) + c];
  return [0, 1, 2].map(
    (c) =>
      (at(x0, y0, c) * (1 - ax) + at(x1, y0, c) * ax) * (1 - ay) +
      (at(x0, y1, c) * (1 - ax) + at(x1, y1, c) * ax) * ay,
  ) as Rgb;
}

/**
 * A surface facing up under the environment cube, as the shaded program
 * computes it: the reflection looks up the +Z face (whose texels depend only
 * on their distance from the centre) at level roughness x 3.
 */
function environmentShade(r: Renderer, cube: EnvironmentCube, albedo: Rgb, p: Vec3Like): Rgb {
  const eye = shadingEye(r);
  const N = { x: 0, y: 0, z: 1 };
  const m = 0.5,
    rough = 0.5;
  const base = linearShade(albedo, N, p, eye, { color: albedo }).map(
    (v, c) => v - srgbToLinear(albedo[c]) * m * AMBIENT.intensity,
  );
  const V = vec3Normalize({ x: eye.x - p.x, y: eye.y - p.y, z: eye.z - p.z });
  const R = { x: -V.x, y: -V.y, z: 2 * V.z - V.z };
  const s = (R.x / R.z + 1) / 2,
    t = (-R.y / R.z + 1) / 2;
  const lod = rough * 3;
  const l0 = Math.floor(lod),
    f = lod - l0;
  const a = faceSample(cube, l0, s, t),
    b = faceSample(cube, l0 + 1, s, t);
  const intensity = environmentIntensity(r);
  return display(
    base.map((v, c) => {
      const env = srgbToLinear((a[c] * (1 - f) + b[c] * f) / 255);
      const f0 = 0.04 + (srgbToLinear(albedo[c]) - 0.04) * m;
      return v + env * envBRDF(f0, rough, Math.min(1, Math.max(0, V.z))) * intensity;
    }) as Rgb,
  );
}

/** The fixture with environment reflections: the ground is probed against the cube. */
export function drawFixtureWithEnvironment(): FixtureFrame {
  const f = fixture();
  const r = f.renderer;
  r.setCapabilities({ cubeMap: true });
  try {
    const cube = buildEnvironmentCube(environmentProfile(r.environmentSky, r.environmentGround));
    r.render(f.pose);
    const image = f.backend.read(r);
    const probes: Probe[] = [];
    for (const at of [
      { x: 0, y: -50, z: 0 },
      { x: -50, y: 40, z: 0 },
      { x: 10, y: 20, z: 0 },
    ]) {
      const [x, y] = pixelOf(r, at);
      const o = 4 * (FIXTURE_SIZE * y + x);
      probes.push({
        name: 'ground under the sky at ' + at.x + ', ' + at.y,
        x,
        y,
        got: image.slice(o, o + 3),
        want: environmentShade(r, cube, [0.5, 0.5, 0.5], hitAt(r, x, y, 0)),
      });
    }
    return { width: FIXTURE_SIZE, height: FIXTURE_SIZE, image, probes };
  } finally {
    r.setCapabilities({ cubeMap: false });
  }
}

/** The scene's layers hidden, a backdrop quad 2 ahead of the eye fills the view with its own colour. */
export function drawBackdropFrame(): FixtureFrame {
  const f = fixture();
  const r = f.renderer;
  const layers = [...r.scene.layers.values()];
  const shown = layers.map((l) => l.visible);
  for (const l of layers) l.visible = false;
  const sky = new RenderMesh(0);
  quad(sky, -10, -10, 10, 10, -2, new Color(0.2, 0.6, 0.8, 1));
  r.setBackdrop([{ mesh: sky }]);
  try {
    r.render(f.pose);
    const image = f.backend.read(r);
    const probes: Probe[] = [];
    for (const [x, y] of [
      [32, 32],
      [3, 60],
    ]) {
      const o = 4 * (FIXTURE_SIZE * y + x);
      probes.push({ name: 'backdrop', x, y, got: image.slice(o, o + 3), want: [51, 153, 204] });
    }
    return { width: FIXTURE_SIZE, height: FIXTURE_SIZE, image, probes };
  } finally {
    r.setBackdrop(null);
    layers.forEach((l, i) => (l.visible = shown[i]));
  }
}

/** The plan view: orthographic at half a pixel per unit, painter order and view-rectangle culling on. */
export function drawFixture2d(): FixtureFrame {
  const f = fixture();
  const r = f.renderer;
  r.setOrthographic(true);
  r.setScale(0.5);
  r.setPainterOrder(true);
  r.setViewRectCulling(true);
  try {
    return frameWithProbes(f.store.hasTexture('tex-a'), true);
  } finally {
    r.setOrthographic(false);
    r.setPainterOrder(false);
    r.setViewRectCulling(false);
  }
}

/**
 * Loses and restores the context; answers the frame the renderer drew again
 * on its own after the restore, and the toasts shown.
 */
export async function loseAndRestoreContext(): Promise<{
  before: number[];
  after: number[] | null;
  toasts: string[];
  lostSeen: boolean;
}> {
  const f = fixture();
  const r = f.renderer as WebGlRenderer;
  r.render(f.pose);
  const before = readFrame(r);
  const ext = r.gl!.getExtension('WEBGL_lose_context')!;
  let lostSeen = false;
  const lost = new Promise<void>((ok) =>
    f.canvas.addEventListener(
      'webglcontextlost',
      () => {
        lostSeen = true;
        ok();
      },
      { once: true },
    ),
  );
  let after: number[] | null = null;
  const restored = new Promise<void>((ok) => {
    r.onContextRestored = () => {
      // read in the same task as the redraw, before the page composites
      after = readFrame(r);
      ok();
    };
  });
  ext.loseContext();
  await lost;
  // restoring is allowed once the lost event has been dispatched to the end
  await new Promise((ok) => setTimeout(ok, 50));
  ext.restoreContext();
  await restored;
  r.onContextRestored = null;
  return { before, after, toasts: f.toasts.slice(), lostSeen };
}

// ---------------------------------------------------------------------------
// Shadows

let shadowed: Fixture | null = null;

/**
 * A ground with three plates 20 above it under the sun: an opaque one, one
 * textured with alpha 0.4 (cut away, so it casts nothing) and one on a layer
 * that casts no shadows.
 */
export async function setUpShadowFixture(
  quality: number,
  backend = WEBGL_FIXTURE_BACKEND,
): Promise<boolean> {
  shadowed?.renderer.destroy();
  shadowed?.canvas.remove();
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = FIXTURE_SIZE;
  document.body.appendChild(canvas);
  const renderer = backend.create({ showToast() {}, showErrorToast() {} });
  if (!(await renderer.initialize(canvas))) return false;
  renderer.setCapabilities({
    directionalLight: true,
    directionalShadow: true,
    cubeMap: false,
    shadowQuality: quality,
  });
  renderer.setToneMapping({ operator: 'clip', exposure: 1 });
  const lights = new LightSet();
  addLight(lights, ambientLight(AMBIENT.intensity, AMBIENT.color));
  addLight(lights, directionalLight(SUN.direction, SUN.intensity));
  renderer.setLights(lights);
  const store = backend.store();
  store.textures.set('half-clear', new Uint8Array([255, 255, 255, 102]));
  renderer.setTextureStore(store);
  const scene = renderer.scene;
  scene.addLayer('no-shadow', { noShadow: true });
  const grey = new Color(0.5, 0.5, 0.5, 1);
  const ground = new RenderMesh(0);
  quad(ground, -100, -100, 100, 100, 0, grey);
  addToLayer(scene, 'static', new RenderGroup([ground]));
  const plate = new RenderMesh(0);
  quad(plate, 20, 20, 30, 30, 20, grey);
  addToLayer(scene, 'static', new RenderGroup([plate]));
  const clear = new RenderMesh(0, 1);
  addTexturedQuad(
    clear,
    { x: -30, y: 20, z: 20 },
    { x: -20, y: 20, z: 20 },
    { x: -20, y: 30, z: 20 },
    { x: -30, y: 30, z: 20 },
    grey,
    'half-clear',
  );
  addToLayer(scene, 'static', new RenderGroup([clear]));
  const free = new RenderMesh(0);
  quad(free, 20, -30, 30, -20, 20, new Color(0.2, 0.3, 0.9, 1));
  addToLayer(scene, 'no-shadow', new RenderGroup([free]));
  renderer.syncSceneSlots();
  renderer.rebuildAll();
  const pose = new Pose(new Vec3(0, 0, 150), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
  shadowed = { canvas, renderer, backend, store, toasts: [], pose };
  return true;
}

export function drawShadowFixture(): FixtureFrame {
  const f = shadowed!;
  const r = f.renderer;
  r.render(f.pose);
  const image = f.backend.read(r);
  const eye = f.pose.position;
  const probes: Probe[] = [];
  const grey: Rgb = [0.5, 0.5, 0.5];
  const probe = (name: string, at: Vec3Like, want: (p: Vec3) => Rgb): void => {
    const [x, y] = pixelOf(r, at);
    const o = 4 * (FIXTURE_SIZE * y + x);
    probes.push({ name, x, y, got: image.slice(o, o + 3), want: want(hitAt(r, x, y, at.z)) });
  };
  // the sun moves a point 20 up by (-6, -10) on the ground
  // without depth textures no shadows are offered and the ground is lit there too
  const inShadow = r.capabilities.directionalShadow ? 0 : 1;
  probe('shadow of the opaque plate', { x: 17, y: 13, z: 0 }, (p) => shade(grey, p, eye, inShadow));
  probe('ground beside the shadow', { x: 8, y: 13, z: 0 }, (p) => shade(grey, p, eye));
  probe('under the cut-away plate', { x: -33, y: 13, z: 0 }, (p) => shade(grey, p, eye));
  probe('under the plate of the no-shadow layer', { x: 17, y: -37, z: 0 }, (p) =>
    shade(grey, p, eye),
  );
  probe('plate of the no-shadow layer', { x: 25, y: -25, z: 20 }, (p) =>
    shade([0.2, 0.3, 0.9], p, eye),
  );
  return { width: FIXTURE_SIZE, height: FIXTURE_SIZE, image, probes };
}

/** What the shadow fixture's renderer could do, for a report when its probes fail. */
export function shadowFixtureState(): Record<string, unknown> {
  return shadowed ? shadowed.backend.shadowState(shadowed.renderer) : {};
}

/**
 * The plan view's frame, then the renderer's preparation steps run to their end (the canvas
 * read after them), then the same frame drawn anew: the three images and the steps taken.
 */
export function drawFixturePreparedWebGl(): { before: number[]; prepared: number[]; after: number[]; steps: number } {
  const f = fixture();
  const r = f.renderer as WebGlRenderer;
  r.setOrthographic(true);
  r.setScale(0.5);
  r.setPainterOrder(true);
  try {
    r.forgetFrame();
    r.render(f.pose);
    const before = f.backend.read(r);
    let steps = 0;
    while (steps < 10) {
      steps++;
      if (!r.prepareDrawing()) break;
    }
    const prepared = f.backend.read(r);
    r.forgetFrame();
    r.render(f.pose);
    return { before, prepared, after: f.backend.read(r), steps };
  } finally {
    r.setOrthographic(false);
    r.setPainterOrder(false);
  }
}
