// The interaction states of the editor (see ./states/state.ts). Dragging
// elements still calls back into the editor here.

import { InteractionState, type PointerInput } from './states/state';
import type { ScreenPoint } from './view-port';

export {
  InteractionState,
  emptyPointerRecord,
  type DragPress,
  type InteractionStateName,
  type PointerControl,
  type PointerInput,
  type PointerRecord,
  type StateContext,
} from './states/state';
export { NavigationState, RECTANGLE_START } from './states/navigation';
export { RectangleSelectionState } from './states/rectangle-selection';
export { DraggingHandleState } from './states/dragging-handle';

/** What the dragging states ask of the editor. */
export interface InteractionOwner {
  moveDrag(input: PointerInput): void;
  endDrag(): void;
  cancelDrag(): void;
  rightPressWhileDragging(): void;
  autoPan(screen: ScreenPoint | null): void;
  stopAutoPan(): void;
}

abstract class OwnedState extends InteractionState {
  protected get owner(): InteractionOwner {
    return this.ctx as unknown as InteractionOwner;
  }
}

export class DraggingElementsState extends OwnedState {
  readonly name = 'dragging_elements';
  override readonly takesPresses = true;
  override pointerDown(input: PointerInput): boolean {
    if (input.button === 2) this.owner.rightPressWhileDragging();
    // What follows the pointer is dropped where the press is, moved there or not.
    else if (input.button === 0) this.owner.moveDrag(input);
    return true;
  }
  override pointerMove(input: PointerInput): boolean {
    this.owner.autoPan(input.screenPoints[0] ?? null);
    this.owner.moveDrag(input);
    return true;
  }
  override pointerUp(_input: PointerInput): boolean {
    this.owner.stopAutoPan();
    this.owner.endDrag();
    return true;
  }
  override key(name: string): boolean {
    if (name !== 'Escape') return false;
    this.owner.cancelDrag();
    return true;
  }
}
