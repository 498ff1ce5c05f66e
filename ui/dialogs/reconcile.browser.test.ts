import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

const OUTPUT = resolve(REPO_ROOT, 'build/test-output/reconcile');
let t: TestPage;
beforeAll(async () => {
  mkdirSync(OUTPUT, { recursive: true });
  t = await openTestPage({
    entry: ['ui/dialogs/testing/reconcile-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
  await t.page.setViewportSize({ width: 1280, height: 900 });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async () => {
  await t.page.reload();
});
afterEach(async (context) => {
  await t.page.screenshot({ path: join(OUTPUT, context.task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
});

const WAIT = { timeout: 20000 };
const call = <T>(name: string, ...args: unknown[]): Promise<T> => t.page.evaluate(([n, a]) => (window as any).__test[n as string](...(a as unknown[])), [name, args] as const);
const dialog = (title: string) => t.page.locator(`.ixo-dialog[aria-label="${title}"]`);
const toasts = () => t.page.locator('body').evaluate(() => [...document.querySelectorAll('.ixo-toast, [class*="toast"]')].map((e) => e.textContent ?? ''));

describe('the About dialog', () => {
  it('turns developer mode on after ten clicks on the logo, once, and offers to turn it off the next time', async () => {
    await call('openAbout');
    const about = dialog('About');
    await expect.poll(() => about.locator('.about-storage-row').count(), WAIT).toBe(2);
    expect(await about.locator('.about-build').textContent()).toBe('Build: 0');
    expect(await about.locator('.about-date').textContent()).toBe('Date: 2026-12-01 10:00');
    expect(await about.locator('.about-storage-heading').textContent()).toBe('Where your files are kept');
    const logo = about.locator('img.about-logo');
    expect(await logo.evaluate((img: HTMLImageElement) => [img.width, img.height])).toEqual([200, 200]);
    expect(await about.locator('.about-devel-off').count()).toBe(0);
    for (let i = 0; i < 9; i++) await logo.click();
    expect((await call<{ devel: boolean }>('aboutState')).devel).toBe(false);
    await logo.click();
    await expect.poll(async () => (await call<{ saves: number }>('aboutState')).saves, WAIT).toBe(1);
    await expect.poll(async () => (await toasts()).some((x) => x.includes('Developer mode enabled')), WAIT).toBe(true);
    // Further clicks while developer mode is on change nothing.
    for (let i = 0; i < 10; i++) await logo.click();
    expect(await call('aboutState')).toMatchObject({ devel: true, saves: 1 });
    // The rows copy and reveal their paths.
    const modules = about.locator('.about-storage-row[data-location="modules"]');
    await modules.getByRole('button', { name: 'Copy path' }).click();
    await modules.getByRole('button', { name: 'Show in folder' }).click();
    expect(await call('aboutState')).toMatchObject({ copied: ['/home/u/.local/share/kolmo5/user-files/modules'], revealed: ['/home/u/.local/share/kolmo5/user-files/modules'] });
    await about.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => about.count(), WAIT).toBe(0);

    await call('openAbout');
    const off = dialog('About').getByRole('button', { name: 'Turn off developer mode' });
    await expect.poll(() => off.count(), WAIT).toBe(1);
    await off.click();
    await expect.poll(async () => (await call<{ devel: boolean }>('aboutState')).devel, WAIT).toBe(false);
    await expect.poll(() => off.count(), WAIT).toBe(0);
    await expect.poll(async () => (await toasts()).some((x) => x.includes('Developer mode disabled')), WAIT).toBe(true);
  });

  it('says so when developer mode cannot be turned on', async () => {
    await call('openAbout', true);
    const logo = dialog('About').locator('img.about-logo');
    for (let i = 0; i < 10; i++) await logo.click();
    await expect.poll(async () => (await toasts()).some((x) => x.includes('Failed to enable developer mode')), WAIT).toBe(true);
    expect(await dialog('About').locator('.about-devel-off').count()).toBe(0);
  });
});

describe('the module reconciliation question', () => {
  it('describes a differing module, confirms replacing a newer library version, and remembers "Keep both"', async () => {
    await call('setLibraryModule', 'Mine', { A: 10, B: 20, C: 30 }, 9);
    await call('reconcile', 'Mine', { A: 10, B: 25, D: 40 }, 4);
    const q = dialog('Module in this plan');
    await expect.poll(() => q.count(), WAIT).toBe(1);
    expect(await q.locator('.module-reconcile-message').textContent()).toBe('The module "Mine" in this plan differs from the one in your library.');
    expect(await q.locator('.module-reconcile-line').allTextContents()).toEqual([
      'The version in your library was changed more recently.',
      'Elements in the plan version: 3',
      'Elements in your library version: 3',
      'Only in the plan: D',
      'Only in your library: C',
      'Changed in both: B',
    ]);
    const warnings = q.locator('.module-reconcile-warning');
    expect(await warnings.allTextContents()).toEqual([
      'Taking the version from the plan would remove 1 element(s) from your library version: C',
      'Taking the version from the plan would replace your newer version with an older one.',
    ]);
    expect(await warnings.first().evaluate((e) => e.classList.contains('error-color'))).toBe(true);
    expect(await q.locator('.ixo-dialog-footer button').allTextContents()).toEqual(['Keep both', 'Replace my library version with the plan version', 'Use my library version']);
    await q.getByRole('button', { name: 'Replace my library version with the plan version' }).click();
    const confirm = dialog('Replace the module in your library?');
    await expect.poll(() => confirm.count(), WAIT).toBe(1);
    expect(await confirm.locator('.module-reconcile-message').textContent()).toBe('Replace your version of "Mine" with the one from the plan?');
    expect(await confirm.locator('.module-reconcile-warning').count()).toBe(2);
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => call('outcome'), WAIT).toEqual([{ name: 'Mine', action: 'keep-both', how: 'asked' }]);
    expect(await call('libraryPieces', 'Mine')).toEqual(['A', 'B', 'C']);

    // The same plan again: nothing is asked.
    await call('reconcile', 'Mine', { A: 10, B: 25, D: 40 }, 4);
    await expect.poll(() => call('outcome'), WAIT).toEqual([{ name: 'Mine', action: 'keep-both', how: 'remembered' }]);
    expect(await dialog('Module in this plan').count()).toBe(0);
  });

  it('adds a plan’s module to the library on request, with the save message', async () => {
    await call('reconcile', 'Theirs', { A: 10 }, 4);
    const q = dialog('Module in this plan');
    await expect.poll(() => q.count(), WAIT).toBe(1);
    expect(await q.locator('.module-reconcile-message').textContent()).toBe('This plan uses the module "Theirs", which is not in your module library.');
    await q.getByRole('button', { name: 'Add to my library' }).click();
    await expect.poll(() => call('outcome'), WAIT).toEqual([{ name: 'Theirs', action: 'install-from-plan', how: 'asked' }]);
    expect(await call('libraryPieces', 'Theirs')).toEqual(['A']);
    await expect.poll(async () => (await toasts()).some((x) => x.includes('Module "Theirs" saved')), WAIT).toBe(true);
  });
});
