// Generated textures in the real program: the window's texture store, which a plan's elements
// ask for the textures they use, draws them in the pool of texture workers the start-up sets up
// (one per processor the page's thread leaves), and the pixels it keeps are those the texture
// code draws by itself. A probe on the program's own start page asks the store for library
// textures at once, as a plan that opens does, and counts the texture workers the page makes.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { build } from 'esbuild';
import { freshHome, runApp, startPageWith } from './harness.mjs';

const IDS = [
  'gen:rust:amount=light,metal=6E6A63,rust=8A6A4A',
  'gen:brick:bond=stretcher,age=new,brick=964A37,mortar=C9C5BB',
  'gen:stone:kind=granite,stone=4D4D4D',
  'gen:roof:kind=slate,colour=4A4E52',
  'gen:surface:kind=sand,colour=C9B58A,wear=0',
  'gen:wood:wood=996633,board=150,grain=1,knots=0.3',
  'gen:corrugated:profile=sine,sheet=9AA0A0,weathering=0.5',
  'gen:patina:amount=heavy,metal=8A5A2B,verdigris=63B79E',
  'gen:surface:kind=asphalt,colour=3C3C3E,wear=0',
];

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const errors = [];
  addEventListener('error', (e) => errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  // every worker the page makes, by script
  const workers = [];
  const PageWorker = window.Worker;
  window.Worker = function (url, options) {
    workers.push(String(url));
    return new PageWorker(url, options);
  };
  window.Worker.prototype = PageWorker.prototype;
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  async function until(test, what) {
    const started = Date.now();
    while (!test()) {
      if (Date.now() - started > 60000) throw new Error('timed out waiting for ' + what);
      await wait(50);
    }
  }
  const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
  async function probe() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const store = window.kolmo.doc.textures;
    const ids = ${JSON.stringify(IDS)};
    const states = await Promise.all(ids.map((id) => new Promise((done) => store.requestTexture(id, done))));
    const digests = [];
    for (const id of ids) {
      const e = store.entries.get(id);
      digests.push([e.width, e.height, hex(await crypto.subtle.digest('SHA-256', e.pixels.buffer))]);
    }
    return {
      phase: 'done',
      states,
      digests,
      textureWorkers: workers.filter((w) => /texture-worker/.test(w)).length,
      processors: navigator.hardwareConcurrency,
      errors,
    };
  }
  addEventListener('load', () => {
    probe().then(
      (r) => shell.invoke('__test_report', r),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String((e && e.stack) || e), errors }),
    ).finally(() => shell.invoke('__test_quit'));
  });
})();
</script>`;

/** The RGBA bytes' digests of the textures as the texture code draws them here, on this thread. */
async function drawnHere() {
  const entry = `
    import { drawGeneratedTextureNow, registerBuiltInTextureGenerators } from './ui/mesh/procedural';
    import { createHash } from 'node:crypto';
    registerBuiltInTextureGenerators();
    export const digests = ${JSON.stringify(IDS)}.map((id) => {
      const { width, height, channels, samples } = drawGeneratedTextureNow(id);
      const rgba = new Uint8Array(width * height * 4);
      for (let i = 0; i < width * height; i++) {
        for (let c = 0; c < 3; c++) rgba[4 * i + c] = samples[channels * i + c];
        rgba[4 * i + 3] = channels === 4 ? samples[4 * i + 3] : 255;
      }
      return [width, height, createHash('sha256').update(rgba).digest('hex')];
    });`;
  const out = await build({
    stdin: { contents: entry, resolveDir: path.resolve('.'), loader: 'js' },
    bundle: true,
    platform: 'node',
    format: 'esm',
    write: false,
    logLevel: 'silent',
  });
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-textures-here-'));
  try {
    const file = path.join(dir, 'draw.mjs');
    writeFileSync(file, out.outputFiles[0].text);
    return (await import(file)).digests;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("the program's texture store draws generated textures in its pool of workers, with the texture code's bytes", async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-textures-'));
  writeFileSync(path.join(dir, 'textures.html'), startPageWith(PROBE));
  try {
    const r = await runApp({ page: 'textures.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 180000 });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    assert.equal(report.phase, 'done', JSON.stringify(report) + '\n' + r.stderr);
    assert.deepEqual(report.errors, []);
    assert.deepEqual(report.states, IDS.map(() => 0), 'every texture is ready');
    // a pool of processors - 1 (at least one): as many workers as it may have for the textures
    // asked for at once, and never more
    const pool = Math.max(1, report.processors - 1);
    assert.ok(report.textureWorkers >= Math.min(pool, IDS.length), `${report.textureWorkers} texture workers`);
    assert.ok(report.textureWorkers <= pool, `${report.textureWorkers} texture workers, a pool of ${pool}`);
    assert.deepEqual(report.digests, await drawnHere());
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
