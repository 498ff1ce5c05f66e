// Small timing helpers shared by the geometry benchmarks.

export interface Timing {
  name: string;
  medianMs: number;
  minMs: number;
  runs: number;
  /** Median processor time of the process per run, where it was measured. */
  processorMedianMs?: number;
}

/** Runs fn a few times to warm up, then times it and reports the median and the best run. */
export function time(name: string, fn: () => unknown, runs = 15, warmup = 5): Timing {
  for (let i = 0; i < warmup; i++) fn();
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    samples.push(performance.now() - t0);
  }
  samples.sort((a, b) => a - b);
  return { name, medianMs: samples[samples.length >> 1], minMs: samples[0], runs };
}

export function report(title: string, rows: Timing[], reference: string): void {
  const ref = rows.find((r) => r.name === reference);
  console.log(`\n${title}`);
  for (const r of rows) {
    const ratio = ref ? (r.medianMs / ref.medianMs).toFixed(2) + 'x' : '';
    console.log(
      `  ${r.name.padEnd(44)} median ${r.medianMs.toFixed(2).padStart(9)} ms   best ${r.minMs.toFixed(2).padStart(9)} ms   ${ratio}`,
    );
  }
}

// Deterministic pseudo-random numbers, so every run measures the same input.
export { seededRandom } from '../../ui/geometry/random';
