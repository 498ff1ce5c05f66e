// Linking elements: the connector line drawn between two elements, a button of the drawing
// toolbar in developer mode.

import type { EditorKit } from '../../editor/kit';
import type { Tool, ToolServices } from '../services';
import { ConnectorMode } from './connector-mode';

export const connectorTool: Tool = {
  id: 'connector',
  install(kit: EditorKit, services: ToolServices): void {
    kit.registerDrawingMode('start-connector', (colours) => new ConnectorMode(colours.stroke));
    kit.addToolbarEntry({
      id: 'link-elements',
      title: 'Link elements',
      icon: 'M12 70 L32 70 L32 30 L12 30 Z M68 70 L88 70 L88 30 L68 30 Z M32 50 L68 50',
      developer: true,
      rank: 30,
      start: () => void kit.startDrawingMode('start-connector', services.colours()),
    });
  },
};
