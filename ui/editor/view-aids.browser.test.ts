import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from './testing/editor-page-fixture';
import type { EditorPageState } from './testing/editor-page';
import type { AidsState, BusyState } from './testing/view-aids-page';

const OUTPUT = join('build', 'test-output', 'editor');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
const aids = () => call<AidsState>('aidsState');
const state = () => call<EditorPageState>('state');

async function mount(settings: Record<string, unknown> = {}): Promise<AidsState> {
  await call('mountEditorPage', { width: 800, height: 500, settings: { showRulersIn2d: true, showGrid: true, ...settings } });
  return aids();
}

/** A press, moves in steps and a release, in page pixels. */
async function drag(from: [number, number], to: [number, number], steps = 10): Promise<void> {
  await t.page.mouse.move(...from);
  await t.page.mouse.down();
  for (let i = 1; i <= steps; i++) await t.page.mouse.move(from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps);
  await t.page.mouse.up();
}

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/editor/testing/view-aids-page.ts',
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
    await t?.page.screenshot({ path: join(OUTPUT, 'view-aids-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('the plan view aids in Chromium', () => {
  it('draws rulers and the grid in the plan view only, and keeps each view its camera', async () => {
    const plan = await mount();
    // rulers above and left of the canvas, with ticks and labels; the grid on its layer and on screen
    expect(plan.horizontalRuler!.top + plan.horizontalRuler!.height).toBeCloseTo(plan.canvas!.top, 0);
    expect(plan.verticalRuler!.left + plan.verticalRuler!.width).toBeCloseTo(plan.canvas!.left, 0);
    expect(plan.rulerInk[0]).toBeGreaterThan(50);
    expect(plan.rulerInk[1]).toBeGreaterThan(50);
    expect(plan.gridObjects).toBe(1);
    expect(await call<number>('gridPixels')).toBeGreaterThan(500);
    const flat = await state();

    await call('setViewMode', '3d_kolmo');
    const orbit = await aids();
    expect(orbit.horizontalRuler).toBeNull();
    expect(orbit.verticalRuler).toBeNull();
    expect(orbit.gridObjects).toBe(0);
    // the canvas takes the rulers' room
    expect(orbit.canvas!.width).toBeGreaterThan(plan.canvas!.width);
    // turn the orbit by a drag on empty ground
    const c = orbit.canvas!;
    const fitted = (await state()).orbit;
    await drag([c.left + 60, c.top + c.height - 40], [c.left + 150, c.top + c.height - 60], 6);
    const turned = (await state()).orbit;
    expect(Math.abs(turned.angle - fitted.angle)).toBeGreaterThan(0.1);

    await call('setViewMode', '3d_trackball');
    expect((await aids()).horizontalRuler).toBeNull();
    await call('setViewMode', '3d_kolmo');
    // back in the orbit: as it was left, not fitted again
    expect((await state()).orbit).toEqual(turned);

    await call('setViewMode', '2d');
    const back = await state();
    expect(back.scale).toBeCloseTo(flat.scale, 9);
    expect(back.eye[0]).toBeCloseTo(flat.eye[0], 6);
    expect(back.eye[1]).toBeCloseTo(flat.eye[1], 6);
    const again = await aids();
    expect(again.horizontalRuler).not.toBeNull();
    expect(again.gridObjects).toBe(1);
  });

  it('pulls a guideline out of a ruler, edits it in its popup and deletes it there', async () => {
    const start = await mount();
    const h = start.horizontalRuler!;
    const v = start.verticalRuler!;
    const index = start.historyIndex;
    // down from the horizontal ruler into the plan: a horizontal guideline on the grid
    await drag([h.left + 300, h.top + 8], [h.left + 300, h.top + 200]);
    let s = await aids();
    expect(s.guidelines).toHaveLength(1);
    const g = s.guidelines[0];
    expect(g.horizontal).toBe(true);
    expect(g.color).toBe('ff0000');
    expect(g.offset % 10).toBe(0);
    expect(s.guidelineObjects).toBe(1);
    expect(s.historyIndex).toBe(index + 1);

    // a click on its marker on the vertical ruler opens the popup; a new offset committed by closing it
    const y = (await call<{ x: number; y: number }>('cssPointOf', 0, g.offset, 0)).y + s.canvas!.top;
    await t.page.mouse.click(v.left + 15, y);
    s = await aids();
    expect(s.popup).toBe(true);
    const input = t.page.locator('.guideline-popup input').first();
    await input.fill('40');
    await input.press('Enter');
    await t.page.keyboard.press('Escape');
    s = await aids();
    expect(s.popup).toBe(false);
    expect(s.guidelines.map((x) => x.offset)).toEqual([40]);
    expect(s.historyIndex).toBe(index + 2);

    // its marker moved with it; the popup's delete button removes it
    const y40 = (await call<{ x: number; y: number }>('cssPointOf', 0, 40, 0)).y + s.canvas!.top;
    await t.page.mouse.click(v.left + 15, y40);
    await t.page.locator('.guideline-popup .guideline-delete').click();
    s = await aids();
    expect(s.popup).toBe(false);
    expect(s.guidelines).toEqual([]);
    expect(s.guidelineObjects).toBe(0);

    // pulled out and let go just below the ruler again: nothing is made (pressed away from the
    // last press, which would otherwise count as the second press of a double press)
    await drag([h.left + 200, h.top + 8], [h.left + 200, h.top + 30]);
    s = await aids();
    expect(s.guidelines).toEqual([]);
    expect(s.guidelineObjects).toBe(0);
    // a double press on the horizontal ruler makes a vertical guideline there and opens its popup
    await call('stopRulerClock');
    await t.page.mouse.click(h.left + 400, h.top + 5);
    await t.page.mouse.click(h.left + 400, h.top + 5);
    s = await aids();
    expect(s.guidelines.filter((x) => !x.horizontal)).toHaveLength(1);
    expect(s.popup).toBe(true);
    await t.page.keyboard.press('Escape');
  });

  it('stands turning cogwheels over a computing element, still ones over a waiting one, and removes them when it is done', async () => {
    const { pieces } = await call<{ pieces: { id: string }[] }>('mountEditorPage', { width: 800, height: 500 });
    const [a, b] = pieces.map((p) => p.id);
    const busy = () => call<BusyState>('busyState');
    await call('reportBusy', { [a]: 'computing', [b]: 'waiting', gone: 'computing' });
    const first = await busy();
    // one mesh a pair, none for an element the plan does not hold
    expect(first.meshes).toBe(2);
    expect(first.triangles).toBeGreaterThan(100);
    expect(first.pairs.map((p) => [p.id, p.running])).toEqual([
      [a, true],
      [b, false],
    ]);
    const z = (await call<{ position: number[] }>('piece', a)).position[2];
    expect(first.pairs[0].position[2]).toBeGreaterThan(z);
    // the computing pair turns from frame to frame, the waiting one stands
    const later = await busy();
    const again = await busy();
    expect(again.pairs[0].angle).toBeGreaterThan(first.pairs[0].angle);
    expect(again.pairs[0].angle).toBeGreaterThanOrEqual(later.pairs[0].angle);
    expect(again.pairs[1].angle).toBe(0);
    // the waiting one starts, the first is done
    await call('reportBusy', { [b]: 'computing' });
    const next = await busy();
    expect(next.meshes).toBe(1);
    expect(next.pairs.map((p) => [p.id, p.running])).toEqual([[b, true]]);
    await call('reportBusy', {});
    expect(await busy()).toMatchObject({ meshes: 0, pairs: [] });
  });

  it('ran without script errors', async () => {
    expect((await state()).errors).toEqual([]);
  });
});
