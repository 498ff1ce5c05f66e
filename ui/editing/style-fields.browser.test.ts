import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import type { LineStyleSetup } from './testing/fields-page';

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
type Stored = { width: number; dashes: number[] | null; hatch: { crossed: boolean; spacing: number } | null; reports: number };
const stored = () => call<Stored>('storedStyle');
const mount = (setup: LineStyleSetup) => call('mountLineStyle', setup);

/** The choice shown by a select labelled with the name ("Dashes: dashed" reads "dashed"). */
async function shown(name: string): Promise<string> {
  const label = await t.page.locator(`[aria-label^="${name}: "]`).getAttribute('aria-label');
  return label!.slice(name.length + 2);
}
async function choose(name: string, option: string): Promise<void> {
  await t.page.locator(`[aria-label^="${name}: "]`).click();
  await t.page.getByRole('option', { name: option, exact: true }).click();
}
const box = (name: string) => t.page.getByRole('textbox', { name, exact: true });
async function type(label: string, text: string): Promise<void> {
  const input = box(label);
  await input.fill(text);
  await input.press('Enter');
  // The field may hide itself after the change (a solid line has no dash text).
  await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/editing/testing/fields-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    files: {
      'index.html': readFileSync(resolve(REPO_ROOT, 'ui/toolkit/testing/widget-page.html'), 'utf8').replace('<script src="widget-page.js"></script>', '<script src="test-bundle.js"></script>'),
    },
  });
  await t.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
});
afterAll(async () => {
  await t?.close();
});

describe('the line style field', () => {
  it('classifies the dashes against the width: (8, 6) at width 2 is dashed, after width 3 custom with the same dashes', async () => {
    await mount({ width: 2, dashes: [8, 6] });
    expect(await shown('Dashes')).toBe('dashed');
    expect(await box('Dash lengths').inputValue()).toBe('8 6');
    await type('Line width', '3');
    expect(await stored()).toMatchObject({ width: 3, dashes: [8, 6], reports: 1 });
    expect(await shown('Dashes')).toBe('custom');
    await choose('Dashes', 'dotted');
    expect((await stored()).dashes).toEqual([3, 6]);
    await choose('Dashes', 'solid');
    expect((await stored()).dashes).toBeNull();
    expect(await box('Dash lengths').isHidden()).toBe(true);
  });

  it('keeps only the numbers of a typed dash text, and an empty text gives solid', async () => {
    await mount({ width: 1, dashes: [4, 3] });
    await type('Dash lengths', '5 x 2.5 mm');
    expect((await stored()).dashes).toEqual([5, 2.5]);
    expect(await shown('Dashes')).toBe('custom');
    await type('Dash lengths', '');
    expect((await stored()).dashes).toBeNull();
    expect(await shown('Dashes')).toBe('solid');
  });

  it('shows a model-space width of 1 mm as 87 at real-world size in a plan of 1:87, and 174 entered stores 2', async () => {
    await mount({ width: 1, dashes: null, modelSpace: true, scale: 87 });
    expect(Number(await box('Line width').inputValue())).toBe(87);
    await type('Line width', '174');
    expect((await stored()).width).toBe(2);
  });

  it('creates, crosses and removes a hatch with its fields shown only while it exists', async () => {
    await mount({ width: 1, dashes: null, hatch: true });
    expect(await box('Hatch spacing').isHidden()).toBe(true);
    await choose('Hatching', 'hatched');
    expect((await stored()).hatch).toEqual({ crossed: false, spacing: 2 });
    await type('Hatch spacing', '5');
    await choose('Hatching', 'crosshatched');
    expect((await stored()).hatch).toEqual({ crossed: true, spacing: 5 });
    await choose('Hatching', 'no hatch');
    expect((await stored()).hatch).toBeNull();
    expect(await box('Hatch spacing').isHidden()).toBe(true);
  });
});

describe('the fill field', () => {
  it('turning a fill from material back to colour removes the material and shows the colour button again', async () => {
    await call('mountFill', true);
    expect(await shown('Fill')).toBe('material');
    expect(await t.page.getByText('material', { exact: true }).last().isVisible()).toBe(true);
    await choose('Fill', 'fill colour');
    expect(await call('fillState')).toEqual({ material: null, reports: 1 });
    expect(await shown('Fill')).toBe('fill colour');
    await choose('Fill', 'material');
    expect(await call('fillState')).toEqual({ material: { color: 'ff0000' }, reports: 2 });
  });

  it('builds without page errors', () => {
    expect(t.errors).toEqual([]);
  });
});

describe('the properties panel of a selected parametric element', () => {
  type State = { sizeX: number; kind: string; history: number; note: string; posts: number[]; layer: string };
  const props = () => call<State>('propertiesState');

  it('shows lengths at real-world size or model scale, records each edit as one step and follows undo', async () => {
    await call('mountProperties');
    const start = await props();
    // Model scale is the default display.
    expect(Number(await box('sizeX').inputValue())).toBeCloseTo(2000 / 87, 2);
    await choose('Lengths', 'Real-world scale');
    expect(Number(await box('sizeX').inputValue())).toBe(2000);
    await type('sizeX', '2500');
    expect(await props()).toMatchObject({ sizeX: 2500, history: start.history + 1 });
    await call('undoProperties');
    expect((await props()).sizeX).toBe(2000);
    // The panel shows the element now in the plan, in the display chosen.
    expect(Number(await box('sizeX').inputValue())).toBe(2000);
    await choose('Lengths', 'Model scale (1:87)');
    await type('sizeX', '30');
    expect((await props()).sizeX).toBeCloseTo(30 * 87, 6);
  });

  it('shows a key only while it applies to the chosen variant', async () => {
    await call('mountProperties');
    expect(await box('ribs').isHidden()).toBe(true);
    await choose('Variant', 'ribbed');
    expect((await props()).kind).toBe('ribbed');
    expect(await box('ribs').isVisible()).toBe(true);
    expect(t.errors).toEqual([]);
  });

  it('shows a list of lengths in the display factor and stores an edited entry back', async () => {
    await call('mountProperties');
    const posts = t.page.getByRole('textbox', { name: 'posts', exact: true });
    expect(await posts.count()).toBe(2);
    expect(Number(await posts.nth(0).inputValue())).toBeCloseTo(1000 / 87, 2);
    await posts.nth(1).fill('46');
    await posts.nth(1).press('Enter');
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const after = (await props()).posts;
    expect(after[0]).toBeCloseTo(1000, 6);
    expect(after[1]).toBeCloseTo(46 * 87, 6);
    // Refreshed from what the plan now holds, the list still shows both entries.
    expect(await posts.count()).toBe(2);
    expect(Number(await posts.nth(1).inputValue())).toBeCloseTo(46, 2);
  });

  it('shows an empty layer as automatic and stores the layer chosen in the picker', async () => {
    await call('mountProperties');
    const field = t.page.locator('.param-editor', { has: t.page.getByRole('button', { name: 'Choose layer…' }) });
    expect(await field.getByText('Automatic', { exact: true }).isVisible()).toBe(true);
    const before = (await props()).history;
    await t.page.getByRole('button', { name: 'Choose layer…' }).click();
    await expect.poll(async () => (await props()).layer).toBe('7');
    expect((await props()).history).toBe(before + 1);
    expect(await field.getByText('7: Scenery', { exact: true }).isVisible()).toBe(true);
  });

  it('stores each edit of a rich text and shows a text replaced by undo', async () => {
    await call('mountProperties');
    const before = (await props()).history;
    // placing the caret and a new width of the editor's box are no edits
    await t.page.locator('.rich-text-editor-box').click();
    await t.page.locator('.rich-text-editor-box').evaluate((box) => {
      (box as HTMLElement).style.width = `${box.clientWidth - 40}px`;
    });
    await t.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect((await props()).history).toBe(before);
    await t.page.keyboard.type('Hi');
    expect((await props()).note).toBe('Hi');
    expect((await props()).history).toBe(before + 2);
    await call('undoProperties');
    expect((await props()).note).toBe('H');
    await t.page.locator('.rich-text-editor-box').click();
    await t.page.keyboard.press('End');
    await t.page.keyboard.type('o');
    expect((await props()).note).toBe('Ho');
    expect(t.errors).toEqual([]);
  });
});
