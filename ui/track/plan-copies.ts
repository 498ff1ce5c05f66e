// Placed track in the plan view: a plan is mostly the same few pieces, so the
// editor draws each plain piece as a copy of one shared drawing per distinct
// drawing. This is what it asks of a piece for that.

import type { PlacedElement } from '../document/element';
import type { PlanCopyPolicy } from '../editor/plan-copy-policy';
import { RefExt, trackScene } from './placed';

const NO_PARTNERS: readonly string[] = Object.freeze([]);

export const trackPlanCopies: PlanCopyPolicy<RefExt> = {
  takes: (e: PlacedElement): e is RefExt => e instanceof RefExt,
  drawingKey: (e) => trackScene.planDrawingKey?.(e) ?? null,
  // The shape count (raised by every change of the piece's geometry or look), the piece it
  // resolved to and the plan data that reach into the drawing.
  drawingBasis: (e) => [e.shapeCount, e.piece(), e.context?.getPlanData('minTrackRadius'), e.context?.getPlanData('railDisplayOverrides')],
  // A piece draws a line at each end joined to another: joining a piece or letting it go changes both drawings.
  partners: (e) => {
    if (e.connections.size === 0) return NO_PARTNERS;
    const out: string[] = [];
    for (const id of e.connections.values()) if (id) out.push(id);
    return out;
  },
};
