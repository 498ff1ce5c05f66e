import { describe, expect, it } from 'vitest';
import { notifySettingsChanged, SettingsRegistry } from '../foundation/settings';
import { installInputOverlaySwitch, type InputOverlayApi, type InputOverlayHost } from './input-overlay-switch';
import { declareAllSettings } from './settings-tree';

/** A host that records what happens, in order; the script load ends when the test says. */
function fakeHost(options: { loaded?: boolean } = {}) {
  const events: string[] = [];
  let overlay: InputOverlayApi | undefined;
  const make = (): InputOverlayApi => ({
    install: () => events.push('install'),
    uninstall: () => events.push('uninstall'),
    setLanguage: (code) => events.push('language ' + code),
  });
  if (options.loaded) overlay = make();
  let finishLoad: (ok: boolean) => void = () => {};
  let loadStarted: () => void = () => {};
  const started = new Promise<void>((resolve) => (loadStarted = resolve));
  const host: InputOverlayHost = {
    overlay: () => overlay,
    load: () =>
      new Promise<void>((resolve, reject) => {
        events.push('load');
        loadStarted();
        finishLoad = (ok) => {
          if (ok) {
            overlay = make();
            resolve();
          } else reject(new Error('Failed to load script: input-overlay.js'));
        };
      }),
    wait: async (ms) => {
      events.push('wait ' + ms);
    },
    language: () => 'fr',
    showError: (text) => events.push('toast ' + text),
  };
  /** Ends the script load once it began. */
  const endLoad = async (ok: boolean): Promise<void> => {
    await started;
    finishLoad(ok);
  };
  return { host, events, started, finishLoad: endLoad };
}

function settings(on: boolean): SettingsRegistry {
  const r = new SettingsRegistry();
  declareAllSettings(r);
  if (on) r.values.set('showInputOverlay', true);
  return r;
}

const turn = (r: SettingsRegistry, on: boolean) => {
  r.setBooleanValue('showInputOverlay', on);
  notifySettingsChanged(r);
};

describe('the input overlay switch', () => {
  it('loads the script at start-up when on, waits, then installs with the language', async () => {
    const r = settings(true);
    const { host, events, finishLoad } = fakeHost();
    const sw = installInputOverlaySwitch(r, host, 'not loaded');
    await finishLoad(true);
    await sw.settled();
    expect(events).toEqual(['load', 'wait 50', 'language fr', 'install']);
  });

  it('installs an overlay already loaded, uninstalls when switched off, and passes the language on every change', async () => {
    const r = settings(false);
    const { host, events } = fakeHost({ loaded: true });
    const sw = installInputOverlaySwitch(r, host, 'not loaded');
    await sw.settled();
    turn(r, true);
    await sw.settled();
    notifySettingsChanged(r);
    await sw.settled();
    turn(r, false);
    await sw.settled();
    expect(events).toEqual(['language fr', 'language fr', 'install', 'language fr', 'language fr', 'uninstall']);
  });

  it('shows the error and switches the setting off when the script does not load', async () => {
    const r = settings(true);
    const { host, events, finishLoad } = fakeHost();
    const sw = installInputOverlaySwitch(r, host, 'The input overlay could not be loaded');
    await finishLoad(false);
    await sw.settled();
    expect(events).toEqual(['load', 'toast The input overlay could not be loaded']);
    expect(r.getBooleanValue('showInputOverlay')).toBe(false);
  });

  it('does not install when switched off while the script loads', async () => {
    const r = settings(true);
    const { host, events, started, finishLoad } = fakeHost();
    const sw = installInputOverlaySwitch(r, host, 'not loaded');
    await started;
    turn(r, false);
    await finishLoad(true);
    await sw.settled();
    expect(events).toEqual(['load', 'wait 50']);
  });
});
