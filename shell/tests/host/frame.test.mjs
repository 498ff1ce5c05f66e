// The main window's frame in the real program: the program's own start page with an example
// plan and a probe that acts as a user would. "v" pressed over the plan area switches from the
// plan view to the 3D view (the screen where the plan lies differs before and after), a real
// pointer move over the plan shows its position in millimetres in the status bar, and clicks on
// the left toolbar's handle make it small, then hide it. The screen is
// photographed by the program's own screenshot command.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp, startPageWith } from './harness.mjs';

// An oval of straight and curved pieces from the shipped library, flat, opening in the plan view.
const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const errors = [];
  addEventListener('error', (e) => errors.push(String(e.message || e)));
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
  /** The screen's pixels in the rectangle [left, top, width, height] (screen pixels). */
  async function screen(rect) {
    const bytes = await shell.invoke('capture_screenshot', {});
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const c = document.createElement('canvas');
    c.width = rect[2];
    c.height = rect[3];
    const g = c.getContext('2d');
    g.drawImage(image, -rect[0], -rect[1]);
    return g.getImageData(0, 0, rect[2], rect[3]).data;
  }
  async function settle() {
    await frame();
    await wait(300);
    await frame();
  }
  async function probe() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    await settle();
    const canvasBox = app.canvas.pane.canvas.getBoundingClientRect();
    const screenOf = (p) => {
      const c = app.canvas.cssPointOf(p);
      return [window.screenX + canvasBox.left + c.x, window.screenY + canvasBox.top + c.y];
    };
    // The plan's extent on the screen in the plan view.
    const b = app.editor.planBounds(true);
    const corners = [screenOf({ x: b.lower.x, y: b.lower.y, z: 0 }), screenOf({ x: b.higher.x, y: b.higher.y, z: 0 })];
    const left = Math.round(Math.min(corners[0][0], corners[1][0]));
    const top = Math.round(Math.min(corners[0][1], corners[1][1]));
    const rect = [left, top, Math.round(Math.abs(corners[0][0] - corners[1][0])), Math.round(Math.abs(corners[0][1] - corners[1][1]))];
    const modeBefore = app.editor.viewMode;
    const before = await screen(rect);

    // "v" over the plan area, as the keyboard delivers it to the page.
    app.editor.getElement().dispatchEvent(new KeyboardEvent('keydown', { key: 'v', code: 'KeyV', bubbles: true, cancelable: true }));
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'v', code: 'KeyV', bubbles: true }));
    await settle();
    const modeAfter = app.editor.viewMode;
    const after = await screen(rect);
    let differing = 0;
    for (let i = 0; i < before.length; i += 4) {
      if (Math.abs(before[i] - after[i]) + Math.abs(before[i + 1] - after[i + 1]) + Math.abs(before[i + 2] - after[i + 2]) > 30) differing++;
    }
    const selected = [...document.querySelectorAll('.view-mode-button[aria-pressed="true"]')].map((e) => [...e.classList].find((c) => c.endsWith('-button') && c !== 'view-mode-button'));

    // Back to the plan view, then a real pointer move over a piece, through the window system.
    app.setViewMode('2d');
    await settle();
    const piece = app.placedElements()[0];
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    const at = app.canvas.cssPointOf(piece.pose.position);
    await shell.invoke('__test_click', { label: 'main', x: box.left + at.x, y: box.top + at.y });
    await settle();
    const position = document.querySelector('.position-status');
    const positionText = position && position.offsetParent !== null ? position.textContent : null;
    // The left toolbar's handle, clicked twice: big, small, hidden.
    const leftPanel = document.querySelector('.left-tool-panel');
    const states = [];
    for (let i = 0; i < 2; i++) {
      const h = document.querySelector('.expand-handle.left').getBoundingClientRect();
      await shell.invoke('__test_click', { label: 'main', x: h.left + h.width / 2, y: h.top + h.height / 2 });
      await settle();
      states.push([...leftPanel.classList].find((c) => c.startsWith('left-toolbar-')));
    }
    return {
      states,
      phase: 'done',
      modeBefore,
      modeAfter,
      pixels: before.length / 4,
      differing,
      selected,
      position: positionText,
      piece: [piece.pose.position.x, piece.pose.position.y],
      errors,
    };
  }
  addEventListener('load', () => {
    probe().then(
      (r) => shell.invoke('__test_report', r),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String((e && e.stack) || e), errors }),
    ).finally(() => shell.invoke('__test_quit'));
  });
})();
</script>`;

test('"v" switches the plan view to 3D and the status bar shows the pointer position in mm', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-frame-'));
  writeFileSync(path.join(dir, 'frame.html'), startPageWith(PROBE));
  try {
    const r = await runApp({ args: [EXAMPLE], page: 'frame.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 120000 });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', JSON.stringify(report) + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.equal(report.modeBefore, '2d');
    assert.equal(report.modeAfter, '3d_kolmo');
    assert.deepEqual(report.selected, ['3d-button']);
    assert.ok(report.pixels > 1000, `the plan covers ${report.pixels} pixels`);
    assert.ok(report.differing > report.pixels / 20, `${report.differing} of ${report.pixels} pixels changed where the plan is`);
    // "(x, y, z) mm" with one decimal, near the piece the pointer is over.
    const m = /^\((-?\d+\.\d), (-?\d+\.\d), (-?\d+\.\d)\) mm$/.exec(report.position ?? '');
    assert.ok(m, `the status bar shows ${JSON.stringify(report.position)}`);
    assert.deepEqual(report.states, ['left-toolbar-small', 'left-toolbar-hidden']);
    assert.ok(Math.hypot(Number(m[1]) - report.piece[0], Number(m[2]) - report.piece[1]) < 20, `${report.position} is not at the piece at ${report.piece}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
