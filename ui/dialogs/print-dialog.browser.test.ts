import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/dialogs/testing/print-dialog-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
  await t.page.setViewportSize({ width: 1280, height: 1000 });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async () => {
  await t.page.reload();
});

const dialog = () => t.page.locator('.ixo-dialog[aria-label="Print"]');
const pages = () =>
  dialog()
    .getByText(/^Pages: /)
    .textContent();
const scaleField = () => dialog().locator('fieldset', { hasText: 'Scale Factor' }).locator('input');
const open = (w: number, h: number) =>
  t.page.evaluate(([a, b]) => (window as any).__test.open(a, b), [w, h] as const);
/** Generous: on a loaded machine the page may take its time. */
const WAIT = { timeout: 20000 };
const outcome = () => t.page.evaluate(() => (window as any).__test.outcome());

async function typeScale(value: string): Promise<void> {
  await scaleField().fill(value);
  await scaleField().press('Enter');
}

describe('the print dialog', () => {
  it('fits the plan on one sheet, counts the sheets of a typed scale and fits again on request', async () => {
    // A4 with 15 mm margins leaves 180 x 266.5 mm: a 1,000 mm wide plan needs 1:6.
    await open(1000, 500);
    await expect.poll(pages, WAIT).toBe('Pages: 1 (1x1)');
    expect(Number(await scaleField().inputValue())).toBe(6);
    await typeScale('2');
    await expect.poll(pages, WAIT).toBe('Pages: 3 (3x1)');
    await typeScale('0.5');
    await expect.poll(pages, WAIT).toBe('Pages: 48 (12x4)');
    await dialog().getByRole('button', { name: 'Fit on page' }).click();
    await expect.poll(pages, WAIT).toBe('Pages: 1 (1x1)');
    expect(Number(await scaleField().inputValue())).toBe(6);
  });

  it('prints one PDF of the counted sheets on the chosen paper, and saves the settings on closing', async () => {
    await open(1000, 500);
    await typeScale('2');
    await expect.poll(pages, WAIT).toBe('Pages: 3 (3x1)');
    await dialog().getByRole('button', { name: 'Print', exact: true }).click();
    await expect.poll(async () => (await outcome()).printed.length, WAIT).toBe(1);
    const { printed } = await outcome();
    expect(printed[0]).toMatchObject({
      title: 'Kolmo - yard',
      paper: { width: 210, height: 297 },
      head: '%PDF-1.4',
    });
    await t.page.keyboard.press('Escape');
    await expect.poll(async () => (await outcome()).closed, WAIT).toBe(true);
    expect((await outcome()).saves).toBe(1);
  });

  it('saves the printable HTML page, which Chromium prints on the counted A4 sheets, and hands it to the system browser to print', async () => {
    await open(1000, 500);
    await typeScale('2');
    await expect.poll(pages, WAIT).toBe('Pages: 3 (3x1)');
    await dialog().getByRole('button', { name: 'Export (HTML)' }).click();
    await expect.poll(async () => (await outcome()).saved.length, WAIT).toBe(1);
    const saved = (await outcome()).saved[0];
    expect(saved.name).toBe('yard.html');
    await dialog().getByRole('button', { name: 'Print via System Browser' }).click();
    await expect.poll(async () => (await outcome()).opened.length, WAIT).toBe(1);
    const opened = (await outcome()).opened[0];
    expect(opened.replace(/<script>[\s\S]*?window\.print\(\);[\s\S]*?<\/script>\n/, '')).toBe(
      saved.text,
    );

    const context = await t.page.context().browser()!.newContext();
    const printing = await context.newPage();
    const dir = mkdtempSync(join(tmpdir(), 'kolmo-print-html-'));
    try {
      await printing.setContent(saved.text);
      const file = join(dir, 'print.pdf');
      writeFileSync(file, await printing.pdf({ preferCSSPageSize: true }));
      const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
      expect(info).toMatch(/Pages:\s+3\n/);
      const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info)!;
      expect([Number(size[1]), Number(size[2])].map((v) => Math.round((v * 25.4) / 72))).toEqual([
        210, 297,
      ]);
    } finally {
      await context.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('keeps the chosen corner of the information box in the settings', async () => {
    await open(100, 100);
    const select = dialog().locator('fieldset', { hasText: 'Info box' });
    await select.getByText('Bottom right').click();
    await t.page.getByText('Top left', { exact: true }).last().click();
    await expect
      .poll(async () => (await outcome()).stored['kolmo.printInfoBox'], WAIT)
      .toBe('top-left');
  });
});

describe('the print dialog of a prepared document', () => {
  const htmlDialog = () => t.page.locator('.ixo-dialog[aria-label="Yard inventory"]');
  const openHtml = (all: boolean) => t.page.evaluate((a) => (window as any).__test.openHtml(a), all);

  it('saves, prints and hands to the system browser the same page, on the paper chosen last', async () => {
    await openHtml(true);
    await htmlDialog().locator('fieldset', { hasText: 'Paper Options' }).waitFor(WAIT);
    await htmlDialog().getByRole('button', { name: 'Export (html)' }).click();
    await expect.poll(async () => (await outcome()).saved.length, WAIT).toBe(1);
    const saved = (await outcome()).saved[0];
    expect(saved.name).toBe('yard.html');
    expect(saved.text).toContain('<title>Yard inventory</title>');
    expect(saved.text).toContain('<h1>Inventory</h1><table><tr><td>Straight &amp; curve</td></tr></table>');
    expect(saved.text).toMatch(/@page \{ size: 420mm 297mm; margin: 15mm 15mm 15mm 15mm; \}/);
    await htmlDialog().getByRole('button', { name: 'Print', exact: true }).click();
    await htmlDialog().getByRole('button', { name: 'Print via System Browser' }).click();
    await expect.poll(async () => (await outcome()).opened.length, WAIT).toBe(2);
    const [printed, browser] = (await outcome()).opened;
    expect(printed).toBe('print:' + saved.text);
    expect(browser.startsWith('browser:')).toBe(true);
    expect(browser.slice('browser:'.length).replace(/<script>[\s\S]*?window\.print\(\);[\s\S]*?<\/script>\n/, '')).toBe(saved.text);
    await t.page.keyboard.press('Escape');
    await expect.poll(async () => (await outcome()).closed, WAIT).toBe(true);
    expect((await outcome()).saves).toBe(1);
  });

  it('offers only Print where there is nowhere to save and no system browser', async () => {
    await openHtml(false);
    await htmlDialog().getByRole('button', { name: 'Print', exact: true }).waitFor(WAIT);
    expect(await htmlDialog().getByRole('button', { name: /Export|System Browser/ }).count()).toBe(0);
  });

  it('prints from a hidden frame of the window when no printer is given', async () => {
    expect(await t.page.evaluate(() => (window as any).__test.printFramed())).toEqual(['Framed: List']);
  });
});
