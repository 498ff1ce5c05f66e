// "Split" of a flex piece: both halves replace it in one change group, joined to each other
// and each to the neighbour at its outer end.

import { inChangeGroup, type Model } from '../document/model';
import { vec3Distance } from '../geometry/vec3';
import { splitFlexPiece } from '../track/flex-split';
import { RefExt } from '../track/placed';

/** The neighbour's connector that joins the piece at one of its connectors (the nearest, for a neighbour joined at both ends). */
function neighbourConnector(neighbour: RefExt, piece: RefExt, connector: string): string | null {
  const at = piece.connectorPose(connector)?.position;
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const [c, to] of neighbour.connections) {
    if (to !== piece.id) continue;
    const p = neighbour.connectorPose(c)?.position;
    const d = p && at ? vec3Distance(p, at) : Infinity;
    if (best === null || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

/** Cuts the flex piece in two at half its length; the halves as placed, or null when it cannot be cut. */
export function splitFlex(model: Model, e: RefExt): [RefExt, RefExt] | null {
  if (model.findElement(e.id) !== e) return null;
  const halves = splitFlexPiece(e);
  if (!halves) return null;
  const [first, second] = halves;
  return inChangeGroup(model, () => {
    second.id = model.nextElementId();
    first.connections.set('c1', second.id);
    second.connections.set('c0', first.id);
    const outerId = e.connectedElement('c1');
    const outer = outerId ? model.findElement(outerId) : null;
    const outerConnector = outer instanceof RefExt ? neighbourConnector(outer, e, 'c1') : null;
    model.modifyElement(e.id, first);
    model.addElements([second]);
    if (outer instanceof RefExt && outerConnector) {
      const next = outer.clone() as RefExt;
      next.context = outer.context;
      next.connections.set(outerConnector, second.id);
      model.modifyElement(outer.id, next);
    }
    return [model.findElement(first.id) as RefExt, model.findElement(second.id) as RefExt];
  });
}
