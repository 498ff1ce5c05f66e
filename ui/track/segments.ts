// Track segments: straight lines, circular arcs and Bezier curves that make up
// the routes of a catalogue piece, the points of curves and polygons, and the
// decorating polygons and triangles of a piece. Segments answer their ends and
// outward tangents in the frame of the piece that holds them.

import { bezierPoint, bezierToCubics } from '../geometry/bezier';
import { Color, parseColor } from '../geometry/color';
import {
  Matrix4,
  matrix4IsSimilarity,
  matrix4Multiply,
  matrix4ScaleFactor,
  matrix4TransformPoint,
  matrix4TransformVector,
} from '../geometry/matrix';
import { Pose, poseMatrix } from '../geometry/pose';
import { ArcSegment, CubicSegment, LineSegment } from '../geometry/segments';
import { SubPath } from '../geometry/vector-path';
import { Vec2, makeVec2 } from '../geometry/vec2';
import {
  AXIS_X,
  Vec3,
  makeVec3,
  vec3Distance,
  vec3Normalize,
  vec3Scale,
  type Vec3Like,
} from '../geometry/vec3';
import {
  Element,
  PlacedElement,
  type ElementFactory,
  type FactoryMap,
  type MadeFor,
} from '../document/element';
import type { Field } from '../document/fields';
import { formatPoint, type ZvlNode } from '../document/zvl';
import { formatNumber } from '../geometry/scalar';
import { StrokeStyle } from '../geometry/line-style';
import { Ray3, closestPointOnSegmentToRay, distanceToRayLine } from '../geometry/ray';
import { VectorPath } from '../geometry/vector-path';
import { toMatrix2D, worldTransform, type DisplayObject } from '../document/element';
import { LinkPoint, pointLinkPoint } from '../document/link-point';
import type { DrawingBackend2D } from '../document/path-helpers';
import { meshAndLinesObject } from './line-display';
import { polygonForm } from './polygon-mesh';

/** Sweeps below this read as a full circle. */
export const FULL_CIRCLE_THRESHOLD = 1e-7;
/** Steps of the route sampling of arcs (1/60 rad) and Bezier curves (1/128). */
export const ROUTE_ARC_STEP = 1 / 60;
export const ROUTE_BEZIER_SAMPLES = 128;
/** Steps of the drawn Bezier (64) and the drawn arc (1/120 rad). */
export const DRAW_BEZIER_STEPS = 64;
export const DRAW_ARC_STEP = 1 / 120;

const num = (text: string): number => {
  const v = parseFloat(text);
  return Number.isFinite(v) ? v : 0;
};
const v3 = (x: number, y: number, z: number): Vec3 => makeVec3(x, y, z);

const BLACK = new Color(0, 0, 0, 1);
/** Segments of the active switch setting are shown red in the module editor. */
export const ACTIVE_SETTING_COLOUR = new Color(1, 0, 0, 1);

/** The point of a polyline nearest to a pick ray (by distance to the ray's line); null without points. */
export function nearestPolylinePointToRay(points: readonly Vec3[], ray: Ray3): Vec3 | null {
  if (points.length === 0) return null;
  if (points.length === 1) return points[0].clone();
  let best: Vec3 | null = null;
  let bestD = Infinity;
  for (let i = 0; i + 1 < points.length; i++) {
    const q = closestPointOnSegmentToRay(ray, points[i], points[i + 1]);
    const d = distanceToRayLine(ray, q);
    if (d < bestD) {
      bestD = d;
      best = q;
    }
  }
  return best;
}

function polylinePath(points: readonly Vec3[]): VectorPath {
  const p = new VectorPath();
  if (points.length < 2) return p;
  p.moveTo(makeVec2(points[0].x, points[0].y));
  for (let i = 1; i < points.length; i++) p.lineTo(makeVec2(points[i].x, points[i].y));
  return p;
}

// ---------------------------------------------------------------- Point

/** A control point of a Bezier segment or a polygon; absorbed by its parent after loading. */
export class Point extends Element {
  declare pos: Vec3;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'P';
  }
  static override readonly fields: readonly Field[] = [
    { name: 'pos', type: 'point', default: v3(0, 0, 0), when: 'always', scale: 'model' },
    // The older files' second coordinate of a curve point: read and dropped.
    { name: 'y', type: 'number', key: null, internal: true, read: () => {}, write: () => {} },
  ];
}

const POINT_FACTORIES: FactoryMap = new Map<string, ElementFactory>([
  ['P', () => new Point()],
  ['Point', () => new Point()],
]);

function takePoints(e: Element): Vec3[] {
  const pts: Vec3[] = [];
  if (!e.children) return pts;
  const rest: Element[] = [];
  for (const c of e.children) {
    if (c instanceof Point) pts.push(c.pos.clone());
    else rest.push(c);
  }
  e.children = rest.length ? rest : null;
  return pts;
}

function writePoints(node: ZvlNode, points: readonly Vec3[], moduleForm: boolean): void {
  const items = points.map((p) => ({ _type: 'P', pos: formatPoint(p, moduleForm) }) as ZvlNode);
  node._items = [...items, ...(node._items ?? [])];
}

// ---------------------------------------------------------------- segments

/** Ends of a segment with its outward tangents, in the parent's coordinates. */
export interface SegmentEnds {
  start: Vec3;
  end: Vec3;
  /** Pointing backwards out of the segment at its start. */
  startTangent: Vec3;
  /** Pointing forwards out of the segment at its end. */
  endTangent: Vec3;
}

export interface SegmentSnap {
  kind: string;
  position: Vec3;
  dir: Vec3;
}

export abstract class TrackSegment extends PlacedElement {
  /** Part of a route. */
  declare track: boolean;
  static override readonly fields: readonly Field[] = [{ name: 'track', type: 'boolean', default: false }];
  /** Module editor only: the segment belongs to the active setting (drawn red). */
  inActiveSetting = false;
  /** Module editor only: the route the segment came from. */
  sourceRouteId: string | null = null;

  frameMatrix(): Matrix4 {
    return poseMatrix(this.pose);
  }
  abstract segmentLength(): number;
  /** Start, end and outward tangents in the segment's own frame. */
  protected abstract localEnds(): SegmentEnds;
  /** Route samples from the start to the end in the segment's own frame. */
  protected abstract localSamples(): Vec3[];
  /** Drawn 2D pieces from start to end, in the frame. */
  protected abstract localOutline(fromStart: boolean, current: Vec2): SubPath;

  ends(): SegmentEnds {
    const m = this.frameMatrix();
    const l = this.localEnds();
    return {
      start: matrix4TransformPoint(m, l.start),
      end: matrix4TransformPoint(m, l.end),
      startTangent: vec3Normalize(matrix4TransformVector(m, l.startTangent)),
      endTangent: vec3Normalize(matrix4TransformVector(m, l.endTangent)),
    };
  }
  /** Route samples in travel direction, in the parent's coordinates. */
  samples(fromStart: boolean): Vec3[] {
    const m = this.frameMatrix();
    const pts = this.localSamples().map((p) => matrix4TransformPoint(m, p));
    return fromStart ? pts : pts.reverse();
  }
  /** The 2D outline pieces in travel direction, starting at the current point (parent coordinates). */
  outline(fromStart: boolean, current: Vec2): SubPath {
    return this.localOutline(fromStart, current);
  }
  /** Polyline for drawing, in parent coordinates. */
  abstract drawPoints(): Vec3[];
  abstract snapPointsOfSegment(): SegmentSnap[];
  frameUp(): Vec3 {
    return vec3Normalize(this.pose.up);
  }
  /** The drawn colour: red in the active setting, else its own, else black. */
  drawColour(): Color {
    return this.inActiveSetting ? ACTIVE_SETTING_COLOUR : (this.color ?? BLACK);
  }
  /** From the parent's coordinates (where ends and drawn points live) to the world. */
  parentToWorld(): Matrix4 {
    return worldTransform(this, false);
  }
  override snapPoints(_ray: unknown | null): LinkPoint[] {
    const m = this.parentToWorld();
    return this.snapPointsOfSegment().map((s) =>
      pointLinkPoint(
        matrix4TransformPoint(m, s.position),
        vec3Normalize(matrix4TransformVector(m, s.dir)),
        null,
        s.kind,
        0,
        this,
      ),
    );
  }
  override nearestPoint(ray: Ray3): Vec3 | null {
    const m = this.parentToWorld();
    return nearestPolylinePointToRay(
      this.drawPoints().map((q) => matrix4TransformPoint(m, q)),
      ray,
    );
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    const pts = this.drawPoints();
    if (pts.length < 2) return;
    const m = transform ? matrix4Multiply(transform, this.parentToWorld()) : this.parentToWorld();
    context.drawPath(
      polylinePath(pts),
      new StrokeStyle({ strokeColor: this.drawColour() }),
      toMatrix2D(m),
    );
  }
  /** A line mesh of the drawn points. */
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const parent = matrix4Multiply(transform, this.frameMatrix().inverse());
    return meshAndLinesObject(this, null, [this.drawPoints()], this.drawColour(), parent);
  }

  /** The module editor's marks are copied with the segment. */
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (other instanceof TrackSegment) {
      this.inActiveSetting = other.inActiveSetting;
      this.sourceRouteId = other.sourceRouteId;
    }
  }
  protected checkSimilarity(m: Matrix4): number {
    if (!matrix4IsSimilarity(m))
      throw new Error(
        `${this.type} only supports rotation, mirroring and uniform scaling (no shear/non-uniform)`,
      );
    return matrix4ScaleFactor(m);
  }
  /** The frame after a similarity transform (mirroring flips the frame's sideways axis only). */
  protected movedPose(m: Matrix4): Pose {
    return new Pose(
      matrix4TransformPoint(m, this.pose.position),
      matrix4TransformVector(m, this.pose.dir),
      matrix4TransformVector(m, this.pose.up),
    );
  }
}

const to2 = (p: Vec3Like): Vec2 => makeVec2(p.x, p.y);

export class LSeg extends TrackSegment {
  declare len: number;
  static override readonly fields: readonly Field[] = [{ name: 'len', type: 'number', default: 0, finite: true, when: 'always', scale: 'model' }];
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'LSeg';
  }
  segmentLength(): number {
    return this.len;
  }
  protected localEnds(): SegmentEnds {
    return {
      start: v3(0, 0, 0),
      end: v3(this.len, 0, 0),
      startTangent: v3(-1, 0, 0),
      endTangent: v3(1, 0, 0),
    };
  }
  protected localSamples(): Vec3[] {
    return [v3(0, 0, 0), v3(this.len, 0, 0)];
  }
  protected localOutline(fromStart: boolean, current: Vec2): SubPath {
    const e = this.ends();
    return new SubPath([new LineSegment(current, to2(fromStart ? e.end : e.start))]);
  }
  drawPoints(): Vec3[] {
    const e = this.ends();
    return [e.start, e.end];
  }
  snapPointsOfSegment(): SegmentSnap[] {
    const e = this.ends();
    return [
      { kind: 'line_start', position: e.start, dir: e.startTangent },
      { kind: 'line_end', position: e.end, dir: e.endTangent },
    ];
  }
  override getScaled(m: Matrix4): PlacedElement {
    const s = this.checkSimilarity(m);
    const c = this.clone();
    c.pose = this.movedPose(m);
    c.len = this.len * s;
    return c;
  }
}

/** Where warnings of reading go; tests replace it. */
export const trackLog = {
  warn: (message: string): void => console.warn(message),
};

export class CSeg extends TrackSegment {
  declare rad: number;
  /** Sweep in radians; degrees in files. */
  declare arc: number;
  static override readonly fields: readonly Field<CSeg>[] = [
    { name: 'rad', type: 'number', default: 0, finite: true, when: 'always', scale: 'model' },
    {
      name: 'arc',
      type: 'number',
      default: 2 * Math.PI,
      when: 'always',
      read: (e, text) => {
        const deg = num(text);
        if (deg < 0) trackLog.warn(`CSeg ${e.id}: negative arc ${text} read as ${-deg}`);
        e.setSweep((deg * Math.PI) / 180);
      },
      format: (arc: number) => formatNumber((arc * 180) / Math.PI),
    },
  ];
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'CSeg';
  }
  /** Sets the sweep: negative values count by their size, tiny ones mean a full circle. */
  setSweep(radians: number): void {
    let a = radians;
    if (a < 0) a = -a;
    this.arc = !(a >= FULL_CIRCLE_THRESHOLD) ? 2 * Math.PI : a;
  }
  segmentLength(): number {
    return this.rad * this.arc;
  }
  isFullCircle(): boolean {
    return this.arc >= 2 * Math.PI - 0.001;
  }
  private pointAt(theta: number): Vec3 {
    return v3(this.rad * Math.cos(theta), this.rad + this.rad * Math.sin(theta), 0);
  }
  protected localEnds(): SegmentEnds {
    const t1 = this.arc - Math.PI / 2;
    return {
      start: v3(0, 0, 0),
      end: this.pointAt(t1),
      startTangent: v3(-1, 0, 0),
      endTangent: v3(-Math.sin(t1), Math.cos(t1), 0),
    };
  }
  protected localSamples(): Vec3[] {
    if (!(this.arc > 0) || !(this.rad > 0)) return [];
    const n = Math.ceil(this.arc / ROUTE_ARC_STEP);
    const out: Vec3[] = [];
    for (let i = 0; i <= n; i++) out.push(this.pointAt(-Math.PI / 2 + (this.arc * i) / n));
    return out;
  }
  /** Centre of the circle in the parent's coordinates. */
  center(): Vec3 {
    return matrix4TransformPoint(this.frameMatrix(), v3(0, this.rad, 0));
  }
  protected localOutline(fromStart: boolean, current: Vec2): SubPath {
    const e = this.ends();
    const m = this.frameMatrix();
    // A mirrored frame turns the arc clockwise seen from above.
    const ccw = matrix4TransformVector(m, v3(0, 0, 1)).z >= 0;
    const sweepFlag = fromStart ? ccw : !ccw;
    if (this.isFullCircle()) {
      const mid = to2(matrix4TransformPoint(m, this.pointAt(Math.PI / 2)));
      return new SubPath([
        new ArcSegment(current, this.rad, this.rad, 0, false, sweepFlag, mid),
        new ArcSegment(
          mid,
          this.rad,
          this.rad,
          0,
          false,
          sweepFlag,
          to2(fromStart ? e.start : e.end),
        ),
      ]);
    }
    return new SubPath([
      new ArcSegment(
        current,
        this.rad,
        this.rad,
        0,
        this.arc > Math.PI,
        sweepFlag,
        to2(fromStart ? e.end : e.start),
      ),
    ]);
  }
  drawPoints(): Vec3[] {
    const m = this.frameMatrix();
    const n = Math.max(1, Math.ceil(this.arc / DRAW_ARC_STEP));
    const out: Vec3[] = [];
    for (let i = 0; i <= n; i++)
      out.push(matrix4TransformPoint(m, this.pointAt(-Math.PI / 2 + (this.arc * i) / n)));
    return out;
  }
  snapPointsOfSegment(): SegmentSnap[] {
    const e = this.ends();
    return [
      {
        kind: 'circle_center',
        position: this.center(),
        dir: vec3Normalize(matrix4TransformVector(this.frameMatrix(), AXIS_X)),
      },
      { kind: 'circle_segment_start', position: e.start, dir: e.startTangent },
      { kind: 'circle_segment_end', position: e.end, dir: e.endTangent },
    ];
  }
  override getScaled(m: Matrix4): PlacedElement {
    const s = this.checkSimilarity(m);
    const c = this.clone();
    c.rad = this.rad * s;
    if (m.isMirroring()) {
      // Keep turning left: start at the old end, heading back along it.
      const e = this.ends();
      c.pose = new Pose(
        matrix4TransformPoint(m, e.end),
        vec3Scale(matrix4TransformVector(m, e.endTangent), -1),
        matrix4TransformVector(m, this.pose.up),
      );
    } else c.pose = this.movedPose(m);
    return c;
  }
}

export class BezSeg extends TrackSegment {
  /** Control points in the frame (z ignored). */
  points: Vec3[] = [];
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'BezSeg';
  }
  override childFactories(): FactoryMap | null {
    return POINT_FACTORIES;
  }
  override afterLoad(): void {
    this.points = takePoints(this);
    super.afterLoad();
  }
  private controls2(): Vec2[] {
    return this.points.map((p) => makeVec2(p.x, p.y));
  }
  private localAt(t: number): Vec3 {
    const p = bezierPoint(this.controls2(), t);
    return p ? v3(p.x, p.y, 0) : v3(0, 0, 0);
  }
  segmentLength(): number {
    if (this.points.length < 2) return 0;
    let len = 0;
    let prev = this.localAt(0);
    for (let i = 1; i <= DRAW_BEZIER_STEPS; i++) {
      const p = this.localAt(i / DRAW_BEZIER_STEPS);
      len += vec3Distance(prev, p);
      prev = p;
    }
    return len;
  }
  protected localEnds(): SegmentEnds {
    const n = this.points.length;
    const flat = (p: Vec3): Vec3 => v3(p.x, p.y, 0);
    if (n === 0)
      return {
        start: v3(0, 0, 0),
        end: v3(0, 0, 0),
        startTangent: v3(-1, 0, 0),
        endTangent: v3(1, 0, 0),
      };
    const a = flat(this.points[0]);
    const b = flat(this.points[n - 1]);
    const dirOf = (from: Vec3, to: Vec3, fallback: Vec3): Vec3 => {
      const d = v3(to.x - from.x, to.y - from.y, 0);
      return Math.hypot(d.x, d.y) > 0 ? vec3Normalize(d) : fallback;
    };
    return {
      start: a,
      end: b,
      startTangent: n > 1 ? dirOf(flat(this.points[1]), a, v3(-1, 0, 0)) : v3(-1, 0, 0),
      endTangent: n > 1 ? dirOf(flat(this.points[n - 2]), b, v3(1, 0, 0)) : v3(1, 0, 0),
    };
  }
  protected localSamples(): Vec3[] {
    if (this.points.length < 2) return [];
    const out: Vec3[] = [];
    for (let i = 0; i <= ROUTE_BEZIER_SAMPLES; i++)
      out.push(this.localAt(i / ROUTE_BEZIER_SAMPLES));
    return out;
  }
  protected localOutline(fromStart: boolean, current: Vec2): SubPath {
    const m = this.frameMatrix();
    const ctl = this.points.map((p) => to2(matrix4TransformPoint(m, v3(p.x, p.y, 0))));
    if (!fromStart) ctl.reverse();
    const sub = new SubPath();
    if (ctl.length < 2) return sub;
    const pieces = bezierToCubics(ctl);
    let cur = current;
    for (let i = 0; i < pieces.length; i++) {
      const p = pieces[i];
      const a = i === 0 ? cur : p[0];
      if (p.length >= 4) sub.addSegment(new CubicSegment(a, p[1], p[2], p[3]));
      else sub.addSegment(new LineSegment(a, p[p.length - 1]));
      cur = p[p.length - 1];
    }
    return sub;
  }
  drawPoints(): Vec3[] {
    const m = this.frameMatrix();
    if (this.points.length < 2) return [];
    const out: Vec3[] = [];
    for (let i = 0; i <= DRAW_BEZIER_STEPS; i++)
      out.push(matrix4TransformPoint(m, this.localAt(i / DRAW_BEZIER_STEPS)));
    return out;
  }
  snapPointsOfSegment(): SegmentSnap[] {
    const e = this.ends();
    return [
      { kind: 'bezier_start', position: e.start, dir: e.startTangent },
      { kind: 'bezier_end', position: e.end, dir: e.endTangent },
    ];
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    writePoints(node, this.points, moduleForm);
  }
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (other instanceof BezSeg) this.points = other.points.map((p) => p.clone());
  }
  override getScaled(m: Matrix4): PlacedElement {
    this.checkSimilarity(m);
    const c = this.clone();
    // Control points move into the parent's coordinates; the frame becomes the identity.
    const f = this.frameMatrix();
    c.points = this.points.map((p) =>
      matrix4TransformPoint(m, matrix4TransformPoint(f, v3(p.x, p.y, 0))),
    );
    c.pose = new Pose();
    return c;
  }
}

// ---------------------------------------------------------------- drawing children

export class Polygon extends PlacedElement {
  /** The corners come as children "P". */
  points: Vec3[] = [];
  declare closed: boolean;
  declare filled: boolean;
  /** A table top: filled with a height, it is a solid prism. */
  declare table: boolean;
  declare height: number;
  static override readonly fields: readonly Field[] = [
    { name: 'closed', type: 'boolean', default: false },
    { name: 'filled', type: 'boolean', default: false },
    { name: 'table', type: 'boolean', default: false },
    { name: 'height', type: 'number', default: 0, finite: true, scale: 'model' },
  ];
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Polygon';
  }
  override childFactories(): FactoryMap | null {
    return POINT_FACTORIES;
  }
  override afterLoad(): void {
    this.points = takePoints(this);
    super.afterLoad();
  }
  override isSolid(): boolean {
    return this.table && this.filled && this.height > 0;
  }
  strokeColour(): Color {
    return this.color ?? new Color(0, 0, 0, 1);
  }
  fillColour(): Color {
    return this.fillColor ?? new Color(0.83, 0.83, 0.83, 1);
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    writePoints(node, this.points, moduleForm);
  }
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (other instanceof Polygon) this.points = other.points.map((p) => p.clone());
  }
  /** Its points; at the two ends of an open outline the direction points towards the neighbour. */
  override snapPoints(_ray: unknown | null): LinkPoint[] {
    const w = worldTransform(this, true);
    const n = this.points.length;
    return this.points.map((q, i) => {
      let dir: Vec3 | null = null;
      const toward = (j: number): Vec3 =>
        vec3Normalize(
          matrix4TransformVector(
            w,
            makeVec3(this.points[j].x - q.x, this.points[j].y - q.y, this.points[j].z - q.z),
          ),
        );
      if (n >= 2 && i === 0) dir = toward(1);
      else if (n >= 2 && i === n - 1) dir = toward(n - 2);
      const lp = pointLinkPoint(matrix4TransformPoint(w, q), dir, null, 'polygon_point', 0, this);
      lp.linkId = 'P' + i;
      lp.posId = 'P' + i;
      return lp;
    });
  }
  /** The point of the outline (closed when the polygon is) nearest to a pick ray. */
  override nearestPoint(ray: Ray3): Vec3 | null {
    const w = worldTransform(this, true);
    const pts = this.points.map((q) => matrix4TransformPoint(w, q));
    if (this.closed && pts.length > 2) pts.push(pts[0]);
    return nearestPolylinePointToRay(pts, ray);
  }
  /** The id of the point nearest to a point in the polygon's frame. */
  override posIdAt(localPoint: Vec3): string | null {
    let best = -1;
    let bestD = Infinity;
    this.points.forEach((q, i) => {
      const d = vec3Distance(q, localPoint);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    });
    return best < 0 ? null : 'P' + best;
  }
  override linkPointForPosId(posId: string): LinkPoint | null {
    const p = this.pointForLinkId(posId);
    if (!p) return null;
    // Anchors are kept in the element's own frame.
    const local = matrix4TransformPoint(poseMatrix(this.pose).inverse(), p.position);
    const lp = pointLinkPoint(local, null, null, p.kind, 0, this);
    lp.posId = posId;
    return lp;
  }
  /** The filled area (and prism) with the outline lines, placed by the parent's frame. */
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const form = polygonForm(this);
    const parent = matrix4Multiply(transform, poseMatrix(this.pose).inverse());
    return meshAndLinesObject(this, form.mesh, form.lines, this.strokeColour(), parent);
  }
  /** Link ids: P followed by the point number; E i,j,t for a point on an edge. */
  pointForLinkId(id: string): { position: Vec3; kind: string } | null {
    const m = poseMatrix(this.pose);
    const p = /^P(\d+)$/.exec(id);
    if (p) {
      const i = Number(p[1]);
      return i < this.points.length
        ? { position: matrix4TransformPoint(m, this.points[i]), kind: 'polygon_point' }
        : null;
    }
    const e = /^E(\d+),(\d+),([-+0-9.eE]+)$/.exec(id);
    if (e) {
      const i = Number(e[1]);
      const j = Number(e[2]);
      const t = Math.min(1, Math.max(0, Number(e[3])));
      if (i >= this.points.length || j >= this.points.length || !Number.isFinite(t)) return null;
      const a = this.points[i];
      const b = this.points[j];
      return {
        position: matrix4TransformPoint(
          m,
          v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t),
        ),
        kind: 'polygon_edge',
      };
    }
    return null;
  }
  override getScaled(m: Matrix4): PlacedElement {
    const c = this.clone();
    const f = poseMatrix(this.pose);
    c.points = this.points.map((p) => matrix4TransformPoint(m, matrix4TransformPoint(f, p)));
    c.pose = new Pose();
    c.height = this.height * matrix4ScaleFactor(m);
    return c;
  }
}

/** A corner of a triangle, written always. */
const corner = (name: string): Field => ({ name, type: 'point', default: v3(0, 0, 0), when: 'always', scale: 'model' });
/** A texture coordinate "u,v" of a corner, or the texture, kept as written. */
const written = (name: string): Field => ({ name, type: 'text', default: null, when: 'set' });

export class Tri extends PlacedElement {
  declare a: Vec3;
  declare b: Vec3;
  declare c: Vec3;
  declare auv: string | null;
  declare buv: string | null;
  declare cuv: string | null;
  declare tex: string | null;
  /** The triangle's own colour ("color"; a triangle has no line colour). */
  declare triColor: Color | null;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Tri';
  }
  static override readonly fields: readonly Field[] = [
    corner('a'),
    corner('b'),
    corner('c'),
    written('auv'),
    written('buv'),
    written('cuv'),
    written('tex'),
    // An older attribute without a meaning any more: read and dropped.
    { name: 'trans', type: 'text', key: null, internal: true, read: () => {}, write: () => {} },
    { name: 'color', key: 'triColor', type: 'colour', default: null, when: 'set' },
  ];
  override getScaled(m: Matrix4): PlacedElement {
    const t = this.clone();
    const f = poseMatrix(this.pose);
    const tp = (p: Vec3): Vec3 => matrix4TransformPoint(m, matrix4TransformPoint(f, p));
    t.pose = new Pose();
    t.a = tp(this.a);
    if (m.isMirroring()) {
      // Keep the front face outward: b and c trade places, with their texture coordinates.
      t.b = tp(this.c);
      t.c = tp(this.b);
      t.buv = this.cuv;
      t.cuv = this.buv;
    } else {
      t.b = tp(this.b);
      t.c = tp(this.c);
    }
    return t;
  }
}

// ---------------------------------------------------------------- factories

/** A straight from one point to another. */
export function createLSeg(from: Vec3Like, to: Vec3Like, colour: Color | null = null): LSeg {
  const s = new LSeg();
  s.len = vec3Distance(from, to);
  s.pose = new Pose(from, s.len > 0 ? v3(to.x - from.x, to.y - from.y, to.z - from.z) : AXIS_X);
  s.color = colour;
  s.track = true;
  return s;
}

/** An arc of the circle around centre from startAngle (radians) through sweep (left turn). */
export function createCSeg(
  centre: Vec3Like,
  radius: number,
  startAngle: number,
  sweep: number,
  colour: Color | null = null,
): CSeg {
  const s = new CSeg();
  s.rad = radius;
  s.setSweep(sweep);
  const p = v3(
    centre.x + radius * Math.cos(startAngle),
    centre.y + radius * Math.sin(startAngle),
    centre.z,
  );
  s.pose = new Pose(p, v3(-Math.sin(startAngle), Math.cos(startAngle), 0));
  s.color = colour;
  s.track = true;
  return s;
}

/** The arc around centre between two points, starting where the counter-clockwise turn begins. */
export function createCSegFromPoints(centre: Vec3Like, p1: Vec3Like, p2: Vec3Like): CSeg {
  const a1 = Math.atan2(p1.y - centre.y, p1.x - centre.x);
  const a2 = Math.atan2(p2.y - centre.y, p2.x - centre.x);
  const r = Math.hypot(p1.x - centre.x, p1.y - centre.y);
  let d = a2 - a1;
  while (d > Math.PI) d -= 2 * Math.PI;
  while (d < -Math.PI) d += 2 * Math.PI;
  return d >= 0 ? createCSeg(centre, r, a1, d) : createCSeg(centre, r, a2, -d);
}
