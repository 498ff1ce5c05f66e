// Measuring elements: the dimension line drawn between two points, its button in the drawing
// toolbar, and the dimension line's own entries in the context menu.

import type { EditorKit } from '../../editor/kit';
import type { Tool } from '../services';
import { DimensionMode, registerDimensionLineMenu } from './dimension-mode';

export const dimensionTool: Tool = {
  id: 'dimension',
  toolbar: [
    {
      id: 'measure-elements',
      title: 'Measure elements',
      icon: 'M12 30 L12 70 M88 30 L88 70 M12 50 L88 50 M12 50 L24 42 M12 50 L24 58 M88 50 L76 42 M88 50 L76 58',
      rank: 60,
      start: (kit, services) => kit.startMode(new DimensionMode(services.colours().stroke)),
    },
  ],
  install(kit: EditorKit): void {
    registerDimensionLineMenu(kit.contextMenus, kit.model);
  },
};
