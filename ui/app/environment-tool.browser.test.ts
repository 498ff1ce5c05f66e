// The environment tool in the window's frame: Shift+E opens it, choosing the sky draws the sky
// behind the 3D view, and an undo takes it away again.

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from '../editor/testing/editor-page-fixture';
import type { TopRow } from './testing/environment-page';

const OUTPUT = join('build', 'test-output', 'frame');

let t: TestPage;
const call = <T>(name: string, ...args: unknown[]): Promise<T> =>
  t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/environment-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles(['Märklin C-Gleis H0']) },
  });
  await t.page.setViewportSize({ width: 1200, height: 800 });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountWindow');
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, 'environment-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

const near = (got: number[], want: number[], tolerance: number): boolean => got.every((v, i) => Math.abs(v - want[i]!) <= tolerance);
/** Most of the row's samples (a moon may stand in one of them). */
const mostly = (row: TopRow, want: number[], tolerance: number): boolean => row.pixels.filter((p) => near(p, want, tolerance)).length >= 2;

describe('the environment tool in the frame', () => {
  it('opens on Shift+E, draws the sky behind the 3D view when chosen, and undo takes it away', async () => {
    await call('setViewMode', '3d_kolmo');
    const before = await call<TopRow>('topRow');
    expect(before.layers).toBe(0);
    expect(mostly(before, before.clear, 1)).toBe(true);

    await call('focusPlan');
    await t.page.keyboard.press('Shift+E');
    const tool = t.page.locator('.environment-tool');
    await expect.poll(() => tool.isVisible()).toBe(true);
    // Without all settings only time and place and the sky show.
    expect(await tool.locator('details.environment-section').evaluateAll((ds) => ds.map((d) => (d as HTMLElement).dataset.section))).toEqual(['time', 'backdrop']);
    // A second press keeps the one window.
    await t.page.keyboard.press('Shift+E');
    expect(await t.page.locator('.environment-tool').count()).toBe(1);

    await tool.locator('details[data-section="backdrop"] > summary').click();
    const background = tool.locator('select[name="background"]');
    await background.selectOption('sky');
    const sky = await call<TopRow>('topRow');
    expect(sky.layers).toBeGreaterThanOrEqual(1);
    expect(mostly(sky, sky.expected, 8), `${JSON.stringify(sky.pixels)} against ${sky.expected}`).toBe(true);
    expect(mostly(sky, before.clear, 8)).toBe(false);

    expect(await call<boolean>('undoPlan')).toBe(true);
    const undone = await call<TopRow>('topRow');
    expect(undone.layers).toBe(0);
    expect(mostly(undone, undone.clear, 1)).toBe(true);
    await expect.poll(() => tool.locator('select[name="background"]').inputValue()).not.toBe('sky');
  });

  it('sets the clock from a typed date and time as one step that one undo takes back', async () => {
    const tool = t.page.locator('.environment-tool');
    expect(await tool.locator('select[name="clock"]').inputValue()).toBe('realtime');
    await tool.locator('input[name="date"]').fill('2026-06-21');
    await tool.locator('input[name="date"]').press('Tab');
    await tool.locator('input[name="time"]').fill('12:30:00');
    await tool.locator('input[name="time"]').press('Tab');
    expect(await tool.locator('select[name="clock"]').inputValue()).toBe('fixed');
    await expect.poll(() => tool.locator('input[name="time"]').inputValue()).toBe('12:30:00');
    // Another time typed, then back to the stored one; storing keeps the new one.
    await tool.locator('input[name="time"]').fill('18:00:00');
    await tool.locator('input[name="time"]').press('Tab');
    await tool.locator('.environment-clock-back').click();
    expect(await tool.locator('input[name="time"]').inputValue()).toBe('18:00:00');
    expect(await call<boolean>('undoPlan')).toBe(true);
    await tool.locator('.environment-clock-back').click();
    await expect.poll(() => tool.locator('input[name="time"]').inputValue()).toBe('12:30:00');
    expect(await call<boolean>('undoPlan')).toBe(true);
    await expect.poll(() => tool.locator('input[name="time"]').inputValue()).not.toBe('12:30:00');
    expect(await tool.locator('input[name="date"]').inputValue()).toBe('2026-06-21');
    expect(await call<boolean>('undoPlan')).toBe(true);
    await expect.poll(() => tool.locator('select[name="clock"]').inputValue()).toBe('realtime');
  });

  it('takes a typed place from the location picker, keeps it as an own place, and undo puts the old place back', async () => {
    const tool = t.page.locator('.environment-tool');
    const place = tool.locator('.environment-place');
    const before = await place.textContent();
    const pick = async (): Promise<void> => {
      await tool.locator('.environment-pick-location').click();
      await expect.poll(() => t.page.locator('.location-picker').isVisible()).toBe(true);
    };
    await pick();
    const picker = t.page.locator('.location-picker');
    await picker.locator('input[name="coordinates"]').fill('north');
    await expect.poll(() => picker.locator('.location-picker-hint').textContent()).toContain('47.37 N, 8.63 E');
    await picker.locator('input[name="coordinates"]').fill('33.92 S, 18.42 E');
    await picker.locator('input[name="name"]').fill('Cape Town');
    await picker.locator('input[name="height"]').fill('25');
    await picker.locator('button[name="save"]').click();
    await expect.poll(() => picker.locator('.location-picker-saved').count()).toBe(1);
    await t.page.locator('.ixo-dialog button[data-result="OK"]').click();
    await expect.poll(() => place.textContent()).toBe('Cape Town · 33.920 S, 18.420 E');

    // The own place is offered the next time.
    await pick();
    expect(await t.page.locator('.location-picker .location-picker-saved').allTextContents()).toEqual(['Cape Town33.920 S, 18.420 E · 25 m']);
    await t.page.locator('.ixo-dialog button[data-result="CLOSE"]').click();
    expect(await place.textContent()).toBe('Cape Town · 33.920 S, 18.420 E');

    expect(await call<boolean>('undoPlan')).toBe(true);
    await expect.poll(() => place.textContent()).toBe(before);
  });

  it('writes the plan properties on OK as one step, and the plan takes the chosen scale', async () => {
    await call('openPlanProperties');
    const dialog = t.page.locator('.plan-properties-dialog');
    await expect.poll(() => dialog.isVisible()).toBe(true);
    await dialog.locator('input[name="author"]').fill('A. Builder');
    await dialog.locator('select[name="license"]').selectOption('cc-by');
    await dialog.locator('input[name="backgroundColor"]').evaluate((i: HTMLInputElement) => {
      i.value = '#336699';
      i.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await dialog.locator('.scale-select input').first().fill('160');
    await dialog.locator('.scale-select input').first().press('Tab');
    await t.page.locator('.ixo-dialog button[data-result="OK"]').click();
    await expect.poll(() => call<{ author: string }>('storedProperties')).toEqual({ author: 'A. Builder', license: 'cc-by', scale: 160, background: '#336699' });
    expect(await call<number>('planScale')).toBe(160);
    expect(await call<boolean>('undoPlan')).toBe(true);
    expect((await call<{ author: string }>('storedProperties')).author).toBe('');

    // Closing the dialog writes nothing.
    await call('openPlanProperties');
    await dialog.locator('input[name="author"]').fill('Someone else');
    await t.page.locator('.ixo-dialog button[data-result="CLOSE"]').click();
    expect((await call<{ author: string }>('storedProperties')).author).toBe('');
  });
});
