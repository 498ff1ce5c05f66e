// The renderer on WebGL 1: layers merged into a few large batches, one GPU
// copy per shared node for instancing, shadow maps with depths packed into
// RGBA8, a backdrop, opaque, line, special-material and transparent passes,
// the 2D painter order, and recovery from a lost graphics context.

import { Box3 } from '../geometry/box';
import { Color, srgbToLinear } from '../geometry/color';
import { Matrix4, matrix4Identity } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { vec3Cross, vec3Normalize } from '../geometry/vec3';
import { SHADER_PROGRAMS, programBlend } from '../mesh/material';
import type { GlRendererLike } from '../mesh/texture-store';
import {
  buildEnvironmentCube,
  defaultAmbientLight,
  defaultDirectionalLight,
  directionalLightOf,
  environmentIntensity,
  environmentProfile,
  linearRgba as linearColor,
  packSpotLights,
  pointLightOf,
  spotLightsOf,
  toneMappingCode,
  type DirectionalLight,
  type PointLight,
  type SpotLight,
} from './lights';
import { RenderMesh } from './render-mesh';
import {
  Renderer,
  backdropMatrix,
  frameShadowLights,
  instanceDrawn,
  instancesByLayer,
  needsConeShadowMap,
  resolveCapabilities,
  shadingEye,
  shadowCameraOf,
  shadowFadeRange,
  transparentDrawList,
  type CapabilityRequest,
  type FrameShadows,
  type RenderBackend,
  type RenderCanvas,
} from './renderer';
import { layerDrawn, visibleLayers, type Scene, type SceneLayer } from './scene';
import type { Instance, SceneObject } from './scene-object';
import {
  batchRenderMeshes,
  layerBatches,
  meshBatches,
  sortTrianglesBackToFront,
  splitTexturedBatch,
  textureRuns,
  SORT_INDEX_LIMIT,
  type Batch,
  type LayerBatches,
  type PlacedMesh,
  type TextureAvailability,
} from './webgl-batches';
import {
  INSTANCE_MATRIX_ATTRIBUTE,
  buildCorePrograms,
  completePrograms,
  deletePrograms,
  emptyProgramTable,
  type BuiltPrograms,
  type GlProgram,
  type ProgramTable,
} from './webgl-programs';
import type { PixelRect } from './frame-damage';
import type { PartPolicy } from './render-list';
import { OVERLAY_LAYERS, frameKey, splitOverlays } from './render-list';
import { isWebGlTextureStore } from './webgl-textures';
import { consoleToasts, showContextLost, showContextRestored, type RendererToasts } from './webgl-toasts';

export { OVERLAY_LAYERS };

// texture units
const UNIT_TEXTURE = 1;
const UNIT_CONE_SHADOW = 2;
const UNIT_DIRECTIONAL_SHADOW = 3;
const UNIT_ENVIRONMENT = 4;

/** What the renderer needs of its canvas. */
export interface GlCanvas {
  width: number;
  height: number;
  getContext(kind: string, options?: unknown): unknown;
  addEventListener(type: string, listener: (e: Event) => void): void;
  removeEventListener(type: string, listener: (e: Event) => void): void;
}

interface GpuBatch {
  /** The context generation the buffers belong to. */
  generation: number;
  batch: Batch;
  buffers: Map<string, WebGLBuffer>;
  index: WebGLBuffer | null;
  count: number;
}

interface GpuBatches {
  plain: GpuBatch[];
  textured: GpuBatch[];
  lines: GpuBatch[];
  shadowPlain: number;
  shadowTextured: number;
}

/** Instanced drawing of the context: WebGL 2's own calls or the WebGL 1 extension's. */
interface Instancing {
  divisor(location: number, divisor: number): void;
  drawElements(mode: number, count: number, type: number, offset: number, instances: number): void;
}

/**
 * Instanced drawing when the context offers it and has room for the four
 * instance-matrix columns beside the textured programs' per-vertex arrays.
 */
function detectInstancing(gl: WebGLRenderingContext): Instancing | null {
  if (!((+gl.getParameter(gl.MAX_VERTEX_ATTRIBS) || 0) >= 16)) return null;
  const gl2 = gl as unknown as Partial<WebGL2RenderingContext>;
  if (typeof gl2.drawElementsInstanced === 'function' && typeof gl2.vertexAttribDivisor === 'function') {
    const g = gl as unknown as WebGL2RenderingContext;
    return {
      divisor: (l, d) => g.vertexAttribDivisor(l, d),
      drawElements: (m, c, t, o, n) => g.drawElementsInstanced(m, c, t, o, n),
    };
  }
  const ext = gl.getExtension('ANGLE_instanced_arrays');
  if (!ext) return null;
  return {
    divisor: (l, d) => ext.vertexAttribDivisorANGLE(l, d),
    drawElements: (m, c, t, o, n) => ext.drawElementsInstancedANGLE(m, c, t, o, n),
  };
}

/**
 * Nodes smaller than this many vertices are drawn baked: a layer's copies
 * of them are transformed on the CPU into merged batches, kept until the
 * copies change. Thousands of instanced copies of a few vertices each cost
 * some software GL implementations far more than the same vertices merged;
 * larger nodes go out instanced.
 */
export const BAKED_NODE_VERTICES = 1024;

/** A layer's copies of small nodes merged into batches, with what they were made from. */
/** Copies baked together into one chunk of a layer's baked batches. */
const BAKED_CHUNK = 128;

/**
 * The chunks' batches drawn as one: every kind of batch in chunk order,
 * the shadow-casting ones of each kind first, as one bake orders them.
 */
function joinedBatches(list: readonly GpuBatches[]): GpuBatches {
  const kind = (pick: (g: GpuBatches) => GpuBatch[], shadow: (g: GpuBatches) => number): { all: GpuBatch[]; shadow: number } => {
    const first = list.flatMap((g) => pick(g).slice(0, shadow(g)));
    const rest = list.flatMap((g) => pick(g).slice(shadow(g)));
    return { all: [...first, ...rest], shadow: first.length };
  };
  const plain = kind((g) => g.plain, (g) => g.shadowPlain);
  const textured = kind((g) => g.textured, (g) => g.shadowTextured);
  return { plain: plain.all, textured: textured.all, lines: list.flatMap((g) => g.lines), shadowPlain: plain.shadow, shadowTextured: textured.shadow };
}

interface BakedInstances {
  from: { instance: Instance; transform: unknown; version: number }[];
  cpu: LayerBatches;
  gpu: GpuBatches | null;
  /** The copies' bounds. */
  bounds: Box3;
}

/** The instances of one slot in the frame's instance buffer. */
interface InstanceRun {
  /** Index of the first matrix in the buffer. */
  first: number;
  count: number;
}

const IDENTITY32 = columnMajorIdentity();
function columnMajorIdentity(): Float32Array {
  const m = new Float32Array(16);
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

interface LayerEntry {
  /** Null until the layer is next drawn (see `rebuildLayer`). */
  cpu: LayerBatches | null;
  gpu: GpuBatches | null;
  /** The merged runs of the last build, for the next one to take unchanged. */
  runs: Map<string, Batch[]>;
  /** The GPU batches of the last build until the next one took what it keeps. */
  stale: GpuBatches | null;
}
interface SlotEntry {
  version: number;
  cpu: LayerBatches;
  gpu: GpuBatches | null;
  /** Whether its copies are baked into their layer's batches (a node of few vertices); worked out on first use. */
  bakes?: boolean;
}

export interface ShadowBuffer {
  framebuffer: WebGLFramebuffer | null;
  color: WebGLTexture | null;
  depth: WebGLTexture | null;
  size: number;
  projection: Matrix4 | null;
  pose: Pose | null;
}

function shadowBuffer(size: number): ShadowBuffer {
  return { framebuffer: null, color: null, depth: null, size, projection: null, pose: null };
}

function columnMajor(m: Matrix4): Float32Array {
  const out = new Float32Array(16);
  m.toColumnMajor(out);
  return out;
}

function linearRgba(c: Readonly<Color>, intensity: number): Float32Array {
  return new Float32Array(linearColor(c, intensity));
}

const ATTRIBUTES: [string, keyof Batch, number][] = [
  ['aVertexPosition', 'positions', 3],
  ['aVertexColor', 'colors', 4],
  ['aVertexNormal', 'normals', 3],
  ['aMetalness', 'metalness', 1],
  ['aRoughness', 'roughness', 1],
  ['aEmission', 'emission', 1],
  ['aTextureCoord', 'uvs', 2],
];

export interface WebGlRendererOptions {
  toasts?: RendererToasts;
}

export class WebGlRenderer extends Renderer implements GlRendererLike, RenderBackend {
  gl: WebGLRenderingContext | null = null;
  programs: ProgramTable = emptyProgramTable();
  /** Whether the backdrop and special-material programs are still to be built (`programsFor`). */
  private programsIncomplete = false;
  /** The kinds of batch whose programs the driver has not drawn with yet (`prepareDrawing`). */
  private unprepared: ('plain' | 'lines')[] = [];
  /** Set when completing the programs had to drop a feature while a frame was drawn. */
  private programsDegraded = false;
  environmentCube: WebGLTexture | null = null;
  directionalShadow: ShadowBuffer = shadowBuffer(2048);
  coneShadow: ShadowBuffer = shadowBuffer(512);
  /** Whether the cone map holds a spot light's depths (else the point light's). */
  spotShadowActive = false;
  textureRefreshPending = false;
  toasts: RendererToasts;
  /** Counts lost contexts, so that copies made before a loss are never deleted after it. */
  private contextGeneration = 0;

  layers = new Map<string, LayerEntry>();
  slots: (SlotEntry | undefined)[] = [];
  private meshCaches = new WeakMap<RenderMesh, GpuBatches>();
  private layerMeshes = new Map<string, WeakRef<RenderMesh>[]>();
  private finalizer = new FinalizationRegistry<GpuBatches>((g) => this.freeGpuBatches(g));
  private backdropMeshes: WeakRef<RenderMesh>[] = [];
  private noShadowTexture: WebGLTexture | null = null;
  private textureLod = false;
  /** Instanced drawing (null: each instance is drawn with its own object matrix). */
  private instancing: Instancing | null = null;
  /** The frame's instance matrices, slot by slot, and their GPU copy. */
  private instanceData = new Float32Array(0);
  private instanceBuffer: WebGLBuffer | null = null;
  private instanceLocations = new WeakMap<GlProgram, number>();
  /**
   * Per layer, its copies of small nodes baked into merged batches, in
   * chunks of consecutive copies, so that a copy added at the end or changed
   * bakes only its own chunk again.
   */
  private baked = new Map<string, BakedInstances[]>();
  private listenerCanvas: GlCanvas | null = null;
  /** Whether the drawing buffer keeps the last frame (a frame may then draw only its damage). */
  private preserved = false;
  /** Whether the last frame drew meshes of the special programs (which change with the time). */
  private drewSpecial = false;
  private readonly onLost = (e: Event): void => this.contextLost(e);
  private readonly onRestored = (e: Event): void => this.contextRestored(e);

  // uniform values of the frame
  private frameUniforms = new Map<string, number | boolean | Float32Array>();
  private spotPosRange = new Float32Array(0);
  private spotColorCone = new Float32Array(0);
  private spotDirCos = new Float32Array(0);
  private spotMatrix = columnMajor(matrix4Identity());
  private pointMatrix = columnMajor(matrix4Identity());
  private directionalMatrix = columnMajor(matrix4Identity());
  private passMatrix = columnMajor(matrix4Identity());

  constructor(options: WebGlRendererOptions = {}) {
    super();
    this.toasts = options.toasts ?? consoleToasts;
    this.directionalShadow.size = this.directionalShadowSize();
    this.coneShadow.size = this.coneShadowSize();
  }

  override name(): string {
    return 'WebGlRenderer';
  }

  /** Whether the copies of a shared node go out together, one draw call per batch. */
  instancedDrawing(): boolean {
    return this.instancing !== null;
  }

  deleteTexture(texture: WebGLTexture): void {
    this.gl?.deleteTexture(texture);
  }

  override async initialize(canvas: RenderCanvas): Promise<boolean> {
    return this.initializeNow(canvas);
  }

  private initializeNow(canvas: RenderCanvas): boolean {
    try {
      this.canvas = canvas;
      const c = canvas as unknown as GlCanvas;
      if (this.listenerCanvas) {
        this.listenerCanvas.removeEventListener('webglcontextlost', this.onLost);
        this.listenerCanvas.removeEventListener('webglcontextrestored', this.onRestored);
      }
      this.listenerCanvas = null;
      if (typeof c.addEventListener === 'function') {
        c.addEventListener('webglcontextlost', this.onLost);
        c.addEventListener('webglcontextrestored', this.onRestored);
        this.listenerCanvas = c;
      }
      const get = (kind: string, options?: unknown): WebGLRenderingContext | null =>
        typeof c.getContext === 'function'
          ? ((c.getContext(kind, options) as WebGLRenderingContext | null) ?? null)
          : null;
      // The drawing buffer is kept between frames, so that a frame of the plan view draws only where something changed.
      const kept = { antialias: true, preserveDrawingBuffer: true };
      const gl =
        get('webgl', kept) ??
        get('experimental-webgl', kept) ??
        get('webgl') ??
        get('experimental-webgl');
      if (!gl) {
        console.error("didn't get a gl context");
        return false;
      }
      this.gl = gl;
      this.preserved = gl.getContextAttributes?.()?.preserveDrawingBuffer === true;
      this.forgetFrame();
      this.textureLod = !!gl.getExtension('EXT_shader_texture_lod');
      this.instancing = detectInstancing(gl);
      this.instanceBuffer = null;
      this.instanceLocations = new WeakMap();
      this.detectBackendCapabilities();
      this.buildProgramSet();
      this.unprepared = ['plain', 'lines'];
      if (this.capabilities.cubeMap) this.buildEnvironmentCubeTexture();
      // shadows asked for before there was a context get their maps now
      if (this.capabilities.directionalShadow && !this.directionalShadow.framebuffer)
        this.createShadowBuffer(this.directionalShadow);
      if (needsConeShadowMap(this) && !this.coneShadow.framebuffer)
        this.createShadowBuffer(this.coneShadow);
      return true;
    } catch (e) {
      console.error('WebGL initialization failed', e);
      return false;
    }
  }

  detectBackendCapabilities(): void {
    const gl = this.gl;
    if (!gl) return;
    const webgl2 =
      typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext;
    const depth =
      !!gl.getExtension('WEBGL_depth_texture') ||
      !!gl.getExtension('WEBGL2_depth_texture') ||
      webgl2;
    const mfuv = +gl.getParameter(gl.MAX_FRAGMENT_UNIFORM_VECTORS) || 0;
    const mvv = +gl.getParameter(gl.MAX_VARYING_VECTORS) || 0;
    const fog = !((mfuv >= 1 && mfuv <= 16) || (mvv >= 1 && mvv <= 8));
    this.abilities = {
      supported: {
        directionalShadow: depth,
        pointLightShadow: depth,
        spotShadow: depth,
        fog,
      },
      maxDynamicLights: mfuv > 0 ? Math.min(8, Math.max(0, Math.floor((mfuv - 32) / 3))) : 0,
    };
    this.capabilities = resolveCapabilities(this, {}).effective;
  }

  /**
   * The shadow depth, shaded, textured and line programs; the backdrop and
   * special-material ones are compiled when a frame first needs one
   * (`completeProgramSet`), so that a plan view that draws none starts without
   * them.
   */
  private buildProgramSet(): void {
    const gl = this.gl;
    if (!gl) return;
    deletePrograms(this.programs);
    this.adoptPrograms(buildCorePrograms(gl, this.capabilities, this.programContext(), this.name()));
    this.programsIncomplete = true;
  }

  private programContext(): { textureLod: boolean; instancing: boolean } {
    return { textureLod: this.textureLod, instancing: this.instancing !== null };
  }

  /**
   * Builds the backdrop and special-material programs. When one does not link,
   * the set is made again with a feature less, as it would have been at start;
   * a frame that is being drawn is then drawn again with it (`render`).
   */
  private completeProgramSet(): void {
    const gl = this.gl;
    if (!this.programsIncomplete || !gl) return;
    this.programsIncomplete = false;
    const core = this.programs;
    const built = completePrograms(gl, { programs: core, capabilities: { ...this.capabilities } }, this.programContext(), this.name());
    if (built.programs === core) return;
    this.adoptPrograms(built);
    this.programsDegraded = true;
  }

  /**
   * Has the graphics driver make ready the programs a plan view's frames draw with, the shaded
   * one and the line one, one of them a call; answers whether one is left. A software driver
   * builds a program's machine code at its first draw for the state it draws in, which took the
   * first frame of a large plan most of its time; drawn here, while the page waits for its
   * files, that frame finds them built. The draw is a triangle and a line of one point each,
   * in the state a frame draws in, inside an empty scissor box: no pixel changes.
   */
  override prepareDrawing(): boolean {
    const gl = this.gl;
    const kind = this.unprepared.shift();
    if (!gl || gl.isContextLost() || !kind) return false;
    const mesh = new RenderMesh(kind === 'plain' ? 0 : 1);
    const at = { x: 0, y: 0, z: 0 };
    if (kind === 'plain') {
      mesh.addTriangle(mesh.addVertex(at), mesh.addVertex(at), mesh.addVertex(at));
    } else mesh.addLine(mesh.addVertex(at), mesh.addVertex(at));
    const g = this.uploadAll(layerBatches([mesh], null));
    gl.depthMask(true);
    gl.depthFunc(gl.LEQUAL);
    this.setEnabled(gl.DEPTH_TEST, this.depthTest);
    this.setEnabled(gl.CULL_FACE, this.culling);
    gl.disable(gl.BLEND);
    gl.viewport(0, 0, this.width(), this.height());
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(0, 0, 0, 0);
    try {
      this.drawBatches(g, false, false, null);
    } finally {
      gl.disable(gl.SCISSOR_TEST);
      this.freeGpuBatches(g);
    }
    return this.unprepared.length > 0;
  }

  /** Takes a built set and the capabilities it could be built with. */
  private adoptPrograms(built: BuiltPrograms): void {
    const gl = this.gl;
    if (!gl) return;
    this.programs = built.programs;
    const c = this.capabilities;
    for (const k of ['spotShadow', 'fog', 'dynamicLights', 'cubeMap'] as const)
      if (c[k] !== built.capabilities[k])
        (c as unknown as Record<string, unknown>)[k] = built.capabilities[k];
    if (!c.cubeMap && this.environmentCube) {
      gl.deleteTexture(this.environmentCube);
      this.environmentCube = null;
    }
    const n = 4 * c.dynamicLights;
    this.spotPosRange = new Float32Array(n);
    this.spotColorCone = new Float32Array(n);
    this.spotDirCos = new Float32Array(n);
  }

  override setCapabilities(request: CapabilityRequest, force = false): void {
    const r = resolveCapabilities(this, request);
    const e = r.effective;
    const coneNeeded = e.pointLightShadow || e.spotShadow;
    const missing =
      !!this.gl &&
      ((e.directionalShadow && !this.directionalShadow.framebuffer) ||
        (coneNeeded && !this.coneShadow.framebuffer) ||
        (e.cubeMap && !this.environmentCube) ||
        !this.programs.shaded ||
        !this.programs.textured ||
        !this.programs.lines);
    if (!r.anyChanged && !missing && !force) return;
    this.capabilities = e;
    const gl = this.gl;
    if (!gl) return;
    const ch = r.changed;
    if (!force) {
      if (ch.directionalShadow && !e.directionalShadow && this.directionalShadow.framebuffer) {
        console.info('freeing directional light shadow buffer');
        this.freeShadowBuffer(this.directionalShadow);
      }
      if ((ch.pointLightShadow || ch.spotShadow) && !coneNeeded && this.coneShadow.framebuffer) {
        console.info('freeing cone shadow buffer');
        this.freeShadowBuffer(this.coneShadow);
      }
    }
    if (
      e.directionalShadow &&
      (ch.directionalShadow || force || !this.directionalShadow.framebuffer)
    ) {
      console.info('creating directional light shadow buffer');
      this.directionalShadow.size = this.directionalShadowSize();
      this.createShadowBuffer(this.directionalShadow);
    }
    if (
      coneNeeded &&
      (ch.pointLightShadow || ch.spotShadow || force || !this.coneShadow.framebuffer)
    ) {
      console.info('creating cone shadow buffer');
      this.coneShadow.size = this.coneShadowSize();
      this.createShadowBuffer(this.coneShadow);
    }
    if (e.cubeMap && (ch.cubeMap || force || !this.environmentCube))
      this.buildEnvironmentCubeTexture();
    else if (!e.cubeMap && !force && this.environmentCube) {
      gl.deleteTexture(this.environmentCube);
      this.environmentCube = null;
    }
    this.buildProgramSet();
  }

  override setEnvironmentColors(sky: Color | null, ground: Color | null): void {
    super.setEnvironmentColors(sky, ground);
    if (this.capabilities.cubeMap && this.gl) this.buildEnvironmentCubeTexture();
  }

  buildEnvironmentCubeTexture(): void {
    const gl = this.gl;
    if (!gl) return;
    // what the surfaces reflect changed: the next frame is drawn whole
    this.forgetFrame();
    console.info('initializing default environment cube map');
    try {
      const cube = buildEnvironmentCube(
        environmentProfile(this.environmentSky, this.environmentGround),
      );
      this.environmentAverageLuminance = cube.averageLuminance;
      if (this.environmentCube) gl.deleteTexture(this.environmentCube);
      const tex = gl.createTexture();
      if (!tex) throw new Error('no texture');
      gl.activeTexture(gl.TEXTURE0 + UNIT_ENVIRONMENT);
      gl.bindTexture(gl.TEXTURE_CUBE_MAP, tex);
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      for (let level = 0, s = cube.size; level < cube.levels.length; level++, s >>= 1)
        for (let f = 0; f < 6; f++)
          gl.texImage2D(
            gl.TEXTURE_CUBE_MAP_POSITIVE_X + f,
            level,
            gl.RGBA,
            s,
            s,
            0,
            gl.RGBA,
            gl.UNSIGNED_BYTE,
            cube.levels[level][f],
          );
      gl.texParameteri(gl.TEXTURE_CUBE_MAP, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
      gl.texParameteri(gl.TEXTURE_CUBE_MAP, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_CUBE_MAP, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_CUBE_MAP, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      this.environmentCube = tex;
    } catch (e) {
      console.error('Failed to initialize default environment cube map', e);
      if (this.environmentCube) gl.deleteTexture(this.environmentCube);
      this.environmentCube = null;
    }
  }

  // ---- shadow buffers ----

  private freeShadowBuffer(b: ShadowBuffer): void {
    const gl = this.gl;
    if (gl) {
      if (b.framebuffer) gl.deleteFramebuffer(b.framebuffer);
      if (b.color) gl.deleteTexture(b.color);
      if (b.depth) gl.deleteTexture(b.depth);
    }
    b.framebuffer = b.color = b.depth = null;
  }

  createShadowBuffer(b: ShadowBuffer): void {
    const gl = this.gl;
    this.freeShadowBuffer(b);
    if (!gl) return;
    if (!gl.getExtension('WEBGL_depth_texture')) {
      console.error('Failed to create framebuffer for shadow map');
      return;
    }
    const texture = (format: number, type: number): WebGLTexture | null => {
      const t = gl.createTexture();
      if (!t) return null;
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texImage2D(gl.TEXTURE_2D, 0, format, b.size, b.size, 0, format, type, null);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      return t;
    };
    gl.activeTexture(gl.TEXTURE0);
    b.color = texture(gl.RGBA, gl.UNSIGNED_BYTE);
    b.depth = texture(gl.DEPTH_COMPONENT, gl.UNSIGNED_INT);
    const fb = gl.createFramebuffer();
    if (!fb || !b.color || !b.depth) {
      console.error('Failed to create framebuffer for shadow map');
      this.freeShadowBuffer(b);
      return;
    }
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, b.color, 0);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.DEPTH_ATTACHMENT, gl.TEXTURE_2D, b.depth, 0);
    const status = gl.checkFramebufferStatus(gl.FRAMEBUFFER);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    b.framebuffer = fb;
    if (status !== gl.FRAMEBUFFER_COMPLETE) {
      console.error('The created frame buffer is invalid: ' + status);
      this.freeShadowBuffer(b);
    }
  }

  resizeShadowBuffer(b: ShadowBuffer, size: number): void {
    if (b.size === size) return;
    this.freeShadowBuffer(b);
    b.size = size;
    const inForce =
      b === this.directionalShadow ? this.capabilities.directionalShadow : needsConeShadowMap(this);
    if (inForce && this.gl) this.createShadowBuffer(b);
  }

  override applyDirectionalShadowSize(size: number): void {
    this.resizeShadowBuffer(this.directionalShadow, size);
  }
  override applyConeShadowSize(size: number): void {
    this.resizeShadowBuffer(this.coneShadow, size);
  }

  // ---- batches ----

  private availability(): TextureAvailability {
    const store = this.textureStore;
    if (!isWebGlTextureStore(store) || !this.gl) return null;
    return (id) => store.hasTexture(id) && store.glTexture(this, id) !== null;
  }

  private upload(b: Batch): GpuBatch {
    const gl = this.gl!;
    const buffers = new Map<string, WebGLBuffer>();
    for (const [name, key] of ATTRIBUTES) {
      const data = b[key] as Float32Array | null;
      if (!data) continue;
      const buf = gl.createBuffer();
      if (!buf) continue;
      gl.bindBuffer(gl.ARRAY_BUFFER, buf);
      gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
      buffers.set(name, buf);
    }
    const index = gl.createBuffer();
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, index);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, b.indices, gl.STATIC_DRAW);
    return {
      generation: this.contextGeneration,
      batch: b,
      buffers,
      index,
      count: b.indices.length,
    };
  }

  private uploadAll(cpu: LayerBatches): GpuBatches {
    return {
      plain: cpu.plain.map((b) => this.upload(b)),
      textured: cpu.textured.map((b) => this.upload(b)),
      lines: cpu.lines.map((b) => this.upload(b)),
      shadowPlain: cpu.shadowPlain,
      shadowTextured: cpu.shadowTextured,
    };
  }

  private freeGpuBatch(g: GpuBatch): void {
    const gl = this.gl;
    // buffers of a lost context are gone already
    if (!gl || g.generation !== this.contextGeneration) return;
    for (const b of g.buffers.values()) gl.deleteBuffer(b);
    if (g.index) gl.deleteBuffer(g.index);
    g.buffers.clear();
    g.index = null;
  }

  private freeGpuBatches(g: GpuBatches | null): void {
    if (!g) return;
    for (const b of [...g.plain, ...g.textured, ...g.lines]) this.freeGpuBatch(b);
  }

  /** The GPU batches of a mesh drawn on its own, kept while the mesh lives. */
  private meshGpu(mesh: RenderMesh, owner: WeakRef<RenderMesh>[] | null): GpuBatches {
    let g = this.meshCaches.get(mesh);
    if (!g) {
      g = this.uploadAll(meshBatches(mesh, this.availability()));
      this.meshCaches.set(mesh, g);
      this.finalizer.register(mesh, g, g);
      owner?.push(new WeakRef(mesh));
    }
    return g;
  }

  /** Frees the GPU copy of one mesh now (the collector does it for meshes that go away). */
  releaseMeshCache(mesh: RenderMesh): void {
    const g = this.meshCaches.get(mesh);
    if (!g) return;
    this.meshCaches.delete(mesh);
    this.finalizer.unregister(g);
    this.freeGpuBatches(g);
  }

  private dropMeshCaches(refs: WeakRef<RenderMesh>[] | undefined): void {
    for (const r of refs ?? []) {
      const m = r.deref();
      if (m) this.releaseMeshCache(m);
    }
  }

  override rebuildLayer(id: string): void {
    this.dropMeshCaches(this.layerMeshes.get(id));
    this.layerMeshes.set(id, []);
    const layer = this.scene.layers.get(id);
    const old = this.layers.get(id);
    if (!layer) {
      if (old) this.freeLayer(old);
      this.layers.delete(id);
      return;
    }
    // The batches are made when the layer is next drawn: a layer that
    // changes several times between two frames (the selection decorations
    // of a rubber band) is batched once, with what the frame shows. Its last
    // batches wait until then, for the runs of meshes that did not change.
    let stale = old?.stale ?? null;
    if (old?.gpu) {
      this.freeGpuBatches(stale);
      stale = old.gpu;
    }
    this.layers.set(id, { cpu: null, gpu: null, runs: old?.runs ?? new Map(), stale });
  }

  private freeLayer(e: LayerEntry): void {
    this.freeGpuBatches(e.gpu);
    this.freeGpuBatches(e.stale);
    e.gpu = e.stale = null;
  }

  /** The CPU batches of a layer's objects as they are now, taking unchanged runs from its last build. */
  private layerCpu(id: string, entry: LayerEntry): LayerBatches {
    const meshes: RenderMesh[] = [];
    for (const o of this.scene.layers.get(id)?.objects ?? []) meshes.push(...o.renderMeshes());
    const runs = { previous: entry.runs, next: new Map<string, Batch[]>() };
    const cpu = layerBatches(meshes, this.availability(), runs);
    entry.runs = runs.next;
    return cpu;
  }

  /** The GPU batches of a layer's CPU batches, taking those of kept runs from its last build and freeing the rest of that. */
  private layerUpload(entry: LayerEntry, cpu: LayerBatches): GpuBatches {
    const stale = entry.stale;
    entry.stale = null;
    if (!stale) return this.uploadAll(cpu);
    const old = new Map<Batch, GpuBatch>();
    for (const g of [...stale.plain, ...stale.textured, ...stale.lines])
      if (g.generation === this.contextGeneration) old.set(g.batch, g);
    const take = (b: Batch): GpuBatch => {
      const g = old.get(b);
      if (!g) return this.upload(b);
      old.delete(b);
      return g;
    };
    const out: GpuBatches = {
      plain: cpu.plain.map(take),
      textured: cpu.textured.map(take),
      lines: cpu.lines.map(take),
      shadowPlain: cpu.shadowPlain,
      shadowTextured: cpu.shadowTextured,
    };
    for (const g of old.values()) this.freeGpuBatch(g);
    return out;
  }

  override rebuildAll(): void {
    this.forgetFrame();
    for (const id of [...this.layers.keys()])
      if (!this.scene.layers.has(id)) {
        this.freeLayer(this.layers.get(id)!);
        this.layers.delete(id);
        this.dropMeshCaches(this.layerMeshes.get(id));
        this.layerMeshes.delete(id);
      }
    for (const id of this.scene.layers.keys()) this.rebuildLayer(id);
  }

  rebuildDynamicLayer(): void {
    this.rebuildLayer('dynamic');
  }

  override setScene(scene: Scene): void {
    if (scene !== this.scene) {
      // slot versions of another scene may repeat this one's: nothing built for it is kept
      for (const s of this.slots) this.freeGpuBatches(s?.gpu ?? null);
      this.slots = [];
      for (const e of this.layers.values()) this.freeLayer(e);
      this.layers.clear();
      for (const refs of this.layerMeshes.values()) this.dropMeshCaches(refs);
      this.layerMeshes.clear();
      for (const id of [...this.baked.keys()]) this.dropBaked(id);
    }
    super.setScene(scene);
  }

  override syncSceneSlots(): void {
    const scene = this.scene;
    for (let s = 0; s < scene.nodes.length; s++) {
      const version = scene.slotVersions[s];
      const entry = this.slots[s];
      if (entry && entry.version === version) continue;
      if (entry) this.freeGpuBatches(entry.gpu);
      this.slots[s] = {
        version,
        cpu: layerBatches(scene.nodes[s].renderMeshes(), this.availability()),
        gpu: null,
      };
    }
    for (let s = scene.nodes.length; s < this.slots.length; s++)
      this.freeGpuBatches(this.slots[s]?.gpu ?? null);
    this.slots.length = scene.nodes.length;
    this.uploadedRegistryVersion = scene.registryVersion;
  }

  override uploadTextures(): void {
    const store = this.textureStore;
    if (isWebGlTextureStore(store) && this.gl) store.uploadAllGl(this);
    this.textureRefreshPending = true;
  }

  private refreshTextures(): void {
    this.textureRefreshPending = false;
    // copies drawn before may now show their textures: nothing of the last frame is kept
    this.forgetFrame();
    for (const id of [...this.baked.keys()]) this.dropBaked(id);
    for (const s of this.slots) this.freeGpuBatches(s?.gpu ?? null);
    this.slots = [];
    this.syncSceneSlots();
    this.rebuildAll();
    this.dropMeshCaches(this.backdropMeshes);
    this.backdropMeshes = [];
  }

  // ---- frame ----

  protected override backend(): RenderBackend {
    return this;
  }

  /** The shadow passes may make a layer's batches, which the damage compares: they go first. */
  readonly shadowsBeforeDamage = true;

  frameReady(): boolean {
    const gl = this.gl;
    return !!gl && !gl.isContextLost();
  }

  frameWithoutDrawing(pose: Pose): void {
    this.computeFrame(pose);
  }

  prepareFrame(pose: Pose): FrameShadows {
    if (this.textureRefreshPending) this.refreshTextures();
    this.computeFrame(pose);
    const { cone, sun } = frameShadowLights(this, !!this.directionalShadow.framebuffer);
    const coneDrawn = !!cone && !!this.coneShadow.framebuffer;
    // The shadow cameras first, so that the uniforms hold everything the frame's pixels depend
    // on: a frame that would draw what the canvas shows already is left to the canvas, its
    // shadow passes included.
    if (cone && coneDrawn) {
      this.spotShadowActive = cone.type === 3;
      this.placeShadowCamera(this.coneShadow, cone);
    }
    if (sun) this.placeShadowCamera(this.directionalShadow, sun);
    this.computeUniforms(coneDrawn);
    return { cone, sun, coneDrawn, sunDrawn: !!sun };
  }

  drawShadows(shadows: FrameShadows): void {
    if (shadows.cone && shadows.coneDrawn) this.renderShadowPass(this.coneShadow, shadows.cone);
    if (shadows.sun) this.renderShadowPass(this.directionalShadow, shadows.sun);
    this.computeUniforms(shadows.coneDrawn);
  }

  drawFrame(pose: Pose, _shadows: FrameShadows, part: PixelRect | null): void {
    const gl = this.gl!;
    gl.depthMask(true);
    gl.depthFunc(gl.LEQUAL);
    this.setEnabled(gl.DEPTH_TEST, this.depthTest);
    this.setEnabled(gl.CULL_FACE, this.culling);
    gl.disable(gl.BLEND);
    const cc = this.clearColor;
    gl.clearColor(cc.r, cc.g, cc.b, cc.a);
    gl.viewport(0, 0, this.width(), this.height());
    if (part) {
      gl.enable(gl.SCISSOR_TEST);
      gl.scissor(part.x, part.y, part.width, part.height);
      this.renderList.beginPart(this, part);
    }
    try {
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      this.drewSpecial = false;
      this.drawBackdrop(pose);
      this.passMatrix = columnMajor(this.matrix);
      this.drawScene(false);
    } finally {
      if (part) gl.disable(gl.SCISSOR_TEST);
      this.renderList.endPart();
    }
    // Programs completed for this frame had to give up a feature: the frame is drawn again with them.
    if (this.programsDegraded) {
      this.programsDegraded = false;
      this.render(pose);
    }
  }

  /**
   * Whether the canvas shows this frame already: its drawing buffer is kept, the last frame
   * drew nothing that changes by itself (a backdrop, a clock-driven material), and neither the
   * frame's settings nor anything it draws changed since. Any view, shadowed or not.
   */
  showsFrameAlready(_shadows: FrameShadows): boolean {
    if (!this.preserved || this.backdrop || this.drewSpecial || this.programsDegraded) return false;
    const layers = visibleLayers(this.scene);
    return this.renderList.unchanged(this.frameKey(layers), this.scene, layers.map((l) => l.id), (id) => this.layers.get(id));
  }

  damageLayers(visible: readonly SceneLayer[]): string[] {
    return visible.map((l) => l.id);
  }

  layerEntry(id: string): unknown {
    return this.layers.get(id);
  }

  /**
   * Only plan views (orthographic, without shadow maps, backdrop or special
   * materials) are drawn in part; everything that reaches every pixel (view,
   * canvas size, lights, fog, tone, layer order) is in the frame's key, and
   * a different key draws all.
   */
  partPolicy(shadows: FrameShadows): PartPolicy {
    const shadowed = shadows.coneDrawn || shadows.sunDrawn;
    return {
      whole: !this.preserved || !this.orthographic || shadowed || !!this.backdrop || this.drewSpecial,
      redrawUnchanged: false,
      partial: true,
    };
  }

  /** What every pixel of a frame depends on beside the objects drawn (see render-list's `frameKey`). */
  frameKey(layers: readonly { id: string; fogLines: boolean }[]): string {
    const uniforms: unknown[] = [];
    for (const [k, v] of this.frameUniforms) uniforms.push(k, v instanceof Float32Array ? Array.from(v) : v);
    return frameKey(this, layers, [
      this.contextGeneration,
      this.depthTest,
      this.orthographic,
      this.instancing !== null,
      uniforms,
      // the shadow maps' resolution shows in the shadows' edges
      this.directionalShadow.framebuffer ? this.directionalShadow.size : 0,
      this.coneShadow.framebuffer ? this.coneShadow.size : 0,
    ]);
  }

  private setEnabled(cap: number, on: boolean): void {
    if (on) this.gl!.enable(cap);
    else this.gl!.disable(cap);
  }

  private computeUniforms(coneShadowDrawn: boolean): void {
    const u = this.frameUniforms;
    u.clear();
    const eye = shadingEye(this);
    u.set('cameraPos', new Float32Array([eye.x, eye.y, eye.z]));
    const amb = this.lights.ambient() ?? defaultAmbientLight();
    u.set('ambientLightColor', linearRgba(amb.color, amb.intensity));
    const dir = directionalLightOf(this.lights) ?? defaultDirectionalLight();
    u.set('lightDirection', new Float32Array([dir.direction.x, dir.direction.y, dir.direction.z]));
    u.set('directionalLightColor', linearRgba(dir.color, dir.intensity));
    const point = pointLightOf(this.lights);
    u.set(
      'pointLightPos',
      new Float32Array(point ? [point.position.x, point.position.y, point.position.z] : [0, 0, 0]),
    );
    u.set(
      'pointLightColor',
      point ? linearRgba(point.color, point.intensity) : new Float32Array(4),
    );
    const count = packSpotLights(
      spotLightsOf(this.lights),
      this.capabilities.dynamicLights,
      this.spotPosRange,
      this.spotColorCone,
      this.spotDirCos,
      srgbToLinear,
    );
    u.set('spotLightPosRange', this.spotPosRange);
    u.set('spotLightColorCone', this.spotColorCone);
    u.set('spotLightDirCos', this.spotDirCos);
    u.set('spotLightCount', count);
    u.set('spotLightMVPMatrix', this.spotMatrix);
    u.set('pointLightMVPMatrix', this.pointMatrix);
    u.set('directionalLightMVPMatrix', this.directionalMatrix);
    u.set('spotShadowEnabled', coneShadowDrawn && this.spotShadowActive);
    u.set('pointShadowEnabled', coneShadowDrawn && !this.spotShadowActive);
    u.set('coneShadowMap', UNIT_CONE_SHADOW);
    u.set('directionalShadowMap', UNIT_DIRECTIONAL_SHADOW);
    const [fadeStart, fadeEnd] = shadowFadeRange(this);
    u.set('uShadowFade', new Float32Array([fadeStart, fadeEnd]));
    u.set('uEnvCube', UNIT_ENVIRONMENT);
    u.set('uEnvIntensity', this.environmentCube ? environmentIntensity(this) : 0);
    u.set('uExposure', this.toneMapping.exposure);
    u.set('uToneMapping', toneMappingCode(this.toneMapping.operator));
    const fc = this.fogColor;
    u.set(
      'uFogColor',
      new Float32Array([srgbToLinear(fc.r), srgbToLinear(fc.g), srgbToLinear(fc.b)]),
    );
    u.set('uFogStart', this.fogStart);
    u.set('uFogEnd', this.fogEnd);
    u.set('uSampler', UNIT_TEXTURE);
    u.set('uTextureOffset', new Float32Array([0, 0]));
    u.set('uTextureTint', new Float32Array([1, 1, 1, 1]));
  }

  /** A 1 x 1 map whose depth reads as "nothing stored": everything is lit. */
  private litTexture(): WebGLTexture | null {
    const gl = this.gl!;
    if (!this.noShadowTexture) {
      this.noShadowTexture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, this.noShadowTexture);
      gl.texImage2D(
        gl.TEXTURE_2D,
        0,
        gl.RGBA,
        1,
        1,
        0,
        gl.RGBA,
        gl.UNSIGNED_BYTE,
        new Uint8Array(4),
      );
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    }
    return this.noShadowTexture;
  }

  /** Uses the program with the frame's uniforms and the pass matrix. */
  private useProgram(
    p: GlProgram,
    overrides?: Record<string, number | boolean | Float32Array>,
  ): void {
    const gl = this.gl!;
    p.enable();
    for (const d of [...p.vertexUniforms, ...p.fragmentUniforms]) {
      const v = overrides?.[d.name] ?? this.frameUniforms.get(d.name);
      if (v !== undefined) p.set(d.name, v);
    }
    p.set('mvpMatrix', overrides?.mvpMatrix ?? this.passMatrix);
    if (p.declares('transform')) p.set('transform', false);
    if (p.declares('coneShadowMap')) {
      gl.activeTexture(gl.TEXTURE0 + UNIT_CONE_SHADOW);
      gl.bindTexture(gl.TEXTURE_2D, this.coneShadow.color ?? this.litTexture());
    }
    if (p.declares('directionalShadowMap')) {
      gl.activeTexture(gl.TEXTURE0 + UNIT_DIRECTIONAL_SHADOW);
      gl.bindTexture(gl.TEXTURE_2D, this.directionalShadow.color ?? this.litTexture());
    }
    if (p.declares('uEnvCube')) {
      gl.activeTexture(gl.TEXTURE0 + UNIT_ENVIRONMENT);
      gl.bindTexture(gl.TEXTURE_CUBE_MAP, this.environmentCube);
    }
  }

  private bindBatch(p: GlProgram, g: GpuBatch): void {
    const gl = this.gl!;
    for (const [name, , size] of ATTRIBUTES) {
      const loc = p.getAttribute(name);
      if (loc < 0) continue;
      const buf = g.buffers.get(name);
      if (!buf) {
        gl.disableVertexAttribArray(loc);
        gl.vertexAttrib4f(loc, 0, 0, 0, 1);
        continue;
      }
      gl.enableVertexAttribArray(loc);
      gl.bindBuffer(gl.ARRAY_BUFFER, buf);
      gl.vertexAttribPointer(loc, size, gl.FLOAT, false, 0, 0);
    }
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, g.index);
  }

  /** Draws a batch's elements, as many instances as given (0: a plain draw). */
  private drawElements(g: GpuBatch, lines: boolean, instances = 0): void {
    const gl = this.gl!;
    if (g.count <= 0) return;
    const mode = lines ? gl.LINES : gl.TRIANGLES;
    if (instances > 0) this.instancing!.drawElements(mode, g.count, gl.UNSIGNED_SHORT, 0, instances);
    else gl.drawElements(mode, g.count, gl.UNSIGNED_SHORT, 0);
  }

  /** Texture runs of a textured batch, each with its texture on unit 1; missing ones are skipped. */
  private drawTexturedRuns(g: GpuBatch, instances = 0): void {
    const gl = this.gl!;
    const store = this.textureStore;
    if (!isWebGlTextureStore(store)) return;
    for (const [id, first, count] of textureRuns(g.batch)) {
      const tex = id === null ? null : store.glTexture(this, id);
      if (!tex) continue;
      gl.activeTexture(gl.TEXTURE0 + UNIT_TEXTURE);
      gl.bindTexture(gl.TEXTURE_2D, tex);
      if (instances > 0)
        this.instancing!.drawElements(gl.TRIANGLES, count, gl.UNSIGNED_SHORT, 2 * first, instances);
      else gl.drawElements(gl.TRIANGLES, count, gl.UNSIGNED_SHORT, 2 * first);
    }
  }

  /** The location of a program's instance-matrix attribute (−1 without one). */
  private instanceLocation(p: GlProgram): number {
    let l = this.instanceLocations.get(p);
    if (l === undefined) {
      l = p.program ? this.gl!.getAttribLocation(p.program, INSTANCE_MATRIX_ATTRIBUTE) : -1;
      this.instanceLocations.set(p, l);
    }
    return l;
  }

  /** Points the instance-matrix columns at a run of the frame's instance buffer (or back to nothing). */
  private bindInstanceColumns(location: number, run: InstanceRun | null): void {
    const gl = this.gl!;
    const inst = this.instancing!;
    if (run) gl.bindBuffer(gl.ARRAY_BUFFER, this.instanceBuffer);
    for (let c = 0; c < 4; c++) {
      if (run) {
        gl.enableVertexAttribArray(location + c);
        gl.vertexAttribPointer(location + c, 4, gl.FLOAT, false, 64, run.first * 64 + c * 16);
        inst.divisor(location + c, 1);
      } else {
        inst.divisor(location + c, 0);
        gl.disableVertexAttribArray(location + c);
      }
    }
  }

  /**
   * Draws a batch set; with an object matrix per instance when given, or
   * with a run of the instance buffer: all instances in one call per batch.
   */
  private drawBatches(
    g: GpuBatches,
    shadowPass: boolean,
    fogLines: boolean,
    matrices: Float32Array[] | null,
    run: InstanceRun | null = null,
  ): void {
    const gl = this.gl!;
    const P = this.programs;
    const each = (p: GlProgram, draw: (instances?: number) => void): void => {
      if (run) {
        const location = this.instanceLocation(p);
        if (location < 0) return;
        p.set('transform', true);
        p.set('uObjectMatrix', IDENTITY32);
        this.bindInstanceColumns(location, run);
        draw(run.count);
        this.bindInstanceColumns(location, null);
        return;
      }
      if (!matrices) return draw();
      p.set('transform', true);
      for (const m of matrices) {
        p.set('uObjectMatrix', m);
        draw();
      }
    };
    if (shadowPass) {
      const plain = g.plain.slice(0, g.shadowPlain);
      const textured = g.textured.slice(0, g.shadowTextured);
      if (plain.length > 0 && P.shadowDepth?.isLinked()) {
        const p = P.shadowDepth;
        this.useProgram(p);
        for (const b of plain) {
          this.bindBatch(p, b);
          each(p, (n) => this.drawElements(b, false, n));
        }
        p.disable();
      }
      if (textured.length > 0 && P.texturedShadowDepth?.isLinked()) {
        const p = P.texturedShadowDepth;
        this.useProgram(p);
        for (const b of textured) {
          this.bindBatch(p, b);
          each(p, (n) => this.drawTexturedRuns(b, n));
        }
        p.disable();
      }
      return;
    }
    const triangles = g.plain.length + g.textured.length > 0;
    if (triangles) {
      gl.enable(gl.POLYGON_OFFSET_FILL);
      gl.polygonOffset(1, 1);
    }
    if (g.plain.length > 0 && P.shaded?.isLinked()) {
      const p = P.shaded;
      this.useProgram(p);
      for (const b of g.plain) {
        this.bindBatch(p, b);
        each(p, (n) => this.drawElements(b, false, n));
      }
      p.disable();
    }
    if (g.textured.length > 0 && P.textured?.isLinked()) {
      const p = P.textured;
      this.useProgram(p, { uAlphaCutoff: 0.5 });
      for (const b of g.textured) {
        this.bindBatch(p, b);
        each(p, (n) => this.drawTexturedRuns(b, n));
      }
      p.disable();
    }
    if (triangles) gl.disable(gl.POLYGON_OFFSET_FILL);
    if (g.lines.length > 0 && P.lines?.isLinked()) {
      const p = P.lines;
      const fog = fogLines && !this.orthographic;
      this.useProgram(p, fog ? undefined : { uFogStart: 0, uFogEnd: 0 });
      for (const b of g.lines) {
        this.bindBatch(p, b);
        each(p, (n) => this.drawElements(b, true, n));
      }
      p.disable();
    }
  }

  private layerGpu(id: string): GpuBatches | null {
    let e = this.layers.get(id);
    if (!e) {
      this.rebuildLayer(id);
      e = this.layers.get(id);
    }
    if (!e) return null;
    e.cpu ??= this.layerCpu(id, e);
    if (!e.gpu) e.gpu = this.layerUpload(e, e.cpu);
    return e.gpu;
  }

  private drawLayer(id: string, shadowPass: boolean): void {
    const bounds = shadowPass ? null : this.renderList.layerBounds(id);
    if (bounds && this.renderList.outside(bounds)) return;
    const g = this.layerGpu(id);
    const layer = this.scene.layers.get(id);
    if (g) this.drawBatches(g, shadowPass, !!layer?.fogLines, null);
  }

  /**
   * Draws the instances, grouped by slot: those of the given layers, or
   * with none given every one. With instanced drawing the matrices go into
   * one buffer for the call and each slot's batches are drawn once for all
   * its instances; otherwise once per instance.
   */
  private drawInstances(shadowPass: boolean, list: readonly Instance[] = this.scene.instances()): void {
    const bySlot = new Map<number, Float32Array[]>();
    let total = 0;
    for (const inst of list) {
      if (shadowPass ? inst.noShadow : inst.hidden) continue;
      if (!layerDrawn(this.scene, inst.layerId, shadowPass)) continue;
      if (!shadowPass && this.renderList.outside(inst.bounds())) continue;
      const entry = this.slots[inst.slot];
      if (!entry) continue;
      let list = bySlot.get(inst.slot);
      if (!list) bySlot.set(inst.slot, (list = []));
      list.push(inst.transform32);
      total++;
    }
    if (total === 0) return;
    const runs = this.instancing ? this.uploadInstances(bySlot, total) : null;
    for (const [slot, matrices] of bySlot) {
      const entry = this.slots[slot]!;
      if (!entry.gpu) entry.gpu = this.uploadAll(entry.cpu);
      const run = runs?.get(slot) ?? null;
      this.drawBatches(entry.gpu, shadowPass, false, run ? null : matrices, run);
    }
  }

  /** Whether a slot's node is drawn baked (few vertices) rather than instanced. */
  private bakes(slot: number): boolean {
    const entry = this.slots[slot];
    if (!entry) return false;
    if (entry.bakes === undefined) {
      let n = 0;
      for (const list of [entry.cpu.plain, entry.cpu.textured, entry.cpu.lines]) for (const b of list) n += b.vertexCount;
      entry.bakes = n < BAKED_NODE_VERTICES;
    }
    return entry.bakes;
  }

  /** A layer's instances in the normal pass: small nodes' copies from the layer's baked batches, the others instanced. */
  private drawLayerInstances(id: string, list: readonly Instance[]): void {
    const bake: Instance[] = [];
    const rest: Instance[] = [];
    for (const inst of list) {
      if (inst.hidden || !this.slots[inst.slot]) continue;
      (this.bakes(inst.slot) ? bake : rest).push(inst);
    }
    if (bake.length) {
      const g = this.bakedGpu(id, bake);
      this.drawBatches(g, false, !!this.scene.layers.get(id)?.fogLines, null);
    } else this.dropBaked(id);
    if (rest.length) this.drawInstances(false, rest);
  }

  /** The baked batches of a layer's copies; a chunk is made again when one of its copies, their placement or node changed. */
  private bakedGpu(id: string, list: readonly Instance[]): GpuBatches {
    const versions = this.scene.slotVersions;
    const old = this.baked.get(id) ?? [];
    const chunks: BakedInstances[] = [];
    for (let at = 0, k = 0; at < list.length; at += BAKED_CHUNK, k++) {
      const part = list.slice(at, at + BAKED_CHUNK);
      const prev = old[k];
      if (
        prev &&
        prev.from.length === part.length &&
        prev.from.every((f, i) => f.instance === part[i] && f.transform === part[i].transform && f.version === versions[part[i].slot])
      ) {
        prev.gpu ??= this.uploadAll(prev.cpu);
        chunks.push(prev);
        continue;
      }
      if (prev) this.freeGpuBatches(prev.gpu);
      const meshes: PlacedMesh[] = [];
      const bounds = new Box3();
      for (const inst of part) {
        for (const mesh of inst.node.renderMeshes()) meshes.push({ mesh, transform: inst.transform });
        bounds.addBox(inst.bounds());
      }
      const cpu = layerBatches(meshes, this.availability());
      chunks.push({
        from: part.map((instance) => ({ instance, transform: instance.transform, version: versions[instance.slot] })),
        cpu,
        gpu: this.uploadAll(cpu),
        bounds,
      });
    }
    for (let k = chunks.length; k < old.length; k++) this.freeGpuBatches(old[k].gpu);
    this.baked.set(id, chunks);
    // A frame drawn in part leaves out the chunks that lie outside it, keeping the others' order.
    const drawn = this.renderList.damageBox ? chunks.filter((c) => !this.renderList.outside(c.bounds)) : chunks;
    return drawn.length === 1 ? drawn[0].gpu! : joinedBatches(drawn.map((c) => c.gpu!));
  }

  private dropBaked(id: string): void {
    const old = this.baked.get(id);
    if (!old) return;
    for (const c of old) this.freeGpuBatches(c.gpu);
    this.baked.delete(id);
  }

  /** Writes the instance matrices slot after slot into the instance buffer; answers each slot's run. */
  private uploadInstances(bySlot: Map<number, Float32Array[]>, total: number): Map<number, InstanceRun> | null {
    const gl = this.gl!;
    if (this.instanceData.length < total * 16)
      this.instanceData = new Float32Array(Math.max(total * 16, this.instanceData.length * 2));
    const data = this.instanceData;
    const runs = new Map<number, InstanceRun>();
    let at = 0;
    for (const [slot, matrices] of bySlot) {
      runs.set(slot, { first: at, count: matrices.length });
      for (const m of matrices) data.set(m, 16 * at++);
    }
    if (!this.instanceBuffer) this.instanceBuffer = gl.createBuffer();
    if (!this.instanceBuffer) return null;
    gl.bindBuffer(gl.ARRAY_BUFFER, this.instanceBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, data.subarray(0, total * 16), gl.DYNAMIC_DRAW);
    return runs;
  }

  drawScene(shadowPass: boolean): void {
    const scene = this.scene;
    if (shadowPass) {
      this.drawInstances(true);
      for (const l of visibleLayers(scene, true)) this.drawLayer(l.id, true);
      return;
    }
    const visible = visibleLayers(scene);
    if (!this.painterOrder) {
      const ids = visible.map((l) => l.id);
      // Each layer's instances right after its batches, so that a layer
      // drawn from shared copies stacks with the later layers (equal depths
      // go to the later draw) as it would drawn from its own objects; then
      // those of layers the scene does not have.
      const { byLayer, last } = instancesByLayer(scene);
      for (const id of ids) {
        this.drawLayer(id, false);
        const list = byLayer.get(id);
        if (list) this.drawLayerInstances(id, list);
      }
      for (const id of [...this.baked.keys()]) if (!byLayer.has(id)) this.dropBaked(id);
      this.drawInstances(false, last);
      this.drawSpecialMeshes(ids, true);
      this.drawTransparent(ids, true);
      return;
    }
    const { content, overlays } = splitOverlays(visible);
    // each content layer's instances right after its objects, as above; then the others'
    const { byLayer, last } = instancesByLayer(scene);
    for (const l of content) {
      this.drawLayerInOrder(l.id, l.fogLines);
      const list = byLayer.get(l.id);
      if (list) this.drawLayerInstances(l.id, list);
      byLayer.delete(l.id);
    }
    for (const id of [...this.baked.keys()]) if (!content.some((l) => l.id === id)) this.dropBaked(id);
    this.drawInstances(false, [...[...byLayer.values()].flat(), ...last]);
    const ids = content.map((l) => l.id);
    this.drawSpecialMeshes(ids, true);
    this.drawTransparent(ids, true);
    for (const l of overlays) {
      this.drawLayerInOrder(l.id, l.fogLines);
      this.drawTransparent([l.id], false);
    }
  }

  /** Draws one mesh's own batches with the standard programs. */
  private drawMeshGpu(g: GpuBatches, fogLines: boolean): void {
    this.drawBatches(g, false, fogLines, null);
  }

  drawLayerInOrder(layerId: string, fogLines: boolean): void {
    const layer = this.scene.layers.get(layerId);
    if (!layer) return;
    let refs = this.layerMeshes.get(layerId);
    if (!refs) this.layerMeshes.set(layerId, (refs = []));
    for (const o of layer.objects) {
      if (this.renderList.culled(this, o)) continue;
      for (const m of o.renderMeshes()) {
        // pick-only meshes are for picking and never drawn
        if (m.transparent || m.program || m.pickOnly) continue;
        this.drawMeshGpu(this.meshGpu(m, refs), fogLines);
      }
    }
  }

  private specialProgram(mesh: RenderMesh): GlProgram | null {
    if (!mesh.program) return null;
    this.completeProgramSet();
    const p = this.programs.special.get(mesh.program);
    return p && p.isLinked() ? p : null;
  }

  private drawSpecialMeshes(layerIds: readonly string[], withInstances: boolean): void {
    const items: { mesh: RenderMesh; owner: WeakRef<RenderMesh>[] | null; temporary: boolean }[] =
      [];
    const take = (
      o: SceneObject,
      meshes: readonly RenderMesh[],
      owner: WeakRef<RenderMesh>[] | null,
      temporary: boolean,
    ): void => {
      if (this.renderList.culled(this, o)) return;
      for (const m of meshes) {
        if (m.primitive !== 0 || !m.program || m.pickOnly) continue;
        const exists = !!this.specialProgram(m);
        if (m.transparent && !exists) continue;
        items.push({ mesh: m, owner, temporary });
      }
    };
    if (withInstances)
      for (const inst of this.scene.instances()) {
        if (!instanceDrawn(this, inst as Instance)) continue;
        if (!inst.node.renderMeshes().some((m) => m.program)) continue;
        take(inst, inst.renderMeshes(), null, true);
      }
    for (const id of layerIds) {
      const layer = this.scene.layers.get(id);
      if (!layer) continue;
      let refs = this.layerMeshes.get(id);
      if (!refs) this.layerMeshes.set(id, (refs = []));
      for (const o of layer.objects) take(o, o.renderMeshes(), refs, false);
    }
    if (items.length === 0) return;
    this.drewSpecial = true;
    const gl = this.gl!;
    for (const { mesh, owner, temporary } of items) {
      const program = this.specialProgram(mesh);
      if (!program) {
        // drawn by the standard programs
        const g = temporary
          ? this.uploadAll(meshBatches(mesh, this.availability()))
          : this.meshGpu(mesh, owner);
        this.drawMeshGpu(g, false);
        if (temporary) this.freeGpuBatches(g);
        continue;
      }
      const billboard = mesh.program === 'fire' || mesh.program === 'smoke';
      const g = temporary ? this.uploadAll(meshBatches(mesh, null)) : this.meshGpu(mesh, owner);
      const batches = [...g.plain, ...g.textured];
      if (billboard) gl.disable(gl.CULL_FACE);
      if (mesh.transparent) {
        gl.depthMask(false);
        gl.enable(gl.BLEND);
        const blend: string = programBlend(mesh.program!);
        if (blend === 'additive') gl.blendFunc(gl.SRC_ALPHA, gl.ONE);
        else if (blend === 'premultiplied') gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
        else gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
      }
      this.useProgram(program, this.programUniforms(mesh));
      for (const b of batches) {
        this.bindBatch(program, b);
        this.drawElements(b, false);
      }
      program.disable();
      if (mesh.transparent) {
        gl.depthMask(true);
        gl.disable(gl.BLEND);
      }
      if (billboard) this.setEnabled(gl.CULL_FACE, this.culling);
      if (temporary) this.freeGpuBatches(g);
    }
  }

  /** The uniforms of a special program from the mesh's parameters and the program's defaults. */
  private programUniforms(mesh: RenderMesh): Record<string, number | boolean | Float32Array> {
    const name = mesh.program!;
    const spec = SHADER_PROGRAMS[name];
    const value = (param: string): unknown => {
      const v = mesh.programParams?.get(param);
      if (v !== undefined) return v;
      return spec?.params.find((p) => p.name === param)?.defaultValue;
    };
    const num = (param: string): number => {
      const v = value(param);
      return typeof v === 'number' && Number.isFinite(v) ? v : 0;
    };
    const vec3 = (param: string): Float32Array => {
      const v = value(param) as { x?: number; y?: number; z?: number } | undefined;
      return new Float32Array([+(v?.x ?? 0) || 0, +(v?.y ?? 0) || 0, +(v?.z ?? 0) || 0]);
    };
    const u: Record<string, number | boolean | Float32Array> = {
      uTime: this.time,
      transform: false,
    };
    if (name === 'water') {
      for (const k of [
        'waveAmp',
        'waveFreq1',
        'waveFreq2',
        'waveFreq3',
        'waveSpeed1',
        'waveSpeed2',
        'waveSpeed3',
        'fresnelPower',
        'fresnelStrength',
        'rippleColorStrength',
      ])
        u['u' + k[0].toUpperCase() + k.slice(1)] = num(k);
      u.uWaterTint = vec3('waterTint');
    } else if (name === 'wood') {
      u.uToMaterialSpace = columnMajor(mesh.materialSpace ?? matrix4Identity());
      for (const k of ['ringScale', 'ringWobble', 'noiseScale', 'fibreScale', 'fibreStrength'])
        u['u' + k[0].toUpperCase() + k.slice(1)] = num(k);
      u.uGrainAxis = vec3('grainAxis');
      u.uEarlyWood = vec3('earlyWood');
      u.uLateWood = vec3('lateWood');
    } else {
      const fire = name === 'fire';
      u.uMotionSpeed = num(fire ? 'riseSpeed' : 'driftSpeed');
      u.uDetailScale = num(fire ? 'flickerSpeed' : 'puffScale');
      u.uStrength = num(fire ? 'turbulence' : 'density');
      u.uColorA = vec3(fire ? 'coreColor' : 'smokeColor');
      if (fire) u.uColorB = vec3('tipColor');
      u.uSoftness = num('softness');
      const locked = value('axisLocked');
      u.uAxisLocked = locked === undefined ? true : !!locked;
      let right = vec3('restRight');
      let up = vec3('restUp');
      if (mesh.materialSpace) {
        // the rest axes are given in material space
        const inv = mesh.materialSpace.inverse().rows;
        const back = (v: Float32Array): Float32Array =>
          new Float32Array(
            [0, 1, 2].map((r) => inv[r][0] * v[0] + inv[r][1] * v[1] + inv[r][2] * v[2]),
          );
        right = back(right);
        up = back(up);
      }
      u.uRestRight = right;
      u.uRestUp = up;
      const d = this.pose.dir;
      const r = vec3Normalize(vec3Cross(this.pose.up, d));
      const cu = vec3Cross(d, r);
      u.uCamRight = new Float32Array([r.x, r.y, r.z]);
      u.uCamUp = new Float32Array([cu.x, cu.y, cu.z]);
    }
    return u;
  }

  private drawTransparent(layerIds: readonly string[], withInstances: boolean): void {
    const list = transparentDrawList(
      this,
      layerIds,
      withInstances,
      (m) => !this.specialProgram(m),
    ).filter((e) => !this.renderList.culled(this, e.object));
    if (list.length === 0) return;
    const gl = this.gl!;
    gl.depthMask(false);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    this.setEnabled(gl.CULL_FACE, this.culling);
    const view = this.viewMatrix().rows[2];
    const P = this.programs;
    for (const { object, mesh } of list) {
      const isInstance = (object as Partial<Instance>).node !== undefined;
      if (!isInstance && mesh.textureMode === 0 && mesh.indices.length > SORT_INDEX_LIMIT) {
        let refs = this.layerMeshes.get(object.layerId ?? '');
        if (!refs) this.layerMeshes.set(object.layerId ?? '', (refs = []));
        const g = this.meshGpu(mesh, refs);
        if (P.shaded?.isLinked()) {
          this.useProgram(P.shaded);
          for (const b of g.plain) {
            this.bindBatch(P.shaded, b);
            this.drawElements(b, false);
          }
          P.shaded.disable();
        }
        continue;
      }
      const textured = mesh.textureMode === 1;
      const plain: Batch[] = [];
      const tex: Batch[] = [];
      for (const b of batchRenderMeshes(
        [mesh],
        textured ? 2 : 1,
        textured ? this.availability() : null,
      )) {
        sortTrianglesBackToFront(b, view);
        if (!textured) plain.push(b);
        else {
          const s = splitTexturedBatch(b);
          if (s.textured) tex.push(s.textured);
          if (s.plain) plain.push(s.plain);
        }
      }
      if (tex.length > 0 && P.textured?.isLinked()) {
        const p = P.textured;
        this.useProgram(p, { uAlphaCutoff: 0 });
        for (const b of tex) {
          const g = this.upload(b);
          this.bindBatch(p, g);
          this.drawTexturedRuns(g);
          this.freeGpuBatch(g);
        }
        p.disable();
      }
      if (plain.length > 0 && P.shaded?.isLinked()) {
        const p = P.shaded;
        this.useProgram(p);
        for (const b of plain) {
          const g = this.upload(b);
          this.bindBatch(p, g);
          this.drawElements(g, false);
          this.freeGpuBatch(g);
        }
        p.disable();
      }
    }
    gl.depthMask(true);
    gl.disable(gl.BLEND);
  }

  drawBackdrop(_pose: Pose): void {
    const gl = this.gl!;
    if (this.orthographic || !this.backdrop) return;
    if (this.backdrop.length > 0) this.completeProgramSet();
    const P = this.programs;
    if (!P.backdropColor?.isLinked()) return;
    gl.depthMask(false);
    gl.disable(gl.DEPTH_TEST);
    gl.enable(gl.CULL_FACE);
    gl.disable(gl.BLEND);
    const matrix = columnMajor(backdropMatrix(this));
    for (const entry of this.backdrop) {
      const mesh = entry.mesh;
      const g = this.meshGpu(mesh, this.backdropMeshes);
      if (g.textured.length > 0 && P.backdropTexture?.isLinked()) {
        const p = P.backdropTexture;
        if (mesh.transparent) {
          gl.enable(gl.BLEND);
          gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
        }
        const tint = entry.textureTint;
        this.useProgram(p, {
          mvpMatrix: matrix,
          ambientLightColor: new Float32Array(4),
          uExposure: 1,
          uToneMapping: 0,
          uAlphaCutoff: 0,
          uTextureOffset: new Float32Array([
            entry.textureOffset?.x ?? 0,
            entry.textureOffset?.y ?? 0,
          ]),
          uTextureTint: new Float32Array(tint ? [tint.r, tint.g, tint.b, tint.a] : [1, 1, 1, 1]),
        });
        for (const b of g.textured) {
          this.bindBatch(p, b);
          this.drawTexturedRuns(b);
        }
        p.disable();
        gl.disable(gl.BLEND);
      }
      const plain = [...g.plain];
      if (plain.length > 0) {
        const p = P.backdropColor;
        this.useProgram(p, { mvpMatrix: matrix });
        for (const b of plain) {
          this.bindBatch(p, b);
          this.drawElements(b, false);
        }
        p.disable();
      }
    }
    gl.depthMask(true);
    this.setEnabled(gl.DEPTH_TEST, this.depthTest);
    this.setEnabled(gl.CULL_FACE, this.culling);
  }

  /** Places the light's shadow camera for the buffer and keeps its matrix for the frame's uniforms. */
  private placeShadowCamera(buffer: ShadowBuffer, light: PointLight | SpotLight | DirectionalLight): Float32Array {
    const cam = shadowCameraOf(this, light, buffer.size, buffer.size);
    buffer.projection = cam.projection;
    buffer.pose = cam.pose;
    const m = columnMajor(cam.viewProjection);
    if (light.type === 3) this.spotMatrix = m;
    else if (light.type === 1) this.pointMatrix = m;
    else this.directionalMatrix = m;
    return m;
  }

  renderShadowPass(buffer: ShadowBuffer, light: PointLight | SpotLight | DirectionalLight): void {
    const gl = this.gl!;
    if (!buffer.framebuffer) return;
    gl.bindFramebuffer(gl.FRAMEBUFFER, buffer.framebuffer);
    gl.depthMask(true);
    gl.enable(gl.DEPTH_TEST);
    gl.depthFunc(gl.LEQUAL);
    gl.disable(gl.CULL_FACE);
    gl.disable(gl.BLEND);
    gl.viewport(0, 0, buffer.size, buffer.size);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    this.passMatrix = this.placeShadowCamera(buffer, light);
    this.drawScene(true);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }

  override toDataUrl(): string {
    if (this.gl && this.hasFrame) {
      this.render(this.pose);
      this.gl.finish();
    }
    return super.toDataUrl();
  }

  override freeGpuTexture(handle: unknown): void {
    if (handle && this.gl) this.gl.deleteTexture(handle as WebGLTexture);
  }

  // ---- context loss ----

  private forgetGpuState(): void {
    this.contextGeneration++;
    for (const e of this.layers.values()) e.gpu = e.stale = null;
    for (const s of this.slots) if (s) s.gpu = null;
    this.instanceBuffer = null;
    for (const chunks of this.baked.values()) for (const b of chunks) b.gpu = null;
    // the per-mesh copies are gone with the context
    this.meshCaches = new WeakMap();
    this.finalizer = new FinalizationRegistry<GpuBatches>((g) => this.freeGpuBatches(g));
    this.layerMeshes.clear();
    this.backdropMeshes = [];
    for (const b of [this.directionalShadow, this.coneShadow])
      b.framebuffer = b.color = b.depth = null;
    this.noShadowTexture = null;
  }

  private contextLost(e: Event): void {
    showContextLost(this.toasts);
    this.forgetGpuState();
    e.preventDefault();
  }

  private contextRestored(e: Event): void {
    showContextRestored(this.toasts);
    console.log('WebGl restored', e, this.width(), this.height());
    this.slots = [];
    this.programs = emptyProgramTable();
    this.environmentCube = null;
    this.setCapabilities(this.capabilities, true);
    if (this.canvas) this.initializeNow(this.canvas);
    this.syncSceneSlots();
    // the store's copies belonged to the lost context
    const store = this.textureStore;
    if (isWebGlTextureStore(store) && this.gl) store.restartGl(this);
    this.uploadTextures();
    this.rebuildDynamicLayer();
    for (const id of [...this.layers.keys()]) this.rebuildLayer(id);
    this.rebuildAll();
    this.render(this.pose);
    this.onContextRestored?.();
  }

  override destroy(): void {
    console.log('Freeing WebGL resources');
    if (this.listenerCanvas) {
      this.listenerCanvas.removeEventListener('webglcontextlost', this.onLost);
      this.listenerCanvas.removeEventListener('webglcontextrestored', this.onRestored);
      this.listenerCanvas = null;
    }
    const gl = this.gl;
    super.destroy();
    if (!gl) return;
    if (this.environmentCube) gl.deleteTexture(this.environmentCube);
    this.environmentCube = null;
    for (const s of this.slots) this.freeGpuBatches(s?.gpu ?? null);
    for (const e of this.layers.values()) this.freeLayer(e);
    for (const refs of this.layerMeshes.values()) this.dropMeshCaches(refs);
    this.slots = [];
    this.layers.clear();
    deletePrograms(this.programs);
    this.freeShadowBuffer(this.directionalShadow);
    this.freeShadowBuffer(this.coneShadow);
    if (this.noShadowTexture) gl.deleteTexture(this.noShadowTexture);
    if (this.instanceBuffer) gl.deleteBuffer(this.instanceBuffer);
    this.instanceBuffer = null;
    for (const chunks of this.baked.values()) for (const b of chunks) this.freeGpuBatches(b.gpu);
    this.baked.clear();
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    this.gl = null;
  }
}
