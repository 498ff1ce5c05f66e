// Paths: a free path opens in the path editor, and the path and polygon commands are in the
// context menu (with the developer's path diagnostics where the window gives a clipboard).

import { worldTransform } from '../../document/element';
import type { EditorKit } from '../../editor/kit';
import { Path } from '../../elements/path';
import { showInfoToast } from '../../toolkit/toast';
import type { PathDebugHost } from './path-debug';
import type { DrawingToolServices } from '../services';
import { PathEditorMode } from './path-editor';
import { registerPathMenus } from './path-menus';

/** The developer's path diagnostics over the kit's editor: the pieces on its hints, the text through the clipboard. */
function pathDebug(kit: EditorKit, services: DrawingToolServices): PathDebugHost | undefined {
  const platform = services.platform;
  if (!platform) return undefined;
  const editor = kit.editor;
  return {
    developer: () => editor.isDeveloper(),
    show: (element, pieces) => {
      const hints = editor.hints;
      hints.clear();
      const m = worldTransform(element, true);
      for (const p of pieces) hints.addPath(p.path, p.style, m);
      hints.update();
      editor.requestRedraw();
    },
    writeText: (text) => platform.writeClipboard({ text }),
    readText: async () => (await platform.readClipboard())?.text ?? '',
    message: (text) => void showInfoToast(text),
  };
}

export const pathTool = {
  id: 'path',
  drawing: true,
  install(kit: EditorKit, services: DrawingToolServices): void {
    const editor = kit.editor;
    registerPathMenus(kit.contextMenus, kit.model, (elements) => editor.selectElements(elements, true), pathDebug(kit, services));
    const allowHeights = services.heights ?? true;
    kit.registerElementEditor((e) =>
      e instanceof Path && !e.family() ? new PathEditorMode(() => editor.snapSettings('snapPoi') !== false, { allowHeights }) : null,
    );
  },
};
