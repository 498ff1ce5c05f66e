// Track profiles: the cross-section of a track system (rail, sleepers,
// centre conductor, ballast), with defaults derived from the module's scale,
// gauge, bedding width and roadbed flag; and the 3D body of a placed piece
// swept from it.

import type { ConfigKeyDef } from '../foundation/config-keys';
import { Color, parseColor } from '../geometry/color';
import { Matrix4, matrix4Multiply } from '../geometry/matrix';
import { Path3D } from '../geometry/path3d';
import { PolygonPath } from '../geometry/ring';
import { Vec2, makeVec2 } from '../geometry/vec2';
import {
  Vec3,
  makeVec3,
  vec3Add,
  vec3Cross,
  vec3Dot,
  vec3Normalize,
  vec3Scale,
} from '../geometry/vec3';
import { createElement, type MadeFor } from '../document/element';
import { ParametricElement } from '../document/parametric';
import type { ZvlNode } from '../document/zvl';
import { Material, createMaterial, libraryMaterial } from '../mesh/material';
import { SweepSelfIntersectionError, sweepProfile, type PointOverride } from '../mesh/sweep';
import { TriMesh, addQuad } from '../mesh/trimesh';

export type ConductorKind = 'none' | 'continuous' | 'studs';

export interface ProfileValues {
  railWidth: number;
  railHeight: number;
  railHeadWidth: number;
  railHeadHeight: number;
  railWebThickness: number;
  railFootHeight: number;
  railMaterial: Material;
  railTopMaterial: Material;
  sleeperLength: number;
  sleeperWidth: number;
  sleeperHeight: number;
  sleeperDistance: number;
  sleeperMaterial: Material;
  centerConductor: ConductorKind;
  centerConductorWidth: number;
  centerConductorHeight: number;
  ballastTopWidth: number;
  ballastBottomWidth: number;
  ballastHeight: number;
  ballastMaterial: Material;
  ballastHollow: boolean;
  ballastWallThickness: number;
}

/** Library ids of the default materials; rails turn to the rust material on request. */
export const RAIL_MATERIAL_ID = 'iron';
export const SLEEPER_MATERIAL_ID = 'oak';
export const BALLAST_MATERIAL_ID = 'granite';
export const RUST_MATERIAL_ID = 'iron_rust';

function library(id: string, fallback: string): Material {
  return libraryMaterial(id) ?? createMaterial(parseColor(fallback) ?? new Color(0.5, 0.5, 0.5, 1));
}
export function railTopDefaultMaterial(): Material {
  return createMaterial(parseColor('#C9CDD2')!, null, 1, 0.12);
}
export function rustMaterial(): Material {
  return library(RUST_MATERIAL_ID, '#8A5A3A');
}

const TABLE = {
  railWidth: 2.1,
  railHeight: 2.5,
  railHeadWidth: 1.1,
  railHeadHeight: 0.7,
  railWebThickness: 0.5,
  railFootHeight: 0.5,
  sleeperLength: 29.7,
  sleeperWidth: 3,
  sleeperHeight: 1.98,
  sleeperDistance: 18,
  centerConductorWidth: 2,
  centerConductorHeight: 0.6,
  ballastTopWidth: 39.1,
  ballastBottomWidth: 59.1,
  ballastHeight: 8,
  ballastWallThickness: 1.6,
} as const;

export type ProfileNumbers = { -readonly [K in keyof typeof TABLE]: number };

const r2 = (x: number): number => Math.round(x * 100) / 100;

/** The default numbers of a track system. */
export function profileDefaults(
  scale: number,
  gauge: number,
  bedding = 0,
  roadbed = false,
): ProfileNumbers {
  const s = scale > 0 ? scale : 87;
  const g = gauge > 0 ? gauge : 16.5;
  const k = 87 / s;
  const f = Math.min(k, (g * 0.3) / 2.5);
  const L = r2(
    bedding > 0 ? Math.min(1.8 * g, Math.max(Math.max(g, g + 5.3 * f), bedding)) : 1.8 * g,
  );
  const out: ProfileNumbers = { ...TABLE };
  if (!roadbed && s === 87 && L === 29.7) return out;
  out.sleeperLength = L;
  out.sleeperHeight = r2(Math.max(0.8, (150 / s) * 1.15));
  if (roadbed && bedding > L) {
    out.ballastTopWidth = L;
    out.ballastBottomWidth = bedding;
    out.ballastHeight = r2(8 * k);
  } else {
    out.ballastTopWidth = r2(L + 2 * r2(4.7 * k));
    out.ballastBottomWidth = r2(out.ballastTopWidth + 2 * r2(10 * k));
    out.ballastHeight = r2(8 * k);
  }
  for (const n of [
    'railWidth',
    'railHeight',
    'railHeadWidth',
    'railHeadHeight',
    'railWebThickness',
    'railFootHeight',
  ] as const)
    out[n] = r2(TABLE[n] * f);
  for (const n of [
    'sleeperWidth',
    'sleeperDistance',
    'centerConductorWidth',
    'centerConductorHeight',
  ] as const)
    out[n] = r2(TABLE[n] * k);
  return out;
}

// ---------------------------------------------------------------- Profile

const SECTION_OF: Record<string, string> = {};
for (const n of [
  'railWidth',
  'railHeight',
  'railHeadWidth',
  'railHeadHeight',
  'railWebThickness',
  'railFootHeight',
  'railMaterial',
  'railTopMaterial',
])
  SECTION_OF[n] = 'Rail';
for (const n of [
  'sleeperLength',
  'sleeperWidth',
  'sleeperHeight',
  'sleeperDistance',
  'sleeperMaterial',
])
  SECTION_OF[n] = 'Sleepers';
for (const n of ['centerConductor', 'centerConductorWidth', 'centerConductorHeight'])
  SECTION_OF[n] = 'Conductor';
for (const n of [
  'ballastTopWidth',
  'ballastBottomWidth',
  'ballastHeight',
  'ballastMaterial',
  'ballastHollow',
  'ballastWallThickness',
])
  SECTION_OF[n] = 'Ballast';
export const PROFILE_SECTIONS = SECTION_OF;

/** The parameter declarations for a track system; their defaults depend on it. */
export function profileParameters(
  scale: number,
  gauge: number,
  bedding: number,
  roadbed: boolean,
): ConfigKeyDef[] {
  const d = profileDefaults(scale, gauge, bedding, roadbed);
  const len = (name: keyof ProfileNumbers): ConfigKeyDef => ({
    name,
    type: 'f',
    semantics: 'length',
    modelSpace: true,
    defaultValue: d[name],
  });
  const mat = (name: string, m: Material): ConfigKeyDef => ({
    name,
    type: 'material',
    defaultValue: m,
  });
  const section = (name: string): ConfigKeyDef => ({ name, type: 'section' });
  return [
    section('Rail'),
    len('railWidth'),
    len('railHeight'),
    len('railHeadWidth'),
    len('railHeadHeight'),
    len('railWebThickness'),
    len('railFootHeight'),
    mat('railMaterial', library(RAIL_MATERIAL_ID, '#8F9194')),
    mat('railTopMaterial', railTopDefaultMaterial()),
    section('Sleepers'),
    len('sleeperLength'),
    len('sleeperWidth'),
    len('sleeperHeight'),
    len('sleeperDistance'),
    mat('sleeperMaterial', library(SLEEPER_MATERIAL_ID, '#8B6B45')),
    section('Conductor'),
    {
      name: 'centerConductor',
      type: 'enum',
      options: ['none', 'continuous', 'studs'],
      defaultValue: 'none',
    },
    len('centerConductorWidth'),
    len('centerConductorHeight'),
    section('Ballast'),
    len('ballastTopWidth'),
    len('ballastBottomWidth'),
    len('ballastHeight'),
    mat('ballastMaterial', library(BALLAST_MATERIAL_ID, '#6E6E6B')),
    { name: 'ballastHollow', type: 'b', defaultValue: false },
    len('ballastWallThickness'),
  ];
}

export class Profile extends ParametricElement {
  private sys = { scale: 87, gauge: 16.5, bedding: 0, roadbed: false };
  private decls: ConfigKeyDef[] | null = null;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Profile';
    this.kind = 'profile';
  }
  get scale(): number {
    return this.sys.scale;
  }
  get gauge(): number {
    return this.sys.gauge;
  }
  get bedding(): number {
    return this.sys.bedding;
  }
  get roadbed(): boolean {
    return this.sys.roadbed;
  }
  /** Sets the module's values; the parameter view is rebuilt since its defaults depend on them. */
  setTrackSystem(scale: number, gauge: number, bedding: number, roadbed: boolean): void {
    this.sys = { scale: scale > 0 ? scale : 87, gauge: gauge > 0 ? gauge : 16.5, bedding, roadbed };
    this.decls = null;
  }
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return (this.decls ??= profileParameters(
      this.sys.scale,
      this.sys.gauge,
      this.sys.bedding,
      this.sys.roadbed,
    ));
  }
  /** Every value: the stored parameter, else the default of the track system. */
  values(): ProfileValues {
    const d = profileDefaults(this.sys.scale, this.sys.gauge, this.sys.bedding, this.sys.roadbed);
    const p = this.parameters;
    const n = (name: keyof ProfileNumbers): number =>
      p.has(name) ? p.getFloat(name, d[name]) : d[name];
    const m = (name: string, fallback: Material): Material =>
      p.has(name) ? (p.getMaterial(name, fallback) ?? fallback) : fallback;
    const conductor = p.has('centerConductor') ? p.getString('centerConductor', 'none') : 'none';
    return {
      railWidth: n('railWidth'),
      railHeight: n('railHeight'),
      railHeadWidth: n('railHeadWidth'),
      railHeadHeight: n('railHeadHeight'),
      railWebThickness: n('railWebThickness'),
      railFootHeight: n('railFootHeight'),
      railMaterial: m('railMaterial', library(RAIL_MATERIAL_ID, '#8F9194')),
      railTopMaterial: m('railTopMaterial', railTopDefaultMaterial()),
      sleeperLength: n('sleeperLength'),
      sleeperWidth: n('sleeperWidth'),
      sleeperHeight: n('sleeperHeight'),
      sleeperDistance: n('sleeperDistance'),
      sleeperMaterial: m('sleeperMaterial', library(SLEEPER_MATERIAL_ID, '#8B6B45')),
      centerConductor: conductor === 'continuous' || conductor === 'studs' ? conductor : 'none',
      centerConductorWidth: n('centerConductorWidth'),
      centerConductorHeight: n('centerConductorHeight'),
      ballastTopWidth: n('ballastTopWidth'),
      ballastBottomWidth: n('ballastBottomWidth'),
      ballastHeight: n('ballastHeight'),
      ballastMaterial: m('ballastMaterial', library(BALLAST_MATERIAL_ID, '#6E6E6B')),
      ballastHollow: p.has('ballastHollow') ? p.getBool('ballastHollow') : false,
      ballastWallThickness: n('ballastWallThickness'),
    };
  }
}

/** A default profile of a track system. */
export function defaultProfile(
  scale: number,
  gauge: number,
  bedding = 0,
  roadbed = false,
): Profile {
  const p = new Profile();
  p.setTrackSystem(scale, gauge, bedding, roadbed);
  return p;
}

/** What a placed piece offers to find its profile. */
export interface ProfiledPiece {
  gauge: number;
  bedding: number;
  roadbed: boolean;
  moduleRecord: {
    scale: number;
    gauge: number;
    bedding: number;
    roadbed: boolean;
    profile: unknown | null;
  } | null;
}

const profileCache = new WeakMap<object, Profile>();
const defaultCache = new Map<string, ProfileValues>();

/** The module's profile, else a default one for its scale (87 when unknown), gauge, bedding and roadbed. */
export function trackProfileOf(e: ProfiledPiece): ProfileValues {
  const rec = e.moduleRecord;
  const scale = rec && rec.scale > 0 ? rec.scale : 87;
  const gauge = rec?.gauge ?? e.gauge;
  const bedding = rec?.bedding ?? e.bedding;
  const roadbed = rec?.roadbed ?? e.roadbed;
  if (rec?.profile) {
    let p = profileCache.get(rec.profile as object);
    if (!p) {
      const made =
        rec.profile instanceof Profile
          ? rec.profile
          : createElement(rec.profile as ZvlNode, true, null);
      p = made instanceof Profile ? made : defaultProfile(scale, gauge, bedding, roadbed);
      p.setTrackSystem(scale, gauge, bedding, roadbed);
      profileCache.set(rec.profile as object, p);
    }
    return p.values();
  }
  const key = [scale, gauge, bedding, roadbed].join('|');
  let v = defaultCache.get(key);
  if (!v) {
    v = defaultProfile(scale, gauge, bedding, roadbed).values();
    defaultCache.set(key, v);
  }
  return v;
}

/** Ballast, sleeper and rail height: how deep the body reaches below the centre line (the rail tops). */
export function trackStackHeight(v: ProfileValues): number {
  return Math.max(0, v.ballastHeight) + Math.max(0, v.sleeperHeight) + Math.max(0, v.railHeight);
}

// ---------------------------------------------------------------- sections

/** The 14-point rail section centred on x = c with its foot at y = b; points 6-9 are the running surface. */
export function railSectionPolygon(
  v: ProfileValues,
  gauge: number,
  c: number,
  b: number,
  extraHeight = 0,
): Vec2[] {
  const foot = v.railWidth > 0 ? v.railWidth : Math.max(2, 0.15 * gauge);
  const h = (v.railHeight > 0 ? v.railHeight : Math.max(4, 0.6 * gauge)) + extraHeight;
  const clamp = (x: number, hi: number): number => Math.min(Math.max(x, 0.01), Math.max(0.01, hi));
  const head = clamp(v.railHeadWidth, foot);
  const footH = clamp(v.railFootHeight, 0.45 * h);
  const web = clamp(v.railWebThickness, head);
  const headH = clamp(v.railHeadHeight, h - footH - 0.01);
  const p = (x: number, y: number): Vec2 => makeVec2(c + x, b + y);
  const headBottom = h - headH;
  return [
    p(-foot / 2, 0),
    p(foot / 2, 0),
    p(foot / 2, footH),
    p(web / 2, footH),
    p(web / 2, headBottom),
    p(head / 2, headBottom),
    p(head / 2, h),
    p(head / 2, h),
    p(-head / 2, h),
    p(-head / 2, h),
    p(-head / 2, headBottom),
    p(-web / 2, headBottom),
    p(-web / 2, footH),
    p(-foot / 2, footH),
  ];
}

/** The continuous conductor rectangle standing on a base height, or null. */
export function conductorSection(v: ProfileValues, base: number): Vec2[] | null {
  if (
    v.centerConductor !== 'continuous' ||
    !(v.centerConductorWidth > 0) ||
    !(v.centerConductorHeight > 0)
  )
    return null;
  const w = v.centerConductorWidth / 2;
  return [
    makeVec2(-w, base),
    makeVec2(w, base),
    makeVec2(w, base + v.centerConductorHeight),
    makeVec2(-w, base + v.centerConductorHeight),
  ];
}

/** The ballast trapezoid (hollow and open at the bottom when asked and possible), or null. */
export function ballastSection(v: ProfileValues): Vec2[] | null {
  const top = v.ballastTopWidth;
  const bottom = v.ballastBottomWidth;
  const h = v.ballastHeight;
  if (!(top > 0) || !(bottom > 0) || !(h > 0)) return null;
  const solid = [
    makeVec2(-bottom / 2, 0),
    makeVec2(bottom / 2, 0),
    makeVec2(top / 2, h),
    makeVec2(-top / 2, h),
  ];
  const t = v.ballastWallThickness;
  if (!v.ballastHollow || !(t > 0)) return solid;
  const e = (top - bottom) / 2;
  const g = (t * Math.hypot(e, h)) / h;
  const innerBottom = Math.max(0, bottom - 2 * g);
  const innerTop = Math.max(0, top - 2 * g - (2 * e * t) / h);
  if (!(innerBottom > 0) || !(innerTop > 0) || !(h - t > 0)) return solid;
  return [
    makeVec2(-bottom / 2, 0),
    makeVec2(-innerBottom / 2, 0),
    makeVec2(-innerTop / 2, h - t),
    makeVec2(innerTop / 2, h - t),
    makeVec2(innerBottom / 2, 0),
    makeVec2(bottom / 2, 0),
    makeVec2(top / 2, h),
    makeVec2(-top / 2, h),
  ];
}

/**
 * Sleeper stations along a route: several routes share a pitch of length/n
 * (n = floor(length/distance)) starting at half a pitch; a single route gets
 * round(length/distance) sleepers at the distance, centred on the route.
 */
export function sleeperPositions(
  length: number,
  distance: number,
  severalRoutes: boolean,
): number[] {
  const d = Math.max(1e-6, distance);
  const out: number[] = [];
  if (severalRoutes) {
    const n = Math.max(1, Math.floor(length / d));
    const pitch = length / n;
    for (let i = 0; i < n; i++) out.push((i + 0.5) * pitch);
  } else {
    const n = Math.max(1, Math.round(length / d));
    const first = Math.max(0, (length - (n - 1) * d) / 2);
    for (let i = 0; i < n; i++) out.push(first + i * d);
  }
  return out;
}

// ---------------------------------------------------------------- body

export interface TrackBodyOptions {
  railRusty?: boolean;
  railTopRusty?: boolean;
  /** The plan scale, for texture coordinates. */
  scale?: number;
  /** Called once per route that is too tight to sweep; the route is left out. */
  onTooTight?: () => void;
}

function box(
  mesh: TriMesh,
  centre: Vec3,
  dir: Vec3,
  up: Vec3,
  halfAlong: number,
  halfAcross: number,
  halfUp: number,
  material: Material,
): void {
  const x = vec3Scale(vec3Normalize(dir), halfAlong);
  const u = vec3Normalize(up);
  const y = vec3Scale(vec3Normalize(vec3Cross(u, dir)), halfAcross);
  const z = vec3Scale(u, halfUp);
  const c = (sx: number, sy: number, sz: number): Vec3 =>
    vec3Add(vec3Add(vec3Add(centre, vec3Scale(x, sx)), vec3Scale(y, sy)), vec3Scale(z, sz));
  const faces: [Vec3, Vec3, Vec3, Vec3][] = [
    [c(-1, -1, 1), c(1, -1, 1), c(1, 1, 1), c(-1, 1, 1)],
    [c(-1, 1, -1), c(1, 1, -1), c(1, -1, -1), c(-1, -1, -1)],
    [c(1, -1, -1), c(1, 1, -1), c(1, 1, 1), c(1, -1, 1)],
    [c(-1, 1, -1), c(-1, -1, -1), c(-1, -1, 1), c(-1, 1, 1)],
    [c(-1, -1, -1), c(1, -1, -1), c(1, -1, 1), c(-1, -1, 1)],
    [c(1, 1, -1), c(-1, 1, -1), c(-1, 1, 1), c(1, 1, 1)],
  ];
  for (const f of faces) addQuad(mesh, f[0], f[1], f[2], f[3], material);
}

interface Station {
  position: Vec3;
  dir: Vec3;
  up: Vec3;
}

/** Sleeper stations of all routes; a station close to and parallel with an earlier route's is left out. */
export function sharedSleeperStations(paths: readonly Path3D[], v: ProfileValues): Station[] {
  const several = paths.length > 1;
  const out: Station[] = [];
  const limit = 2.2 * (v.sleeperWidth / 2);
  for (let r = 0; r < paths.length; r++) {
    const path = paths[r];
    const own: Station[] = [];
    for (const s of sleeperPositions(path.length, v.sleeperDistance, several)) {
      const pose = path.poseAt(s);
      const st = { position: pose.position, dir: pose.dir, up: pose.up };
      const taken = out.some(
        (o) =>
          Math.hypot(
            o.position.x - st.position.x,
            o.position.y - st.position.y,
            o.position.z - st.position.z,
          ) <= limit && Math.abs(vec3Dot(o.dir, st.dir)) > 0.98,
      );
      if (!taken) own.push(st);
    }
    out.push(...own);
  }
  return out;
}

function sweepOrSkip(
  section: Vec2[],
  path: Path3D,
  options: Parameters<typeof sweepProfile>[2],
  onTooTight?: () => void,
): TriMesh | null {
  try {
    return sweepProfile(new PolygonPath([section], true), path, options);
  } catch (err) {
    if (err instanceof SweepSelfIntersectionError) {
      onTooTight?.();
      return null;
    }
    throw err;
  }
}

/** The meshes of a body along the routes' centre lines: ballast, sleepers, rails, conductors. */
export function buildTrackBodyMeshes(
  paths: readonly Path3D[],
  v: ProfileValues,
  gauge: number,
  options: TrackBodyOptions = {},
): TriMesh[] {
  const s = trackStackHeight(v);
  const texScale = 0.001 * (options.scale ?? 87);
  const ok = paths.filter((p) => p.points.length >= 2 && p.length > 0);
  const tooTight = new Set<Path3D>();
  const mark = (p: Path3D) => () => {
    if (!tooTight.has(p)) options.onTooTight?.();
    tooTight.add(p);
  };
  const ballast: TriMesh[] = [];
  const bs = ballastSection(v);
  if (bs) {
    const lowered = bs.map((p) => makeVec2(p.x, p.y - s));
    for (const p of ok) {
      const m = sweepOrSkip(
        lowered,
        p,
        { material: v.ballastMaterial, uvScale: texScale },
        mark(p),
      );
      if (m) ballast.push(m);
    }
  }
  const usable = ok.filter((p) => !tooTight.has(p));
  const ballastTop = Math.max(0, v.ballastHeight) - s;
  const sleepers = new TriMesh();
  const stations =
    v.sleeperHeight > 0 || v.centerConductor === 'studs' ? sharedSleeperStations(usable, v) : [];
  if (v.sleeperHeight > 0) {
    const centreUp = ballastTop + 0.05 - 0.1 + v.sleeperHeight / 2;
    for (const st of stations) {
      const c = vec3Add(st.position, vec3Scale(st.up, centreUp));
      box(
        sleepers,
        c,
        st.dir,
        st.up,
        Math.max(0.5, v.sleeperWidth / 2),
        Math.max(0.5, v.sleeperLength / 2),
        v.sleeperHeight / 2,
        v.sleeperMaterial,
      );
    }
  }
  const railMat = options.railRusty ? rustMaterial() : v.railMaterial;
  const topMat = options.railTopRusty ? rustMaterial() : v.railTopMaterial;
  const footY = Math.max(0, v.ballastHeight) + Math.max(0, v.sleeperHeight) - s - 0.1;
  const rails: TriMesh[] = [];
  for (const p of usable) {
    for (const side of [1, -1]) {
      const head = Math.min(
        v.railHeadWidth,
        v.railWidth > 0 ? v.railWidth : Math.max(2, 0.15 * gauge),
      );
      const section = railSectionPolygon(v, gauge, side * (gauge / 2 + head / 2), footY, 0.1);
      const overrides: (PointOverride | null)[] = section.map((_, i) =>
        i === 7 ? { material: topMat } : null,
      );
      const m = sweepOrSkip(
        section,
        p,
        { material: railMat, pointOverrides: overrides, uvScale: texScale },
        mark(p),
      );
      if (m) rails.push(m);
    }
    const cond = conductorSection(v, footY + 0.1);
    if (cond) {
      const m = sweepOrSkip(cond, p, { material: railMat, uvScale: texScale }, mark(p));
      if (m) rails.push(m);
    }
  }
  const studs = new TriMesh();
  if (v.centerConductor === 'studs' && v.centerConductorWidth > 0) {
    const h = v.centerConductorHeight + 0.1;
    for (const st of stations) {
      const c = vec3Add(st.position, vec3Scale(st.up, footY + h / 2));
      box(
        studs,
        c,
        st.dir,
        st.up,
        v.centerConductorWidth / 2,
        v.centerConductorWidth / 2,
        h / 2,
        railMat,
      );
    }
  }
  return [
    ...ballast,
    ...(sleepers.isEmpty() ? [] : [sleepers]),
    ...rails,
    ...(studs.isEmpty() ? [] : [studs]),
  ];
}

export function transformedPaths(paths: readonly Path3D[], m: Matrix4 | null): Path3D[] {
  return m ? paths.map((p) => p.transform(m)) : paths.slice();
}
export { matrix4Multiply, makeVec3 };
