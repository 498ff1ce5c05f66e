import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from '../editor/testing/editor-page-fixture';

const OUTPUT = join('build', 'test-output', 'grid');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) =>
      (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/snap-grid-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles([]) },
  });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountFrame');
  mkdirSync(OUTPUT, { recursive: true });
});
afterAll(async () => {
  await t?.close();
});

describe('the snap and grid popup in the window', () => {
  it('opens from the plan view, sets a 25 x 25 mm grid, and a dragged box lands on it', async () => {
    const button = t.page.getByRole('button', { name: 'Settings for snapping and grid.' });
    const place = (await button.boundingBox())!;
    const plan = (await t.page.locator('.editor .content canvas').first().boundingBox())!;
    // the button sits at the top left corner of the plan view
    expect(place.x - plan.x).toBeLessThan(30);
    expect(place.y - plan.y).toBeLessThan(30);
    await t.page.screenshot({ path: join(OUTPUT, 'plan-view-button.png') });
    await button.click();
    const popup = t.page.locator('.snap-settings-popup');
    await expect.poll(() => popup.isVisible()).toBe(true);
    await popup.locator('[data-setting="showGrid"]').click();
    // a person unlocks the ratio, then types both spacings
    const lock = popup.locator('.snap-grid-lock');
    if ((await lock.getAttribute('aria-pressed')) === 'true') await lock.click();
    for (const which of ['x', 'y']) {
      const field = popup.locator(`.snap-grid-${which} input`);
      await field.fill('25 mm');
      await field.press('Enter');
    }
    await expect.poll(() => call<{ x: number; y: number }>('grid')).toMatchObject({ x: 25, y: 25 });
    await t.page.screenshot({ path: join(OUTPUT, 'popup-25mm.png') });
    await t.page.keyboard.press('Escape');
    await expect.poll(() => popup.count()).toBe(0);
    // closing keeps the grid with the plan
    expect(await call('storedGrid')).toEqual({ dx: 25, dy: 25 });

    await call('showBox');
    await t.page.waitForTimeout(300);
    const from = await call<{ x: number; y: number }>('pageOf', 45, 55);
    const to = await call<{ x: number; y: number }>('pageOf', 45 + 61, 55 + 38);
    // a press on an unselected box and a move draws a rectangle: the box is chosen first
    await t.page.mouse.click(from.x, from.y);
    await t.page.waitForTimeout(600);
    await t.page.mouse.move(from.x, from.y);
    await t.page.mouse.down();
    for (let i = 1; i <= 10; i++) await t.page.mouse.move(from.x + ((to.x - from.x) * i) / 10, from.y + ((to.y - from.y) * i) / 10);
    await t.page.mouse.up();
    const corner = await call<{ x: number; y: number }>('boxCorner');
    await t.page.screenshot({ path: join(OUTPUT, 'dragged-onto-grid.png') });
    expect(corner.x).not.toBe(30);
    const offGrid = (v: number) => Math.abs(v - Math.round(v / 25) * 25);
    expect(offGrid(corner.x)).toBeLessThan(1e-6);
    expect(offGrid(corner.y)).toBeLessThan(1e-6);
  });
});
