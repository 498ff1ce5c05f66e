// Host benchmarks: start-up against a minimal WebKitGTK program, raw bytes through the
// bridge, and serving the largest asset. Run under a display (xvfb-run).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const app = process.argv[2] ?? path.resolve(here, '../../build/shell/kolmo_app_test');
const runs = Number(process.env.KOLMO_BENCH_RUNS ?? 7);

const floor = path.join(tmpdir(), 'kolmo-startup-floor');
const cc = spawnSync(
  'sh',
  ['-c', `cc -O2 -o ${floor} ${path.join(here, 'floor.c')} $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`],
  { stdio: 'inherit' },
);
if (cc.status !== 0) process.exit(1);

function timed(cmd, args, env, marker) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(cmd, args, { env: { ...process.env, ...env } });
    let out = '';
    let first = null;
    child.stdout.on('data', (d) => {
      out += d;
      if (first === null && out.includes(marker)) first = Number(process.hrtime.bigint() - t0) / 1e6;
    });
    child.on('error', reject);
    child.on('exit', () => resolve({ ms: first, out }));
  });
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const home = mkdtempSync(path.join(tmpdir(), 'kolmo-bench-'));
const env = {
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, 'c'),
  XDG_DATA_HOME: path.join(home, 'd'),
  XDG_CACHE_HOME: path.join(home, 'k'),
  NO_AT_BRIDGE: '1',
  KOLMO_SHELL_TEST: '1',
  KOLMO_TEST_ASSETS: path.join(here, 'pages'),
};

const ours = [];
const base = [];
for (let i = 0; i < runs; i++) {
  base.push((await timed(floor, [], env, 'floor-message')).ms);
  ours.push((await timed(app, [], { ...env, KOLMO_START_PAGE: '__test__/startup.html' }, 'kolmo-test:')).ms);
}
const s = { floorMs: median(base), oursMs: median(ours) };
s.ratio = +(s.oursMs / s.floorMs).toFixed(2);
console.log('start-up to the first bridge message (median of %d):', runs, JSON.stringify(s));

const b = await timed(app, [], { ...env, KOLMO_START_PAGE: '__test__/bridge.html' }, 'kolmo-test:');
const line = b.out.split('\n').find((l) => l.startsWith('kolmo-test: '));
console.log('bridge and asset serving:', line ? line.slice(12) : b.out);
rmSync(home, { recursive: true, force: true });
