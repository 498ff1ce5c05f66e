// A member of the texture pool in the benchmark: answers the texture worker's
// "draw" messages as the worker does, but at 1024 x 1024 (the worker itself
// draws at the textures' own side). Each answer also tells how long the
// drawing took in this thread, by the clock and in this thread's own
// processor time (Linux only; 10 ms steps), which is what the drawing would
// take with a processor to itself, but for the compiler's background threads.

import { readFileSync } from 'node:fs';
import { parentPort } from 'node:worker_threads';
import {
  drawGeneratedTextureNow,
  registerBuiltInTextureGenerators,
  warmUpTextureGenerators,
} from '../../ui/mesh/procedural';

const SIZE = 1024;
registerBuiltInTextureGenerators();

/** This thread's processor time in milliseconds, NaN where the system does not tell. */
function threadCpuMs(): number {
  try {
    const stat = readFileSync('/proc/thread-self/stat', 'utf8');
    // the fields after the command name, which is in parentheses
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(f[11]) + Number(f[12])) * 10;
  } catch {
    return NaN;
  }
}
parentPort!.on('message', (m: { t: string; job: number; id: string }) => {
  if (m.t === 'warm') {
    // the program's worker does not answer; here the benchmark waits for it
    const c0 = threadCpuMs();
    warmUpTextureGenerators();
    parentPort!.postMessage({ t: 'warmed', cpu: threadCpuMs() - c0 });
    return;
  }
  if (m.t !== 'draw') return;
  const c0 = threadCpuMs();
  const t0 = performance.now();
  const image = drawGeneratedTextureNow(m.id, SIZE);
  const ms = performance.now() - t0;
  const cpu = threadCpuMs() - c0;
  if (!image) {
    parentPort!.postMessage({ t: 'error', job: m.job, msg: 'no generator for ' + m.id });
    return;
  }
  const { width, height, channels, samples } = image;
  parentPort!.postMessage({ t: 'result', job: m.job, width, height, channels, samples, ms, cpu }, [
    samples.buffer as ArrayBuffer,
  ]);
});
