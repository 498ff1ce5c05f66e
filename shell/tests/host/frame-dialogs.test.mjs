// The frame's own dialogs in the real program, reached as a person reaches them: the menu bar
// opened with F10, the entry reached with the arrow keys, the dialog looked at and answered.
// Insert › Object repository… puts the chosen object into the plan; Insert › Table… a new baseboard; View › Display overrides…
// shows the plan's display settings; Tools › Track annotations… lists the plan's annotations;
// View › Renderer stats… (developer mode) shows what the renderer holds.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { EXAMPLE, pagePrelude } from './probe-page.mjs';
import { MENU_PROBE, keysTo, menuLeaves, menuPath } from './menu-keys.mjs';
import { clickAt, press, pressForPopup, screenshot, waitForWindow, windowGeometry } from './person.mjs';

// Entry of the bar, the dialog's title, and the button the person leaves it with.
const VISITS = [
  { entry: 'Insert › Object repository…', title: 'Object repository', answer: 'OK' },
  { entry: 'Insert › Table…', title: 'New baseboard', answer: 'OK' },
  { entry: 'View › Display overrides…', title: 'Display Settings', answer: 'CLOSE' },
  { entry: 'Tools › Track annotations…', title: 'Refresh Track Annotations', answer: 'CLOSE' },
  { entry: 'View › Renderer stats…', title: 'Renderer Stats', answer: 'CLOSE' },
];

const PROBE = `<script>
(() => {
${pagePrelude(240000)}
${MENU_PROBE}
  const report = (o) => shell.invoke('__test_report', o);
  const VISITS = ${JSON.stringify(VISITS)};
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 1, 'the plan');
    // Developer mode, a hidden setting: its change announced as the settings dialog announces one.
    const before = window.kolmoMenu;
    app.settings.setBooleanValue('devel', true);
    for (const listener of [...app.settings.listenerList()]) listener();
    await until(() => window.kolmoMenu !== before, 'the bar of developer mode');
    const ids = (list) => list.flatMap((e) => (e.children ? [e.id, ...ids(e.children)] : e.title === '-' || e.predefinedItem || SYSTEM_EDIT[e.id] ? [] : [e.id]));
    const held = async () => {
      for (const id of ids(window.kolmoMenu)) if ((await shell.invoke('menu:is_enabled', { id }).catch(() => null)) === null) return false;
      return true;
    };
    for (let i = 0; i < 100 && !(await held()); i++) await wait(200);
    await report({ phase: 'tree', tree: await menuTree() });
    for (const visit of VISITS) {
      const count = app.placedElements().length;
      const polygons = () => app.placedElements().filter((e) => e.type === 'Polygon').length;
      const polygonsBefore = polygons();
      await until(() => dialog(visit.title), 'the dialog ' + visit.title);
      const d = dialog(visit.title);
      // Its content: what a person would read first.
      await until(() => visit.title !== 'Object repository' || d.querySelectorAll('.no-select').length > 1, 'the repository objects');
      await frame();
      const button = d.querySelector('[data-result="' + visit.answer + '"]');
      await report({ phase: 'dialog', title: visit.title, text: d.textContent.replace(/\\s+/g, ' ').slice(0, 400), button: button ? onScreen(button) : null });
      await until(() => !dialog(visit.title), 'the dialog ' + visit.title + ' closing');
      await frame();
      await report({ phase: 'closed', title: visit.title, added: app.placedElements().length - count, polygons: polygons() - polygonsBefore });
    }
    await wait(600000);
  }
  addEventListener('load', () => {
    run().catch((e) => report({ phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }));
  });
})();
</script>`;

test('the object repository, a new baseboard, display settings, track annotations and renderer statistics open from the menu bar', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-frame-dialogs-'));
  const home = freshHome();
  const seen = [];
  const waiting = [];
  const next = () => new Promise((done) => waiting.push(done));
  let failure = null;
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(pages, 'frame.html'), startPageWith(PROBE));
    const r = await runApp({
      args: [EXAMPLE],
      page: 'frame.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 400000,
      onReport: (report, child) => {
        if (report.phase === 'error') {
          failure = new Error(report.message);
          killGroup(child);
        } else if (report.phase === 'tree') {
          acting = (async () => {
            const main = await waitForWindow('^Kolmo');
            const g = windowGeometry(main);
            execFileSync('xdotool', ['windowfocus', '--sync', String(main)]);
            // The status bar's right end: out of the plan, and the keys go to the window under the pointer.
            await clickAt(g.x + g.width - 40, g.y + g.height - 12);
            const leaves = [...menuLeaves(report.tree)];
            for (const visit of VISITS) {
              const leaf = leaves.find((l) => menuPath(l.titles) === visit.entry);
              assert.ok(leaf, visit.entry + ' is not in the menu bar');
              const keys = keysTo(report.tree, leaf.path);
              assert.ok(keys, visit.entry + ' is greyed');
              const shown = next();
              await pressForPopup(keys[0]);
              await press(...keys.slice(1));
              const d = await shown;
              screenshot('frame-dialogs', visit.title.toLowerCase().replace(/\W+/g, '-'));
              const closed = next();
              assert.ok(d.button, visit.title + ' has no button ' + visit.answer);
              await clickAt(d.button.x, d.button.y);
              seen.push({ ...d, ...(await closed) });
            }
          })()
            .catch((e) => (failure = e))
            .finally(() => killGroup(child));
        } else {
          waiting.shift()?.(report);
        }
      },
    });
    await acting;
    if (failure) throw new Error(String(failure.stack ?? failure) + '\n' + r.stderr);
    const byTitle = Object.fromEntries(seen.map((s) => [s.title, s]));
    assert.deepEqual(Object.keys(byTitle), VISITS.map((v) => v.title));
    // OK puts the chosen object (the first of the first repository) into the plan.
    assert.match(byTitle['Object repository'].text, /stations/);
    assert.equal(byTitle['Object repository'].added, 1);
    // A new insertion takes the place of the one still following the pointer: the baseboard is there.
    assert.equal(byTitle['New baseboard'].polygons, 1);
    assert.match(byTitle['Display Settings'].text, /No overrides/);
    assert.match(byTitle['Display Settings'].text, /Center Line/);
    assert.match(byTitle['Renderer Stats'].text, /Renderer: .* \| Objects: \d+/);
    assert.equal(byTitle['Display Settings'].added, 0);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
