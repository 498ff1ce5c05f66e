// Screenshots of the widget page in both themes: node bench/toolkit/screenshot.mjs OUTDIR
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? '/tmp/widget-page');
const r = spawnSync(process.execPath, [path.join(here, 'build-page.mjs'), out], { stdio: 'inherit' });
if (r.status !== 0) process.exit(1);
const browser = await chromium.launch({
  executablePath: process.env.KOLMO_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
page.on('pageerror', (e) => console.error('page error:', e));
for (const theme of ['light', 'dark']) {
  await page.goto(pathToFileURL(path.join(out, 'index.html')).href + `?theme=${theme}`);
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(out, `widgets-${theme}.png`), fullPage: true });
  // one picture per section as well, for a closer look
  const sections = await page.$$('section');
  for (const [i, s] of sections.entries())
    await s.screenshot({ path: path.join(out, `section-${i}-${theme}.png`) });
  // open popups and dialogs
  const scenes = [
    ['menu', async () => {
      await page.click('#menu-button');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowRight');
    }],
    ['color-selector', () => page.click('#page-color')],
    ['confirm', () => page.getByRole('button', { name: 'Dialog', exact: true }).click()],
    ['material-selector', () =>
      page.evaluate(() => {
        __test.registerBuiltInTextureGenerators();
        void __test.showMaterialSelector(undefined, new __test.PageTextureStore());
      })],
    ['texture-selector', () =>
      page.evaluate(() => {
        __test.registerBuiltInTextureGenerators();
        void __test.showTextureSelector(new __test.PageTextureStore(), 'gravel.jpg');
      })],
    ['toast', async () => {
      await page.evaluate(() => {
        __test.showInfoToast('Saved the plan.');
        __test.showWarningToast('The track is not connected.');
        __test.showErrorToast('The file could not be written.', true);
      });
      await page.waitForTimeout(700);
    }],
  ];
  for (const [name, act] of scenes) {
    await page.goto(pathToFileURL(path.join(out, 'index.html')).href + `?theme=${theme}`);
    await page.waitForTimeout(200);
    await act();
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(out, `${name}-${theme}.png`) });
  }
}
await browser.close();
console.log(`screenshots in ${out}`);
