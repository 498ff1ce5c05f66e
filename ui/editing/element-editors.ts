// The element editors that edit in place, registered with an editor: the
// text box editor before the others, so that clicking a selected text box
// again types into it, the text of shapes, the image editor and the
// multipart editor of solid nodes and groups.

import type { PlacedElement } from '../document/element';
import type { EditMode } from '../editor/edit-mode';
import { imageModeFor } from './image-mode';
import { multipartModeFor } from './multipart-mode';
import { shapeTextModeFor, textBoxModeFor, type TextBoxModeOptions } from './text-box-mode';

export interface ElementEditorRegistry {
  registerSingleElementEditor(provider: (element: PlacedElement) => EditMode | null, options?: { priority?: number; fallback?: boolean }): void;
}

export function installInPlaceEditors(editor: ElementEditorRegistry, options: TextBoxModeOptions = {}): void {
  editor.registerSingleElementEditor((e) => textBoxModeFor(e, options), { priority: 100 });
  editor.registerSingleElementEditor((e) => shapeTextModeFor(e, options));
  editor.registerSingleElementEditor((e) => imageModeFor(e));
  // Containers of parts: solid nodes and groups (parametric containers would take it only as a fallback).
  editor.registerSingleElementEditor((e) => multipartModeFor(e));
}
