// Linking elements: the connector line drawn between two elements, a button of the drawing
// toolbar in developer mode.

import type { Tool } from '../services';
import { ConnectorMode } from './connector-mode';

export const connectorTool: Tool = {
  id: 'connector',
  toolbar: [
    {
      id: 'link-elements',
      title: 'Link elements',
      icon: 'M12 70 L32 70 L32 30 L12 30 Z M68 70 L88 70 L88 30 L68 30 Z M32 50 L68 50',
      developer: true,
      rank: 30,
      start: (kit, services) => kit.startMode(new ConnectorMode(services.colours().stroke)),
    },
  ],
  install(): void {},
};
