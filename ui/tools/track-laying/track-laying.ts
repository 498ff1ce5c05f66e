// Laying track in the window: the insertion controller over the plan area, the quick-pick bar
// in the frame's strip under the toolbar, the modules that are active, the track entries of the
// context menu, and what the commands do ("a" lays track, "m" chooses the active modules,
// Ctrl+F finds a piece in the bar).

import type { EditorKit } from '../../editor/kit';
import { dialogRegistry } from '../../dialogs/dialog-registry';
import { InsertionController } from '../../track/inserting-mode';
import type { QuickPickBar } from '../../track/quick-pick-bar';
import { showErrorToast, showInfoToast, showToast, showWarningToast } from '../../toolkit/toast';
import { lazyTranslationFunction } from '../../toolkit/widget';
import type { ToolServices } from '../services';
import { registerTrackEntries } from './context-entries';
import { InsertingRailsMode, InsertingSession, INSERTING_RAILS } from './inserting-rails-mode';
import { insertionHost } from './insertion-host';
import { declaredBoolean, followPlanModules, moduleActivation, type ModuleActivation } from './module-activation';
import { installQuickPickBar } from './quick-pick';

const tr = lazyTranslationFunction('app', 'quickpick-bar');

export interface TrackLaying {
  controller: InsertionController;
  bar: QuickPickBar;
  session: InsertingSession;
  /** Starts the inserting mode (command "addNewRail"). */
  addNewRail(): void;
  /** The module choice (command "selectModules"). */
  selectModules(): Promise<void>;
  /** Makes modules active, loading those not loaded yet; answers the names that failed. */
  activate: ModuleActivation;
}

const layings = new WeakMap<EditorKit, TrackLaying>();

/** The track laying installed on a kit, if any. */
export function trackLayingOf(kit: EditorKit): TrackLaying | null {
  return layings.get(kit) ?? null;
}

const INTRO_KEY = 'quick-pick-intro';

/** The bar's first-use hints, once per installation (remembered under "quick-pick-intro"). */
function offerIntroHints(): void {
  let storage: Storage | null = null;
  try {
    storage = typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    storage = null;
  }
  if (!storage || storage.getItem(INTRO_KEY)) return;
  storage.setItem(INTRO_KEY, '1');
  showToast(
    [
      tr(
        'quick-pick-box',
        'This bar holds the track of the modules you just activated. Drag a piece down into the plan to place it, or click it to make it the piece the next track is added with.',
      ),
      tr(
        'quick-pick-archive',
        'The archive box adds the pieces that are no longer in production to the bar.',
      ),
      tr(
        'rail-type-filter',
        'These buttons jump the bar to a kind of track - straight, curve, switch and so on.',
      ),
    ].join('\n'),
    { icon: 'info', durationMs: 15000 },
  );
}

/** The module choice's dialog; the chosen modules become the active ones. */
async function selectModules(services: ToolServices, controller: InsertionController, activate: ModuleActivation): Promise<void> {
  const chosen = await dialogRegistry().moduleSelection(services.moduleStore, controller.activeModules, 'activate', {
    settings: services.settings,
    saveSettings: () =>
      void services.platform
        .saveSettings(services.settings)
        .catch((e: unknown) => console.warn('Settings not saved:', e)),
  });
  if (!chosen) return;
  const failed = await activate(chosen, true);
  if (failed.length > 0) showErrorToast(tr('could-not-load', 'Could not load:') + ' ' + failed.join(', '));
  else showInfoToast(tr('track-ready', 'Track ready to use'));
  if (controller.list.shown.length > 0) offerIntroHints();
}

/** Builds the controller, the session and the bar of the window and puts the bar into the frame. */
export function installTrackLaying(kit: EditorKit, services: ToolServices): TrackLaying {
  const existing = layings.get(kit);
  if (existing) return existing;
  const editor = kit.editor;
  const host = insertionHost(kit, services, () => controller);
  const controller = new InsertionController(host);
  controller.list.showDiscontinued = declaredBoolean(services, 'show-discontinued-elements');
  const session = new InsertingSession(controller);
  const activate = moduleActivation(services, controller);
  const bar = installQuickPickBar(kit, services, controller, host, activate);
  const laying: TrackLaying = {
    controller,
    bar,
    session,
    addNewRail: () => {
      if (editor.mode?.modeId === INSERTING_RAILS) return;
      if (controller.list.shown.length === 0 && !controller.choices.pieceToInsert) {
        showWarningToast(tr('no-pieces', 'No track in the bar: choose modules first (M)'));
        return;
      }
      editor.activateMode(new InsertingRailsMode(session));
    },
    selectModules: () => selectModules(services, controller, activate),
    activate,
  };
  layings.set(kit, laying);
  followPlanModules(services, controller, activate);
  registerTrackEntries(kit, services);
  return laying;
}

/**
 * Ctrl+F: the quick-pick bar's search field takes the keys, its text selected so that typing
 * replaces the last search. False while the bar has no search field.
 */
export function focusTrackSearch(services: Pick<ToolServices, 'quickPickStrip'>, bar: Pick<QuickPickBar, 'search'>): boolean {
  const field = bar.search;
  if (!field) return false;
  services.quickPickStrip.show();
  field.focus();
  field.select();
  return true;
}
