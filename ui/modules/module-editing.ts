// The module editor's work on pieces, without any DOM: a new piece's
// geometry from its kind and numbers, and "making it drivable" — turning the
// drawn track segments and connectors into routes and switch settings.

import { createElement, type DocumentContext, type Element } from '../document/element';
import { formatPoint, type ZvlNode } from '../document/zvl';
import { Connector, Rail, railKinds } from '../track/rail';
import { TrackSegment } from '../track/segments';
import { MODULE_CHILD_FACTORIES } from '../track/module-store';
import type { ModuleRecord } from './module-record';

type V = { x: number; y: number; z: number };
const v = (x: number, y: number, z = 0): V => ({ x, y, z });
const round = (x: number): number => Math.round(x * 1e9) / 1e9;
const fix2 = (x: number): string => String(Math.round(x * 100) / 100);

export interface NewRailSpec {
  id: string;
  kind: string;
  length: number;
  radius: number;
  /** Degrees. */
  angle: number;
  remark?: string;
}

function connectorNode(id: string, p: V, angle: number): ZvlNode {
  return {
    _type: 'Connector',
    name: id,
    pos: formatPoint(v(round(p.x), round(p.y)), true),
    dir: formatPoint(v(round(Math.cos(angle)), round(Math.sin(angle))), true),
  };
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

/**
 * The new piece as module-form node: the info texts, "c0" at the origin
 * facing −X and the geometry of its kind (a curve turns left from +X).
 * Kinds without generated geometry get "c0" only.
 */
export function newRailNode(spec: NewRailSpec, log: Pick<Console, 'warn'> = console): ZvlNode {
  const node: ZvlNode = { _type: 'Rail', name: spec.id.trim(), kind: spec.kind };
  node.info0 = fix2(spec.radius);
  node.info1 = fix2(spec.length);
  node.info2 = fix2(spec.angle);
  if (spec.remark) node.remark = spec.remark;
  const items: ZvlNode[] = [];
  const a = (spec.angle * Math.PI) / 180;
  switch (spec.kind) {
    case 'curve':
      items.push({ _type: 'CSeg', rad: fix2(spec.radius), arc: fix2(spec.angle), track: 'true' });
      items.push(connectorNode('c0', v(0, 0), Math.PI));
      items.push(
        connectorNode('c1', v(spec.radius * Math.sin(a), spec.radius * (1 - Math.cos(a))), a),
      );
      break;
    case 'straight':
    case 'flex':
    case 'transition':
      items.push({ _type: 'LSeg', len: fix2(spec.length), track: 'true' });
      items.push(connectorNode('c0', v(0, 0), Math.PI));
      items.push(connectorNode('c1', v(spec.length, 0), 0));
      break;
    default:
      // Switches, crossings and special pieces start from "c0" and are drawn by hand.
      if (!(railKinds as readonly string[]).includes(spec.kind))
        log.warn('Unknown rail type: ' + spec.kind);
      items.push(connectorNode('c0', v(0, 0), Math.PI));
  }
  if (spec.kind === 'flex') node.flex = 'true';
  node._items = items;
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
  for (const e of elements) if (!usedSegments.has(e as TrackSegment)) items.push(e.toNode(true));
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
