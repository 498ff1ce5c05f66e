// Copy and paste in the real program: the program's own start page (with the interface bundle
// built from the sources beside it) opens an example plan; two joined pieces are selected and the
// page's copy puts them on the system clipboard through the host; a new plan is made, the page's
// paste reads the clipboard through the host and the pieces follow the pointer until a real click
// through the window system drops them, joined to each other. A paste of plain words changes
// nothing.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { build } from 'esbuild';
import { freshHome, runApp } from './harness.mjs';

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
  const joined = (p) => p.connectorIds().map((c) => p.connectedElement(c)).filter((x) => x !== null);
  async function probe() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 1, 'the plan');
    await frame();
    const [a] = app.placedElements();
    const b = app.placedElements().find((p) => p.id === joined(a)[0]);
    app.editor.selectElements([a, b], true);
    document.body.focus();
    document.dispatchEvent(new ClipboardEvent('copy', { bubbles: true, cancelable: true, clipboardData: new DataTransfer() }));
    let copied = '';
    for (let i = 0; i < 100 && !copied.startsWith('['); i++) {
      await wait(50);
      copied = (await shell.invoke('clipboard-manager:read_text')) ?? '';
    }
    const types = JSON.parse(copied).map((n) => n._type);

    app.resetPlan();
    await frame();
    document.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: new DataTransfer() }));
    await until(() => app.editor.state === 'dragging_elements', 'the paste');
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    await shell.invoke('__test_click', { label: 'main', x: box.left + box.width / 2, y: box.top + box.height / 2 });
    await until(() => app.editor.state === 'navigation', 'the drop');
    await frame();
    const pasted = app.placedElements().map((p) => ({ id: p.id, joined: joined(p) }));
    const history = app.doc.model.current;

    await shell.invoke('clipboard-manager:write_text', { text: 'plain words' });
    document.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: new DataTransfer() }));
    await wait(500);
    const toast = [...document.querySelectorAll('.ixo-toast, .toast, [class*="toast"]')].map((e) => e.textContent).join(' ');
    return { phase: 'done', types, pasted, history, afterWords: { state: app.editor.state, count: app.placedElements().length, history: app.doc.model.current, toast }, errors };
  }
  addEventListener('load', () => {
    probe().then(
      (r) => shell.invoke('__test_report', r),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String((e && e.stack) || e), errors }),
    ).finally(() => shell.invoke('__test_quit'));
  });
})();
</script>`;

test('two joined pieces copied through the host paste into a new plan joined, and plain words paste nothing', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-clipboard-'));
  try {
    // The interface as the sources are now, served beside the probe page.
    await build({ entryPoints: [path.resolve('ui/app/main.ts')], outfile: path.join(dir, 'kolmo.js'), bundle: true, format: 'esm', target: ['es2022'], logLevel: 'warning' });
    const page = readFileSync(path.resolve('assets/index.html'), 'utf8')
      .replace('<head>', '<head>\n  <base href="kolmo://app/">')
      .replace('src="kolmo.js"', 'src="__test__/kolmo.js"')
      .replace('</head>', PROBE + '\n</head>');
    writeFileSync(path.join(dir, 'clipboard.html'), page);
    const r = await runApp({ args: [EXAMPLE], page: 'clipboard.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 120000 });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', JSON.stringify(report) + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.deepEqual(report.types, ['RefExt', 'RefExt']);
    assert.equal(report.pasted.length, 2);
    const [p, q] = report.pasted;
    assert.deepEqual(p.joined, [q.id]);
    assert.deepEqual(q.joined, [p.id]);
    assert.deepEqual(
      { state: report.afterWords.state, count: report.afterWords.count, history: report.afterWords.history },
      { state: 'navigation', count: 2, history: report.history },
    );
    assert.match(report.afterWords.toast, /nothing that can be pasted/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
