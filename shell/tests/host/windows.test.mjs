import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp, runSession } from './harness.mjs';

const phase = (reports, name) => reports.filter((r) => r.phase === name);

test('a second launch is queued before the drain and opens a tab after it', async () => {
  const home = freshHome();
  try {
    // Plans that can be read, named relative to the folders the launches start in.
    const first = path.join(home.home, 'first');
    const second = path.join(home.home, 'second');
    mkdirSync(path.join(second, 'sub'), { recursive: true });
    mkdirSync(first);
    writeFileSync(path.join(first, 'b.zvl'), '');
    writeFileSync(path.join(second, 'sub', 'c.zvl'), '');
    const r = await runSession({
      page: 'windows-main.html#second-launch',
      env: { ...home.env, KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/windows-tab.html#loadfromparent' },
      plan: {
        onPhase: {
          loaded: { args: ['b.zvl'], cwd: first },
          drained: { args: ['--server=http://127.0.0.1:1', 'sub/c.zvl'], cwd: second },
        },
      },
    });
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(r.launchCodes, [0, 0]);
    assert.deepEqual(phase(r.reports, 'drained')[0].files, [path.join(first, 'b.zvl')]);
    const tab = phase(r.reports, 'tab')[0];
    assert.match(tab.from, /^tab-\d+$/);
    assert.equal(tab.hash, '#loadfromparent');
    assert.deepEqual(tab.first, { name: 'c.zvl', path: path.join(second, 'sub', 'c.zvl') });
    assert.equal(tab.second, null);
    assert.match(r.stderr, /^kolmo-shell: secondary instance requested server override: http:\/\/127\.0\.0\.1:1$/m);
  } finally {
    home.dispose();
  }
});

test('quit asks the tabs first; a refusal keeps the program, a full quit exits 0', async () => {
  const home = freshHome();
  try {
    const r = await runApp({
      page: 'windows-main.html#quit',
      env: { ...home.env, KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/windows-tab.html#loadfromparent' },
    });
    assert.equal(r.code, 0, r.stderr);
    const tabs = phase(r.reports, 'tabs')[0];
    assert.equal(tabs.distinct, true);
    const after = phase(r.reports, 'after-cancel')[0];
    assert.deepEqual(after.windows.sort(), ['main', tabs.labels[1]].sort());
    const asked = phase(r.reports, 'asked').map((a) => [a.from, a.accept]);
    assert.ok(asked.some(([l, a]) => l === tabs.labels[0] && a));
    assert.ok(asked.some(([l, a]) => l === tabs.labels[1] && !a));
    assert.ok(asked.some(([l, a]) => l === tabs.labels[1] && a));
    // Main is asked once, after the tabs are gone, in the second quit only.
    assert.equal(phase(r.reports, 'main-asked').length, 1);
    const order = r.reports.map((x) => x.phase);
    assert.ok(order.lastIndexOf('asked') < order.indexOf('main-asked'));
  } finally {
    home.dispose();
  }
});

test('menu clicks go to a plan window while the help window is in front', async () => {
  const home = freshHome();
  try {
    // No desktop handlers for web addresses: the browser hand-off fails visibly, nothing starts.
    const r = await runApp({
      page: 'windows-main.html#menu',
      env: { ...home.env, XDG_DATA_DIRS: `${home.home}/share`, BROWSER: '/bin/false' },
    });
    assert.equal(r.code, 0, r.stderr);
    const m = phase(r.reports, 'menu')[0];
    assert.equal(m.helpBridge, 'undefined undefined', 'a help window has no bridge');
    assert.equal(m.clicked, true);
    // The page loads once, is not replaced, and the click on the foreign link is not followed.
    assert.deepEqual(m.helpHistory, ['kolmo://app/__test__/help.html', 'kolmo://app/__test__/help-second.html']);
    assert.match(r.stderr, /open_help_window: cannot open http:\/\/127\.0\.0\.1:39999\/elsewhere in the browser: /);
    assert.deepEqual(m.clicks, [
      { id: 'file.save', target_window_label: 'main' },
      { id: 'view.grid', target_window_label: 'main' },
      { id: 'routed', target_window_label: 'main' },
    ]);
    assert.deepEqual(m.activated, { activated: true, bar: true, titles: ['File'] });
    assert.deepEqual(m.helpBar, { activated: false, bar: false, titles: [] }, 'help windows show no application menu');
    assert.equal(m.disabled.activated, false);
    assert.equal(m.checked, true, 'a check item toggles itself');
    assert.equal(m.enabledNow, true);
    assert.match(m.missing, /no menu item "nope"/);
  } finally {
    home.dispose();
  }
});

test('eight mesh jobs at once all answer while the page and the main thread stay responsive', async () => {
  const home = freshHome();
  try {
    // Eight jobs of 640,000 triangles: on a loaded machine they take many times their usual
    // seconds, so the guard against a hang is generous.
    const r = await runApp({ page: 'windows-main.html#mesh', env: home.env, timeoutMs: 240000 });
    assert.equal(r.code, 0, r.stderr);
    const m = phase(r.reports, 'mesh')[0];
    assert.equal(m.bad, 'mesh_op expects a raw byte payload');
    assert.equal(m.garbage, 'mesh wire buffer ends mid-array');
    assert.equal(m.answers.length, 8);
    for (const a of m.answers) {
      assert.equal(a.ok, true, a.error);
      assert.equal(a.report.triangleCount, m.triangles);
      assert.equal(a.report.watertightClass, 'manifold-watertight');
    }
    // The jobs ran off the main thread: a round trip through it and an animation frame of the
    // page both came back before the last job answered.
    const lastJob = m.events.lastIndexOf('job');
    for (const early of ['main-thread', 'frame']) {
      const at = m.events.indexOf(early);
      assert.ok(at >= 0 && at < lastJob, `${early} after the last job: ${m.events.join(' ')}`);
    }
  } finally {
    home.dispose();
  }
});
