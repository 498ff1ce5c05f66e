// Tidying a solid node after parts were taken out of it: a nested node left
// with one part is replaced by that part (kept where it was in the world),
// a nested node left empty is deleted; on leaving, the edited node itself
// is tidied the same way.

import { PlacedElement } from '../document/element';
import { inChangeGroup, moveElements, type Model } from '../document/model';
import { CsgNode } from '../elements/csg-node';

function placedParts(e: PlacedElement): PlacedElement[] {
  return e.getChildren().filter((c): c is PlacedElement => c instanceof PlacedElement);
}

/** Tidies the solid nodes inside the container, innermost first, and the container too when asked; records in one change group. */
export function collapseSolidNodes(model: Model, container: PlacedElement, includeContainer: boolean): void {
  inChangeGroup(model, () => {
    const visit = (id: string, self: boolean) => {
      const node = model.findElement(id);
      if (!(node instanceof PlacedElement)) return;
      for (const part of placedParts(node)) if (part instanceof CsgNode) visit(part.id, true);
      if (!self) return;
      const current = model.findElement(id);
      if (!(current instanceof CsgNode)) return;
      const parts = placedParts(current);
      if (parts.length > 1) return;
      if (parts.length === 1) {
        const parent = current.parent;
        const siblings = parent ? parent.getChildren() : model.elements;
        moveElements(model, parts, parent, siblings.indexOf(current), current.frame);
      }
      const stale = model.findElement(id);
      if (stale) model.deleteElements([stale]);
    };
    visit(container.id, includeContainer);
  });
}
