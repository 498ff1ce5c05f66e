// Boolean operations on drawn vector paths. Both paths are cut into fragments
// at their self-crossings and mutual crossings; fragments are kept or dropped
// by whether their midpoint lies inside the other path, and the kept ones are
// joined end to end. Tolerances are fixed plan millimetres: drawn shapes are
// expected at plan scale.

import { Vec2, makeVec2 } from './vec2';
import { Box2 } from './box';
import { segmentContactParameters, segmentHitParameters } from './predicates';
import { QuadTree } from './quadtree';
import { ArcSegment, CloseSegment, LineSegment, Segment } from './segments';
import {
  SubPath,
  VectorPath,
  arcsToCubics,
  checkSubPathConsistency,
  closeSegmentToLine,
  endsWithClose,
  isGeometricallyClosed,
  nearestSegment,
  subPathEnd,
  subPathStart,
} from './vector-path';

export interface Crossing {
  t1: number;
  t2: number;
}

export type PathBooleanOp = 'union' | 'intersection' | 'difference' | 'xor' | 'none';
export type FillRule = 'evenodd' | 'nonzero';

const dist = (p: Vec2, q: Vec2): number => Math.hypot(q.x - p.x, q.y - p.y);

/** A point this near an outline lies on it. */
const ON_OUTLINE = 0.01;
/** Fragment ends this near each other are joined. */
const JOIN_DISTANCE = 0.1;
/**
 * Fragments of the two paths between the same two cuts that stay this near each
 * other are one stretch of outline. Half the side-point distance, so that both
 * side points of one copy lie beyond the other copy.
 */
const SHARED_RUN = 0.05;
/** Crossings are found to this precision; outlines nearer than this coincide. */
const CROSSING_PRECISION = 0.001;
/** Crossings this near a joint or a cut already made at the segments' common end are that joint again. */
const RECUT_RADIUS = 0.1;

function projectionOn(seg: Segment, p: Vec2): number {
  const dx = seg.b.x - seg.a.x;
  const dy = seg.b.y - seg.a.y;
  const l2 = dx * dx + dy * dy;
  if (l2 === 0) return 0;
  return Math.min(1, Math.max(0, ((p.x - seg.a.x) * dx + (p.y - seg.a.y) * dy) / l2));
}

export function segmentIntersections(s1: Segment, s2: Segment, tolerance = 1e-6): Crossing[] {
  if (s1 instanceof LineSegment && s2 instanceof LineSegment) {
    const ts = segmentHitParameters(s1.a, s1.b, s2.a, s2.b);
    if (ts.length === 0) return [];
    if (ts.length >= 2) return ts.map((t1) => ({ t1, t2: projectionOn(s2, s1.pointAt(t1)) }));
    const back = segmentHitParameters(s2.a, s2.b, s1.a, s1.b);
    if (back.length === 0) {
      console.warn('numeric stability issue');
      return [];
    }
    return [{ t1: ts[0], t2: back[0] }];
  }
  if (s2.isStraight()) {
    return s1
      .lineIntersections(s2.a, s2.b)
      .map((t1) => ({ t1, t2: projectionOn(s2, s1.pointAt(t1)) }));
  }
  return curveCurveIntersections(s1, s2, tolerance);
}

export function curveCurveIntersections(s1: Segment, s2: Segment, tolerance = 0.001): Crossing[] {
  const tol = s1 instanceof ArcSegment || s2 instanceof ArcSegment ? 0.01 : tolerance;
  const decimals = Math.max(0, Math.ceil(-Math.log10(tol)));
  const stack: number[] = [0, 1, 0, 1];
  const seen = new Set<string>();
  const accepted: { p1: Vec2; p2: Vec2; c: Crossing }[] = [];
  const b1 = new Box2();
  const b2 = new Box2();
  let guard = 0;
  while (stack.length > 0 && guard++ < 1_000_000) {
    const v1 = stack.pop()!;
    const v0 = stack.pop()!;
    const u1 = stack.pop()!;
    const u0 = stack.pop()!;
    s1.boundsBetween(u0, u1, b1);
    s2.boundsBetween(v0, v1, b2);
    if (!b1.intersects(b2)) continue;
    const z1 = b1.size();
    const z2 = b2.size();
    const m1 = Math.max(z1.x, z1.y);
    const m2 = Math.max(z2.x, z2.y);
    if ((m1 < tol && m2 < tol) || (u1 - u0 < 1e-6 && v1 - v0 < 1e-6)) {
      const a0 = s1.pointAt(u0);
      const a1 = s1.pointAt(u1);
      const c0 = s2.pointAt(v0);
      const c1 = s2.pointAt(v1);
      if (segmentContactParameters(a0, a1, c0, c1).length === 0) continue;
      const t1 = (u0 + u1) / 2;
      const t2 = (v0 + v1) / 2;
      const key = t1.toFixed(decimals) + ',' + t2.toFixed(decimals);
      if (seen.has(key)) continue;
      seen.add(key);
      const p1 = s1.pointAt(t1);
      const p2 = s2.pointAt(t2);
      if (accepted.some((x) => dist(x.p1, p1) < tol && dist(x.p2, p2) < tol)) continue;
      accepted.push({ p1, p2, c: { t1, t2 } });
      if (accepted.length >= 10) {
        console.warn('Too many intersections');
        break;
      }
      continue;
    }
    if (m1 >= m2 && u1 - u0 > 1e-6) {
      const um = (u0 + u1) / 2;
      stack.push(um, u1, v0, v1, u0, um, v0, v1);
    } else if (v1 - v0 > 1e-6) {
      const vm = (v0 + v1) / 2;
      stack.push(u0, u1, vm, v1, u0, u1, v0, vm);
    } else {
      const um = (u0 + u1) / 2;
      stack.push(um, u1, v0, v1, u0, um, v0, v1);
    }
  }
  return accepted.map((x) => x.c);
}

export interface InsideResult {
  inside: boolean;
  error: boolean;
}

export function pointInPath(path: VectorPath, p: Vec2, rule: FillRule = 'evenodd'): InsideResult {
  const bounds = path.bounds();
  if (bounds.isEmpty || !bounds.contains(p)) return { inside: false, error: false };
  const pa = makeVec2(bounds.lower.x - 1, p.y);
  const pb = makeVec2(bounds.higher.x + 1, p.y);
  let left = 0;
  let right = 0;
  let winding = 0;
  for (const sub of path.subPaths) {
    if (sub.segments.length < 2) continue;
    const segs = sub.segments.slice();
    if (!endsWithClose(sub) && !isGeometricallyClosed(sub))
      segs.push(new LineSegment(subPathEnd(sub), subPathStart(sub)));
    for (const s of segs) {
      if (s.isStraight() && Math.abs(s.b.y - s.a.y) <= 1e-6) {
        const lo = Math.min(s.a.x, s.b.x);
        const hi = Math.max(s.a.x, s.b.x);
        if (Math.abs(s.a.y - p.y) <= 1e-6 && p.x >= lo && p.x <= hi)
          return { inside: true, error: false };
        continue;
      }
      for (const t of s.lineIntersections(pa, pb)) {
        const q = s.pointAt(t);
        if (dist(q, p) <= 1e-9) return { inside: true, error: false };
        if (rule === 'evenodd') {
          if (q.x < p.x) {
            if (t < 1) left++;
          } else if (t > 0) right++;
        } else if (q.x >= p.x) {
          // Half-open ends: a vertex on the probe line counts once where the outline
          // passes through it and cancels where the outline only touches it.
          const ty = s.tangentAt(t).y;
          if (ty > 0 && t < 1) winding++;
          else if (ty < 0 && t > 0) winding--;
        }
      }
    }
  }
  const error = left % 2 !== right % 2;
  return { inside: rule === 'evenodd' ? left % 2 === 1 : winding !== 0, error };
}

interface CutResult {
  cut: number;
  inserted: boolean;
}

function cutSide(sub: SubPath, idx: number, t: number, q: Vec2, tol: number): CutResult {
  const segs = sub.segments;
  const seg = segs[idx];
  const closed = isGeometricallyClosed(sub);
  if (dist(q, seg.a) > tol && dist(q, seg.b) > tol) {
    const [h0, h1] = seg.split(t, q);
    segs.splice(idx, 1, h0, h1);
    return { cut: idx + 1, inserted: true };
  }
  if (dist(q, seg.a) <= tol) {
    seg.setStartPoint(q);
    const prev = idx > 0 ? segs[idx - 1] : closed ? segs[segs.length - 1] : null;
    if (prev && prev !== seg) prev.setEndPoint(q);
    return { cut: idx, inserted: false };
  }
  seg.setEndPoint(q);
  const next = idx < segs.length - 1 ? segs[idx + 1] : closed ? segs[0] : null;
  if (next && next !== seg) next.setStartPoint(q);
  return { cut: idx + 1, inserted: false };
}

/**
 * Cuts segment i of subA and segment j of subB at one common point; returns
 * the indices before which each sub-path is to be cut.
 */
export function splitSubPaths(
  subA: SubPath,
  i: number,
  subB: SubPath,
  j: number,
  tolerance: number,
  t1: number,
  t2: number,
): { indexA: number; indexB: number } {
  if (subA === subB && i === j) throw new Error('splitSubPaths: same index on same subPath');
  const pa = subA.segments[i].pointAt(t1);
  const pb = subB.segments[j].pointAt(t2);
  const q = makeVec2((pa.x + pb.x) / 2, (pa.y + pb.y) / 2);
  const same = subA === subB;
  const ra = cutSide(subA, i, t1, q, tolerance);
  if (same && ra.inserted && j > i) j++;
  const rb = cutSide(subB, j, t2, q, tolerance);
  if (same && rb.inserted && ra.cut > j) ra.cut++;
  return { indexA: ra.cut, indexB: rb.cut };
}

function midpoint(fragment: SubPath): Vec2 {
  return fragment.segments[0].pointAt(0.5);
}

export function fragmentInside(fragment: SubPath, path: VectorPath): boolean {
  if (fragment.segments.length === 0) return false;
  return pointInPath(path, midpoint(fragment)).inside;
}

/** Cuts a sub-path in place at its self-crossings: loops first, then the remainder. */
export function selfIntersectionFragments(sub: SubPath): SubPath[] {
  if (sub.segments.length === 0) return [];
  const closed = isGeometricallyClosed(sub);
  sub.removeShortSegments(0.02);
  const out: SubPath[] = [];
  const n0 = sub.segments.length;
  const limit = 20 * n0 * n0;
  let iterations = 0;
  let failed = false;
  let restart = true;
  while (restart && !failed) {
    restart = false;
    const segs = sub.segments;
    const n = segs.length;
    for (let f = 0; f < n - 1 && !restart && !failed; f++) {
      for (let l = f + 1; l < n && !restart; l++) {
        if (++iterations > limit) {
          console.error('max iterations reached, fail ' + iterations);
          failed = true;
          break;
        }
        const sf = segs[f];
        const sl = segs[l];
        if (!sf.bounds().intersects(sl.bounds())) continue;
        const crossings = segmentIntersections(sf, sl, 0.01)
          .sort((x, y) => x.t1 - y.t1)
          .filter((c) => {
            const p = sf.pointAt(c.t1);
            const q = sl.pointAt(c.t2);
            // Neighbours meet at their joint. Where they meet at a shallow angle the
            // search finds the joint a little way off, and cutting there would
            // creep along the pair cut after cut.
            if (l === f + 1 && dist(p, sf.b) <= RECUT_RADIUS && dist(q, sl.a) <= RECUT_RADIUS)
              return false;
            if (
              closed &&
              l === n - 1 &&
              dist(p, sf.a) <= RECUT_RADIUS &&
              dist(q, sl.b) <= RECUT_RADIUS
            )
              return false;
            return true;
          });
        if (crossings.length === 0) continue;
        const c = crossings[0];
        const { indexA: g, indexB: h } = splitSubPaths(sub, f, sub, l, 0.01, c.t1, c.t2);
        const all = sub.segments;
        let loopSegs: Segment[];
        let rest: Segment[];
        if (g <= h) {
          loopSegs = all.slice(g, h);
          rest = all.slice(0, g).concat(all.slice(h));
        } else {
          loopSegs = all.slice(g).concat(all.slice(0, h));
          rest = all.slice(h, g);
        }
        sub.segments = rest;
        const loop = new SubPath(loopSegs).removeShortSegments(0.02);
        if (loop.segments.length > 1) out.push(...selfIntersectionFragments(loop));
        restart = true;
      }
    }
  }
  sub.removeShortSegments(0.02);
  if (sub.segments.length > 0) out.push(sub);
  return out;
}

export function splitSelfIntersections(sub: SubPath): SubPath[] {
  return selfIntersectionFragments(sub.clone());
}

function isFreeEndCrossing(frag: SubPath, segIndex: number, p: Vec2, tol: number): boolean {
  const segs = frag.segments;
  if (segIndex === 0 && dist(p, segs[0].a) <= tol) return true;
  if (segIndex === segs.length - 1 && dist(p, segs[segs.length - 1].b) <= tol) return true;
  return false;
}

interface FoundCut {
  l: number;
  m: number;
  c: Crossing;
}

/** The fragment's segment is its first one starting at c, or its last one ending there. */
function segmentEndsAt(frag: SubPath, segIndex: number, c: Vec2, tol: number): boolean {
  const segs = frag.segments;
  if (segIndex === 0 && dist(segs[0].a, c) <= tol) return true;
  return segIndex === segs.length - 1 && dist(segs[segIndex].b, c) <= tol;
}

/**
 * A crossing of two segments found again near a cut already made at their common
 * end. Where a curve meets a line at a shallow angle, the fresh pieces still run
 * within the crossing's precision of each other for a while, and cutting there
 * again would creep along them cut after cut.
 */
function atCutMade(
  f: SubPath,
  l: number,
  p: Vec2,
  k: SubPath,
  m: number,
  q: Vec2,
  cuts: readonly Vec2[],
  tol: number,
): boolean {
  for (const c of cuts) {
    if (dist(p, c) > RECUT_RADIUS || dist(q, c) > RECUT_RADIUS) continue;
    if (segmentEndsAt(f, l, c, tol) && segmentEndsAt(k, m, c, tol)) return true;
  }
  return false;
}

function firstCrossing(
  f: SubPath,
  k: SubPath,
  tol: number,
  cuts: readonly Vec2[] = [],
): FoundCut | null {
  for (let l = 0; l < f.segments.length; l++) {
    const sf = f.segments[l];
    const bf = sf.bounds();
    for (let m = 0; m < k.segments.length; m++) {
      const sk = k.segments[m];
      if (!bf.intersects(sk.bounds())) continue;
      const cs = segmentIntersections(sf, sk, tol)
        .sort((x, y) => x.t1 - y.t1)
        .filter((c) => {
          const p = sf.pointAt(c.t1);
          const q = sk.pointAt(c.t2);
          if (isFreeEndCrossing(f, l, p, tol) && isFreeEndCrossing(k, m, q, tol)) return false;
          return !atCutMade(f, l, p, k, m, q, cuts, tol);
        });
      if (cs.length > 0) return { l, m, c: cs[0] };
    }
  }
  return null;
}

/**
 * The two parts of a fragment cut before segment index. A part shorter than the
 * join distance goes: the ends around it are joined anyway. Within a longer part
 * only segments below the crossing precision go, since closing the gap a longer
 * one leaves bends its neighbour, and where outlines run close that bend makes
 * or loses crossings with the other outline.
 */
function cutParts(sub: SubPath, index: number): SubPath[] {
  return sub
    .splitAt(index, false)
    .map((s) => s.removeShortSegments(CROSSING_PRECISION))
    .filter((s) => s.segments.reduce((n, g) => n + dist(g.a, g.b), 0) >= JOIN_DISTANCE);
}

function segmentTotal(list: SubPath[]): number {
  return list.reduce((n, s) => n + s.segments.length, 0);
}

/** Cuts the fragments of one set where different fragments cross. */
export function splitSelfFragments(fragments: SubPath[]): SubPath[] {
  const work = fragments.slice();
  const done: SubPath[] = [];
  const total = segmentTotal(fragments);
  const limit = total * total;
  let iterations = 0;
  while (work.length > 0) {
    if (++iterations > limit) {
      console.error('splitSelfFragments : Max iterations reached, fail ' + iterations);
      break;
    }
    const f = work.pop()!;
    let cut = false;
    for (let ki = 0; ki < work.length && !cut; ki++) {
      const k = work[ki];
      if (!f.bounds().intersects(k.bounds())) continue;
      const found = firstCrossing(f, k, 1e-6);
      if (!found) continue;
      const { indexA, indexB } = splitSubPaths(
        f,
        found.l,
        k,
        found.m,
        1e-6,
        found.c.t1,
        found.c.t2,
      );
      work.splice(ki, 1, ...cutParts(k, indexB));
      work.unshift(...cutParts(f, indexA));
      cut = true;
    }
    if (!cut) done.push(f);
  }
  return done;
}

/** Cuts two fragment sets where fragments of one cross fragments of the other. */
export function splitFragmentSets(
  fragmentsA: SubPath[],
  fragmentsB: SubPath[],
): { a: SubPath[]; b: SubPath[] } {
  const A = fragmentsA.slice();
  const B = fragmentsB.slice();
  const done: SubPath[] = [];
  const limit = (2 + segmentTotal(A)) * (2 + segmentTotal(B));
  const cuts: Vec2[] = [];
  let iterations = 0;
  while (A.length > 0) {
    if (++iterations > limit) {
      console.error('max iterations reached, fail ' + iterations);
      break;
    }
    const f = A.pop()!;
    let cut = false;
    for (let ki = 0; ki < B.length && !cut; ki++) {
      const k = B[ki];
      if (!f.bounds().intersects(k.bounds())) continue;
      const found = firstCrossing(f, k, 0.001, cuts);
      if (!found) continue;
      const pf = f.segments[found.l].pointAt(found.c.t1);
      const pk = k.segments[found.m].pointAt(found.c.t2);
      cuts.push(makeVec2((pf.x + pk.x) / 2, (pf.y + pk.y) / 2));
      const { indexA, indexB } = splitSubPaths(
        f,
        found.l,
        k,
        found.m,
        0.001,
        found.c.t1,
        found.c.t2,
      );
      B.splice(ki, 1, ...cutParts(k, indexB));
      A.unshift(...cutParts(f, indexA));
      cut = true;
    }
    if (!cut) done.push(f);
  }
  return { a: done, b: B };
}

function near(p: Vec2, q: Vec2): boolean {
  return dist(p, q) <= 1e-9;
}

export function sameFragment(a: SubPath, b: SubPath): boolean {
  const n = a.segments.length;
  if (n !== b.segments.length || n === 0) return false;
  const as = subPathStart(a);
  const ae = subPathEnd(a);
  const bs = subPathStart(b);
  const be = subPathEnd(b);
  const compare = (x: Segment, y: Segment): boolean => {
    if (!near(x.a, y.a) || !near(x.b, y.b)) return false;
    if (x.isStraight() && y.isStraight()) return true;
    return near(x.pointAt(0.5), y.pointAt(0.5));
  };
  if (near(as, bs) && near(ae, be)) {
    let ok = true;
    for (let i = 0; i < n && ok; i++) ok = compare(a.segments[i], b.segments[i]);
    if (ok) return true;
  }
  if (near(as, be) && near(ae, bs)) {
    let ok = true;
    for (let i = 0; i < n && ok; i++) ok = compare(a.segments[i], b.segments[n - 1 - i].reverse());
    if (ok) return true;
  }
  return false;
}

function commonBounds(lists: SubPath[][]): Box2 {
  const box = new Box2();
  for (const list of lists) {
    for (const s of list) {
      if (s.segments.length === 0) continue;
      box.addPoint(subPathStart(s));
      box.addPoint(subPathEnd(s));
    }
  }
  return box;
}

export function dropDuplicateFragments(fragments: SubPath[], others: SubPath[]): SubPath[] {
  const box = commonBounds([fragments, others]);
  const tree = new QuadTree<SubPath>(box, 0, (s) => subPathStart(s));
  for (const o of others) if (o.segments.length > 0) tree.put(o);
  const out: SubPath[] = [];
  for (const f of fragments) {
    if (f.segments.length === 0) continue;
    const cands = [...tree.query(subPathStart(f), 0.01), ...tree.query(subPathEnd(f), 0.01)];
    if (cands.some((c) => sameFragment(f, c))) continue;
    out.push(f);
  }
  return out.reverse();
}

/**
 * Appends `next` to `first`. Ends further apart than the crossing precision are
 * bridged by a line: moving the last end instead would turn a long straight
 * segment about its start and sweep a sliver along all of it.
 */
function bridgedJoin(first: SubPath, next: SubPath): SubPath {
  const e = subPathEnd(first);
  const s = subPathStart(next);
  if (dist(e, s) > CROSSING_PRECISION) first.segments.push(new LineSegment(e, s));
  return first.join(next);
}

/** Joins fragments end to end into sub-paths. */
export function assembleFragments(fragments: SubPath[]): SubPath[] {
  const queue = fragments.filter((f) => f.segments.length > 0);
  const box = commonBounds([queue]);
  const starts = new QuadTree<SubPath>(box, 0, (s) => subPathStart(s));
  const ends = new QuadTree<SubPath>(box, 0, (s) => subPathEnd(s));
  for (const f of queue) {
    starts.put(f);
    ends.put(f);
  }
  const finished: SubPath[] = [];
  const nearest = (
    tree: QuadTree<SubPath>,
    p: Vec2,
    key: (s: SubPath) => Vec2,
  ): { s: SubPath; d: number } | null => {
    let best: { s: SubPath; d: number } | null = null;
    for (const s of tree.query(p, JOIN_DISTANCE)) {
      const d = dist(key(s), p);
      if (!best || d < best.d) best = { s, d };
    }
    return best;
  };
  const take = (s: SubPath): void => {
    const i = queue.indexOf(s);
    if (i < 0) throw new Error('candidate not in queue');
    queue.splice(i, 1);
    starts.remove(s);
    ends.remove(s);
  };
  while (queue.length > 0) {
    const l = queue[queue.length - 1];
    take(l);
    if (isGeometricallyClosed(l)) {
      if (!endsWithClose(l)) l.segments.push(new CloseSegment(subPathEnd(l), subPathStart(l)));
      checkSubPathConsistency(l);
      finished.push(l);
      continue;
    }
    const ls = subPathStart(l);
    const le = subPathEnd(l);
    const cands = [
      nearest(starts, le, subPathStart),
      nearest(ends, le, subPathEnd),
      nearest(ends, ls, subPathEnd),
      nearest(starts, ls, subPathStart),
    ];
    let best = -1;
    for (let i = 0; i < 4; i++) {
      const c = cands[i];
      if (c && (best < 0 || c.d < cands[best]!.d)) best = i;
    }
    if (best < 0) {
      // Its own ends as near as ends joined to other fragments: closed the same way.
      if (l.segments.length >= 2 && dist(ls, le) <= JOIN_DISTANCE) {
        if (dist(ls, le) <= CROSSING_PRECISION) {
          l.segments[l.segments.length - 1].setEndPoint(ls);
          l.segments.push(new CloseSegment(ls, ls));
        } else l.segments.push(new CloseSegment(le, ls));
      }
      checkSubPathConsistency(l);
      finished.push(l);
      continue;
    }
    const partner = cands[best]!.s;
    take(partner);
    let joined: SubPath;
    if (best === 0) joined = bridgedJoin(l, partner);
    else if (best === 1) joined = bridgedJoin(l, partner.reversed());
    else if (best === 2) joined = bridgedJoin(partner, l);
    else joined = bridgedJoin(partner.reversed(), l);
    starts.put(joined);
    ends.put(joined);
    queue.push(joined);
  }
  return finished;
}

function prepareFragments(path: VectorPath): SubPath[] {
  const out: SubPath[] = [];
  for (const sub of path.subPaths) {
    if (sub.segments.length === 0) continue;
    const s = arcsToCubics(sub.clone().removeShortSegments(0.1));
    for (const f of splitSelfIntersections(s)) {
      if (f.segments.length === 0) continue;
      closeSegmentToLine(f);
      out.push(f);
    }
  }
  return out;
}

/** The point 0.1 to one side (+1 left, -1 right) of the midpoint of a fragment's first segment. */
function sidePoint(frag: SubPath, side: number): Vec2 {
  const seg = frag.segments[0];
  const m = seg.pointAt(0.5);
  const n = seg.normalAt(0);
  return makeVec2(m.x + n.x * 0.1 * side, m.y + n.y * 0.1 * side);
}

function sideInside(frag: SubPath, a: VectorPath, b: VectorPath, side: number): boolean {
  const p = sidePoint(frag, side);
  return pointInPath(a, p).inside || pointInPath(b, p).inside;
}

/**
 * The fragment lies on the other path's outline: the midpoint of its first
 * segment and points spread along all of it. Only then can the side points
 * tell an outline piece from one inside: a fragment that dips a little way
 * into the other path has side points on both sides of that outline when its
 * first segment is short, and a fragment that leaves the outline after a short
 * first segment is inside or outside as its midpoint says.
 */
function midpointOnOutline(frag: SubPath, other: VectorPath): boolean {
  const onOutline = (p: Vec2): boolean => {
    const near = nearestSegment(other, p);
    return near !== undefined && dist(near.point, p) <= ON_OUTLINE;
  };
  return onOutline(midpoint(frag)) && samplePoints(frag).every(onOutline);
}

/** The fragment runs along the other path's outline: inside it, with one side outside. */
function alongOutline(frag: SubPath, other: VectorPath): boolean {
  if (!fragmentInside(frag, other) || !midpointOnOutline(frag, other)) return false;
  return (
    !pointInPath(other, sidePoint(frag, 1)).inside ||
    !pointInPath(other, sidePoint(frag, -1)).inside
  );
}

/**
 * Keeps a fragment that runs along the other path's outline only when the
 * result's area lies on exactly one of its sides.
 */
function boundaryOfResult(frag: SubPath, inResult: (p: Vec2) => boolean): boolean {
  return inResult(sidePoint(frag, 1)) !== inResult(sidePoint(frag, -1));
}

/** The distance from p to the nearest point of a fragment. */
function distanceToFragment(frag: SubPath, p: Vec2): number {
  let best = Infinity;
  for (const s of frag.segments) best = Math.min(best, s.closestPoint(p).distance);
  return best;
}

/** Points spread along every segment of a fragment, ends excluded. */
function samplePoints(frag: SubPath): Vec2[] {
  const out: Vec2[] = [];
  for (const s of frag.segments) for (const t of [0.25, 0.5, 0.75]) out.push(s.pointAt(t));
  return out;
}

/**
 * How far apart two fragments between the same two cuts run: the largest
 * distance from points along either to the other; Infinity where their ends do
 * not meet or they part by more than SHARED_RUN.
 */
function runSeparation(fa: SubPath, fb: SubPath): number {
  const as = subPathStart(fa);
  const ae = subPathEnd(fa);
  const bs = subPathStart(fb);
  const be = subPathEnd(fb);
  const forward = dist(as, bs) <= ON_OUTLINE && dist(ae, be) <= ON_OUTLINE;
  const backward = dist(as, be) <= ON_OUTLINE && dist(ae, bs) <= ON_OUTLINE;
  if (!forward && !backward) return Infinity;
  let worst = 0;
  for (const [from, to] of [
    [fb, fa],
    [fa, fb],
  ]) {
    for (const p of samplePoints(from)) {
      worst = Math.max(worst, distanceToFragment(to, p));
      if (worst > SHARED_RUN) return Infinity;
    }
  }
  return worst;
}

interface SharedRuns {
  /** A's copies of runs where the outlines coincide. */
  coincidentA: Set<SubPath>;
  /** Both copies of runs where the outlines lie close but apart. */
  apart: Set<SubPath>;
  /** B's copies of coinciding runs. */
  coincidentB: Set<SubPath>;
}

/**
 * Pairs fragments of A and B that trace the same stretch of outline between
 * the same two cuts. Both paths are always cut at the same points, so a run
 * where the outlines lie along each other ends in one such pair, however the
 * crossings inside the run fell.
 */
function sharedRuns(fa: SubPath[], fb: SubPath[]): SharedRuns {
  const runs: SharedRuns = { coincidentA: new Set(), apart: new Set(), coincidentB: new Set() };
  if (fa.length === 0 || fb.length === 0) return runs;
  const box = commonBounds([fa, fb]);
  const starts = new QuadTree<SubPath>(box, 0, (s) => subPathStart(s));
  for (const f of fa) if (f.segments.length > 0) starts.put(f);
  const taken = new Set<SubPath>();
  for (const f of fb) {
    if (f.segments.length === 0) continue;
    const cands = [
      ...starts.query(subPathStart(f), ON_OUTLINE),
      ...starts.query(subPathEnd(f), ON_OUTLINE),
    ];
    for (const c of cands) {
      if (taken.has(c)) continue;
      const d = runSeparation(c, f);
      if (d === Infinity) continue;
      taken.add(c);
      if (d <= CROSSING_PRECISION) {
        runs.coincidentA.add(c);
        runs.coincidentB.add(f);
      } else {
        runs.apart.add(c);
        runs.apart.add(f);
      }
      break;
    }
  }
  return runs;
}

export function pathBoolean(
  a: VectorPath,
  b: VectorPath,
  op: PathBooleanOp = 'difference',
): VectorPath {
  if (op === 'xor') return pathBoolean(a, b, 'difference').join(pathBoolean(b, a, 'difference'));
  const split = splitFragmentSets(prepareFragments(a), prepareFragments(b));
  const fa = split.a;
  let fb = split.b;
  const result = new VectorPath();
  if (op === 'none') {
    for (const f of [...fa, ...fb]) result.subPaths.push(f);
    return result;
  }
  const inA = (p: Vec2): boolean => pointInPath(a, p).inside;
  const inB = (p: Vec2): boolean => pointInPath(b, p).inside;
  const inResult =
    op === 'difference'
      ? (p: Vec2): boolean => inA(p) && !inB(p)
      : op === 'intersection'
        ? (p: Vec2): boolean => inA(p) && inB(p)
        : (p: Vec2): boolean => inA(p) || inB(p);
  // Where the outlines run along each other, both copies of the run end at the
  // same two cuts, and their midpoints lie within a hair of the other outline.
  // Copies that lie apart bound a sliver the plain inside test sees correctly,
  // and taken one by one the outline rules below could keep both or neither.
  // Copies that coincide are one piece of boundary: A's copy stands for it,
  // kept where the result lies on exactly one side, and B's copy goes.
  const runs = sharedRuns(fa, fb);
  const sharedA = fa.filter((f) =>
    runs.coincidentA.has(f)
      ? boundaryOfResult(f, inResult)
      : runs.apart.has(f) && (op === 'intersection') === fragmentInside(f, b),
  );
  const sharedB = fb.filter((f) => runs.apart.has(f) && (op === 'union') !== fragmentInside(f, a));
  const restA = fa.filter((f) => !runs.coincidentA.has(f) && !runs.apart.has(f));
  fb = fb.filter((f) => !runs.coincidentB.has(f) && !runs.apart.has(f));
  let kept: SubPath[];
  if (op === 'difference') {
    fb = dropDuplicateFragments(fb, fa);
    // Where the outlines coincide, the plain inside test cannot tell a shared
    // edge of neighbours (kept) from an edge covered by B (dropped).
    kept = [
      ...restA.filter((f) =>
        alongOutline(f, b) ? boundaryOfResult(f, inResult) : !fragmentInside(f, b),
      ),
      ...fb.filter((f) => fragmentInside(f, a)),
    ];
  } else if (op === 'intersection') {
    // Coinciding outline pieces would otherwise be kept from both paths.
    fb = dropDuplicateFragments(fb, fa);
    kept = [
      ...restA.filter((f) =>
        alongOutline(f, b) ? boundaryOfResult(f, inResult) : fragmentInside(f, b),
      ),
      ...fb.filter((f) => fragmentInside(f, a)),
    ];
  } else {
    const keepA = restA.filter(
      (f) =>
        !fragmentInside(f, b) ||
        (midpointOnOutline(f, b) && !(sideInside(f, a, b, 1) && sideInside(f, a, b, -1))),
    );
    kept = [...fb.filter((f) => !fragmentInside(f, a)), ...keepA];
  }
  kept.push(...sharedA, ...sharedB);
  for (const s of assembleFragments(kept)) result.subPaths.push(s);
  return result;
}
