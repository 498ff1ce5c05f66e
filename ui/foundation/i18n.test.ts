import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  FileTranslationService,
  TranslationService,
  Translator,
  currentTranslationService,
  fillPlaceholders,
  hasTranslation,
  installTranslationService,
  lookupTranslation,
  makeTranslator,
  translationFunction,
  withLanguageParameter,
  type TranslationTable,
} from './i18n';

const deTable: TranslationTable = {
  app: {
    'dialog/save': { text: 'Speichern', hint: 'Plan speichern' },
    'dialog/empty': { text: '', hint: 'nur Hinweis' },
    'dialog/sub/ok': { text: 'OK!' },
    plain: { text: 'ohne Präfix' },
    'dialog/count': { text: '{count} Gleise in {0}' },
  },
  'standard-dialogs': { 'dialog/save': { text: 'Sichern' } },
};

const files: Record<string, unknown> = {
  'i18n/config.json': { languageConfig: 'final_conf_abc.json' },
  'i18n/final_conf_abc.json': {
    de: 'final_de.json',
    en: 'final_en.json',
    fr: 'final_fr.json',
    it: 'final_it.json',
  },
  'i18n/final_de.json': deTable,
  'i18n/final_en.json': {},
  'i18n/final_it.json': [1, 2],
};

/** A fetch over the table above; unknown files fail like a 404. */
function fakeFetch(overrides: Record<string, unknown> = {}) {
  const all = { ...files, ...overrides };
  const requested: string[] = [];
  const fetchJson = vi.fn(async (url: string) => {
    requested.push(url);
    if (all[url] === undefined) throw new Error(`GET ${url} failed: 404 Not Found`);
    const v = all[url];
    return v instanceof Promise ? await v : structuredClone(v);
  });
  return { fetchJson, requested };
}

let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
  error.mockRestore();
  vi.useRealTimers();
  installTranslationService(new TranslationService());
});

function messages(spy: ReturnType<typeof vi.spyOn>): string[] {
  return spy.mock.calls.map((c: unknown[]) => String(c[0]));
}

async function germanService() {
  const { fetchJson } = fakeFetch();
  const service = new FileTranslationService({ fetchJson });
  await service.setLanguage('de');
  return service;
}

describe('lookups', () => {
  it('answers defaults from the base service', () => {
    const base = new TranslationService();
    const t = new Translator('app', 'dialog', base);
    expect(base.getLanguage()).toBe('en');
    expect(t.translate('save', 'Save')).toBe('Save');
    expect(t.translate('save')).toBe('[save]');
    expect(lookupTranslation(base, 'app', 'dialog/save')).toBe('[dialog/save]');
    expect(t.hint('save')).toBe('');
    expect(t.hint('save', 'Saves the plan')).toBe('Saves the plan');
  });

  it.each<[string, string, string | undefined, string]>([
    ['a present text', 'save', 'Save', 'Speichern'],
    ['an empty text counts as absent', 'empty', 'Empty', 'Empty'],
    ['an empty text without a default', 'empty', undefined, '[empty]'],
    ['a missing key', 'missing', 'Missing', 'Missing'],
  ])('Translator.translate: %s', async (_label, key, def, expected) => {
    const t = new Translator('app', 'dialog', await germanService());
    expect(t.translate(key, def)).toBe(expected);
  });

  it('reads fields, namespaces, sub-translators and keys without prefix', async () => {
    const service = await germanService();
    const t = new Translator('app', 'dialog', service);
    expect(t.hint('save', 'x')).toBe('Plan speichern');
    expect(t.hint('empty')).toBe('nur Hinweis');
    expect(t.translateField('save', 'placeholder', 'p')).toBe('p');
    expect(t.hasOwn('save')).toBe(true);
    expect(t.hasOwn('empty')).toBe(false);
    expect(t.hasOwn('empty', 'hint')).toBe(true);
    expect(t.sub('sub').translate('ok', 'OK')).toBe('OK!');
    expect(new Translator('app', '', service).translate('plain')).toBe('ohne Präfix');
    expect(new Translator('standard-dialogs', 'dialog', service).translate('save')).toBe('Sichern');
    expect(lookupTranslation(service, 'app', 'dialog/save', 'Save', 'hint')).toBe('Plan speichern');
    expect(hasTranslation(service, 'app', 'toString')).toBe(false);
    expect(lookupTranslation(service, 'constructor', 'x', 'safe')).toBe('safe');
  });

  it('binds translators to the service in force when they are made', async () => {
    const early = translationFunction('app', 'dialog');
    installTranslationService(await germanService());
    expect(currentTranslationService().getLanguage()).toBe('de');
    expect(early('save', 'Save')).toBe('Save');
    expect(makeTranslator('app', 'dialog').translate('save', 'Save')).toBe('Speichern');
    expect(translationFunction('app', 'dialog')('save', 'Save')).toBe('Speichern');
  });

  it('a translator made without a service reads the one in force at each lookup, its sub-translators too', async () => {
    const moduleWide = new Translator('app', 'dialog');
    const sub = moduleWide.sub('sub');
    expect([moduleWide.translate('save', 'Save'), sub.translate('ok', 'OK')]).toEqual(['Save', 'OK']);
    installTranslationService(await germanService());
    expect([moduleWide.translate('save', 'Save'), moduleWide.hint('save'), sub.translate('ok', 'OK')]).toEqual(['Speichern', 'Plan speichern', 'OK!']);
    expect(moduleWide.service).toBe(currentTranslationService());
    installTranslationService(new TranslationService());
    expect(moduleWide.translate('save', 'Save')).toBe('Save');
  });

  it('fills the first occurrence of each placeholder after translating', async () => {
    const t = new Translator('app', 'dialog', await germanService());
    expect(
      fillPlaceholders(t.translate('count', '{count} pieces in {0}'), { count: 3, 0: 'A' }),
    ).toBe('3 Gleise in A');
    expect(fillPlaceholders('{0} and {1} and {0}', ['a', '$&'])).toBe('a and $& and {0}');
  });
});

describe('language files', () => {
  it('reads the catalogue and lists its languages in order', async () => {
    const { fetchJson, requested } = fakeFetch();
    const service = new FileTranslationService({ fetchJson });
    expect(await service.getLanguages()).toEqual(['de', 'en', 'fr', 'it']);
    expect(requested).toEqual(['i18n/config.json', 'i18n/final_conf_abc.json']);
    expect(service.hasError()).toBe(false);
  });

  it.each<[string, Record<string, unknown>, string]>([
    [
      'a missing configuration',
      { 'i18n/config.json': undefined },
      'Translation config unavailable',
    ],
    ['no languageConfig', { 'i18n/config.json': { other: 1 } }, 'Translation config unavailable'],
    [
      'a catalogue that is not an object',
      { 'i18n/final_conf_abc.json': 'x' },
      'Translation config unavailable',
    ],
  ])('continues with default labels after %s', async (_label, overrides, message) => {
    const { fetchJson } = fakeFetch(overrides);
    const service = new FileTranslationService({ fetchJson });
    expect(await service.getLanguages()).toEqual([]);
    expect(service.hasError()).toBe(true);
    expect(service.isReady()).toBe(true);
    expect(messages(warn)[0]).toContain(message);
    await service.setLanguage('de');
    expect(service.getLanguage()).toBe('de');
    expect(new Translator('app', 'dialog', service).translate('save', 'Save')).toBe('Save');
  });

  it('names the missing languageConfig in the logged error', async () => {
    const { fetchJson } = fakeFetch({ 'i18n/config.json': {} });
    const service = new FileTranslationService({ fetchJson });
    await service.getLanguages();
    expect(String(warn.mock.calls[0]![1])).toContain(
      'Missing languageConfig in translation config.json',
    );
  });

  it('gives up on a catalogue that takes longer than 1,200 ms', async () => {
    vi.useFakeTimers();
    const never = new Promise(() => {});
    const { fetchJson } = fakeFetch({ 'i18n/config.json': never });
    const service = new FileTranslationService({ fetchJson });
    const languages = service.getLanguages();
    await vi.advanceTimersByTimeAsync(1199);
    expect(service.isReady()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await languages).toEqual([]);
    expect(service.hasError()).toBe(true);
    expect(String(warn.mock.calls[0]![1])).toContain('Translation config load timeout');
  });

  it('waits for the catalogue before setting a language', async () => {
    vi.useFakeTimers();
    let release!: (v: unknown) => void;
    const slow = new Promise((resolve) => (release = resolve));
    const { fetchJson } = fakeFetch({ 'i18n/config.json': slow });
    const service = new FileTranslationService({ fetchJson });
    const set = service.setLanguage('de');
    await vi.advanceTimersByTimeAsync(1000);
    release({ languageConfig: 'final_conf_abc.json' });
    await set;
    expect(service.getLanguage()).toBe('de');
    expect(new Translator('app', 'dialog', service).translate('save')).toBe('Speichern');
  });

  it.each<[string, string, string]>([
    [
      'a file that fails to load',
      'fr',
      "Failed to load translations for 'fr' from final_fr.json; UI will use default labels.",
    ],
    [
      'a file that is not a table',
      'it',
      "Failed to load translations for 'it' from final_it.json; UI will use default labels.",
    ],
    [
      'a language without a file',
      'zh',
      "Translation file for language 'zh' is not configured; UI will use default labels.",
    ],
  ])('keeps the previous table after %s while the code changes', async (_label, code, message) => {
    const service = await germanService();
    const seen: string[] = [];
    service.addLanguageListener((c) => seen.push(c));
    await service.setLanguage(code);
    expect(service.getLanguage()).toBe(code);
    expect(new Translator('app', 'dialog', service).translate('save', 'Save')).toBe('Speichern');
    expect(messages(warn)).toContain(message);
    expect(seen).toEqual([code]);
  });

  it('calls every language listener even when one throws', async () => {
    const service = await germanService();
    const seen: string[] = [];
    service.addLanguageListener(() => {
      throw new Error('boom');
    });
    service.addLanguageListener((c) => seen.push(c));
    await service.setLanguage('en');
    expect(seen).toEqual(['en']);
    expect(messages(error)).toEqual(['language change listener threw']);
    expect(new Translator('app', 'dialog', service).translate('save', 'Save')).toBe('Save');
  });

  it('lets the latest language win when loads overlap', async () => {
    let releaseDe!: (v: unknown) => void;
    const slowDe = new Promise((resolve) => (releaseDe = resolve));
    const { fetchJson } = fakeFetch({ 'i18n/final_de.json': slowDe });
    const service = new FileTranslationService({ fetchJson });
    const first = service.setLanguage('de');
    const second = service.setLanguage('en');
    await second;
    releaseDe(deTable);
    await first;
    expect(service.getLanguage()).toBe('en');
    expect(new Translator('app', 'dialog', service).translate('save', 'Save')).toBe('Save');
  });
});

describe('withLanguageParameter', () => {
  function serviceWith(code: string): TranslationService {
    return new (class extends TranslationService {
      override getLanguage(): string {
        return code;
      }
    })();
  }

  it.each([
    ['page.html#x', 'de', 'page.html?lang=de#x'],
    ['page.html', 'de', 'page.html?lang=de'],
    ['page.html?a=1#top', 'de', 'page.html?a=1&lang=de#top'],
    ['page.html?', 'fr', 'page.html?lang=fr'],
    ['https://example.org/help?x=1', ' ZH_Hans ', 'https://example.org/help?x=1&lang=zh-hans'],
    ['page.html#x', 'd e', 'page.html#x'],
    ['page.html', 'de&evil=1', 'page.html'],
  ])('%s with %j gives %s', (url, code, expected) => {
    expect(withLanguageParameter(url, serviceWith(code))).toBe(expected);
  });

  it('uses the service in force by default', () => {
    expect(withLanguageParameter('a.html')).toBe('a.html?lang=en');
  });
});
