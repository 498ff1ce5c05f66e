// Typing into a text box of 10,000 characters on the plan, key to drawn
// frame, against typing into a text box of 100 characters in the same run
// (target: at most 1.5 times), in headless Chromium. Medians of samples that
// take turns; reported, never asserted.
//   node bench/editing/text-box.bench.mjs [samples]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, openBenchPage } from '../chromium-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const samples = Number(process.argv[2] ?? 40);

const bench = await openBenchPage(path.join(here, 'text-box-page.ts'), { width: 1900, height: 900 });
try {
  const page = bench.page;
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(bench.url);
  const setup = await page.evaluate(() => window.__bench.setUp());
  const r = await page.evaluate((n) => window.__bench.measure(n), samples);
  const ms = median(r.large.ms);
  const floor = median(r.small.ms);
  const work = median(r.large.workMs);
  const floorWork = median(r.small.workMs);
  console.log('typing into a text box on the plan, key to drawn frame (Chromium, ' + setup.renderer + '), 10,000 against 100 characters:');
  console.log(
    '  ' +
      JSON.stringify({
        chars: setup.chars,
        lines: setup.lines,
        samples: r.large.ms.length,
        keyToFrameMs: +ms.toFixed(2),
        floorMs: +floor.toFixed(2),
        ratio: +(ms / floor).toFixed(2),
        target: '<= 1.5',
        workMs: +work.toFixed(3),
        floorWorkMs: +floorWork.toFixed(3),
        workRatio: +(work / floorWork).toFixed(2),
      }),
  );
} finally {
  await bench.close();
}
