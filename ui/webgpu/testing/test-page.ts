// Page-side helpers of the WebGPU browser tests: they run inside Chromium and
// answer plain data to the test. The fixture scene is the WebGL tests' one,
// drawn here by the WebGPU renderer; the engine's device is handed to the
// renderer through an entry point that records every uncaptured GPU error and
// can fake the loss of a device.

import { Color } from '../../geometry/color';
import { matrix4Translation } from '../../geometry/matrix';
import { Pose } from '../../geometry/pose';
import { Vec3, vec3Normalize } from '../../geometry/vec3';
import type { GpuRendererLike } from '../../mesh/texture-store';
import { addLight, ambientLight, directionalLight, LightSet } from '../../scene/lights';
import { RenderMesh, addColoredQuad, setVertexColor } from '../../scene/render-mesh';
import type { Renderer, RenderCanvas } from '../../scene/renderer';
import { chooseRenderer, type RendererFactories } from '../../scene/renderer-chooser';
import { addInstance, addToLayer } from '../../scene/scene';
import { RenderGroup } from '../../scene/scene-object';
import type { TextureId } from '../../scene/render-mesh';
import {
  FIXTURE_SIZE,
  SolidTextureStore,
  drawBackdropFrame,
  drawFixture,
  drawFixture2d,
  drawFixturePainterOrder,
  drawFixtureWithEnvironment,
  drawShadowFixture,
  setUpFixture,
  setUpShadowFixture,
  type FixtureBackend,
  type FixtureFrame,
} from '../../scene/testing/webgl-fixture';
import { fillSharedCopies, SHARED_COPIES_SIZE } from '../../scene/testing/shared-copies';
import { WebGlRenderer } from '../../scene/webgl-renderer';
import type { RendererToasts } from '../../scene/webgl-toasts';
import { TEXTURE_BINDING, TEXTURE_COPY_DST, type GpuEntry } from '../device';
import { sceneRendererFactories } from '../factories';
import {
  BILLBOARD_BLENDS,
  CAP_NAMES,
  NO_SURFACE_CAPS,
  createVariant,
  variantsSettled,
  type CullVariant,
  type SurfaceCaps,
  type SurfacePipelineName,
  type VertexStage,
} from '../pipelines';
import type { WebGpuTextureStore } from '../textures';
import { WebGPURenderer } from '../webgpu-renderer';

export {
  drawBackdropFrame,
  drawFixture,
  drawFixture2d,
  drawFixturePainterOrder,
  drawFixtureWithEnvironment,
  drawFixtureWithTexture,
  drawShadowFixture,
  shadowFixtureState,
} from '../../scene/testing/webgl-fixture';

// ---------------------------------------------------------------------------
// The engine's WebGPU, watched

/** Uncaptured errors of every device handed out, as texts. */
export const gpuErrors: string[] = [];
const fakeLosses = new WeakMap<GPUDevice, (info: { reason: string; message: string }) => void>();
let lastDevice: GPUDevice | null = null;

/** The engine's entry point; devices report their uncaptured errors and can be made to look lost. */
export function watchedGpu(): GpuEntry | undefined {
  const gpu = navigator.gpu;
  if (!gpu) return undefined;
  return {
    getPreferredCanvasFormat: () => gpu.getPreferredCanvasFormat(),
    requestAdapter: async () => {
      const adapter = await gpu.requestAdapter();
      if (!adapter) return null;
      return {
        requestDevice: async () => {
          const device = await adapter.requestDevice();
          device.addEventListener('uncapturederror', (e) =>
            gpuErrors.push(String((e as GPUUncapturedErrorEvent).error?.message ?? e)),
          );
          const real = device.lost;
          const lost = new Promise<GPUDeviceLostInfo>((ok) => {
            fakeLosses.set(device, (info) => ok(info as unknown as GPUDeviceLostInfo));
            void real.then(ok);
          });
          Object.defineProperty(device, 'lost', { value: lost });
          lastDevice = device;
          return device;
        },
      };
    },
  };
}

/** Solid textures for both GPU renderers. */
export class SolidGpuTextureStore extends SolidTextureStore implements WebGpuTextureStore {
  private groups = new WeakMap<GPUDevice, Map<TextureId, GPUBindGroup>>();
  gpuBindGroup(
    _renderer: GpuRendererLike,
    id: TextureId,
    device: GPUDevice,
    layout: GPUBindGroupLayout,
  ): GPUBindGroup | null {
    const px = this.textures.get(id);
    if (!px) return null;
    let m = this.groups.get(device);
    if (!m) this.groups.set(device, (m = new Map()));
    let g = m.get(id);
    if (!g) {
      const texture = device.createTexture({
        size: [2, 2],
        format: 'rgba8unorm',
        usage: TEXTURE_BINDING | TEXTURE_COPY_DST,
      });
      const data = new Uint8Array(16);
      for (let i = 0; i < 4; i++) data.set(px, 4 * i);
      device.queue.writeTexture({ texture }, data, { bytesPerRow: 8 }, [2, 2]);
      const sampler = device.createSampler({ magFilter: 'nearest', minFilter: 'nearest' });
      g = device.createBindGroup({
        layout,
        entries: [
          { binding: 0, resource: texture.createView() },
          { binding: 1, resource: sampler },
        ],
      });
      m.set(id, g);
    }
    return g;
  }
  forgetGpu(): void {}
}

/** The canvas as RGBA rows from the top; called in the task that drew it. */
export function readCanvas(canvas: HTMLCanvasElement): number[] {
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const ctx = copy.getContext('2d', { willReadFrequently: true })!;
  ctx.drawImage(canvas, 0, 0);
  return Array.from(ctx.getImageData(0, 0, canvas.width, canvas.height).data);
}

/** The renderer of the latest fixture set up. */
let fixtureRenderer: WebGPURenderer | null = null;

export const WEBGPU_FIXTURE_BACKEND: FixtureBackend = {
  create: (toasts) => (fixtureRenderer = new WebGPURenderer({ toasts, gpu: watchedGpu })),
  read: (r) => {
    // the canvas gives back only a frame drawn in this task, so one it kept
    // from before is drawn again
    const g = r as WebGPURenderer;
    g.forgetFrame();
    g.render(g.pose);
    return readCanvas(r.canvas as HTMLCanvasElement);
  },
  store: () => new SolidGpuTextureStore(),
  uncoloured: [1, 1, 1],
  shadowState: (renderer) => {
    const r = renderer as WebGPURenderer;
    return {
      capabilities: r.capabilities,
      abilities: r.abilities,
      directionalMap: !!r.directionalMap.texture,
    };
  },
};

export const setUpWebGpuFixture = (): Promise<boolean> => setUpFixture(WEBGPU_FIXTURE_BACKEND);
export const setUpWebGpuShadowFixture = (quality: number): Promise<boolean> =>
  setUpShadowFixture(quality, WEBGPU_FIXTURE_BACKEND);

// ---------------------------------------------------------------------------
// Pipelines

const SURFACE: SurfacePipelineName[] = [
  'shaded',
  'shadedTransparent',
  'textured',
  'texturedTransparent',
  'water',
  'waterTransparent',
  'wood',
  'woodTransparent',
  ...BILLBOARD_BLENDS.map((b) => ('billboard:' + b) as SurfacePipelineName),
];

/** Sets a renderer up and answers which pipelines it made, and the GPU errors seen meanwhile. */
export async function pipelineReport(): Promise<{
  ok: boolean;
  missing: string[];
  errors: string[];
  adapter: string;
}> {
  gpuErrors.length = 0;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 16;
  document.body.appendChild(canvas);
  const r = new WebGPURenderer({ gpu: watchedGpu });
  const ok = await r.initialize(canvas);
  const missing: string[] = [];
  for (const name of SURFACE)
    for (const cull of ['none', 'back'] as const)
      if (!r.pipelines.surface.get(name)?.[cull]) missing.push(name + ':' + cull);
  const P = r.pipelines;
  for (const [name, p] of Object.entries({
    line: P.line,
    foggedLine: P.foggedLine,
    backdrop: P.backdrop,
    texturedBackdrop: P.texturedBackdrop,
    texturedBackdropBlended: P.texturedBackdropBlended,
    shadowDepth: P.shadowDepth,
    texturedShadowDepth: P.texturedShadowDepth,
  }))
    if (!p) missing.push(name);
  // let the device report what it found before it goes
  await r.device?.queue.onSubmittedWorkDone();
  const adapter = (await navigator.gpu?.requestAdapter())?.info;
  r.destroy();
  canvas.remove();
  return {
    ok,
    missing,
    errors: gpuErrors.slice(),
    adapter: adapter ? adapter.vendor + ' ' + adapter.architecture : 'none',
  };
}

/** The capability sets the variants are checked at: none, all (with either tone mapping), each alone. */
function capabilitySets(): SurfaceCaps[] {
  const all = Object.fromEntries(CAP_NAMES.map((n) => [n, true])) as unknown as SurfaceCaps;
  const sets: SurfaceCaps[] = [NO_SURFACE_CAPS, { ...all, toneMap: 1 }, { ...all, toneMap: 2 }];
  for (const n of CAP_NAMES)
    sets.push(
      n === 'toneMap' ? { ...NO_SURFACE_CAPS, toneMap: 1 } : { ...NO_SURFACE_CAPS, [n]: true },
    );
  return sets;
}

/**
 * Sets a renderer up and makes every family's variant for each capability
 * set, with each of its vertex stages (the triangle families in both cull
 * variants once); answers the variants made, those refused, and the GPU errors.
 */
export async function variantReport(): Promise<{
  made: number;
  failed: string[];
  errors: string[];
}> {
  gpuErrors.length = 0;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 16;
  document.body.appendChild(canvas);
  const r = new WebGPURenderer({ gpu: watchedGpu });
  const failed: string[] = [];
  let made = 0;
  if (!(await r.initialize(canvas))) failed.push('initialize');
  const T = r.pipelines;
  const jobs: Promise<void>[] = [];
  const sets = capabilitySets();
  for (const [family, recipe] of T.recipes)
    for (const caps of sets)
      for (const stage of (recipe.world
        ? ['instanced', 'plain', 'world']
        : ['instanced', 'plain']) as VertexStage[])
        // the cull mode leaves the programs alone: both only for the first set
        for (const cull of (!T.surface.has(family as SurfacePipelineName)
          ? ['none']
          : caps === sets[0]
            ? ['none', 'back']
            : ['back']) as CullVariant[])
          jobs.push(
            createVariant(T, family, cull, stage, caps).then((p) => {
              if (p) made++;
              else failed.push(family + ':' + cull + ' ' + stage + ' ' + JSON.stringify(caps));
            }),
          );
  await Promise.all(jobs);
  await r.device?.queue.onSubmittedWorkDone();
  r.destroy();
  canvas.remove();
  return { made, failed, errors: gpuErrors.slice() };
}

const FIXTURE_DRAWS = {
  drawFixture,
  drawFixturePainterOrder,
  drawFixtureWithEnvironment,
  drawBackdropFrame,
  drawFixture2d,
  drawShadowFixture,
};

/**
 * A fixture frame drawn with the specialised pipelines: the frame is drawn
 * once (which asks for them), and again once they are made; answers the
 * second frame and the general pipelines it still took.
 */
export async function drawSpecialised(
  name: keyof typeof FIXTURE_DRAWS,
): Promise<{ frame: FixtureFrame; general: string[]; specialised: number }> {
  const r = fixtureRenderer;
  if (!r) throw new Error('no fixture set up');
  FIXTURE_DRAWS[name]();
  await variantsSettled(r.pipelines);
  const labels: string[] = [];
  const proto = GPURenderPassEncoder.prototype;
  const setPipeline = proto.setPipeline;
  proto.setPipeline = function (this: GPURenderPassEncoder, p: GPURenderPipeline) {
    labels.push(p.label);
    return setPipeline.call(this, p);
  };
  let frame: FixtureFrame;
  try {
    frame = FIXTURE_DRAWS[name]();
  } finally {
    proto.setPipeline = setPipeline;
  }
  const backdrop = (l: string): boolean => l === 'backdrop' || l.startsWith('textured backdrop');
  return {
    frame,
    general: [...new Set(labels.filter((l) => !l.includes(' [') && !backdrop(l)))],
    specialised: labels.filter((l) => l.includes(' [')).length,
  };
}

/** GPU errors seen since the last call. */
export async function takeGpuErrors(): Promise<string[]> {
  await lastDevice?.queue.onSubmittedWorkDone().catch(() => undefined);
  const e = gpuErrors.slice();
  gpuErrors.length = 0;
  return e;
}

// ---------------------------------------------------------------------------
// A layered plan drawn by both GPU renderers

const PLAN_SIZE = 64;

/**
 * Three content layers and an overlay of flat shapes whose corners sit on
 * pixel edges: later objects lower than earlier ones they cover, a line
 * covered by a later shape and lines over earlier shapes, a transparent
 * shape over everything of its layer, an instance, and a selection overlay.
 * Plan coordinates are multiplied by `stretch`, so that a view of 1 /
 * `stretch` pixels per unit shows the same picture.
 */
function buildPlan(r: Renderer, stretch: number): void {
  const scene = r.scene;
  scene.addLayer('plan');
  scene.addLayer('labels');
  scene.addLayer('selection');
  const rect = (
    x0: number,
    y0: number,
    x1: number,
    y1: number,
    z: number,
    c: Color,
  ): RenderMesh => {
    const m = new RenderMesh(0);
    const k = stretch;
    addColoredQuad(
      m,
      { x: k * x0, y: k * y0, z },
      { x: k * x1, y: k * y0, z },
      { x: k * x1, y: k * y1, z },
      { x: k * x0, y: k * y1, z },
      c,
    );
    if (c.a < 1) m.transparent = true;
    return m;
  };
  const hline = (x0: number, x1: number, y: number, z: number, c: Color): RenderMesh => {
    const m = new RenderMesh(1);
    const a = m.addVertex({ x: stretch * x0, y: stretch * y, z });
    const b = m.addVertex({ x: stretch * x1, y: stretch * y, z });
    setVertexColor(m, a, c);
    setVertexColor(m, b, c);
    m.addLine(a, b);
    return m;
  };
  const add = (layer: string, ...meshes: RenderMesh[]): void =>
    addToLayer(scene, layer, new RenderGroup(meshes));
  add('static', rect(-30, -30, 10, 10, 20, new Color(0.8, 0.3, 0.2, 1)));
  add('static', hline(-28, 28, -19.5, 30, new Color(0, 0, 1, 1)));
  add('static', rect(-20, -24, 25, -14, 0, new Color(0.2, 0.7, 0.3, 1)));
  add(
    'static',
    rect(0, 0, 20, 20, -10, new Color(0.9, 0.9, 0.2, 1)),
    hline(0, 20, 10.5, -10, new Color(0, 0, 0, 1)),
  );
  add('plan', rect(-10, -10, 5, 28, -50, new Color(0.3, 0.4, 0.9, 1)));
  add('plan', hline(-26, 26, 2.5, -60, new Color(0.6, 0, 0.6, 1)));
  add('labels', rect(-25, 15, 25, 25, 5, new Color(1, 1, 1, 0.5)));
  add('selection', rect(-5, -28, 5, -22, -100, new Color(1, 0.5, 0, 1)));
  addInstance(
    scene,
    new RenderGroup([rect(0, 0, 6, 6, -200, new Color(0.1, 0.1, 0.1, 1))]),
    matrix4Translation(14 * stretch, -6 * stretch, 0),
    null,
  );
}

async function planRenderer(
  r: Renderer,
  canvas: HTMLCanvasElement,
  zoom: number,
): Promise<{ draw: () => number[] } | null> {
  if (!(await r.initialize(canvas))) return null;
  r.setCapabilities({ directionalLight: true, cubeMap: false, directionalShadow: false });
  r.setToneMapping({ operator: 'clip', exposure: 1 });
  r.setClearColor(new Color(1, 1, 1, 1));
  const lights = new LightSet();
  addLight(lights, ambientLight(0.4, new Color(1, 1, 1, 1)));
  addLight(lights, directionalLight(vec3Normalize({ x: -0.3, y: -0.5, z: -1 }), 1.5));
  r.setLights(lights);
  // as the plan editor sets the plan view up
  r.setOrthographic(true);
  r.setScale(zoom);
  r.setPainterOrder(true);
  r.setDepthTest(false);
  r.setViewRectCulling(true);
  buildPlan(r, 1 / zoom);
  r.syncSceneSlots();
  r.rebuildAll();
  const pose = new Pose(new Vec3(0, 0, 1000), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
  return {
    draw: () => {
      r.render(pose);
      if (r instanceof WebGlRenderer) {
        const gl = r.gl!;
        const px = new Uint8Array(4 * PLAN_SIZE * PLAN_SIZE);
        gl.readPixels(0, 0, PLAN_SIZE, PLAN_SIZE, gl.RGBA, gl.UNSIGNED_BYTE, px);
        const out: number[] = new Array(px.length);
        const row = 4 * PLAN_SIZE;
        for (let y = 0; y < PLAN_SIZE; y++)
          for (let x = 0; x < row; x++) out[row * y + x] = px[row * (PLAN_SIZE - 1 - y) + x];
        return out;
      }
      return readCanvas(canvas);
    },
  };
}

/**
 * The plan drawn by the WebGL renderer and by the WebGPU renderer at the
 * zoom (pixels per unit), each as RGBA rows from the top; specialised: the
 * WebGPU frame drawn once its specialised pipelines are made.
 */
export async function drawPlanWithBoth(
  zoom = 1,
  specialised = false,
): Promise<{
  size: number;
  webgl: number[] | null;
  webgpu: number[] | null;
  draws: number;
}> {
  const canvas = (): HTMLCanvasElement => {
    const c = document.createElement('canvas');
    c.width = c.height = PLAN_SIZE;
    document.body.appendChild(c);
    return c;
  };
  const glCanvas = canvas();
  const gpuCanvas = canvas();
  const gl = new WebGlRenderer();
  const gpu = new WebGPURenderer({ gpu: watchedGpu });
  const a = await planRenderer(gl, glCanvas, zoom);
  const b = await planRenderer(gpu, gpuCanvas, zoom);
  let draws = 0;
  const webgl = a ? a.draw() : null;
  let webgpu: number[] | null = null;
  if (b && specialised) {
    // the first frame asks for the variants, the counted one is drawn with them
    b.draw();
    await variantsSettled(gpu.pipelines);
  }
  if (b) {
    const proto = GPURenderPassEncoder.prototype;
    const drawIndexed = proto.drawIndexed;
    proto.drawIndexed = function (this: GPURenderPassEncoder, ...args) {
      draws++;
      return drawIndexed.apply(this, args);
    };
    try {
      webgpu = b.draw();
    } finally {
      proto.drawIndexed = drawIndexed;
    }
  }
  gl.destroy();
  gpu.destroy();
  glCanvas.remove();
  gpuCanvas.remove();
  return { size: PLAN_SIZE, webgl, webgpu, draws };
}

export const drawPlanWithBothSpecialised = (zoom = 1): ReturnType<typeof drawPlanWithBoth> =>
  drawPlanWithBoth(zoom, true);

// ---------------------------------------------------------------------------
// Device loss

/**
 * Makes the fixture renderer's device look lost (and destroys it for real);
 * answers the frame before, the one the renderer drew again on its own once
 * it had a new device, and the notices shown.
 */
export async function loseAndRecoverDevice(): Promise<{
  before: number[];
  after: number[] | null;
  sameDevice: boolean;
  toasts: string[];
}> {
  const canvas = document.querySelector('canvas') as HTMLCanvasElement;
  const r = rendererOf(canvas);
  const pose = new Pose(new Vec3(0, 0, 150), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
  // drawn in this task, to be read
  r.forgetFrame();
  r.render(pose);
  const before = readCanvas(canvas);
  const device = r.device!;
  let after: number[] | null = null;
  const restored = new Promise<void>((ok) => {
    r.onContextRestored = () => {
      // read in the task of the redraw, while the frame is the canvas's
      after = readCanvas(canvas);
      ok();
    };
  });
  fakeLosses.get(device)?.({ reason: 'unknown', message: 'device reset by the test' });
  device.destroy();
  await restored;
  r.onContextRestored = null;
  return { before, after, sameDevice: r.device === device, toasts: lossToasts.slice() };
}

const lossToasts: string[] = [];

const renderers = new WeakMap<HTMLCanvasElement, WebGPURenderer>();
function rendererOf(canvas: HTMLCanvasElement): WebGPURenderer {
  const r = renderers.get(canvas);
  if (!r) throw new Error('no WebGPU renderer on the canvas');
  return r;
}

/** The fixture, remembered by its canvas for the device-loss check. */
export async function setUpWebGpuFixtureForLoss(): Promise<boolean> {
  for (const c of document.querySelectorAll('canvas')) c.remove();
  let made: WebGPURenderer | null = null;
  const ok = await setUpFixture({
    ...WEBGPU_FIXTURE_BACKEND,
    create: (toasts: RendererToasts) =>
      (made = new WebGPURenderer({
        gpu: watchedGpu,
        toasts: {
          showToast: (t) => {
            lossToasts.push('toast: ' + t);
            toasts.showToast(t);
          },
          showErrorToast: (t, sticky) => {
            lossToasts.push('error' + (sticky ? ' (sticky)' : '') + ': ' + t);
            toasts.showErrorToast(t, sticky);
          },
        },
      })),
  });
  const canvas = document.querySelector('canvas') as HTMLCanvasElement;
  if (made) renderers.set(canvas, made);
  return ok;
}

// ---------------------------------------------------------------------------
// Set-up failures and the fallback

export type FailureStep =
  | 'no-gpu'
  | 'no-request-adapter'
  | 'null-adapter'
  | 'no-request-device'
  | 'null-device'
  | 'null-context'
  | 'no-configure'
  | 'configure-throws'
  | 'unexpected'
  | 'no-gpu-no-webgl';

/** An entry point that fails at the step, built on the engine's own adapter and device. */
function failingGpu(step: FailureStep): GpuEntry | undefined {
  const real = navigator.gpu;
  switch (step) {
    case 'no-gpu':
    case 'no-gpu-no-webgl':
      return undefined;
    case 'no-request-adapter':
      return {};
    case 'null-adapter':
      return { requestAdapter: async () => null };
    case 'no-request-device':
      return { requestAdapter: async () => ({}) };
    case 'null-device':
      return { requestAdapter: async () => ({ requestDevice: async () => null }) };
    case 'unexpected':
      return {
        requestAdapter: async () => {
          throw new Error('adapter request broke');
        },
      };
    default:
      return real;
  }
}

/**
 * Chooses the renderer of an automatic 3D view on a canvas whose WebGPU
 * set-up fails at the step; answers the renderer that took over, whether it
 * got a fresh canvas, and the pixel it drew at the centre.
 */
export async function chooseAfterFailure(step: FailureStep): Promise<{
  renderer: string | null;
  freshCanvas: boolean;
  centre: number[];
}> {
  for (const c of document.querySelectorAll('canvas')) c.remove();
  const first = document.createElement('canvas');
  first.width = first.height = 32;
  document.body.appendChild(first);
  const plainGetContext = HTMLCanvasElement.prototype.getContext;
  const patch = (c: HTMLCanvasElement): void => {
    const own = (kind: string, options?: unknown): unknown => {
      if (kind === 'webgpu') {
        if (step === 'null-context') return null;
        if (step === 'no-configure') return {};
        const ctx = plainGetContext.call(c, 'webgpu') as GPUCanvasContext | null;
        if (ctx && step === 'configure-throws')
          ctx.configure = () => {
            throw new Error('format refused');
          };
        return ctx;
      }
      if (step === 'no-gpu-no-webgl' && (kind === 'webgl' || kind === 'experimental-webgl'))
        return null;
      return plainGetContext.call(c, kind as '2d', options as CanvasRenderingContext2DSettings);
    };
    (c as unknown as { getContext: unknown }).getContext = own;
  };
  patch(first);
  let current = first;
  const factories: RendererFactories = {
    ...sceneRendererFactories(),
    WebGPURenderer: () => new WebGPURenderer({ gpu: () => failingGpu(step) }),
  };
  const chosen = await chooseRenderer({
    kind: 'auto-3d',
    canvas: first,
    factories,
    replaceCanvas: (): RenderCanvas => {
      const fresh = document.createElement('canvas');
      fresh.width = current.width;
      fresh.height = current.height;
      patch(fresh);
      current.replaceWith(fresh);
      current = fresh;
      return fresh;
    },
  });
  if (!chosen) return { renderer: null, freshCanvas: current !== first, centre: [] };
  const r = chosen.renderer;
  r.setClearColor(new Color(0.2, 0.4, 0.6, 1));
  r.render(new Pose(new Vec3(0, 0, 10), new Vec3(0, 0, 1), new Vec3(0, 1, 0)));
  let centre: number[];
  if (r instanceof WebGlRenderer) {
    const px = new Uint8Array(4);
    r.gl!.readPixels(16, 16, 1, 1, r.gl!.RGBA, r.gl!.UNSIGNED_BYTE, px);
    centre = Array.from(px);
  } else {
    const ctx = (chosen.canvas as HTMLCanvasElement).getContext('2d');
    centre = ctx ? Array.from(ctx.getImageData(16, 16, 1, 1).data) : [];
  }
  const name = r.name();
  r.destroy();
  return { renderer: name, freshCanvas: chosen.canvas !== first, centre };
}

export { FIXTURE_SIZE };

// ---------------------------------------------------------------------------
// Shared copies

/**
 * The plan of copies of ui/scene's shared-copies scene drawn by the WebGPU
 * renderer (each copy baked, or all instances of one node), from above
 * (plan: orthographic) or at a slant, as RGBA rows from the top.
 */
export async function drawSharedCopiesWebGpu(
  shared: boolean,
  plan: boolean,
  fine: boolean,
  painter = false,
): Promise<{ size: number; image: number[] | null }> {
  const n = SHARED_COPIES_SIZE;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = n;
  document.body.appendChild(canvas);
  const r = new WebGPURenderer({ gpu: watchedGpu });
  try {
    if (!(await r.initialize(canvas))) return { size: n, image: null };
    r.setCapabilities({ directionalLight: true, directionalShadow: false, cubeMap: false });
    r.setToneMapping({ operator: 'clip', exposure: 1 });
    const lights = new LightSet();
    addLight(lights, ambientLight(0.4, new Color(1, 1, 1, 1)));
    addLight(lights, directionalLight(vec3Normalize({ x: -0.3, y: -0.5, z: -1 }), 1.2));
    r.setLights(lights);
    fillSharedCopies(r.scene, shared, plan ? 0 : 1, fine);
    r.setPainterOrder(painter);
    r.syncSceneSlots();
    r.rebuildAll();
    if (plan) {
      r.setOrthographic(true);
      r.setScale(n / 130);
    }
    const pose = plan
      ? new Pose(new Vec3(0, 0, 200), new Vec3(0, 0, 1), new Vec3(0, 1, 0))
      : new Pose(
          new Vec3(10, -120, 160),
          vec3Normalize({ x: 0.05, y: -0.6, z: 0.8 }),
          new Vec3(0, 0, 1),
        );
    r.render(pose);
    return { size: n, image: readCanvas(canvas) };
  } finally {
    r.destroy();
    canvas.remove();
  }
}

// ---------------------------------------------------------------------------
// Plan-view frames drawn in part

/**
 * The layered plan with its copy moved, drawn by a renderer that draws only
 * the part of the canvas the copy left and reached, and the same frame drawn
 * whole; the load operation of each frame's pass and the draws of the part.
 */
export async function drawPlanInPart(): Promise<{
  size: number;
  part: number[] | null;
  whole: number[] | null;
  loads: string[];
  partDraws: number;
  wholeDraws: number;
}> {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = PLAN_SIZE;
  document.body.appendChild(canvas);
  const r = new WebGPURenderer({ gpu: watchedGpu });
  const loads: string[] = [];
  let draws = 0;
  const encoder = GPUCommandEncoder.prototype;
  const beginRenderPass = encoder.beginRenderPass;
  const pass = GPURenderPassEncoder.prototype;
  const drawIndexed = pass.drawIndexed;
  encoder.beginRenderPass = function (this: GPUCommandEncoder, d: GPURenderPassDescriptor) {
    loads.push(String((d.colorAttachments as GPURenderPassColorAttachment[])[0]?.loadOp));
    return beginRenderPass.call(this, d);
  };
  pass.drawIndexed = function (this: GPURenderPassEncoder, ...args) {
    draws++;
    return drawIndexed.apply(this, args);
  };
  try {
    const p = await planRenderer(r, canvas, 1);
    if (!p) return { size: PLAN_SIZE, part: null, whole: null, loads, partDraws: 0, wholeDraws: 0 };
    const copy = r.scene.instances()[0];
    let x = 14;
    const move = (): void => {
      x -= 1;
      copy.setTransform(matrix4Translation(x, -6, 0));
    };
    p.draw();
    await variantsSettled(r.pipelines);
    // until the pipeline that clears a part is made, frames are drawn whole
    for (let i = 0; i < 50 && loads[loads.length - 1] !== 'load'; i++) {
      await new Promise((ok) => setTimeout(ok, 20));
      move();
      p.draw();
    }
    move();
    loads.length = 0;
    draws = 0;
    const part = p.draw();
    const partDraws = draws;
    r.forgetFrame();
    draws = 0;
    const whole = p.draw();
    return { size: PLAN_SIZE, part, whole, loads, partDraws, wholeDraws: draws };
  } finally {
    encoder.beginRenderPass = beginRenderPass;
    pass.drawIndexed = drawIndexed;
    r.destroy();
    canvas.remove();
  }
}
