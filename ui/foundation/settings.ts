// The application settings: declarations, their grouping for the settings
// dialog and the values the user has set. Only values that were set are
// stored; everything else reads its declared default. The registry does no
// input or output itself: `loadStoredSettings` and `saveStoredSettings` run
// the load and save order over a JSON store that the platform supplies.

export type SettingType =
  | 'BOOLEAN'
  | 'STRING'
  | 'STRINGLIST'
  | 'SINGLESELECT'
  | 'MULTISELECT'
  | 'INTEGER'
  | 'FLOAT'
  | 'COMMANDSHORTCUTS';

export type SettingScope = 'app' | 'site';

/** Stored setting values are booleans, numbers, texts or lists of texts. */
export type SettingValue = boolean | number | string | string[];

export interface SelectChoice {
  id: string;
  label: string;
}

export class SettingOption {
  scope: SettingScope = 'app';
  translationNamespace?: string;
  develOnly = false;
  hidden = false;
  advanced = false;
  quantityKind?: string;
  displayUnit?: string;
  defaultValue?: SettingValue;
  options?: SelectChoice[];
  min?: number;
  max?: number;
  group?: string;
  description?: string;
  label?: string;

  constructor(
    readonly type: SettingType,
    readonly id: string,
  ) {}

  withScope(scope: SettingScope): this {
    this.scope = scope;
    return this;
  }
  withDevelOnly(develOnly = true): this {
    this.develOnly = develOnly;
    return this;
  }
  withLabel(label: string | undefined): this {
    this.label = label;
    return this;
  }
  withGroup(group: string | undefined): this {
    this.group = group;
    return this;
  }
  withDescription(description: string | undefined): this {
    this.description = description;
    return this;
  }
  withDefault(value: SettingValue | undefined): this {
    this.defaultValue = value;
    return this;
  }
  setTranslationNamespace(namespace: string | undefined): this {
    this.translationNamespace = namespace;
    return this;
  }
  setAdvanced(advanced = true): this {
    this.advanced = advanced;
    return this;
  }
  setHidden(hidden = true): this {
    this.hidden = hidden;
    return this;
  }
  setOptions(options: SelectChoice[] | undefined): this {
    this.options = options;
    return this;
  }
  /** The quantity kind of a FLOAT edited with a unit, and the unit id it is shown in. */
  setQuantityKind(kind: string | undefined, displayUnit?: string): this {
    this.quantityKind = kind;
    if (displayUnit !== undefined) this.displayUnit = displayUnit;
    return this;
  }
}

export class SettingGroup {
  parent?: SettingGroup;
  readonly subGroups: SettingGroup[] = [];

  constructor(
    readonly id: string,
    public label = '',
    public description = '',
    public advanced = false,
    /** A page group takes no sub-groups. */
    public page = false,
    public translationNamespace?: string,
  ) {}
}

export type SettingsListener = () => void;

export class SettingsRegistry {
  readonly options = new Map<string, SettingOption>();
  readonly values = new Map<string, SettingValue>();
  readonly groups = new Map<string, SettingGroup>();
  readonly rootGroups: SettingGroup[] = [];
  private readonly listeners: SettingsListener[] = [];
  /** The scope of the file each undeclared value came from, so saving writes it back there. */
  private readonly loadedScopes = new Map<string, SettingScope>();
  private modified = false;

  /** The first declaration of an id wins; later ones get the existing option back. */
  register<T extends SettingOption>(option: T): SettingOption {
    const existing = this.options.get(option.id);
    if (existing) return existing;
    this.options.set(option.id, option);
    return option;
  }

  addListener(listener: SettingsListener): void {
    if (!this.listeners.includes(listener)) this.listeners.push(listener);
  }

  removeListener(listener: SettingsListener): void {
    const i = this.listeners.indexOf(listener);
    if (i >= 0) this.listeners.splice(i, 1);
  }

  /** @internal */
  listenerList(): readonly SettingsListener[] {
    return this.listeners;
  }

  reset(): void {
    if (this.values.size > 0) this.modified = true;
    this.values.clear();
    this.loadedScopes.clear();
  }

  clearModified(): void {
    this.modified = false;
  }

  isModified(): boolean {
    return this.modified;
  }

  /** @internal */
  markModified(): void {
    this.modified = true;
  }

  /** @internal */
  loadedScopeOf(id: string): SettingScope | undefined {
    return this.loadedScopes.get(id);
  }

  /** @internal */
  recordLoadedScope(id: string, scope: SettingScope | undefined): void {
    if (scope) this.loadedScopes.set(id, scope);
    else this.loadedScopes.delete(id);
  }

  hasSettingOfType(id: string, type: SettingType): boolean {
    return this.options.get(id)?.type === type;
  }

  isBooleanSetting(id: string): boolean {
    return this.hasSettingOfType(id, 'BOOLEAN');
  }

  getBooleanValue(id: string): boolean {
    return getSettingValue(this, id, 'BOOLEAN') as boolean;
  }
  setBooleanValue(id: string, value: boolean | undefined): void {
    checkSettingType(this, id, 'BOOLEAN');
    storeSettingValue(this, id, value);
  }

  getStringValue(id: string): string {
    return getSettingValue(this, id, 'STRING') as string;
  }
  setStringValue(id: string, value: string | undefined): void {
    checkSettingType(this, id, 'STRING');
    storeSettingValue(this, id, value);
  }

  /** Truncated toward zero to a 32-bit integer. */
  getIntegerValue(id: string): number {
    return toInt32(getSettingValue(this, id, 'INTEGER') as number);
  }
  /** Clamped to the declared limits, then truncated. */
  setIntegerValue(id: string, value: number | undefined): void {
    const option = checkSettingType(this, id, 'INTEGER');
    storeSettingValue(
      this,
      id,
      value === undefined ? undefined : toInt32(clampToOption(option, value)),
    );
  }

  getFloatValue(id: string): number {
    return getSettingValue(this, id, 'FLOAT') as number;
  }
  setFloatValue(id: string, value: number | undefined): void {
    const option = checkSettingType(this, id, 'FLOAT');
    storeSettingValue(this, id, value === undefined ? undefined : clampToOption(option, value));
  }
}

/** The registry of this window, filled by the declarations of every subsystem. */
export const appSettings = new SettingsRegistry();

/**
 * Mirrors the "devel" setting: developer-only options and experimental
 * features. A live binding: importers always see the current value.
 */
export let develMode = false;

export function setDevelMode(on: boolean): void {
  develMode = on;
}

function toInt32(value: number): number {
  if (!Number.isFinite(value))
    return Number.isNaN(value) ? 0 : value > 0 ? 2147483647 : -2147483648;
  return Math.trunc(Math.min(2147483647, Math.max(-2147483648, value)));
}

function clampToOption(option: SettingOption, value: number): number {
  let v = value;
  if (option.min !== undefined && v < option.min) v = option.min;
  if (option.max !== undefined && v > option.max) v = option.max;
  return v;
}

function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((v) => typeof v === 'string');
}

/** Whether a value read from a file has the shape the declared type needs. */
function fitsType(type: SettingType, value: unknown): boolean {
  switch (type) {
    case 'BOOLEAN':
      return typeof value === 'boolean';
    case 'STRING':
    case 'SINGLESELECT':
      return typeof value === 'string';
    case 'INTEGER':
    case 'FLOAT':
      return typeof value === 'number' && !Number.isNaN(value);
    case 'STRINGLIST':
    case 'MULTISELECT':
    case 'COMMANDSHORTCUTS':
      return isStringList(value);
  }
}

/** The declared option; unknown ids and wrong types are programming errors. */
export function checkSettingType(
  registry: SettingsRegistry,
  id: string,
  type: SettingType,
): SettingOption {
  const option = registry.options.get(id);
  if (!option) throw new Error(`Unknown setting '${id}'`);
  if (option.type !== type) throw new Error(`Setting '${id}' is not for type ${type}.`);
  return option;
}

/**
 * The stored value, else the declared default. A stored value of the wrong
 * shape (a hand-edited file, an older program) reads as the default.
 */
export function getSettingValue(
  registry: SettingsRegistry,
  id: string,
  type: SettingType,
): SettingValue | undefined {
  const option = checkSettingType(registry, id, type);
  const stored = registry.values.get(id);
  if (stored !== undefined && fitsType(type, stored)) return stored;
  return option.defaultValue;
}

function sameValue(a: SettingValue | undefined, b: SettingValue | undefined): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((v, i) => v === b[i]);
  }
  return false;
}

/** Stores without any check; absence removes the stored value. Listeners are not called. */
function storeSettingValue(
  registry: SettingsRegistry,
  id: string,
  value: SettingValue | undefined,
): void {
  const current = registry.values.get(id);
  if (value === undefined || value === null) {
    if (registry.values.delete(id)) registry.markModified();
    registry.recordLoadedScope(id, undefined);
    return;
  }
  if (sameValue(current, value)) return;
  registry.values.set(id, Array.isArray(value) ? [...value] : value);
  registry.recordLoadedScope(id, undefined);
  registry.markModified();
}

export function getSelectValue(registry: SettingsRegistry, id: string): string {
  const option = checkSettingType(registry, id, 'SINGLESELECT');
  const value = getSettingValue(registry, id, 'SINGLESELECT') as string;
  if (option.options && !option.options.some((c) => c.id === value))
    return option.defaultValue as string;
  return value;
}

export function setSelectValue(
  registry: SettingsRegistry,
  id: string,
  value: string | undefined,
): void {
  const option = checkSettingType(registry, id, 'SINGLESELECT');
  let v = value;
  if (v !== undefined && option.options && !option.options.some((c) => c.id === v)) {
    v = option.defaultValue as string | undefined;
  }
  storeSettingValue(registry, id, v);
}

/** A copy of the chosen ids of a MULTISELECT setting such as "favourite-modules". */
export function getMultiSelectValue(registry: SettingsRegistry, id: string): string[] {
  const value = getSettingValue(registry, id, 'MULTISELECT');
  return isStringList(value) ? [...value] : [];
}

/**
 * Keeps only known ids (when choices are declared), in the given order and
 * without duplicates; an empty result is replaced by a list default.
 */
export function setMultiSelectValue(
  registry: SettingsRegistry,
  id: string,
  ids: readonly string[] | undefined,
): void {
  const option = checkSettingType(registry, id, 'MULTISELECT');
  if (ids === undefined) {
    storeSettingValue(registry, id, undefined);
    return;
  }
  const known = option.options ? new Set(option.options.map((c) => c.id)) : undefined;
  const result: string[] = [];
  for (const v of ids) {
    if (known && !known.has(v)) continue;
    if (!result.includes(v)) result.push(v);
  }
  const fallback = option.defaultValue;
  storeSettingValue(
    registry,
    id,
    result.length === 0 && Array.isArray(fallback) ? [...fallback] : result,
  );
}

export function getStringListValue(registry: SettingsRegistry, id: string): string[] {
  const value = getSettingValue(registry, id, 'STRINGLIST');
  return isStringList(value) ? [...value] : [];
}

export function setStringListValue(
  registry: SettingsRegistry,
  id: string,
  value: readonly string[] | undefined,
): void {
  checkSettingType(registry, id, 'STRINGLIST');
  storeSettingValue(registry, id, value === undefined ? undefined : [...value]);
}

/** A copy of the shortcut list; empty when nothing is stored or declared. */
export function getShortcutsValue(registry: SettingsRegistry, id: string): string[] {
  const value = getSettingValue(registry, id, 'COMMANDSHORTCUTS');
  return isStringList(value) ? [...value] : [];
}

/** Entries are trimmed, empty ones dropped, and later duplicates dropped regardless of case. */
export function setShortcutsValue(
  registry: SettingsRegistry,
  id: string,
  value: readonly string[] | undefined,
): void {
  checkSettingType(registry, id, 'COMMANDSHORTCUTS');
  if (value === undefined) {
    storeSettingValue(registry, id, undefined);
    return;
  }
  const seen = new Set<string>();
  const result: string[] = [];
  for (const raw of value) {
    const entry = raw.trim();
    if (!entry) continue;
    const folded = entry.toLowerCase();
    if (seen.has(folded)) continue;
    seen.add(folded);
    result.push(entry);
  }
  storeSettingValue(registry, id, result);
}

function declare(
  registry: SettingsRegistry,
  type: SettingType,
  id: string,
  group: string | undefined,
  label: string | undefined,
  description: string | undefined,
  defaultValue: SettingValue | undefined,
): SettingOption {
  return registry.register(
    new SettingOption(type, id)
      .withGroup(group)
      .withLabel(label)
      .withDescription(description)
      .withDefault(defaultValue),
  );
}

export function declareBooleanSetting(
  registry: SettingsRegistry,
  id: string,
  group: string | undefined,
  label: string | undefined,
  description: string | undefined,
  defaultValue: boolean,
): SettingOption {
  return declare(registry, 'BOOLEAN', id, group, label, description, defaultValue);
}

export function declareStringSetting(
  registry: SettingsRegistry,
  id: string,
  group: string | undefined,
  label: string | undefined,
  description: string | undefined,
  defaultValue: string,
): SettingOption {
  return declare(registry, 'STRING', id, group, label, description, defaultValue);
}

export function declareStringListSetting(
  registry: SettingsRegistry,
  id: string,
  group: string | undefined,
  label: string | undefined,
  description: string | undefined,
  defaultValue: string[],
): SettingOption {
  return declare(registry, 'STRINGLIST', id, group, label, description, defaultValue);
}

export function declareSelectSetting(
  registry: SettingsRegistry,
  id: string,
  options: SelectChoice[],
  group: string | undefined,
  label: string | undefined,
  description: string | undefined,
  defaultValue: string,
): SettingOption {
  const option = new SettingOption('SINGLESELECT', id)
    .setOptions(options)
    .withGroup(group)
    .withLabel(label)
    .withDescription(description)
    .withDefault(defaultValue);
  return registry.register(option);
}

export function declareIntegerSetting(
  registry: SettingsRegistry,
  id: string,
  group: string | undefined,
  label: string | undefined,
  description: string | undefined,
  defaultValue: number,
  min?: number,
  max?: number,
): SettingOption {
  const option = new SettingOption('INTEGER', id)
    .withGroup(group)
    .withLabel(label)
    .withDescription(description)
    .withDefault(defaultValue);
  option.min = min;
  option.max = max;
  return registry.register(option);
}

export function declareFloatSetting(
  registry: SettingsRegistry,
  id: string,
  group: string | undefined,
  label: string | undefined,
  description: string | undefined,
  defaultValue: number,
  min?: number,
  max?: number,
  quantityKind?: string,
  displayUnit?: string,
): SettingOption {
  const option = new SettingOption('FLOAT', id)
    .withGroup(group)
    .withLabel(label)
    .withDescription(description)
    .withDefault(defaultValue)
    .setQuantityKind(quantityKind, displayUnit);
  option.min = min;
  option.max = max;
  return registry.register(option);
}

export function addSubGroup(group: SettingGroup, sub: SettingGroup): void {
  if (group.page) throw new Error('page group cannot have sub-groups');
  if (group.subGroups.some((g) => g.id === sub.id)) return;
  sub.parent = group;
  group.subGroups.push(sub);
}

/**
 * Stores a group with its sub-groups; for an id already registered, only the
 * new group's sub-groups that are not registered yet are attached to it.
 */
export function registerGroup(registry: SettingsRegistry, group: SettingGroup): SettingGroup {
  const existing = registry.groups.get(group.id);
  if (existing) {
    if (existing !== group) {
      for (const sub of group.subGroups) {
        if (registry.groups.has(sub.id)) continue;
        addSubGroup(existing, sub);
        registerGroup(registry, sub);
      }
    }
    return existing;
  }
  registry.groups.set(group.id, group);
  if (!group.parent) registry.rootGroups.push(group);
  for (const sub of [...group.subGroups]) registerGroup(registry, sub);
  return group;
}

export function ensureGroup(
  registry: SettingsRegistry,
  id: string,
  label = '',
  description = '',
): SettingGroup {
  const existing = registry.groups.get(id);
  if (existing) return existing;
  return registerGroup(registry, new SettingGroup(id, label, description, false, false, 'app'));
}

export function ensureSubGroup(
  registry: SettingsRegistry,
  parent: SettingGroup,
  id: string,
  label = '',
  description = '',
): SettingGroup {
  const existing = registry.groups.get(id);
  if (existing) return existing;
  const sub = new SettingGroup(id, label, description, false, false, 'app');
  addSubGroup(parent, sub);
  return registerGroup(registry, sub);
}

function copyOut(value: SettingValue): SettingValue {
  return Array.isArray(value) ? [...value] : value;
}

/**
 * All stored values, or those of one scope. Values of ids that have no
 * declaration go back to the scope of the file they were read from (the
 * application file when unknown), so nothing read is dropped on save.
 */
export function storedSettingValues(
  registry: SettingsRegistry,
  scope?: SettingScope,
): Record<string, SettingValue> {
  const out: Record<string, SettingValue> = Object.create(null) as Record<string, SettingValue>;
  for (const [id, value] of registry.values) {
    if (scope) {
      const option = registry.options.get(id);
      const valueScope = option ? option.scope : (registry.loadedScopeOf(id) ?? 'app');
      if (valueScope !== scope) continue;
    }
    out[id] = copyOut(value);
  }
  return out;
}

/** Copies every key of the object into the stored values, untyped; `scope` names the file it came from. */
export function loadSettingValues(
  registry: SettingsRegistry,
  object: unknown,
  scope?: SettingScope,
): void {
  if (typeof object !== 'object' || object === null || Array.isArray(object)) return;
  for (const [id, value] of Object.entries(object as Record<string, unknown>)) {
    if (value === undefined || value === null) continue;
    registry.values.set(id, copyOut(value as SettingValue));
    registry.recordLoadedScope(id, scope);
  }
}

export function notifySettingsChanged(registry: SettingsRegistry): void {
  for (const listener of [...registry.listenerList()]) listener();
}

/** The platform's JSON store, one text per name and scope. */
export interface SettingsStore {
  read(name: string, scope: SettingScope): Promise<string | null | undefined>;
  write(name: string, scope: SettingScope, text: string): Promise<void>;
}

export const settingsFileName = 'settings';

async function readSettingsObject(store: SettingsStore, scope: SettingScope): Promise<unknown> {
  const text = await store.read(settingsFileName, scope);
  if (text === null || text === undefined || text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch (error) {
    console.warn(`Ignoring unreadable ${scope} settings`, error);
    return undefined;
  }
}

/** Site values first, then the application values over them. */
export async function loadStoredSettings(
  registry: SettingsRegistry,
  store: SettingsStore,
): Promise<void> {
  const site = await readSettingsObject(store, 'site');
  const app = await readSettingsObject(store, 'app');
  registry.reset();
  loadSettingValues(registry, site, 'site');
  loadSettingValues(registry, app, 'app');
  notifySettingsChanged(registry);
  registry.clearModified();
}

/** Writes both scopes when anything changed; returns whether it wrote. */
export async function saveStoredSettings(
  registry: SettingsRegistry,
  store: SettingsStore,
): Promise<boolean> {
  if (!registry.isModified()) {
    console.log('Settings not modified, not saving.');
    return false;
  }
  console.log('Saving settings...');
  await store.write(
    settingsFileName,
    'site',
    JSON.stringify(storedSettingValues(registry, 'site')),
  );
  await store.write(settingsFileName, 'app', JSON.stringify(storedSettingValues(registry, 'app')));
  registry.clearModified();
  return true;
}
