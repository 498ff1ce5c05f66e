import { describe, expect, it, vi } from 'vitest';
import { TranslationService, type TranslationEntry } from '../foundation/i18n';
import {
  SettingOption,
  SettingsRegistry,
  storedSettingValues,
  type SettingValue,
} from '../foundation/settings';
import {
  importSettingsText,
  isStoredChanged,
  listedGroups,
  resetAllShortcuts,
  settingsExportText,
  settingTextKeys,
  settingTexts,
  SettingRowState,
  storeRows,
  toggledOpenGroups,
  type ListedGroup,
  type SettingsFilter,
} from './settings-listing';
import { declareAllSettings } from './settings-tree';

/** A translation table of one namespace ("app"). */
class TableService extends TranslationService {
  constructor(app: Record<string, TranslationEntry>) {
    super();
    this.table = { app };
  }
}

const english = new TranslationService();

function registry(values: Record<string, SettingValue> = {}): SettingsRegistry {
  const r = new SettingsRegistry();
  declareAllSettings(r);
  for (const [k, v] of Object.entries(values)) r.values.set(k, v);
  return r;
}

/** Two shortcut settings as the keyboard manager declares them. */
function withShortcuts(r: SettingsRegistry): SettingsRegistry {
  const undo = new SettingOption('COMMANDSHORTCUTS', '*.undo').withGroup('keyboard').withLabel('Undo').withDefault(['mod+z']);
  const selectAll = new SettingOption('COMMANDSHORTCUTS', 'navigation.selectAll').withGroup('keyboard.navigation').withLabel('Select all').withDefault(['mod+a']);
  r.register(undo);
  r.register(selectAll);
  const keyboard = r.groups.get('keyboard')!;
  const nav = { id: 'keyboard.navigation', label: 'Navigation', description: '', advanced: false, page: false, subGroups: [], parent: keyboard } as never;
  keyboard.subGroups.push(nav);
  r.groups.set('keyboard.navigation', nav);
  return r;
}

const filter = (over: Partial<SettingsFilter> = {}): SettingsFilter => ({
  tab: 'general',
  advanced: false,
  devel: false,
  changedOnly: false,
  search: '',
  ...over,
});

const settingIds = (groups: ListedGroup[]): string[] => groups.flatMap((g) => [...g.settings.map((s) => s.id), ...settingIds(g.children)]);
const paths = (groups: ListedGroup[]): string[] => groups.flatMap((g) => [g.path, ...paths(g.children)]);

describe('texts of settings', () => {
  it.each([
    ['snapGrid', ['settings-dialog/snapGrid']],
    ['*.undo', ['settings-dialog/*.undo', 'settings-dialog/undo']],
    ['externalLinks.confirmExternal', ['settings-dialog/externalLinks.confirmExternal', 'settings-dialog/confirmExternal']],
    ['a.b/c', ['settings-dialog/a.b/c', 'settings-dialog/b/c', 'settings-dialog/c']],
  ])('are looked up for %s under %j', (id, keys) => {
    expect(settingTextKeys(id)).toEqual(keys);
  });

  it('come from the first key the table has, options from the same key and their id, else English', () => {
    const service = new TableService({
      'settings-dialog/releaseChannel': { text: 'Kanal', hint: 'Welche Ausgaben' },
      'settings-dialog/releaseChannel:beta': { text: 'Vorschau' },
    });
    const r = registry();
    const texts = settingTexts(r.options.get('updates.releaseChannel')!, service);
    expect(texts.label).toBe('Kanal');
    expect(texts.hint).toBe('Welche Ausgaben');
    expect(texts.options.map((o) => o.label)).toEqual(['Stable', 'Vorschau', 'Alpha']);
    expect(settingTexts(r.options.get('showInputOverlay')!, service)).toMatchObject({
      label: 'Show Input Overlay',
      hint: 'Shows keyboard, mouse, and touch input on screen. Useful for recording tutorials.',
    });
  });
});

describe('the listed settings', () => {
  it('found by "snap" are the snapping settings, the development-only ones in development mode', () => {
    const r = registry();
    const plain = settingIds(listedGroups(r, filter({ search: 'snap' }), english));
    expect(plain).toEqual(['snapDistance', 'snapGrid', 'snapGuideline', 'snapPoi', 'snapGround', 'snapDirection', 'highlightSnapPoints']);
    const devel = settingIds(listedGroups(r, filter({ search: 'SNAP', devel: true }), english));
    expect(devel).toEqual([...plain.slice(0, 6), 'snapObjectAlignment', 'snapEqualDistance', 'highlightSnapPoints']);
    expect(paths(listedGroups(r, filter({ search: 'snap' }), english))).toEqual(['interaction', 'interaction/snapping']);
  });

  it('found by "webgl" are the two renderers, through their option labels', () => {
    expect(settingIds(listedGroups(registry(), filter({ search: 'webgl' }), english))).toEqual(['renderer2dKind', 'renderer3dKind']);
  });

  it('are searched in the translated label', () => {
    const service = new TableService({ 'settings-dialog/snapGrid': { text: 'Am Gitter einrasten' } });
    expect(settingIds(listedGroups(registry(), filter({ search: 'gitter' }), service))).toEqual(['snapGrid']);
  });

  it('leave out hidden settings, lists, and advanced groups unless the advanced view is on', () => {
    const r = registry();
    const shown = listedGroups(r, filter(), english);
    const ids = settingIds(shown);
    for (const hidden of ['devel', 'leftToolbarState', 'favorite-colors', 'favourite-modules', 'settingsOpenGroups', 'panningTimeout', 'allowSystemDataDelete'])
      expect(ids).not.toContain(hidden);
    expect(shown.map((g) => g.group.id)).toEqual(['general', 'appearance', 'interaction', 'editing', 'rendering', 'print', 'trains', 'inventory', 'other']);
    const advanced = listedGroups(r, filter({ advanced: true }), english);
    expect(advanced.map((g) => g.group.id)).toEqual([
      'general', 'appearance', 'interaction', 'editing', 'rendering', 'clipboard', 'print', 'module-editor', 'updates', 'developer', 'trains', 'inventory', 'other',
    ]);
    expect(settingIds(advanced)).toEqual(expect.arrayContaining(['panningTimeout', 'allowSystemDataDelete', 'clipboardCopyMaxWidth']));
    // every export setting is hidden, so the advanced group stays away
    expect(paths(advanced)).not.toContain('export');
  });

  it('put settings without a declared group under "Other"', () => {
    const r = registry();
    r.register(new SettingOption('BOOLEAN', 'lonely').withGroup('nowhere').withDefault(false));
    const other = listedGroups(r, filter(), english).find((g) => g.group.id === 'other')!;
    expect(other.settings.map((s) => s.id)).toEqual(['kolmo.printInfoBox', 'lonely']);
  });

  it('with "Show changed only" are those stored with a value other than the default', () => {
    const r = withShortcuts(registry({ snapGrid: true, snapPoi: false, toastDuration: 2, theme: 'system', '*.undo': ['mod+z'], 'navigation.selectAll': ['mod+a', 'ctrl+q'] }));
    expect(settingIds(listedGroups(r, filter({ changedOnly: true }), english))).toEqual(['toastDuration', 'snapPoi']);
    expect(settingIds(listedGroups(r, filter({ tab: 'keyboard', changedOnly: true }), english))).toEqual(['navigation.selectAll']);
    expect(isStoredChanged(r, r.options.get('*.undo')!)).toBe(false);
  });

  it('of the keyboard tab are the shortcut settings only, always in the advanced view', () => {
    const r = withShortcuts(registry());
    const keyboard = listedGroups(r, filter({ tab: 'keyboard' }), english);
    expect(paths(keyboard)).toEqual(['keyboard', 'keyboard/keyboard.navigation']);
    expect(settingIds(keyboard)).toEqual(['*.undo', 'navigation.selectAll']);
    expect(settingIds(listedGroups(r, filter({ advanced: true }), english))).not.toContain('*.undo');
  });
});

describe('a row of the dialog', () => {
  it('shows a boolean stored as its default as modified, and after a reset stores no value', () => {
    const r = registry({ snapGrid: true });
    const row = new SettingRowState(r, r.options.get('snapGrid')!);
    expect([row.value, row.isModified()]).toEqual(['true', true]);
    row.resetToDefault();
    expect([row.value, row.isModified()]).toEqual(['undefined', false]);
    expect(r.values.get('snapGrid')).toBe(true);
    row.store();
    expect(r.values.has('snapGrid')).toBe(false);
  });

  it.each<[string, SettingValue | undefined, string | number | string[] | undefined, SettingValue | undefined]>([
    ['snapPoi', undefined, 'false', false],
    ['snapPoi', false, 'undefined', undefined],
    ['snapDistance', undefined, 0, 1],
    ['clipboardCopyMaxWidth', undefined, 9999.7, 7680],
    ['doubleClickTimeout', undefined, 0.25, 0.25],
    ['theme', undefined, 'dark', 'dark'],
    ['theme', 'dark', 'sepia', 'system'],
    ['updates.ignoredUpdate', undefined, '2026-12-01', '2026-12-01'],
  ])('of %s (stored %j) edited to %j stores %j', (id, stored, edit, result) => {
    const r = registry(stored === undefined ? {} : { [id]: stored });
    const row = new SettingRowState(r, r.options.get(id)!);
    row.edit(edit);
    expect(r.values.get(id)).toEqual(stored);
    row.store();
    expect(r.values.get(id)).toEqual(result);
  });

  it('left untouched stores nothing; a failing row is logged and the others still store, then listeners hear once', () => {
    const r = registry({ theme: 'dark' });
    const untouched = new SettingRowState(r, r.options.get('theme')!);
    const edited = new SettingRowState(r, r.options.get('snapDistance')!);
    edited.edit(40);
    const broken = new SettingRowState(r, r.options.get('snapGrid')!);
    broken.edit('true');
    broken.store = () => {
      throw new Error('disk gone');
    };
    const log = { error: vi.fn() };
    const heard = vi.fn();
    r.addListener(heard);
    storeRows(r, [untouched, broken, edited], log);
    expect(log.error).toHaveBeenCalledWith('Setter failed during apply', 'snapGrid', expect.any(Error));
    expect([r.values.get('theme'), r.values.get('snapDistance'), heard.mock.calls.length]).toEqual(['dark', 40, 1]);
  });
});

describe('expanded groups', () => {
  it.each([
    [['__all__'], 'editing', false, ['general', 'appearance', 'rendering']],
    [['__all__'], 'editing', true, ['general', 'appearance', 'rendering', 'editing']],
    [['general'], 'rendering', true, ['general', 'rendering']],
    [['general', 'rendering'], 'general', false, ['rendering']],
  ])('from %j after toggling %s to %s are %j', (open, id, flag, result) => {
    expect(toggledOpenGroups(open, ['general', 'appearance', 'editing', 'rendering'], id, flag)).toEqual(result);
  });
});

describe('export and import', () => {
  it('round-trip the stored values of both scopes, unknown keys included', () => {
    const r = registry({ language: 'fr', snapDistance: 30, 'favorite-colors': ['#ff0000'], 'someone.else': { deep: 1 } as never });
    const text = settingsExportText(r);
    expect(text).toContain('\n  "language": "fr"');
    const fresh = registry();
    const heard = vi.fn();
    fresh.addListener(heard);
    expect(importSettingsText(fresh, text)).toEqual({ ok: true, keys: 4, skipped: [] });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(storedSettingValues(fresh)).toEqual(JSON.parse(text));
    expect(Object.keys(storedSettingValues(fresh, 'site')).sort()).toEqual(['favorite-colors', 'language']);
    expect(fresh.isModified()).toBe(true);
  });

  it('store values of declared settings as their types allow and leave out the others', () => {
    const r = withShortcuts(registry({ theme: 'dark', snapGrid: true }));
    const outcome = importSettingsText(
      r,
      JSON.stringify({
        snapDistance: -5,
        clipboardCopyMaxWidth: 1e9,
        svgExportPrecision: 3.9,
        toastDuration: 0,
        theme: 'sepia',
        snapGrid: 'yes',
        language: 'fr',
        '*.undo': [' Mod+Z ', 'mod+z', ''],
        seenTeachings: ['intro', 3],
        'plugin.state': { open: true },
      }),
    );
    expect(outcome).toEqual({ ok: true, keys: 7, skipped: ['theme', 'snapGrid', 'seenTeachings'] });
    expect(storedSettingValues(r)).toEqual({
      theme: 'dark',
      snapGrid: true,
      snapDistance: 1,
      clipboardCopyMaxWidth: 7680,
      svgExportPrecision: 3,
      toastDuration: 0.01,
      language: 'fr',
      '*.undo': ['Mod+Z'],
      'plugin.state': { open: true },
    });
  });

  it.each([
    ['not JSON', '{"snapDistance": 3', /JSON|position|Expected/],
    ['a list', '[1, 2]', /object/],
    ['a number', '42', /object/],
  ])('refuse %s and change nothing', (_label, text, reason) => {
    const r = registry({ snapDistance: 30 });
    const heard = vi.fn();
    r.addListener(heard);
    const outcome = importSettingsText(r, text);
    expect(outcome.ok).toBe(false);
    expect(!outcome.ok && outcome.reason).toMatch(reason);
    expect([storedSettingValues(r), heard.mock.calls.length]).toEqual([{ snapDistance: 30 }, 0]);
  });

});

describe('resetting all shortcuts', () => {
  it('removes only the stored shortcuts', () => {
    const r = withShortcuts(registry({ '*.undo': ['mod+u'], 'navigation.selectAll': ['mod+e'], snapDistance: 30 }));
    resetAllShortcuts(r);
    expect(storedSettingValues(r)).toEqual({ snapDistance: 30 });
  });
});
