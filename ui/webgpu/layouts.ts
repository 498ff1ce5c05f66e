// The byte layouts the CPU writes for the WebGPU programs, the vertex buffer
// layouts and blend states of the pipelines, and the depth mappings of the
// main and shadow passes. Every uniform field is found by name in one table
// per block, so the packers and the check against the shader structs share
// one source of offsets.

import { Matrix4, matrix4Multiply } from '../geometry/matrix';

export interface UniformField {
  name: string;
  /** Byte offset in the block. */
  offset: number;
  /** Number of 32-bit floats the CPU writes (a vec3 is 3, a mat4x4 16). */
  floats: number;
}
export interface UniformBlock {
  name: string;
  /** Byte size of the block as the shader declares it. */
  size: number;
  fields: readonly UniformField[];
}

function block(name: string, size: number, fields: [string, number, number][]): UniformBlock {
  return Object.freeze({
    name,
    size,
    fields: Object.freeze(fields.map(([n, offset, floats]) => ({ name: n, offset, floats }))),
  });
}

export const SCENE_UNIFORMS = block('SceneUniforms', 816, [
  ['mvpMatrix', 0, 16],
  ['ambientLightColor', 64, 4],
  ['cameraPos', 80, 3],
  ['lightDirection', 96, 3],
  ['directionalLightColor', 112, 4],
  ['directionalLightMVP', 128, 16],
  ['shadowEnabled', 192, 1],
  ['envIntensity', 196, 1],
  ['shadowTexelSize', 200, 1],
  ['pointLightPos', 208, 3],
  ['pointLightColor', 224, 4],
  ['fogColor', 240, 4],
  ['fogStart', 256, 1],
  ['fogEnd', 260, 1],
  ['shadowFadeStart', 264, 1],
  ['shadowFadeEnd', 268, 1],
  ['pointLightMVP', 272, 16],
  ['pointShadowEnabled', 336, 1],
  ['pointShadowTexelSize', 340, 1],
  ['spotLightCount', 344, 1],
  ['spotShadowEnabled', 348, 1],
  ['spotLightPosRange', 352, 32],
  ['spotLightColorCone', 480, 32],
  ['spotLightDirCos', 608, 32],
  ['spotLightMVP', 736, 16],
  ['toneMapping', 800, 4],
]);
/** Floats of the scene uniform staging array. */
export const SCENE_UNIFORM_FLOATS = SCENE_UNIFORMS.size / 4;

export const OBJECT_UNIFORMS = block('ObjectUniforms', 80, [
  ['uObjectMatrix', 0, 16],
  ['uPaintPlane', 64, 4],
]);
export const SHADOW_UNIFORMS = block('ShadowUniforms', 64, [['lightMVPMatrix', 0, 16]]);
/** What the shadow programs read of an object slot: the matrix alone. */
export const SHADOW_OBJECT_UNIFORMS = block('ShadowObjectUniforms', 64, [['uObjectMatrix', 0, 16]]);
export const BACKDROP_UNIFORMS = block('BackdropUniforms', 64, [['mvpMatrix', 0, 16]]);
export const BACKDROP_LAYER = block('BackdropLayer', 32, [
  ['uvOffset', 0, 2],
  ['tint', 16, 4],
]);
export const WATER_PARAMS = block('WaterParams', 64, [
  ['time', 0, 1],
  ['waveAmp', 4, 1],
  ['waveFreq1', 8, 1],
  ['waveFreq2', 12, 1],
  ['waveFreq3', 16, 1],
  ['waveSpeed1', 20, 1],
  ['waveSpeed2', 24, 1],
  ['waveSpeed3', 28, 1],
  ['waterTint', 32, 3],
  ['fresnelPower', 44, 1],
  ['fresnelStrength', 48, 1],
  ['rippleColorStrength', 52, 1],
]);
export const WOOD_PARAMS = block('WoodParams', 128, [
  ['toMaterialSpace', 0, 16],
  ['grainAxis', 64, 3],
  ['ringScale', 76, 1],
  ['earlyWood', 80, 3],
  ['ringWobble', 92, 1],
  ['lateWood', 96, 3],
  ['noiseScale', 108, 1],
  ['fibreScale', 112, 1],
  ['fibreStrength', 116, 1],
]);
export const BILLBOARD_PARAMS = block('BillboardParams', 112, [
  ['camRight', 0, 3],
  ['time', 12, 1],
  ['camUp', 16, 3],
  ['mode', 28, 1],
  ['restRight', 32, 3],
  ['softness', 44, 1],
  ['restUp', 48, 3],
  ['motionSpeed', 60, 1],
  ['colorA', 64, 3],
  ['detailScale', 76, 1],
  ['colorB', 80, 3],
  ['strength', 92, 1],
  ['axisLocked', 96, 1],
]);

export const UNIFORM_BLOCKS: readonly UniformBlock[] = Object.freeze([
  SCENE_UNIFORMS,
  OBJECT_UNIFORMS,
  SHADOW_UNIFORMS,
  SHADOW_OBJECT_UNIFORMS,
  BACKDROP_UNIFORMS,
  BACKDROP_LAYER,
  WATER_PARAMS,
  WOOD_PARAMS,
  BILLBOARD_PARAMS,
]);

export type UniformValue = number | ArrayLike<number>;

/** Writes one field of a block into a float array that holds the block at a byte offset. */
const fieldMaps = new WeakMap<UniformBlock, Map<string, UniformField>>();

/** The block's field of the name, or none; looked up by name once per block (the scene block is written every frame). */
export function fieldOf(b: UniformBlock, name: string): UniformField | undefined {
  let m = fieldMaps.get(b);
  if (!m) fieldMaps.set(b, (m = new Map(b.fields.map((f) => [f.name, f]))));
  return m.get(name);
}

export function writeField(
  out: Float32Array,
  b: UniformBlock,
  name: string,
  value: UniformValue,
  baseBytes = 0,
): void {
  const f = fieldOf(b, name);
  if (!f) throw new Error('no field ' + name + ' in ' + b.name);
  const o = (baseBytes + f.offset) / 4;
  if (typeof value === 'number') {
    out[o] = value;
    for (let i = 1; i < f.floats; i++) out[o + i] = 0;
    return;
  }
  const n = Math.min(f.floats, value.length);
  for (let i = 0; i < n; i++) out[o + i] = value[i];
  for (let i = n; i < f.floats; i++) out[o + i] = 0;
}

/** Fills a whole block from named values; fields not given are zero. */
export function packBlock(
  b: UniformBlock,
  values: Readonly<Record<string, UniformValue>>,
  out = new Float32Array(b.size / 4),
  baseBytes = 0,
): Float32Array {
  out.fill(0, baseBytes / 4, (baseBytes + b.size) / 4);
  for (const [k, v] of Object.entries(values)) writeField(out, b, k, v, baseBytes);
  return out;
}

export function columnMajor(m: Matrix4): Float32Array {
  const out = new Float32Array(16);
  m.toColumnMajor(out);
  return out;
}

/** Maps OpenGL-style clip depth (-1 near, +1 far) to 1 at the near plane and 0 at the far one. */
export const REVERSED_DEPTH: Readonly<Matrix4> = Object.freeze(
  new Matrix4([
    [1, 0, 0, 0],
    [0, 1, 0, 0],
    [0, 0, -0.5, 0.5],
    [0, 0, 0, 1],
  ]),
);
/** Maps OpenGL-style clip depth to 0 at the near plane and 1 at the far one. */
export const SHADOW_DEPTH: Readonly<Matrix4> = Object.freeze(
  new Matrix4([
    [1, 0, 0, 0],
    [0, 1, 0, 0],
    [0, 0, 0.5, 0.5],
    [0, 0, 0, 1],
  ]),
);

export function reversedDepth(viewProjection: Matrix4): Matrix4 {
  return matrix4Multiply(REVERSED_DEPTH as Matrix4, viewProjection);
}
export function shadowDepth(viewProjection: Matrix4): Matrix4 {
  return matrix4Multiply(SHADOW_DEPTH as Matrix4, viewProjection);
}

/**
 * The main-pass matrix of the orthographic painter-order view: the
 * reversed-depth view-projection with its depth row replaced so that depth
 * depends on the world height alone, running from 0 at `low` to 1 at
 * `high`. Every fragment of that view lies on a paint plane between the two,
 * so consecutive planes stay apart in a 32-bit depth buffer however far the
 * view is zoomed out; over the camera's own depth range (thousands of
 * pixels) planes a hundredth of a unit apart merge once a unit is smaller
 * than about a tenth of a pixel.
 */
export function paintOrderDepth(viewProjection: Matrix4, low: number, high: number): Matrix4 {
  const m = reversedDepth(viewProjection);
  const span = high - low;
  const rows = m.rows.map((r) => r.slice()) as Matrix4['rows'];
  rows[2] = [0, 0, 1 / span, -low / span];
  return new Matrix4(rows);
}

// ---- vertex layouts ----

export const VERTEX_LAYOUT_SHADED = 0;
export const VERTEX_LAYOUT_TEXTURED = 1;
export const VERTEX_LAYOUT_LINE = 2;
export type VertexLayoutCode = 0 | 1 | 2;

/** The instance matrix: four columns, one matrix per instance. */
function instanceBuffer(firstLocation: number): GPUVertexBufferLayout {
  return {
    arrayStride: 64,
    stepMode: 'instance',
    attributes: [0, 1, 2, 3].map((k) => ({
      shaderLocation: firstLocation + k,
      offset: 16 * k,
      format: 'float32x4' as GPUVertexFormat,
    })),
  };
}
function attribute(
  stride: number,
  location: number,
  format: GPUVertexFormat,
): GPUVertexBufferLayout {
  return { arrayStride: stride, attributes: [{ shaderLocation: location, offset: 0, format }] };
}

export const SHADED_BUFFERS: readonly GPUVertexBufferLayout[] = [
  attribute(12, 0, 'float32x3'),
  attribute(12, 1, 'float32x3'),
  attribute(16, 2, 'float32x4'),
  attribute(4, 3, 'float32'),
  attribute(4, 4, 'float32'),
  attribute(4, 5, 'float32'),
  instanceBuffer(6),
];
export const TEXTURED_BUFFERS: readonly GPUVertexBufferLayout[] = [
  attribute(12, 0, 'float32x3'),
  attribute(12, 1, 'float32x3'),
  attribute(8, 2, 'float32x2'),
  attribute(4, 3, 'float32'),
  attribute(4, 4, 'float32'),
  attribute(4, 5, 'float32'),
  instanceBuffer(6),
];
export const LINE_BUFFERS: readonly GPUVertexBufferLayout[] = [
  attribute(12, 0, 'float32x3'),
  attribute(16, 1, 'float32x4'),
  instanceBuffer(2),
];
export const SHADOW_BUFFERS: readonly GPUVertexBufferLayout[] = [
  attribute(12, 0, 'float32x3'),
  instanceBuffer(1),
];
export const TEXTURED_SHADOW_BUFFERS: readonly GPUVertexBufferLayout[] = [
  attribute(12, 0, 'float32x3'),
  attribute(8, 1, 'float32x2'),
  instanceBuffer(2),
];
export const BACKDROP_BUFFERS: readonly GPUVertexBufferLayout[] = [
  attribute(12, 0, 'float32x3'),
  attribute(16, 1, 'float32x4'),
];
export const TEXTURED_BACKDROP_BUFFERS: readonly GPUVertexBufferLayout[] = [
  attribute(12, 0, 'float32x3'),
  attribute(8, 1, 'float32x2'),
];
/** The layouts of the plain vertex stages (vs_plain): the same buffers without the instance matrix. */
export const SHADED_PLAIN_BUFFERS = SHADED_BUFFERS.slice(0, 6);
export const TEXTURED_PLAIN_BUFFERS = TEXTURED_BUFFERS.slice(0, 6);
export const LINE_PLAIN_BUFFERS = LINE_BUFFERS.slice(0, 2);
export const SHADOW_PLAIN_BUFFERS = SHADOW_BUFFERS.slice(0, 1);
export const TEXTURED_SHADOW_PLAIN_BUFFERS = TEXTURED_SHADOW_BUFFERS.slice(0, 2);
/** The buffer index of the instance matrix in the shaded and textured layouts, and in the line layout. */
export const INSTANCE_SLOT_SURFACE = 6;
export const INSTANCE_SLOT_LINE = 2;

// ---- blend states ----

export type BlendName = 'alpha' | 'additive' | 'premultiplied';
export const BLEND_STATES: Readonly<Record<BlendName, GPUBlendState>> = Object.freeze({
  alpha: {
    color: { srcFactor: 'src-alpha', dstFactor: 'one-minus-src-alpha', operation: 'add' },
    alpha: { srcFactor: 'one', dstFactor: 'one-minus-src-alpha', operation: 'add' },
  },
  additive: {
    color: { srcFactor: 'src-alpha', dstFactor: 'one', operation: 'add' },
    alpha: { srcFactor: 'zero', dstFactor: 'one', operation: 'add' },
  },
  premultiplied: {
    color: { srcFactor: 'one', dstFactor: 'one-minus-src-alpha', operation: 'add' },
    alpha: { srcFactor: 'one', dstFactor: 'one-minus-src-alpha', operation: 'add' },
  },
});
