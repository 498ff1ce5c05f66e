// The commands of Insert › Object repository…, Insert › Table…, View › Display overrides… and
// Tools › Track annotations… in a window as the program wires it, over the shipped object
// repositories.

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  openTestPage,
  REPO_ROOT,
  WEBGL_CHROMIUM_ARGS,
  type TestPage,
} from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from '../editor/testing/editor-page-fixture';

const OUTPUT = join('build', 'test-output', 'frame');

let t: TestPage;
const call = <T>(name: string, ...args: unknown[]): Promise<T> =>
  t.page.evaluate(
    ([n, a]) =>
      (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](
        ...(a as unknown[]),
      ),
    [name, args] as const,
  ) as Promise<T>;
const dialog = (title: string) => t.page.locator(`.ixo-dialog[aria-label="${title}"]`);

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/frame-dialogs-app-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles([]) },
  });
  await t.page.setViewportSize({ width: 1400, height: 900 });
  await t.page.goto(t.server.url + 'index.html');
  await call('mountApp');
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
        'frame-dialogs-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png',
      ),
    });
  });
});

describe('the frame dialogs in the window', () => {
  it('inserts an object from the shipped stations repository', async () => {
    expect(await call('runCommand', 'insertObjectRepository')).toBe(true);
    const repo = dialog('Object repository');
    await expect
      .poll(() => repo.locator('.object-repository-list .list-entry').count(), { timeout: 20000 })
      .toBeGreaterThan(0);
    const first = await repo.locator('.object-repository-list .list-entry').first().textContent();
    // the chosen object is drawn in the preview
    const drawnPixels = () =>
      t.page.evaluate(() => {
        const c = document.querySelector(
          '.object-repository-dialog .preview-view canvas',
        ) as HTMLCanvasElement | null;
        const data = c?.getContext('2d')?.getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        if (data)
          for (let i = 0; i < data.length; i += 4)
            if (data[i + 3] > 0 && (data[i] < 240 || data[i + 1] < 240 || data[i + 2] < 240)) n++;
        return n;
      });
    await expect.poll(drawnPixels, { timeout: 20000 }).toBeGreaterThan(100);
    await repo.locator('button[data-result="OK"]').click();
    await expect.poll(() => call<string[]>('planElements').then((e) => e.length)).toBe(1);
    expect(first).toBeTruthy();
    await t.page.keyboard.press('Escape');
  });

  it('shows the display overrides at once and puts the plan’s back on Close', async () => {
    expect(await call('overrides')).toEqual({});
    expect(await call('runCommand', 'showDisplayOverrides')).toBe(true);
    const settings = dialog('Display Settings');
    await settings.locator('.display-overrides-presets .single-select').click();
    await t.page
      .locator('.option-popup, [role="listbox"]')
      .getByText('Print', { exact: true })
      .first()
      .click();
    await expect
      .poll(() => call<Record<string, unknown>>('overrides'))
      .toMatchObject({ centerLine: true, sleepers: false, showElementName: 'short' });
    await settings.locator('button[data-result="CLOSE"]').click();
    await expect.poll(() => call('overrides')).toEqual({});
  });

  it('closes the display settings on Escape and leaves the placing of a new object in the plan beneath alone', async () => {
    // An object from the repository follows the pointer until it is put down; Escape in the plan
    // would take it back. With a dialog above the plan, Escape is the dialog's.
    expect(await call('runCommand', 'insertObjectRepository')).toBe(true);
    const repo = dialog('Object repository');
    await expect
      .poll(() => repo.locator('.object-repository-list .list-entry').count(), { timeout: 20000 })
      .toBeGreaterThan(0);
    await repo.locator('button[data-result="OK"]').click();
    await expect.poll(() => call<string[]>('planElements').then((e) => e.length)).toBe(1);
    expect(await call('runCommand', 'showDisplayOverrides')).toBe(true);
    const settings = dialog('Display Settings');
    await expect.poll(() => settings.count()).toBe(1);
    await t.page.keyboard.press('Escape');
    await expect.poll(() => settings.count()).toBe(0);
    expect(await call<string[]>('planElements')).toHaveLength(1);
    // Now the plan's: the placing is taken back.
    await t.page.keyboard.press('Escape');
    await expect.poll(() => call<string[]>('planElements').then((e) => e.length)).toBe(0);
  });

  it('opens the track annotation refresh on a plan without annotations', async () => {
    expect(await call('runCommand', 'refreshTrackAnnotations')).toBe(true);
    const refresh = dialog('Refresh Track Annotations');
    await expect
      .poll(() => refresh.locator('.annotation-refresh-hint').textContent())
      .toBe('This plan has no track annotations yet.');
    await refresh.locator('button[data-result="CLOSE"]').click();
    await expect.poll(() => refresh.count()).toBe(0);
  });

  it('makes a baseboard from Insert › Table…, shaped in its dialog, one step to undo', async () => {
    expect(await call<{ id: string; title: string }[]>('insertMenu')).toContainEqual({
      id: 'newTable',
      title: 'Table…',
    });
    const polygons = () =>
      call<string[]>('planElements').then((e) => e.filter((x) => x.startsWith('Polygon:')));
    const before = await polygons();
    expect(await call('chooseInsertEntry', 'newTable')).toBe(true);
    const board = dialog('New baseboard');
    // the plan preview with the polygon editor's panel beside it
    const panel = board.locator('.polygon-editor-panel');
    await expect.poll(() => panel.count(), { timeout: 20000 }).toBe(1);
    expect(await panel.locator('input[data-key="close"]').isChecked()).toBe(true);
    expect(await panel.locator('input[data-key="fill"]').isChecked()).toBe(true);
    const height = panel.locator('input.editing-input[type="number"]');
    await height.fill('40');
    await height.press('Enter');
    await height.blur();
    await board.locator('button[data-result="OK"]').click();
    await expect.poll(() => board.count()).toBe(0);
    await expect.poll(() => polygons().then((p) => p.length)).toBe(before.length + 1);
    expect(await call('dropDrag')).toBe(true);
    const [made] = (await polygons()).filter((p) => !before.includes(p));
    const table = await call<Record<string, unknown>>('polygonOf', made!.slice('Polygon:'.length));
    const colours = await call<{ stroke: string; fill: string }>('drawingColours');
    expect(table).toMatchObject({
      closed: true,
      filled: true,
      table: true,
      height: 40,
      solid: true,
      color: colours.stroke,
      fillColor: colours.fill,
    });
    // a rectangle about its frame's origin
    const points = table.points as [number, number][];
    expect(points).toHaveLength(4);
    const [w, h] = [points[1]![0] - points[0]![0], points[2]![1] - points[1]![1]];
    expect(w).toBeGreaterThan(0);
    expect(h).toBeGreaterThan(0);
    expect(points).toEqual([
      [-w / 2, -h / 2],
      [w / 2, -h / 2],
      [w / 2, h / 2],
      [-w / 2, h / 2],
    ]);
    expect(await call('undo')).toBe(true);
    await expect.poll(() => polygons()).toEqual(before);
  });

  it('leaves the plan as it was when the baseboard dialog is closed', async () => {
    const before = await call<string[]>('planElements');
    expect(await call('runCommand', 'newTable')).toBe(true);
    const board = dialog('New baseboard');
    await expect.poll(() => board.locator('.polygon-editor-panel').count(), { timeout: 20000 }).toBe(1);
    await board.locator('button[data-result="CLOSE"]').click();
    await expect.poll(() => board.count()).toBe(0);
    expect(await call('dropDrag')).toBe(false);
    expect(await call('planElements')).toEqual(before);
  });
});
