// A piece as the module editor draws it: its connectors, route segments
// (marked as track, each remembering its route) and decoration as loose
// elements of a drawing, and back into a piece made drivable; the segments
// and connectors the drawing tools add; Auto connect between two track ends;
// which routes a switch setting sends trains over; and the fields the tool
// window shows for one element.

import {
  createElement,
  PlacedElement,
  splitTransform,
  type DocumentContext,
  type Element,
} from '../document/element';
import { inChangeGroup, type Model } from '../document/model';
import type { ZvlNode } from '../document/zvl';
import { Pose } from '../geometry/pose';
import { makeVec3 } from '../geometry/vec3';
import { MODULE_CHILD_FACTORIES } from '../track/module-store';
import { mirrorMatrix, type MirrorAxis } from '../track/mirror';
import { Connector, Rail } from '../track/rail';
import { CSeg, LSeg, Polygon, TrackSegment, createCSeg, createLSeg } from '../track/segments';
import { connectTwoEnds, type ConnectSegment } from './connect-ends';
import { makeDrivable } from './module-editing';

/** The smallest radius Auto connect lays. */
export const AUTO_CONNECT_MIN_RADIUS = 10;

export interface PieceDrawing {
  /** What the drawing shows: connectors, route segments, placed decoration. */
  shown: PlacedElement[];
  /** Route id of each shown route segment (by position in `shown`). */
  routeOf: Map<PlacedElement, string>;
  /** Decoration that cannot be drawn on its own; kept as it is. */
  kept: Element[];
}

/** The piece's connectors, route segments (track, tagged with their route) and decoration, as copies. */
export function pieceDrawing(rail: Rail): PieceDrawing {
  const shown: PlacedElement[] = [];
  const routeOf = new Map<PlacedElement, string>();
  const kept: Element[] = [];
  for (const c of rail.connectors.values()) shown.push(c.clone() as Connector);
  for (const r of rail.routeElements.values())
    for (const s of r.getChildren()) {
      const copy = s.clone();
      if (copy instanceof TrackSegment) {
        copy.track = true;
        copy.sourceRouteId = r.id;
        routeOf.set(copy, r.id);
        shown.push(copy);
      } else kept.push(copy);
    }
  for (const c of rail.getChildren()) {
    const copy = c.clone();
    if (copy instanceof PlacedElement) shown.push(copy);
    else kept.push(copy);
  }
  return { shown, routeOf, kept };
}

/**
 * The piece with the drawing's connectors and elements in place of its own,
 * made drivable (routes from the track segments, settings by kind); the
 * other attributes are the working copy's.
 */
export function pieceFromDrawing(
  working: Rail,
  elements: readonly Element[],
  kept: readonly Element[],
  context: DocumentContext | null,
  log: Pick<Console, 'warn'> = console,
): Rail {
  const node: ZvlNode = working.toNode(true);
  const connectors = elements.filter((e): e is Connector => e instanceof Connector);
  // A drawing path inside a piece is "path"; "Path" would read as a route.
  const drawing = (e: Element): ZvlNode => {
    const n = e.toNode(true);
    if (n._type === 'Path') n._type = 'path';
    return n;
  };
  node._items = [
    ...elements.filter((e) => !(e instanceof Connector)).map(drawing),
    ...kept.map(drawing),
    ...connectors.map((c) => c.toNode(true)),
  ];
  const drawn = createElement(node, true, context, MODULE_CHILD_FACTORIES);
  if (!(drawn instanceof Rail)) throw new Error('Not a piece');
  drawn.gauge = working.gauge;
  drawn.bedding = working.bedding;
  drawn.moduleTrackMaterial = working.moduleTrackMaterial;
  return makeDrivable(drawn, context, log);
}

/** "c" and the lowest number no connector uses. */
export function nextConnectorId(taken: Iterable<string>): string {
  const used = new Set(taken);
  let k = 0;
  while (used.has('c' + k)) k++;
  return 'c' + k;
}

/** A connector at (x, y) facing the angle (degrees). */
export function newConnector(id: string, x: number, y: number, angleDegrees: number): Connector {
  const a = (angleDegrees * Math.PI) / 180;
  const c = new Connector();
  c.id = id;
  c.pose = new Pose(makeVec3(x, y, 0), makeVec3(round(Math.cos(a)), round(Math.sin(a)), 0));
  return c;
}

const round = (x: number): number => Math.round(x * 1e12) / 1e12;

/** Where a new segment starts and which way it heads (radians). */
export interface SegmentStart {
  x: number;
  y: number;
  heading: number;
}

/**
 * Where a drawn segment continues from the one selected element: into the
 * piece from a connector, onwards from a segment's end; the origin heading
 * +X otherwise.
 */
export function segmentStartAfter(selected: readonly PlacedElement[]): SegmentStart {
  const e = selected.length === 1 ? selected[0] : null;
  if (e instanceof Connector)
    return {
      x: e.pose.position.x,
      y: e.pose.position.y,
      heading: Math.atan2(-e.pose.dir.y, -e.pose.dir.x),
    };
  if (e instanceof TrackSegment) {
    const ends = e.ends();
    return {
      x: ends.end.x,
      y: ends.end.y,
      heading: Math.atan2(ends.endTangent.y, ends.endTangent.x),
    };
  }
  return { x: 0, y: 0, heading: 0 };
}

/** A track straight of that length from the start. */
export function newLineSegment(
  length: number,
  at: SegmentStart = { x: 0, y: 0, heading: 0 },
): LSeg {
  return createLSeg(
    makeVec3(at.x, at.y, 0),
    makeVec3(at.x + length * Math.cos(at.heading), at.y + length * Math.sin(at.heading), 0),
  );
}

/** A track arc turning left from the start (angle in degrees). */
export function newCurvedSegment(
  radius: number,
  angleDegrees: number,
  at: SegmentStart = { x: 0, y: 0, heading: 0 },
): CSeg {
  const h = at.heading;
  const centre = makeVec3(at.x - radius * Math.sin(h), at.y + radius * Math.cos(h), 0);
  return createCSeg(centre, radius, h - Math.PI / 2, (angleDegrees * Math.PI) / 180);
}

/** The track segments of one joining piece: a line, or an arc laid so that it turns left. */
export function segmentsOf(path: readonly ConnectSegment[]): TrackSegment[] {
  return path.map((s) => {
    if (s.kind === 'line')
      return createLSeg(makeVec3(s.from.x, s.from.y, 0), makeVec3(s.to.x, s.to.y, 0));
    const c = makeVec3(s.center.x, s.center.y, 0);
    // Arcs always turn left: a right turn is laid from its far end.
    const start = s.sweep >= 0 ? s.from : s.to;
    return createCSeg(
      c,
      s.radius,
      Math.atan2(start.y - s.center.y, start.x - s.center.x),
      Math.abs(s.sweep),
    );
  });
}

/**
 * The track segments that join two connectors: from the first one's
 * position heading into the piece to the second one's; none when no path
 * of straights and arcs of at least the minimum radius joins them.
 */
export function autoConnect(
  a: Connector,
  b: Connector,
  minRadius = AUTO_CONNECT_MIN_RADIUS,
): TrackSegment[] | null {
  const p = (c: Connector) => ({ x: c.pose.position.x, y: c.pose.position.y });
  const inward = (c: Connector) => {
    const l = Math.hypot(c.pose.dir.x, c.pose.dir.y) || 1;
    return { x: -c.pose.dir.x / l, y: -c.pose.dir.y / l };
  };
  const path = connectTwoEnds(p(a), inward(a), p(b), inward(b), minRadius);
  return path && path.length ? segmentsOf(path) : null;
}

/**
 * Mirrors elements of the drawing about the middle of their extent, across
 * X ("x": X negated) or Y, as one change: segments, polygons and paths take
 * their exact mirror image (an arc keeps turning left, so it starts at its
 * old end), a connector its reflected place and direction; anything else is
 * only moved and turned, and counted.
 */
export function mirrorDrawing(
  model: Model,
  elements: readonly PlacedElement[],
  axis: MirrorAxis,
): { movedNotReshaped: number } {
  const M = mirrorMatrix(elements, axis);
  let moved = 0;
  const copies: PlacedElement[] = [];
  for (const e of elements) {
    let copy: PlacedElement;
    try {
      copy = e.getScaled(M);
    } catch {
      copy = e.clone() as PlacedElement;
      copy.pose = splitTransform(e, M).pose;
      // A connector is its place and direction; nothing of it is left unreflected.
      if (!(e instanceof Connector)) moved++;
    }
    copies.push(copy);
  }
  inChangeGroup(model, () => elements.forEach((e, k) => model.modifyElement(e.id, copies[k]!)));
  return { movedNotReshaped: moved };
}

/**
 * The routes a setting sets: those it leads over both ways. Every position
 * of a switch leads trains from the branches back to its throat, so those
 * one-way moves do not tell the positions apart; only a setting without any
 * route led both ways shows the routes it leads over one way.
 */
export function routesOfSetting(rail: Rail, settingId: string | null): Set<string> {
  const s = settingId ? rail.settings.get(settingId) : undefined;
  const both = new Set<string>();
  const one = new Set<string>();
  if (!s) return both;
  for (const r of rail.routeElements.values()) {
    const ab = s.pairs.get(r.a) === r.b;
    const ba = s.pairs.get(r.b) === r.a;
    if (ab && ba) both.add(r.id);
    else if (ab || ba) one.add(r.id);
  }
  return both.size ? both : one;
}

// ---------------------------------------------------------------- the regular polygon's numbers

/** The regular polygon dialog's numbers: the arc in degrees, as they are entered and remembered. */
export interface RegularPolygonChoice {
  radius: number;
  arc: number;
  corners: number;
}

export const REGULAR_POLYGON_CHOICE: RegularPolygonChoice = { radius: 100, arc: 360, corners: 16 };

/** Remembered numbers, each brought within its bounds (radius ≥ 0.001, arc 1°..360°, 3..360 whole corners); the default where one is unusable. */
export function regularPolygonChoice(stored: unknown): RegularPolygonChoice {
  const o = (typeof stored === 'object' && stored !== null ? stored : {}) as Record<
    string,
    unknown
  >;
  const num = (k: keyof RegularPolygonChoice, lo: number, hi: number, whole = false): number => {
    const v = o[k];
    if (typeof v !== 'number' || !Number.isFinite(v)) return REGULAR_POLYGON_CHOICE[k];
    const c = Math.min(hi, Math.max(lo, v));
    return whole ? Math.round(c) : c;
  };
  return {
    radius: num('radius', 0.001, Infinity),
    arc: num('arc', 1, 360),
    corners: num('corners', 3, 360, true),
  };
}

/** The numbers the polygon is built from (its arc in radians). */
export function regularPolygonValues(c: RegularPolygonChoice): {
  radius: number;
  arc: number;
  corners: number;
} {
  const r = regularPolygonChoice(c);
  return { radius: r.radius, arc: (r.arc * Math.PI) / 180, corners: r.corners };
}

// ---------------------------------------------------------------- the tool window's fields

export type ToolField =
  'track' | 'length' | 'radius' | 'angle' | 'x' | 'y' | 'direction' | 'closed' | 'filled';

/** The fields the tool window shows for an element (a path shows its material and line style beside). */
export function toolFieldsOf(e: PlacedElement): ToolField[] {
  if (e instanceof LSeg) return ['track', 'length'];
  if (e instanceof CSeg) return ['track', 'radius', 'angle'];
  if (e instanceof TrackSegment) return ['track'];
  if (e instanceof Connector) return ['x', 'y', 'direction'];
  if (e instanceof Polygon) return ['closed', 'filled'];
  return [];
}

/** The value a field shows: lengths in mm, angles in degrees, switches as booleans. */
export function toolFieldValue(e: PlacedElement, field: ToolField): number | boolean {
  switch (field) {
    case 'track':
      return (e as TrackSegment).track;
    case 'length':
      return (e as LSeg).len;
    case 'radius':
      return (e as CSeg).rad;
    case 'angle':
      return ((e as CSeg).arc * 180) / Math.PI;
    case 'x':
      return e.pose.position.x;
    case 'y':
      return e.pose.position.y;
    case 'direction':
      return (Math.atan2(e.pose.dir.y, e.pose.dir.x) * 180) / Math.PI;
    case 'closed':
      return (e as Polygon).closed;
    case 'filled':
      return (e as Polygon).filled;
  }
}

/** A copy of the element with the field set; null when the value cannot be taken (a length of 0 or less). */
export function withToolField(
  e: PlacedElement,
  field: ToolField,
  value: number | boolean,
): PlacedElement | null {
  const n = typeof value === 'number' ? value : NaN;
  const positive = Number.isFinite(n) && n > 0;
  const copy = e.clone() as PlacedElement;
  switch (field) {
    case 'track':
      (copy as TrackSegment).track = value === true;
      return copy;
    case 'closed':
      (copy as Polygon).closed = value === true;
      return copy;
    case 'filled':
      (copy as Polygon).filled = value === true;
      return copy;
    case 'length':
      if (!positive) return null;
      (copy as LSeg).len = n;
      return copy;
    case 'radius':
      if (!positive) return null;
      (copy as CSeg).rad = n;
      return copy;
    case 'angle':
      if (!positive || n > 360) return null;
      (copy as CSeg).setSweep((n * Math.PI) / 180);
      return copy;
    case 'x':
    case 'y': {
      if (!Number.isFinite(n)) return null;
      const p = copy.pose.position;
      copy.pose = new Pose(
        makeVec3(field === 'x' ? n : p.x, field === 'y' ? n : p.y, p.z),
        copy.pose.dir,
        copy.pose.up,
      );
      return copy;
    }
    case 'direction': {
      if (!Number.isFinite(n)) return null;
      const a = (n * Math.PI) / 180;
      copy.pose = new Pose(
        copy.pose.position,
        makeVec3(round(Math.cos(a)), round(Math.sin(a)), 0),
        copy.pose.up,
      );
      return copy;
    }
  }
}
