// The material preview in the real program, as a person reaches it: Insert › Scenery and life ›
// Add 3d Shape… chosen with the keys opens the "New Shape" dialog; a click on its material
// button opens the Material Selector, whose preview shows the hint "Drag to rotate, scroll to
// zoom."; with the standard preview chosen in its select, a drag over the preview with the mouse turns the picture (photographs before and after
// differ inside the preview), and Close leaves no dialog behind.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { EXAMPLE, pagePrelude } from './probe-page.mjs';
import { clickAt, dragFromTo, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  // An element's rectangle in screen pixels (for xdotool and the photographs).
  const screenRect = (el) => {
    const r = el.getBoundingClientRect();
    const top = window.screenY + (window.outerHeight - window.innerHeight);
    return { left: Math.round(window.screenX + r.left), top: Math.round(top + r.top), width: Math.round(r.width), height: Math.round(r.height) };
  };
  const pixels = (canvas) => {
    const c = document.createElement('canvas');
    c.width = canvas.width;
    c.height = canvas.height;
    const g = c.getContext('2d');
    g.drawImage(canvas, 0, 0);
    return g.getImageData(0, 0, c.width, c.height).data;
  };
  const differing = (a, b) => {
    let n = 0;
    for (let i = 0; i < a.length; i += 4) if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 30) n++;
    return n;
  };
  const drawnOn = (canvas) => {
    if (!canvas || canvas.width === 0) return false;
    const d = pixels(canvas);
    let dark = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 200) dark++;
    return dark > 200;
  };
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await until(() => window.kolmo.placedElements().length > 0, 'the plan');
    await shell.invoke('__test_report', { phase: 'ready' });
    await until(() => dialog('New Shape'), 'the New Shape dialog');
    const shape = dialog('New Shape');
    await until(() => [...shape.querySelectorAll('[role="button"]')].some((b) => b.querySelector('.icon-button svg') && /material/i.test(b.getAttribute('aria-label') || '')), 'its material button');
    const materialButton = [...shape.querySelectorAll('[role="button"]')].find((b) => b.querySelector('.icon-button svg') && /material/i.test(b.getAttribute('aria-label') || ''));
    materialButton.scrollIntoView({ block: 'center' });
    await frame();
    await shell.invoke('__test_report', { phase: 'shape', button: onScreen(materialButton) });
    await until(() => dialog('Material Selector'), 'the Material Selector');
    const selector = dialog('Material Selector');
    const canvas = () => selector.querySelector('.preview-view canvas');
    // A new shape is not built outside the plan, so its element preview is empty: the person
    // switches to the standard preview (the material on a sphere, a cube and a cone).
    await until(() => selector.querySelector('.preview .single-select'), 'the preview choice');
    const choice = selector.querySelector('.preview .single-select');
    await frame();
    await shell.invoke('__test_report', { phase: 'choice', at: onScreen(choice) });
    const standardEntry = () => [...document.querySelectorAll('.popup-menu-entry')].find((e) => e.textContent.trim() === 'Standard preview');
    await until(standardEntry, 'the entry Standard preview');
    await frame();
    await shell.invoke('__test_report', { phase: 'entry', at: onScreen(standardEntry()) });
    await until(() => choice.textContent.trim() === 'Standard preview', 'the standard preview chosen');
    await until(() => drawnOn(canvas()), 'the drawn preview');
    await frame();
    const hint = selector.querySelector('.preview').textContent;
    const before = pixels(canvas());
    await shell.invoke('__test_report', { phase: 'selector', preview: screenRect(canvas()), hint });
    // the person drags over the preview; the page sees its picture turn
    await until(() => differing(pixels(canvas()), before) > 0.02 * (before.length / 4), 'the turned preview');
    await frame();
    const changed = differing(pixels(canvas()), before) / (before.length / 4);
    const close = [...selector.querySelectorAll('.ixo-dialog-footer button')].find((b) => b.getAttribute('data-result') === 'CLOSE');
    await shell.invoke('__test_report', { phase: 'turned', close: onScreen(close), changed });
    await until(() => !dialog('Material Selector'), 'the Material Selector to close');
    await frame();
    return { phase: 'done', shapeStillOpen: !!dialog('New Shape'), previewsLeft: document.querySelectorAll('.preview-view').length, toasts };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

const settle = () => new Promise((done) => setTimeout(done, 1500));

/** The share of pixels inside the rectangle that differ between two photographs of the screen. */
function changedShare(a, b, r) {
  let changed = 0;
  let all = 0;
  for (let y = r.top + 2; y < r.top + r.height - 2; y++)
    for (let x = r.left + 2; x < r.left + r.width - 2; x++) {
      const p = a.at(x, y);
      const q = b.at(x, y);
      all++;
      if (Math.abs(p[0] - q[0]) + Math.abs(p[1] - q[1]) + Math.abs(p[2] - q[2]) > 30) changed++;
    }
  return all ? changed / all : 0;
}

test('Insert › Scenery and life › Add 3d Shape…, its material button: a drag over the Material Selector preview turns the picture', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-preview-page-'));
  const home = freshHome();
  let selector = null;
  let turned = null;
  let final = null;
  let photos = null;
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(pages, 'preview-drag.html'), startPageWith(PROBE));
    const r = await runApp({
      args: [EXAMPLE],
      page: 'preview-drag.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 300000,
      onReport: (report, child) => {
        const act = (what) => {
          acting = acting.then(what);
          acting.catch(() => killGroup(child));
        };
        if (report.phase === 'ready') {
          act(async () => {
            const id = await waitForWindow('^Kolmo');
            const g = windowGeometry(id);
            // A click on the status bar gives the window the keys.
            await clickAt(g.x + g.width / 2, g.y + g.height - 12);
            // File, Edit, then Insert; its last entry is the group Scenery and life, whose third is Add 3d Shape….
            await press('F10', 'Right', 'Right', 'Up', 'Right', 'Down', 'Down', 'Return');
          });
        } else if (report.phase === 'shape') {
          act(async () => {
            await settle();
            screenshot('preview-drag', 'new-shape');
            await clickAt(report.button.x, report.button.y);
          });
        } else if (report.phase === 'choice' || report.phase === 'entry') {
          act(async () => {
            await settle();
            await clickAt(report.at.x, report.at.y);
          });
        } else if (report.phase === 'selector') {
          selector = report;
          act(async () => {
            // The window's compositor paints the dialog a moment after the page drew it.
            await settle();
            const before = screenshot('preview-drag', 'before-drag');
            const p = report.preview;
            const cy = p.top + p.height / 2;
            await dragFromTo([p.left + p.width * 0.3, cy], [p.left + p.width * 0.7, cy + 10]);
            await settle();
            const after = screenshot('preview-drag', 'after-drag');
            photos = { inside: changedShare(before, after, p) };
          });
        } else if (report.phase === 'turned') {
          turned = report;
          act(async () => {
            await settle();
            await clickAt(report.close.x, report.close.y);
          });
        } else if (report.phase === 'done' || report.phase === 'error') {
          final = report;
          acting.finally(() => killGroup(child));
        }
      },
    });
    await acting;
    assert.ok(final, 'no final report from the page\n' + r.stderr);
    assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    assert.ok(selector, 'the Material Selector did not show its preview');
    assert.match(selector.hint, /Drag to rotate, scroll to zoom\./);
    assert.ok(selector.preview.width >= 320 && selector.preview.height >= 280, JSON.stringify(selector.preview));
    assert.ok(turned, 'the drag did not turn the preview');
    // The photographs show the turn too: a good part of the preview changed under the drag.
    assert.ok(photos && photos.inside > 0.02, 'the preview looks the same after the drag: ' + JSON.stringify(photos));
    // Close took the selector and its preview away and went back to the New Shape dialog.
    assert.equal(final.shapeStillOpen, true);
    assert.equal(final.previewsLeft, 0);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
