// Cutting a flex piece in two at half its length: each half is a flex piece of its own in the
// same frame, the first keeping the id and the joint at "c0", the second the joint at "c1".

import { matrix4Multiply, matrix4RotationZ, matrix4Translation } from '../geometry/matrix';
import { Pose, poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import type { RefExt } from './placed';
import { Connector, Rail, RailPath } from './rail';
import { BezSeg, CSeg, LSeg, type TrackSegment } from './segments';

const lerp = (a: Vec3, b: Vec3, t: number) =>
  new Vec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);

/** The cubic's control points before and after the parameter t (de Casteljau). */
function splitCubic(p: readonly Vec3[], t: number): [Vec3[], Vec3[]] {
  const [p0, p1, p2, p3] = p as [Vec3, Vec3, Vec3, Vec3];
  const a = lerp(p0, p1, t);
  const b = lerp(p1, p2, t);
  const c = lerp(p2, p3, t);
  const d = lerp(a, b, t);
  const e = lerp(b, c, t);
  const m = lerp(d, e, t);
  return [
    [p0.clone(), a, d, m],
    [m.clone(), e, c, p3.clone()],
  ];
}

/** One segment cut at a distance along it from its start; null for a shape that cannot be cut. */
export function cutSegment(s: TrackSegment, at: number): [TrackSegment, TrackSegment] | null {
  const len = s.segmentLength();
  if (!(at > 0 && at < len)) return null;
  const first = s.clone();
  const second = s.clone();
  const frame = poseMatrix(s.pose);
  if (s instanceof LSeg) {
    (first as LSeg).len = at;
    (second as LSeg).len = len - at;
    second.pose = poseFromMatrix(matrix4Multiply(frame, matrix4Translation(at, 0, 0)));
  } else if (s instanceof CSeg) {
    if (s.isFullCircle()) return null;
    const a = at / s.rad;
    // The frame's start is on the circle about (0, rad), heading +X and turning left.
    (first as CSeg).arc = a;
    (second as CSeg).arc = s.arc - a;
    const turn = matrix4Multiply(
      matrix4Translation(s.rad * Math.sin(a), s.rad * (1 - Math.cos(a)), 0),
      matrix4RotationZ(a),
    );
    second.pose = poseFromMatrix(matrix4Multiply(frame, turn));
  } else if (s instanceof BezSeg) {
    if (s.points.length !== 4) return null;
    // The parameter where the length from the start reaches the cut, found by halving.
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 40; i++) {
      const t = (lo + hi) / 2;
      const probe = s.clone() as BezSeg;
      probe.points = splitCubic(s.points, t)[0];
      if (probe.segmentLength() < at) lo = t;
      else hi = t;
    }
    const [p, q] = splitCubic(s.points, (lo + hi) / 2);
    (first as BezSeg).points = p;
    (second as BezSeg).points = q;
  } else return null;
  return [first, second];
}

/** The segments of a route cut at a distance from its start. */
function cutRoute(
  segments: readonly TrackSegment[],
  at: number,
): [TrackSegment[], TrackSegment[]] | null {
  let from = 0;
  for (let i = 0; i < segments.length; i++) {
    const s = segments[i]!;
    const len = s.segmentLength();
    if (at <= from + len) {
      const before = segments.slice(0, i).map((x) => x.clone());
      const after = segments.slice(i + 1).map((x) => x.clone());
      if (at === from + len && i < segments.length - 1) return [[...before, s.clone()], after];
      const cut = cutSegment(s, at - from);
      if (!cut) return null;
      return [
        [...before, cut[0]],
        [cut[1], ...after],
      ];
    }
    from += len;
  }
  return null;
}

/** A flex rail like the template holding the segments in a route between the same connectors, its connectors at the given poses. */
function railOf(
  template: Rail,
  from: RailPath,
  segments: readonly TrackSegment[],
  c0: Pose,
  c1: Pose,
): Rail {
  const rail = new Rail();
  rail.id = template.id;
  rail.kind = template.kind;
  rail.flex = true;
  rail.gauge = template.gauge;
  rail.bedding = template.bedding;
  rail.moduleTrackMaterial = template.moduleTrackMaterial;
  const route = new RailPath();
  route.id = 'p0';
  route.a = from.a;
  route.b = from.b;
  route.children = segments.map((s) => {
    s.parent = route;
    return s;
  });
  route.parent = rail;
  const connector = (id: string, pose: Pose): Connector => {
    const c = new Connector();
    c.id = id;
    c.pose = pose.clone();
    c.parent = rail;
    return c;
  };
  rail.children = [route, connector('c0', c0), connector('c1', c1)];
  rail.afterLoad();
  return rail;
}

/** The one route of a flex piece that runs from "c0" to "c1", or null. */
function singleRoute(e: RefExt): { rail: Rail; route: RailPath } | null {
  const rail = e.piece();
  if (!rail || !rail.flex || rail.routeElements.size !== 1) return null;
  const route = [...rail.routeElements.values()][0]!;
  if (route.segments().length === 0 || !rail.connectors.get('c0') || !rail.connectors.get('c1'))
    return null;
  return { rail, route };
}

/** A flex piece of one route that can be cut in two. */
export function canSplitFlex(e: RefExt): boolean {
  return singleRoute(e) !== null;
}

/**
 * The two halves of a flex piece of one route, cut at half its length, in the piece's frame:
 * the first keeps the id and the joint at "c0", the second (without an id yet) the joint at
 * "c1"; they are not joined to each other. Null for a piece that cannot be cut.
 */
export function splitFlexPiece(e: RefExt): [RefExt, RefExt] | null {
  const found = singleRoute(e);
  if (!found) return null;
  const { rail, route } = found;
  let segments = route.segments();
  // The route is walked from "c0": one written the other way round is cut from its far end.
  const reversed = route.a !== 'c0';
  const total = segments.reduce((s, x) => s + x.segmentLength(), 0);
  if (!(total > 0)) return null;
  const cut = cutRoute(segments, total / 2);
  if (!cut) return null;
  let [near, far] = cut;
  if (reversed) [near, far] = [far, near];
  segments = near;
  const joint = reversed ? far[far.length - 1]!.ends().end : near[near.length - 1]!.ends().end;
  const tangent = reversed
    ? far[far.length - 1]!.ends().endTangent
    : near[near.length - 1]!.ends().endTangent;
  const up = rail.connectors.get('c0')!.pose.up;
  const forward = reversed ? new Vec3(-tangent.x, -tangent.y, -tangent.z) : tangent;
  const end = new Pose(joint, forward, up);
  const start = new Pose(joint.clone(), new Vec3(-forward.x, -forward.y, -forward.z), up);
  const half = (segs: TrackSegment[], c0: Pose, c1: Pose, keep: 'c0' | 'c1'): RefExt => {
    const h = e.clone() as RefExt;
    h.context = e.context;
    h.setInline(railOf(rail, route, segs, c0, c1));
    h.connections = new Map([...e.connections].filter(([c]) => c === keep));
    h.markDirty();
    return h;
  };
  const first = half(segments, rail.connectors.get('c0')!.pose, end, 'c0');
  const second = half(far, start, rail.connectors.get('c1')!.pose, 'c1');
  second.id = '';
  return [first, second];
}
