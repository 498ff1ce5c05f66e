import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  openTestPage,
  REPO_ROOT,
  WEBGL_CHROMIUM_ARGS,
  type TestPage,
} from '../../tests/browser/harness';
import { moduleFiles, pageHtml } from './testing/page-files';

const OUTPUT = join('build', 'test-output', 'dialogs');
const H0 = 'Märklin C-Gleis H0';

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) =>
      (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](
        ...(a as unknown[]),
      ),
    [name, args] as const,
  ) as Promise<T>;
}
type Display = { vm: number; lineWidth: number; lineStyle: string };
const dialog = () => t.page.locator('.ixo-dialog', { has: t.page.locator('.rail-display') });
const field = (name: string) => dialog().locator(`[data-field="${name}"]`);
const select = (name: string) =>
  dialog().locator(`.single-select[data-field="${name}"], [data-field="${name}"] .single-select`);

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/dialogs/testing/module-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': pageHtml(), ...moduleFiles([H0]) },
  });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountFrame');
  await t.page.keyboard.press('m');
  await t.page.locator(`.module-selection tr[data-id="${H0}"] .row-toggle`).click();
  await t.page.locator('.ixo-dialog button[data-result="OK"]').click();
  await t.page.waitForFunction(
    () =>
      (window as unknown as { __test: { barModules(): string[] } }).__test.barModules().length > 0,
  );
  if ((await call<number>('placeBarPieces', 2)) !== 2)
    throw new Error('two pieces expected in the plan');
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({
      path: join(
        OUTPUT,
        'rail-display-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png',
      ),
    });
  });
});

describe('the rail display dialog on placed pieces', () => {
  it('writes the chosen line style and width into every piece and keeps them for new track when asked', async () => {
    await call('editRailDisplayOfAll');
    await select('lineStyle').click();
    await t.page.getByRole('option', { name: 'dashed', exact: true }).click();
    const width = field('lineWidth').locator('input');
    await width.fill('1.5');
    await width.press('Tab');
    await t.page.locator('.rail-display-for-new').click();
    await dialog().locator('button[data-result="OK"]').click();
    await expect
      .poll(() => call<Display[]>('placedDisplay'))
      .toEqual([
        expect.objectContaining({ lineStyle: 'dashed', lineWidth: 1.5 }),
        expect.objectContaining({ lineStyle: 'dashed', lineWidth: 1.5 }),
      ]);
    const kept = await call<Record<string, unknown>[]>('keptNewTrackDefaults');
    expect(kept.length).toBe(1);
    expect(kept[0]).toMatchObject({
      lineStyle: 'dashed',
      lineWidth: 1.5,
      centerLine: expect.any(Boolean),
    });
  });

  it('a cleared line width is left unchanged, not set to 0', async () => {
    await call('editRailDisplayOfAll');
    const width = field('lineWidth').locator('input');
    expect(await width.inputValue()).toMatch(/^1[.,]5/);
    await width.fill('');
    await width.press('Tab');
    await dialog().locator('button[data-result="OK"]').click();
    await expect.poll(() => t.page.locator('.rail-display').count()).toBe(0);
    expect((await call<Display[]>('placedDisplay')).map((d) => d.lineWidth)).toEqual([1.5, 1.5]);
  });

  it('ticking "Use for new track elements" and cancelling stores nothing and changes no piece', async () => {
    const before = await call<Display[]>('placedDisplay');
    await call('editRailDisplayOfAll');
    await select('centerLine').click();
    await t.page.getByRole('option', { name: 'no', exact: true }).click();
    await t.page.locator('.rail-display-for-new').click();
    await dialog().locator('button[data-result="CLOSE"]').last().click();
    await expect.poll(() => t.page.locator('.rail-display').count()).toBe(0);
    expect(await call<Display[]>('placedDisplay')).toEqual(before);
    expect((await call<unknown[]>('keptNewTrackDefaults')).length).toBe(1);
  });
});
