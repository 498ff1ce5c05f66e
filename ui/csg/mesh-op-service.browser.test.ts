import { readFileSync } from 'node:fs';

import { build } from 'esbuild';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { REPO_ROOT, openTestPage, type TestPage } from '../../tests/browser/harness';
import { ENGINE_WASM, engineBuilt } from '../mesh/testing/engine-builds';
import type { ScenarioResult } from './testing/solid-scenario';

const wasmPath = ENGINE_WASM;
const wasmBuilt = engineBuilt([wasmPath]);

let t: TestPage;
/** The same solid with the engine module run on the page's own thread, standing in for the shell. */
let reference: ScenarioResult;

beforeAll(async () => {
  if (!wasmBuilt) return;
  const worker = await build({
    entryPoints: [REPO_ROOT + '/ui/csg/mesh-worker.ts'],
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'es2022',
    write: false,
    logLevel: 'silent',
  });
  const script = worker.outputFiles[0].text;
  const module = new Uint8Array(readFileSync(wasmPath));
  t = await openTestPage({
    entry: ['ui/csg/testing/solid-scenario.ts'],
    // The worker script twice: once beside the engine module, once where the module is missing.
    files: {
      'with/meshops-worker.js': script,
      'with/meshops.wasm': module,
      'without/meshops-worker.js': script,
    },
  });
  reference = await t.page.evaluate(() =>
    (window as any).__test.solidThroughModule('with/meshops.wasm'),
  );
  expect(reference.backends).toEqual(['native']);
});
afterAll(async () => {
  await t?.close();
});

const inPage = (workerUrl: string) =>
  t.page.evaluate(
    (url) => (window as any).__test.solidThroughService({ workerUrl: url }),
    workerUrl,
  ) as Promise<ScenarioResult>;

describe.skipIf(!wasmBuilt)(
  'a parametric solid through the service in Chromium (needs build/wasm/meshops.wasm)',
  () => {
    it('is answered by mesh workers on the engine module, byte for byte as the engine answers it', async () => {
      const r = await inPage('with/meshops-worker.js');
      expect(r.backends).toEqual(['worker-wasm']);
      expect(r.lines[0]).toMatch(
        /^Mesh ops \[worker-wasm\]: 2 ops, \d+ ms \(max \d+\), tris 1808→\d+$/,
      );
      expect(r.signature).toEqual(reference.signature);
      expect(reference.signature.triangles).toBeGreaterThan(800);
      expect(t.errors).toEqual([]);
    });

    it("without the module asset runs the workers on the interface layer's engine, with one warning, and agrees", async () => {
      const before = t.console.length;
      const r = await inPage('without/meshops-worker.js');
      expect(r.backends).toEqual(['worker-ts']);
      expect(r.lines[0]).toMatch(/^Mesh ops \[worker-ts\]: 2 ops, /);
      const warnings = t.console.slice(before).filter((l) => l.startsWith('warning: '));
      expect(warnings).toEqual([
        "warning: [mesh-op] the mesh engine module could not be loaded — the mesh workers run the interface layer's engine (worker-ts)",
      ]);
      const here = await t.page.evaluate(() => (window as any).__test.solidHere());
      // The module's clean-up splits edges where others end on them, so its solid
      // is manifold where the script engine's may still carry T-junctions.
      expect(reference.signature.watertightClass).toBe('manifold-watertight');
      for (const s of [r.signature, here]) {
        expect(['manifold-watertight', 'watertight']).toContain(s.watertightClass);
        expect(Math.abs(s.volume - reference.signature.volume)).toBeLessThanOrEqual(
          1e-9 * reference.signature.volume,
        );
        expect(Math.abs(s.triangles - reference.signature.triangles)).toBeLessThanOrEqual(
          0.05 * reference.signature.triangles,
        );
      }
    });
  },
);
