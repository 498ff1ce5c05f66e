import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, type TestPage } from '../../tests/browser/harness';

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
type Box = { left: number; top: number; width: number; height: number };

beforeAll(async () => {
  t = await openTestPage({ entry: 'ui/editor/testing/widgets-page.ts' });
  await t.page.setViewportSize({ width: 1280, height: 720 });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async () => {
  await call('closeAllWindows');
});

describe('tool windows in Chromium', () => {
  it('reopen a place remembered beyond the screen at most 50 pixels from the right and bottom edges', async () => {
    await call('openToolWindow', 'far', 'Far');
    await call('closeAllWindows');
    await call('setWindowSetting', 'farLeft', 5000);
    await call('setWindowSetting', 'farTop', 4000);
    const w = await call<Box & { z: string }>('openToolWindow', 'far', 'Far');
    expect([w.left, w.top]).toEqual([1230, 670]);
    expect(w.z).toBe('50');
  });

  it('move by the title within the screen and remember where they were left', async () => {
    const w = await call<Box>('openToolWindow', 'moved', 'Moved');
    expect([w.left, w.top]).toEqual([30, 40]);
    const title = await call<Box>('titleBox', 'Moved');
    await t.page.mouse.move(title.left + 3, title.top + 5);
    await t.page.mouse.down();
    await t.page.mouse.move(title.left + 2000, title.top - 300, { steps: 4 });
    await t.page.mouse.up();
    expect(await call('windowSetting', 'movedLeft')).toBe(1260);
    expect(await call('windowSetting', 'movedTop')).toBe(0);
    const saves = await call<number>('settingsSaves');
    await call('closeAllWindows');
    // the changed place is saved once as the window closes
    expect(await call('settingsSaves')).toBe(saves + 1);
    const again = await call<Box>('openToolWindow', 'moved', 'Moved');
    expect([again.left, again.top]).toEqual([1230, 0]);
    // closing keeps the place it was shown at
    await call('closeAllWindows');
    expect(await call('windowSetting', 'movedLeft')).toBe(1230);
    expect(await call('settingsSaves')).toBe(saves + 2);
    await call('openToolWindow', 'moved', 'Moved');
    await call('closeAllWindows');
    expect(await call('settingsSaves')).toBe(saves + 2);
  });

  it('fit their height to the content and 20 pixels more', async () => {
    await call('openToolWindow', 'fit', 'Fit');
    const r = await call<{ height: number; content: number }>('fitLastWindow');
    // the content is 60 px with 5 px of spacing above and below
    expect(r.content).toBe(70);
    expect(r.height).toBe(90);
  });

  it('take the remembered share of the window as their width', async () => {
    await call('openToolWindow', 'shared', 'Shared', true);
    await call('closeAllWindows');
    await call('setWindowSetting', 'sharedWidthShare', 500);
    const w = await call<Box>('openToolWindow', 'shared', 'Shared', true);
    expect(w.width).toBeCloseTo(640, 0);
  });

  it('focus on a press, close the focused one with Escape and lose the focus on a press outside', async () => {
    await call('openToolWindow', 'a', 'A');
    await call('openToolWindow', 'b', 'B', false, 400);
    const a = await call<Box>('titleBox', 'A');
    await t.page.mouse.click(a.left + 3, a.top + 5);
    expect(await call('focusedTitles')).toEqual(['A']);
    await t.page.mouse.click(900, 650);
    expect(await call('focusedTitles')).toEqual([]);
    const b = await call<Box>('titleBox', 'B');
    await t.page.mouse.click(b.left + 3, b.top + 5);
    expect(await call('focusedTitles')).toEqual(['B']);
    await t.page.keyboard.press('Escape');
    expect(await call('openWindowTitles')).toEqual(['A']);
  });
});

describe('editor widgets in Chromium', () => {
  it('pick anchor points by pointer and by keys, the origin apart from the box', async () => {
    await call('showAnchorSelector', false, true, 110);
    const corner = await call<{ x: number; y: number }>('anchorPagePoint', 1, 1, 0);
    await t.page.mouse.click(corner.x + 3, corner.y - 2);
    const origin = await call<{ x: number; y: number }>('anchorPagePoint', -0.1, -0.1, 0);
    await t.page.mouse.click(origin.x, origin.y);
    let s = await call<{ anchor: number[]; originChosen: boolean; reports: { anchor: number[]; kind: string }[] }>('anchorState');
    expect(s.reports).toEqual([
      { anchor: [1, 1, 0], kind: 'box' },
      { anchor: [1, 1, 0], kind: 'origin' },
    ]);
    expect(s.originChosen).toBe(true);
    await call('focusAnchorSelector');
    await t.page.keyboard.press('ArrowLeft');
    await t.page.keyboard.press('ArrowUp');
    s = await call('anchorState');
    expect([s.anchor, s.originChosen]).toEqual([[0.5, 0.5, 0], false]);
    // in 3D a point at the back of the cube is picked where it is drawn
    await call('showAnchorSelector', true, false, 130);
    const back = await call<{ x: number; y: number }>('anchorPagePoint', 1, 1, 1);
    await t.page.mouse.click(back.x, back.y);
    expect((await call<{ anchor: number[] }>('anchorState')).anchor).toEqual([1, 1, 1]);
  });

  it('scroll by dragging the thumb and page by a press beside it', async () => {
    const thumb = await call<Box>('showScrollBar');
    expect(thumb.width).toBe(24);
    await t.page.mouse.move(thumb.left + 10, thumb.top + 8);
    await t.page.mouse.down();
    await t.page.mouse.move(thumb.left + 10 + 17.6, thumb.top + 8);
    await t.page.mouse.up();
    await t.page.mouse.click(105, 608);
    const reports = await call<number[]>('scrollReports');
    expect(reports.at(-2)).toBeCloseTo(390, 0);
    expect(reports.at(-1)).toBe(200);
  });

  it('store an angle typed against the y axis counter-clockwise from x', async () => {
    expect((await call<{ stored: number }>('angleEntered', 'from_y', '30')).stored).toBeCloseTo(120, 6);
    expect((await call<{ stored: number }>('angleEntered', 'from_x_neg', '30')).stored).toBeCloseTo(330, 6);
  });

  it('leave a paste to the text field that has the focus unless it carries plan elements', async () => {
    expect(await call('pasteWhileTyping', 'hello')).toEqual([]);
    expect(await call('pasteWhileTyping', '[{"_type":"Path"}]')).toEqual(['vector-json', 'text']);
  });
});
