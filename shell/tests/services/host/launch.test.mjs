import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { freshHome, runSession } from '../../host/harness.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');

test('a launch refuses folders; a later launch with many files opens the first few and names the rest', async () => {
  const home = freshHome();
  try {
    mkdirSync(path.join(home.home, 'plans', 'folder'), { recursive: true });
    const files = Array.from({ length: 12 }, (_, i) => `p${i}.zvl`);
    const plans = path.join(home.home, 'plans');
    mkdirSync(path.join(home.home, 'first-folder'));
    // Handed plans that cannot be read open nothing: these can.
    for (const f of ['first.zvl', ...files]) writeFileSync(path.join(plans, f), '<Plan/>');
    const r = await runSession({
      args: [path.join(home.home, 'first-folder'), path.join(plans, 'first.zvl')],
      page: 'launch.html',
      env: {
        ...home.env,
        KOLMO_TEST_ASSETS: pages,
        KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/launch-tab.html',
      },
      plan: { onPhase: { drained: { args: ['folder', ...files], cwd: path.join(home.home, 'plans') } } },
    });
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(r.launchCodes, [0]);
    // The first launch queues its plans and refuses its folder too.
    assert.deepEqual(r.reports.find((x) => x.phase === 'drained').files, [path.join(plans, 'first.zvl')]);
    assert.match(r.stderr, new RegExp(`^kolmo-shell: cannot open ${path.join(home.home, 'first-folder')}: is a folder, not a plan$`, 'm'));
    const after = r.reports.find((x) => x.phase === 'after');
    assert.ok(after, r.stdout + r.stderr);
    // The first four open a window each (the report may come before all of them are up); the
    // other eight are named, to be opened one by one.
    assert.deepEqual(after.lists, []);
    assert.ok(after.windows.length >= 2 && after.windows.length <= 5, JSON.stringify(after.windows));
    assert.match(r.stderr, /^kolmo-shell: 8 more plans not opened: at most 4 open at once$/m);
    assert.match(r.stderr, new RegExp(`^kolmo-shell: cannot open ${path.join(home.home, 'plans', 'folder')}: is a folder, not a plan$`, 'm'));
  } finally {
    home.dispose();
  }
});

test('plans handed over while no window listens for them open in windows of their own, the first few of them', async () => {
  const home = freshHome();
  try {
    const files = Array.from({ length: 6 }, (_, i) => `p${i}.zvl`);
    for (const f of files) writeFileSync(path.join(home.home, f), '<Plan/>');
    const r = await runSession({
      page: 'launch.html#deaf',
      env: {
        ...home.env,
        KOLMO_TEST_ASSETS: pages,
        KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/launch-list.html',
      },
      plan: { onPhase: { drained: { args: files, cwd: home.home } } },
    });
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(r.launchCodes, [0]);
    const listed = r.reports.find((x) => x.phase === 'listed');
    assert.ok(listed, r.stdout + r.stderr);
    assert.match(listed.label, /^tab-\d+$/);
    assert.ok(listed.windows.includes('main') && listed.windows.includes(listed.label), JSON.stringify(listed.windows));
    assert.ok(listed.windows.length <= 5, JSON.stringify(listed.windows));
    assert.match(r.stderr, /^kolmo-shell: 2 more plans not opened: at most 4 open at once$/m);
  } finally {
    home.dispose();
  }
});
