// ParamLoft: a body lofted through cross-section stations along its x axis,
// in seven starting shapes. Its profile is kept as path data in the unit
// section frame, generated from the "cross-section" family's values until
// the profile is edited directly; its stations are records of a "stations"
// array (none stored: the shape's own). The stations' editing rules used by
// the loft editor live here too.

import type { ConfigKeyDef } from '../foundation/config-keys';
import { degreeUnit, mmUnit, scalarUnit } from '../foundation/units';
import { ShapeParams, visibleShapeHandles } from '../foundation/shape-families';
import { Color } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { matrix4Scaling, type Matrix4 } from '../geometry/matrix';
import { parseSvgPathData, toSvgPathData } from '../geometry/svg-path-data';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { VectorPath } from '../geometry/vector-path';
import type { Element, MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import { MapParameter, type ParameterCode } from '../document/parameters';
import { HandleSet, ParametricElement, type HandleDefinition } from '../document/parametric';
import type { SymbolPath } from '../document/path-helpers';
import { createMaterial, libraryMaterial, type Material } from '../mesh/material';
import { TriMesh, appendMesh } from '../mesh/trimesh';
import {
  CROSS_SECTION_FAMILY_ID,
  CROSS_SECTION_PARAMS,
  crossSectionOutline,
  crossSectionShapeFamily,
  outlinePath,
  PROFILE_VALUE_NAMES,
  type LoftProfile,
  type LoftProfileValue,
} from './cross-section';
import { buildLoft, isTurned, mapProfilePoint, profileLoops, stationDirection, unmapProfilePoint } from './loft-builder';
import { editStation, insertStation, stationOrder, type LoftStation, type StationField } from './loft-stations';

export const LOFT_KINDS = ['box', 'rounded', 'arch', 'barrel', 'tapered-foot', 'tapered', 'dome'] as const;
export type LoftKind = (typeof LOFT_KINDS)[number];

export const STATION_FIELDS: readonly StationField[] = ['x', 'halfWidth', 'z0', 'z1', 'tilt', 'yaw', 'twist'];

/** A free profile of at most this many points gets a handle per point. */
export const MAX_POINT_HANDLES = 24;

interface KindEntry {
  label: string;
  profile: LoftProfile;
  /** Positions along the sweep with half width, floor and roof; mirrored about x = 0. */
  ends: [number, number, number, number];
  inside?: [number, number, number, number];
  smoothing: number;
  material: string;
}

const profile = (bottomWidth: number, lowShoulder: number, highShoulder: number, topWidth: number, bottomRound: number, topRound: number, segments: number): LoftProfile => ({
  bottomWidth,
  lowShoulder,
  highShoulder,
  topWidth,
  bottomRound,
  topRound,
  segments,
});

/** The starting shapes: profile, stations, smoothing angle and material. */
export const LOFT_SHAPES: Readonly<Record<LoftKind, KindEntry>> = {
  box: { label: 'box', profile: profile(1, 0, 1, 1, 0, 0, 8), ends: [4500, 1450, 1100, 3900], smoothing: 35, material: 'wood_weathered' },
  rounded: { label: 'rounded', profile: profile(1, 0, 0.82, 0.72, 0, 1, 8), ends: [12250, 1087.5, 1050, 3810], inside: [11350, 1450, 1050, 4050], smoothing: 30, material: 'steel_painted' },
  arch: { label: 'arch', profile: profile(1, 0, 0.55, 0, 0, 1, 8), ends: [6000, 1500, 3200, 4300], smoothing: 25, material: 'aluminium' },
  barrel: { label: 'barrel', profile: profile(0, 0.5, 0.5, 0, 1, 1, 12), ends: [5000, 975, 1500, 3892], inside: [4300, 1300, 1500, 4100], smoothing: 25, material: 'iron_rust_light' },
  'tapered-foot': { label: 'tapered foot', profile: profile(0.3, 0.55, 1, 1, 0, 0, 8), ends: [4750, 1500, 900, 3800], smoothing: 35, material: 'steel_painted' },
  tapered: { label: 'tapered', profile: profile(0.8, 0.35, 0.9, 0.85, 0, 0, 8), ends: [5500, 1500, 1000, 4000], smoothing: 30, material: 'steel_painted' },
  dome: { label: 'dome', profile: profile(1, 0, 0.35, 0, 0, 1, 12), ends: [600, 700, 0, 700], smoothing: 25, material: 'aluminium' },
};

export function isLoftKind(kind: unknown): kind is LoftKind {
  return typeof kind === 'string' && (LOFT_KINDS as readonly string[]).includes(kind);
}

const station = (x: number, halfWidth: number, z0: number, z1: number): LoftStation => ({ x, halfWidth, z0, z1, tilt: 0, yaw: 0, twist: 0 });

/** The stations a shape starts with, ordered along the sweep. */
export function defaultStations(kind: LoftKind): LoftStation[] {
  const e = LOFT_SHAPES[kind];
  const [x, hw, z0, z1] = e.ends;
  const out = [station(-x, hw, z0, z1)];
  if (e.inside) {
    const [xi, hwi, z0i, z1i] = e.inside;
    out.push(station(-xi, hwi, z0i, z1i), station(xi, hwi, z0i, z1i));
  }
  out.push(station(x, hw, z0, z1));
  return out;
}

/** The profile as stored: path data with five decimals. */
export function profileText(points: readonly Vec2[]): string {
  return toSvgPathData(outlinePath(points), true, 5);
}

export const PROFILE_SHAPE_PREFIX = 'profileShape.';
const valueKey = (name: LoftProfileValue) => PROFILE_SHAPE_PREFIX + name;

const length = (name: string, defaultValue: number, min?: number): ConfigKeyDef => ({ name, type: 'f', unit: mmUnit, defaultValue, ...(min !== undefined ? { min } : {}) });
const angle = (name: string, limit: number): ConfigKeyDef => ({ name, type: 'f', unit: degreeUnit, min: -limit, max: limit, defaultValue: 0 });

/** The fields of a station record. */
export const STATION_KEYS: readonly ConfigKeyDef[] = [
  length('x', 0),
  length('halfWidth', 1000, 1),
  { ...length('z0', 0), max: 'z1-1' },
  { ...length('z1', 1000), min: 'z0+1' },
  angle('tilt', 80),
  angle('yaw', 80),
  angle('twist', 720),
];

function declarationsOf(kind: LoftKind): readonly ConfigKeyDef[] {
  const e = LOFT_SHAPES[kind];
  const family: ConfigKeyDef[] = CROSS_SECTION_PARAMS.map((d) =>
    d.name === 'segments'
      ? { name: valueKey('segments'), type: 'i', min: 2, max: 32, step: 1, defaultValue: e.profile.segments, details: true }
      : { name: valueKey(d.name as LoftProfileValue), type: 'f', unit: scalarUnit, min: 0, max: 1, step: 0.05, defaultValue: e.profile[d.name as LoftProfileValue] },
  );
  return [
    { name: 'profile', type: 's', defaultValue: profileText(crossSectionOutline(e.profile)) },
    { name: 'profileShape', type: 's', defaultValue: CROSS_SECTION_FAMILY_ID },
    ...family,
    { name: 'smoothAngle', type: 'f', unit: degreeUnit, min: 0, max: 180, step: 5, defaultValue: e.smoothing, details: true },
    { name: 'mirrored', type: 'b', defaultValue: false },
    { name: 'stations', type: 'array', elementType: 'record', recordKeys: STATION_KEYS, defaultValue: [] },
    { name: 'material', type: 'material', defaultValue: libraryMaterial(e.material) ?? createMaterial(new Color(0.6, 0.6, 0.6, 1)), semantics: 'fillcolor' },
  ];
}

const DECLARATIONS: Readonly<Record<LoftKind, readonly ConfigKeyDef[]>> = Object.fromEntries(LOFT_KINDS.map((k) => [k, declarationsOf(k)])) as Record<LoftKind, readonly ConfigKeyDef[]>;

const finite = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

/** A station held to what the builder needs: a half width of at least 1 and a roof at least 1 above the floor. */
function usableStation(s: LoftStation): LoftStation {
  const z0 = finite(s.z0, 0);
  return { x: finite(s.x, 0), halfWidth: Math.max(1, finite(s.halfWidth, 1)), z0, z1: Math.max(z0 + 1, finite(s.z1, z0 + 1)), tilt: finite(s.tilt, 0), yaw: finite(s.yaw, 0), twist: finite(s.twist, 0) };
}

function stationRecord(s: LoftStation): MapParameter {
  const m = new MapParameter();
  for (const f of STATION_FIELDS) m.set(f, 'f', s[f]);
  return m;
}

export class ParamLoft extends ParametricElement {
  declare kind: LoftKind;
  /** The station the editor works on (an index into the stations), -1 when none. */
  selectedStation = -1;
  /** Shown see-through while its editor runs, so that the stations inside show. */
  private editing = false;
  private cached: { key: string; mesh: TriMesh } | null = null;
  /** Set while the profile text is written from the family's values. */
  private writingProfile = false;

  static override readonly fields: readonly Field<ParamLoft>[] = [
    { name: 'kind', replaces: 'kind', type: 'enum', values: LOFT_KINDS, default: 'box', fallback: 'box', when: 'always', onRead: (e) => e.markDirty() },
  ];

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'ParamLoft';
  }

  // ---- kinds and parameters
  override variants(): string[] {
    return [...LOFT_KINDS];
  }
  variantLabels(): { id: string; label: string }[] {
    return LOFT_KINDS.map((id) => ({ id, label: LOFT_SHAPES[id].label }));
  }
  /** Another starting shape (anything unknown is a box); its profile comes from the new shape. */
  override setVariant(kind: string): void {
    this.kind = isLoftKind(kind) ? kind : 'box';
    this.writingProfile = true;
    try {
      for (const name of [...this.parameters.values.keys()]) {
        if (name === 'profile' || name === 'profileShape' || name === 'profileValues' || name.startsWith(PROFILE_SHAPE_PREFIX)) this.parameters.delete(name);
      }
    } finally {
      this.writingProfile = false;
    }
    this.markDirty();
  }
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return DECLARATIONS[isLoftKind(this.kind) ? this.kind : 'box'];
  }
  /** The profile and its family's values are the loft editor's. */
  override isParameterShown(name: string): boolean {
    return name !== 'profile' && name !== 'profileShape' && !name.startsWith(PROFILE_SHAPE_PREFIX);
  }
  override defaultArrayRows(name: string): Record<string, { code: ParameterCode; value: unknown }>[] | null {
    if (name !== 'stations') return null;
    return defaultStations(this.shape()).map((s) => Object.fromEntries(STATION_FIELDS.map((f) => [f, { code: 'f' as ParameterCode, value: s[f] }])));
  }
  /** A family value changed: the profile follows; the profile written directly: the family lets go of it. */
  override parameterChanged(name: string): void {
    super.parameterChanged(name);
    if (this.writingProfile) return;
    if (name.startsWith(PROFILE_SHAPE_PREFIX)) this.writeFamilyProfile();
    else if (name === 'profile' && this.isFamilyProfile()) {
      this.writingProfile = true;
      try {
        this.parameters.setStringParameter('profileShape', '');
      } finally {
        this.writingProfile = false;
      }
    }
  }
  override isSolid(): boolean {
    return true;
  }

  shape(): LoftKind {
    return isLoftKind(this.kind) ? this.kind : 'box';
  }

  /** The profile follows the cross-section family's values. */
  isFamilyProfile(): boolean {
    const v = this.parameters.get('profileShape', 's');
    return v === null || v === CROSS_SECTION_FAMILY_ID;
  }

  /** The family's values: those stored, else the shape's. */
  familyValues(): LoftProfile {
    const own = LOFT_SHAPES[this.shape()].profile;
    const out = { ...own };
    for (const name of PROFILE_VALUE_NAMES) {
      const v = this.parameters.get(valueKey(name), name === 'segments' ? 'i' : 'f') ?? this.parameters.get(valueKey(name), 'f');
      if (typeof v === 'number' && Number.isFinite(v)) out[name] = v;
    }
    return out;
  }

  /** Sets one family value (held within its limits); the profile follows. */
  setFamilyValue(name: LoftProfileValue, value: number): void {
    const def = CROSS_SECTION_PARAMS.find((d) => d.name === name)!;
    const values = new ShapeParams(2, 1, { [name]: value });
    const v = values.get(def);
    this.writingProfile = true;
    try {
      this.parameters.setStringParameter('profileShape', CROSS_SECTION_FAMILY_ID);
      if (name === 'segments') this.parameters.set(valueKey(name), 'i', v);
      else this.parameters.setFloatParameter(valueKey(name), v);
    } finally {
      this.writingProfile = false;
    }
    this.writeFamilyProfile();
  }

  private writeFamilyProfile(): void {
    this.writingProfile = true;
    try {
      this.parameters.setStringParameter('profileShape', CROSS_SECTION_FAMILY_ID);
      this.parameters.setStringParameter('profile', profileText(crossSectionOutline(this.familyValues())));
    } finally {
      this.writingProfile = false;
    }
  }

  /** The profile path: the stored text, else the family's outline. */
  profilePath(): VectorPath {
    const text = this.parameters.get('profile', 's');
    if (typeof text === 'string' && text.trim() !== '') {
      try {
        return parseSvgPathData(text);
      } catch {
        // An unreadable profile falls back to the shape's own.
      }
    }
    return outlinePath(crossSectionOutline(this.familyValues()));
  }

  /** The profile's closed loops in the section's unit frame. */
  profileLoops(): Vec2[][] {
    return profileLoops(this.profilePath());
  }

  /** Writes a free profile (the family lets go of it). */
  setProfileLoops(loops: readonly (readonly Vec2[])[]): void {
    const path = new VectorPath();
    for (const l of loops) path.join(outlinePath(l));
    this.parameters.setStringParameter('profile', toSvgPathData(path, true, 5));
  }

  /** The stations as stored (the shape's own when none are), in stored order. */
  stations(): LoftStation[] {
    const records = this.parameters.arrayRecords('stations');
    if (records.length === 0) return defaultStations(this.shape());
    return records.map((r) => {
      const s = {} as LoftStation;
      for (const f of STATION_FIELDS) s[f] = r.getFloat(f, f === 'halfWidth' ? 1000 : 0);
      return s;
    });
  }

  hasStoredStations(): boolean {
    return this.parameters.arrayRecords('stations').length > 0;
  }

  smoothAngle(): number {
    return this.parameterView().getFloatValue('smoothAngle');
  }
  mirrored(): boolean {
    return this.parameterView().getBooleanValue('mirrored');
  }
  material(): Material {
    return this.parameterView().getMaterial<Material>('material') ?? createMaterial(new Color(0.6, 0.6, 0.6, 1));
  }

  // ---- editing state
  isEditing(): boolean {
    return this.editing;
  }
  setEditing(on: boolean): void {
    if (this.editing === on) return;
    this.editing = on;
    this.markDirty();
  }
  override extraCacheKey(): string {
    return this.editing ? '#see-through' : '';
  }

  // ---- geometry
  /** The mesh in prototype millimetres. */
  localMesh(): TriMesh {
    const key = this.kind + '|' + this.parameters.changeVersion + '|' + this.editing;
    if (this.cached?.key === key) return this.cached.mesh;
    const material = this.material();
    if (this.editing) {
      // See-through: the material's colour alone at a quarter of its opacity (a texture would hide the stations inside).
      material.color = new Color(material.color.r, material.color.g, material.color.b, material.color.a / 4);
      delete material.texture;
    }
    const stations = this.stations().map(usableStation);
    let mesh = buildLoft(this.profileLoops(), stations, material, this.smoothAngle());
    if (this.mirrored() && !mesh.isEmpty()) {
      const both = new TriMesh();
      appendMesh(both, mesh);
      mesh = appendMesh(both, mesh, matrix4Scaling(new Vec3(1, -1, 1)));
    }
    this.cached = { key, mesh };
    return mesh;
  }
  override buildMesh(transform: Matrix4 | null = null): TriMesh {
    return this.localMesh().transformed(this.buildTransform(transform ?? undefined));
  }
  override usedTextures(): string[] {
    const t = this.material().texture;
    return t ? [t] : [];
  }
  /** How far the body reaches below its origin, in plan millimetres (0 when it does not). */
  override baseOffset(): number {
    const b = this.localMesh().bounds();
    if (b.isEmpty) return 0;
    const size = Math.hypot(b.higher.x - b.lower.x, b.higher.y - b.lower.y, b.higher.z - b.lower.z);
    const tolerance = Math.max(1e-15, 1e-7 * size);
    return -b.lower.z > tolerance ? -b.lower.z / this.planScale() : 0;
  }

  /** The outline of the stations' boxes seen from above, filled with the material's colour. */
  override planSymbol(): SymbolPath[] {
    const stations = this.stations().map(usableStation).sort((a, b) => a.x - b.x);
    if (stations.length < 2) return [];
    const mirrored = this.mirrored();
    const corners = stations.map((s) => [[-1, 0], [1, 0], [1, 1], [-1, 1]].map(([u, v]) => mapProfilePoint(s, u!, v!)));
    const pick = (pts: Vec3[], high: boolean): Vec3 => {
      let best = pts[0]!;
      for (const p of pts) if (high ? p.y > best.y : p.y < best.y) best = p;
      if (!mirrored) return best;
      // The mirror image reaches as far to the other side.
      const far = Math.max(...pts.map((p) => Math.abs(p.y)));
      return new Vec3(best.x, high ? far : -far, best.z);
    };
    const outline = [...corners.map((c) => pick(c, true)), ...corners.map((c) => pick(c, false)).reverse()];
    const path = new VectorPath();
    path.moveTo(new Vec2(outline[0]!.x, outline[0]!.y));
    for (const p of outline.slice(1)) path.lineTo(new Vec2(p.x, p.y));
    path.close();
    return [{ path, style: new StrokeStyle({ strokeColor: new Color(0, 0, 0, 1), fillColor: this.material().color }) }];
  }

  override sectionOutlines(): Vec2[][] {
    return loftSectionOutlines(this);
  }

  // ---- handles
  override handles(): HandleSet {
    return new HandleSet(this, loftHandles(this));
  }

  /** The mirror image across its own x axis: turns about x and z reverse, a free profile is mirrored across. */
  override mirrorTransform(_view: unknown): Matrix4 | null {
    const mirroredStations = this.stations().map((s) => ({ ...s, yaw: -s.yaw, twist: -s.twist }));
    if (mirroredStations.some(isTurned)) storeLoftStations(this, mirroredStations);
    if (!this.isFamilyProfile()) this.setProfileLoops(this.profileLoops().map((l) => l.map((p) => new Vec2(-p.x, p.y)).reverse()));
    return matrix4Scaling(new Vec3(1, -1, 1));
  }

  override assignFrom(other: Element): void {
    super.assignFrom(other);
    this.cached = null;
  }
}

// ---------------------------------------------------------------- stations as the editor changes them

/** Stores the station list as the loft's "stations" records. */
export function storeLoftStations(loft: ParamLoft, stations: readonly LoftStation[]): void {
  loft.parameters.setArrayParameter('stations', stations.map(stationRecord));
}

/** Changes one station (the shape's stations are stored first when none are), each field held within its limits. */
export function editLoftStation(loft: ParamLoft, index: number, change: Partial<LoftStation>): void {
  const list = loft.stations();
  let s = list[index];
  if (!s) return;
  for (const f of STATION_FIELDS) {
    const v = change[f];
    if (v !== undefined) s = editStation(s, f, v);
  }
  list[index] = s;
  storeLoftStations(loft, list);
}

/** A copy of the station halfway to the next one along the sweep (500 beyond the last); the new index, or -1 without stations. */
export function insertLoftStation(loft: ParamLoft, index: number): number {
  const r = insertStation(loft.stations(), index);
  if (r.index < 0) return -1;
  storeLoftStations(loft, r.stations);
  return r.index;
}

/** Removes a station through the records' own removal. */
export function removeLoftStation(loft: ParamLoft, index: number): void {
  loft.parameterView().removeRecord('stations', index);
}

/** The profile's loops as point lists in the section's unit frame (x across from -1 to 1, y up from 0 to 1). */
export function loftSectionOutlines(loft: ParamLoft): Vec2[][] {
  return loft.profileLoops().map((l) => l.map((p) => p.clone()));
}

export interface SectionFrame {
  station: LoftStation;
  /** A point of the unit frame in the loft's own frame. */
  toLoft(p: { x: number; y: number }): Vec3;
  /** The loft's frame back to the unit frame (the offset across the plane dropped). */
  fromLoft(p: Vec3): Vec2;
  /** The station's plane. */
  point: Vec3;
  normal: Vec3;
}

/** The section frame of a station; with none given, of the station halfway along the longest gap between stations. */
export function loftSectionFrame(loft: ParamLoft, index: number = loft.selectedStation): SectionFrame | null {
  const list = loft.stations().map(usableStation);
  let s = list[index];
  if (!s) {
    const order = stationOrder(list);
    let best = -1;
    let gap = -1;
    for (let k = 1; k < order.length; k++) {
      const d = list[order[k]!]!.x - list[order[k - 1]!]!.x;
      if (d > gap) {
        gap = d;
        best = k;
      }
    }
    if (best < 0) {
      s = list[0];
    } else {
      const a = list[order[best - 1]!]!;
      const b = list[order[best]!]!;
      s = Object.fromEntries(STATION_FIELDS.map((f) => [f, (a[f] + b[f]) / 2])) as unknown as LoftStation;
    }
  }
  if (!s) return null;
  const st = s;
  return {
    station: st,
    toLoft: (p) => mapProfilePoint(st, p.x, p.y),
    fromLoft: (p) => unmapProfilePoint(st, p),
    point: mapProfilePoint(st, 0, 0.5),
    normal: stationDirection(st),
  };
}

// ---------------------------------------------------------------- handles

/** Per station its roof, floor and half width; in the section frame the family's handles or a free profile's points. */
export function loftHandles(loft: ParamLoft): HandleDefinition[] {
  const list: HandleDefinition[] = [];
  const current = (i: number) => usableStation(loft.stations()[i] ?? loft.stations()[0]!);
  /** The station's own direction: the floor-to-roof axis, and the across axis, in the loft's frame. */
  const axis = (s: LoftStation, u: number, v: number) => {
    const a = mapProfilePoint(s, 0, 0);
    const b = mapProfilePoint(s, u, v);
    const len = Math.hypot(b.x - a.x, b.y - a.y, b.z - a.z) || 1;
    return new Vec3((b.x - a.x) / len, (b.y - a.y) / len, (b.z - a.z) / len);
  };
  const moved = (from: Vec3, to: Vec3, along: Vec3) => (to.x - from.x) * along.x + (to.y - from.y) * along.y + (to.z - from.z) * along.z;
  loft.stations().forEach((_s, i) => {
    list.push(
      {
        axes: 4,
        position: () => mapProfilePoint(current(i), 0, 1),
        assign: (_v, p) => {
          const s = current(i);
          const at = mapProfilePoint(s, 0, 1);
          editLoftStation(loft, i, { x: s.x + (p.x - at.x), z1: s.z1 + moved(at, p, axis(s, 0, 1)) });
        },
        extra: { station: i, part: 'roof' },
      },
      {
        axes: 1,
        position: () => mapProfilePoint(current(i), 0, 0),
        assign: (_v, p) => {
          const s = current(i);
          editLoftStation(loft, i, { z0: s.z0 + moved(mapProfilePoint(s, 0, 0), p, axis(s, 0, 1)) });
        },
        extra: { station: i, part: 'floor' },
      },
      {
        axes: 3,
        position: () => mapProfilePoint(current(i), 1, 0.5),
        assign: (_v, p) => {
          const s = current(i);
          const at = mapProfilePoint(s, 1, 0.5);
          editLoftStation(loft, i, { halfWidth: s.halfWidth + moved(at, p, axis(s, 1, 0)) });
        },
        extra: { station: i, part: 'half-width' },
      },
    );
  });
  const frame = () => loftSectionFrame(loft);
  if (loft.isFamilyProfile()) {
    const values = () => {
      const p = loft.familyValues();
      return new ShapeParams(2, 1, Object.entries(p));
    };
    visibleShapeHandles(crossSectionShapeFamily, values()).forEach((h, k) => {
      list.push({
        axes: 5,
        position: () => frame()?.toLoft(h.position(values())) ?? new Vec3(),
        assign: (_v, p) => {
          const f = frame();
          if (!f) return;
          const vals = values();
          h.assign(vals, f.fromLoft(p));
          for (const name of PROFILE_VALUE_NAMES) {
            const next = vals.get(CROSS_SECTION_PARAMS.find((d) => d.name === name)!);
            if (next !== loft.familyValues()[name]) loft.setFamilyValue(name, next);
          }
        },
        extra: { profile: k },
      });
    });
  } else {
    const loops = loft.profileLoops();
    const count = loops.reduce((n, l) => n + l.length, 0);
    if (count <= MAX_POINT_HANDLES)
      loops.forEach((l, li) =>
        l.forEach((_p, pi) =>
          list.push({
            axes: 5,
            position: () => frame()?.toLoft(loft.profileLoops()[li]?.[pi] ?? new Vec2()) ?? new Vec3(),
            assign: (_v, p) => {
              const f = frame();
              const now = loft.profileLoops();
              if (!f || !now[li]?.[pi]) return;
              now[li]![pi] = f.fromLoft(p);
              loft.setProfileLoops(now);
            },
            extra: { profile: li + ':' + pi },
          }),
        ),
      );
  }
  return list;
}
