// Editing inside an element: entering one makes its children what is
// selected and picked (the banner above the canvas tells how deep), leaving
// climbs to the enterable parent and selects the element left.

import { PlacedElement, type DocumentContext, type Element } from '../document/element';
import { lazyTranslationFunction } from '../toolkit/widget';

const editLevel = lazyTranslationFunction('app', 'edit-level');

/** What entering and leaving change in the editor. */
export interface GroupLevelsOwner {
  enteredGroup: PlacedElement | null;
  readonly context: DocumentContext;
  readonly display: { showBanner(text: string | null): void } | null;
  readonly picking: { forgetIndex(): void };
  clearSelection(): void;
  selectElements(elements: readonly PlacedElement[], replace?: boolean): void;
  setEnteredGroup(element: PlacedElement | null): void;
  refreshScene(): void;
}

export class GroupLevels {
  constructor(private readonly owner: GroupLevelsOwner) {}

  /** Enters an element to edit its children; null returns to the top level. */
  enter(element: PlacedElement | null): void {
    const o = this.owner;
    o.enteredGroup = element;
    o.context.data.interaction?.groupEntered(element);
    let levels = 0;
    for (let g: Element | null = element; g; g = g.parent) if (g instanceof PlacedElement && g.isEnterable()) levels++;
    o.display?.showBanner(
      element ? editLevel('inside', 'Editing inside another element') + (levels > 1 ? ' (' + levels + ')' : '') + ' — ' + editLevel('leave', 'Esc or click here to leave') : null,
    );
    o.picking.forgetIndex();
    o.clearSelection();
    o.refreshScene();
  }

  /** Leaves one level: to the entered group's enterable parent, else the top level; the group left becomes the selection. */
  exit(): void {
    const o = this.owner;
    const left = o.enteredGroup;
    if (!left) return;
    let parent: Element | null = left.parent;
    while (parent && !(parent instanceof PlacedElement && parent.isEnterable())) parent = parent.parent;
    o.setEnteredGroup(parent instanceof PlacedElement ? parent : null);
    o.selectElements([left], true);
  }
}
