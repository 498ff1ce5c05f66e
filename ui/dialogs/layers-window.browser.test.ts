import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

const OUTPUT = join('build', 'test-output', 'dialogs');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}

const win = () => t.page.locator('.tool-window', { has: t.page.locator('.layers-tool-window') });
const row = (id: string) => win().locator(`tr.list-entry[data-id="${id}"]`);
const cell = (id: string, column: string) => row(id).locator(`td[data-column-id="${column}"]`);
const shownIds = () => win().locator('tr.list-entry').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-id')));
const text = async (l: Locator) => (await l.textContent())?.replace(/\s+/g, ' ').trim();
const title = (l: Locator) => l.getAttribute('title');
const layers = () => call<[string, string, boolean, boolean, string][]>('layers');

async function overlay(id: string, className: string) {
  await cell(id, 'name').hover();
  return cell(id, 'name').locator('.overlay-button.' + className);
}

async function answerPrompt(title: string, text: string): Promise<void> {
  const dialog = t.page.locator(`.ixo-dialog[aria-label="${title}"]`);
  await dialog.locator('input').fill(text);
  await dialog.locator('button[data-result="OK"]').click();
  await expect.poll(() => dialog.count()).toBe(0);
}

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/dialogs/testing/layers-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
  await t.page.setViewportSize({ width: 1200, height: 800 });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async ({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, 'layers-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
  // each test starts with no window open
  if (await win().count()) await win().locator('.title .close').click();
  await expect.poll(() => call<boolean>('windowOpen')).toBe(false);
});

describe('the Layers window', () => {
  it('switches visibility, lock and display mode, adds a layer and deletes one', async () => {
    await call('makeTable', [
      ['a', 'Notes', true, false, 'xray'],
      ['2', '', false, true, 'faint'],
      ['0', 'Track', true, false, 'normal'],
    ]);
    await call('openWindow');
    await expect.poll(() => text(win().locator('.title-text'))).toBe('Layers');
    expect(await shownIds()).toEqual(['0', '2', 'a']);
    expect(await win().locator('th').allTextContents()).toEqual(['Visibility', 'Locked', 'Display', 'No. ↑', 'Name']);
    await expect.poll(() => text(cell('2', 'display').locator('.single-select'))).toBe('faint');

    // hidden layer 2 becomes visible; layer 0 gets locked
    const hiddenEye = cell('2', 'vis').locator('[role="button"]');
    await expect.poll(() => title(hiddenEye)).toBe('Hidden');
    expect(await hiddenEye.locator('path').evaluate((p) => getComputedStyle(p).stroke)).toBe('rgb(136, 136, 136)');
    await hiddenEye.click();
    await expect.poll(() => title(cell('2', 'vis').locator('[role="button"]'))).toBe('Visible');
    await cell('0', 'lock').locator('[role="button"]').click();
    await expect.poll(() => title(cell('0', 'lock').locator('[role="button"]'))).toBe('Locked');
    await cell('a', 'display').locator('.single-select').click();
    await t.page.getByRole('option', { name: 'wireframe', exact: true }).click();
    expect(await layers()).toEqual([
      ['0', 'Track', true, true, 'normal'],
      ['2', '', true, true, 'faint'],
      ['a', 'Notes', true, false, 'wireframe'],
    ]);
    expect(await call('changeCount')).toBe(3);

    // a new layer takes the first free number and is the one selected row
    await win().locator('button.add-layer').click();
    expect(await shownIds()).toEqual(['0', '1', '2', 'a']);
    await expect.poll(() => text(cell('1', 'name'))).toBe('Layer 1');
    await expect.poll(() => win().locator('tr.list-entry.selected').getAttribute('data-id')).toBe('1');

    // without a delete callback the layer only leaves the table
    await (await overlay('a', 'delete-layer')).click();
    expect(await shownIds()).toEqual(['0', '1', '2']);
    expect((await layers()).map((l) => l[0])).toEqual(['0', '1', '2']);
    expect(await call('changeCount')).toBe(5);
  });

  it('offers deleting only with more than one layer and hands the deletion to the delete callback', async () => {
    await call('makeTable', [['0', 'Track', true, false, 'normal']]);
    await call('openWindow', true);
    await cell('0', 'name').hover();
    await expect.poll(() => cell('0', 'name').locator('.overlay-button.rename-layer').isVisible()).toBe(true);
    expect(await cell('0', 'name').locator('.overlay-button.delete-layer').count()).toBe(0);
    await win().locator('button.add-layer').click();
    for (const id of ['0', '1']) expect(await row(id).locator('.overlay-button.delete-layer').count()).toBe(1);
    await (await overlay('0', 'delete-layer')).click();
    expect(await call('deletedIds')).toEqual(['0']);
    expect(await shownIds()).toEqual(['1']);
    expect(await row('1').locator('.overlay-button.delete-layer').count()).toBe(0);
  });

  it('renames a layer, leaving the name as it is for blanks, and shows all layers keeping locks and modes', async () => {
    await call('makeTable', [
      ['0', 'Track', false, true, 'wireframe'],
      ['1', 'Scenery', false, false, 'mesh'],
    ]);
    await call('openWindow');
    await (await overlay('1', 'rename-layer')).click();
    await answerPrompt('Rename Layer', '   ');
    await expect.poll(() => text(cell('1', 'name'))).toBe('Scenery');
    await (await overlay('1', 'rename-layer')).click();
    await answerPrompt('Rename Layer', '  Yard ');
    await expect.poll(() => text(cell('1', 'name'))).toBe('Yard');
    expect(await call('changeCount')).toBe(1);

    await win().locator('button.show-all-layers').click();
    expect(await layers()).toEqual([
      ['0', 'Track', true, true, 'wireframe'],
      ['1', 'Yard', true, false, 'mesh'],
    ]);
    for (const id of ['0', '1']) await expect.poll(() => title(cell(id, 'vis').locator('[role="button"]'))).toBe('Visible');
  });

  it('is one window: a second call brings it forward, closing lets the next call build it anew', async () => {
    await call('makeTable', [['0', '', true, false, 'normal']]);
    await call('openWindow');
    await call('openWindow');
    expect(await win().count()).toBe(1);
    expect(await call('windowOpen')).toBe(true);
    await win().locator('.title .close').click();
    expect(await win().count()).toBe(0);
    expect(await call('windowOpen')).toBe(false);
    await call('openWindow');
    expect(await win().count()).toBe(1);
  });

  it('puts the manual icon it is given in the title bar, leading to the page of the layers', async () => {
    await call('makeTable', [['0', '', true, false, 'normal']]);
    await call('openWindow', false, true);
    const icon = win().locator('.title .manual-link');
    expect(await icon.getAttribute('title')).toBe('Open the manual');
    await icon.click();
    expect(await call('openedManualPages')).toEqual(['layer-tool-dialog']);
  });

  it('shows a layer added in the set-layer dialog while it is open', async () => {
    await call('makeTable', [
      ['0', 'Track', true, false, 'normal'],
      ['1', '', false, true, 'normal'],
    ]);
    await call('openWindow');
    await call('openSetLayer', '');
    const dialog = t.page.locator('.ixo-dialog[aria-label="Set Layer"]');
    await expect.poll(() => text(dialog.locator('.single-select'))).toBe('No layer');
    await dialog.locator('.add-layer').click();
    await answerPrompt('Add layer', ' Sidings ');
    await expect.poll(() => text(dialog.locator('.single-select'))).toBe('2: Sidings');
    expect(await shownIds()).toEqual(['0', '1', '2']);
    await expect.poll(() => text(cell('2', 'name'))).toBe('Sidings');
    await dialog.locator('button[data-result="OK"]').click();
    await expect.poll(() => call('setLayerResult')).toEqual({ layer: '2', button: 'OK' });
  });
});
