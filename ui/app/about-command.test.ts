import { describe, expect, it } from 'vitest';
import { declareBooleanSetting, SettingsRegistry } from '../foundation/settings';
import { Platform } from '../storage/platform';
import { aboutHostOf } from './about-command';

/** A browser platform whose settings saves are counted, failing when asked to. */
function setting(failSave: boolean) {
  const settings = new SettingsRegistry();
  declareBooleanSetting(settings, 'devel', undefined, 'Development Mode', 'Enables developer features', false);
  const platform = new Platform();
  let saves = 0;
  platform.saveSettings = async () => {
    if (failSave) throw new Error('disk full');
    saves++;
  };
  let told = 0;
  settings.addListener(() => told++);
  const host = aboutHostOf({ platform, settings }, '5.0.0');
  return { settings, host, counts: () => ({ saves, told }) };
}

describe('the About dialog’s developer switch in the window', () => {
  it('sets "devel", saves the settings and tells their listeners', async () => {
    const { settings, host, counts } = setting(false);
    expect(host.developerMode()).toBe(false);
    await host.setDeveloperMode(true);
    expect([settings.getBooleanValue('devel'), host.developerMode(), counts()]).toEqual([true, true, { saves: 1, told: 1 }]);
    await host.setDeveloperMode(false);
    expect([settings.getBooleanValue('devel'), counts()]).toEqual([false, { saves: 2, told: 2 }]);
  });

  it('leaves developer mode as it was when the settings cannot be saved', async () => {
    const { settings, host, counts } = setting(true);
    await expect(host.setDeveloperMode(true)).rejects.toThrow('disk full');
    expect([settings.getBooleanValue('devel'), counts().told]).toEqual([false, 0]);
  });

  it('offers to show a folder only where the platform can', () => {
    const { host } = setting(false);
    expect(host.reveal).toBeUndefined();
    expect(host.buildNumber).toBe('0');
  });
});
