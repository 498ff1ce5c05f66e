import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

// Many places of one name, so that the list has more than it shows.
const villages = Array.from({ length: 230 }, (_, i) => `Dorf ${i}\t46.${String(i).padStart(3, '0')}\t7.5\t${500 + i}`).join('\n');

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/dialogs/testing/location-picker-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    files: {
      'index.html': widgetPageHtml(),
      'locations/countries.txt': 'FR\nCH\n',
      'locations/ch.txt': `Zürich\t47.36667\t8.55\t429\nWinterthur\t47.5\t8.75\t439\n${villages}\n`,
      'locations/fr.txt': 'Paris\t48.85341\t2.3488\t42\nLyon\t45.74846\t4.84671\t170\n',
    },
  });
});
afterAll(async () => {
  await t?.close();
});

const picker = () => t.page.locator('.location-picker');
const names = () => picker().locator('.location-picker-list button > span:first-child').allTextContents();
const hint = () => picker().locator('.location-picker-hint').textContent();
const answers = () => t.page.evaluate(() => (window as any).__test.answered());
const press = (result: 'OK' | 'CLOSE') => t.page.locator(`.ixo-dialog button[data-result="${result}"]`).click();

async function open(): Promise<void> {
  await t.page.evaluate(() => (window as any).__test.open());
  await expect.poll(() => picker().isVisible()).toBe(true);
}

describe('the location picker', () => {
  it('offers the built-in places of a country, finds them by name and fills in the chosen one', async () => {
    await open();
    // Nothing stored, and no list for the region of the page's language (US): the first
    // preferred country with a list, CH, comes before the list's first, FR.
    await expect.poll(names).toContain('Zürich');
    expect(await picker().locator('.combo-box input').inputValue()).toBe('Switzerland');
    expect(await picker().locator('.location-picker-more').textContent()).toBe('Showing the first 200 of 232 matches — refine the search.');
    await expect.poll(() => t.page.evaluate(() => document.activeElement?.getAttribute('name'))).toBe('search');

    await t.page.keyboard.type('zur');
    await expect.poll(names).toEqual(['Zürich']);
    expect(await picker().locator('.location-picker-more').textContent()).toBe('');
    expect(await picker().locator('.location-picker-place').first().textContent()).toBe('Zürich47.367 N, 8.550 E · 429 m');
    await picker().locator('.location-picker-place', { hasText: 'Zürich' }).click();
    expect(await picker().locator('input[name="coordinates"]').inputValue()).toBe('47.36667,8.55');
    expect(await picker().locator('input[name="name"]').inputValue()).toBe('Zürich, Switzerland');
    expect(await picker().locator('input[name="height"]').inputValue()).toBe('429');
    expect(await hint()).toBe('Selected location: Zürich, Switzerland');

    // Typed coordinates near a listed place name it.
    await picker().locator('input[name="coordinates"]').fill('47.37 N, 8.55 E');
    await expect.poll(hint).toBe('Selected location: Zürich, Switzerland');
    await picker().locator('input[name="coordinates"]').fill('47.45 N, 8.6 E');
    await expect.poll(hint).toBe('Near Zürich, Switzerland (10 km)');
    await picker().locator('input[name="name"]').fill('');
    await press('OK');
    await expect.poll(answers).toEqual([{ name: 'near Zürich, Switzerland', lat: 47.45, lon: 8.6, mASL: 429 }]);
    expect(await t.page.evaluate(() => (window as any).__test.stored('@last'))).toEqual({ name: 'near Zürich, Switzerland', lat: 47.45, lon: 8.6, mASL: 429 });
  });

  it('keeps the chosen country for the next time, and names a place far from all "Custom"', async () => {
    await open();
    await expect.poll(names).toContain('Zürich');
    const country = picker().locator('.combo-box input');
    await country.fill('Fra');
    await t.page.locator('[role="listbox"] >> text=France').click();
    await expect.poll(names).toEqual(['Paris', 'Lyon']);
    await expect.poll(() => t.page.evaluate(() => (window as any).__test.stored('@country'))).toBe('FR');
    await press('CLOSE');
    await expect.poll(async () => (await answers()).length).toBe(2);
    expect((await answers())[1]).toBeNull();

    await open();
    await expect.poll(names).toEqual(['Paris', 'Lyon']);
    expect(await country.inputValue()).toBe('France');
    // Without an initial place the last picked one is shown.
    expect(await picker().locator('input[name="coordinates"]').inputValue()).toBe('47.45,8.6');
    await picker().locator('input[name="coordinates"]').fill('0,0');
    await picker().locator('input[name="name"]').fill('');
    await picker().locator('input[name="height"]').fill('');
    await press('OK');
    await expect.poll(async () => (await answers())[2]).toEqual({ name: 'Custom', lat: 0, lon: 0 });
  });

  it('saves an own place, replaces one of the same name, and deletes the selected one', async () => {
    await open();
    const save = picker().locator('button[name="save"]');
    const remove = picker().locator('button[name="delete"]');
    await picker().locator('input[name="coordinates"]').fill('north');
    expect(await save.isDisabled()).toBe(true);
    expect(await remove.isDisabled()).toBe(true);
    await picker().locator('input[name="coordinates"]').fill('46.5,7.9');
    await picker().locator('input[name="name"]').fill('Yard');
    await save.click();
    await expect.poll(() => picker().locator('.location-picker-saved').allTextContents()).toEqual(['Yard46.500 N, 7.900 E']);
    await picker().locator('input[name="coordinates"]').fill('46.6,7.8');
    await picker().locator('input[name="height"]').fill('1200');
    await save.click();
    await expect.poll(() => picker().locator('.location-picker-saved').allTextContents()).toEqual(['Yard46.600 N, 7.800 E · 1200 m']);
    expect(await t.page.evaluate(() => (window as any).__test.savedNames())).toEqual(['Yard']);
    // Own places come first, in bold, with their tooltip.
    expect((await names())[0]).toBe('Yard');
    expect(await picker().locator('.location-picker-saved').getAttribute('title')).toBe('Your own location');
    await picker().locator('.location-picker-saved').click();
    expect(await remove.isDisabled()).toBe(false);
    await remove.click();
    await expect.poll(() => picker().locator('.location-picker-saved').count()).toBe(0);
    expect(await remove.isDisabled()).toBe(true);
    expect(await t.page.evaluate(() => (window as any).__test.savedNames())).toEqual([]);
    await press('CLOSE');
    expect(t.errors).toEqual([]);
  });
});
