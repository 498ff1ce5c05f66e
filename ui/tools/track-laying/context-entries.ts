// The track entries of the plan's context menu: "Edit Rail Display…" on placed pieces (the
// record can become the defaults of new track) and "Create helix…" on one selected curve.

import type { EditorKit } from '../../editor/kit';
import { railDisplayContextEntries, railDisplayPresetStores, storeNewTrackDefaults } from '../../dialogs/rail-display';
import { newTrackDefaultsValue } from '../../dialogs/rail-display-defaults';
import { helixContextEntries } from '../../track/helix-dialog';
import type { ToolServices } from '../services';

export function registerTrackEntries(kit: EditorKit, services: ToolServices): void {
  const editor = kit.editor;
  kit.contextMenus.register((selection) =>
    railDisplayContextEntries(selection, {
      model: () => services.document().model,
      storeNewTrackDefaults: async (record) => {
        services.newTrackDefaults.set(newTrackDefaultsValue(record));
        await storeNewTrackDefaults(railDisplayPresetStores(services.platform, services.settings), record);
      },
    }),
  );
  kit.contextMenus.register((selection) =>
    helixContextEntries(selection, {
      model: () => services.document().model,
      planScale: () => services.document().context.planScale,
      select: (pieces) => {
        editor.selectElements(pieces, true);
        editor.refreshScene();
      },
    }),
  );
}
