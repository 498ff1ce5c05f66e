// Materials: how a surface looks. Materials are values; meshes keep copies of
// them and renderers group draw calls by their text key. A fixed library of
// named materials gives the usual surfaces; a material taken from it keeps the
// library id and stores only what it changes, so that improvements of the
// library reach existing plans.

import { Color, parseColor } from '../geometry/color';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';

// ---- shader programs ----

export type ProgramParamType = 'bool' | 'int' | 'float' | 'vec2' | 'vec3';
export type ProgramParamValue = boolean | number | Vec2 | Vec3;
export interface ProgramParam {
  type: ProgramParamType;
  value: ProgramParamValue;
}
export type ProgramValues = Map<string, ProgramParam>;

export interface ProgramParamSpec {
  name: string;
  type: ProgramParamType;
  defaultValue: unknown;
  min?: number;
  max?: number;
  step?: number;
}
export interface ShaderProgramSpec {
  animated: boolean;
  /** How billboard programs are blended; "none" for opaque programs. */
  blend: 'none' | 'alpha' | 'premultiplied';
  params: readonly ProgramParamSpec[];
}

const f = (
  name: string,
  defaultValue: number,
  min: number,
  max: number,
  step: number,
): ProgramParamSpec => ({
  name,
  type: 'float',
  defaultValue,
  min,
  max,
  step,
});
const v3 = (name: string, x: number, y: number, z: number): ProgramParamSpec => ({
  name,
  type: 'vec3',
  defaultValue: new Vec3(x, y, z),
});
const BILLBOARD_PARAMS: readonly ProgramParamSpec[] = [
  v3('restRight', 1, 0, 0),
  v3('restUp', 0, 1, 0),
  { name: 'axisLocked', type: 'bool', defaultValue: true },
];

export const SHADER_PROGRAMS: Readonly<Record<string, ShaderProgramSpec>> = Object.freeze({
  water: {
    animated: true,
    blend: 'none',
    params: [
      f('waveAmp', 0.2, 0, 5, 0.01),
      f('waveFreq1', 0.3, 0, 10, 0.001),
      f('waveFreq2', 0.23, 0, 10, 0.001),
      f('waveFreq3', 0.41, 0, 10, 0.001),
      f('waveSpeed1', 0.6, -10, 10, 0.001),
      f('waveSpeed2', 0.56, -10, 10, 0.001),
      f('waveSpeed3', 0.48, -10, 10, 0.001),
      v3('waterTint', 0.1, 0.35, 0.5),
      f('fresnelPower', 5, 0, 10, 0.01),
      f('fresnelStrength', 1, 0, 2, 0.01),
      f('rippleColorStrength', 0.1, 0, 1, 0.01),
    ],
  },
  wood: {
    animated: false,
    blend: 'none',
    params: [
      v3('grainAxis', 0, 0, 1),
      f('ringScale', 0.2, 0.0001, 20, 0.0001),
      f('ringWobble', 0.35, 0, 5, 0.01),
      f('noiseScale', 0.08, 0.0001, 5, 0.0001),
      f('fibreScale', 0.4, 0.0001, 20, 0.001),
      f('fibreStrength', 0.25, 0, 1, 0.01),
      v3('earlyWood', 0.76, 0.6, 0.42),
      v3('lateWood', 0.42, 0.26, 0.15),
    ],
  },
  fire: {
    animated: true,
    blend: 'premultiplied',
    params: [
      ...BILLBOARD_PARAMS,
      f('riseSpeed', 1.2, 0, 10, 0.01),
      f('flickerSpeed', 6, 0, 40, 0.1),
      f('turbulence', 0.45, 0, 2, 0.01),
      v3('coreColor', 1, 0.85, 0.35),
      v3('tipColor', 0.85, 0.2, 0.05),
      f('softness', 0.45, 0.01, 1, 0.01),
    ],
  },
  smoke: {
    animated: true,
    blend: 'alpha',
    params: [
      ...BILLBOARD_PARAMS,
      f('driftSpeed', 0.35, 0, 10, 0.01),
      f('puffScale', 2.5, 0.1, 20, 0.1),
      f('density', 0.55, 0, 1, 0.01),
      v3('smokeColor', 0.35, 0.35, 0.38),
      f('softness', 0.6, 0.01, 1, 0.01),
    ],
  },
});

function programSpec(name: string): ShaderProgramSpec | undefined {
  return Object.prototype.hasOwnProperty.call(SHADER_PROGRAMS, name)
    ? SHADER_PROGRAMS[name]
    : undefined;
}
function paramSpec(programName: string, parameter: string): ProgramParamSpec | undefined {
  return programSpec(programName)?.params.find((p) => p.name === parameter);
}

function isVecLike(v: unknown): v is { x: unknown; y: unknown; z?: unknown } {
  return typeof v === 'object' && v !== null;
}
function componentOr0(v: unknown): number {
  return typeof v === 'number' && !Number.isNaN(v) ? v : 0;
}
function copyParamValue(p: ProgramParam): ProgramParam {
  const v = p.value;
  if (v instanceof Vec3) return { type: p.type, value: new Vec3(v.x, v.y, v.z) };
  if (v instanceof Vec2) return { type: p.type, value: new Vec2(v.x, v.y) };
  return { type: p.type, value: v };
}
/** The registry default as a value of its declared type. */
function defaultParam(spec: ProgramParamSpec): ProgramParam {
  const d = spec.defaultValue;
  switch (spec.type) {
    case 'vec3':
      return {
        type: 'vec3',
        value: isVecLike(d)
          ? new Vec3(componentOr0(d.x), componentOr0(d.y), componentOr0(d.z))
          : new Vec3(),
      };
    case 'vec2':
      return {
        type: 'vec2',
        value: isVecLike(d) ? new Vec2(componentOr0(d.x), componentOr0(d.y)) : new Vec2(),
      };
    case 'bool':
      return { type: 'bool', value: !!d };
    default:
      return { type: spec.type, value: typeof d === 'number' && !Number.isNaN(d) ? d : 0 };
  }
}

export class ShaderProgram {
  readonly name: string;
  readonly values: ProgramValues;
  /** Copies the values, then fills every registered parameter that is missing with its default. */
  constructor(name: string, values?: ProgramValues | null) {
    this.name = name;
    this.values = new Map();
    if (values) for (const [k, p] of values) this.values.set(k, copyParamValue(p));
    const spec = programSpec(name);
    if (spec)
      for (const p of spec.params)
        if (!this.values.has(p.name)) this.values.set(p.name, defaultParam(p));
  }
  clone(): ShaderProgram {
    return new ShaderProgram(this.name, this.values);
  }
  equals(other: ShaderProgram | null | undefined): boolean {
    if (!other || other.name !== this.name || other.values.size !== this.values.size) return false;
    for (const [k, p] of this.values) {
      const q = other.values.get(k);
      if (!q || q.type !== p.type || !paramValuesEqual(p, q)) return false;
    }
    return true;
  }
  /** The value of an "int" or "float" parameter. */
  numberParam(name: string): number | undefined {
    const p = this.values.get(name);
    return p && (p.type === 'int' || p.type === 'float') && typeof p.value === 'number'
      ? p.value
      : undefined;
  }
}

function paramValuesEqual(p: ProgramParam, q: ProgramParam): boolean {
  const a = p.value;
  const b = q.value;
  if (p.type === 'vec2' || p.type === 'vec3') {
    if (!isVecLike(a) || !isVecLike(b)) return false;
    const eps = p.type === 'vec2' ? 1e-9 : 1e-5;
    const av = a as { x: number; y: number; z?: number };
    const bv = b as { x: number; y: number; z?: number };
    const dz = p.type === 'vec3' ? (av.z ?? 0) - (bv.z ?? 0) : 0;
    return Math.hypot(av.x - bv.x, av.y - bv.y, dz) <= eps;
  }
  return a === b;
}

export function programNumberParam(
  values: ProgramValues | null | undefined,
  programName: string,
  parameter: string,
): number {
  const p = values?.get(parameter);
  if (p && (p.type === 'int' || p.type === 'float') && typeof p.value === 'number') return p.value;
  const d = paramSpec(programName, parameter)?.defaultValue;
  return typeof d === 'number' ? d : 0;
}
export function programVec3Param(
  values: ProgramValues | null | undefined,
  programName: string,
  parameter: string,
): Vec3 {
  const p = values?.get(parameter);
  if (p && p.type === 'vec3' && isVecLike(p.value)) {
    const v = p.value as Vec3;
    return new Vec3(v.x, v.y, v.z);
  }
  const d = paramSpec(programName, parameter)?.defaultValue;
  if (isVecLike(d)) return new Vec3(componentOr0(d.x), componentOr0(d.y), componentOr0(d.z));
  return new Vec3();
}
export function programAxisLocked(
  values: ProgramValues | null | undefined,
  programName: string,
): boolean {
  const p = values?.get('axisLocked');
  if (p && p.type === 'bool') return !!p.value;
  const d = paramSpec(programName, 'axisLocked');
  return d ? !!d.defaultValue : false;
}
export function isBillboardProgram(name: string | null | undefined): boolean {
  return name === 'fire' || name === 'smoke';
}
/** The blend mode renderers use for a program: "alpha" when it names none. */
export function programBlend(name: string): 'none' | 'alpha' | 'premultiplied' {
  return programSpec(name)?.blend ?? 'alpha';
}

// ---- the material ----

export const DEFAULT_COLOR: Readonly<Color> = Object.freeze(
  new Color(230 / 255, 230 / 255, 230 / 255, 1),
);

export class Material {
  id?: string;
  color: Color;
  texture?: string;
  metalness: number;
  roughness: number;
  emission: number;
  program?: ShaderProgram;
  texScale: Vec2;
  repeat: boolean;

  constructor(
    color?: Color | null,
    texture?: string | null,
    metalness?: number | null,
    roughness?: number | null,
    emission?: number | null,
    program?: ShaderProgram | string | null,
    texScale?: Vec2 | null,
    repeat?: boolean | null,
  ) {
    this.color = color ? color.clone() : DEFAULT_COLOR.clone();
    if (texture) this.texture = texture;
    this.metalness = metalness ?? 0.2;
    this.roughness = roughness ?? 0.8;
    this.emission = emission ?? 0;
    if (program)
      this.program = typeof program === 'string' ? new ShaderProgram(program) : program.clone();
    this.texScale = texScale ? new Vec2(texScale.x, texScale.y) : new Vec2(1, 1);
    this.repeat = repeat ?? false;
  }

  clone(): Material {
    const m = new Material(
      this.color,
      this.texture,
      this.metalness,
      this.roughness,
      this.emission,
      this.program,
      this.texScale,
      this.repeat,
    );
    if (this.id !== undefined) m.id = this.id;
    return m;
  }
  withColor(color: Color): Material {
    const m = this.clone();
    m.color = color.clone();
    return m;
  }
  /** An unset id matches any id except "none"; two set ids must agree. */
  equals(other: Material | null | undefined): boolean {
    if (!other) return false;
    if (
      this.id !== other.id &&
      (this.id === 'none' ||
        other.id === 'none' ||
        (this.id !== undefined && other.id !== undefined))
    )
      return false;
    if (this.program || other.program) {
      if (!this.program || !this.program.equals(other.program)) return false;
    }
    const a = this.color;
    const b = other.color;
    return (
      a.r === b.r &&
      a.g === b.g &&
      a.b === b.b &&
      a.a === b.a &&
      (this.texture ?? undefined) === (other.texture ?? undefined) &&
      this.metalness === other.metalness &&
      this.roughness === other.roughness &&
      this.emission === other.emission &&
      this.texScale.x === other.texScale.x &&
      this.texScale.y === other.texScale.y &&
      this.repeat === other.repeat
    );
  }
}

export function createMaterial(
  color: Color,
  texture?: string | null,
  metalness?: number,
  roughness?: number,
  emission?: number,
): Material {
  return new Material(color, texture, metalness, roughness, emission);
}
export function materialWithTexture(
  material: Material,
  textureId: string | null | undefined,
): Material {
  const m = material.clone();
  if (textureId) m.texture = textureId;
  else delete m.texture;
  return m;
}
/** A new copy of "paper_white". */
export function defaultMaterial(): Material {
  return PAPER_WHITE.clone();
}
/** Texture coordinates in tiles: a repeating material divides by its tile size (0 counts as 1). */
export function scaledUv(material: Material, uv: Vec2): Vec2 {
  if (!material.repeat) return new Vec2(uv.x, uv.y);
  return new Vec2(uv.x / (material.texScale.x || 1), uv.y / (material.texScale.y || 1));
}
export function isAnimatedMaterial(material: Material | null | undefined): boolean {
  const name = material?.program?.name;
  return name !== undefined && programSpec(name)?.animated === true;
}

function vecText(v: ProgramParamValue): string {
  if (v instanceof Vec3) return v.x + ',' + v.y + ',' + v.z;
  if (v instanceof Vec2) return v.x + ',' + v.y;
  return String(v);
}

/** The text key: two materials with the same key are drawn alike. */
export function materialKey(material: Material | null | undefined): string {
  if (!material) return 'null';
  const color = material.color ? material.color.toHex() : 'noc';
  let program = '';
  if (material.program) {
    program = material.program.name;
    const names = [...material.program.values.keys()].sort();
    for (const n of names)
      program += ';' + n + '=' + vecText(material.program.values.get(n)!.value);
  }
  return [
    color,
    material.texture ?? '',
    String(material.metalness),
    String(material.roughness),
    String(material.emission),
    material.texScale.x + ',' + material.texScale.y,
    material.repeat ? '1' : '0',
    program,
  ].join('|');
}

// ---- the library ----

export type MaterialGroup =
  | 'other'
  | 'metal'
  | 'rust'
  | 'stone'
  | 'masonry'
  | 'roofing'
  | 'ground'
  | 'surface'
  | 'glass'
  | 'water'
  | 'wood';
export interface MaterialLibraryEntry {
  readonly id: string;
  readonly label: string;
  readonly group: MaterialGroup;
  readonly material: Readonly<Material>;
}

type Row = [
  string,
  string,
  MaterialGroup,
  string | Color,
  string | null,
  number,
  number,
  number,
  number,
];

const ROWS: Row[] = [
  ['none', 'None', 'other', new Color(0.75, 0.85, 1, 0.35), null, 1, 1, 1, 0.6],
  ['steel_polished', 'Polished steel', 'metal', '#C8CDD2', null, 1, 1, 1, 0.1],
  ['nickel_silver', 'Nickel silver', 'metal', '#C9C0A8', null, 1, 1, 1, 0.25],
  ['iron', 'Iron', 'metal', '#8F9194', null, 1, 1, 1, 0.4],
  ['iron_cast', 'Cast iron', 'metal', '#55585B', null, 1, 1, 0.8, 0.6],
  ['steel_painted', 'Painted steel', 'metal', '#4A5157', null, 1, 1, 0.1, 0.6],
  [
    'steel_weathered',
    'Weathered steel',
    'metal',
    '#6D6860',
    'gen:rust:amount=light,metal=6E6A63,rust=8A6A4A',
    1,
    1,
    0.6,
    0.7,
  ],
  ['steel_galvanised', 'Galvanised steel', 'metal', '#9FA6A9', null, 1, 1, 0.85, 0.45],
  ['brass', 'Brass', 'metal', '#FBCF56', null, 1, 1, 1, 0.1],
  ['copper', 'Copper', 'metal', '#F2A38A', null, 1, 1, 1, 0.12],
  [
    'copper_patina',
    'Patinated copper',
    'metal',
    '#4E7F6A',
    'gen:patina:amount=heavy,metal=8A5A2B,verdigris=63B79E',
    1,
    1,
    0.2,
    0.8,
  ],
  ['aluminium', 'Aluminium', 'metal', '#E8EAEA', null, 1, 1, 1, 0.15],
  ['gold', 'Gold', 'metal', '#FFB54A', null, 1, 1, 1, 0.08],
  ['silver', 'Silver', 'metal', '#F7F6E8', null, 1, 1, 1, 0.08],
  ['titanium', 'Titanium', 'metal', '#A5A9B4', null, 1, 1, 1, 0.3],
  [
    'iron_rust',
    'Rust',
    'rust',
    '#635041',
    'gen:rust:amount=medium,metal=6E6A63,rust=9A5A32',
    1,
    1,
    0.15,
    0.9,
  ],
  [
    'iron_rust_light',
    'Rust, light',
    'rust',
    '#7B776E',
    'gen:rust:amount=light,metal=7C7A72,rust=A56A3C',
    1,
    1,
    0.2,
    0.85,
  ],
  [
    'iron_rust_heavy',
    'Rust, heavy',
    'rust',
    '#402415',
    'gen:rust:amount=heavy,metal=5A554E,rust=8A4A28',
    1,
    1,
    0.1,
    0.95,
  ],
  [
    'concrete',
    'Concrete',
    'stone',
    '#979797',
    'gen:surface:kind=concrete,colour=999999,wear=0',
    1,
    1,
    0,
    0.85,
  ],
  [
    'concrete_old',
    'Concrete, weathered',
    'stone',
    '#898780',
    'gen:surface:kind=concrete,colour=8C8A83,wear=0.75',
    1,
    1,
    0,
    0.9,
  ],
  [
    'concrete_precast',
    'Precast concrete',
    'stone',
    '#A6A6A0',
    'gen:surface:kind=precast,colour=A8A8A2,wear=0.2',
    1,
    1,
    0,
    0.75,
  ],
  [
    'granite',
    'Granite',
    'stone',
    '#515151',
    'gen:stone:kind=granite,stone=4D4D4D',
    0.4,
    0.4,
    0,
    0.8,
  ],
  ['marble', 'Marble', 'stone', '#D7D7CB', 'gen:stone:kind=marble,stone=E6E6D9', 0.4, 0.4, 0, 0.4],
  [
    'sandstone',
    'Sandstone',
    'stone',
    '#C1A777',
    'gen:stone:kind=sandstone,stone=C2A878',
    0.4,
    0.4,
    0,
    0.85,
  ],
  [
    'brick_red',
    'Red brick',
    'masonry',
    '#9F614F',
    'gen:brick:bond=stretcher,age=new,brick=964A37,mortar=C9C5BB',
    1.008,
    0.996,
    0,
    0.85,
  ],
  [
    'brick_buff',
    'Buff brick',
    'masonry',
    '#BBA88C',
    'gen:brick:bond=stretcher,age=new,brick=BCA585,mortar=C6C1B6',
    1.008,
    0.996,
    0,
    0.85,
  ],
  [
    'brick_engineering',
    'Engineering brick',
    'masonry',
    '#575961',
    'gen:brick:bond=block,age=new,brick=4A4C58,mortar=96948E',
    1.008,
    0.996,
    0,
    0.7,
  ],
  [
    'brick_red_old',
    'Red brick, weathered',
    'masonry',
    '#824E41',
    'gen:brick:bond=stretcher,age=old,brick=8B4737,mortar=C9C5BB',
    1.008,
    0.996,
    0,
    0.9,
  ],
  [
    'brick_red_cross',
    'Red brick, cross bond',
    'masonry',
    '#9F6251',
    'gen:brick:bond=cross,age=new,brick=944836,mortar=C4C0B6',
    1.008,
    0.996,
    0,
    0.85,
  ],
  [
    'brick_red_flemish',
    'Red brick, Flemish bond',
    'masonry',
    '#995C4C',
    'gen:brick:bond=flemish,age=new,brick=924736,mortar=C4C0B6',
    1.134,
    1.162,
    0,
    0.85,
  ],
  ['stone_rubble', 'Rubble stone', 'masonry', '#8A8378', null, 1, 1, 0, 0.9],
  [
    'stone_ashlar',
    'Ashlar stone',
    'masonry',
    '#A39D92',
    'gen:stone:kind=ashlar,stone=A8A296',
    1.23,
    1.26,
    0,
    0.8,
  ],
  [
    'tile_clay_red',
    'Clay roof tile',
    'roofing',
    '#9A4D38',
    'gen:roof:kind=plain,colour=9C4F3A',
    1.08,
    1.085,
    0,
    0.8,
  ],
  [
    'tile_clay_pantile',
    'Clay pantile',
    'roofing',
    '#9A4C36',
    'gen:roof:kind=pantile,colour=984A34',
    1.2,
    1.005,
    0,
    0.8,
  ],
  [
    'tile_slate',
    'Slate',
    'roofing',
    '#474B4F',
    'gen:roof:kind=slate,colour=4A4E52',
    1.2,
    1,
    0,
    0.6,
  ],
  [
    'tile_concrete',
    'Concrete roof tile',
    'roofing',
    '#7E7D79',
    'gen:roof:kind=pantile,colour=7C7B77',
    1.2,
    1.005,
    0,
    0.85,
  ],
  [
    'corrugated_iron',
    'Corrugated iron',
    'roofing',
    '#868C8C',
    'gen:corrugated:profile=sine,sheet=9AA0A0,weathering=0.5',
    0.608,
    0.76,
    0.7,
    0.6,
  ],
  [
    'roofing_felt',
    'Roofing felt',
    'roofing',
    '#393937',
    'gen:surface:kind=felt,colour=3A3A38,wear=0.3',
    1,
    1,
    0,
    0.9,
  ],
  ['ballast_granite', 'Ballast, granite', 'ground', '#6E6E6B', null, 1, 1, 0, 0.9],
  ['ballast_limestone', 'Ballast, limestone', 'ground', '#A79880', null, 1, 1, 0, 0.9],
  ['ballast_ash', 'Ballast, ash', 'ground', '#4A4642', null, 1, 1, 0, 0.95],
  ['gravel', 'Gravel', 'ground', '#8A8378', null, 1, 1, 0, 0.9],
  ['pebbles', 'Pebbles', 'ground', '#9A9186', null, 1, 1, 0, 0.85],
  [
    'earth',
    'Earth',
    'ground',
    '#6A5233',
    'gen:surface:kind=earth,colour=6B5334,wear=0.3',
    0.8,
    0.8,
    0,
    0.95,
  ],
  [
    'sand',
    'Sand',
    'ground',
    '#C8B489',
    'gen:surface:kind=sand,colour=C9B58A,wear=0',
    0.4,
    0.4,
    0,
    0.9,
  ],
  [
    'asphalt_new',
    'Asphalt',
    'surface',
    '#3C3C3E',
    'gen:surface:kind=asphalt,colour=3C3C3E,wear=0',
    0.5,
    0.5,
    0,
    0.9,
  ],
  [
    'asphalt_worn',
    'Asphalt, worn',
    'surface',
    '#696967',
    'gen:surface:kind=asphalt,colour=6A6A68,wear=0.7',
    0.5,
    0.5,
    0,
    0.92,
  ],
  [
    'cobblestone',
    'Cobblestone',
    'surface',
    '#6F6A64',
    'gen:stone:kind=setts,stone=7A756E',
    1.15,
    1.15,
    0,
    0.85,
  ],
  [
    'paving_concrete',
    'Concrete paving',
    'surface',
    '#938B88',
    'beton-pflastersteine80x80cm.jpg',
    0.8,
    0.8,
    0,
    0.85,
  ],
  ['glass_clear', 'Clear glass', 'glass', '#FFFFFF25', null, 1, 1, 1, 0.02],
  ['glass_frosted', 'Frosted glass', 'glass', '#FFFFFF25', null, 1, 1, 1, 0.6],
  ['glass_frosted_heavy', 'Frosted glass, heavy', 'glass', '#FFFFFF35', null, 1, 1, 1, 0.85],
  ['glass_green', 'Green glass', 'glass', '#10FF0040', null, 1, 1, 1, 0.01],
  ['glass_red', 'Red glass', 'glass', '#FF101040', null, 1, 1, 1, 0.01],
  ['glass_blue', 'Blue glass', 'glass', '#1030FF40', null, 1, 1, 1, 0.01],
  ['glass_tinted_dark', 'Tinted glass', 'glass', '#20202080', null, 1, 1, 1, 0.05],
  ['water_calm', 'Water, calm', 'water', '#1E5A82D9', null, 1, 1, 0, 0.8],
  ['water_rough', 'Water, rough', 'water', '#154260F2', null, 1, 1, 0, 0.8],
  ['water_murky', 'Water, murky', 'water', '#4D4F2AF7', null, 1, 1, 0, 0.8],
  [
    'oak',
    'Oak',
    'wood',
    '#7D5329',
    'gen:wood:wood=996633,board=150,grain=1,knots=0.3',
    0.924,
    0.924,
    0,
    0.75,
  ],
  [
    'pine',
    'Pine',
    'wood',
    '#968055',
    'gen:wood:wood=B39966,board=150,grain=0.85,knots=0.55',
    0.924,
    0.924,
    0,
    0.7,
  ],
  [
    'wood_creosote',
    'Creosoted wood',
    'wood',
    '#36261D',
    'gen:wood:wood=3E2C22,board=250,grain=0.7,knots=0.3',
    1.524,
    1.524,
    0,
    0.85,
  ],
  [
    'wood_weathered',
    'Weathered wood',
    'wood',
    '#7D7972',
    'gen:wood:wood=9A958C,board=150,grain=1,knots=0.4',
    0.924,
    0.924,
    0,
    0.9,
  ],
  [
    'wood_painted',
    'Painted wood',
    'wood',
    '#D0CCC3',
    'gen:wood:wood=D8D4CB,board=150,grain=0.15,knots=0.1',
    0.924,
    0.924,
    0,
    0.6,
  ],
  ['plastic_white', 'White plastic', 'other', '#E6E6E6', null, 1, 1, 0, 0.4],
  ['plastic_black', 'Black plastic', 'other', '#050505', null, 1, 1, 0, 0.4],
  ['rubber', 'Rubber', 'other', '#050505', null, 1, 1, 0, 0.85],
  ['snow', 'Snow', 'other', '#F2F5F8', null, 1, 1, 0, 0.8],
  ['paper_white', 'White paper', 'other', DEFAULT_COLOR, null, 1, 1, 0, 0.85],
  ['paper_brown', 'Brown paper', 'other', '#9A8166', null, 1, 1, 0, 0.8],
  ['cotton', 'Cotton', 'other', '#999999', null, 1, 1, 0, 0.85],
  ['denim', 'Denim', 'other', '#1A337F', null, 1, 1, 0, 0.85],
  ['leather', 'Leather', 'other', '#331A0D', null, 1, 1, 0, 0.7],
];

/** Wave values of the water entries: amplitude, three frequencies, three speeds, tint, ripple colour, fresnel strength. */
const WATER: Record<
  string,
  [number, number[], number[], [number, number, number], number, number]
> = {
  water_calm: [0.06, [0.3, 0.23, 0.41], [0.35, 0.3, 0.28], [0.1, 0.33, 0.45], 0.05, 1],
  water_rough: [0.5, [0.2, 0.15, 0.27], [1, 0.9, 1.15], [0.06, 0.24, 0.34], 0.3, 1],
  water_murky: [0.1, [0.3, 0.23, 0.41], [0.3, 0.26, 0.22], [0.24, 0.26, 0.12], 0.06, 0.6],
};

function waterProgram(id: string): ShaderProgram | undefined {
  const w = WATER[id];
  if (!w) return undefined;
  const values: ProgramValues = new Map();
  const num = (name: string, value: number) => values.set(name, { type: 'float', value });
  num('waveAmp', w[0]);
  w[1].forEach((v, i) => num('waveFreq' + (i + 1), v));
  w[2].forEach((v, i) => num('waveSpeed' + (i + 1), v));
  values.set('waterTint', { type: 'vec3', value: new Vec3(w[3][0], w[3][1], w[3][2]) });
  num('rippleColorStrength', w[4]);
  num('fresnelStrength', w[5]);
  return new ShaderProgram('water', values);
}

function entryFromRow(row: Row): MaterialLibraryEntry {
  const [id, label, group, color, texture, sx, sy, metalness, roughness] = row;
  const c = typeof color === 'string' ? parseColor(color)! : color.clone();
  const m = new Material(
    c,
    texture,
    metalness,
    roughness,
    0,
    waterProgram(id),
    new Vec2(sx, sy),
    texture !== null,
  );
  if (id === 'none' || id === 'paper_white') m.id = id;
  return Object.freeze({ id, label, group, material: Object.freeze(m) });
}

export const MATERIAL_LIBRARY: readonly MaterialLibraryEntry[] = Object.freeze(
  ROWS.map(entryFromRow),
);
const LIBRARY_BY_ID = new Map(MATERIAL_LIBRARY.map((e) => [e.id, e]));
const PAPER_WHITE = LIBRARY_BY_ID.get('paper_white')!.material;

/** The groups in the order of their first appearance in the library. */
export const MATERIAL_GROUPS: readonly MaterialGroup[] = Object.freeze([
  ...new Set(MATERIAL_LIBRARY.map((e) => e.group)),
]);

export function libraryEntry(id: string | null | undefined): MaterialLibraryEntry | undefined {
  return id == null ? undefined : LIBRARY_BY_ID.get(id);
}
/** A copy of the entry's material with its id set. */
export function libraryMaterial(id: string | null | undefined): Material | undefined {
  const e = libraryEntry(id);
  if (!e) return undefined;
  const m = e.material.clone();
  m.id = e.id;
  return m;
}
/** A copy of the entry's material as stored (with an id only for "none" and "paper_white"). */
export function libraryPreset(id: string | null | undefined): Material | undefined {
  return libraryEntry(id)?.material.clone();
}

// ---- the material record ----

export type MaterialRecord = Record<string, unknown>;

function paramValueToJson(v: ProgramParamValue): unknown {
  if (v instanceof Vec3) return { x: v.x, y: v.y, z: v.z };
  if (v instanceof Vec2) return { x: v.x, y: v.y };
  return v;
}
export function programParamsToJson(
  program: ShaderProgram,
): Record<string, { type: ProgramParamType; value: unknown }> {
  const out: Record<string, { type: ProgramParamType; value: unknown }> = {};
  for (const [k, p] of program.values) out[k] = { type: p.type, value: paramValueToJson(p.value) };
  return out;
}

const PARAM_TYPES: readonly string[] = ['bool', 'int', 'float', 'vec2', 'vec3'];

/** A finite number from a number or a text that reads as one. */
function finiteNumber(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

export function programParamsFromJson(object: unknown): ProgramValues {
  const values: ProgramValues = new Map();
  if (typeof object !== 'object' || object === null) return values;
  for (const [k, raw] of Object.entries(object as Record<string, unknown>)) {
    if (typeof raw !== 'object' || raw === null || !('value' in raw)) continue;
    const r = raw as { type?: unknown; value: unknown };
    const type = (
      typeof r.type === 'string' && PARAM_TYPES.includes(r.type) ? r.type : 'float'
    ) as ProgramParamType;
    const v = r.value;
    let value: ProgramParamValue;
    if (type === 'vec2' || type === 'vec3') {
      const o = isVecLike(v) ? v : { x: 0, y: 0, z: 0 };
      value =
        type === 'vec2'
          ? new Vec2(componentOr0(o.x), componentOr0(o.y))
          : new Vec3(componentOr0(o.x), componentOr0(o.y), componentOr0(o.z));
    } else if (type === 'bool') {
      value = v === 'true' ? true : v === 'false' ? false : !!v;
    } else {
      value = finiteNumber(v) ?? 0;
    }
    values.set(k, { type, value });
  }
  return values;
}

function paramsFromText(params: unknown): ProgramValues | null {
  if (typeof params === 'string') {
    try {
      return programParamsFromJson(JSON.parse(params));
    } catch {
      return null;
    }
  }
  return typeof params === 'object' && params !== null ? programParamsFromJson(params) : null;
}

const near = (a: number, b: number) => Math.abs(a - b) <= 1e-6;

/**
 * The material record. Unless `full` is set, a material of a library entry
 * (with no program on either side) writes "m" and only the fields it changes.
 */
export function materialToJson(
  material: Material,
  asChildItem = false,
  full = false,
): MaterialRecord {
  const rec: MaterialRecord = {};
  const entry = full ? undefined : libraryEntry(material.id);
  const reduce = entry !== undefined && !material.program && !entry.material.program;
  if (material.id !== undefined) rec.m = material.id;
  const e = entry?.material;
  const hex = material.color.toHex();
  if (!reduce || hex !== e!.color.toHex()) rec.color = hex;
  if (!reduce || (material.texture ?? null) !== (e!.texture ?? null))
    rec.texture = material.texture ?? null;
  if (!reduce || !near(material.metalness, e!.metalness)) rec.metalness = material.metalness;
  if (!reduce || !near(material.roughness, e!.roughness)) rec.roughness = material.roughness;
  if (!reduce || !near(material.emission, e!.emission)) rec.emission = material.emission;
  const sx = material.texScale?.x ?? 1;
  const sy = material.texScale?.y ?? 1;
  if (!reduce || !near(sx, e!.texScale.x) || !near(sy, e!.texScale.y)) {
    rec.texScaleX = sx;
    rec.texScaleY = sy;
  }
  if (!reduce || material.repeat !== e!.repeat) rec.repeat = !!material.repeat;
  if (asChildItem) rec._type = 'material';
  if (material.program) {
    rec.program = material.program.name;
    rec.params = JSON.stringify(programParamsToJson(material.program));
  }
  return rec;
}

/** Reads a material record; absent fields come from the library entry named by "m", then the defaults. Never throws. */
export function materialFromJson(record: unknown): Material {
  if (typeof record !== 'object' || record === null) return defaultMaterial();
  const r = record as MaterialRecord;
  const id = typeof r.m === 'string' ? r.m : undefined;
  const e = libraryEntry(id)?.material;
  const m = new Material();
  if (id !== undefined) m.id = id;

  const color = typeof r.color === 'string' ? parseColor(r.color) : undefined;
  m.color = color ?? e?.color.clone() ?? DEFAULT_COLOR.clone();
  if ('texture' in r) {
    if (typeof r.texture === 'string' && r.texture !== '') m.texture = r.texture;
  } else if (e?.texture) m.texture = e.texture;
  m.metalness = finiteNumber(r.metalness) ?? e?.metalness ?? 0.2;
  m.roughness = finiteNumber(r.roughness) ?? e?.roughness ?? 0.8;
  m.emission = finiteNumber(r.emission) ?? e?.emission ?? 0;

  if (typeof r.program === 'string') {
    m.program = new ShaderProgram(r.program, paramsFromText(r.params));
  } else if (typeof r.special === 'string') {
    if (r.special !== '[object Object]') m.program = new ShaderProgram(r.special);
  } else if (typeof r.special === 'object' && r.special !== null) {
    const s = r.special as { name?: unknown; params?: unknown };
    if (typeof s.name === 'string') m.program = new ShaderProgram(s.name, paramsFromText(s.params));
  }

  let sx = finiteNumber(r.texScaleX);
  let sy = finiteNumber(r.texScaleY);
  if (
    sx === undefined &&
    sy === undefined &&
    typeof r.textureScale === 'object' &&
    r.textureScale !== null
  ) {
    const ts = r.textureScale as { x?: unknown; y?: unknown };
    sx = finiteNumber(ts.x);
    sy = finiteNumber(ts.y);
  }
  if (sx !== undefined || sy !== undefined) m.texScale = new Vec2(sx ?? 1, sy ?? 1);
  else m.texScale = e ? new Vec2(e.texScale.x, e.texScale.y) : new Vec2(1, 1);

  if (typeof r.repeat === 'boolean') m.repeat = r.repeat;
  else if (r.repeat === 'true' || r.repeat === 'false') m.repeat = r.repeat === 'true';
  else m.repeat = e?.repeat ?? false;
  return m;
}

// ---- the material as a plan-file value ----

/** An older plan form of program values: typed child values of a material element. */
export interface TypedChildValue {
  kind: string;
  name: string;
  value: string;
}

function childParam(c: TypedChildValue): ProgramParam | undefined {
  const nums = c.value.split(',').map((t) => Number(t));
  const n = (i: number) => (Number.isFinite(nums[i]) ? nums[i] : 0);
  switch (c.kind) {
    case 'bool':
      return { type: 'bool', value: c.value === 'true' || c.value === '1' };
    case 'int':
    case 'float':
      return { type: c.kind, value: n(0) };
    case 'vec2':
      return { type: 'vec2', value: new Vec2(n(0), n(1)) };
    case 'vec3':
      return { type: 'vec3', value: new Vec3(n(0), n(1), n(2)) };
    default:
      return undefined;
  }
}

/** Reads the attributes of a plan's material value, starting from mid grey. */
export function materialFromAttributes(
  attrs: Readonly<Record<string, string | undefined>>,
  children: readonly TypedChildValue[] = [],
): Material {
  const m = new Material(parseColor('#808080ff'));
  const has = (k: string) => attrs[k] !== undefined;
  const num = (k: string) => finiteNumber(attrs[k]);
  if (has('m')) m.id = attrs.m;
  if (has('color')) m.color = parseColor(attrs.color) ?? m.color;
  if (has('texture') && attrs.texture) m.texture = attrs.texture;
  const metalness = num('metalness');
  if (metalness !== undefined) m.metalness = metalness;
  const roughness = num('roughness');
  if (roughness !== undefined) m.roughness = roughness;
  const emission = num('emission');
  if (emission !== undefined) m.emission = emission;
  const sx = num('texScaleX');
  const sy = num('texScaleY');
  if (sx !== undefined || sy !== undefined) m.texScale = new Vec2(sx ?? 1, sy ?? 1);
  if (has('repeat')) m.repeat = attrs.repeat === 'true' || attrs.repeat === '1';
  if (attrs.program) {
    let values: ProgramValues | null = null;
    if (has('params')) values = paramsFromText(attrs.params);
    else {
      values = new Map();
      for (const c of children) {
        const p = childParam(c);
        if (p) values.set(c.name, p);
      }
    }
    m.program = new ShaderProgram(attrs.program, values);
  }
  const e = libraryEntry(m.id)?.material;
  if (e) {
    if (!has('color')) m.color = e.color.clone();
    if (!has('texture') && e.texture) m.texture = e.texture;
    if (metalness === undefined) m.metalness = e.metalness;
    if (roughness === undefined) m.roughness = e.roughness;
    if (emission === undefined) m.emission = e.emission;
    if (sx === undefined && sy === undefined) m.texScale = new Vec2(e.texScale.x, e.texScale.y);
    if (!has('repeat')) m.repeat = e.repeat;
  }
  return m;
}

/** The attributes of a plan's material value: "m", then what differs from the library entry. */
export function materialToAttributes(material: Material): Record<string, string> {
  const out: Record<string, string> = {};
  const e = material.program ? undefined : libraryEntry(material.id)?.material;
  if (material.id !== undefined) out.m = material.id;
  const hex = material.color.toHex();
  if (!e || hex !== e.color.toHex()) out.color = hex;
  if (material.texture && (!e || e.texture !== material.texture)) out.texture = material.texture;
  // A library material whose texture was taken away says so, or reading would bring the entry's back.
  else if (!material.texture && e?.texture) out.texture = '';
  const numbers: [string, number, number | undefined][] = [
    ['metalness', material.metalness, e?.metalness],
    ['roughness', material.roughness, e?.roughness],
    ['emission', material.emission, e?.emission],
  ];
  for (const [k, v, ev] of numbers)
    if (ev === undefined || Math.abs(v - ev) > 1e-6) out[k] = String(v);
  if (
    !e ||
    Math.abs(material.texScale.x - e.texScale.x) > 1e-6 ||
    Math.abs(material.texScale.y - e.texScale.y) > 1e-6
  ) {
    out.texScaleX = String(material.texScale.x);
    out.texScaleY = String(material.texScale.y);
  }
  if (!e || material.repeat !== e.repeat) out.repeat = material.repeat ? 'true' : 'false';
  if (material.program) {
    out.program = material.program.name;
    if (material.program.values.size > 0)
      out.params = JSON.stringify(programParamsToJson(material.program));
  }
  return out;
}
