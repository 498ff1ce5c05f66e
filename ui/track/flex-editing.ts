// Bending flexible track by handles, without the editor: the world control
// points of a Bezier flex piece and how each handle moves them (ends that
// snap onto open track ends and take their direction, inner points held on
// the end tangents, direction handles turning an end), the two ends of a
// straight flex piece moved along its axis, and the piece rebuilt from the
// result under its id with its connections.

import { matrix4Multiply, matrix4TransformPoint } from '../geometry/matrix';
import { Pose, poseMatrix } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { flexRail, type FlexShape } from './flex';
import type { RefExt } from './placed';
import { BezSeg, LSeg } from './segments';

/** Inner control points stay at least this far out from their end, and straight ends this far apart (mm). */
export const FLEX_MIN_HANDLE_DISTANCE = 1;
/** How far beyond an end its direction handle sits (mm). */
export const FLEX_DIRECTION_HANDLE = 100;
/** End positions that moved less than this count as unmoved (mm). */
const MOVED = 1e-6;

/** An open end a flex end may snap to: where it is and which way it points out of its piece. */
export interface FlexSnapTarget {
  position: Vec3;
  /** Outward direction of the target end; null when it has none. */
  dir: Vec3 | null;
}

const flat = (v: { x: number; y: number }): Vec3 => {
  const h = Math.hypot(v.x, v.y);
  return h > 0 ? new Vec3(v.x / h, v.y / h, 0) : new Vec3(1, 0, 0);
};
const planDistance = (a: Vec3, b: Vec3): number => Math.hypot(a.x - b.x, a.y - b.y);

/** The segment of a flex piece: one route with one segment; null for anything else. */
function flexSegment(e: RefExt): { segment: BezSeg | LSeg; frame: ReturnType<RefExt['world']> } | null {
  const piece = e.piece();
  if (!piece || piece.routeElements.size !== 1) return null;
  const segments = [...piece.routeElements.values()][0].segments();
  if (segments.length !== 1) return null;
  const s = segments[0];
  if (!(s instanceof BezSeg) && !(s instanceof LSeg)) return null;
  return { segment: s, frame: matrix4Multiply(e.world(), s.frameMatrix()) };
}

/** Whether the piece opens the Bezier editor: an inline flex piece whose one segment is a Bezier. */
export function isBezierFlex(e: RefExt): boolean {
  const piece = e.piece();
  return !!e.inline && !!piece && piece.flex && flexSegment(e)?.segment instanceof BezSeg;
}

/** Whether the piece opens the straight editor: a catalogue flex piece whose one segment is a straight. */
export function isStraightFlex(e: RefExt): boolean {
  const piece = e.piece();
  return !e.inline && !!piece && piece.flex && flexSegment(e)?.segment instanceof LSeg;
}

/** The world control points of a Bezier flex piece, a cubic (fewer points are made one). */
export function bezierWorldPoints(e: RefExt): Vec3[] | null {
  const s = flexSegment(e);
  if (!s || !(s.segment instanceof BezSeg)) return null;
  let pts = s.segment.points;
  if (pts.length < 2) return null;
  if (pts.length === 2) {
    const [a, b] = pts;
    pts = [0, 1, 2, 3].map((k) => new Vec3(a.x + ((b.x - a.x) * k) / 3, a.y + ((b.y - a.y) * k) / 3, 0));
  } else if (pts.length === 3) {
    // The quadratic raised to a cubic.
    const [a, c, b] = pts;
    pts = [a, new Vec3(a.x + (2 / 3) * (c.x - a.x), a.y + (2 / 3) * (c.y - a.y), 0), new Vec3(b.x + (2 / 3) * (c.x - b.x), b.y + (2 / 3) * (c.y - b.y), 0), b];
  }
  return pts.slice(0, 4).map((p) => matrix4TransformPoint(s.frame, p));
}

/** The world axis of a straight flex piece: its start and end. */
export function straightWorldEnds(e: RefExt): [Vec3, Vec3] | null {
  const s = flexSegment(e);
  if (!s || !(s.segment instanceof LSeg)) return null;
  const ends = s.segment.ends();
  const c0 = e.connectorPose('c0');
  const a = matrix4TransformPoint(e.world(), ends.start);
  const b = matrix4TransformPoint(e.world(), ends.end);
  // The axis runs from c0 on.
  return c0 && planDistance(c0.position, b) < planDistance(c0.position, a) ? [b, a] : [a, b];
}

/** The nearest target within the limit, measured by the distance function (screen pixels in the program). */
export function nearestSnapTarget(
  point: Vec3,
  targets: readonly FlexSnapTarget[],
  distance: (a: Vec3, b: Vec3) => number | null,
  limit: number,
): FlexSnapTarget | null {
  let best: FlexSnapTarget | null = null;
  let bestDistance = limit;
  for (const t of targets) {
    const d = distance(point, t.position);
    if (d !== null && d < bestDistance) {
      bestDistance = d;
      best = t;
    }
  }
  return best;
}

/** The four control points of a Bezier flex and what its handles do to them. */
export class BezierFlexEdit {
  readonly points: Vec3[];
  /** The ends (0 and 3) that were moved. */
  readonly movedEnds = new Set<0 | 3>();

  constructor(points: readonly Vec3[]) {
    if (points.length !== 4) throw new Error('a cubic has four control points');
    this.points = points.map((p) => p.clone());
  }

  private inner(end: 0 | 3): 1 | 2 {
    return end === 0 ? 1 : 2;
  }

  /** The unit direction from the end into the curve (towards its inner point). */
  inward(end: 0 | 3): Vec3 {
    const p = this.points[end];
    const q = this.points[this.inner(end)];
    return flat({ x: q.x - p.x, y: q.y - p.y });
  }

  /** Where the end's direction handle sits: 100 mm beyond the end, outwards. */
  directionHandle(end: 0 | 3): Vec3 {
    const p = this.points[end];
    const d = this.inward(end);
    return new Vec3(p.x - d.x * FLEX_DIRECTION_HANDLE, p.y - d.y * FLEX_DIRECTION_HANDLE, p.z);
  }

  /**
   * Moves an end (keeping its height). On a target it lies on the target
   * and, unless the target has no direction or the direction is to be kept,
   * points against it; the inner point follows at its old distance along
   * the end's tangent.
   */
  moveEnd(end: 0 | 3, to: Vec3, target: FlexSnapTarget | null = null, keepDirection = false): void {
    const i = this.inner(end);
    const p = this.points[end];
    const distance = Math.max(FLEX_MIN_HANDLE_DISTANCE, planDistance(p, this.points[i]));
    let inward = this.inward(end);
    const at = target ? target.position : to;
    if (target?.dir && !keepDirection) inward = flat(target.dir);
    const next = new Vec3(at.x, at.y, p.z);
    if (planDistance(next, p) > MOVED) this.movedEnds.add(end);
    this.points[end] = next;
    const q = this.points[i];
    this.points[i] = new Vec3(next.x + inward.x * distance, next.y + inward.y * distance, q.z);
  }

  /** Moves an inner point along its end's tangent, at least 1 mm out. */
  moveInner(inner: 1 | 2, to: Vec3): void {
    const end = inner === 1 ? 0 : 3;
    const p = this.points[end];
    const d = this.inward(end);
    const t = Math.max(FLEX_MIN_HANDLE_DISTANCE, (to.x - p.x) * d.x + (to.y - p.y) * d.y);
    this.points[inner] = new Vec3(p.x + d.x * t, p.y + d.y * t, this.points[inner].z);
  }

  /** Turns an end's tangent so that it points out towards the direction handle's new place. */
  turnEnd(end: 0 | 3, handle: Vec3): void {
    const p = this.points[end];
    if (planDistance(handle, p) < FLEX_MIN_HANDLE_DISTANCE) return;
    const i = this.inner(end);
    const distance = Math.max(FLEX_MIN_HANDLE_DISTANCE, planDistance(p, this.points[i]));
    const inward = flat({ x: p.x - handle.x, y: p.y - handle.y });
    this.points[i] = new Vec3(p.x + inward.x * distance, p.y + inward.y * distance, this.points[i].z);
  }
}

/** The two ends of a straight flex and its handles moving them along the axis. */
export class StraightFlexEdit {
  start: Vec3;
  end: Vec3;
  readonly axis: Vec3;
  readonly movedEnds = new Set<0 | 1>();

  constructor(start: Vec3, end: Vec3) {
    this.start = start.clone();
    this.end = end.clone();
    this.axis = flat({ x: end.x - start.x, y: end.y - start.y });
  }

  private along(p: Vec3): number {
    return (p.x - this.start.x) * this.axis.x + (p.y - this.start.y) * this.axis.y;
  }

  /** Moves one end to the point projected onto the axis, the ends staying at least 1 mm apart. */
  moveEnd(which: 0 | 1, to: Vec3): void {
    const length = this.along(this.end);
    let t = this.along(to);
    if (which === 0) t = Math.min(t, length - FLEX_MIN_HANDLE_DISTANCE);
    else t = Math.max(t, FLEX_MIN_HANDLE_DISTANCE);
    const p = which === 0 ? this.start : this.end;
    const next = new Vec3(this.start.x + this.axis.x * t, this.start.y + this.axis.y * t, p.z);
    if (planDistance(next, p) > MOVED) this.movedEnds.add(which);
    if (which === 0) this.start = next;
    else this.end = next;
  }

  get length(): number {
    return planDistance(this.start, this.end);
  }
}

/** A new element of the piece (same id, module, piece, colours, display bits, connections) holding the shape at a world pose. */
function rebuilt(e: RefExt, shape: FlexShape, pose: Pose): RefExt {
  const next = e.clone() as RefExt;
  next.context = e.context;
  next.setInline(flexRail(shape, e.piece()));
  next.pose = pose;
  return next;
}

/** The piece rebuilt as an inline Bezier through the world control points, starting at the first. */
export function flexFromBezier(e: RefExt, points: readonly Vec3[]): RefExt {
  const [p0, p1] = points;
  const pose = new Pose(p0, flat({ x: p1.x - p0.x, y: p1.y - p0.y }), new Vec3(0, 0, 1));
  const inverse = poseMatrix(pose).inverse();
  const local = points.map((p) => {
    const q = matrix4TransformPoint(inverse, p);
    return { x: q.x, y: q.y };
  });
  return rebuilt(e, { kind: 'bezier', points: local }, pose);
}

/** The piece rebuilt as an inline straight between the two world points. */
export function flexFromStraight(e: RefExt, start: Vec3, end: Vec3): RefExt {
  const pose = new Pose(start, flat({ x: end.x - start.x, y: end.y - start.y }), new Vec3(0, 0, 1));
  return rebuilt(e, { kind: 'straight', length: planDistance(start, end) }, pose);
}
