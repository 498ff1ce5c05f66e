import { resolve } from 'node:path';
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
const pages = () => dialog().getByText(/^Pages: /).textContent();
const scaleField = () => dialog().locator('fieldset', { hasText: 'Scale Factor' }).locator('input');
const open = (w: number, h: number) => t.page.evaluate(([a, b]) => (window as any).__test.open(a, b), [w, h] as const);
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
    await dialog().getByRole('button', { name: 'Print' }).click();
    await expect.poll(async () => (await outcome()).printed.length, WAIT).toBe(1);
    const { printed } = await outcome();
    expect(printed[0]).toMatchObject({ title: 'Kolmo - yard', paper: { width: 210, height: 297 }, head: '%PDF-1.4' });
    await t.page.keyboard.press('Escape');
    await expect.poll(async () => (await outcome()).closed, WAIT).toBe(true);
    expect((await outcome()).saves).toBe(1);
  });

  it('keeps the chosen corner of the information box in the settings', async () => {
    await open(100, 100);
    const select = dialog().locator('fieldset', { hasText: 'Info box' });
    await select.getByText('Bottom right').click();
    await t.page.getByText('Top left', { exact: true }).last().click();
    await expect.poll(async () => (await outcome()).stored['kolmo.printInfoBox'], WAIT).toBe('top-left');
  });
});
