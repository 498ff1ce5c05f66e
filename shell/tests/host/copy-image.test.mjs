// Edit › Copy Image in the real program: a piece of the plan selected, the entry chosen from the
// menu bar with the keyboard as a person does, and the system clipboard read by another program
// (xclip) while the program holds it: a PNG picture of the selection alone, not of the window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { PNG } from 'pngjs';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { EXAMPLE, pagePrelude } from './probe-page.mjs';
import { MENU_PROBE, keysTo, menuLeaves } from './menu-keys.mjs';
import { OUTPUT_ROOT, clickAt, press, pressForPopup, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const PROBE = `<script>
(() => {
${pagePrelude(240000)}
${MENU_PROBE}
  const report = (o) => shell.invoke('__test_report', o);
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 1, 'the plan');
    // A curved track piece: its picture leaves the corners of its bounds clear (the plan's first
    // element is its baseboard, and a straight piece fills its bounds).
    const squareness = (p) => {
      const b = p.boundingBox();
      const w = b.higher.x - b.lower.x, h = b.higher.y - b.lower.y;
      return Math.min(w, h) / Math.max(w, h);
    };
    const piece = app.placedElements().filter((p) => p.connectorIds().length > 0).sort((p, q) => squareness(q) - squareness(p))[0];
    app.editor.selectElements([piece], true);
    // The bar's states follow on the next pointer release, as they do after a click.
    document.dispatchEvent(new Event('pointerup'));
    for (let i = 0; i < 400 && (await shell.invoke('menu:is_enabled', { id: 'copy-image' })) !== true; i++) await wait(50);
    const b = piece.boundingBox();
    const window2d = app.canvas.pane.canvas.getBoundingClientRect();
    await report({ phase: 'tree', tree: await menuTree(), piece: { width: b.higher.x - b.lower.x, height: b.higher.y - b.lower.y }, canvas: { width: window2d.width, height: window2d.height } });
    // The test ends the program once it has read the clipboard.
    await wait(230000);
  }
  addEventListener('load', () => {
    run().catch((e) => report({ phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }));
  });
})();
</script>`;

/** The clipboard's PNG picture as another program asks for it; null while it offers none. */
function clipboardPng() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { timeout: 20000, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return null;
  }
}

test('Edit › Copy Image puts a PNG picture of the selected piece on the system clipboard', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-copy-image-'));
  const home = freshHome();
  let seen = null;
  let failure = null;
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(pages, 'copy-image.html'), startPageWith(PROBE));
    const r = await runApp({
      args: [EXAMPLE],
      page: 'copy-image.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 300000,
      onReport: (report, child) => {
        if (report.phase === 'tree') {
          acting = (async () => {
            assert.equal(clipboardPng(), null, 'the clipboard held a picture before the copy');
            const leaf = [...menuLeaves(report.tree)].find((l) => l.titles.join(' › ') === 'Edit › Copy Image');
            assert.ok(leaf, 'no Edit › Copy Image in the bar');
            const keys = keysTo(report.tree, leaf.path);
            assert.ok(keys, 'Edit › Copy Image is greyed with a piece selected');
            const main = await waitForWindow('^Kolmo');
            const g = windowGeometry(main);
            execFileSync('xdotool', ['windowfocus', '--sync', String(main)]);
            await clickAt(g.x + g.width - 40, g.y + g.height - 12);
            await pressForPopup(keys[0]);
            await press(...keys.slice(1, -1));
            screenshot('copy-image', 'edit-menu');
            await press(keys.at(-1));
            let bytes = null;
            const started = Date.now();
            while (!bytes && Date.now() - started < 60000) {
              bytes = clipboardPng();
              if (!bytes) await new Promise((done) => setTimeout(done, 200));
            }
            seen = { bytes, piece: report.piece, canvas: report.canvas };
          })()
            .catch((e) => (failure = e))
            .finally(() => killGroup(child));
        } else if (report.phase === 'error') {
          failure = new Error(report.message);
          killGroup(child);
        }
      },
    });
    await acting;
    if (failure) throw new Error(String(failure) + '\n' + r.stderr);
    assert.ok(seen?.bytes, 'the clipboard never offered a PNG picture\n' + r.stderr);
    assert.doesNotMatch(r.stderr, /Copy image failed/);
    mkdirSync(path.join(OUTPUT_ROOT, 'copy-image'), { recursive: true });
    writeFileSync(path.join(OUTPUT_ROOT, 'copy-image', 'clipboard.png'), seen.bytes);
    const png = PNG.sync.read(seen.bytes);
    // The picture is the piece's bounds scaled into at most 1920 x 1080: its sides keep the
    // piece's proportion, and it is not a picture of the window.
    assert.ok(png.width <= 1920 && png.height <= 1080 && Math.max(png.width, png.height) >= 100, `${png.width} x ${png.height}`);
    const ratio = seen.piece.width / seen.piece.height;
    assert.ok(Math.abs(png.width / png.height - ratio) < 0.15 * Math.max(ratio, 1 / ratio), `${png.width} x ${png.height} for a piece of ${seen.piece.width} x ${seen.piece.height}`);
    // The piece is drawn on a clear ground: some pixels are painted, most of the ground is not.
    let painted = 0;
    for (let i = 3; i < png.data.length; i += 4) if (png.data[i] > 0) painted++;
    const share = painted / (png.width * png.height);
    assert.ok(share > 0.001 && share < 0.9, `painted share ${share}`);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
