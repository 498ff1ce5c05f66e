// The page side of the WebGPU benchmark: the plan's scenes, drawn by the
// WebGPU or the WebGL renderer with the same lights and camera, and the
// draws and buffer uploads each frame makes.

import { Color } from '../../ui/geometry/color';
import { Pose } from '../../ui/geometry/pose';
import { Vec3, vec3Normalize } from '../../ui/geometry/vec3';
import { addLight, ambientLight, directionalLight, LightSet } from '../../ui/scene/lights';
import type { Renderer } from '../../ui/scene/renderer';
import { Scene, addToLayer } from '../../ui/scene/scene';
import { WebGlRenderer } from '../../ui/scene/webgl-renderer';
import { BUFFER_UNIFORM } from '../../ui/webgpu/device';
import { WebGPURenderer } from '../../ui/webgpu/webgpu-renderer';
import { BaselineRenderer } from './baseline';
import { planScenes, type PlanScenes } from './plan-scene';

let plan: PlanScenes | null = null;
const scenes: Record<string, Scene> = {};

/** Builds the plan's two scenes once; answers their sizes. */
export function buildPlan(n: number): Record<string, number> {
  const t = performance.now();
  plan = planScenes(n);
  for (const [view, groups] of [
    ['3d', plan.bodies],
    ['2d', plan.symbols],
  ] as const) {
    const scene = new Scene();
    for (const g of groups) addToLayer(scene, 'static', g);
    scenes[view] = scene;
  }
  return {
    pieces: plan.pieces,
    triangles3d: plan.triangles3d,
    triangles2d: plan.triangles2d,
    lines2d: plan.lines2d,
    seconds: (performance.now() - t) / 1000,
  };
}

interface Counts {
  draws: number;
  /** Indices (or vertices) the draws hand to the GPU. */
  indices: number;
  uploads: number;
  uploadBytes: number;
  /**
   * Uniform uploads: WebGPU's buffer uploads into uniform buffers (counted
   * among the buffer uploads too), WebGL's uniform calls (which are not).
   */
  uniforms: number;
  /** Time spent in the renderer's render call, before the GPU finished. */
  recordMs: number;
}
const counts: Counts = {
  draws: 0,
  indices: 0,
  uploads: 0,
  uploadBytes: 0,
  uniforms: 0,
  recordMs: 0,
};

function byteLength(data: unknown, size?: number, elementSize = 1): number {
  if (typeof size === 'number') return size * elementSize;
  const d = data as { byteLength?: number };
  return d.byteLength ?? 0;
}

/** Counts draws and buffer uploads of both APIs while the benchmark runs. */
function wrapApis(): () => void {
  const restore: (() => void)[] = [];
  const wrap = <T extends object>(
    proto: T,
    name: keyof T,
    count: (args: unknown[]) => void,
  ): void => {
    const original = proto[name] as unknown as (...a: unknown[]) => unknown;
    (proto as Record<string, unknown>)[name as string] = function (
      this: unknown,
      ...args: unknown[]
    ) {
      count(args);
      return original.apply(this, args);
    };
    restore.push(() => ((proto as Record<string, unknown>)[name as string] = original));
  };
  const draw =
    (countAt: number) =>
    (a: unknown[]): void => {
      counts.draws++;
      counts.indices += Number(a[countAt]) || 0;
    };
  wrap(GPURenderPassEncoder.prototype, 'drawIndexed', draw(0));
  wrap(GPURenderPassEncoder.prototype, 'draw', draw(0));
  wrap(GPUQueue.prototype, 'writeBuffer', (a) => {
    counts.uploads++;
    if ((a[0] as GPUBuffer).usage & BUFFER_UNIFORM) counts.uniforms++;
    const data = a[2] as ArrayBufferView;
    const per = (data as { BYTES_PER_ELEMENT?: number }).BYTES_PER_ELEMENT ?? 1;
    counts.uploadBytes += byteLength(data, a[4] as number | undefined, per);
  });
  const gl = WebGLRenderingContext.prototype;
  wrap(gl, 'drawElements', draw(1));
  wrap(gl, 'drawArrays', draw(2));
  wrap(gl, 'bufferData', (a) => {
    counts.uploads++;
    counts.uploadBytes += typeof a[1] === 'number' ? a[1] : byteLength(a[1]);
  });
  wrap(gl, 'bufferSubData', (a) => {
    counts.uploads++;
    counts.uploadBytes += byteLength(a[2]);
  });
  for (const name of Object.getOwnPropertyNames(gl))
    if (/^uniform(Matrix)?[1-4]/.test(name))
      wrap(gl, name as keyof WebGLRenderingContext, () => counts.uniforms++);
  return () => restore.forEach((r) => r());
}

let instrumented: { users: number; restore: () => void } | null = null;

/** Counts with one set of wrappers however many cases are open at once; the last one out removes them. */
function instrument(): () => void {
  if (instrumented) instrumented.users++;
  else instrumented = { users: 1, restore: wrapApis() };
  return () => {
    if (instrumented && --instrumented.users === 0) {
      instrumented.restore();
      instrumented = null;
    }
  };
}

export type Engine = 'webgpu' | 'baseline' | 'webgl';

/** Whether the page holds an earlier WebGPU renderer to compare with. */
export function hasBaseline(): boolean {
  return BaselineRenderer !== null;
}

function makeRenderer(engine: Engine): Renderer {
  if (engine === 'webgl') return new WebGlRenderer();
  if (engine === 'webgpu') return new WebGPURenderer();
  if (!BaselineRenderer) throw new Error('no baseline renderer in this bundle');
  return new BaselineRenderer();
}

/** A frame's counts, and its pixels (RGBA rows) when they were asked for. */
export interface FrameResult extends Counts {
  image: Uint8ClampedArray | null;
}

export interface BenchCase {
  /** Draws the next frame; with `capture`, reads all of its pixels back too. */
  frame(capture?: boolean): Promise<FrameResult>;
  dispose(): void;
}

/**
 * The views: the 3D view and the plan view redrawn unchanged (what the last
 * frame shows may be kept), and each moved a little between frames (every
 * pixel drawn anew): the 3D eye by a unit to the side and back, the plan
 * view by a pixel.
 */
export type View = '3d' | '3d-pan' | '2d' | '2d-pan';

/** Every pixel of a canvas just drawn, read in the task that drew it. */
function readAll(canvas: HTMLCanvasElement): Uint8ClampedArray {
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const c = copy.getContext('2d', { willReadFrequently: true })!;
  c.drawImage(canvas, 0, 0);
  return c.getImageData(0, 0, copy.width, copy.height).data;
}

/**
 * How far two frames of one size are apart: the pixels where a colour
 * channel differs by more than `tolerance`, and the largest difference.
 */
export function frameDifference(
  a: Uint8ClampedArray,
  b: Uint8ClampedArray,
  tolerance = 2,
): { off: number; pixels: number; worst: number } {
  let off = 0;
  let worst = 0;
  for (let i = 0; i < a.length; i += 4) {
    const d = Math.max(
      Math.abs(a[i] - b[i]),
      Math.abs(a[i + 1] - b[i + 1]),
      Math.abs(a[i + 2] - b[i + 2]),
    );
    if (d > tolerance) off++;
    if (d > worst) worst = d;
  }
  return { off, pixels: a.length / 4, worst };
}

/** One renderer on one view of the plan, on the canvas. */
export async function benchCase(
  engine: Engine,
  view: View,
  canvas: HTMLCanvasElement,
): Promise<BenchCase> {
  if (!plan) throw new Error('no plan');
  const r = makeRenderer(engine);
  if (!(await r.initialize(canvas))) throw new Error(engine + ' did not initialise');
  r.setCapabilities({ directionalLight: true, cubeMap: false, directionalShadow: false });
  const lights = new LightSet();
  addLight(lights, ambientLight(0.5));
  addLight(lights, directionalLight({ x: -1, y: -1, z: -1 }, 1.5));
  r.setLights(lights);
  r.setClearColor(new Color(1, 1, 1, 1));
  const plan2d = view === '2d' || view === '2d-pan';
  r.setScene(scenes[plan2d ? '2d' : '3d']);
  const b = plan.bounds;
  const cx = (b.lower.x + b.higher.x) / 2;
  const cy = (b.lower.y + b.higher.y) / 2;
  const span = Math.max(b.higher.x - b.lower.x, b.higher.y - b.lower.y);
  let pose: Pose;
  const scale = (0.95 * canvas.width) / span;
  if (plan2d) {
    // the plan editor's view of the whole plan
    r.setOrthographic(true);
    r.setScale(scale);
    r.setPainterOrder(true);
    r.setDepthTest(false);
    r.setViewRectCulling(true);
    pose = new Pose(new Vec3(cx, cy, 1000), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
  } else {
    const eye = new Vec3(cx, cy - 0.9 * span, 0.45 * span);
    pose = new Pose(eye, vec3Normalize({ x: 0, y: -0.9, z: 0.45 }), new Vec3(0, 0, 1));
  }
  r.syncSceneSlots();
  r.rebuildAll();
  const restore = instrument();
  const probe = document.createElement('canvas');
  probe.width = probe.height = 1;
  const probeContext = probe.getContext('2d', { willReadFrequently: true })!;
  let panned = false;
  const at = pose.position.clone();
  return {
    async frame(capture = false): Promise<FrameResult> {
      if (view === '2d-pan' || view === '3d-pan') {
        // a pixel (in 3D a unit) to the side and back, frame by frame
        panned = !panned;
        const step = panned ? (view === '2d-pan' ? 1 / scale : 1) : 0;
        pose = new Pose(new Vec3(at.x + step, at.y, at.z), pose.dir, pose.up);
      }
      counts.draws = counts.indices = counts.uploads = counts.uploadBytes = counts.uniforms = 0;
      const t = performance.now();
      r.render(pose);
      counts.recordMs = performance.now() - t;
      const taken = { ...counts };
      // wait until the frame is drawn: one of its pixels, read in the task that
      // drew it; a frame that drew nothing (the canvas shows it already) gave
      // the GPU no work to wait for, and is done when the render call returns
      if (taken.draws > 0 && capture) return { ...taken, image: readAll(canvas) };
      if (taken.draws > 0) {
        probeContext.drawImage(canvas, 0, 0, 1, 1, 0, 0, 1, 1);
        probeContext.getImageData(0, 0, 1, 1);
      }
      return { ...taken, image: null };
    },
    dispose(): void {
      restore();
      r.destroy();
    },
  };
}
