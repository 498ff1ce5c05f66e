// The light of the plan views: the sun set by hand or standing where the
// astronomy puts it for the plan's place and clock time, the moon taking its
// place at night, the ambient light following the day, and the background
// colour of the views. Pure functions over the editor's lighting state, so
// that the day, twilight and night rules are checked without a renderer.

import { Color, colorLerp, linearToSrgb, parseColor, relativeLuminance } from '../geometry/color';
import { clamp } from '../geometry/scalar';
import { Vec3 } from '../geometry/vec3';
import { addLight, ambientLight, directionalLight, LightSet, type Light } from '../scene/lights';

export type SunPositionMode = 'manual' | 'simulation';

export interface AmbientSetting {
  intensity: number;
  color: Color;
}

/** The editor's lighting state; the plan's "envCfg" replaces it when a plan opens. */
export interface LightingState {
  posMode: SunPositionMode;
  /** The hand-set sun, degrees (azimuth from north towards east). */
  manualAzimuth: number;
  manualElevation: number;
  /** The sun as last computed or set, degrees. */
  azimuth: number;
  elevation: number;
  sunIntensity: number;
  sunColor: Color;
  ambient3d: AmbientSetting;
  ambient2d: AmbientSetting;
  background3d: Color | null;
  moonEnabled: boolean;
  moonFollowsPhase: boolean;
  skyFollowsSun: boolean;
  ambientFollowsSun: boolean;
  planBackground: Color;
  /** Degrees; plan data "northAngle". */
  northAngle: number;
}

export function defaultLighting(): LightingState {
  return {
    posMode: 'manual',
    manualAzimuth: 180,
    manualElevation: 60,
    azimuth: 180,
    elevation: 60,
    sunIntensity: 0.5,
    sunColor: new Color(1, 1, 1, 1),
    ambient3d: { intensity: 0.4, color: new Color(1, 1, 1, 1) },
    ambient2d: { intensity: 1, color: new Color(1, 1, 1, 1) },
    background3d: null,
    moonEnabled: false,
    moonFollowsPhase: true,
    skyFollowsSun: true,
    ambientFollowsSun: true,
    planBackground: new Color(0.9, 0.9, 0.9, 1),
    northAngle: 0,
  };
}

// ---------------------------------------------------------------- light conditions

export interface LightConditions {
  day: boolean;
  night: boolean;
  twilight: boolean;
  dawn: boolean;
  dusk: boolean;
}

/** Elevation changes smaller than this do not tell rising from falling. */
export const ELEVATION_NOISE = 0.0001;

/**
 * Day from 10 degrees up, night below -6, twilight between; during twilight
 * dawn while the sun rises and dusk while it falls (against the previous
 * elevation; a change within the noise keeps the previous direction).
 */
export function lightConditions(elevation: number, previous: number | null, wasRising: boolean | null = null): LightConditions & { rising: boolean | null } {
  const delta = previous === null ? 0 : elevation - previous;
  const rising = Math.abs(delta) < ELEVATION_NOISE ? wasRising : delta > 0;
  const day = elevation >= 10;
  const night = elevation < -6;
  const twilight = !day && !night;
  return { day, night, twilight, dawn: twilight && rising === true, dusk: twilight && rising === false, rising };
}

/** Follows the sun's elevation from call to call and publishes the five conditions. */
export class LightConditionTracker {
  private previous: number | null = null;
  private rising: boolean | null = null;
  current: LightConditions = { day: true, night: false, twilight: false, dawn: false, dusk: false };
  constructor(private readonly publish: (values: Record<string, boolean>) => void) {}
  update(elevation: number): LightConditions {
    const c = lightConditions(elevation, this.previous, this.rising);
    if (this.previous === null || Math.abs(elevation - this.previous) >= ELEVATION_NOISE) this.previous = elevation;
    this.rising = c.rising;
    const next = { day: c.day, night: c.night, twilight: c.twilight, dawn: c.dawn, dusk: c.dusk };
    this.current = next;
    this.publish({ ...next });
    return next;
  }
}

// ---------------------------------------------------------------- the sun and the moon

/** 1 without an eclipse; falls to 0 as the moon covers the last 45 % of the sun. */
export function eclipseFactor(obscuration: number): number {
  const t = clamp((obscuration - 0.55) / 0.45, 0, 1);
  return 1 - t * t;
}

/** How much day it is: 0 from 6 degrees below the horizon, 1 from 10 above, times the eclipse factor. */
export function dayFactor(elevation: number, eclipse = 1): number {
  return clamp((elevation + 6) / 16, 0, 1) * eclipse;
}

/** The direction sunlight travels: from the sky at the azimuth (plus the plan's north angle) and elevation (at least 0) downwards. */
export function sunDirection(azimuthDeg: number, elevationDeg: number, northAngleDeg = 0): Vec3 {
  const a = ((azimuthDeg + northAngleDeg) * Math.PI) / 180;
  const e = (Math.max(0, elevationDeg) * Math.PI) / 180;
  return new Vec3(-Math.sin(a) * Math.cos(e), -Math.cos(a) * Math.cos(e), -Math.sin(e));
}

export const LOW_SUN_COLOR = parseColor('#FFB469')!;
export const NIGHT_AMBIENT_COLOR = parseColor('#28304A')!;
export const MOONLIGHT_COLOR = parseColor('#BFD0E5')!;
export const SKY_COLOR = parseColor('#9CC4E4')!;
export const NIGHT_SKY_COLOR = parseColor('#0B1026')!;
export const HORIZON_GLOW_COLOR = parseColor('#FF9E5E')!;

/** Where the astronomy puts the sun and the moon for the clock time and the plan's place. */
export interface SkyState {
  sunAzimuth: number;
  sunElevation: number;
  /** Part of the sun covered by the moon, 0..1. */
  obscuration: number;
  moon: { azimuth: number; altitude: number; brightness: number } | null;
}

export interface SunLight {
  direction: Vec3;
  intensity: number;
  color: Color;
  /** Whether the moon gives the light. */
  moon: boolean;
}

export interface Lighting {
  sun: SunLight;
  ambient: AmbientSetting;
  dayFactor: number;
  eclipseFactor: number;
  elevation: number;
}

/** The sun (or moon) light and the 3D ambient light; a sky state only in simulation mode. */
export function computeLighting(state: LightingState, sky: SkyState | null): Lighting {
  if (state.posMode !== 'simulation' || !sky) {
    return {
      sun: { direction: sunDirection(state.azimuth, state.elevation, state.northAngle), intensity: state.sunIntensity, color: state.sunColor.clone(), moon: false },
      ambient: { intensity: state.ambient3d.intensity, color: state.ambient3d.color.clone() },
      dayFactor: dayFactor(state.elevation),
      eclipseFactor: 1,
      elevation: state.elevation,
    };
  }
  const e = sky.sunElevation;
  const eclipse = eclipseFactor(sky.obscuration);
  const up = clamp((e + 6) / 16, 0, 1);
  const d = up * eclipse;
  let sun: SunLight = {
    direction: sunDirection(sky.sunAzimuth, e, state.northAngle),
    intensity: state.sunIntensity * up * (1 - sky.obscuration),
    color: colorLerp(state.sunColor, LOW_SUN_COLOR, clamp(1 - e / 15, 0, 1) * 0.5),
    moon: false,
  };
  const set = state.ambient3d;
  const ambient = state.ambientFollowsSun
    ? { intensity: 0.25 * set.intensity + (set.intensity - 0.25 * set.intensity) * d, color: colorLerp(NIGHT_AMBIENT_COLOR, set.color, d) }
    : { intensity: set.intensity, color: set.color.clone() };
  const m = sky.moon;
  if (d === 0 && state.moonEnabled && m && m.altitude > 0) {
    const phase = state.moonFollowsPhase ? m.brightness : 1;
    sun = {
      direction: sunDirection(m.azimuth, m.altitude, state.northAngle),
      intensity: state.sunIntensity * 0.3 * phase * clamp(m.altitude / 10, 0, 1) * clamp((-6 - e) / 6, 0, 1),
      color: MOONLIGHT_COLOR.clone(),
      moon: true,
    };
  }
  return { sun, ambient, dayFactor: d, eclipseFactor: eclipse, elevation: e };
}

/**
 * The clear colour of a view: the plan background in 2D; in 3D the set 3D
 * background, else the sky colour under a backdrop, else the plan
 * background, and in simulation with the sky following the sun that colour
 * darkened towards the night sky by the day factor and warmed near the horizon.
 */
export function backgroundColor(state: LightingState, is2d: boolean, backdrop: boolean, lighting: Lighting | null): Color {
  if (is2d) return state.planBackground.clone();
  const base = state.background3d ?? (backdrop ? SKY_COLOR : state.planBackground);
  if (state.posMode !== 'simulation' || !state.skyFollowsSun || !lighting) return base.clone();
  const c = colorLerp(NIGHT_SKY_COLOR, base, lighting.dayFactor);
  return colorLerp(c, HORIZON_GLOW_COLOR, clamp(1 - Math.abs(lighting.elevation) / 6, 0, 1) * 0.12);
}

/** The environment's sky and ground colours for a background: the ground a dim, warm grey of its brightness. */
export function environmentColors(background: Color): { sky: Color; ground: Color } {
  const y = 0.45 * relativeLuminance(background);
  const enc = (v: number): number => clamp(linearToSrgb(v), 0, 1);
  return { sky: background.clone(), ground: new Color(enc(y * 1.08), enc(y), enc(y * 0.88), 1) };
}

/** A key that changes only when a channel moves by a step of 1/7. */
export function colorStepKey(c: Color): string {
  return Math.round(c.r * 7) + ',' + Math.round(c.g * 7) + ',' + Math.round(c.b * 7);
}

/** The light set of a view: the 2D ambient (intensity 1) or the 3D ambient, the sun when directional light is on, then the lamps. */
export function viewLightSet(state: LightingState, lighting: Lighting, is2d: boolean, directional: boolean, lamps: readonly Light[] = []): LightSet {
  const set = new LightSet();
  if (is2d) addLight(set, ambientLight(1, state.ambient2d.color));
  else addLight(set, ambientLight(lighting.ambient.intensity, lighting.ambient.color));
  if (directional && lighting.sun.intensity > 0) addLight(set, directionalLight(lighting.sun.direction, lighting.sun.intensity, lighting.sun.color));
  if (!is2d) for (const l of lamps) addLight(set, l);
  return set;
}
