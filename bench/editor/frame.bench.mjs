// Pointer move to the next drawn frame while one piece of a generated plan
// of 10,000 pieces is dragged, against the floor: the same scene redrawn
// with nothing moving (target: at most 1.5 times the floor). In headless
// Chromium on SwiftShader, and in the program's own web view when its test
// executable exists (run under a display: run.sh uses xvfb-run). Medians of
// alternating samples; reported, never asserted.
//   node bench/editor/frame.bench.mjs [samples] [pieces] [program test executable]
import { build } from 'esbuild';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const samples = Number(process.argv[2] ?? 30);
const pieces = Number(process.argv[3] ?? 10000);
const app = path.resolve(process.argv[4] ?? path.join(root, 'build/shell/kolmo_app_test'));

const bundle = (
  await build({
    entryPoints: [path.join(here, 'frame-page.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    globalName: '__bench',
    platform: 'browser',
    target: 'es2022',
    logLevel: 'warning',
  })
).outputFiles[0].text;

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** The zooms measured: the whole plan in view, and 1 CSS pixel per millimetre around the dragged piece. */
const ZOOMS = ['fit', 1];
function summary(where, r) {
  return r.runs.map((run) => {
    const move = median(run.moveMs);
    const floor = median(run.floorMs);
    return { where, zoom: run.zoom === 'fit' ? 'whole plan' : run.zoom + ' px/mm', renderer: r.renderer, pieces: r.pieces, samples: run.moveMs.length, moveMs: +move.toFixed(2), handledMs: run.handledMs ? +median(run.handledMs).toFixed(2) : undefined, floorMs: +floor.toFixed(2), ratio: +(move / floor).toFixed(2), target: '<= 1.5' };
  });
}

// ---- Chromium on SwiftShader

async function inChromium() {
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
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await page.goto(url);
    const setup = await page.evaluate((n) => window.__bench.setUp(n), pieces);
    const runs = [];
    for (const zoom of ZOOMS) {
      await page.evaluate((z) => window.__bench.zoom(z), zoom);
      runs.push({ zoom, ...(await page.evaluate((n) => window.__bench.measure(n), samples)) });
    }
    const s = await page.evaluate(() => window.__bench.state());
    if (s.state !== 'dragging_elements' || !s.moved) throw new Error('the piece was not dragged: ' + JSON.stringify(s));
    return summary('Chromium (SwiftShader)', { ...setup, runs });
  } finally {
    await browser.close();
    server.close();
  }
}

// ---- the program's web view

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><script src="bench.js"></script></head>
<body style="margin:0"><script type="module">
const shell = window.__kolmoShell;
try {
  const setup = await __bench.setUp(${pieces});
  const runs = [];
  for (const zoom of ${JSON.stringify(ZOOMS)}) {
    __bench.zoom(zoom);
    runs.push({ zoom, ...(await __bench.measure(${samples})) });
  }
  await shell.invoke('__test_report', { phase: 'frames', ...setup, runs, state: __bench.state() });
} catch (e) {
  await shell.invoke('__test_report', { phase: 'error', message: String((e && e.stack) || e) });
}
await shell.invoke('__test_quit');
</script></body></html>`;

function inWebView() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kolmo-editor-bench-'));
  fs.writeFileSync(path.join(dir, 'bench.js'), bundle);
  fs.writeFileSync(path.join(dir, 'frames.html'), PAGE);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kolmo-editor-home-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'c'),
    XDG_DATA_HOME: path.join(home, 'd'),
    XDG_CACHE_HOME: path.join(home, 'k'),
    NO_AT_BRIDGE: '1',
    KOLMO_SHELL_TEST: '1',
    KOLMO_TEST_ASSETS: dir,
    KOLMO_START_PAGE: '__test__/frames.html',
  };
  return new Promise((resolve) => {
    const child = spawn('dbus-run-session', ['--', app], { env });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', () => {});
    const timer = setTimeout(() => child.kill('SIGKILL'), 600000);
    child.on('exit', () => {
      clearTimeout(timer);
      fs.rmSync(dir, { recursive: true, force: true });
      fs.rmSync(home, { recursive: true, force: true });
      const line = out.split('\n').find((l) => l.startsWith('kolmo-test: '));
      const r = line ? JSON.parse(line.slice('kolmo-test: '.length)) : { phase: 'error', message: 'no report' };
      resolve(r.phase === 'frames' ? summary("the program's web view", r) : [{ where: "the program's web view", error: r.message }]);
    });
  });
}

console.log('editor frames while dragging one piece, against a redraw with nothing moving:');
for (const row of await inChromium()) console.log('  ' + JSON.stringify(row));
if (fs.existsSync(app) && process.env.DISPLAY) for (const row of await inWebView()) console.log('  ' + JSON.stringify(row));
else console.log("  the program's web view: skipped (needs " + (process.env.DISPLAY ? app : 'a display') + ')');
