// Typing into a text box of 10,000 characters, key to drawn frame, against
// typing into one of 100 in the same run (target: at most 1.5 times), in
// headless Chromium: the 10,000 as one paragraph and as paragraphs of 500.
// Medians of samples that take turns; reported, never asserted.
//   node bench/text/typing.bench.mjs [samples]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, openBenchPage } from '../chromium-page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const samples = Number(process.argv[2] ?? 60);

const bench = await openBenchPage(path.join(here, 'typing-page.ts'), { width: 1900, height: 900 });
try {
  const page = bench.page;
  await page.goto(bench.url);
  const setup = await page.evaluate(() => window.__bench.setUp());
  const r = await page.evaluate((n) => window.__bench.measure(n), samples);
  const floor = median(r.small.ms);
  const floorWork = median(r.small.workMs);
  console.log('typing into a text box, key to drawn frame (Chromium, SwiftShader), against a text box of 100 characters:');
  for (const [name, text, i] of [
    ['large', 'one paragraph', 1],
    ['largeParagraphs', 'paragraphs of 500', 2],
  ]) {
    const ms = median(r[name].ms);
    const work = median(r[name].workMs);
    console.log(
      '  ' +
        JSON.stringify({
          text,
          chars: setup.chars[i],
          lines: setup.lines[i],
          samples: r[name].ms.length,
          keyToFrameMs: +ms.toFixed(2),
          floorMs: +floor.toFixed(2),
          ratio: +(ms / floor).toFixed(2),
          target: '<= 1.5',
          workMs: +work.toFixed(3),
          floorWorkMs: +floorWork.toFixed(3),
          workRatio: +(work / floorWork).toFixed(2),
        }),
    );
  }
} finally {
  await bench.close();
}
