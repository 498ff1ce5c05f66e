// Links from the program into the user manual: the address of a manual page in the reader's
// language, the opener the frame registers (the manual's own window on the desktop), the
// question-mark icon that dialogs put in their header, and the help windows of the Help menu.

import { currentTranslationService, Translator, type TranslationService } from '../foundation/i18n';
import type { SettingsRegistry } from '../foundation/settings';
import type { DialogHeaderIcon } from '../toolkit/dialog-frame';
import { ICON_PATHS } from '../toolkit/icons';

/** The languages the manual is written in. */
export const MANUAL_LANGUAGES = ['de', 'en', 'es', 'fr', 'it', 'zh'] as const;
export type ManualLanguage = (typeof MANUAL_LANGUAGES)[number];

/** Where the reader's language is looked up: the "language" setting first, then the translation service. */
export interface ManualLanguageSources {
  settings?: Pick<SettingsRegistry, 'options' | 'values'> | null;
  translations?: Pick<TranslationService, 'getLanguage'> | null;
}

/** A language tag as a manual language: lower case, cut at the first "-", English when the manual lacks it. */
export function manualLanguageOf(tag: string | null | undefined): ManualLanguage {
  const base = (tag ?? '').trim().toLowerCase().split('-')[0]!;
  return (MANUAL_LANGUAGES as readonly string[]).includes(base) ? (base as ManualLanguage) : 'en';
}

function settingLanguage(settings: ManualLanguageSources['settings']): string | undefined {
  if (!settings) return undefined;
  const stored = settings.values.get('language');
  if (typeof stored === 'string' && stored.trim() !== '') return stored;
  const declared = settings.options.get('language')?.defaultValue;
  return typeof declared === 'string' && declared.trim() !== '' ? declared : undefined;
}

/** The manual's language for these sources; the translation service in force when none is given. */
export function manualLanguage(sources: ManualLanguageSources = {}): ManualLanguage {
  const translations = sources.translations === undefined ? currentTranslationService() : sources.translations;
  let interfaceLanguage: string | undefined;
  try {
    interfaceLanguage = translations?.getLanguage();
  } catch {
    interfaceLanguage = undefined;
  }
  return manualLanguageOf(settingLanguage(sources.settings) ?? interfaceLanguage ?? 'en');
}

/** The address of a manual page among the program's assets, e.g. "doc/de/snapping.html". */
export function manualPageUrl(page = 'index', sources: ManualLanguageSources = {}): string {
  return 'doc/' + manualLanguage(sources) + '/' + page + '.html';
}

// ---------------------------------------------------------------- the opener

export type ManualAddress = (page: string) => string;
export type ManualOpener = (url: string) => void | Promise<void>;

let registered: { address: ManualAddress; opener: ManualOpener } | null = null;

/**
 * Makes `opener` the way manual pages open, at the addresses `address` gives. Answers a function
 * that takes this registration back (a later registration is left alone).
 */
export function registerManualOpener(address: ManualAddress, opener: ManualOpener): () => void {
  const entry = { address, opener };
  registered = entry;
  return () => {
    if (registered === entry) registered = null;
  };
}

/** Whether an opener is registered (only then do dialogs show the manual icon). */
export function hasManualOpener(): boolean {
  return registered !== null;
}

/** Where a manual page is opened without a registered opener: a browser, given the page's address in full. */
export interface ManualBrowser {
  openUrlInBrowser(url: string): Promise<void>;
}

function absoluteAddress(relative: string): string {
  const base = typeof document !== 'undefined' ? document.baseURI : undefined;
  if (!base) return relative;
  try {
    return new URL(relative, base).href;
  } catch {
    return relative;
  }
}

/** Opens a manual page: through the registered opener, else in the browser when one is given. */
export async function openManualPage(page: string, browser?: ManualBrowser | null): Promise<void> {
  const current = registered;
  if (current) {
    await current.opener(current.address(page));
    return;
  }
  if (browser) await browser.openUrlInBrowser(absoluteAddress(manualPageUrl(page)));
}

const tr = new Translator('app', 'manual-link');

/** The header icon that opens `page` of the manual, or none while no opener is registered. */
export function manualHeaderIcon(page: string): DialogHeaderIcon[] {
  if (!registered) return [];
  return [
    {
      icon: ICON_PATHS.question,
      className: 'icon small clickable',
      tooltip: tr.translate('open', 'Open the manual'),
      action: () => void openManualPage(page).catch((e: unknown) => console.warn('The manual could not be opened:', e)),
    },
  ];
}

// ---------------------------------------------------------------- the help windows

/** A window of the Help menu: the page it shows, its title and the window's label. */
export interface HelpWindow {
  url: string;
  title: string;
  label: string;
}

/** The size every help window opens at. */
export const HELP_WINDOW_SIZE = { width: 1000, height: 800 } as const;

/** The manual's window on the page `url` (its index page for Help › Manual). */
export function manualWindow(url: string): HelpWindow {
  return { url, title: 'Manual', label: 'help-manual' };
}

export const LICENCES_WINDOW: HelpWindow = {
  url: 'doc/legal/open-source-licenses.html',
  title: 'Open Source Licenses',
  label: 'help-licenses',
};

export const SBOM_WINDOW: HelpWindow = {
  url: 'doc/legal/sbom.html',
  title: 'Software Bill of Materials (SBOM)',
  label: 'help-sbom',
};

/** The arguments of the shell command "open_help_window" for a help window. */
export function helpWindowRequest(window: HelpWindow): HelpWindow & { width: number; height: number } {
  return { url: window.url, title: window.title, width: HELP_WINDOW_SIZE.width, height: HELP_WINDOW_SIZE.height, label: window.label };
}

/** The desktop shell, as far as opening help windows goes. */
export interface HelpWindowShell {
  invoke(command: string, args?: unknown): Promise<unknown>;
}

/** Opens (or brings forward) a help window through the shell. */
export async function openHelpWindow(shell: HelpWindowShell, window: HelpWindow): Promise<void> {
  await shell.invoke('open_help_window', helpWindowRequest(window));
}

/**
 * The opener for `registerManualOpener` on the desktop: every manual page opens in the one
 * manual window (a window already open is brought forward).
 */
export function manualWindowOpener(shell: HelpWindowShell): ManualOpener {
  return (url) => openHelpWindow(shell, manualWindow(url));
}
