// File › Example Plans… wired to the App: the shipped catalogue through the asset loader (one per
// window, so a plan opened twice is fetched once), the remembered category in the settings, and
// the chosen plan opened here or in a new window as Open… does.

import { parseZvl } from '../document/zvl';
import { currentTranslationService } from '../foundation/i18n';
import { examplePlansDialog } from '../dialogs/example-plans-dialog';
import { AssetPackLoader } from '../storage/asset-pack';
import { showErrorToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { App } from './app';
import type { FileOperations } from './file-operations';

const tr = lazyTranslationFunction('app', 'example-plans');
const loaders = new WeakMap<App, AssetPackLoader>();
const FOLDER_SETTING = 'examplePlansFolder';

function loaderOf(app: App): AssetPackLoader {
  let l = loaders.get(app);
  if (!l) loaders.set(app, (l = new AssetPackLoader('examples/')));
  return l;
}

export async function showExamplePlans(app: App, files: FileOperations): Promise<void> {
  const loader = loaderOf(app);
  const log = app.platform.log ?? console;
  const hasSetting = app.settings.options.has(FOLDER_SETTING);
  await examplePlansDialog({
    initialize: async () => loader.initialized || (await loader.initialize()),
    catalogue: loader,
    assetUrl: (name) => loader.assetUrl(name),
    fetch: (id) => loader.get(id),
    language: () => currentTranslationService().getLanguage(),
    rememberedCategory: () => (hasSetting ? app.settings.getStringValue(FOLDER_SETTING) : ''),
    rememberCategory: (category) => {
      if (!hasSetting) return;
      app.settings.setStringValue(FOLDER_SETTING, category);
      void app.platform.saveSettings(app.settings).catch((e) => log.warn('Settings not saved:', e));
    },
    open: (name, bytes, plan) =>
      files.loadOrOpenInNewTab(name, bytes, async () => {
        try {
          const node = parseZvl(bytes);
          if (!node) throw new Error('The example holds no plan: ' + plan.id);
          await app.loadPlanBytes(node);
        } catch (e) {
          log.error('Failed to load example plan', plan.id, e);
          showErrorToast(tr('load-failed', 'The example plan could not be loaded.'));
          return;
        }
        app.setAddress({ serviceId: 'example', path: plan.id, name });
        app.markSaved();
      }),
    log,
  });
}
