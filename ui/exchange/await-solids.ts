// Waiting for the generated solids of elements before an export writes them: every element of
// the trees is asked for its composed solid, and the wait ends when all are done or the user
// aborts. Exports then read the finished meshes instead of drafts.

import { PlacedElement } from '../document/element';
import { solidEvaluationScheduler, type SolidEvaluationScheduler } from '../document/parametric';
import { TriMesh } from '../mesh/trimesh';

const PHASE = 'composed';

/** The elements and all their placed descendants. */
function allPlaced(elements: readonly unknown[]): PlacedElement[] {
  const out: PlacedElement[] = [];
  const stack = elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  while (stack.length > 0) {
    const e = stack.pop()!;
    out.push(e);
    stack.push(...e.placedChildren());
  }
  return out;
}

export interface AwaitSolidsOptions {
  aborted?: () => boolean;
  /** Waits between two looks (a timer by default). */
  pause?: () => Promise<void>;
  scheduler?: Pick<SolidEvaluationScheduler, 'request'>;
}

/** Answers true once every composed solid of the elements is done, false when aborted first. */
export async function awaitComposedSolids(
  elements: readonly unknown[],
  options: AwaitSolidsOptions = {},
): Promise<boolean> {
  const scheduler = options.scheduler ?? solidEvaluationScheduler;
  const pause = options.pause ?? (() => new Promise<void>((done) => setTimeout(done, 50)));
  const placed = allPlaced(elements);
  for (;;) {
    if (options.aborted?.()) return false;
    const waiting = placed.filter((e) => !e.isPhaseDone(PHASE));
    if (waiting.length === 0) return true;
    for (const e of waiting) scheduler.request(e, PHASE);
    await pause();
  }
}

/**
 * The element's composed solid in plan coordinates once done: the phase's mesh, or for a solid
 * element that makes its solid without the phased evaluation (a table top of the track drawing)
 * its solid mesh. Null for an element that is no solid (any more).
 */
export function composedSolidMesh(e: PlacedElement): TriMesh | null {
  if (!e.isSolid()) return null;
  const mesh = e.solidForPhase(PHASE, null).mesh;
  return mesh instanceof TriMesh ? mesh : e.solidMesh(null);
}
