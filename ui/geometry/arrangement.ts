// Boolean operations on sets of polygon loops through a planar arrangement.
//
// The loops of all inputs are welded into nodes, every edge is split where it
// meets another, each arrangement edge learns per input whether that input's
// area differs on its two sides, and boundary loops are walked for every
// predicate over the per-input inside flags. Shared and overlapping edges,
// touching vertices and self-overlaps are handled by the parity bookkeeping.
//
// The stages live in arrangement-edges.ts (welding, splitting, cutting),
// arrangement-sides.ts (side classification by probes) and arrangement-loops.ts
// (balancing and the loop walk).

import {
  candidatePairs,
  cutArrangementEdges,
  nodeBounds,
  NodeWeld,
  splitNodes,
  weldInputEdges,
  type ArrangementInput,
  type ArrangementLoop,
} from './arrangement-edges';
import { balanceBoundary, walkArrangementLoops } from './arrangement-loops';
import { classifyEdgeSides, type ArrangementPredicate } from './arrangement-sides';

export { NodeWeld, type ArrangementInput, type ArrangementLoop } from './arrangement-edges';
export { ARRANGEMENT_PROBES, type ArrangementPredicate } from './arrangement-sides';
export { walkArrangementLoops } from './arrangement-loops';

/** Weld distance as a fraction of the data's diagonal. */
export const ARRANGEMENT_WELD_FACTOR = 1e-6;

export function booleanPredicate(op: string): ArrangementPredicate {
  if (op === 'union') return (f) => !!f[0] || !!f[1];
  if (op === 'intersection') return (f) => !!f[0] && !!f[1];
  return (f) => !!f[0] && !f[1];
}

/** An undirected arrangement edge (a < b) with, per input, whether that input runs along it an odd number of times. */
export interface ArrangementEdge {
  a: number;
  b: number;
  flags: boolean[];
}

export function arrangementExtent(inputs: ArrangementInput[]): number {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const input of inputs) {
    for (const loop of input) {
      for (const p of loop) {
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
      }
    }
  }
  if (minX > maxX) return 0;
  return Math.hypot(maxX - minX, maxY - minY);
}

/**
 * Evaluates every predicate over the arrangement of the inputs. Each result is
 * a list of loops with the predicate's area on their left; null when the
 * boundary of some predicate cannot be closed.
 */
export function arrangementBoolean(
  inputs: ArrangementInput[],
  predicates: ArrangementPredicate[],
): ArrangementLoop[][] | null {
  const empty = (): ArrangementLoop[][] => predicates.map(() => []);
  const D = arrangementExtent(inputs);
  if (!(D > 0)) return empty();
  const w = D * ARRANGEMENT_WELD_FACTOR;
  const nIn = inputs.length;
  const weld = new NodeWeld(w);
  const inputEdges = weldInputEdges(inputs, weld);
  if (inputEdges.a.length === 0) return empty();
  // crossings add nodes to these arrays
  const X = weld.xs;
  const Y = weld.ys;
  // the box of the welded input points only, for both grids
  const bounds = nodeBounds(X, Y, w);
  const pairs = candidatePairs(inputEdges, X, Y, bounds, w);
  const splits = splitNodes(inputEdges, pairs, weld, w);
  const edges = cutArrangementEdges(inputEdges, splits, X.length, nIn);
  const { boundaries, unclassified } = classifyEdgeSides(edges, X, Y, bounds, w, nIn, predicates);
  const results: ArrangementLoop[][] = [];
  for (const bd of boundaries) {
    if (!balanceBoundary(bd, unclassified, edges.a, edges.b, X, Y, 4 * w)) return null;
    results.push(walkArrangementLoops(bd.from, bd.to, X, Y));
  }
  return results;
}
