// The render pipelines of the WebGPU renderer. A general set is made once
// per device (bind-group layouts, depth and blend states, cull variants, the
// order in which they are created, and what a failure leaves out); its
// programs decide lighting, shadows, fog and tone mapping per fragment from
// the scene uniforms and always read an instance matrix. Beside it, variants
// specialised to the capabilities a frame actually uses, and with a vertex
// stage without the instance matrix for draws of one copy, are made on first
// use and kept; a draw uses the general pipeline until its variant is ready.

import { STAGE_FRAGMENT, STAGE_VERTEX } from './device';
import {
  BACKDROP_BUFFERS,
  BLEND_STATES,
  LINE_BUFFERS,
  LINE_PLAIN_BUFFERS,
  SCENE_UNIFORMS,
  SHADED_BUFFERS,
  fieldOf,
  SHADED_PLAIN_BUFFERS,
  SHADOW_BUFFERS,
  SHADOW_PLAIN_BUFFERS,
  TEXTURED_BACKDROP_BUFFERS,
  TEXTURED_BUFFERS,
  TEXTURED_PLAIN_BUFFERS,
  TEXTURED_SHADOW_BUFFERS,
  TEXTURED_SHADOW_PLAIN_BUFFERS,
  type BlendName,
} from './layouts';
import { SHADER_SOURCES, type ShaderModuleName } from './shaders';

export const MSAA_SAMPLES = 4;
export const DEPTH_FORMAT: GPUTextureFormat = 'depth32float';

export type CullVariant = 'none' | 'back';
/** The triangle pipelines that exist in both cull variants. */
export type SurfacePipelineName =
  | 'shaded'
  | 'shadedTransparent'
  | 'textured'
  | 'texturedTransparent'
  | 'water'
  | 'waterTransparent'
  | 'wood'
  | 'woodTransparent'
  | 'billboard:alpha'
  | 'billboard:additive'
  | 'billboard:premultiplied';

export const BILLBOARD_BLENDS: readonly BlendName[] = ['alpha', 'additive', 'premultiplied'];

export interface BindGroupLayouts {
  scene: GPUBindGroupLayout;
  texture: GPUBindGroupLayout;
  water: GPUBindGroupLayout;
  wood: GPUBindGroupLayout;
  billboard: GPUBindGroupLayout;
  shadow: GPUBindGroupLayout;
  backdrop: GPUBindGroupLayout;
  texturedBackdrop: GPUBindGroupLayout;
}

/** The families a specialised variant can be made of. */
export type VariantFamily =
  SurfacePipelineName | 'line' | 'foggedLine' | 'shadowDepth' | 'texturedShadowDepth';

/**
 * The vertex stages of a variant: with the instance matrix (vs_main, as the
 * general pipelines), without it for a draw of one copy (vs_plain), and for
 * vertices already in the world at the identity slot without a paint plane
 * (vs_world, the merged layers of the 3D view and their shadow casters).
 */
export type VertexStage = 'instanced' | 'plain' | 'world';

const entryOf = (stage: VertexStage): string => (stage === 'instanced' ? 'vs_main' : 'vs_' + stage);

/** How to make a family's pipeline with a vertex stage and a set of constants. */
interface VariantRecipe {
  /** Which capabilities the family's fragment stage branches on. */
  caps: readonly CapName[];
  /** Whether its program has the world stage. */
  world: boolean;
  descriptor(
    cull: CullVariant,
    stage: VertexStage,
    constants: Record<string, number>,
  ): GPURenderPipelineDescriptor;
}

export interface PipelineTable {
  surface: Map<SurfacePipelineName, Partial<Record<CullVariant, GPURenderPipeline>>>;
  /** The recipes of the families, kept from their general creation. */
  recipes: Map<VariantFamily, VariantRecipe>;
  /** Specialised variants by key: made, still being made (undefined value absent), or failed (null). */
  variants: Map<string, GPURenderPipeline | null | 'pending'>;
  /** The creations of variants still running. */
  pending: Set<Promise<unknown>>;
  /** How many variant creations have ended (made or failed): a frame drawn before may look otherwise now. */
  settled: number;
  /** The set-up the variants are made for. */
  context: PipelineContext | null;
  line: GPURenderPipeline | null;
  foggedLine: GPURenderPipeline | null;
  backdrop: GPURenderPipeline | null;
  texturedBackdrop: GPURenderPipeline | null;
  texturedBackdropBlended: GPURenderPipeline | null;
  shadowDepth: GPURenderPipeline | null;
  texturedShadowDepth: GPURenderPipeline | null;
}

export function emptyPipelineTable(): PipelineTable {
  return {
    surface: new Map(),
    recipes: new Map(),
    variants: new Map(),
    pending: new Set(),
    settled: 0,
    context: null,
    line: null,
    foggedLine: null,
    backdrop: null,
    texturedBackdrop: null,
    texturedBackdropBlended: null,
    shadowDepth: null,
    texturedShadowDepth: null,
  };
}

export function surfacePipeline(
  table: PipelineTable,
  name: SurfacePipelineName,
  culling: boolean,
): GPURenderPipeline | null {
  return table.surface.get(name)?.[culling ? 'back' : 'none'] ?? null;
}

// ---- capabilities ----

/** The capabilities the surface programs branch on, as the scene uniforms of a frame set them. */
export interface SurfaceCaps {
  sunShadow: boolean;
  shadowFade: boolean;
  pointLight: boolean;
  pointShadow: boolean;
  spotLights: boolean;
  spotShadow: boolean;
  environment: boolean;
  fog: boolean;
  /** 0 none, 1 neutral, 2 Reinhard. */
  toneMap: 0 | 1 | 2;
}
export type CapName = keyof SurfaceCaps;

export const CAP_NAMES: readonly CapName[] = Object.freeze([
  'sunShadow',
  'shadowFade',
  'pointLight',
  'pointShadow',
  'spotLights',
  'spotShadow',
  'environment',
  'fog',
  'toneMap',
]);
const SURFACE_CAPS = CAP_NAMES;
const FOG_CAPS: readonly CapName[] = ['fog'];
const NO_CAPS: readonly CapName[] = [];

/** The WGSL override of each capability. */
const CAP_OVERRIDES: Readonly<Record<CapName, string>> = Object.freeze({
  sunShadow: 'capSunShadow',
  shadowFade: 'capShadowFade',
  pointLight: 'capPointLight',
  pointShadow: 'capPointShadow',
  spotLights: 'capSpotLights',
  spotShadow: 'capSpotShadow',
  environment: 'capEnvironment',
  fog: 'capFog',
  toneMap: 'capToneMap',
});

export const NO_SURFACE_CAPS: Readonly<SurfaceCaps> = Object.freeze({
  sunShadow: false,
  shadowFade: false,
  pointLight: false,
  pointShadow: false,
  spotLights: false,
  spotShadow: false,
  environment: false,
  fog: false,
  toneMap: 0,
});

function sceneField(u: Float32Array, name: string, k = 0): number {
  const f = fieldOf(SCENE_UNIFORMS, name)!;
  return u[f.offset / 4 + k];
}

/**
 * The capabilities in force, read from the packed scene uniforms with the
 * comparisons the programs make on them at run time (on the same 32-bit
 * values), so that a specialised program takes the branches the general one
 * would take.
 */
export function surfaceCapsOf(u: Float32Array): SurfaceCaps {
  const op = sceneField(u, 'toneMapping', 1);
  return {
    sunShadow: sceneField(u, 'shadowEnabled') > 0.5,
    shadowFade: sceneField(u, 'shadowFadeEnd') > sceneField(u, 'shadowFadeStart'),
    pointLight: sceneField(u, 'pointLightColor', 3) > 0,
    pointShadow: sceneField(u, 'pointShadowEnabled') > 0.5,
    spotLights: sceneField(u, 'spotLightCount') > 0,
    spotShadow: sceneField(u, 'spotShadowEnabled') > 0.5,
    environment: sceneField(u, 'envIntensity') > 0,
    fog: sceneField(u, 'fogEnd') > sceneField(u, 'fogStart'),
    toneMap: op > 0.5 && op < 1.5 ? 1 : op > 1.5 && op < 2.5 ? 2 : 0,
  };
}

function capValue(c: SurfaceCaps, name: CapName): number {
  const v = c[name];
  return typeof v === 'number' ? v : v ? 1 : 0;
}

/** The override constants of the capabilities a family branches on. */
export function capConstants(c: SurfaceCaps, names: readonly CapName[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const n of names) out[CAP_OVERRIDES[n]] = capValue(c, n);
  return out;
}

/** A variant's key and label part: the vertex stage and the capabilities the family uses. */
function variantTag(c: SurfaceCaps, names: readonly CapName[], stage: VertexStage): string {
  const on = names
    .filter((n) => capValue(c, n) > 0)
    .map((n) => (n === 'toneMap' ? 'toneMap' + c.toneMap : n));
  return stage + (on.length ? ' ' + on.join(' ') : '');
}

/** The capabilities a family's variants are specialised to; none when it has no recipe. */
export function familyCaps(table: PipelineTable, family: VariantFamily): readonly CapName[] {
  return table.recipes.get(family)?.caps ?? NO_CAPS;
}

function variantKey(
  family: VariantFamily,
  cull: CullVariant,
  stage: VertexStage,
  c: SurfaceCaps,
  names: readonly CapName[],
): string {
  return family + ':' + cull + ' [' + variantTag(c, names, stage) + ']';
}

/**
 * Makes a family's variant and keeps it in the table; null when the family
 * has no recipe or the engine refused it (logged once; the general pipeline
 * then stays in use).
 */
export async function createVariant(
  table: PipelineTable,
  family: VariantFamily,
  cull: CullVariant,
  stage: VertexStage,
  caps: SurfaceCaps,
): Promise<GPURenderPipeline | null> {
  const ctx = table.context;
  const recipe = table.recipes.get(family);
  if (!ctx || !recipe || (stage === 'world' && !recipe.world)) return null;
  const key = variantKey(family, cull, stage, caps, recipe.caps);
  const known = table.variants.get(key);
  if (known !== undefined && known !== 'pending') return known;
  table.variants.set(key, 'pending');
  let made: GPURenderPipeline | null = null;
  try {
    const d = recipe.descriptor(cull, stage, capConstants(caps, recipe.caps));
    made = await ctx.device.createRenderPipelineAsync({ ...d, label: key });
  } catch (e) {
    if (ctx.current()) console.error('[WebGPU] Failed to create ' + key + ' pipeline:', e);
  }
  if (ctx.current() && table.context === ctx) {
    table.variants.set(key, made);
    table.settled++;
  }
  return made;
}

/**
 * The variant for a draw when it is ready; otherwise starts making it (once)
 * and answers null, so that the draw takes the general pipeline.
 */
export function readyVariant(
  table: PipelineTable,
  family: VariantFamily,
  cull: CullVariant,
  stage: VertexStage,
  caps: SurfaceCaps,
): GPURenderPipeline | null {
  const recipe = table.recipes.get(family);
  if (!recipe || !table.context || (stage === 'world' && !recipe.world)) return null;
  const v = table.variants.get(variantKey(family, cull, stage, caps, recipe.caps));
  if (v === undefined) {
    const made = createVariant(table, family, cull, stage, caps);
    table.pending.add(made);
    void made.finally(() => table.pending.delete(made));
    return null;
  }
  return v === 'pending' ? null : v;
}

/** Resolves once every variant asked for so far has been made or has failed. */
export async function variantsSettled(table: PipelineTable): Promise<void> {
  while (table.pending.size > 0) await Promise.allSettled([...table.pending]);
}

const uniformEntry = (
  binding: number,
  visibility: number,
  dynamic = false,
  minBindingSize?: number,
): GPUBindGroupLayoutEntry => ({
  binding,
  visibility,
  buffer: { type: 'uniform', hasDynamicOffset: dynamic, minBindingSize },
});

/** The layouts of the scene group and of every group 1; the dynamic slots are bound at the stride given. */
export function createBindGroupLayouts(device: GPUDevice, slotStride: number): BindGroupLayouts {
  const VF = STAGE_VERTEX | STAGE_FRAGMENT;
  const one = (label: string): GPUBindGroupLayout =>
    device.createBindGroupLayout({ label, entries: [uniformEntry(0, VF)] });
  return {
    scene: device.createBindGroupLayout({
      label: 'scene',
      entries: [
        uniformEntry(0, VF),
        { binding: 1, visibility: STAGE_FRAGMENT, texture: { sampleType: 'depth' } },
        { binding: 2, visibility: STAGE_FRAGMENT, sampler: { type: 'comparison' } },
        {
          binding: 3,
          visibility: STAGE_FRAGMENT,
          texture: { sampleType: 'float', viewDimension: 'cube' },
        },
        { binding: 4, visibility: STAGE_FRAGMENT, sampler: { type: 'filtering' } },
        uniformEntry(5, STAGE_VERTEX, true, slotStride),
        { binding: 6, visibility: STAGE_FRAGMENT, texture: { sampleType: 'depth' } },
      ],
    }),
    texture: device.createBindGroupLayout({
      label: 'texture',
      entries: [
        { binding: 0, visibility: VF, texture: { sampleType: 'float' } },
        { binding: 1, visibility: STAGE_FRAGMENT, sampler: { type: 'filtering' } },
      ],
    }),
    water: one('water'),
    wood: one('wood'),
    billboard: one('billboard'),
    shadow: device.createBindGroupLayout({
      label: 'shadow',
      entries: [uniformEntry(0, STAGE_VERTEX), uniformEntry(1, STAGE_VERTEX, true, slotStride)],
    }),
    backdrop: device.createBindGroupLayout({
      label: 'backdrop',
      entries: [uniformEntry(0, STAGE_VERTEX)],
    }),
    texturedBackdrop: device.createBindGroupLayout({
      label: 'textured backdrop',
      entries: [uniformEntry(0, STAGE_VERTEX), uniformEntry(1, VF, true, 32)],
    }),
  };
}

/** Compiles a module and logs the engine's messages about it. */
export async function compileModule(
  device: GPUDevice,
  name: ShaderModuleName,
  prefix: string,
  missingListText: string,
): Promise<GPUShaderModule> {
  const module = device.createShaderModule({ label: name, code: SHADER_SOURCES[name] });
  try {
    const info =
      typeof module.getCompilationInfo === 'function' ? await module.getCompilationInfo() : null;
    const messages = (info as { messages?: readonly GPUCompilationMessage[] } | null)?.messages;
    if (!Array.isArray(messages)) console.warn(missingListText);
    else
      for (const m of messages)
        console.warn(prefix + ' ' + m.type + ': ' + m.message + ' at line ' + m.lineNum);
  } catch {
    console.warn(missingListText);
  }
  return module;
}

function missingList(name: string): string {
  return '[WebGPU] ' + name + ' shader compilation info has no messages array';
}

export interface PipelineContext {
  device: GPUDevice;
  format: GPUTextureFormat;
  layouts: BindGroupLayouts;
  /** Whether the set-up is still the renderer's current one; a stale one stops creating. */
  current: () => boolean;
}

const depthMain = (write: boolean, compare: GPUCompareFunction): GPUDepthStencilState => ({
  format: DEPTH_FORMAT,
  depthWriteEnabled: write,
  depthCompare: compare,
});

interface SurfaceRecipe {
  name: SurfacePipelineName;
  module: GPUShaderModule;
  groups: GPUBindGroupLayout[];
  buffers: readonly GPUVertexBufferLayout[];
  plainBuffers: readonly GPUVertexBufferLayout[];
  /** Whether the program has the world stage. */
  world?: boolean;
  /** The capabilities its fragment stage branches on. */
  caps: readonly CapName[];
  blend: BlendName | null;
  depthWrite: boolean;
  constants?: Record<string, number>;
}

async function createSurfacePair(
  ctx: PipelineContext,
  table: PipelineTable,
  r: SurfaceRecipe,
): Promise<void> {
  const layout = ctx.device.createPipelineLayout({ bindGroupLayouts: r.groups });
  const descriptor = (
    cull: CullVariant,
    stage: VertexStage,
    caps: Record<string, number> | undefined,
  ): GPURenderPipelineDescriptor => {
    const constants = caps || r.constants ? { ...r.constants, ...caps } : undefined;
    return {
      label: r.name + ':' + cull,
      layout,
      vertex: {
        module: r.module,
        entryPoint: entryOf(stage),
        // the vertex stage reads one capability: whether the sun's shadow is looked up
        constants:
          caps && r.caps.includes('sunShadow') ? { capSunShadow: caps.capSunShadow } : undefined,
        buffers: (stage === 'instanced' ? r.buffers : r.plainBuffers) as GPUVertexBufferLayout[],
      },
      fragment: {
        module: r.module,
        entryPoint: 'fs_main',
        constants,
        targets: [{ format: ctx.format, blend: r.blend ? BLEND_STATES[r.blend] : undefined }],
      },
      primitive: { topology: 'triangle-list', cullMode: cull },
      depthStencil: depthMain(r.depthWrite, 'greater-equal'),
      multisample: { count: MSAA_SAMPLES },
    };
  };
  table.recipes.set(r.name, { caps: r.caps, world: !!r.world, descriptor });
  const make = (cull: CullVariant): Promise<GPURenderPipeline> =>
    ctx.device.createRenderPipelineAsync(descriptor(cull, 'instanced', undefined));
  const results = await Promise.allSettled([make('none'), make('back')]);
  if (!ctx.current()) return;
  const pair: Partial<Record<CullVariant, GPURenderPipeline>> = {};
  let error: unknown = null;
  results.forEach((res, i) => {
    if (res.status === 'fulfilled') pair[i === 0 ? 'none' : 'back'] = res.value;
    else error ??= res.reason;
  });
  if (error !== null) console.error('[WebGPU] Failed to create ' + r.name + ' pipeline:', error);
  if (pair.none || pair.back) table.surface.set(r.name, pair);
}

async function createOne(
  ctx: PipelineContext,
  failureText: string,
  descriptor: GPURenderPipelineDescriptor,
): Promise<GPURenderPipeline | null> {
  try {
    return await ctx.device.createRenderPipelineAsync(descriptor);
  } catch (e) {
    if (ctx.current()) console.error(failureText, e);
    return null;
  }
}

export interface BackdropResources {
  /** The uniform buffer of the backdrop matrix (64 bytes used). */
  uniforms: GPUBuffer;
  group: GPUBindGroup;
}

/** What the creation steps between the pipelines make, handed back to the renderer. */
export interface PipelineSteps {
  /** Step 7: the backdrop's uniform buffer and bind group. */
  backdrop(): void;
  /** Step 8: the textured backdrop's layer buffer and bind group. */
  texturedBackdrop(): void;
}

/**
 * Creates every pipeline in the fixed order, each step awaiting the engine.
 * A pipeline that cannot be made is logged and left out of the table.
 */
export async function createPipelines(
  ctx: PipelineContext,
  table: PipelineTable,
  steps: PipelineSteps,
): Promise<void> {
  const L = ctx.layouts;
  const stop = (): boolean => !ctx.current();
  table.context = ctx;

  const shaded = await compileModule(
    ctx.device,
    'shaded',
    '[WebGPU Shader]',
    missingList('shaded'),
  );
  if (stop()) return;
  for (const [name, blend] of [
    ['shaded', null],
    ['shadedTransparent', 'alpha'],
  ] as const) {
    await createSurfacePair(ctx, table, {
      name,
      module: shaded,
      groups: [L.scene],
      buffers: SHADED_BUFFERS,
      plainBuffers: SHADED_PLAIN_BUFFERS,
      world: true,
      caps: SURFACE_CAPS,
      blend,
      depthWrite: blend === null,
    });
    if (stop()) return;
  }

  const textured = await compileModule(
    ctx.device,
    'textured',
    '[WebGPU Textured Shader]',
    missingList('textured'),
  );
  if (stop()) return;
  for (const [name, blend, cutoff] of [
    ['textured', null, 0.5],
    ['texturedTransparent', 'alpha', 0],
  ] as const) {
    await createSurfacePair(ctx, table, {
      name,
      module: textured,
      groups: [L.scene, L.texture],
      buffers: TEXTURED_BUFFERS,
      plainBuffers: TEXTURED_PLAIN_BUFFERS,
      world: true,
      caps: SURFACE_CAPS,
      blend,
      depthWrite: blend === null,
      constants: { alphaCutoff: cutoff },
    });
    if (stop()) return;
  }

  for (const [program, prefix, group] of [
    ['water', '[WebGPU Water Shader]', L.water],
    ['wood', '[WebGPU Wood Shader]', L.wood],
  ] as const) {
    const module = await compileModule(ctx.device, program, prefix, missingList(program));
    if (stop()) return;
    for (const transparent of [false, true]) {
      await createSurfacePair(ctx, table, {
        name: (transparent ? program + 'Transparent' : program) as SurfacePipelineName,
        module,
        groups: [L.scene, group],
        buffers: SHADED_BUFFERS,
        plainBuffers: SHADED_PLAIN_BUFFERS,
        caps: SURFACE_CAPS,
        blend: transparent ? 'alpha' : null,
        depthWrite: !transparent,
      });
      if (stop()) return;
    }
  }

  const billboard = await compileModule(
    ctx.device,
    'billboard',
    '[WebGPU Billboard Shader]',
    missingList('billboard'),
  );
  if (stop()) return;
  for (const blend of BILLBOARD_BLENDS) {
    await createSurfacePair(ctx, table, {
      name: ('billboard:' + blend) as SurfacePipelineName,
      module: billboard,
      groups: [L.scene, L.billboard],
      buffers: SHADED_BUFFERS,
      plainBuffers: SHADED_PLAIN_BUFFERS,
      // its fragment stage reads no lighting capability
      caps: NO_CAPS,
      blend,
      depthWrite: false,
    });
    if (stop()) return;
  }

  const line = await compileModule(ctx.device, 'line', '[WebGPU Line Shader]', missingList('line'));
  if (stop()) return;
  const lineLayout = ctx.device.createPipelineLayout({ bindGroupLayouts: [L.scene] });
  const lineDescriptor = (
    entryPoint: string,
    label: string,
    stage: VertexStage = 'instanced',
    constants?: Record<string, number>,
  ): GPURenderPipelineDescriptor => ({
    label,
    layout: lineLayout,
    vertex: {
      module: line,
      entryPoint: entryOf(stage),
      buffers: (stage === 'instanced'
        ? LINE_BUFFERS
        : LINE_PLAIN_BUFFERS) as GPUVertexBufferLayout[],
    },
    fragment: { module: line, entryPoint, constants, targets: [{ format: ctx.format }] },
    primitive: { topology: 'line-list', cullMode: 'none' },
    depthStencil: depthMain(true, 'greater-equal'),
    multisample: { count: MSAA_SAMPLES },
  });
  table.recipes.set('line', {
    caps: NO_CAPS,
    world: false,
    descriptor: (_cull, stage) => lineDescriptor('fs_main', 'line', stage),
  });
  table.recipes.set('foggedLine', {
    caps: FOG_CAPS,
    world: false,
    descriptor: (_cull, stage, constants) =>
      lineDescriptor('fs_fog', 'fogged line', stage, constants),
  });
  const [plainLine, foggedLine] = await Promise.all([
    createOne(ctx, '[WebGPU] Failed to create line pipeline:', lineDescriptor('fs_main', 'line')),
    createOne(
      ctx,
      '[WebGPU] Failed to create fogged line pipeline:',
      lineDescriptor('fs_fog', 'fogged line'),
    ),
  ]);
  if (stop()) return;
  table.line = plainLine;
  table.foggedLine = foggedLine;

  steps.backdrop();
  const backdrop = await compileModule(
    ctx.device,
    'backdrop',
    '[WebGPU Backdrop Shader]',
    missingList('backdrop'),
  );
  if (stop()) return;
  table.backdrop = await createOne(ctx, '[WebGPU] Failed to create backdrop pipeline:', {
    label: 'backdrop',
    layout: ctx.device.createPipelineLayout({ bindGroupLayouts: [L.backdrop] }),
    vertex: {
      module: backdrop,
      entryPoint: 'vs_main',
      buffers: BACKDROP_BUFFERS as GPUVertexBufferLayout[],
    },
    fragment: { module: backdrop, entryPoint: 'fs_main', targets: [{ format: ctx.format }] },
    primitive: { topology: 'triangle-list', cullMode: 'back' },
    depthStencil: depthMain(false, 'always'),
    multisample: { count: MSAA_SAMPLES },
  });
  if (stop()) return;

  steps.texturedBackdrop();
  const texturedBackdrop = await compileModule(
    ctx.device,
    'texturedBackdrop',
    '[WebGPU Backdrop Texture Shader]',
    missingList('textured backdrop'),
  );
  if (stop()) return;
  const tbLayout = ctx.device.createPipelineLayout({
    bindGroupLayouts: [L.texturedBackdrop, L.texture],
  });
  const tbDescriptor = (blend: boolean): GPURenderPipelineDescriptor => ({
    label: blend ? 'textured backdrop, blended' : 'textured backdrop',
    layout: tbLayout,
    vertex: {
      module: texturedBackdrop,
      entryPoint: 'vs_main',
      buffers: TEXTURED_BACKDROP_BUFFERS as GPUVertexBufferLayout[],
    },
    fragment: {
      module: texturedBackdrop,
      entryPoint: 'fs_main',
      targets: [{ format: ctx.format, blend: blend ? BLEND_STATES.alpha : undefined }],
    },
    primitive: { topology: 'triangle-list', cullMode: 'back' },
    depthStencil: depthMain(false, 'always'),
    multisample: { count: MSAA_SAMPLES },
  });
  const [tbOpaque, tbBlended] = await Promise.all([
    createOne(ctx, '[WebGPU] Failed to create textured backdrop pipeline:', tbDescriptor(false)),
    createOne(ctx, '[WebGPU] Failed to create textured backdrop pipeline:', tbDescriptor(true)),
  ]);
  if (stop()) return;
  table.texturedBackdrop = tbOpaque;
  table.texturedBackdropBlended = tbBlended;
}

const SHADOW_DEPTH_STATE: GPUDepthStencilState = {
  format: DEPTH_FORMAT,
  depthWriteEnabled: true,
  depthCompare: 'less',
  depthBias: 1,
  depthBiasSlopeScale: 2.5,
  depthBiasClamp: 0,
};

/** The two depth-only pipelines of the shadow maps, each made only when it is still missing. */
export async function createShadowPipelines(
  ctx: PipelineContext,
  table: PipelineTable,
): Promise<void> {
  const L = ctx.layouts;
  table.context ??= ctx;
  if (!table.shadowDepth) {
    const module = ctx.device.createShaderModule({ label: 'shadow', code: SHADER_SOURCES.shadow });
    const layout = ctx.device.createPipelineLayout({ bindGroupLayouts: [L.shadow] });
    const descriptor = (stage: VertexStage): GPURenderPipelineDescriptor => ({
      label: 'depth-only (shadow)',
      layout,
      vertex: {
        module,
        entryPoint: entryOf(stage),
        buffers: (stage === 'instanced'
          ? SHADOW_BUFFERS
          : SHADOW_PLAIN_BUFFERS) as GPUVertexBufferLayout[],
      },
      primitive: { topology: 'triangle-list', cullMode: 'none' },
      depthStencil: SHADOW_DEPTH_STATE,
    });
    const made = await createOne(
      ctx,
      '[WebGPU] Failed to create depth-only (shadow) pipeline:',
      descriptor('instanced'),
    );
    if (!ctx.current()) return;
    table.shadowDepth ??= made;
    table.recipes.set('shadowDepth', {
      caps: NO_CAPS,
      world: true,
      descriptor: (_c, stage) => descriptor(stage),
    });
  }
  if (!table.texturedShadowDepth) {
    const module = ctx.device.createShaderModule({
      label: 'textured shadow',
      code: SHADER_SOURCES.texturedShadow,
    });
    const layout = ctx.device.createPipelineLayout({ bindGroupLayouts: [L.shadow, L.texture] });
    const descriptor = (stage: VertexStage): GPURenderPipelineDescriptor => ({
      label: 'textured depth-only (shadow)',
      layout,
      vertex: {
        module,
        entryPoint: entryOf(stage),
        buffers: (stage === 'instanced'
          ? TEXTURED_SHADOW_BUFFERS
          : TEXTURED_SHADOW_PLAIN_BUFFERS) as GPUVertexBufferLayout[],
      },
      fragment: { module, entryPoint: 'fs_main', targets: [] },
      primitive: { topology: 'triangle-list', cullMode: 'none' },
      depthStencil: SHADOW_DEPTH_STATE,
    });
    const made = await createOne(
      ctx,
      '[WebGPU] Failed to create textured depth-only (shadow) pipeline:',
      descriptor('instanced'),
    );
    if (!ctx.current()) return;
    table.texturedShadowDepth ??= made;
    table.recipes.set('texturedShadowDepth', {
      caps: NO_CAPS,
      world: true,
      descriptor: (_c, stage) => descriptor(stage),
    });
  }
}
