// Text typed in place: a text box's editor before the others (clicking a selected text box
// again types into it), the text of shapes, and "Add Text" in the drawing toolbar.

import type { EditorKit } from '../../editor/kit';
import type { DrawingToolServices } from '../services';
import { addTextBox } from './add-text';
import { shapeTextModeFor, textBoxModeFor, type TextBoxModeOptions } from './text-box-mode';

export const textBoxTool = {
  id: 'text-box',
  toolbar: [{ id: 'add-text', title: 'Add Text', icon: 'M20 22 L80 22 M50 22 L50 82 M38 82 L62 82', rank: 70, start: (kit: EditorKit) => addTextBox(kit.editor) }],
  install(kit: EditorKit, services: DrawingToolServices): void {
    const settings = services.settings;
    // The caret blinks unless the setting "blinkingTextCursor" says otherwise.
    const options: TextBoxModeOptions = settings
      ? { blinkingCaret: () => (settings.options.has('blinkingTextCursor') ? settings.getBooleanValue('blinkingTextCursor') : true) }
      : {};
    kit.registerElementEditor((e) => textBoxModeFor(e, options), { priority: 100 });
    kit.registerElementEditor((e) => shapeTextModeFor(e, options));
  },
};
