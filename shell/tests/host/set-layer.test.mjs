// Moving the selection to a layer in the real program: Edit › Set Layer… asks with the set-layer
// dialog (the plan's layers and "No layer", preset to the piece's layer), OK moves the piece in
// one step that Undo takes back, and the plan's context menu offers the same dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp } from './harness.mjs';

const SHOTS = process.env.KOLMO_TEST_SHOTS ?? '';
const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const errors = [];
  addEventListener('error', (e) => /^ResizeObserver loop/.test(String(e.message)) || errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  async function until(test, what) {
    const started = Date.now();
    while (!test()) {
      if (Date.now() - started > 60000) throw new Error('waited in vain for ' + what);
      await wait(50);
    }
  }
  const dialog = () => document.querySelector('.ixo-dialog[aria-label="Set Layer"]');
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    app.doc.layerTable.ensure('5');
    const piece = app.placedElements()[1];
    app.editor.selectElements([piece], true);
    // The menu's states follow on the next pointer release, as they do after a click.
    document.dispatchEvent(new Event('pointerup'));
    const enabled = await shell.invoke('menu:is_enabled', { id: 'set-layer' });
    await frame();
    const before = piece.layer ?? '';
    const beforeLabel = before === '' ? 'No layer' : app.doc.layerTable.get(before)?.displayLabel ?? '?';
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'set-layer' });
    await until(dialog, 'the set-layer dialog (menu: ' + JSON.stringify(clicked) + ', enabled: ' + enabled + ')');
    const select = dialog().querySelector('.single-select');
    const preset = select.textContent.trim();
    select.click();
    await until(() => [...document.querySelectorAll('.popup-menu-entry')].some((e) => e.textContent.trim() === '5: layer 5'), 'the layer list');
    const offered = [...document.querySelectorAll('.popup-menu-entry')].map((e) => e.textContent.trim());
    if (new URLSearchParams(location.search).get('shots')) {
      await frame();
      await shell.invoke('__test_report', { phase: 'shot', name: 'set-layer' });
      await wait(1500);
    }
    [...document.querySelectorAll('.popup-menu-entry')].find((e) => e.textContent.trim() === '5: layer 5').click();
    await frame();
    dialog().querySelector('button[data-result="OK"]').click();
    await until(() => !dialog(), 'the dialog to close');
    const moved = app.doc.model.findElement(piece.id).layer;
    app.editor.undo();
    await frame();
    const undone = app.doc.model.findElement(piece.id).layer ?? '';

    // The context menu of the selected piece opens the same dialog; Close changes nothing.
    app.editor.selectElements([app.doc.model.findElement(piece.id)], true);
    await frame();
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    const b = piece.boundingBox();
    const c = app.canvas.cssPointOf({ x: (b.lower.x + b.higher.x) / 2, y: (b.lower.y + b.higher.y) / 2, z: 0 });
    const cv = app.canvas.pane.canvas;
    const ev = (type, buttons) => cv.dispatchEvent(new PointerEvent(type, { clientX: box.left + c.x, clientY: box.top + c.y, button: 2, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
    ev('pointerdown', 2); ev('pointerup', 0);
    await wait(500);
    const shown = [...document.querySelectorAll('.popup-menu-entry')].map((e) => e.id + ':' + e.textContent.trim());
    await until(() => document.getElementById('set-layer-context-menu'), 'the context menu entry (' + shown.join(', ') + '; selected ' + [...app.editor.selectedIds()].join(',') + ')');
    document.getElementById('set-layer-context-menu').click();
    await until(dialog, 'the set-layer dialog from the context menu');
    dialog().querySelector('button[data-result="CLOSE"]').click();
    await until(() => !dialog(), 'the dialog to close');
    const closed = app.doc.model.findElement(piece.id).layer ?? '';
    return { before, beforeLabel, preset, offered, moved, undone, closed };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: 'done', ...r, errors }).then(() => shell.invoke('__test_quit')),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }).then(() => shell.invoke('__test_quit')),
    );
  });
})();
</script>`;

test('Edit › Set Layer… moves the selected piece to the chosen layer in one undoable step; the context menu offers the same dialog', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-set-layer-'));
  const home = freshHome();
  try {
    const page = readFileSync(path.resolve('assets/index.html'), 'utf8')
      .replace('<head>', '<head>\n  <base href="kolmo://app/">')
      .replace('</head>', PROBE + '\n</head>');
    writeFileSync(path.join(dir, 'probe.html'), page);
    if (SHOTS) mkdirSync(SHOTS, { recursive: true });
    const r = await runApp({
      args: [EXAMPLE],
      page: 'probe.html' + (SHOTS ? '?shots=1' : ''),
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 180000,
      onReport: (report) => {
        if (report.phase === 'shot') execFileSync('import', ['-window', 'root', path.join(SHOTS, report.name + '.png')]);
      },
    });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', report.message + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.notEqual(report.before, '5');
    assert.equal(report.preset, report.beforeLabel);
    assert.equal(report.offered[0], 'No layer');
    assert.ok(report.offered.includes('5: layer 5'), report.offered.join(', '));
    assert.equal(report.moved, '5');
    assert.equal(report.undone, report.before);
    assert.equal(report.closed, report.before);
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});
