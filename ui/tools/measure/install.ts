// "Measure" on selected track: a dimension line along every straight and arc of the pieces.

import type { EditorKit } from '../../editor/kit';
import type { Tool, ToolServices } from '../services';
import { measureEntries } from './measure-entries';

export const measureTool: Tool = {
  id: 'measure',
  install(kit: EditorKit, services: ToolServices): void {
    const editor = kit.editor;
    kit.contextMenus.register((selection) =>
      measureEntries(selection, {
        model: () => services.document().model,
        planScale: () => services.document().context.planScale,
        annotationScale: () => services.document().context.annotationScale,
        select: (elements) => {
          editor.selectElements(elements, true);
          editor.refreshScene();
        },
      }),
    );
  },
};
