#!/usr/bin/env node
// Converts the community-kept track parameter files into descriptions and
// reference tables (see xtp-convert.ts); run by hand, its output reviewed and
// committed as our own JSON:
//
//   node tools/track-library/convert-xtp.mjs PARAMS_FOLDER [stem ...]
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const tmp = mkdtempSync(path.join(os.tmpdir(), 'kolmo-track-convert-'));
let status = 1;
try {
  const outfile = path.join(tmp, 'convert.mjs');
  await build({ entryPoints: [path.join(here, 'xtp-convert.ts')], outfile, bundle: true, platform: 'node', format: 'esm', target: ['node20'], logLevel: 'warning', define: { 'import.meta.url': JSON.stringify('file://' + path.join(here, 'x.js')) } });
  const r = spawnSync(process.execPath, [outfile, ...process.argv.slice(2)], { stdio: 'inherit' });
  status = r.status ?? 1;
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
process.exit(status);
