// A change of language in the real program, made as a person makes it: Edit › Settings… from
// the menu bar by keyboard, the language field clicked and Français chosen from its list, Ok
// clicked; then back to English the same way. After each change the open window keeps the
// layout a window opened in that language has (the tool column and the view buttons icons
// only, the status bar as it was), and the settings dialog speaks the language in force.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const PROBE = `<script>
(() => {
${pagePrelude(90000)}
  const report = (r) => shell.invoke('__test_report', { ...r, errors });
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map(Math.round);
  };
  // The frame's controls: where each lies and what it writes on the page.
  function layout() {
    const controls = [];
    const add = (name, e) => e && controls.push({ name, box: box(e), text: e.textContent.trim() });
    document.querySelectorAll('.vertical-left-toolbar > *').forEach((e, i) => add('tool ' + i, e));
    document.querySelectorAll('.view-mode-overlay .view-mode-button').forEach((e, i) => add('view ' + i, e));
    add('left handle', document.querySelector('.expand-handle.left'));
    add('rename', document.querySelector('.rename-plan-button'));
    add('scrollbars hide', document.querySelector('.plan-scrollbars-hide'));
    const bar = document.querySelector('.status-footer-content');
    controls.push({ name: 'status bar', box: box(bar), text: '' });
    controls.push({ name: 'name row', box: box(document.querySelector('.name-row')), text: '' });
    controls.push({ name: 'plan area', box: box(document.querySelector('.plan-area')), text: '' });
    return controls;
  }
  const settingsDialog = () => [...document.querySelectorAll('.ixo-dialog')].find((d) => d.querySelector('.settings-dialog'));
  const languageField = () => settingsDialog()?.querySelector('.setting-row[data-setting="language"] .single-select');
  const visibleOption = (text) => [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === text && o.getClientRects().length > 0);
  const NAMES = { fr: 'Français', en: 'English' };
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await frame();
    await report({ phase: 'ready', lang: document.documentElement.lang, layout: layout() });
    for (const lang of ['fr', 'en']) {
      await until(() => languageField(), 'the settings dialog');
      await frame();
      const d = settingsDialog();
      const text = (sel) => d.querySelector(sel)?.textContent.trim();
      await report({
        phase: 'dialog',
        target: lang,
        title: text('.ixo-dialog-header .content'),
        advanced: text('.settings-top-row [role="checkbox"]'),
        buttons: [...d.querySelectorAll('.ixo-dialog-footer button')].map((b) => b.textContent.trim()),
        language: text('.setting-row[data-setting="language"] .single-select-text'),
        field: onScreen(languageField()),
        ok: onScreen(d.querySelector('.ixo-dialog-footer [data-result="OK"]')),
      });
      await until(() => visibleOption(NAMES[lang]), 'the list of languages');
      await frame();
      await report({ phase: 'list', target: lang, option: onScreen(visibleOption(NAMES[lang])) });
      await until(() => !settingsDialog() && document.documentElement.lang === lang, 'the language ' + lang);
      // Settled: the menus rebuilt and the page painted.
      await wait(500);
      await frame();
      await report({
        phase: 'switched',
        lang,
        layout: layout(),
        saveState: document.querySelector('.save-state')?.textContent.trim(),
        trackballHint: document.querySelector('.view-mode-button[class~="3d-trackball-button"]')?.getAttribute('title'),
      });
    }
  }
  addEventListener('load', () => {
    run().catch((e) => report({ phase: 'error', message: String(e) + ' | ' + String(e && e.stack) }));
  });
})();
</script>`;

/** Edit › Settings… from the menu bar: F10 opens File, Right goes to Edit, Up to its last entry. */
async function openSettings() {
  await press('F10', 'Right', 'Up', 'Return');
}

test('a change of language to French and back leaves the open window laid out as a new one and the settings in that language', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-language-'));
  const home = freshHome();
  const reports = [];
  let dialog = null;
  let acting = Promise.resolve();
  const act = (child, steps) => {
    acting = acting.then(steps);
    acting.catch(() => killGroup(child));
  };
  try {
    writeFileSync(path.join(pages, 'language.html'), startPageWith(PROBE));
    await runApp({
      page: 'language.html',
      // An English system: the program starts in English.
      env: { ...home.env, KOLMO_TEST_ASSETS: pages, LANG: 'en_US.UTF-8', LANGUAGE: 'en_US' },
      timeoutMs: 240000,
      onReport: (report, child) => {
        reports.push(report);
        if (report.phase === 'ready') {
          act(child, async () => {
            const main = windowGeometry(await waitForWindow('^Kolmo 5'));
            screenshot('language', '1-english');
            await clickAt(main.x + main.width / 2, main.y + main.height - 12);
            await openSettings();
          });
        } else if (report.phase === 'dialog') {
          dialog = report;
          act(child, async () => {
            screenshot('language', report.target === 'fr' ? '2-settings-english' : '4-settings-french');
            await clickAt(report.field.x, report.field.y);
          });
        } else if (report.phase === 'list') {
          act(child, async () => {
            await clickAt(report.option.x, report.option.y);
            await clickAt(dialog.ok.x, dialog.ok.y);
          });
        } else if (report.phase === 'switched') {
          act(child, async () => {
            screenshot('language', report.lang === 'fr' ? '3-french' : '5-english-again');
            if (report.lang === 'fr') await openSettings();
            else killGroup(child);
          });
        } else if (report.phase === 'error') {
          act(child, async () => {
            screenshot('language', 'error');
            killGroup(child);
          });
        }
      },
    });
    await acting;
    const of = (phase, key, value) => reports.find((r) => r.phase === phase && (key === undefined || r[key] === value));
    const failed = of('error');
    assert.equal(failed, undefined, failed?.message);
    const ready = of('ready');
    assert.ok(ready, 'the program did not start');
    assert.equal(ready.lang, 'en');
    // The icon-only controls write nothing on the page; the scrollbars' hide button its ×.
    const iconOnly = ready.layout.filter((c) => /^(tool|view) |handle|rename/.test(c.name));
    assert.ok(iconOnly.length > 8, JSON.stringify(ready.layout));
    assert.deepEqual(iconOnly.filter((c) => c.text !== ''), []);

    // On first start with nothing stored, the settings show the language in use, in English.
    const first = of('dialog', 'target', 'fr');
    assert.ok(first, 'the settings dialog did not open');
    assert.deepEqual([first.title, first.advanced, first.buttons, first.language], ['Settings', 'Advanced Settings', ['Abort', 'Ok'], 'English']);

    const french = of('switched', 'lang', 'fr');
    assert.ok(french, 'the window did not switch to French');
    assert.deepEqual(french.layout, ready.layout);
    assert.deepEqual([french.saveState, french.trackballHint], ['Enregistré', 'Trackball 3D']);

    const again = of('dialog', 'target', 'en');
    assert.ok(again, 'the settings dialog did not open in French');
    assert.deepEqual([again.title, again.advanced, again.buttons, again.language], ['Paramètres', 'Paramètres avancés', ['Annuler', 'OK'], 'Français']);

    const english = of('switched', 'lang', 'en');
    assert.ok(english, 'the window did not switch back to English');
    assert.deepEqual(english.layout, ready.layout);
    assert.deepEqual([english.saveState, english.trackballHint], ['Saved', '3D trackball']);
    assert.deepEqual(english.errors, []);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
