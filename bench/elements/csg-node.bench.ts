// A CsgNode of twenty operands of about 2,000 triangles each, end to end in
// the editor in headless Chromium until its final solid is drawn, against
// the same union sent to the mesh-operation service directly (target: at
// most 1.3 times). Both go to a mesh worker on the engine module
// (build/wasm/meshops.wasm); with "main" both run the interface layer's
// engine on the page's thread instead. Medians of the runs; reported, never
// asserted.
//   node csg-node.bench.mjs [runs] [worker|main]    (MESHOPS_WASM names another module)

import { readFileSync } from 'node:fs';

import { build } from 'esbuild';

import { REPO_ROOT, openTestPage, WEBGL_CHROMIUM_ARGS } from '../../tests/browser/harness';
import type { Run } from './csg-node-page';

const runs = Number(process.argv[2] ?? 5);
const onMain = process.argv[3] === 'main';
const worker = await build({
  entryPoints: [REPO_ROOT + '/ui/csg/mesh-worker.ts'],
  bundle: true,
  format: 'esm',
  platform: 'browser',
  target: 'es2022',
  write: false,
  logLevel: 'silent',
});
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const t = await openTestPage({
  entry: 'bench/elements/csg-node-page.ts',
  chromiumArgs: WEBGL_CHROMIUM_ARGS,
  files: {
    'meshops-worker.js': worker.outputFiles[0]!.text,
    'meshops.wasm': new Uint8Array(readFileSync(process.env.MESHOPS_WASM ?? REPO_ROOT + '/build/wasm/meshops.wasm')),
  },
});
try {
  const rows = (await t.page.evaluate(
    ([n, url]) =>
      (window as unknown as { __test: { csgNodeRuns(n: number, count: number, url?: string): Promise<Run[]> } }).__test.csgNodeRuns(n, 20, url),
    [runs, onMain ? undefined : 'meshops-worker.js'] as const,
  )) as Run[];
  const node = median(rows.map((r) => r.nodeMs));
  const direct = median(rows.map((r) => r.directMs));
  console.log('CsgNode of 20 operands of about 2,000 triangles, %s, median of %d runs (target ratio <= 1.3):', onMain ? 'on the page thread' : 'in a mesh worker on the engine module', runs);
  console.log('  ' + JSON.stringify({ nodeUntilDrawnMs: Math.round(node), serviceDirectMs: Math.round(direct), ratio: +(node / direct).toFixed(2), triangles: rows[0]!.nodeTriangles, directTriangles: rows[0]!.directTriangles }));
  if (t.errors.length) console.log('  page errors: ' + t.errors.join(' | '));
} finally {
  await t.close();
}
