// The real program starting as the planner: the start page is the program's own, with a probe
// added that only watches (toasts as they come, the loader, the plan area and where the plan's
// pieces are drawn) and reports once start-up is over. The test then photographs the screen,
// writes the picture under build/test-output/ and reads its pixels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { spawn } from 'node:child_process';
import { app as programPath, freshHome, killGroup, runApp, startPageWith } from './harness.mjs';

const OUTPUT = path.resolve('build/test-output/startup');
// An oval of straight and curved pieces from the shipped library, flat, in the plan view.
const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const toasts = [];
  const errors = [];
  addEventListener('error', (e) => errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType === 1 && n.classList.contains('toast')) toasts.push(n.textContent.trim());
    }
  }).observe(document.documentElement, { childList: true, subtree: true });
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  // Each canvas's bitmap sizes, in the order it took them: a canvas given a new size is made anew
  // (a WebGL canvas's drawing buffers with it), so the plan area's canvas should take few.
  const bitmapSizes = new WeakMap();
  for (const side of ['width', 'height']) {
    const own = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, side);
    Object.defineProperty(HTMLCanvasElement.prototype, side, {
      ...own,
      set(v) {
        own.set.call(this, v);
        // Once both sides are written.
        queueMicrotask(() => {
          const size = this.width + 'x' + this.height;
          const sizes = bitmapSizes.get(this) ?? [];
          if (sizes.at(-1) !== size) sizes.push(size);
          bitmapSizes.set(this, sizes);
        });
      },
    });
  }
  async function probe() {
    const started = Date.now();
    // Start-up is over, and a plan named on the command line has had its time to open.
    while (!(window.kolmo && window.kolmo.startupFinished)) {
      if (Date.now() - started > 60000) return { phase: 'timeout', toasts, errors };
      await wait(50);
    }
    const app = window.kolmo;
    const expectPlan = new URLSearchParams(location.search).get('expect') === 'plan';
    while (expectPlan && app.placedElements().length === 0 && Date.now() - started < 60000) await wait(50);
    await frame();
    await wait(300);
    await frame();
    const canvas = app.canvas.pane.canvas.getBoundingClientRect();
    // The page starts below the window's menu bar.
    const pageTop = window.screenY + window.outerHeight - window.innerHeight;
    const screen = (p) => {
      const c = p && app.canvas.cssPointOf(p);
      return c ? [Math.round(window.screenX + canvas.left + c.x), Math.round(pageTop + canvas.top + c.y)] : null;
    };
    const pieces = app.placedElements();
    const bounds = app.editor.planBounds(true);
    // What floats over the plan area (the view-mode buttons): the outermost element over the
    // canvas at each point of a fine grid, unless the canvas itself is what a press there meets.
    const element = app.canvas.pane.canvas;
    const covers = new Set();
    for (let y = canvas.top + 1; y < canvas.bottom; y += 3) {
      for (let x = canvas.left + 1; x < canvas.right; x += 3) {
        let el = document.elementFromPoint(x, y);
        if (!el || el === element || el.contains(element)) continue;
        while (el.parentElement && !el.parentElement.contains(element)) el = el.parentElement;
        covers.add(el);
      }
    }
    const background = app.editor.viewSettings.lighting.planBackground;
    return {
      phase: 'ready',
      window: typeof shell.label === 'function' ? shell.label() : shell.label,
      hash: location.hash,
      loader: document.getElementById('loader') !== null,
      name: app.getFileName(),
      modified: app.isModified(),
      title: document.title,
      frame: ['app-frame', 'plan-area', 'left-tool-panel', 'footer'].map((c) => document.querySelector('.' + c) !== null),
      footer: document.querySelector('.footer .plan-name')?.textContent ?? null,
      canvas: [window.screenX + canvas.left, pageTop + canvas.top, canvas.width, canvas.height].map(Math.round),
      covers: [...covers].map((el) => {
        const r = el.getBoundingClientRect();
        return [window.screenX + r.left, pageTop + r.top, r.width, r.height].map(Math.round);
      }),
      background: [background.r, background.g, background.b].map((v) => Math.round(v * 255)),
      pieces: pieces.map((p) => screen(p.pose.position)),
      centre: pieces.length ? screen({ x: (bounds.lower.x + bounds.higher.x) / 2, y: (bounds.lower.y + bounds.higher.y) / 2, z: 0 }) : null,
      toasts,
      errors,
      // The plan area's canvas's sizes with an area, from its first.
      canvasSizes: (bitmapSizes.get(element) ?? []).filter((size) => !/^0x|x0$/.test(size)),
    };
  }
  addEventListener('load', () => {
    probe().then(
      (r) => shell.invoke('__test_report', r),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String((e && e.stack) || e) }),
    );
  });
})();
</script>`;

/** The program's start page, served from the test folder with its addresses still the program's, and the probe. */
/** The screen as RGB bytes, written to `file` as a PNG on the way. */
function screenshot(file) {
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('import', ['-window', 'root', file]);
  const [width, height] = execFileSync('convert', [file, '-format', '%w %h', 'info:']).toString().trim().split(' ').map(Number);
  const rgb = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 64 * 1024 * 1024 });
  return { width, height, at: (x, y) => (x < 0 || y < 0 || x >= width || y >= height ? null : [rgb[3 * (y * width + x)], rgb[3 * (y * width + x) + 1], rgb[3 * (y * width + x) + 2]]) };
}

/** Whether a pixel shows the plan's own background (the colour the plan view clears with). */
const isBlank = (px, background) => px !== null && px.every((v, i) => Math.abs(v - background[i]) <= 3);

const inside = (x, y, [left, top, width, height]) => x >= left && y >= top && x < left + width && y < top + height;

/**
 * How many pixels of the square of side 2r+1 around (x, y) are drawn on (not the plan's
 * background), from the probe's `report`; null for a square not wholly in view: outside the plan
 * area's canvas or partly under something floating over it.
 */
function drawnAround(shot, [x, y], report, r = 5) {
  const corners = [[x - r, y - r], [x + r, y - r], [x - r, y + r], [x + r, y + r]];
  if (!corners.every(([cx, cy]) => inside(cx, cy, report.canvas))) return null;
  const [x0, y0, x1, y1] = [x - r, y - r, x + r, y + r];
  if (report.covers.some(([l, t, w, h]) => x0 < l + w && l <= x1 && y0 < t + h && t <= y1)) return null;
  let n = 0;
  for (let dy = -r; dy <= r; dy++) for (let dx = -r; dx <= r; dx++) if (!isBlank(shot.at(x + dx, y + dy), report.background)) n++;
  return n;
}

/** Starts the program with `args`, waits for the probe's report, photographs the screen, ends the program. */
async function start(name, args, query = '', cwd = undefined) {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-startup-'));
  writeFileSync(path.join(dir, 'startup.html'), startPageWith(PROBE));
  let shot = null;
  try {
    const r = await runApp({
      args,
      page: 'startup.html' + query,
      cwd,
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 120000,
      onReport: (report, child) => {
        if (report.phase === 'ready') shot = screenshot(path.join(OUTPUT, name + '.png'));
        killGroup(child);
      },
    });
    const report = r.reports.at(-1);
    assert.ok(report, 'no report from the page\n' + r.stderr);
    if (shot) writeFileSync(path.join(OUTPUT, name + '.json'), JSON.stringify(report, null, 2) + '\n');
    assert.equal(report.phase, 'ready', JSON.stringify(report) + '\n' + r.stderr);
    return { report, shot, stderr: r.stderr };
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
}

test('started with an example plan, the planner shows it drawn in the plan area', async () => {
  const { report, shot } = await start('example-plan', [EXAMPLE], '?expect=plan');
  assert.equal(report.loader, false);
  assert.deepEqual(report.frame, [true, true, true, true]);
  assert.equal(report.name, path.basename(EXAMPLE));
  assert.equal(report.footer, path.basename(EXAMPLE));
  assert.equal(report.title, 'Kolmo - ' + path.basename(EXAMPLE));
  assert.equal(report.modified, false);
  assert.deepEqual(report.toasts, []);
  assert.deepEqual(report.errors, []);
  assert.ok(report.pieces.length >= 4, `${report.pieces.length} pieces`);
  // Every piece is drawn where it lies; the middle of the circle is empty.
  for (const p of report.pieces) {
    assert.ok(p, 'a piece off the screen');
    assert.ok(drawnAround(shot, p, report) >= 10, `nothing drawn at the piece at ${p}`);
  }
  const [left, top, width, height] = report.canvas;
  const [cx, cy] = report.centre;
  assert.ok(cx > left + 10 && cy > top + 10 && cx < left + width - 10 && cy < top + height - 10, 'the middle of the circle is off the plan area');
  assert.equal(drawnAround(shot, report.centre, report, 10), 0, 'the middle of the circle is drawn on');
  // Its size as the window was laid out, and the one the plan's quick-pick bar leaves it.
  assert.equal(report.canvasSizes.length, 2, JSON.stringify(report.canvasSizes));
});

test('a plan named relative to the directory the program starts in opens drawn', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-relative-'));
  mkdirSync(path.join(dir, 'plans'));
  writeFileSync(path.join(dir, 'plans', 'oval.zvl'), readFileSync(EXAMPLE));
  try {
    const { report, shot } = await start('relative-plan', ['plans/oval.zvl'], '?expect=plan', dir);
    assert.deepEqual(report.toasts, []);
    assert.equal(report.name, 'oval.zvl');
    assert.ok(report.pieces.length >= 4, `${report.pieces.length} pieces`);
    for (const p of report.pieces) assert.ok(p && drawnAround(shot, p, report) >= 10, `nothing drawn at the piece at ${p}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a plan that does not parse gives the toast, an empty plan, and the file as it was', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-broken-'));
  const file = path.join(dir, 'broken.zvl');
  const bytes = Buffer.from('<Plan><RefExt name="2" refname=\x00 this is no plan');
  writeFileSync(file, bytes);
  try {
    const { report, shot } = await start('unparsable-plan', [file]);
    assert.ok(report.toasts.includes('The plan could not be loaded'), JSON.stringify(report.toasts));
    assert.equal(report.loader, false);
    assert.equal(report.pieces.length, 0);
    assert.notEqual(report.name, 'broken.zvl');
    assert.equal(report.modified, false);
    assert.deepEqual(readFileSync(file), bytes);
    assert.ok(shot);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('started without a plan, the planner shows an empty plan and the loader is gone', async () => {
  const { report, shot } = await start('no-plan', []);
  assert.equal(report.loader, false);
  assert.deepEqual(report.frame, [true, true, true, true]);
  assert.equal(report.pieces.length, 0);
  assert.match(report.name, /\.zvl$/);
  assert.deepEqual(report.toasts, []);
  assert.deepEqual(report.errors, []);
  // The whole plan area shows the plan's background and nothing else, but for what floats over it.
  const [left, top, width, height] = report.canvas;
  let drawn = 0;
  let seen = 0;
  for (let y = top + 2; y < top + height - 2; y += 7) {
    for (let x = left + 2; x < left + width - 2; x += 7) {
      if (report.covers.some((c) => inside(x, y, [c[0] - 2, c[1] - 2, c[2] + 4, c[3] + 4]))) continue;
      seen++;
      if (!isBlank(shot.at(x, y), report.background)) drawn++;
    }
  }
  assert.ok(seen > (width * height) / 49 / 2, `only ${seen} points of the plan area in view`);
  assert.equal(drawn, 0, `${drawn} drawn pixels in the empty plan area`);
  // Neither the frame's controls nor the window's menu bar coming made the canvas anew.
  assert.equal(report.canvasSizes.length, 1, JSON.stringify(report.canvasSizes));
});

test('a second launch with another plan opens it in a tab window, the first window keeps its plan', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-second-'));
  writeFileSync(path.join(dir, 'startup.html'), startPageWith(PROBE));
  // The program started through a script that tells the test its session bus, so that the second
  // launch finds the first.
  const busFile = path.join(dir, 'bus');
  const wrapper = path.join(dir, 'program.sh');
  writeFileSync(wrapper, `#!/bin/sh\nprintf %s "$DBUS_SESSION_BUS_ADDRESS" > '${busFile}'\nexec '${programPath}' "$@"\n`, { mode: 0o755 });
  const env = {
    ...home.env,
    KOLMO_TEST_ASSETS: dir,
    KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/startup.html?expect=plan#loadfromparent',
  };
  const reports = [];
  let shot = null;
  let second = null;
  try {
    const r = await runApp({
      exe: wrapper,
      page: 'startup.html',
      env,
      timeoutMs: 150000,
      onReport: (report, child) => {
        reports.push(report);
        if (report.phase === 'ready' && report.window === 'main') {
          second = new Promise((done) => {
            const launch = spawn(programPath, [EXAMPLE], {
              env: { ...process.env, NO_AT_BRIDGE: '1', GTK_A11Y: 'none', KOLMO_SHELL_TEST: '1', GSETTINGS_SCHEMA_DIR: '/usr/share/glib-2.0/schemas', ...env, DBUS_SESSION_BUS_ADDRESS: readFileSync(busFile, 'utf8') },
              stdio: 'ignore',
            });
            launch.on('exit', (code) => done(code));
          });
          return;
        }
        if (report.phase === 'ready') shot = screenshot(path.join(OUTPUT, 'second-launch.png'));
        killGroup(child);
      },
    });
    const main = reports.find((x) => x.window === 'main');
    const tab = reports.find((x) => x.window !== 'main');
    assert.ok(main, 'no report from the main window\n' + r.stderr);
    assert.ok(tab, 'no report from a tab window\n' + JSON.stringify(reports) + '\n' + r.stderr);
    assert.equal(tab.phase, 'ready', JSON.stringify(tab));
    assert.match(tab.window, /^tab-\d+$/);
    // The hand-over took the plan and its mark out of the address.
    assert.equal(tab.hash, '');
    assert.equal(tab.name, path.basename(EXAMPLE));
    assert.ok(tab.pieces.length >= 4);
    assert.deepEqual(tab.toasts, []);
    assert.deepEqual(tab.errors, []);
    assert.equal(main.pieces.length, 0);
    assert.equal(await second, 0);
    assert.ok(shot);
    // The tab is drawn over the first window: its pieces show in the picture.
    for (const p of tab.pieces) assert.ok(drawnAround(shot, p, tab) >= 10, `nothing drawn at the piece at ${p}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});

/** A plan of the first binary generation (".kmo") with pieces of a shipped module, unconnected. */
function legacyPlan(pieces) {
  const bytes = [];
  const u8 = (v) => bytes.push(v & 0xff);
  const u16 = (v) => (u8(v), u8(v >>> 8));
  const fixed = (text, n) => {
    for (let i = 0; i < n; i++) u8(i < text.length ? text.charCodeAt(i) : 0);
  };
  // The six-byte real of the old format: exponent with bias 129, 39 fraction bits, sign on top.
  const real48 = (v) => {
    if (v === 0) return fixed('', 6);
    let e = Math.floor(Math.log2(Math.abs(v)));
    if (2 ** e > Math.abs(v)) e--;
    let f = Math.round((Math.abs(v) / 2 ** e - 1) * 2 ** 39);
    u8(e + 129);
    for (let i = 0; i < 4; i++) {
      u8(f % 256);
      f = Math.floor(f / 256);
    }
    u8((f & 0x7f) | (v < 0 ? 0x80 : 0));
  };
  fixed('This is a RIVOVEZO', 131);
  u16(1005);
  fixed('', 24);
  u16(50);
  u16(pieces.length);
  fixed('', 4);
  for (const p of pieces) {
    u16(1004);
    u16(p.id);
    u8(0);
    real48(p.x);
    real48(p.y);
    real48(p.angle);
    u8(1);
    real48(0);
    real48(0);
    u8(0);
    u8(0);
    u16(50);
    u16(0);
    fixed('', 4);
    fixed(p.module, 26);
    fixed(p.piece, 21);
  }
  u16(50);
  u16(0);
  fixed('', 4);
  return Buffer.from(bytes);
}

test('a legacy ".kmo" plan opens through the legacy import', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-legacy-'));
  const file = path.join(dir, 'yard.kmo');
  const module = 'PIKO N (1960s track)';
  const bytes = legacyPlan([
    { id: 1, x: 0, y: 0, angle: 0, module, piece: '5/4150' },
    { id: 2, x: 0, y: 150, angle: 0, module, piece: '5/4150' },
    { id: 3, x: 0, y: 300, angle: Math.PI / 2, module, piece: '5/4153' },
  ]);
  writeFileSync(file, bytes);
  try {
    const { report, shot } = await start('legacy-plan', [file], '?expect=plan');
    assert.equal(report.name, 'yard.kmo');
    assert.equal(report.pieces.length, 3);
    assert.deepEqual(report.toasts, []);
    assert.deepEqual(report.errors, []);
    for (const p of report.pieces) assert.ok(drawnAround(shot, p, report) >= 10, `nothing drawn at the piece at ${p}`);
    assert.deepEqual(readFileSync(file), bytes);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
