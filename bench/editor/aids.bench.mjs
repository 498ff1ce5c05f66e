// The plan view's aids: a 2D redraw of the generated plan of 10,000 pieces
// with the grid, the rulers and four guidelines shown, against the same
// redraw without them (target: at most 1.2 times). In headless Chromium on
// SwiftShader; medians of alternating samples; reported, never asserted.
//   node bench/editor/aids.bench.mjs [samples] [pieces]
import { build } from 'esbuild';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const samples = Number(process.argv[2] ?? 40);
const pieces = Number(process.argv[3] ?? 10000);

const bundle = (
  await build({ entryPoints: [path.join(here, 'aids-page.ts')], bundle: true, write: false, format: 'iife', globalName: '__bench', platform: 'browser', target: 'es2022', logLevel: 'warning' })
).outputFiles[0].text;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const server = http.createServer((req, res) => {
  if (req.url.startsWith('/bench.js')) {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(bundle);
    return;
  }
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end('<!doctype html><html><head><meta charset="utf-8"><script src="bench.js"></script></head><body style="margin:0"></body></html>');
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const browser = await chromium.launch({
  executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-background-networking', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 1500 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const setup = await page.evaluate((n) => window.__bench.setUp(n), pieces);
  console.log('plan view redraw after a pan, with the grid, rulers and guidelines against without them:');
  // the whole plan, and 1 CSS pixel per millimetre (a grid line every 10 mm)
  for (const zoom of ['fit', 1]) {
    await page.evaluate((z) => window.__bench.zoom(z), zoom);
    const r = await page.evaluate((n) => window.__bench.measure(n), samples);
    const on = median(r.onMs);
    const off = median(r.offMs);
    const where = { where: 'Chromium (SwiftShader)', zoom: zoom === 'fit' ? 'whole plan' : zoom + ' px/mm' };
    console.log('  ' + JSON.stringify({ ...where, ...setup, guidelines: r.guidelines, samples, onMs: +on.toFixed(2), offMs: +off.toFixed(2), ratio: +(on / off).toFixed(3), target: '<= 1.2' }));
  }
} finally {
  await browser.close();
  server.close();
}
