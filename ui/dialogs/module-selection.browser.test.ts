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
const N = 'Kato Unitrack N';
const OLD_N = 'PIKO N (1960s track)';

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
const shownRows = () =>
  t.page
    .locator('.module-selection tr.list-entry')
    .evaluateAll((rows) => rows.map((r) => r.getAttribute('data-id')));

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/dialogs/testing/module-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': pageHtml(), ...moduleFiles([H0, N, OLD_N]) },
  });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountFrame');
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
        'modules-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png',
      ),
    });
  });
});

describe('the module selection dialog in the frame', () => {
  it('"m" opens it; an H0 and an N system chosen fill the bar with the pieces of both', async () => {
    await t.page.keyboard.press('m');
    const dialog = t.page.locator('.ixo-dialog', { has: t.page.locator('.module-selection') });
    await expect.poll(shownRows).toContain(H0);
    // The first time, the introduction points at the first row's check box, then at the star,
    // the archive box and the filter; its close button ends it.
    const bubble = t.page.locator('.teaching-bubble');
    await expect.poll(() => bubble.locator('.teaching-counter').textContent()).toBe('1 / 4');
    expect(await bubble.locator('.teaching-content').textContent()).toMatch(/^Tick every module/);
    const box = (await t.page.locator('.module-selection [data-teach-id="selection-checkbox"]').boundingBox())!;
    const frame = (await t.page.locator('.teaching-highlight').boundingBox())!;
    expect([frame.x + 3, frame.y + 3, frame.width - 6, frame.height - 6].map(Math.round)).toEqual(
      [box.x, box.y, box.width, box.height].map(Math.round),
    );
    await bubble.locator('.teaching-nav-btn').last().click();
    await bubble.locator('.teaching-nav-btn').last().click();
    expect(await bubble.locator('.teaching-content').textContent()).toMatch(/^The archive box/);
    await bubble.locator('.teaching-close').click();
    expect(await bubble.count()).toBe(0);
    // The discontinued system waits in the archive box; the filter is focused and narrows by word starts.
    expect(await shownRows()).not.toContain(OLD_N);
    await t.page.keyboard.type('kato');
    expect(await shownRows()).toEqual([N]);
    await t.page.locator(`.module-selection tr[data-id="${N}"] .row-toggle`).click();
    await t.page.locator('.module-selection input').first().fill('');
    await t.page.locator('.module-selection input').first().dispatchEvent('input');
    await expect.poll(shownRows).toContain(H0);
    await t.page.locator(`.module-selection tr[data-id="${H0}"] .row-toggle`).click();
    await t.page.locator('[data-teach-id="archive-box"]').click();
    expect(await shownRows()).toContain(OLD_N);
    await dialog.locator('button[data-result="OK"]', { hasText: 'Activate' }).click();
    await expect
      .poll(async () => (await call<string[]>('barModules')).sort())
      .toEqual([H0, N].sort());
    expect(await call<string[]>('activeModules')).toEqual([H0, N].sort());
    expect(await t.page.locator('.module-selection').count()).toBe(0);
  });

  it('opens again with the active systems selected and first, and Cancel changes nothing', async () => {
    await t.page.keyboard.press('m');
    await expect.poll(shownRows).toContain(H0);
    // The introduction was shown the first time.
    expect(await t.page.locator('.teaching-bubble').count()).toBe(0);
    const rows = await shownRows();
    expect(new Set(rows.slice(0, 2))).toEqual(new Set([H0, N]));
    const selected = await t.page
      .locator('.module-selection tr.list-entry.selected')
      .evaluateAll((r) => r.map((x) => x.getAttribute('data-id')));
    expect(selected.sort()).toEqual([H0, N].sort());
    await t.page.locator(`.module-selection tr[data-id="${N}"] .row-toggle`).click();
    await t.page.locator('.ixo-dialog button[data-result="CLOSE"]').last().click();
    await expect.poll(() => t.page.locator('.module-selection').count()).toBe(0);
    expect(await call<string[]>('activeModules')).toEqual([H0, N].sort());
  });
});
