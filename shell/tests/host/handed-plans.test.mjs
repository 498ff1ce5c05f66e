// Plans handed to the running program, on its command line and by later launches: a path that
// cannot be read (a pipe, a device, a missing file, one larger than the program reads) opens no
// window (each window is a web process of its own) and is named in a message beside the open
// window; of many plans at once the first four open and the message names the others. A pipe
// handed over never holds the launch up.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { app as programPath, freshHome, killGroup, runApp } from './harness.mjs';
import { clickAt, press, screenshot, waitForNoWindow, waitForWindow, windowGeometry } from './person.mjs';

const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');

// The main window reports the program's windows as they change; tab windows show an empty page.
const MAIN = `<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async () => {
  const shell = window.__kolmoShell;
  // The plans of the command line wait for the page; from now on plans open in windows at once.
  await shell.invoke('__test_report', { phase: 'drained', files: await shell.invoke('take_pending_open_files', {}) });
  for (;;) {
    await shell.invoke('__test_report', { phase: 'windows', windows: (await shell.invoke('__test_windows')).sort() });
    await new Promise((done) => setTimeout(done, 200));
  }
})();
</script></body></html>`;
const TAB = '<!doctype html><html><head><meta charset="utf-8"></head><body>tab</body></html>';

/** The person reads the message beside the window and confirms it. */
async function confirmMessage(shot) {
  const id = await waitForWindow('^Plans not opened$', 120000);
  const g = windowGeometry(id);
  screenshot('handed-plans', shot);
  await clickAt(g.x + g.width / 2, g.y + 10);
  await press('Return');
  await waitForNoWindow('^Plans not opened$');
}

test('handed plans that cannot be read open no window, and of many only the first four open; a message says which and why', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-handed-'));
  const home = freshHome();
  writeFileSync(path.join(dir, 'main.html'), MAIN);
  writeFileSync(path.join(dir, 'tab.html'), TAB);
  const fifo = path.join(home.home, 'pipe.zvl');
  execFileSync('mkfifo', [fifo]);
  const missing = path.join(home.home, 'missing.zvl');
  const big = path.join(home.home, 'big.zvl');
  writeFileSync(big, '');
  truncateSync(big, 1.5 * 2 ** 30);
  const plans = [1, 2, 3, 4, 5, 6].map((n) => {
    const p = path.join(home.home, `plan-${n}.zvl`);
    copyFileSync(EXAMPLE, p);
    return p;
  });
  const busFile = path.join(dir, 'bus');
  const wrapper = path.join(dir, 'program.sh');
  writeFileSync(wrapper, `#!/bin/sh\nprintf %s "$DBUS_SESSION_BUS_ADDRESS" > '${busFile}'\nexec '${programPath}' "$@"\n`, { mode: 0o755 });
  const env = { ...home.env, KOLMO_TEST_ASSETS: dir, KOLMO_TEST_TAB_PAGE: 'kolmo://app/__test__/tab.html#loadfromparent' };
  const seen = [];
  let started;
  const ready = new Promise((done) => (started = done));
  // A later launch; it must end by itself, whatever it hands over.
  const launch = (args) =>
    new Promise((done, fail) => {
      const child = spawn(programPath, args, {
        env: { ...process.env, NO_AT_BRIDGE: '1', GTK_A11Y: 'none', KOLMO_SHELL_TEST: '1', GSETTINGS_SCHEMA_DIR: '/usr/share/glib-2.0/schemas', ...env, DBUS_SESSION_BUS_ADDRESS: readFileSync(busFile, 'utf8') },
        stdio: 'ignore',
      });
      const guard = setTimeout(() => (child.kill('SIGKILL'), fail(new Error('the launch did not end: ' + args.join(' ')))), 60000);
      child.on('exit', (code) => (clearTimeout(guard), done(code)));
    });
  // The windows as the page reports them after `at`, once it looked twice.
  const windowsAfter = async (at) => {
    while (seen.filter((s) => s.at > at).length < 2) await new Promise((done) => setTimeout(done, 100));
    return seen.at(-1).windows;
  };
  let program = null;
  let drained = null;
  try {
    const run = runApp({
      exe: wrapper,
      args: [fifo, missing],
      page: 'main.html',
      env,
      timeoutMs: 300000,
      onReport: (report, child) => {
        if (report.phase === 'drained') drained = report.files;
        if (report.phase !== 'windows') return;
        program = child;
        seen.push({ at: Date.now(), windows: report.windows });
        started();
      },
    });
    const steps = (async () => {
      await ready;
      await confirmMessage('command-line');
      const first = await windowsAfter(Date.now());
      const unreadable = await launch([fifo, '/dev/zero', missing, big]);
      const afterUnreadable = await windowsAfter(Date.now());
      await confirmMessage('unreadable');
      const many = await launch(plans);
      const afterMany = await windowsAfter(Date.now());
      await confirmMessage('many');
      return { first, unreadable, afterUnreadable, many, afterMany };
    })();
    // Whatever became of the steps, the program is ended once they are over.
    const outcome = await steps.finally(() => program && killGroup(program));
    const r = await run;
    assert.deepEqual(drained, [], 'the command line handed its plans over');
    assert.deepEqual(outcome.first, ['main'], r.stderr);
    assert.equal(outcome.unreadable, 0);
    assert.deepEqual(outcome.afterUnreadable, ['main'], r.stderr);
    assert.equal(outcome.many, 0);
    assert.equal(outcome.afterMany.length, 5, JSON.stringify(outcome.afterMany));
    assert.equal(outcome.afterMany.filter((l) => /^tab-\d+$/.test(l)).length, 4);
    const said = (p, why) => r.stderr.split('\n').filter((l) => l === `kolmo-shell: cannot open ${p}: ${why}`).length;
    assert.equal(said(fifo, 'is not a regular file'), 2, r.stderr);
    assert.equal(said(missing, 'does not exist'), 2, r.stderr);
    assert.equal(said('/dev/zero', 'is not a regular file'), 1, r.stderr);
    assert.equal(said(big, 'is larger than 1024 MiB, the most that is read at once'), 1, r.stderr);
    assert.match(r.stderr, /^kolmo-shell: 2 more plans not opened: at most 4 open at once$/m);
  } finally {
    if (program) killGroup(program);
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});
