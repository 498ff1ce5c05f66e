// Light records, light sets, the selection of the dynamic spot lights, tone
// mapping and the procedural sky-and-ground environment.

import { Color, COLOR_WHITE, linearToSrgb, srgbToLinear } from '../geometry/color';
import { clamp } from '../geometry/scalar';
import { Vec3, vec3Normalize, type Vec3Like } from '../geometry/vec3';
import type { Pose } from '../geometry/pose';

export { linearToSrgb, srgbToLinear };

export interface AmbientLight {
  type: 0;
  intensity: number;
  color: Color;
}
export interface PointLight {
  type: 1;
  position: Vec3;
  intensity: number;
  color: Color;
}
export interface DirectionalLight {
  type: 2;
  /** Unit; the direction the light travels. */
  direction: Vec3;
  intensity: number;
  color: Color;
}
export interface SpotLight {
  type: 3;
  position: Vec3;
  direction: Vec3;
  range: number;
  intensity: number;
  color: Color;
  /** Degrees. */
  inner: number;
  outer: number;
}
export type Light = AmbientLight | PointLight | DirectionalLight | SpotLight;

function colorCopy(c: Color | Readonly<Color>): Color {
  return new Color(c.r, c.g, c.b, c.a);
}

export function ambientLight(
  intensity: number,
  color: Readonly<Color> = COLOR_WHITE,
): AmbientLight {
  return { type: 0, intensity, color: colorCopy(color) };
}
export function directionalLight(
  direction: Vec3Like,
  intensity: number,
  color: Readonly<Color> = COLOR_WHITE,
): DirectionalLight {
  return { type: 2, direction: vec3Normalize(direction), intensity, color: colorCopy(color) };
}
export function pointLight(
  position: Vec3Like,
  intensity: number,
  color: Readonly<Color> = COLOR_WHITE,
): PointLight {
  return {
    type: 1,
    position: new Vec3(position.x, position.y, position.z),
    intensity,
    color: colorCopy(color),
  };
}
export function makeSpotLight(
  position: Vec3Like,
  direction: Vec3Like,
  range: number,
  intensity: number,
  inner = 12,
  outer = 25,
  color: Readonly<Color> = COLOR_WHITE,
): SpotLight {
  return {
    type: 3,
    position: new Vec3(position.x, position.y, position.z),
    direction: vec3Normalize(direction),
    range,
    intensity,
    color: colorCopy(color),
    inner,
    outer,
  };
}

/** What a renderer uses when a light set has no ambient light. */
export function defaultAmbientLight(): AmbientLight {
  return ambientLight(0.5);
}
/** What a renderer uses when a light set has no directional light. */
export function defaultDirectionalLight(): DirectionalLight {
  return directionalLight({ x: -1, y: -1, z: -1 }, 0.5);
}

export class LightSet {
  lights: Light[] = [];
  clear(): void {
    this.lights.length = 0;
  }
  ambient(): AmbientLight | undefined {
    for (const l of this.lights) if (l.type === 0) return l;
    return undefined;
  }
}

export function addLight(set: LightSet, light: Light): LightSet {
  set.lights.push(light);
  return set;
}
export function pointLightOf(set: LightSet): PointLight | undefined {
  for (const l of set.lights) if (l.type === 1) return l;
  return undefined;
}
export function directionalLightOf(set: LightSet): DirectionalLight | undefined {
  for (const l of set.lights) if (l.type === 2) return l;
  return undefined;
}
export function spotLightsOf(set: LightSet): SpotLight[] {
  return set.lights.filter((l): l is SpotLight => l.type === 3);
}
export function replaceSpotLights(set: LightSet, lights: readonly SpotLight[]): void {
  set.lights = [...set.lights.filter((l) => l.type !== 3), ...lights];
}

// ---------------------------------------------------------------------------
// Tone mapping

export type ToneMappingOperator = 'clip' | 'pbr-neutral' | 'reinhard';
export interface ToneMapping {
  operator: ToneMappingOperator;
  exposure: number;
}
export function defaultToneMapping(): ToneMapping {
  return { operator: 'pbr-neutral', exposure: 1 };
}

export function toneMappingCode(op: string): number {
  return op === 'pbr-neutral' ? 1 : op === 'reinhard' ? 2 : 0;
}
export function parseToneMappingOperator(text: unknown): ToneMappingOperator {
  return text === 'clip' || text === 'reinhard' || text === 'pbr-neutral' ? text : 'pbr-neutral';
}

type Rgb = { [i: number]: number };

/** In place on a linear triple that already carries the exposure. */
export function toneMap(rgb: Rgb, op: string): Rgb {
  return toneMapWithCode(rgb, toneMappingCode(op));
}

/** toneMap by the operator's shader code, for loops that look the code up once. */
export function toneMapWithCode(rgb: Rgb, code: number): Rgb {
  if (code === 0) {
    for (let i = 0; i < 3; i++) rgb[i] = clamp(rgb[i], 0, 1);
    return rgb;
  }
  let r = Math.max(0, rgb[0]);
  let g = Math.max(0, rgb[1]);
  let b = Math.max(0, rgb[2]);
  if (code === 2) {
    rgb[0] = r / (1 + r);
    rgb[1] = g / (1 + g);
    rgb[2] = b / (1 + b);
    return rgb;
  }
  const darkest = Math.min(r, g, b);
  const offset = darkest < 0.08 ? darkest - 6.25 * darkest * darkest : 0.04;
  r -= offset;
  g -= offset;
  b -= offset;
  const peak = Math.max(r, g, b);
  if (peak >= 0.76) {
    const newPeak = 1 - 0.0576 / (peak + 0.24 - 0.76);
    const s = newPeak / peak;
    r *= s;
    g *= s;
    b *= s;
    const t = 1 - 1 / (0.15 * (peak - newPeak) + 1);
    r += (newPeak - r) * t;
    g += (newPeak - g) * t;
    b += (newPeak - b) * t;
  }
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
  return rgb;
}

/**
 * The display value of linear light: exposure, tone mapping, then the sRGB
 * encoding, each channel in 0..1. The GPU programs compute the same.
 */
export function toDisplay(rgb: Rgb, tone: ToneMapping, out: Rgb = [0, 0, 0]): Rgb {
  out[0] = Math.max(0, rgb[0] * tone.exposure);
  out[1] = Math.max(0, rgb[1] * tone.exposure);
  out[2] = Math.max(0, rgb[2] * tone.exposure);
  toneMap(out, tone.operator);
  for (let i = 0; i < 3; i++) out[i] = linearToSrgb(clamp(out[i], 0, 1));
  return out;
}

/** Entry k is srgbToLinear(k / 255). */
export const srgbByteToLinear: Float64Array = (() => {
  const t = new Float64Array(256);
  for (let k = 0; k < 256; k++) t[k] = srgbToLinear(k / 255);
  return t;
})();
/** Entry k is round(linearToSrgb(k / 4096) * 255). */
export const linearToSrgbByte: Uint8Array = (() => {
  const t = new Uint8Array(4097);
  for (let k = 0; k <= 4096; k++) t[k] = Math.round(linearToSrgb(k / 4096) * 255);
  return t;
})();
/** srgbToLinear of a value in 0..1 through the 256-entry table; NaN reads as 0. */
/** A colour in linear light with a fourth value (an intensity, an alpha). */
export function linearRgba(c: { r: number; g: number; b: number }, w: number): [number, number, number, number] {
  return [srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b), w];
}

export function srgbToLinearFast(v: number): number {
  return srgbByteToLinear[v >= 1 ? 255 : v > 0 ? Math.floor(v * 255 + 0.5) : 0];
}
/** The sRGB byte of a linear value in 0..1 through the 4,097-entry table. */
export function linearToSrgbByteFast(v: number): number {
  return linearToSrgbByte[v >= 1 ? 4096 : v > 0 ? Math.floor(v * 4096 + 0.5) : 0];
}

export function luminance(r: number, g: number, b: number): number {
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// ---------------------------------------------------------------------------
// Spot lights

/** Packs up to max spot lights into the shader arrays, four floats per light each. */
export function packSpotLights(
  spots: readonly SpotLight[],
  max: number,
  posRange: { [i: number]: number },
  colorCone: { [i: number]: number },
  dirCos: { [i: number]: number },
  transfer: (v: number) => number = (v) => v,
): number {
  const count = Math.max(0, Math.min(spots.length, max));
  for (let i = 0; i < count; i++) {
    const s = spots[i];
    const outerCos = Math.cos((s.outer * Math.PI) / 180);
    const coneScale = 1 / Math.max(Math.cos((s.inner * Math.PI) / 180) - outerCos, 1e-4);
    const k = 4 * i;
    posRange[k] = s.position.x;
    posRange[k + 1] = s.position.y;
    posRange[k + 2] = s.position.z;
    posRange[k + 3] = s.range || 0;
    colorCone[k] = transfer(s.color.r) * s.intensity;
    colorCone[k + 1] = transfer(s.color.g) * s.intensity;
    colorCone[k + 2] = transfer(s.color.b) * s.intensity;
    colorCone[k + 3] = coneScale;
    dirCos[k] = s.direction.x;
    dirCos[k + 1] = s.direction.y;
    dirCos[k + 2] = s.direction.z;
    dirCos[k + 3] = outerCos;
  }
  return count;
}

/** The factor by which a spot light's colour reaches point p (attenuation times cone). */
export function spotLightFactor(light: SpotLight, p: Vec3Like): number {
  const dx = light.position.x - p.x;
  const dy = light.position.y - p.y;
  const dz = light.position.z - p.z;
  const d = Math.sqrt(dx * dx + dy * dy + dz * dz);
  const att = clamp(1 - d / Math.max(light.range, 1e-4), 0, 1);
  if (d === 0) return att * att;
  const outerCos = Math.cos((light.outer * Math.PI) / 180);
  const coneScale = 1 / Math.max(Math.cos((light.inner * Math.PI) / 180) - outerCos, 1e-4);
  // direction . -L, with L the unit vector towards the light
  const c = (light.direction.x * -dx + light.direction.y * -dy + light.direction.z * -dz) / d;
  const cone = clamp((c - outerCos) * coneScale, 0, 1);
  return att * att * cone * cone;
}

export type SpotPriority = number | 'high' | 'normal' | 'low';
export interface SpotLightRequest {
  light: SpotLight;
  priority: SpotPriority;
  /** Default true. */
  castsShadow?: boolean;
  /** The intensity to use while this light casts the shadow. */
  shadowIntensity?: number;
}
export function priorityValue(p: SpotPriority): number {
  if (p === 'high') return 0;
  if (p === 'normal') return 1;
  if (p === 'low') return 2;
  return typeof p === 'number' && Number.isFinite(p) ? p : 1;
}

export class DynamicLightSelector {
  /** The lights chosen by the last selection. */
  last: SpotLight[] = [];
}

export interface SelectionCamera {
  position: Vec3Like;
  /** The viewing direction (where the camera looks). */
  viewDir: Vec3Like;
}

/** The camera of a pose: it looks along the negative pose direction. */
export function selectionCameraOf(pose: Pose): SelectionCamera {
  return { position: pose.position, viewDir: { x: -pose.dir.x, y: -pose.dir.y, z: -pose.dir.z } };
}

/** The score of a spot light for the camera: lower is better; lights behind the viewer count up to four times farther. */
export function spotLightScore(light: SpotLight, camera: SelectionCamera): number {
  const half = light.range ? light.range / 2 : 0;
  const v = camera.viewDir;
  const d = light.direction ?? v;
  const mx = light.position.x + d.x * half - camera.position.x;
  const my = light.position.y + d.y * half - camera.position.y;
  const mz = light.position.z + d.z * half - camera.position.z;
  const len = Math.sqrt(mx * mx + my * my + mz * mz);
  const behind = clamp(-(mx * v.x + my * v.y + mz * v.z) / Math.max(half, 1e-4), 0, 1);
  return Math.max(0, len - half) * (1 + 3 * behind);
}

export function selectDynamicLights(
  selector: DynamicLightSelector,
  requests: readonly SpotLightRequest[],
  cameraOrPose: SelectionCamera | Pose,
  max: number,
  shadowFirst: boolean,
): SpotLight[] {
  const camera = 'dir' in cameraOrPose ? selectionCameraOf(cameraOrPose) : cameraOrPose;
  if (!(max > 0)) {
    selector.last = [];
    return [];
  }
  const previous = new Set(selector.last);
  const scored = requests.map((r) => {
    let score = spotLightScore(r.light, camera);
    if (previous.has(r.light)) score *= 0.9;
    return { r, score, priority: priorityValue(r.priority) };
  });
  // Array.prototype.sort is stable.
  scored.sort((a, b) =>
    a.priority !== b.priority
      ? a.priority < b.priority
        ? -1
        : 1
      : a.score < b.score
        ? -1
        : b.score < a.score
          ? 1
          : 0,
  );
  const taken = scored.slice(0, max).map((s) => s.r);
  if (shadowFirst && taken.length > 0 && taken[0].castsShadow === false) {
    const k = taken.findIndex((t) => t.castsShadow !== false);
    if (k > 0) taken.unshift(...taken.splice(k, 1));
  }
  const chosen = taken.map((t) => t.light);
  selector.last = chosen.slice();
  if (shadowFirst && taken.length > 0) {
    const front = taken[0];
    if (front.castsShadow !== false && front.shadowIntensity !== undefined) {
      chosen[0] = { ...front.light, intensity: front.shadowIntensity };
    }
  }
  return chosen;
}

// ---------------------------------------------------------------------------
// Sky environment

export const PROFILE_SIZE = 1024;
/** 1,024 linear RGB triples, entry g for the elevation sine (2g + 1) / 1024 - 1. */
export type EnvironmentProfile = Float64Array;

const DEFAULT_SKY = [200, 210, 230];
const DEFAULT_GROUND = [145, 140, 135];

function fillProfile(sky: readonly number[], ground: readonly number[]): Float64Array {
  const p = new Float64Array(PROFILE_SIZE * 3);
  const skyLum = luminance(sky[0], sky[1], sky[2]);
  for (let g = 0; g < PROFILE_SIZE; g++) {
    const e = (2 * g + 1) / PROFILE_SIZE - 1;
    for (let c = 0; c < 3; c++) {
      let v: number;
      if (e >= 0) {
        const f = Math.sqrt(e);
        const brightness = 1.5 + (0.8 - 1.5) * f;
        v = (sky[c] + (skyLum - sky[c]) * 0.6 * (1 - f)) * brightness;
      } else {
        v = ground[c] * (1 + (0.8 - 1) * -e);
      }
      p[3 * g + c] = v;
    }
  }
  return p;
}

export function profileAverageLuminance(p: EnvironmentProfile): number {
  let s = 0;
  for (let g = 0; g < PROFILE_SIZE; g++) s += luminance(p[3 * g], p[3 * g + 1], p[3 * g + 2]);
  return s / PROFILE_SIZE;
}

function linearOf(c: Readonly<Color>): number[] {
  return [srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)];
}

export function environmentProfile(
  skyColor?: Readonly<Color> | null,
  groundColor?: Readonly<Color> | null,
): EnvironmentProfile {
  if (skyColor && groundColor) {
    const p = fillProfile(linearOf(skyColor), linearOf(groundColor));
    if (profileAverageLuminance(p) > 0) return p;
  }
  const bytes = (b: number[]): number[] => b.map((v) => srgbToLinear(v / 255));
  return fillProfile(bytes(DEFAULT_SKY), bytes(DEFAULT_GROUND));
}

export function blurWidth(level: number, size: number): number {
  return Math.max(Math.min(1, level / 3) ** 2, 1.5 / size);
}

export function blurProfile(profile: EnvironmentProfile, width: number): EnvironmentProfile {
  const h = Math.round((width / 2) * PROFILE_SIZE);
  const prefix = new Float64Array((PROFILE_SIZE + 1) * 3);
  for (let g = 0; g < PROFILE_SIZE; g++)
    for (let c = 0; c < 3; c++) prefix[3 * (g + 1) + c] = prefix[3 * g + c] + profile[3 * g + c];
  const out = new Float64Array(PROFILE_SIZE * 3);
  for (let d = 0; d < PROFILE_SIZE; d++) {
    const lo = Math.max(0, d - h);
    const hi = Math.min(PROFILE_SIZE - 1, d + h);
    const n = hi - lo + 1;
    for (let c = 0; c < 3; c++)
      out[3 * d + c] = (prefix[3 * (hi + 1) + c] - prefix[3 * lo + c]) / n;
  }
  return out;
}

/** The entry of an elevation sine in -1..1. */
export function profileIndex(sine: number): number {
  const i = Math.floor(((sine + 1) / 2) * PROFILE_SIZE);
  return i < 0 ? 0 : i > PROFILE_SIZE - 1 ? PROFILE_SIZE - 1 : i || 0;
}

export interface EnvironmentCube {
  size: number;
  /** Per mip level, six faces (+X, -X, +Y, -Y, +Z, -Z) of RGBA bytes, row by row. */
  levels: Uint8Array[][];
  averageLuminance: number;
}

export function buildEnvironmentCube(profile: EnvironmentProfile): EnvironmentCube {
  const size = 64;
  const base = blurProfile(profile, blurWidth(0, size));
  let maxChannel = 0;
  for (let i = 0; i < base.length; i++) if (base[i] > maxChannel) maxChannel = base[i];
  const norm = maxChannel > 0 ? 1 / maxChannel : 0;
  const levels: Uint8Array[][] = [];
  const sines: ((u: number, w: number) => number)[] = [
    (u) => -u,
    (u) => u,
    (_u, w) => w,
    (_u, w) => -w,
    () => 1,
    () => -1,
  ];
  for (let k = 0, s = size; s >= 1; k++, s >>= 1) {
    const blurred = blurProfile(profile, blurWidth(k, s));
    const faces: Uint8Array[] = [];
    for (let f = 0; f < 6; f++) {
      const px = new Uint8Array(s * s * 4);
      for (let l = 0; l < s; l++) {
        const w = (2 * l + 1) / s - 1;
        for (let n = 0; n < s; n++) {
          const u = (2 * n + 1) / s - 1;
          const sine = sines[f](u, w) / Math.hypot(1, u, w);
          const e = profileIndex(sine);
          const o = 4 * (l * s + n);
          for (let c = 0; c < 3; c++)
            px[o + c] = Math.round(255 * linearToSrgb(clamp(blurred[3 * e + c] * norm, 0, 1)));
          px[o + 3] = 255;
        }
      }
      faces.push(px);
    }
    levels.push(faces);
  }
  return { size, levels, averageLuminance: profileAverageLuminance(profile) * norm };
}

/** What environmentIntensity needs of a renderer. */
export interface EnvironmentSource {
  environmentStrength: number;
  lights: LightSet;
  environmentAverageLuminance: number;
}

/** The reflection factor of the environment. */
export function environmentIntensity(r: EnvironmentSource): number {
  const amb = r.lights.ambient() ?? defaultAmbientLight();
  const lum = luminance(
    srgbToLinear(amb.color.r),
    srgbToLinear(amb.color.g),
    srgbToLinear(amb.color.b),
  );
  const avg = r.environmentAverageLuminance;
  return avg > 0 ? (r.environmentStrength * amb.intensity * lum) / avg : 0;
}
