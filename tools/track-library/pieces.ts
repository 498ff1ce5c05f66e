// Catalogue pieces from their published figures: straights, curves, switches
// of every subtype, crossings, slips, bumpers, flex track, turntables and
// transition pieces, as module-form Rail nodes. Every piece starts at c0 in
// the origin facing -X; curves and the arcs of left switches turn left.

import { formatNumber } from '../../ui/foundation/numeric';
import type { ZvlNode } from '../../ui/document/zvl';

/** A pose in the plan: position and heading in radians. */
export interface P2 {
  x: number;
  y: number;
  h: number;
}

export const DEG = Math.PI / 180;
const ORIGIN: P2 = { x: 0, y: 0, h: 0 };

const n = (v: number): string => formatNumber(v);
/** Module form writes x, z, y (Y up). */
const point = (x: number, y: number): string => n(x) + ',0,' + n(y);

/** Moves along an arc of radius r turning by a (radians; negative = right). */
export function alongArc(p: P2, r: number, a: number): P2 {
  const chord = 2 * r * Math.sin(Math.abs(a) / 2);
  const mid = p.h + a / 2;
  return { x: p.x + chord * Math.cos(mid), y: p.y + chord * Math.sin(mid), h: p.h + a };
}
export function alongStraight(p: P2, s: number): P2 {
  return { x: p.x + s * Math.cos(p.h), y: p.y + s * Math.sin(p.h), h: p.h };
}

function poseAttributes(node: ZvlNode, p: P2): void {
  if (p.x !== 0 || p.y !== 0) node.pos = point(p.x, p.y);
  const dx = Math.cos(p.h);
  const dy = Math.sin(p.h);
  if (Math.abs(dx - 1) > 1e-15 || Math.abs(dy) > 1e-15) node.dir = point(dx, dy);
}

/** A connector at the track end p whose outward direction is p's heading + turn. */
function connector(name: string, p: P2, outward: number): ZvlNode {
  const node: ZvlNode = { _type: 'Connector', name };
  poseAttributes(node, { x: p.x, y: p.y, h: p.h + outward });
  return node;
}
const startConnector = (): ZvlNode => connector('c0', ORIGIN, Math.PI);
const endConnector = (name: string, p: P2): ZvlNode => connector(name, p, 0);

function lseg(from: P2, len: number, track = true): ZvlNode {
  const node: ZvlNode = { _type: 'LSeg' };
  poseAttributes(node, from);
  if (track) node.track = 'true';
  node.len = n(len);
  return node;
}
/** An arc from p: a left arc starts its frame at p; a right arc is written from its end, turning left back to p. */
function cseg(from: P2, r: number, a: number, track = true): ZvlNode {
  const frame = a >= 0 ? from : (() => {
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

const route = (name: string, a: string, b: string, segments: ZvlNode[]): ZvlNode => ({ _type: 'Path', name, a, b, _items: segments });

function setting(name: string, pairs: [string, string][]): ZvlNode {
  return { _type: 'Setting', name, _items: pairs.map(([from, to], i) => ({ _type: 'AP', name: 'ap' + i, from, to })) };
}
const bothWays = (a: string, b: string): [string, string][] => [
  [a, b],
  [b, a],
];

/** One setting per route: the common connector to that route's end, every other end back to it. */
function switchSettings(common: string, ends: string[]): ZvlNode[] {
  return ends.map((end, i) => setting('s' + i, [[common, end] as [string, string], ...ends.map((e) => [e, common] as [string, string])]));
}

export interface PieceCommon {
  id: string;
  article?: string;
  remark?: string;
  status?: 'discontinued' | 'deprecated';
  mirror?: string;
}

function rail(p: PieceCommon, kind: string, subtype: string | null, info: { r?: number; l?: number; a?: number }, items: ZvlNode[], extra: Record<string, string> = {}): ZvlNode {
  const node: ZvlNode = { _type: 'Rail', name: p.id, kind };
  if (subtype) node.subtype = subtype;
  if (p.status) node.catalogStatus = p.status;
  for (const [k, v] of Object.entries(extra)) node[k] = v;
  if (p.mirror !== undefined) node.mirror = p.mirror;
  if (p.article !== undefined) node.article = p.article;
  if (info.r !== undefined) node.info0 = n(info.r);
  if (info.l !== undefined) node.info1 = n(info.l);
  if (info.a !== undefined) node.info2 = n(info.a);
  if (p.remark !== undefined) node.remark = p.remark;
  node._items = items;
  return node;
}

export function straightPiece(p: PieceCommon, length: number, kind = 'straight', extra: Record<string, string> = {}): ZvlNode {
  const end = alongStraight(ORIGIN, length);
  return rail({ mirror: p.id, ...p }, kind, null, { l: length }, [route('p0', 'c0', 'c1', [lseg(ORIGIN, length)]), startConnector(), endConnector('c1', end), setting('s0', bothWays('c0', 'c1'))], extra);
}

export function curvePiece(p: PieceCommon, radius: number, degrees: number): ZvlNode {
  const a = degrees * DEG;
  const end = alongArc(ORIGIN, radius, a);
  return rail({ mirror: p.id, ...p }, 'curve', null, { r: radius, a: degrees }, [route('p0', 'c0', 'c1', [cseg(ORIGIN, radius, a)]), startConnector(), endConnector('c1', end), setting('s0', bothWays('c0', 'c1'))]);
}

/** Left or right switch: a straight route and one diverging arc. */
export function switchPiece(p: PieceCommon, side: 'left' | 'right', length: number, radius: number, degrees: number): ZvlNode {
  const a = (side === 'left' ? 1 : -1) * degrees * DEG;
  return rail(p, 'switch', side, { r: radius, l: length, a: degrees }, [
    route('p0', 'c0', 'c1', [lseg(ORIGIN, length)]),
    route('p1', 'c0', 'c2', [cseg(ORIGIN, radius, a)]),
    startConnector(),
    endConnector('c1', alongStraight(ORIGIN, length)),
    endConnector('c2', alongArc(ORIGIN, radius, a)),
    ...switchSettings('c0', ['c1', 'c2']),
  ]);
}

/** Three-way switch: straight, left and right routes from one end. */
export function threeWayPiece(p: PieceCommon, length: number, radius: number, degrees: number): ZvlNode {
  const a = degrees * DEG;
  return rail({ mirror: p.id, ...p }, 'switch', 'three_way', { r: radius, l: length, a: degrees }, [
    route('p0', 'c0', 'c1', [lseg(ORIGIN, length)]),
    route('p1', 'c0', 'c2', [cseg(ORIGIN, radius, a)]),
    route('p2', 'c0', 'c3', [cseg(ORIGIN, radius, -a)]),
    startConnector(),
    endConnector('c1', alongStraight(ORIGIN, length)),
    endConnector('c2', alongArc(ORIGIN, radius, a)),
    endConnector('c3', alongArc(ORIGIN, radius, -a)),
    ...switchSettings('c0', ['c1', 'c2', 'c3']),
  ]);
}

/** Symmetric (Y) switch: two arcs turning apart. */
export function ySwitchPiece(p: PieceCommon, radius: number, degrees: number): ZvlNode {
  const a = degrees * DEG;
  return rail({ mirror: p.id, ...p }, 'switch', 'symmetric', { r: radius, a: degrees }, [
    route('p0', 'c0', 'c1', [cseg(ORIGIN, radius, a)]),
    route('p1', 'c0', 'c2', [cseg(ORIGIN, radius, -a)]),
    startConnector(),
    endConnector('c1', alongArc(ORIGIN, radius, a)),
    endConnector('c2', alongArc(ORIGIN, radius, -a)),
    ...switchSettings('c0', ['c1', 'c2']),
  ]);
}

/**
 * Curved switch: an outer and an inner arc turning the same way from one
 * end; the outer route may begin with a straight lead.
 */
export function curvedSwitchPiece(
  p: PieceCommon,
  side: 'left' | 'right',
  outer: { radius: number; degrees: number; lead?: number },
  inner: { radius: number; degrees: number },
): ZvlNode {
  const s = side === 'left' ? 1 : -1;
  const lead = outer.lead ?? 0;
  const leadEnd = alongStraight(ORIGIN, lead);
  const outerSegments = lead > 0 ? [lseg(ORIGIN, lead), cseg(leadEnd, outer.radius, s * outer.degrees * DEG)] : [cseg(ORIGIN, outer.radius, s * outer.degrees * DEG)];
  return rail(p, 'switch', 'curved_' + side, { r: inner.radius, a: inner.degrees }, [
    route('p0', 'c0', 'c1', outerSegments),
    route('p1', 'c0', 'c2', [cseg(ORIGIN, inner.radius, s * inner.degrees * DEG)]),
    startConnector(),
    endConnector('c1', alongArc(leadEnd, outer.radius, s * outer.degrees * DEG)),
    endConnector('c2', alongArc(ORIGIN, inner.radius, s * inner.degrees * DEG)),
    ...switchSettings('c0', ['c1', 'c2']),
  ]);
}

/** The ends of two straight routes of equal length crossing at their middles. */
function crossingEnds(length: number, degrees: number): { c1: P2; c2: P2; c3: P2 } {
  const a = degrees * DEG;
  const mid = { x: length / 2, y: 0 };
  const half = length / 2;
  return {
    c1: { x: length, y: 0, h: 0 },
    c2: { x: mid.x - half * Math.cos(a), y: mid.y - half * Math.sin(a), h: a },
    c3: { x: mid.x + half * Math.cos(a), y: mid.y + half * Math.sin(a), h: a },
  };
}

export function crossingPiece(p: PieceCommon, length: number, degrees: number): ZvlNode {
  const e = crossingEnds(length, degrees);
  return rail({ mirror: p.id, ...p }, 'crossing', null, { l: length, a: degrees }, [
    route('p0', 'c0', 'c1', [lseg(ORIGIN, length)]),
    route('p1', 'c2', 'c3', [lseg(e.c2, length)]),
    startConnector(),
    endConnector('c1', e.c1),
    connector('c2', e.c2, Math.PI),
    endConnector('c3', e.c3),
    setting('s0', [...bothWays('c0', 'c1'), ...bothWays('c2', 'c3')]),
  ]);
}

/** The radius of a slip's curved routes: they join the ends of a crossing of that length and angle. */
export function slipRadius(length: number, degrees: number): number {
  return (length / 2) / Math.tan((degrees * DEG) / 2);
}

/** Double slip: a crossing whose two curved routes join its ends on both sides. */
export function doubleSlipPiece(p: PieceCommon, length: number, degrees: number): ZvlNode {
  const e = crossingEnds(length, degrees);
  const r = slipRadius(length, degrees);
  const a = degrees * DEG;
  return rail({ mirror: p.id, ...p }, 'crossswitch', null, { r, l: length, a: degrees }, [
    route('p0', 'c0', 'c1', [lseg(ORIGIN, length)]),
    route('p1', 'c2', 'c3', [lseg(e.c2, length)]),
    route('p2', 'c0', 'c3', [cseg(ORIGIN, r, a)]),
    route('p3', 'c2', 'c1', [cseg(e.c2, r, -a)]),
    startConnector(),
    endConnector('c1', e.c1),
    connector('c2', e.c2, Math.PI),
    endConnector('c3', e.c3),
    ...[
      ['c0', 'c1'],
      ['c2', 'c3'],
      ['c0', 'c3'],
      ['c2', 'c1'],
    ].map(([a, b], i) => setting('s' + i, bothWays(a, b))),
  ]);
}

/** Bumper: one end, a short route that ends at the stop, and the stop's outline. */
export function bumperPiece(p: PieceCommon, length: number, width: number): ZvlNode {
  const w = width / 2;
  const block: ZvlNode = {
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
  return rail({ mirror: p.id, ...p }, 'special', 'bumper_block', { l: length }, [block, route('p0', 'c0', '', [lseg(ORIGIN, length)]), startConnector()]);
}

export function flexPiece(p: PieceCommon, length: number): ZvlNode {
  return straightPiece(p, length, 'flex', { lflex: 'true' });
}

export function transitionPiece(p: PieceCommon, length: number, targets: string[]): ZvlNode {
  return straightPiece(p, length, 'transition', { transto: targets.join(', ') });
}

/**
 * Turntable: ports on the pit circle pointing outwards, c0 at the origin,
 * one bridge route across to the opposite port, and the pit wall drawn.
 */
export function turntablePiece(p: PieceCommon, bridgeRadius: number, pitRadius: number, ports: number): ZvlNode {
  const items: ZvlNode[] = [];
  const centre = { x: bridgeRadius, y: 0 };
  items.push(cseg({ x: centre.x, y: centre.y - pitRadius, h: 0 }, pitRadius, 2 * Math.PI, false));
  const opposite = ports / 2;
  items.push(route('p0', 'c0', 'c' + opposite, [lseg(ORIGIN, 2 * bridgeRadius)]));
  for (let k = 0; k < ports; k++) {
    const ang = Math.PI + (2 * Math.PI * k) / ports;
    const at: P2 = { x: centre.x + bridgeRadius * Math.cos(ang), y: centre.y + bridgeRadius * Math.sin(ang), h: ang };
    items.push(connector('c' + k, at, 0));
  }
  return rail({ mirror: p.id, ...p }, 'special', 'turntable', { r: bridgeRadius, l: 2 * bridgeRadius }, items);
}
