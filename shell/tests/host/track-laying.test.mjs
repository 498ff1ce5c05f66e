// Laying track with the keyboard in the real program: the program's own start page on an empty
// plan and a probe that acts as a user would. "m" opens the track library chooser, where one
// library is ticked and confirmed; "a" starts laying, a real click lays the first piece, and
// Enter lays each further piece at the open end of the last one ("1" and "2" choose straight and
// curved track on the way). Every piece is joined to the one before it, connector to connector,
// and "Ctrl+Z" takes the last piece away again, leaving the rest of the chain joined. An oval
// laid the same way is saved with Ctrl+S (the file chooser answered from the environment) and
// opened again in a new run: the same pieces, every connection made.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp, startPageWith } from './harness.mjs';

const LIBRARY = 'Märklin C-Gleis H0';

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const LIBRARY = ${JSON.stringify(LIBRARY)};
  const scenario = new URLSearchParams(location.search).get('scenario') || 'chain';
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
  // What the plan holds: each piece with its catalogue entry and place, the connectors joined to
  // nothing, and the document's own connection check.
  function planState(app) {
    const list = app.placedElements().filter((e) => typeof e.connectorIds === 'function' && e.refname);
    const round = (v) => Math.round(v * 1000) / 1000;
    return {
      pieces: list.map((e) => [e.id, e.mod, e.refname, round(e.pose.position.x), round(e.pose.position.y), round(e.pose.position.z)]),
      free: list.flatMap((e) => e.connectorIds().filter((c) => !e.connections.get(c)).map((c) => e.id + ':' + c)),
      joins: list.reduce((n, e) => n + e.connectorIds().filter((c) => e.connections.get(c)).length, 0),
      connectionsOk: app.doc.verifyTrackConnections(),
    };
  }
  async function reopened() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    // The pieces resolve once their library has arrived.
    await until(() => app.placedElements().every((e) => typeof e.piece !== 'function' || e.piece()), 'the pieces of the library');
    return { phase: 'done', name: app.getFileName(), modified: app.isModified(), ...planState(app), errors };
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
    if (scenario === 'oval') return layOval(app, pieces, press, enter);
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
  // The rest of an oval after the first straight: a half circle of curves, two straights, the
  // other half circle and the last straight, which closes it; then Ctrl+S saves it.
  async function layOval(app, pieces, press, enter) {
    await press('2', 'Digit2');
    await enter();
    const curve = pieces().at(-1);
    const back = curve.connectorPose('c0').dir;
    const on = curve.connectorPose('c1').dir;
    const turn = Math.acos(Math.max(-1, Math.min(1, -(back.x * on.x + back.y * on.y))));
    const perSide = Math.round(Math.PI / turn);
    for (let i = 1; i < perSide; i++) await enter();
    await press('1', 'Digit1');
    await enter();
    await enter();
    await press('2', 'Digit2');
    for (let i = 0; i < perSide; i++) await enter();
    await press('1', 'Digit1');
    await enter();
    await press('Escape', 'Escape');
    const laid = planState(app);
    await press('s', 'KeyS', { ctrlKey: true });
    await until(() => app.handle.handle && app.handle.handle.name === 'oval.zvl' && !app.isModified(), 'the save');
    return { phase: 'done', perSide, laid, address: app.handle.handle, errors };
  }
  addEventListener('load', () => {
    (scenario === 'reopened' ? reopened() : probe()).then(
      (r) => shell.invoke('__test_report', r),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' ' + String(e && e.stack), errors }),
    ).finally(() => shell.invoke('__test_quit'));
  });
})();
</script>`;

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
  writeFileSync(path.join(dir, 'laying.html'), startPageWith(PROBE));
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

test('an oval laid with the keys and saved with Ctrl+S opens again with the same pieces, every connection made', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-track-oval-'));
  const target = path.join(dir, 'oval.zvl');
  const run = async (scenario, args, env = {}) => {
    const home = freshHome();
    try {
      const r = await runApp({ args, page: 'laying.html?scenario=' + scenario, env: { ...home.env, KOLMO_TEST_ASSETS: dir, ...env }, timeoutMs: 120000 });
      const report = r.reports.at(-1);
      assert.ok(report, 'no report from the page\n' + r.stderr);
      assert.equal(report.phase, 'done', JSON.stringify(report) + '\n' + r.stderr);
      assert.deepEqual(report.errors, []);
      return report;
    } finally {
      home.dispose();
    }
  };
  writeFileSync(path.join(dir, 'laying.html'), startPageWith(PROBE));
  try {
    const laid = await run('oval', [], { KOLMO_TEST_FILE_CHOOSER: target });
    assert.ok(laid.perSide > 1, JSON.stringify(laid));
    // A straight, a half circle, two straights, the other half circle and the closing straight.
    assert.equal(laid.laid.pieces.length, 4 + 2 * laid.perSide);
    assert.deepEqual(laid.laid.free, [], 'the oval did not close');
    assert.equal(laid.laid.connectionsOk, true);
    assert.deepEqual(laid.address, { serviceId: 'localfs', path: target, name: 'oval.zvl' });
    assert.match(readFileSync(target, 'utf8'), /^<\?xml[^>]*>\s*<Plan version="5"/);

    const again = await run('reopened', [target]);
    assert.equal(again.name, 'oval.zvl');
    assert.equal(again.modified, false);
    assert.deepEqual(again.pieces, laid.laid.pieces);
    assert.deepEqual(again.free, []);
    assert.equal(again.joins, 2 * again.pieces.length);
    assert.equal(again.connectionsOk, true);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
