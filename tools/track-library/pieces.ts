// Catalogue pieces as module-form Rail nodes, from routes made of steps:
// straights and arcs laid one after the other from a connector. A switch's
// diverging route is a lead straight, an arc and a tail straight, or the arc
// fitted through the end pose the maker publishes; crossings, slips, scissors
// crossovers and double-track pieces are routes between connectors of their
// own. Every piece starts at c0 in the origin facing -X; connector
// directions point out of the piece.

import { formatNumber } from '../../ui/foundation/numeric';
import type { ZvlNode } from '../../ui/document/zvl';

/** A pose in the plan: position and heading in radians. */
export interface P2 {
  x: number;
  y: number;
  h: number;
}

export const DEG = Math.PI / 180;
export const ORIGIN: P2 = { x: 0, y: 0, h: 0 };

/** One step of a route: a straight of length s, or an arc of radius r turning by a degrees (negative = right). */
export type Step = { s: number } | { r: number; a: number };

/** Moves along an arc of radius r turning by a (radians; negative = right). */
export function alongArc(p: P2, r: number, a: number): P2 {
  const chord = 2 * r * Math.sin(Math.abs(a) / 2);
  const mid = p.h + a / 2;
  return { x: p.x + chord * Math.cos(mid), y: p.y + chord * Math.sin(mid), h: p.h + a };
}
export function alongStraight(p: P2, s: number): P2 {
  return { x: p.x + s * Math.cos(p.h), y: p.y + s * Math.sin(p.h), h: p.h };
}
export function walk(p: P2, steps: readonly Step[]): P2 {
  let at = p;
  for (const st of steps) at = 's' in st ? alongStraight(at, st.s) : alongArc(at, st.r, st.a * DEG);
  return at;
}
/** q seen from p's frame. */
export function relative(p: P2, q: P2): P2 {
  const c = Math.cos(p.h);
  const s = Math.sin(p.h);
  const dx = q.x - p.x;
  const dy = q.y - p.y;
  return { x: c * dx + s * dy, y: -s * dx + c * dy, h: q.h - p.h };
}
export const wrapAngle = (a: number): number => {
  let d = a % (2 * Math.PI);
  if (d > Math.PI) d -= 2 * Math.PI;
  if (d < -Math.PI) d += 2 * Math.PI;
  return d;
};

// ---------------------------------------------------------------- fitting

/** Below this a fitted straight is taken as none. */
const NO_LENGTH = 1e-6;

function trimSteps(steps: Step[]): Step[] {
  return steps.filter((st) => ('s' in st ? st.s > NO_LENGTH : Math.abs(st.a) > 1e-9));
}

/**
 * Lead straight, one arc and tail straight from the origin heading 0 to the
 * end pose e (mm, heading in radians). With a radius, the lead and tail follow
 * from it; without, the arc starts at the origin and a tail straight (or, when
 * that would be negative, a lead straight) takes up the rest. Fails when the
 * pose cannot be reached that way.
 */
export function fitArc(e: P2, radius?: number): Step[] {
  const h = wrapAngle(e.h);
  if (Math.abs(h) < 1e-12) throw new Error('an arc cannot end parallel to its start');
  const sign = h > 0 ? 1 : -1;
  const a = Math.abs(h);
  const y = sign * e.y;
  const x = e.x;
  let lead = 0;
  let r: number;
  let tail: number;
  if (radius !== undefined) {
    r = radius;
    tail = (y - r * (1 - Math.cos(a))) / Math.sin(a);
    lead = x - r * Math.sin(a) - tail * Math.cos(a);
  } else {
    // x = r sin a + t cos a, y = r (1 - cos a) + t sin a
    const det = Math.sin(a) * Math.sin(a) - (1 - Math.cos(a)) * Math.cos(a);
    r = (x * Math.sin(a) - y * Math.cos(a)) / det;
    tail = (y * Math.sin(a) - x * (1 - Math.cos(a))) / det;
    if (tail < -NO_LENGTH) {
      r = y / (1 - Math.cos(a));
      tail = 0;
      lead = x - r * Math.sin(a);
    }
  }
  if (lead < -NO_LENGTH || tail < -NO_LENGTH || !(r > 0)) throw new Error(`no arc reaches ${x.toFixed(3)}, ${e.y.toFixed(3)}, ${(h / DEG).toFixed(3)}°`);
  return trimSteps([{ s: Math.max(0, lead) }, { r, a: (sign * a) / DEG }, { s: Math.max(0, tail) }]);
}

/**
 * Two opposite arcs of radius r and angle a (degrees) with a straight between
 * them and equal straights before and after, from the origin to the parallel
 * end at (x, y).
 */
export function fitReverseCurve(x: number, y: number, r: number, degrees: number): Step[] {
  const a = degrees * DEG;
  const sign = y >= 0 ? 1 : -1;
  const mid = (Math.abs(y) - 2 * r * (1 - Math.cos(a))) / Math.sin(a);
  const ends = (x - 2 * r * Math.sin(a) - mid * Math.cos(a)) / 2;
  if (mid < -NO_LENGTH || ends < -NO_LENGTH) throw new Error(`no reverse curve of R ${r}, ${degrees}° reaches ${x}, ${y}`);
  return trimSteps([{ s: ends }, { r, a: sign * degrees }, { s: Math.max(0, mid) }, { r, a: -sign * degrees }, { s: ends }]);
}

// ---------------------------------------------------------------- nodes

const n = (v: number): string => formatNumber(v);
/** Module form writes x, z, y (Y up). */
const point = (x: number, y: number): string => n(x) + ',0,' + n(y);

function poseAttributes(node: ZvlNode, p: P2): void {
  if (p.x !== 0 || p.y !== 0) node.pos = point(p.x, p.y);
  const dx = Math.cos(p.h);
  const dy = Math.sin(p.h);
  if (Math.abs(dx - 1) > 1e-15 || Math.abs(dy) > 1e-15) node.dir = point(dx, dy);
}

function connectorNode(name: string, outward: P2): ZvlNode {
  const node: ZvlNode = { _type: 'Connector', name };
  poseAttributes(node, outward);
  return node;
}

function lseg(from: P2, len: number, track = true): ZvlNode {
  const node: ZvlNode = { _type: 'LSeg' };
  poseAttributes(node, from);
  if (track) node.track = 'true';
  node.len = n(len);
  return node;
}
/** An arc from p: a left arc starts its frame at p; a right arc is written from its end, turning left back to p. */
function cseg(from: P2, r: number, a: number, track = true): ZvlNode {
  const frame =
    a >= 0
      ? from
      : (() => {
          const end = alongArc(from, r, a);
          return { x: end.x, y: end.y, h: end.h + Math.PI };
        })();
  const node: ZvlNode = { _type: 'CSeg' };
  poseAttributes(node, frame);
  if (track) node.track = 'true';
  node.rad = n(r);
  node.arc = n(Math.abs(a) / DEG);
  return node;
}

function setting(name: string, pairs: [string, string][]): ZvlNode {
  return { _type: 'Setting', name, _items: pairs.map(([from, to], i) => ({ _type: 'AP', name: 'ap' + i, from, to })) };
}

// ---------------------------------------------------------------- pieces

export interface PieceCommon {
  id: string;
  article?: string;
  remark?: string;
  status?: 'discontinued' | 'deprecated';
  mirror?: string;
}

export interface RouteSpec {
  from: string;
  /** The connector at the route's end; "" for a route that ends in nothing (a bumper, a catch point). */
  to: string;
  steps: Step[];
}

export interface PieceSpec {
  kind: string;
  subtype?: string;
  info: { r?: number; l?: number; a?: number };
  /** Start poses of connectors that no route reaches first (outward headings). */
  connectors?: Record<string, P2>;
  routes: RouteSpec[];
  /**
   * The switch positions, each a list of routes (by index) set at once.
   * "switch": one position per route from the common c0. Absent: one position
   * per route, or one for all when `together` is set.
   */
  settings?: 'switch' | number[][];
  drawing?: ZvlNode[];
  extra?: Record<string, string>;
}

/** Where a route end and an existing connector count as the same. */
const SAME_DISTANCE = 1e-6;
const SAME_ANGLE = 1e-9;

/** The routes laid out: every connector pose (outward) and the segments of each route. */
export function layRoutes(spec: PieceSpec): { connectors: Map<string, P2>; segments: ZvlNode[][] } {
  const connectors = new Map<string, P2>([['c0', { x: 0, y: 0, h: Math.PI }]]);
  for (const [k, p] of Object.entries(spec.connectors ?? {})) connectors.set(k, p);
  const segments: ZvlNode[][] = [];
  for (const r of spec.routes) {
    const start = connectors.get(r.from);
    if (!start) throw new Error(`route from unknown connector ${r.from}`);
    let at: P2 = { x: start.x, y: start.y, h: start.h + Math.PI };
    const segs: ZvlNode[] = [];
    for (const st of r.steps) {
      if ('s' in st) {
        if (st.s <= 0) throw new Error('a straight step needs a length');
        segs.push(lseg(at, st.s));
        at = alongStraight(at, st.s);
      } else {
        if (!(st.r > 0) || st.a === 0) throw new Error('an arc step needs a radius and an angle');
        segs.push(cseg(at, st.r, st.a * DEG));
        at = alongArc(at, st.r, st.a * DEG);
      }
    }
    if (segs.length === 0) throw new Error('a route needs a step');
    segments.push(segs);
    if (r.to === '') continue;
    const known = connectors.get(r.to);
    if (!known) connectors.set(r.to, { x: at.x, y: at.y, h: at.h });
    else if (Math.hypot(known.x - at.x, known.y - at.y) > SAME_DISTANCE || Math.abs(wrapAngle(known.h - at.h)) > SAME_ANGLE)
      throw new Error(`route ${r.from}-${r.to} ends ${Math.hypot(known.x - at.x, known.y - at.y).toFixed(4)} mm, ${(wrapAngle(known.h - at.h) / DEG).toFixed(4)}° off its connector`);
  }
  return { connectors, segments };
}

/** How far a route described step by step may end from a connector another route already placed. */
export const JOIN_FIT_DISTANCE = 0.2;
export const JOIN_FIT_DEGREES = 0.05;

/**
 * Routes described step by step, as a track's drawing gives its segments:
 * where a route ends at a connector an earlier route already placed (the
 * curved routes of a slip, the diagonals of a scissors crossover), its last
 * arc and the straight after it are fitted through that connector, so the
 * published figures meet exactly; the described steps must end within
 * JOIN_FIT_DISTANCE and JOIN_FIT_DEGREES of it. A route of straights only
 * must meet it as described.
 */
export function closeRoutes(routes: readonly RouteSpec[], declared: Record<string, P2> = {}): RouteSpec[] {
  const known = new Map<string, P2>([['c0', { x: 0, y: 0, h: Math.PI }]]);
  for (const [k, p] of Object.entries(declared)) known.set(k, p);
  const out: RouteSpec[] = [];
  for (const r of routes) {
    const start = known.get(r.from);
    if (!start) throw new Error(`route from unknown connector ${r.from}`);
    const travel = { x: start.x, y: start.y, h: start.h + Math.PI };
    const end = walk(travel, r.steps);
    const target = r.to === '' ? undefined : known.get(r.to);
    if (!target) {
      if (r.to !== '') known.set(r.to, end);
      out.push(r);
      continue;
    }
    const d = Math.hypot(end.x - target.x, end.y - target.y);
    const t = Math.abs(wrapAngle(end.h - target.h)) / DEG;
    if (d > JOIN_FIT_DISTANCE || t > JOIN_FIT_DEGREES)
      throw new Error(`route ${r.from}-${r.to} ends ${d.toFixed(3)} mm, ${t.toFixed(3)}° from its connector`);
    let last = -1;
    r.steps.forEach((st, i) => {
      if ('r' in st) last = i;
    });
    if (last < 0) {
      if (d > SAME_DISTANCE || t * DEG > SAME_ANGLE) throw new Error(`straight route ${r.from}-${r.to} ends ${d.toFixed(4)} mm from its connector`);
      out.push(r);
      continue;
    }
    const before = walk(travel, r.steps.slice(0, last));
    out.push({ ...r, steps: [...r.steps.slice(0, last), ...fitArc(relative(before, target))] });
  }
  return out;
}

const bothWays = (a: string, b: string): [string, string][] => (b === '' ? [[a, b]] : [
  [a, b],
  [b, a],
]);

function settingNodes(spec: PieceSpec): ZvlNode[] {
  const routes = spec.routes;
  if (spec.settings === 'switch') {
    // One position per route: the common end to that route's end, every other end back to it.
    const common = routes[0].from;
    const ends = routes.map((r) => r.to);
    return ends.map((end, i) =>
      setting('s' + i, [[common, end] as [string, string], ...ends.filter((e) => e !== '').map((e) => [e, common] as [string, string])]),
    );
  }
  const groups = spec.settings ?? routes.map((_, i) => [i]);
  return groups.map((g, i) => setting('s' + i, g.flatMap((k) => bothWays(routes[k].from, routes[k].to))));
}

export function pieceFromSpec(p: PieceCommon, spec: PieceSpec): ZvlNode {
  const { connectors, segments } = layRoutes(spec);
  const node: ZvlNode = { _type: 'Rail', name: p.id, kind: spec.kind };
  if (spec.subtype) node.subtype = spec.subtype;
  if (p.status) node.catalogStatus = p.status;
  for (const [k, v] of Object.entries(spec.extra ?? {})) node[k] = v;
  if (p.mirror !== undefined) node.mirror = p.mirror;
  if (p.article !== undefined) node.article = p.article;
  if (spec.info.r !== undefined) node.info0 = n(spec.info.r);
  if (spec.info.l !== undefined) node.info1 = n(spec.info.l);
  if (spec.info.a !== undefined) node.info2 = n(spec.info.a);
  if (p.remark !== undefined) node.remark = p.remark;
  const items: ZvlNode[] = [...(spec.drawing ?? [])];
  spec.routes.forEach((r, i) => items.push({ _type: 'Path', name: 'p' + i, a: r.from, b: r.to, _items: segments[i] }));
  for (const [name, pose] of connectors) items.push(connectorNode(name, pose));
  items.push(...settingNodes(spec));
  node._items = items;
  return node;
}

/** The outline of a bumper's stop block: 8 mm deep, as wide as the bedding, at the end of its route. */
export function bumperBlock(length: number, width: number): ZvlNode {
  const w = width / 2;
  return {
    _type: 'Polygon',
    closed: 'true',
    filled: 'true',
    _items: [
      [length - 8, -w],
      [length, -w],
      [length, w],
      [length - 8, w],
    ].map(([x, y]) => ({ _type: 'P', pos: point(x, y) })),
  };
}

/** The pit wall of a turntable: a full circle around the bridge centre, not part of any route. */
export function turntablePit(bridgeRadius: number, pitRadius: number): ZvlNode {
  return cseg({ x: bridgeRadius, y: -pitRadius, h: 0 }, pitRadius, 2 * Math.PI, false);
}
