// Copy and paste in the program's own web view: two pieces copied on the editor's page go onto the
// system clipboard through the host (as the desktop platform writes it), are read back from it, and
// pasted into a fresh editor of a second plan, where the drop leaves them connected to each other.
// The track library comes with the page, built from its descriptions.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { build } from 'esbuild';
import { freshHome, runApp } from './harness.mjs';

const PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<script>
  window.__errors = [];
  addEventListener('error', (e) => __errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => __errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
</script>
<script src="exchange-page.js"></script>
</head><body><script type="module">
const shell = window.__kolmoShell;
const t = window.__test;
const report = (o) => shell.invoke('__test_report', o);
const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
function pointer(type, x, y, buttons) {
  const box = t.canvasBox();
  const p = t.cssPointOf(x, y, 0);
  t.canvasElement().dispatchEvent(new PointerEvent(type, {
    clientX: box.left + p.x, clientY: box.top + p.y, button: 0, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true,
  }));
}
try {
  await t.mountEditorPage({ width: 800, height: 500, modules: 'modules/' });
  const record = t.copyElements(['2', '3']);
  const read = await t.hostClipboardRoundTrip(record);
  await report({ phase: 'clipboard', same: read.text === record.text, types: JSON.parse(read.text).map((n) => n._type) });
  // a second plan in a fresh editor
  await t.mountEditorPage({ width: 800, height: 500, modules: 'modules/' });
  const taken = await t.pasteRecord(read);
  pointer('pointermove', 94, 150, 0);
  await frame();
  pointer('pointermove', 94, 220, 0);
  await frame();
  pointer('pointerdown', 94, 220, 1);
  pointer('pointerup', 94, 220, 0);
  await frame();
  await report({ phase: 'paste', taken, pieces: t.placedPieces(), state: t.state().state });
  await report({ phase: 'errors', errors: [...__errors, ...t.state().errors] });
} catch (e) {
  await report({ phase: 'error', message: String((e && e.stack) || e) });
}
await shell.invoke('__test_quit');
</script></body></html>`;

test('two pieces copied through the host clipboard paste into a second plan connected to each other', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-exchange-'));
  try {
    await build({
      stdin: {
        contents: ['editor-page.ts', 'exchange-page.ts'].map((f) => `export * from ${JSON.stringify(path.resolve('ui/editor/testing', f))};`).join('\n'),
        resolveDir: path.resolve('.'),
        loader: 'ts',
      },
      bundle: true,
      format: 'iife',
      globalName: '__test',
      platform: 'browser',
      target: 'es2022',
      outfile: path.join(dir, 'exchange-page.js'),
      logLevel: 'warning',
    });
    execFileSync(process.execPath, [path.resolve('tools/track-library/build.mjs'), dir], { stdio: 'pipe' });
    writeFileSync(path.join(dir, 'exchange-test.html'), PAGE);
    const r = await runApp({ page: 'exchange-test.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 120000 });
    assert.equal(r.code, 0, r.stderr);
    const phase = (name) => r.reports.find((x) => x.phase === name);
    assert.equal(phase('error'), undefined, phase('error')?.message);
    const clipboard = phase('clipboard');
    assert.ok(clipboard, 'no report from the page\n' + r.stderr);
    assert.deepEqual(clipboard, { phase: 'clipboard', same: true, types: ['RefExt', 'RefExt'] });
    const paste = phase('paste');
    assert.equal(paste.taken, true);
    assert.equal(paste.state, 'navigation');
    assert.deepEqual(
      paste.pieces.map((p) => p.label),
      ['Drag me', 'Turn me', 'Drag me', 'Turn me'],
    );
    const [, , a, b] = paste.pieces;
    assert.deepEqual(a.connected, [b.id]);
    assert.deepEqual(b.connected, [a.id]);
    assert.deepEqual(phase('errors').errors, []);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
