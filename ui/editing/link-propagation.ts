// Elements linked to changed elements follow them. The following happens
// silently; each follower that really changed is then recorded as one modify
// (unless the caller records the followers itself).

import { PlacedElement, type Element } from '../document/element';
import { beginSilentUpdate, endSilentUpdate, type Model } from '../document/model';

/**
 * Lets every element linked to one of the changed elements (either way round)
 * follow them; answers the followers that changed. Without `silent` each of
 * them is recorded as a modify operation.
 */
export function propagateLinkedChanges(model: Model, changed: readonly Element[], silent = false): PlacedElement[] {
  if (!changed.length) return [];
  const followers: PlacedElement[] = [];
  beginSilentUpdate(model);
  try {
    const moved = new Set<string>();
    for (const e of changed) {
      if (!(e instanceof PlacedElement)) continue;
      e.refreshProviderSlots();
      moved.add(e.id);
    }
    const candidates = new Set<string>();
    for (const e of changed) for (const id of e.linkedElementIds()) candidates.add(id);
    for (const e of model.allElements()) {
      if (e instanceof PlacedElement && e.linkedElementIds().some((id) => moved.has(id))) candidates.add(e.id);
    }
    for (const id of candidates) {
      if (moved.has(id)) continue;
      const f = model.findElement(id);
      if (!(f instanceof PlacedElement)) continue;
      try {
        if (f.followLinkedElements(moved)) followers.push(f);
      } catch (error) {
        console.error('A linked element could not follow', error);
      }
    }
  } catch (error) {
    console.error('Linked elements could not follow', error);
  } finally {
    endSilentUpdate(model);
  }
  if (!silent) for (const f of followers) if (model.findElement(f.id) === f) model.modifyElement(f.id, f);
  return followers;
}
