// "Add Text": a new text box under the view centre to be dragged into place; where it is
// dropped its text editor opens, so that typing goes straight into it.

import type { VectorEditor } from '../../editor/vector-editor';
import { TextRect } from '../../elements/text-rect';
import { TEXT_BOX_MODE_ID } from './text-box-mode';

export function addTextBox(editor: VectorEditor): void {
  const text = new TextRect();
  const previous = editor.hooks.onAfterDrop;
  editor.hooks.onAfterDrop = (elements, model) => {
    editor.hooks.onAfterDrop = previous;
    previous?.(elements, model);
    // The drop answers the placed copy of the box, not the box that was dragged.
    const placed = elements.length === 1 ? elements[0] : null;
    // Opened once the drop is over: a mode entered inside it would end the drag a second time
    // from within its own change group.
    if (placed instanceof TextRect)
      queueMicrotask(() => {
        if (editor.model.findElement(placed.id) === placed) editor.openElementEditor(placed, TEXT_BOX_MODE_ID);
      });
  };
  editor.insertElement(text);
}
