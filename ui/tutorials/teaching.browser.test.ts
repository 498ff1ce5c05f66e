import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';
import type { PlacedControl } from './testing/teaching-page';

const OUTPUT = join('build', 'test-output', 'tutorials');
const VIEW = { width: 1000, height: 700 };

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
type Bubble = {
  text: string;
  counter: string;
  arrow: string | null;
  rect: { left: number; top: number; right: number; bottom: number };
  skipAll: boolean;
};
const bubble = () => call<Bubble | null>('bubbleState');
const setUp = (controls: PlacedControl[]) => call<void>('setUp', controls);

// Three controls far apart, the second near the bottom edge; two that are not rendered.
const CONTROLS: PlacedControl[] = [
  { id: 'one', left: 100, top: 80 },
  { id: 'gone', left: 300, top: 300, hidden: true },
  { id: 'two', left: 700, top: VIEW.height - 40 },
  { id: 'three', left: 450, top: 330 },
  { id: 'also-gone', left: 500, top: 500, hidden: true },
  { id: 'text', left: 800, top: 100, input: true, width: 120 },
];

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/tutorials/testing/teaching-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
  await t.page.setViewportSize(VIEW);
  await t.page.goto(t.server.url + 'index.html');
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async ({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
  await call('closeTeaching');
  await setUp(CONTROLS);
});

describe('starting a teaching', () => {
  it('skips the steps whose controls are not shown; with none shown nothing starts and nothing is marked seen', async () => {
    expect(await call('teach', ['gone', 'one', 'also-gone', 'two', 'missing'], { teachingId: 'tour' })).toBe(true);
    expect(await bubble()).toMatchObject({ text: 'About one', counter: '1 / 2', skipAll: true });
    expect(await call('seenList')).toEqual(['tour']);
    expect(await call('savedCount')).toBe(1);

    await call('closeTeaching');
    expect(await call('teach', ['gone', 'also-gone', 'missing'], { teachingId: 'hidden-tour' })).toBe(false);
    expect(await bubble()).toBeNull();
    expect(await call('isTeachingActive')).toBe(false);
    expect(await call('seenList')).toEqual(['tour']);
    expect(await call('savedCount')).toBe(1);
  });

  it('shows a teaching once, unless forced', async () => {
    expect(await call('teach', ['one'], { teachingId: 'once' })).toBe(true);
    await call('closeTeaching');
    expect(await call('teach', ['one'], { teachingId: 'once' })).toBe(false);
    expect(await call('teach', ['one'], { teachingId: 'once', force: true })).toBe(true);
    expect(await bubble()).not.toBeNull();
  });

  it('behind a modal dialog only a teaching of that dialog starts', async () => {
    await call('openDialogWithControl');
    expect(await call('teach', ['one'])).toBe(false);
    expect(await call('teachInDialog')).toBe(true);
    expect((await bubble())?.text).toBe('In the dialog');
  });

  it('a dialog opened above a running teaching hides its bubble, takes Escape, and the bubble comes back after', async () => {
    await call('teach', ['one', 'two']);
    const shown = () => t.page.locator('.teaching-bubble').evaluate((b) => getComputedStyle(b).visibility);
    await call('openDialogWithControl');
    await expect.poll(shown).toBe('hidden');
    await t.page.keyboard.press('Escape');
    await expect.poll(() => t.page.locator('.ixo-dialog').count()).toBe(0);
    await expect.poll(shown).toBe('visible');
    expect((await bubble())?.counter).toBe('1 / 2');
  });
});

describe('the bubble', () => {
  it('points at each step\'s control: below one, above the one near the bottom edge, with the frame around it', async () => {
    await call('teach', ['one', 'two', 'three']);
    let b = (await bubble())!;
    expect(b.arrow).toBe('arrow-top');
    expect(b.rect.top).toBeGreaterThan(80 + 24);
    expect(await call('highlightRect')).toEqual({ left: 97, top: 77, width: 66, height: 30 });
    await call('nextTeachingStep');
    b = (await bubble())!;
    expect(b).toMatchObject({ text: 'About two', counter: '2 / 3', arrow: 'arrow-bottom', skipAll: false });
    // Above the control, the pointer towards it, inside the window.
    expect(b.rect.bottom).toBeLessThan(VIEW.height - 40);
    expect(b.rect.top).toBeGreaterThanOrEqual(10);
    await t.page.screenshot({ path: join(OUTPUT, 'bubble-above.png') });
  });

  it('Escape closes, ArrowRight and ArrowLeft step, and the page does not get those keys; in a text field they are the field\'s', async () => {
    await call('teach', ['one', 'two', 'three']);
    await t.page.keyboard.press('ArrowRight');
    await t.page.keyboard.press('ArrowRight');
    expect((await bubble())?.counter).toBe('3 / 3');
    await t.page.keyboard.press('ArrowLeft');
    expect((await bubble())?.counter).toBe('2 / 3');
    // The previous button is disabled on the first step only.
    await t.page.keyboard.press('ArrowLeft');
    await t.page.keyboard.press('ArrowLeft');
    expect((await bubble())?.counter).toBe('1 / 3');
    expect(await call('reachedPage')).toEqual([]);

    await t.page.locator('[data-teach-id="text"]').focus();
    await t.page.keyboard.press('ArrowRight');
    expect((await bubble())?.counter).toBe('1 / 3');
    expect(await call('reachedPage')).toEqual(['key:ArrowRight']);

    await t.page.locator('.teaching-bubble .teaching-nav-btn').last().focus();
    await t.page.keyboard.press('Escape');
    expect(await bubble()).toBeNull();
    expect(await call('isTeachingActive')).toBe(false);
    expect(await call('reachedPage')).toEqual(['key:ArrowRight']);
  });

  it('Next on the last step (Done) closes; Previous is disabled on the first', async () => {
    await call('teach', ['one', 'three']);
    const prev = t.page.locator('.teaching-bubble .teaching-nav-btn').first();
    expect(await prev.getAttribute('aria-disabled')).toBe('true');
    await t.page.locator('.teaching-bubble .teaching-nav-btn').last().click();
    expect((await bubble())?.counter).toBe('2 / 2');
    expect(await t.page.locator('.teaching-bubble .teaching-nav-btn').last().locator('[title="Done"]').count()).toBe(1);
    await t.page.locator('.teaching-bubble .teaching-nav-btn').last().click();
    expect(await bubble()).toBeNull();
  });

  it('"Skip all tutorials" on the first step stops every later unforced teaching', async () => {
    await call('teach', ['one', 'two'], { teachingId: 'first' });
    await t.page.locator('.teaching-skip-all-container .checkbox').click();
    expect(await call('teachingsDisabled')).toBe(true);
    await call('closeTeaching');
    expect(await call('teach', ['three'], { teachingId: 'second' })).toBe(false);
    expect(await call('teach', ['three'])).toBe(false);
    expect(await call('teachingSeen', 'second')).toBe(false);
    // A forced one still shows, its box ticked; unticking switches tutorials on again.
    expect(await call('teach', ['three'], { force: true })).toBe(true);
    const box = t.page.locator('.teaching-skip-all-container .checkbox');
    expect(await box.getAttribute('aria-checked')).toBe('true');
    await box.click();
    expect(await call('teachingsDisabled')).toBe(false);
  });

  it('a fast double click on Next goes one step on and does not click the control under the old button', async () => {
    await call('teach', ['one', 'two', 'three']);
    const next = t.page.locator('.teaching-bubble .teaching-nav-btn').last();
    const box = (await next.boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    // A control exactly where Next is now; once the bubble moves to the second step, it is uncovered.
    await call('addControl', { id: 'beneath', left: x - 30, top: y - 15, width: 60, height: 30 });
    await t.page.mouse.dblclick(x, y);
    expect((await bubble())?.counter).toBe('2 / 3');
    expect(await call('reachedPage')).toEqual([]);
    // Once the moment has passed, the control takes clicks again.
    await expect
      .poll(async () => {
        await t.page.mouse.click(x, y);
        return (await call<string[]>('reachedPage')).includes('click:beneath');
      })
      .toBe(true);
  });
});

describe('buttons with more functions', () => {
  it('the first plain click explains the triangle, once; who opened the list is not told', async () => {
    await call('addMultiOptionButton', 200, 400);
    const button = t.page.locator('.multi > div').first();
    await button.click();
    await expect.poll(async () => (await bubble())?.text).toMatch(/^This button holds more functions\./);
    // The pointer is at the small triangle, framed.
    const triangle = (await t.page.locator('.multi .function-selector').boundingBox())!;
    const frame = (await call<{ left: number; top: number }>('highlightRect'))!;
    expect([frame.left + 3, frame.top + 3].map(Math.round)).toEqual([triangle.x, triangle.y].map(Math.round));
    expect(await call('reachedPage')).toEqual(['run:multi']);
    await t.page.locator('.teaching-bubble .teaching-close').click();
    await button.click();
    expect(await bubble()).toBeNull();

    // Fresh settings: opening the list first marks the teaching as known.
    await setUp([]);
    await call('addMultiOptionButton', 200, 400);
    await t.page.locator('.multi .function-selector').click();
    expect(await call('seenList')).toEqual(['multi-option-button']);
    await t.page.locator('.multi > div').first().click();
    expect(await bubble()).toBeNull();
    expect(await call('reachedPage')).toEqual(['open:multi', 'run:multi']);
  });
});

