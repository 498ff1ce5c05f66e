// Time to the first painted frame of a tree of 10,000 entries, a list of
// 10,000 rows and a parameter panel of 200 keys, each against a floor measured
// in the same run: the same number of plain elements made with createElement.
//   node bench/toolkit/first-frame.bench.mjs
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const bundle = await build({
  stdin: {
    contents: `export * from ${JSON.stringify(path.join(root, 'ui/toolkit/index.ts'))};
export * from ${JSON.stringify(path.join(root, 'ui/foundation/config-keys.ts'))};
export { makeTranslator } from ${JSON.stringify(path.join(root, 'ui/foundation/i18n.ts'))};
export { mmUnit } from ${JSON.stringify(path.join(root, 'ui/foundation/units.ts'))};`,
    resolveDir: root,
    loader: 'ts',
  },
  bundle: true,
  write: false,
  format: 'iife',
  globalName: '__tk',
  platform: 'browser',
  target: 'es2022',
  minify: true,
  logLevel: 'warning',
});
const script = bundle.outputFiles[0].text;
const fs = await import('node:fs');
const css = fs.readFileSync(path.join(root, 'assets/ixo.css'), 'utf8');

const browser = await chromium.launch({
  executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
await page.setContent(`<!doctype html><html><head><style>${css}</style></head><body></body></html>`);
await page.addScriptTag({ content: script });

/** Builds the case into a fresh holder and answers ms until the frame after it painted. */
async function measure(kind) {
  return page.evaluate(async (k) => {
    const tk = window.__tk;
    document.body.replaceChildren();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const holder = document.createElement('div');
    holder.style.cssText = 'height: 800px; overflow: auto';
    const t0 = performance.now();
    const N = 10000;
    if (k === 'tree') {
      const entries = [];
      for (let i = 0; i < 100; i++) {
        const children = [];
        for (let j = 0; j < 99; j++) children.push({ id: `e${i}-${j}`, text: `Entry ${i}.${j}` });
        entries.push({ id: `g${i}`, text: `Group ${i}`, entries: children });
      }
      const tree = new tk.TreeView(entries);
      tree.expandToDepth();
      holder.appendChild(tree.getElement());
    } else if (k === 'list') {
      const rows = [];
      for (let i = 0; i < N; i++) rows.push({ id: String(i), name: `Row ${i}`, n: i });
      const v = new tk.ListView(
        [{ id: 'name', title: 'Name' }, { id: 'n', title: 'N' }],
        (col, r) => (col === 'name' ? r.name : String(r.n)),
        false,
        (r) => r.id,
      );
      v.setData(rows);
      holder.appendChild(v.getElement());
    } else if (k === 'panel') {
      const defs = [];
      const values = {};
      for (let i = 0; i < 200; i++) {
        const m = i % 4;
        defs.push(
          m === 0
            ? { name: `len${i}`, type: 'f', unit: tk.mmUnit, min: 0, max: 1000, defaultValue: i }
            : m === 1
              ? { name: `n${i}`, type: 'i', min: 0, max: 100, defaultValue: 3 }
              : m === 2
                ? { name: `b${i}`, type: 'b', defaultValue: true }
                : { name: `s${i}`, type: 's', defaultValue: 'text' },
        );
      }
      const keys = tk.createConfigKeys(defs, (n) => values[n], (n, _t, v) => (values[n] = v));
      holder.appendChild(new tk.ConfigPanel(keys, tk.makeTranslator('app', 'Bench')).getElement());
    } else {
      // floors: the same number of plain elements
      const count = k === 'floor-panel' ? 200 * 3 : N;
      const cells = k === 'floor-list' ? 2 : 1;
      for (let i = 0; i < count; i++) {
        const row = document.createElement('div');
        for (let c = 0; c < cells; c++) {
          const s = document.createElement('span');
          s.textContent = `Item ${i}`;
          row.appendChild(s);
        }
        holder.appendChild(row);
      }
    }
    document.body.appendChild(holder);
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  }, kind);
}

const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = [];
for (const [name, floor] of [
  ['tree', 'floor-tree'],
  ['list', 'floor-list'],
  ['panel', 'floor-panel'],
]) {
  const t = [];
  const f = [];
  for (let i = 0; i < RUNS; i++) {
    f.push(await measure(floor));
    t.push(await measure(name));
  }
  const tm = median(t);
  const fm = median(f);
  results.push({ case: name, ms: +tm.toFixed(1), floorMs: +fm.toFixed(1), ratio: +(tm / fm).toFixed(2) });
}
await browser.close();
console.table(results);
