// Every generated texture of the material library as a plan opens, in headless
// Chromium: the window's texture store asks the texture client for each, one
// worker against the pool of workers (processors - 1), until the last texture
// is ready, its pixel copy made on the page's thread. Each pool size runs twice
// in turns: with every texture's canvas and PNG source made as it arrives (the
// store's way before they were made on first reading) and as the store does
// now. Textures at the size the program draws them.

import { availableParallelism, loadavg } from 'node:os';
import { build } from 'esbuild';
import { MATERIAL_LIBRARY } from '../../ui/mesh/material';
import { texturePoolSize } from '../../ui/mesh/texture-client';
import { REPO_ROOT, openTestPage } from '../../tests/browser/harness';

const ids = [
  ...new Set(
    MATERIAL_LIBRARY.map((e) => e.material.texture).filter(
      (t): t is string => !!t && t.startsWith('gen:'),
    ),
  ),
];
const worker = await build({
  entryPoints: [REPO_ROOT + '/ui/mesh/texture-worker.ts'],
  bundle: true,
  format: 'esm',
  platform: 'browser',
  write: false,
  logLevel: 'silent',
});
const page = await openTestPage({
  entry: ['ui/mesh/texture-client.ts', 'ui/mesh/texture-store.ts'],
  files: { 'texture-worker.js': worker.outputFiles[0].text },
});
const pool = texturePoolSize(availableParallelism());
const rounds = 3;
const variants: [string, number, boolean][] = [
  ['one worker, canvas and source made on arrival', 1, true],
  ['one worker, canvas and source made when read', 1, false],
  [`pool of ${pool}, canvas and source made on arrival`, pool, true],
  [`pool of ${pool}, canvas and source made when read`, pool, false],
];
const times = variants.map((): number[] => []);
const mainThread = variants.map((): number[] => []);
for (let round = 0; round < rounds; round++)
  for (const [k, [, workers, eager]] of variants.entries()) {
    const r = await page.page.evaluate(
      async ({ ids, workers, eager }) => {
        const m = (window as any).__test;
        const client = new m.TextureDrawClient();
        client.setWorkerLocation('texture-worker.js', undefined, workers);
        // the page thread's own share: from each answer to its texture being ready
        let busy = 0;
        const store = new m.TextureStore(undefined, (id: string, done: (i: unknown) => void) =>
          client.draw(id, (image: unknown) => {
            const t = performance.now();
            done(image);
            busy += performance.now() - t;
          }),
        );
        const t0 = performance.now();
        await Promise.all(
          ids.map(
            (id: string) =>
              new Promise<void>((resolve) =>
                store.generateTexture(id, () => {
                  // the source is encoded from the canvas, which is made first
                  if (eager) void store.entries.get(id).src.length;
                  resolve();
                }),
              ),
          ),
        );
        const ms = performance.now() - t0;
        client.setWorkerLocation(undefined);
        const ready = [...store.entries.values()].filter((e: any) => e.state === 0).length;
        return { ms, busy, ready };
      },
      { ids, workers, eager },
    );
    if (r.ready !== ids.length) throw new Error(`${r.ready} of ${ids.length} textures ready`);
    times[k].push(r.ms);
    mainThread[k].push(r.busy);
  }
await page.close();
const median = (s: number[]) => [...s].sort((a, b) => a - b)[s.length >> 1];
const base = median(times[0]);
console.log(
  `\nAll ${ids.length} generated textures as a plan opens, through the texture store in Chromium (${availableParallelism()} processors), medians of ${rounds} runs in turns`,
);
variants.forEach(([name], k) =>
  console.log(
    `  ${name.padEnd(48)} ${median(times[k]).toFixed(0).padStart(7)} ms   ${(median(times[k]) / base).toFixed(2)}x   page thread ${median(mainThread[k]).toFixed(0).padStart(6)} ms`,
  ),
);
console.log(
  `  load average ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);
