import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  SettingGroup,
  SettingOption,
  SettingsRegistry,
  addSubGroup,
  declareBooleanSetting,
  declareFloatSetting,
  declareIntegerSetting,
  declareSelectSetting,
  declareStringListSetting,
  declareStringSetting,
  ensureGroup,
  ensureSubGroup,
  getMultiSelectValue,
  getSelectValue,
  getShortcutsValue,
  getStringListValue,
  loadSettingValues,
  loadStoredSettings,
  notifySettingsChanged,
  registerGroup,
  saveStoredSettings,
  setMultiSelectValue,
  setSelectValue,
  setShortcutsValue,
  setStringListValue,
  storedSettingValues,
  type SettingScope,
  type SettingsStore,
} from './settings';

function makeRegistry(): SettingsRegistry {
  const r = new SettingsRegistry();
  declareBooleanSetting(r, 'devel', 'general', 'Developer mode', '', false);
  declareStringSetting(r, 'language', 'general', 'Language', '', 'en');
  declareStringListSetting(r, 'recent', 'general', 'Recent', '', []);
  declareSelectSetting(
    r,
    'renderer2dKind',
    [
      { id: 'canvas', label: 'Canvas' },
      { id: 'webgl', label: 'WebGL' },
    ],
    'view',
    'Renderer',
    '',
    'canvas',
  );
  declareIntegerSetting(r, 'snapDistance', 'editor', 'Snap distance', '', 100, 0, 5);
  declareFloatSetting(r, 'gridSize', 'editor', 'Grid', '', 10, 0.5, 1000, 'length', 'mm');
  declareBooleanSetting(r, 'siteFlag', 'general', 'Site flag', '', false).withScope('site');
  r.register(
    new SettingOption('MULTISELECT', 'favourite-modules')
      .setOptions([
        { id: 'a', label: 'A' },
        { id: 'b', label: 'B' },
      ])
      .withDefault(['a']),
  );
  r.register(new SettingOption('COMMANDSHORTCUTS', 'plan.save'));
  return r;
}

let log: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  log.mockRestore();
  warn.mockRestore();
});

describe('declarations and typed values', () => {
  it('keeps the first declaration of an id', () => {
    const r = makeRegistry();
    const again = declareStringSetting(r, 'devel', 'general', 'Other', '', 'yes');
    expect(again.type).toBe('BOOLEAN');
    expect(r.getBooleanValue('devel')).toBe(false);
  });

  it('fails on undeclared ids and wrong types', () => {
    const r = makeRegistry();
    expect(() => r.getBooleanValue('nope')).toThrow("Unknown setting 'nope'");
    expect(() => r.setStringValue('devel', 'x')).toThrow("Setting 'devel' is not for type STRING.");
  });

  it.each([
    ['clamped to the maximum, then truncated', 7.9, 5],
    ['truncated toward zero', 3.7, 3],
    ['clamped to the minimum', -2.5, 0],
  ])('INTEGER set: %s', (_label, value, expected) => {
    const r = makeRegistry();
    r.setIntegerValue('snapDistance', value);
    expect(r.values.get('snapDistance')).toBe(expected);
  });

  it('truncates a stored fraction when reading an INTEGER', () => {
    const r = makeRegistry();
    loadSettingValues(r, { snapDistance: 3.7 });
    expect(r.getIntegerValue('snapDistance')).toBe(3);
    loadSettingValues(r, { snapDistance: -3.7 });
    expect(r.getIntegerValue('snapDistance')).toBe(-3);
    loadSettingValues(r, { snapDistance: 1e12 });
    expect(r.getIntegerValue('snapDistance')).toBe(2147483647);
  });

  it('clamps FLOAT values to their limits', () => {
    const r = makeRegistry();
    r.setFloatValue('gridSize', 0.1);
    expect(r.getFloatValue('gridSize')).toBe(0.5);
    r.setFloatValue('gridSize', 2000);
    expect(r.getFloatValue('gridSize')).toBe(1000);
  });

  it('replaces unknown select choices by the default', () => {
    const r = makeRegistry();
    setSelectValue(r, 'renderer2dKind', 'webgl');
    expect(getSelectValue(r, 'renderer2dKind')).toBe('webgl');
    setSelectValue(r, 'renderer2dKind', 'vulkan');
    expect(getSelectValue(r, 'renderer2dKind')).toBe('canvas');
    loadSettingValues(r, { renderer2dKind: 'vulkan' });
    expect(getSelectValue(r, 'renderer2dKind')).toBe('canvas');
  });

  it.each<[string, string[], string[]]>([
    ['keeps known ids in order without duplicates', ['b', 'x', 'a', 'b'], ['b', 'a']],
    ['stores the list default when nothing known is left', ['x', 'y'], ['a']],
  ])('favourite modules: %s', (_label, input, expected) => {
    const r = makeRegistry();
    setMultiSelectValue(r, 'favourite-modules', input);
    expect(getMultiSelectValue(r, 'favourite-modules')).toEqual(expected);
  });

  it('cleans shortcut lists: trimmed, no blanks, no duplicates regardless of case', () => {
    const r = makeRegistry();
    expect(getShortcutsValue(r, 'plan.save')).toEqual([]);
    setShortcutsValue(r, 'plan.save', [' mod+s ', '  ', 'MOD+S', 'ctrl+shift+s']);
    expect(getShortcutsValue(r, 'plan.save')).toEqual(['mod+s', 'ctrl+shift+s']);
  });

  it('hands lists out and takes them in as copies', () => {
    const r = makeRegistry();
    const list = ['a.zvl'];
    setStringListValue(r, 'recent', list);
    list.push('b.zvl');
    const out = getStringListValue(r, 'recent');
    out.push('c.zvl');
    expect(getStringListValue(r, 'recent')).toEqual(['a.zvl']);
  });

  it('reads the default for stored values of the wrong type', () => {
    const r = makeRegistry();
    loadSettingValues(r, {
      devel: 'yes',
      language: 7,
      gridSize: '12',
      recent: [1, 2],
      snapDistance: true,
    });
    expect(r.getBooleanValue('devel')).toBe(false);
    expect(r.getStringValue('language')).toBe('en');
    expect(r.getFloatValue('gridSize')).toBe(10);
    expect(getStringListValue(r, 'recent')).toEqual([]);
    expect(r.getIntegerValue('snapDistance')).toBe(100);
  });
});

describe('modified flag', () => {
  it.each<[string, (r: SettingsRegistry) => void, boolean]>([
    ['setting a value', (r) => r.setBooleanValue('devel', true), true],
    ['setting a value equal to the default', (r) => r.setBooleanValue('devel', false), true],
    ['setting the same value again', (r) => r.setStringValue('language', 'de'), false],
    ['setting an equal list again', (r) => setStringListValue(r, 'recent', ['a', 'b']), false],
    ['setting a different list', (r) => setStringListValue(r, 'recent', ['b', 'a']), true],
    ['removing a stored value', (r) => r.setStringValue('language', undefined), true],
    ['removing a value that is not stored', (r) => r.setBooleanValue('devel', undefined), false],
    ['a reset that drops values', (r) => r.reset(), true],
  ])('%s', (_label, change, modified) => {
    const r = makeRegistry();
    r.setStringValue('language', 'de');
    setStringListValue(r, 'recent', ['a', 'b']);
    r.clearModified();
    change(r);
    expect(r.isModified()).toBe(modified);
  });

  it('does not raise the flag for a reset of an empty registry', () => {
    const r = makeRegistry();
    r.reset();
    expect(r.isModified()).toBe(false);
  });

  it('lets setters store silently and notifies once per listener', () => {
    const r = makeRegistry();
    const calls: string[] = [];
    const listener = () => calls.push('x');
    r.addListener(listener);
    r.addListener(listener);
    r.setBooleanValue('devel', true);
    expect(calls).toEqual([]);
    notifySettingsChanged(r);
    expect(calls).toEqual(['x']);
    r.removeListener(listener);
    notifySettingsChanged(r);
    expect(calls).toEqual(['x']);
  });
});

describe('persistence', () => {
  function memoryStore(files: Partial<Record<SettingScope, string>>) {
    const writes: [SettingScope, string][] = [];
    const store: SettingsStore = {
      read: async (_name, scope) => files[scope],
      write: async (_name, scope, text) => {
        files[scope] = text;
        writes.push([scope, text]);
      },
    };
    return { store, files, writes };
  }

  it('loads the site file, then the application file over it', async () => {
    const r = makeRegistry();
    const { store } = memoryStore({
      site: JSON.stringify({ language: 'fr', siteFlag: true }),
      app: JSON.stringify({ language: 'de' }),
    });
    let notified = 0;
    r.addListener(() => notified++);
    r.setBooleanValue('devel', true);
    await loadStoredSettings(r, store);
    expect(r.getStringValue('language')).toBe('de');
    expect(r.getBooleanValue('siteFlag')).toBe(true);
    expect(r.getBooleanValue('devel')).toBe(false); // forgotten by the reset
    expect(notified).toBe(1);
    expect(r.isModified()).toBe(false);
  });

  it('saves only when modified, each value to the file of its scope', async () => {
    const r = makeRegistry();
    const { store, writes } = memoryStore({});
    expect(await saveStoredSettings(r, store)).toBe(false);
    expect(writes).toEqual([]);
    expect(log).toHaveBeenCalledWith('Settings not modified, not saving.');
    r.setBooleanValue('siteFlag', true);
    r.setStringValue('language', 'it');
    expect(await saveStoredSettings(r, store)).toBe(true);
    expect(log).toHaveBeenCalledWith('Saving settings...');
    expect(writes.map(([scope, text]) => [scope, JSON.parse(text)])).toEqual([
      ['site', { siteFlag: true }],
      ['app', { language: 'it' }],
    ]);
    expect(r.isModified()).toBe(false);
  });

  it('writes undeclared values back to the file they came from', async () => {
    const r = makeRegistry();
    const { store, files } = memoryStore({
      site: JSON.stringify({ lateSiteThing: 3 }),
      app: JSON.stringify({ lateFeature: 'on', language: 'es' }),
    });
    await loadStoredSettings(r, store);
    expect(storedSettingValues(r)).toEqual({ lateSiteThing: 3, lateFeature: 'on', language: 'es' });
    r.setBooleanValue('devel', true);
    await saveStoredSettings(r, store);
    expect(JSON.parse(files.site!)).toEqual({ lateSiteThing: 3 });
    expect(JSON.parse(files.app!)).toEqual({ lateFeature: 'on', language: 'es', devel: true });
    // a later declaration still sees the loaded value
    declareStringSetting(r, 'lateFeature', 'general', 'Late', '', 'off');
    expect(r.getStringValue('lateFeature')).toBe('on');
  });

  it('ignores a settings file that is not a JSON object', async () => {
    const r = makeRegistry();
    const { store } = memoryStore({ site: '{broken', app: '[1,2]' });
    await loadStoredSettings(r, store);
    expect(storedSettingValues(r)).toEqual({});
    expect(warn).toHaveBeenCalled();
  });

  it('keeps a "__proto__" key as plain data', () => {
    const r = makeRegistry();
    loadSettingValues(r, JSON.parse('{"__proto__": {"polluted": true}}'));
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(JSON.parse(JSON.stringify(storedSettingValues(r, 'app')))).toEqual(
      JSON.parse('{"__proto__": {"polluted": true}}'),
    );
  });
});

describe('groups', () => {
  it('refuses sub-groups on a page group and never adds one twice', () => {
    const page = new SettingGroup('keys', 'Keys', '', false, true);
    expect(() => addSubGroup(page, new SettingGroup('x'))).toThrow(
      'page group cannot have sub-groups',
    );
    const g = new SettingGroup('g');
    const sub = new SettingGroup('s');
    addSubGroup(g, sub);
    addSubGroup(g, new SettingGroup('s'));
    expect(g.subGroups).toEqual([sub]);
    expect(sub.parent).toBe(g);
  });

  it('merges only new sub-groups into a registered group', () => {
    const r = new SettingsRegistry();
    const view = new SettingGroup('view');
    addSubGroup(view, new SettingGroup('grid'));
    registerGroup(r, view);
    const again = new SettingGroup('view');
    addSubGroup(again, new SettingGroup('grid'));
    addSubGroup(again, new SettingGroup('light'));
    expect(registerGroup(r, again)).toBe(view);
    expect(view.subGroups.map((g) => g.id)).toEqual(['grid', 'light']);
    expect(r.rootGroups.map((g) => g.id)).toEqual(['view']);
    expect([...r.groups.keys()].sort()).toEqual(['grid', 'light', 'view']);
  });

  it('creates groups on demand and finds them again anywhere', () => {
    const r = new SettingsRegistry();
    const general = ensureGroup(r, 'general', 'General');
    expect(general.translationNamespace).toBe('app');
    const files = ensureSubGroup(r, general, 'files', 'Files');
    expect(ensureSubGroup(r, ensureGroup(r, 'other'), 'files')).toBe(files);
    expect(ensureGroup(r, 'general')).toBe(general);
    expect(r.rootGroups.map((g) => g.id)).toEqual(['general', 'other']);
    expect(general.subGroups).toEqual([files]);
  });
});
