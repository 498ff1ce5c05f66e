import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/app/testing/state-hook-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
});
afterAll(async () => {
  await t?.close();
});

const call = (name: string) => t.page.evaluate((n) => (window as any).__test[n](), name);
const state = () => call('state') as Promise<{ modal: unknown; dialogs: number; focus: string }>;

describe('the dialogs and the focus as the state hook reads them', () => {
  it('names the open dialog, its buttons and whether the focus is in it or in one of its fields', async () => {
    await call('setUp');
    // A dialog element left hidden counts as none.
    expect(await state()).toEqual({ modal: null, dialogs: 0, focus: 'plan' });
    await t.page.locator('#outside-field').focus();
    expect((await state()).focus).toBe('field');
    await call('openQuestion');
    await t.page.locator('.ixo-dialog[aria-label="Question"]').waitFor();
    // The dialog takes the focus as it opens.
    expect(await state()).toEqual({ modal: { title: 'Question', buttons: ['CLOSE', 'OK'] }, dialogs: 1, focus: 'dialog' });
    await t.page.locator('#dialog-field').click();
    expect((await state()).focus).toBe('dialog-field');
    await call('closeQuestion');
    await expect.poll(async () => (await state()).dialogs).toBe(0);
    expect((await state()).modal).toBeNull();
  });
});
