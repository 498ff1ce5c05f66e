// Circles and arcs: the circle tool ("c", and its button in the drawing toolbar) and the
// editor of a selected arc.

import type { EditorKit } from '../../editor/kit';
import { CSeg } from '../../track/segments';
import type { Tool, ToolServices } from '../services';
import { CircleMode, CurveSegmentEditorMode } from './arc-tools';

export const arcTool: Tool = {
  id: 'arc',
  toolbar: [
    { id: 'mode-cseg/new', title: 'New circle segment', icon: 'M50 15 A35 35 0 1 1 49.9 15 M47 50 L53 50 M50 47 L50 53', rank: 50, start: (kit, services) => kit.startMode(new CircleMode(services.colours().stroke)) },
  ],
  install(kit: EditorKit, services: ToolServices): void {
    kit.commands.handle('startCircle', () => kit.startMode(new CircleMode(services.colours().stroke)));
    kit.registerElementEditor((e) => (e instanceof CSeg ? new CurveSegmentEditorMode() : null));
  },
};
