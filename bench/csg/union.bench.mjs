// The union of fifty generated solids of 2,000 triangles each (bench/csg/solids.ts), end to end
// through the interface layer's mesh-operation service:
// - on the desktop, in the program's web view, to the native engine through mesh_op, against
//   the native engine called directly (the engine's driver on the same request, one process per
//   run, so its time includes starting and reading and writing the files), and the bare mesh_op
//   call from the page beside it;
// - in headless Chromium without the shell, to a mesh worker on the engine module, against the
//   reference library (manifold-3d, a benchmark-only dependency) in the same page.
// Medians of the runs after one warm-up job; the compared ways take turns run by run.
//   node bench/csg/union.bench.mjs [runs]     (the desktop part under a display: run.sh)
// Environment: KOLMO_APP (the test executable), MESHOPS_DRIVER, KOLMO_CHROMIUM.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { freshHome, runApp } from '../../shell/tests/host/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const runs = Number(process.argv[2] ?? process.env.KOLMO_BENCH_RUNS ?? 3);
const wasm = path.join(root, 'build/wasm/meshops.wasm');
const driver = process.env.MESHOPS_DRIVER ?? path.join(root, 'build/meshops/meshops-driver');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => (ms / 1000).toFixed(2) + ' s';

async function bundle(entry, format, extra = {}) {
  const r = await build({
    entryPoints: [path.join(root, entry)],
    bundle: true,
    write: false,
    format,
    platform: extra.platform ?? 'browser',
    target: 'es2022',
    logLevel: 'warning',
    ...(format === 'iife' ? { globalName: '__bench' } : {}),
  });
  return r.outputFiles[0].text;
}

// ---- the desktop

async function desktop() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kolmo-csg-bench-'));
  const home = freshHome();
  try {
    fs.writeFileSync(
      path.join(dir, 'bench-page.js'),
      await bundle('bench/csg/bench-page.ts', 'iife'),
    );
    fs.writeFileSync(
      path.join(dir, 'csg-bench.html'),
      `<!doctype html><html><head><meta charset="utf-8"><script src="bench-page.js"></script></head><body><script type="module">
const shell = window.__kolmoShell;
try {
  const r = await window.__bench.desktopUnion(shell, ${runs});
  await shell.invoke('__test_report', { phase: 'done', ...r });
} catch (e) {
  await shell.invoke('__test_report', { phase: 'error', message: String((e && e.stack) || e) });
}
await shell.invoke('__test_quit');
</script></body></html>`,
    );
    const r = await runApp({
      page: 'csg-bench.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 60000 + runs * 120000,
    });
    const done = r.reports.find((x) => x.phase === 'done');
    if (!done) throw new Error(JSON.stringify(r.reports) + r.stderr);

    // The engine called directly on the same request (its operands made here under Node).
    const frameFile = path.join(dir, 'union50.bin');
    const make = await bundle('bench/csg/write-frame.ts', 'esm', { platform: 'node' });
    fs.writeFileSync(path.join(dir, 'write-frame.mjs'), make);
    spawnSync(process.execPath, [path.join(dir, 'write-frame.mjs'), frameFile], {
      stdio: 'inherit',
    });
    const direct = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      const p = spawnSync(driver, [frameFile, path.join(dir, 'out.bin')]);
      direct.push(performance.now() - start);
      if (p.status !== 0) throw new Error(`driver: ${p.stderr}`);
    }
    const s = median(done.service.ms);
    const d = median(direct);
    console.log(
      `desktop, through the service to the native engine: ${fmt(s)} (runs ${done.service.ms.map(fmt).join(', ')}), ${done.service.triangles} triangles`,
    );
    console.log(
      `desktop, bare mesh_op from the page:                ${fmt(median(done.bare.ms))} (runs ${done.bare.ms.map(fmt).join(', ')}), writing the request and reading the answer into a mesh ${fmt(median(done.conversions.ms))} beside it`,
    );
    console.log(
      `desktop, the native engine called directly:         ${fmt(d)} (runs ${direct.map(fmt).join(', ')})`,
    );
    console.log(`desktop ratio service / direct: ${(s / d).toFixed(2)} (target <= 1.2)`);
    for (const l of done.service.lines) console.log('  ' + l);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
}

// ---- Chromium

async function chromiumPart() {
  const files = {
    'index.html':
      '<!doctype html><html><head><meta charset="utf-8"><script src="bench-page.js"></script></head><body></body></html>',
    'bench-page.js': await bundle('bench/csg/bench-page.ts', 'iife'),
    'meshops-worker.js': await bundle('ui/csg/mesh-worker.ts', 'esm'),
    'meshops.wasm': fs.readFileSync(wasm),
    'manifold/manifold.js': fs.readFileSync(
      path.join(root, 'node_modules/manifold-3d/manifold.js'),
    ),
    'manifold/manifold.wasm': fs.readFileSync(
      path.join(root, 'node_modules/manifold-3d/manifold.wasm'),
    ),
  };
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).slice(1);
    const body = files[name];
    if (body === undefined) {
      res.writeHead(404).end();
      return;
    }
    res
      .writeHead(200, { 'content-type': types[path.extname(name)] ?? 'application/octet-stream' })
      .end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const browser = await chromium.launch({
    executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e));
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    page.setDefaultTimeout(0);
    // In turn, one run each, so that a machine busy with other work slows both alike.
    const ours = { ms: [], triangles: 0, lines: [] };
    const theirs = { ms: [], triangles: 0 };
    for (let r = 0; r < runs; r++) {
      const a = await page.evaluate(
        (url) => window.__bench.workerUnion(url, 1),
        'meshops-worker.js',
      );
      ours.ms.push(...a.ms);
      ours.triangles = a.triangles;
      ours.lines = a.lines;
      const b = await page.evaluate(() =>
        window.__bench.manifoldUnion(
          async () => (await import('./manifold/manifold.js')).default(),
          1,
        ),
      );
      theirs.ms.push(...b.ms);
      theirs.triangles = b.triangles;
    }
    const o = median(ours.ms);
    const m = median(theirs.ms);
    console.log(
      `Chromium, through the service to a worker on the engine module: ${fmt(o)} (runs ${ours.ms.map(fmt).join(', ')}), ${ours.triangles} triangles`,
    );
    console.log(
      `Chromium, manifold-3d in the same page:                          ${fmt(m)} (runs ${theirs.ms.map(fmt).join(', ')}), ${theirs.triangles} triangles`,
    );
    console.log(`Chromium ratio service / manifold-3d: ${(o / m).toFixed(2)} (target <= 1.0)`);
    for (const l of ours.lines) console.log('  ' + l);
    // What the worker path adds to the engine: its steps one by one on the page's thread.
    const split = await page.evaluate((n) => window.__bench.workerSplit('meshops.wasm', n), runs);
    const ms = (x) => x.toFixed(1).padStart(8) + ' ms';
    const added = ['toArrays', 'transferIn', 'request', 'copyIn', 'copyOut', 'decode', 'transferOut', 'fromArrays'];
    const overhead = added.reduce((sum, k) => sum + split[k], 0);
    console.log(`Chromium, the worker path step by step on the page's thread (medians of ${runs}):`);
    for (const k of added.slice(0, 4)) console.log(`  ${k.padEnd(12)}${ms(split[k])}`);
    console.log(`  ${'engine'.padEnd(12)}${ms(split.engine)}`);
    for (const k of added.slice(4)) console.log(`  ${k.padEnd(12)}${ms(split[k])}`);
    console.log(
      `  added to the engine: ${ms(overhead).trim()} = ${((100 * overhead) / (overhead + split.engine)).toFixed(1)} % of the steps; the service's whole job less the engine: ${ms(o - split.engine).trim()}`,
    );
  } finally {
    await browser.close();
    server.close();
  }
}

const which = process.env.KOLMO_CSG_BENCH ?? 'desktop,chromium';
if (which.includes('desktop')) await desktop();
if (which.includes('chromium')) await chromiumPart();
