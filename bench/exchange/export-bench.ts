// The largest shipped example plan (by file size) read with the shipped track library, then
// written as DXF, SVG and PDF (the fitted one-sheet print, as "Save as PDF" makes it) against
// writing the same plan as ZVL. Each row is the median of many runs in turns; the ratio is the
// row's time over the ZVL row's.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { createPlanDocument, registerBuiltinElementTypes } from '../../ui/app/documents';
import { documentServices, elementTypes } from '../../ui/document/element';
import { installElements } from '../../ui/elements/install';
import { drawPlan } from '../../ui/app/plan-exports';
import { PlacedElement } from '../../ui/document/element';
import { parseZvl } from '../../ui/document/zvl';
import { DxfWriter, dxfBytes } from '../../ui/exchange/dxf-writer';
import { fitScale, printableAreaOf } from '../../ui/exchange/print-layout';
import { planPrintPdf } from '../../ui/exchange/print-pdf';
import { SvgWriter, svgBytes } from '../../ui/exchange/svg-writer';
import { DrawingContext3D, type DrawingCapabilities } from '../../ui/exchange/drawing-context';
import { ModuleStore } from '../../ui/modules/module-store';
import { Box3 } from '../../ui/geometry/box';

const root = process.cwd();
const examples = path.join(root, 'assets/examples');
const modules = path.join(root, process.env.BENCH_MODULES ?? 'build/ui-dist/modules') + '/';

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

function largestExample(): string {
  const files = readdirSync(examples).filter((f) => f.endsWith('.zvl'));
  files.sort(
    (a, b) => statSync(path.join(examples, b)).size - statSync(path.join(examples, a)).size,
  );
  return path.join(examples, files[0]);
}

async function main(): Promise<void> {
  // The element types as the program registers them at start-up.
  const services = documentServices();
  registerBuiltinElementTypes(elementTypes, services);
  installElements(elementTypes, services);
  const file = largestExample();
  const doc = createPlanDocument({
    modules: (context) =>
      new ModuleStore({
        context,
        root: modules,
        fetchBytes: async (url) => new Uint8Array(readFileSync(url)),
        collection: null,
        log: { log() {}, warn() {}, error: console.error },
      }),
    planScale: 87,
  });
  const store = doc.modules as ModuleStore;
  await store.start();
  const node = parseZvl(new Uint8Array(readFileSync(file)));
  if (!node) throw new Error('the example does not parse');
  await doc.load(node);
  await Promise.allSettled([...doc.requestedModules].map((name) => store.loadModule(name)));
  await doc.load(node);
  const elements = doc.model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  const box = new Box3();
  for (const e of elements) {
    const b = e.boundingBox();
    if (b) box.addBox(b);
  }
  const bounds = {
    lower: { x: box.lower.x, y: box.lower.y, z: box.lower.z },
    higher: { x: box.higher.x, y: box.higher.y, z: box.higher.z },
  };
  const source = { elements: () => elements, bounds: () => bounds };
  const paper = { width: 210, height: 297, top: 15, left: 15, right: 15, bottom: 15 };
  const scale = fitScale(
    printableAreaOf(paper),
    box.higher.x - box.lower.x,
    box.higher.y - box.lower.y,
  );

  const rows: [string, () => Uint8Array | string][] = [
    ['ZVL (the plan file)', () => doc.planFileText()],
    ['DXF', () => dxfBytes(drawPlan(new DxfWriter({}), source))],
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
    for (let i = 0; i < 2000; i++) rows[k][1]();
    return;
  }
  const runs = Number(process.env.BENCH_RUNS ?? 60);
  const samples: number[][] = rows.map(() => []);
  for (let i = 0; i < 10; i++) for (const [, run] of rows) run();
  for (let i = 0; i < runs; i++) {
    rows.forEach(([, run], k) => {
      const t0 = performance.now();
      run();
      samples[k].push(performance.now() - t0);
    });
  }
  const median = (s: number[]) => [...s].sort((a, b) => a - b)[s.length >> 1];
  const base = median(samples[0]);
  console.log(
    `\nExport of ${path.basename(file)} (${elements.length} placed elements, ${statSync(file).size} bytes), ${runs} runs in turns`,
  );
  console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
  rows.forEach(([name], k) => {
    const m = median(samples[k]);
    console.log(
      `  ${name.padEnd(30)} median ${m.toFixed(3).padStart(8)} ms   best ${Math.min(...samples[k])
        .toFixed(3)
        .padStart(8)} ms   ${String(sizes[k]).padStart(8)} bytes   ${(m / base).toFixed(2)}x`,
    );
  });
}

void main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
