// View › Inventory… (command "showInventory"): the plan's pieces counted and shown against what
// the user owns, with the window's file dialogs, print dialog and settings.

import { countInventory } from '../dialogs/inventory-model';
import { dialogRegistry } from '../dialogs/dialog-registry';
import type { InventoryDialogHost } from '../dialogs/inventory-dialog';
import { InventoryStore } from '../dialogs/inventory-store';
import { formatLengthDefaultUnit } from '../elements/length-format';
import { DesktopPlatform } from '../storage/desktop-platform';
import { FileDialogs } from '../storage/file-dialogs';
import { showInfoToast } from '../toolkit/toast';
import type { App } from './app';

const stores = new WeakMap<App, InventoryStore>();

/** The window's inventory store (on this device; the account's joins it while signed in). */
export function inventoryStoreOf(app: App): InventoryStore {
  let store = stores.get(app);
  if (!store) stores.set(app, (store = new InventoryStore(app.platform.jsonStore(), app.platform.log ?? console)));
  return store;
}

export async function showInventory(app: App): Promise<void> {
  const platform = app.platform;
  const dialogs = platform instanceof DesktopPlatform ? new FileDialogs(platform, (text) => void showInfoToast(text)) : null;
  const save = dialogs ? (ext: string, suggestion: string, bytes: Uint8Array) => dialogs.saveFileWithDialog(ext, suggestion, bytes) : undefined;
  const recount = () => countInventory(app.placedElements());
  const host: InventoryDialogHost = {
    settings: app.settings,
    store: inventoryStoreOf(app),
    ...(dialogs
      ? {
          chooseFile: async (filter) => (await dialogs.loadFile([filter], false))[0] ?? null,
          saveFile: save,
        }
      : {}),
    print: {
      settings: app.settings,
      ...(save ? { saveFile: save } : {}),
      saveSettings: () => platform.saveSettingsIfModified(app.settings),
    },
    saveSettings: () => platform.saveSettings(app.settings),
    formatLength: (mm) => formatLengthDefaultUnit(mm, app.settings),
    recount,
    watchModules: (listener) => {
      const stop = app.moduleStore.addListener(listener);
      return () => void stop();
    },
    log: platform.log ?? console,
  };
  await dialogRegistry().inventory(recount(), app.moduleStore, app.getFileName(), host);
}
