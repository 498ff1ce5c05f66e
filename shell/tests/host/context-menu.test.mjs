// The plan's context menu and the editor's commands in the real program: the program's own start
// page with an example plan and a probe that acts as a user would. A real click selects a piece,
// a right press on it opens the popup menu with the element types' entries (Escape closes it), and
// Delete over the plan area deletes the piece and selects a piece it was joined to.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp, startPageWith } from './harness.mjs';

// An oval of straight and curved pieces from the shipped library, flat, opening in the plan view.
const EXAMPLE = path.resolve(
  'assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl',
);
const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const errors = [];
  addEventListener('error', (e) => errors.push(String(e.message || e)));
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  async function until(test, what) { const s = Date.now(); while (!test()) { if (Date.now() - s > 60000) throw new Error('timed out waiting for ' + what); await wait(50); } }
  async function probe() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'plan');
    await frame(); await wait(300);
    const count = app.placedElements().length;
    const piece = app.placedElements()[1];
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    // the middle of the piece's bounds: on the piece, a real click through the window system selects it
    const b = piece.boundingBox();
    const c = app.canvas.cssPointOf({ x: (b.lower.x + b.higher.x) / 2, y: (b.lower.y + b.higher.y) / 2, z: 0 });
    await shell.invoke('__test_click', { label: 'main', x: box.left + c.x, y: box.top + c.y });
    await frame(); await wait(700);
    const selected = [...app.editor.selectedIds()];
    // a right press and release on the canvas, as the page gets them
    const cv = app.canvas.pane.canvas;
    const ev = (type, buttons) => cv.dispatchEvent(new PointerEvent(type, { clientX: box.left + c.x, clientY: box.top + c.y, button: 2, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
    ev('pointerdown', 2); ev('pointerup', 0);
    await frame();
    const menu = document.querySelector('.popup-menu');
    const entries = menu ? [...menu.querySelectorAll('.popup-menu-entry')].map((e) => e.id + ':' + e.textContent) : null;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    await frame();
    const menuAfterEscape = !!document.querySelector('.popup-menu');
    // Delete over the plan area, as the keyboard delivers it to the page
    app.editor.getElement().dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', code: 'Delete', bubbles: true, cancelable: true }));
    await frame();
    return { phase: 'done', count, selected, pieceId: piece.id, entries, menuAfterEscape, after: app.placedElements().length, stillThere: !!app.doc.model.findElement(piece.id), selectionAfter: [...app.editor.selectedIds()], errors };
  }
  addEventListener('load', () => { probe().then((r) => shell.invoke('__test_report', r), (e) => shell.invoke('__test_report', { phase: 'error', message: String((e && e.stack) || e), errors })).finally(() => shell.invoke('__test_quit')); });
})();
</script>`;

test('a right click on a selected piece shows its context menu, and Delete deletes it and selects a neighbour', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-context-menu-'));
  const page = startPageWith(PROBE);
  writeFileSync(path.join(dir, 'probe.html'), page);
  try {
    const r = await runApp({
      args: [EXAMPLE],
      page: 'probe.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 120000,
    });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', JSON.stringify(report) + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.deepEqual(report.selected, [report.pieceId]);
    // the element types' entries for the selected piece, then the plan's own, in a popup menu that Escape closes
    assert.deepEqual(report.entries, [
      'set_element_name:Set name…',
      'edit_rail_display:Edit Rail Display…',
      'measure_rail:Measure',
      'element_info:Info…',
      'set-layer-context-menu:Set Layer…',
      'set-workplane-to-base-context-menu:Set workplane to this base',
      'copy-context-menu:Copy',
      'cut-context-menu:Cut',
      'create-linked-copy-context-menu:Create linked copy',
      'paste-context-menu:Paste',
      'select-all-of-type-context-menu:Select all of type',
    ]);
    assert.equal(report.menuAfterEscape, false);
    // deleted, one piece fewer, and a piece it was joined to is selected now
    assert.equal(report.stillThere, false);
    assert.equal(report.after, report.count - 1);
    assert.equal(report.selectionAfter.length, 1);
    assert.notEqual(report.selectionAfter[0], report.pieceId);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
