import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/dialogs/testing/data-export-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
});
afterAll(async () => {
  await t?.close();
});

const WAIT = { timeout: 20000 };
const dialog = () => t.page.locator('.ixo-dialog[aria-label="Export Data"]');
const preview = () => dialog().locator('textarea').inputValue();
const downloads = () => t.page.evaluate(() => (window as any).__test.downloads());

async function choose(current: string, option: string): Promise<void> {
  await dialog().locator('.single-select', { hasText: current }).click();
  await t.page.locator('.popup-menu-entry', { hasText: option }).first().click();
}

describe('the data export dialog', () => {
  it('previews the first rows in the chosen format and downloads all of them', async () => {
    await t.page.evaluate(() => (window as any).__test.open());
    await expect
      .poll(preview, WAIT)
      .toBe('Element,Used\n"G1 ""straight""",4\n"R2; curve",12\nW €,1');
    await choose('comma', 'semicolon');
    await expect
      .poll(preview, WAIT)
      .toBe('Element;Used\n"G1 ""straight""";4\n"R2; curve";12\nW €;1');
    await choose('UTF-8', 'ASCII');
    await dialog().getByRole('button', { name: 'Download' }).click();
    await expect.poll(async () => (await downloads()).length, WAIT).toBe(1);
    const [csv] = await downloads();
    expect(csv.name).toBe('export-inventory.csv');
    // The euro sign as its Windows-1252 byte, after "W " on the fourth line.
    const text = String.fromCharCode(...csv.bytes.filter((b: number) => b < 128));
    expect(text.split('\n')).toHaveLength(5);
    expect(csv.bytes).toContain(0x80);

    await dialog().getByRole('tab', { name: 'JSON' }).click();
    await expect.poll(preview, WAIT).toContain('"name": "G1 \\"straight\\""');
    await dialog().getByRole('button', { name: 'Download' }).click();
    await expect.poll(async () => (await downloads()).length, WAIT).toBe(2);
    const json = (await downloads())[1];
    expect(json.name).toBe('export-inventory.json');
    expect(JSON.parse(new TextDecoder().decode(new Uint8Array(json.bytes)))).toHaveLength(4);
  });
});
