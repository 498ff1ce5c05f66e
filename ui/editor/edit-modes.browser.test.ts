import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { TestPage } from '../../tests/browser/harness';
import { openEditorPage } from './testing/editor-page-fixture';
import type { EditorPageState, ModesState } from './testing/editor-page';

const OUTPUT = join('build', 'test-output', 'editor');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
const state = () => call<EditorPageState>('state');
const modes = () => call<ModesState>('modesState');

let box = { left: 0, top: 0, width: 0, height: 0 };
async function at(x: number, y: number): Promise<[number, number]> {
  const p = await call<{ x: number; y: number }>('cssPointOf', x, y, 0);
  return [box.left + p.x, box.top + p.y];
}

/** The two-piece example: "Drag me" (id 2) from the origin along +x, "Turn me" (id 3) after it. */
async function mount(): Promise<void> {
  await call('mountEditorPage', { width: 800, height: 500 });
  box = await call('canvasBox');
}

async function drag(from: [number, number], to: [number, number]): Promise<void> {
  const a = await at(...from);
  const b = await at(...to);
  await t.page.mouse.move(...a);
  await t.page.mouse.down();
  for (let i = 1; i <= 10; i++) await t.page.mouse.move(a[0] + ((b[0] - a[0]) * i) / 10, a[1] + ((b[1] - a[1]) * i) / 10);
  await t.page.mouse.up();
}

beforeAll(async () => {
  t = await openEditorPage();
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, 'edit-modes-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('edit modes and the context menu on the editor page', () => {
  it('enters a mode from the chooser, leaves it by Escape, and lets undo reach the mode before the plan', async () => {
    await mount();
    await call('offerSample');
    // one step in the plan's history: "Turn me" dragged away
    await t.page.mouse.click(...(await at(282, 0)));
    await drag([282, 0], [282, 120]);
    const moved = (await state()).historyIndex;
    // the transform modes, then the editors offered for the selected piece
    expect((await modes()).chooser).toEqual(['translation', 'rotation', 'mode-sample']);
    await t.page.click('[data-mode-button="mode-sample"]');
    expect((await modes()).mode).toBe('sample');
    expect(await t.page.getAttribute('[data-mode-button="mode-sample"]', 'class')).toContain('selected');
    await t.page.keyboard.press('Escape');
    expect((await modes()).mode).toBeNull();
    expect((await modes()).sample).toMatchObject({ entered: 1, left: 1 });
    // again from the chooser; the first undo is the mode's own, the next leaves it and undoes the drag
    await t.page.click('[data-mode-button="mode-sample"]');
    await t.page.keyboard.press('Control+z');
    expect(await modes()).toMatchObject({ mode: 'sample', sample: { entered: 2, undone: 1, left: 1 } });
    expect((await state()).historyIndex).toBe(moved);
    await t.page.keyboard.press('Control+z');
    expect(await modes()).toMatchObject({ mode: null, sample: { undone: 2, left: 2 } });
    expect((await state()).historyIndex).toBe(moved - 1);
    expect((await state()).errors).toEqual([]);
  });

  it('drags a piece with the mouse after its press was held still past the long-press time; a finger held still opens the menu', async () => {
    await mount();
    await call('addMenuProvider');
    await t.page.mouse.click(...(await at(282, 0)));
    const before = (await call<{ position: number[] }>('piece', '3')).position;
    const a = await at(282, 0);
    await t.page.mouse.move(...a);
    await t.page.mouse.down();
    // a timer of the editor's clock longer than the long press (0.8 s): that one would have run first
    await call('editorTimerAfter', 1200);
    expect((await modes()).menu).toBeNull();
    for (let i = 1; i <= 10; i++) await t.page.mouse.move(a[0], a[1] - 20 * i);
    await t.page.mouse.up();
    expect((await modes()).menu).toBeNull();
    const after = (await call<{ position: number[] }>('piece', '3')).position;
    // 200 pixels up the screen, beyond the snap of its old neighbour's end
    expect(after[1]).toBeGreaterThan(before[1] + 50);
    expect((await state()).state).toBe('navigation');
    // a finger held still on the plan brings the menu up, with the entries for the selection
    const cdp = await t.page.context().newCDPSession(t.page);
    const [x, y] = await at(94, 60);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    await expect.poll(async () => (await modes()).menu).toEqual(['inspect']);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await cdp.detach();
    expect((await modes()).menu).toEqual(['inspect']);
  });

  it('shows the providers\' entries for the selection on a right click, runs the chosen one, and Delete deletes', async () => {
    await mount();
    await call('addMenuProvider');
    // nothing selected: no entries, no menu
    await t.page.mouse.click(...(await at(94, 0)), { button: 'right' });
    expect((await modes()).menu).toBeNull();
    await t.page.mouse.click(...(await at(94, 0)));
    await t.page.mouse.click(...(await at(94, 0)), { button: 'right' });
    expect((await modes()).menu).toEqual(['inspect']);
    await t.page.click('.popup-menu-entry#inspect');
    expect(await modes()).toMatchObject({ menu: null, ran: ['inspect 2'] });
    expect((await state()).selection).toEqual(['2']);
    await t.page.keyboard.press('Delete');
    const after = await state();
    // the deleted piece's neighbour is selected
    expect(after.selection).toEqual(['3']);
    await expect(call('piece', '2')).rejects.toThrow('no element 2');
  });
});
