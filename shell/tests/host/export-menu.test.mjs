// File › Export in the real program, as a person uses it: the menu bar opened with its key, the
// Export submenu and one of its entries chosen with the arrow keys, the export's dialog answered
// with a click on its button, and the file the chooser answers (KOLMO_TEST_FILE_CHOOSER) read
// back. HPGL says at which scale a plan too large for the plot is written; SVG gives the picture
// its size in millimetres; glTF is in metres with the track's body; Version 4… writes the older
// file form; STL… writes the plan's track in 3D; PDF… saves the print layout.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

// Each export: its place in the Export submenu (counted from its first entry), the title of its
// dialog and the button that writes the file.
const EXPORTS = {
  hpgl: { at: 0, title: 'Export HPGL', button: 'Export', file: 'plan.plt' },
  svg: { at: 2, title: 'Export SVG', button: 'Export', file: 'plan.svg' },
  gltf: { at: 3, title: 'Export glTF', button: 'Export', file: 'plan.gltf' },
  stl: { at: 4, title: 'Export STL', button: 'Export', file: 'plan.stl' },
  pdf: { at: 6, title: 'Export PDF', button: 'Save as PDF', file: 'plan.pdf' },
  version4: { at: 7, title: 'Export Version 4', button: 'Export', file: 'plan-v4.zvl' },
};

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  const steps = JSON.parse(new URLSearchParams(location.search).get('steps'));
  const written = () => toasts.filter((t) => /bytes written/.test(t)).length;
  /** Where an element's middle is on the screen. */
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    const b = app.editor.planBounds(true);
    await shell.invoke('__test_report', { phase: 'ready', side: Math.max(b.higher.x - b.lower.x, b.higher.y - b.lower.y) });
    for (const step of steps) {
      // The test chooses the entry from the menu; the page says where the dialog's button is.
      await until(() => dialog(step.title), 'the dialog ' + step.title);
      await wait(300);
      const d = dialog(step.title);
      const button = [...d.querySelectorAll('button')].find((x) => x.textContent.trim() === step.button);
      const count = written();
      const before = toasts.length;
      await shell.invoke('__test_report', { phase: 'dialog', title: step.title, text: d.textContent, button: onScreen(button) });
      await until(() => written() > count, 'the written file of ' + step.title);
      // What is said once the file is written comes right after it.
      await wait(500);
      await shell.invoke('__test_report', { phase: 'written', title: step.title, toasts: toasts.slice(before), errors });
      // The PDF export's dialog stays open for another save; it is closed as a person would.
      const open = dialog(step.title);
      if (open) open.querySelector('button[data-result="CLOSE"], .dialog-close, button[aria-label="Close"]')?.click();
      await until(() => !dialog(step.title), 'the closed dialog ' + step.title);
    }
    return { phase: 'done', toasts };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

/** Chooses File › Export › the entry `at` places below the first with the keys of the menu bar. */
async function chooseExport(at) {
  // The menu bar's first menu is File; Up from its top wraps to Exit, and once more to Export.
  await press('F10', 'Up', 'Up', 'Right');
  for (let i = 0; i < at; i++) await press('Down');
  await press('Return');
}

/**
 * Runs the exports of `names` one after the other in the program holding the example plan and
 * answers by name what the page reported of each ({dialog, written}), the plan's larger side and the files.
 */
async function exporting(names) {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-export-page-'));
  const out = mkdtempSync(path.join(tmpdir(), 'kolmo-export-'));
  const home = freshHome();
  const steps = names.map((n) => EXPORTS[n]);
  const files = steps.map((s) => path.join(out, s.file));
  const seen = names.map(() => ({}));
  let side = null;
  let final = null;
  let acting = Promise.resolve();
  let step = 0;
  try {
    writeFileSync(path.join(pages, 'export.html'), startPageWith(PROBE));
    const r = await runApp({
      args: [EXAMPLE],
      page: 'export.html?' + new URLSearchParams({ steps: JSON.stringify(steps) }),
      env: { ...home.env, KOLMO_TEST_ASSETS: pages, KOLMO_TEST_FILE_CHOOSER: files.join(':') },
      timeoutMs: 360000,
      onReport: (report, child) => {
        const act = (what) => {
          acting = acting.then(what);
          acting.catch(() => killGroup(child));
        };
        if (report.phase === 'ready') {
          side = report.side;
          act(async () => {
            const id = await waitForWindow('^Kolmo');
            const g = windowGeometry(id);
            // A click on the status bar gives the window the keys.
            await clickAt(g.x + g.width / 2, g.y + g.height - 12);
            await chooseExport(steps[0].at);
          });
        } else if (report.phase === 'dialog') {
          seen[step].dialog = report;
          act(async () => {
            screenshot('export-menu', names[step] + '-dialog');
            await clickAt(report.button.x, report.button.y);
          });
        } else if (report.phase === 'written') {
          seen[step].written = report;
          step++;
          if (step < steps.length) act(() => chooseExport(steps[step].at));
        } else if (report.phase === 'done' || report.phase === 'error') {
          final = report;
          acting.finally(() => killGroup(child));
        }
      },
    });
    await acting;
    assert.ok(final, 'no final report from the page\n' + r.stderr);
    assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    return {
      seen: Object.fromEntries(names.map((n, i) => [n, seen[i]])),
      side,
      files: Object.fromEntries(names.map((n, i) => [n, existsSync(files[i]) ? readFileSync(files[i]) : null])),
    };
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
    rmSync(out, { recursive: true, force: true });
  }
}

test('File › Export: HPGL… says the plot is not at true scale and at which scale, SVG… and glTF… are true to size, Version 4… writes the older form, STL… the track in 3D and PDF… the print layout', async () => {
  const { seen, side, files } = await exporting(['hpgl', 'svg', 'gltf', 'version4', 'stl', 'pdf']);
  const { hpgl, svg, gltf, version4, stl, pdf } = files;

  // The example plan is larger than a plot: the dialog and the end say so, with the scale.
  assert.ok(side > 819.175, 'the example plan fits a plot: ' + side);
  const perMm = (40 * 819.175) / side;
  const scale = `(${+perMm.toFixed(2)} plotter units per mm)`;
  assert.match(seen.hpgl.dialog.text, /not at true scale/);
  assert.ok(seen.hpgl.dialog.text.includes(scale), seen.hpgl.dialog.text);
  assert.ok(seen.hpgl.dialog.text.includes('True scale (HP-GL/2'), seen.hpgl.dialog.text);
  assert.ok(seen.hpgl.written.toasts.some((t) => t.includes('HPGL written at 1:') && t.includes(scale) && t.includes('not at true scale')), seen.hpgl.written.toasts.join(' | '));
  const plot = hpgl.toString('latin1');
  assert.match(plot, /^IN;SP1;PU/);
  const coordinates = [...plot.matchAll(/-?\d+/g)].map((m) => Number(m[0]));
  assert.ok(Math.max(...coordinates) <= 32767 && Math.max(...coordinates) > 32000, 'the plot does not fill 0…32767');

  // SVG: the picture's size in millimetres, the plan's extent.
  const head = /<svg[^>]*>/.exec(svg.toString('utf8'))[0];
  const [width, height] = ['width', 'height'].map((a) => Number(new RegExp(` ${a}="([\\d.]+)mm"`).exec(head)?.[1]));
  assert.ok(Math.abs(Math.max(width, height) - side) < 1, head);

  // glTF: in metres (the plan is about a metre across), the track's body rising to its rails.
  const json = JSON.parse(gltf.toString('utf8'));
  const positions = json.meshes.flatMap((m) => m.primitives.map((p) => json.accessors[p.attributes.POSITION]));
  const reach = Math.max(...positions.flatMap((a) => [...a.min, ...a.max].map(Math.abs)));
  const translations = json.nodes.filter((n) => n.matrix && n.name !== 'Y-up').map((n) => Math.hypot(...n.matrix.slice(12, 15)));
  assert.ok(reach < 2 && Math.max(...translations) < 5, `not in metres: ${reach} ${Math.max(...translations)}`);
  // The pieces' meshes are in their own frames, up along z: the body is a few millimetres high.
  const rise = Math.max(...positions.map((a) => a.max[2] - a.min[2]));
  assert.ok(rise > 0.005 && rise < 0.05, 'the track is flat: ' + rise);

  // Version 4: the warning, then a plan file of the older form (Windows-1252, no declaration).
  assert.match(seen.version4.dialog.text, /Export to older version is lossy/);
  assert.ok(version4 && version4.length > 1000, 'no version-4 file');
  assert.ok(!version4.toString('latin1').startsWith('<?xml'), version4.toString('latin1').slice(0, 80));
  assert.match(version4.toString('latin1'), /<\w+/);

  // STL: binary triangles of the track's body, which stands above the plan's floor.
  assert.ok(stl && stl.length > 84, 'no STL file');
  const count = stl.readUInt32LE(80);
  assert.ok(count > 1000, 'few triangles: ' + count);
  assert.equal(stl.length, 84 + 50 * count);
  let low = Infinity;
  let high = -Infinity;
  for (let i = 0; i < count; i++) {
    for (let k = 0; k < 3; k++) {
      const z = stl.readFloatLE(84 + 50 * i + 12 + 12 * k + 8);
      low = Math.min(low, z);
      high = Math.max(high, z);
    }
  }
  assert.ok(high - low > 5, `the track is flat: ${low}…${high}`);

  // PDF: the print layout's pages.
  assert.ok(pdf, 'no PDF file');
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-export-pdf-'));
  try {
    const file = path.join(dir, 'plan.pdf');
    writeFileSync(file, pdf);
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    assert.ok(Number(/Pages:\s+(\d+)/.exec(info)[1]) >= 1, info);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
