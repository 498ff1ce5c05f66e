// The quick-pick bar in the frame's strip under the toolbar: its list is the controller's, a
// piece chosen there (after the question of a scale other than the plan's) is the next to lay,
// a piece found by the library search makes its system active beside the others, and a piece
// dragged down from it is placed where it is dropped.

import { startExternalDrag } from '../../editor/drop';
import type { EditorKit } from '../../editor/kit';
import { applyNewTrackDefaults, newTrackDefaultsFrom } from '../../dialogs/rail-display-defaults';
import { LibrarySearch } from '../../modules/library-index';
import type { InsertionController, InsertionHost } from '../../track/inserting-mode';
import { makeTrackPiece } from '../../track/placed';
import type { QuickPickEntry } from '../../track/quick-pick';
import { QuickPickBar, type BarLibrary, type BarLibraryHit } from '../../track/quick-pick-bar';
import { dialogRegistry } from '../../dialogs/dialog-registry';
import { showErrorToast } from '../../toolkit/toast';
import { lazyTranslationFunction } from '../../toolkit/widget';
import type { ToolServices } from '../services';
import type { ModuleActivation } from './module-activation';

const tr = lazyTranslationFunction('app', 'quickpick-bar');

/** Makes the bar over the controller's list and puts it into the frame's strip. */
export function installQuickPickBar(kit: EditorKit, services: ToolServices, controller: InsertionController, host: InsertionHost, activate: ModuleActivation): QuickPickBar {
  const editor = kit.editor;
  const store = services.moduleStore;
  // A piece picked from track of another scale first asks whether the plan takes that scale.
  const pieceChosen = async (entry: { module: string; piece: { id: string } }): Promise<void> => {
    await dialogRegistry().scaleMismatch(
      store,
      [entry.module],
      services.document().context.planScale,
      (scale) => {
        editor.setPlanScale(scale);
        return true;
      },
    );
    controller.choosePiece({ module: entry.module, piece: entry.piece.id });
  };
  const choose = (entry: QuickPickEntry): void =>
    void pieceChosen(entry).catch((e: unknown) => console.error('Choosing the piece failed', e));
  // A piece found in a system that is not active yet makes that system active beside the others.
  const librarySearch = new LibrarySearch(store);
  const chooseFound = async (hit: BarLibraryHit): Promise<void> => {
    const failed = await activate([hit.module], false);
    if (failed.length > 0) {
      showErrorToast(tr('could-not-load', 'Could not load:') + ' ' + failed.join(', '));
      return;
    }
    await pieceChosen({ module: hit.module, piece: { id: hit.pieceId } });
  };
  const library: BarLibrary = {
    start: () => void librarySearch.start().catch((e: unknown) => console.error('Reading the library for the search failed', e)),
    search: (query, limit, showDiscontinued) => librarySearch.search(query, limit, showDiscontinued),
    get progress() {
      return librarySearch.progress;
    },
    onChange: (fn) => librarySearch.onChange(fn),
    choose: (hit) => void chooseFound(hit).catch((e: unknown) => console.error('Choosing the piece failed', e)),
  };
  const bar = new QuickPickBar({
    list: controller.list,
    settings: services.settings,
    choose,
    library,
    dragOut: (entry, _event, icon) => {
      // The piece is gripped at its connector "c0" (else its first one).
      const e = makeTrackPiece(entry.piece.id, entry.module, services.document().context, host.colours());
      applyNewTrackDefaults(e, newTrackDefaultsFrom(services.newTrackDefaults.get()));
      const grip = e.connectorIds().includes('c0') ? 'c0' : e.connectorIds()[0];
      const reference = grip ? (e.connectorPose(grip)?.position ?? null) : null;
      icon.style.width = icon.style.height = '100px';
      startExternalDrag(editor, [e], icon, null, reference);
    },
    archiveChanged: () =>
      void services.platform
        .saveSettings(services.settings)
        .catch((e: unknown) => console.warn('Settings not saved:', e)),
  });
  const strip = services.quickPickStrip;
  controller.listeners.push(() => {
    bar.listChanged();
    bar.select(controller.choices.pieceToInsert);
    if (controller.list.shown.length > 0 || controller.activeModules.size > 0) strip.show();
  });
  strip.addElement(bar);
  return bar;
}
