// The interaction states of the editor, one object each (see ./state.ts).

export {
  InteractionState,
  emptyPointerRecord,
  type DragPress,
  type InteractionStateName,
  type PointerControl,
  type PointerInput,
  type PointerRecord,
  type StateContext,
} from './state';
export { NavigationState, RECTANGLE_START } from './navigation';
export { RectangleSelectionState } from './rectangle-selection';
export { DraggingHandleState } from './dragging-handle';
export { DraggingElementsState, PASTE_OFFSET } from './dragging-elements';
