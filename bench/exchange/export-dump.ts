// Writes what the exports make of every shipped example plan into a folder, so that two versions
// of the writers can be compared byte for byte (`cmp` or `diff -r` of the two folders). Per plan:
// DXF with the dialog's defaults and with its other choices, SVG as the writer's defaults make it
// and with baked transforms, absolute path data and seven digits, the plan fitted on one A4 sheet
// as PDF, and the plan at 1:1 over its tiled sheets. The PDF dates are fixed.
//
//   npx esbuild bench/exchange/export-dump.ts --bundle --platform=node --format=esm \
//     --outfile=/tmp/dump.mjs && node /tmp/dump.mjs <folder>

import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { drawPlan, dxfFile } from '../../ui/app/plan-exports';
import { fitScale, printableAreaOf, sheetLayout } from '../../ui/exchange/print-layout';
import { MAX_PRINT_SHEETS, planPrintPdf } from '../../ui/exchange/print-pdf';
import { SvgWriter, svgBytes } from '../../ui/exchange/svg-writer';
import { examplesBySize, loadExample, quietly, type LoadedExample } from './example-plan';

const A4 = { width: 210, height: 297, top: 15, left: 15, right: 15, bottom: 15 };

function exports(plan: LoadedExample): [string, () => Uint8Array][] {
  const { elements, bounds } = plan;
  const source = { elements: () => elements, bounds: () => bounds };
  const w = bounds.higher.x - bounds.lower.x;
  const h = bounds.higher.y - bounds.lower.y;
  const pdf = (scale: number) =>
    planPrintPdf({
      title: plan.file,
      paper: A4,
      scale,
      bounds,
      elements,
      layerFilter: () => true,
      infoRows: [],
      corner: 'off',
      writer: { rasterizeText: () => null },
      now: new Date(0),
    });
  const out: [string, () => Uint8Array][] = [
    ['dxf', () => dxfFile(source, {})],
    [
      'other.dxf',
      () =>
        dxfFile(source, {
          headerAndTables: false,
          trueColor: false,
          lineWeight: false,
          triangles: false,
          preferLwPolyline: false,
          force2d: true,
        }),
    ],
    ['svg', () => svgBytes(drawPlan(new SvgWriter(), source))],
    [
      'baked.svg',
      () =>
        svgBytes(
          drawPlan(
            new SvgWriter({
              bakeTransforms: true,
              absolutePathData: true,
              precision: 7,
              hairlineMm: 0.13,
            }),
            source,
          ),
        ),
    ],
  ];
  if (w > 0 && h > 0) {
    out.push(['fitted.pdf', () => pdf(fitScale(printableAreaOf(A4), w, h))]);
    const sheets = sheetLayout(printableAreaOf(A4), w, h, 1);
    if (sheets.across * sheets.down <= MAX_PRINT_SHEETS) out.push(['tiled.pdf', () => pdf(1)]);
  }
  return out;
}

async function main(): Promise<void> {
  const folder = process.argv[2];
  if (!folder) throw new Error('usage: export-dump <folder>');
  mkdirSync(folder, { recursive: true });
  let files = 0;
  for (const file of examplesBySize()) {
    const plan = await quietly(() => loadExample(file));
    for (const [kind, make] of exports(plan)) {
      writeFileSync(path.join(folder, path.basename(file, '.zvl') + '.' + kind), make());
      files++;
    }
  }
  console.log(`${files} files written to ${folder}`);
}

void main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
