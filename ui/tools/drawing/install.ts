// The drawing tools: a rectangle, a pen path and a polyline, drawn in the window's colours,
// with their buttons in the drawing toolbar and "k" for the polyline.

import type { EditorKit } from '../../editor/kit';
import type { Tool, ToolServices } from '../services';
import { PenMode, PolylineMode, RectangleMode } from './drawing-mode';

export const drawingTool: Tool = {
  id: 'drawing',
  toolbar: [
    { id: 'mode-path/new', title: 'New Path', icon: 'M15 80 C30 20 55 20 60 50 S80 80 88 20 M12 77 L18 83 M57 47 L63 53', rank: 10, start: (kit, services) => kit.startMode(new PenMode(services.colours())) },
    { id: 'mode-polyline/new', title: 'New polyline', icon: 'M12 80 L35 30 L60 65 L88 18', rank: 20, start: (kit, services) => kit.startMode(new PolylineMode(services.colours())) },
    { id: 'mode-rect/new', title: 'New Rectangle', icon: 'M15 25 L85 25 L85 75 L15 75 Z', rank: 40, start: (kit, services) => kit.startMode(new RectangleMode(services.colours())) },
  ],
  install(kit: EditorKit, services: ToolServices): void {
    kit.commands.handle('startPolyline', () => kit.startMode(new PolylineMode(services.colours())));
  },
};
