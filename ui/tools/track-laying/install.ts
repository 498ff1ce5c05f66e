// Laying track: the quick-pick bar and the inserting mode, with their commands ("a" lays
// track, Ctrl+F finds a piece in the bar, "m" chooses the active modules); the mode acts on
// its own commands while it runs.

import type { EditorKit } from '../../editor/kit';
import type { Tool, ToolServices } from '../services';
import { INSERTING_RAILS } from './inserting-rails-mode';
import { focusTrackSearch, installTrackLaying } from './track-laying';

export const trackLayingTool: Tool = {
  id: 'track-laying',
  install(kit: EditorKit, services: ToolServices): void {
    const laying = installTrackLaying(kit, services);
    kit.commands.handle('addNewRail', () => laying.addNewRail());
    kit.commands.handle('findTrack', () => void focusTrackSearch(services, laying.bar));
    kit.commands.handle('selectModules', () => void laying.selectModules().catch((e: unknown) => console.error('Module selection failed', e)));
    kit.commands.forwardMode(INSERTING_RAILS);
  },
};
