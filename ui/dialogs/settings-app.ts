// The application's side of the settings: the declarations at start-up with
// the graphics presets and the input overlay switch, and the settings dialog
// opened from the frame with the platform's file dialogs, saving after OK.

import { loadInputOverlay } from '../foundation/dom';
import { Translator, currentTranslationService } from '../foundation/i18n';
import { develMode, type SettingsRegistry } from '../foundation/settings';
import { DesktopPlatform } from '../storage/desktop-platform';
import { FileDialogs } from '../storage/file-dialogs';
import type { Platform } from '../storage/platform';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { installInputOverlaySwitch, type InputOverlayApi, type InputOverlayHost } from './input-overlay-switch';
import { browserSettingsFiles, settingsDialog, type SettingsFiles, type ShortcutEditorFactory } from './settings-dialog';
import type { KeyboardManager } from '../editor/keyboard';
import { applyLanguageSetting, fillLanguageOptions, followLanguageInForce } from './settings-language';
import { declareEditorSettings, declareFeatureSettings, declareGeneralSettings, installGraphicsQualityPresets } from './settings-tree';

const appTr = new Translator('app', 'app-settings');

/** The overlay of the page script "input-overlay.js" in this window. */
export function browserInputOverlayHost(): InputOverlayHost {
  return {
    overlay: () => (globalThis as { inputOverlay?: InputOverlayApi }).inputOverlay,
    load: loadInputOverlay,
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    language: () => currentTranslationService().getLanguage(),
    showError: (text) => showErrorToast(text),
    log: console,
  };
}

/** The general and developer settings; with a host, the input overlay follows its setting. */
export function declareAppSettings(registry: SettingsRegistry, overlay?: InputOverlayHost): void {
  declareGeneralSettings(registry);
  followLanguageInForce(registry, currentTranslationService());
  if (overlay) {
    installInputOverlaySwitch(registry, overlay, appTr.translate('input-overlay-failed', 'The input overlay could not be loaded'));
  }
}

/**
 * The settings declared with the application object: the editor's and those of the other
 * subsystems, the language options from the translation service, and the graphics presets.
 */
export function registerApplicationSettings(registry: SettingsRegistry): void {
  declareEditorSettings(registry);
  declareFeatureSettings(registry);
  installGraphicsQualityPresets(registry);
  void currentTranslationService()
    .getLanguages()
    .then((languages) => fillLanguageOptions(registry, languages))
    .catch((e: unknown) => console.warn('The interface languages are not known:', e));
}

/** The desktop's open and save dialogs for settings files. */
export function desktopSettingsFiles(platform: DesktopPlatform): SettingsFiles {
  const dialogs = new FileDialogs(platform, (text) => showInfoToast(text));
  return {
    async save(name, text) {
      await dialogs.saveFileWithDialog('json', name, new TextEncoder().encode(text));
    },
    async open(filter) {
      const [file] = await dialogs.loadFile([filter]);
      return file ? new TextDecoder().decode(file.bytes) : null;
    },
  };
}

/** What the dialog needs of the application. */
export interface SettingsDialogHost {
  readonly settings: SettingsRegistry;
  readonly platform: Platform;
}

export interface OpenSettingsOptions {
  /** The window's keyboard manager: its commands get the keyboard tab. */
  keyboard?: KeyboardManager;
  /** An editor of shortcut settings in place of the keyboard manager's. */
  shortcutEditor?: ShortcutEditorFactory;
  devel?: boolean;
}

/** The settings dialog from the frame's menu; after OK the chosen language is applied and the settings are saved. */
export async function openSettingsDialog(app: SettingsDialogHost, options: OpenSettingsOptions = {}): Promise<'OK' | 'CLOSE'> {
  const files = app.platform instanceof DesktopPlatform ? desktopSettingsFiles(app.platform) : browserSettingsFiles;
  const result = await settingsDialog(options.keyboard, {
    registry: app.settings,
    files,
    devel: options.devel ?? develMode,
    shortcutEditor: options.shortcutEditor,
  });
  if (result === 'OK') {
    try {
      await applyLanguageSetting(app.settings, currentTranslationService(), document);
    } catch (e) {
      console.error('Could not switch the interface language', e);
    }
    try {
      await app.platform.saveSettingsIfModified(app.settings);
    } catch (e) {
      console.error('Could not save the settings', e);
      showErrorToast(appTr.translate('save-failed', 'The settings could not be saved.'), true);
    }
  }
  return result;
}
