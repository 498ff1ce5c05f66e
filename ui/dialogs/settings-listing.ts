// What the settings dialog lists and how its rows store: the translated texts
// of settings and groups, the listing filter (tab, advanced view, development
// mode, changed only, search), the visible group tree, the pending edit of one
// row, the expanded groups, and the export and import of stored values.
// Pure logic over the registry and a translation service.

import { type TranslationService } from '../foundation/i18n';
import {
  getSettingValue,
  loadSettingValues,
  notifySettingsChanged,
  setMultiSelectValue,
  setSelectValue,
  setShortcutsValue,
  setStringListValue,
  storedSettingValues,
  type SettingGroup,
  type SettingOption,
  type SettingsRegistry,
  type SettingValue,
} from '../foundation/settings';
import { groupOrder, KEYBOARD_GROUP, OTHER_GROUP, type SettingChoice } from './settings-tree';

// Texts ---------------------------------------------------------------------------

const PREFIX = 'settings-dialog/';

/** The keys a setting's texts are looked up under, most specific first. */
export function settingTextKeys(id: string): string[] {
  const keys = [PREFIX + id];
  if (id.startsWith('*.')) keys.push(PREFIX + id.slice(2));
  const dot = id.lastIndexOf('.');
  if (dot >= 0) keys.push(PREFIX + id.slice(dot + 1));
  const slash = id.lastIndexOf('/');
  if (slash >= 0) keys.push(PREFIX + id.slice(slash + 1));
  return [...new Set(keys)];
}

function firstEntry(service: TranslationService, namespace: string, keys: readonly string[]) {
  for (const k of keys) {
    const e = service.entry(namespace, k);
    if (e && e.text !== undefined) return e;
  }
  return undefined;
}

export interface ChoiceTexts {
  id: string;
  label: string;
  description: string;
}

export interface SettingTexts {
  label: string;
  hint: string;
  options: ChoiceTexts[];
}

/** The translated label, hint and option texts; the English declaration where the table has none. */
export function settingTexts(option: SettingOption, service: TranslationService): SettingTexts {
  const ns = option.translationNamespace ?? 'app';
  const keys = settingTextKeys(option.id);
  const entry = firstEntry(service, ns, keys);
  const options = ((option.options ?? []) as SettingChoice[]).map((c) => {
    const e = firstEntry(
      service,
      ns,
      keys.map((k) => `${k}:${c.id}`),
    );
    return {
      id: c.id,
      label: e?.text ?? c.label ?? c.id,
      description: e?.hint ?? c.description ?? '',
    };
  });
  return {
    label: entry?.text ?? option.label ?? option.id,
    hint: entry?.hint ?? option.description ?? '',
    options,
  };
}

/** The translated label of a group: its own key, then the part after the last point. */
export function groupLabel(group: SettingGroup, service: TranslationService): string {
  const ns = group.translationNamespace ?? 'app';
  const keys = [`${PREFIX}group:${group.id}`];
  const dot = group.id.lastIndexOf('.');
  if (dot >= 0) keys.push(`${PREFIX}group:${group.id.slice(dot + 1)}`);
  return firstEntry(service, ns, keys)?.text ?? (group.label || group.id);
}

// Filter --------------------------------------------------------------------------

export type SettingsTab = 'general' | 'keyboard';

export interface SettingsFilter {
  tab: SettingsTab;
  /** The advanced view (the keyboard tab always has it). */
  advanced: boolean;
  devel: boolean;
  changedOnly: boolean;
  search: string;
}

function sameValue(a: SettingValue | undefined, b: SettingValue | undefined): boolean {
  if (Array.isArray(a) && Array.isArray(b))
    return a.length === b.length && a.every((v, i) => v === b[i]);
  return a === b;
}

/** A value is stored and differs from the default (lists element by element). */
export function isStoredChanged(registry: SettingsRegistry, option: SettingOption): boolean {
  const stored = registry.values.get(option.id);
  return stored !== undefined && !sameValue(stored, option.defaultValue);
}

/** Whether the group is "keyboard" or one of its children. */
export function isKeyboardGroup(id: string | undefined): boolean {
  return id === KEYBOARD_GROUP || (id !== undefined && id.startsWith(KEYBOARD_GROUP + '.'));
}

function belongsToTab(option: SettingOption, tab: SettingsTab): boolean {
  const shortcut = option.type === 'COMMANDSHORTCUTS';
  if (tab === 'keyboard') return shortcut;
  return !shortcut && !isKeyboardGroup(option.group);
}

/** Lists and maps have no editor in the dialog. */
function hasEditor(option: SettingOption): boolean {
  return option.type !== 'STRINGLIST' && option.type !== 'MULTISELECT';
}

export function matchesSettingSearch(
  option: SettingOption,
  texts: SettingTexts,
  search: string,
): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  const hay = [texts.label, texts.hint, option.id];
  for (const c of texts.options) hay.push(c.label, c.description);
  return hay.some((t) => t.toLowerCase().includes(q));
}

export function isSettingListed(
  registry: SettingsRegistry,
  option: SettingOption,
  filter: SettingsFilter,
  service: TranslationService,
): boolean {
  if (option.hidden || !hasEditor(option)) return false;
  const advanced = filter.advanced || filter.tab === 'keyboard';
  if (option.advanced && !advanced) return false;
  if (option.develOnly && !filter.devel) return false;
  if (!belongsToTab(option, filter.tab)) return false;
  if (filter.changedOnly && !isStoredChanged(registry, option)) return false;
  return matchesSettingSearch(option, settingTexts(option, service), filter.search);
}

// The visible tree ----------------------------------------------------------------

export interface ListedGroup {
  group: SettingGroup;
  /** Group ids from the top joined by "/". */
  path: string;
  settings: SettingOption[];
  children: ListedGroup[];
}

/** The group a setting is listed under: its own when declared, else "Other". */
function listedGroupOf(registry: SettingsRegistry, option: SettingOption): string | undefined {
  if (option.group && registry.groups.has(option.group)) return option.group;
  return registry.groups.has(OTHER_GROUP) ? OTHER_GROUP : undefined;
}

/**
 * The groups the dialog shows, in order, each with its listed settings (declaration order)
 * and its visible children. A group shows when it is not advanced (or the advanced view is on)
 * and it or a descendant lists a setting.
 */
export function listedGroups(
  registry: SettingsRegistry,
  filter: SettingsFilter,
  service: TranslationService,
): ListedGroup[] {
  const byGroup = new Map<string, SettingOption[]>();
  for (const option of registry.options.values()) {
    if (!isSettingListed(registry, option, filter, service)) continue;
    const g = listedGroupOf(registry, option);
    if (!g) continue;
    const list = byGroup.get(g);
    if (list) list.push(option);
    else byGroup.set(g, [option]);
  }
  const advanced = filter.advanced || filter.tab === 'keyboard';
  const build = (group: SettingGroup, parentPath: string): ListedGroup | undefined => {
    if (group.advanced && !advanced) return undefined;
    const path = parentPath ? `${parentPath}/${group.id}` : group.id;
    const children = group.subGroups
      .map((g) => build(g, path))
      .filter((g): g is ListedGroup => g !== undefined);
    const settings = byGroup.get(group.id) ?? [];
    if (settings.length === 0 && children.length === 0) return undefined;
    return { group, path, settings, children };
  };
  const roots = [...registry.rootGroups].sort((a, b) => groupOrder(a.id) - groupOrder(b.id));
  return roots.map((g) => build(g, '')).filter((g): g is ListedGroup => g !== undefined);
}

// Rows ----------------------------------------------------------------------------

/** The boolean control's entry that stands for "no stored value". */
export const BOOLEAN_DEFAULT_ENTRY = 'undefined';

/** The value a row's control shows: booleans as "undefined", "true" or "false". */
export type ControlValue = string | number | string[] | undefined;

/**
 * One listed setting while the dialog is open: what the control shows, whether the user
 * edited or reset it. Nothing reaches the registry before `store`.
 */
export class SettingRowState {
  value: ControlValue;
  edited = false;
  reset = false;

  constructor(
    readonly registry: SettingsRegistry,
    readonly option: SettingOption,
  ) {
    this.value = this.controlValueOfStored();
  }

  private controlValueOfStored(): ControlValue {
    const o = this.option;
    if (o.type === 'BOOLEAN') {
      const v = this.registry.values.get(o.id);
      return typeof v === 'boolean' ? String(v) : BOOLEAN_DEFAULT_ENTRY;
    }
    const v = getSettingValue(this.registry, o.id, o.type);
    return Array.isArray(v) ? [...v] : (v as ControlValue);
  }

  /** What the control shows for the default. */
  defaultControlValue(): ControlValue {
    const o = this.option;
    if (o.type === 'BOOLEAN') return BOOLEAN_DEFAULT_ENTRY;
    const d = o.defaultValue;
    return Array.isArray(d) ? [...d] : (d as ControlValue);
  }

  /** The row shows something else than the default (its reset button is offered). */
  isModified(): boolean {
    return !sameValue(
      this.value as SettingValue | undefined,
      this.defaultControlValue() as SettingValue | undefined,
    );
  }

  edit(value: ControlValue): void {
    this.value = Array.isArray(value) ? [...value] : value;
    this.edited = true;
    this.reset = false;
  }

  resetToDefault(): void {
    this.value = this.defaultControlValue();
    this.reset = true;
    this.edited = false;
  }

  /** Writes the edit (or removes the stored value after a reset); nothing when untouched. */
  store(): void {
    const { registry, option } = this;
    const id = option.id;
    if (this.reset) {
      if (registry.values.delete(id)) registry.markModified();
      return;
    }
    if (!this.edited) return;
    const v = this.value;
    switch (option.type) {
      case 'BOOLEAN':
        registry.setBooleanValue(id, v === 'true' ? true : v === 'false' ? false : undefined);
        break;
      case 'INTEGER':
        registry.setIntegerValue(id, typeof v === 'number' ? v : undefined);
        break;
      case 'FLOAT':
        registry.setFloatValue(id, typeof v === 'number' ? v : undefined);
        break;
      case 'STRING':
        registry.setStringValue(id, typeof v === 'string' ? v : undefined);
        break;
      case 'SINGLESELECT':
        setSelectValue(registry, id, typeof v === 'string' ? v : undefined);
        break;
      case 'COMMANDSHORTCUTS':
        setShortcutsValue(registry, id, Array.isArray(v) ? v : undefined);
        break;
      case 'STRINGLIST':
        setStringListValue(registry, id, Array.isArray(v) ? v : undefined);
        break;
      case 'MULTISELECT':
        break;
    }
  }
}

export interface ApplyLog {
  error(message: string, ...rest: unknown[]): void;
}

/** Stores every row; a row that fails is logged and the others still store. Then notifies. */
export function storeRows(
  registry: SettingsRegistry,
  rows: Iterable<SettingRowState>,
  log: ApplyLog = console,
): void {
  for (const row of rows) {
    try {
      row.store();
    } catch (e) {
      log.error('Setter failed during apply', row.option.id, e);
    }
  }
  notifySettingsChanged(registry);
}

// Expanded groups -----------------------------------------------------------------

export const ALL_GROUPS_OPEN = '__all__';

/** The stored list of expanded top-level groups ("settingsOpenGroups"); ["__all__"] means all. */
export function storedOpenGroups(registry: SettingsRegistry): string[] {
  const v = registry.values.get('settingsOpenGroups') ?? registry.options.get('settingsOpenGroups')?.defaultValue;
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [ALL_GROUPS_OPEN];
}

export function isGroupOpen(openGroups: readonly string[], id: string): boolean {
  return openGroups.includes(ALL_GROUPS_OPEN) || openGroups.includes(id);
}

/**
 * The open list after a top-level group was opened or closed: explicit ids, starting from
 * all visible top-level groups while the list still says all are open.
 */
export function toggledOpenGroups(openGroups: readonly string[], visibleTopLevel: readonly string[], id: string, open: boolean): string[] {
  const list = (openGroups.includes(ALL_GROUPS_OPEN) ? [...visibleTopLevel] : [...openGroups]).filter((x) => x !== id);
  if (open) list.push(id);
  return list;
}

// Export and import ---------------------------------------------------------------

export const SETTINGS_EXPORT_NAME = 'settings.json';

/** All stored values of both scopes as one JSON object, indented by two spaces. */
export function settingsExportText(registry: SettingsRegistry): string {
  return JSON.stringify(storedSettingValues(registry), null, 2);
}

export type ImportOutcome =
  | { ok: true; keys: number; skipped: string[] }
  | { ok: false; reason: string };

const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string');

/**
 * Stores one imported value of a declared setting as its type allows: numbers within the
 * declared range (integers truncated), choices among the options, lists of texts; answers
 * false for a value of another shape, which is left out.
 */
function importDeclared(registry: SettingsRegistry, option: SettingOption, value: unknown): boolean {
  const id = option.id;
  switch (option.type) {
    case 'BOOLEAN':
      if (typeof value !== 'boolean') return false;
      registry.setBooleanValue(id, value);
      return true;
    case 'INTEGER':
    case 'FLOAT':
      if (typeof value !== 'number' || !Number.isFinite(value)) return false;
      if (option.type === 'INTEGER') registry.setIntegerValue(id, value);
      else registry.setFloatValue(id, value);
      return true;
    case 'STRING':
      if (typeof value !== 'string') return false;
      registry.setStringValue(id, value);
      return true;
    case 'SINGLESELECT':
      if (typeof value !== 'string' || (option.options && !option.options.some((c) => c.id === value))) return false;
      setSelectValue(registry, id, value);
      return true;
    case 'STRINGLIST':
      if (!isTextList(value)) return false;
      setStringListValue(registry, id, value);
      return true;
    case 'MULTISELECT':
      if (!isTextList(value)) return false;
      setMultiSelectValue(registry, id, value);
      return true;
    case 'COMMANDSHORTCUTS':
      if (!isTextList(value)) return false;
      setShortcutsValue(registry, id, value);
      return true;
  }
}

/**
 * Writes the keys of a settings file into the stored values and notifies. Values of declared
 * settings are stored as their type allows (see `importDeclared`; others are skipped and
 * named); keys that name no setting are stored as they are. A text that is not JSON, or JSON
 * that is not an object, changes nothing and says why.
 */
export function importSettingsText(registry: SettingsRegistry, text: string): ImportOutcome {
  let data: unknown;
  try {
    data = JSON.parse(text) as unknown;
  } catch (e) {
    return { ok: false, reason: e instanceof Error ? e.message : String(e) };
  }
  if (typeof data !== 'object' || data === null || Array.isArray(data))
    return { ok: false, reason: 'the file does not hold a JSON object' };
  let keys = 0;
  const skipped: string[] = [];
  const unknown: Record<string, unknown> = {};
  for (const [id, value] of Object.entries(data as Record<string, unknown>)) {
    if (value === null || value === undefined) continue;
    const option = registry.options.get(id);
    if (!option) unknown[id] = value;
    else if (!importDeclared(registry, option, value)) {
      skipped.push(id);
      continue;
    }
    keys++;
  }
  loadSettingValues(registry, unknown);
  if (Object.keys(unknown).length > 0) registry.markModified();
  notifySettingsChanged(registry);
  return { ok: true, keys, skipped };
}

/** Forgets every stored value and notifies. */
export function resetAllSettings(registry: SettingsRegistry): void {
  registry.reset();
  notifySettingsChanged(registry);
}

/** Removes the stored value of every shortcut setting and notifies. */
export function resetAllShortcuts(registry: SettingsRegistry): void {
  for (const o of registry.options.values()) {
    if (o.type === 'COMMANDSHORTCUTS' && registry.values.delete(o.id)) registry.markModified();
  }
  notifySettingsChanged(registry);
}
