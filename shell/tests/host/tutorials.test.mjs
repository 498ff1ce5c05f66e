// The tutorials in the real program, from a fresh home, done as a person does it. The first time
// the choice of track systems opens ("m", as its own tutorial tells), its tutorial bubble points
// at the first row's check box and is on the screen, above the dialog. Closed with its close
// button, it stays away while the dialog is put away with Cancel. Help › Reset tutorials, reached
// in the menu bar with the keys, tells that the tutorials start again, and the next "m" shows
// the bubble once more. Photographs: build/test-output/tutorials-first-start.png and
// build/test-output/tutorials/reset.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const RESET_NOTICE = 'Tutorials reset - they will start again the next time you open Kolmo.';

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  const report = (r) => shell.invoke('__test_report', { ...r, errors });
  const bubble = () => document.querySelector('.teaching-bubble');
  const settings = () => window.kolmo.settings;
  const seen = () => settings().values.get('seenTeachings') ?? [];
  const modules = () => dialog('Select Modules');
  async function bubbleReport(phase) {
    await until(() => modules() && bubble(), 'the module selection with its tutorial');
    // Painted before the photograph is taken.
    await frame();
    await wait(300);
    const b = bubble();
    const content = b.querySelector('.teaching-content').getBoundingClientRect();
    const inside = onScreen(b.querySelector('.teaching-content'));
    const anchor = document.querySelector('.module-selection [data-teach-id="selection-checkbox"]').getBoundingClientRect();
    const frameRect = document.querySelector('.teaching-highlight').getBoundingClientRect();
    report({
      phase,
      counter: b.querySelector('.teaching-counter').textContent,
      text: b.querySelector('.teaching-content').textContent,
      arrow: [...b.classList].find((c) => c.startsWith('arrow-')) ?? null,
      // A point of the bubble's own colour: inside the text's padding, left of the text.
      paper: { x: Math.round(inside.x - content.width / 2 + 5), y: Math.round(inside.y - content.height / 2 + 4) },
      close: onScreen(b.querySelector('.teaching-close')),
      framed: Math.abs(frameRect.left + 3 - anchor.left) < 1 && Math.abs(frameRect.top + 3 - anchor.top) < 1,
      seen: seen(),
    });
  }
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    report({ phase: 'ready', dialogs: [...document.querySelectorAll('.ixo-dialog')].map((d) => d.getAttribute('aria-label')), seen: seen() });
    await bubbleReport('bubble');
    await until(() => !bubble(), 'the tutorial closed');
    const cancel = [...modules().querySelectorAll('button[data-result="CLOSE"]')].pop();
    report({ phase: 'closed', dialogOpen: !!modules(), cancel: onScreen(cancel) });
    await until(() => !modules(), 'the dialog put away');
    report({ phase: 'dialog-closed', bubble: !!bubble(), seen: seen() });
    await until(() => toasts.some((t) => t.includes('Tutorials reset')), 'the notice of the reset');
    await frame();
    report({ phase: 'reset', toasts, seen: seen(), disabled: settings().getBooleanValue('disableAllTrainings') });
    await bubbleReport('again');
    // The test ends the program.
    await wait(110000);
  }
  addEventListener('load', () => {
    run().catch((e) => report({ phase: 'error', message: String(e) + ' | ' + String(e && e.stack) }));
  });
})();
</script>`;

test('a fresh home: the first module selection shows its tutorial bubble on screen; Help › Reset tutorials brings it back', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-tutorials-'));
  const home = freshHome();
  const reports = {};
  const waiting = {};
  let failure = null;
  let acting = Promise.resolve();
  // The report of a phase, once it comes.
  const reportOf = (phase) =>
    reports[phase] ? Promise.resolve(reports[phase]) : new Promise((done) => (waiting[phase] = done));
  try {
    writeFileSync(path.join(pages, 'tutorials.html'), startPageWith(PROBE));
    const r = await runApp({
      page: 'tutorials.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 300000,
      onReport: (report, child) => {
        reports[report.phase] = report;
        waiting[report.phase]?.(report);
        if (report.phase === 'error') {
          failure = new Error(report.message);
          killGroup(child);
        }
        if (report.phase !== 'ready') return;
        acting = (async () => {
          const main = await waitForWindow('^Kolmo');
          const g = windowGeometry(main);
          // The keys go to the window under the pointer: the status bar's right end. A window
          // manager would give the clicked window the keys; the virtual display has none.
          const focusMain = async () => {
            execFileSync('xdotool', ['windowfocus', '--sync', String(main)]);
            await clickAt(g.x + g.width - 40, g.y + g.height - 12);
          };
          await focusMain();
          await press('m');
          const shown = await reportOf('bubble');
          const first = screenshot('', 'tutorials-first-start');
          reports.paperColour = first.at(shown.paper.x, shown.paper.y);
          await clickAt(shown.close.x, shown.close.y);
          const closed = await reportOf('closed');
          await clickAt(closed.cancel.x, closed.cancel.y);
          await reportOf('dialog-closed');
          // File, then five to the right: Help; Manual, then Reset tutorials.
          await focusMain();
          await press('F10', 'Right', 'Right', 'Right', 'Right', 'Right', 'Down', 'Down', 'Return');
          await reportOf('reset');
          screenshot('tutorials', 'reset');
          await focusMain();
          await press('m');
          await reportOf('again');
        })()
          .catch((e) => (failure = e))
          .finally(() => killGroup(child));
      },
    });
    await acting;
    if (failure) throw new Error(String(failure) + '\n' + r.stderr);
    assert.deepEqual(reports.ready.dialogs, [], 'the first start opened a dialog');
    assert.deepEqual(reports.ready.seen, []);

    const shown = reports.bubble;
    assert.ok(shown, 'no tutorial bubble\n' + r.stderr);
    assert.deepEqual(shown.errors, []);
    assert.equal(shown.counter, '1 / 4');
    assert.match(shown.text, /^Tick every module whose track you want to build with\./);
    assert.equal(shown.arrow, 'arrow-top');
    assert.equal(shown.framed, true, 'the highlight is not around the first check box');
    assert.deepEqual(shown.seen, ['select-modules-dialog-intro']);
    // On the screen itself: the bubble's blue (the light or the dark theme's), not the dialog beneath.
    const [red, green, blue] = reports.paperColour;
    assert.ok(blue > 80 && blue > red + 40 && blue > green + 40, 'not the bubble on screen: rgb ' + reports.paperColour.join(','));

    assert.equal(reports.closed.dialogOpen, true, 'closing the bubble closed the dialog');
    assert.equal(reports['dialog-closed'].bubble, false);

    const reset = reports.reset;
    assert.ok(reset.toasts.includes(RESET_NOTICE), 'notices: ' + reset.toasts.join(' | '));
    assert.deepEqual(reset.seen, []);
    assert.equal(reset.disabled, false);
    assert.equal(reports.again.counter, '1 / 4');
    assert.deepEqual(reports.again.errors, []);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
