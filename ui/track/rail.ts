// Catalogue pieces: a Rail holds its connectors (track ends), routes (chains
// of track segments between two connectors), switch settings and decorating
// children, and builds each route's 3D centre line and 2D outline.

import { Color } from '../geometry/color';
import {
  Matrix4,
  matrix4Identity,
  matrix4Multiply,
  matrix4TransformPoint,
  matrix4TransformVector,
} from '../geometry/matrix';
import { Path3D } from '../geometry/path3d';
import { Pose, poseMatrix } from '../geometry/pose';
import { simplifyPolyline } from '../geometry/simplify';
import { SubPath } from '../geometry/vector-path';
import { makeVec2 } from '../geometry/vec2';
import {
  AXIS_Z,
  Vec3,
  makeVec3,
  vec3Distance,
  vec3Dot,
  vec3Normalize,
  vec3Scale,
  type Vec3Like,
} from '../geometry/vec3';
import {
  Element,
  PlacedElement,
  elementFactory,
  type DisplayObject,
  type ElementFactory,
  type FactoryMap,
  worldTransform,
  type MadeFor,
} from '../document/element';
import type { DrawingBackend2D } from '../document/path-helpers';
import { SceneDisplayObject } from '../scene/scene-display';
import { RenderMesh, setVertexColor } from '../scene/render-mesh';
import { RenderGroup } from '../scene/scene-object';
import type { Field } from '../document/fields';
import type { ZvlNode } from '../document/zvl';
import { LinkPoint, pointLinkPoint } from '../document/link-point';
import { BezSeg, CSeg, LSeg, Polygon, Tri, TrackSegment, trackLog } from './segments';

export const railKinds = [
  'straight',
  'curve',
  'switch',
  'crossing',
  'crossswitch',
  'flex',
  'transition',
  'special',
] as const;
export type RailKind = (typeof railKinds)[number] | 'unknown';
export const switchSubtypes = [
  'none',
  'left',
  'right',
  'three_way',
  'curved_left',
  'curved_right',
  'symmetric',
] as const;
export const specialSubtypes = [
  'none',
  'turntable',
  'transfer_table',
  'bumper_block',
  'turntable_adapter',
] as const;
export const catalogStatuses = ['active', 'discontinued', 'deprecated'] as const;
export type CatalogStatus = (typeof catalogStatuses)[number];

export const trackMaterials = [
  'nickel_silver',
  'brass',
  'steel',
  'zinc',
  'aluminum',
  'other',
  'unknown',
] as const;
export type TrackMaterial = (typeof trackMaterials)[number];

/** A material text as one of the known materials; anything else is "unknown". */
export function mapTrackMaterial(text: string): TrackMaterial {
  return (trackMaterials as readonly string[]).includes(text) ? (text as TrackMaterial) : 'unknown';
}

export const DEFAULT_GAUGE = 16.5;
export const DEFAULT_BEDDING = 30;

/** Connector matching: 0.02 rad between the facing directions, positions under 3 mm apart. */
export const CONNECTOR_ANGLE_TOLERANCE = 0.02;
export const CONNECTOR_DISTANCE_TOLERANCE = 3;

export function connectorsMatch(a: Pose, b: Pose): boolean {
  const d = Math.max(-1, Math.min(1, -vec3Dot(vec3Normalize(a.dir), vec3Normalize(b.dir))));
  return (
    Math.acos(d) < CONNECTOR_ANGLE_TOLERANCE &&
    vec3Distance(a.position, b.position) < CONNECTOR_DISTANCE_TOLERANCE
  );
}

// ---------------------------------------------------------------- elements

/** One track end of a piece; its dir points away from the piece. */
export class Connector extends PlacedElement {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Connector';
  }
  /** One snap point at the track end, pointing back into the piece ((−1,0,0) of its frame). */
  override snapPoints(_ray: unknown | null): LinkPoint[] {
    const w = worldTransform(this, true);
    const lp = pointLinkPoint(
      matrix4TransformPoint(w, makeVec3(0, 0, 0)),
      vec3Normalize(matrix4TransformVector(w, makeVec3(-1, 0, 0))),
      matrix4TransformVector(w, makeVec3(0, 0, 1)),
      'connector',
      0,
      this,
    );
    lp.linkId = this.id;
    return [lp];
  }
  /** Track ends win a pick against elements hit at nearly the same depth. */
  override isPreferredPick(): boolean {
    return true;
  }
  /** Drawn in the overlay above the plan in the 2D view. */
  override drawsOnTopIn2d(): boolean {
    return true;
  }
  /** The red arrow glyph, flat in the connector's frame. */
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const g = connectorGlyph(connectorTrackWidth(this));
    const r = new RenderMesh();
    const up = vec3Normalize(matrix4TransformVector(transform, makeVec3(0, 0, 1)));
    const corner = (p: [number, number]): number => {
      const i = r.addVertex(matrix4TransformPoint(transform, makeVec3(p[0], p[1], 0)), up);
      setVertexColor(r, i, CONNECTOR_COLOUR);
      return i;
    };
    const [b0, b1, b2, b3] = g.bar.map(corner);
    r.addTriangle(b0, b1, b2);
    r.addTriangle(b0, b2, b3);
    const [h0, h1, h2] = g.head.map(corner);
    r.addTriangle(h1, h2, h0);
    const group = new RenderGroup([r], this);
    return new SceneDisplayObject(group);
  }
  /** The glyph with the id above it, through the plan drawing when it is installed. */
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    connectorDrawing.draw2d?.(this, context, transform);
  }
}

/** The document value "connector-track-width" that scales connector glyphs (16.5 when unset). */
export function connectorTrackWidth(e: Element): number {
  const v = e.context?.data['connector-track-width'] ?? NaN;
  return Number.isFinite(v) && v > 0 ? v : 16.5;
}

/** The plan drawing of a connector, installed by the track drawing module. */
export const connectorDrawing: {
  draw2d: ((c: Connector, context: DrawingBackend2D, outer?: Matrix4) => void) | null;
} = { draw2d: null };

/** The arrow glyph of a connector in its frame, for the width w: a bar and a triangle. */
export function connectorGlyph(w: number): { bar: [number, number][]; head: [number, number][] } {
  return {
    bar: [
      [0, -0.1 * w],
      [0.6 * w, -0.1 * w],
      [0.6 * w, 0.1 * w],
      [0, 0.1 * w],
    ],
    head: [
      [0.6 * w, 0.35 * w],
      [0.6 * w, -0.35 * w],
      [1.1 * w, 0],
    ],
  };
}

/** One route of a piece: from connector a to connector b along its segments. */
export class RailPath extends Element {
  /** The connectors the route runs from and to; written before the kept attributes. */
  declare a: string;
  declare b: string;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Path';
  }
  static override readonly fields: readonly Field[] = [
    { name: 'a', type: 'text', default: '', when: 'always', beforeStored: true },
    { name: 'b', type: 'text', default: '', when: 'always', beforeStored: true },
  ];
  override childFactories(): FactoryMap | null {
    return SEGMENT_FACTORIES;
  }
  segments(): TrackSegment[] {
    return this.getChildren().filter((c): c is TrackSegment => c instanceof TrackSegment);
  }
}

/** One active pair of a setting: a train entering at from leaves at to. */
export class ActivePath extends Element {
  declare from: string;
  declare to: string;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'AP';
  }
  /** Read here; the setting that takes them writes its pairs itself. */
  static override readonly fields: readonly Field[] = [
    { name: 'from', type: 'text', default: '', when: 'never' },
    { name: 'to', type: 'text', default: '', when: 'never' },
  ];
}

/** One position of a switch: entry connector -> exit connector. */
export class Setting extends Element {
  pairs = new Map<string, string>();
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Setting';
  }
  override childFactories(): FactoryMap | null {
    return SETTING_FACTORIES;
  }
  override afterLoad(): void {
    for (const c of this.getChildren()) {
      if (c instanceof ActivePath) this.pairs.set(c.from, c.to);
      else trackLog.warn('Unexpected setting element ' + c.type);
    }
    this.children = null;
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    let i = 0;
    node._items = [...this.pairs].map(
      ([from, to]) =>
        ({ _type: 'AP', [moduleForm ? 'name' : 'id']: 'ap' + i++, from, to }) as ZvlNode,
    );
  }
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (other instanceof Setting) this.pairs = new Map(other.pairs);
  }
}

const SEGMENT_FACTORIES: FactoryMap = new Map<string, ElementFactory>([
  ['LSeg', () => new LSeg()],
  ['CSeg', () => new CSeg()],
  ['BezSeg', () => new BezSeg()],
]);
const SETTING_FACTORIES: FactoryMap = new Map<string, ElementFactory>([
  ['AP', () => new ActivePath()],
  ['ActivePath', () => new ActivePath()],
]);
/** A drawing path of the plan (lower-case in a piece, so that it is no route). */
function drawingPathFactory(): Element {
  const f = elementFactory('Path');
  const e = f ? f() : new Element();
  e.type = 'path';
  return e;
}
const RAIL_FACTORIES: FactoryMap = new Map<string, ElementFactory>([
  ['Connector', () => new Connector()],
  ['Path', () => new RailPath()],
  ['path', drawingPathFactory],
  ['Setting', () => new Setting()],
  ['LSeg', () => new LSeg()],
  ['Polygon', () => new Polygon()],
  ['CSeg', () => new CSeg()],
  ['Tri', () => new Tri()],
  ['BezSeg', () => new BezSeg()],
]);

// ---------------------------------------------------------------- built routes

/** One built route: its ends, 3D centre line and 2D outline in the piece's frame. */
export interface RailRoute {
  id: string;
  from: string;
  to: string;
  path: Path3D;
  outline: SubPath;
  gauge: number;
  bedding: number;
}

export interface RouteSegmentSpan {
  segment: TrackSegment;
  start: number;
  end: number;
  reversed: boolean;
}

/** The route's segments in travel order from the start point: each time the one whose nearer end is closest. */
export function orderRouteSegments(
  segments: readonly TrackSegment[],
  start: Vec3Like,
): { segment: TrackSegment; reversed: boolean }[] {
  const left = segments.map((s) => ({ s, e: s.ends() }));
  const out: { segment: TrackSegment; reversed: boolean }[] = [];
  let cur: Vec3Like = start;
  while (left.length > 0) {
    let best = 0;
    let bestD = Infinity;
    let bestRev = false;
    for (let i = 0; i < left.length; i++) {
      const ds = vec3Distance(cur, left[i].e.start);
      const de = vec3Distance(cur, left[i].e.end);
      const d = Math.min(ds, de);
      if (d < bestD) {
        bestD = d;
        best = i;
        bestRev = de < ds;
      }
    }
    const chosen = left.splice(best, 1)[0];
    out.push({ segment: chosen.s, reversed: bestRev });
    cur = bestRev ? chosen.e.start : chosen.e.end;
  }
  return out;
}

function routeStart(route: RailPath, connectors: ReadonlyMap<string, Connector>): Vec3 {
  const c = connectors.get(route.a);
  return c ? c.pose.position.clone() : makeVec3(0, 0, 0);
}

function trackSegmentsOf(route: RailPath): TrackSegment[] {
  return route.segments();
}

/** The centre line of a route from its from-connector. */
export function buildRoutePath3D(
  route: RailPath,
  connectors: ReadonlyMap<string, Connector>,
): Path3D {
  const order = orderRouteSegments(trackSegmentsOf(route), routeStart(route, connectors));
  if (order.length === 0) return new Path3D();
  const first = order[0];
  const fe = first.segment.ends();
  const startTangent = first.reversed
    ? vec3Scale(fe.endTangent, -1)
    : vec3Scale(fe.startTangent, -1);
  const last = order[order.length - 1];
  const le = last.segment.ends();
  const endTangent = last.reversed ? le.startTangent : le.endTangent;
  const path = new Path3D({ up: first.segment.frameUp(), startTangent, endTangent });
  let cur: Vec3 | null = null;
  for (let k = 0; k < order.length; k++) {
    const { segment, reversed } = order[k];
    let pts = segment.samples(!reversed);
    if (segment instanceof BezSeg && pts.length > 2) pts = thinBezier(pts);
    for (let i = 0; i < pts.length; i++) {
      if (i === 0 && cur && vec3Distance(cur, pts[0]) < 0.1) continue;
      path.addPoint(pts[i]);
    }
    if (pts.length > 0) cur = pts[pts.length - 1];
  }
  return path;
}

function thinBezier(pts: Vec3[]): Vec3[] {
  return simplifyPolyline(pts, { relative: 0.005, absolute: 0.2 });
}

/** The 2D outline of a route in travel order from its from-connector. */
export function buildRoutePath2D(
  route: RailPath,
  connectors: ReadonlyMap<string, Connector>,
): SubPath {
  const start = routeStart(route, connectors);
  const order = orderRouteSegments(trackSegmentsOf(route), start);
  const sub = new SubPath();
  let cur = makeVec2(start.x, start.y);
  let firstDone = false;
  for (const { segment, reversed } of order) {
    const e = segment.ends();
    if (!firstDone) {
      const p = reversed ? e.end : e.start;
      cur = makeVec2(p.x, p.y);
      firstDone = true;
    }
    const piece = segment.outline(!reversed, cur);
    for (const s of piece.segments) sub.addSegment(s);
    if (piece.segments.length > 0) cur = piece.segments[piece.segments.length - 1].b.clone();
  }
  return sub;
}

/** The segments of a route in travel order with their distance spans along the route. */
export function routeSegmentSpans(
  route: RailPath,
  connectors: ReadonlyMap<string, Connector>,
): RouteSegmentSpan[] {
  const order = orderRouteSegments(trackSegmentsOf(route), routeStart(route, connectors));
  let s = 0;
  return order.map(({ segment, reversed }) => {
    const len = segment.segmentLength();
    const span = { segment, start: s, end: s + len, reversed };
    s += len;
    return span;
  });
}

const f6 = (x: number): string => x.toFixed(6);
const v6 = (v: Vec3Like): string => [v.x, v.y, v.z].map(f6).join(',');

/** Identity of a route for removing duplicates: its ends and each segment's tag, length, ends and tangents. */
export function railPathSignature(route: RailPath): string {
  const parts: string[] = [route.a, route.b];
  for (const s of route.segments()) {
    const e = s.ends();
    parts.push(
      s.type,
      f6(s.segmentLength()),
      v6(e.start),
      v6(e.end),
      v6(e.startTangent),
      v6(e.endTangent),
    );
  }
  return parts.join('|');
}

// ---------------------------------------------------------------- Rail

export interface RailInfo {
  radius: string;
  length: string;
  angle: string;
  remark: string;
  material: string | null;
}

/** A text of a catalogue piece written when set. */
const pieceText = (name: string, key = name): Field => ({ name, key, type: 'text', default: null, when: 'set' });

export class Rail extends Element {
  declare kind: RailKind;
  /** The subtype of a switch or of a special piece (attribute "subtype", read after "kind"). */
  switchSubtype: (typeof switchSubtypes)[number] = 'none';
  specialSubtype: (typeof specialSubtypes)[number] = 'none';
  /** The catalogue's radius, length and angle texts ("info0" to "info2"). */
  declare infoRadius: string | null;
  declare infoLength: string | null;
  declare infoAngle: string | null;
  declare remark: string | null;
  /** Pieces this one is a transition to ("transto"). */
  declare transitionTargets: string[];
  /** Flexible track ("lflex"). */
  declare flex: boolean;
  declare mirror: string | null;
  declare article: string | null;
  private ownMaterial: TrackMaterial | null = null;
  /** The material text as read, written back while the material is not changed (as the module's own attribute is). */
  private ownMaterialText: string | null = null;
  declare catalogStatus: CatalogStatus;

  static override readonly fields: readonly Field<Rail>[] = [
    { name: 'kind', type: 'enum', values: railKinds, default: 'unknown', when: 'always' },
    {
      name: 'subtype',
      type: 'enum',
      values: [...new Set([...switchSubtypes, ...specialSubtypes])],
      get: (e) => e.subtype(),
      // Interpreted by the kind read before it.
      read: (e, text) => {
        if (e.kind === 'switch') e.switchSubtype = (switchSubtypes as readonly string[]).includes(text) ? (text as never) : 'none';
        else if (e.kind === 'special') e.specialSubtype = (specialSubtypes as readonly string[]).includes(text) ? (text as never) : 'none';
      },
      write: (e, node) => {
        const sub = e.subtype();
        if (sub !== 'none') node.subtype = sub;
      },
      copy: (to, from) => {
        to.switchSubtype = from.switchSubtype;
        to.specialSubtype = from.specialSubtype;
      },
    },
    {
      // Any text is kept as read while the material is not changed; it reads as one of the known materials.
      name: 'trackMaterial',
      type: 'enum',
      values: trackMaterials,
      get: (e) => e.ownMaterial,
      read: (e, text) => {
        e.trackMaterial = text;
        e.ownMaterialText = text;
      },
      write: (e, node) => {
        if (e.ownMaterial !== null) node.trackMaterial = e.ownMaterialText ?? e.ownMaterial;
      },
      copy: (to, from) => {
        to.ownMaterial = from.ownMaterial;
        to.ownMaterialText = from.ownMaterialText;
      },
    },
    { name: 'catalogStatus', type: 'enum', values: catalogStatuses, default: 'active' },
    {
      name: 'transto',
      key: 'transitionTargets',
      type: 'texts',
      default: [],
      parse: (text) =>
        text
          .split(',')
          .map((t) => t.trim())
          .filter((t) => t.length > 0),
      format: (targets: string[]) => targets.join(', '),
    },
    { name: 'lflex', key: 'flex', type: 'boolean', default: false },
    pieceText('mirror'),
    pieceText('article'),
    pieceText('info0', 'infoRadius'),
    pieceText('info1', 'infoLength'),
    pieceText('info2', 'infoAngle'),
    pieceText('remark'),
  ];

  gauge = DEFAULT_GAUGE;
  bedding = DEFAULT_BEDDING;
  moduleTrackMaterial = 'unknown';
  connectors = new Map<string, Connector>();
  routeElements = new Map<string, RailPath>();
  settings = new Map<string, Setting>();
  private builtRoutes: RailRoute[] | null = null;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Rail';
  }
  override childFactories(): FactoryMap | null {
    return RAIL_FACTORIES;
  }
  /** The piece's own material, one of `trackMaterials`; null = the module's. */
  get trackMaterial(): TrackMaterial | null {
    return this.ownMaterial;
  }
  set trackMaterial(text: string | null) {
    this.ownMaterial = text === null ? null : mapTrackMaterial(text);
    this.ownMaterialText = null;
  }
  subtype(): string {
    return this.kind === 'switch'
      ? this.switchSubtype
      : this.kind === 'special'
        ? this.specialSubtype
        : 'none';
  }
  override afterLoad(): void {
    const seen = new Set<string>();
    const rest: Element[] = [];
    for (const c of this.getChildren()) {
      if (c instanceof RailPath) {
        const sig = railPathSignature(c);
        if (seen.has(sig)) continue;
        seen.add(sig);
        this.routeElements.set(c.id, c);
      } else if (c instanceof Connector) this.connectors.set(c.id, c);
      else if (c instanceof Setting) this.settings.set(c.id, c);
      else rest.push(c);
    }
    this.children = rest.length ? rest : null;
    this.builtRoutes = null;
  }

  /** The decorating children (a drawing path as "path"), then the routes, connectors and settings. */
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    const items: ZvlNode[] = node._items ?? [];
    delete node._items;
    for (const n of items) if (n._type === 'Path') n._type = 'path';
    for (const r of this.routeElements.values()) items.push(r.toNode(moduleForm));
    for (const c of this.connectors.values()) items.push(c.toNode(moduleForm));
    for (const s of this.settings.values()) items.push(s.toNode(moduleForm));
    if (items.length) node._items = items;
  }

  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (!(other instanceof Rail)) return;
    this.gauge = other.gauge;
    this.bedding = other.bedding;
    this.moduleTrackMaterial = other.moduleTrackMaterial;
    const copyMap = <T extends Element>(m: Map<string, T>): Map<string, T> => {
      const out = new Map<string, T>();
      for (const [k, v] of m) {
        const c = v.clone();
        c.parent = this;
        out.set(k, c);
      }
      return out;
    };
    this.connectors = copyMap(other.connectors);
    this.routeElements = copyMap(other.routeElements);
    this.settings = copyMap(other.settings);
    this.builtRoutes = null;
  }

  displayName(): string {
    return this.article ?? this.id;
  }
  /** The info record; the material is the piece's own, else its module's when known. */
  railInfo(): RailInfo {
    const own = this.trackMaterial;
    const mod =
      this.moduleTrackMaterial && this.moduleTrackMaterial !== 'unknown'
        ? this.moduleTrackMaterial
        : null;
    return {
      radius: this.infoRadius ?? '',
      length: this.infoLength ?? '',
      angle: this.infoAngle ?? '',
      remark: this.remark ?? '',
      material: own ?? mod,
    };
  }
  /** The built routes, shared by every placed piece that uses this piece unchanged. */
  routes(): RailRoute[] {
    return (this.builtRoutes ??= this.buildRoutes());
  }
  buildRoutes(): RailRoute[] {
    const out: RailRoute[] = [];
    for (const r of this.routeElements.values()) {
      out.push({
        id: r.id,
        from: r.a,
        to: r.b,
        path: buildRoutePath3D(r, this.connectors),
        outline: buildRoutePath2D(r, this.connectors),
        gauge: this.gauge,
        bedding: this.bedding,
      });
    }
    this.builtRoutes = out;
    return out;
  }
  invalidateRoutes(): void {
    this.builtRoutes = null;
  }
  pathLength(): number {
    let sum = 0;
    for (const r of this.routeElements.values())
      for (const s of r.segments()) sum += s.segmentLength();
    return sum;
  }
  routeElementBetween(a: string, b: string): RailPath | null {
    for (const r of this.routeElements.values())
      if ((r.a === a && r.b === b) || (r.a === b && r.b === a)) return r;
    return null;
  }
  drawingChildren(): Element[] {
    return this.getChildren();
  }
  /**
   * The piece in 3D (the module editor's view): the meshes of its drawing
   * children and of every route's segments, the piece frame placed by transform.
   */
  buildSceneObject(transform: Matrix4 = matrix4Identity()): DisplayObject | null {
    const group = new RenderGroup([], this);
    const add = (e: Element): void => {
      if (!(e instanceof PlacedElement)) return;
      const o = e.buildSceneObject(matrix4Multiply(transform, poseMatrix(e.pose)));
      if (o instanceof SceneDisplayObject) for (const m of o.group.renderMeshes()) group.add(m);
    };
    for (const c of this.drawingChildren()) add(c);
    for (const r of this.routeElements.values()) for (const s of r.getChildren()) add(s);
    return group.meshes.length ? new SceneDisplayObject(group) : null;
  }
}

// ---------------------------------------------------------------- route refs

/** A route of a placed piece seen from outside, oriented from its from end (reversed: from its b end). */
export interface TrackRouteRef {
  elementId: string;
  from: string;
  to: string;
  path: Path3D;
  reversed: boolean;
  frame: () => Matrix4;
  moving: boolean;
}

/** The pose at distance s along a route ref, in world coordinates. */
export function routePoseAt(ref: TrackRouteRef, s: number): Pose {
  const local = ref.path.poseAt(s, ref.reversed);
  const m = ref.frame();
  return new Pose(
    matrix4TransformPoint(m, local.position),
    matrix4TransformVector(m, local.dir),
    matrix4TransformVector(m, local.up),
  );
}

export function routeRefLength(ref: TrackRouteRef): number {
  return ref.path.length;
}

/** A connector pose in its piece's frame. */
export function connectorLocalPose(c: Connector): Pose {
  return c.pose.clone();
}

export function frameOf(pose: Pose): Matrix4 {
  return poseMatrix(pose);
}

export const CONNECTOR_COLOUR = new Color(1, 0, 0, 1);
export const UP = AXIS_Z;
