// Opening a plan the program cannot take whole, in the real program: pieces of an article their
// module does not have, pieces of a track system that is not installed, and a position that is no
// number. The window must say so once, with the counts, the names and the replaced value, whether
// the plan comes from the command line or through File › Open… and the system's file dialog.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, runSession, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, typeText, waitForNoWindow, waitForWindow, windowGeometry } from './person.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');
const PLAN_NAME = 'incomplete.zvl';

/**
 * The example oval with twelve more pieces of its own module under three article numbers it does
 * not have, two pieces of a module installed nowhere, and its second piece at "abc,NaN,0".
 */
function incompletePlan() {
  let text = readFileSync(EXAMPLE, 'utf8');
  const mod = /mod="([^"]+)"/.exec(text)[1];
  let id = Math.max(...[...text.matchAll(/ id="(\d+)"/g)].map((m) => Number(m[1]))) + 1;
  const extra = [];
  for (let i = 0; i < 12; i++) extra.push(`<RefExt id="${id++}" layer="0" pos="${i * 200},600,0" refname="NO-SUCH-${i % 3}" mod="${mod}"/>`);
  for (let i = 0; i < 2; i++) extra.push(`<RefExt id="${id++}" layer="0" pos="${i * 200},900,0" refname="X1" mod="Not Installed System"/>`);
  const second = /<RefExt id="(\d+)"[^>]* pos="([^"]+)"/.exec(text);
  text = text.replace(`pos="${second[2]}"`, 'pos="abc,NaN,0"');
  const at = text.lastIndexOf('<Layers');
  return { text: text.slice(0, at) + extra.join('\n') + '\n' + text.slice(at), module: mod, moved: second[1] };
}

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    const tab = String(shell.label).startsWith('tab-');
    await shell.invoke('__test_report', { phase: tab ? 'tab-ready' : 'ready', from: shell.label, name: app.getFileName() });
    // The first window of a second launch only hands the plan on.
    if (new URLSearchParams(location.search).get('role') === 'hand-on') return null;
    // The plan has opened once it is named in the window; the notice comes with the end of its load.
    await until(() => app.getFileName() === '${PLAN_NAME}' && !app.loading, 'the opened plan');
    const notices = [...document.querySelectorAll('.toast')].filter((t) => t.querySelector('.open-notice'));
    const undrawn = app.placedElements().filter((e) => e.type === 'RefExt' && !e.isResolved()).length;
    return { phase: 'done', from: shell.label, undrawn, shown: notices.length, lines: notices.map((t) => [...t.querySelector('.open-notice').children].map((c) => c.textContent.trim())) };
  }
  addEventListener('load', () => {
    run().then(
      (r) => r && shell.invoke('__test_report', { ...r, errors, toasts }).then(() => String(shell.label).startsWith('tab-') && shell.invoke('__test_quit')),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

/**
 * Runs the program with the incomplete plan in the home folder (on the command line when
 * `fromCommandLine`), lets `act` answer the "ready" report, and photographs the screen under `shot`
 * when the page reports the opened plan.
 */
async function opening({ fromCommandLine, act = async () => {} }, shot) {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-open-warnings-'));
  const home = freshHome();
  const plan = incompletePlan();
  const file = path.join(home.home, PLAN_NAME);
  writeFileSync(file, plan.text);
  let acting = Promise.resolve();
  let final = null;
  let picture = null;
  try {
    writeFileSync(path.join(pages, 'open.html'), startPageWith(PROBE));
    const r = await runApp({
      args: fromCommandLine ? [file] : [],
      page: 'open.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 240000,
      onReport: (report, child) => {
        if (report.phase === 'ready') {
          acting = act();
          acting.catch(() => killGroup(child));
        } else if (report.phase === 'done' || report.phase === 'error') {
          final = report;
          acting.then(() => (picture = screenshot('open-warnings', shot))).finally(() => killGroup(child));
        }
      },
    });
    await acting;
    assert.ok(final, 'no final report from the page\n' + r.stderr);
    assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    assert.ok(picture, 'no photograph was taken');
    return { report: final, plan };
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
}

/** The one notice, with its counts, the names and the replaced position. */
function assertToldOnce(report, plan) {
  assert.equal(report.shown, 1, 'notices shown: ' + JSON.stringify(report.toasts));
  // Other toasts may come and go meanwhile (a module being loaded); this one came once.
  assert.equal(report.toasts.filter((t) => t.includes('could not be drawn')).length, 1, JSON.stringify(report.toasts));
  assert.deepEqual(report.lines, [
    [
      '14 pieces could not be drawn. They stay in the plan and are saved as they were read.',
      `Unknown article (12): ${plan.module}: NO-SUCH-0 (4), NO-SUCH-1 (4), NO-SUCH-2 (4)`,
      'Track system not installed (2): Not Installed System (2)',
      '1 value could not be read and was replaced; the plan is saved with the replacement:',
      `RefExt ${plan.moved}, pos: "abc,NaN,0" became 0,0,0`,
    ],
  ]);
  // The pieces that could not be drawn stay in the plan.
  assert.equal(report.undrawn, 14);
}

test('a plan named on the command line says once what it could not take', async () => {
  const { report, plan } = await opening({ fromCommandLine: true }, 'command-line');
  assertToldOnce(report, plan);
});

test('a plan opened with Ctrl+O and the file dialog says once what it could not take', async () => {
  const { report, plan } = await opening(
    {
      fromCommandLine: false,
      act: async () => {
        const main = windowGeometry(await waitForWindow('^Kolmo 5'));
        await clickAt(main.x + main.width / 2, main.y + main.height - 12);
        await press('ctrl+o');
        const dialog = windowGeometry(await waitForWindow('^Open$'));
        await clickAt(dialog.x + dialog.width / 2, dialog.y + 12);
        // The dialog starts in the home folder, where the plan is.
        await press('ctrl+l');
        await typeText(PLAN_NAME);
        await press('Return');
        await waitForNoWindow('^Open$');
      },
    },
    'file-open',
  );
  assertToldOnce(report, plan);
});

test('a plan handed over by a second launch opens in a new window, which says once what it could not take', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-open-warnings-'));
  const home = freshHome();
  const plan = incompletePlan();
  writeFileSync(path.join(home.home, PLAN_NAME), plan.text);
  try {
    writeFileSync(path.join(pages, 'open.html'), startPageWith(PROBE));
    const r = await runSession({
      page: 'open.html?role=hand-on',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages, KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/open.html#loadfromparent' },
      plan: { onPhase: { ready: { args: [PLAN_NAME], cwd: home.home } } },
      timeoutMs: 240000,
    });
    assert.deepEqual(r.launchCodes, [0]);
    const done = r.reports.filter((x) => x.phase === 'done' || x.phase === 'error');
    assert.equal(done.length, 1, JSON.stringify(r.reports) + '\n' + r.stderr);
    const [report] = done;
    assert.notEqual(report.phase, 'error', report.message + '\n' + r.stderr);
    assert.match(report.from, /^tab-\d+$/);
    assert.deepEqual(report.errors, []);
    assertToldOnce(report, plan);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
