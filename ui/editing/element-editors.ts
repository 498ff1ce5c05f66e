// The element editors that edit in place, registered with an editor: the
// text box editor before the others, so that clicking a selected text box
// again types into it, the text of shapes, the image editor and the
// multipart editor of solid nodes and groups.

import type { PlacedElement } from '../document/element';
import type { EditMode } from '../editor/edit-mode';
import { imageModeFor } from './image-mode';
import { multipartModeFor, parametricMultipartModeFor, type PartEditorHost } from './multipart-mode';
import { shapeTextModeFor, textBoxModeFor, type TextBoxModeOptions } from './text-box-mode';

export interface ElementEditorRegistry {
  registerSingleElementEditor(provider: (element: PlacedElement) => EditMode | null, options?: { priority?: number; fallback?: boolean }): void;
}

/** An editor that can also enter groups and open a part's own editor (the plan editor can). */
function partHost(editor: ElementEditorRegistry): PartEditorHost | null {
  const e = editor as Partial<PartEditorHost>;
  return typeof e.setEnteredGroup === 'function' && typeof e.openElementEditor === 'function' && e.modes ? (editor as unknown as PartEditorHost) : null;
}

export function installInPlaceEditors(editor: ElementEditorRegistry, options: TextBoxModeOptions = {}): void {
  editor.registerSingleElementEditor((e) => textBoxModeFor(e, options), { priority: 100 });
  editor.registerSingleElementEditor((e) => shapeTextModeFor(e, options));
  editor.registerSingleElementEditor((e) => imageModeFor(e));
  const parts = partHost(editor);
  // Containers of parts: solid nodes and groups, and parametric elements holding parts when nothing else edits them.
  editor.registerSingleElementEditor((e) => multipartModeFor(e, parts));
  editor.registerSingleElementEditor((e) => parametricMultipartModeFor(e, parts), { priority: -200, fallback: true });
}
