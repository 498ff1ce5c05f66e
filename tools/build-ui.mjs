// Bundles the interface layer into build/ui-dist, the folder the asset packer serves from
// the root beside assets/.
import { build } from 'esbuild';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outdir = path.resolve(root, process.argv[2] ?? 'build/ui-dist');
mkdirSync(outdir, { recursive: true });

const production = process.env.KOLMO_UI_DEV !== '1';

const result = await build({
  entryPoints: { kolmo: path.join(root, 'ui/app/main.ts') },
  outdir,
  write: false,
  bundle: true,
  format: 'esm',
  target: ['es2022'],
  sourcemap: production ? false : 'inline',
  minify: production,
  legalComments: 'none',
  logLevel: 'warning',
});

// Unchanged outputs keep their time stamps, so the asset table is not packed again for nothing.
for (const file of result.outputFiles) {
  const old = existsSync(file.path) ? readFileSync(file.path) : null;
  if (old && Buffer.compare(old, Buffer.from(file.contents)) === 0) continue;
  writeFileSync(file.path, file.contents);
}

// The texture worker (the procedural textures are drawn off the page's thread, by a pool of them)
// and the input overlay (a page script of its own, loaded only when its setting is switched on).
const textureWorker = await build({
  entryPoints: {
    'texture-worker': path.join(root, 'ui/mesh/texture-worker.ts'),
    'input-overlay': path.join(root, 'ui/input-overlay/main.ts'),
  },
  outdir,
  write: false,
  bundle: true,
  format: 'esm',
  target: ['es2022'],
  minify: production,
  legalComments: 'none',
  logLevel: 'warning',
});
for (const file of textureWorker.outputFiles) {
  const old = existsSync(file.path) ? readFileSync(file.path) : null;
  if (old && Buffer.compare(old, Buffer.from(file.contents)) === 0) continue;
  writeFileSync(file.path, file.contents);
}

// The editor's own page (ui/editor/testing), served beside the interface as "/editor.html" for
// its tests and for trying the editor on an example plan.
const editorPage = await build({
  entryPoints: { 'editor-page': path.join(root, 'ui/editor/testing/editor-page.ts') },
  outdir,
  write: false,
  bundle: true,
  format: 'iife',
  globalName: '__test',
  target: ['es2022'],
  minify: production,
  legalComments: 'none',
  logLevel: 'warning',
});
const editorHtml = {
  path: path.join(outdir, 'editor.html'),
  contents: new TextEncoder().encode(readFileSync(path.join(root, 'ui/editor/testing/editor-page.html'), 'utf8')),
};
for (const file of [...editorPage.outputFiles, editorHtml]) {
  const old = existsSync(file.path) ? readFileSync(file.path) : null;
  if (old && Buffer.compare(old, Buffer.from(file.contents)) === 0) continue;
  writeFileSync(file.path, file.contents);
}

// Language files, the user manual, the texture files drawn from their names, the location
// picker's place lists and other generated data, when their build steps exist.
for (const step of ['tools/build-i18n.mjs', 'lib/helper3d/make-meshops-worker.mjs', 'tools/manual/build.mjs', 'tools/textures/build.mjs', 'tools/places/build.mjs']) {
  const script = path.join(root, step);
  if (!existsSync(script)) continue;
  const r = spawnSync(process.execPath, [script, outdir], { stdio: 'inherit' });
  if (r.status !== 0) {
    console.error(`${step} failed`);
    process.exit(r.status ?? 1);
  }
}
