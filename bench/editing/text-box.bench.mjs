// Typing into a text box of 10,000 characters on the plan, key to drawn
// frame, against typing into a text box of 100 characters in the same run
// (target: at most 1.5 times), in headless Chromium. Medians of samples that
// take turns; reported, never asserted.
//   node bench/editing/text-box.bench.mjs [samples]
import { build } from 'esbuild';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const samples = Number(process.argv[2] ?? 40);
const bundle = (
  await build({ entryPoints: [path.join(here, 'text-box-page.ts')], bundle: true, write: false, format: 'iife', globalName: '__bench', platform: 'browser', target: 'es2022', logLevel: 'warning' })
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
  const page = await browser.newPage({ viewport: { width: 1900, height: 900 } });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const setup = await page.evaluate(() => window.__bench.setUp());
  const r = await page.evaluate((n) => window.__bench.measure(n), samples);
  const ms = median(r.large.ms);
  const floor = median(r.small.ms);
  const work = median(r.large.workMs);
  const floorWork = median(r.small.workMs);
  console.log('typing into a text box on the plan, key to drawn frame (Chromium, ' + setup.renderer + '), 10,000 against 100 characters:');
  console.log(
    '  ' +
      JSON.stringify({
        chars: setup.chars,
        lines: setup.lines,
        samples: r.large.ms.length,
        keyToFrameMs: +ms.toFixed(2),
        floorMs: +floor.toFixed(2),
        ratio: +(ms / floor).toFixed(2),
        target: '<= 1.5',
        workMs: +work.toFixed(3),
        floorWorkMs: +floorWork.toFixed(3),
        workRatio: +(work / floorWork).toFixed(2),
      }),
  );
} finally {
  await browser.close();
  server.close();
}
