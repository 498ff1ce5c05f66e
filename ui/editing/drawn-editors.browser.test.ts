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
import type { EditorPageState, ModesState } from '../editor/testing/editor-page';
import type { PolygonInfo } from './testing/drawn-page';

const OUTPUT = join('build', 'test-output', 'editing');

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
const state = () => call<EditorPageState>('state');
const modes = () => call<ModesState>('modesState');

let box = { left: 0, top: 0, width: 0, height: 0 };
async function at(x: number, y: number): Promise<[number, number]> {
  const p = await call<{ x: number; y: number }>('cssPointOf', x, y, 0);
  return [box.left + p.x, box.top + p.y];
}
async function drag(from: [number, number], to: [number, number]): Promise<void> {
  const m = t.page.mouse;
  await m.move(...(await at(...from)));
  await m.down();
  const end = await at(...to);
  await m.move(end[0], end[1], { steps: 6 });
  await m.up();
}
async function leaveMode(): Promise<void> {
  await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await t.page.keyboard.press('Escape');
  expect((await modes()).mode).toBeNull();
}
async function seriousViolations(selector: string): Promise<string[]> {
  await t.page.addScriptTag({ path: resolve(REPO_ROOT, 'node_modules/axe-core/axe.min.js') });
  return t.page.evaluate(async (sel) => {
    const axe = (
      window as unknown as {
        axe: {
          run(
            c: unknown,
            o: unknown,
          ): Promise<{
            violations: { id: string; impact: string; nodes: { target: string[] }[] }[];
          }>;
        };
      }
    ).axe;
    const r = await axe.run({ include: [[sel]] }, { resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
  }, selector);
}

/** The example plan with one more element added above its track, selected by a click, its editor entered from the chooser. */
async function enter(
  add: () => Promise<string>,
  click: [number, number],
  mode: string,
): Promise<string> {
  await call('mountEditorPage', { width: 800, height: 500 });
  const id = await add();
  await call('fit');
  box = await call('canvasBox');
  await t.page.mouse.click(...(await at(...click)));
  expect((await state()).selection).toEqual([id]);
  await t.page.click(`[data-mode-button="mode-${mode}"]`);
  expect((await modes()).mode).toBe(mode);
  return id;
}

beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/editor/testing/editor-page.ts', 'ui/editing/testing/drawn-page.ts'],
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
    await t?.page.screenshot({
      path: join(
        OUTPUT,
        'drawn-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png',
      ),
    });
  });
});

describe('the path editor on the editor page', () => {
  const SQUARE = 'M0 0L100 0L100 60L0 60Z';
  // Right of the track: the mode's window opens over the left of the plan.
  const X = 600;
  const Y = 150;

  it('bends a segment, drags and deletes a node, and undoes and redoes it all as one step', async () => {
    const id = await enter(
      () => call<string>('addPath', SQUARE, X, Y),
      [X + 50, Y + 30],
      'path-editor',
    );
    const index = (await state()).historyIndex;
    // The middle of the lower edge pulled down: a cubic through the pointer.
    const before = await call<string>('pathData', id);
    await drag([X + 50, Y], [X + 50, Y - 20]);
    expect(await call<string>('pathData', id)).toMatch(/^M0,0C33.333,-26.667 66.667,-26.667 100,0/);
    // The upper right node to 12 beside the upper left one: further than the
    // path's own snapping distance, so it stays by the pointer.
    await drag([X + 100, Y + 60], [X + 12, Y + 57]);
    const ends = await call<[number, number][]>('pathEnds', id);
    expect(Math.hypot(ends[1][0] - 12, ends[1][1] - 57)).toBeLessThan(6);
    // The dragged node is the selected one: the key deletes it.
    await t.page.keyboard.press('Delete');
    expect(await call<[number, number][]>('pathEnds', id)).toHaveLength(ends.length - 1);
    // The fields under the toolbar: a height and a line width, typed. (The page loads no
    // language files: the height shows its key's name, "Height" in the program.)
    const panel = t.page.locator('.editing-mode-panel');
    const height = panel
      .locator('.parametric-side-panel')
      .getByRole('textbox', { name: /^(Height|thickness)$/ });
    await height.fill('5');
    await height.press('Enter');
    const width = panel.getByRole('textbox', { name: 'Line width', exact: true });
    await width.fill('2');
    await width.press('Enter');
    expect(await call('pathLook', id)).toEqual({ thickness: 5, lineWidth: 2 });
    const look = {
      thickness: 0,
      lineWidth: (await call<{ lineWidth: number }>('pathLook', id)).lineWidth,
    };
    expect(await seriousViolations('.editing-mode-panel')).toEqual([]);
    expect(await t.page.locator('.editing-mode-panel').count()).toBe(1);
    await leaveMode();
    const edited = await call<string>('pathData', id);
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect(await call<string>('pathData', id)).toBe(before);
    expect((await call<{ thickness: number }>('pathLook', id)).thickness).toBe(look.thickness);
    await t.page.keyboard.press('Control+y');
    expect(await call<string>('pathData', id)).toBe(edited);
    expect(await call('pathLook', id)).toEqual({ thickness: 5, lineWidth: 2 });
    expect((await state()).errors).toEqual([]);
  });
});

describe('the polygon editor on the editor page', () => {
  const X = 600;
  const Y = 150;
  const RECT: [number, number][] = [
    [0, 0],
    [200, 0],
    [200, 100],
    [0, 100],
  ];

  it('adds and deletes corners of a baseboard and gives it a height, as one step that undoes and redoes', async () => {
    const id = await enter(
      () => call<string>('addPolygon', RECT, X, Y),
      [X + 200, Y + 50],
      'polygon-editor',
    );
    const index = (await state()).historyIndex;
    // The middle of the lower edge pulled down: a new corner there.
    await drag([X + 100, Y], [X + 100, Y - 30]);
    expect((await call<PolygonInfo>('polygonInfo', id)).points).toEqual([
      [0, 0],
      [100, -30],
      [200, 0],
      [200, 100],
      [0, 100],
    ]);
    // A press selects the upper right corner; the key deletes it.
    await t.page.mouse.click(...(await at(X + 200, Y + 100)));
    await t.page.keyboard.press('Delete');
    expect((await call<PolygonInfo>('polygonInfo', id)).points).toEqual([
      [0, 0],
      [100, -30],
      [200, 0],
      [0, 100],
    ]);
    await t.page.getByLabel('Height', { exact: true }).fill('30');
    await t.page.getByLabel('Height', { exact: true }).press('Enter');
    const raised = await call<PolygonInfo>('polygonInfo', id);
    expect([raised.height, raised.table]).toEqual([30, true]);
    expect(await seriousViolations('.editing-mode-panel')).toEqual([]);
    expect(await t.page.locator('.editing-mode-panel').count()).toBe(1);
    await leaveMode();
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect(await call<PolygonInfo>('polygonInfo', id)).toEqual({
      points: RECT,
      height: 0,
      table: false,
    });
    await t.page.keyboard.press('Control+y');
    expect(await call<PolygonInfo>('polygonInfo', id)).toEqual(raised);
    expect((await state()).errors).toEqual([]);
  });
});
