// Pointer move to the next drawn frame while a node of a path of 10,000
// nodes is dragged in the path editor, against the floor: the same path
// redrawn with nothing moving, the whole canvas drawn (target: at most 1.5
// times the floor); a redraw that keeps the shown frame (nothing changed, so
// nothing is drawn) is reported beside it. In
// headless Chromium on SwiftShader; medians of alternating samples, reported,
// never asserted.
//   node bench/editing/path-node.bench.mjs [samples] [nodes] [filled|stroke]
// "filled" (the default) keeps the path's default fill, "stroke" draws the line alone.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, openBenchPage } from '../chromium-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const samples = Number(process.argv[2] ?? 30);
const nodes = Number(process.argv[3] ?? 10000);
const filled = (process.argv[4] ?? 'filled') !== 'stroke';

const bench = await openBenchPage(path.join(here, 'path-node-page.ts'), {
  width: 1100,
  height: 800,
});
try {
  const page = bench.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(bench.url);
  const setup = await page.evaluate(([n, f]) => window.__bench.setUp(n, f), [nodes, filled]);
  const run = await page.evaluate((n) => window.__bench.measure(n), samples);
  const s = await page.evaluate(() => window.__bench.state());
  if (!s.moved) throw new Error('the node was not dragged: ' + JSON.stringify(s));
  const move = median(run.moveMs);
  const floor = median(run.floorMs);
  const kept = median(run.keptMs);
  console.log('path editor frames while dragging one node, against a redraw with nothing moving:');
  console.log(
    '  ' +
      JSON.stringify({
        where: 'Chromium (SwiftShader)',
        renderer: setup.renderer,
        nodes: setup.nodes,
        filled,
        samples: run.moveMs.length,
        moveMs: +move.toFixed(2),
        floorMs: +floor.toFixed(2),
        ratio: +(move / floor).toFixed(2),
        target: '<= 1.5',
        keptFrameMs: +kept.toFixed(2),
        againstKept: +(move / kept).toFixed(2),
      }),
  );
} finally {
  await bench.close();
}
