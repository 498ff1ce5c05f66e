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
import type { BarState, LayingState } from './testing/laying-page';

const OUTPUT = join('build', 'test-output', 'track');
const SYSTEM = 'Märklin C-Gleis H0';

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
const state = () => call<LayingState>('layingState');

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/laying-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles([SYSTEM]) },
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
        'laying-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png',
      ),
    });
  });
});

describe('laying track from the quick-pick bar in the frame', () => {
  it('"m" chooses a module and its pieces fill the bar in kind order', async () => {
    expect((await state()).barShown).toBe(false);
    await t.page.keyboard.press('m');
    const name = (await call<string[]>('moduleNames')).find((n) => n === SYSTEM)!;
    await t.page.locator(`.module-selection tr[data-id="${name}"] .row-toggle`).click();
    await t.page.locator('.ixo-dialog button[data-result="OK"]').click();
    await t.page.waitForFunction(
      () =>
        (window as unknown as { __test: { layingState(): LayingState } }).__test.layingState()
          .barPieces > 0,
    );
    expect((await state()).barShown).toBe(true);
    const order = [
      'straight',
      'curve',
      'switch',
      'crossing',
      'crossswitch',
      'flex',
      'transition',
      'special',
    ];
    const rank = (k: string) => (order.includes(k) ? order.indexOf(k) : 8);
    const kinds = await call<string[]>('barKinds');
    expect(kinds.map(rank)).toEqual([...kinds.map(rank)].sort((a, b) => a - b));
  });

  it('Ctrl+F puts the keys into the track search with its text selected', async () => {
    const blur = () =>
      t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.locator('.quick-pick-search').fill('24');
    await blur();
    await t.page.keyboard.press('Control+f');
    const focused = await t.page.evaluate(() => {
      const a = document.activeElement as HTMLInputElement | null;
      return {
        cls: a?.className,
        selected: a ? a.value.slice(a.selectionStart ?? 0, a.selectionEnd ?? 0) : null,
      };
    });
    expect(focused).toEqual({ cls: 'quick-pick-search', selected: '24' });
    // The plan takes the keys again for the tests that follow.
    await t.page.locator('.quick-pick-search').fill('');
    await blur();
  });

  it('"a", a click and Enter lay a chain that closes into an oval, joined at the end', async () => {
    const middle = await call<{ x: number; y: number }>('planMiddle');
    await t.page.mouse.move(middle.x, middle.y);
    await t.page.keyboard.press('a');
    expect((await state()).mode).toBe('inserting_rails');
    await t.page.mouse.move(middle.x + 5, middle.y + 5);
    await t.page.mouse.click(middle.x + 5, middle.y + 5);
    expect((await state()).pieces.length).toBe(1);
    await t.page.keyboard.press('2');
    const perSide = Math.round(180 / (await call<number>('angleToInsert')));
    expect(perSide).toBeGreaterThan(0);
    const press = async (key: string, n = 1) => {
      for (let i = 0; i < n; i++) await t.page.keyboard.press(key);
    };
    await press('Enter', perSide);
    await press('1');
    await press('Enter', 2);
    await press('2');
    await press('Enter', perSide);
    await press('1');
    await press('Enter');
    const s = await state();
    expect(s.pieces.length).toBe(4 + 2 * perSide);
    expect(s.open).toBe(0);
    expect(s.connectionsOk).toBe(true);
    await t.page.keyboard.press('Escape');
    expect((await state()).mode).toBe(null);
  });

  it('a click on a cell chooses its piece; hover shows its bubble; the wheel scrolls within the cells', async () => {
    await call('leaveMode');
    const box = await call<{ left: number; top: number; width: number; height: number }>(
      'barCanvasBox',
    );
    const before = await call<BarState>('barState');
    const y = box.top + box.height / 2;
    // The bar keeps the chosen piece in view: the cell after the first one shown.
    const k = Math.floor(before.scroll / (before.cell * before.ratio)) + 1;
    const third =
      box.left + ((k + 0.5) * before.cell * before.ratio - before.scroll) / before.ratio;
    await t.page.mouse.move(third, y);
    const hovered = await call<BarState>('barState');
    const id = before.names[k]!;
    expect(hovered.bubble?.split('\n')[0]).toBe(await call<string>('displayNameOf', id));
    await t.page.mouse.down();
    await t.page.mouse.move(third + 3, y);
    await t.page.mouse.up();
    expect((await call<BarState>('barState')).selected).toBe(id);
    expect((await state()).pieceToInsert).toBe(id);
    // Far past the end the bar stops at its last cell; back before the start at 0.
    await t.page.mouse.wheel(0, 1e6);
    const end = await call<BarState>('barState');
    expect(end.scroll).toBeGreaterThan(0);
    await t.page.mouse.wheel(0, 1e6);
    expect((await call<BarState>('barState')).scroll).toBe(end.scroll);
    await t.page.mouse.wheel(0, -1e7);
    expect((await call<BarState>('barState')).scroll).toBe(0);
  });

  it('a plan opened while the bar is hidden shows the bar of its modules before its first frame, drawn once at the size the plan area keeps', async () => {
    const r = await call<{ sizes: string[]; barShown: boolean; finalSize: string; pieces: number }>('reopenPlanSizes');
    expect(r.pieces).toBeGreaterThan(0);
    expect(r.barShown).toBe(true);
    // every frame drawn for the opened plan has the plan area's final size (none at the size before the bar)
    expect(r.sizes.length).toBeGreaterThan(0);
    expect(new Set(r.sizes)).toEqual(new Set([r.finalSize]));
  });

  it('dragging a piece down out of the bar lays it in the plan', async () => {
    const count = (await state()).pieces.length;
    const box = await call<{ left: number; top: number; width: number; height: number }>(
      'barCanvasBox',
    );
    const middle = await call<{ x: number; y: number }>('planMiddle');
    const x = box.left + 10;
    await t.page.mouse.move(x, box.top + box.height / 2);
    await t.page.mouse.down();
    for (let i = 1; i <= 10; i++)
      await t.page.mouse.move(x, box.top + box.height / 2 + ((middle.y + 120 - box.top) * i) / 10);
    await t.page.mouse.up();
    expect((await state()).pieces.length).toBe(count + 1);
  });

  it('the archive box adds the discontinued pieces and takes them away again', async () => {
    const before = await call<BarState>('barState');
    await t.page.locator('.quick-pick-archive').click();
    const on = await call<BarState>('barState');
    expect(on.archiveOn).toBe(!before.archiveOn);
    expect(on.names).toEqual(expect.arrayContaining(before.names));
    await t.page.locator('.quick-pick-archive').click();
    expect((await call<BarState>('barState')).names).toEqual(before.names);
  });

  it('a kind button jumps to the first piece of its kind and chooses it', async () => {
    await t.page.locator('.rail-type-filter.kind-curve').click();
    const s = await call<BarState>('barState');
    const kinds = await call<string[]>('barKinds');
    expect(s.selected).toBe(s.names[kinds.indexOf('curve')]);
    expect((await state()).pieceToInsert).toBe(s.selected);
  });
});
