// The drawing tools of the frame's left toolbar in the window as the program builds it: a
// rectangle dragged out with its tool and taken back with Ctrl+Z, and a dimension line drawn
// between two boxes with the measuring tool, linked to both.

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml } from '../editor/testing/editor-page-fixture';
import type { DrawnState } from './testing/drawing-tools-page';

const OUTPUT = join('build', 'test-output', 'drawing-tools');

let t: TestPage;
const call = <T>(name: string, ...args: unknown[]): Promise<T> =>
  t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
const state = () => call<DrawnState>('drawnState');
const at = (x: number, y: number) => call<{ x: number; y: number }>('pagePoint', x, y);

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/drawing-tools-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml() },
  });
  await t.page.setViewportSize({ width: 1400, height: 900 });
});
// Each case on a fresh window: the mode chooser a selection opens floats over the left toolbar.
beforeEach(async () => {
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountWindow');
  await call('addTwoBoxes');
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('the drawing tools of the left toolbar', () => {
  it('draws a rectangle by a drag after choosing its tool, and Ctrl+Z takes it away', async () => {
    await t.page.locator('.vertical-left-toolbar .drawing-tool[aria-label="New Rectangle"]').click();
    expect((await state()).mode).toBe('rectangle');
    const a = await at(-250, 150);
    const b = await at(-50, 250);
    await t.page.mouse.move(a.x, a.y);
    await t.page.mouse.down();
    await t.page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2);
    await t.page.mouse.move(b.x, b.y);
    await t.page.mouse.up();
    const drawn = await state();
    expect(drawn.mode).toBeNull();
    expect(drawn.rectangles).toHaveLength(1);
    const [r] = drawn.rectangles;
    expect(r!.family).toBe('rect');
    // The corners were pressed at whole pixels: the box is near 200 x 100.
    expect(Math.abs(r!.width - 200)).toBeLessThan(5);
    expect(Math.abs(r!.height - 100)).toBeLessThan(5);
    await t.page.keyboard.press('Control+z');
    expect((await state()).rectangles).toEqual([]);
  });

  it('measures between two boxes with the measuring tool: a dimension line linked to both', async () => {
    await t.page.locator('.vertical-left-toolbar .drawing-tool[aria-label="Measure elements"]').click();
    expect((await state()).mode).toBe('start-length-dimension');
    for (const [x, y] of [
      [-200, 0],
      [200, 0],
    ] as const) {
      const p = await at(x, y);
      await t.page.mouse.move(p.x, p.y);
      await t.page.mouse.down();
      await t.page.mouse.up();
    }
    const s = await state();
    expect(s.mode).toBeNull();
    expect(s.dimensions).toHaveLength(1);
    expect(s.dimensions[0]!.linkedTo).toEqual(['box0', 'box1']);
  });

  it('aligns the left edges of two boxes from the align panel under Properties as one step; the arrange buttons wait for a selection', async () => {
    const raise = t.page.locator('.kolmo-left-tools .arrange-panel').getByRole('button', { name: 'Raise to top' });
    await expect.poll(() => raise.isDisabled()).toBe(true);
    await call('selectBoxes');
    await expect.poll(() => raise.isDisabled()).toBe(false);
    await t.page.locator('.kolmo-left-tools .align-panel').getByRole('button', { name: 'Align left edges' }).click();
    expect(await call('boxLefts')).toEqual([-300, -300]);
    await t.page.keyboard.press('Control+z');
    expect(await call('boxLefts')).toEqual([-300, 100]);
  });

  it('draws a circle with its tool, edits it by its handles as one undo step, and Ctrl+Z and Ctrl+Shift+Z take it back and forth', async () => {
    await t.page.locator('.vertical-left-toolbar .drawing-tool[aria-label="New circle segment"]').click();
    expect((await state()).mode).toBe('circle');
    // Between the two boxes, away from their corners (nothing to snap to).
    await drag(await at(0, 0), await at(0, 50));
    const drawn = await state();
    expect(drawn.mode).toBeNull();
    expect(drawn.arcs).toHaveLength(1);
    const [circle] = drawn.arcs;
    expect(drawn.selected).toEqual([circle!.id]);
    expect([circle!.sweep, circle!.colour]).toEqual([360, '000000ff']);
    // The pointer lands on whole pixels (about two a millimetre) and snaps to the grid: near what was aimed at.
    expect(Math.abs(circle!.radius - 50)).toBeLessThan(2);
    expect(Math.hypot(circle!.centre.x, circle!.centre.y)).toBeLessThan(2);

    // The selected circle's editor from the mode chooser; the end handle swung a quarter round.
    await t.page.locator('[data-mode-button="mode-cseg-editor"]').click();
    expect((await state()).mode).toBe('cseg-editor');
    const c = circle!.centre;
    const r = circle!.radius;
    await drag((await call<{ x: number; y: number }>('arcHandle', 'end'))!, await at(c.x, c.y + r + 20));
    // The radius handle, now in the middle of the quarter, pulled out to about 75 (the handle snaps
    // to the grid as every handle does, so the radius is that of the grid point nearest to it).
    const out = (d: number) => at(c.x + d * Math.SQRT1_2, c.y + d * Math.SQRT1_2);
    await drag((await call<{ x: number; y: number }>('arcHandle', 'radius'))!, await out(75));
    await t.page.keyboard.press('Escape');
    const edited = await state();
    expect(edited.mode).toBeNull();
    const arc = edited.arcs[0]!;
    expect(Math.abs(arc.sweep - 90)).toBeLessThan(2);
    expect(Math.abs(arc.radius - 75), JSON.stringify(edited)).toBeLessThan(10);
    expect(Math.hypot(arc.centre.x - c.x, arc.centre.y - c.y)).toBeLessThan(1e-6);

    await t.page.keyboard.press('Control+z');
    expect((await state()).arcs.map((a) => [a.radius, a.sweep])).toEqual([[r, 360]]);
    await t.page.keyboard.press('Control+Shift+z');
    expect((await state()).arcs.map((a) => [a.radius, a.sweep])).toEqual([[arc.radius, arc.sweep]]);
    await t.page.keyboard.press('Control+z');
    await t.page.keyboard.press('Control+z');
    expect((await state()).arcs).toEqual([]);
  });
});

/** Presses, moves in small steps and releases the left button. */
async function drag(from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
  await t.page.mouse.move(from.x, from.y);
  await t.page.mouse.down();
  for (let i = 1; i <= 6; i++) await t.page.mouse.move(from.x + ((to.x - from.x) * i) / 6, from.y + ((to.y - from.y) * i) / 6);
  await t.page.mouse.up();
}
