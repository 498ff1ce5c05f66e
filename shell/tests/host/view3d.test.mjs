// The 3D view in the real program, as a person opens it: the plan view's 3D button clicked
// through the window system, the view photographed (build/test-output/view3d/) and the picture
// looked at where the page says the plan lies. A shipped example on a baseboard shows its track
// (ballast, sleepers and rails) on the board, with its lake and fields; a small plan without a
// board, saved from the plan view and opened again, is framed from above at an angle instead of
// being seen edge-on from its origin.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, waitForWindow, windowGeometry } from './person.mjs';

/** A shipped example by its catalogue key (the file names follow the content). */
function example(key) {
  const examples = path.resolve('assets/examples');
  const config = JSON.parse(readFileSync(path.join(examples, 'config.json'), 'utf8'));
  const table = JSON.parse(readFileSync(path.join(examples, config.finalConfig), 'utf8'));
  return path.join(examples, table[key].file);
}

// "A large oval through fields and woods, with a village beside the line", on its baseboard.
const ON_BOARD = '3-scenic/two-stations-mc.zvl';

// The view an older version stored for a plan saved before its 3D view was shown: the plan
// view, and the orbit the viewer starts with (level with the origin, 100 mm away).
const OLDER_VIEW = `
\t\t<map id="viewCfg">
\t\t\t<s id="mode" value="2d"/>
\t\t\t<map id="ortho">
\t\t\t\t<b id="enabled" value="true"/>
\t\t\t\t<f id="scale" value="0.8"/>
\t\t\t</map>
\t\t\t<pose id="camera" value="0,360,0;0,0,1;0,1,0"/>
\t\t\t<s id="ride" value=""/>
\t\t\t<s id="followStyle" value="chase"/>
\t\t\t<map id="lookAt">
\t\t\t\t<v3 id="target" value="0,0,0"/>
\t\t\t\t<f id="height" value="0"/>
\t\t\t\t<f id="radius" value="100"/>
\t\t\t\t<f id="angle" value="0"/>
\t\t\t</map>
\t\t</map>`;

/** A circle of twelve sectional curves (radius 360), nothing else: no board; the stored view given. */
function circlePlan(view = '') {
  const pieces = [];
  for (let i = 0; i < 12; i++) {
    const a = (2 * Math.PI * i) / 12;
    const r = (v, k) => Math.round(v * k) / k;
    pieces.push(
      `\t<RefExt id="${i + 2}" pos="${r(360 * Math.sin(a), 1000)},${r(360 * (1 - Math.cos(a)), 1000)},0" dir="${r(Math.cos(a), 1e6)},${r(Math.sin(a), 1e6)},0" layer="0" refname="24130" mod="Märklin C-Gleis H0">\n` +
        `\t\t<Con id="c0" to="${((i + 11) % 12) + 2}"/>\n\t\t<Con id="c1" to="${((i + 1) % 12) + 2}"/>\n\t</RefExt>`,
    );
  }
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Plan version="5">\n\t<Properties id="1">\n\t\t<f id="scale" value="87"/>${view}\n\t</Properties>\n${pieces.join('\n')}\n</Plan>`;
}

const PROBE = `<script>
(() => {
${pagePrelude(120000)}
  /** Screen pixels of a point given in CSS pixels of the page. */
  const screenOf = (x, y) => ({ x: window.screenX + x, y: window.screenY + (window.outerHeight - window.innerHeight) + y });
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    const track = () => app.placedElements().filter((e) => e.type === 'RefExt');
    await until(() => track().length > 0 && track().every((e) => e.isResolved()), 'the plan with its track');
    await frame();
    await wait(300);
    const button = document.querySelector('.view-mode-button[class~="3d-button"]').getBoundingClientRect();
    await shell.invoke('__test_report', { phase: 'ready', button: screenOf(button.left + button.width / 2, button.top + button.height / 2) });
    await until(() => app.editor.viewMode === '3d_kolmo', 'the 3D view');
    const viewer = app.canvas.viewer;
    await until(() => !viewer.pending && viewer.renderer().name() !== 'null-renderer', 'a 3D renderer');
    // Drawn after the scene was built for 3D.
    const drawn = viewer.drawCount;
    app.editor.requestRedraw();
    await until(() => viewer.drawCount > drawn, 'a frame of the 3D view');
    await frame();
    await wait(500);
    const box = app.canvas.pane.canvas.getBoundingClientRect();
    const onScreen = (x, y, z) => {
      const p = app.canvas.cssPointOf({ x, y, z });
      return p ? screenOf(box.left + p.x, box.top + p.y) : null;
    };
    // Where the track runs: its connectors, on the rail tops.
    const trackPoints = [];
    for (const e of track()) for (const c of e.connectorIds()) {
      const pose = e.connectorPose(c);
      if (pose) trackPoints.push(onScreen(pose.position.x, pose.position.y, pose.position.z));
    }
    const polygons = app.placedElements().filter((e) => e.type === 'Polygon');
    const board = polygons.find((p) => p.table);
    const top = board ? board.pose.position.z + board.height : 0;
    const boardCorners = board ? board.points.map((q) => onScreen(q.x + board.pose.position.x, q.y + board.pose.position.y, top)) : [];
    // The middle of each area on the board, seen on its top, with its colour.
    const areas = polygons.filter((p) => p !== board && p.filled).map((p) => {
      const n = p.points.length;
      const c = p.points.reduce((s, q) => ({ x: s.x + q.x / n, y: s.y + q.y / n }), { x: 0, y: 0 });
      const f = p.fillColour();
      return { id: p.id, at: onScreen(c.x + p.pose.position.x, c.y + p.pose.position.y, p.pose.position.z + p.height), colour: [f.r * 255, f.g * 255, f.b * 255] };
    });
    const o = viewer.orbitState();
    return {
      phase: 'shown',
      canvas: { ...screenOf(box.left, box.top), width: box.width, height: box.height },
      trackPoints,
      boardCorners,
      areas,
      orbit: { pivot: [o.pivot.x, o.pivot.y, o.pivot.z], height: o.height, distance: o.distance, angle: o.angle },
      renderer: viewer.renderer().name(),
    };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }),
    );
  });
})();
</script>`;

/**
 * Opens a plan in the program, lets `beforeView` act once the page is ready (it may end the
 * run by answering false), clicks the 3D button and photographs the view. Answers the page's
 * report of the view and the photograph.
 */
async function showIn3d(plan, name, beforeView = async () => true) {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-view3d-page-'));
  const home = freshHome();
  let acting = Promise.resolve();
  let shown = null;
  let failed = null;
  let photo = null;
  try {
    writeFileSync(path.join(pages, 'view3d.html'), startPageWith(PROBE));
    const r = await runApp({
      args: [plan],
      page: 'view3d.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 180000,
      onReport: (report, child) => {
        const act = (what) => {
          acting = acting.then(what);
          acting.catch(() => killGroup(child));
        };
        if (report.phase === 'ready') {
          act(async () => {
            const id = await waitForWindow('^Kolmo');
            const g = windowGeometry(id);
            // A click on the status bar gives the window the keys.
            await clickAt(g.x + g.width / 2, g.y + g.height - 12);
            if (!(await beforeView())) return killGroup(child);
            await clickAt(report.button.x, report.button.y);
          });
        } else if (report.phase === 'shown') {
          shown = report;
          act(async () => {
            photo = screenshot('view3d', name);
            killGroup(child);
          });
        } else if (report.phase === 'error') {
          failed = report;
          killGroup(child);
        }
      },
    });
    await acting;
    assert.equal(failed, null, JSON.stringify(failed) + '\n' + r.stderr);
    return { shown, photo, stderr: r.stderr };
  } finally {
    rmSync(pages, { recursive: true, force: true });
    home.dispose();
  }
}

const inside = (p, c) => p && p.x >= c.x && p.x < c.x + c.width && p.y >= c.y && p.y < c.y + c.height;

/** The pixels of a square of `r` around a screen point. */
function around(photo, p, r) {
  const out = [];
  for (let y = Math.round(p.y) - r; y <= Math.round(p.y) + r; y++)
    for (let x = Math.round(p.x) - r; x <= Math.round(p.x) + r; x++) if (x >= 0 && y >= 0 && x < photo.width && y < photo.height) out.push(photo.at(x, y));
  return out;
}

/** Spread of the screen points: [width, height]. */
function spread(points) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return [Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)];
}

test('the 3D view of a shipped example on a baseboard shows its track with ballast, sleepers and rails on the board, and its lake and fields', async () => {
  const { shown, photo, stderr } = await showIn3d(example(ON_BOARD), 'oval-on-board');
  assert.ok(shown, 'the page did not report the 3D view\n' + stderr);
  assert.deepEqual(shown.errors, []);
  const c = shown.canvas;
  // The whole board in the view, and large enough to see the plan on it.
  assert.equal(shown.boardCorners.length, 4);
  for (const p of shown.boardCorners) assert.ok(inside(p, c), `board corner ${JSON.stringify(p)} outside the view ${JSON.stringify(c)}`);
  const [w, h] = spread(shown.boardCorners);
  assert.ok(w > c.width / 4 && h > c.height / 8, `the board is ${w} x ${h} pixels of ${c.width} x ${c.height}`);
  // The track's bed, sleepers and rails are grey and dark brown; the board a light, warm brown.
  const board = (px) => px[0] > 120 && px[0] - px[2] > 45;
  const trackish = (px) => !board(px) && Math.max(...px) < 170;
  const seen = shown.trackPoints.filter((p) => inside(p, c) && around(photo, p, 3).some(trackish));
  assert.ok(shown.trackPoints.length > 40, `${shown.trackPoints.length} track points`);
  assert.ok(seen.length >= 0.9 * shown.trackPoints.length, `track seen at ${seen.length} of ${shown.trackPoints.length} of its points (${photo.file})`);
  // The lake and the fields in their own colours over the board.
  assert.ok(shown.areas.length >= 3, JSON.stringify(shown.areas));
  for (const a of shown.areas) {
    const px = photo.at(Math.round(a.at.x), Math.round(a.at.y));
    const hue = (v) => {
      const s = v[0] + v[1] + v[2] || 1;
      return [v[0] / s, v[1] / s, v[2] / s];
    };
    const d = (u, v) => Math.hypot(...hue(u).map((x, i) => x - hue(v)[i]));
    assert.ok(d(px, a.colour) < d(px, [200, 168, 120]), `area ${a.id} shows ${px}, not its colour ${a.colour} (${photo.file})`);
  }
});

/** Checks that the first 3D view of the circle frames it and draws it. */
function assertCircleFramed({ shown, photo, stderr }) {
  assert.ok(shown, 'the page did not report the 3D view\n' + stderr);
  assert.deepEqual(shown.errors, []);
  const c = shown.canvas;
  // All of the circle in the view, seen from above at an angle: neither a dot nor a flat band.
  for (const p of shown.trackPoints) assert.ok(inside(p, c), `track point ${JSON.stringify(p)} outside the view ${JSON.stringify(c)}`);
  const [w, h] = spread(shown.trackPoints);
  assert.ok(w > c.width / 6 && h > c.height / 12, `the circle spans ${w} x ${h} pixels of ${c.width} x ${c.height} (${photo.file})`);
  assert.ok(shown.orbit.height > 0 && shown.orbit.distance > 100, JSON.stringify(shown.orbit));
  // And drawn there: the bedding and its lines stand out from the empty view.
  const empty = photo.at(Math.round(c.x + 5), Math.round(c.y + c.height - 5));
  const differs = (px) => Math.abs(px[0] - empty[0]) + Math.abs(px[1] - empty[1]) + Math.abs(px[2] - empty[2]) > 60;
  const seen = shown.trackPoints.filter((p) => around(photo, p, 3).some(differs));
  assert.ok(seen.length >= 0.9 * shown.trackPoints.length, `track seen at ${seen.length} of ${shown.trackPoints.length} of its points (${photo.file})`);
}

test('a small plan without a board, saved in the plan view and opened again, is framed in its first 3D view', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-view3d-'));
  try {
    const plan = path.join(dir, 'circle.zvl');
    writeFileSync(plan, circlePlan());
    // Saved as a person saves it, with its view as the plan view shows it.
    await showIn3d(plan, 'circle-saved', async () => {
      await press('ctrl+s');
      const started = Date.now();
      while (!readFileSync(plan, 'utf8').includes('viewCfg')) {
        if (Date.now() - started > 60000) throw new Error('the plan was not saved');
        await new Promise((done) => setTimeout(done, 100));
      }
      return false;
    });
    assertCircleFramed(await showIn3d(plan, 'circle-reopened'));
    // The same plan as an older version saved it.
    writeFileSync(plan, circlePlan(OLDER_VIEW));
    assertCircleFramed(await showIn3d(plan, 'circle-saved-before'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
