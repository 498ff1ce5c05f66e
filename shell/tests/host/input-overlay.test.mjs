// The input overlay in the real program, switched on in the settings before the start: the
// program loads the overlay's script from its own assets and shows on the window's edge the keys
// a person presses on the keyboard (synthesised on the X display, as a keyboard gives them).
// Ctrl+Shift+I hides the overlay and shows it again.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  const report = (r) => shell.invoke('__test_report', { ...r, errors });
  // What the overlay says when its shortcut switches it (it logs, it shows no notice).
  const said = [];
  const log = console.log.bind(console);
  console.log = (...args) => {
    if (typeof args[0] === 'string' && args[0].startsWith('Input Overlay')) said.push(args[0]);
    log(...args);
  };
  const overlay = () => document.querySelector('.input-overlay');
  // The keys the keyboard box shows now: the text of each, with "*" when it is drawn held.
  const keys = () => [...document.querySelectorAll('.input-overlay-keyboard .input-overlay-key')].map((k) => k.textContent + (k.classList.contains('held') ? '*' : ''));
  const keyboardShown = () => {
    const box = document.querySelector('.input-overlay-keyboard');
    return !!box && box.style.display !== 'none' && box.getBoundingClientRect().height > 0;
  };
  // The keys fade within seconds of their press, so they are caught as the overlay changes, not by
  // looking now and then: the first showing of the keys that passes each awaited test is kept.
  const awaited = new Map();
  const caught = new Map();
  const look = () => {
    for (const [name, test] of awaited) if (!caught.has(name) && keyboardShown() && test(keys())) caught.set(name, keys());
  };
  new MutationObserver(look).observe(document.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'style'] });
  async function keysShown(name, test) {
    awaited.set(name, test);
    look();
    await until(() => caught.has(name), name);
    return caught.get(name);
  }
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await until(() => overlay(), 'the input overlay');
    const style = getComputedStyle(overlay());
    const placed = { position: style.position, zIndex: style.zIndex, pointerEvents: style.pointerEvents };
    await frame();
    await report({ phase: 'ready', focus: onScreen(document.querySelector('.status-footer-content')) });
    const shown = await keysShown('Shift held and Esc on the overlay', (k) => k.includes('Shift*') && k.includes('Esc'));
    await frame();
    await report({ phase: 'shown', keys: shown });
    await until(() => !overlay(), 'the overlay hidden by its shortcut');
    await report({ phase: 'hidden' });
    await until(() => overlay(), 'the overlay shown again by its shortcut');
    await report({ phase: 'back' });
    const again = await keysShown('Esc on the overlay shown again', (k) => k.includes('Esc'));
    return { placed, shown, again, said, installedInPage: typeof window.inputOverlay };
  }
  addEventListener('load', () => {
    run().then(
      (r) => report({ phase: 'done', ...r }),
      (e) => report({ phase: 'error', message: String(e) + ' | ' + String(e && e.stack) }),
    );
  });
})();
</script>`;

const xdotool = (...args) => execFileSync('xdotool', args, { timeout: 20000 });
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

test('the input overlay switched on in the settings shows the keys pressed, and Ctrl+Shift+I hides and shows it', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-input-overlay-'));
  const home = freshHome();
  const reports = [];
  let acting = Promise.resolve();
  const act = (child, steps) => {
    acting = acting.then(steps);
    acting.catch(() => killGroup(child));
  };
  try {
    const settings = path.join(home.env.XDG_CONFIG_HOME, 'example.kolmo.t5');
    mkdirSync(settings, { recursive: true });
    writeFileSync(path.join(settings, 'settings.json'), JSON.stringify({ showInputOverlay: true }));
    writeFileSync(path.join(pages, 'overlay.html'), startPageWith(PROBE));
    const r = await runApp({
      page: 'overlay.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages, LANG: 'en_US.UTF-8', LANGUAGE: 'en_US' },
      timeoutMs: 300000,
      onReport: (report, child) => {
        reports.push(report);
        if (report.phase === 'ready') {
          act(child, async () => {
            const main = windowGeometry(await waitForWindow('^Kolmo 5'));
            // A click on the status bar gives the window the keys.
            await clickAt(report.focus.x ?? main.x + main.width / 2, report.focus.y ?? main.y + main.height - 12);
            // Shift held down while Escape is pressed, as a hand on the keyboard does.
            xdotool('keydown', 'Shift_L');
            await pause(150);
            xdotool('key', 'Escape');
          });
        } else if (report.phase === 'shown') {
          act(child, async () => {
            // The compositor paints a moment after the page laid the keys out; Shift stays held.
            await pause(400);
            screenshot('input-overlay', 'keys-shown');
            xdotool('keyup', 'Shift_L');
            await pause(150);
            await press('ctrl+shift+i');
          });
        } else if (report.phase === 'hidden') {
          act(child, async () => {
            await pause(300);
            screenshot('input-overlay', 'hidden');
            await press('ctrl+shift+i');
          });
        } else if (report.phase === 'back') {
          act(child, async () => {
            await pause(300);
            await press('Escape');
          });
        } else if (report.phase === 'done' || report.phase === 'error') {
          act(child, async () => {
            if (report.phase === 'error') screenshot('input-overlay', 'error');
            else screenshot('input-overlay', 'shown-again');
            killGroup(child);
          });
        }
      },
    });
    await acting;
    const final = reports.find((x) => x.phase === 'done' || x.phase === 'error');
    assert.ok(final, 'no final report from the page\n' + r.stderr);
    assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    assert.equal(final.installedInPage, 'object');
    assert.deepEqual(final.placed, { position: 'fixed', zIndex: '100000', pointerEvents: 'none' });
    // Held modifiers first, then the keys.
    assert.deepEqual(final.shown.slice(0, 2), ['Shift*', 'Esc']);
    assert.ok(final.again.includes('Esc'), final.again.join(', '));
    assert.deepEqual(final.said, ['Input Overlay disabled', 'Input Overlay enabled']);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
