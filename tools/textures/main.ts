// Draws the texture files the program asks for that are not shipped as
// pictures in assets/tex, and writes the catalogue that lists them all:
//
//   node tools/textures/build.mjs OUTDIR        (run by tools/build-ui.mjs)
//
// The files go to OUTDIR/tex/, beside the interface, which is packed over
// assets/, so OUTDIR/tex/catalogue.json is the one the program reads.
// Each picture is kept in build/texture-cache under a hash of what drew it.

import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { encodeTexturePng, generateTextureFiles, type GeneratedFile } from './generate';

// build.mjs runs this bundle from a temporary folder as: main.mjs --root ROOT OUTDIR
const args = process.argv.slice(2);
const rootAt = args.indexOf('--root');
const root = path.resolve(rootAt >= 0 ? args[rootAt + 1] : process.cwd());
const positional = rootAt >= 0 ? args.filter((_, i) => i !== rootAt && i !== rootAt + 1) : args;
const outdir = path.resolve(root, positional[0] ?? 'build/ui-dist');
const cacheDir = path.join(root, 'build/texture-cache');

// What the pictures are drawn by: a change to any of these draws them again.
const drawingSources = [
  'ui/mesh/procedural.ts',
  'ui/geometry/random.ts',
  ...readdirSync(path.join(root, 'tools/textures'))
    .filter((f) => f.endsWith('.ts') && !f.endsWith('.test.ts'))
    .map((f) => 'tools/textures/' + f),
].sort();
const sourceHash = createHash('sha256');
for (const f of drawingSources)
  sourceHash.update(f + '\0').update(readFileSync(path.join(root, f)));
const drawnBy = sourceHash.digest('hex');

/** Writes the bytes unless the file holds them already, so its time stamp only moves on a change. */
function writeIfChanged(file: string, bytes: Uint8Array | string): void {
  const data = typeof bytes === 'string' ? Buffer.from(bytes) : Buffer.from(bytes);
  if (existsSync(file) && Buffer.compare(readFileSync(file), data) === 0) return;
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, data);
}

function cachedPng(file: GeneratedFile): Uint8Array {
  const key = createHash('sha256').update(drawnBy).update(JSON.stringify(file.plan)).digest('hex');
  const cached = path.join(cacheDir, key.slice(0, 32) + '.png');
  if (existsSync(cached)) return readFileSync(cached);
  const png = encodeTexturePng(file.draw());
  mkdirSync(cacheDir, { recursive: true });
  writeFileSync(cached, png);
  return png;
}

try {
  const { catalogue, generated } = generateTextureFiles(root);
  for (const file of generated) {
    if (file.plan.kind === 'tile' && file.plan.rule === 'fallback')
      console.warn(`texture ${file.name}: no rule knows its name; drawn as grey concrete`);
    writeIfChanged(path.join(outdir, 'tex', file.name), cachedPng(file));
  }
  writeIfChanged(
    path.join(outdir, 'tex/catalogue.json'),
    JSON.stringify(catalogue, null, 2) + '\n',
  );
} catch (err) {
  console.error(err instanceof Error ? err.message : err);
  process.exit(1);
}
