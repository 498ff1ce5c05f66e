import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from '../../editor/testing/editor-page-fixture';
import type { EditorPageState, ModesState } from '../../editor/testing/editor-page';
import type { TextBoxInfo } from '../../editing/testing/in-place-page';

const OUTPUT = join('build', 'test-output', 'editing');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
const state = () => call<EditorPageState>('state');
const modes = () => call<ModesState>('modesState');
const info = (id: string) => call<TextBoxInfo>('textBoxInfo', id);

let box = { left: 0, top: 0, width: 0, height: 0 };
async function at(x: number, y: number): Promise<[number, number]> {
  const p = await call<{ x: number; y: number }>('cssPointOf', x, y, 0);
  return [box.left + p.x, box.top + p.y];
}

/** The example plan with a text box beside its track, selected, and its editor entered from the chooser. */
async function enterTextBox(): Promise<string> {
  await call('mountEditorPage', { width: 800, height: 500 });
  const id = await call<string>('addTextBox', 0, 150);
  await call('fit');
  box = await call('canvasBox');
  await t.page.mouse.click(...(await at(60, 170)));
  expect((await state()).selection).toEqual([id]);
  await t.page.click('[data-mode-button="mode-text-editor-mode"]');
  expect((await modes()).mode).toBe('text-editor-mode');
  return id;
}

beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/editor/testing/editor-page.ts', 'ui/editing/testing/in-place-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles(['Märklin C-Gleis H0']) },
  });
  await t.page.goto(t.server.url + 'index.html?manual=1');
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, 'in-place-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('the text box editor on the editor page', () => {
  it('types and styles text in place, grows the box from its top edge, and undoes and redoes it as one step', async () => {
    const id = await enterTextBox();
    const before = await info(id);
    const index = (await state()).historyIndex;
    await t.page.keyboard.type('Hello world');
    const oneLine = await info(id);
    expect(oneLine.text).toBe('Hello world');
    expect(oneLine.top).toBeCloseTo(before.top, 6);
    // Shift with the arrows selects the last word, the toolbar makes it bold.
    for (let i = 0; i < 5; i++) await t.page.keyboard.press('Shift+ArrowLeft');
    await t.page.getByRole('button', { name: 'Bold' }).click();
    expect((await info(id)).runs).toEqual(['Hello ', 'world:b']);
    await t.page.keyboard.press('End');
    await t.page.keyboard.press('Enter');
    await t.page.keyboard.type('two');
    const typed = await info(id);
    // A second line makes the box taller; its top edge stays.
    expect(typed.height).toBeGreaterThan(oneLine.height * 1.5);
    expect(typed.top).toBeCloseTo(before.top, 6);
    // Undo inside the mode acts on the text's own history.
    await t.page.keyboard.press('Control+z');
    expect((await info(id)).text).not.toContain('two');
    await t.page.keyboard.type('two');
    const left = await info(id);
    await t.page.keyboard.press('Escape');
    expect((await modes()).mode).toBeNull();
    expect((await state()).historyIndex).toBe(index + 1);
    expect((await info(id)).text).toMatch(/^Hello world\stwo$/);
    await t.page.keyboard.press('Control+z');
    expect((await info(id)).text).toBe('');
    await t.page.keyboard.press('Control+y');
    expect(await info(id)).toEqual(left);
    expect((await state()).errors).toEqual([]);
  });

  it('ends the editing on a press outside the box and records nothing when nothing was typed', async () => {
    const id = await enterTextBox();
    const index = (await state()).historyIndex;
    // The canvas's lower right corner lies well outside the box.
    await t.page.mouse.click(box.left + box.width - 5, box.top + box.height - 5);
    expect((await modes()).mode).toBeNull();
    expect((await state()).historyIndex).toBe(index);
    expect((await info(id)).text).toBe('');
  });

  it('has no serious or critical accessibility violation in the mode panel', async () => {
    await enterTextBox();
    await t.page.addScriptTag({ path: resolve(REPO_ROOT, 'node_modules/axe-core/axe.min.js') });
    const violations = await t.page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run(c: unknown, o: unknown): Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
      const r = await axe.run({ include: [['.editing-mode-panel']] }, { resultTypes: ['violations'] });
      return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
    });
    expect(await t.page.locator('.editing-mode-panel').count()).toBe(1);
    expect(violations).toEqual([]);
  });

  it('aligns the selection from the align panel as one step and offers arranging only with a selection', async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    const id = await call<string>('addTextBox', 300, 150);
    await call('fit');
    await call('mountAlignPanels');
    box = await call('canvasBox');
    const raise = t.page.getByRole('button', { name: 'Raise to top' });
    expect(await raise.isDisabled()).toBe(true);
    const before = await info(id);
    await t.page.keyboard.down('Control');
    await t.page.mouse.click(...(await at(360, 170)));
    await t.page.mouse.click(...(await at(94, 0)));
    await t.page.keyboard.up('Control');
    expect((await state()).selection).toHaveLength(2);
    expect(await raise.isDisabled()).toBe(false);
    const index = (await state()).historyIndex;
    await t.page.getByRole('button', { name: 'Align bottom edges' }).click();
    expect((await state()).historyIndex).toBe(index + 1);
    const moved = await info(id);
    expect(moved.top - moved.height).toBeLessThan(before.top - before.height);
    await t.page.keyboard.press('Control+z');
    expect((await info(id)).top).toBeCloseTo(before.top, 6);
  });

  it("sets an image's width from the image editor's panel as one step, with a panel free of serious accessibility violations", async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    const id = await call<string>('addImage', 0, 150);
    await call('fit');
    box = await call('canvasBox');
    await t.page.mouse.click(...(await at(100, 200)));
    expect((await state()).selection).toEqual([id]);
    await t.page.click('[data-mode-button="mode-image2d-editor"]');
    expect((await modes()).mode).toBe('image2d-editor');
    const index = (await state()).historyIndex;
    await t.page.getByLabel('Width', { exact: true }).fill('300');
    await t.page.getByLabel('Width', { exact: true }).press('Enter');
    expect(await call('imageSize', id)).toEqual([300, 100]);
    await t.page.addScriptTag({ path: resolve(REPO_ROOT, 'node_modules/axe-core/axe.min.js') });
    const violations = await t.page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run(c: unknown, o: unknown): Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
      const r = await axe.run({ include: [['.image-panel']] }, { resultTypes: ['violations'] });
      return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
    });
    expect(violations).toEqual([]);
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Escape');
    expect((await modes()).mode).toBeNull();
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect(await call('imageSize', id)).toEqual([200, 100]);
  });
});

