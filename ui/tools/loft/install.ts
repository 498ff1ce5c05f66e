// Lofts open in the loft editor: their stations and profile, with the ortho views.

import type { EditorKit } from '../../editor/kit';
import { loftModeFor } from './loft-mode';

export const loftTool = {
  id: 'loft',
  drawing: true,
  install(kit: EditorKit): void {
    const editor = kit.editor;
    kit.registerElementEditor((e) => loftModeFor(e, { developer: () => editor.isDeveloper() }));
  },
};
