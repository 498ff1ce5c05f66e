// Page script of the settings dialog's browser tests and benchmark: every
// setting declared in the window's registry, a keyboard manager with a few
// commands, and the dialog opened with files that the test supplies and reads.

import { installTranslationService, TranslationService, type TranslationTable } from '../../foundation/i18n';
import { appSettings, storedSettingValues, type SettingValue } from '../../foundation/settings';
import { KeyboardManager, registerShortcutCommand } from '../../editor/keyboard';
import { buildSettingsDialogContent, settingsDialog, type SettingsFiles } from '../settings-dialog';
import { declareAllSettings } from '../settings-tree';

export { openDialog } from '../../toolkit/dialogs';
export { ConfigPanel } from '../../toolkit/config-panel';
export { buildSettingsDialogContent };

interface PageWindow {
  results: string[];
  exported: string[];
  importText: string | null;
}
const w = window as unknown as PageWindow;

let manager: KeyboardManager | undefined;

/** Declares the settings (with the given stored values) and the shortcut commands once. */
export function prepare(values: Record<string, SettingValue> = {}): void {
  declareAllSettings(appSettings);
  for (const [k, v] of Object.entries(values)) appSettings.values.set(k, v);
  if (!manager) {
    manager = new KeyboardManager({ settings: appSettings, develMode: () => false });
    registerShortcutCommand(manager, { id: 'undo', keys: ['mod+z'], description: 'Undo' });
    registerShortcutCommand(manager, { id: 'selectAll', mode: 'navigation', keys: ['mod+a'], description: 'Select all' });
    registerShortcutCommand(manager, { id: 'group', mode: 'navigation', keys: ['mod+g'], description: 'Group selection' });
  }
}

const files: SettingsFiles = {
  async save(name, text) {
    w.exported.push(name + '\n' + text);
  },
  async open() {
    return w.importText;
  },
};

/** Opens the dialog; its answer is pushed to `window.results`. */
export function open(values: Record<string, SettingValue> = {}): void {
  w.results = [];
  w.exported = [];
  w.importText = null;
  prepare(values);
  void settingsDialog(manager, { registry: appSettings, files, devel: false }).then((r) => w.results.push(r));
}

export function stored(): Record<string, SettingValue> {
  return { ...storedSettingValues(appSettings) };
}

export function setTheme(theme: 'light' | 'dark'): void {
  document.documentElement.setAttribute('data-force-theme', theme);
}

/** How many rows the dialog lists with the advanced view and development mode on. */
export function settingsRowCount(): number {
  prepare({ adminSettings: true });
  const { state } = buildSettingsDialogContent({ registry: appSettings, keyboard: manager, devel: true, files });
  return state.current?.rows.length ?? 0;
}

/** A service that answers one language from the given table. */
class TableService extends TranslationService {
  constructor(
    private readonly code: string,
    table: TranslationTable,
  ) {
    super();
    this.table = table;
  }
  override getLanguage(): string {
    return this.code;
  }
}

/**
 * Puts the shipped texts of one language in force, read from the translation source
 * ("i18n/translations.json": namespace, key, field, language).
 */
export async function useLanguage(code: string): Promise<void> {
  const source = (await (await fetch('i18n/translations.json')).json()) as Record<string, Record<string, Record<string, Record<string, string>>>>;
  const table: TranslationTable = {};
  for (const [namespace, keys] of Object.entries(source)) {
    const entries: TranslationTable[string] = (table[namespace] = {});
    for (const [key, fields] of Object.entries(keys)) {
      const entry: Record<string, string> = {};
      for (const [field, texts] of Object.entries(fields)) if (texts[code]) entry[field] = texts[code];
      entries[key] = entry;
    }
  }
  installTranslationService(new TableService(code, table));
}

/** A command of an editor mode, whose shortcuts get a group of the mode. */
export function addModeCommand(id: string, mode: string, description: string): void {
  prepare();
  registerShortcutCommand(manager!, { id, mode, keys: [], description });
}
