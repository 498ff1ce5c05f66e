// Measuring elements: the dimension line drawn between two points, its button in the drawing
// toolbar, and the dimension line's own entries in the context menu.

import type { EditorKit } from '../../editor/kit';
import type { Tool, ToolServices } from '../services';
import { DimensionMode, registerDimensionLineMenu } from './dimension-mode';

export const dimensionTool: Tool = {
  id: 'dimension',
  install(kit: EditorKit, services: ToolServices): void {
    registerDimensionLineMenu(kit.contextMenus, kit.model);
    kit.registerDrawingMode('start-length-dimension', (colours) => new DimensionMode(colours.stroke));
    kit.addToolbarEntry({
      id: 'measure-elements',
      title: 'Measure elements',
      icon: 'M12 30 L12 70 M88 30 L88 70 M12 50 L88 50 M12 50 L24 42 M12 50 L24 58 M88 50 L76 42 M88 50 L76 58',
      rank: 60,
      start: () => void kit.startDrawingMode('start-length-dimension', services.colours()),
    });
  },
};
