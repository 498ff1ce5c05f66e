// File › Open… in the real program, as a person uses it: the menu opened with its key or from the
// menu bar, the system's file dialog answered by typing a path and Enter or by its "Open" button.
// The chosen plan must open in the window; a file that is no plan must be said so, with the open
// plan kept. The dialog starts in the home folder, where the files are put: a whole path typed
// into it races the dialog's own completion of folder names.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, runSession, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, pressForPopup, screenshot, settledGeometry, typeFileName, waitForNoWindow, waitForWindow, windowGeometry } from './person.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const PROBE = `<script>
(() => {
${pagePrelude(240000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    // The bar is built again when the server state or the language settles after the start-up;
    // a menu open at that moment closes. The person starts once the bar stayed as it is a second.
    for (let tree = window.kolmoMenu, since = Date.now(); Date.now() - since < 1000; await wait(100)) {
      if (window.kolmoMenu !== tree) [tree, since] = [window.kolmoMenu, Date.now()];
    }
    await shell.invoke('__test_report', { phase: 'ready', pieces: app.placedElements().length, name: app.getFileName() });
    // The test opens the file; the page watches what becomes of it.
    await until(() => app.placedElements().length > 0 || toasts.length > 0 || errors.length > 0, 'the opened plan or a message');
    // A plan that opens says nothing; give a message that follows it its moment.
    await wait(500);
    return { phase: 'done', pieces: app.placedElements().length, name: app.getFileName(), modified: app.isModified() };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors, toasts }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

/**
 * Starts the program with no plan, lets `act` answer the "ready" report with keys and clicks,
 * and answers the page's final report with the screen photographed under `shot`.
 */
async function opening(act, shot) {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-open-page-'));
  const home = freshHome();
  let acting = Promise.resolve();
  let final = null;
  let picture = null;
  try {
    writeFileSync(path.join(pages, 'open.html'), startPageWith(PROBE));
    const r = await runApp({
      page: 'open.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 300000,
      onReport: (report, child) => {
        if (report.phase === 'ready') {
          acting = act(home.home);
          acting.catch(() => killGroup(child));
        } else if (report.phase === 'done' || report.phase === 'error') {
          final = report;
          // The photograph is taken while the window still shows what the page reported.
          acting
            .then(() => (picture = screenshot('file-open', shot)))
            .finally(() => killGroup(child));
        }
      },
    });
    await acting;
    assert.ok(final, 'no final report from the page\n' + r.stderr);
    assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    assert.ok(picture, 'no photograph was taken');
    return { report: final, home: home.home };
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
}

/** The main window, with the pointer over it so that keys go there. */
async function mainWindow() {
  const id = await waitForWindow('^Kolmo 5');
  const g = windowGeometry(id);
  await clickAt(g.x + g.width / 2, g.y + g.height - 12);
  return g;
}

/** The file dialog's window, settled in its place and size, with the pointer over it. */
async function fileDialog() {
  const id = await waitForWindow('^Open$', 120000);
  const g = await settledGeometry(id);
  await clickAt(g.x + g.width / 2, g.y + 12);
  return id;
}

test('Ctrl+O, a typed path and Enter open the chosen plan in the window', async () => {
  const { report } = await opening(async (home) => {
    const plan = path.join(home, 'oval.zvl');
    copyFileSync(EXAMPLE, plan);
    await mainWindow();
    await press('ctrl+o');
    await fileDialog();
    await press('ctrl+l');
    await typeFileName(path.basename(plan));
    await press('Return');
    await waitForNoWindow('^Open$', 120000);
  }, 'typed-path');
  assert.deepEqual(report.toasts, []);
  assert.ok(report.pieces > 0, 'the plan did not open');
  assert.equal(report.name, 'oval.zvl');
  assert.equal(report.modified, false);
});

test('File › Open… from the menu bar and the dialog\'s Open button open the chosen plan', async () => {
  const { report } = await opening(async (home) => {
    const plan = path.join(home, 'chosen plan.zvl');
    copyFileSync(EXAMPLE, plan);
    await mainWindow();
    // The menu bar's first menu is File; its third entry is Open… (after New Plan and Example
    // Plans…). The arrows are pressed once the menu shows.
    await pressForPopup('F10');
    await press('Down', 'Down', 'Down', 'Return');
    const dialog = await fileDialog();
    await press('ctrl+l');
    await typeFileName(path.basename(plan));
    // The dialog's buttons sit at its lower right, Open rightmost; the location field may have
    // changed its size, so it is measured again.
    const g = await settledGeometry(dialog);
    await clickAt(g.x + g.width - 45, g.y + g.height - 24);
    await waitForNoWindow('^Open$', 120000);
  }, 'open-button');
  assert.deepEqual(report.toasts, []);
  assert.ok(report.pieces > 0, 'the plan did not open');
  assert.equal(report.name, 'chosen plan.zvl');
});

test('a chosen file that is no plan is said so, and the window keeps its plan', async () => {
  const { report } = await opening(async (home) => {
    const junk = path.join(home, 'notes.zvl');
    writeFileSync(junk, 'these are my notes, not a plan <');
    await mainWindow();
    await press('ctrl+o');
    await fileDialog();
    await press('ctrl+l');
    await typeFileName(path.basename(junk));
    await press('Return');
    await waitForNoWindow('^Open$', 120000);
  }, 'no-plan');
  assert.deepEqual(report.toasts, ['The file could not be loaded.']);
  assert.equal(report.pieces, 0);
  assert.notEqual(report.name, 'notes.zvl');
});

// A second launch hands its files to the running program, which opens their plans in new
// windows: a window that cannot show its plan says why in the system's message dialog, which the
// person confirms, and closes instead of staying behind empty.
const SECOND_LAUNCH_PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const toasts = [];
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType === 1 && n.classList.contains('toast')) toasts.push(n.textContent.trim());
    }
  }).observe(document.documentElement, { childList: true, subtree: true });
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  async function run() {
    while (!(window.kolmo && window.kolmo.startupFinished)) await wait(50);
    await shell.invoke('__test_report', { phase: 'ready' });
    // The second launch's window comes, and goes once its message was confirmed.
    const started = Date.now();
    let seen = [];
    for (;;) {
      const windows = await shell.invoke('__test_windows');
      if (windows.length > 1) seen = windows;
      if ((seen.length > 1 && windows.length === 1) || Date.now() - started > 120000) break;
      await wait(100);
    }
    await shell.invoke('__test_report', { phase: 'done', toasts, seen, windows: await shell.invoke('__test_windows') });
    await shell.invoke('__test_quit');
  }
  addEventListener('load', () => void run());
})();
</script>`;

test('a second launch with a file that is no plan says so and leaves no empty window behind', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-second-'));
  const home = freshHome();
  try {
    const junk = path.join(home.home, 'notes.zvl');
    writeFileSync(junk, 'these are my notes, not a plan <');
    writeFileSync(path.join(pages, 'second.html'), startPageWith(SECOND_LAUNCH_PROBE));
    const session = runSession({
      page: 'second.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      plan: { onPhase: { ready: { args: [junk], cwd: home.home } } },
      timeoutMs: 180000,
    });
    // The person reads the message and confirms it.
    const message = await waitForWindow('^Could not open the plan$', 120000);
    const g = windowGeometry(message);
    await clickAt(g.x + g.width / 2, g.y + 10);
    screenshot('file-open', 'second-launch-message');
    await press('Return');
    const r = await session;
    const done = r.reports.find((x) => x.phase === 'done');
    assert.ok(done, 'no report\n' + r.stderr);
    assert.equal(done.seen.length, 2, 'no window was opened for the file');
    assert.deepEqual(done.windows, ['main']);
    assert.deepEqual(done.toasts, []);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
