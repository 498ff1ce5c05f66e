// File › Example Plans… in the real program, as a person uses it: the menu bar opened with its
// key, the File menu's entry chosen with the arrow keys, and an example clicked in the dialog.
// The dialog must list the shipped examples of a category with their titles and scale, and the
// example clicked must open in the window under its title, unmodified, with its track.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await shell.invoke('__test_report', { phase: 'ready', pieces: app.placedElements().length });
    await until(() => dialog('Example Plans') && dialog('Example Plans').querySelector('.example-plan-row'), 'the example plans');
    await wait(500);
    const d = dialog('Example Plans');
    const select = d.querySelector('select.example-plans-category');
    const categories = select ? [...select.options].map((o) => [o.value, o.textContent]) : [];
    const rows = [...d.querySelectorAll('.example-plan-row')].map((r) => ({
      id: r.dataset.exampleId,
      title: r.querySelector('.example-plan-title').textContent,
      info: (r.querySelector('.example-plan-info') || { textContent: '' }).textContent,
    }));
    const first = d.querySelector('.example-plan-row');
    await shell.invoke('__test_report', { phase: 'shown', category: select ? select.value : '', categories, rows, row: onScreen(first) });
    await until(() => app.handle.handle && app.handle.handle.serviceId === 'example' && app.placedElements().length > 0, 'the example opened');
    await until(() => !dialog('Example Plans'), 'the dialog closed');
    await wait(1000);
    const address = app.handle.handle;
    await shell.invoke('__test_report', { phase: 'opened', address: { serviceId: address.serviceId, path: address.path, name: address.name }, title: document.title, modified: app.isModified(), pieces: app.placedElements().filter((e) => e.type === 'RefExt').length });
    return { phase: 'done', toasts };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

function shippedCatalogue() {
  const root = path.resolve('assets/examples');
  const config = JSON.parse(readFileSync(path.join(root, 'config.json'), 'utf8'));
  return JSON.parse(readFileSync(path.join(root, config.moduleConfig ?? config.finalConfig ?? config.config), 'utf8'));
}

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

test('File › Example Plans… lists the shipped examples by category and opens the one clicked', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-examples-page-'));
  const home = freshHome();
  let shown = null;
  let opened = null;
  let final = null;
  let windowTitle = null;
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(pages, 'examples.html'), startPageWith(PROBE));
    const r = await runApp({
      page: 'examples.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 300000,
      onReport: (report, child) => {
        const act = (what) => {
          acting = acting.then(what);
          acting.catch(() => killGroup(child));
        };
        if (report.phase === 'ready') {
          act(async () => {
            const id = await waitForWindow('^Kolmo');
            const g = windowGeometry(id);
            // A click on the status bar gives the window the keys.
            await clickAt(g.x + g.width / 2, g.y + g.height - 12);
            // The menu bar's first menu is File; its second entry is Example Plans….
            await press('F10', 'Down', 'Down', 'Return');
          });
        } else if (report.phase === 'shown') {
          shown = report;
          act(async () => {
            // The dialog is painted into the window a little after the page laid it out.
            await new Promise((done) => setTimeout(done, 2000));
            screenshot('example-plans', 'example-plans-dialog');
            await clickAt(report.row.x, report.row.y);
          });
        } else if (report.phase === 'opened') {
          opened = report;
          act(async () => {
            await waitForWindow('^' + escapeRegExp(report.title) + '$');
            windowTitle = report.title;
            screenshot('example-plans', 'example-opened');
          });
        } else if (report.phase === 'done' || report.phase === 'error') {
          final = report;
          acting.finally(() => killGroup(child));
        }
      },
    });
    await acting;
    assert.ok(final, 'no final report from the page\n' + r.stderr);
    assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    assert.deepEqual(final.toasts, []);
    assert.ok(shown, 'the dialog was not shown');
    assert.ok(opened, 'the example did not open');

    // The catalogue's categories, each once, under their names; the first is shown.
    const catalogue = shippedCatalogue();
    const categories = [...new Set(Object.values(catalogue).map((e) => e.category))].sort();
    assert.deepEqual(shown.categories.map(([value]) => value).sort(), categories);
    assert.ok(shown.categories.every(([, label]) => label.trim() !== ''));
    assert.equal(shown.category, shown.categories[0][0]);
    // Every example of that category, each with its title and scale.
    const ids = Object.keys(catalogue).filter((id) => catalogue[id].category === shown.category);
    assert.deepEqual(shown.rows.map((row) => row.id).sort(), ids.sort());
    for (const row of shown.rows) {
      assert.equal(row.title, catalogue[row.id].title);
      if (catalogue[row.id].scale) assert.match(row.info, new RegExp('^1:' + catalogue[row.id].scale + '( · |$)'));
    }

    // The first one clicked opens here, under its title, unmodified, with its track.
    const chosen = shown.rows[0];
    assert.deepEqual(opened.address, { serviceId: 'example', path: chosen.id, name: chosen.title + '.zvl' });
    assert.equal(opened.title, 'Kolmo - ' + chosen.title + '.zvl');
    assert.equal(windowTitle, opened.title, 'the window did not take the plan\'s title');
    assert.equal(opened.modified, false);
    assert.ok(opened.pieces > 0, 'the example has no track');
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
