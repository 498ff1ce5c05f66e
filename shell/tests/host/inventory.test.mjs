// View › Inventory… in the real program, as a person uses it: an example plan opened from the
// command line, the menu bar opened with its key and the View menu's entry chosen with the arrow
// keys. The inventory must list the plan's pieces by article with their counts and the total
// length; its Export inventory data, Download, writes the CSV through the save dialog (the file
// the chooser answers, KOLMO_TEST_FILE_CHOOSER), which reads back as the list shown.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

// An oval of sixteen pieces: straights and curves of one track system.
const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    // What the plan holds, counted here by article, to compare with what the dialog shows.
    const expected = {};
    for (const e of app.placedElements()) if (e.type === 'RefExt') expected[e.refname] = (expected[e.refname] || 0) + 1;
    await shell.invoke('__test_report', { phase: 'ready', expected });
    await until(() => dialog('Inventory'), 'the inventory');
    const d = dialog('Inventory');
    await until(() => d.querySelectorAll('tr.list-entry').length > 0 && d.querySelector('.inventory-preview svg path'), 'the rows');
    await wait(500);
    const rows = [...d.querySelectorAll('tr.list-entry')].map((tr) => {
      const cell = (id) => tr.querySelector('td[data-column-id="' + id + '"]');
      return { element: cell('element').textContent.trim(), module: cell('module').textContent.trim(), used: Number(cell('used').textContent), remaining: Number(cell('remaining').textContent) };
    });
    const heads = [...d.querySelectorAll('th')].map((th) => th.textContent.replace(/[↑↓]/g, '').trim());
    const totals = d.querySelector('.inventory-totals').textContent;
    const exportButton = [...d.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export inventory data');
    await shell.invoke('__test_report', { phase: 'shown', rows, heads, totals, exportButton: onScreen(exportButton) });
    await until(() => dialog('Export Data'), 'the export dialog');
    await wait(300);
    const download = [...dialog('Export Data').querySelectorAll('button')].find((b) => b.textContent.trim() === 'Download');
    const before = toasts.length;
    await shell.invoke('__test_report', { phase: 'export', download: onScreen(download) });
    await until(() => toasts.slice(before).some((t) => /bytes written/.test(t)), 'the written file');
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

const settle = () => new Promise((done) => setTimeout(done, 1500));

/** RFC 4180 cells: quoted cells with doubled quotes. */
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') (cell += '"'), i++;
      else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ',') row.push(cell), (cell = '');
    else if (ch === '\n') row.push(cell), rows.push(row), (row = []), (cell = '');
    else cell += ch;
  }
  row.push(cell);
  rows.push(row);
  return rows;
}

test('View › Inventory… lists the pieces of the open plan by article and exports them as CSV', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-inventory-page-'));
  const out = mkdtempSync(path.join(tmpdir(), 'kolmo-inventory-'));
  const home = freshHome();
  const csvFile = path.join(out, 'inventory.csv');
  let expected = null;
  let shown = null;
  let final = null;
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(pages, 'inventory.html'), startPageWith(PROBE));
    const r = await runApp({
      args: [EXAMPLE],
      page: 'inventory.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages, KOLMO_TEST_FILE_CHOOSER: csvFile },
      timeoutMs: 300000,
      onReport: (report, child) => {
        const act = (what) => {
          acting = acting.then(what);
          acting.catch(() => killGroup(child));
        };
        if (report.phase === 'ready') {
          expected = report.expected;
          act(async () => {
            const id = await waitForWindow('^Kolmo');
            const g = windowGeometry(id);
            // A click on the status bar gives the window the keys.
            await clickAt(g.x + g.width / 2, g.y + g.height - 12);
            // File, Edit, Insert, then View; its second entry is Inventory….
            await press('F10', 'Right', 'Right', 'Right', 'Down', 'Down', 'Return');
          });
        } else if (report.phase === 'shown') {
          shown = report;
          act(async () => {
            // The window's compositor paints the new dialog a moment after the page laid it out.
            await settle();
            screenshot('inventory', 'inventory-dialog');
            await clickAt(report.exportButton.x, report.exportButton.y);
          });
        } else if (report.phase === 'export') {
          act(async () => {
            await settle();
            screenshot('inventory', 'export-dialog');
            await clickAt(report.download.x, report.download.y);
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
    assert.ok(shown, 'the inventory was not shown');

    // One row per article, with the count the plan holds.
    const used = Object.fromEntries(shown.rows.map((row) => [row.element, row.used]));
    assert.deepEqual(used, expected);
    assert.ok(Object.keys(expected).length >= 2, 'the example has more than one article');
    for (const row of shown.rows) assert.equal(row.remaining, -row.used, 'nothing is owned in a fresh home');
    assert.deepEqual(shown.heads, ['Element', 'Module', 'Preview', 'Used', 'Length', 'Available', 'Remaining', 'Price']);
    assert.match(shown.totals, /^total length = [\d.,]+\s?\w+, inventory value = 0\.00, missing elements price = 0\.00$/);

    // The CSV written through the save dialog holds the same list.
    assert.ok(existsSync(csvFile), 'no CSV was written');
    const table = parseCsv(new TextDecoder('utf-8', { fatal: true }).decode(readFileSync(csvFile)));
    assert.deepEqual(table[0], ['Element', 'Module', 'Used', 'Length', 'Available', 'Remaining', 'Price']);
    assert.deepEqual(Object.fromEntries(table.slice(1).map((cells) => [cells[0], Number(cells[2])])), expected);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
    rmSync(out, { recursive: true, force: true });
  }
});
