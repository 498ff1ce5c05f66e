// The program's own start page with a test's probe: the probe waits for the start-up and the
// plan, runs the test's steps as a user would (through the window system, the menus and the
// page's own events), reports what they answer and ends the program. The page keeps the
// program's addresses, so it loads the real interface.
//
// In the steps: `app` (the window's App), `shell`, `errors`, `toasts` (texts of the notices
// shown), `wait(ms)`, `frame()`, `until(test, what)`, `dialog(title)`, `text(element)`,
// `button(element, label)`, `rightPress(element)` (a right press and release on the middle of a
// plan element, as the canvas gets them) and `shot(name)` (a photograph of the screen, taken
// only when KOLMO_TEST_SHOTS names a folder).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { freshHome, runApp, startPageWith } from './harness.mjs';

/** An oval of shipped track pieces that opens in the plan view. */
export const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const SHOTS = process.env.KOLMO_TEST_SHOTS ?? '';

/**
 * The start of every probe's script: `shell`, the page's `errors`, the texts of the notices shown
 * (`toasts`), `wait(ms)`, `frame()` (two painted frames), `dialog(title)`, `onScreen(element)` and
 * `until(test, what, ms)`, which gives
 * up after `untilMs` unless told otherwise.
 */
export function pagePrelude(untilMs = 90000) {
  return `  const shell = window.__kolmoShell;
  const errors = [];
  const toasts = [];
  // A resize observer whose work moved layout has its further notices put off to the next frame:
  // the browser says so through the error event, and it is no error of the page.
  addEventListener('error', (e) => /^ResizeObserver loop/.test(String(e.message)) || errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1 && n.classList.contains('toast')) toasts.push(n.textContent.trim());
  }).observe(document.documentElement, { childList: true, subtree: true });
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  // The dialog of a title, and the screen point at the middle of an element (for xdotool).
  const dialog = (title) => document.querySelector('.ixo-dialog[aria-label="' + title + '"]');
  const onScreen = (el) => {
    const r = el.getBoundingClientRect();
    return { x: window.screenX + r.left + r.width / 2, y: window.screenY + (window.outerHeight - window.innerHeight) + r.top + r.height / 2 };
  };
  async function until(test, what, ms = ${untilMs}) {
    const started = Date.now();
    while (!test()) {
      if (Date.now() - started > ms) throw new Error('waited in vain for ' + what + ' (notices: ' + toasts.join(' | ') + ')');
      await wait(50);
    }
  }`;
}

function probeScript(steps) {
  return `<script>
(() => {
${pagePrelude()}
  const query = new URLSearchParams(location.search);
  const text = (el) => el.textContent.replace(/\\s+/g, ' ');
  const button = (el, label) => [...el.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
  function rightPress(element) {
    const app = window.kolmo;
    const b = element.boundingBox();
    const c = app.canvas.cssPointOf({ x: (b.lower.x + b.higher.x) / 2, y: (b.lower.y + b.higher.y) / 2, z: 0 });
    const cv = app.canvas.pane.canvas;
    const box = cv.getBoundingClientRect();
    const ev = (type, buttons) => cv.dispatchEvent(new PointerEvent(type, { clientX: box.left + c.x, clientY: box.top + c.y, button: 2, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
    ev('pointerdown', 2);
    ev('pointerup', 0);
  }
  async function shot(name) {
    if (!query.get('shots')) return;
    await frame();
    await wait(600);
    await shell.invoke('__test_report', { phase: 'shot', name });
    await wait(1500);
  }
  async function steps(app) {
${steps}
  }
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await until(() => window.kolmo.placedElements().length > 0, 'the plan');
    return steps(window.kolmo);
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: 'done', ...r, errors, toasts }).then(() => shell.invoke('__test_quit')),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }).then(() => shell.invoke('__test_quit')),
    );
  });
})();
</script>`;
}

/**
 * Runs the program on the plan with the steps' probe and answers the steps' report; a probe that
 * failed, or a page that reported errors, fails the test with what the program said.
 */
export async function runProbe(steps, { args = [EXAMPLE], query = {}, env = {}, timeoutMs = 180000 } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-probe-'));
  const home = freshHome();
  try {
    const page = startPageWith(probeScript(steps));
    writeFileSync(path.join(dir, 'probe.html'), page);
    if (SHOTS) mkdirSync(SHOTS, { recursive: true });
    const search = new URLSearchParams({ ...query, ...(SHOTS ? { shots: '1' } : {}) }).toString();
    const r = await runApp({
      args,
      page: 'probe.html' + (search ? '?' + search : ''),
      env: { ...home.env, KOLMO_TEST_ASSETS: dir, ...env },
      timeoutMs,
      onReport: (report) => {
        if (report.phase === 'shot') execFileSync('import', ['-window', 'root', path.join(SHOTS, report.name + '.png')]);
      },
    });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', report.message + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    return report;
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
}
