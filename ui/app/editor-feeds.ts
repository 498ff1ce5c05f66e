// What the plan editor's aids are fed from the rest of the window: the
// cogwheels over busy elements from the mesh workers of the document's
// mesh-operation service, and the colour selector's used colours from the
// open plan.

import type { MeshOperationService } from '../document/services';
import type { BusySource } from '../editor/busy-indicators';
import { usedColors } from '../editor/color-stats';
import type { PlanViewAids } from '../editor/view-aids';
import type { Editor } from '../editor/editor';
import { setUsedColorsProvider } from '../toolkit/color-selector';

/** The busy elements of a mesh-operation service that reports them; none for one that does not. */
export function busySourceOf(service: MeshOperationService | null | undefined): BusySource | null {
  if (!service?.busyElements || !service.watchBusy) return null;
  const busy = service.busyElements.bind(service);
  const watch = service.watchBusy.bind(service);
  return { busyElements: () => busy(), watch: (listener) => watch(listener) };
}

/**
 * Feeds the editor's aids (they stop watching when they are destroyed) and
 * installs the used-colours provider of its plan; answers how to take the
 * provider back.
 */
export function feedEditor(editor: Editor, aids: PlanViewAids): () => void {
  aids.setBusySource(busySourceOf(editor.context.data.meshOperations));
  const provider = () => usedColors(editor.model, editor.viewerOnly);
  const previous = setUsedColorsProvider(provider);
  return () => {
    // Only the provider installed here is taken back.
    const current = setUsedColorsProvider(previous);
    if (current !== provider) setUsedColorsProvider(current);
  };
}
