import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/app/testing/module-import-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
});
afterAll(async () => {
  await t?.close();
});

const WAIT = { timeout: 20000 };
const call = (name: string) => t.page.evaluate((n) => (window as any).__test[n](), name);
const answers = async () => ((await call('outcome')) as { answers: string[] }).answers;

describe('the questions of a dropped module', () => {
  it('asks to install or keep for this session, closing counting as this session only', async () => {
    const dialog = t.page.locator('.ixo-dialog[aria-label="Install module?"]');
    await call('ask');
    await dialog.getByText('Install module "Yard" permanently?', { exact: false }).waitFor(WAIT);
    await dialog.getByRole('button', { name: 'Install', exact: true }).click();
    await expect.poll(answers, WAIT).toEqual(['Install']);
    await call('ask');
    await dialog.getByRole('button', { name: 'This session only' }).click();
    await expect.poll(answers, WAIT).toEqual(['Install', 'This session only']);
    await call('ask');
    await dialog.waitFor(WAIT);
    await t.page.keyboard.press('Escape');
    await expect.poll(answers, WAIT).toEqual(['Install', 'This session only', 'This session only']);
  });

  it('lists the changed pieces one per line', async () => {
    await call('changes');
    const dialog = t.page.locator('.ixo-dialog[aria-label="Module Changes"]');
    await expect.poll(() => dialog.locator('pre').textContent(), WAIT).toBe('Added elements:\n+G7\nRemoved elements:\n-G1');
    await dialog.getByRole('button', { name: /OK/i }).click();
    await expect.poll(async () => ((await call('outcome')) as { shown: boolean }).shown, WAIT).toBe(true);
  });
});
