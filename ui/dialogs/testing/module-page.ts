// The window's frame with laying track wired, plus what the module dialogs'
// tests read back: the modules of the bar's pieces.

import { trackLayingOf } from '../../app/track-laying';
import { mountedApp } from '../../app/testing/laying-page';

export * from '../../app/testing/laying-page';

/** The distinct modules of the pieces the quick-pick bar shows, in bar order. */
export function barModules(): string[] {
  return [...new Set(trackLayingOf(mountedApp())!.controller.list.shown.map((e) => e.module))];
}

/** The active modules of the window, sorted. */
export function activeModules(): string[] {
  return [...trackLayingOf(mountedApp())!.controller.activeModules].sort();
}
