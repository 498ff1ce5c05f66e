// Printing and importing in the real program. File › Print… opens the print dialog, a typed
// scale lays the plan over several sheets, and "Print" hands the PDF to the system's print
// dialog, which the test run confirms unseen with the print-to-file printer
// (KOLMO_TEST_PRINT_TO_FILE). File › Import… takes the file the chooser answers
// (KOLMO_TEST_FILE_CHOOSER) into the plan.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp, startPageWith } from './harness.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');
const POINTS_PER_MM = 72 / 25.4;

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const query = new URLSearchParams(location.search);
  const errors = [];
  const toasts = [];
  // A resize observer whose work moved layout has its further notices put off to the next frame:
  // the browser says so through the error event, and it is no error of the page.
  addEventListener('error', (e) => /^ResizeObserver loop/.test(String(e.message)) || errors.push(String(e.message || e)));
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
      if (Date.now() - started > 90000) throw new Error('waited in vain for ' + what);
      await wait(50);
    }
  }
  const dialog = () => document.querySelector('.ixo-dialog[aria-label="Print"]');
  const pagesText = () => [...dialog().querySelectorAll('*')].map((e) => e.textContent.trim()).find((t) => /^Pages: \\d+ \\(\\d+x\\d+\\)$/.test(t));
  async function importing(app) {
    const before = app.placedElements().map((e) => e.id);
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-import' });
    const confirm = query.get('confirm');
    if (confirm) {
      // The import preview of a 3D file: its OK places the model.
      const preview = () => document.querySelector('.ixo-dialog[aria-label="' + confirm + '"]');
      await until(preview, 'the import preview');
      preview().querySelector('button[data-result="OK"]').click();
    }
    await until(() => app.placedElements().length > before.length || toasts.length > 0, 'the imported elements');
    const added = app.placedElements().filter((e) => !before.includes(e.id));
    const selected = app.editor.selectedElements().map((e) => e.id);
    const size = (e) => { const b = e.boundingBox(); return b ? [Math.round(b.higher.x - b.lower.x), Math.round(b.higher.y - b.lower.y)] : null; };
    return { clicked: clicked.activated, added: added.map((e) => e.type), sizes: added.map(size), selected: selected.sort(), addedIds: added.map((e) => e.id).sort(), modified: app.isModified() };
  }
  async function exportingGltf(app) {
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-export-gltf' });
    const exportDialog = () => document.querySelector('.ixo-dialog[aria-label="Export glTF"]');
    await until(exportDialog, 'the glTF dialog');
    [...exportDialog().querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export').click();
    await until(() => toasts.some((t) => /bytes written/.test(t)), 'the written file');
    return { clicked: clicked.activated };
  }
  async function exportingSvg(app) {
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-export-svg' });
    const exportDialog = () => document.querySelector('.ixo-dialog[aria-label="Export SVG"]');
    await until(exportDialog, 'the SVG dialog');
    const shown = exportDialog().textContent;
    [...exportDialog().querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export').click();
    await until(() => toasts.some((t) => /bytes written/.test(t)), 'the written file');
    return { clicked: clicked.activated, shown };
  }
  async function printingHtml(app) {
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-print' });
    await until(() => dialog() && pagesText(), 'the print dialog');
    const pages = pagesText();
    const buttons = [...dialog().querySelectorAll('button')].map((b) => b.textContent.trim()).filter(Boolean);
    [...dialog().querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export (HTML)').click();
    await until(() => toasts.some((t) => /bytes written/.test(t)), 'the written file');
    return { clicked: clicked.activated, pages, buttons };
  }
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    if (query.get('scenario') === 'import') return importing(app);
    if (query.get('scenario') === 'gltf') return exportingGltf(app);
    if (query.get('scenario') === 'svg') return exportingSvg(app);
    if (query.get('scenario') === 'print-html') return printingHtml(app);
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'file-print' });
    await until(() => dialog() && pagesText(), 'the print dialog');
    const fitted = pagesText();
    const scaleSet = [...dialog().querySelectorAll('fieldset')].find((f) => f.querySelector('legend')?.textContent === 'Scale Factor');
    const scaleField = scaleSet.querySelector('input');
    const fittedScale = Number(scaleField.value);
    // A quarter of the fitted scale spreads the plan over several sheets.
    const typed = String(Math.max(1, Math.round(fittedScale / 4)));
    scaleField.value = typed;
    scaleField.dispatchEvent(new Event('input', { bubbles: true }));
    scaleField.dispatchEvent(new Event('change', { bubbles: true }));
    await until(() => pagesText() !== fitted, 'the new page count');
    let outcome = null;
    const platform = app.platform;
    const print = platform.printPdf.bind(platform);
    let paper = null;
    platform.printPdf = (pdf, title, sheet) => {
      paper = sheet;
      return print(pdf, title, sheet).then(() => (outcome = { ok: title }), (e) => (outcome = { error: String(e) }));
    };
    const button = [...dialog().querySelectorAll('button')].find((b) => b.textContent.trim() === 'Print');
    button.click();
    await until(() => outcome, 'the print');
    return { clicked: clicked.activated, fitted, fittedScale, typed, pages: pagesText(), outcome, paper, name: app.getFileName() };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors, toasts }).then(() => shell.invoke('__test_quit')),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }).then(() => shell.invoke('__test_quit')),
    );
  });
})();
</script>`;

async function scenario(name, env, args = [EXAMPLE], query = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-exchange-page-'));
  const home = freshHome();
  try {
    writeFileSync(path.join(dir, 'exchange.html'), startPageWith(PROBE));
    const r = await runApp({
      args,
      page: 'exchange.html?' + new URLSearchParams({ scenario: name, ...query }),
      env: { ...home.env, KOLMO_TEST_ASSETS: dir, ...env },
      timeoutMs: 180000,
    });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.notEqual(report.phase, 'error', report.message + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    return report;
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
}

test('File › Print… prints the plan at the typed scale over as many A4 sheets as the dialog counts, through the system print dialog', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-print-'));
  try {
    const target = path.join(dir, 'printed.pdf');
    const report = await scenario('print', { KOLMO_TEST_PRINT_TO_FILE: target });
    assert.deepEqual(report.toasts, []);
    assert.equal(report.clicked, true);
    assert.match(report.fitted, /^Pages: 1 \(1x1\)$/);
    assert.deepEqual(report.outcome, { ok: 'Kolmo - ' + report.name.replace(/\.zvl$/, '') });
    assert.deepEqual(report.paper, { width: 210, height: 297 });
    const [, count, across, down] = /^Pages: (\d+) \((\d+)x(\d+)\)$/.exec(report.pages).map(Number);
    assert.equal(count, across * down);
    assert.ok(count > 1, report.pages);

    assert.ok(existsSync(target), 'nothing was printed');
    const info = execFileSync('pdfinfo', [target], { encoding: 'utf8' });
    assert.equal(Number(/Pages:\s+(\d+)/.exec(info)[1]), count, info);
    const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info).map(Number);
    assert.ok(Math.abs(w / POINTS_PER_MM - 210) < 0.1 && Math.abs(h / POINTS_PER_MM - 297) < 0.1, info);
    // The information box gives the scale on the sheet at its corner.
    const text = execFileSync('pdftotext', [target, '-'], { encoding: 'utf8' });
    assert.match(text, new RegExp('1:' + report.typed + '\\b'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('File › Export › glTF… writes the example plan as a glTF document with its meshes', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-gltf-'));
  try {
    const target = path.join(dir, 'plan.gltf');
    const report = await scenario('gltf', { KOLMO_TEST_FILE_CHOOSER: target });
    assert.equal(report.clicked, true);
    const json = JSON.parse(readFileSync(target, 'utf8'));
    assert.equal(json.asset.version, '2.0');
    assert.ok(json.meshes.length > 0 && json.nodes.length > 0);
    // "Export camera" is offered with the view's camera and on at first.
    assert.equal(json.cameras?.length, 1);
    assert.ok(json.nodes.some((n) => n.name === 'ExportCamera' && n.camera === 0));
    // The pictures of textured materials go inline as PNG.
    for (const image of json.images ?? []) assert.match(image.uri, /^data:image\/png;base64,/);
    const [buffer] = json.buffers;
    const data = Buffer.from(buffer.uri.slice(buffer.uri.indexOf(',') + 1), 'base64');
    assert.ok(data.length >= buffer.byteLength - 3);
    for (const view of json.bufferViews) assert.ok((view.byteOffset ?? 0) + view.byteLength <= data.length);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('File › Export › SVG… writes the example plan as an SVG picture that rsvg-convert renders', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-svg-'));
  try {
    const target = path.join(dir, 'plan.svg');
    const report = await scenario('svg', { KOLMO_TEST_FILE_CHOOSER: target });
    assert.equal(report.clicked, true);
    for (const box of ['Wrap in HTML', 'Include Zoom/Pan Script', 'Advanced']) assert.ok(report.shown.includes(box), report.shown);
    const svg = readFileSync(target, 'utf8');
    assert.match(svg, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
    assert.ok((svg.match(/<path /g) ?? []).length > 10, 'no drawing in the picture');
    execFileSync('rsvg-convert', ['--format', 'png', '--width', '400', '--keep-aspect-ratio', '--output', path.join(dir, 'plan.png'), target]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('File › Print… saves the print as a printable HTML page of the counted sheets', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-print-html-'));
  try {
    const target = path.join(dir, 'plan.html');
    const report = await scenario('print-html', { KOLMO_TEST_FILE_CHOOSER: target });
    assert.equal(report.clicked, true);
    for (const b of ['Export (HTML)', 'Save as PDF', 'Print', 'Print via System Browser']) assert.ok(report.buttons.includes(b), report.buttons.join(', '));
    const [, count] = /^Pages: (\d+) /.exec(report.pages).map(Number);
    const html = readFileSync(target, 'utf8');
    assert.match(html, /^<!DOCTYPE html>/);
    assert.equal(html.split('<div class="page">').length - 1, count);
    assert.match(html, /@page \{ size: 210mm 297mm;/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('File › Import… brings the chosen SVG drawing into the plan as the new selection', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-import-'));
  try {
    const svg = path.join(dir, 'drawing.svg');
    writeFileSync(svg, '<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="100mm" viewBox="0 0 200 100"><rect x="10" y="10" width="120" height="60"/><circle cx="160" cy="50" r="20"/></svg>');
    const report = await scenario('import', { KOLMO_TEST_FILE_CHOOSER: svg });
    assert.deepEqual(report.toasts, []);
    assert.equal(report.clicked, true);
    assert.ok(report.added.length > 0, 'nothing was imported');
    assert.deepEqual(report.selected, report.addedIds);
    assert.equal(report.modified, true);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

/** A glTF document of one triangle, its buffer inline. */
function triangleGltf() {
  const positions = new Float32Array([0, 0, 0, 100, 0, 0, 0, 50, 0]);
  const data = Buffer.from(positions.buffer);
  return JSON.stringify({
    asset: { version: '2.0' },
    scenes: [{ nodes: [0] }],
    scene: 0,
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    buffers: [{ byteLength: data.length, uri: 'data:application/octet-stream;base64,' + data.toString('base64') }],
    bufferViews: [{ buffer: 0, byteLength: data.length }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [100, 50, 0] }],
  });
}

test('File › Import… of a glTF file shows its preview and places the model on OK', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-import-'));
  try {
    const file = path.join(dir, 'triangle.gltf');
    writeFileSync(file, triangleGltf());
    const report = await scenario('import', { KOLMO_TEST_FILE_CHOOSER: file }, [EXAMPLE], { confirm: 'triangle.gltf' });
    assert.deepEqual(report.toasts, []);
    assert.deepEqual(report.added, ['Group']);
    assert.deepEqual(report.selected, report.addedIds);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
