// Files dropped on the plan in the real program come in the way File › Import… brings them: an
// SVG drawing and a DXF file dropped together are read by their readers and inserted together as
// the new selection, and a file of a kind no reader takes is named in a notice. Pictures of
// every kind ImageMagick writes come in as pictures.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { EXAMPLE, pagePrelude, runProbe } from './probe-page.mjs';
import { clickAt, dragFromTo, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="100mm" viewBox="0 0 200 100"><rect x="10" y="10" width="120" height="60"/></svg>';
const DXF = ['0', 'SECTION', '2', 'ENTITIES', '0', 'LINE', '8', '0', '10', '0', '20', '0', '30', '0', '11', '100', '21', '50', '31', '0', '0', 'CIRCLE', '8', '0', '10', '50', '20', '50', '30', '0', '40', '25', '0', 'ENDSEC', '0', 'EOF', ''].join('\n');

const STEPS = `
    // A drop on the middle of the plan, as the page gets it from the window system.
    function drop(files) {
      const data = new DataTransfer();
      for (const [name, text] of files) data.items.add(new File([text], name));
      const box = app.canvas.pane.canvas.getBoundingClientRect();
      const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
      const target = document.elementFromPoint(at.clientX, at.clientY) || document.body;
      for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, at));
    }
    const before = app.placedElements().map((e) => e.id);
    drop([['drawing.svg', ${JSON.stringify(SVG)}], ['lines.dxf', ${JSON.stringify(DXF)}]]);
    await until(() => app.placedElements().length > before.length, 'the dropped drawings');
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    const selected = app.editor.selectedElements().map((e) => e.id).sort();
    drop([['notes.txt', 'hello']]);
    await until(() => toasts.some((t) => /notes\\.txt/.test(t)), 'the notice');
    return { added: added.map((e) => e.type), addedIds: added.map((e) => e.id).sort(), selected, children: added.map((e) => e.getChildren().length) };
`;

test('an SVG drawing and a DXF file dropped on the plan come in together as the new selection; a file no reader takes is named', async () => {
  const report = await runProbe(STEPS);
  assert.deepEqual(report.added, ['Group', 'Group']);
  assert.deepEqual(report.selected, report.addedIds);
  assert.ok(report.children.every((n) => n > 0), JSON.stringify(report.children));
  assert.deepEqual(report.toasts, ['This file cannot be dropped on the plan: notes.txt']);
});

/** Pictures of 40 x 20 pixels in every kind the import takes, written by ImageMagick. */
function pictures() {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-pictures-'));
  try {
    return ['png', 'jpg', 'gif', 'bmp', 'webp', 'ico'].map((ext) => {
      const file = path.join(dir, 'picture.' + ext);
      // A gradient with a transparent corner (the kinds without alpha flatten it).
      execFileSync('convert', ['-size', '40x20', 'gradient:red-blue', '-alpha', 'set', '-region', '10x10+0+0', '-alpha', 'transparent', file]);
      return ['picture.' + ext, readFileSync(file).toString('base64')];
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const PICTURE_STEPS = (files) => `
    const files = ${JSON.stringify(files)};
    const data = new DataTransfer();
    for (const [name, base64] of files) data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
    const target = document.elementFromPoint(at.clientX, at.clientY) || document.body;
    const before = app.placedElements().map((e) => e.id);
    for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, at));
    await until(() => toasts.filter((t) => /image/.test(t)).length >= files.length, 'a notice for every picture');
    await frame();
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    return { added: added.map((e) => [e.type, Math.round(e.width), Math.round(e.height)]) };
`;

test('pictures of every kind ImageMagick writes, dropped on the plan, come in as pictures of their proportions', async () => {
  const files = pictures();
  const report = await runProbe(PICTURE_STEPS(files));
  assert.deepEqual([...report.toasts].sort(), files.map(([name]) => 'Inserted image: ' + name).sort());
  // The longer side 200 mm, the other in the picture's proportion.
  assert.deepEqual(report.added, files.map(() => ['Image2d', 200, 100]));
});

// A drop's URI list is words a page can write: it names files, and the program may read more
// of them than the page (its settings among them). Only the files the drop carries come in; a
// file the list names without the drop carrying it is named in a notice and not read.
const CIRCLES = '<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100"><circle cx="20" cy="20" r="5"/><circle cx="50" cy="50" r="5"/><circle cx="80" cy="80" r="5"/></svg>';

const NAMED_STEPS = (folder) => `
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    function drop(files, uris) {
      const data = new DataTransfer();
      for (const [name, text] of files) data.items.add(new File([text], name));
      data.setData('text/uri-list', uris.map((p) => 'file://' + encodeURI(p)).join('\\r\\n'));
      const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
      const target = document.elementFromPoint(at.clientX, at.clientY) || document.body;
      for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, at));
    }
    const folder = ${JSON.stringify(folder)};
    const before = app.placedElements().map((e) => e.id);
    // The list alone, naming a file of the settings folder: nothing comes in.
    drop([], [folder + '/drawing.svg']);
    await until(() => toasts.length > 0, 'the notice');
    await frame();
    const listOnly = app.placedElements().filter((e) => !before.includes(e.id)).length;
    // A drawing carried, and the list naming the settings folder's file of that name.
    drop([['drawing.svg', ${JSON.stringify(SVG)}]], [folder + '/drawing.svg']);
    await until(() => app.placedElements().length > before.length, 'the dropped drawing');
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    return { listOnly, added: added.map((e) => [e.type, e.getChildren().length]) };
`;

test('a drop brings in the bytes of the files it carries, never a file its URI list names', async () => {
  const config = mkdtempSync(path.join(tmpdir(), 'kolmo-drop-config-'));
  try {
    const folder = path.join(config, 'example.kolmo.t5');
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, 'drawing.svg'), CIRCLES);
    const report = await runProbe(NAMED_STEPS(folder), { env: { XDG_CONFIG_HOME: config } });
    assert.equal(report.listOnly, 0);
    assert.deepEqual(report.toasts, ['The drop did not carry these files, nothing of them was brought in: drawing.svg']);
    // The carried drawing's one rectangle, not the three circles of the file of that name.
    assert.deepEqual(report.added, [['Group', 1]]);
  } finally {
    rmSync(config, { recursive: true, force: true });
  }
});

// A file dragged in from a file manager, as the window system carries it: a GTK drag of its URI
// list from another program's window, let go over the plan. The engine hands the page no File
// objects for it; the file must come in all the same.
const REAL_DROP_PAGE = `<script>
(() => {
${pagePrelude(90000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await until(() => window.kolmo.placedElements().length > 0, 'the plan');
    const app = window.kolmo;
    const before = app.placedElements().map((e) => e.id);
    await shell.invoke('__test_report', { phase: 'ready', title: document.title });
    await until(() => app.placedElements().length > before.length || toasts.length > 0, 'the dropped drawing');
    await frame();
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    return { added: added.map((e) => [e.type, e.getChildren().length]) };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: 'done', ...r, errors, toasts }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e), errors, toasts }),
    );
  });
})();
</script>`;

test('a drawing dragged from a file manager and let go over the plan comes in', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-real-drop-'));
  const home = freshHome();
  let source = null;
  let final = null;
  try {
    const drawing = path.join(home.home, 'drawing.svg');
    writeFileSync(drawing, SVG);
    const program = path.join(dir, 'drag-source');
    const native = path.join(path.dirname(fileURLToPath(import.meta.url)), 'native', 'drag-source.c');
    execFileSync('sh', ['-c', 'cc -o "$1" "$2" $(pkg-config --cflags --libs gtk+-3.0)', '_', program, native]);
    writeFileSync(path.join(dir, 'drop.html'), startPageWith(REAL_DROP_PAGE));
    let acting = Promise.resolve();
    const r = await runApp({
      args: [EXAMPLE],
      page: 'drop.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 240000,
      onReport: (report, child) => {
        if (report.phase === 'ready') {
          acting = (async () => {
            source = spawn(program, [drawing], { stdio: ['ignore', 'pipe', 'ignore'] });
            let said = '';
            source.stdout.on('data', (d) => (said += d));
            const from = windowGeometry(await waitForWindow('^kolmo drag source$'));
            while (!/ready/.test(said)) await new Promise((done) => setTimeout(done, 100));
            const to = windowGeometry(await waitForWindow('^Kolmo - '));
            // From the source's middle to the middle of the plan window, in small steps.
            await dragFromTo([from.x + from.width / 2, from.y + from.height / 2], [to.x + to.width / 2, to.y + to.height / 2], { steps: 30 });
          })();
          acting.catch(() => killGroup(child));
        } else if (report.phase === 'done' || report.phase === 'error') {
          final = report;
          screenshot('drop-import', 'file-manager-drop');
          killGroup(child);
        }
      },
    });
    await acting;
    assert.ok(final, 'no report from the page\n' + r.stderr);
    assert.equal(final.phase, 'done', final.message);
    assert.deepEqual(final.errors, []);
    assert.deepEqual(final.toasts, []);
    assert.deepEqual(final.added, [['Group', 1]]);
  } finally {
    source?.kill();
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});

// A module file dropped on the plan asks whether to install it, and the person's Install keeps it
// in the library; a plan dropped on the plan asks what to do with it, and the person's "Open in
// new tab" opens it in a window of its own while this window keeps its plan as it was.
const MODULE = '<Module name="Yard" version="5"><Rail id="Y1" kind="straight"><Path id="p0" a="c0" b="c1"><LSeg track="true" len="10"/></Path><Connector id="c0" dir="-1,0,0"/><Connector id="c1" pos="10,0,0"/></Rail></Module>';

const QUESTIONS_PAGE = (plan) => `<script>
(() => {
${pagePrelude(120000)}
  const button = (d, label) => [...d.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
  function drop(name, text) {
    const data = new DataTransfer();
    data.items.add(new File([text], name));
    const box = window.kolmo.canvas.pane.canvas.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
    const target = document.elementFromPoint(at.clientX, at.clientY) || document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, at));
  }
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await until(() => window.kolmo.placedElements().length > 0, 'the plan');
    const before = window.__kolmo_state();
    drop('Yard.zvl', ${JSON.stringify(MODULE)});
    await until(() => dialog('Install module?'), 'the install question');
    await frame();
    const asked = window.__kolmo_state();
    await shell.invoke('__test_report', { phase: 'install', at: onScreen(button(dialog('Install module?'), 'Install')) });
    await until(() => !dialog('Install module?') && toasts.some((t) => /saved/.test(t)), 'the module stored');
    const store = window.kolmo.moduleStore;
    const installed = { origin: store.originOf('Yard'), piece: !!store.trackModule('Yard')?.piece('Y1') };
    drop('second plan.zvl', ${JSON.stringify(plan)});
    await until(() => dialog('Replace old plan?'), 'the plan question');
    await frame();
    const question = window.__kolmo_state();
    const buttons = [...dialog('Replace old plan?').querySelectorAll('button')].map((b) => b.textContent.trim());
    await shell.invoke('__test_report', { phase: 'plan', at: onScreen(button(dialog('Replace old plan?'), 'Open in new tab')) });
    await until(() => !dialog('Replace old plan?'), 'the question answered');
    return { before, asked, installed, question, after: window.__kolmo_state(), buttons };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: 'done', ...r, errors, toasts }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

// The window opened for the plan: what it shows once it took its plan.
const NEW_TAB_PAGE = `<script>
(() => {
${pagePrelude(120000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    await until(() => window.kolmo.placedElements().length > 0, 'the handed plan');
    await frame();
    return { name: window.kolmo.getFileName(), title: document.title, state: window.__kolmo_state() };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: 'tab', ...r, errors, toasts }),
      (e) => shell.invoke('__test_report', { phase: 'tab-error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

test('a dropped module file asks to be installed and Install keeps it; a dropped plan opens in a new window with Open in new tab', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-drop-questions-'));
  const home = freshHome();
  const reports = {};
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(dir, 'questions.html'), startPageWith(QUESTIONS_PAGE(readFileSync(EXAMPLE, 'utf8'))));
    writeFileSync(path.join(dir, 'tab.html'), startPageWith(NEW_TAB_PAGE));
    const r = await runApp({
      args: [EXAMPLE],
      page: 'questions.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir, KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/tab.html#loadfromparent' },
      timeoutMs: 300000,
      onReport: (report, child) => {
        reports[report.phase] = report;
        const act = (what) => {
          acting = acting.then(what);
          acting.catch(() => killGroup(child));
        };
        if (report.phase === 'install' || report.phase === 'plan') {
          act(async () => {
            // The compositor shows the dialog a moment after the page laid it out.
            await new Promise((done) => setTimeout(done, 800));
            screenshot('drop-import', report.phase === 'install' ? 'install-question' : 'plan-question');
            await clickAt(report.at.x, report.at.y);
          });
        }
        if ((reports.done || reports.error) && (reports.tab || reports['tab-error'] || reports.error)) {
          act(async () => {
            screenshot('drop-import', 'plan-in-new-window');
            killGroup(child);
          });
        }
      },
    });
    await acting;
    const final = reports.done ?? reports.error;
    assert.ok(final, 'no report from the page\n' + r.stderr);
    assert.equal(final.phase, 'done', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    // The module question, as the window's state gives it, and the module kept in the library.
    assert.deepEqual(final.asked.modal, { title: 'Install module?', buttons: ['NO', 'YES'] });
    assert.equal(final.asked.focus, 'dialog');
    assert.deepEqual(final.installed, { origin: 'library', piece: true });
    assert.ok(final.toasts.includes('Module "Yard" loaded'), final.toasts.join(' | '));
    // The plan question offers all four answers; this window's plan stays as it was.
    assert.equal(final.question.modal.title, 'Replace old plan?');
    assert.deepEqual(final.question.modal.buttons, ['CLOSE', 'NO', 'YES', 'OK']);
    assert.deepEqual(final.buttons, ['Cancel', 'Insert', 'Replace', 'Open in new tab']);
    assert.equal(final.after.dialogs, 0);
    assert.equal(final.after.stateHash, final.before.stateHash);
    assert.equal(final.after.elementCount, final.before.elementCount);
    // The new window took the dropped plan: the same plan, by the dropped file's name.
    const tab = reports.tab ?? reports['tab-error'];
    assert.ok(tab, 'no window opened for the plan\n' + r.stderr);
    assert.equal(tab.phase, 'tab', tab.message);
    assert.deepEqual(tab.errors, []);
    assert.equal(tab.name, 'second plan.zvl');
    assert.equal(tab.title, 'Kolmo - second plan.zvl');
    assert.equal(tab.state.stateHash, final.before.stateHash);
    assert.equal(tab.state.modified, false);
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});
