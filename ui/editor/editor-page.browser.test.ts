import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { TestPage } from '../../tests/browser/harness';
import { openEditorPage } from './testing/editor-page-fixture';
import type { EditorPageState, Frame, MountResult, PieceInfo } from './testing/editor-page';

const OUTPUT = join('build', 'test-output', 'editor');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
const state = () => call<EditorPageState>('state');
const piece = (id: string) => call<PieceInfo>('piece', id);

let box = { left: 0, top: 0, width: 0, height: 0 };
/** Page coordinates of a plan point. */
async function at(x: number, y: number, z = 0): Promise<[number, number]> {
  const p = await call<{ x: number; y: number }>('cssPointOf', x, y, z);
  return [box.left + p.x, box.top + p.y];
}

/**
 * A press at a plan point, a first move of one pixel (where the drag starts,
 * as with a hand on the mouse), moves in steps to the other point and a release.
 */
async function dragPlan(from: [number, number], to: [number, number], steps = 12): Promise<void> {
  const a = await at(...from);
  const b = await at(...to);
  const d = Math.hypot(b[0] - a[0], b[1] - a[1]) || 1;
  await t.page.mouse.move(...a);
  await t.page.mouse.down();
  await t.page.mouse.move(a[0] + (b[0] - a[0]) / d, a[1] + (b[1] - a[1]) / d);
  for (let i = 1; i <= steps; i++) await t.page.mouse.move(a[0] + ((b[0] - a[0]) * i) / steps, a[1] + ((b[1] - a[1]) * i) / steps);
  await t.page.mouse.up();
}

/** Opens the two-piece example afresh: "Drag me" (id 2) from the origin along +x, "Turn me" (id 3) after it. */
async function mount(): Promise<MountResult> {
  const r = await call<MountResult>('mountEditorPage', { width: 800, height: 500 });
  box = await call('canvasBox');
  return r;
}

beforeAll(async () => {
  t = await openEditorPage();
});
afterAll(async () => {
  await t?.close();
});
// a failed test leaves a screenshot of the page
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, 'editor-page-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('the editor page with an example plan in Chromium', () => {
  it('opens the plan on WebGL', async () => {
    const r = await mount();
    expect(r.renderer).toBe('WebGlRenderer');
    expect(r.pieces.map((p) => p.label)).toEqual(['Drag me', 'Turn me']);
    expect((await call<Frame>('frame')).drawn).toBeGreaterThan(1000);
  });

  it('selects a piece with a click and draws the selection box', async () => {
    await mount();
    expect((await call<Frame>('frame')).red).toBe(0);
    await t.page.mouse.click(...(await at(94, 0)));
    const s = await state();
    expect(s.selection).toEqual(['2']);
    expect(s.decorations).toBe(1);
    expect((await call<Frame>('frame')).red).toBeGreaterThan(40);
    // a click on empty space clears it
    await t.page.mouse.click(...(await at(94, 60)));
    expect((await state()).selection).toEqual([]);
  });

  it('drags a piece: its connection breaks, and re-forms when it is put back', async () => {
    await mount();
    const start = await piece('3');
    expect(start.connections.c0).toBe('2');
    const index = (await state()).historyIndex;
    await t.page.mouse.click(...(await at(282, 0)));
    await dragPlan([282, 0], [282, 120]);
    const away = await piece('3');
    expect(away.position[1]).toBeGreaterThan(100);
    expect(away.connections.c0).toBeNull();
    expect((await piece('2')).connections.c1).toBeNull();
    expect((await state()).historyIndex).toBe(index + 1);
    // dropped close to where it was: it snaps onto the free end and joins it again
    await dragPlan([282, away.position[1]], [283, 2]);
    const back = await piece('3');
    expect(back.position[0]).toBeCloseTo(start.position[0], 6);
    expect(back.position[1]).toBeCloseTo(start.position[1], 6);
    expect(back.connections.c0).toBe('2');
    expect((await piece('2')).connections.c1).toBe('3');
  });

  it('snaps a dragged piece end to end onto a free connector, turned 180 degrees', async () => {
    await mount();
    const free = (await piece('2')).ends.c0;
    expect(free.dir[0]).toBeCloseTo(-1, 9);
    const own = (await piece('3')).ends.c0;
    expect(own.dir[0]).toBeCloseTo(-1, 9);
    // grab "Turn me" 10 mm from its c0 end and bring that end onto the free end at the origin
    const grab: [number, number] = [own.at[0] + 10, 0];
    await t.page.mouse.click(...(await at(...grab)));
    await dragPlan(grab, [free.at[0] + 10, free.at[1] + 0.2], 24);
    const turned = await piece('3');
    expect(turned.ends.c0.at[0]).toBeCloseTo(free.at[0], 6);
    expect(turned.ends.c0.at[1]).toBeCloseTo(free.at[1], 6);
    expect(turned.ends.c0.dir[0]).toBeCloseTo(1, 9);
    expect(turned.ends.c1.at[0]).toBeLessThan(-150);
    expect(turned.connections.c0).toBe('2');
    expect((await piece('2')).connections.c0).toBe('3');
  });

  it('selects the linked chain on a double click', async () => {
    await mount();
    await t.page.mouse.dblclick(...(await at(94, 0)));
    expect([...(await state()).selection].sort()).toEqual(['2', '3']);
  });

  it('pans, wheel-zooms, orbits and fits the view', async () => {
    await mount();
    const before = await state();
    // the middle button pans the plan view
    const a = await at(200, 100);
    await t.page.mouse.move(...a);
    await t.page.mouse.down({ button: 'middle' });
    await t.page.mouse.move(a[0] + 60, a[1] + 30, { steps: 4 });
    await t.page.mouse.up({ button: 'middle' });
    const panned = await state();
    expect(panned.eye[0]).toBeCloseTo(before.eye[0] - 60 / before.scale, 6);
    expect(panned.eye[1]).toBeCloseTo(before.eye[1] + 30 / before.scale, 6);
    await t.page.mouse.wheel(0, -100);
    await t.page.waitForFunction((s) => (window as any).__test.state().scale > s, panned.scale);
    expect((await state()).scale).toBeCloseTo(panned.scale * 1.1, 9);
    // "fit" shows the whole plan again
    await call('fit');
    for (const id of ['2', '3'])
      for (const end of Object.values((await piece(id)).ends)) {
        const p = await call<{ x: number; y: number }>('cssPointOf', ...end.at);
        expect(p.x).toBeGreaterThan(0);
        expect(p.x).toBeLessThan(box.width);
        expect(p.y).toBeGreaterThan(0);
        expect(p.y).toBeLessThan(box.height);
      }
    // in the 3D view a drag on empty ground orbits and the wheel moves closer
    await call('setViewMode', '3d_kolmo');
    const orbit = (await state()).orbit;
    const e = [box.left + 60, box.top + box.height - 40] as const;
    await t.page.mouse.move(...e);
    await t.page.mouse.down();
    await t.page.mouse.move(e[0] + 90, e[1] - 20, { steps: 6 });
    await t.page.mouse.up();
    const turned = (await state()).orbit;
    expect(turned.angle).toBeCloseTo(orbit.angle - (90 / 360) * Math.PI, 9);
    expect((await state()).selection).toEqual([]);
    await t.page.mouse.wheel(0, -100);
    await t.page.waitForFunction((d) => (window as any).__test.state().orbit.distance < d, turned.distance);
    await call('setViewMode', '2d');
  });

  it('leaves no timer, frame or listener behind when the editor is destroyed', async () => {
    const listeners = () => t.page.evaluate(() => (window as any).__listeners() as string[]);
    await call('tearDown');
    const before = await listeners();
    await mount();
    expect((await listeners()).length).toBeGreaterThan(before.length);
    // a press is held (a finger's would wait for a long press); a redraw is pending
    await t.page.mouse.move(...(await at(94, 60)));
    await t.page.mouse.down();
    const left = await call<{ timers: number; frames: number; canvasInPage: boolean; viewerHandlers: number }>('destroyEditor');
    await t.page.mouse.up();
    expect(left).toEqual({ timers: 0, frames: 0, canvasInPage: false, viewerHandlers: 0 });
    expect(await listeners()).toEqual(before);
  });

  it('slides the instrument panel in and out, minimises its content and keeps it when reopened during the slide', async () => {
    type Panel = { inPage: boolean; open: boolean; transform: string; contentShown: boolean; tooltips: string[]; closed: number };
    const panel = () => call<Panel>('instrumentPanelState');
    await call('openInstrumentPanel', 'Mode');
    await t.page.waitForFunction(() => (window as any).__test.instrumentPanelState().transform === 'matrix(1, 0, 0, 1, 0, 0)');
    let s = await panel();
    expect(s.tooltips).toEqual(['Do it', 'Minimize panel', 'Close panel']);
    await call('clickPanelButton', 'Minimize panel');
    s = await panel();
    expect(s.contentShown).toBe(false);
    expect(s.tooltips).toContain('Maximize panel');
    await call('clickPanelButton', 'Close panel');
    expect((await panel()).closed).toBe(1);
    // reopened before the slide-out has ended: it stays
    await call('openInstrumentPanel', 'Again');
    await t.page.waitForTimeout(400);
    s = await panel();
    expect([s.inPage, s.open, s.contentShown]).toEqual([true, true, true]);
    await call('closeInstrumentPanel');
    await t.page.waitForFunction(() => !(window as any).__test.instrumentPanelState().inPage);
    expect((await panel()).closed).toBe(2);
  });

  it('ran without script errors', async () => {
    expect(t.errors).toEqual([]);
  });
});
