import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp } from './harness.mjs';

test('start-up, script bridge, scheme and storage in the real program', async () => {
  const home = freshHome();
  try {
    // Only a plan that can be read is handed to the page.
    writeFileSync(path.join(home.home, 'x.zvl'), '');
    const r = await runApp({
      args: ['--server', 'A', '--server=B', 'x.zvl'],
      page: 'bridge.html',
      env: home.env,
      cwd: home.home,
    });
    assert.equal(r.code, 0, r.stderr);
    assert.match(r.stderr, /^kolmo-shell: server override active: B$/m);
    assert.equal(r.reports.length, 1, r.stdout + r.stderr);
    const got = r.reports[0];
    const value = (name) => {
      assert.ok(got[name], `no result for ${name}`);
      assert.equal(got[name].ok, true, `${name}: ${got[name].error}`);
      return got[name].value;
    };
    const failure = (name) => {
      assert.equal(got[name].ok, false, `${name} should fail`);
      return got[name].error;
    };

    assert.equal(value('label'), 'main');
    assert.equal(value('secure'), true);
    // A plan named relative to the start directory reaches the page as an absolute path.
    assert.deepEqual(value('pending'), [path.join(home.home, 'x.zvl')]);
    assert.deepEqual(value('pendingAgain'), []);
    assert.equal(value('server'), 'B');
    assert.equal(typeof value('installKind'), 'string');
    assert.equal(value('uxPort'), null);

    assert.match(failure('unknown'), /not found/);
    assert.match(failure('refused'), /not allowed/);
    assert.match(failure('refusedOs'), /not allowed/);
    assert.match(failure('badArgs'), /invalid args/);

    assert.equal(value('worker'), 'worker-ok:object');
    assert.equal(value('wasm'), 42);
    assert.equal(value('localStorage'), 'v1');
    assert.equal(value('indexedDB'), 7);
    assert.equal(value('locks'), 'held');

    assert.equal(value('missingAsset'), 404);
    assert.deepEqual(value('navigationFallback'), [200, true]);
    assert.deepEqual(value('startPage'), [200, 'text/html; charset=utf-8']);

    assert.equal(value('echoBytes').same, true);
    assert.deepEqual(value('echoSizes'), []);
    assert.deepEqual(value('echoFromPool'), [1, 2, 3]);
    assert.deepEqual(value('event'), { hello: 'world' });

    // A raw answer to a JSON request: a PNG of the screen.
    const shot = value('screenshot');
    assert.equal(shot.isBytes, true);
    assert.deepEqual(shot.head, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.match(failure('clipboardFrame'), /^clipboard_write expects a raw byte payload$/);
  } finally {
    home.dispose();
  }
});

test('a settings folder of the previous identifier is moved once at start', async () => {
  const home = freshHome();
  try {
    const config = home.env.XDG_CONFIG_HOME;
    const previous = path.join(config, 'example.kolmo.planner');
    const current = path.join(config, 'example.kolmo.t5');
    mkdirSync(previous, { recursive: true });
    writeFileSync(path.join(previous, 'settings.json'), '{"a":1}');

    const first = await runApp({ page: 'quit.html', env: home.env });
    assert.equal(first.code, 0, first.stderr);
    assert.ok(first.stderr.includes(`kolmo: moved settings from ${previous} to ${current}\n`), first.stderr);
    assert.equal(readFileSync(path.join(current, 'settings.json'), 'utf8'), '{"a":1}');

    mkdirSync(previous, { recursive: true });
    const second = await runApp({ page: 'quit.html', env: home.env });
    assert.equal(second.code, 0, second.stderr);
    assert.ok(!second.stderr.includes('kolmo: moved settings'), second.stderr);
    assert.ok(existsSync(previous));
  } finally {
    home.dispose();
  }
});

test('arguments that are not UTF-8 are reported and not queued', async () => {
  const home = freshHome();
  try {
    writeFileSync(path.join(home.home, 'good.zvl'), '');
    const r = await runApp({ args: ['good.zvl'], rawArg: 'bad\\377.zvl', page: 'pending.html', env: home.env, cwd: home.home });
    assert.equal(r.code, 0, r.stderr);
    assert.match(r.stderr, /^kolmo-shell: not a UTF-8 path, cannot open: .*\/bad.*\.zvl$/m);
    assert.deepEqual(r.reports[0], [path.join(home.home, 'good.zvl')]);
  } finally {
    home.dispose();
  }
});
