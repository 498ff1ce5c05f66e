import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Color } from '../geometry/color';
import { matrix4Translation } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Vec3, vec3Normalize } from '../geometry/vec3';
import { addLight, directionalLight, LightSet } from '../scene/lights';
import { RenderMesh, addColoredQuad, addTexturedQuad, setVertexColor } from '../scene/render-mesh';
import { addInstance, addToLayer } from '../scene/scene';
import { RenderGroup } from '../scene/scene-object';
import type { GpuEntry } from './device';
import { PAINT_STEP } from './layer-batch';
import { REVERSED_DEPTH, SCENE_UNIFORMS, columnMajor, packBlock, reversedDepth } from './layouts';
import { NO_SURFACE_CAPS, surfaceCapsOf, variantsSettled, type SurfaceCaps } from './pipelines';
import type { WebGpuTextureStore } from './textures';
import {
  MockGpu,
  drawsOf,
  type DrawRecord,
  type MockBuffer,
  type MockDevice,
  type MockDeviceOptions,
  type MockPass,
} from './testing/mock-gpu';
import { INITIAL_INSTANCE_CAPACITY, INITIAL_OBJECT_SLOTS, WebGPURenderer } from './webgpu-renderer';
import { matrix4Multiply } from '../geometry/matrix';

const TOP = new Pose(new Vec3(0, 0, 150), new Vec3(0, 0, 1), new Vec3(0, 1, 0));

let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const texts = (spy: ReturnType<typeof vi.spyOn>): string[] =>
  spy.mock.calls.map((c: unknown[]) => String(c[0]));

interface Setup {
  gpu: MockGpu;
  r: WebGPURenderer;
  device: MockDevice;
  toasts: string[];
}

async function ready(options: MockDeviceOptions = {}): Promise<Setup> {
  const gpu = new MockGpu(options);
  const toasts: string[] = [];
  const r = new WebGPURenderer({
    gpu: () => gpu as unknown as GpuEntry,
    toasts: {
      showToast: (t) => toasts.push('toast: ' + t),
      showErrorToast: (t, sticky) => toasts.push('error' + (sticky ? ' (sticky)' : '') + ': ' + t),
    },
  });
  expect(await r.initialize(gpu.canvas() as never)).toBe(true);
  return { gpu, r, device: gpu.device, toasts };
}

/** Draws a frame; answers its passes, the main pass last. */
function frame(s: Setup, pose = TOP): MockPass[] {
  const before = s.device.passes.length;
  s.r.render(pose);
  return s.device.passesSince(before);
}
const mainDraws = (passes: MockPass[]): DrawRecord[] => drawsOf(passes[passes.length - 1]);
const shadowPasses = (passes: MockPass[]): MockPass[] =>
  passes.filter((p) => (p.descriptor.colorAttachments as unknown[]).length === 0);

/** What the newest buffer of the label holds after every write to it, as floats. */
function uploaded(device: MockDevice, label: string): Float32Array {
  const buffer = device.buffers.filter((b) => b.label === label).pop()!;
  const out = new Float32Array(buffer.size / 4);
  for (const w of device.writes)
    if (w.buffer === buffer) out.set(w.data as Float32Array, w.offset / 4);
  return out;
}
/** The object slot data the GPU holds. */
const slotData = (device: MockDevice): Float32Array => uploaded(device, 'object slots');
const slotOf = (d: DrawRecord): number => d.groups.get(0)!.offsets[0];

function quad(
  x0: number,
  y0: number,
  x1: number,
  y1: number,
  z: number,
  c = new Color(0.5, 0.5, 0.5, 1),
): RenderMesh {
  const m = new RenderMesh(0);
  addColoredQuad(
    m,
    { x: x0, y: y0, z },
    { x: x1, y: y0, z },
    { x: x1, y: y1, z },
    { x: x0, y: y1, z },
    c,
  );
  return m;
}
function texturedQuad(x: number, id: string, z = 0): RenderMesh {
  const m = new RenderMesh(0, 1);
  addTexturedQuad(
    m,
    { x, y: 0, z },
    { x: x + 1, y: 0, z },
    { x: x + 1, y: 1, z },
    { x, y: 1, z },
    new Color(1, 1, 1, 1),
    id,
  );
  return m;
}
/** A texture store whose bind groups exist for the ready textures, labelled "tex " + id. */
function storeWith(ready: Set<string>): WebGpuTextureStore {
  return {
    cpuTexture: () => null,
    gpuBindGroup: (_r, id) =>
      ready.has(id) ? ({ kind: 'bindGroup', label: 'tex ' + id } as never) : null,
    forgetGpu: () => {},
  };
}
/** The texture a draw samples: its group 1 when a textured pipeline draws it. */
const textureOf = (d: DrawRecord): string | null =>
  d.pipeline.startsWith('textured') ? (d.groups.get(1)?.group.label ?? null) : null;

function segment(x: number, y: number): RenderMesh {
  const m = new RenderMesh(1);
  const a = m.addVertex({ x, y, z: 0 });
  const b = m.addVertex({ x: x + 1, y, z: 0 });
  m.addLine(a, b);
  return m;
}

describe('WebGPU set-up', () => {
  const canvasWith = (context: unknown) => ({ width: 64, height: 64, getContext: () => context });
  const adapter = (device: unknown) => async (): Promise<unknown> => ({
    requestDevice: async () => device,
  });

  const cases: [string, () => unknown, unknown, string][] = [
    [
      'no WebGPU entry point',
      () => undefined,
      null,
      '[WebGPU init] navigator.gpu is not available',
    ],
    ['no adapter request', () => ({}), null, '[WebGPU init] gpu.requestAdapter is not a function'],
    [
      'no adapter',
      () => ({ requestAdapter: async () => null }),
      null,
      '[WebGPU init] requestAdapter returned null',
    ],
    [
      'no device request',
      () => ({ requestAdapter: async () => ({}) }),
      null,
      '[WebGPU init] adapter.requestDevice is not a function',
    ],
    [
      'no device',
      () => ({ requestAdapter: adapter(null) }),
      null,
      '[WebGPU init] requestDevice returned null',
    ],
    [
      'no context',
      () => new MockGpu(),
      null,
      "[WebGPU init] canvas.getContext('webgpu') returned null",
    ],
    ['no configure', () => new MockGpu(), {}, '[WebGPU init] context.configure is not a function'],
    [
      'configure throws',
      () => new MockGpu(),
      {
        configure: () => {
          throw new Error('bad format');
        },
      },
      '[WebGPU init] context.configure failed',
    ],
    [
      'adapter request throws',
      () => ({
        requestAdapter: async () => {
          throw new Error('boom');
        },
      }),
      null,
      '[WebGPU init] unexpected initialization failure',
    ],
  ];
  it.each(cases)(
    '%s: initialize answers false after its one text',
    async (_n, entry, context, text) => {
      const gpu = entry();
      const r = new WebGPURenderer({ gpu: () => gpu as GpuEntry | undefined });
      expect(await r.initialize(canvasWith(context) as never)).toBe(false);
      expect(texts(warn)).toEqual([
        text,
        '[WebGPU] initialize aborted because initWebGpu returned null',
      ]);
      if (gpu instanceof MockGpu) {
        // the device obtained before the context failed is given back
        expect(gpu.device.destroyed).toBe(true);
        if (text.includes('getContext')) expect(warn.mock.calls[0].slice(1)).toEqual([64, 64]);
      }
    },
  );

  it('configures the context with the preferred format and premultiplied alpha, bgra8unorm without a preference', async () => {
    const s = await ready();
    const canvas = s.gpu.canvas();
    const r = new WebGPURenderer({
      gpu: () => ({ requestAdapter: s.gpu.requestAdapter }) as GpuEntry,
    });
    expect(await r.initialize(canvas as never)).toBe(true);
    expect(canvas.context.configured).toMatchObject({
      format: 'bgra8unorm',
      alphaMode: 'premultiplied',
    });
    expect(r.name()).toBe('WebGPURenderer');
  });

  it('creates every pipeline in its order, each triangle pipeline in both cull variants', async () => {
    const s = await ready();
    const pair = (n: string) => [n + ':none', n + ':back'];
    expect(s.device.pipelineOrder).toEqual([
      ...pair('shaded'),
      ...pair('shadedTransparent'),
      ...pair('textured'),
      ...pair('texturedTransparent'),
      ...pair('water'),
      ...pair('waterTransparent'),
      ...pair('wood'),
      ...pair('woodTransparent'),
      ...pair('billboard:alpha'),
      ...pair('billboard:additive'),
      ...pair('billboard:premultiplied'),
      'line',
      'fogged line',
      'backdrop',
      'textured backdrop',
      'textured backdrop, blended',
      'depth-only (shadow)',
      'textured depth-only (shadow)',
    ]);
    const textured = s.device.pipelines.filter((p) => p.label.startsWith('textured:'));
    expect(textured.map((p) => p.descriptor.fragment!.constants)).toEqual([
      { alphaCutoff: 0.5 },
      { alphaCutoff: 0.5 },
    ]);
    const shadow = s.device.pipelines.find((p) => p.label === 'depth-only (shadow)')!.descriptor;
    expect(shadow.depthStencil).toMatchObject({
      depthCompare: 'less',
      depthBias: 1,
      depthBiasSlopeScale: 2.5,
    });
    expect(shadow.multisample).toBeUndefined();
    const shaded = s.device.pipelines.find((p) => p.label === 'shaded:back')!.descriptor;
    expect(shaded.depthStencil).toMatchObject({
      depthCompare: 'greater-equal',
      format: 'depth32float',
    });
    expect(shaded.multisample).toEqual({ count: 4 });
  });

  it('leaves a pipeline that fails out with its text, and fails only without the core pipelines', async () => {
    const s = await ready({ failPipeline: (l) => l.startsWith('water') });
    expect(texts(error)).toEqual([
      '[WebGPU] Failed to create water pipeline:',
      '[WebGPU] Failed to create waterTransparent pipeline:',
    ]);
    expect(s.r.pipelines.surface.has('water')).toBe(false);
    for (const fail of ['shaded:back', 'line']) {
      const gpu = new MockGpu({ failPipeline: (l) => l === fail });
      const r = new WebGPURenderer({ gpu: () => gpu as unknown as GpuEntry });
      expect(await r.initialize(gpu.canvas() as never)).toBe(false);
      expect(texts(error)).toContain(
        '[WebGPU] core pipeline creation failed, reporting initialization failure',
      );
    }
  });

  it('logs the compiler messages of each module, or that it gave none', async () => {
    await ready({
      compilationMessages: [
        { type: 'warning', message: 'unused', lineNum: 3 } as GPUCompilationMessage,
      ],
    });
    expect(texts(warn)).toContain('[WebGPU Shader] warning: unused at line 3');
    expect(texts(warn)).toContain('[WebGPU Line Shader] warning: unused at line 3');
    warn.mockClear();
    await ready({ compilationMessages: null });
    expect(texts(warn)).toContain('[WebGPU] shaded shader compilation info has no messages array');
    expect(texts(warn)).toContain('[WebGPU] line shader compilation info has no messages array');
  });

  it('takes a uniform alignment of 512 for the slot and backdrop-layer strides and the bound size', async () => {
    const s = await ready({ alignment: 512 });
    expect(s.r.slotStride).toBe(512);
    expect(s.r.backdropLayerStride).toBe(512);
    const binding = (s.r.sceneGroup as unknown as { entries: GPUBindGroupEntry[] }).entries[5];
    expect((binding.resource as GPUBufferBinding).size).toBe(512);
    addToLayer(s.r.scene, 'static', new RenderGroup([segment(0, 0)]));
    addToLayer(s.r.scene, 'static', new RenderGroup([segment(0, 5)]));
    expect(mainDraws(frame(s)).map(slotOf)).toEqual([512, 1024]);
  });

  it('takes a stride of 256 when the device reports no usable alignment', async () => {
    const s = await ready({ alignment: 0 });
    expect(s.r.slotStride).toBe(256);
    expect(texts(warn)).toContain(
      '[WebGPU] invalid minUniformBufferOffsetAlignment, using fallback',
    );
  });

  it('announces every feature with at most 8 spot lights', async () => {
    const s = await ready();
    s.r.setCapabilities({ dynamicLights: 12, fog: true });
    expect(s.r.capabilities.dynamicLights).toBe(8);
    expect(s.r.capabilities.fog).toBe(true);
  });
});

describe('object slots and instances', () => {
  it('a frame needing 20,000 slots reports the overflow once, draws the excess at slot 0, and the next frame has 32,768', async () => {
    const s = await ready();
    for (let i = 0; i < 20000; i++)
      addToLayer(s.r.scene, 'static', new RenderGroup([segment(0, i * 1e-3)]));
    const slots = mainDraws(frame(s)).map(slotOf);
    expect(slots.length).toBe(20000);
    expect(slots.filter((o) => o === 0).length).toBe(20000 - (INITIAL_OBJECT_SLOTS - 1));
    expect(texts(error).filter((t) => t.startsWith('[WebGPU] Object slot overflow'))).toEqual([
      '[WebGPU] Object slot overflow (>16384); buffer will grow next frame.',
    ]);
    const again = mainDraws(frame(s)).map(slotOf);
    expect(texts(warn)).toContain('[WebGPU] Grew object uniform buffer to 32768 slots.');
    expect(s.r.objectCapacity).toBe(32768);
    expect(again.filter((o) => o === 0)).toEqual([]);
    expect(texts(error).length).toBe(1);
  });

  it('a run of 5,000 copies in a buffer of 4,096 is drawn one by one, the next frame with one call in a buffer of 8,192', async () => {
    const s = await ready();
    const node = new RenderGroup([quad(0, 0, 1, 1, 0)]);
    for (let i = 0; i < 5000; i++)
      addInstance(s.r.scene, node, matrix4Translation(i * 1e-3, 0, 0), null);
    const first = mainDraws(frame(s));
    expect(first.length).toBe(5000);
    expect(first.every((d) => d.instanceCount === 1)).toBe(true);
    expect(texts(warn)).toContain('[WebGPU] instance buffer full (>4096); growing next frame.');
    // the same picture: the canvas would keep it, so the next frame drawn is asked for
    s.r.forgetFrame();
    const second = mainDraws(frame(s));
    expect(second.map((d) => d.instanceCount)).toEqual([5000]);
    expect(texts(warn)).toContain('[WebGPU] grew instance buffer to 8192 matrices.');
    expect(s.r.instanceCapacity).toBe(2 * INITIAL_INSTANCE_CAPACITY);
  });

  it('three instances of one node draw with one call of count 3, two with one hidden; two nodes never share a call', async () => {
    const s = await ready();
    const node = new RenderGroup([quad(0, 0, 1, 1, 0)]);
    const other = new RenderGroup([quad(0, 0, 1, 1, 0)]);
    const insts = [0, 1, 2].map((i) =>
      addInstance(s.r.scene, node, matrix4Translation(3 * i, 0, 0), null),
    );
    addInstance(s.r.scene, other, matrix4Translation(0, 5, 0), null);
    let draws = mainDraws(frame(s));
    expect(draws.map((d) => d.instanceCount)).toEqual([3, 1]);
    // the instanced call binds slot 0 and the instance buffer at its run
    expect(slotOf(draws[0])).toBe(0);
    expect(draws[0].vertexBuffers.get(6)!.buffer.label).toBe('instance matrices');
    expect(draws[1].vertexBuffers.get(6)!.buffer.label).toBe('identity instance');
    insts[1].hidden = true;
    draws = mainDraws(frame(s));
    expect(draws.map((d) => d.instanceCount)).toEqual([2, 1]);
    const m = uploaded(s.device, 'instance matrices');
    // the second matrix of the run is the third instance's: x = 6
    expect(m[16 + 12]).toBe(6);
  });
});

describe('uploads', () => {
  it('a redraw of an unchanged scene uploads nothing; a camera move uploads the scene block, a moved instance its slot or matrix', async () => {
    const s = await ready();
    const scene = s.r.scene;
    addToLayer(scene, 'static', new RenderGroup([quad(-50, -50, 50, 50, 0), segment(0, 0)]));
    const pair = new RenderGroup([quad(0, 0, 1, 1, 1)]);
    const first = addInstance(scene, pair, matrix4Translation(1, 1, 0), null);
    addInstance(scene, pair, matrix4Translation(3, 1, 0), null);
    const single = addInstance(
      scene,
      new RenderGroup([quad(0, 0, 1, 1, 2)]),
      matrix4Translation(5, 1, 0),
      null,
    );
    frame(s);
    const writes = (pose = TOP): [string, number, number][] => {
      const from = s.device.writes.length;
      frame(s, pose);
      return s.device.writes.slice(from).map((w) => [w.buffer.label, w.offset, w.data.length]);
    };
    expect(writes()).toEqual([]);
    const moved = new Pose(new Vec3(0, 1, 150), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
    expect(writes(moved).map(([label]) => label)).toEqual(['scene uniforms']);
    expect(writes(moved)).toEqual([]);
    // drawn alone, the single instance has slot 1 (slot 0 is the merged layer's)
    single.setTransform(matrix4Translation(6, 1, 0));
    expect(writes(moved)).toEqual([['object slots', 256, 64]]);
    first.setTransform(matrix4Translation(1, 2, 0));
    expect(writes(moved)).toEqual([['instance matrices', 0, 16]]);
    expect(uploaded(s.device, 'instance matrices').subarray(12, 14)).toEqual(
      new Float32Array([1, 2]),
    );
  });
});

describe('GPU copies of render meshes', () => {
  it.each([
    [65535, 'uint16'],
    [65536, 'uint32'],
  ])('a mesh of %i vertices gets %s indices', async (n, format) => {
    const s = await ready();
    const m = new RenderMesh(0);
    for (let i = 0; i < n; i++) m.addVertex({ x: i, y: 0, z: 0 });
    m.indices.push(0, 1, n - 1);
    const g = s.r.meshCache.obtain(s.r.device!, m, false);
    expect(g.indexFormat).toBe(format);
    // three 16-bit indices are 6 bytes, padded to a multiple of 4
    expect((g.idx as unknown as MockBuffer).size).toBe(format === 'uint16' ? 8 : 12);
  });

  it('fills what a mesh lacks: up normals, white beyond its coloured vertices; coordinates only for textured draws', async () => {
    const s = await ready();
    const m = new RenderMesh(0, 1);
    m.normals = null;
    for (let i = 0; i < 3; i++) m.addVertex({ x: i, y: 0, z: 0 });
    m.indices.push(0, 1, 2);
    m.uvs!.resize(6);
    setVertexColor(m, 0, new Color(0.5, 0.25, 0, 1));
    const before = s.device.writes.length;
    const g = s.r.meshCache.obtain(s.r.device!, m, false);
    const written = (b: unknown) => {
      const d = s.device.writes.slice(before).find((w) => w.buffer === b)!.data;
      return Array.from(new Float32Array(d.buffer, d.byteOffset, d.byteLength / 4));
    };
    expect(written(g.nrm)).toEqual([0, 0, 1, 0, 0, 1, 0, 0, 1]);
    expect(written(g.col)).toEqual([0.5, 0.25, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1]);
    expect(g.uvs).toBeNull();
    // asked textured later, the same copy is completed
    expect(s.r.meshCache.obtain(s.r.device!, m, true)).toBe(g);
    expect(g.uvs).not.toBeNull();
  });

  it('rebuilding a layer releases its meshes\u2019 copies but keeps those a shared node uses', async () => {
    const s = await ready();
    const own = quad(0, 0, 1, 1, 0);
    const shared = quad(2, 0, 3, 1, 0);
    addToLayer(s.r.scene, 'static', new RenderGroup([own, shared]));
    const node = new RenderGroup([shared]);
    addInstance(s.r.scene, node, matrix4Translation(0, 0, 0), null);
    s.r.syncSceneSlots();
    s.r.setPainterOrder(true);
    frame(s);
    const a = s.r.meshCache.obtain(s.r.device!, own, false).pos as unknown as MockBuffer;
    const b = s.r.meshCache.get(shared)!.pos as unknown as MockBuffer;
    s.r.rebuildLayer('static');
    expect(a.destroyed).toBe(true);
    expect(b.destroyed).toBe(false);
    expect(s.r.layerBatches.has('static')).toBe(false);
  });
});

describe('rebuilding everything', () => {
  it('releases the copies of meshes that are still alive, keeps the shared nodes\u2019 and the next frame makes them again', async () => {
    const s = await ready();
    const own = quad(0, 0, 1, 1, 0, new Color(1, 1, 1, 0.5));
    own.transparent = true;
    addToLayer(s.r.scene, 'static', new RenderGroup([own]));
    const nodeMesh = quad(0, 0, 1, 1, 0);
    addInstance(s.r.scene, new RenderGroup([nodeMesh]), matrix4Translation(3, 0, 0), null);
    frame(s);
    const before = s.r.meshCache.get(own)!.pos as unknown as MockBuffer;
    const shared = s.r.meshCache.get(nodeMesh)!;
    s.r.rebuildAll();
    expect(before.destroyed).toBe(true);
    expect(s.r.meshCache.get(nodeMesh)).toBe(shared);
    expect((shared.pos as unknown as MockBuffer).destroyed).toBe(false);
    expect(mainDraws(frame(s)).length).toBe(2);
    expect(s.r.meshCache.size).toBe(2);
  });
});

describe('frame dispatch', () => {
  it('writes the reversed-depth view-projection and the tone mapping into the scene uniforms', async () => {
    const s = await ready();
    s.r.setToneMapping({ operator: 'reinhard', exposure: 1.5 });
    frame(s);
    const u = s.device.writes.filter((w) => w.buffer.label === 'scene uniforms').pop()!
      .data as Float32Array;
    const want = columnMajor(reversedDepth(s.r.matrix));
    expect(Array.from(u.subarray(0, 16))).toEqual(Array.from(want));
    expect(Array.from(u.subarray(200, 204))).toEqual([1.5, 2, 0, 0]);
    expect(Array.from(want)).toEqual(
      Array.from(columnMajor(matrix4Multiply(REVERSED_DEPTH, s.r.matrix))),
    );
  });

  it('draws transparent meshes after every opaque one, the farther first', async () => {
    const s = await ready();
    const near = quad(0, 0, 1, 1, 50, new Color(1, 0, 0, 0.5));
    near.transparent = true;
    const far = quad(0, 0, 1, 1, 10, new Color(0, 0, 1, 0.5));
    far.transparent = true;
    addToLayer(s.r.scene, 'static', new RenderGroup([near]));
    addToLayer(s.r.scene, 'static', new RenderGroup([segment(0, 0)]));
    addToLayer(s.r.scene, 'static', new RenderGroup([far]));
    const g = (m: RenderMesh) => s.r.meshCache.get(m)?.idx;
    const draws = mainDraws(frame(s));
    expect(draws.map((d) => d.pipeline)).toEqual([
      'line',
      'shadedTransparent:back',
      'shadedTransparent:back',
    ]);
    expect(draws.slice(1).map((d) => d.indexBuffer)).toEqual([g(far), g(near)]);
  });

  it('draws a water mesh without a water pipeline with plain shading after one report', async () => {
    const s = await ready({ failPipeline: (l) => l.startsWith('water') });
    const water = quad(0, 0, 1, 1, 0);
    water.program = 'water';
    addToLayer(s.r.scene, 'static', new RenderGroup([water]));
    expect(mainDraws(frame(s)).map((d) => d.pipeline)).toEqual(['shaded:back']);
    frame(s);
    expect(texts(warn).filter((t) => t.includes('no water pipeline'))).toEqual([
      '[WebGPU] no water pipeline; water meshes fall back to plain shading',
    ]);
  });

  it('draws a textured run whose texture is still loading untextured and the others textured', async () => {
    const s = await ready();
    const ready_ = new Set(['a']);
    const store: WebGpuTextureStore = {
      cpuTexture: () => null,
      gpuBindGroup: (_r, id) =>
        ready_.has(id) ? ({ kind: 'bindGroup', label: 'tex ' + id } as never) : null,
      forgetGpu: () => {},
    };
    s.r.setTextureStore(store);
    const m = new RenderMesh(0, 1);
    const corner = (x: number) =>
      [
        { x, y: 0, z: 0 },
        { x: x + 1, y: 0, z: 0 },
        { x: x + 1, y: 1, z: 0 },
        { x, y: 1, z: 0 },
      ] as const;
    addTexturedQuad(m, ...corner(0), new Color(1, 1, 1, 1), 'a');
    addTexturedQuad(m, ...corner(2), new Color(1, 1, 1, 1), 'b');
    addTexturedQuad(m, ...corner(4), new Color(1, 1, 1, 1), 'a');
    addToLayer(s.r.scene, 'static', new RenderGroup([m]));
    const draws = mainDraws(frame(s));
    expect(draws.map((d) => [d.pipeline, d.firstIndex, d.indexCount])).toEqual([
      ['textured:back', 0, 6],
      ['shaded:back', 6, 6],
      ['textured:back', 12, 6],
    ]);
    expect(draws[0].groups.get(1)!.group.label).toBe('tex a');
    // every run of the object shares its one slot
    expect(new Set(draws.map(slotOf)).size).toBe(1);
    ready_.add('b');
    expect(mainDraws(frame(s)).map((d) => d.pipeline)).toEqual([
      'textured:back',
      'textured:back',
      'textured:back',
    ]);
  });

  it.each([
    ['3D', false],
    ['the painter-order plan view', true],
  ])(
    'in %s a layer of textured objects draws one call per texture, shaded while one loads, and one call without a store',
    async (_n, painter) => {
      const s = await ready();
      if (painter) {
        s.r.setOrthographic(true);
        s.r.setPainterOrder(true);
      }
      for (let i = 0; i < 100; i++)
        addToLayer(
          s.r.scene,
          'static',
          new RenderGroup([
            quad(2 * i, 5, 2 * i + 1, 6, 0),
            texturedQuad(2 * i, i % 2 ? 'b' : 'a'),
          ]),
        );
      const draws = () =>
        mainDraws(frame(s)).map((d) => [d.pipeline, textureOf(d), d.firstIndex, d.indexCount]);
      const plain = 600;
      expect(draws()).toEqual([['shaded:back', null, 0, 2 * plain]]);
      const textures = new Set(['a']);
      s.r.setTextureStore(storeWith(textures));
      expect(draws()).toEqual([
        ['shaded:back', null, 0, plain],
        ['textured:back', 'tex a', plain, 300],
        ['shaded:back', null, plain + 300, 300],
      ]);
      textures.add('b');
      expect(draws()).toEqual([
        ['shaded:back', null, 0, plain],
        ['textured:back', 'tex a', plain, 300],
        ['textured:back', 'tex b', plain + 300, 300],
      ]);
    },
  );

  it('with back-face culling off every triangle pipeline is the "none" variant', async () => {
    const s = await ready();
    s.r.setCulling(false);
    const glass = quad(0, 0, 1, 1, 5, new Color(1, 1, 1, 0.5));
    glass.transparent = true;
    const wood = quad(0, 0, 1, 1, 1);
    wood.program = 'wood';
    addToLayer(s.r.scene, 'static', new RenderGroup([quad(0, 0, 1, 1, 0), glass, wood]));
    expect(mainDraws(frame(s)).map((d) => d.pipeline)).toEqual([
      'shaded:none',
      'wood:none',
      'shadedTransparent:none',
    ]);
  });

  it('remakes the backdrop-layer buffer with exactly as many slots as textured layers beyond the four made at start', async () => {
    const layers = (n: number) =>
      Array.from({ length: n }, (_, i) => {
        const m = new RenderMesh(0, 1);
        addTexturedQuad(
          m,
          { x: -1, y: -1, z: -2 },
          { x: 1, y: -1, z: -2 },
          { x: 1, y: 1, z: -2 },
          { x: -1, y: 1, z: -2 },
          new Color(1, 1, 1, 1),
          't' + i,
        );
        return { mesh: m, textureOffset: { x: i, y: 0 } };
      });
    for (const [n, slots] of [
      [3, 4],
      [5, 5],
    ]) {
      const s = await ready();
      s.r.setBackdrop(layers(n));
      frame(s);
      expect(s.r.backdropLayerSlots).toBe(slots);
      const w = s.device.writes.filter((x) => x.buffer.label === 'backdrop layers').pop()!;
      const f = w.data as Float32Array;
      // each layer's offset at its slot, tint white where none is given
      expect([f[(n - 1) * 64], f[(n - 1) * 64 + 4]]).toEqual([n - 1, 1]);
    }
  });

  it('skips a frame whose swap-chain texture cannot be obtained', async () => {
    const s = await ready();
    s.gpu.canvas();
    const canvas = s.r.canvas as unknown as { context: { failTexture: boolean } };
    canvas.context.failTexture = true;
    const submits = s.device.submits.length;
    expect(frame(s)).toEqual([]);
    expect(s.device.submits.length).toBe(submits);
    expect(texts(warn)).toContain(
      '[WebGPU] could not acquire the swap-chain texture, skipping frame',
    );
  });
});

describe('shadow passes', () => {
  it('casts shadows of instances (water nodes and hidden ones too), not of noShadow layers or ordinary water', async () => {
    const s = await ready();
    s.r.setCapabilities({ directionalShadow: true });
    const scene = s.r.scene;
    scene.addLayer('quiet', { noShadow: true });
    const ground = quad(-50, -50, 50, 50, 0);
    addToLayer(scene, 'static', new RenderGroup([ground]));
    const water = quad(0, 0, 5, 5, 1);
    water.program = 'water';
    addToLayer(scene, 'static', new RenderGroup([water]));
    addToLayer(scene, 'quiet', new RenderGroup([quad(10, 10, 12, 12, 5)]));
    const pond = quad(0, 0, 2, 2, 1);
    pond.program = 'water';
    const pondNode = new RenderGroup([pond]);
    addInstance(scene, pondNode, matrix4Translation(20, 0, 0), null);
    const boxNode = new RenderGroup([quad(0, 0, 1, 1, 3)]);
    const hidden = addInstance(scene, boxNode, matrix4Translation(-20, 0, 0), null);
    hidden.hidden = true;
    const passes = frame(s);
    const shadow = shadowPasses(passes);
    expect(shadow.length).toBe(1);
    const casts = drawsOf(shadow[0]);
    // merged ground, then the pond node's and the hidden box's copies
    expect(casts.length).toBe(3);
    const idx = (m: RenderMesh) => s.r.meshCache.get(m)!.idx;
    expect(casts.map((d) => d.indexBuffer)).toEqual([
      s.r.layerBatches.get('static')!.triangles!.idx,
      idx(pond),
      idx(boxNode.meshes[0]),
    ]);
    const main = mainDraws(passes);
    expect(main.some((d) => d.indexBuffer === idx(boxNode.meshes[0]))).toBe(false);
  });

  it('leaves an unchanged shadowed frame to the canvas, its shadow pass included; a hidden copy moved or another sun draws both again', async () => {
    const s = await ready();
    s.r.setCapabilities({ directionalShadow: true });
    addToLayer(s.r.scene, 'static', new RenderGroup([quad(-50, -50, 50, 50, 0)]));
    const hidden = addInstance(
      s.r.scene,
      new RenderGroup([quad(0, 0, 1, 1, 3)]),
      matrix4Translation(-20, 0, 0),
      null,
    );
    hidden.hidden = true;
    const drawn = (): number[] => {
      const passes = frame(s);
      return [shadowPasses(passes).length, passes.length - shadowPasses(passes).length];
    };
    expect(drawn()).toEqual([1, 1]);
    expect(drawn()).toEqual([0, 0]);
    // it is not seen, but its shadow is
    hidden.setTransform(matrix4Translation(-10, 0, 0));
    expect(drawn()).toEqual([1, 1]);
    expect(drawn()).toEqual([0, 0]);
    const lights = new LightSet();
    addLight(lights, directionalLight(vec3Normalize({ x: 0.3, y: -0.2, z: -1 }), 1));
    s.r.setLights(lights);
    expect(drawn()).toEqual([1, 1]);
    expect(drawn()).toEqual([0, 0]);
  });

  it('cuts merged textured casters out by the first texture of their meshes, depth only while it loads', async () => {
    const s = await ready();
    s.r.setCapabilities({ directionalShadow: true });
    const textures = new Set(['a', 'b']);
    s.r.setTextureStore(storeWith(textures));
    addToLayer(s.r.scene, 'static', new RenderGroup([quad(-50, -50, 50, 50, 0)]));
    const quiet = texturedQuad(8, 'c', 1);
    quiet.noShadow = true;
    for (const [i, id] of ['a', 'b', 'a'].entries())
      addToLayer(s.r.scene, 'static', new RenderGroup([texturedQuad(2 * i, id, 1)]));
    addToLayer(s.r.scene, 'static', new RenderGroup([quiet]));
    const casts = () =>
      drawsOf(shadowPasses(frame(s))[0]).map((d) => [
        d.pipeline,
        textureOf(d),
        d.firstIndex,
        d.indexCount,
        slotOf(d),
      ]);
    expect(casts()).toEqual([
      ['depth-only (shadow)', null, 0, 6, 0],
      ['textured depth-only (shadow)', 'tex a', 6, 12, 0],
      ['textured depth-only (shadow)', 'tex b', 18, 6, 0],
    ]);
    textures.delete('b');
    expect(casts()).toEqual([
      ['depth-only (shadow)', null, 0, 6, 0],
      ['textured depth-only (shadow)', 'tex a', 6, 12, 0],
      ['depth-only (shadow)', null, 18, 6, 0],
    ]);
  });

  it('culls merged chunks outside the 3D view in the main pass but casts shadows of all of them', async () => {
    const s = await ready();
    s.r.setCapabilities({ directionalShadow: true });
    // 3,000 quads of 6 indices: chunks of 1,366 quads; looking down from 150, about 62 to each side is seen
    for (let i = 0; i < 3000; i++)
      addToLayer(s.r.scene, 'static', new RenderGroup([quad(10 * i, 0, 10 * i + 1, 1, 0)]));
    const passes = frame(s);
    const range = (d: DrawRecord) => [d.firstIndex, d.indexCount];
    expect(mainDraws(passes).map(range)).toEqual([[0, 8196]]);
    expect(drawsOf(shadowPasses(passes)[0]).map(range)).toEqual([[0, 18000]]);
    // seen from far above everything is in view: one draw of it all
    const high = new Pose(new Vec3(15000, 0, 40000), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
    expect(mainDraws(frame(s, high)).map(range)).toEqual([[0, 18000]]);
  });

  it('renders no shadow map in the painter-order plan view without directional shadows', async () => {
    const s = await ready();
    s.r.setCapabilities({ directionalShadow: false, pointLight: true, pointLightShadow: true });
    addToLayer(s.r.scene, 'static', new RenderGroup([quad(0, 0, 1, 1, 0)]));
    s.r.setOrthographic(true);
    s.r.setPainterOrder(true);
    expect(shadowPasses(frame(s))).toEqual([]);
    s.r.setCapabilities({ directionalShadow: true });
    expect(shadowPasses(frame(s)).length).toBe(1);
  });
});

describe('painter order', () => {
  async function plan(): Promise<Setup> {
    const s = await ready();
    s.r.setOrthographic(true);
    s.r.setPainterOrder(true);
    return s;
  }

  it('lays each layer above the one before: the second content layer starts at n x 0.01 + 0.1, instances above both, overlays last', async () => {
    const s = await plan();
    const scene = s.r.scene;
    scene.addLayer('selection');
    scene.addLayer('plan');
    addToLayer(scene, 'selection', new RenderGroup([quad(0, 0, 1, 1, 0)]));
    for (let i = 0; i < 3; i++)
      addToLayer(scene, 'static', new RenderGroup([quad(i, 0, i + 1, 1, 0)]));
    addToLayer(scene, 'plan', new RenderGroup([quad(0, 0, 1, 1, 0), segment(0, 0)]));
    const inst = addInstance(
      scene,
      new RenderGroup([quad(0, 0, 1, 1, 0)]),
      matrix4Translation(5, 0, 0),
      null,
    );
    void inst;
    const draws = mainDraws(frame(s));
    const data = slotData(s.device);
    const z = (d: DrawRecord) => +data[slotOf(d) / 4 + 14].toFixed(4);
    const plane = (d: DrawRecord) => [
      +data[slotOf(d) / 4 + 16].toFixed(4),
      data[slotOf(d) / 4 + 17],
    ];
    // static (3 objects), then plan (1), then the instance, then the overlays dynamic (empty) and selection
    expect(draws.map((d) => d.pipeline)).toEqual([
      'shaded:back',
      'shaded:back',
      'line',
      'shaded:back',
      'shaded:back',
    ]);
    expect(z(draws[0])).toBe(0);
    expect(z(draws[1])).toBe(0.13);
    expect(z(draws[2])).toBe(0.13);
    expect(plane(draws[3])).toEqual([0.24, 1]);
    expect(z(draws[4])).toBe(0.44);
  });

  it('makes depth follow the paint planes alone, so that neighbouring planes stay apart zoomed far out', async () => {
    const s = await plan();
    s.r.setScale(1 / 4096);
    for (let i = 0; i < 3; i++)
      addToLayer(
        s.r.scene,
        'static',
        new RenderGroup([quad(1e5 * i, 0, 1e5 * i + 1e4, 1e4, 50 * i)]),
      );
    frame(s);
    const m = uploaded(s.device, 'scene uniforms').subarray(0, 16);
    // the depth row (the third row; column major) as the vertex stage applies it, in 32-bit floats
    const f = Math.fround;
    const depth = (x: number, y: number, z: number): number =>
      f(f(f(f(m[2] * x) + f(m[6] * y)) + f(m[10] * z)) + m[14]);
    const planes = [0, 1, 2].map((p) => depth(2e5, 1e4, f(p * PAINT_STEP)));
    expect(planes[0]).toBeGreaterThan(0);
    expect(planes[1]).toBeGreaterThan(planes[0]);
    expect(planes[2]).toBeGreaterThan(planes[1]);
    // the instances' plane and the overlays' above them still fit
    expect(depth(0, 0, 3 * PAINT_STEP + 0.1)).toBeLessThan(1);
    expect([m[2], m[6]]).toEqual([0, 0]);
    // x and y still map as the view does
    const plain = columnMajor(reversedDepth(s.r.matrix));
    expect(Array.from(m).filter((_, i) => i % 4 !== 2)).toEqual(
      Array.from(plain).filter((_, i) => i % 4 !== 2),
    );
  });

  it('merges the objects around a water body and draws the body alone on its own paint plane', async () => {
    const s = await plan();
    const water = quad(0, 0, 4, 4, 3);
    water.program = 'water';
    for (const m of [quad(0, 0, 1, 1, 0), water, quad(2, 2, 3, 3, 0)])
      addToLayer(s.r.scene, 'static', new RenderGroup([m]));
    const draws = mainDraws(frame(s));
    expect(draws.map((d) => [d.pipeline, d.indexCount])).toEqual([
      ['shaded:back', 12],
      ['water:back', 6],
    ]);
    const data = slotData(s.device);
    const o = slotOf(draws[1]) / 4;
    expect([+data[o + 16].toFixed(4), data[o + 17]]).toEqual([0.01, 1]);
    // the water body is never instanced while a paint plane is in force
    expect(draws[1].vertexBuffers.get(6)!.buffer.label).toBe('identity instance');
  });

  it('draws a layer of many objects with one triangle and one line call; switching painter order rebuilds the batches', async () => {
    const s = await plan();
    for (let i = 0; i < 500; i++)
      addToLayer(s.r.scene, 'static', new RenderGroup([quad(i, 0, i + 1, 1, 0), segment(i, 2)]));
    const count = () => mainDraws(frame(s)).map((d) => d.pipeline);
    expect(count()).toEqual(['shaded:back', 'line']);
    const batch = s.r.layerBatches.get('static');
    s.r.setPainterOrder(false);
    expect(count().length).toBe(1 + 500);
    expect(batch!.triangles).toBeNull();
    s.r.setPainterOrder(true);
    expect(count()).toEqual(['shaded:back', 'line']);
  });

  it('culls merged chunks by the view rectangle and single objects by their bounds', async () => {
    const s = await plan();
    s.r.setViewRectCulling(true);
    s.r.setScale(1);
    // 3,000 quads of 6 indices: chunks of 1,366 quads; the view (64 x 64 around 0) meets only the first
    for (let i = 0; i < 3000; i++)
      addToLayer(s.r.scene, 'static', new RenderGroup([quad(10 * i, 0, 10 * i + 1, 1, 0)]));
    const far = quad(5000, 0, 5001, 1, 0, new Color(1, 1, 1, 0.5));
    far.transparent = true;
    addToLayer(s.r.scene, 'static', new RenderGroup([far]));
    const draws = mainDraws(frame(s));
    expect(draws.map((d) => [d.firstIndex, d.indexCount])).toEqual([[0, 8196]]);
  });
});

describe('plan-view frames drawn in part', () => {
  /** The plan view at 1 pixel per unit on the 64 x 64 canvas, centred on the origin. */
  async function plan(): Promise<Setup> {
    const s = await ready();
    s.r.setOrthographic(true);
    s.r.setPainterOrder(true);
    s.r.setViewRectCulling(true);
    s.r.setScale(1);
    s.r.setClearColor(new Color(0.2, 0.4, 0.6, 1));
    return s;
  }
  const swapTextures = (s: Setup): number =>
    s.device.textures.filter((t) => t.label === 'swap chain').length;
  const loadOf = (p: MockPass): GPULoadOp =>
    (p.descriptor.colorAttachments as GPURenderPassColorAttachment[])[0].loadOp;

  it('leaves an unchanged frame to the canvas, and draws the whole of one whose view, colours or mode changed', async () => {
    const s = await plan();
    for (let i = 0; i < 3; i++)
      addToLayer(s.r.scene, 'static', new RenderGroup([quad(5 * i, 0, 5 * i + 1, 1, 0)]));
    const first = frame(s);
    expect(first.map(loadOf)).toEqual(['clear']);
    const submits = s.device.submits.length;
    const textures = swapTextures(s);
    // nothing changed: no pass, no submission, the canvas's texture not even asked for
    expect(frame(s)).toEqual([]);
    expect(s.device.submits.length).toBe(submits);
    expect(swapTextures(s)).toBe(textures);
    const moved = new Pose(new Vec3(0.5, 0, 150), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
    const changes: [string, () => void, Pose][] = [
      ['the view', () => {}, moved],
      ['the clear colour', () => s.r.setClearColor(new Color(1, 1, 1, 1)), moved],
      ['the lights', () => s.r.setToneMapping({ operator: 'clip', exposure: 2 }), moved],
      ['everything rebuilt', () => s.r.rebuildAll(), moved],
      ['the frame forgotten', () => s.r.forgetFrame(), moved],
      ['textures changed', () => s.r.uploadTextures(), moved],
    ];
    for (const [name, change, pose] of changes) {
      change();
      const passes = frame(s, pose);
      expect([name, passes.map(loadOf), mainDraws(passes).length]).toEqual([name, ['clear'], 1]);
      expect([name, frame(s, pose)]).toEqual([name, []]);
    }
    // the 3D view is left to the canvas alike, but never drawn in part
    s.r.setOrthographic(false);
    s.r.setPainterOrder(false);
    const side = new Pose(new Vec3(0, -40, 30), new Vec3(0, -0.8, 0.6), new Vec3(0, 0, 1));
    expect(frame(s, side).map(loadOf)).toEqual(['clear']);
    expect(frame(s, side)).toEqual([]);
    const copy = addInstance(
      s.r.scene,
      new RenderGroup([quad(0, 0, 1, 1, 0)]),
      matrix4Translation(0, 0, 0),
      null,
    );
    expect(frame(s, side).map(loadOf)).toEqual(['clear']);
    copy.setTransform(matrix4Translation(1, 0, 0));
    expect(frame(s, side).map(loadOf)).toEqual(['clear']);
    expect(frame(s, side)).toEqual([]);
  });

  it('draws again only the part of the canvas a moved copy left and reached, and only what lies there', async () => {
    const s = await plan();
    // 3,000 small quads from x = -30 to 30: chunks of 1,366 quads, a third of the width each
    for (let i = 0; i < 3000; i++) {
      const x = -30 + 0.02 * i;
      addToLayer(s.r.scene, 'static', new RenderGroup([quad(x, -20, x + 0.01, 20, 0)]));
    }
    // a loose quad far right of the copy's path
    s.r.scene.addLayer('plan');
    addToLayer(s.r.scene, 'plan', new RenderGroup([quad(20, 20, 21, 21, 0)]));
    const node = new RenderGroup([quad(0, 0, 1, 1, 0)]);
    const inst = addInstance(s.r.scene, node, matrix4Translation(-25.5, 0.5, 0), null);
    const whole = mainDraws(frame(s));
    expect(whole.map((d) => d.pipeline)).toEqual(['shaded:back', 'shaded:back', 'shaded:back']);
    // the pipeline that clears a part is made when a part is first asked for
    inst.setTransform(matrix4Translation(-23.5, 0.5, 0));
    expect(frame(s).map(loadOf)).toEqual(['clear']);
    await variantsSettled(s.r.pipelines);
    await new Promise((ok) => setTimeout(ok, 0));
    // drawn whole with the specialised pipelines made meanwhile
    expect(frame(s).map(loadOf)).toEqual(['clear']);
    inst.setTransform(matrix4Translation(-20.5, 0.5, 0));
    const passes = frame(s);
    expect(passes.map(loadOf)).toEqual(['load']);
    const pass = passes[0];
    // x 8.5 .. 12.5 (where it was and is) and y 32.5 .. 33.5 in pixels from the
    // bottom, 3 pixels around, as rows from the top
    expect(pass.commands.find((c) => c.op === 'setScissorRect')).toEqual({
      op: 'setScissorRect',
      x: 5,
      y: 27,
      width: 11,
      height: 8,
    });
    expect(pass.commands.find((c) => c.op === 'setBlendConstant')).toEqual({
      op: 'setBlendConstant',
      color: { r: 0.2, g: 0.4, b: 0.6, a: 1 },
    });
    const draws = drawsOf(pass);
    // the clearing triangle, the first chunk only, the copy; neither the other chunks nor the loose quad
    const family = (d: DrawRecord): string => d.pipeline.split(' [')[0];
    expect(draws.map((d) => [family(d), d.indexed, d.firstIndex, d.indexCount])).toEqual([
      ['clear part', false, 0, 3],
      ['shaded:back', true, 0, 8196],
      ['shaded:back', true, 0, 6],
    ]);
    expect(frame(s)).toEqual([]);
  });

  it('draws a frame with a texture still loading again whole, until it is drawn with the texture', async () => {
    const s = await plan();
    const loaded = new Set<string>();
    s.r.setTextureStore(storeWith(loaded));
    addToLayer(s.r.scene, 'static', new RenderGroup([texturedQuad(0, 'stone')]));
    expect(mainDraws(frame(s)).map(textureOf)).toEqual([null]);
    expect(mainDraws(frame(s)).map(textureOf)).toEqual([null]);
    loaded.add('stone');
    await variantsSettled(s.r.pipelines);
    expect(mainDraws(frame(s)).map(textureOf)).toEqual(['tex stone']);
    expect(frame(s)).toEqual([]);
  });
});

describe('device loss', () => {
  it('redraws the frame on a new device after a loss and shows both notices', async () => {
    const s = await ready();
    addToLayer(s.r.scene, 'static', new RenderGroup([quad(0, 0, 1, 1, 0)]));
    frame(s);
    let restored!: () => void;
    const done = new Promise<void>((ok) => (restored = ok));
    s.r.onContextRestored = () => restored();
    s.device.lose('unknown', 'gpu reset');
    await done;
    expect(texts(error)).toContain('[WebGPU] device lost');
    expect(s.toasts).toEqual([
      'error (sticky): The 3D view lost its graphics context',
      'toast: The 3D view is restored',
    ]);
    const fresh = s.gpu.device;
    expect(fresh).not.toBe(s.device);
    expect(s.r.lost).toBe(false);
    expect(mainDraws(fresh.passes).map((d) => d.pipeline)).toEqual(['shaded:back']);
  });

  it('starts no second recovery for a loss during one, and destroying the renderer reports no loss', async () => {
    const s = await ready();
    let open!: () => void;
    s.gpu.gate = new Promise<void>((ok) => (open = ok));
    s.device.lose();
    await Promise.resolve();
    await Promise.resolve();
    expect(s.r.recovering).toBe(true);
    const during = s.r.recovering;
    s.device.lose();
    open();
    await vi.waitFor(() => expect(s.r.recovering).toBe(false));
    expect(during).toBe(true);
    expect(s.gpu.devices.length).toBe(2);
    expect(texts(error).filter((t) => t === '[WebGPU] device lost').length).toBe(1);
    error.mockClear();
    const last = s.gpu.device;
    s.r.destroy();
    await last.lost;
    await Promise.resolve();
    expect(last.destroyed).toBe(true);
    expect(texts(error)).toEqual([]);
    expect(texts(console.log as unknown as ReturnType<typeof vi.spyOn>)).toContain(
      'Freeing WebGPU resources',
    );
  });
});

describe('specialised pipelines', () => {
  /** Two instances of one node, one of another, and a layer object: an instanced, a single and a merged draw. */
  async function threeDraws(options: MockDeviceOptions = {}): Promise<Setup> {
    const s = await ready(options);
    // nothing beyond the sun, and no tone mapping
    s.r.setCapabilities({ cubeMap: false });
    s.r.setToneMapping({ operator: 'clip', exposure: 1 });
    const node = new RenderGroup([quad(0, 0, 1, 1, 0)]);
    for (const x of [0, 3]) addInstance(s.r.scene, node, matrix4Translation(x, 0, 0), null);
    const lone = new RenderGroup([quad(0, 0, 2, 2, 0)]);
    addInstance(s.r.scene, lone, matrix4Translation(0, 3, 0), null);
    addToLayer(s.r.scene, 'static', new RenderGroup([quad(5, 5, 6, 6, 0)]));
    return s;
  }
  const described = (draws: DrawRecord[]) =>
    draws.map((d) => [d.pipeline, d.instanceCount, d.vertexBuffers.get(6)?.buffer.label ?? null]);

  it('draws with the general pipelines until the variants are made, then single and merged draws without the instance matrix', async () => {
    const s = await threeDraws();
    expect(described(mainDraws(frame(s)))).toEqual([
      ['shaded:back', 1, 'identity instance'],
      ['shaded:back', 2, 'instance matrices'],
      ['shaded:back', 1, 'identity instance'],
    ]);
    await variantsSettled(s.r.pipelines);
    const before = s.device.passes.length;
    s.r.render(TOP);
    const passes = s.device.passesSince(before);
    // the merged layer stands in the world as stored; the lone copy has its slot's matrix
    // (the map of bound buffers keeps the instance buffer from the draw before)
    expect(described(mainDraws(passes))).toEqual([
      ['shaded:back [world]', 1, null],
      ['shaded:back [instanced]', 2, 'instance matrices'],
      ['shaded:back [plain]', 1, 'instance matrices'],
    ]);
    const slot6AfterPlain = passes[passes.length - 1].commands
      .slice(
        passes[passes.length - 1].commands.findIndex(
          (c) => c.op === 'setPipeline' && c.pipeline.label === 'shaded:back [plain]',
        ),
      )
      .filter((c) => c.op === 'setVertexBuffer' && c.slot === 6);
    expect(slot6AfterPlain).toEqual([]);
    const world = s.device.pipelines.find((p) => p.label === 'shaded:back [world]')!.descriptor;
    expect(world.vertex.entryPoint).toBe('vs_world');
    const plain = s.device.pipelines.find((p) => p.label === 'shaded:back [plain]')!.descriptor;
    expect(plain.vertex.entryPoint).toBe('vs_plain');
    expect(plain.vertex.buffers).toHaveLength(6);
    // every capability the fragment stage branches on is fixed, here all off
    expect(plain.fragment!.constants).toEqual({
      capSunShadow: 0,
      capShadowFade: 0,
      capPointLight: 0,
      capPointShadow: 0,
      capSpotLights: 0,
      capSpotShadow: 0,
      capEnvironment: 0,
      capFog: 0,
      capToneMap: 0,
    });
    expect(plain.vertex.constants).toEqual({ capSunShadow: 0 });
    // made once: a later frame asks for nothing new
    const made = s.device.pipelineOrder.length;
    frame(s);
    await variantsSettled(s.r.pipelines);
    expect(s.device.pipelineOrder.length).toBe(made);
  });

  it('a change of what the frame uses asks for the variants of the new set, the old ones kept', async () => {
    const s = await threeDraws();
    frame(s);
    await variantsSettled(s.r.pipelines);
    s.r.setToneMapping({ operator: 'reinhard', exposure: 1 });
    expect(mainDraws(frame(s)).map((d) => d.pipeline)).toEqual([
      'shaded:back',
      'shaded:back',
      'shaded:back',
    ]);
    await variantsSettled(s.r.pipelines);
    expect(mainDraws(frame(s)).map((d) => d.pipeline)).toEqual([
      'shaded:back [world toneMap2]',
      'shaded:back [instanced toneMap2]',
      'shaded:back [plain toneMap2]',
    ]);
    s.r.setToneMapping({ operator: 'clip', exposure: 1 });
    expect(mainDraws(frame(s)).map((d) => d.pipeline)).toEqual([
      'shaded:back [world]',
      'shaded:back [instanced]',
      'shaded:back [plain]',
    ]);
  });

  it('keeps drawing with the general pipeline where a variant is refused, reporting it once', async () => {
    const s = await threeDraws({ failPipeline: (label) => label === 'shaded:back [world]' });
    frame(s);
    await variantsSettled(s.r.pipelines);
    frame(s);
    await variantsSettled(s.r.pipelines);
    // the canvas shows this frame already
    s.r.forgetFrame();
    expect(described(mainDraws(frame(s)))).toEqual([
      ['shaded:back', 1, 'identity instance'],
      ['shaded:back [instanced]', 2, 'instance matrices'],
      ['shaded:back [plain]', 1, 'instance matrices'],
    ]);
    expect(texts(error).filter((t) => t.includes('[world]'))).toEqual([
      '[WebGPU] Failed to create shaded:back [world] pipeline:',
    ]);
  });

  it('reads the capabilities in force as the programs compare the scene uniforms', () => {
    const base = {
      shadowEnabled: 0,
      shadowFadeStart: 0,
      shadowFadeEnd: 0,
      pointLightColor: [1, 1, 1, 0],
      pointShadowEnabled: 0,
      spotLightCount: 0,
      spotShadowEnabled: 0,
      envIntensity: 0,
      fogStart: 0,
      fogEnd: 0,
      toneMapping: [1, 0, 0, 0],
    };
    const cases: [Record<string, number | number[]>, Partial<SurfaceCaps>][] = [
      [{}, {}],
      [
        { shadowEnabled: 1, shadowFadeStart: 70, shadowFadeEnd: 100 },
        { sunShadow: true, shadowFade: true },
      ],
      // equal ends are no range, as the shaders read them
      [{ fogStart: 50, fogEnd: 50, shadowFadeStart: 9, shadowFadeEnd: 9 }, {}],
      [{ fogStart: 10, fogEnd: 50 }, { fog: true }],
      [
        { pointLightColor: [1, 1, 1, 0.2], pointShadowEnabled: 1 },
        { pointLight: true, pointShadow: true },
      ],
      [
        { spotLightCount: 2, spotShadowEnabled: 1 },
        { spotLights: true, spotShadow: true },
      ],
      [{ envIntensity: 0.5 }, { environment: true }],
      [{ toneMapping: [1, 1, 0, 0] }, { toneMap: 1 }],
      [{ toneMapping: [1, 2, 0, 0] }, { toneMap: 2 }],
    ];
    for (const [values, on] of cases)
      expect(surfaceCapsOf(packBlock(SCENE_UNIFORMS, { ...base, ...values }))).toEqual({
        ...NO_SURFACE_CAPS,
        ...on,
      });
  });
});
