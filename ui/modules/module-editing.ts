// The module editor's work on pieces, without any DOM: a new piece's
// geometry from its kind and numbers, and "making it drivable" — turning the
// drawn track segments and connectors into routes and switch settings.

import { createElement, type DocumentContext, type Element } from '../document/element';
import type { ZvlNode } from '../document/zvl';
import { Pose } from '../geometry/pose';
import { makeVec3 } from '../geometry/vec3';
import { Connector, Rail } from '../track/rail';
import { TrackSegment, createCSeg, createLSeg } from '../track/segments';
import { MODULE_CHILD_FACTORIES } from '../track/module-store';
import type { ModuleRecord } from './module-record';

type V = { x: number; y: number; z: number };
const v = (x: number, y: number, z = 0): V => ({ x, y, z });
const fix2 = (x: number): string => String(Math.round(x * 100) / 100);

export interface NewRailSpec {
  id: string;
  kind: string;
  length: number;
  radius: number;
  /** Degrees. */
  angle: number;
  remark?: string;
  /** For switches: one of the switch subtypes ("left" when not given). */
  switchType?: string;
  /** For special pieces: one of the special subtypes ("turntable" when not given). */
  specialType?: string;
  /** The outer radius of turntables and turntable adapters. */
  outerRadius?: number;
  /** How many connectors a turntable gets (made even, at least 2). */
  connectors?: number;
}

/** Why a spec cannot make a piece, or null. */
export function newRailProblem(
  spec: NewRailSpec,
  taken: ReadonlySet<string>,
): 'id-required' | 'id-used' | null {
  const id = spec.id.trim();
  if (!id) return 'id-required';
  if (taken.has(id)) return 'id-used';
  return null;
}

/** The connectors a new piece of that kind and subtype starts with, and whether the number can be chosen. */
export function newRailConnectorCount(
  kind: string,
  subtype: string,
): { count: number; free: boolean } {
  if (kind === 'switch')
    return subtype === 'three_way'
      ? { count: 4, free: false }
      : { count: 3, free: subtype === 'symmetric' };
  if (kind === 'crossing' || kind === 'crossswitch') return { count: 4, free: false };
  if (kind === 'special') return { count: 1, free: true };
  return { count: 2, free: false };
}

/** Which numbers a new piece of that kind and subtype is made from. */
export function newRailFields(
  kind: string,
  subtype: string,
): { length: boolean; radius: boolean; angle: boolean; outer: boolean; connectors: boolean } {
  const none = { length: false, radius: false, angle: false, outer: false, connectors: false };
  switch (kind) {
    case 'straight':
    case 'flex':
    case 'transition':
      return { ...none, length: true };
    case 'curve':
      return { ...none, radius: true, angle: true };
    case 'crossing':
    case 'crossswitch':
      return { ...none, length: true, angle: true };
    case 'switch':
      if (subtype === 'symmetric') return { ...none, length: true };
      return {
        ...none,
        length: subtype !== 'curved_left' && subtype !== 'curved_right',
        radius: true,
        angle: true,
      };
    case 'special':
      if (subtype === 'turntable') return { ...none, radius: true, outer: true, connectors: true };
      if (subtype === 'turntable_adapter')
        return { ...none, radius: true, outer: true, angle: true };
      return none;
  }
  return none;
}

/** The piece's geometry as it is built: elements in the piece frame, serialised at the end. */
class PieceBuilder {
  readonly items: ZvlNode[] = [];
  private next = 0;
  /** A connector named "c" and the next number, at p facing the angle. */
  connector(p: V, angle: number): void {
    const c = new Connector();
    c.id = 'c' + this.next++;
    c.pose = new Pose(makeVec3(p.x, p.y, 0), makeVec3(Math.cos(angle), Math.sin(angle), 0));
    this.items.push(c.toNode(true));
  }
  line(from: V, to: V, track = true): void {
    const s = createLSeg(makeVec3(from.x, from.y, 0), makeVec3(to.x, to.y, 0));
    s.track = track;
    this.items.push(s.toNode(true));
  }
  /** Counter-clockwise around the centre from the start angle through the sweep (radians). */
  arc(centre: V, radius: number, start: number, sweep: number, track = true): void {
    const s = createCSeg(makeVec3(centre.x, centre.y, 0), radius, start, sweep);
    s.track = track;
    this.items.push(s.toNode(true));
  }
  /** An arc from the origin heading +X turning left; answers its end and end heading. */
  leftArc(radius: number, sweep: number): { end: V; heading: number } {
    this.arc(v(0, radius), radius, -Math.PI / 2, sweep);
    return { end: v(radius * Math.sin(sweep), radius * (1 - Math.cos(sweep))), heading: sweep };
  }
  /** The left arc mirrored across X: from its mirrored end back to the origin. */
  rightArc(radius: number, sweep: number): { end: V; heading: number } {
    this.arc(v(0, -radius), radius, Math.PI / 2 - sweep, sweep);
    return { end: v(radius * Math.sin(sweep), -radius * (1 - Math.cos(sweep))), heading: -sweep };
  }
}

/**
 * The new piece as module-form node: the info texts, "c0" at the origin
 * facing −X and the geometry of its kind (arcs start heading +X and turn
 * left; right-hand branches are their mirror images). Kinds and special
 * types without generated geometry get "c0" only.
 */
export function newRailNode(spec: NewRailSpec, log: Pick<Console, 'warn'> = console): ZvlNode {
  const node: ZvlNode = { _type: 'Rail', name: spec.id.trim(), kind: spec.kind };
  const R = spec.radius;
  const L = spec.length;
  const a = (spec.angle * Math.PI) / 180;
  const R2 = spec.outerRadius ?? R;
  const sub =
    spec.kind === 'switch'
      ? (spec.switchType ?? 'left')
      : spec.kind === 'special'
        ? (spec.specialType ?? 'turntable')
        : 'none';
  if (sub !== 'none') node.subtype = sub;
  node.info0 = fix2(R);
  node.info1 = fix2(spec.kind === 'special' && sub === 'turntable_adapter' ? R2 - R : L);
  node.info2 = fix2(spec.angle);
  if (spec.remark) node.remark = spec.remark;
  if (spec.kind === 'flex') node.lflex = 'true';
  const b = new PieceBuilder();
  b.connector(v(0, 0), Math.PI);
  const branch = (end: { end: V; heading: number }) => b.connector(end.end, end.heading);
  switch (spec.kind) {
    case 'curve':
      branch(b.leftArc(R, a));
      break;
    case 'straight':
    case 'flex':
    case 'transition':
      b.line(v(0, 0), v(L, 0));
      b.connector(v(L, 0), 0);
      break;
    case 'crossing':
    case 'crossswitch': {
      const m = v(L / 2, 0);
      const d = v(Math.cos(a), Math.sin(a));
      const p1 = v(m.x - (L / 2) * d.x, m.y - (L / 2) * d.y);
      const p3 = v(m.x + (L / 2) * d.x, m.y + (L / 2) * d.y);
      b.line(v(0, 0), v(L, 0));
      b.line(p1, p3);
      if (spec.kind === 'crossswitch') {
        // Tangent to X at the origin and to the second straight at its end; the other arc is its point image through the middle.
        const r = L / 2 / Math.tan(a / 2);
        b.arc(v(0, r), r, -Math.PI / 2, a);
        b.arc(v(L, -r), r, Math.PI / 2, a);
      }
      b.connector(p1, a + Math.PI);
      b.connector(v(L, 0), 0);
      b.connector(p3, a);
      break;
    }
    case 'switch':
      if (sub === 'right' || sub === 'three_way') branch(b.rightArc(R, a));
      if (sub === 'curved_right') {
        branch(b.rightArc(2 * R, a / 2));
        branch(b.rightArc(R, a));
      }
      if (sub !== 'curved_left' && sub !== 'curved_right') {
        b.line(v(0, 0), v(L, 0));
        b.connector(v(L, 0), 0);
      }
      if (sub === 'left' || sub === 'three_way') branch(b.leftArc(R, a));
      if (sub === 'curved_left') {
        branch(b.leftArc(2 * R, a / 2));
        branch(b.leftArc(R, a));
      }
      break;
    case 'special':
      if (sub === 'turntable') {
        const centre = v(R, 0);
        // The pit and the outer circle are drawing only; the bridge is the track.
        b.arc(centre, R, -Math.PI / 2, 2 * Math.PI, false);
        b.arc(centre, R2, -Math.PI / 2, 2 * Math.PI, false);
        b.line(v(0, 0), v(2 * R, 0));
        const n = Math.max(2, 2 * Math.ceil((spec.connectors ?? 2) / 2));
        for (let k = 1; k < n; k++) {
          const t = Math.PI + (2 * Math.PI * k) / n;
          b.connector(v(centre.x + R * Math.cos(t), R * Math.sin(t)), t);
        }
      } else if (sub === 'turntable_adapter') {
        b.line(v(0, 0), v(R2 - R, 0));
        b.connector(v(R2 - R, 0), 0);
        const centre = v(-R, 0);
        b.arc(centre, R, -a / 2, a, false);
        b.arc(centre, R2, -a / 2, a, false);
        for (const t of [-a / 2, a / 2])
          b.line(
            v(centre.x + R * Math.cos(t), R * Math.sin(t)),
            v(centre.x + R2 * Math.cos(t), R2 * Math.sin(t)),
            false,
          );
      } else log.warn('Unhandled special element type: ' + sub);
      break;
    default:
      log.warn('Unknown rail type: ' + spec.kind);
  }
  node._items = b.items;
  return node;
}

/** Reads a piece node in the module form with the module's track values. */
export function railFromNode(
  node: ZvlNode,
  module: Pick<ModuleRecord, 'gauge' | 'bedding' | 'trackMaterial'>,
  context: DocumentContext | null,
): Rail {
  const e = createElement(node, true, context, MODULE_CHILD_FACTORIES);
  if (!(e instanceof Rail)) throw new Error('Not a piece: ' + node._type);
  e.gauge = module.gauge;
  e.bedding = module.bedding;
  e.moduleTrackMaterial = module.trackMaterial;
  return e;
}

// -------------------------------------------------------------------------- routes

const NEAR = 0.5;
const DOT_TOLERANCE = 0.001;

function dist(a: V, b: V): number {
  return Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}
function dot(a: V, b: V): number {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
function unit(a: V): V {
  const l = Math.hypot(a.x, a.y, a.z) || 1;
  return v(a.x / l, a.y / l, a.z / l);
}

export interface ConnectorEnd {
  id: string;
  position: V;
  /** Pointing out of the piece. */
  direction: V;
}

export interface SegmentEndsLike {
  start: V;
  end: V;
  startTangent: V;
  endTangent: V;
}

export interface FoundRoute {
  id: string;
  from: string;
  /** The connector at the chain's end, or "" when there is none. */
  to: string;
  /** Indexes into the segments given. */
  segments: number[];
}

/**
 * Routes from drawn segments: from every connector, heading into the piece,
 * chain unused segments whose end lies within 0.5 mm and whose outward
 * tangent there is opposite to the heading; a chain ends at the connector
 * within 0.5 mm that points the final heading, or at none.
 */
export function buildRoutesFromSegments(
  connectors: readonly ConnectorEnd[],
  segments: readonly SegmentEndsLike[],
): FoundRoute[] {
  const used = new Set<number>();
  const routes: FoundRoute[] = [];
  for (const c of connectors) {
    for (;;) {
      let at = c.position;
      let heading = unit(v(-c.direction.x, -c.direction.y, -c.direction.z));
      const chain: number[] = [];
      for (;;) {
        let next = -1;
        let fromStart = true;
        for (let k = 0; k < segments.length && next < 0; k++) {
          if (used.has(k)) continue;
          const s = segments[k]!;
          if (
            dist(s.start, at) <= NEAR &&
            Math.abs(dot(unit(s.startTangent), heading) + 1) <= DOT_TOLERANCE
          ) {
            next = k;
            fromStart = true;
          } else if (
            dist(s.end, at) <= NEAR &&
            Math.abs(dot(unit(s.endTangent), heading) + 1) <= DOT_TOLERANCE
          ) {
            next = k;
            fromStart = false;
          }
        }
        if (next < 0) break;
        used.add(next);
        chain.push(next);
        const s = segments[next]!;
        at = fromStart ? s.end : s.start;
        heading = unit(fromStart ? s.endTangent : s.startTangent);
      }
      if (chain.length === 0) break;
      const end = connectors.find(
        (o) =>
          dist(o.position, at) <= NEAR &&
          Math.abs(dot(unit(o.direction), heading) - 1) <= DOT_TOLERANCE,
      );
      routes.push({ id: 'p' + routes.length, from: c.id, to: end?.id ?? '', segments: chain });
    }
  }
  return routes;
}

export interface SettingPlan {
  id: string;
  /** Active paths: from connector, to connector. */
  paths: [string, string][];
}

const bothWays = (r: FoundRoute): [string, string][] => [
  [r.from, r.to],
  [r.to, r.from],
];

/** The default switch settings of a kind from its routes. */
export function defaultSettings(
  kind: string,
  routes: readonly FoundRoute[],
  connectorIds: readonly string[],
  segmentIsStraight: (route: FoundRoute) => boolean = () => false,
  log: Pick<Console, 'warn'> = console,
): SettingPlan[] {
  switch (kind) {
    case 'straight':
    case 'curve':
    case 'flex':
    case 'transition':
      return routes.length === 1 ? [{ id: 's0', paths: bothWays(routes[0]!) }] : [];
    case 'switch': {
      const ends = new Map<string, number>();
      for (const r of routes)
        for (const c of [r.from, r.to]) if (c) ends.set(c, (ends.get(c) ?? 0) + 1);
      const common = [...ends].filter(([, n]) => n > 1).map(([c]) => c);
      if (common.length !== 1) {
        log.warn('Switch has ' + common.length + ' connectors with multiple paths, expected 1.');
        return [];
      }
      const hub = common[0]!;
      return routes.map((r, k) => {
        const other = r.from === hub ? r.to : r.from;
        const paths: [string, string][] = [[hub, other]];
        for (const c of connectorIds) if (c !== hub) paths.push([c, hub]);
        return { id: 's' + k, paths };
      });
    }
    case 'crossing':
      return routes.length === 2
        ? [{ id: 's0', paths: [...bothWays(routes[0]!), ...bothWays(routes[1]!)] }]
        : [];
    case 'crossswitch': {
      if (routes.length < 2) return [];
      const straight = routes
        .filter((r) => r.segments.length === 1 && segmentIsStraight(r))
        .slice(0, 2);
      const rest = routes.filter((r) => !straight.includes(r));
      return [
        { id: 's0', paths: straight.flatMap(bothWays) },
        { id: 's1', paths: rest.flatMap(bothWays) },
      ];
    }
    default:
      return [{ id: 's0', paths: routes.flatMap(bothWays) }];
  }
}

/** The lowest whole number not used as an id. */
function lowestUnused(taken: ReadonlySet<string>): string {
  let k = 0;
  while (taken.has(String(k))) k++;
  return String(k);
}

/**
 * Makes a piece drivable: ids fixed, routes built from the track segments
 * among its drawing and its present routes, connectors kept, everything
 * else its drawing, settings by kind. Answers the new piece.
 */
export function makeDrivable(
  rail: Rail,
  context: DocumentContext | null,
  log: Pick<Console, 'warn'> = console,
): Rail {
  const connectors = [...rail.connectors.values()];
  const elements: Element[] = [...rail.getChildren()];
  const routeSegments = new Set<Element>();
  for (const r of rail.routeElements.values())
    for (const s of r.getChildren()) {
      elements.push(s);
      routeSegments.add(s);
    }
  // Duplicate ids are cleared, then every element without one gets the lowest unused number.
  const seen = new Set<string>(connectors.map((c) => c.id));
  for (const e of elements) {
    if (e.id && !seen.has(e.id)) seen.add(e.id);
    else e.id = '';
  }
  for (const e of elements)
    if (!e.id) {
      e.id = lowestUnused(seen);
      seen.add(e.id);
    }
  const segments = elements.filter(
    (e): e is TrackSegment => e instanceof TrackSegment && (e.track || routeSegments.has(e)),
  );
  const ends = connectors.map((c: Connector) => ({
    id: c.id,
    position: c.pose.position,
    direction: c.pose.dir,
  }));
  const routes = buildRoutesFromSegments(
    ends,
    segments.map((s) => s.ends()),
  );
  const usedSegments = new Set(routes.flatMap((r) => r.segments.map((k) => segments[k]!)));
  const node: ZvlNode = rail.toNode(true);
  const items: ZvlNode[] = [];
  for (const e of elements) {
    if (usedSegments.has(e as TrackSegment)) continue;
    const n = e.toNode(true);
    // A drawing path inside a piece is "path"; "Path" would read as a route.
    if (n._type === 'Path') n._type = 'path';
    items.push(n);
  }
  for (const r of routes) {
    const path: ZvlNode = {
      _type: 'Path',
      name: r.id,
      a: r.from,
      b: r.to,
      _items: r.segments.map((k) => ({ ...segments[k]!.toNode(true), track: 'true' })),
    };
    items.push(path);
  }
  for (const c of connectors) items.push(c.toNode(true));
  const isStraight = (r: FoundRoute): boolean => segments[r.segments[0]!]!.type === 'LSeg';
  for (const s of defaultSettings(
    rail.kind,
    routes,
    connectors.map((c) => c.id),
    isStraight,
    log,
  ))
    items.push({
      _type: 'Setting',
      name: s.id,
      _items: s.paths.map(([from, to], k) => ({ _type: 'AP', name: 'ap' + k, from, to })),
    });
  node._items = items;
  const out = createElement(node, true, context, MODULE_CHILD_FACTORIES);
  if (!(out instanceof Rail)) throw new Error('Not a piece');
  out.gauge = rail.gauge;
  out.bedding = rail.bedding;
  out.moduleTrackMaterial = rail.moduleTrackMaterial;
  return out;
}
