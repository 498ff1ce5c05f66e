// Pointer move to the next drawn frame while a node of a path of 10,000
// nodes is dragged in the path editor, against the floor: the same path
// redrawn with nothing moving (target: at most 1.5 times the floor). In
// headless Chromium on SwiftShader; medians of alternating samples, reported,
// never asserted.
//   node bench/editing/path-node.bench.mjs [samples] [nodes]
import { build } from 'esbuild';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const samples = Number(process.argv[2] ?? 30);
const nodes = Number(process.argv[3] ?? 10000);

const bundle = (
  await build({ entryPoints: [path.join(here, 'path-node-page.ts')], bundle: true, write: false, format: 'iife', globalName: '__bench', platform: 'browser', target: 'es2022', logLevel: 'warning' })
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
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const setup = await page.evaluate((n) => window.__bench.setUp(n), nodes);
  const run = await page.evaluate((n) => window.__bench.measure(n), samples);
  const s = await page.evaluate(() => window.__bench.state());
  if (!s.moved) throw new Error('the node was not dragged: ' + JSON.stringify(s));
  const move = median(run.moveMs);
  const floor = median(run.floorMs);
  console.log('path editor frames while dragging one node, against a redraw with nothing moving:');
  console.log('  ' + JSON.stringify({ where: 'Chromium (SwiftShader)', renderer: setup.renderer, nodes: setup.nodes, samples: run.moveMs.length, moveMs: +move.toFixed(2), floorMs: +floor.toFixed(2), ratio: +(move / floor).toFixed(2), target: '<= 1.5' }));
} finally {
  await browser.close();
  server.close();
}
