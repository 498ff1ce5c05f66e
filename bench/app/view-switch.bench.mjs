// "v" pressed over the plan area to the end of the first drawn frame of the other view, in the
// program itself with a plan of 2,000 pieces of a shipped track system, against the same switch
// called directly (App.setViewMode) to the end of its first frame (target: at most 1.1 times).
// Both kinds switch both ways equally often (key 2D→3D, direct 3D→2D, direct 2D→3D, key 3D→2D,
// ...), so that neither gets the cheaper direction, and a busy machine slows both alike. The
// GPU's work is included (one pixel read back after the frame); the key is let go after the frame.
// Beside the whole time, the synchronous part (the press's handlers, or the call, returning).
// Medians; reported, never asserted.
//   bench/app/run-view-switch.sh [BUILDDIR] [ROUNDS]   or   node bench/app/view-switch.bench.mjs [program test executable] [rounds]
// With KOLMO_BENCH_SOURCES=1 the page runs the interface bundled now from this checkout's sources
// instead of the one packed into the program, so that a change is measured without a new build.
import { build } from 'esbuild';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshHome, runApp } from '../../shell/tests/host/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const app = process.argv[2] ?? path.join(root, 'build/shell/kolmo_app_test');
const rounds = Number(process.argv[3] ?? 12);
const ROWS = 40;
const PER_ROW = 50;

// Rows of 220 mm straights, each joined to the next.
function plan() {
  const out = ['<Plan author="Kolmo" remark="view switch benchmark">', '\t<PlanProperties name="1">', '\t\t<Scale defaultScale="1:160"/>', '\t</PlanProperties>'];
  let id = 2;
  for (let r = 0; r < ROWS; r++) {
    for (let i = 0; i < PER_ROW; i++, id++) {
      const cons = [i > 0 ? `\t\t<Con name="c0" to="${id - 1}"/>` : null, i < PER_ROW - 1 ? `\t\t<Con name="c1" to="${id + 1}"/>` : null].filter(Boolean);
      out.push(`\t<RefExt name="${id}" pos="${i * 220},0,${r * 40}" layer="0" refname="5/4150" mod="PIKO N (1960s track)">`, ...cons, '\t</RefExt>');
    }
  }
  out.push('</Plan>', '');
  return out.join('\n');
}

const probe = (rounds) => `<script>
(() => {
  const ROUNDS = ${rounds};
  const shell = window.__kolmoShell;
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  async function run(rounds) {
    while (!(window.kolmo && window.kolmo.startupFinished)) await wait(50);
    const app = window.kolmo;
    while (app.placedElements().length < ${ROWS * PER_ROW}) await wait(50);
    const viewer = app.canvas.viewer;
    let frameEnd = null;
    viewer.postDraw.push(() => {
      const r = viewer.renderer();
      if (r && r.gl) r.gl.readPixels(0, 0, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, new Uint8Array(4));
      const done = frameEnd;
      frameEnd = null;
      if (done) done(performance.now());
    });
    const target = app.editor.getElement();
    const other = () => (app.editor.viewMode === '2d' ? '3d_kolmo' : '2d');
    const kinds = {
      key: () => {
        target.dispatchEvent(new KeyboardEvent('keydown', { key: 'v', code: 'KeyV', bubbles: true, cancelable: true }));
      },
      direct: () => app.setViewMode(other()),
    };
    async function sample(kind) {
      // Settled first: the previous switch's follow-up frames are over.
      for (let i = 0; i < 4; i++) await frame();
      const from = app.editor.viewMode;
      const ended = new Promise((done) => (frameEnd = done));
      const t0 = performance.now();
      kinds[kind]();
      const t0b = performance.now();
      // A press that did not reach the command (a dialog above the plan) draws nothing.
      if (app.editor.viewMode === from) throw new Error(kind + ' did not switch the view; on top: ' + [...document.querySelectorAll('[role=dialog], .modal')].map((e) => e.className + ' ' + e.textContent.slice(0, 80)).join(' | '));
      const t1 = await ended;
      // The key is let go after the frame, as a press of a person's finger is.
      if (kind === 'key') window.dispatchEvent(new KeyboardEvent('keyup', { key: 'v', code: 'KeyV', bubbles: true }));
      return { kind, direction: from + '>' + app.editor.viewMode, ms: t1 - t0, syncMs: t0b - t0 };
    }
    app.setViewMode('2d');
    // One switch each way first, so that both views have built what they keep.
    await sample('direct');
    await sample('direct');
    const samples = [];
    const order = ['key', 'direct', 'direct', 'key'];
    for (let r = 0; r < rounds; r++) for (const kind of order) samples.push(await sample(kind));
    return { renderer: viewer.renderer().name(), pieces: app.placedElements().length, samples };
  }
  addEventListener('load', () => {
    run(ROUNDS).then(
      (r) => shell.invoke('__test_report', { phase: 'done', ...r }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' ' + String(e && e.stack) }),
    ).finally(() => shell.invoke('__test_quit'));
  });
})();
</script>`;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-view-switch-'));
const home = freshHome();
try {
  const planFile = path.join(dir, 'plan-2000.zvl');
  writeFileSync(planFile, plan());
  let page = readFileSync(path.join(root, 'assets/index.html'), 'utf8');
  if (process.env.KOLMO_BENCH_SOURCES === '1') {
    await build({ entryPoints: [path.join(root, 'ui/app/main.ts')], bundle: true, format: 'esm', target: ['es2022'], minify: true, legalComments: 'none', logLevel: 'warning', outfile: path.join(dir, 'kolmo.js') });
    page = page.replace('src="kolmo.js"', 'src="__test__/kolmo.js"');
  }
  writeFileSync(path.join(dir, 'view-switch.html'), page.replace('<head>', '<head>\n  <base href="kolmo://app/">').replace('</head>', probe(rounds) + '\n</head>'));
  const r = await runApp({ exe: app, args: [planFile], page: 'view-switch.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: Number(process.env.KOLMO_BENCH_TIMEOUT_MS ?? 600000) });
  const report = r.reports.at(-1);
  if (!report || report.phase !== 'done') throw new Error('the page did not finish: ' + JSON.stringify(r.reports) + '\n' + r.stderr);
  const rows = [];
  for (const direction of ['2d>3d_kolmo', '3d_kolmo>2d', 'both']) {
    const of = (kind) => report.samples.filter((s) => s.kind === kind && (direction === 'both' || s.direction === direction)).map((s) => s.ms);
    const key = median(of('key'));
    const direct = median(of('direct'));
    const syncOf = (kind) => report.samples.filter((s) => s.kind === kind && (direction === 'both' || s.direction === direction)).map((s) => s.syncMs);
    rows.push({ direction, samples: of('key').length, keySyncMs: +median(syncOf('key')).toFixed(1), directSyncMs: +median(syncOf('direct')).toFixed(1), keyMs: +key.toFixed(1), directMs: +direct.toFixed(1), ratio: +(key / direct).toFixed(2), target: '<= 1.1' });
  }
  console.log(JSON.stringify({ where: "the program's web view", renderer: report.renderer, pieces: report.pieces, rows }, null, 1));
} finally {
  rmSync(dir, { recursive: true, force: true });
  home.dispose();
}
