// The host against hostile pages: external help pages from a local server, frames inside the
// application's pages, oversized and deeply nested calls, and a desktop that only records what
// it was asked to open.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { freshHome, runApp } from './harness.mjs';
import { desktopRecorder, eventually, startExternalServer } from './external.mjs';

const phase = (r, name) => {
  const failed = r.reports.find((x) => x.phase === 'failed');
  assert.equal(failed, undefined, failed && failed.error);
  const found = r.reports.find((x) => x.phase === name);
  assert.ok(found, `no report "${name}": ${r.stdout}\n${r.stderr}`);
  return found;
};

async function scenario(name, { env = {}, query = {}, routes } = {}) {
  const server = await startExternalServer(routes);
  const home = freshHome();
  const recorder = desktopRecorder(home);
  try {
    const q = new URLSearchParams({ port: String(server.port), ...query });
    const r = await runApp({
      page: `security-main.html#${name}?${q}`,
      env: { ...home.env, ...recorder.env, ...(typeof env === 'function' ? env(home) : env) },
    });
    return { r, server, home, recorder };
  } catch (e) {
    home.dispose();
    await server.close();
    throw e;
  }
}
async function done(s) {
  s.home.dispose();
  await s.server.close();
}

test('an external help page reaches neither the bridge nor the clipboard', async () => {
  const s = await scenario('help-external');
  try {
    assert.equal(s.r.code, 0, s.r.stderr);
    const page = s.server.report('attack');
    assert.deepEqual({ handler: page.handler, shell: page.shell }, { handler: false, shell: 'undefined' });
    assert.notEqual(page.read, 'secret-9');
    assert.notEqual(page.pasted, 'secret-9');
    assert.equal(phase(s.r, 'help-external').clipboard, 'secret-9', 'the clipboard was replaced');
  } finally {
    await done(s);
  }
});

test('calls from frames, oversized or too deeply nested calls and host-only events are refused', async () => {
  const s = await scenario('bridge-limits');
  try {
    assert.equal(s.r.code, 0, s.r.stderr);
    const r = phase(s.r, 'bridge-limits');
    assert.deepEqual(r.within, { ok: true, value: 500 });
    assert.match(r.deep.error, /nest at most 512 levels/);
    assert.match(r.deepEvent.error, /nest at most 512 levels/);
    assert.match(r.huge.error, /at most 64 Mi characters/);
    for (const name of ['file-open', 'kolmo-menu-click', 'close-requested']) {
      assert.match(r[name].error, /is sent only by the host/, name);
      assert.match(r[name + ' to'].error, /is sent only by the host/, name);
    }
    // Neither frame reached a command: nothing they sent was reported.
    assert.match(r.sandboxed.message, /"error":"the bridge answers only the window's own page"/);
    assert.match(r.blank.value, /"error":"the bridge answers only the window's own page"/);
    assert.deepEqual(s.r.reports.filter((x) => x === null || /^from-/.test(x.phase)), []);
    assert.deepEqual(r.own, { ok: true, value: [] });
  } finally {
    await done(s);
  }
});

test('only a clicked link reaches the browser; a help site keeps to its own origin', async () => {
  const s = await scenario('navigation');
  try {
    assert.equal(s.r.code, 0, s.r.stderr);
    const r = phase(s.r, 'navigation');
    const other = `http://localhost:${s.server.port}`;
    // Nothing of the application's own pages was ever committed in the help window.
    assert.ok(r.help.history.every((u) => u.startsWith(`${s.server.origin}/ext/nav.html`)), r.help.history.join(' '));
    // The desktop was asked to open the clicked link, and nothing else.
    await eventually(() => s.recorder.launched().length > 0, 'the clicked link');
    assert.deepEqual(s.recorder.launched(), [`${other}/ext/clicked`]);
  } finally {
    await done(s);
  }
});
