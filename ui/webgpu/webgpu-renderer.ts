// The renderer on WebGPU: device and canvas context, GPU copies of render
// meshes, one dynamically offset uniform slot per drawn object, an instance
// buffer for runs of repeated meshes, per-layer merged buffers, shadow maps,
// the environment cube and the backdrop; one frame is recorded and submitted
// at once. A lost device is replaced and the last frame drawn again.

import { Box3 } from '../geometry/box';
import { srgbToLinear, type Color } from '../geometry/color';
import { matrix4Identity, matrix4Translation, type Matrix4 } from '../geometry/matrix';
import type { Pose } from '../geometry/pose';
import type { GpuRendererLike } from '../mesh/texture-store';
import { programBlend } from '../mesh/material';
import {
  buildEnvironmentCube,
  defaultAmbientLight,
  defaultDirectionalLight,
  directionalLightOf,
  environmentIntensity,
  environmentProfile,
  linearRgba,
  packSpotLights,
  pointLightOf,
  spotLightsOf,
  toneMappingCode,
  type DirectionalLight,
  type PointLight,
  type SpotLight,
} from '../scene/lights';
import type { PixelRect } from '../scene/frame-damage';
import { frameKey, splitOverlays, type PartPolicy } from '../scene/render-list';
import type { RenderMesh } from '../scene/render-mesh';
import {
  Renderer,
  backdropMatrix,
  frameShadowLights,
  instancesByLayer,
  resolveCapabilities,
  shadingEye,
  shadowCameraOf,
  shadowFadeRange,
  viewDepth,
  type CapabilityRequest,
  type FrameShadows,
  type RenderBackend,
  type RenderCanvas,
  type RendererTextureStore,
} from '../scene/renderer';
import { layerDrawn, visibleLayers, type Scene, type SceneLayer } from '../scene/scene';
import { Instance, type SceneObject } from '../scene/scene-object';
import {
  consoleToasts,
  showContextLost,
  showContextRestored,
  type RendererToasts,
} from '../scene/webgl-toasts';
import {
  BUFFER_UNIFORM,
  BUFFER_VERTEX,
  BUFFER_COPY_DST,
  TEXTURE_BINDING,
  TEXTURE_COPY_DST,
  TEXTURE_RENDER_ATTACHMENT,
  bufferFromData,
  engineGpu,
  initWebGpu,
  slotStride,
  uniformAlignment,
  uniformBuffer,
  type GpuCanvas,
  type GpuEntry,
} from './device';
import {
  GpuMeshCache,
  completeGpuMesh,
  drawable,
  firstTextureId,
  textureRunsOf,
  type GpuMesh,
  type ProgramUniforms,
} from './gpu-mesh';
import {
  LAYER_GAP_STEPS,
  PAINT_STEP,
  buildLayerBatchData,
  boxOutsideFrustum,
  chunkRuns,
  releaseLayerBatch,
  uploadLayerBatch,
  type BatchMode,
  type DrawChunk,
  type GpuTriangles,
  type LayerBatch,
} from './layer-batch';
import {
  BACKDROP_LAYER,
  BACKDROP_UNIFORMS,
  BILLBOARD_PARAMS,
  INSTANCE_SLOT_LINE,
  INSTANCE_SLOT_SURFACE,
  SCENE_UNIFORMS,
  SCENE_UNIFORM_FLOATS,
  WATER_PARAMS,
  WOOD_PARAMS,
  columnMajor,
  packBlock,
  paintOrderDepth,
  reversedDepth,
  shadowDepth,
  writeField,
} from './layouts';
import {
  DEPTH_FORMAT,
  MSAA_SAMPLES,
  createBindGroupLayouts,
  createPipelines,
  createShadowPipelines,
  emptyPipelineTable,
  NO_SURFACE_CAPS,
  readyVariant,
  surfaceCapsOf,
  surfacePipeline,
  type BindGroupLayouts,
  type CullVariant,
  type PipelineContext,
  type PipelineTable,
  type SurfaceCaps,
  type SurfacePipelineName,
  type VariantFamily,
  type VertexStage,
} from './pipelines';
import { billboardParams, waterParams, woodParams } from './program-params';
import { isWebGpuTextureStore } from './textures';

/**
 * Fills the scissored part of the colour target with the blend constant (the
 * clear colour): a pass can only clear its whole target, and a frame drawn in
 * part keeps the rest.
 */
const CLEAR_RECT_WGSL = /* wgsl */ `
@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let p = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
  return vec4<f32>(p[i], 0.0, 1.0);
}

@fragment
fn fs_main() -> @location(0) vec4<f32> {
  return vec4<f32>(1.0);
}
`;

/** Object uniform slots made at start. */
export const INITIAL_OBJECT_SLOTS = 16384;
/** Instance matrices made at start. */
export const INITIAL_INSTANCE_CAPACITY = 4096;
/** Textured backdrop layer slots made at start. */
export const BACKDROP_LAYER_SLOTS = 4;

const IDENTITY32: Readonly<Float32Array> = columnMajor(matrix4Identity());

export interface ShadowMap {
  width: number;
  height: number;
  texture: GPUTexture | null;
  view: GPUTextureView | null;
  projection: Matrix4 | null;
  pose: Pose | null;
}
function shadowMap(size: number): ShadowMap {
  return { width: size, height: size, texture: null, view: null, projection: null, pose: null };
}

/** The copies of one shared node's meshes and the slot version they were made from. */
interface NodeCopies {
  version: number;
  meshes: RenderMesh[];
  copies: GpuMesh[];
}

interface DrawEntry {
  object: SceneObject;
  mesh: RenderMesh;
  copy: GpuMesh | null;
  fogLines: boolean;
  depth: number;
}

/** One draw of merged triangles: a range and the texture it is drawn with, none for plain shading. */
interface MergedDraw {
  texture: GPUBindGroup | null;
  first: number;
  count: number;
}

/** Appends a range, joining it to the last one when that is drawn alike and ends where it starts. */
function addMergedDraw(
  draws: MergedDraw[],
  texture: GPUBindGroup | null,
  [first, count]: readonly [number, number],
): void {
  const last = draws[draws.length - 1];
  if (last && last.texture === texture && last.first + last.count === first) last.count += count;
  else draws.push({ texture, first, count });
}

/** The paint planes of a frame: the base of each drawn layer, the instances' plane, and the top. */
interface PaintLayout {
  bases: Map<string, number>;
  instances: number;
  top: number;
}

/** Whether two arrays hold the same values. */
function sameFloats(a: Float32Array, b: Float32Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

interface DefaultBuffers {
  col: GPUBuffer;
  nrm: GPUBuffer;
  met: GPUBuffer;
  rou: GPUBuffer;
  emi: GPUBuffer;
  uvs: GPUBuffer;
  identity: GPUBuffer;
}

type Pass = GPURenderPassEncoder;
type ProgramKind = 'water' | 'wood' | 'billboard';

export interface WebGPURendererOptions {
  toasts?: RendererToasts;
  /** The engine's WebGPU entry point; the navigator's by default. */
  gpu?: () => GpuEntry | undefined;
}

function matrixOf(object: SceneObject): Readonly<Float32Array> {
  return object instanceof Instance ? object.transform32 : IDENTITY32;
}

function canvasGone(canvas: RenderCanvas | null): boolean {
  return !canvas || (canvas as GpuCanvas).isConnected === false;
}

export class WebGPURenderer extends Renderer implements GpuRendererLike, RenderBackend {
  device: GPUDevice | null = null;
  context: GPUCanvasContext | null = null;
  format: GPUTextureFormat | null = null;
  /** Frames are skipped while the device is lost. */
  lost = false;
  recovering = false;
  toasts: RendererToasts;
  private readonly gpuEntry: () => GpuEntry | undefined;
  /** Raised by every set-up and by destroy, so that an overtaken set-up gives up. */
  private setupGeneration = 0;

  pipelines: PipelineTable = emptyPipelineTable();
  /** What the scene uniforms of the frame being drawn put in force. */
  private caps: SurfaceCaps = NO_SURFACE_CAPS;
  layouts: BindGroupLayouts | null = null;
  sceneGroup: GPUBindGroup | null = null;
  private sceneBuffer: GPUBuffer | null = null;
  private readonly sceneStaging = new Float32Array(SCENE_UNIFORM_FLOATS);

  slotStride = 256;
  objectCapacity = INITIAL_OBJECT_SLOTS;
  private objectBuffer: GPUBuffer | null = null;
  private objectStaging = new Float32Array(0);
  /** The slots whose staging data differs from the GPU buffer's, as [from, to). */
  private slotsDirty: [number, number] = [Infinity, 0];
  nextSlot = 0;
  slotPeak = 0;
  private slotOverflowReported = false;

  instanceCapacity = INITIAL_INSTANCE_CAPACITY;
  private instanceBuffer: GPUBuffer | null = null;
  private instanceStaging = new Float32Array(0);
  /** The matrices whose staging data differs from the GPU buffer's, as [from, to). */
  private instancesDirty: [number, number] = [Infinity, 0];
  instancesUsed = 0;
  instancePeak = 0;
  private instanceFullReported = false;

  directionalMap: ShadowMap;
  coneMap: ShadowMap;
  private shadowLightBuffers: (GPUBuffer | null)[] = [null, null];
  private shadowGroups: (GPUBindGroup | null)[] = [null, null];
  private comparisonSampler: GPUSampler | null = null;
  envCube: GPUTexture | null = null;
  private envCubeView: GPUTextureView | null = null;
  private envSampler: GPUSampler | null = null;
  private fallbackDepth: GPUTexture | null = null;
  private fallbackDepthView: GPUTextureView | null = null;
  private fallbackCube: GPUTexture | null = null;
  private fallbackCubeView: GPUTextureView | null = null;
  private defaults: DefaultBuffers | null = null;

  private backdropBuffer: GPUBuffer | null = null;
  private backdropGroup: GPUBindGroup | null = null;
  private backdropLayerBuffer: GPUBuffer | null = null;
  private backdropLayerGroup: GPUBindGroup | null = null;
  backdropLayerSlots = BACKDROP_LAYER_SLOTS;
  backdropLayerStride = 256;

  private colorTarget: GPUTexture | null = null;
  private depthTarget: GPUTexture | null = null;
  private colorTargetView: GPUTextureView | null = null;
  private depthTargetView: GPUTextureView | null = null;
  private targetSize = { width: 0, height: 0, samples: 0 };

  meshCache = new GpuMeshCache();
  private nodeCopies: (NodeCopies | undefined)[] = [];
  layerBatches = new Map<string, LayerBatch>();

  // the bound state of the pass being recorded
  private boundPipeline: GPURenderPipeline | null = null;
  private boundIndex: GPUBuffer | null = null;
  private boundMesh: unknown = null;
  private boundLayout = -1;

  // the frame being recorded
  fogLines = false;
  paintPlane: number | null = null;
  private directionalMVP: Float32Array = IDENTITY32.slice();
  private pointMVP: Float32Array = IDENTITY32.slice();
  private spotMVP: Float32Array = IDENTITY32.slice();
  private readonly reportedPrograms = new Set<ProgramKind>();
  private paintLayout: PaintLayout | null = null;
  /** What each small uniform buffer was last given, so that unchanged content is not uploaded again. */
  private written = new WeakMap<GPUBuffer, Float32Array>();

  /** The scene block after its view-projection as the last frame key saw it, and how often it changed. */
  private readonly keyedUniforms = new Float32Array(SCENE_UNIFORM_FLOATS - 16);
  private uniformsChanged = 0;
  /** The spot lights' rows of the scene block, packed anew each frame. */
  private readonly spotRows = [new Float32Array(32), new Float32Array(32), new Float32Array(32)];
  /** The frame drew something that will look otherwise later (a texture still loading, a clock-driven program). */
  private unsettled = false;
  /** Whether the frame being drawn has new targets, which hold no earlier frame to keep. */
  private freshTargets = false;
  /** The command encoder of the frame being drawn, once it has work. */
  private commands: GPUCommandEncoder | null = null;
  /** The pipeline that clears the part of the target a frame draws again; made when first needed. */
  private clearRect: GPURenderPipeline | 'pending' | 'failed' | null = null;

  constructor(options: WebGPURendererOptions = {}) {
    super();
    this.toasts = options.toasts ?? consoleToasts;
    this.gpuEntry = options.gpu ?? engineGpu;
    this.directionalMap = shadowMap(this.directionalShadowSize());
    this.coneMap = shadowMap(this.coneShadowSize());
  }

  override name(): string {
    return 'WebGPURenderer';
  }

  // ---- set-up ----

  override async initialize(canvas: RenderCanvas): Promise<boolean> {
    this.canvas = canvas;
    const generation = ++this.setupGeneration;
    try {
      const setup = await initWebGpu(canvas as unknown as GpuCanvas, this.gpuEntry());
      if (generation !== this.setupGeneration) {
        setup?.device.destroy();
        return false;
      }
      if (!setup) {
        console.warn('[WebGPU] initialize aborted because initWebGpu returned null');
        return false;
      }
      const { device, context, format } = setup;
      this.device = device;
      this.context = context;
      this.format = format;
      this.detectBackendCapabilities();

      this.sceneBuffer = uniformBuffer(device, SCENE_UNIFORMS.size, 'scene uniforms');
      this.slotStride = slotStride(device);
      this.makeObjectBuffer(INITIAL_OBJECT_SLOTS);

      this.fallbackDepth = device.createTexture({
        label: 'no shadow map',
        size: [1, 1],
        format: DEPTH_FORMAT,
        usage: TEXTURE_BINDING | TEXTURE_RENDER_ATTACHMENT,
      });
      this.fallbackDepthView = this.fallbackDepth.createView();
      this.fallbackCube = device.createTexture({
        label: 'no environment',
        size: [1, 1, 6],
        format: 'rgba8unorm',
        usage: TEXTURE_BINDING | TEXTURE_COPY_DST,
      });
      this.fallbackCubeView = this.fallbackCube.createView({ dimension: 'cube' });
      this.comparisonSampler = device.createSampler({
        compare: 'less',
        magFilter: 'linear',
        minFilter: 'linear',
      });
      this.envSampler = device.createSampler({
        magFilter: 'linear',
        minFilter: 'linear',
        mipmapFilter: 'linear',
      });
      this.layouts = createBindGroupLayouts(device, this.slotStride);
      this.rebuildSceneGroup();

      if (this.capabilities.cubeMap) this.buildEnvironmentCubeTexture();

      const one = (data: number[], label: string): GPUBuffer =>
        bufferFromData(device, new Float32Array(data), BUFFER_VERTEX, label);
      this.defaults = {
        col: one([1, 1, 1, 1], 'default colour'),
        nrm: one([0, 0, 1], 'default normal'),
        met: one([0.5], 'default metalness'),
        rou: one([0.5], 'default roughness'),
        emi: one([0], 'default emission'),
        uvs: one([0, 0], 'default uv'),
        identity: bufferFromData(device, IDENTITY32, BUFFER_VERTEX, 'identity instance'),
      };
      this.makeInstanceBuffer(INITIAL_INSTANCE_CAPACITY);

      const ctx = this.pipelineContext(device);
      const table = emptyPipelineTable();
      this.pipelines = table;
      await createPipelines(ctx, table, {
        backdrop: () => this.makeBackdropResources(),
        texturedBackdrop: () => this.makeBackdropLayerResources(BACKDROP_LAYER_SLOTS),
      });
      if (!ctx.current()) return false;
      await this.ensureShadowPipelines();
      if (!ctx.current()) return false;
      if (!surfacePipeline(table, 'shaded', this.culling) || !table.line) {
        console.error('[WebGPU] core pipeline creation failed, reporting initialization failure');
        return false;
      }
      this.ensureTargets();
      this.watchDevice(device);
      return true;
    } catch (e) {
      console.error('[WebGPU] initialize failed with exception', e);
      return false;
    }
  }

  private pipelineContext(device: GPUDevice): PipelineContext {
    const generation = this.setupGeneration;
    return {
      device,
      format: this.format!,
      layouts: this.layouts!,
      current: () => this.device === device && this.setupGeneration === generation,
    };
  }

  detectBackendCapabilities(): void {
    this.abilities = {
      supported: {
        directionalLight: true,
        directionalShadow: true,
        pointLight: true,
        pointLightShadow: true,
        spotShadow: true,
        cubeMap: true,
        fog: true,
      },
      maxDynamicLights: 8,
    };
    this.capabilities = resolveCapabilities(this, {}).effective;
  }

  override setCapabilities(request: CapabilityRequest, force = false): void {
    const r = resolveCapabilities(this, request);
    const e = r.effective;
    const coneWanted = e.pointLightShadow || e.spotShadow;
    const shadowsWanted = e.directionalShadow || coneWanted;
    const P = this.pipelines;
    const device = this.device;
    const missing =
      !!device &&
      ((e.directionalShadow && !this.directionalMap.texture) ||
        (coneWanted && !this.coneMap.texture) ||
        (e.cubeMap && !this.envCube) ||
        (shadowsWanted && (!P.shadowDepth || !P.texturedShadowDepth)));
    if (!r.anyChanged && !force && !missing) return;
    if (!device) {
      this.capabilities = e;
      return;
    }
    const ch = r.changed;
    if (!force) {
      if (!e.directionalShadow && this.directionalMap.texture)
        this.dropShadowTexture(this.directionalMap);
      if (!coneWanted && this.coneMap.texture) this.dropShadowTexture(this.coneMap);
      if (ch.cubeMap && !e.cubeMap) this.dropEnvironmentCube();
    }
    if (e.directionalShadow && (ch.directionalShadow || force || !this.directionalMap.texture)) {
      const size = this.directionalShadowSize();
      this.directionalMap.width = this.directionalMap.height = size;
      this.createShadowBuffer(this.directionalMap);
    }
    if (coneWanted && (ch.pointLightShadow || ch.spotShadow || force || !this.coneMap.texture)) {
      const size = this.coneShadowSize();
      this.coneMap.width = this.coneMap.height = size;
      this.createShadowBuffer(this.coneMap);
    }
    if (e.cubeMap && (ch.cubeMap || force || !this.envCube)) this.buildEnvironmentCubeTexture();
    this.capabilities = e;
    if (ch.directionalShadow || ch.pointLightShadow || ch.spotShadow || ch.cubeMap)
      this.rebuildSceneGroup();
    if (shadowsWanted && (!P.shadowDepth || !P.texturedShadowDepth))
      void this.ensureShadowPipelines();
  }

  /** The shadow layout's light buffers and bind groups on first use, then the missing depth pipelines. */
  private async ensureShadowPipelines(): Promise<void> {
    const device = this.device;
    if (!device || !this.layouts) return;
    if (!this.shadowLightBuffers[0]) {
      this.shadowLightBuffers = [
        uniformBuffer(device, 64, 'cone light matrix'),
        uniformBuffer(device, 64, 'directional light matrix'),
      ];
      this.rebuildShadowGroups();
    }
    await createShadowPipelines(this.pipelineContext(device), this.pipelines);
  }

  // ---- shadow maps and environment ----

  createShadowBuffer(map: ShadowMap): void {
    const device = this.device;
    map.texture?.destroy();
    map.texture = null;
    map.view = null;
    if (!device) return;
    map.texture = device.createTexture({
      label: map === this.directionalMap ? 'directional shadow map' : 'cone shadow map',
      size: [map.width, map.height],
      format: DEPTH_FORMAT,
      usage: TEXTURE_RENDER_ATTACHMENT | TEXTURE_BINDING,
    });
    map.view = map.texture.createView();
    this.comparisonSampler ??= device.createSampler({
      compare: 'less',
      magFilter: 'linear',
      minFilter: 'linear',
    });
    this.rebuildSceneGroup();
  }

  private dropShadowTexture(map: ShadowMap): void {
    map.texture?.destroy();
    map.texture = null;
    map.view = null;
  }

  private shadowMapInUse(map: ShadowMap): boolean {
    const c = this.capabilities;
    return map === this.directionalMap ? c.directionalShadow : c.pointLightShadow || c.spotShadow;
  }

  resizeShadowBuffer(map: ShadowMap, size: number): void {
    if (map.width === size && map.height === size) return;
    map.width = map.height = size;
    this.dropShadowTexture(map);
    if (this.device && this.shadowMapInUse(map)) this.createShadowBuffer(map);
    else this.rebuildSceneGroup();
  }

  override applyDirectionalShadowSize(size: number): void {
    this.resizeShadowBuffer(this.directionalMap, size);
  }
  override applyConeShadowSize(size: number): void {
    this.resizeShadowBuffer(this.coneMap, size);
  }

  override setEnvironmentColors(sky: Color | null, ground: Color | null): void {
    super.setEnvironmentColors(sky, ground);
    if (this.device && this.capabilities.cubeMap) this.buildEnvironmentCubeTexture();
  }

  buildEnvironmentCubeTexture(): void {
    this.forgetFrame();
    const device = this.device;
    if (!device) return;
    console.info('initializing environment cube map (WebGPU)');
    const cube = buildEnvironmentCube(
      environmentProfile(this.environmentSky, this.environmentGround),
    );
    this.environmentAverageLuminance = cube.averageLuminance;
    this.envCube?.destroy();
    const texture = device.createTexture({
      label: 'environment cube',
      size: [cube.size, cube.size, 6],
      format: 'rgba8unorm',
      mipLevelCount: cube.levels.length,
      usage: TEXTURE_BINDING | TEXTURE_COPY_DST,
    });
    cube.levels.forEach((faces, mipLevel) => {
      const s = Math.max(1, cube.size >> mipLevel);
      faces.forEach((data, f) =>
        device.queue.writeTexture(
          { texture, mipLevel, origin: [0, 0, f] },
          data,
          { bytesPerRow: s * 4, rowsPerImage: s },
          [s, s, 1],
        ),
      );
    });
    this.envCube = texture;
    this.envCubeView = texture.createView({ dimension: 'cube' });
    this.envSampler ??= device.createSampler({
      magFilter: 'linear',
      minFilter: 'linear',
      mipmapFilter: 'linear',
    });
    this.rebuildSceneGroup();
  }

  private dropEnvironmentCube(): void {
    this.forgetFrame();
    this.envCube?.destroy();
    this.envCube = null;
    this.envCubeView = null;
  }

  // ---- bind groups and buffers ----

  private rebuildSceneGroup(): void {
    const device = this.device;
    const L = this.layouts;
    if (!device || !L || !this.sceneBuffer || !this.objectBuffer) return;
    if (!this.comparisonSampler || !this.envSampler) return;
    this.sceneGroup = device.createBindGroup({
      label: 'scene',
      layout: L.scene,
      entries: [
        { binding: 0, resource: { buffer: this.sceneBuffer } },
        { binding: 1, resource: this.directionalMap.view ?? this.fallbackDepthView! },
        { binding: 2, resource: this.comparisonSampler },
        { binding: 3, resource: this.envCubeView ?? this.fallbackCubeView! },
        { binding: 4, resource: this.envSampler },
        { binding: 5, resource: { buffer: this.objectBuffer, offset: 0, size: this.slotStride } },
        { binding: 6, resource: this.coneMap.view ?? this.fallbackDepthView! },
      ],
    });
  }

  private rebuildShadowGroups(): void {
    const device = this.device;
    const L = this.layouts;
    if (!device || !L || !this.objectBuffer) return;
    this.shadowGroups = this.shadowLightBuffers.map((light, i) =>
      light
        ? device.createBindGroup({
            label: i === 0 ? 'cone shadow' : 'directional shadow',
            layout: L.shadow,
            entries: [
              { binding: 0, resource: { buffer: light } },
              {
                binding: 1,
                resource: { buffer: this.objectBuffer!, offset: 0, size: this.slotStride },
              },
            ],
          })
        : null,
    );
  }

  private makeObjectBuffer(capacity: number): void {
    this.objectBuffer?.destroy();
    this.objectCapacity = capacity;
    this.objectBuffer = this.device!.createBuffer({
      label: 'object slots',
      size: capacity * this.slotStride,
      usage: BUFFER_UNIFORM | BUFFER_COPY_DST,
    });
    // a new buffer reads as zeros, as the new staging does
    this.objectStaging = new Float32Array((capacity * this.slotStride) / 4);
    this.slotsDirty = [Infinity, 0];
  }

  private makeInstanceBuffer(capacity: number): void {
    this.instanceBuffer?.destroy();
    this.instanceCapacity = capacity;
    this.instanceBuffer = this.device!.createBuffer({
      label: 'instance matrices',
      size: capacity * 64,
      usage: BUFFER_VERTEX | BUFFER_COPY_DST,
    });
    this.instanceStaging = new Float32Array(capacity * 16);
    this.instancesDirty = [Infinity, 0];
  }

  private makeBackdropResources(): void {
    const device = this.device!;
    this.backdropBuffer = uniformBuffer(device, BACKDROP_UNIFORMS.size, 'backdrop');
    this.backdropGroup = device.createBindGroup({
      label: 'backdrop',
      layout: this.layouts!.backdrop,
      entries: [{ binding: 0, resource: { buffer: this.backdropBuffer } }],
    });
  }

  private makeBackdropLayerResources(slots: number): void {
    const device = this.device!;
    this.backdropLayerStride = Math.max(256, uniformAlignment(device));
    this.backdropLayerSlots = slots;
    this.backdropLayerBuffer?.destroy();
    this.backdropLayerBuffer = device.createBuffer({
      label: 'backdrop layers',
      size: slots * this.backdropLayerStride,
      usage: BUFFER_UNIFORM | BUFFER_COPY_DST,
    });
    this.backdropLayerGroup = this.backdropBuffer
      ? device.createBindGroup({
          label: 'textured backdrop',
          layout: this.layouts!.texturedBackdrop,
          entries: [
            { binding: 0, resource: { buffer: this.backdropBuffer } },
            {
              binding: 1,
              resource: { buffer: this.backdropLayerBuffer, offset: 0, size: BACKDROP_LAYER.size },
            },
          ],
        })
      : null;
  }

  /** Brings the colour and depth targets to the canvas size; true when they were made anew. */
  private ensureTargets(): boolean {
    const device = this.device;
    if (!device || !this.format) return false;
    const width = Math.max(1, this.canvas?.width ?? 1);
    const height = Math.max(1, this.canvas?.height ?? 1);
    const t = this.targetSize;
    if (this.colorTarget && t.width === width && t.height === height && t.samples === MSAA_SAMPLES)
      return false;
    this.destroyTargets();
    this.colorTarget = device.createTexture({
      label: 'colour target',
      size: [width, height],
      sampleCount: MSAA_SAMPLES,
      format: this.format,
      usage: TEXTURE_RENDER_ATTACHMENT,
    });
    this.depthTarget = device.createTexture({
      label: 'depth target',
      size: [width, height],
      sampleCount: MSAA_SAMPLES,
      format: DEPTH_FORMAT,
      usage: TEXTURE_RENDER_ATTACHMENT,
    });
    this.colorTargetView = this.colorTarget.createView();
    this.depthTargetView = this.depthTarget.createView();
    this.targetSize = { width, height, samples: MSAA_SAMPLES };
    return true;
  }

  private destroyTargets(): void {
    this.colorTarget?.destroy();
    this.depthTarget?.destroy();
    this.colorTarget = this.depthTarget = null;
    this.colorTargetView = this.depthTargetView = null;
    this.targetSize = { width: 0, height: 0, samples: 0 };
  }

  // ---- object slots and instances ----

  /**
   * The byte offset of a new object slot holding the matrix and the paint
   * plane in force; slot 0 once the slots are used up (reported once per
   * frame unless quiet).
   */
  allocateSlot(matrix: Readonly<Float32Array>, paintPlane: number | null, quiet = false): number {
    const slot = this.nextSlot++;
    if (slot + 1 > this.slotPeak) this.slotPeak = slot + 1;
    if (slot >= this.objectCapacity) {
      // drawn out of place this once: the next frame draws it again with the grown buffer
      this.unsettled = true;
      if (!quiet && !this.slotOverflowReported) {
        this.slotOverflowReported = true;
        console.error(
          '[WebGPU] Object slot overflow (>' +
            this.objectCapacity +
            '); buffer will grow next frame.',
        );
      }
      return 0;
    }
    const o = (slot * this.slotStride) / 4;
    const s = this.objectStaging;
    const plane = Math.fround(paintPlane ?? 0);
    const on = paintPlane === null ? 0 : 1;
    let same = s[o + 16] === plane && s[o + 17] === on;
    for (let i = 0; same && i < 16; i++) same = s[o + i] === Math.fround(matrix[i]);
    if (!same) {
      s.set(matrix, o);
      s[o + 16] = plane;
      s[o + 17] = on;
      const d = this.slotsDirty;
      d[0] = Math.min(d[0], slot);
      d[1] = Math.max(d[1], slot + 1);
    }
    return slot * this.slotStride;
  }

  /** The byte offset of the run's matrices in the instance buffer, or none when they do not fit. */
  allocateInstances(objects: readonly SceneObject[]): number | null {
    if (!this.instanceBuffer) return null;
    const end = this.instancesUsed + objects.length;
    if (end > this.instancePeak) this.instancePeak = end;
    if (end > this.instanceCapacity) {
      if (!this.instanceFullReported) {
        this.instanceFullReported = true;
        console.warn(
          '[WebGPU] instance buffer full (>' + this.instanceCapacity + '); growing next frame.',
        );
      }
      return null;
    }
    const first = this.instancesUsed;
    const s = this.instanceStaging;
    const d = this.instancesDirty;
    objects.forEach((o, i) => {
      const m = matrixOf(o);
      const at = 16 * (first + i);
      let same = true;
      for (let k = 0; same && k < 16; k++) same = s[at + k] === Math.fround(m[k]);
      if (same) return;
      s.set(m, at);
      d[0] = Math.min(d[0], first + i);
      d[1] = Math.max(d[1], first + i + 1);
    });
    this.instancesUsed = end;
    return first * 64;
  }

  /**
   * Uploads the slots and instance matrices that changed since they were
   * last uploaded; a frame that repeats the last one uploads nothing.
   */
  private uploadChangedSlots(device: GPUDevice): void {
    const slots = this.slotsDirty;
    if (slots[1] > slots[0] && this.objectBuffer) {
      const f = this.slotStride / 4;
      device.queue.writeBuffer(
        this.objectBuffer,
        slots[0] * this.slotStride,
        this.objectStaging,
        slots[0] * f,
        (slots[1] - slots[0]) * f,
      );
    }
    this.slotsDirty = [Infinity, 0];
    const inst = this.instancesDirty;
    if (inst[1] > inst[0] && this.instanceBuffer)
      device.queue.writeBuffer(
        this.instanceBuffer,
        inst[0] * 64,
        this.instanceStaging,
        inst[0] * 16,
        (inst[1] - inst[0]) * 16,
      );
    this.instancesDirty = [Infinity, 0];
  }

  /** Writes a small uniform buffer unless it already holds the data. */
  private writeUniforms(buffer: GPUBuffer, data: Float32Array): void {
    const last = this.written.get(buffer);
    if (last && sameFloats(last, data)) return;
    this.device!.queue.writeBuffer(buffer, 0, data);
    this.written.set(buffer, data.slice());
  }

  /** Grows the slot and instance buffers to last frame's peak, and starts the frame's counts. */
  private beginFrameBuffers(): void {
    if (this.slotPeak > this.objectCapacity) {
      let c = this.objectCapacity;
      while (c < this.slotPeak) c *= 2;
      this.makeObjectBuffer(c);
      this.rebuildSceneGroup();
      this.rebuildShadowGroups();
      console.warn('[WebGPU] Grew object uniform buffer to ' + c + ' slots.');
    }
    if (this.instancePeak > this.instanceCapacity) {
      let c = this.instanceCapacity;
      while (c < this.instancePeak) c *= 2;
      this.makeInstanceBuffer(c);
      console.warn('[WebGPU] grew instance buffer to ' + c + ' matrices.');
    }
    this.nextSlot = 0;
    this.slotPeak = 0;
    this.slotOverflowReported = false;
    this.instancesUsed = 0;
    this.instancePeak = 0;
    this.instanceFullReported = false;
    this.allocateSlot(IDENTITY32, null);
  }

  // ---- device loss ----

  private watchDevice(device: GPUDevice): void {
    const onError = (e: Event): void =>
      console.error('[WebGPU] uncaptured error', (e as GPUUncapturedErrorEvent).error);
    if (typeof device.addEventListener === 'function')
      device.addEventListener('uncapturederror', onError);
    else device.onuncapturederror = onError;
    void device.lost?.then((info) => {
      if (device !== this.device || info.reason === 'destroyed') return;
      console.error('[WebGPU] device lost', info.reason, info.message);
      this.lost = true;
      void this.recover();
    });
  }

  /** Forgets everything made on the lost device without touching it. */
  private forgetGpuState(forgetStoreCopies = true): void {
    this.forgetFrame();
    this.clearRect = null;
    this.device = null;
    this.context = null;
    this.format = null;
    this.pipelines = emptyPipelineTable();
    this.layouts = null;
    this.sceneGroup = null;
    this.sceneBuffer = null;
    this.objectBuffer = null;
    this.instanceBuffer = null;
    this.shadowLightBuffers = [null, null];
    this.shadowGroups = [null, null];
    this.comparisonSampler = null;
    this.envSampler = null;
    for (const m of [this.directionalMap, this.coneMap]) {
      m.texture = null;
      m.view = null;
    }
    this.envCube = null;
    this.envCubeView = null;
    this.fallbackDepth = this.fallbackCube = null;
    this.fallbackDepthView = this.fallbackCubeView = null;
    this.defaults = null;
    this.backdropBuffer = this.backdropLayerBuffer = null;
    this.backdropGroup = this.backdropLayerGroup = null;
    this.colorTarget = this.depthTarget = null;
    this.colorTargetView = this.depthTargetView = null;
    this.targetSize = { width: 0, height: 0, samples: 0 };
    // the copies went with their device
    this.meshCache.forget();
    this.nodeCopies = [];
    this.layerBatches.clear();
    this.resetBound();
    const store = this.textureStore;
    if (forgetStoreCopies && isWebGpuTextureStore(store)) store.forgetGpu(this);
  }

  private async recover(): Promise<void> {
    if (this.recovering) return;
    this.recovering = true;
    try {
      showContextLost(this.toasts);
      this.forgetGpuState();
      const canvas = this.canvas;
      const ok = canvas ? await this.initialize(canvas) : false;
      if (canvasGone(this.canvas)) {
        this.destroy();
        return;
      }
      if (!ok) {
        console.error(
          '[WebGPU] device recovery failed; the canvas stays blank until the renderer is recreated',
        );
        return;
      }
      this.lost = false;
      showContextRestored(this.toasts);
      this.setCapabilities(this.capabilities, true);
      this.syncSceneSlots();
      this.rebuildAll();
      this.render(this.pose);
      this.onContextRestored?.();
    } finally {
      this.recovering = false;
    }
  }

  // ---- scene content ----

  /** Textures were changed: what the last frame showed of them is not kept. */
  override uploadTextures(): void {
    this.forgetFrame();
  }

  override setTextureStore(store: RendererTextureStore | null): void {
    this.forgetFrame();
    super.setTextureStore(store);
  }

  override setScene(scene: Scene): void {
    if (scene !== this.scene) {
      this.forgetFrame();
      // slot versions of another scene may repeat this one's
      this.nodeCopies = [];
      for (const b of this.layerBatches.values()) releaseLayerBatch(b);
      this.layerBatches.clear();
    }
    super.setScene(scene);
  }

  override syncSceneSlots(): void {
    const device = this.device;
    // without a device nothing is recorded as uploaded, so the first frame syncs
    if (!device) return;
    const scene = this.scene;
    for (let s = 0; s < scene.nodes.length; s++) {
      const version = scene.slotVersions[s];
      if (this.nodeCopies[s]?.version === version) continue;
      const meshes = scene.nodes[s].renderMeshes().filter((m) => !m.pickOnly && drawable(m));
      this.nodeCopies[s] = {
        version,
        meshes,
        copies: meshes.map((m) => this.meshCache.obtain(device, m, m.textureMode === 1)),
      };
    }
    this.nodeCopies.length = scene.nodes.length;
    super.syncSceneSlots();
  }

  private nodeCopyPairs(): [RenderMesh, GpuMesh][] {
    const pairs: [RenderMesh, GpuMesh][] = [];
    for (const n of this.nodeCopies)
      if (n) n.meshes.forEach((m, k) => pairs.push([m, n.copies[k]]));
    return pairs;
  }

  override rebuildLayer(id: string): void {
    const batch = this.layerBatches.get(id);
    if (batch) releaseLayerBatch(batch);
    this.layerBatches.delete(id);
    const layer = this.scene.layers.get(id);
    if (!layer) return;
    const used = new Set(this.nodeCopyPairs().map(([, g]) => g));
    for (const o of layer.objects) {
      if (o instanceof Instance) continue;
      for (const m of o.renderMeshes()) {
        const g = this.meshCache.remove(m);
        if (g && !used.has(g)) this.meshCache.release(g);
      }
    }
  }

  override rebuildAll(): void {
    this.forgetFrame();
    // the shared nodes' copies stay; they are remade when their slots change
    this.meshCache.clear(this.nodeCopyPairs());
    for (const b of this.layerBatches.values()) releaseLayerBatch(b);
    this.layerBatches.clear();
    this.destroyTargets();
  }

  override setPainterOrder(on: boolean): void {
    if (on !== this.painterOrder) {
      for (const b of this.layerBatches.values()) releaseLayerBatch(b);
      this.layerBatches.clear();
    }
    super.setPainterOrder(on);
  }

  /** The layer's batch in the mode; made when missing or of the other mode. */
  layerBatch(id: string, mode: BatchMode): LayerBatch | null {
    const old = this.layerBatches.get(id);
    if (old && old.mode === mode) return old;
    if (old) {
      releaseLayerBatch(old);
      this.layerBatches.delete(id);
    }
    const layer = this.scene.layers.get(id);
    const device = this.device;
    if (!layer || !device || layer.objects.length === 0) return null;
    const data = buildLayerBatchData(layer.objects, mode);
    if (!data) return null;
    const batch = uploadLayerBatch(device, data);
    this.layerBatches.set(id, batch);
    return batch;
  }

  private gpuFor(mesh: RenderMesh, copy: GpuMesh | null, textured: boolean): GpuMesh {
    const device = this.device!;
    if (copy) {
      completeGpuMesh(device, copy, mesh, textured);
      return copy;
    }
    return this.meshCache.obtain(device, mesh, textured);
  }

  // ---- frame ----

  protected override backend(): RenderBackend {
    return this;
  }

  /** The shadow passes are recorded only once the frame is known to draw something. */
  readonly shadowsBeforeDamage = false;

  frameReady(): boolean {
    return !!this.device && !!this.context && !!this.format && !this.lost;
  }

  frameWithoutDrawing(pose: Pose): void {
    // kept, so that a recovered device draws the camera asked for last
    this.pose = pose.clone();
  }

  /** The frame's command encoder, made once the frame has work for it: a frame the canvas shows already records nothing. */
  private encoder(): GPUCommandEncoder {
    return (this.commands ??= this.device!.createCommandEncoder());
  }

  prepareFrame(pose: Pose): FrameShadows {
    this.computeFrame(pose);
    this.beginFrameBuffers();
    // new targets hold no earlier frame to keep
    this.freshTargets = this.ensureTargets();
    this.commands = null;
    this.fogLines = false;
    this.paintPlane = null;

    const c = this.capabilities;
    const skipShadows = this.painterOrder && this.orthographic && !c.directionalShadow;
    let cone: PointLight | SpotLight | null = null;
    let sun: DirectionalLight | null = null;
    let coneRendered = false;
    let directionalRendered = false;
    // The shadow cameras first, so that the scene uniforms hold everything
    // the frame's pixels depend on before it is decided whether the canvas
    // shows the frame already; the passes themselves only once it does not.
    if (!skipShadows) {
      ({ cone, sun } = frameShadowLights(this, !!this.directionalMap.texture));
      if (cone && this.coneMap.texture) {
        this.placeShadowCamera(this.coneMap, cone);
        coneRendered = this.shadowPassReady(this.coneMap, cone);
      }
      if (sun) {
        this.placeShadowCamera(this.directionalMap, sun);
        directionalRendered = this.shadowPassReady(this.directionalMap, sun);
      }
    }
    const coneServesSpot = !!cone && cone.type === 3 && !!this.coneMap.texture;
    this.paintLayout = this.painterOrder ? this.layOutPaintPlanes() : null;
    this.writeSceneUniforms(skipShadows, cone, coneServesSpot, coneRendered, directionalRendered);
    this.renderList.frustum = this.orthographic ? null : this.frustum();
    this.writeBackdropLayers();
    return { cone, sun, coneDrawn: coneRendered, sunDrawn: directionalRendered };
  }

  showsFrameAlready(_shadows: FrameShadows): boolean {
    return false;
  }

  drawShadows(shadows: FrameShadows): void {
    // the frame draws from here on
    this.unsettled = false;
    if (shadows.cone && shadows.coneDrawn)
      this.renderShadowPass(this.encoder(), this.coneMap, shadows.cone);
    if (shadows.sun && shadows.sunDrawn)
      this.renderShadowPass(this.encoder(), this.directionalMap, shadows.sun);
  }

  drawFrame(_pose: Pose, _shadows: FrameShadows, part: PixelRect | null): void {
    const device = this.device!;
    let texture: GPUTexture | null = null;
    try {
      texture = this.context!.getCurrentTexture() ?? null;
    } catch {
      texture = null;
    }
    if (!texture) {
      console.warn('[WebGPU] could not acquire the swap-chain texture, skipping frame');
      this.forgetFrame();
      return;
    }
    const canvasView = texture.createView();
    const pass = this.encoder().beginRenderPass({
      colorAttachments: [
        {
          view: this.colorTargetView!,
          resolveTarget: canvasView,
          clearValue: {
            r: this.clearColor.r,
            g: this.clearColor.g,
            b: this.clearColor.b,
            a: this.clearColor.a,
          },
          // a frame drawn in part keeps the rest of the last one, which the
          // resolve then copies to the canvas with the part drawn anew
          loadOp: part ? 'load' : 'clear',
          storeOp: 'store',
        },
      ],
      depthStencilAttachment: {
        view: this.depthTargetView!,
        depthClearValue: 0,
        depthLoadOp: 'clear',
        depthStoreOp: 'discard',
      },
    });
    this.resetBound();
    if (part) this.beginPart(pass, part);
    try {
      this.drawBackdrop(pass, this.pose);
      if (this.painterOrder) this.drawInPaintOrder(pass);
      else this.drawScene(pass);
    } catch (e) {
      // the canvas never got this frame
      this.forgetFrame();
      throw e;
    } finally {
      this.renderList.endPart();
    }
    pass.end();
    // what will look otherwise once a texture is ready, or by the clock, is drawn whole next time
    if (this.unsettled) this.forgetFrame();
    this.uploadChangedSlots(device);
    device.queue.submit([this.encoder().finish()]);
    this.commands = null;
  }

  /** The visible layers and, in a shadowed frame, those that only cast shadows: they are drawn too. */
  damageLayers(visible: readonly SceneLayer[], shadows: FrameShadows): string[] {
    const ids = visible.map((l) => l.id);
    if (shadows.coneDrawn || shadows.sunDrawn)
      for (const l of visibleLayers(this.scene, true)) if (!ids.includes(l.id)) ids.push(l.id);
    return ids;
  }

  /** The batch the frame draws the layer from; a rebuild of the layer makes a new one. */
  layerEntry(id: string): unknown {
    return this.layerBatch(id, this.painterOrder ? 'fast2d' : 'normal');
  }

  /**
   * Any view, shadowed or not, is left to the canvas when neither its
   * settings (the frame's key: view, canvas size, lights and shadow cameras,
   * fog, tone, layer order) nor anything it draws changed, unless there is a
   * backdrop. Only plan views (orthographic, without shadow maps) are drawn in
   * part; new targets hold no earlier frame.
   */
  partPolicy(shadows: FrameShadows): PartPolicy {
    const r = this.matrix.rows;
    return {
      whole: this.freshTargets,
      redrawUnchanged: !this.orthographic && (this.backdrop?.length ?? 0) > 0,
      partial: this.orthographic && !(shadows.coneDrawn || shadows.sunDrawn),
      accept: () =>
        // paint planes move flattened drawings along z, which must not move them on the canvas
        !(this.painterOrder && (r[0][2] !== 0 || r[1][2] !== 0 || r[3][2] !== 0)) &&
        !!this.clearRectPipeline(),
    };
  }

  /** What every pixel of a frame depends on beside the objects drawn (see render-list's `frameKey`). */
  frameKey(layers: readonly { id: string; fogLines: boolean }[]): string {
    // the scene block after its view-projection, which in painter order also
    // spreads depth over the frame's paint planes and changes with them
    const uniforms = this.sceneStaging.subarray(16);
    const seen = this.keyedUniforms;
    let same = true;
    for (let i = 0; same && i < seen.length; i++) same = seen[i] === uniforms[i];
    if (!same) {
      seen.set(uniforms);
      this.uniformsChanged++;
    }
    return frameKey(this, layers, [
      this.setupGeneration,
      // a specialised pipeline made since may draw in place of the general one
      this.pipelines.settled,
      !!this.envCube,
      this.uniformsChanged,
    ]);
  }

  /** The clear pipeline of frames drawn in part once it is made; the first ask starts making it. */
  private clearRectPipeline(): GPURenderPipeline | null {
    const made = this.clearRect;
    if (made !== null) return made === 'pending' || made === 'failed' ? null : made;
    const device = this.device;
    const format = this.format;
    if (!device || !format) return null;
    this.clearRect = 'pending';
    const module = device.createShaderModule({ label: 'clear part', code: CLEAR_RECT_WGSL });
    device
      .createRenderPipelineAsync({
        label: 'clear part',
        layout: device.createPipelineLayout({ bindGroupLayouts: [] }),
        vertex: { module, entryPoint: 'vs_main' },
        fragment: {
          module,
          entryPoint: 'fs_main',
          targets: [
            {
              format,
              blend: {
                color: { srcFactor: 'constant', dstFactor: 'zero', operation: 'add' },
                alpha: { srcFactor: 'constant', dstFactor: 'zero', operation: 'add' },
              },
            },
          ],
        },
        primitive: { topology: 'triangle-list', cullMode: 'none' },
        depthStencil: { format: DEPTH_FORMAT, depthWriteEnabled: false, depthCompare: 'always' },
        multisample: { count: MSAA_SAMPLES },
      })
      .then(
        (p) => {
          if (this.device === device) this.clearRect = p;
        },
        (e) => {
          // frames are then drawn whole, as before there was a pipeline
          if (this.device === device) {
            console.error('[WebGPU] Failed to create clear part pipeline:', e);
            this.clearRect = 'failed';
          }
        },
      );
    return null;
  }

  /** Limits the pass to the part and fills it with the clear colour; what lies outside it is not drawn. */
  private beginPart(pass: Pass, part: PixelRect): void {
    const h = this.canvas!.height;
    // the part counts rows from the bottom, the scissor from the top
    pass.setScissorRect(part.x, h - part.y - part.height, part.width, part.height);
    const cc = this.clearColor;
    pass.setPipeline(this.clearRect as GPURenderPipeline);
    pass.setBlendConstant({ r: cc.r, g: cc.g, b: cc.b, a: cc.a });
    pass.draw(3);
    this.boundPipeline = null;
    // a paint plane may lay a drawing at any height: the part reaches through all of them
    this.renderList.beginPart(this, part, this.painterOrder);
  }

  private writeSceneUniforms(
    skipShadows: boolean,
    cone: PointLight | SpotLight | null,
    coneServesSpot: boolean,
    coneRendered: boolean,
    directionalRendered: boolean,
  ): void {
    const u = this.sceneStaging;
    const c = this.capabilities;
    const set = (name: string, v: number | ArrayLike<number>): void =>
      writeField(u, SCENE_UNIFORMS, name, v);
    const layout = this.paintLayout;
    const gap = LAYER_GAP_STEPS * PAINT_STEP;
    set(
      'mvpMatrix',
      columnMajor(
        layout && this.orthographic
          ? paintOrderDepth(this.matrix, -gap, layout.top + gap)
          : reversedDepth(this.matrix),
      ),
    );
    const amb = this.lights.ambient() ?? defaultAmbientLight();
    set('ambientLightColor', linearRgba(amb.color, amb.intensity));
    const eye = shadingEye(this);
    set('cameraPos', [eye.x, eye.y, eye.z]);
    const dir = directionalLightOf(this.lights) ?? defaultDirectionalLight();
    set('lightDirection', [dir.direction.x, dir.direction.y, dir.direction.z]);
    set('directionalLightColor', linearRgba(dir.color, c.directionalLight ? dir.intensity : 0));
    set('directionalLightMVP', this.directionalMVP);
    set(
      'shadowEnabled',
      !skipShadows && c.directionalShadow && !!this.directionalMap.texture && directionalRendered
        ? 1
        : 0,
    );
    set('envIntensity', c.cubeMap && this.envCube ? environmentIntensity(this) : 0);
    set('shadowTexelSize', 1 / (this.directionalMap.width || 2048));
    const point = pointLightOf(this.lights);
    set(
      'pointLightPos',
      point ? [point.position.x, point.position.y, point.position.z] : [0, 0, 0],
    );
    const pointOn = !!point && c.pointLight;
    set(
      'pointLightColor',
      linearRgba(point?.color ?? { r: 1, g: 1, b: 1 }, pointOn ? point!.intensity : 0),
    );
    set('fogColor', linearRgba(this.fogColor, 1));
    const fog = c.fog && !this.orthographic;
    set('fogStart', fog ? this.fogStart : 0);
    set('fogEnd', fog ? this.fogEnd : 0);
    const [fadeStart, fadeEnd] = shadowFadeRange(this);
    set('shadowFadeStart', fadeStart);
    set('shadowFadeEnd', fadeEnd);
    set('pointLightMVP', this.pointMVP);
    set(
      'pointShadowEnabled',
      !skipShadows &&
        c.pointLightShadow &&
        !!this.coneMap.texture &&
        !coneServesSpot &&
        coneRendered &&
        cone?.type === 1 &&
        pointOn &&
        point!.intensity > 0
        ? 1
        : 0,
    );
    set('pointShadowTexelSize', 1 / (this.coneMap.width || 512));
    const [posRange, colorCone, dirCos] = this.spotRows;
    for (const row of this.spotRows) row.fill(0);
    const count = packSpotLights(
      spotLightsOf(this.lights),
      Math.min(c.dynamicLights, 8),
      posRange,
      colorCone,
      dirCos,
      srgbToLinear,
    );
    set('spotLightCount', count);
    set('spotShadowEnabled', coneServesSpot && coneRendered ? 1 : 0);
    set('spotLightPosRange', posRange);
    set('spotLightColorCone', colorCone);
    set('spotLightDirCos', dirCos);
    set('spotLightMVP', this.spotMVP);
    set('toneMapping', [
      this.toneMapping.exposure,
      toneMappingCode(this.toneMapping.operator),
      0,
      0,
    ]);
    this.writeUniforms(this.sceneBuffer!, u);
    this.caps = surfaceCapsOf(u);
  }

  /**
   * The pipeline of a draw: the family's variant for the capabilities in
   * force and the draw's vertex stage once it has been made, else the
   * general one, which reads an instance matrix (plain: the chosen one does not).
   */
  private pick(
    family: VariantFamily,
    general: GPURenderPipeline | null,
    instanced: boolean | 'world',
    cull: CullVariant = this.culling ? 'back' : 'none',
  ): { pipeline: GPURenderPipeline; plain: boolean } | null {
    if (!general) return null;
    const stage: VertexStage = instanced === 'world' ? 'world' : instanced ? 'instanced' : 'plain';
    const v = readyVariant(this.pipelines, family, cull, stage, this.caps);
    return v ? { pipeline: v, plain: stage !== 'instanced' } : { pipeline: general, plain: false };
  }

  /**
   * Whether an object lies off the view: outside the frustum in 3D, off the
   * view rectangle in 2D, or outside the part of the canvas a frame draws.
   */
  culled(o: SceneObject): boolean {
    return this.renderList.culled(this, o);
  }

  /**
   * Which chunks of merged geometry to draw: in 2D with view-rect culling
   * those meeting the view rectangle, in 3D those not wholly outside the
   * frustum (what lies outside draws no pixel, but the rasteriser would
   * still transform and clip every vertex of it).
   */
  private chunkVisibility(): ((b: Box3) => boolean) | null {
    const frustum = this.renderList.frustum;
    if (!this.orthographic)
      // paint planes move merged vertices off the heights their bounds were taken at
      return frustum && !this.painterOrder ? (b) => !boxOutsideFrustum(frustum, b) : null;
    const rect = this.viewRectCulling ? this.viewRect : null;
    const part = this.renderList.damageBox;
    if (part)
      return rect ? (b) => b.intersects(rect) && b.intersects(part) : (b) => b.intersects(part);
    if (!rect) return null;
    return (b) => b.intersects(rect);
  }

  private drawChunks(pass: Pass, chunks: readonly DrawChunk[], total: number): void {
    for (const [first, count] of chunkRuns(chunks, total, this.chunkVisibility()))
      pass.drawIndexed(count, 1, first);
  }

  /**
   * A batch's merged triangles at the slot: the plain ones shaded, then each
   * texture group with its texture, or shaded while that texture is not
   * ready (or the group has none); neighbouring ranges drawn alike share one
   * draw, so a layer whose textures are all missing costs one draw.
   */
  private drawMergedTriangles(pass: Pass, t: GpuTriangles, slot: number): void {
    const P = this.pipelines;
    // slot 0 is the identity without a paint plane: the vertices stand as stored
    const stage = slot === 0 ? 'world' : false;
    const shaded = this.pick('shaded', surfacePipeline(P, 'shaded', this.culling), stage);
    if (!shaded) return;
    const textured = t.uvs
      ? this.pick('textured', surfacePipeline(P, 'textured', this.culling), stage)
      : null;
    const store = this.textureStore;
    const visible = this.chunkVisibility();
    const draws: MergedDraw[] = [];
    for (const r of chunkRuns(t.chunks, t.plainCount, visible)) addMergedDraw(draws, null, r);
    for (const g of t.groups) {
      const texture =
        textured && g.texture && isWebGpuTextureStore(store)
          ? store.gpuBindGroup(this, g.texture, this.device!, this.layouts!.texture)
          : null;
      if (textured && g.texture && isWebGpuTextureStore(store) && !texture) this.unsettled = true;
      for (const r of chunkRuns(g.chunks, g.count, visible, g.first))
        addMergedDraw(draws, texture, r);
    }
    for (const d of draws) {
      const p = d.texture ? textured! : shaded;
      this.setPipeline(pass, p.pipeline);
      pass.setBindGroup(0, this.sceneGroup!, [slot]);
      this.bindMergedTriangles(pass, t, d.texture ? 1 : 0);
      if (!p.plain) pass.setVertexBuffer(INSTANCE_SLOT_SURFACE, this.defaults!.identity);
      if (d.texture) pass.setBindGroup(1, d.texture);
      pass.drawIndexed(d.count, 1, d.first);
    }
  }

  private pushEntries(
    object: SceneObject,
    meshes: readonly RenderMesh[],
    copies: readonly GpuMesh[] | null,
    fogLines: boolean,
    opaque: DrawEntry[],
    transparent: DrawEntry[],
  ): void {
    const instanceDepth =
      object instanceof Instance ? viewDepth(this, object.boundingSphere().center) : 0;
    meshes.forEach((mesh, k) => {
      if (mesh.pickOnly || !drawable(mesh)) return;
      const copy = copies ? copies[k] : null;
      if (mesh.primitive === 0 && mesh.transparent) {
        const depth = copies ? instanceDepth : viewDepth(this, this.meshCentroid(mesh));
        transparent.push({ object, mesh, copy, fogLines, depth });
      } else opaque.push({ object, mesh, copy, fogLines, depth: 0 });
    });
  }

  private drawScene(pass: Pass): void {
    const scene = this.scene;
    const opaque: DrawEntry[] = [];
    const transparent: DrawEntry[] = [];
    const takeInstance = (inst: Instance, fogLines: boolean): void => {
      if (inst.hidden || this.culled(inst)) return;
      const n = this.nodeCopies[inst.slot];
      if (n) this.pushEntries(inst, n.meshes, n.copies, fogLines, opaque, transparent);
    };
    // A layer's instances go right after its merged triangles (their lines
    // with the other lines, after every layer's triangles), so that a layer
    // drawn from shared copies stacks with the later layers as it would
    // drawn from its own objects; instances of layers the scene does not
    // have go with the lines.
    const { byLayer, last } = instancesByLayer(scene);
    for (const inst of last) if (layerDrawn(scene, inst.layerId)) takeInstance(inst, false);
    for (const layer of visibleLayers(scene)) {
      const batch = this.layerBatch(layer.id, 'normal');
      if (batch?.triangles) this.drawMergedTriangles(pass, batch.triangles, 0);
      const own: DrawEntry[] = [];
      for (const inst of byLayer.get(layer.id) ?? []) {
        if (inst.hidden || this.culled(inst)) continue;
        const n = this.nodeCopies[inst.slot];
        if (n) this.pushEntries(inst, n.meshes, n.copies, false, own, transparent);
      }
      const triangles = own.filter((e) => e.mesh.primitive === 0);
      if (triangles.length) this.drawOpaqueList(pass, triangles);
      for (const e of own) if (e.mesh.primitive !== 0) opaque.push(e);
      const items = batch
        ? batch.overflow.map((e) => [e.object, e.meshes] as const)
        : layer.objects.map((o) => [o, null] as const);
      for (const [o, meshes] of items) {
        if (o instanceof Instance) {
          takeInstance(o, layer.fogLines);
          continue;
        }
        if (this.culled(o)) continue;
        this.pushEntries(o, meshes ?? o.renderMeshes(), null, layer.fogLines, opaque, transparent);
      }
    }
    this.drawOpaqueList(pass, opaque);
    const order = transparent.map((e, i) => [e, i] as const);
    order.sort((a, b) =>
      a[0].depth > b[0].depth ? -1 : b[0].depth > a[0].depth ? 1 : a[1] - b[1],
    );
    for (const [e] of order) {
      this.fogLines = e.fogLines;
      this.drawMesh(pass, e.object, e.mesh, e.copy, null, 1);
    }
    this.fogLines = false;
  }

  /** Entries of one mesh side by side in the order their meshes first occur; runs of two or more are instanced. */
  private drawOpaqueList(pass: Pass, list: DrawEntry[]): void {
    const groups = new Map<RenderMesh, DrawEntry[]>();
    for (const e of list) {
      const g = groups.get(e.mesh);
      if (g) g.push(e);
      else groups.set(e.mesh, [e]);
    }
    for (const group of groups.values()) {
      let i = 0;
      while (i < group.length) {
        let j = i + 1;
        while (
          j < group.length &&
          group[j].copy === group[i].copy &&
          group[j].fogLines === group[i].fogLines
        )
          j++;
        const run = group.slice(i, j);
        i = j;
        const first = run[0];
        if (run.length >= 2 && this.paintPlane === null && this.instanceBuffer) {
          const offset = this.allocateInstances(run.map((e) => e.object));
          if (offset !== null) {
            this.fogLines = first.fogLines;
            this.drawMesh(pass, first.object, first.mesh, first.copy, offset, run.length);
            continue;
          }
        }
        for (const e of run) {
          this.fogLines = e.fogLines;
          this.drawMesh(pass, e.object, e.mesh, e.copy, null, 1);
        }
      }
    }
    this.fogLines = false;
  }

  // ---- per-mesh dispatch ----

  private resetBound(): void {
    this.boundPipeline = null;
    this.boundIndex = null;
    this.boundMesh = null;
    this.boundLayout = -1;
  }

  private setPipeline(pass: Pass, p: GPURenderPipeline): void {
    if (this.boundPipeline !== p) {
      pass.setPipeline(p);
      this.boundPipeline = p;
    }
  }

  private setIndex(pass: Pass, buffer: GPUBuffer, format: GPUIndexFormat): void {
    if (this.boundIndex !== buffer) {
      pass.setIndexBuffer(buffer, format);
      this.boundIndex = buffer;
    }
  }

  /** Binds a copy's vertex buffers for a layout (0 shaded, 1 textured, 2 line) and its indices. */
  private bindMesh(pass: Pass, g: GpuMesh, layout: 0 | 1 | 2): void {
    if (this.boundMesh !== g || this.boundLayout !== layout) {
      const d = this.defaults!;
      this.boundMesh = g;
      this.boundLayout = layout;
      pass.setVertexBuffer(0, g.pos!);
      if (layout === 2) pass.setVertexBuffer(1, g.col ?? d.col);
      else {
        pass.setVertexBuffer(1, g.nrm ?? d.nrm);
        pass.setVertexBuffer(2, layout === 0 ? (g.col ?? d.col) : (g.uvs ?? d.uvs));
        pass.setVertexBuffer(3, g.met ?? d.met);
        pass.setVertexBuffer(4, g.rou ?? d.rou);
        pass.setVertexBuffer(5, g.emi ?? d.emi);
      }
    }
    this.setIndex(pass, g.idx!, g.indexFormat);
  }

  /** Binds merged triangles for the shaded (0) or the textured (1) layout. */
  private bindMergedTriangles(pass: Pass, t: GpuTriangles, layout: 0 | 1): void {
    if (this.boundMesh !== t || this.boundLayout !== layout) {
      this.boundMesh = t;
      this.boundLayout = layout;
      pass.setVertexBuffer(0, t.pos);
      pass.setVertexBuffer(1, t.nrm);
      pass.setVertexBuffer(2, layout === 1 ? t.uvs! : t.col);
      pass.setVertexBuffer(3, t.met);
      pass.setVertexBuffer(4, t.rou);
      pass.setVertexBuffer(5, t.emi);
    }
    this.setIndex(pass, t.idx, 'uint32');
  }

  /** Group 0 at slot 0 for an instanced draw, else at a new slot of the object. */
  private bindScene(pass: Pass, object: SceneObject, instanceOffset: number | null): number {
    const offset =
      instanceOffset !== null ? 0 : this.allocateSlot(matrixOf(object), this.paintPlane);
    pass.setBindGroup(0, this.sceneGroup!, [offset]);
    return offset;
  }

  private bindInstances(
    pass: Pass,
    slot: number,
    instanceOffset: number | null,
    plain: boolean,
  ): void {
    if (plain) return;
    if (instanceOffset !== null) pass.setVertexBuffer(slot, this.instanceBuffer!, instanceOffset);
    else pass.setVertexBuffer(slot, this.defaults!.identity);
  }

  /** Draws one mesh of an object by its kind; with an instance offset, count copies from the instance buffer. */
  drawMesh(
    pass: Pass,
    object: SceneObject,
    mesh: RenderMesh,
    copy: GpuMesh | null,
    instanceOffset: number | null,
    count: number,
  ): void {
    if (!drawable(mesh) || !this.sceneGroup) return;
    if (mesh.primitive === 1) {
      const P = this.pipelines;
      const fogged = this.fogLines && !!P.foggedLine;
      const p = this.pick(
        fogged ? 'foggedLine' : 'line',
        fogged ? P.foggedLine : P.line,
        instanceOffset !== null,
        'none',
      );
      if (!p) return;
      const g = this.gpuFor(mesh, copy, false);
      this.setPipeline(pass, p.pipeline);
      this.bindScene(pass, object, instanceOffset);
      this.bindMesh(pass, g, 2);
      this.bindInstances(pass, INSTANCE_SLOT_LINE, instanceOffset, p.plain);
      pass.drawIndexed(g.indexCount, count);
      return;
    }
    const program = mesh.program;
    if (program === 'water' || program === 'wood' || program === 'fire' || program === 'smoke')
      if (this.drawProgram(pass, object, mesh, copy, instanceOffset, count)) return;
    if (mesh.transparent) {
      if (mesh.textureMode === 0) this.drawShaded(pass, object, mesh, copy, null, 1, true);
      else if (surfacePipeline(this.pipelines, 'texturedTransparent', this.culling))
        this.drawTextured(pass, object, mesh, copy, null, 1, true);
      return;
    }
    if (mesh.textureMode === 0)
      this.drawShaded(pass, object, mesh, copy, instanceOffset, count, false);
    else this.drawTextured(pass, object, mesh, copy, instanceOffset, count, false);
  }

  private drawShaded(
    pass: Pass,
    object: SceneObject,
    mesh: RenderMesh,
    copy: GpuMesh | null,
    instanceOffset: number | null,
    count: number,
    transparent: boolean,
  ): void {
    const name = transparent ? 'shadedTransparent' : 'shaded';
    const p = this.pick(
      name,
      surfacePipeline(this.pipelines, name, this.culling),
      instanceOffset !== null,
    );
    if (!p) return;
    const g = this.gpuFor(mesh, copy, false);
    this.setPipeline(pass, p.pipeline);
    this.bindScene(pass, object, instanceOffset);
    this.bindMesh(pass, g, 0);
    this.bindInstances(pass, INSTANCE_SLOT_SURFACE, instanceOffset, p.plain);
    pass.drawIndexed(g.indexCount, count);
  }

  private drawTextured(
    pass: Pass,
    object: SceneObject,
    mesh: RenderMesh,
    copy: GpuMesh | null,
    instanceOffset: number | null,
    count: number,
    transparent: boolean,
  ): void {
    const g = this.gpuFor(mesh, copy, true);
    const store = this.textureStore;
    if (!g.uvs || !isWebGpuTextureStore(store) || !mesh.vertexTextures) {
      this.drawShaded(pass, object, mesh, copy, instanceOffset, count, transparent);
      return;
    }
    const device = this.device!;
    const instanced = instanceOffset !== null;
    const texturedName = transparent ? 'texturedTransparent' : 'textured';
    const plainName = transparent ? 'shadedTransparent' : 'shaded';
    const textured = this.pick(
      texturedName,
      surfacePipeline(this.pipelines, texturedName, this.culling),
      instanced,
    );
    const plain = this.pick(
      plainName,
      surfacePipeline(this.pipelines, plainName, this.culling),
      instanced,
    );
    const offset = this.bindScene(pass, object, instanceOffset);
    g.textureRuns ??= textureRunsOf(mesh);
    for (const run of g.textureRuns) {
      const group =
        textured && run.texture
          ? store.gpuBindGroup(this, run.texture, device, this.layouts!.texture)
          : null;
      if (group && textured) {
        this.setPipeline(pass, textured.pipeline);
        pass.setBindGroup(0, this.sceneGroup!, [offset]);
        this.bindMesh(pass, g, 1);
        this.bindInstances(pass, INSTANCE_SLOT_SURFACE, instanceOffset, textured.plain);
        pass.setBindGroup(1, group);
        pass.drawIndexed(run.count, count, run.first);
      } else if (plain) {
        // a texture still loading: these triangles untextured
        if (textured && run.texture) this.unsettled = true;
        completeGpuMesh(device, g, mesh, false);
        this.setPipeline(pass, plain.pipeline);
        pass.setBindGroup(0, this.sceneGroup!, [offset]);
        this.bindMesh(pass, g, 0);
        this.bindInstances(pass, INSTANCE_SLOT_SURFACE, instanceOffset, plain.plain);
        pass.drawIndexed(run.count, count, run.first);
      }
    }
  }

  /** Water, wood and billboard draws; false when the program's pipeline is missing. */
  private drawProgram(
    pass: Pass,
    object: SceneObject,
    mesh: RenderMesh,
    copy: GpuMesh | null,
    instanceOffset: number | null,
    count: number,
  ): boolean {
    const program = mesh.program!;
    const kind: ProgramKind =
      program === 'fire' || program === 'smoke' ? 'billboard' : (program as ProgramKind);
    let name: SurfacePipelineName;
    if (kind === 'billboard') {
      const blend = programBlend(program);
      name = ('billboard:' + (blend === 'none' ? 'alpha' : blend)) as SurfacePipelineName;
    } else name = (mesh.transparent ? kind + 'Transparent' : kind) as SurfacePipelineName;
    const p = this.pick(
      name,
      surfacePipeline(this.pipelines, name, this.culling),
      instanceOffset !== null,
    );
    if (!p) {
      if (!this.reportedPrograms.has(kind)) {
        this.reportedPrograms.add(kind);
        console.warn(
          '[WebGPU] no ' + kind + ' pipeline; ' + kind + ' meshes fall back to plain shading',
        );
      }
      return false;
    }
    const g = this.gpuFor(mesh, copy, false);
    const u = this.programUniforms(g, kind);
    // water and billboards move with the clock
    if (kind !== 'wood') this.unsettled = true;
    const data =
      kind === 'water'
        ? waterParams(mesh, this.time)
        : kind === 'wood'
          ? woodParams(mesh)
          : billboardParams(mesh, this.time, this.pose);
    this.writeUniforms(u.buffer, data);
    this.setPipeline(pass, p.pipeline);
    this.bindScene(pass, object, instanceOffset);
    this.bindMesh(pass, g, 0);
    this.bindInstances(pass, INSTANCE_SLOT_SURFACE, instanceOffset, p.plain);
    pass.setBindGroup(1, u.group);
    pass.drawIndexed(g.indexCount, count);
    return true;
  }

  private programUniforms(g: GpuMesh, kind: ProgramKind): ProgramUniforms {
    const field =
      kind === 'water' ? 'waterParams' : kind === 'wood' ? 'woodParams' : 'billboardParams';
    let u = g[field];
    if (!u) {
      const device = this.device!;
      const size = (
        kind === 'water' ? WATER_PARAMS : kind === 'wood' ? WOOD_PARAMS : BILLBOARD_PARAMS
      ).size;
      const buffer = uniformBuffer(device, size, kind + ' params');
      u = {
        buffer,
        group: device.createBindGroup({
          label: kind + ' params',
          layout: this.layouts![kind],
          entries: [{ binding: 0, resource: { buffer } }],
        }),
      };
      g[field] = u;
    }
    return u;
  }

  // ---- painter order ----

  /**
   * The paint planes of this frame: the visible content layers from z = 0 up,
   * one paint step per object and a gap after each layer, the instances'
   * plane above them, then the overlay layers likewise.
   */
  private layOutPaintPlanes(): PaintLayout {
    const scene = this.scene;
    const bases = new Map<string, number>();
    let base = 0;
    const { content, overlays } = splitOverlays(visibleLayers(scene));
    const layOut = (layers: readonly { id: string; objects: readonly unknown[] }[]): void => {
      for (const l of layers) {
        bases.set(l.id, base);
        base += l.objects.length * PAINT_STEP + LAYER_GAP_STEPS * PAINT_STEP;
      }
    };
    layOut(content);
    const instances = base;
    base += LAYER_GAP_STEPS * PAINT_STEP;
    layOut(overlays);
    return { bases, instances, top: base };
  }

  private drawInPaintOrder(pass: Pass): void {
    const scene = this.scene;
    const layout = this.paintLayout ?? this.layOutPaintPlanes();
    const visible = visibleLayers(scene);
    const drawInstance = (inst: Instance): void => {
      if (inst.hidden || !layerDrawn(scene, inst.layerId) || this.culled(inst)) return;
      const n = this.nodeCopies[inst.slot];
      if (n) n.meshes.forEach((m, k) => this.drawMesh(pass, inst, m, n.copies[k], null, 1));
    };
    // A content layer's instances on a plane just above its objects (in the
    // gap after them), so that a layer drawn from shared copies stacks with
    // the later layers as drawn from its own; the others' on the instances' plane.
    const { byLayer } = instancesByLayer(scene);
    const { content, overlays } = splitOverlays(visible);
    const drawLayers = (overlay: boolean): void => {
      for (const l of overlay ? overlays : content) {
        this.fogLines = l.fogLines;
        const base = layout.bases.get(l.id)!;
        this.drawLayerInPaintOrder(pass, l.id, base);
        if (!overlay) {
          this.fogLines = false;
          this.paintPlane = base + (l.objects.length + 1) * PAINT_STEP;
          for (const inst of byLayer.get(l.id) ?? []) drawInstance(inst);
          this.paintPlane = null;
        }
      }
      this.fogLines = false;
    };
    drawLayers(false);
    const contentIds = new Set(content.map((l) => l.id));
    this.paintPlane = layout.instances;
    for (const inst of scene.instances())
      if (inst.layerId === null || !contentIds.has(inst.layerId)) drawInstance(inst);
    this.paintPlane = null;
    drawLayers(true);
  }

  /** A layer's merged triangles, then its overflow on their paint planes, then its merged lines. */
  private drawLayerInPaintOrder(pass: Pass, id: string, base: number): void {
    const batch = this.layerBatch(id, 'fast2d');
    if (!batch) return;
    const bounds = this.renderList.damageBox ? this.renderList.layerBounds(id) : null;
    if (bounds && this.renderList.outside(bounds)) return;
    const slot = this.allocateSlot(columnMajor(matrix4Translation(0, 0, base)), null, true);
    if (batch.triangles) this.drawMergedTriangles(pass, batch.triangles, slot);
    for (const e of batch.overflow) {
      if (this.culled(e.object)) continue;
      this.paintPlane = base + e.position * PAINT_STEP;
      if (e.object instanceof Instance) {
        const inst = e.object;
        const n = inst.hidden ? undefined : this.nodeCopies[inst.slot];
        if (n) n.meshes.forEach((m, k) => this.drawMesh(pass, inst, m, n.copies[k], null, 1));
      } else for (const m of e.meshes) this.drawMesh(pass, e.object, m, null, null, 1);
    }
    this.paintPlane = null;
    const l = batch.lines;
    const P = this.pipelines;
    const fogged = this.fogLines && !!P.foggedLine;
    const linePipeline = this.pick(
      fogged ? 'foggedLine' : 'line',
      fogged ? P.foggedLine : P.line,
      false,
      'none',
    );
    if (l && linePipeline) {
      this.setPipeline(pass, linePipeline.pipeline);
      pass.setBindGroup(0, this.sceneGroup!, [slot]);
      if (this.boundMesh !== l || this.boundLayout !== 2) {
        this.boundMesh = l;
        this.boundLayout = 2;
        pass.setVertexBuffer(0, l.pos);
        pass.setVertexBuffer(1, l.col);
      }
      if (!linePipeline.plain) pass.setVertexBuffer(INSTANCE_SLOT_LINE, this.defaults!.identity);
      this.setIndex(pass, l.idx, 'uint32');
      this.drawChunks(pass, l.chunks, l.indexCount);
    }
  }

  // ---- backdrop ----

  private writeBackdropLayers(): void {
    const device = this.device!;
    const textured = (this.backdrop ?? []).filter(
      (l) => l.mesh.primitive === 0 && l.mesh.textureMode === 1 && drawable(l.mesh),
    );
    if (textured.length === 0 || !this.layouts) return;
    if (textured.length > this.backdropLayerSlots) this.makeBackdropLayerResources(textured.length);
    const stride = this.backdropLayerStride;
    const data = new Float32Array((textured.length * stride) / 4);
    textured.forEach((l, i) =>
      packBlock(
        BACKDROP_LAYER,
        {
          uvOffset: [l.textureOffset?.x ?? 0, l.textureOffset?.y ?? 0],
          tint: l.textureTint
            ? [l.textureTint.r, l.textureTint.g, l.textureTint.b, l.textureTint.a]
            : [1, 1, 1, 1],
        },
        data,
        i * stride,
      ),
    );
    this.writeUniforms(this.backdropLayerBuffer!, data);
  }

  drawBackdrop(pass: Pass, _pose: Pose): void {
    const P = this.pipelines;
    if (this.orthographic || !this.backdrop || !P.backdrop || !this.backdropGroup) return;
    const device = this.device!;
    this.writeUniforms(
      this.backdropBuffer!,
      packBlock(BACKDROP_UNIFORMS, { mvpMatrix: columnMajor(reversedDepth(backdropMatrix(this))) }),
    );
    const store = this.textureStore;
    let layerSlot = 0;
    for (const layer of this.backdrop) {
      const mesh = layer.mesh;
      if (mesh.primitive !== 0 || !drawable(mesh)) continue;
      if (mesh.textureMode === 1) {
        const slot = layerSlot++;
        const pipeline = mesh.transparent ? P.texturedBackdropBlended : P.texturedBackdrop;
        if (!pipeline || !isWebGpuTextureStore(store) || slot >= this.backdropLayerSlots) continue;
        if (!this.backdropLayerGroup) continue;
        const g = this.meshCache.obtain(device, mesh, true);
        const id = firstTextureId(mesh);
        const group = id ? store.gpuBindGroup(this, id, device, this.layouts!.texture) : null;
        if (!g.uvs || !group) continue;
        this.setPipeline(pass, pipeline);
        pass.setBindGroup(0, this.backdropLayerGroup, [slot * this.backdropLayerStride]);
        pass.setBindGroup(1, group);
        pass.setVertexBuffer(0, g.pos!);
        pass.setVertexBuffer(1, g.uvs);
        this.setIndex(pass, g.idx!, g.indexFormat);
        pass.drawIndexed(g.indexCount);
      } else {
        const g = this.meshCache.obtain(device, mesh, false);
        this.setPipeline(pass, P.backdrop);
        pass.setBindGroup(0, this.backdropGroup);
        pass.setVertexBuffer(0, g.pos!);
        pass.setVertexBuffer(1, g.col!);
        this.setIndex(pass, g.idx!, g.indexFormat);
        pass.drawIndexed(g.indexCount);
      }
      this.boundMesh = null;
    }
  }

  // ---- shadows ----

  /** Draws one shadow map; false when a needed pipeline, view or group is missing. */
  /** Places the light's shadow camera for the map and keeps its matrix for the scene uniforms. */
  private placeShadowCamera(
    map: ShadowMap,
    light: PointLight | SpotLight | DirectionalLight,
  ): Float32Array {
    const cam = shadowCameraOf(this, light, map.width, map.height);
    const m = columnMajor(shadowDepth(cam.viewProjection));
    if (light.type === 3) this.spotMVP = m;
    else if (light.type === 1) this.pointMVP = m;
    else this.directionalMVP = m;
    map.projection = cam.projection;
    map.pose = cam.pose;
    return m;
  }

  /** Whether a shadow pass of the light into the map can run. */
  private shadowPassReady(
    map: ShadowMap,
    light: PointLight | SpotLight | DirectionalLight,
  ): boolean {
    const index = light.type === 2 ? 1 : 0;
    return (
      !!this.pipelines.shadowDepth &&
      !!map.view &&
      !!this.shadowGroups[index] &&
      !!this.shadowLightBuffers[index]
    );
  }

  renderShadowPass(
    encoder: GPUCommandEncoder,
    map: ShadowMap,
    light: PointLight | SpotLight | DirectionalLight,
  ): boolean {
    const m = this.placeShadowCamera(map, light);
    const P = this.pipelines;
    const index = light.type === 2 ? 1 : 0;
    const group = this.shadowGroups[index];
    const buffer = this.shadowLightBuffers[index];
    const view = map.view;
    if (!this.shadowPassReady(map, light) || !view || !group || !buffer) return false;
    this.writeUniforms(buffer, m);
    const pass = encoder.beginRenderPass({
      colorAttachments: [],
      depthStencilAttachment: {
        view,
        depthClearValue: 1,
        depthLoadOp: 'clear',
        depthStoreOp: 'store',
      },
    });
    this.resetBound();

    const casters: DrawEntry[] = [];
    const scene = this.scene;
    const takeInstance = (inst: Instance): void => {
      if (inst.noShadow) return;
      const n = this.nodeCopies[inst.slot];
      if (!n) return;
      n.meshes.forEach((mesh, k) => {
        if (mesh.primitive === 0 && !mesh.transparent && !mesh.noShadow)
          casters.push({ object: inst, mesh, copy: n.copies[k], fogLines: false, depth: 0 });
      });
    };
    for (const inst of scene.instances())
      if (layerDrawn(scene, inst.layerId, true)) takeInstance(inst);
    const mode: BatchMode = this.painterOrder ? 'fast2d' : 'normal';
    for (const layer of visibleLayers(scene, true)) {
      const batch = this.layerBatch(layer.id, mode);
      if (batch?.triangles) this.drawMergedCasters(pass, batch.triangles, group);
      const items = batch
        ? batch.overflow.map((e) => [e.object, e.meshes] as const)
        : layer.objects.map((o) => [o, null] as const);
      for (const [o, meshes] of items) {
        if (o instanceof Instance) {
          takeInstance(o);
          continue;
        }
        for (const mesh of meshes ?? o.renderMeshes())
          if (
            mesh.primitive === 0 &&
            !mesh.transparent &&
            !mesh.noShadow &&
            !mesh.program &&
            !mesh.pickOnly &&
            drawable(mesh)
          )
            casters.push({ object: o, mesh, copy: null, fogLines: false, depth: 0 });
      }
    }

    const groups = new Map<RenderMesh, DrawEntry[]>();
    for (const e of casters) {
      const g = groups.get(e.mesh);
      if (g) g.push(e);
      else groups.set(e.mesh, [e]);
    }
    for (const run of groups.values()) {
      const first = run[0];
      const textured = first.mesh.textureMode === 1;
      const gpu = this.gpuFor(first.mesh, first.copy, textured);
      if (!gpu.pos || !gpu.idx) continue;
      if (run.length >= 2 && this.instanceBuffer) {
        const offset = this.allocateInstances(run.map((e) => e.object));
        if (offset !== null) {
          this.drawCaster(pass, group, first.mesh, gpu, 0, offset, run.length);
          continue;
        }
      }
      for (const e of run) {
        const slot = this.allocateSlot(matrixOf(e.object), null);
        this.drawCaster(pass, group, e.mesh, gpu, slot, null, 1);
      }
    }
    pass.end();
    this.resetBound();
    return true;
  }

  /**
   * The shadow-casting merged triangles at slot 0: the plain casters depth
   * only, the textured groups cut out by their meshes' first texture where
   * it is ready, else depth only as well.
   */
  private drawMergedCasters(pass: Pass, t: GpuTriangles, light: GPUBindGroup): void {
    const P = this.pipelines;
    const store = this.textureStore;
    const cutOut = t.uvs && P.texturedShadowDepth && isWebGpuTextureStore(store) ? store : null;
    const draws: MergedDraw[] = [];
    if (t.shadowIndexCount > 0) addMergedDraw(draws, null, [0, t.shadowIndexCount]);
    for (const g of t.groups) {
      if (!g.casts || g.count === 0) continue;
      const texture =
        cutOut && g.shadowTexture
          ? cutOut.gpuBindGroup(this, g.shadowTexture, this.device!, this.layouts!.texture)
          : null;
      if (cutOut && g.shadowTexture && !texture) this.unsettled = true;
      addMergedDraw(draws, texture, [g.first, g.count]);
    }
    const identity = this.defaults!.identity;
    for (const d of draws) {
      if (d.texture) {
        const p = this.pick('texturedShadowDepth', P.texturedShadowDepth, 'world', 'none')!;
        this.setPipeline(pass, p.pipeline);
        pass.setBindGroup(0, light, [0]);
        pass.setBindGroup(1, d.texture);
        pass.setVertexBuffer(0, t.pos);
        pass.setVertexBuffer(1, t.uvs!);
        if (!p.plain) pass.setVertexBuffer(2, identity);
      } else {
        const p = this.pick('shadowDepth', P.shadowDepth, 'world', 'none')!;
        this.setPipeline(pass, p.pipeline);
        pass.setBindGroup(0, light, [0]);
        pass.setVertexBuffer(0, t.pos);
        if (!p.plain) pass.setVertexBuffer(1, identity);
      }
      this.setIndex(pass, t.idx, 'uint32');
      pass.drawIndexed(d.count, 1, d.first);
    }
  }

  private drawCaster(
    pass: Pass,
    group: GPUBindGroup,
    mesh: RenderMesh,
    g: GpuMesh,
    slot: number,
    instanceOffset: number | null,
    count: number,
  ): void {
    const P = this.pipelines;
    const store = this.textureStore;
    const instances = instanceOffset !== null ? this.instanceBuffer! : this.defaults!.identity;
    const at = instanceOffset ?? 0;
    if (mesh.textureMode === 1 && P.texturedShadowDepth && isWebGpuTextureStore(store) && g.uvs) {
      const id = firstTextureId(mesh);
      const texture = id ? store.gpuBindGroup(this, id, this.device!, this.layouts!.texture) : null;
      // cut out once its texture is there
      if (id && !texture) this.unsettled = true;
      if (texture) {
        const p = this.pick(
          'texturedShadowDepth',
          P.texturedShadowDepth,
          instanceOffset !== null,
          'none',
        )!;
        this.setPipeline(pass, p.pipeline);
        pass.setBindGroup(0, group, [slot]);
        pass.setBindGroup(1, texture);
        pass.setVertexBuffer(0, g.pos!);
        pass.setVertexBuffer(1, g.uvs);
        if (!p.plain) pass.setVertexBuffer(2, instances, at);
        this.setIndex(pass, g.idx!, g.indexFormat);
        pass.drawIndexed(g.indexCount, count);
        return;
      }
    }
    const p = this.pick('shadowDepth', P.shadowDepth, instanceOffset !== null, 'none')!;
    this.setPipeline(pass, p.pipeline);
    pass.setBindGroup(0, group, [slot]);
    pass.setVertexBuffer(0, g.pos!);
    if (!p.plain) pass.setVertexBuffer(1, instances, at);
    this.setIndex(pass, g.idx!, g.indexFormat);
    pass.drawIndexed(g.indexCount, count);
  }

  // ---- the rest of the interface ----

  override toDataUrl(): string {
    // the canvas gives back only a frame drawn in this task
    this.forgetFrame();
    if (this.device && this.hasFrame) this.render(this.pose);
    return super.toDataUrl();
  }

  override destroy(): void {
    console.log('Freeing WebGPU resources');
    this.setupGeneration++;
    for (const m of [this.directionalMap, this.coneMap]) this.dropShadowTexture(m);
    this.destroyTargets();
    this.fallbackDepth?.destroy();
    this.fallbackCube?.destroy();
    this.dropEnvironmentCube();
    if (this.defaults) for (const b of Object.values(this.defaults)) b.destroy();
    for (const b of [
      this.sceneBuffer,
      this.backdropBuffer,
      this.backdropLayerBuffer,
      ...this.shadowLightBuffers,
      this.objectBuffer,
      this.instanceBuffer,
    ])
      b?.destroy();
    this.meshCache.clear();
    for (const b of this.layerBatches.values()) releaseLayerBatch(b);
    const context = this.context;
    const device = this.device;
    // the store frees this renderer's textures when it is detached below
    this.forgetGpuState(false);
    super.destroy();
    try {
      context?.unconfigure();
    } catch {
      // a context of a lost device may refuse
    }
    device?.destroy();
  }
}
