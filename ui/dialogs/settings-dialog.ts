// The settings dialog: a search field, export, import and reset, the advanced
// view and the changed-only filter above a general and a keyboard tab; each
// tab a tree of the visible groups beside the list of their settings. Edits
// stay in the rows until OK stores them.

import { Translator, currentTranslationService, type TranslationService } from '../foundation/i18n';
import { appSettings, develMode, setStringListValue, type SettingOption, type SettingsRegistry } from '../foundation/settings';
import { unitById } from '../foundation/units';
import { FieldLabel, IconButton, ICON_PATHS, InfoButton, Checkbox, Button, SaveFileButton } from '../toolkit/buttons';
import { Expander, setExpanded, TabContainer, addTabs } from '../toolkit/containers';
import { confirmDialog, openDialog, type DialogResult, type OpenDialog } from '../toolkit/dialogs';
import { SingleSelect, StringInput, type SelectOption } from '../toolkit/inputs';
import { NumberInput, setIntegerMode } from '../toolkit/number-input';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { TreeView, type TreeEntry } from '../toolkit/tree';
import { addClass, ElementWidget, Panel, Widget } from '../toolkit/widget';
import { buildElement } from '../foundation/dom';
import type { KeyboardManager } from '../editor/keyboard';
import { shortcutSettingEditorFactory } from './shortcut-input';
import {
  isGroupOpen,
  storedOpenGroups,
  toggledOpenGroups,
  BOOLEAN_DEFAULT_ENTRY,
  groupLabel,
  importSettingsText,
  listedGroups,
  resetAllSettings,
  resetAllShortcuts,
  settingsExportText,
  SETTINGS_EXPORT_NAME,
  settingTexts,
  SettingRowState,
  storeRows,
  type ControlValue,
  type ListedGroup,
  type SettingsFilter,
  type SettingsTab,
} from './settings-listing';

const tr = new Translator('app', 'settings-dialog');

// Controls ------------------------------------------------------------------------

/** The editor of one row: its widget and a way to show a value without reporting it. */
export interface SettingControl {
  readonly widget: Widget;
  show(value: ControlValue): void;
}

/**
 * Builds the editor of a "COMMANDSHORTCUTS" setting. `changed` receives the new list of
 * shortcut strings; `labelId` names the row's label for assistive technology.
 */
export type ShortcutEditorFactory = (
  option: SettingOption,
  keys: readonly string[],
  changed: (keys: string[]) => void,
  labelId: string,
) => SettingControl;

/** A text field of comma-separated shortcuts, for when no keyboard manager supplies its editor. */
export const plainShortcutEditor: ShortcutEditorFactory = (_option, keys, changed, labelId) => {
  const field = new StringInput();
  field.ariaLabelledBy = labelId;
  field.setValue(keys.join(', '), true);
  field.onChange((t) => changed(t.split(',').map((k) => k.trim()).filter((k) => k !== '')));
  return { widget: field, show: (v) => field.setValue(Array.isArray(v) ? v.join(', ') : '', true) };
};

function booleanChoices(defaultValue: unknown): SelectOption[] {
  const yes = tr.translate('yes', 'yes');
  const no = tr.translate('no', 'no');
  return [
    { id: BOOLEAN_DEFAULT_ENTRY, text: `${tr.translate('default-choice', 'default')} (${defaultValue === true ? yes : no})` },
    { id: 'true', text: yes },
    { id: 'false', text: no },
  ];
}

function selectControl(options: SelectOption[], value: ControlValue, label: string, changed: (v: ControlValue) => void): SettingControl {
  const s = new SingleSelect(options);
  s.ariaLabel = label;
  s.setValue(typeof value === 'string' ? value : undefined, true);
  s.onChange((id) => changed(id));
  return { widget: s, show: (v) => s.setValue(typeof v === 'string' ? v : undefined, true) };
}

function numberControl(option: SettingOption, value: ControlValue, labelId: string, changed: (v: ControlValue) => void): SettingControl {
  const n = new NumberInput();
  n.ariaLabelledBy = labelId;
  n.stacked = true;
  if (option.type === 'INTEGER') setIntegerMode(n, true);
  else {
    n.decimals = 2;
    if (option.quantityKind) n.setQuantityKind(option.quantityKind);
    const shown = option.displayUnit ? unitById(option.displayUnit) : undefined;
    if (shown && shown.kind === option.quantityKind) n.setDisplayUnit(shown);
  }
  n.min = option.min;
  n.max = option.max;
  n.setValue(typeof value === 'number' ? value : undefined);
  n.onChange((v) => changed(v));
  return { widget: n, show: (v) => n.setValue(typeof v === 'number' ? v : undefined) };
}

function textControl(value: ControlValue, labelId: string, changed: (v: ControlValue) => void): SettingControl {
  const s = new StringInput();
  s.ariaLabelledBy = labelId;
  s.setValue(typeof value === 'string' ? value : '', true);
  s.onInput((t) => changed(t));
  return { widget: s, show: (v) => s.setValue(typeof v === 'string' ? v : '', true) };
}

function controlFor(
  row: SettingRowState,
  label: string,
  labelId: string,
  options: readonly { id: string; label: string; description: string }[],
  shortcutEditor: ShortcutEditorFactory,
  changed: (v: ControlValue) => void,
): SettingControl | undefined {
  const o = row.option;
  switch (o.type) {
    case 'BOOLEAN':
      return selectControl(booleanChoices(o.defaultValue), row.value, label, changed);
    case 'INTEGER':
    case 'FLOAT':
      return numberControl(o, row.value, labelId, changed);
    case 'STRING':
      return textControl(row.value, labelId, changed);
    case 'SINGLESELECT':
      return selectControl(
        options.map((c) => ({ id: c.id, text: c.label, title: c.description || undefined })),
        row.value,
        label,
        changed,
      );
    case 'COMMANDSHORTCUTS':
      return shortcutEditor(o, Array.isArray(row.value) ? row.value : [], (keys) => changed(keys), labelId);
    default:
      return undefined;
  }
}

// Rows ----------------------------------------------------------------------------

const RESET_ICON = 'M76 50 A26 26 0 1 1 66 29 M66 12 L66 30 L48 30';
const IMPORT_ICON = 'M50 64 L50 14 M30 34 L50 14 L70 34 M16 60 L16 86 L84 86 L84 60';
const RESET_ALL_ICON = 'M76 50 A26 26 0 1 1 66 29 M66 12 L66 30 L48 30 M50 44 L50 56';

/** One listed setting: label, optional info, control and the reset button. */
export class SettingRow {
  /** The row's element, built directly: a dialog lists a hundred of them at once. */
  readonly element: HTMLElement;
  readonly widget: Widget;
  /** Made when the row first differs from the default: most rows never need one. */
  private reset: IconButton | undefined;
  readonly control: SettingControl | undefined;

  constructor(
    readonly state: SettingRowState,
    service: TranslationService,
    shortcutEditor: ShortcutEditorFactory,
  ) {
    const o = state.option;
    const texts = settingTexts(o, service);
    const labelId = `settings-label-${o.id}`;
    const row = buildElement('div', { class: 'left-content-right center no-height setting-row', 'data-setting': o.id });
    const label = buildElement('label', { id: labelId, class: 'settings-label' });
    label.textContent = texts.label;
    row.appendChild(label);
    if (texts.hint) {
      const info = new InfoButton(texts.hint);
      info.setSize('smaller');
      row.appendChild(info.getElement());
    }
    this.control = controlFor(state, texts.label, labelId, texts.options, shortcutEditor, (v) => {
      state.edit(v);
      this.update();
    });
    if (this.control) row.appendChild(this.control.widget.getElement());
    this.element = row;
    this.widget = new ElementWidget(row);
    this.update();
  }

  private resetButton(): IconButton {
    if (this.reset) return this.reset;
    const b = new IconButton(RESET_ICON, tr.translate('reset-to-default', 'Reset to default'));
    b.size = 'smaller';
    b.onClick(() => {
      this.state.resetToDefault();
      this.control?.show(this.state.value);
      this.update();
    });
    this.reset = b;
    this.element.appendChild(b.getElement());
    return b;
  }

  update(): void {
    const modified = this.state.isModified();
    this.element.classList.toggle('setting-modified', modified);
    if (modified) this.resetButton().show();
    else this.reset?.hide();
  }
}

// Files ---------------------------------------------------------------------------

/** Where exported settings go and imported ones come from. */
export interface SettingsFiles {
  /** Saves the export under the proposed name. */
  save(name: string, text: string): Promise<void>;
  /** The text of the settings file the user chose, null when cancelled. */
  open(filter: { name: string; extensions: string[] }): Promise<string | null>;
}

/** The page's own file picker and the toolkit's save handler. */
export const browserSettingsFiles: SettingsFiles = {
  async save(name, text) {
    const b = new SaveFileButton('', name, text);
    b.fileType = 'json';
    await b.save();
  },
  open(filter) {
    return new Promise((resolve) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = filter.extensions.join(',');
      input.addEventListener('change', () => {
        const file = input.files?.[0];
        if (!file) resolve(null);
        else file.text().then(resolve, () => resolve(null));
      });
      input.addEventListener('cancel', () => resolve(null));
      input.click();
    });
  },
};

// The dialog ----------------------------------------------------------------------

export interface SettingsDialogOptions {
  registry?: SettingsRegistry;
  translations?: TranslationService;
  /** Development mode (shows development-only settings). */
  devel?: boolean;
  files?: SettingsFiles;
  /** The keyboard manager whose commands the keyboard tab edits (with its shortcut rows). */
  keyboard?: KeyboardManager;
  /** An editor of shortcut settings in place of the keyboard manager's. */
  shortcutEditor?: ShortcutEditorFactory;
  log?: Pick<Console, 'error'>;
}

interface TabView {
  readonly tab: SettingsTab;
  readonly root: Panel;
  rows: SettingRow[];
  rebuild(): void;
}

/** The state of one open settings dialog. */
export class SettingsDialogState {
  readonly registry: SettingsRegistry;
  readonly service: TranslationService;
  readonly devel: boolean;
  readonly shortcutEditor: ShortcutEditorFactory;
  readonly files: SettingsFiles;
  readonly log: Pick<Console, 'error'>;
  search = '';
  advanced: boolean;
  changedOnly = false;
  /** The expanded top-level groups, stored on OK. */
  openGroups: string[];
  current: TabView | undefined;
  /** Set by export-free actions that close the dialog themselves (import, reset all). */
  closedByAction = false;
  dialog: OpenDialog | undefined;

  constructor(options: SettingsDialogOptions) {
    this.registry = options.registry ?? appSettings;
    this.service = options.translations ?? currentTranslationService();
    this.devel = options.devel ?? develMode;
    const service = this.service;
    this.shortcutEditor =
      options.shortcutEditor ??
      (options.keyboard ? shortcutSettingEditorFactory(options.keyboard, { labelOf: (o) => settingTexts(o, service).label }) : plainShortcutEditor);
    this.files = options.files ?? browserSettingsFiles;
    this.log = options.log ?? console;
    const r = this.registry;
    this.advanced = r.options.get('adminSettings')?.type === 'BOOLEAN' ? r.getBooleanValue('adminSettings') : false;
    this.openGroups = storedOpenGroups(r);
  }

  filter(tab: SettingsTab): SettingsFilter {
    return { tab, advanced: this.advanced || tab === 'keyboard', devel: this.devel, changedOnly: this.changedOnly, search: this.search };
  }

  isOpen(id: string): boolean {
    return isGroupOpen(this.openGroups, id);
  }

  setOpen(visibleTopLevel: readonly string[], id: string, open: boolean): void {
    this.openGroups = toggledOpenGroups(this.openGroups, visibleTopLevel, id, open);
  }

  /** OK: the view settings and every row of the shown tab, then one notification. */
  storeAll(): void {
    const r = this.registry;
    if (r.options.get('adminSettings')?.type === 'BOOLEAN') r.setBooleanValue('adminSettings', this.advanced ? true : undefined);
    if (r.options.get('settingsOpenGroups')?.type === 'STRINGLIST') {
      const same = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);
      const def = r.options.get('settingsOpenGroups')!.defaultValue;
      if (Array.isArray(def) && same(def, this.openGroups)) {
        if (r.values.delete('settingsOpenGroups')) r.markModified();
      } else setStringListValue(r, 'settingsOpenGroups', this.openGroups);
    }
    storeRows(r, (this.current?.rows ?? []).map((row) => row.state), this.log);
  }
}

function buildTab(state: SettingsDialogState, tab: SettingsTab): TabView {
  const tree = new TreeView();
  tree.highlightSelection(true);
  addClass(tree, 'settings-tree-panel', 'scrollable');
  tree.ariaLabel = tr.translate('tree-label', 'Setting groups');
  const list = addClass(new Panel(2), 'settings-list-panel', 'scrollable', 'content');
  list.getElement().setAttribute('role', 'region');
  list.getElement().setAttribute('aria-label', tr.translate('list-label', 'Settings'));
  const split = addClass(new Panel(1, [tree, list]), 'content', 'settings-split-view');
  const parts: Widget[] = [];
  if (tab === 'keyboard') {
    const resetShortcuts = new Button(tr.translate('reset-shortcuts-button', 'Reset all shortcuts to defaults'));
    resetShortcuts.onClick(() => void confirmResetShortcuts(state, view));
    parts.push(addClass(new Panel(1, [resetShortcuts]), 'no-height', 'padded'));
  }
  parts.push(split);
  const root = addClass(new Panel(2, parts), 'content', 'settings-tab');
  const expanders = new Map<string, Expander>();

  const view: TabView = {
    tab,
    root,
    rows: [],
    rebuild(): void {
      list.clear();
      expanders.clear();
      view.rows = [];
      const groups = listedGroups(state.registry, state.filter(tab), state.service);
      const topLevel = groups.map((g) => g.group.id);
      const entries = (gs: ListedGroup[]): TreeEntry[] =>
        gs.map((g) => ({ id: g.group.id, text: groupLabel(g.group, state.service), entries: g.children.length ? entries(g.children) : undefined }));
      tree.setEntries(entries(groups));
      const build = (g: ListedGroup, depth: number): Expander => {
        const body = addClass(new Panel(2), 'no-height', 'settings-group-body');
        for (const o of g.settings) {
          const row = new SettingRow(new SettingRowState(state.registry, o), state.service, state.shortcutEditor);
          view.rows.push(row);
          body.addElement(row.widget);
        }
        for (const c of g.children) body.addElement(build(c, depth + 1));
        const exp = new Expander(groupLabel(g.group, state.service), body);
        addClass(exp, 'settings-group');
        exp.expanded = depth > 0 || tab === 'keyboard' || state.isOpen(g.group.id);
        if (depth === 0 && tab !== 'keyboard') exp.setToggleHandler((open) => state.setOpen(topLevel, g.group.id, open));
        exp.getElement().id = `settings-group-${g.path}`;
        expanders.set(g.path, exp);
        return exp;
      };
      for (const g of groups) list.addElement(build(g, 0));
      if (groups.length === 0) {
        const none = addClass(new FieldLabel(tr.translate('nothing-found', 'No settings match.')), 'padded');
        list.addElement(none);
      }
      if (tab === 'keyboard') tree.expandToDepth();
      rovingTree(tree);
    },
  };

  tree.onClick((_id, path) => {
    const ids = path.split('/');
    for (let i = 1; i <= ids.length; i++) {
      const e = expanders.get(ids.slice(0, i).join('/'));
      if (e) setExpanded(e, true);
    }
    const target = expanders.get(path)?.getElement();
    const box = list.getElement();
    if (target) {
      const top = box.scrollTop + target.getBoundingClientRect().top - box.getBoundingClientRect().top;
      box.scrollTo({ top, behavior: 'smooth' });
    }
  });
  view.rebuild();
  return view;
}

/** Arrow keys move through the tree's visible rows, one of which is the tab stop. */
function rovingTree(tree: TreeView): void {
  const el = tree.getElement();
  const rows = (): HTMLElement[] => [...el.querySelectorAll<HTMLElement>('.tree-row')].filter((r) => r.offsetParent !== null || r.getClientRects().length > 0);
  const all = [...el.querySelectorAll<HTMLElement>('.tree-row')];
  all.forEach((r, i) => r.setAttribute('tabindex', i === 0 ? '0' : '-1'));
  if (el.dataset.roving) return;
  el.dataset.roving = '1';
  el.addEventListener('keydown', (e) => {
    const row = (e.target as Element).closest<HTMLElement>('.tree-row');
    if (!row) return;
    const visible = rows();
    const i = visible.indexOf(row);
    let next: HTMLElement | undefined;
    if (e.key === 'ArrowDown') next = visible[i + 1];
    else if (e.key === 'ArrowUp') next = visible[i - 1];
    else if (e.key === 'Home') next = visible[0];
    else if (e.key === 'End') next = visible[visible.length - 1];
    else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      row.querySelector<HTMLElement>('.tree-label')?.click();
      return;
    } else if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
      const open = row.getAttribute('aria-expanded');
      if ((e.key === 'ArrowRight' && open === 'false') || (e.key === 'ArrowLeft' && open === 'true')) {
        e.preventDefault();
        row.querySelector<HTMLElement>('.tree-arrow-hitbox')?.click();
      }
      return;
    } else return;
    e.preventDefault();
    if (!next) return;
    row.setAttribute('tabindex', '-1');
    next.setAttribute('tabindex', '0');
    next.focus();
  });
}

async function confirmResetShortcuts(state: SettingsDialogState, view: TabView): Promise<void> {
  const r = await confirmDialog(
    tr.translate('reset-shortcuts-title', 'Reset keyboard shortcuts?'),
    tr.translate('reset-shortcuts-text', 'This will restore all keyboard shortcuts to their default values.'),
    { detail: tr.translate('reset-shortcuts-detail', 'This only affects shortcuts. Other settings remain unchanged.') },
  );
  if (r !== 'OK') return;
  resetAllShortcuts(state.registry);
  showInfoToast(tr.translate('shortcuts-reset-toast', 'Shortcuts reset to defaults.'));
  view.rebuild();
}

async function confirmResetAll(state: SettingsDialogState): Promise<void> {
  const r = await confirmDialog(
    tr.translate('reset-all-title', 'Reset all settings?'),
    tr.translate('reset-all-text', 'This will restore all settings to their default values.'),
    {
      detail: tr.translate('reset-all-detail', "If you'd like to keep your current setup, click Cancel now and save it before resetting."),
      detailIcon: 'warning',
    },
  );
  if (r !== 'OK') return;
  resetAllSettings(state.registry);
  showInfoToast(tr.translate('settings-reset-toast', 'Settings reset to defaults.'));
  state.closedByAction = true;
  state.dialog?.close('OK');
}

async function exportSettings(state: SettingsDialogState): Promise<void> {
  storeRows(state.registry, (state.current?.rows ?? []).map((row) => row.state), state.log);
  state.current?.rebuild();
  try {
    await state.files.save(SETTINGS_EXPORT_NAME, settingsExportText(state.registry));
  } catch (e) {
    state.log.error('Could not export the settings', e);
    showErrorToast(tr.translate('export-failed', 'Could not export settings.'), true);
  }
}

async function importSettings(state: SettingsDialogState): Promise<void> {
  let text: string | null;
  try {
    text = await state.files.open({ name: tr.translate('json-files', 'JSON files'), extensions: ['.json'] });
  } catch (e) {
    state.log.error('Could not read the settings file', e);
    text = '';
  }
  if (text === null) return;
  const outcome = importSettingsText(state.registry, text);
  if (!outcome.ok) {
    state.log.error('Could not import settings:', outcome.reason);
    showErrorToast(`${tr.translate('import-failed', 'Could not import settings.')} (${outcome.reason})`, true);
    return;
  }
  if (outcome.skipped.length > 0) console.warn('Imported settings left out, their values do not fit:', outcome.skipped.join(', '));
  showInfoToast(tr.translate('imported-toast', 'Settings imported.'));
  state.closedByAction = true;
  state.dialog?.close('OK');
}

function topRow(state: SettingsDialogState, rebuild: () => void): Panel {
  const search = new StringInput();
  search.setPlaceholder(tr.translate('search-placeholder', 'Search settings'));
  search.ariaLabel = tr.translate('search-placeholder', 'Search settings');
  search.setClearable(true);
  search.onInput((t) => {
    state.search = t;
    rebuild();
  });
  search.getElement().id = 'settings-search';
  const exportButton = new IconButton(ICON_PATHS.save, tr.translate('export-tooltip', 'Export settings'));
  exportButton.onClick(() => void exportSettings(state));
  const importButton = new IconButton(IMPORT_ICON, tr.translate('import-tooltip', 'Import settings'));
  importButton.onClick(() => void importSettings(state));
  const resetButton = new IconButton(RESET_ALL_ICON, tr.translate('reset-all-tooltip', 'Reset all settings'));
  resetButton.onClick(() => void confirmResetAll(state));
  const advanced = new Checkbox(tr.translate('advanced-view', 'Advanced Settings'));
  advanced.setChecked(state.advanced);
  advanced.onChange((flag) => {
    state.advanced = flag;
    rebuild();
  });
  const changed = new Checkbox(tr.translate('changed-only', 'Show changed only'));
  changed.onChange((flag) => {
    state.changedOnly = flag;
    rebuild();
  });
  const row = new Panel(1, [search, exportButton, importButton, resetButton, advanced, changed]);
  return addClass(row, 'center', 'border-bottom', 'padded', 'no-height', 'gap-8', 'settings-top-row');
}

/** The dialog's content and state, built without opening it (the benchmark builds it so). */
export function buildSettingsDialogContent(options: SettingsDialogOptions = {}): { state: SettingsDialogState; content: Panel } {
  const state = new SettingsDialogState(options);
  const hasShortcuts = [...state.registry.options.values()].some((o) => o.type === 'COMMANDSHORTCUTS');
  const tabs = new TabContainer();
  const spec = (tab: SettingsTab, title: string) => {
    const s = {
      title,
      factory: () => {
        const v = buildTab(state, tab);
        state.current = v;
        return v.root;
      },
    };
    return s;
  };
  addTabs(tabs, spec('general', tr.translate('tab-general', 'General')));
  if (hasShortcuts) addTabs(tabs, spec('keyboard', tr.translate('tab-keyboard', 'Keyboard Shortcuts')));
  addClass(tabs, 'content', 'settings-tabs');
  const content = addClass(new Panel(2, [topRow(state, () => state.current?.rebuild()), tabs]), 'content', 'settings-dialog');
  content.getElement();
  return { state, content };
}

/**
 * Shows the settings dialog for the keyboard manager's commands; answers "OK" once the edits
 * are stored (the caller saves the settings) or "CLOSE" when the user aborted, with nothing stored.
 */
export async function settingsDialog(keyboard?: KeyboardManager, options: SettingsDialogOptions = {}): Promise<'OK' | 'CLOSE'> {
  const { state, content } = buildSettingsDialogContent({ keyboard, ...options });
  const dialog = openDialog(tr.translate('dialog-title', 'Settings'), content, ['CLOSE', 'OK'], {
    titleKey: 'settings-dialog/dialog-title',
    closeText: tr.translate('abort-button', 'Abort'),
    sizePercent: 80,
    headerIcons: [
      {
        icon: ICON_PATHS.help,
        tooltip: tr.translate('help-tooltip', 'Help'),
        action: () => window.dispatchEvent(new CustomEvent('kolmo-help', { detail: 'settings-dialog' })),
      },
    ],
    onOpen: () => (document.getElementById('settings-search')?.querySelector('input') as HTMLInputElement | null)?.focus(),
  });
  state.dialog = dialog;
  const result: DialogResult = await dialog.result;
  if (result !== 'OK') return 'CLOSE';
  // import and reset all stored and notified already, and their rows' edits are void
  if (!state.closedByAction) state.storeAll();
  return 'OK';
}
