// The menus and file operations of the real program: its start page with a probe that drives it
// the way a user would (the native menu bar's items, Ctrl+S and Ctrl+Q on the page) and reports
// what the window shows. File choosers and questions are answered from the environment.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp, startPageWith } from './harness.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const query = new URLSearchParams(location.search);
  const toasts = [];
  const errors = [];
  addEventListener('error', (e) => errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType === 1 && n.classList.contains('toast')) toasts.push(n.textContent.trim());
    }
  }).observe(document.documentElement, { childList: true, subtree: true });
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  async function until(test, what) {
    const started = Date.now();
    while (!test()) {
      if (Date.now() - started > 60000) throw new Error('waited in vain for ' + what);
      await wait(50);
    }
  }
  const report = (r) => shell.invoke('__test_report', r);
  const press = (key, code) =>
    document.dispatchEvent(new KeyboardEvent('keydown', { key, code, ctrlKey: true, bubbles: true, cancelable: true }));
  const pieces = (app) => app.placedElements().map((p) => [p.id, p.type, Math.round(p.pose.position.x * 1000), Math.round(p.pose.position.y * 1000)]);
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    const bar = await shell.invoke('__test_activate_menu', { label: 'main', id: '' });
    const ready = { phase: 'ready', titles: bar.titles, name: app.getFileName(), pieces: pieces(app), modified: app.isModified() };
    const scenario = query.get('scenario');
    if (scenario === 'save-as') {
      const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-download-plan' });
      await until(() => app.handle.handle && app.handle.handle.name === 'copy.zvl', 'the new address');
      return { ...ready, clicked: clicked.activated, address: app.handle.handle, title: document.title, modifiedAfter: app.isModified() };
    }
    if (scenario === 'ctrl-s') {
      app.doc.model.setAttribute([app.placedElements()[0]], 'name', query.get('name') === 'huge' ? 'x'.repeat(3000000) : query.get('name'));
      const modifiedBefore = app.isModified();
      press('s', 'KeyS');
      if (query.get('expect') === 'failure') await until(() => toasts.length > 0, 'a notice');
      else await until(() => !app.isModified(), 'the save');
      const label = document.querySelector('.save-state')?.textContent ?? null;
      return { ...ready, modifiedBefore, modifiedAfter: app.isModified(), label, address: app.handle.handle };
    }
    if (scenario === 'ctrl-q') {
      app.doc.model.setAttribute([app.placedElements()[0]], 'name', 'changed');
      let requests = 0;
      await shell.listen('close-requested', () => requests++);
      press('q', 'KeyQ');
      await until(() => requests === 1, 'the close request');
      // Questions are answered in the order they are asked: once this one is, the window's
      // own question was answered before it.
      await shell.invoke('dialog:confirm', { message: 'probe', kind: 'info' });
      await report({ ...ready, phase: 'refused', windows: await shell.invoke('__test_windows'), modifiedAfter: app.isModified() });
      press('q', 'KeyQ');
      return null;
    }
    if (scenario === 'edit') {
      const enabled = (id) => shell.invoke('menu:is_enabled', { id });
      const states = async () => ({ undo: await enabled('undo'), del: await enabled('delete') });
      const before = await states();
      app.editor.selectElements([app.placedElements()[0]], true);
      // The menu's states follow on the next pointer release, as they do after a click.
      document.dispatchEvent(new Event('pointerup'));
      const selected = await states();
      const count = app.placedElements().length;
      await shell.invoke('__test_activate_menu', { label: 'main', id: 'delete' });
      await until(() => app.placedElements().length === count - 1, 'the deletion');
      document.dispatchEvent(new Event('pointerup'));
      const deleted = await enabled('undo');
      await shell.invoke('__test_activate_menu', { label: 'main', id: 'undo' });
      await until(() => app.placedElements().length === count, 'the undo');
      return { ...ready, before, selected, deleted, restored: app.placedElements().length === count };
    }
    return ready;
  }
  addEventListener('load', () => {
    run().then(
      (r) => r && report({ ...r, toasts, errors }).then(() => shell.invoke('__test_quit')),
      (e) => report({ phase: 'error', message: String((e && e.stack) || e), toasts, errors }).then(() => shell.invoke('__test_quit')),
    );
  });
})();
</script>`;

/** Runs the program on the probe with `scenario`; answers its last report and the run. */
async function scenario(name, { args = [], query = {}, env = {}, fileSizeLimitKiB } = {}) {
  const home = freshHome();
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-menus-page-'));
  writeFileSync(path.join(pages, 'menus.html'), startPageWith(PROBE));
  try {
    const r = await runApp({
      args,
      page: 'menus.html?' + new URLSearchParams({ scenario: name, ...query }),
      env: { ...home.env, KOLMO_TEST_ASSETS: pages, ...env },
      timeoutMs: 120000,
      fileSizeLimitKiB,
    });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.notEqual(report.phase, 'error', report.message + '\n' + r.stderr);
    assert.deepEqual(report.errors ?? [], []);
    return { report, r };
  } finally {
    rmSync(pages, { recursive: true, force: true });
    home.dispose();
  }
}

test('the menu bar holds File, Edit, Insert, View, Tools and Help; File › Save As writes a plan the program opens again as it was', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-menus-'));
  try {
    const target = path.join(dir, 'copy.zvl');
    const { report } = await scenario('save-as', { args: [EXAMPLE], env: { KOLMO_TEST_FILE_CHOOSER: target } });
    assert.deepEqual(report.titles, ['File', 'Edit', 'Insert', 'View', 'Tools', 'Help']);
    assert.equal(report.clicked, true);
    assert.deepEqual(report.address, { serviceId: 'localfs', path: target, name: 'copy.zvl' });
    assert.equal(report.title, 'Kolmo - copy.zvl');
    assert.equal(report.modifiedAfter, false);
    assert.match(readFileSync(target, 'utf8'), /^<\?xml[^>]*>\s*<Plan version="5"/);
    const again = await scenario('plain', { args: [target] });
    assert.equal(again.report.name, 'copy.zvl');
    assert.ok(report.pieces.length > 0);
    assert.deepEqual(again.report.pieces, report.pieces);
    assert.equal(again.report.modified, false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('Ctrl+S rewrites the plan opened from disk in one step; a write that fails keeps the old file and the changes', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-menus-'));
  try {
    const plan = path.join(dir, 'plan.zvl');
    copyFileSync(EXAMPLE, plan);
    const saved = await scenario('ctrl-s', { args: [plan], query: { name: 'Station' } });
    assert.equal(saved.report.modifiedBefore, true);
    assert.equal(saved.report.modifiedAfter, false);
    assert.equal(saved.report.label, 'Saved');
    assert.match(readFileSync(plan, 'utf8'), /name="Station"/);
    assert.deepEqual(readdirSync(dir), ['plan.zvl']);

    const before = readFileSync(plan);
    // The plan grows far past what the program may write. The limit holds for the shared memory
    // the web engine's messages go through as well, so it leaves room for the native menu's tree.
    const failed = await scenario('ctrl-s', { args: [plan], query: { name: 'huge', expect: 'failure' }, fileSizeLimitKiB: 1024 });
    assert.equal(failed.r.signal, null, failed.r.stderr);
    assert.deepEqual(failed.report.toasts, ['Could not save the file.']);
    assert.equal(failed.report.modifiedAfter, true);
    assert.equal(failed.report.label, 'Unsaved changes');
    assert.equal(failed.report.address.path, plan);
    assert.deepEqual(readFileSync(plan), before);
    assert.deepEqual(readdirSync(dir), ['plan.zvl'], 'a temporary file was left behind');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the Edit menu follows the selection and the history, and its entries act on the plan', async () => {
  const { report } = await scenario('edit', { args: [EXAMPLE] });
  assert.deepEqual(report.before, { undo: false, del: false });
  assert.deepEqual(report.selected, { undo: false, del: true });
  assert.equal(report.deleted, true, 'undo offered after the deletion');
  assert.equal(report.restored, true);
});

test('Ctrl+Q with unsaved changes asks before the window closes; the last window closing ends the program', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-menus-'));
  try {
    const plan = path.join(dir, 'plan.zvl');
    copyFileSync(EXAMPLE, plan);
    const home = freshHome();
    const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-menus-page-'));
    writeFileSync(path.join(pages, 'menus.html'), startPageWith(PROBE));
    try {
      const r = await runApp({
        args: [plan],
        page: 'menus.html?scenario=ctrl-q',
        env: { ...home.env, KOLMO_TEST_ASSETS: pages, KOLMO_TEST_MESSAGE_ANSWERS: 'no:no:yes' },
        timeoutMs: 120000,
      });
      assert.equal(r.code, 0, r.stderr);
      const refused = r.reports.find((x) => x.phase === 'refused');
      assert.ok(refused, 'no report from the page\n' + r.stderr);
      assert.deepEqual(refused.windows, ['main']);
      assert.equal(refused.modifiedAfter, true);
      const answers = r.stderr.split('\n').filter((l) => l.startsWith('kolmo-shell: test answer to '));
      assert.deepEqual(answers, [
        'kolmo-shell: test answer to "You have unsaved changes. Do you want to close anyway?": no',
        'kolmo-shell: test answer to "probe": no',
        'kolmo-shell: test answer to "You have unsaved changes. Do you want to close anyway?": yes',
      ]);
      assert.equal(readFileSync(plan, 'utf8'), readFileSync(EXAMPLE, 'utf8'), 'closing saved nothing');
    } finally {
      rmSync(pages, { recursive: true, force: true });
      home.dispose();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Two plan windows, each with a bar of its own: what one page builds and sets stays in its window.
const BARS_MAIN = `<!doctype html><html><head><meta charset="utf-8"></head><body><script type="module">
const shell = window.__kolmoShell;
const report = (o) => shell.invoke('__test_report', o);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(fn) {
  for (let i = 0; i < 400; i++) { const v = await fn(); if (v) return v; await sleep(50); }
  throw new Error('timed out');
}
try {
  const clicks = [];
  await shell.listen('kolmo-menu-click', (e) => clicks.push(e.payload));
  await shell.invoke('menu:set_as_window_menu', { items: [
    { kind: 'submenu', id: 'file', text: 'File', items: [
      { kind: 'item', id: 'file-save', text: 'Save', accelerator: 'CommandOrControl+S' },
      { kind: 'check', id: 'grid', text: 'Grid', checked: false },
    ] },
  ] });
  const tab = await shell.invoke('open_new_tab_with_payload', { payload: null });
  const tabBar = await waitFor(async () => { const b = await shell.invoke('__test_activate_menu', { label: tab, id: '' }); return b.bar && b; });
  await shell.invoke('menu:set_checked', { id: 'grid', checked: true });
  const foreign = await shell.invoke('menu:set_enabled', { id: 'tab-only', enabled: false }).then(() => 'ok', (e) => e.message);
  const inTab = await shell.invoke('__test_activate_menu', { label: tab, id: 'tab-only' });
  const saveInTab = await shell.invoke('__test_activate_menu', { label: tab, id: 'file-save' });
  await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-save' });
  await waitFor(() => clicks.length >= 2);
  // The tab asks for its own check item now, after the main window set its own.
  await shell.invoke('__test_eval', { label: tab, script: 'window.askGrid()' });
  const tabGrid = await waitFor(() => shell.invoke('__test_eval', { label: tab, script: 'window.gridState || ""' }));
  await report({ phase: 'bars', tab, mainBar: (await shell.invoke('__test_activate_menu', { label: 'main', id: '' })).titles, tabBar: tabBar.titles,
    grid: await shell.invoke('menu:is_checked', { id: 'grid' }), tabGrid, foreign, inTab: inTab.activated, saveInTab: saveInTab.activated, clicks });
} catch (e) {
  await report({ phase: 'error', message: String(e && e.stack || e) });
}
await shell.invoke('__test_quit');
</script></body></html>`;

const BARS_TAB = `<!doctype html><html><head><meta charset="utf-8"></head><body><script type="module">
const shell = window.__kolmoShell;
// Defined before the bar: the main page asks as soon as it sees the bar, which may be before
// this script goes on after its await.
window.askGrid = () => {
  window.gridState = '';
  shell.invoke('menu:is_checked', { id: 'grid' }).then((v) => { window.gridState = String(v); });
  return 1;
};
await shell.invoke('menu:set_as_window_menu', { items: [
  { kind: 'submenu', id: 'tab', text: 'Tab', items: [
    { kind: 'item', id: 'tab-only', text: 'Only here' },
    { kind: 'check', id: 'grid', text: 'Grid', checked: false },
  ] },
] });
</script></body></html>`;

test('each plan window has a bar of its own: its tree, its states, and its clicks meant for it', async () => {
  const home = freshHome();
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-menus-page-'));
  writeFileSync(path.join(pages, 'bars-main.html'), BARS_MAIN);
  writeFileSync(path.join(pages, 'bars-tab.html'), BARS_TAB);
  try {
    const r = await runApp({
      page: 'bars-main.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages, KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/bars-tab.html' },
      timeoutMs: 60000,
    });
    assert.equal(r.code, 0, r.stderr);
    const b = r.reports.find((x) => x.phase === 'bars');
    assert.ok(b, JSON.stringify(r.reports) + '\n' + r.stderr);
    assert.deepEqual([b.mainBar, b.tabBar], [['File'], ['Tab']]);
    assert.equal(b.grid, true);
    assert.equal(b.tabGrid, 'false', "the tab's check item keeps its own state");
    assert.match(b.foreign, /no menu item "tab-only"/);
    assert.deepEqual([b.inTab, b.saveInTab], [true, false]);
    assert.deepEqual(b.clicks, [
      { id: 'tab-only', target_window_label: b.tab },
      { id: 'file-save', target_window_label: 'main' },
    ]);
  } finally {
    rmSync(pages, { recursive: true, force: true });
    home.dispose();
  }
});

// A plan window keeps the bar's room from its start: its page does not become shorter as its bar
// comes (a plan area's canvas would be made anew at the new size), only once it has none.
const BAR_ROOM = `<!doctype html><html><head><meta charset="utf-8"></head><body><script type="module">
const shell = window.__kolmoShell;
const report = (o) => shell.invoke('__test_report', o);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
let resizes = 0;
addEventListener('resize', () => resizes++);
try {
  await frames();
  const before = innerHeight;
  await shell.invoke('menu:set_as_window_menu', { items: [
    { kind: 'submenu', id: 'file', text: 'File', items: [{ kind: 'item', id: 'file-save', text: 'Save' }] },
    { kind: 'submenu', id: 'view', text: 'View', items: [{ kind: 'check', id: 'grid', text: 'Grid', checked: false }] },
  ] });
  await frames();
  await sleep(300);
  await frames();
  const withBar = [innerHeight, resizes];
  await shell.invoke('menu:set_as_window_menu', { items: [] });
  for (let i = 0; i < 400 && innerHeight === withBar[0]; i++) await sleep(50);
  await report({ phase: 'room', before, withBar, withoutBar: innerHeight });
} catch (e) {
  await report({ phase: 'error', message: String(e && e.stack || e) });
}
await shell.invoke('__test_quit');
</script></body></html>`;

test("a plan window's page keeps its height as the window's bar comes, and grows once the bar is taken away", async () => {
  const home = freshHome();
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-menus-page-'));
  writeFileSync(path.join(pages, 'bar-room.html'), BAR_ROOM);
  try {
    const r = await runApp({ page: 'bar-room.html', env: { ...home.env, KOLMO_TEST_ASSETS: pages }, timeoutMs: 60000 });
    assert.equal(r.code, 0, r.stderr);
    const b = r.reports.find((x) => x.phase === 'room');
    assert.ok(b, JSON.stringify(r.reports) + '\n' + r.stderr);
    assert.deepEqual(b.withBar, [b.before, 0], 'the page kept its height, with no resize');
    assert.ok(b.withoutBar > b.before, `the page grew without a bar: ${b.before} -> ${b.withoutBar}`);
  } finally {
    rmSync(pages, { recursive: true, force: true });
    home.dispose();
  }
});
