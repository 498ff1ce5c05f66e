// Timing in turns, shared by the mesh and scene benchmarks.

import type { Timing } from '../geometry/harness';

/**
 * Times the contenders in turns (one run of each, then the next round), so
 * that the collector's pauses, which the big buffers bring on, and the other
 * work of a busy machine fall on all of them alike rather than on whichever
 * happens to run at the wrong moment. With `processor`, each run's processor
 * time of the process is taken too: on a machine with more runnable threads
 * than processors, a run of many milliseconds is put off by the scheduler far
 * more often than a short one, and its wall-clock median says more about the
 * machine than about the code. Only meaningful where the contenders are the
 * one busy thread of the process.
 */
export function timeInTurns(
  contenders: [string, () => unknown][],
  runs: number,
  warmup: number,
  processor = false,
): Timing[] {
  for (let i = 0; i < warmup; i++) for (const [, fn] of contenders) fn();
  const samples = contenders.map((): number[] => []);
  const cpu = contenders.map((): number[] => []);
  for (let i = 0; i < runs; i++)
    contenders.forEach(([, fn], k) => {
      const c0 = processor ? process.cpuUsage() : null;
      const t0 = performance.now();
      fn();
      samples[k].push(performance.now() - t0);
      if (c0) {
        const c = process.cpuUsage(c0);
        cpu[k].push((c.user + c.system) / 1000);
      }
    });
  const median = (s: number[]): number => s.sort((a, b) => a - b)[s.length >> 1];
  return contenders.map(([name], k) => {
    const s = samples[k].sort((a, b) => a - b);
    const t: Timing = { name, medianMs: s[s.length >> 1], minMs: s[0], runs };
    if (processor) t.processorMedianMs = median(cpu[k]);
    return t;
  });
}

/**
 * The module of the same benchmark built against an earlier ui/ (run.sh sets
 * BENCH_BASELINE when it is run with BASELINE=<commit>), or null.
 */
export async function baselineModule<T>(): Promise<T | null> {
  const file = process.env.BENCH_BASELINE;
  if (!file) return null;
  const { pathToFileURL } = await import('node:url');
  return (await import(/* @vite-ignore */ pathToFileURL(file).href)) as T;
}
