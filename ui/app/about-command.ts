// Help › About… (command "about"): the dialog with the version the desktop host reports, the
// window's storage places and its developer-mode switch.

import { dialogRegistry } from '../dialogs/dialog-registry';
import { aboutContent, knownStorageLocations, type AboutHost, type StorageLocation } from '../dialogs/about-model';
import { notifySettingsChanged, type SettingsRegistry } from '../foundation/settings';
import { DesktopPlatform } from '../storage/desktop-platform';
import type { Platform } from '../storage/platform';
import type { App } from './app';

/** A build made on a developer's machine carries no build number of its own. */
export const LOCAL_BUILD_NUMBER = '0';

/** Where the window keeps the user's files; a place that cannot be told is left out. */
async function storageLocations(platform: Platform): Promise<StorageLocation[]> {
  const [settings, modules, vehicles] = await Promise.all([
    platform.getSettingsFolder(),
    platform.getUserFilesFolder('modules'),
    platform.getUserFilesFolder('vehicles'),
  ]);
  return knownStorageLocations({ settings, modules, vehicles });
}

/** Developer mode through the setting "devel": set, saved, and told to the settings' listeners. */
async function setDeveloperMode(platform: Platform, settings: SettingsRegistry, on: boolean): Promise<void> {
  const before = settings.getBooleanValue('devel');
  settings.setBooleanValue('devel', on);
  try {
    await platform.saveSettings(settings);
  } catch (e) {
    // What could not be kept does not take effect either.
    settings.setBooleanValue('devel', before);
    throw e;
  }
  notifySettingsChanged(settings);
}

export function aboutHostOf(app: Pick<App, 'platform' | 'settings'>, version: unknown): AboutHost {
  const { platform, settings } = app;
  const host: AboutHost = {
    content: aboutContent(version),
    buildNumber: LOCAL_BUILD_NUMBER,
    buildStamp: null,
    developerMode: () => settings.options.has('devel') && settings.getBooleanValue('devel'),
    setDeveloperMode: (on) => setDeveloperMode(platform, settings, on),
    storageLocations: () => storageLocations(platform),
    copy: (text) => platform.writeClipboard({ text }),
    log: platform.log,
  };
  if (platform.canRevealInFolder()) host.reveal = (path) => platform.revealInFolder(path);
  return host;
}

export async function showAbout(app: App): Promise<void> {
  const platform = app.platform;
  let version: unknown = null;
  if (platform instanceof DesktopPlatform) {
    try {
      version = await platform.invoke('app:version');
    } catch (e) {
      console.warn('Could not ask the shell for the version:', e);
    }
  }
  await dialogRegistry().about(aboutHostOf(app, version));
}
