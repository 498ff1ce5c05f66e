// Frame time and draw calls of the WebGL renderer against three.js's
// WebGLRenderer in headless Chromium (WebGL on SwiftShader), same geometry,
// same run: 1M triangles in 100 meshes, 10,000 instances of one small mesh,
// 2,000 line paths. Median of the measured frames after two warm-up frames.
//   node bench/webgl/webgl.bench.mjs [frames]
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const frames = Number(process.argv[2] ?? 7);
const bundle = await build({
  stdin: {
    contents: `export * from ${JSON.stringify(path.join(here, 'ours-page.ts'))};
export * from ${JSON.stringify(path.join(here, 'three-page.mjs'))};`,
    resolveDir: root,
    loader: 'ts',
  },
  bundle: true,
  write: false,
  format: 'iife',
  globalName: '__bench',
  platform: 'browser',
  target: 'es2022',
  minify: true,
  logLevel: 'warning',
});
const browser = await chromium.launch({
  executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
  ],
});
const page = await browser.newPage();
await page.setContent('<!doctype html><html><body></body></html>');
await page.addScriptTag({ content: bundle.outputFiles[0].text });

async function measure(engine, kind) {
  return page.evaluate(
    async ([e, k, n]) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 512;
      document.body.appendChild(canvas);
      const t0 = performance.now();
      const c =
        e === 'ours'
          ? await window.__bench.oursCase(k, canvas)
          : window.__bench.threeCase(k, canvas);
      let calls = 0;
      const times = [];
      for (let i = 0; i < n + 2; i++) {
        const t = performance.now();
        calls = c.frame();
        if (i >= 2) times.push(performance.now() - t);
      }
      const setup = performance.now() - t0;
      c.dispose();
      canvas.remove();
      times.sort((a, b) => a - b);
      return { median: times[Math.floor(times.length / 2)], calls, setup };
    },
    [engine, kind, frames],
  );
}

const rows = [];
for (const kind of ['triangles', 'instances', 'lines']) {
  for (const engine of ['ours', 'three']) {
    const r = await measure(engine, kind);
    rows.push({
      scene: kind,
      renderer: engine,
      'frame ms (median)': r.median.toFixed(1),
      'draw calls': r.calls,
      'set-up and frames ms': r.setup.toFixed(0),
    });
  }
}
console.table(rows);
await browser.close();
