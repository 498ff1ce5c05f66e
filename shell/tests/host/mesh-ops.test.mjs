// A parametric solid through the interface layer's mesh-operation service in the program's own
// web view: its jobs go to the native engine through mesh_op, and the answer is the one the
// engine module gives for the same bytes on the page's own thread.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { build } from 'esbuild';
import { freshHome, runApp } from './harness.mjs';

const wasm = path.resolve(process.env.MESHOPS_BUILD ?? 'build', 'wasm/meshops.wasm');
// A missing module fails the test unless the engine builds are left out on purpose.
const wasmMissing = !existsSync(wasm);
if (wasmMissing && process.env.KOLMO_ENGINE_BUILD_ABSENT !== '1')
  throw new Error(`mesh engine not built: ${wasm} (make wasm; set KOLMO_ENGINE_BUILD_ABSENT=1 when it is left out on purpose)`);

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><script src="mesh-ops-bundle.js"></script></head>
<body><script type="module">
const shell = window.__kolmoShell;
const t = window.__test;
const report = (o) => shell.invoke('__test_report', o);
try {
  const native = await t.solidThroughService({ shell });
  const module = await t.solidThroughModule('meshops.wasm');
  await report({ phase: 'done', native, module });
} catch (e) {
  // the web engine's stack holds no message: send both
  await report({ phase: 'error', message: e && e.stack ? e.message + ' | ' + e.stack : String(e) });
}
await shell.invoke('__test_quit');
</script></body></html>`;

async function pageFolder() {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-mesh-ops-'));
  const bundle = await build({
    entryPoints: [path.resolve('ui/csg/testing/solid-scenario.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    globalName: '__test',
    platform: 'browser',
    target: 'es2022',
    logLevel: 'silent',
  });
  writeFileSync(path.join(dir, 'mesh-ops-bundle.js'), bundle.outputFiles[0].text);
  writeFileSync(path.join(dir, 'mesh-ops.html'), PAGE);
  copyFileSync(wasm, path.join(dir, 'meshops.wasm'));
  return dir;
}

test('a parametric solid of about 1,000 triangles is answered by the native engine', { skip: wasmMissing && 'the engine module is left out' }, async () => {
  const home = freshHome();
  const dir = await pageFolder();
  try {
    const r = await runApp({ page: 'mesh-ops.html', env: { ...home.env, KOLMO_TEST_ASSETS: dir }, timeoutMs: 120000 });
    assert.equal(r.code, 0, r.stderr);
    const error = r.reports.find((x) => x.phase === 'error');
    assert.equal(error, undefined, error?.message);
    const { native, module } = r.reports.find((x) => x.phase === 'done');
    assert.deepEqual(native.backends, ['native']);
    assert.match(native.lines[0], /^Mesh ops \[native\]: 2 ops, \d+ ms \(max \d+\), tris \d+→\d+$/);
    assert.match(native.lines[1], /^Mesh op kinds: union 1, subtract 1; slices 0 \(gap 0 ms\)$/);
    assert.ok(native.signature.triangles > 800 && native.signature.triangles < 1200, JSON.stringify(native.signature));
    // The native engine and its WebAssembly build answer the same bytes with the same mesh.
    assert.deepEqual(native.signature, module.signature);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
