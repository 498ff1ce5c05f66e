// The nodes of a vector path and what the path editor does to them and to
// its segments: moving nodes with their controls, deleting, combining and
// splitting nodes, smooth and symmetric continuity, dragging a control with
// the opposite one following, and bending a segment through the pointer.
// Everything works on the path in place, in the element's own 2D frame.

import { snapAngle15 } from '../../geometry/angles';
import { Vec2, makeVec2 } from '../../geometry/vec2';
import { CloseSegment, CubicSegment, LineSegment, QuadSegment, type Segment } from '../../geometry/segments';
import { changeSegmentKind, endsWithClose, nodeContinuities, subPathStart, type SubPath, type VectorPath } from '../../geometry/vector-path';

/** One segment end meeting at a node. */
export interface SegmentEnd {
  sub: number;
  seg: number;
  atStart: boolean;
}

/** 0 corner, 1 smooth, 2 symmetric. */
export type Continuity = 0 | 1 | 2;

export interface PathNode {
  sub: number;
  index: number;
  ends: SegmentEnd[];
  continuity: Continuity;
}

/** Nodes closer than this snap together or count as overlapping ends. */
export const NODE_SNAP_DISTANCE = 5;

const ZERO_CLOSE = 1e-9;

/** A closed sub-path whose close segment has no length (its last real segment ends on the start). */
function hasZeroClose(sub: SubPath): boolean {
  if (!endsWithClose(sub)) return false;
  const close = sub.segments[sub.segments.length - 1];
  return close.a.distance(close.b) <= ZERO_CLOSE;
}

/** The nodes of every sub-path, in order. */
export function pathNodes(path: VectorPath): PathNode[] {
  const continuities = nodeContinuities(path);
  const out: PathNode[] = [];
  path.subPaths.forEach((sub, s) => {
    const n = sub.segments.length;
    if (n === 0) return;
    const c = (i: number): Continuity => (continuities[s]?.[i] ?? 0) as Continuity;
    if (!endsWithClose(sub)) {
      for (let i = 0; i <= n; i++) {
        const ends: SegmentEnd[] = [];
        if (i > 0) ends.push({ sub: s, seg: i - 1, atStart: false });
        if (i < n) ends.push({ sub: s, seg: i, atStart: true });
        out.push({ sub: s, index: i, ends, continuity: c(i) });
      }
      return;
    }
    const zero = hasZeroClose(sub);
    const count = zero ? n - 1 : n;
    for (let i = 0; i < count; i++) {
      const ends: SegmentEnd[] = [];
      if (i === 0) {
        ends.push({ sub: s, seg: 0, atStart: true });
        if (zero) ends.push({ sub: s, seg: n - 2, atStart: false }, { sub: s, seg: n - 1, atStart: true });
        ends.push({ sub: s, seg: n - 1, atStart: false });
      } else ends.push({ sub: s, seg: i - 1, atStart: false }, { sub: s, seg: i, atStart: true });
      out.push({ sub: s, index: i, ends, continuity: c(i) });
    }
  });
  return out;
}

export function segmentOf(path: VectorPath, end: SegmentEnd): Segment {
  return path.subPaths[end.sub].segments[end.seg];
}

export function nodePoint(path: VectorPath, node: PathNode): Vec2 {
  const e = node.ends[0];
  const s = segmentOf(path, e);
  return (e.atStart ? s.a : s.b).clone();
}

/** The ends of real segments at a node: a zero-length close segment does not count. */
function realEnds(path: VectorPath, node: PathNode): SegmentEnd[] {
  return node.ends.filter((e) => {
    const s = segmentOf(path, e);
    return !(s instanceof CloseSegment && s.a.distance(s.b) <= ZERO_CLOSE);
  });
}

/** The end of an open sub-path: its first or its last node. */
export function isOpenEnd(path: VectorPath, node: PathNode): boolean {
  const sub = path.subPaths[node.sub];
  return !endsWithClose(sub) && (node.index === 0 || node.index === sub.segments.length);
}

/** The control point of a segment next to one of its ends, or none for a straight segment. */
export function controlAt(s: Segment, atStart: boolean): Vec2 | null {
  if (s instanceof CubicSegment) return atStart ? s.c1 : s.c2;
  if (s instanceof QuadSegment) return s.c;
  return null;
}

function setControl(s: Segment, atStart: boolean, p: Vec2): void {
  if (s instanceof CubicSegment) {
    if (atStart) s.c1 = p.clone();
    else s.c2 = p.clone();
  } else if (s instanceof QuadSegment) s.c = p.clone();
  s.invalidate();
}

function setEndPoint(s: Segment, atStart: boolean, p: Vec2): void {
  if (atStart) s.setStartPoint(p);
  else s.setEndPoint(p);
}

const hasLength = (s: Segment): boolean => s.a.x !== s.b.x || s.a.y !== s.b.y;

/**
 * A dragged node's point with its direction from the neighbouring node turned
 * to a 15° step, counted from the direction of the segment on the far side of
 * that neighbour when there is one; the distance from the neighbour stays.
 * The neighbour is across the node's first segment of any length.
 */
export function angleConstrainedPoint(path: VectorPath, node: PathNode, p: Vec2): Vec2 {
  const end = node.ends.find((e) => hasLength(segmentOf(path, e)));
  if (!end) return p;
  const segs = path.subPaths[end.sub].segments;
  const s = segs[end.seg];
  const from = end.atStart ? s.b : s.a;
  const d = p.sub(from);
  const length = Math.hypot(d.x, d.y);
  if (length === 0) return p;
  const closed = endsWithClose(path.subPaths[end.sub]);
  const n = segs.length;
  let k = end.atStart ? end.seg + 1 : end.seg - 1;
  if (closed) k = (k + n) % n;
  const beyond = k >= 0 && k < n && k !== end.seg && hasLength(segs[k]) ? segs[k] : null;
  const t = beyond ? beyond.tangentAt(end.atStart ? 0 : 1) : null;
  const { angle } = snapAngle15(Math.atan2(d.y, d.x), t ? Math.atan2(t.y, t.x) : undefined);
  return makeVec2(from.x + Math.cos(angle) * length, from.y + Math.sin(angle) * length);
}

/** Moves the nodes by a delta; the controls next to a moved node move with it (a quadratic's shared control by half per moved end). */
export function moveNodes(path: VectorPath, nodes: readonly PathNode[], delta: Vec2): void {
  for (const node of nodes) {
    for (const e of node.ends) {
      const s = segmentOf(path, e);
      const p = e.atStart ? s.a : s.b;
      setEndPoint(s, e.atStart, p.add(delta));
      const c = controlAt(s, e.atStart);
      if (c && s instanceof CubicSegment) setControl(s, e.atStart, c.add(delta));
      else if (c && s instanceof QuadSegment) setControl(s, e.atStart, c.add(delta.scale(0.5)));
    }
  }
  keepClosesClosed(path);
}

/** Close segments end where their sub-path starts. */
function keepClosesClosed(path: VectorPath): void {
  for (const sub of path.subPaths) {
    if (!endsWithClose(sub)) continue;
    const close = sub.segments[sub.segments.length - 1];
    const start = subPathStart(sub);
    if (close.b.x !== start.x || close.b.y !== start.y) close.setEndPoint(start);
    const before = sub.segments[sub.segments.length - 2];
    if (before && (close.a.x !== before.b.x || close.a.y !== before.b.y)) close.setStartPoint(before.b);
  }
}

/** Segments that are not close segments. */
export function realSegmentCount(path: VectorPath): number {
  let n = 0;
  for (const sub of path.subPaths) for (const s of sub.segments) if (!(s instanceof CloseSegment)) n++;
  return n;
}

function subRealCount(sub: SubPath): number {
  return sub.segments.filter((s) => !(s instanceof CloseSegment)).length;
}

/** What deleting a node leaves: the path changed, or nothing left of the element. */
export type DeleteResult = 'changed' | 'delete-element';

/** Deletes a node; see the editor's rules on when the whole element goes. */
export function deleteNode(path: VectorPath, node: PathNode): DeleteResult {
  if (realSegmentCount(path) <= 1) return 'delete-element';
  const sub = path.subPaths[node.sub];
  if (subRealCount(sub) <= 1) {
    path.subPaths.splice(node.sub, 1);
  } else if (!endsWithClose(sub)) {
    const n = sub.segments.length;
    if (node.index === 0) sub.segments.splice(0, 1);
    else if (node.index === n) sub.segments.splice(n - 1, 1);
    else {
      const a = sub.segments[node.index - 1];
      const b = sub.segments[node.index];
      sub.segments.splice(node.index - 1, 2, new LineSegment(a.a, b.b));
    }
  } else if (node.index === 0) {
    // The two segments at the start are the first and the last one (the close
    // segment, or the last real one before a zero-length close): drop them and
    // close again, which draws the straight segment between their far ends.
    const zero = hasZeroClose(sub);
    sub.segments.pop();
    if (zero) sub.segments.pop();
    sub.segments.shift();
    if (sub.segments.length) sub.close();
  } else {
    const a = sub.segments[node.index - 1];
    const b = sub.segments[node.index];
    if (b instanceof CloseSegment) {
      // The node before the close: the close runs on from a's start.
      sub.segments.splice(node.index - 1, 2);
      sub.close();
    } else sub.segments.splice(node.index - 1, 2, new LineSegment(a.a, b.b));
  }
  path.subPaths = path.subPaths.filter((s) => subRealCount(s) > 0);
  path.current = null;
  return path.subPaths.length ? 'changed' : 'delete-element';
}

/** Two nodes that can be combined, or a message key. */
export type CombineResult = { ok: true } | { ok: false; message: string };

/**
 * Combines two ends: the start and the end of one sub-path close it; ends of
 * two sub-paths join them into one (the first reversed when the chosen node is
 * its start, the second when it is its end).
 */
export function combineNodes(path: VectorPath, a: PathNode, b: PathNode): CombineResult {
  if (!isOpenEnd(path, a) || !isOpenEnd(path, b)) return { ok: false, message: 'path-editor/close-loop-needs-both-ends' };
  if (a.sub === b.sub) {
    const sub = path.subPaths[a.sub];
    const n = sub.segments.length;
    const both = (a.index === 0 && b.index === n) || (a.index === n && b.index === 0);
    if (!both) return { ok: false, message: 'path-editor/close-loop-needs-both-ends' };
    const start = subPathStart(sub);
    const last = sub.segments[n - 1];
    // Ends that already meet become one node; others are joined by the close segment.
    if (last.b.distance(start) <= NODE_SNAP_DISTANCE && last.b.distance(start) > 0) last.setEndPoint(start);
    sub.close();
    path.current = null;
    return { ok: true };
  }
  let first = path.subPaths[a.sub];
  let second = path.subPaths[b.sub];
  if (a.index === 0) first = first.reversed();
  if (b.index !== 0) second = second.reversed();
  const joined = first.clone().join(second.clone());
  const keep = Math.min(a.sub, b.sub);
  const drop = Math.max(a.sub, b.sub);
  path.subPaths[keep] = joined;
  path.subPaths.splice(drop, 1);
  path.current = null;
  return { ok: true };
}

/** The unselected open end within the snap distance of a node, if any. */
export function overlappingEnd(path: VectorPath, node: PathNode, nodes: readonly PathNode[] = pathNodes(path)): PathNode | null {
  const p = nodePoint(path, node);
  let best: PathNode | null = null;
  let bestD = NODE_SNAP_DISTANCE;
  for (const other of nodes) {
    if ((other.sub === node.sub && other.index === node.index) || !isOpenEnd(path, other)) continue;
    const d = nodePoint(path, other).distance(p);
    if (d <= bestD) {
      bestD = d;
      best = other;
    }
  }
  return best;
}

/** Whether the combine action is offered for the selected nodes. */
export function canCombine(path: VectorPath, selected: readonly PathNode[]): boolean {
  if (selected.length === 2) return selected.every((n) => isOpenEnd(path, n));
  if (selected.length === 1) return isOpenEnd(path, selected[0]) && overlappingEnd(path, selected[0]) !== null;
  return false;
}

/** Whether the split action is offered: one selected node that is not the end of an open sub-path. */
export function canSplit(path: VectorPath, selected: readonly PathNode[]): boolean {
  return selected.length === 1 && !isOpenEnd(path, selected[0]);
}

/** Opens a closed sub-path at a node, or cuts an open one in two at an inner node. */
export function splitNode(path: VectorPath, node: PathNode): boolean {
  const sub = path.subPaths[node.sub];
  if (!sub || isOpenEnd(path, node)) return false;
  if (!endsWithClose(sub)) {
    path.subPaths.splice(node.sub, 1, ...sub.splitAt(node.index));
    path.current = null;
    return true;
  }
  const segs = sub.segments;
  const close = segs[segs.length - 1];
  if (hasZeroClose(sub)) segs.pop();
  else segs[segs.length - 1] = new LineSegment(close.a, subPathStart(sub));
  if (node.index > 0) sub.segments = [...segs.slice(node.index), ...segs.slice(0, node.index)];
  path.current = null;
  return true;
}

/** The two segment ends of a node with exactly two real neighbouring segments: incoming first. */
function twoEnds(path: VectorPath, node: PathNode): [SegmentEnd, SegmentEnd] | null {
  const ends = realEnds(path, node);
  if (ends.length !== 2) return null;
  const incoming = ends.find((e) => !e.atStart);
  const outgoing = ends.find((e) => e.atStart);
  return incoming && outgoing ? [incoming, outgoing] : null;
}

/** The point nearest to q on the line through p along d. */
function projectOnLine(q: Vec2, p: Vec2, d: Vec2): Vec2 {
  const len = d.lengthSquared();
  if (len === 0) return q.clone();
  const t = q.sub(p).dot(d) / len;
  return p.addScaled(d, t);
}

/** Gives a node smooth (1) or symmetric (2) controls; corner (0) leaves the geometry. True when a control moved. */
export function setNodeContinuity(path: VectorPath, node: PathNode, continuity: Continuity): boolean {
  if (continuity === 0) return false;
  const pair = twoEnds(path, node);
  if (!pair) return false;
  const [inEnd, outEnd] = pair;
  const inSeg = segmentOf(path, inEnd);
  const outSeg = segmentOf(path, outEnd);
  const p = nodePoint(path, node);
  const m = controlAt(inSeg, false);
  const n = controlAt(outSeg, true);
  if (!m && !n) return false;
  if (!m || !n) {
    // Along the straight neighbour's line.
    const straight = m ? outSeg : inSeg;
    const curve = m ? inSeg : outSeg;
    const atStart = !m;
    const d = straight.b.sub(straight.a);
    setControl(curve, atStart, projectOnLine((m ?? n)!, p, d));
    return true;
  }
  const u = n.sub(m).normalize();
  let dn = n.distance(p);
  let dm = p.distance(m);
  if (continuity === 2) dn = dm = (dn + dm) / 2;
  setControl(outSeg, true, p.addScaled(u, dn));
  setControl(inSeg, false, p.addScaled(u, -dm));
  return true;
}

/**
 * After a control next to a node moved: a smooth or symmetric node's other
 * control follows (symmetric: the reflection through the node; smooth: on the
 * ray from the moved control through the node at its former distance).
 */
export function followOppositeControl(path: VectorPath, node: PathNode, moved: SegmentEnd): void {
  if (node.continuity === 0) return;
  const pair = twoEnds(path, node);
  if (!pair) return;
  const other = pair[0].seg === moved.seg && pair[0].atStart === moved.atStart && pair[0].sub === moved.sub ? pair[1] : pair[0];
  const movedSeg = segmentOf(path, moved);
  const otherSeg = segmentOf(path, other);
  const c = controlAt(movedSeg, moved.atStart);
  const o = controlAt(otherSeg, other.atStart);
  if (!c || !o) return;
  const p = nodePoint(path, node);
  if (node.continuity === 2) setControl(otherSeg, other.atStart, p.scale(2).sub(c));
  else {
    const dir = p.sub(c);
    if (dir.lengthSquared() === 0) return;
    setControl(otherSeg, other.atStart, p.addScaled(dir.normalize(), o.distance(p)));
  }
}

/** The node a segment end belongs to. */
export function nodeOfEnd(nodes: readonly PathNode[], end: SegmentEnd): PathNode | null {
  return nodes.find((n) => n.ends.some((e) => e.sub === end.sub && e.seg === end.seg && e.atStart === end.atStart)) ?? null;
}

/**
 * Moves a control point next to a node to a point: next to a straight segment
 * a smooth or symmetric node keeps it on that segment's line; the opposite
 * control follows; a quadratic's shared control applies the rule at the far
 * node too.
 */
export function dragControl(path: VectorPath, nodes: readonly PathNode[], end: SegmentEnd, point: Vec2): void {
  const s = segmentOf(path, end);
  const node = nodeOfEnd(nodes, end);
  let target = point.clone();
  if (node && node.continuity !== 0) {
    const pair = twoEnds(path, node);
    const other = pair?.find((e) => !(e.seg === end.seg && e.atStart === end.atStart));
    const otherSeg = other ? segmentOf(path, other) : null;
    if (otherSeg && otherSeg.isStraight()) target = projectOnLine(target, nodePoint(path, node), otherSeg.b.sub(otherSeg.a));
  }
  setControl(s, end.atStart, target);
  if (node) followOppositeControl(path, node, end);
  if (s instanceof QuadSegment) {
    const far = nodeOfEnd(nodes, { ...end, atStart: !end.atStart });
    if (far) followOppositeControl(path, far, { ...end, atStart: !end.atStart });
  }
}

export const BEND_T_MIN = 0.05;
export const BEND_T_MAX = 0.95;

/** The weight of the second control when bending a cubic picked at t. */
export function bendWeight(t: number): number {
  return 1 - 1 / (1 + Math.exp((t - 0.5) * 16));
}

/**
 * Bends a segment so that its point at t lands on the target. A straight or
 * close segment becomes a cubic first. Answers the bent segment.
 */
export function bendSegment(path: VectorPath, subIndex: number, segIndex: number, t: number, target: Vec2): Segment | null {
  const sub = path.subPaths[subIndex];
  let s: Segment | undefined = sub?.segments[segIndex];
  if (!s) return null;
  // The continuities as they were before the bend.
  const nodes = pathNodes(path);
  if (!(s instanceof CubicSegment) && !(s instanceof QuadSegment)) s = changeSegmentKind(path, subIndex, segIndex, 'cubic');
  if (!s) return null;
  const tc = Math.min(BEND_T_MAX, Math.max(BEND_T_MIN, t));
  const d = target.sub(s.pointAt(tc));
  if (s instanceof CubicSegment) {
    const w = bendWeight(tc);
    s.c1 = s.c1.addScaled(d, (1 - w) / (3 * (1 - tc) ** 2 * tc));
    s.c2 = s.c2.addScaled(d, w / (3 * (1 - tc) * tc ** 2));
  } else if (s instanceof QuadSegment) s.c = s.c.addScaled(d, 1 / (2 * (1 - tc) * tc));
  s.invalidate();
  // The neighbouring smooth or symmetric nodes keep their continuity.
  const startNode = nodeOfEnd(nodes, { sub: subIndex, seg: segIndex, atStart: true });
  const endNode = nodeOfEnd(nodes, { sub: subIndex, seg: segIndex, atStart: false });
  if (startNode) followOppositeControl(path, startNode, { sub: subIndex, seg: segIndex, atStart: true });
  if (endNode) followOppositeControl(path, endNode, { sub: subIndex, seg: segIndex, atStart: false });
  return s;
}

/** Splits a segment at t (clamped inside it; the middle when none). */
export function splitSegmentAt(path: VectorPath, subIndex: number, segIndex: number, t: number | null): boolean {
  const sub = path.subPaths[subIndex];
  const s = sub?.segments[segIndex];
  if (!s) return false;
  const tc = t === null ? 0.5 : Math.min(0.999999, Math.max(0.000001, t));
  const [a, b] = s.split(tc);
  sub.segments.splice(segIndex, 1, a, b);
  return true;
}

