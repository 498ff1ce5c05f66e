// Help › About… in the real program, as a person reaches it: the menu bar opened with its key,
// the Help menu reached with the arrow keys and its last entry chosen. The dialog must name the
// program with the version this build carries (the project version) and list the third-party
// libraries with their licences.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const VERSION = readFileSync(path.resolve('CMakeLists.txt'), 'utf8').match(/project\(kolmo5 VERSION ([\d.]+)/)[1];

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await shell.invoke('__test_report', { phase: 'ready' });
    await until(() => dialog('About') && dialog('About').querySelectorAll('tr.about-licence').length > 0, 'the About dialog');
    await wait(300);
    const d = dialog('About');
    const product = d.querySelector('.about-product').textContent;
    const version = d.querySelector('.about-version').textContent;
    const licences = [...d.querySelectorAll('tr.about-licence')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent));
    const close = [...d.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Close');
    await shell.invoke('__test_report', { phase: 'shown', close: onScreen(close) });
    // Its Close button, clicked once the dialog is photographed, closes it.
    await until(() => !dialog('About'), 'the dialog closing');
    return { phase: 'done', product, version, licences };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }),
    );
  });
})();
</script>`;

const settle = () => new Promise((done) => setTimeout(done, 1500));

test('Help › About… names the program with its version and lists the shipped libraries with their licences', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-about-page-'));
  const home = freshHome();
  let final = null;
  let shownAt = null;
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(pages, 'about.html'), startPageWith(PROBE));
    const r = await runApp({
      page: 'about.html',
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
            // File, then five to the right: Help; Up from none reaches its last entry, About….
            await press('F10', 'Right', 'Right', 'Right', 'Right', 'Right', 'Up');
            await settle();
            screenshot('about', 'help-menu');
            await press('Return');
          });
        } else if (report.phase === 'shown') {
          act(async () => {
            // The window's compositor paints the new dialog a moment after the page laid it out.
            await settle();
            shownAt = screenshot('about', 'about-dialog').file;
            await clickAt(report.close.x, report.close.y);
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
    assert.ok(shownAt, 'the dialog was not photographed');
    assert.equal(final.product, 'Kolmo 5 ' + VERSION);
    assert.equal(final.version, 'Version: ' + VERSION);
    const names = final.licences.map(([name]) => name);
    assert.ok(names.includes('GTK 3') && names.includes('WebKitGTK 4.1'), names.join(', '));
    for (const [name, licence] of final.licences) assert.ok(name && licence, name + ': ' + licence);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
