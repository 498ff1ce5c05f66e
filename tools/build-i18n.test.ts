import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FileTranslationService, Translator } from '../ui/foundation/i18n';
import { contentHash, extractFromSource, main } from './build-i18n.mjs';

describe('extracting English defaults from call sites', () => {
  it.each([
    [
      'translator methods under a prefix',
      `const t = makeTranslator('app', 'settings-dialog');
       t.translate('title', 'Settings'); t.hint("save", "Saves the settings");
       t.translateField('name', 'placeholder', 'Your name');`,
      [
        ['app', 'settings-dialog/title', 'text', 'Settings'],
        ['app', 'settings-dialog/save', 'hint', 'Saves the settings'],
        ['app', 'settings-dialog/name', 'placeholder', 'Your name'],
      ],
    ],
    [
      'translation functions, class fields and sub-translators',
      `class D { private readonly tr = translationFunction('standard-dialogs', '');
         f() { this.tr('ok', 'OK'); } }
       const lazy = lazyTranslationFunction("app", "toolbar");
       lazy(
         'undo',
         'Undo',
       );
       const base = new Translator('app', 'ParamBridge', svc);
       const variant = base.sub('variant');
       variant.translate('arch', 'Arch bridge');`,
      [
        ['standard-dialogs', 'ok', 'text', 'OK'],
        ['app', 'toolbar/undo', 'text', 'Undo'],
        ['app', 'ParamBridge/variant/arch', 'text', 'Arch bridge'],
      ],
    ],
    [
      'direct lookups and escapes',
      `lookupTranslation(currentTranslationService(), 'server-sharing', 'share/title', 'It\\'s \\u00e9t\\u{e9}');
       lookupTranslation(s, 'app', 'k', '{count} files', 'hint');`,
      [
        ['server-sharing', 'share/title', 'text', "It's été"],
        ['app', 'k', 'hint', '{count} files'],
      ],
    ],
    [
      'nothing from computed keys, templates with values or unbound names',
      `const t = makeTranslator('app', 'p');
       t.translate(key, 'Default'); t.translate(\`a\${b}\`, 'x'); other.translate('k', 'D');
       t.translate('noDefault'); t('k', 'not callable');`,
      [],
    ],
  ])('%s', (_label, source, expected) => {
    expect(extractFromSource(source).map((f) => [f.namespace, f.key, f.field, f.text])).toEqual(
      expected,
    );
  });
});

describe('building the language files', () => {
  let root: string;
  let out: string;
  let warn: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    root = mkdtempSync(path.join(tmpdir(), 'i18n-src-'));
    out = mkdtempSync(path.join(tmpdir(), 'i18n-out-'));
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    mkdirSync(path.join(root, 'ui/dialogs'), { recursive: true });
    mkdirSync(path.join(root, 'assets/i18n'), { recursive: true });
    writeFileSync(
      path.join(root, 'ui/dialogs/save.ts'),
      `const t = makeTranslator('app', 'save-dialog');
       export const title = () => t.translate('title', 'Save plan');
       export const hint = () => t.hint('title', 'Writes the plan');`,
    );
    writeFileSync(
      path.join(root, 'ui/dialogs/save.test.ts'),
      `const t = makeTranslator('app', 'test-only'); t.translate('x', 'Not shipped');`,
    );
    writeFileSync(
      path.join(root, 'ui/dialogs/kinds.i18n.json'),
      JSON.stringify({ app: { 'ParamBridge/variant.arch': { text: 'Arch' } } }),
    );
  });

  afterEach(() => {
    warn.mockRestore();
    rmSync(root, { recursive: true, force: true });
    rmSync(out, { recursive: true, force: true });
  });

  function writeTables(tables: unknown) {
    writeFileSync(path.join(root, 'assets/i18n/translations.json'), JSON.stringify(tables));
  }

  const complete = {
    app: {
      'save-dialog/title': {
        text: {
          en: 'Save plan',
          de: 'Plan speichern',
          es: 'Guardar plano',
          fr: 'Enregistrer le plan',
          it: 'Salva piano',
          zh: '保存方案',
        },
        hint: {
          en: 'Writes the plan',
          de: 'Schreibt den Plan',
          es: 'Escribe el plano',
          fr: 'Écrit le plan',
          it: 'Scrive il piano',
          zh: '写入方案',
        },
      },
      'ParamBridge/variant.arch': {
        text: { en: 'Arch', de: 'Bogen', es: 'Arco', fr: 'Arc', it: 'Arco', zh: '拱' },
      },
    },
  };

  function readJson(name: string): Record<string, unknown> {
    return JSON.parse(readFileSync(path.join(out, 'i18n', name), 'utf8')) as Record<
      string,
      unknown
    >;
  }

  it('writes hash-named files that the translation service reads', async () => {
    writeTables(complete);
    writeFileSync(path.join(out, 'stale.txt'), 'kept');
    mkdirSync(path.join(out, 'i18n'));
    writeFileSync(path.join(out, 'i18n', 'final_old.json'), '{}');
    expect(main([out, '--root', root, '--strict'])).toBe(0);

    const names = readdirSync(path.join(out, 'i18n'));
    expect(names).not.toContain('final_old.json');
    const config = readJson('config.json');
    const catalogueName = config.languageConfig as string;
    expect(catalogueName).toMatch(/^final_conf_[A-Za-z0-9_-]{43}\.json$/);
    const catalogue = readJson(catalogueName) as Record<string, string>;
    expect(Object.keys(catalogue)).toEqual(['de', 'en', 'es', 'fr', 'it', 'zh']);
    for (const name of [catalogueName, ...Object.values(catalogue)]) {
      const text = readFileSync(path.join(out, 'i18n', name), 'utf8');
      expect(name).toBe(
        `${name.startsWith('final_conf_') ? 'final_conf_' : 'final_'}${contentHash(text)}.json`,
      );
    }
    expect(readJson(catalogue.en!)).toEqual({
      app: {
        'ParamBridge/variant.arch': { text: 'Arch' },
        'save-dialog/title': { hint: 'Writes the plan', text: 'Save plan' },
      },
    });

    const service = new FileTranslationService({
      fetchJson: async (url) => JSON.parse(readFileSync(path.join(out, url), 'utf8')),
    });
    await service.setLanguage('zh');
    const t = new Translator('app', 'save-dialog', service);
    expect([t.translate('title', 'Save plan'), t.hint('title')]).toEqual(['保存方案', '写入方案']);
    expect(await service.getLanguages()).toEqual(['de', 'en', 'es', 'fr', 'it', 'zh']);
  });

  it.each<[string, unknown, string]>([
    [
      'a missing language',
      {
        app: {
          ...complete.app,
          'save-dialog/title': {
            ...complete.app['save-dialog/title'],
            text: { ...complete.app['save-dialog/title'].text, it: '' },
          },
        },
      },
      'missing it translation of app:save-dialog/title (text) "Save plan"',
    ],
    [
      'a translation made for other English',
      {
        app: {
          ...complete.app,
          'ParamBridge/variant.arch': {
            text: { ...complete.app['ParamBridge/variant.arch'].text, en: 'Arc' },
          },
        },
      },
      'stale de translation of app:ParamBridge/variant.arch (text)',
    ],
    ['no tables at all', {}, 'missing de translation of app:ParamBridge/variant.arch'],
  ])('warns about %s and fails only when strict', (_label, tables, message) => {
    writeTables(tables);
    expect(main([out, '--root', root])).toBe(0);
    expect(warn.mock.calls.map((c: unknown[]) => String(c[0])).join('\n')).toContain(message);
    expect(main([out, '--root', root, '--strict'])).toBe(1);
    // the untranslated entry is left out, so the English default shows
    const catalogue = readJson(readJson('config.json').languageConfig as string) as Record<
      string,
      string
    >;
    expect(Object.keys(readJson(catalogue.en!).app as object)).toHaveLength(2);
  });

  it('refuses two different English defaults for one key when strict', () => {
    writeTables(complete);
    writeFileSync(
      path.join(root, 'ui/dialogs/other.ts'),
      `const u = makeTranslator('app', 'save-dialog'); u.translate('title', 'Save');`,
    );
    expect(main([out, '--root', root, '--strict'])).toBe(1);
    expect(warn.mock.calls.map((c: unknown[]) => String(c[0])).join('\n')).toContain(
      'has two English defaults',
    );
  });
});

describe('the shipped translation tables', () => {
  it('translate every key of the program into all six languages', () => {
    const out = mkdtempSync(path.join(tmpdir(), 'i18n-repo-'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const status = main([out, '--strict']);
      expect(warn.mock.calls.map((c: unknown[]) => String(c[0]))).toEqual(
        expect.not.arrayContaining([expect.stringMatching(/missing|stale|two English defaults/)]),
      );
      expect(status).toBe(0);
    } finally {
      warn.mockRestore();
      rmSync(out, { recursive: true, force: true });
    }
  });
});
