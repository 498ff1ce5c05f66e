// Opening the settings dialog with every setting (advanced view, development
// mode, every group open) against the toolkit's parameter panel with the same
// number of rows of the same types in the same dialog frame: time from the call
// to the first frame painted after it, median of 7 runs each, measured in turn.
//   node bench/dialogs/settings-dialog.bench.mjs
// Target: settings dialog / parameter panel <= 1.5.
import { build } from 'esbuild';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const bundle = await build({
  stdin: {
    contents: `export * from ${JSON.stringify(path.join(root, 'ui/dialogs/testing/settings-page.ts'))};
export { createConfigKeys } from ${JSON.stringify(path.join(root, 'ui/foundation/config-keys.ts'))};
export { makeTranslator } from ${JSON.stringify(path.join(root, 'ui/foundation/i18n.ts'))};
export { unitById } from ${JSON.stringify(path.join(root, 'ui/foundation/units.ts'))};
export { appSettings } from ${JSON.stringify(path.join(root, 'ui/foundation/settings.ts'))};
export { closeTopModal } from ${JSON.stringify(path.join(root, 'ui/foundation/focus.ts'))};`,
    resolveDir: root,
    loader: 'ts',
  },
  bundle: true,
  write: false,
  format: 'iife',
  globalName: '__b',
  platform: 'browser',
  target: 'es2022',
  minify: true,
  logLevel: 'warning',
});
const css = ['assets/ixo.css', 'assets/kolmo.css'].map((f) => readFileSync(path.join(root, f), 'utf8')).join('\n');

const browser = await chromium.launch({
  executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
await page.setContent(`<!doctype html><html><head><style>${css}</style></head><body></body></html>`);
await page.addScriptTag({ content: bundle.outputFiles[0].text });

const rows = await page.evaluate(() => window.__b.settingsRowCount());

/** The settings the dialog lists, as typed parameters of the same kinds. */
await page.evaluate(() => {
  const b = window.__b;
  const { state } = b.buildSettingsDialogContent({ registry: b.appSettings, devel: true });
  window.__defs = (state.current?.rows ?? []).map(({ state: { option: o } }) => {
    const name = o.id;
    if (o.type === 'BOOLEAN') return { name, type: 'b', defaultValue: o.defaultValue };
    if (o.type === 'INTEGER') return { name, type: 'i', min: o.min, max: o.max, defaultValue: o.defaultValue };
    if (o.type === 'FLOAT') {
      const unit = o.displayUnit ? b.unitById(o.displayUnit) : undefined;
      return { name, type: 'f', min: o.min, max: o.max, defaultValue: o.defaultValue, unit, displayUnit: unit };
    }
    if (o.type === 'SINGLESELECT') return { name, type: 'enum', options: (o.options ?? []).map((c) => c.id), defaultValue: o.defaultValue };
    return { name, type: 's', defaultValue: String(o.defaultValue ?? '') };
  });
});

/** Opens the case in an 80 % dialog and answers ms until the frame after it painted; then closes it. */
async function measure(kind) {
  return page.evaluate(async (k) => {
    const b = window.__b;
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    await frame();
    const t0 = performance.now();
    if (k === 'settings') {
      const { content } = b.buildSettingsDialogContent({ registry: b.appSettings, devel: true });
      b.openDialog('Settings', content, ['CLOSE', 'OK'], { sizePercent: 80 });
    } else {
      const values = {};
      const keys = b.createConfigKeys(window.__defs, (n) => values[n], (n, _t, v) => (values[n] = v));
      const panel = new b.ConfigPanel(keys, b.makeTranslator('app', 'Bench'));
      b.openDialog('Parameters', panel, ['CLOSE', 'OK'], { sizePercent: 80 });
    }
    await frame();
    const ms = performance.now() - t0;
    const rows = document.querySelectorAll(k === 'settings' ? '.setting-row' : '.config-panel > *').length;
    b.closeTopModal('CLOSE');
    return { ms, rows };
  }, kind);
}

const RUNS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const s = [];
const p = [];
let shown = [0, 0];
for (let i = 0; i < RUNS + 1; i++) {
  const a = await measure('settings');
  const c = await measure('panel');
  if (i === 0) continue; // warm-up
  s.push(a.ms);
  p.push(c.ms);
  shown = [a.rows, c.rows];
}
await browser.close();
const sm = median(s);
const pm = median(p);
console.table([{ rows, settingsRows: shown[0], panelRows: shown[1], settingsMs: +sm.toFixed(1), panelMs: +pm.toFixed(1), ratio: +(sm / pm).toFixed(2), target: 1.5 }]);
