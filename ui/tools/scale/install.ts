// "Scale…" in the context menu of a selection whose elements all scale.

import type { EditorKit } from '../../editor/kit';
import { registerScaleTool } from './scale-tool';

export const scaleTool = {
  id: 'scale',
  install(kit: EditorKit): void {
    registerScaleTool(kit.editor);
  },
};
