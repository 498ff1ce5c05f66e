// Frame time, draw calls and buffer uploads of the WebGPU renderer against
// the WebGL renderer on the 10,000-piece plan of the track benchmark, in the
// 3D view and in the 2D painter-order plan view (each unchanged, and moved a
// little between frames so that every frame is drawn whole), in headless Chromium on
// SwiftShader, same scenes, same run. The renderers of a view draw in turn,
// frame by frame, so that a machine busy with other work slows them alike;
// each frame starts once the page has presented the one before. Median of
// the measured frames after two warm-up frames; a frame counts until one of
// its pixels is read back from the canvas (the same wait for both APIs: a
// WebGPU device's report of finished work arrives later, by an amount that
// differs from device to device). The counts are those of the last frame (the
// first ones also upload the merged buffers). With --baseline, the WebGPU
// renderer of an earlier copy of ui/webgpu (a folder outside the checkout,
// say from `git archive`) draws in the same run; its imports of the rest of
// ui/ resolve to this checkout.
//   node bench/webgpu/webgpu.bench.mjs [frames] [pieces] [--baseline <copy of ui/webgpu>] [--views 3d,3d-pan,2d,2d-pan] [--size 512]
import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const args = process.argv.slice(2);
const flag = args.indexOf('--baseline');
const baseline = flag >= 0 ? path.resolve(args[flag + 1] ?? '') : null;
if (flag >= 0) args.splice(flag, 2);
const viewFlag = args.indexOf('--views');
const VIEWS = ['3d', '3d-pan', '2d', '2d-pan'];
const views = viewFlag >= 0 ? (args[viewFlag + 1] ?? '').split(',') : VIEWS;
if (viewFlag >= 0) args.splice(viewFlag, 2);
if (!views.length || views.some((v) => !VIEWS.includes(v))) {
  console.error(`--views ${views.join(',')}: give some of ${VIEWS.join(',')}`);
  process.exit(2);
}
if (baseline && !fs.existsSync(path.join(baseline, 'webgpu-renderer.ts'))) {
  console.error(`--baseline ${baseline}: no webgpu-renderer.ts there`);
  process.exit(2);
}
const sizeFlag = args.indexOf('--size');
const size = sizeFlag >= 0 ? Number(args[sizeFlag + 1]) : 512;
if (sizeFlag >= 0) args.splice(sizeFlag, 2);
if (!(Number.isInteger(size) && size >= 16 && size <= 4096)) {
  console.error(`--size ${size}: give a canvas side of 16 to 4096 pixels`);
  process.exit(2);
}
const frames = Number(args[0] ?? 5);
const pieces = Number(args[1] ?? 10000);

/**
 * Puts the baseline folder's renderer into bench/webgpu/baseline.ts; the
 * folder's imports that leave it are resolved as if it were ui/webgpu.
 */
function baselinePlugin(folder) {
  const own = path.join(root, 'ui', 'webgpu');
  return {
    name: 'webgpu-baseline',
    setup(b) {
      b.onResolve({ filter: /^\.\/baseline$/ }, (a) =>
        a.importer === path.join(here, 'bench-page.ts')
          ? { path: 'baseline', namespace: 'webgpu-baseline' }
          : undefined,
      );
      b.onLoad({ filter: /.*/, namespace: 'webgpu-baseline' }, () => ({
        contents: `export { WebGPURenderer as BaselineRenderer } from ${JSON.stringify(path.join(folder, 'webgpu-renderer.ts'))};`,
        resolveDir: folder,
        loader: 'ts',
      }));
      b.onResolve({ filter: /^\.\.?\// }, (a) => {
        if (!a.importer.startsWith(folder + path.sep)) return undefined;
        const target = path.resolve(a.resolveDir, a.path);
        if (target.startsWith(folder + path.sep)) return undefined;
        const mapped = path.resolve(own, path.relative(folder, a.resolveDir), a.path);
        return b.resolve('./' + path.basename(mapped), {
          kind: a.kind,
          resolveDir: path.dirname(mapped),
        });
      });
    },
  };
}

/** Chromium's GPU process among the descendants of the process, or null (not on Linux, say). */
function gpuProcessOf(root) {
  try {
    const rows = execFileSync('ps', ['-eo', 'pid=,ppid=,args='], { encoding: 'utf8' })
      .split('\n')
      .map((l) => l.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/))
      .filter(Boolean);
    const parent = new Map(rows.map(([, pid, ppid]) => [pid, ppid]));
    const below = (pid) => {
      for (let p = parent.get(pid); p && p !== '0'; p = parent.get(p))
        if (p === String(root)) return true;
      return false;
    };
    const row = rows.find(([, pid, , cmd]) => cmd.includes('--type=gpu-process') && below(pid));
    return row ? row[1] : null;
  } catch {
    return null;
  }
}

const ticks = (() => {
  try {
    return Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;
  } catch {
    return 100;
  }
})();

/** User and system time of a process so far, ms. */
function processorMs(pid) {
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return ((Number(f[11]) + Number(f[12])) * 1000) / ticks;
  } catch {
    return NaN;
  }
}

const bundle = await build({
  entryPoints: [path.join(here, 'bench-page.ts')],
  absWorkingDir: root,
  plugins: baseline ? [baselinePlugin(baseline)] : [],
  bundle: true,
  write: false,
  format: 'iife',
  globalName: '__bench',
  platform: 'browser',
  target: 'es2022',
  minify: true,
  logLevel: 'warning',
});
const html = `<!doctype html><html><head><meta charset="utf-8"><script>${bundle.outputFiles[0].text}</script></head><body></body></html>`;
// WebGPU is offered in a secure context only: the page comes from 127.0.0.1
const server = http.createServer((_q, s) => {
  s.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  s.end(html);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
// the flags of tests/browser/README.md: WebGPU needs Vulkan on SwiftShader and the GPU process
const browser = await chromium.launch({
  executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
  args: [
    '--no-sandbox',
    '--disable-background-networking',
    '--enable-unsafe-webgpu',
    '--enable-features=Vulkan',
    '--use-vulkan=swiftshader',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
  ],
});
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(0);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const sizes = await page.evaluate((n) => window.__bench.buildPlan(n), pieces);
  // SwiftShader draws on the GPU process's threads: the processor time they
  // take for a frame is the work of the frame, which a busy machine
  // stretches over a longer wall time
  const gpuProcess = gpuProcessOf(process.pid);
  await page.exposeFunction('__gpuCpuMs', () => (gpuProcess ? processorMs(gpuProcess) : NaN));
  console.log(
    `plan: ${sizes.pieces} pieces; 3D ${sizes.triangles3d} triangles; 2D ${sizes.triangles2d} triangles and ${sizes.lines2d} lines; built in ${sizes.seconds.toFixed(0)} s`,
  );

  /** Every engine on one view: set up one after the other, then frames drawn in turn. */
  const measure = (engines, view) =>
    page.evaluate(
      async ([list, v, n, side]) => {
        const moving = v === '3d-pan' || v === '2d-pan';
        const cases = [];
        for (const engine of list) {
          const canvas = document.createElement('canvas');
          canvas.width = canvas.height = side;
          // all in one place, only the one drawing shown: the page presents each alike
          canvas.style.position = 'absolute';
          canvas.style.left = canvas.style.top = '0';
          canvas.style.visibility = 'hidden';
          document.body.appendChild(canvas);
          const t0 = performance.now();
          const c = await window.__bench.benchCase(engine, v, canvas);
          const setup = performance.now() - t0;
          cases.push({
            engine,
            canvas,
            c,
            setup,
            times: [],
            cpu: [],
            spent: 0,
            first: null,
            last: null,
            measured: 0,
            drawn: 0,
            images: [],
          });
        }
        // the page presents a canvas after its frame; the next frame starts once that is done
        const settle = () =>
          Promise.race([
            new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))),
            new Promise((ok) => setTimeout(ok, 250)),
          ]);
        for (let i = 0; i < n + 2; i++)
          for (let j = 0; j < cases.length; j++) {
            // each round starts with the next renderer, so that none always follows the same one
            const k = cases[(i + j) % cases.length];
            for (const other of cases)
              other.canvas.style.visibility = other === k ? 'visible' : 'hidden';
            await settle();
            const cpu0 = await window.__gpuCpuMs();
            const t = performance.now();
            // the first frame, a warm-up one, is read back whole to compare the pictures
            const { image, ...taken } = await k.c.frame(i === 0);
            const ms = performance.now() - t;
            const cpu = (await window.__gpuCpuMs()) - cpu0;
            k.last = taken;
            k.spent += ms;
            if (i === 0) {
              k.first = k.last;
              k.images.push(image);
            }
            if (i < 2) continue;
            k.measured++;
            if (taken.draws > 0) k.drawn++;
            // in a moved view every frame must be drawn: one left to the canvas is no drawn frame
            if (moving && taken.draws === 0) continue;
            k.times.push(ms);
            k.cpu.push(cpu);
          }
        // a moved view once more, untimed, read back whole: the frames measured were drawn alike
        if (moving)
          for (const k of cases) {
            for (const other of cases)
              other.canvas.style.visibility = other === k ? 'visible' : 'hidden';
            await settle();
            k.images.push((await k.c.frame(true)).image);
          }
        const reference = cases.find((k) => k.engine === 'webgl');
        const out = {};
        for (const k of cases) {
          // pixels more than 2/255 off the WebGL renderer's, in the frames read back
          const off = k.images.map((image, f) => {
            const want = reference.images[f];
            if (!image || !want) return null;
            return window.__bench.frameDifference(image, want);
          });
          k.images = [];
          k.c.dispose();
          k.canvas.remove();
          k.times.sort((a, b) => a - b);
          k.cpu.sort((a, b) => a - b);
          out[k.engine] = {
            off,
            measured: k.measured,
            drawn: k.drawn,
            median: k.times.length ? k.times[Math.floor(k.times.length / 2)] : NaN,
            cpu: k.cpu[Math.floor(k.cpu.length / 2)],
            record: k.last.recordMs,
            first: k.first,
            last: k.last,
            total: k.setup + k.spent,
          };
        }
        return out;
      },
      // an unchanged frame costs little but varies much on a busy machine: ten times the frames
      [engines, view, view === '2d' || view === '3d' ? 10 * frames : frames, size],
    );

  const engines = baseline ? ['webgpu', 'baseline', 'webgl'] : ['webgpu', 'webgl'];
  const names = { webgpu: 'WebGPU', baseline: 'WebGPU (baseline)', webgl: 'WebGL' };
  if (baseline) console.log(`baseline: ${baseline}`);
  const rows = [];
  for (const view of views) {
    const r = await measure(engines, view);
    for (const engine of engines)
      rows.push({
        view: {
          '3d': '3D',
          '3d-pan': '3D, moved',
          '2d': '2D painter order',
          '2d-pan': '2D painter order, panned',
        }[view],
        renderer: names[engine],
        'frame ms (median)': r[engine].median.toFixed(1),
        // measured frames that made draw calls; a moved view's median is over those alone
        'frames drawn': `${r[engine].drawn} of ${r[engine].measured}`,
        // pixels off the WebGL frame by more than 2/255 (first frame; moved views also a last one)
        'vs WebGL pixels off': r[engine].off
          .map((d) => (d ? `${((100 * d.off) / d.pixels).toFixed(2)}% (max ${d.worst})` : '-'))
          .join(', '),
        'vs WebGL': (r[engine].median / r.webgl.median).toFixed(2) + 'x',
        'GPU process CPU ms': Number.isNaN(r[engine].cpu)
          ? '-'
          : `${r[engine].cpu.toFixed(0)} (${(r[engine].cpu / r.webgl.cpu).toFixed(2)}x)`,
        'render call ms': r[engine].record.toFixed(1),
        'draw calls': r[engine].last.draws,
        'indices drawn': r[engine].last.indices,
        'buffer uploads': r[engine].last.uploads,
        'upload KiB': (r[engine].last.uploadBytes / 1024).toFixed(1),
        'uniform uploads': r[engine].last.uniforms,
        'first frame: draws / uploads / MiB': `${r[engine].first.draws} / ${r[engine].first.uploads} / ${(r[engine].first.uploadBytes / 1048576).toFixed(1)}`,
        'set-up and frames s': (r[engine].total / 1000).toFixed(1),
      });
  }
  console.log(`canvas ${size} x ${size}`);
  console.table(rows);
  console.log(`load average ${fs.readFileSync('/proc/loadavg', 'utf8').trim()}`);
} finally {
  await browser.close();
  server.close();
}
