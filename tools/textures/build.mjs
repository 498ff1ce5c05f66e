#!/usr/bin/env node
// Draws the texture files the program asks for and writes their catalogue (see main.ts):
//
//   node tools/textures/build.mjs [OUTDIR]        (default: build/ui-dist)
//
// The drawing is written in TypeScript against the interface layer's own
// procedural textures and material library; it is bundled to a temporary
// file and run.
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const tmp = mkdtempSync(path.join(os.tmpdir(), 'kolmo-textures-'));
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
  const outdir = path.resolve(root, process.argv[2] ?? 'build/ui-dist');
  const r = spawnSync(process.execPath, [outfile, '--root', root, outdir], { stdio: 'inherit' });
  status = r.status ?? 1;
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
process.exit(status);
