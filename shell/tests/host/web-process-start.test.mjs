// A web process that ends as it starts, before it could tell the program its process id (killed
// at once, out of memory, a resource limit hit while it loads): the program must live on and
// handle it as the crash it is, not abort with every window. The test's web processes all end
// that way, through a library loaded into each process of the run that ends them on load.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { freshHome, killGroup, runApp } from './harness.mjs';

const NATIVE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'native');

test('web processes that end as they start are taken as crashes: the program lives on and shows its message', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-die-'));
  const home = freshHome();
  let aliveAtMessage = false;
  try {
    const library = path.join(dir, 'die-at-start.so');
    execFileSync('cc', ['-shared', '-fPIC', '-o', library, path.join(NATIVE, 'die-at-start.c')]);
    const r = await runApp({
      page: 'quit.html',
      env: { ...home.env, LD_PRELOAD: library },
      timeoutMs: 120000,
      onStderr: (text, child) => {
        if (/showing a plain message/.test(text) && !aliveAtMessage) {
          aliveAtMessage = child.exitCode === null && child.signalCode === null;
          killGroup(child);
        }
      },
    });
    assert.equal(aliveAtMessage, true, 'the program ended on its own: ' + r.stderr);
    assert.doesNotMatch(r.stderr, /readPIDFromPeer|ERROR \*\*/);
    // Each of the four loads and the error page had a process that ended as it started. The program
    // stands in for one only when it sees the end before the engine does; on a busy machine the
    // engine may see it first and take it as a crash by itself, without the line.
    const stoodIn = r.stderr.match(/kolmo-shell: the engine's WebKitWebProcess \(process \d+\) ended as it started; taken as a crash/g)?.length ?? 0;
    assert.ok(stoodIn >= 1 && stoodIn <= 5, stoodIn + ' processes stood in for\n' + r.stderr);
    for (const [n, s] of [[1, 1], [2, 2], [3, 4]]) {
      assert.match(r.stderr, new RegExp(`kolmo-shell: the web process of window main crashed; loading its page again in ${s} s \\(${n} of 3\\)`));
    }
    assert.match(r.stderr, /kolmo-shell: the web process of window main crashed while it showed the error page; showing a plain message/);
  } finally {
    home.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});
