// File › New Plan in the real program, chosen from the menu bar with the keyboard: a new window
// opens with an empty plan and, as the setting "Open module selection dialog on new plan" says,
// the choice of track systems in front of it.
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
  const dialogTitles = () => [...document.querySelectorAll('.ixo-dialog')].map((d) => d.getAttribute('aria-label'));
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    if (!/new/.test(location.hash)) {
      // The first window: the test chooses New Plan; this window is to stay as it is.
      await shell.invoke('__test_report', { phase: 'ready', dialogs: dialogTitles() });
      return null;
    }
    await until(() => dialogTitles().includes('Select Modules'), 'the module selection', 30000).catch(() => {});
    // Painted before the photograph is taken.
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    await wait(300);
    return { phase: 'new-window', dialogs: dialogTitles(), pieces: app.placedElements().length, name: app.getFileName() };
  }
  addEventListener('load', () => {
    run().then(
      (r) => r && shell.invoke('__test_report', { ...r, errors }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }),
    );
  });
})();
</script>`;

test('File › New Plan opens a new window with an empty plan and the choice of track systems', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-new-plan-'));
  const home = freshHome();
  let acting = Promise.resolve();
  const reports = {};
  try {
    writeFileSync(path.join(pages, 'newplan.html'), startPageWith(PROBE));
    await runApp({
      page: 'newplan.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages, KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/newplan.html' },
      timeoutMs: 240000,
      onReport: (report, child) => {
        reports[report.phase] = report;
        if (report.phase === 'ready') {
          acting = (async () => {
            const main = windowGeometry(await waitForWindow('^Kolmo 5'));
            await clickAt(main.x + main.width / 2, main.y + main.height - 12);
            // The menu bar's first menu is File, its first entry New Plan.
            await press('F10', 'Down', 'Return');
          })();
          acting.catch(() => killGroup(child));
        } else if (report.phase === 'new-window' || report.phase === 'error') {
          acting.then(() => screenshot('new-plan', 'new-window')).finally(() => killGroup(child));
        }
      },
    });
    await acting;
    assert.ok(reports.ready, 'the first window did not start');
    assert.deepEqual(reports.ready.dialogs, []);
    const shown = reports['new-window'];
    assert.ok(shown, 'no new window reported: ' + JSON.stringify(reports.error ?? null));
    assert.deepEqual(shown.errors, []);
    assert.equal(shown.pieces, 0);
    assert.deepEqual(shown.dialogs, ['Select Modules']);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
