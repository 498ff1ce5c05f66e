// Start-up of the program to the first drawn frame of a plan of 2,000 pieces from the shipped
// library, against a floor: the bare web-view window's start-up (bench/shell/floor.c, the same
// engine) plus the time the same plan takes to load into a plan document alone in the
// program's engine (read, parsed, loaded, its modules read; nothing drawn). Memory: the resident
// sets of the program's processes with the plan open, against the program showing only a page
// that holds the loaded document. The rounds take turns, so that a busy machine slows all alike.
// KOLMO_BENCH_VARIANTS="old=path/a.js,new=path/b.js" runs the program with each of these
// interface bundles in place of the packed one ("packed" names the program's own), in turns
// within every round, so that versions are compared under the same load.
// KOLMO_BENCH_PARTS=1 also times, in the same rounds, pages of the program that hold only what
// no plan view can do without: the interface bundle (a copy of the packed one, through the
// program's scheme from the test folder) loaded as the start page loads it and compiled without
// running (a statement put before its first throws), the plan area's WebGL context with the
// renderer's programs compiled and drawn with once (bench/app/setup-page.ts), and both; beside a
// page that holds nothing. Each from the program's start to the page's report two frames later,
// as the program's; with the resident sets then.
import { build } from 'esbuild';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshHome, killGroup, runApp } from '../../shell/tests/host/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const app = process.argv[2] ?? path.join(root, 'build/shell/kolmo_app_test');
const rounds = Number(process.env.KOLMO_BENCH_RUNS ?? 5);
const ROWS = 40;
const PER_ROW = 50;
const PIECES = ROWS * PER_ROW;

const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-app-bench-'));
const floor = path.join(dir, 'floor');
if (spawnSync('sh', ['-c', `cc -O2 -o ${floor} ${path.join(root, 'bench/shell/floor.c')} $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`], { stdio: 'inherit' }).status !== 0) process.exit(1);

// Rows of 220 mm straights of a shipped N-gauge system, each joined to the next.
function plan() {
  const out = ['<Plan author="Kolmo" remark="start-up benchmark">', '\t<PlanProperties name="1">', '\t\t<Scale defaultScale="1:160"/>', '\t</PlanProperties>'];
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
const planFile = path.join(dir, 'plan-2000.zvl');
writeFileSync(planFile, plan());
writeFileSync(path.join(dir, 'plan.zvl'), readFileSync(planFile));

await build({
  entryPoints: [path.join(here, 'doc-load-page.ts')],
  bundle: true,
  format: 'iife',
  globalName: '__bench',
  platform: 'browser',
  target: 'es2022',
  outfile: path.join(dir, 'doc-load.js'),
  logLevel: 'warning',
});

const parts = process.env.KOLMO_BENCH_PARTS === '1';
if (parts) {
  await build({
    entryPoints: [path.join(here, 'setup-page.ts')],
    bundle: true,
    format: 'iife',
    globalName: '__setup',
    platform: 'browser',
    target: 'es2022',
    outfile: path.join(dir, 'setup.js'),
    logLevel: 'warning',
  });
  const packed = path.join(path.dirname(app), '../ui-dist/kolmo.js');
  writeFileSync(path.join(dir, 'kolmo-compile.js'), 'throw new Error("compiled only");\n' + readFileSync(packed, 'utf8'));
}

const report = (body) => `<script>
(() => {
  const shell = window.__kolmoShell;
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  const send = (o) => shell.invoke('__test_report', o);
  addEventListener('load', () => (async () => { ${body} })().catch((e) => send({ phase: 'error', message: String((e && e.stack) || e) })));
})();
</script>`;
// The program's own start page, with a probe that reports the first frame drawn with the whole plan.
// The probe goes after the page's own script: an inline script in the head waits for the style
// sheets, and the engine meanwhile fetches the bundle ahead for a request it does not reuse, so
// the bundle came twice, which the program's page never does.
// The frame counts once the viewer has drawn with every piece in the scene (as copies or objects of
// the plan layer), and it has been shown: two animation frames later.
const variants = (process.env.KOLMO_BENCH_VARIANTS ?? 'packed=packed').split(',').map((v) => {
  const [name, bundle] = v.split('=');
  return { name, bundle: bundle ?? name };
});
const index = readFileSync(path.join(root, 'assets/index.html'), 'utf8');
for (const [i, v] of variants.entries()) {
  v.page = `startup-${i}.html`;
  let page = index;
  if (v.bundle !== 'packed') {
    writeFileSync(path.join(dir, `kolmo-${i}.js`), readFileSync(v.bundle));
    page = page.replace('src="kolmo.js"', `src="__test__/kolmo-${i}.js"`);
  }
  writeFileSync(
    path.join(dir, v.page),
    page.replace('<head>', '<head>\n  <base href="kolmo://app/">').replace(
      '</body>',
      report(`
    while (!(window.kolmo && window.kolmo.canvas)) await wait(5);
    const app = window.kolmo;
    const scene = app.editor.scene;
    const inScene = () => scene.instances().length + (scene.layers.get('plan')?.objects.length ?? 0);
    let drawn = false;
    let drawnAt = 0;
    app.canvas.viewer.postDraw.push(() => {
      if (!drawn && app.placedElements().length >= ${PIECES} && inScene() >= ${PIECES}) (drawn = true), (drawnAt = performance.now());
    });
    while (!drawn) await wait(5);
    await frame();
    send({ phase: 'frame', at: Date.now(), pieces: app.placedElements().length, drawnAt, shownAt: performance.now() });`) + '\n</body>',
    ),
  );
}
writeFileSync(
  path.join(dir, 'docload.html'),
  `<!doctype html><html><head><meta charset="utf-8"><base href="kolmo://app/"><script src="kolmo://app/__test__/doc-load.js"></script>${report(`
    const r = await window.__bench.loadPlan('kolmo://app/__test__/plan.zvl');
    await frame();
    send({ phase: 'loaded', ms: r.ms, pieces: r.pieces });`)}</head><body></body></html>`,
);

// The parts' pages: the bundle as the program's page loads it (a module script), stopped before
// its first statement; the plan area's size as the program lays it out in its default window.
const PLAN_AREA = [1000, 676];
const partPages = !parts
  ? []
  : [
      { name: 'blank', bundle: false, gl: false },
      { name: 'bundle', bundle: true, gl: false },
      { name: 'gl', bundle: false, gl: true },
      { name: 'bundle+gl', bundle: true, gl: true },
    ];
for (const p of partPages) {
  p.page = `part-${p.name.replace('+', '-')}.html`;
  p.ms = [];
  p.inPage = [];
  p.rss = [];
  const compile = p.bundle
    ? `<script>addEventListener('error', (e) => { if (/compiled only/.test(e.message)) window.__compiledAt = performance.now(); });</script><script type="module" src="kolmo://app/__test__/kolmo-compile.js"></script>`
    : '';
  const gl = p.gl ? '<script src="kolmo://app/__test__/setup.js"></script>' : '';
  writeFileSync(
    path.join(dir, p.page),
    `<!doctype html><html><head><meta charset="utf-8"><base href="kolmo://app/">${compile}${gl}${report(`
    ${p.bundle ? 'while (window.__compiledAt === undefined) await wait(2);' : ''}
    const r = ${p.gl ? `await window.__setup.glSetup(${PLAN_AREA.join(', ')})` : 'null'};
    await frame();
    send({ phase: 'ready', at: performance.now(), compiledAt: window.__compiledAt ?? null, gl: r });`)}</head><body style="margin:0"></body></html>`,
  );
}

/** The resident set (KiB) of a process and everything it started, leaving out the session bus and what it activated. */
function treeRssKiB(rootPid) {
  const parent = new Map();
  const name = new Map();
  for (const p of readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      name.set(Number(p), stat.slice(stat.indexOf('(') + 1, close));
      parent.set(Number(p), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  for (const pid of parent.keys()) {
    let p = pid;
    let inside = false;
    for (let depth = 0; p > 1 && depth < 64; depth++) {
      if (name.get(p) === 'dbus-daemon') break;
      if (p === rootPid) {
        inside = true;
        break;
      }
      p = parent.get(p) ?? 0;
    }
    if (!inside || name.get(pid) === 'dbus-daemon' || name.get(pid) === 'dbus-run-session') continue;
    try {
      const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

/** Runs the program on a test page until `phase` is reported; the time from the start and the memory then. */
async function measure(page, args, phase) {
  const home = freshHome();
  const t0 = Date.now();
  let result = null;
  try {
    await runApp({
      args,
      page,
      exe: app,
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 180000,
      onReport: (r, child) => {
        if (r.phase === 'error') console.error(r.message);
        if (r.phase === phase) result = { ...r, spawnToReportMs: Date.now() - t0, rssKiB: treeRssKiB(child.pid) };
        killGroup(child);
      },
    });
  } finally {
    home.dispose();
  }
  if (!result) throw new Error(`no "${phase}" report from ${page}`);
  return result;
}

function bareWindowMs() {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn('dbus-run-session', [`--config-file=${path.join(root, 'shell/tests/host/session-bus.conf')}`, '--', floor], { env: { ...process.env, NO_AT_BRIDGE: '1' } });
    let out = '';
    let ms = null;
    child.stdout.on('data', (d) => {
      out += d;
      if (ms === null && out.includes('floor-message')) ms = Number(process.hrtime.bigint() - t0) / 1e6;
    });
    child.on('error', reject);
    child.on('exit', () => (ms === null ? reject(new Error('the bare window sent nothing')) : resolve(ms)));
  });
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const bare = [];
const docLoad = [];
const docRss = [];
for (const v of variants) {
  v.ms = [];
  v.rss = [];
  v.inPage = [];
}
const loads = [readFileSync('/proc/loadavg', 'utf8').split(' ')[0]];
try {
  for (let i = 0; i < rounds; i++) {
    bare.push(await bareWindowMs());
    const d = await measure('docload.html', [], 'loaded');
    docLoad.push(d.ms);
    docRss.push(d.rssKiB);
    for (const v of variants) {
      const s = await measure(v.page, [planFile], 'frame');
      if (s.pieces < PIECES) throw new Error(`only ${s.pieces} pieces drawn`);
      v.ms.push(s.spawnToReportMs);
      v.inPage.push([s.drawnAt, s.shownAt]);
      v.rss.push(s.rssKiB);
    }
    for (const p of partPages) {
      const s = await measure(p.page, [], 'ready');
      p.ms.push(s.spawnToReportMs);
      p.inPage.push(s.at);
      p.rss.push(s.rssKiB);
    }
    loads.push(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
const floorMs = median(bare) + median(docLoad);
for (const v of variants) {
  const result = {
    ...(variants.length > 1 ? { variant: v.name } : {}),
    pieces: PIECES,
    rounds,
    bareWindowMs: Math.round(median(bare)),
    documentLoadMs: Math.round(median(docLoad)),
    floorMs: Math.round(floorMs),
    startupToFirstFrameMs: Math.round(median(v.ms)),
    ratio: +(median(v.ms) / floorMs).toFixed(2),
    target: 1.3,
    floorRssMiB: +(median(docRss) / 1024).toFixed(1),
    rssMiB: +(median(v.rss) / 1024).toFixed(1),
    rssRatio: +(median(v.rss) / median(docRss)).toFixed(2),
    // Inside the page, from its navigation: the plan drawn, and shown (two frames later).
    pageDrawnMs: Math.round(median(v.inPage.map((p) => p[0]))),
    pageShownMs: Math.round(median(v.inPage.map((p) => p[1]))),
    ...(variants.length > 1 ? { roundsMs: v.ms.map(Math.round), roundsRssMiB: v.rss.map((k) => Math.round(k / 1024)) } : {}),
  };
  console.log('start-up with a plan of %d pieces (medians of %d rounds):', PIECES, rounds, JSON.stringify(result));
}
for (const p of partPages) {
  console.log(
    'page of the part "%s" (medians of %d rounds): %s',
    p.name,
    rounds,
    JSON.stringify({
      startupToReportMs: Math.round(median(p.ms)),
      ofFloor: +(median(p.ms) / floorMs).toFixed(2),
      overBareWindowMs: Math.round(median(p.ms) - median(bare)),
      inPageMs: Math.round(median(p.inPage)),
      rssMiB: +(median(p.rss) / 1024).toFixed(1),
    }),
  );
}
console.log('load average (1 min) before and after each round:', loads.join(' '));
