// The loft editor in the window as the program builds it: a loft inserted
// from the palette's scenery group through its dialog, its editor opened by
// a double click, a station's roof typed and another's dragged in the side
// view, undone and redone inside the editor and in the plan afterwards, and
// the editor's panels free of serious accessibility violations.

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../../tests/browser/harness';
import { editorPageHtml } from '../../editor/testing/editor-page-fixture';
import type { LoftState } from '../../editing/testing/loft-page';

const OUTPUT = join('build', 'test-output', 'loft-editor');

let t: TestPage;
const call = <T>(name: string, ...args: unknown[]): Promise<T> =>
  t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
const state = () => call<LoftState>('loftState');
const frames = () => t.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

async function seriousViolations(selector: string): Promise<string[]> {
  await t.page.addScriptTag({ path: resolve(REPO_ROOT, 'node_modules/axe-core/axe.min.js') });
  return t.page.evaluate(async (sel) => {
    const axe = (window as unknown as { axe: { run(c: unknown, o: unknown): Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
    const r = await axe.run({ include: [[sel]] }, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
  }, selector);
}

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/editing/testing/loft-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml() },
  });
  await t.page.setViewportSize({ width: 1400, height: 900 });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountWindow');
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

describe('the loft editor in the window', () => {
  it('inserts a loft, edits a station typed and by its handle with undo and redo, in panels free of serious violations', async () => {
    // Scenery and life › Add Body, confirmed in its dialog, then dropped into the plan.
    await t.page.locator('.insert-tool-group.tool-group-scenery .function-selector').click();
    await t.page.getByText('Add Body', { exact: true }).click();
    const dialog = t.page.getByRole('dialog', { name: 'Add Body' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: /^ok$/i }).click();
    const drop = await call<{ x: number; y: number }>('pagePoint', 0, 0);
    await t.page.mouse.move(drop.x, drop.y, { steps: 3 });
    await t.page.mouse.click(drop.x, drop.y);
    const inserted = await state();
    expect(inserted.lofts).toHaveLength(1);
    const id = inserted.lofts[0]!.id;
    expect(inserted.lofts[0]!.kind).toBe('box');

    // A double click on it opens its editor on the first station, the loft see-through.
    const middle = await call<{ x: number; y: number }>('loftMiddle', id);
    await t.page.mouse.click(middle.x, middle.y);
    await t.page.mouse.dblclick(middle.x, middle.y);
    await t.page.locator('.loft-stations-panel').waitFor();
    let s = await state();
    expect(s.mode).toBe('loft-editor');
    expect(s.lofts[0]).toMatchObject({ selected: 0, editing: true });
    const index = s.historyIndex;

    // The second station's roof, typed: twice as high.
    const roof = t.page.locator('.loft-station[data-station="1"] input[data-field="z1"]');
    const shown = Number(await roof.inputValue());
    await roof.fill(String(shown * 2));
    await roof.press('Enter');
    s = await state();
    expect(Math.abs(s.lofts[0]!.stations[1]!.z1 - 7800)).toBeLessThan(0.1);
    expect(s.lofts[0]!.selected).toBe(1);

    // The first station's roof, dragged up in the side view.
    await t.page.locator('.loft-station[data-station="0"] input').first().focus();
    await t.page.getByRole('switch', { name: 'Ortho views' }).check();
    await t.page.locator('[data-ortho-view="side"]').waitFor();
    await frames();
    const p = await call<{ x: number; y: number } | null>('loftOrthoHandlePoint', 'side', -4500, 3900);
    expect(p).not.toBeNull();
    await t.page.mouse.move(p!.x, p!.y);
    await t.page.mouse.down();
    await t.page.mouse.move(p!.x, p!.y - 15, { steps: 3 });
    await t.page.mouse.move(p!.x, p!.y - 30, { steps: 3 });
    await t.page.mouse.up();
    s = await state();
    const raised = s.lofts[0]!.stations[0]!;
    expect(raised.z1).toBeGreaterThan(3900 + 1);
    // Straight up: the station stays where it is along the sweep (a press lands within a pixel of the handle).
    expect(raised.x).toBeCloseTo(-4500, 0);
    expect(s.historyIndex).toBe(index);

    expect(await seriousViolations('.loft-stations-panel')).toEqual([]);
    expect(await seriousViolations('.parametric-side-panel')).toEqual([]);

    // The editor's own undo and redo.
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Control+z');
    expect((await state()).lofts[0]!.stations[0]!.z1).toBe(3900);
    await t.page.keyboard.press('Control+y');
    expect((await state()).lofts[0]!.stations[0]!.z1).toBeCloseTo(raised.z1, 9);

    // Leaving records one step in the plan, which undoes and redoes as a whole.
    await t.page.keyboard.press('Escape');
    s = await state();
    expect(s.mode).toBeNull();
    expect(s.lofts[0]!.editing).toBe(false);
    expect(s.historyIndex).toBe(index + 1);
    expect(await t.page.locator('[data-ortho-view]').count()).toBe(0);
    await t.page.keyboard.press('Control+z');
    expect((await state()).lofts[0]!.stations.map((st) => st.z1)).toEqual([3900, 3900]);
    await t.page.keyboard.press('Control+y');
    const redone = (await state()).lofts[0]!.stations;
    expect(redone[0]!.z1).toBeCloseTo(raised.z1, 9);
    expect(Math.abs(redone[1]!.z1 - 7800)).toBeLessThan(0.1);
  });
});
