// Inserting a piece from the quick-pick bar with Enter in the inserting mode:
// key press to the drawn frame with the new piece joined, in a plan of
// 10,000 generated pieces against the same insertion into an empty plan
// (the one piece the new track continues from). Two pages in one headless
// Chromium on SwiftShader, samples alternating between them; medians
// reported, never asserted (target: at most 1.5 times the empty plan).
//   node bench/track/insert.bench.mjs [samples] [pieces]
// With KOLMO_BENCH_PROFILE=<file> both pages' insertions are sampled once
// more under the page's profiler, written beside that name as
// <file>.empty.cpuprofile and <file>.plan.cpuprofile.
import { build } from 'esbuild';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const samples = Number(process.argv[2] ?? 30);
const pieces = Number(process.argv[3] ?? 10000);
const C = 'Märklin C-Gleis H0';
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The module files of the system, as the program ships them.
const lib = (
  await build({
    stdin: {
      contents: `import { readDescriptions } from './tools/track-library/descriptions';
import { buildLibrary } from './tools/track-library/generate';
export function files(dir, names) {
  const l = buildLibrary(readDescriptions(dir).filter((d) => names.includes(d.name)));
  return [...l.files].map(([n, b]) => [n, Buffer.from(b).toString('base64')]);
}`,
      resolveDir: root,
      loader: 'ts',
    },
    bundle: true,
    write: false,
    format: 'esm',
    platform: 'node',
    logLevel: 'warning',
  })
).outputFiles[0].text;
const libFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'insert-bench-')), 'library.mjs');
fs.writeFileSync(libFile, lib);
const { files } = await import(pathToFileURL(libFile).href);
fs.rmSync(path.dirname(libFile), { recursive: true, force: true });
const modules = new Map(files(path.join(root, 'tools/track-library/systems'), [C]).map(([n, b]) => [n, Buffer.from(b, 'base64')]));

const bundle = (
  await build({ entryPoints: [path.join(here, 'insert-page.ts')], bundle: true, write: false, format: 'iife', globalName: '__bench', platform: 'browser', target: 'es2022', logLevel: 'warning' })
).outputFiles[0].text;
const server = http.createServer((req, res) => {
  const url = decodeURIComponent(req.url.split('?')[0]);
  if (url === '/bench.js') {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(bundle);
  } else if (url.startsWith('/modules/') && modules.has(url.slice('/modules/'.length))) {
    res.writeHead(200, { 'content-type': 'application/octet-stream' });
    res.end(modules.get(url.slice('/modules/'.length)));
  } else if (url === '/ixo.css' || url === '/kolmo.css') {
    res.writeHead(200, { 'content-type': 'text/css' });
    res.end(fs.readFileSync(path.join(root, 'assets', url.slice(1))));
  } else if (url === '/' || url === '/index.html') {
    // The program's style sheets lay the frame out (the plan area has no height without them).
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(
      '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="ixo.css"><link rel="stylesheet" href="kolmo.css">' +
        '<style>html, body { margin: 0; height: 100%; overflow: hidden; }</style><script src="bench.js"></script></head><body></body></html>',
    );
  } else {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-background-networking', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});
try {
  const open = async (n) => {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(url);
    const info = await page.evaluate((count) => window.__bench.setUp(count), n);
    const mode = await page.evaluate(() => window.__bench.mode());
    if (mode !== 'inserting_rails') throw new Error('not inserting: ' + mode);
    return { page, info };
  };
  const empty = await open(0);
  const full = await open(pieces);
  const sample = async (p) => {
    // Only the page in front draws frames.
    await p.page.bringToFront();
    await p.page.evaluate(() => window.__bench.armSample());
    await p.page.keyboard.press('Enter');
    return p.page.evaluate(() => window.__bench.sampleResult());
  };
  for (let i = 0; i < 3; i++) {
    await sample(empty);
    await sample(full);
  }
  const e = [];
  const f = [];
  for (let i = 0; i < samples; i++) {
    e.push(await sample(empty));
    f.push(await sample(full));
  }
  const profileFile = process.env.KOLMO_BENCH_PROFILE;
  if (profileFile)
    for (const [p, name] of [[empty, 'empty'], [full, 'plan']]) {
      await p.page.bringToFront();
      const cdp = await p.page.context().newCDPSession(p.page);
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 50 });
      await cdp.send('Profiler.start');
      for (let i = 0; i < samples; i++) await sample(p);
      const { profile } = await cdp.send('Profiler.stop');
      fs.writeFileSync(profileFile.replace(/(\.cpuprofile)?$/, '.' + name + '.cpuprofile'), JSON.stringify(profile));
    }
  const me = median(e);
  const mf = median(f);
  console.log(
    JSON.stringify({
      bench: 'insert a piece with Enter, key to drawn frame',
      renderer: full.info.renderer,
      samples,
      emptyPlan: { pieces: empty.info.pieces, medianMs: +me.toFixed(2) },
      plan: { pieces: full.info.pieces, medianMs: +mf.toFixed(2) },
      ratio: +(mf / me).toFixed(2),
      target: '<= 1.5',
    }),
  );
} finally {
  await browser.close();
  server.close();
}
