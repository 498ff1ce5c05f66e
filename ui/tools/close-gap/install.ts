// Closing a gap between two open ends with flex track or with pieces of the active modules,
// the solution previewed over the plan while its dialog is open.

import type { EditorKit } from '../../editor/kit';
import { connectTwoEnds } from '../../modules/connect-ends';
import { closeGapEntries } from '../../track/close-gap-tool';
import type { Tool, ToolServices } from '../services';
import { trackLayingOf } from '../track-laying/track-laying';
import { CloseGapPreviewMode } from './close-gap-preview-mode';

/** The minimum radius of the plan's track, when the plan sets one. */
function planMinRadius(services: ToolServices): number | null {
  const v = services.document().context.getPlanData('minTrackRadius');
  return typeof v === 'number' && v > 0 ? v : null;
}

export const closeGapTool: Tool = {
  id: 'close-gap',
  install(kit: EditorKit, services: ToolServices): void {
    const editor = kit.editor;
    const store = services.moduleStore;
    // The pieces of the modules the track laying made active.
    const activeModules = () =>
      [...(trackLayingOf(kit)?.controller.activeModules ?? [])]
        .map((m) => store.trackModule(m))
        .filter((m): m is NonNullable<typeof m> => !!m?.loaded);
    kit.contextMenus.register((selection) =>
      closeGapEntries(selection, {
        model: () => services.document().model,
        activeModules,
        preview: (pieces) => {
          if (pieces) {
            let mode = editor.mode;
            if (!(mode instanceof CloseGapPreviewMode)) {
              mode = new CloseGapPreviewMode();
              editor.activateMode(mode);
            }
            (mode as CloseGapPreviewMode).show(editor, pieces);
          } else if (editor.mode instanceof CloseGapPreviewMode) editor.leaveMode();
        },
        select: (elements) => {
          editor.selectElements(elements, true);
          editor.refreshScene();
        },
        flex: {
          connect: connectTwoEnds,
          loadedModules: () =>
            store
              .allModuleInfos()
              .map((m) => store.trackModule(m.name))
              .filter((m): m is NonNullable<typeof m> => !!m?.loaded),
          planMinRadius: () => planMinRadius(services),
        },
      }),
    );
  },
};
