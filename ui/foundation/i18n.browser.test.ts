import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, type TestPage } from '../../tests/browser/harness';

const BODY = `
<div id="dialog" data-translation-prefix="save-dialog">
  <h1 id="title" data-translation-key="title">Save plan</h1>
  <label id="label" data-translation-key="name">Name: <input id="name-input"> <b>required</b> tail</label>
  <input id="name" data-translation-key="nameInput">
  <input id="submit" type="submit" value="Save" data-translation-key="save">
  <a id="help" href="help.html" data-translation-key="help">Help</a>
  <span id="skip" data-translation-key="title" data-translation-skip-text="true">Keep me</span>
  <span id="untranslated" data-translation-key="nothing">Stays English</span>
  <span id="emptyText" data-translation-key="empty">Default text</span>
  <div id="nested" data-translation-namespace="standard-dialogs">
    <span id="other-ns" data-translation-key="title">Save</span>
  </div>
</div>
<span id="language" data-translation-key="lang">en</span>
<span id="top" data-translation-key="plain">Top level</span>
`;

const de = {
  app: {
    'save-dialog/title': { text: 'Plan speichern', hint: 'Schreibt den Plan' },
    'save-dialog/name': { text: 'Name:' },
    'save-dialog/nameInput': { placeholder: 'Planname' },
    'save-dialog/save': { text: 'Speichern' },
    'save-dialog/help': { text: 'Hilfe', href: 'help.html?lang=de' },
    'save-dialog/empty': { text: '' },
    'save-dialog/added': { text: 'Hinzugefügt' },
    plain: { text: 'Oberste Ebene' },
  },
  'standard-dialogs': { 'save-dialog/title': { text: 'Sichern' } },
};

const FILES = {
  'i18n/config.json': JSON.stringify({ languageConfig: 'final_conf_x.json' }),
  'i18n/final_conf_x.json': JSON.stringify({
    de: 'final_de.json',
    en: 'final_en.json',
    fr: 'final_fr.json',
  }),
  'i18n/final_de.json': JSON.stringify(de),
  'i18n/final_en.json': '{}',
  // final_fr.json is missing on purpose
};

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({ entry: 'ui/foundation/i18n.ts', body: BODY, files: FILES });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async () => {
  await t.page.reload();
});

/** Installs a file service in the page, sets the language and translates the document. */
async function translateIn(...codes: string[]): Promise<void> {
  await t.page.evaluate(async (languages) => {
    const w = window as unknown as { __test: typeof import('./i18n'); service: unknown };
    const service = new w.__test.FileTranslationService();
    w.__test.installTranslationService(service);
    w.service = service;
    for (const code of languages) await service.setLanguage(code);
    service.translateDocument();
  }, codes);
}

const read = (id: string) =>
  t.page.evaluate((i) => {
    const e = document.getElementById(i)!;
    return {
      text: e.textContent,
      title: e.getAttribute('title'),
      href: e.getAttribute('href'),
      placeholder: e.getAttribute('placeholder'),
      value: (e as HTMLInputElement).value,
    };
  }, id);

describe('translating markup', () => {
  it('fills texts, hints, links and placeholders under the inherited prefix', async () => {
    await translateIn('de');
    expect(await read('title')).toMatchObject({
      text: 'Plan speichern',
      title: 'Schreibt den Plan',
    });
    expect(await read('name')).toMatchObject({ placeholder: 'Planname' });
    expect(await read('submit')).toMatchObject({ value: 'Speichern' });
    expect(await read('help')).toMatchObject({ text: 'Hilfe', href: 'help.html?lang=de' });
    expect(await read('top')).toMatchObject({ text: 'Oberste Ebene' });
    expect(await read('other-ns')).toMatchObject({ text: 'Sichern' });
    expect(await t.page.evaluate(() => document.documentElement.lang)).toBe('de');
    expect(await read('language')).toMatchObject({ text: 'de' });
  });

  it('leaves the markup text where the table has none, and on skip-text elements', async () => {
    await translateIn('de');
    expect(await read('untranslated')).toMatchObject({ text: 'Stays English', title: null });
    expect(await read('emptyText')).toMatchObject({ text: 'Default text' });
    expect(await read('skip')).toMatchObject({ text: 'Keep me', title: 'Schreibt den Plan' });
  });

  it('replaces only the own text of an element with child elements', async () => {
    await translateIn('de');
    const label = await t.page.evaluate(() => {
      const e = document.getElementById('label')!;
      return {
        nodes: Array.from(e.childNodes).map((n) =>
          n.nodeType === 3 ? `#${n.nodeValue}` : (n as Element).id || n.nodeName,
        ),
        inputSurvives: !!e.querySelector('#name-input'),
      };
    });
    expect(label).toEqual({ nodes: ['#Name:', 'name-input', '#', 'B', '#'], inputSurvives: true });
  });

  it('keeps the German texts when the next language fails to load', async () => {
    await translateIn('de', 'fr');
    expect(await read('title')).toMatchObject({ text: 'Plan speichern' });
    expect(await t.page.evaluate(() => document.documentElement.lang)).toBe('fr');
    expect(
      t.console.some((l) => l.includes("Failed to load translations for 'fr' from final_fr.json")),
    ).toBe(true);
  });

  it('translates an element added later with the scope of its container', async () => {
    await translateIn('de');
    const text = await t.page.evaluate(() => {
      const w = window as unknown as {
        __test: typeof import('./i18n');
        service: { translateElement(e: Element): void };
      };
      const span = document.createElement('span');
      w.__test.setTranslationKey(span, 'added');
      span.textContent = 'Added';
      document.getElementById('dialog')!.appendChild(span);
      w.service.translateElement(span);
      return span.textContent;
    });
    expect(text).toBe('Hinzugefügt');
  });

  it('sets the attributes that the helpers are given', async () => {
    const attrs = await t.page.evaluate(() => {
      const w = window as unknown as { __test: typeof import('./i18n') };
      const e = document.createElement('div');
      w.__test.setTranslationAttributes(e, undefined, 'p', 'k');
      w.__test.skipTranslationText(e);
      const scoped = document.createElement('div');
      w.__test.setTranslationScope(scoped, 'server-sharing', 'share');
      w.__test.setOwnText(scoped, 'plain');
      return [e.outerHTML, scoped.outerHTML];
    });
    expect(attrs).toEqual([
      '<div data-translation-prefix="p" data-translation-key="k" data-translation-skip-text="true"></div>',
      '<div data-translation-namespace="server-sharing" data-translation-prefix="share">plain</div>',
    ]);
  });
});
