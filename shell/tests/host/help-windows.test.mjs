// Help › Manual and Help › Software Bill of Materials (SBOM) in the real program, as a person
// reaches them: the menu bar opened with its key, the Help menu reached with the arrow keys, the
// entry chosen; and a dialog's help icon clicked. Each opens a window of its own on its page among the program's pages; choosing
// Manual again brings the one manual window forward instead of opening a second.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry, windowsNamed } from './person.mjs';

const PROBE = `<script>
(() => {
${pagePrelude(240000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await shell.invoke('__test_report', { phase: 'ready' });
    // Once the person opened the module selection with its key, where its help icon is.
    await until(() => dialog('Select Modules'), 'the module selection');
    const icon = dialog('Select Modules').querySelector('.ixo-dialog-header-icons [role="button"]');
    await frame();
    await shell.invoke('__test_report', { phase: 'help-icon', at: icon ? onScreen(icon) : null });
    // The test ends the program once it has seen the windows.
    await wait(230000);
    return { phase: 'done' };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }),
    );
  });
})();
</script>`;

const settle = (ms = 1500) => new Promise((done) => setTimeout(done, ms));

test('Help › Manual and Help › Software Bill of Materials open their pages in windows of their own', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-help-page-'));
  const home = freshHome();
  let seen = null;
  let failure = null;
  let acting = Promise.resolve();
  let helpIcon = () => {};
  const iconPlace = new Promise((done) => (helpIcon = done));
  try {
    writeFileSync(path.join(pages, 'help.html'), startPageWith(PROBE));
    const r = await runApp({
      page: 'help.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 300000,
      onReport: (report, child) => {
        if (report.phase === 'help-icon') {
          helpIcon(report.at);
        } else if (report.phase === 'ready') {
          acting = (async () => {
            const main = await waitForWindow('^Kolmo');
            const g = windowGeometry(main);
            // The status bar's right end: the help windows open at the screen's top left and cover
            // the middle of the main window, and the keys go to the window under the pointer.
            // A window manager would give the clicked window the keys; the virtual display has none.
            const focusMain = async () => {
              execFileSync('xdotool', ['windowfocus', '--sync', String(main)]);
              await clickAt(g.x + g.width - 40, g.y + g.height - 12);
            };
            // A dialog's help icon opens its page of the manual: the module selection, opened
            // with its key over the plan, has one in its title bar.
            await focusMain();
            await clickAt(g.x + g.width / 2, g.y + g.height / 2);
            await press('m');
            const at = await iconPlace;
            assert.ok(at, 'the module selection has no help icon');
            await clickAt(at.x, at.y);
            await waitForWindow('^Manual$');
            await settle(3000);
            screenshot('help-windows', 'manual-from-help-icon');
            // The dialog closes (the first Escape may end its introduction bubble first).
            await focusMain();
            await press('Escape');
            await settle(500);
            await press('Escape');
            // File, then five to the right: Help; its first entry is Manual.
            await focusMain();
            await press('F10', 'Right', 'Right', 'Right', 'Right', 'Right', 'Down');
            await settle();
            screenshot('help-windows', 'help-menu');
            await press('Return');
            const manual = await waitForWindow('^Manual$');
            // The page paints a moment after the window maps.
            await settle(3000);
            screenshot('help-windows', 'manual');
            // The same entry again: the manual window comes forward, no second one opens.
            await focusMain();
            await press('F10', 'Right', 'Right', 'Right', 'Right', 'Right', 'Down', 'Return');
            await settle();
            const manuals = windowsNamed('^Manual$').length;
            // Manual, Reset tutorials, Open Source Licenses, Software Bill of Materials (SBOM).
            await focusMain();
            await press('F10', 'Right', 'Right', 'Right', 'Right', 'Right', 'Down', 'Down', 'Down', 'Down', 'Return');
            await waitForWindow('^Software Bill of Materials \\(SBOM\\)$');
            await settle(3000);
            screenshot('help-windows', 'sbom');
            seen = { manual, manuals };
          })()
            .catch((e) => (failure = e))
            .finally(() => killGroup(child));
        } else if (report.phase === 'error') {
          failure = new Error(report.message);
          killGroup(child);
        }
      },
    });
    await acting;
    if (failure) throw new Error(String(failure) + '\n' + r.stderr);
    assert.ok(seen, 'the windows were not reached\n' + r.stderr);
    assert.equal(seen.manuals, 1, 'choosing Manual twice opened a second window');
    // A page the shell refused to open would be named in its diagnostics.
    assert.doesNotMatch(r.stderr, /open_help_window:/);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
