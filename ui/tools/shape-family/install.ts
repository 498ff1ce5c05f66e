// Shapes of a family (rectangles, symbols, ...) open in their editor; selected shapes can be
// turned into paths from the context menu.

import type { EditorKit } from '../../editor/kit';
import { registerShapeMenu } from '../../editing/shape-paths';
import type { DrawingToolServices } from '../services';
import { shapeFamilyModeFor } from './shape-family-mode';

export const shapeFamilyTool = {
  id: 'shape-family',
  drawing: true,
  install(kit: EditorKit, services: DrawingToolServices): void {
    registerShapeMenu(kit.contextMenus, kit.model, (paths) => kit.editor.selectElements(paths, true));
    const allowHeights = services.heights ?? true;
    kit.registerElementEditor((e) => shapeFamilyModeFor(e, { allowHeights }));
  },
};
