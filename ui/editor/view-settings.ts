// The plan-wide view settings of the editor: the view state (mode, camera,
// orbit, ride target) and its "viewCfg" record, the grid, the place and
// north angle, the environment (ambient lights, sun, moon, sky, fog, tone
// mapping) and the animation clock, read from the plan's properties when a
// plan opens and written back when it is saved, so that a plan reopens as it
// was left. Each reader and writer catches its own failures, logs them and
// leaves the editor as it was.

import { sunPosition, moonPosition, moonPhase, eclipseObscuration } from '../../lib/astronomy/sun-moon';
import { Color } from '../geometry/color';
import { Pose } from '../geometry/pose';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import type { MapParameter, ParameterSet } from '../document/parameters';
import { PROPERTIES_DECLARATIONS, planProperties, readAnimationClock, writeAnimationClock, type Properties } from '../document/plan-elements';
import { silently, type Model } from '../document/model';
import { conditionTable } from '../document/links';
import { parseToneMappingOperator, type ToneMapping } from '../scene/lights';
import { isInitialOrbit, type OrbitState } from '../scene/navigation';
import { LightConditionTracker, computeLighting, defaultLighting, type Lighting, type LightingState, type SkyState } from './lighting';

/** The views of a plan: the 2D plan view and the 3D cameras. */
export type ViewModeName = '2d' | '3d_kolmo' | '3d_trackball' | '3d_camera' | '3d_follow';

export const VIEW_MODE_NAMES: readonly ViewModeName[] = ['2d', '3d_kolmo', '3d_trackball', '3d_camera', '3d_follow'];
export type FollowStyle = 'chase' | 'orbit' | 'trackside';
export const FOLLOW_STYLES: readonly FollowStyle[] = ['chase', 'orbit', 'trackside'];

/** The camera side of a view: the scene viewer on the page, a stand-in in tests. */
export interface ViewCamera {
  isOrthographic(): boolean;
  setOrthographic(on: boolean): void;
  /** 2D scale, canvas pixels per mm. */
  scale(): number;
  setScale(pixelsPerMm: number): void;
  cameraPose(): Pose;
  setCamera(pose: Pose): void;
  orbitState(): OrbitState;
  setOrbit(pivot: Vec3, height: number, distance: number, angle: number): void;
}

export interface ViewState {
  mode: ViewModeName;
  ortho: boolean;
  scale: number;
  camera: Pose;
  /** Only when pivot, height, distance and angle are all known. */
  orbit: OrbitState | null;
  ride: string;
  followStyle: FollowStyle;
}

function finite(...values: number[]): boolean {
  return values.every((v) => typeof v === 'number' && Number.isFinite(v));
}

export function saveViewState(mode: ViewModeName, camera: ViewCamera, ride: string, followStyle: FollowStyle): ViewState {
  const o = camera.orbitState();
  // A viewer's starting orbit is no orbit anyone placed: kept, it would be put back as one.
  const known = o && o.pivot && finite(o.pivot.x, o.pivot.y, o.pivot.z, o.height, o.distance, o.angle) && !isInitialOrbit(o);
  return {
    mode,
    ortho: camera.isOrthographic(),
    scale: camera.scale(),
    camera: camera.cameraPose(),
    orbit: known ? { pivot: o.pivot.clone(), height: o.height, distance: o.distance, angle: o.angle } : null,
    ride,
    followStyle,
  };
}

export interface RestoreSteps {
  /** The orbit was put back: a 3D orbit view counts as placed. */
  orbitRestored(): void;
  setFollowStyle(style: FollowStyle): void;
  /** The ride target by element id ("" for none). */
  setRide(id: string): void;
  setMode(mode: ViewModeName): void;
  /** Places the ride camera at the ridden body. */
  placeRideCamera(): void;
}

/** Puts a view back in the order that lets each step keep the one before: orbit, follow style, ride, mode, projection, camera, scale. */
export function restoreViewState(state: Partial<ViewState> & { mode: ViewModeName }, camera: ViewCamera, steps: RestoreSteps): void {
  if (state.orbit) {
    camera.setOrbit(state.orbit.pivot, state.orbit.height, state.orbit.distance, state.orbit.angle);
    steps.orbitRestored();
  }
  steps.setFollowStyle(state.followStyle ?? 'chase');
  steps.setRide(state.ride ?? '');
  steps.setMode(state.mode);
  if (state.ortho !== undefined) camera.setOrthographic(state.ortho);
  if (state.camera) camera.setCamera(state.camera);
  if (state.scale !== undefined && state.scale > 0) camera.setScale(state.scale);
  steps.placeRideCamera();
}

/** The "viewCfg" record of a view state. */
export function viewStateToConfig(state: ViewState): Record<string, unknown> {
  const out: Record<string, unknown> = {
    mode: state.mode,
    ortho: { enabled: state.ortho, scale: state.scale },
    camera: state.camera.clone(),
    ride: state.ride,
    followStyle: state.followStyle,
  };
  if (state.orbit) out.lookAt = { target: state.orbit.pivot.clone(), height: state.orbit.height, radius: state.orbit.distance, angle: state.orbit.angle };
  return out;
}

/** A view state from "viewCfg": unknown modes read "2d", unknown follow styles "chase"; the orbit only when complete. */
export function viewStateFromConfig(m: ParameterSet): Partial<ViewState> & { mode: ViewModeName } {
  const modeText = m.getString('mode', '2d');
  const mode = (VIEW_MODE_NAMES as readonly string[]).includes(modeText) ? (modeText as ViewModeName) : '2d';
  const styleText = m.getString('followStyle', 'chase');
  const state: Partial<ViewState> & { mode: ViewModeName } = {
    mode,
    followStyle: (FOLLOW_STYLES as readonly string[]).includes(styleText) ? (styleText as FollowStyle) : 'chase',
    ride: m.getString('ride', ''),
  };
  const ortho = m.getMap('ortho');
  if (ortho) {
    const enabled = ortho.get('enabled', 'b');
    if (typeof enabled === 'boolean') state.ortho = enabled;
    const scale = ortho.get('scale', 'f');
    if (typeof scale === 'number' && scale > 0) state.scale = scale;
  }
  const camera = m.getPose('camera') ?? m.getMap('camera')?.getPose('pose') ?? null;
  if (camera) state.camera = camera.clone();
  const look = m.getMap('lookAt');
  const target = look?.getVec3('target');
  const height = look?.get('height', 'f');
  const radius = look?.get('radius', 'f');
  const angle = look?.get('angle', 'f');
  if (target && typeof height === 'number' && typeof radius === 'number' && typeof angle === 'number') {
    const orbit = { pivot: target.clone(), height, distance: radius, angle };
    // Plans saved before their 3D view was shown carry the viewer's starting orbit: the first 3D view is fitted instead.
    if (!isInitialOrbit(orbit)) state.orbit = orbit;
  }
  return state;
}

/** The orbit that shows a box in 3D: pivot at its centre, twice its largest size away, 30 degrees up, looking from the given angle. */
export function fitOrbit(box: { lower: Vec3; higher: Vec3; isEmpty: boolean }, angle: number): OrbitState {
  const lower = box.isEmpty ? new Vec3(0, 0, 0) : box.lower;
  const higher = box.isEmpty ? new Vec3(210, 297, 0) : box.higher;
  const pivot = new Vec3((lower.x + higher.x) / 2, (lower.y + higher.y) / 2, (lower.z + higher.z) / 2);
  const distance = 2 * Math.max(higher.x - lower.x, higher.y - lower.y, higher.z - lower.z, 1);
  return { pivot, height: distance * Math.tan(Math.PI / 6), distance, angle: Number.isFinite(angle) ? angle : -Math.PI / 2 };
}

// ---------------------------------------------------------------- sky, fog, tone and clock

export interface SkySettings {
  backdrop: 'none' | 'gradient';
  ground: boolean;
  groundColor: Color | null;
  sun: boolean;
  moon: boolean;
  planets: boolean;
  stars: boolean;
  starLimit: number;
  smoothAstronomy: boolean;
  cloudCoverage: number;
  cloudSeed: number;
  cloudWindFrom: number;
}

export function defaultSky(): SkySettings {
  return { backdrop: 'none', ground: false, groundColor: null, sun: true, moon: true, planets: true, stars: true, starLimit: 4.5, smoothAstronomy: false, cloudCoverage: 0, cloudSeed: 1, cloudWindFrom: 270 };
}

export interface Fog {
  color: Color;
  /** Plan units. */
  start: number;
  end: number;
}

/** The fog of an "envCfg" fog record: only when enabled with end beyond start; metres become plan units by the plan scale. */
export function fogFromConfig(fog: ParameterSet | null, planScale: number, background: Color | null): Fog | null {
  if (!fog || fog.getBool('enabled') !== true) return null;
  const start = fog.get('start', 'f');
  const end = fog.get('end', 'f');
  if (typeof start !== 'number' || typeof end !== 'number' || !(end > start)) return null;
  const s = planScale > 0 ? planScale : 1;
  return { color: fog.getColor('color') ?? background ?? new Color(0.9, 0.9, 0.9, 1), start: (start * 1000) / s, end: (end * 1000) / s };
}

/** Tone mapping: "clip" at exposure 1 in 2D; in 3D the "toneCfg" operator and its exposure when positive. */
export function toneFromConfig(tone: ParameterSet | null, is2d: boolean): ToneMapping {
  if (is2d) return { operator: 'clip', exposure: 1 };
  const exposure = tone?.get('exposure', 'f');
  return { operator: parseToneMappingOperator(tone?.get('operator', 's') ?? 'pbr-neutral'), exposure: typeof exposure === 'number' && exposure > 0 ? exposure : 1 };
}

export type ClockMode = 'realtime' | 'running' | 'fixed';

/** The plan's animation clock: real time, running at a speed, or fixed. */
export class PlanTimeClock {
  mode: ClockMode = 'realtime';
  speed = 1;
  timeMs: number;
  runningFlag = false;
  constructor(
    readonly now: () => number = () => Date.now(),
    readonly changed: () => void = () => {},
  ) {
    this.timeMs = now();
  }
  running(): boolean {
    return this.runningFlag;
  }
  time(): number {
    return this.timeMs;
  }
  wantsFrames(): boolean {
    return false;
  }
  advance(elapsedMs: number): number {
    const before = this.timeMs;
    if (this.mode === 'realtime') this.timeMs = this.now();
    else if (this.mode === 'running') this.timeMs += elapsedMs * this.speed;
    if (this.timeMs !== before) this.changed();
    return this.timeMs;
  }
  setMode(mode: ClockMode): void {
    this.mode = mode;
    if (mode === 'realtime') this.setTime(this.now());
  }
  setTime(ms: number): void {
    this.timeMs = ms;
    this.changed();
  }
}

// ---------------------------------------------------------------- the editor's settings

/** What the view settings ask of the editor. */
export interface ViewSettingsHost {
  readonly model: Model;
  grid: { x: number; y: number; locked: boolean };
  viewMode: ViewModeName;
  setPlanData(key: string, value: unknown): void;
  getPlanData(key: string): unknown;
  setAnnotationScale(scale: number): void;
  setPlanScale(scale: number): void;
  setViewMode(mode: ViewModeName): void;
  /** The camera of the attached view, if any. */
  viewCamera(): ViewCamera | null;
  /** The lights, background, fog or tone mapping changed. */
  environmentChanged(): void;
}

export type Log = Pick<Console, 'warn' | 'error'>;

export class EditorViewSettings {
  lighting: LightingState = defaultLighting();
  sky: SkySettings = defaultSky();
  fog: Fog | null = null;
  tone3d: ToneMapping = { operator: 'pbr-neutral', exposure: 1 };
  followStyle: FollowStyle = 'chase';
  rideId = '';
  /** Whether a 3D orbit view was placed (fitted or restored) already. */
  orbitPlaced = false;
  trackballPlaced = false;
  readonly clock: PlanTimeClock;
  readonly conditions: LightConditionTracker;
  /** The declared plan properties (those of the document model). */
  declarations: readonly { name: string }[] = PROPERTIES_DECLARATIONS;
  private skyState: SkyState | null = null;
  private lightingCache: Lighting | null = null;

  constructor(
    readonly host: ViewSettingsHost,
    now: () => number = () => Date.now(),
    readonly log: Log = console,
    publish: (values: Record<string, boolean>) => void = (v) => conditionTable.publish('light', v),
  ) {
    this.clock = new PlanTimeClock(now, () => this.timeChanged());
    this.conditions = new LightConditionTracker(publish);
  }

  /** The plan's properties; made outside the history when missing, so that writing settings before a save changes no undo step. */
  private properties(): Properties {
    const model = this.host.model;
    return silently(model, () => planProperties(model));
  }

  /** A map of the plan's properties, or its declared default; null when neither exists. */
  private mapOrDefault(p: Properties, name: string): MapParameter | null {
    return p.getMap(name) ?? (declaredDefault(name) as MapParameter | null);
  }

  // ---------------------------------------------------------------- the sun

  /** The lighting of the current state (cached until the state changes). */
  currentLighting(): Lighting {
    return (this.lightingCache ??= computeLighting(this.lighting, this.lighting.posMode === 'simulation' ? this.skyState : null));
  }

  /** Recomputes the sun: simulated from the clock and the plan's position, else as set; publishes the light conditions. */
  updateSun(): void {
    const l = this.lighting;
    if (l.posMode === 'simulation') {
      const pos = this.host.getPlanData('position');
      const lat = pos instanceof Vec2 ? pos.x : 46.94769;
      const lon = pos instanceof Vec2 ? pos.y : 7.449972;
      const date = new Date(this.clock.time());
      const sun = sunPosition(date, lat, lon);
      const moon = l.moonEnabled ? moonPosition(date, lat, lon) : null;
      const phase = moon ? moonPhase(date) : null;
      this.skyState = {
        sunAzimuth: sun.azimuth,
        sunElevation: sun.altitude,
        obscuration: eclipseObscuration(date, lat, lon),
        moon: moon && phase ? { azimuth: moon.azimuth, altitude: moon.altitude, brightness: phase.brightness } : null,
      };
      l.azimuth = sun.azimuth;
      l.elevation = sun.altitude;
    } else this.skyState = null;
    this.lightingCache = null;
    this.conditions.update(l.elevation);
    this.host.environmentChanged();
  }

  setSun(azimuth: number, elevation: number): void {
    this.lighting.manualAzimuth = this.lighting.azimuth = azimuth;
    this.lighting.manualElevation = this.lighting.elevation = elevation;
    this.updateSun();
  }

  private timeChanged(): void {
    if (this.lighting.posMode === 'simulation') this.updateSun();
  }

  // ---------------------------------------------------------------- the clock

  setClock(date: Date): void {
    this.clock.setTime(date.getTime());
  }
  setClockMode(mode: ClockMode): void {
    this.clock.setMode(mode);
  }
  startClock(): void {
    this.clock.runningFlag = true;
  }
  clockSettings(): { mode: ClockMode; speed: number; time: Date | null } {
    return { mode: this.clock.mode, speed: this.clock.speed, time: this.clock.mode === 'realtime' ? null : new Date(this.clock.time()) };
  }
  storeClockSettings(): void {
    const c = this.clockSettings();
    writeAnimationClock(this.host.model, { mode: c.mode, speed: c.speed, timeMs: c.time ? c.time.getTime() : null, running: this.clock.runningFlag }, this.clock.runningFlag);
  }

  // ---------------------------------------------------------------- reading the plan

  /** Reads every plan-wide view setting into the editor (after a plan was loaded, and at construction). */
  applyPlanProperties(): void {
    const p = this.properties();
    // A plan that stores no scale keeps the one it was opened with (the new plan's default).
    const scale = p.get('scale', 'f');
    if (typeof scale === 'number' && scale > 0) this.host.setPlanScale(scale);
    const annotation = p.get('annotationScale', 'f');
    this.host.setAnnotationScale(typeof annotation === 'number' && annotation > 0 ? annotation : 1);
    const location = this.mapOrDefault(p, 'locationCfg');
    if (location) {
      const north = location.get('northAngle', 'f');
      if (typeof north === 'number') {
        this.lighting.northAngle = north;
        this.host.setPlanData('northAngle', north);
      }
      const latLon = location.getVec2('latLon');
      if (latLon) this.host.setPlanData('position', latLon.clone());
      const height = location.get('heightAsl', 'f');
      if (typeof height === 'number') this.host.setPlanData('heightAsl', height);
    }
    const radius = p.get('minTrackRadius', 'f');
    if (typeof radius === 'number') this.host.setPlanData('minTrackRadius', radius);
    this.lighting.planBackground = p.getColor('backgroundColor')?.clone() ?? new Color(0.9, 0.9, 0.9, 1);
    this.gridSettingsFromProperties(p);
    this.environmentSettingsFromProperties(p);
    this.fogFromProperties(p);
    this.toneFromProperties(p);
    this.clockFromProperties(p);
    this.updateSun();
  }

  gridSettingsFromProperties(p: Properties = this.properties()): void {
    try {
      const g = this.mapOrDefault(p, 'gridCfg');
      const dx = g?.get('dx', 'f');
      const dy = g?.get('dy', 'f');
      if (g && typeof dx === 'number' && typeof dy === 'number') this.setGrid(dx, dy, g.getBool('locked'));
    } catch (e) {
      this.log.error('gridSettingsFromProperties failed', e);
    }
  }

  /** Sets the grid and keeps it in the plan's properties. */
  setGrid(dx: number, dy: number, locked: boolean): void {
    if (!(dx > 0) || !(dy > 0)) return;
    this.host.grid = { x: dx, y: dy, locked };
    try {
      this.gridSettingsToProperties();
    } catch (e) {
      this.log.error('Failed to persist grid settings in setGrid', e);
    }
  }

  environmentSettingsFromProperties(p: Properties = this.properties()): void {
    try {
      if (!this.declarations.some((d) => d.name === 'envCfg')) {
        this.log.warn("environmentSettingsFromProperties: no 'envCfg' field declared in Properties; environment settings cannot be restored");
        return;
      }
      const stored = p.getMap('envCfg') ?? p.getMap('lightCfg');
      const fallback = declaredDefault('envCfg') as MapParameter | null;
      const sub = (name: string): MapParameter | null => stored?.getMap(name) ?? fallback?.getMap(name) ?? null;
      const l = this.lighting;
      const a2 = sub('ambient2d');
      if (a2) l.ambient2d = { intensity: a2.getFloat('intensity', l.ambient2d.intensity), color: a2.getColor('color')?.clone() ?? l.ambient2d.color };
      const a3 = sub('ambient3d');
      if (a3) l.ambient3d = { intensity: a3.getFloat('intensity', l.ambient3d.intensity), color: a3.getColor('color')?.clone() ?? l.ambient3d.color };
      const bg = stored?.getColor('background3d') ?? fallback?.getColor('background3d') ?? null;
      l.background3d = bg ? bg.clone() : null;
      const sun = sub('sun');
      if (sun) {
        l.posMode = sun.getString('posMode', 'manual') === 'simulation' ? 'simulation' : 'manual';
        const az = sun.get('azimuthDeg', 'f');
        const el = sun.get('elevationDeg', 'f');
        if (typeof az === 'number') l.manualAzimuth = l.azimuth = az;
        if (typeof el === 'number') l.manualElevation = l.elevation = el;
        l.sunIntensity = sun.getFloat('intensity', l.sunIntensity);
        l.sunColor = sun.getColor('color')?.clone() ?? l.sunColor;
        l.moonEnabled = sun.getBool('moonEnabled', l.moonEnabled);
        l.moonFollowsPhase = sun.getBool('moonFollowsPhase', l.moonFollowsPhase);
        l.skyFollowsSun = sun.getBool('skyFollowsSun', l.skyFollowsSun);
        l.ambientFollowsSun = sun.getBool('ambientFollowsSun', l.ambientFollowsSun);
      }
      const skyMap = sub('sky');
      const s = defaultSky();
      if (skyMap) {
        s.backdrop = skyMap.getString('backdrop', s.backdrop) === 'gradient' ? 'gradient' : 'none';
        s.ground = skyMap.getBool('ground', s.ground);
        s.groundColor = skyMap.getColor('groundColor')?.clone() ?? null;
        for (const k of ['sun', 'moon', 'planets', 'stars', 'smoothAstronomy'] as const) s[k] = skyMap.getBool(k, s[k]);
        for (const k of ['starLimit', 'cloudCoverage', 'cloudSeed', 'cloudWindFrom'] as const) s[k] = skyMap.getFloat(k, s[k]);
      }
      this.sky = s;
      this.lightingCache = null;
    } catch (e) {
      this.log.error('environmentSettingsFromProperties failed', e);
    }
  }

  private fogFromProperties(p: Properties): void {
    try {
      const env = p.getMap('envCfg') ?? p.getMap('lightCfg');
      const fog = env?.getMap('fog') ?? (declaredDefault('envCfg') as MapParameter | null)?.getMap('fog') ?? null;
      this.fog = fogFromConfig(fog, this.host.model.context.planScale, this.lighting.planBackground);
    } catch (e) {
      this.log.error('fogSettingsFromProperties failed', e);
    }
  }

  private toneFromProperties(p: Properties): void {
    try {
      this.tone3d = toneFromConfig(this.mapOrDefault(p, 'toneCfg'), false);
    } catch (e) {
      this.log.error('toneMappingFromProperties failed', e);
    }
  }

  private clockFromProperties(p: Properties): void {
    const c = readAnimationClock(p);
    const mode: ClockMode = c.mode === 'running' || c.mode === 'fixed' ? c.mode : 'realtime';
    this.clock.mode = mode;
    this.clock.speed = c.speed;
    if (mode === 'realtime') this.clock.timeMs = this.clock.now();
    else if (c.timeMs !== null) this.clock.timeMs = c.timeMs;
    this.clock.runningFlag = c.running;
  }

  /** The stored view of the plan ("viewCfg"), when it names a mode. */
  storedViewState(p: Properties = this.properties()): (Partial<ViewState> & { mode: ViewModeName }) | null {
    try {
      const m = p.getMap('viewCfg');
      if (!m || !m.has('mode')) return null;
      return viewStateFromConfig(m);
    } catch (e) {
      this.log.error('viewSettingsFromProperties failed', e);
      return null;
    }
  }

  // ---------------------------------------------------------------- writing the plan

  /** Scale, annotation scale, place and environment into the plan's properties. */
  storePlanSettings(): void {
    const p = this.properties();
    const ctx = this.host.model.context;
    p.setFloatParameter('scale', ctx.planScale);
    p.setFloatParameter('annotationScale', ctx.annotationScale);
    const location = (p.getMap('locationCfg') ?? (declaredDefault('locationCfg') as MapParameter | null))?.clone() ?? null;
    const entries: Record<string, unknown> = {};
    if (location) for (const [k, v] of location.values) entries[k] = v;
    const pos = this.host.getPlanData('position');
    if (pos instanceof Vec2) entries.latLon = pos.clone();
    entries.northAngle = this.lighting.northAngle;
    const h = this.host.getPlanData('heightAsl');
    if (typeof h === 'number') entries.heightAsl = h;
    p.setMapParameter('locationCfg', entries);
    this.environmentSettingsToProperties();
  }

  environmentSettingsToProperties(): void {
    try {
      const p = this.properties();
      const l = this.lighting;
      const s = this.sky;
      const env = p.getMap('envCfg')?.clone() ?? (declaredDefault('envCfg') as MapParameter | null)?.clone() ?? null;
      const entries: Record<string, unknown> = {};
      if (env) for (const [k, v] of env.values) entries[k] = v;
      entries.ambient2d = { intensity: l.ambient2d.intensity, color: l.ambient2d.color.clone() };
      entries.ambient3d = { intensity: l.ambient3d.intensity, color: l.ambient3d.color.clone() };
      if (l.background3d) entries.background3d = l.background3d.clone();
      else delete entries.background3d;
      const sun: Record<string, unknown> = { posMode: l.posMode };
      if (l.posMode === 'manual') {
        sun.azimuthDeg = l.manualAzimuth;
        sun.elevationDeg = l.manualElevation;
      }
      Object.assign(sun, { intensity: l.sunIntensity, color: l.sunColor.clone(), moonEnabled: l.moonEnabled, moonFollowsPhase: l.moonFollowsPhase, skyFollowsSun: l.skyFollowsSun, ambientFollowsSun: l.ambientFollowsSun });
      entries.sun = sun;
      const sky: Record<string, unknown> = { backdrop: s.backdrop, ground: s.ground, starLimit: s.starLimit, smoothAstronomy: s.smoothAstronomy, cloudCoverage: s.cloudCoverage, cloudSeed: s.cloudSeed, cloudWindFrom: s.cloudWindFrom, sun: s.sun, moon: s.moon, planets: s.planets, stars: s.stars };
      if (s.groundColor) sky.groundColor = s.groundColor.clone();
      entries.sky = sky;
      p.setMapParameter('envCfg', entries);
    } catch (e) {
      this.log.error('environmentSettingsToProperties failed', e);
    }
  }

  viewSettingsToProperties(): void {
    try {
      const camera = this.host.viewCamera();
      if (!camera) return;
      const state = saveViewState(this.host.viewMode, camera, this.rideId, this.followStyle);
      this.properties().setMapParameter('viewCfg', viewStateToConfig(state));
    } catch (e) {
      this.log.error('viewSettingsToProperties failed', e);
    }
  }

  gridSettingsToProperties(): void {
    try {
      const g = this.host.grid;
      this.properties().setMapParameter('gridCfg', { dx: g.x, dy: g.y, locked: g.locked });
    } catch (e) {
      this.log.error('gridSettingsToProperties failed', e);
    }
  }
}

/** The declared default of a plan property (a copy). */
export function declaredDefault(name: string): unknown {
  const d = PROPERTIES_DECLARATIONS.find((x) => x.name === name)?.defaultValue as { clone?: () => unknown } | undefined;
  return d && typeof d.clone === 'function' ? d.clone() : (d ?? null);
}

