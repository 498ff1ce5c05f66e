// The window's tools on its plan editor: what they are given of the window (its services,
// the open plan, the frame's strip for the quick-pick bar, the clipboard's formats, the mesh
// dialogs) and their installation in the tool list's order.

import { TOOLS } from '../tools/index';
import type { ToolServices } from '../tools/services';
import type { App } from './app';
import { meshExportTarget, processMeshDialog } from './mesh-exchange';
import { planClipboard, readPastedItems } from './plan-exchange';

export function toolServicesOf(app: App): ToolServices {
  return {
    platform: app.platform,
    settings: app.settings,
    moduleStore: app.moduleStore,
    rendererFactories: app.rendererFactories,
    document: () => app.doc,
    colours: () => ({ stroke: app.strokeColor, fill: app.fillColor }),
    quickPickStrip: app.quickPick,
    newTrackDefaults: {
      get: () => app.railDisplayDefaults,
      set: (value) => {
        app.railDisplayDefaults = value;
      },
    },
    onPlanOpened: (listener) => void app.planOpenedListeners.push(listener),
    onAddressChanged: (listener) => void app.addressListeners.push(listener),
    clipboard: {
      // The window's clipboard is made when it is first used.
      get codec() {
        return planClipboard(app).codec;
      },
      readPaste: (data) => readPastedItems(app.platform, data),
    },
    processMesh: processMeshDialog(app),
    meshExport: meshExportTarget(app),
    tools: TOOLS,
  };
}

/** Installs every tool of the list on the window's plan editor (a tool installed before is passed over). */
export function installTools(app: App): void {
  app.kit.install(TOOLS, toolServicesOf(app));
}
