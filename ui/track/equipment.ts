// Track-side equipment: signals, level-crossing barriers, catenary and
// tramway poles with their wires, and track annotations. Anchored elements
// name a placed piece and a track position through the link "track_anchor";
// the catenary network joins poles along and across connected routes.

import { Color } from '../geometry/color';
import type { Path3D } from '../geometry/path3d';
import { Pose, Pose as PoseClass } from '../geometry/pose';
import { pieceStackHeight } from './body';
import {
  Vec3,
  makeVec3,
  vec3Cross,
  vec3Normalize,
  vec3Scale,
  vec3Sub,
  type Vec3Like,
} from '../geometry/vec3';
import { matrix4Multiply, matrix4TransformPoint } from '../geometry/matrix';
import { poseFromMatrix, poseMatrix } from '../geometry/pose';
import type { ConfigKeyDef } from '../foundation/config-keys';
import { Element, PlacedElement, worldTransform, type MadeFor } from '../document/element';
import { evaluateCondition } from '../document/links';
import { HandleSet, ParametricElement, type HandleDefinition } from '../document/parametric';
import type { Model } from '../document/model';
import type { ContextMenuEntry, ContextMenuRegistrar } from '../document/plan-elements';
import { currentTranslationService, lookupTranslation } from '../foundation/i18n';
import { RefExt, crossConnection, trackPositionId } from './placed';
import {
  barrierMeshes,
  barrierSymbol,
  poleMeshes,
  poleSymbol,
  signalMeshes,
  signalSymbol,
} from './equipment-geometry';
import { appendMesh, TriMesh } from '../mesh/trimesh';
import type { Matrix4 } from '../geometry/matrix';
import type { SymbolPath } from '../document/path-helpers';
import type { RailRoute } from './rail';

type Lookup = (id: string) => Element | null;

// ---------------------------------------------------------------- anchors

export const TRACK_ANCHOR = 'track_anchor';

export interface TrackAnchor {
  track: RefExt;
  a: string;
  b: string;
  s: number;
}

/** The track position an element is anchored at, or null. */
export function trackAnchorOf(e: PlacedElement, lookup: Lookup): TrackAnchor | null {
  const other = e.links.get(TRACK_ANCHOR)?.other;
  if (!other) return null;
  const track = lookup(other.eid);
  if (!(track instanceof RefExt)) return null;
  const parts = other.lid.split(',');
  if (parts.length !== 3) return null;
  const s = Number(parts[2]);
  if (!Number.isFinite(s) || parts[2].trim() === '') return null;
  return { track, a: parts[0], b: parts[1], s };
}

/** The anchor's route and the distance along the route's own direction. */
export function anchorOnRoute(
  anchor: TrackAnchor,
): { route: RailRoute; distance: number; forward: boolean } | null {
  const route = anchor.track.routeBetween(anchor.a, anchor.b);
  if (!route) return null;
  const forward = route.from === anchor.a;
  return { route, distance: forward ? anchor.s : route.path.length - anchor.s, forward };
}

/** The same point seen from the other end of the route. */
export function flipTrackAnchor(anchor: TrackAnchor): TrackAnchor {
  const route = anchor.track.routeBetween(anchor.a, anchor.b);
  const length = route ? route.path.length : 0;
  return { track: anchor.track, a: anchor.b, b: anchor.a, s: Math.round(length - anchor.s) };
}

export function anchorLinkId(anchor: Pick<TrackAnchor, 'a' | 'b' | 's'>): string {
  return trackPositionId(anchor.a, anchor.b, anchor.s);
}

/** Converts an anchor stored as a bare connector id to position 0 of the first route at that connector; false when none. */
export function convertLegacyAnchor(e: PlacedElement, lookup: Lookup): boolean {
  const other = e.links.get(TRACK_ANCHOR)?.other;
  if (!other || other.lid.includes(',')) return false;
  const track = lookup(other.eid);
  const route =
    track instanceof RefExt
      ? track.routes().find((r) => r.from === other.lid || r.to === other.lid)
      : undefined;
  if (!route) {
    e.setLink(TRACK_ANCHOR, null);
    return false;
  }
  const b = route.from === other.lid ? route.to : route.from;
  e.setLink(TRACK_ANCHOR, { eid: other.eid, lid: trackPositionId(other.lid, b, 0) });
  return true;
}

/** +1 when the point lies left of the pose's direction, −1 right, 0 within 1e-6. */
export function trackSideOf(at: Pose, point: Vec3Like): number {
  const z = vec3Cross(at.dir, vec3Sub(point, at.position)).z;
  return Math.abs(z) <= 1e-6 ? 0 : Math.sign(z);
}

/** The anchor's pose in the world. */
export function anchorPose(anchor: TrackAnchor): Pose | null {
  const ref = anchor.track.routeRefBetween(anchor.a, anchor.b);
  if (!ref) return null;
  const local = ref.path.poseAt(Math.min(ref.path.length, Math.max(0, anchor.s)), ref.reversed);
  return local.transform(ref.frame());
}

// ---------------------------------------------------------------- parameters

interface ParamSpec {
  name: string;
  type: ConfigKeyDef['type'];
  min?: number;
  max?: number;
  defaultValue: unknown;
}
const f = (name: string, min: number, max: number, defaultValue: number): ParamSpec => ({
  name,
  type: 'f',
  min,
  max,
  defaultValue,
});
const declarations = (list: readonly ParamSpec[]): ConfigKeyDef[] =>
  list.map((p) => ({
    name: p.name,
    type: p.type,
    min: p.min,
    max: p.max,
    defaultValue: p.defaultValue,
  }));
const LIGHT_GREY = new Color(0.8, 0.8, 0.8, 1);
const GREY = new Color(0.5, 0.5, 0.5, 1);

export abstract class TrackSideElement extends ParametricElement {
  abstract specs(): readonly ParamSpec[];
  private declCache: ConfigKeyDef[] | null = null;
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return (this.declCache ??= declarations(this.specs()));
  }
  spec(name: string): ParamSpec | undefined {
    return this.specs().find((s) => s.name === name);
  }
  num(name: string): number {
    const s = this.spec(name);
    const d = typeof s?.defaultValue === 'number' ? s.defaultValue : 0;
    // A number may be stored as an integer (counts, sides) or as a float.
    const stored = this.parameters.get(name, 'f') ?? this.parameters.get(name, 'i');
    const v = typeof stored === 'number' ? stored : d;
    return s && s.min !== undefined && s.max !== undefined
      ? Math.min(s.max, Math.max(s.min, v))
      : v;
  }
  bool(name: string): boolean {
    const s = this.spec(name);
    return this.parameters.has(name) ? this.parameters.getBool(name) : s?.defaultValue === true;
  }
  str(name: string): string {
    const s = this.spec(name);
    return this.parameters.has(name)
      ? this.parameters.getString(name)
      : String(s?.defaultValue ?? '');
  }
  /** Lengths are prototype millimetres; the plan draws them divided by its scale. */
  planLength(name: string): number {
    return this.num(name) / (this.context?.planScale ?? 1);
  }
  /** The world transform of the anchor's track when the element was last placed from it. */
  anchorTrackWorld: Matrix4 | null = null;
  /** Places the element again from its track anchor; false when the anchor names no route. */
  placeFromAnchor(_lookup: Lookup): boolean {
    return false;
  }
  /**
   * When its track moved, the element is placed again from its anchor; when
   * that fails it moves as far as the track did since it was last placed.
   */
  override followLinkedElements(movedIds: ReadonlySet<string>): boolean {
    const target = this.links.get(TRACK_ANCHOR)?.other?.eid;
    if (!target || !movedIds.has(target)) return false;
    const lookup = (id: string): Element | null => this.context?.findElement(id) ?? null;
    if (this.placeFromAnchor(lookup)) return true;
    const track = lookup(target);
    if (!(track instanceof PlacedElement) || !this.anchorTrackWorld) return false;
    const now = worldTransform(track, true);
    const delta = matrix4Multiply(now, this.anchorTrackWorld.inverse());
    this.setPose(poseFromMatrix(matrix4Multiply(delta, poseMatrix(this.pose))));
    this.anchorTrackWorld = now;
    return true;
  }
}

function meshesIn(list: readonly TriMesh[], transform: Matrix4): TriMesh {
  const out = new TriMesh();
  for (const m of list) appendMesh(out, m, transform);
  return out;
}

// ---------------------------------------------------------------- signals

export const SIGNAL_PARAMETERS: readonly ParamSpec[] = [
  { name: 'clearWhen', type: 's', defaultValue: '' },
  f('height', 500, 20000, 4000),
  f('sideOffset', -20000, 20000, 3500),
  f('verticalOffset', -20000, 20000, 0),
  { name: 'showMast', type: 'b', defaultValue: true },
  { name: 'mastMaterial', type: 'color', defaultValue: LIGHT_GREY },
];

export class ParamSignal extends TrackSideElement {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'ParamSignal';
    this.kind = 'signal';
  }
  specs(): readonly ParamSpec[] {
    return SIGNAL_PARAMETERS;
  }
  /** "clear" when the condition holds (an empty one does), else "stop". */
  signalState(table?: { get(name: string): boolean }): 'clear' | 'stop' {
    return evaluateCondition(this.str('clearWhen'), table) ? 'clear' : 'stop';
  }
  override animationStateKey(): string | null {
    return this.signalState();
  }
  mirrorSide(): void {
    this.parameters.setFloatParameter('sideOffset', -this.num('sideOffset'));
  }
  /** Stands at its anchor point, its +Y axis along the direction it governs. */
  override placeFromAnchor(lookup: Lookup): boolean {
    return placeSignalFromAnchor(this, lookup);
  }
  /** Wins a pick against elements hit at nearly the same depth. */
  override isPreferredPick(): boolean {
    return true;
  }
  override planSymbol(): SymbolPath[] {
    return signalSymbol(this);
  }
  override sceneObjectMesh(transform: Matrix4): TriMesh {
    return meshesIn(signalMeshes(this), transform);
  }
}

// ---------------------------------------------------------------- barriers

export const BARRIER_PARAMETERS: readonly ParamSpec[] = [
  { name: 'openWhen', type: 's', defaultValue: '' },
  f('height', 300, 5000, 1200),
  f('boomLength', 500, 20000, 5000),
  f('boomHeight', 10, 1000, 150),
  f('boomThickness', 5, 500, 30),
  f('swingSeconds', 0.2, 30, 4),
  { name: 'postMaterial', type: 'color', defaultValue: LIGHT_GREY },
];

export class ParamBarrier extends TrackSideElement {
  /** 0 up (open) to 1 down. */
  boomPosition = 0;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'ParamBarrier';
    this.kind = 'barrier';
  }
  /** Wins a pick against elements hit at nearly the same depth. */
  override isPreferredPick(): boolean {
    return true;
  }
  specs(): readonly ParamSpec[] {
    return BARRIER_PARAMETERS;
  }
  targetPosition(table?: { get(name: string): boolean }): number {
    return evaluateCondition(this.str('openWhen'), table) ? 0 : 1;
  }
  /** Moves the boom towards its target by elapsed time; true when it moved. */
  stepBoom(dtMs: number, table?: { get(name: string): boolean }): boolean {
    const target = this.targetPosition(table);
    if (this.boomPosition === target || !(dtMs > 0)) return false;
    // The stored value may lie below the parameter's lower limit; the swing is never faster than 0.2 s.
    const seconds = Math.max(
      0.2,
      this.parameters.has('swingSeconds') ? this.parameters.getFloat('swingSeconds', 4) : 4,
    );
    const step = dtMs / 1000 / seconds;
    const d = target - this.boomPosition;
    this.boomPosition = Math.abs(d) <= step ? target : this.boomPosition + Math.sign(d) * step;
    return true;
  }
  override step(dtMs: number): boolean {
    return this.stepBoom(dtMs);
  }
  override planSymbol(): SymbolPath[] {
    return barrierSymbol(this);
  }
  override sceneObjectMesh(transform: Matrix4): TriMesh {
    return meshesIn(barrierMeshes(this), transform);
  }
  barrierState(): string {
    return this.boomPosition > 0.5 ? 'down' : 'up';
  }
  override animationStateKey(): string | null {
    return this.boomPosition.toFixed(4);
  }
}

// ---------------------------------------------------------------- poles

export const POLE_KINDS = [
  'simple_pole',
  'h_beam_pole',
  'lattice_pole',
  'cantilever_pole',
  'hanger_post',
] as const;
export type PoleKind = (typeof POLE_KINDS)[number];
export type WireSystem = 'none' | 'tramway' | 'catenary';

const KIND_PARAMETERS: Record<
  PoleKind,
  { own: ParamSpec[]; socketWidth: number; anchorDistance: number }
> = {
  simple_pole: { own: [f('poleWidth', 50, 2000, 200)], socketWidth: 400, anchorDistance: 2000 },
  h_beam_pole: {
    own: [
      f('poleWidth', 100, 2000, 300),
      f('flangeWidth', 50, 1000, 300),
      f('flangeThickness', 10, 200, 30),
      f('webThickness', 10, 200, 20),
    ],
    socketWidth: 400,
    anchorDistance: 2000,
  },
  lattice_pole: {
    own: [
      f('poleWidth', 200, 2000, 500),
      f('memberWidth', 20, 200, 50),
      { name: 'diagonalCount', type: 'i', min: 2, max: 20, defaultValue: 6 },
    ],
    socketWidth: 600,
    anchorDistance: 2000,
  },
  cantilever_pole: { own: [f('poleWidth', 80, 1000, 200)], socketWidth: 400, anchorDistance: 2000 },
  hanger_post: { own: [f('poleWidth', 20, 300, 60)], socketWidth: 400, anchorDistance: 0 },
};

export function poleParameters(kind: PoleKind): ParamSpec[] {
  const k = KIND_PARAMETERS[kind];
  return [
    f('height', 1000, 30000, 9000),
    ...k.own,
    f('socketHeight', 0, 5000, 500),
    f('socketWidth', 50, 3000, k.socketWidth),
    f('boomLength', 0, 20000, 3000),
    f('boomWidth', 50, 1000, 150),
    { name: 'isDouble', type: 'b', defaultValue: false },
    { name: 'poleMaterial', type: 'color', defaultValue: GREY },
    { name: 'socketMaterial', type: 'color', defaultValue: LIGHT_GREY },
    { name: 'boomMaterial', type: 'color', defaultValue: GREY },
    f('anchorDistance', 0, 50000, k.anchorDistance),
    f('verticalOffset', -20000, 20000, 0),
    { name: 'wireSystem', type: 'enum', defaultValue: 'catenary' },
    f('wireHeight', 3500, 9000, 5500),
    f('systemHeight', 200, 3000, 1400),
    f('stagger', 0, 600, 300),
    { name: 'anchorSide', type: 'i', min: -1, max: 1, defaultValue: 0 },
  ];
}

export class PropPole extends TrackSideElement {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'PropPole';
    this.kind = 'simple_pole';
  }
  poleKind(): PoleKind {
    return (POLE_KINDS as readonly string[]).includes(this.kind ?? '')
      ? (this.kind as PoleKind)
      : 'simple_pole';
  }
  override variants(): string[] {
    return [...POLE_KINDS];
  }
  private specCache = new Map<PoleKind, ParamSpec[]>();
  specs(): readonly ParamSpec[] {
    const k = this.poleKind();
    let s = this.specCache.get(k);
    if (!s) this.specCache.set(k, (s = poleParameters(k)));
    return s;
  }
  wireSystem(): WireSystem {
    const w = this.str('wireSystem');
    return w === 'none' || w === 'tramway' ? w : 'catenary';
  }
  override isParameterShown(name: string): boolean {
    const k = this.poleKind();
    const cantOrHanger = k === 'cantilever_pole' || k === 'hanger_post';
    const wires = this.wireSystem() !== 'none';
    switch (name) {
      case 'anchorSide':
        return false;
      case 'boomLength':
      case 'boomWidth':
      case 'isDouble':
        return !cantOrHanger;
      case 'socketHeight':
      case 'socketWidth':
      case 'socketMaterial':
      case 'poleMaterial':
      case 'verticalOffset':
        return k !== 'hanger_post';
      case 'wireHeight':
        return k === 'cantilever_pole' || wires;
      case 'systemHeight':
        return k === 'cantilever_pole' || this.wireSystem() === 'catenary';
      case 'stagger':
        return wires;
    }
    return true;
  }
  /** Snap points in the pole's frame (plan millimetres). */
  poleSnapPoints(): { kind: string; position: Vec3; priority: number }[] {
    const k = this.poleKind();
    const L = (n: string): number => this.planLength(n);
    const v = L('verticalOffset');
    const out: { kind: string; position: Vec3; priority: number }[] = [];
    if (k !== 'hanger_post')
      out.push({ kind: 'pole_base', position: makeVec3(0, 0, v), priority: 0 });
    out.push({ kind: 'socket_top', position: makeVec3(0, 0, v + L('socketHeight')), priority: 0 });
    out.push({ kind: 'pole_top', position: makeVec3(0, 0, L('height')), priority: 0 });
    out.push({
      kind: 'contact_wire',
      position: makeVec3(L('anchorDistance'), 0, L('wireHeight')),
      priority: 5,
    });
    if (k !== 'cantilever_pole' && k !== 'hanger_post') {
      const top = L('height');
      const boom = L('boomLength');
      out.push(
        { kind: 'boom_start', position: makeVec3(0, 0, top), priority: 0 },
        { kind: 'boom_end', position: makeVec3(boom, 0, top), priority: 0 },
        { kind: 'boom_mid', position: makeVec3(boom / 2, 0, top), priority: 0 },
      );
      for (let i = 0; i <= 5; i++)
        out.push({
          kind: 'boom_anchor_' + i,
          position: makeVec3((boom * i) / 5, 0, top - L('boomWidth') / 2),
          priority: 5,
        });
      if (this.bool('isDouble')) {
        out.push(
          { kind: 'pole2_base', position: makeVec3(boom, 0, v), priority: 0 },
          {
            kind: 'pole2_socket_top',
            position: makeVec3(boom, 0, v + L('socketHeight')),
            priority: 0,
          },
          { kind: 'pole2_top', position: makeVec3(boom, 0, top), priority: 0 },
        );
      }
    }
    return out;
  }
  mirrorSide(): void {
    this.parameters.setFloatParameter('anchorSide', -this.num('anchorSide'));
  }
  /** Dragging the top sets the height; except on cantilevers and hanger posts, the boom end sets its length. */
  override handles(): HandleSet {
    const k = this.poleKind();
    const range = (name: string, v: number): number => {
      const sp = this.spec(name)!;
      return Math.min(sp.max!, Math.max(sp.min!, v));
    };
    const list: HandleDefinition[] = [
      {
        axes: 1,
        size: true,
        position: () => makeVec3(0, 0, this.num('height')),
        assign: (_view, local) =>
          this.parameters.setFloatParameter('height', range('height', local.z)),
      },
    ];
    if (k !== 'cantilever_pole' && k !== 'hanger_post')
      list.push({
        axes: 2,
        size: true,
        position: () => makeVec3(this.num('boomLength'), 0, this.num('height')),
        assign: (_view, local) =>
          this.parameters.setFloatParameter('boomLength', range('boomLength', local.x)),
      });
    return new HandleSet(this, list);
  }
  /** Placed again from its anchor, on its side. */
  override placeFromAnchor(lookup: Lookup): boolean {
    return placePoleFromAnchor(this, lookup);
  }
  override planSymbol(): SymbolPath[] {
    return poleSymbol(this);
  }
  override sceneObjectMesh(transform: Matrix4): TriMesh {
    return meshesIn(poleMeshes(this), transform);
  }
}

// ---------------------------------------------------------------- annotations

export interface AnnotationKind {
  id: string;
  label: string;
  colour: [number, number, number];
  placement: 'id' | 'placement';
  defaultRegionId: string | null;
  parameters: ParamSpec[];
  /** Parameters negated by mirroring. */
  mirrored: string[];
  generates: string | null;
  icon: string;
  develOnly?: boolean;
}

const annotationKinds = new Map<string, AnnotationKind>();
export function registerAnnotationKind(kind: AnnotationKind): void {
  annotationKinds.set(kind.id, kind);
}
export function annotationKind(id: string): AnnotationKind | null {
  return annotationKinds.get(id) ?? null;
}
export function annotationKinds_(): AnnotationKind[] {
  return [...annotationKinds.values()];
}

const region = (id: string | null): ParamSpec => ({
  name: 'regionId',
  type: 's',
  defaultValue: id ?? '',
});
const productLayer: ParamSpec = { name: 'productLayer', type: 's', defaultValue: '' };
for (const k of [
  {
    id: 'highlight2d',
    label: 'Highlight',
    colour: [0.1, 0.7, 1],
    placement: 'id',
    defaultRegionId: null,
    parameters: [
      region(null),
      productLayer,
      f('regionWidth', 0, 10000, 30),
      { name: 'lineStyle2d', type: 'linestyle', defaultValue: null },
    ],
    mirrored: [],
    generates: null,
    icon: 'M8 38h84v24H8Z',
  },
  {
    id: 'tunnel',
    label: 'Tunnel',
    colour: [0.55, 0.4, 0.25],
    placement: 'placement',
    defaultRegionId: null,
    parameters: [region(null), productLayer],
    mirrored: ['offsetX'],
    generates: 'ParamTunnel',
    icon: 'M10 90V50a40 40 0 0 1 80 0v40H70V50a20 20 0 0 0-40 0v40Z',
  },
  {
    id: 'vcut',
    label: 'Cut & fill',
    colour: [0.4, 0.65, 0.3],
    placement: 'placement',
    defaultRegionId: null,
    parameters: [region(null), productLayer],
    mirrored: [],
    generates: 'ParamVCut',
    icon: 'M5 30h25l20 40 20-40h25v10H76L50 90 24 40H5Z',
  },
  {
    id: 'board',
    label: 'Board',
    colour: [0.72, 0.55, 0.32],
    placement: 'placement',
    defaultRegionId: null,
    parameters: [region(null), productLayer],
    mirrored: [],
    generates: 'ParamBoard',
    icon: 'M5 40h90v20H5Z',
    develOnly: true,
  },
  {
    id: 'viaduct',
    label: 'Viaduct',
    colour: [0.62, 0.58, 0.5],
    placement: 'placement',
    defaultRegionId: null,
    parameters: [region(null), productLayer],
    mirrored: ['lateralOffset'],
    generates: 'ParamViaduct',
    icon: 'M5 30h90v15H85v45H70V60a20 20 0 0 0-40 0v30H15V45H5Z',
  },
  {
    id: 'block',
    label: 'Block',
    colour: [0.85, 0.25, 0.2],
    placement: 'id',
    defaultRegionId: 'block',
    parameters: [
      region('block'),
      productLayer,
      f('regionWidth', 0, 10000, 40),
      { name: 'lineStyle2d', type: 'linestyle', defaultValue: null },
    ],
    mirrored: [],
    generates: null,
    icon: 'M10 30h80v40H10Z',
  },
  {
    id: 'speedLimit',
    label: 'Speed limit',
    colour: [0.95, 0.75, 0.15],
    placement: 'id',
    defaultRegionId: 'speed',
    parameters: [
      region('speed'),
      f('speedKmh', 1, 400, 40),
      { name: 'mandatedSpeed', type: 'b', defaultValue: false },
      productLayer,
      f('regionWidth', 0, 10000, 40),
      { name: 'lineStyle2d', type: 'linestyle', defaultValue: null },
    ],
    mirrored: [],
    generates: null,
    icon: 'M50 5a45 45 0 1 1 0 90a45 45 0 1 1 0-90Z',
  },
] as AnnotationKind[])
  registerAnnotationKind(k);

export class TrackAnnotation extends TrackSideElement {
  facing = 1;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'TrackAnnotation';
    this.kind = 'highlight2d';
  }
  annotation(): AnnotationKind {
    return annotationKind(this.kind ?? '') ?? annotationKind('highlight2d')!;
  }
  specs(): readonly ParamSpec[] {
    return this.annotation().parameters;
  }
  override variants(): string[] {
    return [...annotationKinds.keys()];
  }
  /** Lies on its anchor point, facing along the anchor's direction. */
  override placeFromAnchor(lookup: Lookup): boolean {
    return placeAnnotationFromAnchor(this, lookup);
  }
  /** Wins a pick against elements hit at nearly the same depth. */
  override isPreferredPick(): boolean {
    return true;
  }
  /** Drawn in the overlay above the plan in the 2D view. */
  override drawsOnTopIn2d(): boolean {
    return true;
  }
}

// ---------------------------------------------------------------- catenary

export const WIRE_COLOUR = new Color(0.22, 0.16, 0.12, 1);

/** element|smaller connector id~larger connector id */
export function routeKey(elementId: string, a: string, b: string): string {
  return elementId + '|' + (a < b ? a + '~' + b : b + '~' + a);
}

interface RoutePoles {
  key: string;
  track: RefExt;
  low: string;
  high: string;
  length: number;
  poles: { pole: PropPole; station: number }[];
}

export class CatenaryNetwork {
  readonly span: number;
  readonly routes = new Map<string, RoutePoles>();
  readonly joins: [PropPole, PropPole][] = [];
  readonly colour = new Map<PropPole, number>();

  constructor(
    poles: readonly PropPole[],
    private lookup: Lookup,
    planScale: number,
  ) {
    this.span = 80000 / (planScale > 0 ? planScale : 1);
    for (const p of poles) {
      if (p.wireSystem() === 'none') continue;
      const anchor = trackAnchorOf(p, lookup);
      if (!anchor) continue;
      const route = anchor.track.routeBetween(anchor.a, anchor.b);
      if (!route) continue;
      const low = route.from < route.to ? route.from : route.to;
      const high = low === route.from ? route.to : route.from;
      const key = routeKey(anchor.track.id, route.from, route.to);
      let r = this.routes.get(key);
      if (!r)
        this.routes.set(
          key,
          (r = { key, track: anchor.track, low, high, length: route.path.length, poles: [] }),
        );
      const fromLow = anchor.a === low ? anchor.s : route.path.length - anchor.s;
      r.poles.push({ pole: p, station: fromLow });
    }
    for (const r of this.routes.values()) r.poles.sort((x, y) => x.station - y.station);
    this.join();
    this.colourPoles();
  }

  private seen = new Set<string>();
  private addJoin(a: PropPole, b: PropPole): void {
    if (a === b) return;
    const key = [a.id, b.id].sort().join('\u0000');
    if (this.seen.has(key)) return;
    this.seen.add(key);
    this.joins.push([a, b]);
  }

  private join(): void {
    const c = this.span;
    for (const r of this.routes.values()) {
      for (let i = 1; i < r.poles.length; i++)
        if (r.poles[i].station - r.poles[i - 1].station <= c)
          this.addJoin(r.poles[i - 1].pole, r.poles[i].pole);
    }
    for (const r of this.routes.values()) {
      if (r.poles.length === 0) continue;
      const first = r.poles[0];
      const last = r.poles[r.poles.length - 1];
      this.reachAcross(first.pole, r.track, r.low, c - first.station, new Set([r.key]));
      this.reachAcross(last.pole, r.track, r.high, c - (r.length - last.station), new Set([r.key]));
    }
  }

  /** Follows the connection at a route end looking for the nearest pole within reach. */
  private reachAcross(
    pole: PropPole,
    track: RefExt,
    connector: string,
    reach: number,
    visited: Set<string>,
  ): void {
    if (reach < 0) return;
    const across = crossConnection(this.lookup, track.id, connector);
    if (!across) return;
    for (const route of across.element.routes()) {
      if (route.from !== across.connector && route.to !== across.connector) continue;
      const key = routeKey(across.element.id, route.from, route.to);
      if (visited.has(key)) continue;
      visited.add(key);
      const rp = this.routes.get(key);
      const fromEnd = (station: number): number =>
        across.connector === (rp?.low ?? (route.from < route.to ? route.from : route.to))
          ? station
          : route.path.length - station;
      if (rp && rp.poles.length) {
        let best = rp.poles[0];
        for (const p of rp.poles) if (fromEnd(p.station) < fromEnd(best.station)) best = p;
        if (fromEnd(best.station) <= reach) this.addJoin(pole, best.pole);
      } else if (route.path.length < reach) {
        const other = route.from === across.connector ? route.to : route.from;
        this.reachAcross(pole, across.element, other, reach - route.path.length, visited);
      }
    }
  }

  private colourPoles(): void {
    const adj = new Map<PropPole, PropPole[]>();
    for (const [a, b] of this.joins) {
      (adj.get(a) ?? adj.set(a, []).get(a)!).push(b);
      (adj.get(b) ?? adj.set(b, []).get(b)!).push(a);
    }
    for (const r of this.routes.values()) {
      for (const { pole } of r.poles) {
        if (this.colour.has(pole)) continue;
        this.colour.set(pole, 0);
        const queue = [pole];
        while (queue.length) {
          const p = queue.shift()!;
          for (const q of adj.get(p) ?? []) {
            if (this.colour.has(q)) continue;
            this.colour.set(q, 1 - this.colour.get(p)!);
            queue.push(q);
          }
        }
      }
    }
  }

  /** The signed stagger of a pole: + for colour 0, − for colour 1. */
  staggerOf(pole: PropPole): number {
    const s = pole.num('stagger');
    return (this.colour.get(pole) ?? 0) === 0 ? s : -s;
  }
  joinsOf(pole: PropPole): PropPole[] {
    return this.joins
      .filter(([a, b]) => a === pole || b === pole)
      .map(([a, b]) => (a === pole ? b : a));
  }

  /** The wire point of a pole in world coordinates: contact wire at extra 0, messenger at the system height. */
  wireAttachmentPoint(pole: PropPole, extraHeight: number): Vec3 {
    const scale = pole.context?.planScale ?? 1;
    const local = makeVec3(
      (pole.num('anchorDistance') + this.staggerOf(pole)) / scale,
      0,
      (pole.num('wireHeight') + extraHeight) / scale,
    );
    return matrix4TransformPoint(worldTransform(pole, true), local);
  }

  /** The wires a pole draws for its joins: contact wire, and for catenary the sagging messenger with droppers. */
  poleWires(
    pole: PropPole,
  ): { contact: [Vec3, Vec3]; messenger: Vec3[]; droppers: [Vec3, Vec3][] }[] {
    const scale = pole.context?.planScale ?? 1;
    const out: { contact: [Vec3, Vec3]; messenger: Vec3[]; droppers: [Vec3, Vec3][] }[] = [];
    for (const other of this.joinsOf(pole)) {
      if (pole.id > other.id) continue; // each join drawn once, by the pole of the smaller id
      const a = this.wireAttachmentPoint(pole, 0);
      const b = this.wireAttachmentPoint(other, 0);
      const wire = {
        contact: [a, b] as [Vec3, Vec3],
        messenger: [] as Vec3[],
        droppers: [] as [Vec3, Vec3][],
      };
      if (pole.wireSystem() === 'catenary') {
        const ma = this.wireAttachmentPoint(pole, pole.num('systemHeight'));
        const mb = this.wireAttachmentPoint(other, other.num('systemHeight'));
        const spanLength = Math.hypot(b.x - a.x, b.y - a.y, b.z - a.z);
        const pieces = messengerPieces(spanLength, scale);
        const q = messengerSag(spanLength, ma.z - a.z, mb.z - b.z);
        for (let i = 0; i <= pieces; i++) {
          const v = i / pieces;
          const m = makeVec3(
            ma.x + (mb.x - ma.x) * v,
            ma.y + (mb.y - ma.y) * v,
            ma.z + (mb.z - ma.z) * v - q * 4 * v * (1 - v),
          );
          wire.messenger.push(m);
          if (i > 0 && i < pieces)
            wire.droppers.push([m, makeVec3(m.x, m.y, a.z + (b.z - a.z) * v)]);
        }
      }
      out.push(wire);
    }
    return out;
  }

  /** Decides when a pole's wire drawing must be rebuilt. */
  wireSignature(pole: PropPole): string {
    const parts = [String(this.colour.get(pole) ?? 0)];
    for (const o of this.joinsOf(pole)) {
      const p = this.wireAttachmentPoint(o, 0);
      parts.push(
        o.id +
          '@' +
          [p.x, p.y, p.z].map((x) => x.toFixed(1)).join(',') +
          '^' +
          o.num('systemHeight').toFixed(1),
      );
    }
    return parts.join(';');
  }
}

/** Messenger pieces: clamp(round(span × scale / 9000), 2, 16). */
export function messengerPieces(spanLength: number, scale: number): number {
  return Math.min(16, Math.max(2, Math.round((spanLength * scale) / 9000)));
}
/** Messenger sag: min(0.02 × span, 0.75 × the smaller messenger height above the contact wire). */
export function messengerSag(spanLength: number, heightA: number, heightB: number): number {
  return Math.min(0.02 * spanLength, 0.75 * Math.min(heightA, heightB));
}

// ---------------------------------------------------------------- clearance

export interface ClearanceVehicle {
  pivotDistance: number;
  bodyLength: number;
  bodyWidth: number;
  bottom: number;
  top: number;
}
export interface ClearanceStation {
  s: number;
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** Reference vehicles in prototype millimetres for standard gauge. */
export const clearanceVehicles = {
  coach: { bodyLength: 26400, pivotDistance: 19000, wheelDiameter: 920 },
  engine: { bodyLength: 15400, pivotDistance: 10800, wheelDiameter: 1260 },
  freight: { bodyLength: 14000, pivotDistance: 8000, wheelDiameter: 1000 },
  short: { bodyLength: 8000, pivotDistance: 4000, wheelDiameter: 1000 },
} as const;

/** The envelope swept by a vehicle whose pivots run along the path, per station: extents to each side, up and down. */
export function clearanceEnvelope(path: Path3D, v: ClearanceVehicle): ClearanceStation[] {
  const L = path.length;
  if (!(L >= v.pivotDistance) || !(v.pivotDistance > 0)) return [];
  const step = Math.max(0.001, v.pivotDistance / 50, L / 400);
  const stations: number[] = [];
  for (let s = 0; s <= L + 1e-9; s += step) stations.push(Math.min(s, L));
  const frames = stations.map((s) => path.poseAt(s));
  const acc = stations.map(() => ({
    hit: false,
    left: -Infinity,
    right: -Infinity,
    top: -Infinity,
    bottom: Infinity,
  }));
  const samples = Math.max(8, Math.ceil(v.bodyLength / step)) + 1;
  const nearest = (p: Vec3): number => {
    let best = 0;
    let bd = Infinity;
    for (let i = 0; i < frames.length; i++) {
      const q = frames[i].position;
      const d = (q.x - p.x) ** 2 + (q.y - p.y) ** 2 + (q.z - p.z) ** 2;
      if (d < bd) {
        bd = d;
        best = i;
      }
    }
    return best;
  };
  for (let m = 0; m + v.pivotDistance <= L + 1e-9; m += step) {
    const p0 = path.poseAt(m);
    const p1 = path.poseAt(Math.min(L, m + v.pivotDistance));
    const axis = vec3Normalize(vec3Sub(p1.position, p0.position));
    const up = vec3Normalize(makeVec3(p0.up.x + p1.up.x, p0.up.y + p1.up.y, p0.up.z + p1.up.z));
    const lateral = vec3Normalize(vec3Cross(axis, up));
    const centre = makeVec3(
      (p0.position.x + p1.position.x) / 2,
      (p0.position.y + p1.position.y) / 2,
      (p0.position.z + p1.position.z) / 2,
    );
    for (let k = 0; k < samples; k++) {
      const t = -v.bodyLength / 2 + (v.bodyLength * k) / (samples - 1);
      for (const side of [-v.bodyWidth / 2, v.bodyWidth / 2])
        for (const h of [v.bottom, v.top]) {
          const p = makeVec3(
            centre.x + axis.x * t + lateral.x * side + up.x * h,
            centre.y + axis.y * t + lateral.y * side + up.y * h,
            centre.z + axis.z * t + lateral.z * side + up.z * h,
          );
          const i = nearest(p);
          const f = frames[i];
          const d = vec3Sub(p, f.position);
          const right = vec3Cross(f.dir, f.up);
          const x = d.x * right.x + d.y * right.y + d.z * right.z;
          const z = d.x * f.up.x + d.y * f.up.y + d.z * f.up.z;
          const a = acc[i];
          a.hit = true;
          a.right = Math.max(a.right, x);
          a.left = Math.max(a.left, -x);
          a.top = Math.max(a.top, z);
          a.bottom = Math.min(a.bottom, z);
        }
    }
  }
  return stations.flatMap((s, i) =>
    acc[i].hit
      ? [{ s, left: acc[i].left, right: acc[i].right, top: acc[i].top, bottom: acc[i].bottom }]
      : [],
  );
}

// ---------------------------------------------------------------- placing on track

/**
 * Anchors an element at a track position. A signal or pole moving to a
 * different track stands at the foot of its ballast: its vertical offset
 * becomes minus the stack height in prototype millimetres.
 */
export function anchorToTrack(
  e: TrackSideElement,
  track: RefExt,
  a: string,
  b: string,
  s: number,
  lookup: Lookup,
): void {
  const before = trackAnchorOf(e, lookup);
  e.setLink(TRACK_ANCHOR, { eid: track.id, lid: anchorLinkId({ a, b, s }) });
  if ((e instanceof ParamSignal || e instanceof PropPole) && before?.track !== track) {
    e.parameters.setFloatParameter(
      'verticalOffset',
      -pieceStackHeight(track) * (e.context?.planScale ?? 1),
    );
  }
  e.markDirty();
}

/** Places a pole from its anchor: anchorDistance away on its side, its +X axis pointing at the track. */
export function placePoleFromAnchor(pole: PropPole, lookup: Lookup): boolean {
  const anchor = trackAnchorOf(pole, lookup);
  const at = anchor ? anchorPose(anchor) : null;
  if (!at) return false;
  const side = Math.sign(pole.num('anchorSide')) || 1;
  const d = pole.num('anchorDistance') / (pole.context?.planScale ?? 1);
  const left = vec3Normalize(vec3Cross(at.up, at.dir));
  const position = makeVec3(
    at.position.x + left.x * side * d,
    at.position.y + left.y * side * d,
    at.position.z + left.z * side * d,
  );
  pole.setPose(new PoseClass(position, vec3Scale(left, -side), at.up));
  pole.anchorTrackWorld = worldTransform(anchor!.track, true);
  return true;
}

/** Sets a pole's side from where the pointer is and places it there. */
export function placePoleOnSide(pole: PropPole, pointer: Vec3Like, lookup: Lookup): boolean {
  const anchor = trackAnchorOf(pole, lookup);
  const at = anchor ? anchorPose(anchor) : null;
  if (!at) return false;
  pole.parameters.setFloatParameter('anchorSide', trackSideOf(at, pointer) || 1);
  return placePoleFromAnchor(pole, lookup);
}

/** "Flip pole to other track side". */
export function flipPoleTrackSide(pole: PropPole, lookup: Lookup): boolean {
  pole.parameters.setFloatParameter('anchorSide', -(Math.sign(pole.num('anchorSide')) || 1));
  return placePoleFromAnchor(pole, lookup);
}

/**
 * Places a signal from its anchor: at the anchor point, its frame turned so
 * that its +Y axis runs along the anchor's direction (the one it governs).
 */
export function placeSignalFromAnchor(signal: ParamSignal, lookup: Lookup): boolean {
  const anchor = trackAnchorOf(signal, lookup);
  const at = anchor ? anchorPose(anchor) : null;
  if (!at) return false;
  signal.setPose(new PoseClass(at.position, vec3Normalize(vec3Cross(at.dir, at.up)), at.up));
  signal.anchorTrackWorld = worldTransform(anchor!.track, true);
  return true;
}

/** Places an annotation from its anchor: on the anchor point, facing along the anchor's direction. */
export function placeAnnotationFromAnchor(annotation: TrackAnnotation, lookup: Lookup): boolean {
  const anchor = trackAnchorOf(annotation, lookup);
  const at = anchor ? anchorPose(anchor) : null;
  if (!at) return false;
  annotation.setPose(new PoseClass(at.position, at.dir, at.up));
  annotation.anchorTrackWorld = worldTransform(anchor!.track, true);
  return true;
}

/** "Flip direction" of a signal: the anchor seen from the other end, and the signal turned round. */
export function flipSignal(signal: ParamSignal, lookup: Lookup): boolean {
  const anchor = trackAnchorOf(signal, lookup);
  if (!anchor) return false;
  const f = flipTrackAnchor(anchor);
  signal.setLink(TRACK_ANCHOR, { eid: f.track.id, lid: anchorLinkId(f) });
  const p = signal.pose;
  signal.setPose(new PoseClass(p.position, vec3Scale(p.dir, -1), p.up));
  return true;
}

/**
 * Drops a signal on a track position: its mast goes to the pointer's side
 * (the frame's dir is the track direction × up, reversed when the side
 * equals the sign of the side offset), and the anchor is flipped when it
 * faces against the signal's +Y axis, so that it names the governed direction.
 */
export function placeSignalOnTrack(
  signal: ParamSignal,
  track: RefExt,
  a: string,
  b: string,
  s: number,
  pointer: Vec3Like,
  lookup: Lookup,
): boolean {
  anchorToTrack(signal, track, a, b, s, lookup);
  const anchor = trackAnchorOf(signal, lookup);
  const at = anchor ? anchorPose(anchor) : null;
  if (!anchor || !at) return false;
  const side = trackSideOf(at, pointer) || 1;
  let dir = vec3Normalize(vec3Cross(at.dir, at.up));
  if (side === Math.sign(signal.num('sideOffset'))) dir = vec3Scale(dir, -1);
  signal.setPose(new PoseClass(at.position, dir, at.up));
  const y = vec3Cross(signal.pose.up, signal.pose.dir);
  if (y.x * at.dir.x + y.y * at.dir.y + y.z * at.dir.z < 0) {
    const f = flipTrackAnchor(anchor);
    signal.setLink(TRACK_ANCHOR, { eid: f.track.id, lid: anchorLinkId(f) });
  }
  signal.anchorTrackWorld = worldTransform(track, true);
  return true;
}

/** Drops an annotation on a track position, facing along the track on the pointer's side, the anchor along its +X axis. */
export function placeAnnotationOnTrack(
  annotation: TrackAnnotation,
  track: RefExt,
  a: string,
  b: string,
  s: number,
  pointer: Vec3Like,
  lookup: Lookup,
): boolean {
  annotation.setLink(TRACK_ANCHOR, { eid: track.id, lid: anchorLinkId({ a, b, s }) });
  const anchor = trackAnchorOf(annotation, lookup);
  const at = anchor ? anchorPose(anchor) : null;
  if (!anchor || !at) return false;
  const side = trackSideOf(at, pointer) || 1;
  annotation.facing = side;
  const dir = vec3Scale(at.dir, side);
  if (side < 0) {
    const f = flipTrackAnchor(anchor);
    annotation.setLink(TRACK_ANCHOR, { eid: f.track.id, lid: anchorLinkId(f) });
  }
  annotation.setPose(new PoseClass(at.position, dir, at.up));
  annotation.anchorTrackWorld = worldTransform(track, true);
  return true;
}

/** Mirroring negates the kind's mirrored parameters of an annotation. */
export function mirrorAnnotation(annotation: TrackAnnotation): void {
  for (const name of annotation.annotation().mirrored) {
    if (annotation.parameters.has(name))
      annotation.parameters.setFloatParameter(name, -annotation.parameters.getFloat(name, 0));
  }
}

// ---------------------------------------------------------------- context menus

/**
 * The context menu entries of anchored equipment: "Flip direction" of a
 * signal and "Flip pole to other track side". Each changes a copy and hands
 * it to the model, so the change can be undone.
 */
export function trackSideMenuEntries(model: Model, selection: readonly Element[]): ContextMenuEntry[] {
  if (selection.length !== 1) return [];
  const e = selection[0];
  const lookup = (id: string): Element | null => model.findElement(id);
  const apply = <T extends PlacedElement>(change: (copy: T) => boolean): void => {
    const current = model.findElement(e.id) as T | null;
    if (!current) return;
    const copy = current.clone();
    if (change(copy)) model.modifyElement(copy.id, copy);
  };
  if (e instanceof ParamSignal && trackAnchorOf(e, lookup))
    return [
      {
        id: 'signal_flip',
        title: lookupTranslation(
          currentTranslationService(),
          'app',
          'flip-signal-direction-context-menu',
          'Flip direction',
        ),
        translationNamespace: 'app',
        translationKey: 'flip-signal-direction-context-menu',
        action: () => apply<ParamSignal>((copy) => flipSignal(copy, lookup)),
      },
    ];
  if (e instanceof PropPole && trackAnchorOf(e, lookup))
    return [
      {
        id: 'pole_flip_track_side',
        title: lookupTranslation(
          currentTranslationService(),
          'app',
          'flip-pole-track-side-context-menu',
          'Flip pole to other track side',
        ),
        translationNamespace: 'app',
        translationKey: 'flip-pole-track-side-context-menu',
        action: () => apply<PropPole>((copy) => flipPoleTrackSide(copy, lookup)),
      },
    ];
  return [];
}

/** Registers the equipment's entries with a plan editor's context-menu providers for a model. */
export function registerTrackSideContextMenus(menus: ContextMenuRegistrar, model: Model): void {
  menus.register((selection) => trackSideMenuEntries(model, selection));
}
