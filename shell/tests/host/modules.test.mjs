// The shipped track library reaches the page through the program's own scheme: the fixed
// config names the catalogue, the catalogue names one content-addressed file per system.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, runApp } from './harness.mjs';

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"></head><body><script type="module">
const shell = window.__kolmoShell;
const report = (o) => shell.invoke('__test_report', o);
const base64url = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes))).replace(/\\+/g, '-').replace(/\\//g, '_').replace(/=+$/, '');
try {
  const config = await (await fetch('/modules/config.json')).json();
  const name = config.moduleConfig ?? config.finalConfig ?? config.config;
  const catalogue = await (await fetch('/modules/' + name)).json();
  const systems = Object.keys(catalogue);
  const files = [];
  for (const system of systems) {
    const response = await fetch('/modules/' + catalogue[system].file);
    const body = await response.arrayBuffer();
    const digest = base64url(await crypto.subtle.digest('SHA-256', body));
    const head = new TextDecoder('windows-1252').decode(body.slice(0, 200));
    files.push({ system, status: response.status, file: catalogue[system].file, digest, size: body.byteLength, head });
  }
  const missing = await fetch('/modules/final_no-such-module.zvl');
  await report({ phase: 'library', name, systems, files, missing: missing.status });
} catch (e) {
  await report({ phase: 'error', message: String((e && e.stack) || e) });
}
await shell.invoke('__test_quit');
</script></body></html>`;

test('the running program serves the track catalogue and every module file through its scheme', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-modules-'));
  try {
    writeFileSync(path.join(dir, 'modules.html'), PAGE);
    const r = await runApp({ page: 'modules.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 60000 });
    assert.equal(r.code, 0, r.stderr);
    const error = r.reports.find((x) => x.phase === 'error');
    assert.equal(error, undefined, error?.message);
    const lib = r.reports.find((x) => x.phase === 'library');
    assert.ok(lib, 'no report from the page\n' + r.stderr);
    assert.match(lib.name, /^final_conf_[A-Za-z0-9_-]{43}\.json$/);
    assert.ok(lib.systems.length >= 8, `only ${lib.systems.length} track systems`);
    for (const f of lib.files) {
      assert.equal(f.status, 200, f.system);
      // The name carries the content's digest, so a changed file never hides behind an old name.
      assert.equal(f.file, `final_${f.digest}.zvl`, f.system);
      assert.match(f.head, /<Module\b/, f.system);
    }
    assert.equal(lib.missing, 404);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
