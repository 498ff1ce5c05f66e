// The element editors that edit in place, registered with an editor: the
// text box editor before the others, so that clicking a selected text box
// again types into it, the text of shapes and the image editor.

import type { PlacedElement } from '../document/element';
import type { EditMode } from '../editor/edit-mode';
import { imageModeFor } from './image-mode';
import { shapeTextModeFor, textBoxModeFor, type TextBoxModeOptions } from './text-box-mode';

export interface ElementEditorRegistry {
  registerSingleElementEditor(provider: (element: PlacedElement) => EditMode | null, options?: { priority?: number; fallback?: boolean }): void;
}

export function installInPlaceEditors(editor: ElementEditorRegistry, options: TextBoxModeOptions = {}): void {
  editor.registerSingleElementEditor((e) => textBoxModeFor(e, options), { priority: 100 });
  editor.registerSingleElementEditor((e) => shapeTextModeFor(e, options));
  editor.registerSingleElementEditor((e) => imageModeFor(e));
}
