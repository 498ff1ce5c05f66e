// Closing the gap between two open track ends with catalogue pieces: which
// two ends face each other, the stock of straights and curves the solver
// may use, laying a solution out as placed pieces, and how the dialog
// names each solution. The search itself is the gap solver's.

import { matrix4Multiply } from '../geometry/matrix';
import { Pose, poseFromMatrix, poseMatrix } from '../geometry/pose';
import { vec3Scale } from '../geometry/vec3';
import type { DocumentContext } from '../document/element';
import { makeTranslator } from '../foundation/i18n';
import {
  GapSolver,
  type GapSolution,
  type GapSolverOptions,
  type Pose2,
  type StockItem,
} from './gap-solver';
import type { TrackModuleRecord } from './module-store';
import { RefExt, makeTrackPiece } from './placed';
import { CONNECTOR_DISTANCE_TOLERANCE, type Rail } from './rail';
import { CSeg, LSeg } from './segments';

/** An open end of a placed piece: its connector and world pose. */
export interface TrackEnd {
  element: RefExt;
  connector: string;
  pose: Pose;
}

/** Added to the distance of a pair whose ends do not both point at each other. */
export const NOT_FACING_PENALTY = 1e9;

const planDistance = (a: Pose, b: Pose): number =>
  Math.hypot(a.position.x - b.position.x, a.position.y - b.position.y);

/** Whether the end's direction points towards the other position (in the plan). */
function pointsTowards(from: Pose, to: Pose): boolean {
  return (
    from.dir.x * (to.position.x - from.position.x) +
      from.dir.y * (to.position.y - from.position.y) >
    0
  );
}

/**
 * Open connectors of a piece: not connected, and no connector of another
 * piece within 3 mm in the plan.
 */
export function openEndsOf(piece: RefExt, others: readonly RefExt[]): TrackEnd[] {
  const foreign: Pose[] = [];
  for (const o of others) {
    if (o === piece || o.id === piece.id) continue;
    for (const c of o.connectorIds()) {
      const p = o.connectorPose(c);
      if (p) foreign.push(p);
    }
  }
  const out: TrackEnd[] = [];
  for (const c of piece.connectorIds()) {
    if (piece.connections.get(c)) continue;
    const pose = piece.connectorPose(c);
    if (!pose) continue;
    if (foreign.some((f) => planDistance(f, pose) < CONNECTOR_DISTANCE_TOLERANCE)) continue;
    out.push({ element: piece, connector: c, pose });
  }
  return out;
}

/** The facing pair of two lists of ends: the nearest, pairs that point at each other first. */
export function facingPair<T extends { pose: Pose }>(
  first: readonly T[],
  second: readonly T[],
): [T, T] | null {
  let best: [T, T] | null = null;
  let bestDistance = Infinity;
  for (const k of first) {
    for (const l of second) {
      const facing = pointsTowards(k.pose, l.pose) && pointsTowards(l.pose, k.pose);
      const d = planDistance(k.pose, l.pose) + (facing ? 0 : NOT_FACING_PENALTY);
      if (d < bestDistance) {
        bestDistance = d;
        best = [k, l];
      }
    }
  }
  return best;
}

/** The facing ends of two pieces (`closingEnds`), or null when either has no open end. */
export function closingEnds(
  a: RefExt,
  b: RefExt,
  all: readonly RefExt[],
): [TrackEnd, TrackEnd] | null {
  return facingPair(openEndsOf(a, all), openEndsOf(b, all));
}

// ---------------------------------------------------------------- stock

/** A piece the solver may use, and how it is laid: from entry to exit it turns left. */
export interface GapStockPiece {
  item: StockItem;
  module: string;
  piece: string;
  entry: string;
  exit: string;
}

/** The piece's stock entry: a straight or curve with two connectors and one route of one straight or arc. */
export function gapStockPiece(module: string, rail: Rail): GapStockPiece | null {
  if (rail.kind !== 'straight' && rail.kind !== 'curve') return null;
  if (rail.connectors.size !== 2 || rail.routeElements.size !== 1) return null;
  const route = [...rail.routeElements.values()][0];
  const segments = route.segments();
  if (segments.length !== 1) return null;
  const seg = segments[0];
  const a = rail.connectors.get(route.a);
  const b = rail.connectors.get(route.b);
  if (!a || !b) return null;
  const length = seg.segmentLength();
  if (!(length > 0)) return null;
  const id = module + '/' + rail.id;
  if (seg instanceof LSeg)
    return {
      item: { id, length, curvature: 0 },
      module,
      piece: rail.id,
      entry: route.a,
      exit: route.b,
    };
  if (!(seg instanceof CSeg) || !(seg.rad > 0)) return null;
  // Travelling from a (against its outward direction) to b: a left turn has a positive cross product.
  const da = a.pose.dir;
  const db = b.pose.dir;
  const left = -da.x * db.y + da.y * db.x > 0;
  return {
    item: { id, length, curvature: 1 / seg.rad },
    module,
    piece: rail.id,
    entry: left ? route.a : route.b,
    exit: left ? route.b : route.a,
  };
}

/** Every straight and curve of the loaded modules the solver can use (`gapStock`). */
export function gapStock(modules: readonly TrackModuleRecord[]): GapStockPiece[] {
  const out: GapStockPiece[] = [];
  for (const m of modules) {
    if (!m.loaded) continue;
    for (const rail of m.pieces()) {
      const s = gapStockPiece(m.name, rail);
      if (s) out.push(s);
    }
  }
  return out;
}

export const pose2Of = (p: Pose): Pose2 => {
  const h = Math.hypot(p.dir.x, p.dir.y) || 1;
  return {
    position: { x: p.position.x, y: p.position.y },
    dir: { x: p.dir.x / h, y: p.dir.y / h },
  };
};

export type GapCloseOutcome =
  | { kind: 'no-stock' }
  | { kind: 'none' }
  | {
      kind: 'solutions';
      solutions: GapSolution[];
      stock: Map<string, GapStockPiece>;
      /** Milliseconds from the start of the search to its first accepted chain. */
      firstFoundMs: number | null;
    };

/** The warning of a run without stock, or without a solution. */
export function gapCloseWarning(outcome: Exclude<GapCloseOutcome['kind'], 'solutions'>): string {
  const T = makeTranslator('app', 'close-gap-context-menu');
  return outcome === 'no-stock'
    ? T.translate('no-stock', 'No straights or curves in the active modules')
    : T.translate('no-solution', 'No combination of pieces closes this gap; try Auto-flex');
}

/** Runs the gap solver from the first end to the second with the stock. */
export function solveGap(
  first: Pose,
  second: Pose,
  stock: readonly GapStockPiece[],
  options: GapSolverOptions = {},
): GapCloseOutcome {
  if (stock.length === 0) return { kind: 'no-stock' };
  const byId = new Map(stock.map((s) => [s.item.id, s]));
  const solver = new GapSolver(
    pose2Of(first),
    pose2Of(second),
    stock.map((s) => s.item),
    options,
  );
  const solutions = solver.run();
  return solutions.length
    ? { kind: 'solutions', solutions, stock: byId, firstFoundMs: solver.firstFoundMs }
    : { kind: 'none' };
}

/** Moves the piece so that its connector meets the target pose head on (position, reversed direction, up). */
export function dockAt(e: RefExt, connector: string, target: Pose): boolean {
  const c = e.piece()?.connectors.get(connector);
  if (!c) return false;
  const local = poseMatrix(new Pose(c.pose.position, vec3Scale(c.pose.dir, -1), c.pose.up));
  e.pose = poseFromMatrix(matrix4Multiply(poseMatrix(target), local.inverse()));
  return true;
}

/**
 * A solution as new placed pieces (not yet in the model): each docked by its
 * entry (its exit when reversed) at the previous piece's far end, from the
 * first end on, with the display bits given.
 */
export function layOutSolution(
  solution: GapSolution,
  stock: ReadonlyMap<string, GapStockPiece>,
  start: Pose,
  context: DocumentContext | null,
  displayBits: number | null = null,
): RefExt[] {
  const out: RefExt[] = [];
  let at = start;
  for (const p of solution.pieces) {
    const s = stock.get(p.item.id);
    if (!s) throw new Error('unknown stock piece ' + p.item.id);
    const e = makeTrackPiece(s.piece, s.module, context);
    if (displayBits !== null) e.vm = displayBits;
    const [dock, far] = p.reversed ? [s.exit, s.entry] : [s.entry, s.exit];
    if (!dockAt(e, dock, at)) throw new Error('piece ' + p.item.id + ' is not resolved');
    out.push(e);
    at = e.connectorPose(far)!;
  }
  return out;
}

// ---------------------------------------------------------------- labels

/**
 * A short name of a chain: the ids split into words, trailing words that
 * every piece shares dropped (each name keeping one), runs of one piece as
 * "n× name", joined by ", ".
 */
export function solutionLabel(pieceIds: readonly string[]): string {
  const words = pieceIds.map((id) => id.split(/\s+/).filter((w) => w.length > 0));
  for (;;) {
    if (words.length === 0 || words.some((w) => w.length < 2)) break;
    const last = words[0][words[0].length - 1];
    if (!words.every((w) => w[w.length - 1] === last)) break;
    for (const w of words) w.pop();
  }
  const names = words.map((w) => w.join(' '));
  const parts: string[] = [];
  for (let i = 0; i < names.length;) {
    let j = i;
    while (j < names.length && names[j] === names[i]) j++;
    parts.push(j - i > 1 ? `${j - i}× ${names[i]}` : names[i]);
    i = j;
  }
  return parts.join(', ');
}

/** The piece id of a stock id ("module/piece"). */
export const stockPieceId = (stockId: string): string => stockId.slice(stockId.indexOf('/') + 1);

/** One entry of the solution choice: "2/5: 2× 24130, 24230 — 3 pieces, 0.4 mm, 0.12°". */
export function solutionEntryText(solution: GapSolution, index: number, count: number): string {
  const T = makeTranslator('app', 'close-gap-context-menu');
  const label = solutionLabel(solution.pieces.map((p) => stockPieceId(p.item.id)));
  const degrees = (solution.angleError * 180) / Math.PI;
  return (
    `${index + 1}/${count}: ${label} — ${solution.pieces.length} ${T.translate('pieces', 'pieces')}, ` +
    `${solution.positionError.toFixed(1)} mm, ${degrees.toFixed(2)}°`
  );
}

/** The next solution index, cycling either way (the arrow keys and the two buttons). */
export function cycleSolution(index: number, count: number, step: 1 | -1): number {
  return count > 0 ? (((index + step) % count) + count) % count : 0;
}

// ---------------------------------------------------------------- flex radius

/**
 * Radii for a flex closure: the piece's own smallest radius, else the plan's;
 * as the fallback the smaller of that and the smallest curve of the stock.
 */
export function flexClosingRadii(
  ownMinRadius: number | null,
  planMinRadius: number | null,
  stock: readonly GapStockPiece[],
): { first: number | null; fallback: number | null } {
  const first = ownMinRadius ?? planMinRadius ?? null;
  let smallest: number | null = null;
  for (const s of stock)
    if (s.item.curvature > 0) smallest = Math.min(smallest ?? Infinity, 1 / s.item.curvature);
  const fallback =
    first === null ? smallest : smallest === null ? first : Math.min(first, smallest);
  return { first, fallback };
}
