// The side of the track a pole or a signal stands on, flipped from the context menu.

import type { EditorKit } from '../../editor/kit';
import { registerTrackSideContextMenus } from '../../track/equipment';

export const trackSideTool = {
  id: 'track-side',
  install(kit: EditorKit): void {
    registerTrackSideContextMenus(kit.contextMenus, kit.model);
  },
};
