// The setting "showInputOverlay": on, it loads the input-overlay page script
// when needed and installs the overlay; off, it uninstalls it. Every settings
// change hands the overlay the interface language.

import type { SettingsRegistry } from '../foundation/settings';

/** The overlay's interface as the page script defines it (`window.inputOverlay`). */
export interface InputOverlayApi {
  install(): void;
  uninstall(): void;
  setLanguage(code: string): void;
}

export interface InputOverlayHost {
  /** The overlay once its script ran. */
  overlay(): InputOverlayApi | undefined;
  /** Loads the script as a module; rejects when it cannot. */
  load(): Promise<void>;
  /** Resolves after the given time (the overlay gets 50 ms after loading to set itself up). */
  wait(ms: number): Promise<void>;
  language(): string;
  /** The error toast. */
  showError(text: string): void;
  log?: Pick<Console, 'error'>;
}

export const INPUT_OVERLAY_SETTING = 'showInputOverlay';
const SETTLE_MS = 50;

export interface InputOverlaySwitch {
  /** The settings listener (already added). */
  readonly listener: () => void;
  /** Resolves when the last change was carried out (for callers that need the overlay in place). */
  settled(): Promise<void>;
}

/**
 * Follows the setting from now on and installs the overlay at once when it is on. A load
 * that fails shows `failureText` and switches the setting off.
 */
export function installInputOverlaySwitch(registry: SettingsRegistry, host: InputOverlayHost, failureText: string): InputOverlaySwitch {
  let installed = false;
  let work: Promise<void> = Promise.resolve();
  const wanted = (): boolean => registry.options.get(INPUT_OVERLAY_SETTING)?.type === 'BOOLEAN' && registry.getBooleanValue(INPUT_OVERLAY_SETTING);

  const bringInLine = async (): Promise<void> => {
    const on = wanted();
    if (on === installed) return;
    if (!on) {
      host.overlay()?.uninstall();
      installed = false;
      return;
    }
    if (!host.overlay()) {
      try {
        await host.load();
        await host.wait(SETTLE_MS);
      } catch (e) {
        host.log?.error('Input overlay not loaded', e);
        host.showError(failureText);
        registry.setBooleanValue(INPUT_OVERLAY_SETTING, false);
        return;
      }
    }
    // the setting may have been switched off while the script loaded
    if (!wanted() || installed) return;
    const overlay = host.overlay();
    if (!overlay) return;
    overlay.setLanguage(host.language());
    overlay.install();
    installed = true;
  };

  const listener = (): void => {
    host.overlay()?.setLanguage(host.language());
    work = work.then(bringInLine, bringInLine);
  };
  registry.addListener(listener);
  work = work.then(bringInLine);
  return { listener, settled: () => work };
}
