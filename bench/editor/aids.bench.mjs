// The plan view's aids: a 2D redraw of the generated plan of 10,000 pieces
// with the grid, the rulers and four guidelines shown, against the same
// redraw without them (target: at most 1.2 times). In headless Chromium on
// SwiftShader; medians of alternating samples; reported, never asserted.
//   node bench/editor/aids.bench.mjs [samples] [pieces]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, openBenchPage } from '../chromium-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const samples = Number(process.argv[2] ?? 40);
const pieces = Number(process.argv[3] ?? 10000);

const bench = await openBenchPage(path.join(here, 'aids-page.ts'), { width: 1100, height: 1500 });
try {
  const page = bench.page;
  await page.goto(bench.url);
  const setup = await page.evaluate((n) => window.__bench.setUp(n), pieces);
  console.log('plan view redraw after a pan, with the grid, rulers and guidelines against without them:');
  // the whole plan, and 1 CSS pixel per millimetre (a grid line every 10 mm)
  for (const zoom of ['fit', 1]) {
    await page.evaluate((z) => window.__bench.zoom(z), zoom);
    const r = await page.evaluate((n) => window.__bench.measure(n), samples);
    const on = median(r.onMs);
    const off = median(r.offMs);
    const where = { where: 'Chromium (SwiftShader)', zoom: zoom === 'fit' ? 'whole plan' : zoom + ' px/mm' };
    console.log('  ' + JSON.stringify({ ...where, ...setup, guidelines: r.guidelines, samples, onMs: +on.toFixed(2), offMs: +off.toFixed(2), ratio: +(on / off).toFixed(3), target: '<= 1.2' }));
  }
} finally {
  await bench.close();
}
