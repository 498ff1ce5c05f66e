// A native menu opened over the plan window and closed again, in the real program on a display
// without a compositor (as under Xvfb or a plain window manager): the area the menu covered
// shows the page again, not the window's bare background until the pointer passes over it.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  async function run() {
    while (!(window.kolmo && window.kolmo.startupFinished && window.kolmo.placedElements().length > 0)) await wait(50);
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    await shell.invoke('__test_report', { phase: 'ready' });
  }
  addEventListener('load', () => void run());
})();
</script>`;

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// The toolkit's window background, which shows where nothing was drawn.
const BARE = [246, 245, 244];

/** The share of the rectangle's pixels that differ between two photographs. */
function changedShare(a, b, x0, y0, x1, y1) {
  let changed = 0;
  let all = 0;
  for (let y = y0; y < y1; y += 2) {
    for (let x = x0; x < x1; x += 2) {
      const p = a.at(x, y);
      const q = b.at(x, y);
      if (Math.abs(p[0] - q[0]) + Math.abs(p[1] - q[1]) + Math.abs(p[2] - q[2]) > 24) changed++;
      all++;
    }
  }
  return changed / all;
}

/** The share of the rectangle's pixels that show the bare window background. */
function bareShare(shot, x0, y0, x1, y1) {
  let bare = 0;
  let all = 0;
  for (let y = y0; y < y1; y += 2) {
    for (let x = x0; x < x1; x += 2) {
      const [r, g, b] = shot.at(x, y);
      if (Math.abs(r - BARE[0]) <= 2 && Math.abs(g - BARE[1]) <= 2 && Math.abs(b - BARE[2]) <= 2) bare++;
      all++;
    }
  }
  return bare / all;
}

test('the page shows again where a closed menu covered it', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-menu-repaint-'));
  const home = freshHome();
  let acting = Promise.resolve();
  let result = null;
  try {
    writeFileSync(path.join(pages, 'repaint.html'), startPageWith(PROBE));
    await runApp({
      args: [EXAMPLE],
      page: 'repaint.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 180000,
      onReport: (report, child) => {
        if (report.phase !== 'ready') return;
        acting = (async () => {
          const g = windowGeometry(await waitForWindow('^Kolmo'));
          // Below the menu bar, where the File menu opens: the page's panels.
          const area = [g.x + 8, g.y + 60, g.x + 180, g.y + 200];
          const page = screenshot('menu-repaint', 'before');
          const before = bareShare(page, ...area);
          await clickAt(g.x + 18, g.y + 12);
          let opened = 0;
          for (let i = 0; i < 50 && opened < 0.2; i++) {
            await pause(100);
            opened = changedShare(page, screenshot('menu-repaint', 'open'), ...area);
          }
          await press('Escape');
          // The pointer stays where it was, over the menu bar.
          let after = 1;
          let shot = null;
          for (let i = 0; i < 50 && after > before + 0.05; i++) {
            await pause(100);
            shot = screenshot('menu-repaint', 'closed');
            after = bareShare(shot, ...area);
          }
          result = { before, opened, after };
        })();
        acting.finally(() => killGroup(child));
      },
    });
    await acting;
    assert.ok(result, 'the test did not run');
    // The menu covered the area with its own background, and the page came back after it.
    assert.ok(result.before < 0.2, `the page itself shows the bare background: ${JSON.stringify(result)}`);
    assert.ok(result.opened >= 0.2, `the menu did not open over the area: ${JSON.stringify(result)}`);
    assert.ok(result.after <= result.before + 0.05, `the area stayed bare after the menu closed: ${JSON.stringify(result)}`);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
