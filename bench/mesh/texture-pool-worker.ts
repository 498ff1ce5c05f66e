// A member of the texture pool in the benchmark: answers the texture worker's
// "draw" messages as the worker does, but at 1024 x 1024 (the worker itself
// draws at the textures' own side). Each answer also tells how long the
// drawing took in this thread and since when the thread ran.

import { parentPort } from 'node:worker_threads';
import {
  drawGeneratedTextureNow,
  registerBuiltInTextureGenerators,
} from '../../ui/mesh/procedural';

const SIZE = 1024;
registerBuiltInTextureGenerators();
parentPort!.on('message', (m: { t: string; job: number; id: string }) => {
  if (m.t !== 'draw') return;
  const t0 = performance.now();
  const image = drawGeneratedTextureNow(m.id, SIZE);
  const ms = performance.now() - t0;
  if (!image) {
    parentPort!.postMessage({ t: 'error', job: m.job, msg: 'no generator for ' + m.id });
    return;
  }
  const { width, height, channels, samples } = image;
  const end = performance.timeOrigin + performance.now();
  parentPort!.postMessage({ t: 'result', job: m.job, width, height, channels, samples, ms, end }, [
    samples.buffer as ArrayBuffer,
  ]);
});
