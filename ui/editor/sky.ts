// The sky behind the 3D views: a dome around the camera coloured from the
// view's background, lighter towards the horizon and deeper towards the
// zenith, the sun's disc (only where the astronomy places the sun), the
// moon lit by its phase, and an endless ground below the horizon. The
// renderers draw these meshes as backdrop layers, around the camera at
// infinity; the objects are rebuilt only when something they show changed.

import { Color, colorLerp, relativeLuminance } from '../geometry/color';
import { clamp } from '../geometry/scalar';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { moonPhase, moonPosition, sunPosition } from '../../lib/astronomy/sun-moon';
import { RenderMesh, setVertexColor } from '../scene/render-mesh';
import type { BackdropLayer } from '../scene/renderer';
import { colorStepKey, environmentColors, LOW_SUN_COLOR } from './lighting';
import type { SkySettings } from './view-settings';

/** Where the sky is seen from and what stands in it. */
export interface SkyContext {
  date: Date;
  /** Degrees. */
  latitude: number;
  longitude: number;
  /** Degrees the plan's north is turned from +Y. */
  northAngle: number;
  /** The view's background colour (the sky's colour at mid height). */
  background: Color;
  /** Whether the sun stands where the astronomy puts it (a hand-set sun shows no disc). */
  sunDisc: boolean;
  /** Stars loaded from the catalogue. */
  starCount: number;
}

/** The place the sun is computed for when a plan names none. */
export const DEFAULT_SKY_PLACE = Object.freeze({ latitude: 46.94769, longitude: 7.449972 });

/** Latitude and longitude of a plan's "position" value, else the default place. */
export function skyPlace(position: unknown): { latitude: number; longitude: number } {
  return position instanceof Vec2 && Number.isFinite(position.x) && Number.isFinite(position.y)
    ? { latitude: position.x, longitude: position.y }
    : { ...DEFAULT_SKY_PLACE };
}

/** Shown half-widths of the discs, degrees: larger than in the real sky, so that they read on a screen. */
export const SUN_DISC_DEG = 1.6;
export const MOON_DISC_DEG = 1.3;
const MOON_LIT = new Color(0.94, 0.94, 0.88, 1);
const SUN_DISC = new Color(1, 0.97, 0.86, 1);

/** The dome's colours for a background: the zenith deeper, the horizon paler (paler by day than by night). */
export function skyGradient(background: Color): { zenith: Color; horizon: Color } {
  const b = background;
  const zenith = new Color(b.r * 0.62, b.g * 0.74, b.b * 0.9, 1);
  const pale = 0.45 * Math.sqrt(clamp(relativeLuminance(b), 0, 1));
  const horizon = colorLerp(new Color(b.r, b.g, b.b, 1), new Color(1, 1, 1, 1), pale);
  return { zenith, horizon };
}

/** The dome's colour at an elevation (degrees): the horizon colour up to the zenith colour; below the horizon the horizon colour. */
export function skyColorAt(gradient: { zenith: Color; horizon: Color }, elevationDeg: number): Color {
  const t = Math.sqrt(clamp(elevationDeg / 90, 0, 1));
  return colorLerp(gradient.horizon, gradient.zenith, t);
}

/** The unit direction towards a body at an azimuth (from north towards east, plus the plan's north angle) and elevation. */
export function skyDirection(azimuthDeg: number, elevationDeg: number, northAngleDeg = 0): Vec3 {
  const a = ((azimuthDeg + northAngleDeg) * Math.PI) / 180;
  const e = (elevationDeg * Math.PI) / 180;
  return new Vec3(Math.sin(a) * Math.cos(e), Math.cos(a) * Math.cos(e), Math.sin(e));
}

/** What the sky objects show; they are rebuilt when it changes. */
export function skyKey(sky: SkySettings, ctx: SkyContext): string {
  const minutes = sky.smoothAstronomy ? ctx.date.getTime() : Math.floor(ctx.date.getTime() / 60000);
  const b = ctx.background;
  const colour = sky.smoothAstronomy ? [b.r, b.g, b.b].join(',') : colorStepKey(b);
  const ground = sky.groundColor ? [sky.groundColor.r, sky.groundColor.g, sky.groundColor.b].join(',') : '-';
  return [
    sky.backdrop, sky.ground, ground, sky.sun && ctx.sunDisc, sky.moon, sky.planets, sky.stars, sky.starLimit,
    sky.cloudCoverage, sky.cloudSeed, sky.cloudWindFrom, ctx.starCount, ctx.latitude, ctx.longitude, ctx.northAngle,
    minutes, colour,
  ].join('|');
}

const ELEVATIONS = [-90, -45, -15, -4, 0, 3, 8, 16, 28, 45, 65, 90];
const SECTORS = 48;

/** A band of the dome between two elevations, seen from inside, coloured per ring. */
function addBand(mesh: RenderMesh, e0: number, e1: number, c0: Color, c1: Color): void {
  const ring = (e: number, c: Color): number[] => {
    const out: number[] = [];
    for (let s = 0; s <= SECTORS; s++) {
      const i = mesh.addVertex(skyDirection((360 * s) / SECTORS, e));
      setVertexColor(mesh, i, c);
      out.push(i);
    }
    return out;
  };
  const lo = ring(e0, c0);
  const hi = ring(e1, c1);
  for (let s = 0; s < SECTORS; s++) {
    // wound counter-clockwise as seen from the centre
    if (e1 < 90) mesh.addTriangle(lo[s], hi[s + 1], hi[s]);
    if (e0 > -90) mesh.addTriangle(lo[s], lo[s + 1], hi[s + 1]);
  }
}

/** The dome from one elevation to another (degrees), coloured by the function. */
function domeMesh(from: number, to: number, color: (e: number) => Color): RenderMesh {
  const mesh = new RenderMesh(0, 0);
  const stops = [from, ...ELEVATIONS.filter((e) => e > from && e < to), to];
  for (let k = 0; k + 1 < stops.length; k++) addBand(mesh, stops[k], stops[k + 1], color(stops[k]), color(stops[k + 1]));
  return mesh;
}

/** A round disc around a direction, with its half-width in degrees. */
function addDisc(mesh: RenderMesh, towards: Vec3, halfWidthDeg: number, color: Color, segments = 24): void {
  const d = towards.normalize();
  const helper = Math.abs(d.z) < 0.9 ? new Vec3(0, 0, 1) : new Vec3(1, 0, 0);
  const u = d.cross(helper).normalize();
  const v = u.cross(d).normalize();
  const r = Math.tan((halfWidthDeg * Math.PI) / 180);
  const centre = mesh.addVertex(d);
  setVertexColor(mesh, centre, color);
  const rim: number[] = [];
  for (let s = 0; s < segments; s++) {
    const a = (2 * Math.PI * s) / segments;
    const p = d.addScaled(u, r * Math.cos(a)).addScaled(v, r * Math.sin(a));
    const i = mesh.addVertex(p.normalize());
    setVertexColor(mesh, i, color);
    rim.push(i);
  }
  for (let s = 0; s < segments; s++) mesh.addTriangle(centre, rim[s], rim[(s + 1) % segments]);
}

/**
 * The backdrop layers of the sky, drawn in order: the dome (with a gradient
 * backdrop), the sun and the moon, the ground (when asked for) last so that
 * bodies below the horizon disappear behind it.
 */
export function buildSkyObjects(sky: SkySettings, ctx: SkyContext): BackdropLayer[] {
  const layers: BackdropLayer[] = [];
  const gradient = skyGradient(ctx.background);
  if (sky.backdrop === 'gradient') {
    layers.push({ mesh: domeMesh(-90, 90, (e) => skyColorAt(gradient, e)) });
    const bodies = new RenderMesh(0, 0);
    if (sky.sun && ctx.sunDisc) {
      const sun = sunPosition(ctx.date, ctx.latitude, ctx.longitude);
      if (sun.altitude > -SUN_DISC_DEG) {
        const colour = colorLerp(SUN_DISC, LOW_SUN_COLOR, clamp(1 - sun.altitude / 15, 0, 1) * 0.5);
        addDisc(bodies, skyDirection(sun.azimuth, sun.altitude, ctx.northAngle), SUN_DISC_DEG, colour);
      }
    }
    if (sky.moon) {
      const moon = moonPosition(ctx.date, ctx.latitude, ctx.longitude);
      if (moon.altitude > -MOON_DISC_DEG) {
        // the unlit moon takes the sky's colour, so a new moon is barely seen (and darkens the sun in an eclipse)
        const behind = skyColorAt(gradient, moon.altitude);
        const lit = moonPhase(ctx.date).illumination;
        addDisc(bodies, skyDirection(moon.azimuth, moon.altitude, ctx.northAngle), MOON_DISC_DEG, colorLerp(colorLerp(behind, new Color(0, 0, 0, 1), 0.15), MOON_LIT, 0.2 + 0.8 * lit));
      }
    }
    if (bodies.vertexCount > 0) layers.push({ mesh: bodies });
  }
  if (sky.ground) {
    const colour = sky.groundColor ? new Color(sky.groundColor.r, sky.groundColor.g, sky.groundColor.b, 1) : environmentColors(ctx.background).ground;
    layers.push({ mesh: domeMesh(-90, 0, () => colour) });
  }
  return layers;
}

/** The sky objects of a view, kept while their key holds. */
export class SkyBackdrop {
  private key: string | null = null;
  private layers: BackdropLayer[] = [];
  /** How many times the objects were built (a rebuild is a new mesh upload for every renderer). */
  builds = 0;

  /** The layers for a 3D view with its sky settings, or none (the plan view, no backdrop and no ground). */
  update(sky: SkySettings, ctx: SkyContext | null): BackdropLayer[] | null {
    if (!ctx || (sky.backdrop === 'none' && !sky.ground)) {
      this.key = null;
      this.layers = [];
      return null;
    }
    const key = skyKey(sky, ctx);
    if (key !== this.key) {
      this.key = key;
      this.layers = buildSkyObjects(sky, ctx);
      this.builds++;
    }
    return this.layers;
  }
}
