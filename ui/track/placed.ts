// Placed track: a RefExt is one piece laid in a plan, a reference to a
// catalogue piece with a pose, its connections to neighbouring pieces, the
// heights and banking at its ends and how it is drawn. Trains walk from
// piece to piece through the queries here.

import { Color, parseColor } from '../geometry/color';
import {
  END_CONDITION_ZERO,
  applyElevationProfile,
  clampEndCondition,
  formatEndConditions,
  formatRollSamples,
  isZeroEndCondition,
  parseEndConditions,
  parseRollSamples,
  type EndCondition,
} from '../geometry/elevation-profile';
import {
  Matrix4,
  matrix4AxisAngle,
  matrix4Identity,
  matrix4Multiply,
  matrix4TransformPoint,
  matrix4TransformVector,
} from '../geometry/matrix';
import { Path3D, closestPointOnPathToRay } from '../geometry/path3d';
import { Pose } from '../geometry/pose';
import type { Box3 } from '../geometry/box';
import type { Ray3 } from '../geometry/ray';
import { formatNumber } from '../geometry/scalar';
import {
  AXIS_Z,
  Vec3,
  makeVec3,
  vec3Add,
  vec3Dot,
  vec3Length,
  vec3Normalize,
  vec3Scale,
  vec3Sub,
} from '../geometry/vec3';
import {
  Element,
  PlacedElement,
  createElement,
  type DisplayObject,
  type SolidResult,
  ridingFrame,
  worldTransform,
  type MadeFor,
} from '../document/element';
import {
  Link,
  LinkPoint,
  pointLinkPoint,
  type LinkEndRef,
  type LinkPair,
} from '../document/link-point';
import { linkElements, type Model } from '../document/model';
import type { SolidSlot } from '../document/services';
import type { RailDisplayOptions } from '../document/rail-display';
import { TriMesh, appendMesh } from '../mesh/trimesh';
import { verifyTrackConnections, type PlanTrackHooks } from '../document/plan-document';
import type { DrawingBackend2D } from '../document/path-helpers';
import type { Field } from '../document/fields';
import { formatPoint, parsePoint, type ZvlNode } from '../document/zvl';
import { noteUnreadableNumber } from '../document/read-notes';
import {
  Connector,
  Rail,
  connectorsMatch,
  routeSegmentSpans,
  type RailRoute,
  type TrackRouteRef,
} from './rail';
import { CSeg } from './segments';
import { trackModuleStore, type TrackModuleRecord } from './module-store';
import { Turntable, createTurntable, turntablePosition } from './turntable';
import { legacyLabelOffset } from './glyph-widths';

/** The plan drawing of placed track, installed by the drawing module (which builds on this one). */
export const trackDrawing: {
  draw2d: ((e: RefExt, context: DrawingBackend2D, outer?: Matrix4) => void) | null;
} = { draw2d: null };

/**
 * The 3D side of placed track, installed by the body module (which builds on
 * this one): the body parts in the piece's own frame (the bridge's for a
 * turntable) and the scene objects built from them.
 */
export const trackScene: {
  bodyParts: ((e: RefExt) => TriMesh[]) | null;
  sceneObject: ((e: RefExt, transform: Matrix4) => DisplayObject | null) | null;
  movingObject: ((e: RefExt, transform: Matrix4) => DisplayObject | null) | null;
  /** The bounds of the scene object built in a transform, measured without building it. */
  bounds: ((e: RefExt, transform: Matrix4) => Box3 | null) | null;
  /** A key of the scene object built in the piece's own frame, equal for pieces that build equal ones; null when unsure. */
  planDrawingKey: ((e: RefExt) => string | null) | null;
} = { bodyParts: null, sceneObject: null, movingObject: null, bounds: null, planDrawingKey: null };

/** The plan's rail display overrides ("railDisplayOverrides"); empty when the plan has none. */
export function railDisplayOf(e: Element): RailDisplayOptions {
  const v = e.context?.getPlanData('railDisplayOverrides');
  return v && typeof v === 'object' ? (v as RailDisplayOptions) : {};
}

/** The plan's smallest curve radius as the editor supplies it; null when unset or switched off (0). */
export function planMinRadiusOf(e: Element): number | null {
  const v = e.context?.getPlanData('minTrackRadius');
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null;
}

/** The cache key of a piece's body: geometry version, module, piece and profile version. */
export function trackMeshKey(e: RefExt): string {
  return [e.shapeCount, e.mod ?? '', e.refname ?? '', e.moduleRecord?.profileVersion ?? 0].join(
    '|',
  );
}

export const DisplayBits = {
  centerLine: 1,
  trackLines: 2,
  beddingLines: 4,
  bedding: 8,
  sleepers: 16,
  separatorLines: 32,
  connectionLines: 64,
  real3d: 128,
  railRusty: 256,
  railTopRusty: 512,
  markings: 1024,
} as const;
export type DisplayBitName = keyof typeof DisplayBits;
export const DEFAULT_DISPLAY_BITS = 108;

/** Legacy label heights are points of 1.117 × 25.4/72 mm. */
export const LEGACY_TEXT_FACTOR = (1.117 * 25.4) / 72;

export type LineStyleName = 'solid' | 'dashed' | 'dotted';

/** A number of an attribute; anything else reads 0, counted so that the load can tell the user. */
const num = (t: string): number => {
  const v = parseFloat(t);
  if (Number.isFinite(v)) return v;
  noteUnreadableNumber();
  return 0;
};

/** A track position id: from-connector, to-connector and distance joined by commas. */
export function trackPositionId(a: string, b: string, s: number, decimals = 2): string {
  return a + ',' + b + ',' + formatNumber(s, decimals);
}

export class RefExt extends PlacedElement {
  /** The module and the piece in it. */
  declare mod: string | null;
  declare refname: string | null;
  /** The display bits (`DisplayBits`). */
  declare vm: number;
  declare sleeperColour: Color | null;
  /** The label: 0 none, 1 the article number's first word, 2 all of it; its height in points. */
  declare rns: number;
  declare rnh: number;
  /** The piece's own smallest radius, or null. */
  declare minrad: number | null;
  private labelPosition: Vec3 | null = null;
  /**
   * The label position is still the one a version-4 file stored, shifted by
   * half the label width: the width is known only once the piece (and with it
   * its article number) is, so the shift waits for the piece.
   */
  private labelShiftPending = false;
  declare textHorizontal: boolean;
  /** Degrees, or null: along the piece. */
  declare textRotation: number | null;
  declare lineWidth: number;
  declare lineStyle: LineStyleName;
  /** The switch setting shown. */
  declare setting: string | null;
  /** connector id -> id of the element connected there, in reading order (children "Con"). */
  connections = new Map<string, string>();
  /** End heights and banking per connector ("zp"), and the bank samples of the route ("zpb"). */
  declare endConditions: Map<string, EndCondition>;
  declare rollSamples: Map<string, number[]>;
  /** A piece carried in the element itself (child "Rail"), marked "modified". */
  inline: Rail | null = null;

  static override readonly fields: readonly Field<RefExt>[] = [
    {
      // Plan form escapes the angle brackets once more.
      name: 'refname',
      type: 'text',
      default: null,
      when: 'set',
      format: (name: string, moduleForm) => (moduleForm ? name : name.replace(/</g, '&lt;').replace(/>/g, '&gt;')),
    },
    { name: 'mod', type: 'text', default: null, when: 'set', onRead: (e, text) => trackModuleStore(e.context)?.requestModule(text) },
    { name: 'vm', type: 'integer', default: DEFAULT_DISPLAY_BITS, when: 'always', precision: 'plain', parse: (text) => Math.trunc(num(text)) },
    { name: 'sc', key: 'sleeperColour', type: 'colour', default: null, when: 'set' },
    {
      // The bedding colour; "fillcolor" of other placed elements.
      name: 'bc',
      key: 'fillColor',
      legacy: ['fillcolor'],
      replaces: 'fillcolor',
      answers: 'fillcolor',
      type: 'colour',
      default: null,
      when: 'set',
      read: (e, text) => e.setFillColour(parseColor(text) ?? null),
    },
    { name: 'rns', type: 'integer', default: 0, precision: 'plain', parse: (text) => (text === '1' ? 1 : text === '2' ? 2 : 0) },
    {
      // Plan form: points; module form: a height in model units.
      name: 'rnh',
      type: 'number',
      default: 30,
      scale: 'annotation',
      when: 'always',
      parse: (text, moduleForm) => (moduleForm ? num(text) / LEGACY_TEXT_FACTOR : num(text)),
      format: (points: number, moduleForm) => (moduleForm ? String(Math.round(points * LEGACY_TEXT_FACTOR)) : String(Math.floor(points))),
    },
    { name: 'minrad', type: 'number', default: null, when: 'set', scale: 'model', parse: (text) => num(text) },
    {
      // Plan form only; connectors at zero are not kept.
      name: 'zp',
      key: 'endConditions',
      type: 'compound',
      default: new Map(),
      internal: true,
      parse: (text) => new Map([...parseEndConditions(text)].filter(([, ec]) => !isZeroEndCondition(ec))),
      write: (e, node, moduleForm) => {
        const zp = moduleForm ? '' : formatEndConditions(e.endConditions);
        if (zp) node.zp = zp;
      },
      copy: (to, from) => void (to.endConditions = new Map([...from.endConditions].map(([k, v]) => [k, { ...v }]))),
      same: (a: Map<string, EndCondition>, b: Map<string, EndCondition>) => formatEndConditions(a) === formatEndConditions(b),
    },
    {
      name: 'zpb',
      key: 'rollSamples',
      type: 'compound',
      default: new Map(),
      internal: true,
      parse: (text) => parseRollSamples(text),
      write: (e, node, moduleForm) => {
        const zpb = moduleForm ? '' : formatRollSamples(e.rollSamples);
        if (zpb) node.zpb = zpb;
      },
      copy: (to, from) => void (to.rollSamples = new Map([...from.rollSamples].map(([k, v]) => [k, v.slice()]))),
      same: (a: Map<string, number[]>, b: Map<string, number[]>) => formatRollSamples(a) === formatRollSamples(b),
    },
    {
      // A version-4 label position still waits for the shift its piece decides (labelShiftPending).
      name: 'textpos',
      type: 'point',
      scale: 'model',
      get: (e) => e.textpos,
      read: (e, text, moduleForm) => void (e.textpos = parsePoint(text, moduleForm) ?? null),
      write: (e, node, moduleForm) => e.writeLabelPosition(node, moduleForm),
      copy: (to, from) => {
        to.labelPosition = from.labelPosition?.clone() ?? null;
        to.labelShiftPending = from.labelShiftPending;
      },
    },
    { name: 'textHorizontal', type: 'boolean', default: true, parse: (text) => !(text === 'false' || text === '0') },
    {
      name: 'textRotation',
      type: 'number',
      default: null,
      when: 'set',
      parse: (text) => num(text),
      format: (deg: number) => (((deg % 360) + 360) % 360).toFixed(2),
    },
    { name: 'lineWidth', type: 'number', default: 0, scale: 'annotation', parse: (text) => num(text) },
    { name: 'lineStyle', type: 'enum', values: ['solid', 'dashed', 'dotted'], default: 'solid' },
    { name: 'setting', type: 'text', default: null, when: 'set' },
    {
      // Says that the element carries its own piece; written with it.
      name: 'modified',
      type: 'boolean',
      key: null,
      internal: true,
      read: () => {},
      write: (e, node) => {
        if (e.inline) node.modified = 'true';
      },
    },
  ];

  gauge = 16.5;
  bedding = 30;
  roadbed = false;
  catalog: Rail | null = null;
  moduleRecord: TrackModuleRecord | null = null;
  turntable: Turntable | null = null;
  tooTight = false;
  tooTightReported = false;
  private built: RailRoute[] | null = null;
  /** The ":solid" slot of the 3D body; undefined until first asked. */
  private solidSlotCache: SolidSlot | null | undefined = undefined;
  private bodyCache: { key: string; parts: TriMesh[]; merged: TriMesh } | null = null;
  /** The plan radius the 2D and 3D caches were built with. */
  private builtMinRadius: [number | null, number | null] = [null, null];
  private reading = false;
  private moduleForm = false;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'RefExt';
  }

  // ---------------------------------------------------------------- file form

  /** Label position in the piece frame; absent = centroid of the connectors. */
  get textpos(): Vec3 | null {
    this.settleLabelShift();
    return this.labelPosition;
  }
  set textpos(p: Vec3 | null) {
    this.labelPosition = p;
    this.labelShiftPending = false;
  }

  override fromNode(node: ZvlNode, moduleForm: boolean): void {
    this.reading = true;
    this.moduleForm = moduleForm;
    try {
      super.fromNode(node, moduleForm);
    } finally {
      this.reading = false;
    }
  }
  /** The bedding colour; from the user interface it also switches the fill on or off. */
  setFillColour(c: Color | null): void {
    this.fillColor = c;
    if (!this.reading) {
      if (c && c.a > 0) this.vm |= DisplayBits.bedding;
      else this.vm &= ~DisplayBits.bedding;
    }
    this.markDirty();
  }
  override consumeChildNode(node: ZvlNode, moduleForm: boolean): boolean {
    if (node._type === 'Con') {
      const id = (node.id ?? node.name) as string | undefined;
      const to = node.to as string | undefined;
      if (id !== undefined && to !== undefined && to !== null)
        this.connections.set(String(id), String(to));
      return true;
    }
    if (node._type === 'Rail' && !this.inline) {
      const r = createElement(node, moduleForm, this.context);
      if (r instanceof Rail) {
        this.inline = r;
        return true;
      }
    }
    return false;
  }
  override afterLoad(): void {
    super.afterLoad();
    // Legacy positions are stored shifted by half the estimated label width.
    this.labelShiftPending = this.moduleForm && this.labelPosition !== null;
    this.resolveCatalogPiece();
    this.shiftLegacyLabel();
  }

  /** A pending version-4 shift is applied as soon as the piece (or the one it carries) can be had. */
  private settleLabelShift(): void {
    if (!this.labelShiftPending) return;
    this.piece();
    this.shiftLegacyLabel();
  }

  /** Applies the pending shift of a version-4 label once the piece whose name it shows is known. */
  private shiftLegacyLabel(): void {
    const piece = this.inline ?? this.catalog;
    if (!this.labelShiftPending || !piece || !this.labelPosition) return;
    this.labelShiftPending = false;
    const off = legacyLabelOffset(this.labelTextOf(piece.displayName()), this.rnh);
    this.labelPosition = vec3Add(this.labelPosition, makeVec3(off, 0, 0));
  }

  /** The label position as a file of the form keeps it (a version-4 one is shifted by half the label width). */
  private writeLabelPosition(node: ZvlNode, moduleForm: boolean): void {
    if (!this.labelPosition) return;
    // Resolving, when the module has come meanwhile, applies a pending legacy shift.
    this.settleLabelShift();
    let p = this.labelPosition;
    if (this.labelShiftPending) {
      // Still the file's position: written back as it was, or shifted by the best estimate for version 5.
      if (!moduleForm) p = vec3Add(p, makeVec3(legacyLabelOffset(this.labelText(), this.rnh), 0, 0));
    } else if (moduleForm) {
      // The shift a reader adds back is that of the height as it reads it, rounded in the file.
      const legacyHeight = Math.round(this.rnh * LEGACY_TEXT_FACTOR);
      p = vec3Sub(p, makeVec3(legacyLabelOffset(this.labelText(), legacyHeight / LEGACY_TEXT_FACTOR), 0, 0));
    }
    node.textpos = formatPoint(p, moduleForm);
  }

  /** The connections as children "Con", then the carried piece. */
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    const items = node._items ?? [];
    for (const [id, to] of this.connections) if (to) items.push({ _type: 'Con', id, to });
    if (this.inline) items.push(this.inline.toNode(moduleForm));
    if (items.length) node._items = items;
  }

  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (!(other instanceof RefExt)) return;
    this.connections = new Map(other.connections);
    this.inline = other.inline ? other.inline.clone() : null;
    if (this.inline) this.inline.parent = null;
    this.gauge = other.gauge;
    this.bedding = other.bedding;
    this.roadbed = other.roadbed;
    this.catalog = other.catalog;
    this.moduleRecord = other.moduleRecord;
    this.turntable = other.turntable ? other.turntable.clone() : null;
    this.built = other.built;
  }
  override remapIds(oldToNew: ReadonlyMap<string, string>): void {
    super.remapIds(oldToNew);
    for (const [c, to] of this.connections) {
      const n = oldToNew.get(to);
      if (n !== undefined) this.connections.set(c, n);
    }
  }

  labelText(): string {
    return this.labelTextOf(this.piece()?.displayName() ?? this.refname ?? '');
  }
  private labelTextOf(name: string): string {
    return this.rns === 1 ? (name.split(/\s+/)[0] ?? '') : name;
  }
  override displayName(): string {
    return this.piece()?.displayName() ?? this.refname ?? '';
  }

  // ---------------------------------------------------------------- the piece

  /** Looks the piece up in the module store; true when resolved. */
  resolveCatalogPiece(): boolean {
    if (this.catalog) return true;
    if (!this.mod || !this.refname) return false;
    const store = trackModuleStore(this.context);
    if (!store) return false;
    const record = store.trackModule(this.mod);
    if (!record) {
      store.requestModule(this.mod);
      return false;
    }
    if (!record.loaded) return false;
    this.moduleRecord = record;
    this.gauge = record.gauge;
    this.bedding = record.bedding;
    this.roadbed = record.roadbed;
    this.catalog = record.piece(this.refname);
    if (!this.catalog && !this.inline) return false;
    this.turntable = createTurntable(this.inline ?? this.catalog);
    this.built = null;
    this.shiftLegacyLabel();
    return true;
  }
  /** The inline piece when present, else the catalogue piece. */
  piece(): Rail | null {
    if (this.inline) {
      if (!this.turntable && !this.catalog) this.resolveCatalogPiece();
      this.turntable ??= createTurntable(this.inline);
      return this.inline;
    }
    if (!this.catalog) this.resolveCatalogPiece();
    return this.catalog;
  }
  isResolved(): boolean {
    return this.piece() !== null;
  }
  connectorIds(): string[] {
    const p = this.piece();
    return p ? [...p.connectors.keys()] : [...this.connections.keys()];
  }
  hasHeights(): boolean {
    return this.endConditions.size > 0 || this.rollSamples.size > 0;
  }

  routes(): RailRoute[] {
    if (this.built) return this.built;
    const p = this.piece();
    if (!p) return [];
    if (!this.inline && !this.hasHeights()) return (this.built = p.routes());
    return this.rebuildRoutes();
  }
  rebuildRoutes(): RailRoute[] {
    const p = this.piece();
    if (!p) return [];
    const shared = p.routes();
    const out: RailRoute[] = shared.map((r) => {
      let path = r.path;
      if (this.hasHeights()) {
        const a = this.getEndCondition(r.from);
        const start: EndCondition = {
          z: a.z,
          slope: -a.slope,
          roll: -a.roll,
          rollRate: -a.rollRate,
        };
        const end = this.getEndCondition(r.to);
        const samples = this.rollSamples.get(r.from + '>' + r.to) ?? null;
        path = applyElevationProfile(r.path.clone(), start, end, samples);
      }
      return { ...r, path, gauge: this.gauge, bedding: this.bedding };
    });
    this.built = out;
    return out;
  }
  private dropRoutes(): void {
    this.built = null;
    this.markDirty();
  }
  setEndCondition(connector: string, ec: EndCondition | null): void {
    if (!ec || isZeroEndCondition(ec)) this.endConditions.delete(connector);
    else this.endConditions.set(connector, { ...ec });
    this.dropRoutes();
  }
  getEndCondition(connector: string): EndCondition {
    return { ...(this.endConditions.get(connector) ?? END_CONDITION_ZERO) };
  }
  setRollSamples(from: string, to: string, values: number[] | null): void {
    const key = from + '>' + to;
    if (!values || values.length < 2) this.rollSamples.delete(key);
    else this.rollSamples.set(key, values.slice());
    this.dropRoutes();
  }
  resetHeights(): void {
    this.endConditions.clear();
    this.rollSamples.clear();
    this.dropRoutes();
  }
  setInline(rail: Rail | null): void {
    this.inline = rail;
    this.turntable = createTurntable(rail ?? this.catalog);
    this.dropRoutes();
  }

  // ---------------------------------------------------------------- frames

  /** The piece moves by itself (a turntable bridge, or riding on a moving frame). */
  isMoving(): boolean {
    return this.turntable !== null || ridingFrame(this);
  }
  /**
   * The piece's world transform. A top-level piece keeps the last one with
   * the pose it was made from, good for that pose or one equal to it
   * (snapping asks for it several times per piece and pointer move); any
   * other piece makes it each time.
   */
  world(): Matrix4 {
    if (this.parent instanceof PlacedElement) return worldTransform(this, true);
    const p = this.pose;
    const kept = this.worldPose;
    if (kept && (kept === p || kept.equals(p))) return this.worldMatrix!;
    this.worldMatrix = worldTransform(this, true);
    this.worldPose = p;
    this.worldRoutes = null;
    return this.worldMatrix;
  }
  private worldPose: Pose | null = null;
  private worldMatrix: Matrix4 | null = null;
  /** The routes' centre lines in the world, for the world matrix above and the routes they came from. */
  private worldRoutes: { routes: RailRoute[]; world: Matrix4; paths: Path3D[] } | null = null;
  /** The centre line of each route in the world frame of its body. */
  worldRoutePaths(): Path3D[] {
    const routes = this.routes();
    const w = this.bridgeWorld();
    const c = this.worldRoutes;
    if (c && c.routes === routes && c.world === w) return c.paths;
    const paths = routes.map((r) => r.path.transform(w));
    // Only the matrix kept by world() is known to stand for the pose it was made from.
    if (w === this.worldMatrix) this.worldRoutes = { routes, world: w, paths };
    return paths;
  }
  /** The world frame of the bridge (turntables) or of the piece. */
  bridgeWorld(): Matrix4 {
    return this.bodyTransform(this.world());
  }
  private turntableBridge(): Matrix4 {
    const t = this.turntable!;
    if (t.angle === null) t.step(0, this.turntablePosition());
    return t.bridgeTransform();
  }
  turntablePosition(): number {
    return this.turntable ? turntablePosition(this.setting, this.turntable.positionCount) : 0;
  }
  override frameNames(): string[] {
    return this.turntable ? ['bridge'] : [];
  }
  override frameTransform(name: string): Matrix4 | null {
    if (name === 'bridge' && this.turntable) return this.bridgeWorld();
    return super.frameTransform(name);
  }
  override isAnimated(): boolean {
    return this.turntable !== null;
  }
  /** The frame of the body for an outer world transform: the bridge's on a turntable. */
  bodyTransform(world: Matrix4 = this.world()): Matrix4 {
    return this.turntable ? matrix4Multiply(world, this.turntableBridge()) : world;
  }
  override animationStateKey(_is2d: boolean): string | null {
    return this.turntable ? (this.turntable.angle ?? 0).toFixed(5) : null;
  }
  override step(dtMs: number, clock?: unknown): boolean {
    if (this.turntable) {
      const moved = this.turntable.step(dtMs, this.turntablePosition());
      if (moved) this.dropDisplayCaches();
      return moved;
    }
    return super.step(dtMs, clock);
  }

  /** A connector pose raised and tilted by its end condition, in the piece's frame. */
  connectorLocalFrame(connector: string): Pose | null {
    const c = this.piece()?.connectors.get(connector);
    if (!c) return this.inline ? null : new Pose();
    const ec = clampEndCondition(this.endConditions.get(connector));
    const pos = vec3Add(c.pose.position, vec3Scale(AXIS_Z, ec.z));
    const dir = vec3Normalize(vec3Add(c.pose.dir, vec3Scale(AXIS_Z, ec.slope)));
    let up = vec3Sub(AXIS_Z, vec3Scale(dir, vec3Dot(AXIS_Z, dir)));
    up = vec3Length(up) < 1e-9 ? c.pose.up.clone() : vec3Normalize(up);
    if (ec.roll !== 0) up = matrix4TransformVector(matrix4AxisAngle(dir, -ec.roll), up);
    return new Pose(pos, dir, up);
  }
  /** The connector pose in the world. */
  connectorPose(connector: string): Pose | null {
    const local = this.connectorLocalFrame(connector);
    if (!local) return null;
    const m =
      this.turntable && this.turntable.bridgeEnds.includes(connector)
        ? this.bridgeWorld()
        : this.world();
    return local.transform(m);
  }
  connectorFrame(connector: string): Pose | null {
    return this.connectorPose(connector);
  }

  // ---------------------------------------------------------------- connections

  connectedElement(connector: string): string | null {
    return this.connections.get(connector) ?? null;
  }
  connectorTowards(elementId: string): string | null {
    for (const [c, to] of this.connections) if (to === elementId) return c;
    return null;
  }
  connectionStateKey(): string {
    const ids = [...this.connections.keys()].sort();
    return ids.length + ':' + ids.map((c) => (this.connections.get(c) ? '1' : '0')).join('');
  }
  /** Sets or clears the connection at a connector; the neighbour's side follows. */
  connect(connector: string, elementId: string | null): void {
    const old = this.connections.get(connector);
    if (elementId) this.connections.set(connector, elementId);
    else this.connections.delete(connector);
    this.markDirty(false);
    if (old && old !== elementId) {
      const o = this.context?.findElement(old);
      if (o instanceof RefExt) {
        const back = o.connectorTowards(this.id);
        if (back !== null) {
          o.connections.delete(back);
          o.markDirty(false);
        }
      }
    }
  }

  private lookup(id: string): Element | null {
    return this.context?.findElement(id) ?? null;
  }
  /** The connector that trains and connections use at this end (a turntable bridge end maps to the port it faces). */
  private mappedConnector(connector: string): string | null {
    if (!this.turntable || !this.turntable.bridgeEnds.includes(connector)) return connector;
    if (this.turntable.angle === null) this.turntable.step(0, this.turntablePosition());
    return this.turntable.portFacing(connector)?.id ?? null;
  }
  /** The element and connector across the connection at a connector. */
  neighbourAt(connector: string): { element: RefExt; connector: string } | null {
    const port = this.mappedConnector(connector);
    if (port === null) return null;
    const id = this.connections.get(port);
    if (!id) return null;
    const other = this.lookup(id);
    if (!(other instanceof RefExt)) return null;
    const back = other.connectorTowards(this.id);
    if (back === null) return null;
    if (this.isMoving() || other.isMoving()) {
      const a = this.connectorPose(connector);
      const otherEnd =
        other.turntable && !other.turntable.bridgeEnds.includes(back)
          ? other.turntable.bridgeEndAt(back)
          : back;
      const b = otherEnd ? other.connectorPose(otherEnd) : null;
      if (!a || !b || !connectorsMatch(a, b)) return null;
    }
    return { element: other, connector: back };
  }

  // ---------------------------------------------------------------- routes

  routeBetween(a: string, b: string): RailRoute | null {
    const rs = this.routes();
    if (rs.length === 1) return rs[0];
    return rs.find((r) => (r.from === a && r.to === b) || (r.from === b && r.to === a)) ?? null;
  }
  routeRefBetween(a: string, b: string): TrackRouteRef | null {
    const r = this.routeBetween(a, b);
    if (!r) return null;
    const reversed = r.to === a && r.from !== a;
    return this.refOf(r, reversed);
  }
  refOf(r: RailRoute, reversed: boolean): TrackRouteRef {
    const moving = this.isMoving();
    const fixed = moving ? null : this.bridgeWorld();
    return {
      elementId: this.id,
      from: reversed ? r.to : r.from,
      to: reversed ? r.from : r.to,
      path: r.path,
      reversed,
      frame: () => fixed ?? this.bridgeWorld(),
      moving,
    };
  }
  /** The setting in force (the first when none is stored). */
  currentSetting(): string | null {
    const p = this.piece();
    if (!p || p.settings.size === 0) return null;
    if (this.setting && p.settings.has(this.setting)) return this.setting;
    this.setting = p.settings.keys().next().value ?? null;
    return this.setting;
  }
  /** The route a train takes when it enters at a connector. */
  activeRouteFrom(connector: string): TrackRouteRef | null {
    const rs = this.routes();
    if (this.turntable) {
      const end = this.turntable.bridgeEnds.includes(connector)
        ? connector
        : this.turntable.bridgeEndAt(connector);
      if (!end || rs.length === 0) return null;
      const r = rs[0];
      return this.refOf(r, r.from !== end);
    }
    const p = this.piece();
    const s = this.currentSetting();
    const exit = s ? p!.settings.get(s)!.pairs.get(connector) : undefined;
    if (exit !== undefined) {
      const r = rs.find(
        (x) => (x.from === connector && x.to === exit) || (x.to === connector && x.from === exit),
      );
      if (r) return this.refOf(r, r.from !== connector);
    }
    const r = rs.find((x) => x.from === connector || x.to === connector);
    return r ? this.refOf(r, r.from !== connector) : null;
  }
  isBranchingConnector(connector: string): boolean {
    if (this.turntable) return true;
    return this.routes().filter((r) => r.from === connector || r.to === connector).length > 1;
  }
  /** The setting the piece switches to next, or null for pieces without settings. */
  nextSetting(): string | null {
    const p = this.piece();
    if (!p) return null;
    if (this.turntable) {
      const k = this.turntable.nextPosition(
        this.turntablePosition(),
        (port) => !!this.connections.get(port),
      );
      return 's' + k;
    }
    const ids = [...p.settings.keys()];
    if (ids.length === 0) return null;
    const cur = this.currentSetting();
    const i = cur ? ids.indexOf(cur) : -1;
    return ids[(i + 1) % ids.length];
  }
  /** Whether a train stops at a route end that does not continue. */
  stopsAtEnd(connector: string): boolean {
    const port = this.mappedConnector(connector);
    if (port === null) return true;
    const id = this.connections.get(port);
    if (!id) return false;
    const other = this.lookup(id);
    if (!(other instanceof RefExt)) return true;
    if (!this.isMoving() && !other.isMoving()) return true;
    const n = this.neighbourAt(connector);
    return !!n && n.element.activeRouteFrom(n.connector) !== null;
  }

  // ---------------------------------------------------------------- scene and solid

  /** Built in 3D from its profile (the plan's override, else the real3d bit); then it counts as a solid. */
  override isSolid(): boolean {
    const o = railDisplayOf(this).real3d;
    return typeof o === 'boolean' ? o : (this.vm & DisplayBits.real3d) !== 0;
  }
  private solidSlot(): SolidSlot | null {
    if (this.solidSlotCache === undefined) {
      const f = this.context?.data.solidSlots;
      this.solidSlotCache = f
        ? f.createSlot(
            () => this.id,
            ':solid',
            () => this.dropDisplayCaches(),
          )
        : null;
    }
    return this.solidSlotCache;
  }
  /** The body parts in the piece's own frame, cached under the mesh key. */
  bodyParts(): { key: string; parts: TriMesh[]; merged: TriMesh } {
    const key = trackMeshKey(this);
    if (!this.bodyCache || this.bodyCache.key !== key) {
      const parts = trackScene.bodyParts ? trackScene.bodyParts(this) : [];
      const merged = new TriMesh();
      for (const p of parts) appendMesh(merged, p);
      this.bodyCache = { key, parts, merged };
    }
    return this.bodyCache;
  }
  private isBodyPhase(phase: string): boolean {
    return (phase === 'self' || phase === 'composed') && this.isSolid() && this.isResolved();
  }
  /** The body joined by the solid slot (the plain merge until the job is done), placed by the transform. */
  override solidForPhase(phase: string, transform?: Matrix4 | null): SolidResult {
    if (!this.isBodyPhase(phase)) return super.solidForPhase(phase, transform);
    const { key, parts, merged } = this.bodyParts();
    const slot = this.solidSlot();
    const r = slot
      ? slot.resolve(key, { add: parts, repair: false }, merged)
      : { mesh: merged, ready: true, version: 0 };
    const m = this.bodyTransform(transform ?? this.world());
    return {
      mesh: r.mesh ? appendMesh(new TriMesh(), r.mesh, m) : null,
      ready: r.ready,
      version: r.version,
    };
  }
  override isPhaseDone(phase: string): boolean {
    if (!this.isBodyPhase(phase)) return super.isPhaseDone(phase);
    const slot = this.solidSlot();
    if (!slot) return true;
    const key = trackMeshKey(this);
    return slot.solidMeshFor(key) !== null || slot.failedKey === key;
  }
  override isEvaluating(phase: string): boolean {
    if (!this.isBodyPhase(phase)) return super.isEvaluating(phase);
    return this.solidSlot()?.isPending(trackMeshKey(this)) ?? false;
  }
  override stepEvaluation(phase: string): void {
    if (this.isBodyPhase(phase)) this.solidForPhase(phase);
  }
  override solidMesh(transform: Matrix4 | null = null): TriMesh {
    if (!this.isBodyPhase('composed')) return super.solidMesh(transform);
    const mesh = this.solidForPhase('composed', transform).mesh;
    return mesh instanceof TriMesh ? mesh : new TriMesh();
  }
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    return trackScene.sceneObject ? trackScene.sceneObject(this, transform) : null;
  }
  /** Measured from the body's points: building the scene object only to measure it cost a copy of the body per piece. */
  protected override measuredBounds(): Box3 | null {
    if (this.sceneCache || this.isAnimated() || ridingFrame(this) || !trackScene.bounds)
      return super.measuredBounds();
    return trackScene.bounds(this, worldTransform(this, true));
  }
  /** A turntable built in 3D shows its body as a moving, instanced part turned with the bridge. */
  override buildMovingObject(transform: Matrix4): DisplayObject | null {
    return trackScene.movingObject ? trackScene.movingObject(this, transform) : null;
  }
  override movingObjectKey(): string | null {
    return this.instanceKey() !== null ? this.animationStateKey(false) : null;
  }
  override instanceKey(): string | null {
    if (!this.turntable || !this.isSolid()) return null;
    return (
      trackMeshKey(this) +
      '|' +
      ((this.vm & DisplayBits.railRusty) !== 0 ? 'r' : '') +
      ((this.vm & DisplayBits.railTopRusty) !== 0 ? 't' : '')
    );
  }
  override pick(ray: Ray3, maxDistance = Infinity): { t: number; normal: Vec3 } | null {
    const hit = super.pick(ray, maxDistance);
    if (this.instanceKey() === null) return hit;
    const moving = this.movingObject()?.pick?.(ray, maxDistance) ?? null;
    return !hit || (moving && moving.t < hit.t) ? moving : hit;
  }
  /** Reshaped track without its own smallest radius follows the plan's. */
  override dependsOnPlanData(key: string): boolean {
    return key === 'minTrackRadius' && this.inline !== null && this.minrad === null;
  }
  override isDisplayCacheValid(is2d: boolean): boolean {
    if (!super.isDisplayCacheValid(is2d)) return false;
    return (
      !this.dependsOnPlanData('minTrackRadius') ||
      this.builtMinRadius[is2d ? 1 : 0] === planMinRadiusOf(this)
    );
  }
  override noteDisplayCacheBuilt(is2d: boolean): void {
    super.noteDisplayCacheBuilt(is2d);
    this.builtMinRadius[is2d ? 1 : 0] = planMinRadiusOf(this);
  }

  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    if (trackDrawing.draw2d) trackDrawing.draw2d(this, context, transform);
  }

  // Link points: one per connector.
  override snapPoints(ray: unknown | null): LinkPoint[] {
    const out: LinkPoint[] = [];
    for (const c of this.connectorIds()) {
      const pose = this.connectorPose(c);
      if (!pose) continue;
      const lp = pointLinkPoint(pose.position, pose.dir, pose.up, 'connector', 0, this);
      lp.linkId = c;
      lp.role = 'source';
      lp.usage = 'both';
      out.push(lp);
    }
    if (ray) out.push(...this.snapPointsAlong(ray as Ray3));
    return out;
  }
  /** The snap points that depend on the ray: the track position nearest to it. */
  snapPointsAlong(ray: Ray3): LinkPoint[] {
    const t = trackPositionSnap(this, ray);
    return t ? [t] : [];
  }
  override getLink(id: string): Link | null {
    if (!this.connectorIds().includes(id) && !this.connections.has(id)) return super.getLink(id);
    const to = this.connections.get(id);
    const other = to ? this.lookupBack(to) : null;
    const pose = this.connectorPose(id);
    const lp = pose ? pointLinkPoint(pose.position, pose.dir, pose.up, 'connector', 0, this) : null;
    if (lp) lp.linkId = id;
    return new Link(
      { eid: this.id, lid: id },
      to ? { eid: to, lid: other ?? '' } : null,
      'hard',
      lp,
    );
  }
  override linkedEnd(id: string): LinkEndRef | null {
    const to = this.connections.get(id);
    if (to) return { eid: to, lid: this.lookupBack(to) ?? '' };
    if (this.connections.has(id) || this.connectorIds().includes(id)) return null;
    return super.linkedEnd(id);
  }
  override linkEnds(): { lid: string; other: LinkEndRef | null }[] {
    return this.connectorIds().map((c) => {
      const to = this.connections.get(c);
      return { lid: c, other: to ? { eid: to, lid: this.lookupBack(to) ?? '' } : null };
    });
  }
  override setLink(id: string, other: LinkEndRef | null): void {
    if (!this.connectorIds().includes(id) && !this.connections.has(id)) {
      super.setLink(id, other);
      return;
    }
    this.connect(id, other ? other.eid : null);
    // A connection is kept on both pieces.
    if (other) {
      const o = this.context?.findElement(other.eid);
      if (o instanceof RefExt && o.connections.get(other.lid) !== this.id)
        o.connect(other.lid, this.id);
    }
  }
  override listLinks(filter: { open?: boolean } = {}): Link[] {
    const out: Link[] = [];
    for (const c of this.connectorIds()) {
      const l = this.getLink(c)!;
      if (filter.open !== undefined && filter.open !== l.open) continue;
      out.push(l);
    }
    return out;
  }
  override linkedElementIds(): string[] {
    return [...this.connections.values()].filter((x) => !!x);
  }
  override linksLeavingSet(ids: ReadonlySet<string>): LinkPair[] {
    const out: LinkPair[] = [];
    for (const [c, to] of this.connections)
      if (to && !ids.has(to))
        out.push({ a: { eid: this.id, lid: c }, b: { eid: to, lid: this.lookupBack(to) ?? '' } });
    return out;
  }
  lookupBack(id: string): string | null {
    const o = this.context?.findElement(id);
    return o instanceof RefExt ? o.connectorTowards(this.id) : null;
  }
}

// ---------------------------------------------------------------- walking

export type RouteEnd = 'A' | 'B';
export type WalkDirection = 'AWAY' | 'TOWARDS';

function elementOfRef(lookup: (id: string) => Element | null, ref: TrackRouteRef): RefExt | null {
  const e = lookup(ref.elementId);
  return e instanceof RefExt ? e : null;
}

/** The neighbour's active route across an end of a route ref. */
export function nextRoute(
  lookup: (id: string) => Element | null,
  ref: TrackRouteRef,
  end: RouteEnd,
  direction: WalkDirection,
): TrackRouteRef | null {
  const e = elementOfRef(lookup, ref);
  if (!e) return null;
  const n = e.neighbourAt(end === 'A' ? ref.from : ref.to);
  if (!n) return null;
  const next = n.element.activeRouteFrom(n.connector);
  if (!next) return null;
  return direction === 'AWAY' ? next : reverseRef(next);
}

export function reverseRef(ref: TrackRouteRef): TrackRouteRef {
  return { ...ref, from: ref.to, to: ref.from, reversed: !ref.reversed };
}

/** Carries a distance beyond the ends of a route ref by one step. */
export function walkRoute(
  lookup: (id: string) => Element | null,
  ref: TrackRouteRef,
  s: number,
): { ref: TrackRouteRef; s: number } | null {
  const len = ref.path.length;
  if (s > len) {
    const next = nextRoute(lookup, ref, 'B', 'AWAY');
    return next ? { ref: next, s: s - len } : null;
  }
  if (s < 0) {
    const prev = nextRoute(lookup, ref, 'A', 'TOWARDS');
    return prev ? { ref: prev, s: s + prev.path.length } : null;
  }
  return { ref, s };
}

// ---------------------------------------------------------------- model queries

export function routesOfElement(
  lookup: (id: string) => Element | null,
  id: string,
): { element: RefExt; a: string; b: string; length: number }[] {
  const e = lookup(id);
  if (!(e instanceof RefExt)) return [];
  return e.routes().map((r) => ({ element: e, a: r.from, b: r.to, length: r.path.length }));
}

/** The connected element at a connector and, among its connectors pointing back, the nearest one. */
export function crossConnection(
  lookup: (id: string) => Element | null,
  id: string,
  connector: string,
): { element: RefExt; connector: string } | null {
  const e = lookup(id);
  if (!(e instanceof RefExt)) return null;
  const to = e.connections.get(connector);
  const other = to ? lookup(to) : null;
  if (!(other instanceof RefExt)) return null;
  const here = e.connectorPose(connector);
  let best: string | null = null;
  let bestD = Infinity;
  for (const [c, t] of other.connections) {
    if (t !== e.id) continue;
    const p = other.connectorPose(c);
    const d = here && p ? vec3Length(vec3Sub(here.position, p.position)) : 0;
    if (d < bestD) {
      bestD = d;
      best = c;
    }
  }
  return best === null ? null : { element: other, connector: best };
}

// ---------------------------------------------------------------- track positions

export interface TrackPositionHit {
  kind: 'track_pos' | 'circle_center';
  pose: Pose;
}

/** The arc segment found at distance s of a route, and its centre in the piece's frame. */
export function circleCenterAt(e: RefExt, a: string, b: string, s: number): Vec3 | null {
  const p = e.piece();
  if (!p) return null;
  const route =
    p.routeElementBetween(a, b) ??
    (p.routeElements.size === 1 ? [...p.routeElements.values()][0] : null);
  if (!route) return null;
  const spans = routeSegmentSpans(route, p.connectors);
  const total = spans.length ? spans[spans.length - 1].end : 0;
  const along = route.a === a ? s : total - s;
  for (const sp of spans)
    if (along >= sp.start && along <= sp.end && sp.segment instanceof CSeg)
      return sp.segment.center();
  return null;
}

/** Resolves a track-position link id ("a,b,s", "a->b: s", "a:b:s", optional R or T, or "C " for an arc centre). */
export function resolveTrackPosition(e: RefExt, linkId: string): TrackPositionHit | null {
  let text = linkId.trim();
  let centre = false;
  if (text.startsWith('C ')) {
    centre = true;
    text = text.slice(2);
  } else if (text.startsWith('R') || text.startsWith('T')) text = text.slice(1);
  const parts = text.split(/\s*(?:->|,|:)\s*/).map((x) => x.trim());
  if (parts.length !== 3 || !parts[0] || !parts[1]) return null;
  const s = Number(parts[2]);
  if (!Number.isFinite(s) || parts[2] === '') return null;
  const [a, b] = parts;
  if (centre) {
    const c = circleCenterAt(e, a, b, s);
    if (!c) return null;
    return { kind: 'circle_center', pose: new Pose(matrix4TransformPoint(e.world(), c)) };
  }
  const ref = e.routeRefBetween(a, b);
  if (!ref) return null;
  const local = ref.path.poseAt(Math.min(ref.path.length, Math.max(0, s)), ref.reversed);
  return { kind: 'track_pos', pose: local.transform(ref.frame()) };
}

/** The nearest route point to a pick ray as a "track_pos" snap point. */
export function trackPositionSnap(e: RefExt, ray: Ray3): LinkPoint | null {
  let best: LinkPoint | null = null;
  let bestD = Infinity;
  const routes = e.routes();
  const paths = e.worldRoutePaths();
  for (let i = 0; i < routes.length; i++) {
    const r = routes[i];
    const path = paths[i];
    const hit = closestPointOnPathToRay(path, ray);
    if (!hit || hit.distance >= bestD) continue;
    bestD = hit.distance;
    const pose = path.poseAt(hit.station);
    const lp = pointLinkPoint(
      pose.position,
      pose.dir,
      pose.up,
      'track_pos',
      1,
      e,
      trackPositionId(r.from, r.to, Math.round(hit.station), 0),
    );
    lp.linkId = lp.posId;
    best = lp;
  }
  return best;
}

// ---------------------------------------------------------------- checks

export interface HeightMismatch {
  a: RefExt;
  connectorA: string;
  b: RefExt;
  connectorB: string;
  reason: string;
}

/** Connected ends whose heights differ or whose grades and banks do not cancel. */
export function heightMismatches(
  pieces: readonly RefExt[],
  lookup: (id: string) => Element | null,
): HeightMismatch[] {
  const out: HeightMismatch[] = [];
  const seen = new Set<string>();
  for (const e of pieces) {
    for (const [c, to] of e.connections) {
      const other = lookup(to);
      if (!(other instanceof RefExt)) continue;
      const back = other.connectorTowards(e.id);
      if (back === null) continue;
      const key = [e.id + ':' + c, other.id + ':' + back].sort().join('|');
      if (seen.has(key)) continue;
      seen.add(key);
      const x = e.getEndCondition(c);
      const y = other.getEndCondition(back);
      const items: string[] = [];
      if (Math.abs(x.z - y.z) > 0.05) items.push('height ' + x.z + ' vs ' + y.z);
      if (Math.abs(x.slope + y.slope) > 0.001) items.push('grade ' + x.slope + ' vs ' + y.slope);
      if (Math.abs(x.roll + y.roll) > 0.001) items.push('bank ' + x.roll + ' vs ' + y.roll);
      if (Math.abs(x.rollRate + y.rollRate) > 0.001)
        items.push('bank rate ' + x.rollRate + ' vs ' + y.rollRate);
      if (items.length)
        out.push({ a: e, connectorA: c, b: other, connectorB: back, reason: items.join(', ') });
    }
  }
  return out;
}

export function mismatchText(m: HeightMismatch): string {
  return (
    'profile mismatch at ' +
    m.a.id +
    ':' +
    m.connectorA +
    ' <-> ' +
    m.b.id +
    ':' +
    m.connectorB +
    ' — ' +
    m.reason
  );
}

function topLevelTrack(model: Model): RefExt[] {
  return model.elements.filter((e): e is RefExt => e instanceof RefExt);
}

/** What the plan document asks of placed track: the connections it checks after loading. */
export const trackHooks: PlanTrackHooks = {
  isTrackPiece: (e) => e instanceof RefExt,
  moduleName: (e) => (e instanceof RefExt ? e.mod : null),
  connections: (e) =>
    e instanceof RefExt
      ? [...e.connections].filter(([, to]) => !!to).map(([connector, to]) => ({ connector, to }))
      : [],
  profileMismatches: (model) =>
    heightMismatches(topLevelTrack(model), (id) => model.findElement(id)).map(mismatchText),
};

/** The plan document's connection check over placed track. */
export function checkTrackConnections(
  model: Model,
  log: { error(m: string): void; warn(m: string): void } = console,
): boolean {
  return verifyTrackConnections(model, trackHooks, log);
}

// ---------------------------------------------------------------- creating and joining

/** A placed piece referencing a catalogue piece, resolved against the module store of the context. */
export function makeTrackPiece(
  pieceName: string,
  moduleName: string,
  context: import('../document/element').DocumentContext | null,
  colours: { line?: Color | null; fill?: Color | null } = {},
): RefExt {
  const e = new RefExt();
  e.context = context;
  e.mod = moduleName;
  e.refname = pieceName;
  e.color = colours.line ?? null;
  if (colours.fill) e.fillColor = colours.fill;
  trackModuleStore(context)?.requestModule(moduleName);
  e.resolveCatalogPiece();
  return e;
}

/** Open connectors of the given pieces, with their world poses. */
export function openConnectors(
  pieces: readonly RefExt[],
): { element: RefExt; connector: string; pose: Pose }[] {
  const out: { element: RefExt; connector: string; pose: Pose }[] = [];
  for (const e of pieces) {
    for (const c of e.connectorIds()) {
      if (e.connections.get(c)) continue;
      const pose = e.connectorPose(c);
      if (pose) out.push({ element: e, connector: c, pose });
    }
  }
  return out;
}

/**
 * Pairs every open connector of the new pieces with the first free open
 * connector of the rest whose pose matches, and records the pairs as one link
 * operation. Answers the new links. Without other elements given, the rest
 * are the plan's top-level pieces; a lookup of their open ends by place
 * (which must follow the model) then names the few that may match, and the
 * first of those in plan order is taken, as going through them all would.
 */
export function connectMatchingConnectors(
  model: Model,
  newElements: readonly Element[],
  others?: readonly Element[],
  lookup?: { near(pose: Pose): readonly { element: RefExt; connector: string }[] },
): LinkPair[] {
  const fresh = newElements.filter((e): e is RefExt => e instanceof RefExt);
  const freshIds = new Set(fresh.map((e) => e.id));
  const indexed = !others && lookup;
  const rest = indexed
    ? []
    : (others ?? model.elements).filter((e): e is RefExt => e instanceof RefExt && !freshIds.has(e.id));
  const all = openConnectors(rest);
  const candidatesOf = (pose: Pose): { element: RefExt; connector: string; pose: Pose }[] => {
    if (!indexed) return all;
    const found: { element: RefExt; connector: string; pose: Pose; at: number; order: number }[] = [];
    for (const { element: e, connector: c } of lookup.near(pose)) {
      if (freshIds.has(e.id) || e.parent !== null || model.findElement(e.id) !== e || e.connections.get(c)) continue;
      const now = e.connectorPose(c);
      if (now) found.push({ element: e, connector: c, pose: now, at: -1, order: e.connectorIds().indexOf(c) });
    }
    if (found.length > 1) {
      for (const f of found) f.at = model.elements.indexOf(f.element);
      found.sort((x, y) => x.at - y.at || x.order - y.order);
    }
    return found;
  };
  const taken = new Set<string>();
  const pairs: LinkPair[] = [];
  const freshOpen = openConnectors(fresh);
  for (let i = 0; i < freshOpen.length; i++) {
    const a = freshOpen[i];
    const key = (e: RefExt, c: string): string => e.id + '\u0000' + c;
    if (taken.has(key(a.element, a.connector))) continue;
    // New pieces may also join one another.
    const pool = [...candidatesOf(a.pose), ...freshOpen.slice(i + 1).filter((b) => b.element !== a.element)];
    const b = pool.find(
      (x) => !taken.has(key(x.element, x.connector)) && connectorsMatch(a.pose, x.pose),
    );
    if (!b) continue;
    taken.add(key(a.element, a.connector));
    taken.add(key(b.element, b.connector));
    pairs.push({
      a: { eid: a.element.id, lid: a.connector },
      b: { eid: b.element.id, lid: b.connector },
    });
  }
  if (pairs.length) linkElements(model, pairs);
  return pairs;
}

// ---------------------------------------------------------------- tight curves

/** Runs of centre-line points whose local radius is below the smallest radius (reshaped pieces only). */
export function tightCurveRuns(e: RefExt, planMinRadius: number | null): Vec3[][] {
  if (!e.inline) return [];
  const min = e.minrad ?? planMinRadius;
  if (!min || !(min > 0)) return [];
  const runs: Vec3[][] = [];
  for (const r of e.routes()) {
    const pts = r.path.points;
    const marked = new Array<boolean>(pts.length).fill(false);
    for (let i = 1; i + 1 < pts.length; i++) {
      const rad = circleRadius(pts[i - 1], pts[i], pts[i + 1]);
      if (rad < 0.999 * min) marked[i - 1] = marked[i] = marked[i + 1] = true;
    }
    let run: Vec3[] = [];
    for (let i = 0; i < pts.length; i++) {
      if (marked[i]) run.push(pts[i]);
      else if (run.length) {
        runs.push(run);
        run = [];
      }
    }
    if (run.length) runs.push(run);
  }
  return runs;
}

function circleRadius(a: Vec3, b: Vec3, c: Vec3): number {
  // The circle through three plan points: |ab| |bc| |ca| / (2 |ab x ac|).
  const abx = b.x - a.x,
    aby = b.y - a.y,
    acx = c.x - a.x,
    acy = c.y - a.y;
  const cross = abx * acy - aby * acx;
  if (Math.abs(cross) < 1e-12) return Infinity;
  return (
    (Math.hypot(abx, aby) * Math.hypot(c.x - b.x, c.y - b.y) * Math.hypot(acx, acy)) /
    (2 * Math.abs(cross))
  );
}

export function identityFrame(): Matrix4 {
  return matrix4Identity();
}
export type { Path3D };
