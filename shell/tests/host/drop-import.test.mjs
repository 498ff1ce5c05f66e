// Files dropped on the plan in the real program come in the way File › Import… brings them: an
// SVG drawing and a DXF file dropped together are read by their readers and inserted together as
// the new selection, and a file of a kind no reader takes is named in a notice.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp } from './harness.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="100mm" viewBox="0 0 200 100"><rect x="10" y="10" width="120" height="60"/></svg>';
const DXF = ['0', 'SECTION', '2', 'ENTITIES', '0', 'LINE', '8', '0', '10', '0', '20', '0', '30', '0', '11', '100', '21', '50', '31', '0', '0', 'CIRCLE', '8', '0', '10', '50', '20', '50', '30', '0', '40', '25', '0', 'ENDSEC', '0', 'EOF', ''].join('\n');

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const errors = [];
  const toasts = [];
  addEventListener('error', (e) => /^ResizeObserver loop/.test(String(e.message)) || errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1 && n.classList.contains('toast')) toasts.push(n.textContent.trim());
  }).observe(document.documentElement, { childList: true, subtree: true });
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  async function until(test, what) {
    const started = Date.now();
    while (!test()) {
      if (Date.now() - started > 60000) throw new Error('waited in vain for ' + what + ' (toasts: ' + toasts.join(' | ') + ')');
      await wait(50);
    }
  }
  function drop(files) {
    const data = new DataTransfer();
    for (const [name, text] of files) data.items.add(new File([text], name));
    const box = window.kolmo.canvas.pane.canvas.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
    const target = document.elementFromPoint(at.clientX, at.clientY) || document.body;
    target.dispatchEvent(new DragEvent('dragenter', at));
    target.dispatchEvent(new DragEvent('dragover', at));
    target.dispatchEvent(new DragEvent('drop', at));
  }
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    const before = app.placedElements().map((e) => e.id);
    drop([['drawing.svg', ${JSON.stringify(SVG)}], ['lines.dxf', ${JSON.stringify(DXF)}]]);
    await until(() => app.placedElements().length > before.length, 'the dropped drawings');
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    const selected = app.editor.selectedElements().map((e) => e.id).sort();
    drop([['notes.txt', 'hello']]);
    await until(() => toasts.some((t) => /notes\\.txt/.test(t)), 'the notice');
    return { added: added.map((e) => e.type), addedIds: added.map((e) => e.id).sort(), selected, children: added.map((e) => e.getChildren().length), toasts };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: 'done', ...r, errors }).then(() => shell.invoke('__test_quit')),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }).then(() => shell.invoke('__test_quit')),
    );
  });
})();
</script>`;

test('an SVG drawing and a DXF file dropped on the plan come in together as the new selection; a file no reader takes is named', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-drop-'));
  const home = freshHome();
  try {
    const page = readFileSync(path.resolve('assets/index.html'), 'utf8')
      .replace('<head>', '<head>\n  <base href="kolmo://app/">')
      .replace('</head>', PROBE + '\n</head>');
    writeFileSync(path.join(dir, 'probe.html'), page);
    const r = await runApp({ args: [EXAMPLE], page: 'probe.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 180000 });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', report.message + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.deepEqual(report.added, ['Group', 'Group']);
    assert.deepEqual(report.selected, report.addedIds);
    assert.ok(report.children.every((n) => n > 0), JSON.stringify(report.children));
    assert.deepEqual(report.toasts, ['This file cannot be dropped on the plan: notes.txt']);
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});
