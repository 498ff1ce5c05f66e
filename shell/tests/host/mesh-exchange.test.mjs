// Meshes in and out of the real program. File › Import… of an STL file shows its first look,
// then the mesh import dialog, which finds the hole of an open cube; "Fill holes" closes it
// through the window's mesh-operation service and OK puts the mesh into the plan. The plan's
// context menu then writes it out again through Export › STL…, and admesh reads the file back.
// With KOLMO_TEST_SHOTS set to a folder, the screen is photographed at each dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp } from './harness.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');
const SHOTS = process.env.KOLMO_TEST_SHOTS ?? '';

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const query = new URLSearchParams(location.search);
  const errors = [];
  const toasts = [];
  addEventListener('error', (e) => /^ResizeObserver loop/.test(String(e.message)) || errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType === 1 && n.classList.contains('toast')) toasts.push(n.textContent.trim());
    }
  }).observe(document.documentElement, { childList: true, subtree: true });
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  async function until(test, what) {
    const started = Date.now();
    while (!test()) {
      if (Date.now() - started > 90000) throw new Error('waited in vain for ' + what + ' (toasts: ' + toasts.join(' | ') + ')');
      await wait(50);
    }
  }
  const dialog = (title) => document.querySelector('.ixo-dialog[aria-label="' + title + '"]');
  const text = (el) => el.textContent.replace(/\\s+/g, ' ');
  const button = (el, label) => [...el.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
  async function shot(name) {
    if (!query.get('shots')) return;
    await frame();
    await wait(600);
    await shell.invoke('__test_report', { phase: 'shot', name });
    await wait(1500);
  }
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    const before = app.placedElements().map((e) => e.id);
    await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-import' });

    await until(() => dialog('Import STL'), 'the first look at the STL file');
    const firstLook = text(dialog('Import STL'));
    await shot('stl-first-look');
    dialog('Import STL').querySelector('button[data-result="OK"]').click();

    const title = query.get('title');
    await until(() => dialog(title) && /Not watertight/.test(text(dialog(title))), 'the analysis of the open cube');
    const analysed = text(dialog(title));
    const problems = [...dialog(title).querySelectorAll('.problem-row')].map(text);
    await shot('mesh-import-analysed');
    button(dialog(title), 'Fill holes').click();
    await until(() => /Watertight \\(manifold\\)/.test(text(dialog(title))), 'the repaired cube');
    const repaired = text(dialog(title));
    const problemsShown = !dialog(title).querySelector('.problem-row');
    await shot('mesh-import-repaired');
    dialog(title).querySelector('button[data-result="OK"]').click();
    await until(() => app.placedElements().length > before.length, 'the imported mesh');
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    const selected = app.editor.selectedElements().map((e) => e.id);

    // A right press on the mesh opens the plan's context menu: Export › STL…
    app.editor.selectElements(added, true);
    await frame(); await wait(300);
    const b = added[0].boundingBox();
    const c = app.canvas.cssPointOf({ x: (b.lower.x + b.higher.x) / 2, y: (b.lower.y + b.higher.y) / 2, z: 0 });
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    const cv = app.canvas.pane.canvas;
    const ev = (type, buttons) => cv.dispatchEvent(new PointerEvent(type, { clientX: box.left + c.x, clientY: box.top + c.y, button: 2, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
    ev('pointerdown', 2); ev('pointerup', 0);
    await until(() => document.getElementById('export_menu'), 'the Export submenu');
    const entries = [...document.querySelectorAll('.popup-menu-entry')].map((e) => e.id);
    document.getElementById('export_menu').click();
    await until(() => document.getElementById('export_stl'), 'the STL entry');
    document.getElementById('export_stl').click();
    await until(() => dialog('Export STL'), 'the STL export dialog');
    const exportInfo = text(dialog('Export STL'));
    await shot('export-stl');
    dialog('Export STL').querySelector('button[data-result="OK"]').click();
    await until(() => toasts.some((t) => /bytes written/.test(t)), 'the written file');

    // The same mesh through Export › 3MF…: its options, then the package.
    const written = toasts.filter((t) => /bytes written/.test(t)).length;
    ev('pointerdown', 2); ev('pointerup', 0);
    await until(() => document.getElementById('export_menu'), 'the Export submenu again');
    document.getElementById('export_menu').click();
    await until(() => document.getElementById('export_3mf'), 'the 3MF entry');
    document.getElementById('export_3mf').click();
    await until(() => dialog('Export 3MF'), 'the 3MF export dialog');
    const threeMfInfo = text(dialog('Export 3MF'));
    await shot('export-3mf');
    dialog('Export 3MF').querySelector('button[data-result="OK"]').click();
    await until(() => toasts.filter((t) => /bytes written/.test(t)).length > written, 'the written package');
    return { threeMfInfo, firstLook, analysed, problems, repaired, problemsShown, added: added.map((e) => e.type), addedIds: added.map((e) => e.id).sort(), selected: selected.sort(), entries, exportInfo };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: 'done', ...r, errors, toasts }).then(() => shell.invoke('__test_quit')),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }).then(() => shell.invoke('__test_quit')),
    );
  });
})();
</script>`;

/** A binary STL of a 10 mm cube whose top face is missing: ten triangles, one hole. */
function openCubeStl() {
  const c = (i) => [i & 1 ? 10 : 0, i & 2 ? 10 : 0, i & 4 ? 10 : 0];
  const faces = [[0, 2, 1], [1, 2, 3], [0, 1, 4], [1, 5, 4], [2, 6, 3], [3, 6, 7], [0, 4, 2], [2, 4, 6], [1, 3, 5], [3, 7, 5]];
  const out = Buffer.alloc(84 + 50 * faces.length);
  out.write('open cube', 0, 'latin1');
  out.writeUInt32LE(faces.length, 80);
  faces.forEach((f, i) => {
    const o = 84 + 50 * i;
    f.forEach((v, k) => c(v).forEach((x, j) => out.writeFloatLE(x, o + 12 + 12 * k + 4 * j)));
  });
  return out;
}

function probePage() {
  const page = readFileSync(path.resolve('assets/index.html'), 'utf8');
  return page.replace('<head>', '<head>\n  <base href="kolmo://app/">').replace('</head>', PROBE + '\n</head>');
}

test('an STL file comes in through its first look and the mesh import dialog, is repaired there, and goes out again through Export › STL…', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-mesh-exchange-'));
  const home = freshHome();
  try {
    const input = path.join(dir, 'open-cube.stl');
    const output = path.join(dir, 'object.stl');
    const packageFile = path.join(dir, 'object.3mf');
    writeFileSync(input, openCubeStl());
    writeFileSync(path.join(dir, 'probe.html'), probePage());
    if (SHOTS) mkdirSync(SHOTS, { recursive: true });
    const query = new URLSearchParams({ title: 'open-cube.stl', ...(SHOTS ? { shots: '1' } : {}) });
    const r = await runApp({
      args: [EXAMPLE],
      page: 'probe.html?' + query,
      env: { ...home.env, KOLMO_TEST_ASSETS: dir, KOLMO_TEST_FILE_CHOOSER: [input, output, packageFile].join(':') },
      timeoutMs: 240000,
      onReport: (report) => {
        if (report.phase === 'shot') execFileSync('import', ['-window', 'root', path.join(SHOTS, report.name + '.png')]);
      },
    });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', report.message + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.match(report.firstLook, /Triangles:\s*10(?!\d)/);
    assert.match(report.firstLook, /Length:\s*10(\.0)?mm/);
    assert.match(report.analysed, /Triangles:\s*10(?!\d)/);
    assert.deepEqual(report.problems.map((p) => p.trim()), ['1 holes (biggest perimeter 40.0mm)Fill holes']);
    assert.match(report.repaired, /Triangles:\s*12 \(was 10\)/);
    assert.match(report.repaired, /Volume:\s*1000\.0 mm³/);
    assert.equal(report.problemsShown, true);
    assert.ok(report.toasts.includes('Holes filled'), report.toasts.join(' | '));
    assert.deepEqual(report.added, ['TriangleMesh']);
    assert.deepEqual(report.selected, report.addedIds);
    assert.ok(report.entries.includes('export_menu') && report.entries.includes('process_mesh'), report.entries.join(', '));
    assert.match(report.exportInfo, /Number of triangles:\s*12(?!\d)/);

    // The written file, read by an outside tool: the closed cube of 1,000 mm³.
    assert.ok(existsSync(output), 'nothing was written');
    const stats = execFileSync('admesh', [output], { encoding: 'utf8' });
    assert.match(stats, /Number of facets\s*:\s*12\b/);
    assert.match(stats, /Volume\s*:\s*1000\.0+/);
    assert.match(stats, /Number of parts\s*:\s*1\b/);

    assert.match(report.threeMfInfo, /Triangles:\s*12(?!\d)/);
    assert.match(report.threeMfInfo, /Input objects:\s*1(?!\d)/);
    const listing = execFileSync('unzip', ['-Z1', packageFile], { encoding: 'utf8' }).split('\n').filter(Boolean).sort();
    assert.deepEqual(listing, ['3D/3dmodel.model', '[Content_Types].xml', '_rels/.rels']);
    const model = execFileSync('unzip', ['-p', packageFile, '3D/3dmodel.model'], { encoding: 'utf8' });
    assert.equal((model.match(/<triangle /g) ?? []).length, 12);
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});
