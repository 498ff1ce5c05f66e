// The largest shipped example plan (by file size) read with the shipped track library, then
// written as DXF, SVG and PDF (the fitted one-sheet print, as "Save as PDF" makes it) against
// writing the same plan as ZVL. Each row is the median of many runs in turns; the ratio is the
// row's time over the ZVL row's, by the wall clock's medians and by the process's mean processor
// time (which the garbage collector's helper threads add to).

import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { drawPlan, dxfFile } from '../../ui/app/plan-exports';
import { fitScale, printableAreaOf } from '../../ui/exchange/print-layout';
import { planPrintPdf } from '../../ui/exchange/print-pdf';
import { SvgWriter, svgBytes } from '../../ui/exchange/svg-writer';
import { DrawingContext3D, type DrawingCapabilities } from '../../ui/exchange/drawing-context';
import { examplesBySize, examplesFolder, loadExample, quietly } from './example-plan';

/** A back end that writes nothing: what the elements' drawing alone costs (as DXF sees it: no fills, no text). */
class NoOutput extends DrawingContext3D {
  readonly capabilities: DrawingCapabilities = { fills: false, text: false };
  points = 0;
  polyline(points: readonly unknown[]): void {
    this.points += points.length;
  }
  result(): string {
    return '';
  }
}

async function main(): Promise<void> {
  const file = examplesBySize()[0];
  const { doc, elements, bounds } = await quietly(() => loadExample(file));
  const source = { elements: () => elements, bounds: () => bounds };
  const paper = { width: 210, height: 297, top: 15, left: 15, right: 15, bottom: 15 };
  const scale = fitScale(
    printableAreaOf(paper),
    bounds.higher.x - bounds.lower.x,
    bounds.higher.y - bounds.lower.y,
  );

  const rows: [string, () => Uint8Array | string][] = [
    // As Save writes it: the plan's text encoded as UTF-8.
    ['ZVL (the plan file)', () => new TextEncoder().encode(doc.planFileText())],
    ['DXF', () => dxfFile(source, {})],
    ['SVG', () => svgBytes(drawPlan(new SvgWriter(), source))],
    ['drawing alone (no output)', () => drawPlan(new NoOutput(), source)],
    [
      'PDF (fitted on one A4 sheet)',
      () =>
        planPrintPdf({
          title: 'bench',
          paper,
          scale,
          bounds,
          elements,
          layerFilter: () => true,
          infoRows: [],
          corner: 'off',
          writer: { rasterizeText: () => null },
          now: new Date(0),
        }),
    ],
  ];
  const sizes = rows.map(([, run]) => {
    const out = run();
    return typeof out === 'string' ? out.length : out.length;
  });
  const only = process.env.BENCH_ROW;
  // BENCH_ROW=<start of a row name>: that row alone, many times over (for a profiler).
  if (only) {
    const k = rows.findIndex(([n]) => n.startsWith(only));
    for (let i = 0; i < Number(process.env.BENCH_REPS ?? 2000); i++) rows[k][1]();
    return;
  }
  // Each run takes about a millisecond: the rows are run in turns long enough for every one to be
  // compiled at its best and for the collector's pauses to be spread over all of them alike.
  const runs = Number(process.env.BENCH_RUNS ?? 200);
  const warmUp = Number(process.env.BENCH_WARMUP ?? 200);
  const samples: number[][] = rows.map(() => []);
  // The process's processor time per row as well: on a machine with more runnable threads than
  // processors, a run is put off by the scheduler now and then, which the wall clock counts.
  const processor = rows.map(() => 0);
  const loadBefore = readFileSync('/proc/loadavg', 'utf8').trim();
  for (let i = 0; i < warmUp; i++) for (const [, run] of rows) run();
  for (let i = 0; i < runs; i++) {
    rows.forEach(([, run], k) => {
      const c0 = process.cpuUsage();
      const t0 = performance.now();
      run();
      samples[k].push(performance.now() - t0);
      const c = process.cpuUsage(c0);
      processor[k] += (c.user + c.system) / 1000;
    });
  }
  const median = (s: number[]) => [...s].sort((a, b) => a - b)[s.length >> 1];
  const base = median(samples[0]);
  console.log(
    `\nExport of ${path.basename(file)} (${elements.length} placed elements, ${statSync(path.join(examplesFolder, file)).size} bytes), ${runs} runs in turns`,
  );
  console.log(
    `load average: ${loadBefore} before, ${readFileSync('/proc/loadavg', 'utf8').trim()} after`,
  );
  rows.forEach(([name], k) => {
    const m = median(samples[k]);
    const p = processor[k] / runs;
    console.log(
      `  ${name.padEnd(30)} median ${m.toFixed(3).padStart(8)} ms   best ${Math.min(...samples[k])
        .toFixed(3)
        .padStart(8)} ms   ${String(sizes[k]).padStart(8)} bytes   ${(m / base).toFixed(2)}x` +
        `   processor ${p.toFixed(3).padStart(7)} ms ${(p / (processor[0] / runs)).toFixed(2)}x`,
    );
  });
}

void main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
