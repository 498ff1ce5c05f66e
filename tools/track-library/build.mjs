#!/usr/bin/env node
// Builds and validates the shipped track library (see main.ts):
//
//   node tools/track-library/build.mjs OUTDIR [--check-only]
//
// The generator is written in TypeScript against the interface layer's own
// ZVL writer and track classes; it is bundled to a temporary file and run.
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const tmp = mkdtempSync(path.join(os.tmpdir(), 'kolmo-track-library-'));
let status = 1;
try {
  const outfile = path.join(tmp, 'main.mjs');
  await build({
    entryPoints: [path.join(here, 'main.ts')],
    outfile,
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: ['node20'],
    logLevel: 'warning',
  });
  // The bundle runs from a temporary folder, so it is told where the descriptions are.
  const r = spawnSync(process.execPath, [outfile, '--systems', path.join(here, 'systems'), ...process.argv.slice(2)], { stdio: 'inherit' });
  status = r.status ?? 1;
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
process.exit(status);
