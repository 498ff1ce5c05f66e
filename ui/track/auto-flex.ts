// "Auto-flex": the gap between the facing open ends of two pieces closed
// with flex track. The path of straights and arcs comes from a connecting
// function handed in (the module editor's, which this folder may not
// import); each of its segments becomes one inline flex piece of the first
// flex piece found, at the first end's height with its display bits.

import type { DocumentContext } from '../document/element';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { flexRail, type FlexShape } from './flex';
import { closingEnds, flexClosingRadii, gapStock, type TrackEnd } from './gap-close';
import type { TrackModuleRecord } from './module-store';
import { makeTrackPiece, type RefExt } from './placed';
import type { Rail } from './rail';

interface P2 {
  x: number;
  y: number;
}

/** One segment of the path: sweep in radians, positive turning left. */
export type FlexPathSegment =
  | { kind: 'line'; from: P2; to: P2 }
  | { kind: 'arc'; from: P2; to: P2; center: P2; radius: number; sweep: number };

/** Straights and arcs from a (direction into the gap) to b with arcs of at least the radius, or null. */
export type ConnectEnds = (a: P2, dA: P2, b: P2, dB: P2, minRadius: number) => FlexPathSegment[] | null;

/** The flex piece new track is made of. */
export interface FlexStockPiece {
  module: string;
  rail: Rail;
}

/** The first flex piece of the active modules, else of any loaded module. */
export function firstFlexPiece(
  active: readonly TrackModuleRecord[],
  loaded: readonly TrackModuleRecord[],
): FlexStockPiece | null {
  for (const list of [active, loaded])
    for (const m of list) {
      if (!m.loaded) continue;
      const rail = m.pieces().find((r) => r.flex);
      if (rail) return { module: m.name, rail };
    }
  return null;
}

/** The path between the two ends with the first radius, else with the fallback. */
export function autoFlexPath(
  first: TrackEnd,
  second: TrackEnd,
  radii: { first: number | null; fallback: number | null },
  connect: ConnectEnds,
): FlexPathSegment[] | null {
  const candidates = [radii.first, radii.fallback].filter((r): r is number => r !== null);
  // Without any known smallest radius the path takes whatever radius it needs.
  if (!candidates.length) candidates.push(0);
  const a = first.pose;
  const b = second.pose;
  for (const r of candidates) {
    const path = connect(a.position, a.dir, b.position, b.dir, r);
    if (path?.length) return path;
  }
  return null;
}

/** A segment as a flex shape in its own frame and the world pose of its start (heading along it). */
function shapeOf(s: FlexPathSegment, z: number): { shape: FlexShape; pose: Pose } {
  let heading: P2;
  let shape: FlexShape;
  if (s.kind === 'line') {
    const length = Math.hypot(s.to.x - s.from.x, s.to.y - s.from.y);
    heading = { x: (s.to.x - s.from.x) / (length || 1), y: (s.to.y - s.from.y) / (length || 1) };
    shape = { kind: 'straight', length };
  } else {
    const rx = s.from.x - s.center.x;
    const ry = s.from.y - s.center.y;
    const r = Math.hypot(rx, ry) || 1;
    const side = s.sweep >= 0 ? 1 : -1;
    heading = side > 0 ? { x: -ry / r, y: rx / r } : { x: ry / r, y: -rx / r };
    shape = { kind: 'curve', radius: s.radius, sweep: Math.abs(s.sweep), side };
  }
  return {
    shape,
    pose: new Pose(new Vec3(s.from.x, s.from.y, z), new Vec3(heading.x, heading.y, 0), new Vec3(0, 0, 1)),
  };
}

/** One inline flex piece per segment (not in the model), at the height given, with the display bits. */
export function flexPiecesAlong(
  path: readonly FlexPathSegment[],
  flex: FlexStockPiece,
  z: number,
  context: DocumentContext | null,
  displayBits: number | null,
): RefExt[] {
  return path.map((s) => {
    const { shape, pose } = shapeOf(s, z);
    const e = makeTrackPiece(flex.rail.id, flex.module, context);
    e.setInline(flexRail(shape, flex.rail));
    e.pose = pose;
    if (displayBits !== null) e.vm = displayBits;
    return e;
  });
}

export interface AutoFlexInput {
  /** Every placed piece of the plan (for which ends are open). */
  all: readonly RefExt[];
  active: readonly TrackModuleRecord[];
  loaded: readonly TrackModuleRecord[];
  planMinRadius: number | null;
  connect: ConnectEnds;
}

/** The flex pieces closing the gap between two pieces, or null when there is no flex piece or no path. */
export function autoFlexPieces(a: RefExt, b: RefExt, input: AutoFlexInput): RefExt[] | null {
  const ends = closingEnds(a, b, input.all);
  if (!ends) return null;
  const flex = firstFlexPiece(input.active, input.loaded);
  if (!flex) return null;
  const first = ends[0].element;
  const radii = flexClosingRadii(first.minrad, input.planMinRadius, gapStock(input.active));
  const path = autoFlexPath(ends[0], ends[1], radii, input.connect);
  if (!path) return null;
  return flexPiecesAlong(path, flex, ends[0].pose.position.z, first.context, first.vm);
}
