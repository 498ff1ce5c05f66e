// The ray-trace renderer: one scene pick per pixel, with shadow rays, a
// specular term and up to two mirror bounces into the backdrop or the sky.

import { Color } from '../geometry/color';
import type { Pose } from '../geometry/pose';
import { Ray3 } from '../geometry/ray';
import { clamp } from '../geometry/scalar';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import {
  blurProfile,
  blurWidth,
  defaultAmbientLight,
  defaultDirectionalLight,
  directionalLightOf,
  environmentIntensity,
  environmentProfile,
  linearToSrgb,
  luminance,
  profileIndex,
  profileAverageLuminance,
  spotLightFactor,
  srgbToLinear,
  toneMap,
  type EnvironmentProfile,
  type Light,
} from './lights';
import { CpuRasterRenderer, clampByte, packRgba } from './cpu-raster';
import { screenRay, type BackdropLayer, type CpuTexture, type RenderCanvas } from './renderer';
import { pickScene, preparePicking } from './scene';
import { PICK_EPS } from './scene-object';
import { Timer } from './timer';

type Rgb = [number, number, number];

export interface BackdropTriangle {
  /** Unit corner directions. */
  dirs: [Vec3, Vec3, Vec3];
  colors: [Color, Color, Color];
  uvs: [number, number, number, number, number, number] | null;
  entry: BackdropLayer;
  texture: CpuTexture | null;
}

/** Azimuth in 0..360 and altitude in -90..90 of a direction, in degrees. */
export function azimuthAltitude(d: Vec3Like): { azimuth: number; altitude: number } {
  let az = (Math.atan2(d.y, d.x) * 180) / Math.PI;
  if (az < 0) az += 360;
  const len = Math.sqrt(d.x * d.x + d.y * d.y + d.z * d.z) || 1;
  return { azimuth: az, altitude: (Math.asin(clamp(d.z / len, -1, 1)) * 180) / Math.PI };
}

function sectorOf(az: number): number {
  return Math.min(63, Math.floor((az / 360) * 64));
}
function bandOf(alt: number): number {
  return Math.max(0, Math.min(31, Math.floor(((90 - alt) / 180) * 32)));
}

/** Backdrop triangles by direction: 32 altitude bands x 64 azimuth sectors. */
export class BackdropSampler {
  cells: BackdropTriangle[][] = Array.from({ length: 2048 }, () => []);
  constructor(
    layers: readonly BackdropLayer[],
    texture: (id: string | null | undefined) => CpuTexture | null,
  ) {
    for (const entry of layers) {
      const m = entry.mesh;
      if (m.primitive !== 0) continue;
      let tex: CpuTexture | null = null;
      if (m.textureMode === 1 && m.vertexTextures) {
        const first = m.vertexTextures.find((t) => !!t);
        tex = texture(first);
        if (!tex) continue;
      }
      const P = m.positions.array;
      const C = m.colors.array;
      for (let k = 0; k + 2 < m.indices.length; k += 3) {
        const idx = [m.indices[k], m.indices[k + 1], m.indices[k + 2]];
        const dirs = idx.map((i) => {
          const l = Math.hypot(P[3 * i], P[3 * i + 1], P[3 * i + 2]) || 1;
          return new Vec3(P[3 * i] / l, P[3 * i + 1] / l, P[3 * i + 2] / l);
        }) as [Vec3, Vec3, Vec3];
        const colors = idx.map((i) =>
          i < m.coloredCount
            ? new Color(C[4 * i], C[4 * i + 1], C[4 * i + 2], C[4 * i + 3])
            : new Color(1, 1, 1, 1),
        ) as [Color, Color, Color];
        const U = m.uvs?.array;
        const uvs =
          tex && U
            ? ([
                U[2 * idx[0]],
                U[2 * idx[0] + 1],
                U[2 * idx[1]],
                U[2 * idx[1] + 1],
                U[2 * idx[2]],
                U[2 * idx[2] + 1],
              ] as BackdropTriangle['uvs'])
            : null;
        const tri: BackdropTriangle = { dirs, colors, uvs, entry, texture: tex };
        const aa = dirs.map(azimuthAltitude);
        const azs = aa.map((a) => a.azimuth);
        const lo = Math.min(...azs),
          hi = Math.max(...azs);
        const sectors: number[] = [];
        if (hi - lo > 180) for (let s = 0; s < 64; s++) sectors.push(s);
        else for (let s = sectorOf(lo) - 1; s <= sectorOf(hi) + 1; s++) sectors.push((s + 64) % 64);
        const alts = aa.map((a) => a.altitude);
        const b0 = Math.max(0, bandOf(Math.max(...alts)) - 1),
          b1 = Math.min(31, bandOf(Math.min(...alts)) + 1);
        for (let band = b0; band <= b1; band++)
          for (const s of new Set(sectors)) this.cells[band * 64 + s].push(tri);
      }
    }
  }

  /** The colour (sRGB, 0..1) seen along a direction, or none. */
  sample(direction: Vec3Like): Color | null {
    const { azimuth, altitude } = azimuthAltitude(direction);
    const cell = this.cells[bandOf(altitude) * 64 + sectorOf(azimuth)];
    let out: Color | null = null;
    const ray = new Ray3(new Vec3(0, 0, 0), direction);
    for (const t of cell) {
      const h = rayTriangle(ray, t.dirs[0], t.dirs[1], t.dirs[2]);
      if (!h) continue;
      const w0 = 1 - h.u - h.v,
        w1 = h.u,
        w2 = h.v;
      let c: Color;
      if (t.texture && t.uvs) {
        const off = t.entry.textureOffset ?? { x: 0, y: 0 };
        const u = w0 * t.uvs[0] + w1 * t.uvs[2] + w2 * t.uvs[4] + off.x;
        const v = w0 * t.uvs[1] + w1 * t.uvs[3] + w2 * t.uvs[5] + off.y;
        c = texelAt(t.texture, u, v);
      } else {
        const [a, b, d] = t.colors;
        c = new Color(
          a.r * w0 + b.r * w1 + d.r * w2,
          a.g * w0 + b.g * w1 + d.g * w2,
          a.b * w0 + b.b * w1 + d.b * w2,
          a.a * w0 + b.a * w1 + d.a * w2,
        );
      }
      const tint = t.entry.textureTint;
      if (tint) c = new Color(c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a);
      if (!out) out = c;
      else {
        out.r += (c.r - out.r) * c.a;
        out.g += (c.g - out.g) * c.a;
        out.b += (c.b - out.b) * c.a;
      }
    }
    return out;
  }
}

function rayTriangle(
  ray: Ray3,
  a: Vec3,
  b: Vec3,
  c: Vec3,
): { t: number; u: number; v: number } | null {
  const e1x = b.x - a.x,
    e1y = b.y - a.y,
    e1z = b.z - a.z;
  const e2x = c.x - a.x,
    e2y = c.y - a.y,
    e2z = c.z - a.z;
  const d = ray.dir;
  const px = d.y * e2z - d.z * e2y,
    py = d.z * e2x - d.x * e2z,
    pz = d.x * e2y - d.y * e2x;
  const det = e1x * px + e1y * py + e1z * pz;
  if (det === 0) return null;
  const inv = 1 / det;
  const sx = ray.origin.x - a.x,
    sy = ray.origin.y - a.y,
    sz = ray.origin.z - a.z;
  const u = (sx * px + sy * py + sz * pz) * inv;
  if (u < -PICK_EPS || u > 1 + PICK_EPS) return null;
  const qx = sy * e1z - sz * e1y,
    qy = sz * e1x - sx * e1z,
    qz = sx * e1y - sy * e1x;
  const v = (d.x * qx + d.y * qy + d.z * qz) * inv;
  if (v < -PICK_EPS || u + v > 1 + PICK_EPS) return null;
  const t = (e2x * qx + e2y * qy + e2z * qz) * inv;
  return t > 0 ? { t, u, v } : null;
}

/** The nearest texel (sRGB, 0..1) at a wrapped texture coordinate. */
export function texelAt(tex: CpuTexture, u: number, v: number): Color {
  u -= Math.floor(u);
  v -= Math.floor(v);
  const x = Math.min(tex.width - 1, Math.floor(u * tex.width));
  const y = Math.min(tex.height - 1, Math.floor(v * tex.height));
  const o = 4 * (y * tex.width + x);
  const p = tex.pixels;
  return new Color(p[o] / 255, p[o + 1] / 255, p[o + 2] / 255, p[o + 3] / 255);
}

/** The sky profile blurred per roughness level, read by elevation. */
export class EnvironmentSampler {
  readonly profile: EnvironmentProfile;
  private levels = new Map<number, EnvironmentProfile>();
  /** The average luminance of the cube built from this profile. */
  readonly cubeAverageLuminance: number;
  constructor(sky: Color | null, ground: Color | null) {
    this.profile = environmentProfile(sky, ground);
    const base = blurProfile(this.profile, blurWidth(0, 64));
    let max = 0;
    for (let i = 0; i < base.length; i++) max = Math.max(max, base[i]);
    this.cubeAverageLuminance = profileAverageLuminance(this.profile) * (max > 0 ? 1 / max : 0);
  }
  /** The linear entry for a unit direction at a roughness, before the intensity. */
  entry(direction: Vec3Like, roughness: number): Rgb {
    const level = Math.round(clamp(roughness, 0, 1) * 3);
    let p = this.levels.get(level);
    if (!p) {
      p = blurProfile(this.profile, blurWidth(level, 64 >> level));
      this.levels.set(level, p);
    }
    const i = profileIndex(direction.z);
    return [p[3 * i], p[3 * i + 1], p[3 * i + 2]];
  }
}

export class RayTraceRenderer extends CpuRasterRenderer {
  private backdropSampler: BackdropSampler | null = null;
  private environmentSampler: EnvironmentSampler | null = null;
  readonly preparationTimer = new Timer('Preparation');
  readonly renderingTimer = new Timer('Rendering');

  override name(): string {
    return 'RayTraceRenderer';
  }
  override async initialize(canvas: RenderCanvas): Promise<boolean> {
    const ctx = canvas.getContext?.('2d');
    if (!ctx) return false;
    this.canvas = canvas;
    this.ensureImage();
    this.textureStore?.ensureTexturePixels?.();
    return true;
  }
  override setEnvironmentColors(sky: Color | null, ground: Color | null): void {
    super.setEnvironmentColors(sky, ground);
    this.environmentSampler = null;
  }
  override setBackdrop(layers: BackdropLayer[] | null): void {
    super.setBackdrop(layers);
    this.backdropSampler = null;
  }

  environment(): EnvironmentSampler {
    if (!this.environmentSampler) {
      this.environmentSampler = new EnvironmentSampler(this.environmentSky, this.environmentGround);
      this.environmentAverageLuminance = this.environmentSampler.cubeAverageLuminance;
    }
    return this.environmentSampler;
  }
  backdropSample(direction: Vec3Like): Color | null {
    if (!this.backdrop) return null;
    if (!this.backdropSampler)
      this.backdropSampler = new BackdropSampler(this.backdrop, (id) => this.cpuTexture(id));
    return this.backdropSampler.sample(direction);
  }

  override render(pose: Pose): void {
    this.computeFrame(pose);
    if (!this.ensureImage()) return;
    this.environment();
    this.preparationTimer.reset();
    this.renderingTimer.reset();
    this.preparationTimer.start();
    preparePicking(this.scene);
    this.preparationTimer.stop();
    this.renderingTimer.start();
    const W = this.imageWidth,
      H = this.imageHeight;
    const cc = this.clearColor;
    const clearPacked = packRgba(
      clampByte(cc.r * 255),
      clampByte(cc.g * 255),
      clampByte(cc.b * 255),
      clampByte(cc.a * 255),
    );
    const rgb: number[] = [0, 0, 0];
    for (let l = 0; l < H; l++) {
      for (let m = 0; m < W; m++) {
        const idx = l * W + m;
        const ray = screenRay(this, { x: m, y: H - 1 - l });
        const hit = ray ? this.trace(ray, 2) : null;
        if (!hit) {
          const b = ray ? this.backdropSample(ray.dir) : null;
          this.pixels32[idx] = b
            ? packRgba(
                clampByte(b.r * 255),
                clampByte(b.g * 255),
                clampByte(b.b * 255),
                clampByte(b.a * 255),
              )
            : clearPacked;
          continue;
        }
        const e = this.toneMapping.exposure;
        rgb[0] = hit.color[0] * e;
        rgb[1] = hit.color[1] * e;
        rgb[2] = hit.color[2] * e;
        toneMap(rgb, this.toneMapping.operator);
        this.pixels32[idx] = packRgba(
          clampByte(linearToSrgb(clamp(rgb[0], 0, 1)) * 255),
          clampByte(linearToSrgb(clamp(rgb[1], 0, 1)) * 255),
          clampByte(linearToSrgb(clamp(rgb[2], 0, 1)) * 255),
          clampByte(hit.alpha * 255),
        );
      }
    }
    this.renderingTimer.stop();
    console.log(this.preparationTimer.toString());
    console.log(this.renderingTimer.toString());
    this.presentImage();
  }

  private lightList(): Light[] {
    const list = this.lights.lights.slice();
    if (!this.lights.ambient()) list.push(defaultAmbientLight());
    if (!directionalLightOf(this.lights)) list.push(defaultDirectionalLight());
    return list;
  }

  /** Linear colour and alpha of the first surface along the ray, or none. */
  trace(ray: Ray3, depth: number): { color: Rgb; alpha: number } | null {
    const hit = pickScene(this.scene, ray, true, 0);
    if (!hit) return null;
    let albedo: Rgb;
    let alpha = hit.color.a;
    const tex = hit.texture && hit.uv ? this.cpuTexture(hit.texture) : null;
    if (tex && hit.uv) {
      const t = texelAt(tex, hit.uv.x, hit.uv.y);
      albedo = [srgbToLinear(t.r), srgbToLinear(t.g), srgbToLinear(t.b)];
      alpha = t.a;
    } else {
      const c = hit.color ?? new Color(0.8, 0.8, 0.8, 1);
      albedo = [srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)];
    }
    const m = clamp(hit.metalness ?? 0, 0, 1);
    const r = clamp(hit.roughness ?? 0.5, 0, 1);
    const e = Math.max(0, hit.emission ?? 0);
    const F0 = (1 - m) * 0.04 + m * luminance(albedo[0], albedo[1], albedo[2]);
    const k = 2 + (1 - r) ** 4 * 100;
    const dl = Math.hypot(ray.dir.x, ray.dir.y, ray.dir.z) || 1;
    const V = { x: -ray.dir.x / dl, y: -ray.dir.y / dl, z: -ray.dir.z / dl };
    let N = hit.normal ?? new Vec3(0, 0, 1);
    // both faces are lit: the normal faces the viewer
    if (N.x * V.x + N.y * V.y + N.z * V.z < 0) N = new Vec3(-N.x, -N.y, -N.z);
    const P = hit.position;
    let A = 0,
      D = 0,
      S = 0;
    for (const light of this.lightList()) {
      if (light.type === 0) {
        A += light.intensity;
        continue;
      }
      let L: Vec3Like;
      let att = 1;
      let lightDistance = Infinity;
      if (light.type === 2)
        L = { x: -light.direction.x, y: -light.direction.y, z: -light.direction.z };
      else {
        const dx = light.position.x - P.x,
          dy = light.position.y - P.y,
          dz = light.position.z - P.z;
        lightDistance = Math.hypot(dx, dy, dz);
        if (!(lightDistance > 0)) continue;
        L = { x: dx / lightDistance, y: dy / lightDistance, z: dz / lightDistance };
        att =
          light.type === 1
            ? 1 / Math.max(1e-6, lightDistance * lightDistance)
            : spotLightFactor(light, P);
        if (att === 0) continue;
      }
      const nl = N.x * L.x + N.y * L.y + N.z * L.z;
      // shadow ray from just off the surface, on the side of the light
      const side = nl >= 0 ? 5e-4 : -5e-4;
      const origin = new Vec3(P.x + N.x * side, P.y + N.y * side, P.z + N.z * side);
      const blocker = pickScene(this.scene, new Ray3(origin, L), false, 1);
      if (blocker && (light.type === 2 || blocker.distance < lightDistance)) continue;
      D += light.intensity * att * Math.max(0, nl);
      const hx = L.x + V.x,
        hy = L.y + V.y,
        hz = L.z + V.z;
      const hl = Math.hypot(hx, hy, hz) || 1;
      const nh = Math.max(0, (N.x * hx + N.y * hy + N.z * hz) / hl);
      const vh = Math.max(0, (V.x * hx + V.y * hy + V.z * hz) / hl);
      S += light.intensity * att * nh ** k * (F0 + (1 - F0) * (1 - vh) ** 5);
    }
    S += A * F0 * (1 - 0.5 * r);
    const spec = S * clamp(m + (1 - m) * F0, 0, 1);
    const color: Rgb = [0, 0, 0];
    for (let c = 0; c < 3; c++)
      color[c] =
        albedo[c] * (D + A) * clamp(1 - m, 0, 1) + spec * (1 - m + m * albedo[c]) + albedo[c] * e;
    if (depth <= 0) return { color, alpha };
    const kr = clamp(clamp(m + (1 - m) * F0, 0, 1) * (1 - r), 0, 1);
    if (kr <= 0.001) return { color, alpha };
    const dn = ray.dir.x * N.x + ray.dir.y * N.y + ray.dir.z * N.z;
    const R = new Vec3(
      (ray.dir.x - 2 * dn * N.x) / dl,
      (ray.dir.y - 2 * dn * N.y) / dl,
      (ray.dir.z - 2 * dn * N.z) / dl,
    );
    const origin = new Vec3(P.x + N.x * 5e-4, P.y + N.y * 5e-4, P.z + N.z * 5e-4);
    const bounced = this.trace(new Ray3(origin, R), depth - 1);
    let reflected: Rgb;
    if (bounced) reflected = bounced.color;
    else {
      const b = this.backdropSample(R);
      if (b) reflected = [srgbToLinear(b.r), srgbToLinear(b.g), srgbToLinear(b.b)];
      else {
        const env = this.environment().entry(R, r);
        const s = environmentIntensity(this);
        reflected = [env[0] * s, env[1] * s, env[2] * s];
      }
    }
    for (let c = 0; c < 3; c++)
      color[c] = color[c] * (1 - kr) + reflected[c] * (1 - m + m * albedo[c]) * kr;
    return { color, alpha };
  }
}
