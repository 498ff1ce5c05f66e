// The module editor in the real program: Shift+M opens it, a shipped module is chosen in the module
// selection and one of its switches in the piece list, all by real clicks; the switch is drawn in
// the editor's own drawing, the model inspector (Ctrl+I) chooses its branch connector and the tool
// window shows where it lies; a straight added from the toolbar makes the piece's changes, which
// the question on closing discards.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp, startPageWith } from './harness.mjs';

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const errors = [];
  addEventListener('error', (e) => errors.push(String(e.message || e)));
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  async function until(test, what) { const s = Date.now(); while (!test()) { if (Date.now() - s > 60000) throw new Error('timed out waiting for ' + what); await wait(50); } }
  const click = async (el) => {
    el.scrollIntoView({ block: 'nearest' });
    await wait(100);
    const r = el.getBoundingClientRect();
    await shell.invoke('__test_click', { label: 'main', x: r.left + r.width / 2, y: r.top + r.height / 2 });
    await wait(300);
  };
  const top = () => { const d = [...document.querySelectorAll('.ixo-dialog')]; return d[d.length - 1]; };
  const editor = () => document.querySelector('.ixo-dialog .module-editor');
  async function probe() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'start-up');
    await wait(500);
    // A new plan may open the module selection first; it is closed as a user would.
    if (document.querySelector('.module-selection')) { await click(top().querySelector('button[data-result="CLOSE"]')); await wait(300); }
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'M', code: 'KeyM', shiftKey: true, bubbles: true, cancelable: true }));
    await until(editor, 'the module editor');
    await click(editor().querySelector('[data-action="select-module"]'));
    await until(() => document.querySelector('.module-selection tr[data-id="Märklin C-Gleis H0"]'), 'the module selection');
    await click(document.querySelector('.module-selection tr[data-id="Märklin C-Gleis H0"]'));
    await click(top().querySelector('button[data-result="OK"]'));
    await until(() => document.querySelector('.module-editor-pieces tr[data-id="24611"]'), 'the pieces');
    await click(document.querySelector('.module-editor-pieces tr[data-id="24611"]'));
    await until(() => (document.querySelector('.module-editor-properties')?.textContent ?? '').includes('24611'), 'the switch');
    await wait(500);
    // The drawing's view canvas (a renderer may keep canvases of its own beside it).
    const sizes = [...document.querySelectorAll('.module-piece-drawing canvas')].map((c) => c.getBoundingClientRect()).sort((a, b) => b.width - a.width);
    const drawing = sizes[0] ?? null;
    const subtype = document.querySelector('.module-editor-properties [data-field="rail-subtype"]')?.textContent ?? '';
    const routes = document.querySelector('.module-editor-routes')?.textContent ?? '';
    const autoConnectOff = document.querySelector('[data-action="auto-connect"]')?.getAttribute('aria-disabled') === 'true' || !!document.querySelector('[data-action="auto-connect"].disabled');
    // The model inspector over the drawing; its branch connector chosen there opens the tool window.
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'i', code: 'KeyI', ctrlKey: true, bubbles: true, cancelable: true }));
    await until(() => document.querySelector('.model-inspector-window'), 'the model inspector');
    const entries = [...document.querySelectorAll('.model-inspector-window .tree-row')].map((r) => r.textContent.trim());
    const c2 = [...document.querySelectorAll('.model-inspector-window .tree-row')].find((r) => r.textContent.includes('c2'));
    await click(c2.querySelector('.tree-label'));
    await until(() => document.querySelector('.module-piece-tool-window [data-field="x"] input'), 'the tool window');
    const tool = ['x', 'y', 'direction'].map((f) => document.querySelector('.module-piece-tool-window [data-field="' + f + '"] input').value);
    await click(document.querySelector('.model-inspector-window .title .close'));
    // A straight added from the toolbar, continuing into the piece from the chosen connector.
    await click(document.querySelector('[data-action="add-line-segment"]'));
    await until(() => document.querySelector('.new-line-segment'), 'the segment dialog');
    await click(top().querySelector('button[data-result="OK"]'));
    await until(() => !document.querySelector('.new-line-segment'), 'the segment');
    // Closing asks about the piece's changes, titled with the piece; Discard keeps the library as it was.
    await click(editor().closest('.ixo-dialog').querySelector('button[data-result="CLOSE"]'));
    await until(() => document.querySelector('.module-editor-piece-changes'), 'the question');
    const question = top().getAttribute('aria-label');
    const inserted = [...top().querySelectorAll('.module-diff-line.diff-insert')].map((l) => l.textContent);
    await click(top().querySelector('button[data-result="NO"]'));
    await until(() => !editor(), 'the module editor to close');
    return { phase: 'done', drawing: drawing && [drawing.width, drawing.height], subtype, routes, autoConnectOff, entries, tool, question, inserted, errors };
  }
  addEventListener('load', () => { probe().then((r) => shell.invoke('__test_report', r), (e) => shell.invoke('__test_report', { phase: 'error', message: String((e && e.stack) || e), errors })).finally(() => shell.invoke('__test_quit')); });
})();
</script>`;

test('the module editor draws a shipped switch, its inspector and tool window work, and closing asks about the changes', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-module-editor-'));
  const page = startPageWith(PROBE);
  writeFileSync(path.join(dir, 'probe.html'), page);
  try {
    const r = await runApp({
      page: 'probe.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 150000,
    });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', JSON.stringify(report) + '\n' + r.stderr);
    assert.deepEqual(
      report.errors.filter((e) => !e.includes('ResizeObserver')),
      [],
    );
    // The drawing has a canvas of its own with room to draw in.
    assert.ok(
      report.drawing && report.drawing[0] > 100 && report.drawing[1] > 100,
      JSON.stringify(report.drawing),
    );
    assert.match(report.subtype, /Left Switch/);
    assert.match(report.routes, /p0: c0 → c1, p1: c0 → c2/);
    // Auto connect waits for two chosen connectors.
    assert.equal(report.autoConnectOff, true);
    // Its connectors and the route segments are the drawing's elements.
    for (const id of ['c0', 'c1', 'c2'])
      assert.ok(
        report.entries.some((e) => e === 'Connector — ' + id),
        JSON.stringify(report.entries),
      );
    assert.equal(
      report.entries.filter((e) => e.startsWith('LSeg') || e.startsWith('CSeg')).length,
      2,
      JSON.stringify(report.entries),
    );
    // The branch end of the left switch lies ahead and to the left, facing the switch's angle.
    const [x, y, angle] = report.tool.map((v) => parseFloat(v.replace(',', '.')));
    assert.ok(x > 150 && y > 10 && angle > 0, JSON.stringify(report.tool));
    assert.equal(report.question, '24611');
    assert.ok(
      report.inserted.some((l) => l.includes('<LSeg')),
      JSON.stringify(report.inserted),
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
