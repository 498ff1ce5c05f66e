import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from './testing/editor-page-fixture';
import type { ModesState, MountResult, PieceInfo } from './testing/editor-page';
import type { PlacedPiece, RecordText } from './testing/exchange-page';

const OUTPUT = join('build', 'test-output', 'editor');

let t: TestPage;
let second: Page;

function call<T>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}

/** Page coordinates of a plan point. */
async function at(page: Page, x: number, y: number): Promise<[number, number]> {
  const box = await call<{ left: number; top: number }>(page, 'canvasBox');
  const p = await call<{ x: number; y: number }>(page, 'cssPointOf', x, y, 0);
  return [box.left + p.x, box.top + p.y];
}

const mount = (page: Page) => call<MountResult>(page, 'mountEditorPage', { width: 800, height: 500 });

beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/editor/testing/editor-page.ts', 'ui/editor/testing/exchange-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles(['Märklin C-Gleis H0']) },
  });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  second = await t.browser.newPage();
  await second.goto(t.server.url + 'index.html?manual=1');
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, 'exchange-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('copy, paste and drop on the editor page in Chromium', () => {
  it('copies two pieces and pastes them into a second editor page, where they arrive connected to each other', async () => {
    await mount(t.page);
    await mount(second);
    const record = await call<RecordText>(t.page, 'copyElements', ['2', '3']);
    expect(JSON.parse(record.text).map((n: { _type: string }) => n._type)).toEqual(['RefExt', 'RefExt']);
    expect(await call<boolean>(second, 'pasteRecord', record)).toBe(true);
    // the copies follow the pointer until the release, away from the plan's own pieces
    await second.mouse.move(...(await at(second, 94, 60)));
    await second.mouse.move(...(await at(second, 94, 97)));
    await second.mouse.down();
    await second.mouse.up();
    const pieces = await call<PlacedPiece[]>(second, 'placedPieces');
    expect(pieces.map((p) => p.label)).toEqual(['Drag me', 'Turn me', 'Drag me', 'Turn me']);
    const [, , a, b] = pieces;
    expect(new Set([a.id, b.id, '2', '3']).size).toBe(4);
    expect(a.connected).toEqual([b.id]);
    expect(b.connected).toEqual([a.id]);
    // the first move put the first copy's position under the pointer, which then took it along
    // (to the 10 mm grid point nearest to the pointer at 94, 97)
    const first = await call<PieceInfo>(second, 'piece', a.id);
    expect(first.position).toEqual([90, 100, 0]);
    // the first page's plan is as it was
    expect((await call<PlacedPiece[]>(t.page, 'placedPieces')).map((p) => p.connected)).toEqual([['3'], ['2']]);
  });

  it('puts a pasted copy under the pointer resting over the plan, where a click without a move drops it', async () => {
    await mount(t.page);
    const record = await call<RecordText>(t.page, 'copyElements', ['2']);
    const original = await call<PieceInfo>(t.page, 'piece', '2');
    const rest = await at(t.page, 94, 100);
    await t.page.mouse.move(rest[0] - 40, rest[1]);
    await t.page.mouse.move(...rest);
    expect(await call<boolean>(t.page, 'pasteRecord', record)).toBe(true);
    const copy = (await call<PlacedPiece[]>(t.page, 'placedPieces'))[2].id;
    // its position is under the pointer at once (on the 10 mm grid point nearest to it)
    const shown = (await call<PieceInfo>(t.page, 'piece', copy)).position;
    expect(Math.abs(shown[0] - 94)).toBeLessThanOrEqual(5);
    expect(Math.abs(shown[1] - 100)).toBeLessThanOrEqual(5);
    await t.page.mouse.down();
    await t.page.mouse.up();
    expect((await call<{ state: string }>(t.page, 'state')).state).toBe('navigation');
    expect((await call<PieceInfo>(t.page, 'piece', copy)).position).toEqual(shown);
    expect((await call<PieceInfo>(t.page, 'piece', '2')).position).toEqual(original.position);
  });

  it('sets a copy pasted while the pointer is off the plan a little off its original, and it follows the pointer back in', async () => {
    await mount(t.page);
    const record = await call<RecordText>(t.page, 'copyElements', ['2']);
    // over the plan, then off it to the right (the editor spans 20 to 820)
    await t.page.mouse.move(...(await at(t.page, 94, 100)));
    await t.page.mouse.move(900, 300);
    expect(await call<boolean>(t.page, 'pasteRecord', record)).toBe(true);
    const copy = (await call<PlacedPiece[]>(t.page, 'placedPieces'))[2].id;
    const position = (await call<PieceInfo>(t.page, 'piece', copy)).position;
    const own = await call<{ x: number; y: number }>(t.page, 'cssPointOf', ...(await call<PieceInfo>(t.page, 'piece', '2')).position);
    const set = await call<{ x: number; y: number }>(t.page, 'cssPointOf', ...position);
    // 20 pixels right of and below the original on the screen
    expect(set.x - own.x).toBeCloseTo(20, 3);
    expect(set.y - own.y).toBeCloseTo(20, 3);
    await t.page.mouse.move(...(await at(t.page, 94, -90)));
    await t.page.mouse.move(...(await at(t.page, 94, -100)));
    await t.page.mouse.down();
    await t.page.mouse.up();
    const dropped = (await call<PieceInfo>(t.page, 'piece', copy)).position;
    expect(Math.abs(dropped[0] - 94)).toBeLessThanOrEqual(5);
    expect(Math.abs(dropped[1] + 100)).toBeLessThanOrEqual(5);
  });

  it('pastes the SVG form of a copy as the pieces, not as a drawing', async () => {
    await mount(t.page);
    await mount(second);
    const record = await call<RecordText>(t.page, 'copyElements', ['2', '3'], true);
    expect(record.text).toBe(record.svg);
    expect(await call<boolean>(second, 'pasteRecord', { text: record.text })).toBe(true);
    await second.mouse.move(...(await at(second, 94, -60)));
    await second.mouse.move(...(await at(second, 94, -95)));
    await second.mouse.down();
    await second.mouse.up();
    const pieces = await call<PlacedPiece[]>(second, 'placedPieces');
    expect(pieces).toHaveLength(4);
    expect(pieces[2].connected).toEqual([pieces[3].id]);
  });

  it('makes the picture of a copy within the largest size asked for, with the pieces drawn on it', async () => {
    await mount(t.page);
    const wide = await call<{ width: number; height: number; drawn: number }>(t.page, 'copiedPictureSize', ['2', '3'], 256, 1080);
    expect(wide.width).toBe(256);
    expect(wide.height).toBeLessThan(256);
    expect(wide.height).toBeGreaterThanOrEqual(1);
    expect(wide.drawn).toBeGreaterThan(100);
    const low = await call<{ width: number; height: number }>(t.page, 'copiedPictureSize', ['2', '3'], 7680, 128);
    expect(low.height).toBe(128);
    // the same shape, within the rounding of the small picture's height
    expect(Math.abs(low.width / low.height - wide.width / wide.height) / (wide.width / wide.height)).toBeLessThan(0.05);
  });

  it('scales two paths by 2 about the chosen corner through the dialog, undone in one step', async () => {
    await mount(t.page);
    const ids = await call<string[]>(t.page, 'addPaths');
    const before = await call<{ lower: number[]; higher: number[] }>(t.page, 'boundsOf', ids);
    const history = (await call<{ historyIndex: number }>(t.page, 'state')).historyIndex;
    await call(t.page, 'openScale');
    const dialog = t.page.locator('.ixo-dialog');
    await dialog.locator('input').first().fill('2');
    await dialog.locator('input').first().press('Tab');
    // the point x = 1, y = 0 of the 2D selector, drawn at its top right (y runs downwards)
    const canvas = await dialog.locator('.anchor-point-selector canvas').boundingBox();
    const side = 110,
      margin = 14,
      inner = side - 2 * margin;
    await t.page.mouse.click(canvas!.x + margin + inner, canvas!.y + margin + 0);
    await dialog.locator('button[data-result="OK"]').click();
    const r = await call<{ scaled: boolean; lower: number[]; higher: number[]; history: number }>(t.page, 'scaleOutcome', ids);
    expect(r.scaled).toBe(true);
    // the corner (higher x, lower y) stays; the selection is twice as wide and high
    expect(r.higher[0]).toBeCloseTo(before.higher[0], 3);
    expect(r.lower[1]).toBeCloseTo(before.lower[1], 3);
    expect(r.higher[0] - r.lower[0]).toBeCloseTo(2 * (before.higher[0] - before.lower[0]), 0);
    expect(r.higher[1] - r.lower[1]).toBeCloseTo(2 * (before.higher[1] - before.lower[1]), 0);
    expect(r.history).toBe(history + 1);
    expect(await call<boolean>(t.page, 'undo')).toBe(true);
    expect(await call(t.page, 'boundsOf', ids)).toEqual(before);
  });

  it('drags a palette item with its image into the plan; released before the plan it inserts nothing', async () => {
    await mount(t.page);
    const state = () => call<{ state: string }>(t.page, 'state');
    expect(await call<boolean>(t.page, 'startPaletteDrag', '2')).toBe(true);
    // outside the editor (it sits at 20, 30 with 800 x 500 pixels) the image follows the pointer, centred
    await t.page.mouse.move(900, 300);
    await t.page.mouse.move(910, 320);
    expect(await call(t.page, 'dragImageBox')).toEqual({ left: 890, top: 310, width: 40, height: 20 });
    await t.page.mouse.down();
    await t.page.mouse.up();
    expect(await call(t.page, 'dragImageBox')).toBeNull();
    await t.page.mouse.move(...(await at(t.page, 94, 60)));
    expect((await state()).state).toBe('navigation');
    expect(await call<PlacedPiece[]>(t.page, 'placedPieces')).toHaveLength(2);

    await call(t.page, 'startPaletteDrag', '2');
    await t.page.mouse.move(900, 300);
    await t.page.mouse.move(...(await at(t.page, 94, 60)));
    expect(await call(t.page, 'dragImageBox')).toBeNull();
    expect((await state()).state).toBe('dragging_elements');
    await t.page.mouse.move(...(await at(t.page, 94, 95)));
    await t.page.mouse.down();
    await t.page.mouse.up();
    const pieces = await call<PlacedPiece[]>(t.page, 'placedPieces');
    expect(pieces).toHaveLength(3);
    expect((await state()).state).toBe('navigation');
  });

  it('selects a piece dropped from the palette as a click does: Translate and Rotate are offered for it at once', async () => {
    await mount(t.page);
    const modes = () => call<ModesState>(t.page, 'modesState');
    // a click on a piece, then one beside it: the chooser shows, greyed out with nothing selected
    await t.page.mouse.click(...(await at(t.page, 94, 0)));
    await t.page.mouse.click(...(await at(t.page, 94, 100)));
    expect(await modes()).toMatchObject({ chooser: ['translation', 'rotation'], chooserDisabled: ['translation', 'rotation'] });
    await call(t.page, 'startPaletteDrag', '2');
    await t.page.mouse.move(900, 300);
    await t.page.mouse.move(...(await at(t.page, 94, 90)));
    await t.page.mouse.move(...(await at(t.page, 94, 100)));
    await t.page.mouse.down();
    await t.page.mouse.up();
    const dropped = (await call<PlacedPiece[]>(t.page, 'placedPieces'))[2].id;
    expect((await call<{ selection: string[] }>(t.page, 'state')).selection).toEqual([dropped]);
    const offered = await modes();
    expect(offered.chooser?.slice(0, 2)).toEqual(['translation', 'rotation']);
    expect(offered.chooserDisabled).toEqual([]);
    await t.page.click('[data-mode-button="translation"]');
    expect((await modes()).mode).toBe('translate');
  });

  it('takes a plan file dragged from a fixture onto the plan; a file it does not accept or cannot read changes nothing', async () => {
    await mount(t.page);
    await call(t.page, 'installPlanDrop');
    const bytes = [...readFileSync(resolve(REPO_ROOT, 'ui/editor/testing/dropped-siding.zvl'))];
    const [x, y] = await at(t.page, 94, -100);
    const before = t.console.length;
    await call(t.page, 'dropFiles', [{ name: 'unreadable.zvl', bytes: [1] }, { name: 'notes.txt', bytes: [65] }], x, y);
    await expect.poll(() => t.console.slice(before).some((l) => l.includes('Error reading dropped file:') && l.includes('unreadable.zvl'))).toBe(true);
    expect(await call<unknown[]>(t.page, 'takenDrops')).toEqual([]);
    expect(await call<PlacedPiece[]>(t.page, 'placedPieces')).toHaveLength(2);

    await call(t.page, 'dropFiles', [{ name: 'dropped-siding.zvl', bytes }, { name: 'notes.txt', bytes: [65] }], x, y);
    await expect.poll(() => call<unknown[]>(t.page, 'takenDrops')).toEqual([{ names: ['dropped-siding.zvl'], text: '' }]);
    const pieces = await call<PlacedPiece[]>(t.page, 'placedPieces');
    expect(pieces.map((p) => p.label)).toEqual(['Drag me', 'Turn me', 'Siding A', 'Siding B']);
    expect(pieces[2].connected).toEqual([pieces[3].id]);
    expect(pieces[3].connected).toEqual([pieces[2].id]);
  });
});
