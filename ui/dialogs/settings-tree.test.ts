import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { FileTranslationService, installTranslationService, TranslationService } from '../foundation/i18n';
import { getSelectValue, setSelectValue, SettingsRegistry, notifySettingsChanged, type SettingGroup } from '../foundation/settings';
import {
  applyLanguageSetting,
  chooseStartupLanguage,
  fillLanguageOptions,
  matchSupportedLanguage,
} from './settings-language';
import { declareAppSettings } from './settings-app';
import {
  cockpitBarEnabled,
  declareAllSettings,
  declareGeneralSettings,
  graphicsQuality,
  installGraphicsQualityPresets,
  vehicleDetailLevel,
} from './settings-tree';

const golden = readFileSync(resolve(import.meta.dirname, 'testing/settings-golden.txt'), 'utf8')
  .split('\n')
  .filter((l) => l.trim() !== '' && !l.startsWith('#'))
  .map((l) => l.split('|').map((c) => c.trim()));

function declared(): SettingsRegistry {
  const r = new SettingsRegistry();
  declareAllSettings(r);
  return r;
}

describe('the declared settings', () => {
  it('are exactly the keys of the table, each with its type, default, range, flags and group', () => {
    const r = declared();
    const expected = golden
      .filter((row) => row[0] !== 'group')
      .map(([id, type, def, range, flags, group]) => {
        const [min, max] = range!.split('..').map((x) => (x === '' ? undefined : Number(x)));
        return { id, type, default: JSON.parse(def!) ?? undefined, min, max, flags: [...flags!].sort().join(''), group: group || undefined };
      });
    const actual = [...r.options.values()].map((o) => ({
      id: o.id,
      type: o.type,
      default: o.defaultValue,
      min: o.min,
      max: o.max,
      flags: [o.hidden ? 'H' : '', o.advanced ? 'A' : '', o.develOnly ? 'D' : '', o.scope === 'site' ? 'S' : ''].sort().join(''),
      group: o.group,
    }));
    const byId = <T extends { id: string | undefined }>(list: T[]) => [...list].sort((a, b) => String(a.id).localeCompare(String(b.id)));
    expect(byId(actual)).toEqual(byId(expected));
  });

  it('form the 25 groups of the tree, in order, with their parents and advanced flags', () => {
    const r = declared();
    const walk = (g: SettingGroup): string[][] => [
      [g.id, g.label, g.parent?.id ?? '', g.advanced ? 'advanced' : ''],
      ...g.subGroups.flatMap(walk),
    ];
    const expected = golden.filter((row) => row[0] === 'group').map((row) => row.slice(1));
    expect(r.rootGroups.flatMap(walk)).toEqual(expected);
    expect(r.groups.size).toBe(25);
  });

  it.each([
    ['renderShadowPointMain', ['256x256', '512x512', '1024x1024', '2048x2048', '4096x4096', '8192x8192', '16384x16384']],
    ['printPageFormat', ['A0', 'A1', 'A2', 'A3', 'A4', 'A5', 'A6', 'A7', 'Letter', 'Legal', 'Tabloid', 'custom']],
    ['render3dDynamicLights', ['Off', '1', '2', '4', '8']],
    ['language', ['English', 'Deutsch', 'Español', 'Français', 'Italiano', '中文']],
    ['renderer3dKind', ['Auto (WebGPU → WebGL → Software 3D)', 'WebGPU', 'WebGL', 'Software 3D']],
  ])('offer the choices of %s', (id, labels) => {
    expect(declared().options.get(id)!.options!.map((o) => o.label)).toEqual(labels);
  });

  it('keep an earlier declaration of the same key and read values stored before they were declared', () => {
    const r = new SettingsRegistry();
    r.values.set('snapDistance', 40);
    r.values.set('theme', 'dark');
    declareGeneralSettings(r);
    r.register(r.options.get('theme')!);
    declareAllSettings(r);
    expect([r.getIntegerValue('snapDistance'), getSelectValue(r, 'theme')]).toEqual([40, 'dark']);
  });

  it('read as their display units say: floats in seconds or metres, shown in ms or mm', () => {
    const r = declared();
    const units = ['toastDuration', 'doubleClickTimeout', 'heightDraggingPrecisionM', 'printPageWidth'].map((id) => {
      const o = r.options.get(id)!;
      return [id, o.quantityKind, o.displayUnit];
    });
    expect(units).toEqual([
      ['toastDuration', 'time', 's'],
      ['doubleClickTimeout', 'time', 'ms'],
      ['heightDraggingPrecisionM', 'length', 'mm'],
      ['printPageWidth', 'length', 'mm'],
    ]);
  });
});

describe('graphics quality', () => {
  const details = (r: SettingsRegistry) => [
    r.getBooleanValue('render3dDirectionalShadow'),
    getSelectValue(r, 'render3dDynamicLights'),
    r.getBooleanValue('render3dDynamicLightShadow'),
    getSelectValue(r, 'renderShadowDirectionalMain'),
    getSelectValue(r, 'kolmo.vehicleDetail'),
  ];

  it('writes a chosen preset, and a deviating detail makes the quality custom', () => {
    const r = declared();
    installGraphicsQualityPresets(r);
    const heard = vi.fn();
    r.addListener(heard);
    setSelectValue(r, 'kolmo.graphicsQuality', 'low');
    notifySettingsChanged(r);
    expect(details(r)).toEqual([false, '1', false, '1024', 'simple']);
    expect(vehicleDetailLevel(r)).toBe('simple');
    setSelectValue(r, 'render3dDynamicLights', '8');
    notifySettingsChanged(r);
    expect(graphicsQuality(r)).toBe('custom');
    expect(getSelectValue(r, 'render3dDynamicLights')).toBe('8');
    setSelectValue(r, 'kolmo.graphicsQuality', 'medium');
    notifySettingsChanged(r);
    expect(details(r)).toEqual([true, '2', false, '2048', 'automatic']);
    expect(graphicsQuality(r)).toBe('medium');
  });

  it('leaves stored details alone at start-up and when the quality is custom', () => {
    const r = new SettingsRegistry();
    r.values.set('kolmo.graphicsQuality', 'custom');
    r.values.set('render3dDynamicLights', '8');
    declareAllSettings(r);
    installGraphicsQualityPresets(r);
    notifySettingsChanged(r);
    expect([graphicsQuality(r), getSelectValue(r, 'render3dDynamicLights')]).toEqual(['custom', '8']);

    const m = new SettingsRegistry();
    m.values.set('kolmo.graphicsQuality', 'medium');
    m.values.set('render3dDynamicLights', '2');
    m.values.set('render3dDynamicLightShadow', false);
    declareAllSettings(m);
    installGraphicsQualityPresets(m);
    notifySettingsChanged(m);
    expect([graphicsQuality(m), ...details(m)]).toEqual(['medium', true, '2', false, '2048', 'automatic']);

    const s = new SettingsRegistry();
    s.values.set('kolmo.graphicsQuality', 'medium');
    s.values.set('kolmo.vehicleDetail', 'automatic');
    declareAllSettings(s);
    installGraphicsQualityPresets(s);
    notifySettingsChanged(s);
    // the defaults of the other four are those of "high": the stored quality keeps its name
    // only while its details agree, so this start turns into "custom" without rewriting them
    expect([graphicsQuality(s), ...details(s)]).toEqual(['custom', true, '4', true, '2048', 'automatic']);
  });

  it.each([
    ['ultra', 'high'],
    ['low', 'low'],
  ])('reads the quality %s as %s', (stored, read) => {
    const r = declared();
    r.values.set('kolmo.graphicsQuality', stored);
    expect(graphicsQuality(r)).toBe(read);
  });

  it('reads unknown vehicle detail as automatic and the cockpit bar as on unless switched off', () => {
    const r = declared();
    r.values.set('kolmo.vehicleDetail', 'huge');
    expect([vehicleDetailLevel(r), cockpitBarEnabled(r), cockpitBarEnabled(new SettingsRegistry())]).toEqual(['automatic', true, true]);
    r.setBooleanValue('kolmo.cockpitBar', false);
    expect(cockpitBarEnabled(r)).toBe(false);
  });
});

describe('the interface language', () => {
  const supported = ['de', 'en', 'es', 'fr', 'it', 'zh'];

  it.each([
    { stored: undefined, query: null, platform: ['fr-CH'], language: 'fr' },
    { stored: undefined, query: null, platform: ['ja'], language: 'de' },
    { stored: undefined, query: null, platform: ['ja', 'zh_TW'], language: 'zh' },
    { stored: undefined, query: 'IT', platform: ['fr'], language: 'it' },
    { stored: undefined, query: 'xx', platform: ['en-GB'], language: 'en' },
    { stored: 'es', query: 'it', platform: ['fr'], language: 'es' },
  ])('starts in $language with stored $stored, lang=$query and $platform', ({ stored, query, platform, language }) => {
    const r = new SettingsRegistry();
    if (stored) r.values.set('language', stored);
    declareGeneralSettings(r);
    expect(chooseStartupLanguage(r, { queryLanguage: query, platformLanguages: platform, supported })).toBe(language);
    expect(r.values.get('language')).toBe(stored);
  });

  it('matches tags whole before their base language', () => {
    expect(matchSupportedLanguage(['zh-tw', 'de'], ['zh-TW', 'zh', 'de'])).toBe('zh-TW');
    expect(matchSupportedLanguage(['pt_BR', 'es_MX'], supported)).toBe('es');
    expect(matchSupportedLanguage([], supported)).toBeUndefined();
  });

  it('offers the configured languages under their own names', () => {
    const r = new SettingsRegistry();
    declareGeneralSettings(r);
    fillLanguageOptions(r, ['en', 'fr', 'rm']);
    expect(r.options.get('language')!.options).toEqual([
      { id: 'en', label: 'English' },
      { id: 'fr', label: 'Français' },
      { id: 'rm', label: 'rm' },
    ]);
  });

  it('shows the language in force while none is stored, so that the dialog\'s OK keeps it', async () => {
    const files: Record<string, unknown> = {
      'i18n/config.json': { languageConfig: 'catalogue.json' },
      'i18n/catalogue.json': { de: 'de.json', en: 'en.json', fr: 'fr.json' },
      'i18n/de.json': {},
      'i18n/en.json': {},
      'i18n/fr.json': {},
    };
    const service = new FileTranslationService({ fetchJson: async (url) => files[url] });
    installTranslationService(service);
    try {
      const r = new SettingsRegistry();
      declareAppSettings(r);
      // The start-up chose English (the system's language) with nothing stored.
      await service.setLanguage('en');
      expect(getSelectValue(r, 'language')).toBe('en');
      expect(await applyLanguageSetting(r, service)).toBe(false);
      expect(service.getLanguage()).toBe('en');
      // A stored choice is the user's: the language in force does not replace it.
      setSelectValue(r, 'language', 'fr');
      expect(await applyLanguageSetting(r, service)).toBe(true);
      expect([service.getLanguage(), getSelectValue(r, 'language'), r.values.get('language')]).toEqual(['fr', 'fr', 'fr']);
      // Forgotten again (reset all), the language the start-up chooses shows.
      r.values.delete('language');
      await service.setLanguage('en');
      expect(getSelectValue(r, 'language')).toBe('en');
    } finally {
      installTranslationService(new TranslationService());
    }
  });

  it('switches and re-translates the page only when the setting differs from the language in force', async () => {
    const events: string[] = [];
    let current = 'en';
    const service = Object.assign(new TranslationService(), {
      getLanguage: () => current,
      setLanguage: async (code: string) => {
        events.push('load ' + code);
        current = code;
      },
      translateDocument: () => events.push('translate'),
    });
    const r = new SettingsRegistry();
    declareGeneralSettings(r);
    setSelectValue(r, 'language', 'fr');
    const page = {} as Document;
    expect(await applyLanguageSetting(r, service, page)).toBe(true);
    expect(await applyLanguageSetting(r, service, page)).toBe(false);
    expect(events).toEqual(['load fr', 'translate']);
  });
});
