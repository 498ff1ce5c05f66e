// The view modes in the real program: with an example plan open, the view-mode buttons over the
// plan area are clicked through the window system, from the plan view to the orbiting 3D view
// (then turned), the trackball view, the orbit again and back to the plan view. The orbit comes
// back as it was left, the plan view fitted as it was, and what the screen shows where the plan
// lies changes with the view.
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
  async function settle() {
    await frame();
    await wait(300);
    await frame();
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
  function differing(a, b) {
    let n = 0;
    for (let i = 0; i < a.length; i += 4) if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 30) n++;
    return n;
  }
  async function probe() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    await settle();
    const viewer = app.canvas.viewer;
    /** A click on a view-mode button, through the window system. */
    async function choose(key) {
      const b = document.querySelector('.view-mode-button[class~="' + key + '"]').getBoundingClientRect();
      await shell.invoke('__test_click', { label: 'main', x: b.left + b.width / 2, y: b.top + b.height / 2 });
      await settle();
      return app.editor.viewMode;
    }
    const flat = () => {
      const p = viewer.cameraPose().position;
      return { scale: viewer.scale(), eye: [p.x, p.y] };
    };
    const orbit = () => {
      const o = viewer.orbitState();
      return [o.pivot.x, o.pivot.y, o.pivot.z, o.height, o.distance, o.angle];
    };
    const plan = flat();
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    const rect = [Math.round(window.screenX + box.left + box.width / 4), Math.round(window.screenY + box.top + box.height / 4), Math.round(box.width / 2), Math.round(box.height / 2)];
    const planPixels = await screen(rect);

    const modes = [await choose('3d-button')];
    const orbitPixels = await screen(rect);
    // turned and raised, as a drag on the ground does
    const o = viewer.orbitState();
    app.canvas.setOrbit(o.pivot, o.height * 1.2, o.distance, o.angle + 0.6);
    app.editor.requestRedraw();
    await settle();
    const turned = orbit();
    modes.push(await choose('3d-trackball-button'));
    const trackballPixels = await screen(rect);
    modes.push(await choose('3d-button'));
    const orbitAgain = orbit();
    modes.push(await choose('2d-button'));
    const planAgain = flat();
    const planAgainPixels = await screen(rect);
    const pressed = [...document.querySelectorAll('.view-mode-button[aria-pressed="true"]')].map((e) => [...e.classList].find((c) => c.endsWith('-button') && c !== 'view-mode-button'));
    return {
      phase: 'done',
      modes,
      plan,
      planAgain,
      turned,
      orbitAgain,
      pixels: planPixels.length / 4,
      planToOrbit: differing(planPixels, orbitPixels),
      orbitToTrackball: differing(orbitPixels, trackballPixels),
      planToPlanAgain: differing(planPixels, planAgainPixels),
      pressed,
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

test('the view-mode buttons switch 2D, 3D orbit, trackball, orbit and 2D again, the orbit back as it was left and the plan view fitted as before', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-view-modes-'));
  writeFileSync(path.join(dir, 'view-modes.html'), startPageWith(PROBE));
  try {
    const r = await runApp({ args: [EXAMPLE], page: 'view-modes.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 150000 });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', JSON.stringify(report) + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.deepEqual(report.modes, ['3d_kolmo', '3d_trackball', '3d_kolmo', '2d']);
    assert.deepEqual(report.pressed, ['2d-button']);
    // the orbit as it was turned, the plan view fitted to the plan again
    for (let i = 0; i < 6; i++) assert.ok(Math.abs(report.orbitAgain[i] - report.turned[i]) < 1e-6, `orbit ${report.orbitAgain} is not ${report.turned}`);
    assert.ok(Math.abs(report.planAgain.scale - report.plan.scale) < 1e-9 * report.plan.scale, `scale ${report.planAgain.scale} is not ${report.plan.scale}`);
    for (let i = 0; i < 2; i++) assert.ok(Math.abs(report.planAgain.eye[i] - report.plan.eye[i]) < 1e-6, `eye ${report.planAgain.eye} is not ${report.plan.eye}`);
    // each view drew what it shows: the screen changed with the view, and came back with the plan view
    assert.ok(report.planToOrbit > report.pixels / 50, `${report.planToOrbit} of ${report.pixels} pixels changed from the plan view to the orbit`);
    assert.ok(report.orbitToTrackball > report.pixels / 50, `${report.orbitToTrackball} of ${report.pixels} pixels changed from the orbit to the trackball`);
    assert.ok(report.planToPlanAgain < report.pixels / 100, `${report.planToPlanAgain} of ${report.pixels} pixels differ in the plan view shown again`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
