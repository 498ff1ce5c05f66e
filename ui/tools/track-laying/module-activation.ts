// Which track modules are active: made active (loading those not loaded yet, the settings of
// discontinued track following the choice), those of an opened plan taken over, and the bar
// refilled when an active module arrives.

import { activateModulesFromPlan, modulesOfPieces } from '../../track/quick-pick';
import type { InsertionController } from '../../track/inserting-mode';
import { RefExt } from '../../track/placed';
import { showToast } from '../../toolkit/toast';
import { lazyTranslationFunction } from '../../toolkit/widget';
import type { ToolServices } from '../services';

const tr = lazyTranslationFunction('app', 'quickpick-bar');

/** Makes modules active, loading those not loaded yet; answers the names that failed. */
export type ModuleActivation = (names: Iterable<string>, replace: boolean) => Promise<string[]>;

export function declaredBoolean(services: Pick<ToolServices, 'settings'>, id: string): boolean {
  return services.settings.options.has(id) ? services.settings.getBooleanValue(id) : false;
}

export function moduleActivation(services: ToolServices, controller: InsertionController): ModuleActivation {
  const store = services.moduleStore;
  const settings = services.settings;
  return async (names, replace) => {
    const wanted = [...names];
    const next = activateModulesFromPlan(
      controller.activeModules,
      wanted,
      replace,
      (m) => store.trackModule(m)?.catalogStatus ?? null,
      {
        showDiscontinuedElements: declaredBoolean(services, 'show-discontinued-elements'),
        showDiscontinuedModules: declaredBoolean(services, 'show-discontinued-modules'),
      },
    );
    for (const [id, on] of [
      ['show-discontinued-elements', next.settings.showDiscontinuedElements],
      ['show-discontinued-modules', next.settings.showDiscontinuedModules],
    ] as const)
      if (settings.options.has(id) && settings.getBooleanValue(id) !== on) settings.setBooleanValue(id, on);
    controller.list.showDiscontinued = next.settings.showDiscontinuedElements;
    controller.activeModules = next.active;
    const missing = [...next.active].filter((m) => !store.trackModule(m)?.loaded);
    const failed: string[] = [];
    if (missing.length > 0) {
      const toast = showToast(tr('loading', 'Loading:') + ' ' + missing.join(', ') + '…', {
        sticky: true,
      });
      const results = await Promise.allSettled(missing.map((m) => store.loadModule(m)));
      toast.close();
      results.forEach((r, i) => {
        if (r.status === 'rejected' || !store.trackModule(missing[i]!)?.loaded) failed.push(missing[i]!);
      });
    }
    controller.refill();
    return failed;
  };
}

/**
 * The modules a plan uses become the active ones when it is opened: before its first frame
 * (the bar they fill takes room from the plan area), and again when its address changes.
 * Modules that arrive later fill the bar; the others the library search reads leave it as it is.
 */
export function followPlanModules(services: ToolServices, controller: InsertionController, activate: ModuleActivation): void {
  const activateUsed = (): void => {
    const placed = services.document().model.elements.filter((e): e is RefExt => e instanceof RefExt);
    const used = modulesOfPieces(placed);
    if (used.length > 0) void activate(used, true);
  };
  services.onPlanOpened(activateUsed);
  services.onAddressChanged(activateUsed);
  const store = services.moduleStore;
  let filledFrom = '';
  store.addListener(() => {
    const active = [...controller.activeModules].map((m) => {
      const r = store.trackModule(m);
      return r?.loaded ? m + '\u0000' + r.version : '';
    });
    const key = active.join('\u0001');
    if (active.some((a) => a !== '') && key !== filledFrom) {
      filledFrom = key;
      controller.refill();
    }
  });
}
