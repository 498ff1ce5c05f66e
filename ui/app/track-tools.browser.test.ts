import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from '../editor/testing/editor-page-fixture';
import type { LayingState } from './testing/laying-page';
import type { PieceState } from './testing/track-tools-page';

const OUTPUT = join('build', 'test-output', 'track-tools');
const C = 'Märklin C-Gleis H0';
const PIKO = 'PIKO A-Gleis H0';
const N = 'Kato Unitrack N';

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
type Point = { x: number; y: number };
const mode = async () => (await call<LayingState>('layingState')).mode;
const pieceState = (id: string) => call<PieceState>('pieceState', id);
const planPieces = () => call<{ ids: string[]; connectionsOk: boolean }>('planPieces');

/** A right click on the piece, then clicks on the context menu's entries (submenus open on a click). */
async function contextMenu(onPiece: string, ...path: string[]): Promise<void> {
  const at = await call<Point>('pagePointOnPiece', onPiece, 0.5);
  await t.page.mouse.click(at.x, at.y, { button: 'right' });
  for (const id of path.slice(0, -1)) await t.page.locator(`[id="${id}"]`).click();
  await t.page.locator(`[id="${path[path.length - 1]}"]`).click();
}

/** Drags with the left button in small steps. */
async function drag(from: Point, to: Point): Promise<void> {
  await t.page.mouse.move(from.x, from.y);
  await t.page.mouse.down();
  for (let i = 1; i <= 8; i++) await t.page.mouse.move(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8);
  await t.page.mouse.up();
}

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/track-tools-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles([C, PIKO, N]) },
  });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountFrame');
  await call('activateModules', [C, PIKO]);
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async ({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
  const all = await planPieces();
  if (all.ids.length) await call('deletePieces', all.ids);
});

describe('the track-planning tools in the frame', () => {
  it('a helix of 2 turns made from one curve has 24 pieces whose free ends are 2 × the rise apart in height', async () => {
    const [curve] = await call<string[]>('layChain', C, ['24130'], 0, 0);
    await call('fitView');
    await call('selectPieces', [curve]);
    await contextMenu(curve!, 'helix_create');
    const dialog = t.page.locator('.helix-dialog');
    await dialog.waitFor();
    expect(await dialog.locator('.helix-turns').inputValue()).toBe('2');
    const rise = Number(await dialog.locator('.helix-rise').inputValue());
    expect(rise).toBe(57);
    await t.page.locator('.ixo-dialog button', { hasText: 'OK' }).click();
    await expect.poll(async () => (await planPieces()).ids.length).toBe(24);
    const ends = await call<{ id: string; z: number }[]>('freeEnds');
    // The first piece's entry and the last piece's exit.
    expect(ends).toHaveLength(2);
    expect(ends[0]!.id).not.toBe(ends[1]!.id);
    expect(Math.abs(Math.abs(ends[0]!.z - ends[1]!.z) - 2 * rise)).toBeLessThan(0.01);
    expect((await planPieces()).connectionsOk).toBe(true);
  });

  it('auto-close with pieces cycles its solutions with the arrow keys and the chosen one closes the gap', async () => {
    const curves = Array.from({ length: 6 }, () => '24130');
    // An oval with one straight left out.
    const ids = await call<string[]>('layChain', C, [...curves, '24188', '24188', ...curves, '24188'], 0, 0);
    await call('fitView');
    const [first, last] = [ids[0], ids[ids.length - 1]];
    await call('selectPieces', [last, first]);
    await contextMenu(last, 'close_gap_pieces');
    const choice = t.page.locator('.close-gap-dialog select.close-gap-solution');
    await choice.waitFor();
    expect(await mode()).toBe('close-gap-preview');
    const entries = await choice.locator('option').allTextContents();
    const n = entries.length;
    expect(n).toBeGreaterThan(1);
    entries.forEach((text, i) => expect(text.startsWith(`${i + 1}/${n}: `)).toBe(true));
    expect(await choice.inputValue()).toBe('0');
    await t.page.keyboard.press('ArrowLeft');
    expect(await choice.inputValue()).toBe(String(n - 1));
    await t.page.keyboard.press('ArrowRight');
    expect(await choice.inputValue()).toBe('0');
    // To the solution of the one straight that was left out.
    const exact = entries.findIndex((text) => / 24188 — 1 pieces, 0\.0 mm, 0\.00°$/.test(text));
    expect(exact).toBeGreaterThanOrEqual(0);
    for (let i = 0; i < exact; i++) await t.page.keyboard.press('ArrowRight');
    expect(await choice.inputValue()).toBe(String(exact));
    await t.page.locator('.ixo-dialog button', { hasText: 'OK' }).click();
    expect(await mode()).toBe(null);
    const after = await planPieces();
    const added = after.ids.filter((id) => !ids.includes(id));
    expect(added.length).toBe(1);
    expect((await pieceState(added[0])).refname).toBe('24188');
    const s = await pieceState(added[0]);
    const far = s.connections.c0 === last ? 'c1' : 'c0';
    expect(await call<number>('connectorGap', added[0], far, first, 'c0')).toBeLessThan(0.01);
    expect(s.connections[far]).toBe(first);
    expect(after.connectionsOk).toBe(true);
    expect((await call<LayingState>('layingState')).open).toBe(0);
  });

  it('Auto-flex closes the gap of the straight left out with one straight flex piece, joined at both ends and selected', async () => {
    const curves = Array.from({ length: 6 }, () => '24130');
    const ids = await call<string[]>('layChain', C, [...curves, '24188', '24188', ...curves, '24188'], 0, 3000);
    await call('fitView');
    const [first, last] = [ids[0], ids[ids.length - 1]];
    await call('selectPieces', [last, first]);
    await contextMenu(last, 'close_gap_flex');
    const after = await planPieces();
    const added = after.ids.filter((id) => !ids.includes(id));
    expect(added.length).toBe(1);
    const s = await pieceState(added[0]);
    expect(s.refname).toBe('55209');
    expect(s.inline).toBe(true);
    expect(s.connections.c0).toBe(last);
    expect(s.connections.c1).toBe(first);
    expect(await call<number>('connectorGap', added[0], 'c1', first, 'c0')).toBeLessThan(0.01);
    expect(after.connectionsOk).toBe(true);
    expect((await call<{ id: string }[]>('selection')).map((e) => e.id)).toEqual(added);
  });

  it('a flex piece bent by its handles stays connected, and its moved end joins the open end it is dropped on', async () => {
    const [straight] = await call<string[]>('layChain', C, ['24188'], 0, 0);
    const flex = await call<string>('layAt', PIKO, '55209', 'c0', straight, 'c1');
    const [other] = await call<string[]>('layChain', C, ['24188'], 1500, 600);
    await call('fitView');
    const before = await pieceState(flex);
    expect(before.connections.c0).toBe(straight);
    await call('selectPieces', [flex]);
    await contextMenu(flex, 'flex_submenu', 'convert_flex_bezier');
    await expect.poll(mode).toBe('flex-editor');
    let handles = (await call<Record<string, Point>>('flexHandles'))!;
    // The inner point at the connected end pulled out along its tangent, the free end swung aside and turned.
    await drag(handles.p1!, { x: handles.p1!.x + 40, y: handles.p1!.y + 30 });
    handles = (await call<Record<string, Point>>('flexHandles'))!;
    await drag(handles.p3!, { x: handles.p3!.x - 60, y: handles.p3!.y - 80 });
    handles = (await call<Record<string, Point>>('flexHandles'))!;
    await drag(handles.d3!, { x: handles.d3!.x, y: handles.d3!.y - 50 });
    await t.page.keyboard.press('Escape');
    expect(await mode()).toBe(null);
    const bent = await pieceState(flex);
    expect([bent.inline, bent.segment, bent.refname]).toEqual([true, 'BezSeg', '55209']);
    expect(Math.hypot(bent.ends.c1!.x - before.ends.c1!.x, bent.ends.c1!.y - before.ends.c1!.y)).toBeGreaterThan(50);
    expect(bent.connections.c0).toBe(straight);
    expect(await call<number>('connectorGap', straight, 'c1', flex, 'c0')).toBeLessThan(0.01);
    expect((await planPieces()).connectionsOk).toBe(true);

    // The free end dropped a few pixels off the other straight's open end snaps onto it and joins it.
    await call('selectPieces', [flex]);
    const on = await call<Point>('pagePointOnPiece', flex, 0.5);
    // A press within half a second of the last one is a double click, which opens no editor: the click comes after it.
    await t.page.waitForTimeout(600);
    await t.page.mouse.click(on.x, on.y);
    await expect.poll(mode).toBe('flex-editor');
    handles = (await call<Record<string, Point>>('flexHandles'))!;
    const target = await call<Point>('pagePointOnPiece', other, 0);
    await drag(handles.p3!, { x: target.x + 4, y: target.y - 3 });
    await t.page.keyboard.press('Escape');
    const joined = await pieceState(flex);
    expect(joined.connections).toEqual({ c0: straight, c1: other });
    expect(await call<number>('connectorGap', other, 'c0', flex, 'c1')).toBeLessThan(0.01);
    expect((await planPieces()).connectionsOk).toBe(true);
  });

  it('Replace with Curve… and Replace with Straight… reshape a flex piece through the segment dialogs, preset with its own numbers, joined as before', async () => {
    const [straight] = await call<string[]>('layChain', C, ['24188'], 0, 0);
    const flex = await call<string>('layAt', PIKO, '55209', 'c0', straight, 'c1');
    await call('fitView');
    await call('selectPieces', [flex]);
    await contextMenu(flex, 'flex_submenu', 'flex_replace_curve');
    const curve = t.page.locator('.ixo-dialog', { has: t.page.locator('.new-curved-segment') });
    await expect.poll(() => curve.count()).toBe(1);
    // a straight flex piece offers the curve's own defaults
    expect(await curve.locator('[data-field="radius"] input').inputValue()).toMatch(/^500([.,]0+)?$/);
    await curve.locator('[data-field="radius"] input').fill('600');
    await curve.locator('[data-field="angle"] input').fill('15');
    await curve.locator('[data-field="angle"] input').press('Tab');
    await curve.locator('button[data-result="OK"]').click();
    await expect.poll(() => curve.count()).toBe(0);
    const bent = await pieceState(flex);
    expect([bent.inline, bent.segment, bent.connections.c0]).toEqual([true, 'CSeg', straight]);
    // the end turned by 15 degrees, on the chord of a 600 mm arc
    const [c0, c1] = [bent.ends.c0!, bent.ends.c1!];
    expect((Math.acos(-(c0.dx * c1.dx + c0.dy * c1.dy)) * 180) / Math.PI).toBeCloseTo(15, 6);
    expect(Math.hypot(c1.x - c0.x, c1.y - c0.y)).toBeCloseTo(2 * 600 * Math.sin((7.5 * Math.PI) / 180), 6);

    await contextMenu(flex, 'flex_submenu', 'flex_replace_straight');
    const line = t.page.locator('.ixo-dialog', { has: t.page.locator('.new-line-segment') });
    await expect.poll(() => line.count()).toBe(1);
    // preset with the curve's length
    const preset = parseFloat((await line.locator('[data-field="length"] input').inputValue()).replace(',', '.'));
    expect(preset).toBeCloseTo((600 * 15 * Math.PI) / 180, 2);
    await line.locator('[data-field="length"] input').fill('200');
    await line.locator('[data-field="length"] input').press('Tab');
    await line.locator('button[data-result="OK"]').click();
    await expect.poll(() => line.count()).toBe(0);
    const straightened = await pieceState(flex);
    expect([straightened.segment, straightened.connections.c0]).toEqual(['LSeg', straight]);
    const [s0, s1] = [straightened.ends.c0!, straightened.ends.c1!];
    expect(Math.hypot(s1.x - s0.x, s1.y - s0.y)).toBeCloseTo(200, 6);
    expect(await call<number>('connectorGap', straight, 'c1', flex, 'c0')).toBeLessThan(0.01);
    expect((await planPieces()).connectionsOk).toBe(true);
  });

  it('mirroring a station turns its switches into their counterparts, joined as before', async () => {
    const [a, left, b] = await call<string[]>('layChain', C, ['24188', '24611', '24188', '24612', '24188'], 0, 0);
    const branch = await call<string>('layAt', C, '24130', 'c0', left, 'c2');
    expect(branch).toBeTruthy();
    const all = (await planPieces()).ids;
    const names = async () => Promise.all(all.map(async (id) => (await pieceState(id)).refname));
    expect(await names()).toEqual(['24188', '24611', '24188', '24612', '24188', '24130']);
    await call('fitView');
    await call('selectPieces', all);
    await call('installFrameMenus');
    // The native menu's "Edit › Mirror horizontally" arrives as this click.
    await t.page.evaluate(() => (window as unknown as { __handleMenuClick(id: string): void }).__handleMenuClick('mirrorHorizontal'));
    expect(await names()).toEqual(['24188', '24612', '24188', '24611', '24188', '24130']);
    const s = await planPieces();
    expect(s.connectionsOk).toBe(true);
    expect((await pieceState(left)).connections).toEqual(expect.objectContaining({ c0: a, c1: b, c2: branch }));
  });

  it('picking a piece of another scale asks whether the plan takes it; after "Keep" the pair is not asked again', async () => {
    await call('activateModules', [N]);
    expect(await call<number>('planScale')).toBe(87);
    const box = await call<{ left: number; top: number; width: number; height: number }>('barCanvasBox');
    const cell = { x: box.left + 20, y: box.top + box.height / 2 };
    await t.page.mouse.click(cell.x, cell.y);
    const dialog = t.page.locator('.ixo-dialog', { hasText: 'Track scale differs from the plan' });
    await expect.poll(() => dialog.count()).toBe(1);
    expect(await dialog.locator('.scale-mismatch-message').textContent()).toBe('You are adding 1:160 track to a plan scaled 1:87. Change the plan scale to 1:160?');
    await dialog.locator('button', { hasText: 'Keep' }).click();
    await expect.poll(async () => (await call<LayingState>('layingState')).pieceToInsert).not.toBeNull();
    expect(await call<number>('planScale')).toBe(87);
    // The same pair again: the piece is chosen without a question.
    await t.page.mouse.click(cell.x + 50, cell.y);
    await expect.poll(async () => (await call<LayingState>('layingState')).pieceToInsert).not.toBeNull();
    expect(await t.page.locator('.ixo-dialog').count()).toBe(0);
    await call('activateModules', [C, PIKO]);
  });
});
