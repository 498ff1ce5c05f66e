// "s" while dragging track: the piece docks by its next free connector. The drag goes on
// with that connector under the pointer, so the next move snaps it to the stationary end.

import type { Element } from '../document/element';
import type { Editor } from '../editor/editor';
import type { ScreenPoint } from '../editor/view-port';
import { RefExt, openConnectors } from '../track/placed';

/** Screen distance (pixels) below which a dragged end counts as docked at a stationary one. */
const DOCKED_PIXELS = 1;

/**
 * The index of the next docking connector among the dragged free connectors: the one after
 * the connector nearest to a stationary one on screen (below a pixel), or the first when none
 * is docked; null without dragged connectors.
 */
export function nextDockingIndex(
  dragged: readonly (ScreenPoint | null)[],
  stationary: readonly (ScreenPoint | null)[],
): number | null {
  if (dragged.length === 0) return null;
  let nearest = -1;
  let best = DOCKED_PIXELS;
  dragged.forEach((a, i) => {
    if (!a) return;
    for (const b of stationary) {
      if (!b) continue;
      const d = Math.hypot(a.x - b.x, a.y - b.y);
      if (d < best) {
        best = d;
        nearest = i;
      }
    }
  });
  return (nearest + 1) % dragged.length;
}

const trackOf = (list: readonly Element[]): RefExt[] =>
  list.filter((e): e is RefExt => e instanceof RefExt);

/** Moves the drag anchor of dragged track to its next free connector; false when there is nothing to switch. */
export function switchDragConnector(editor: Editor): boolean {
  const drag = editor.drag;
  const view = editor.view;
  if (!drag || !view || editor.state !== 'dragging_elements') return false;
  const dragged = openConnectors(trackOf(drag.elements));
  if (dragged.length === 0) return false;
  const moving = drag.movedIds;
  const stationary = openConnectors(
    trackOf(editor.model.allElements()).filter((e) => !moving.has(e.id)),
  );
  const index = nextDockingIndex(
    dragged.map((c) => view.toScreen(c.pose.position)),
    stationary.map((c) => view.toScreen(c.pose.position)),
  );
  if (index === null) return false;
  drag.moveAnchor(dragged[index]!.pose.position);
  editor.refreshSelectionLayer();
  editor.requestRedraw();
  return true;
}
