// Laying track with the keyboard in the real program: the program's own start page on an empty
// plan and a probe that acts as a user would. "m" opens the track library chooser, where one
// library is ticked and confirmed; "a" starts laying, a real click lays the first piece, and
// Enter lays each further piece at the open end of the last one ("1" and "2" choose straight and
// curved track on the way). Every piece is joined to the one before it, connector to connector,
// and "Ctrl+Z" takes the last piece away again, leaving the rest of the chain joined.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp } from './harness.mjs';

const LIBRARY = 'Märklin C-Gleis H0';

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const LIBRARY = ${JSON.stringify(LIBRARY)};
  const errors = [];
  // The engine's note that a resize observer's callback resized again is no fault of the page.
  addEventListener('error', (e) => /^ResizeObserver loop/.test(String(e.message)) || errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  async function until(test, what) {
    const started = Date.now();
    while (!test()) {
      if (Date.now() - started > 60000) throw new Error('timed out waiting for ' + what);
      await wait(50);
    }
  }
  async function probe() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await app.canvas.whenReady();
    await frame();
    const pieces = () => app.placedElements().filter((e) => typeof e.connectorIds === 'function' && e.refname);
    const initial = pieces().length;
    // A key over the plan area, as the keyboard delivers it to the page.
    const press = async (key, code, mods = {}) => {
      app.editor.getElement().dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true, ...mods }));
      window.dispatchEvent(new KeyboardEvent('keyup', { key, code, bubbles: true, ...mods }));
      await frame();
    };

    // "m": the chooser of track libraries; tick one and confirm.
    await press('m', 'KeyM');
    await until(() => document.querySelector('.module-selection tr.list-entry'), 'the library chooser');
    const rows = [...document.querySelectorAll('.module-selection tr.list-entry')];
    const row = rows.find((r) => r.dataset.id === LIBRARY);
    if (!row) throw new Error('no library ' + LIBRARY + ' among ' + rows.map((r) => r.dataset.id).join(', '));
    if (row.getAttribute('aria-selected') !== 'true') row.querySelector('.row-toggle').click();
    let dialog = document.querySelector('.module-selection');
    let ok = null;
    for (; dialog && !ok; dialog = dialog.parentElement) ok = dialog.querySelector('button[data-result="OK"]');
    if (!ok) throw new Error('no OK button in the library chooser');
    ok.click();
    await until(() => !document.querySelector('.module-selection'), 'the chooser to close');
    await until(() => !app.quickPick.hidden, 'the quick-pick bar');
    await frame();

    // "a" starts laying; "1" chooses straight track; a real click in the plan lays the first piece.
    await press('a', 'KeyA');
    const mode = app.editor.mode ? app.editor.mode.modeId : null;
    await press('1', 'Digit1');
    const area = app.editor.getElement().getBoundingClientRect();
    await shell.invoke('__test_click', { label: 'main', x: area.left + area.width / 2, y: area.top + area.height / 2 });
    await until(() => pieces().length > initial, 'the first piece');
    // Enter lays the next piece at the open end of the last: two straight, then "2" and two curves.
    await frame();
    const counts = [pieces().length];
    const enter = async () => {
      const before = pieces().length;
      await press('Enter', 'Enter');
      await until(() => pieces().length > before, 'a piece laid by Enter (' + before + ' laid)');
      await frame();
      counts.push(pieces().length);
    };
    await enter();
    await press('2', 'Digit2');
    await enter();
    await enter();
    await press('Escape', 'Escape');
    const modeAfterEscape = app.editor.mode ? app.editor.mode.modeId : null;

    // Each piece's joins: who it is joined to and whether the two connectors meet, face to face.
    const describe = () => {
      const list = pieces();
      const joins = [];
      for (let i = 0; i + 1 < list.length; i++) {
        const a = list[i];
        const b = list[i + 1];
        const ca = a.connectorTowards(b.id);
        const cb = b.connectorTowards(a.id);
        const pa = ca === null ? null : a.connectorPose(ca);
        const pb = cb === null ? null : b.connectorPose(cb);
        joins.push({
          joined: ca !== null && cb !== null,
          gap: pa && pb ? Math.hypot(pa.position.x - pb.position.x, pa.position.y - pb.position.y, pa.position.z - pb.position.z) : null,
          facing: pa && pb ? pa.dir.x * pb.dir.x + pa.dir.y * pb.dir.y + pa.dir.z * pb.dir.z : null,
        });
      }
      const open = [];
      list.forEach((e, i) => {
        for (const c of e.connectorIds()) if (!e.connections.get(c)) open.push(i);
      });
      return { ids: list.map((e) => e.id), names: list.map((e) => e.refname), joins, open };
    };
    const laid = describe();

    // Ctrl+Z over the plan area takes the last piece away.
    await press('z', 'KeyZ', { ctrlKey: true });
    await until(() => pieces().length < laid.ids.length, 'the undo');
    await frame();
    const undone = describe();
    return { phase: 'done', initial, mode, modeAfterEscape, counts, laid, undone, errors };
  }
  addEventListener('load', () => {
    probe().then(
      (r) => shell.invoke('__test_report', r),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' ' + String(e && e.stack), errors }),
    ).finally(() => shell.invoke('__test_quit'));
  });
})();
</script>`;

function probePage() {
  const page = readFileSync(path.resolve('assets/index.html'), 'utf8');
  return page.replace('<head>', '<head>\n  <base href="kolmo://app/">').replace('</head>', PROBE + '\n</head>');
}

// The chain's joins: each piece joined both ways to the next, the two connectors at one point
// and facing each other, and open ends only at the chain's two ends.
function assertChain(state, length) {
  assert.equal(state.ids.length, length, JSON.stringify(state));
  state.joins.forEach((j, i) => {
    assert.ok(j.joined, `piece ${i} is not joined to piece ${i + 1}: ${JSON.stringify(state)}`);
    assert.ok(j.gap < 0.01, `a gap of ${j.gap} mm between piece ${i} and ${i + 1}`);
    assert.ok(j.facing < -0.9999, `pieces ${i} and ${i + 1} meet at directions ${j.facing} apart`);
  });
  assert.deepEqual(state.open, [0, length - 1], `open joints at pieces ${state.open}`);
}

test('"m" chooses a track library, then "a", a click and Enter lay pieces end to end, and Ctrl+Z takes the last away', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-track-laying-'));
  writeFileSync(path.join(dir, 'laying.html'), probePage());
  try {
    const r = await runApp({ page: 'laying.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 120000 });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', JSON.stringify(report) + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.equal(report.initial, 0);
    assert.equal(report.mode, 'inserting_rails');
    assert.equal(report.modeAfterEscape, null);
    // One piece for the click and one more for each Enter.
    assert.deepEqual(report.counts, [1, 2, 3, 4]);
    assertChain(report.laid, 4);
    // Two straight pieces of one kind, then two curves of another.
    const [s1, s2, c1, c2] = report.laid.names;
    assert.equal(s1, s2);
    assert.equal(c1, c2);
    assert.notEqual(s1, c1);
    // Undo: the last piece is gone, the other three are still the same chain.
    assert.deepEqual(report.undone.ids, report.laid.ids.slice(0, 3));
    assertChain(report.undone, 3);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
