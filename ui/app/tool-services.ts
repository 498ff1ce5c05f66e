// The window's tools on its plan editor: what they are given of the window (its services,
// the open plan, the frame's strip for the quick-pick bar, the clipboard's formats, the mesh
// dialogs) and their installation in the tool list's order.

import { TOOLS } from './tool-list';
import type { ToolServices } from '../tools/services';
import { toolbarOf, type ToolbarEntry } from '../editor/kit';
import type { App } from './app';
import { meshExportTarget, processMeshDialog } from './mesh-exchange';
import { planClipboard, readPastedItems } from './plan-exchange';

const services = new WeakMap<App, ToolServices>();

/** What the window's tools are given, made once per window. */
export function toolServicesOf(app: App): ToolServices {
  let made = services.get(app);
  if (!made) {
    made = windowServices(app);
    services.set(app, made);
  }
  return made;
}

function windowServices(app: App): ToolServices {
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

/** The drawing toolbar's buttons of the window's tools (they work once the tools are installed). */
export function toolbarOfWindow(app: App): ToolbarEntry[] {
  return toolbarOf(TOOLS, app.kit, toolServicesOf(app));
}

/** Installs every tool of the list on the window's plan editor (a tool installed before is passed over). */
export function installTools(app: App): void {
  app.kit.install(TOOLS, toolServicesOf(app));
}
