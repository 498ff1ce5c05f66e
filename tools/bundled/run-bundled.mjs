// Runs a build tool written in TypeScript against the interface layer's own code: the entry is
// bundled for Node into a temporary file and run with the given arguments; answers its exit status.
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';

export async function runBundled(entry, args, tmpPrefix = 'kolmo-tool-') {
  const tmp = mkdtempSync(path.join(os.tmpdir(), tmpPrefix));
  try {
    const outfile = path.join(tmp, 'main.mjs');
    await build({
      entryPoints: [entry],
      outfile,
      bundle: true,
      platform: 'node',
      format: 'esm',
      target: ['node20'],
      logLevel: 'warning',
    });
    const r = spawnSync(process.execPath, [outfile, ...args], { stdio: 'inherit' });
    return r.status ?? 1;
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}
