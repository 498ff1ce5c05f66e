// Containers of parts: solid nodes and groups open in the multipart editor, and parametric
// elements holding parts when nothing else edits them.

import type { EditorKit } from '../../editor/kit';
import { multipartModeFor, parametricMultipartModeFor } from './multipart-mode';

export const multipartTool = {
  id: 'multipart',
  install(kit: EditorKit): void {
    // The plan editor enters groups and opens a part's own editor.
    const parts = kit.editor;
    kit.registerElementEditor((e) => multipartModeFor(e, parts));
    kit.registerElementEditor((e) => parametricMultipartModeFor(e, parts), { priority: -200, fallback: true });
  },
};
