// The toolkit's widget page in the program's own web view: every widget mounts in both
// themes without a script error, and the page lays out real content.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp } from './harness.mjs';

const PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<link rel="stylesheet" href="ixo.css"><link rel="stylesheet" href="kolmo.css">
<script>
  window.__errors = [];
  addEventListener('error', (e) => __errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => __errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
</script>
<script src="widget-page.js"></script>
</head><body><script type="module">
const shell = window.__kolmoShell;
const report = (o) => shell.invoke('__test_report', o);
const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
try {
  for (const theme of ['light', 'dark']) {
    document.body.replaceChildren();
    __test.setTheme(theme);
    __test.mountWidgetPage();
    await frame();
    const sections = document.querySelectorAll('.widget-section').length;
    const widgets = document.querySelectorAll('main *').length;
    const height = document.body.scrollHeight;
    const background = getComputedStyle(document.body).backgroundColor;
    await report({ phase: theme, sections, widgets, height, background, errors: [...__errors] });
  }
} catch (e) {
  await report({ phase: 'error', message: String((e && e.stack) || e) });
}
await shell.invoke('__test_quit');
</script></body></html>`;

test('the widget page renders in the web view in both themes without script errors', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-widgets-'));
  try {
    execFileSync(process.execPath, [path.resolve('bench/toolkit/build-page.mjs'), dir], { stdio: 'pipe' });
    writeFileSync(path.join(dir, 'widgets.html'), PAGE);
    const r = await runApp({
      page: 'widgets.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 120000,
    });
    assert.equal(r.code, 0, r.stderr);
    const phase = (name) => r.reports.find((x) => x.phase === name);
    assert.equal(phase('error'), undefined, phase('error')?.message);
    const light = phase('light');
    const dark = phase('dark');
    for (const p of [light, dark]) {
      assert.ok(p, 'no report from the page\n' + r.stderr);
      assert.deepEqual(p.errors, []);
      assert.ok(p.sections >= 8, `only ${p.sections} widget sections`);
      assert.ok(p.widgets > 200, `only ${p.widgets} elements in the page`);
      assert.ok(p.height > 1000, `page only ${p.height} px high`);
    }
    assert.notEqual(light.background, dark.background, 'both themes draw the same background');
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
