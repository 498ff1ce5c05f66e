// Files that are no plans, handed to the real program on its command line or by a later launch:
// a drawing and a picture come into the plan the way a drop of them does, instead of being
// passed over. On the command line they come into the plan that opens with them; a later
// launch gives its file a window of its own, whose new plan takes it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { app as programPath, freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { EXAMPLE, pagePrelude } from './probe-page.mjs';
import { clickAt, screenshot } from './person.mjs';

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="100mm" viewBox="0 0 200 100"><rect x="10" y="10" width="120" height="60"/><circle cx="160" cy="50" r="30"/></svg>';

/** A page that waits for the start-up, then for `ready` to hold, and reports `phase` with what came in. */
const probe = (phase, ready) => `<script>
(() => {
${pagePrelude(120000)}
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await shell.invoke('__test_report', { phase: 'started' });
    await until(() => ${ready}, 'the files handed over');
    await frame();
    const state = window.__kolmo_state();
    const selected = app.editor.selectedElements().map((e) => [e.type, e.getChildren().length]).sort();
    return { state, selected, pieces: app.placedElements().filter((e) => e.type === 'RefExt').length, name: app.getFileName() };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: '${phase}', ...r, errors, toasts }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

const HAS_DRAWING_AND_PICTURE = "['Group', 'Image2d'].every((t) => window.kolmo.placedElements().some((e) => e.type === t))";
const HAS_DRAWING = "window.kolmo.placedElements().some((e) => e.type === 'Group')";

/** A picture of 40 x 20 pixels, written by ImageMagick. */
function writePicture(file) {
  execFileSync('convert', ['-size', '40x20', 'gradient:red-blue', file]);
}

test('a drawing and a picture on the command line come into the plan that opens with them', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-start-files-'));
  const home = freshHome();
  let final = null;
  try {
    const drawing = path.join(home.home, 'drawing.svg');
    const picture = path.join(home.home, 'picture.png');
    writeFileSync(drawing, SVG);
    writePicture(picture);
    writeFileSync(path.join(dir, 'start.html'), startPageWith(probe('done', HAS_DRAWING_AND_PICTURE)));
    const r = await runApp({
      args: [EXAMPLE, drawing, picture],
      page: 'start.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 240000,
      onReport: (report, child) => {
        if (report.phase !== 'done' && report.phase !== 'error') return;
        final = report;
        try {
          screenshot('start-files', 'command-line');
        } finally {
          killGroup(child);
        }
      },
    });
    assert.ok(final, 'no report from the page\n' + r.stderr);
    assert.equal(final.phase, 'done', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    assert.doesNotMatch(r.stdout + r.stderr, /not available yet/);
    // The plan of the command line is open, with the drawing and the picture in it, together the new selection.
    assert.equal(final.name, path.basename(EXAMPLE));
    assert.ok(final.pieces > 0, 'the plan did not open');
    assert.equal(final.state.types.Group, 1, JSON.stringify(final.state.types));
    assert.equal(final.state.types.Image2d, 1, JSON.stringify(final.state.types));
    assert.deepEqual(final.selected, [['Group', 2], ['Image2d', 0]]);
    assert.equal(final.state.selectionCount, 2);
    assert.equal(final.state.modified, true);
    assert.deepEqual(final.toasts, ['Inserted image: picture.png']);
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a drawing handed over by a later launch comes into the new plan of the window opened for it', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-later-launch-'));
  const home = freshHome();
  const busFile = path.join(dir, 'bus');
  const wrapper = path.join(dir, 'program.sh');
  // The later launch must reach the running program over the same session bus.
  writeFileSync(wrapper, `#!/bin/sh\nprintf %s "$DBUS_SESSION_BUS_ADDRESS" > '${busFile}'\nexec '${programPath}' "$@"\n`, { mode: 0o755 });
  const env = { ...home.env, KOLMO_TEST_ASSETS: dir, KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/tab.html#loadfromparent' };
  let final = null;
  let launched = null;
  try {
    const drawing = path.join(home.home, 'drawing.svg');
    writeFileSync(drawing, SVG);
    writeFileSync(path.join(dir, 'main.html'), startPageWith(probe('main', 'true')));
    writeFileSync(path.join(dir, 'tab.html'), startPageWith(probe('tab', HAS_DRAWING)));
    const r = await runApp({
      exe: wrapper,
      page: 'main.html',
      env,
      timeoutMs: 240000,
      onReport: (report, child) => {
        if (report.phase === 'main') {
          launched = new Promise((done, fail) => {
            const later = spawn(programPath, [drawing], {
              env: { ...process.env, NO_AT_BRIDGE: '1', GTK_A11Y: 'none', KOLMO_SHELL_TEST: '1', GSETTINGS_SCHEMA_DIR: '/usr/share/glib-2.0/schemas', ...env, DBUS_SESSION_BUS_ADDRESS: readFileSync(busFile, 'utf8') },
              stdio: 'ignore',
            });
            const guard = setTimeout(() => (later.kill('SIGKILL'), fail(new Error('the later launch did not end'))), 60000);
            later.on('exit', (code) => (clearTimeout(guard), done(code)));
          });
          launched.catch(() => killGroup(child));
        } else if (report.phase === 'tab' || report.phase === 'error') {
          final = report;
          try {
            screenshot('start-files', 'later-launch');
          } finally {
            killGroup(child);
          }
        }
      },
    });
    assert.ok(launched, 'the main window did not start\n' + r.stderr);
    assert.equal(await launched, 0);
    assert.ok(final, 'no report from the new window\n' + r.stderr);
    assert.equal(final.phase, 'tab', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    assert.deepEqual(final.toasts, []);
    assert.deepEqual(final.selected, [['Group', 2]]);
    assert.equal(final.pieces, 0);
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});

// A track system's module file is a ZVL file like a plan; on the command line it is imported as a
// module (with the question whether to install it), not opened as a plan.
const MODULE = '<?xml version="1.0" encoding="UTF-8"?>\n<Module name="Yard" version="5"><Rail id="Y1" kind="straight"><Path id="p0" a="c0" b="c1"><LSeg track="true" len="10"/></Path><Connector id="c0" dir="-1,0,0"/><Connector id="c1" pos="10,0,0"/></Rail></Module>';

const MODULE_PAGE = `<script>
(() => {
${pagePrelude(120000)}
  async function run() {
    await until(() => dialog('Install module?'), 'the install question');
    await frame();
    const install = [...dialog('Install module?').querySelectorAll('button')].find((b) => b.textContent.trim() === 'Install');
    await shell.invoke('__test_report', { phase: 'install', at: onScreen(install) });
    await until(() => !dialog('Install module?') && toasts.some((t) => /saved/.test(t)), 'the module stored');
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const store = window.kolmo.moduleStore;
    return { origin: store.originOf('Yard'), piece: !!store.trackModule('Yard')?.piece('Y1'), name: window.kolmo.getFileName(), elements: window.__kolmo_state().elementCount };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { phase: 'done', ...r, errors, toasts }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

test('a module file on the command line asks to be installed, and Install keeps it in the library', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-start-module-'));
  const home = freshHome();
  let final = null;
  let acting = Promise.resolve();
  try {
    const module = path.join(home.home, 'Yard.zvl');
    writeFileSync(module, MODULE);
    writeFileSync(path.join(dir, 'module.html'), startPageWith(MODULE_PAGE));
    const r = await runApp({
      args: [module],
      page: 'module.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 240000,
      onReport: (report, child) => {
        if (report.phase === 'install') {
          acting = (async () => {
            // The compositor shows the dialog a moment after the page laid it out.
            await new Promise((done) => setTimeout(done, 800));
            screenshot('start-files', 'module-install-question');
            await clickAt(report.at.x, report.at.y);
          })();
          acting.catch(() => killGroup(child));
        } else if (report.phase === 'done' || report.phase === 'error') {
          final = report;
          acting.finally(() => killGroup(child));
        }
      },
    });
    await acting;
    assert.ok(final, 'no report from the page\n' + r.stderr);
    assert.equal(final.phase, 'done', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);
    assert.deepEqual({ origin: final.origin, piece: final.piece }, { origin: 'library', piece: true });
    // No plan was opened from it: the window keeps its new plan.
    assert.notEqual(final.name, 'Yard.zvl');
    assert.ok(final.toasts.includes('Module "Yard" loaded'), final.toasts.join(' | '));
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});
