import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  openTestPage,
  REPO_ROOT,
  WEBGL_CHROMIUM_ARGS,
  type TestPage,
} from '../../tests/browser/harness';
import { moduleFiles, pageHtml } from './testing/page-files';

const OUTPUT = join('build', 'test-output', 'dialogs');
const H0 = 'Märklin C-Gleis H0';
const MINE = 'My Curves';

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
const editor = () => t.page.locator('.ixo-dialog', { has: t.page.locator('.module-editor') });
const toasts = () => t.page.locator('.toast').allTextContents();

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/dialogs/testing/module-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': pageHtml(), ...moduleFiles([H0]) },
  });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountFrame');
  await call('useMemoryLibrary');
  await call('routeClipboard');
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
        'module-editor-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png',
      ),
    });
  });
});

describe('the module editor in the frame', () => {
  it('creates a curve piece in a new module, makes it drivable, saves it into the library and the bar then offers it', async () => {
    await t.page.keyboard.press('Shift+M');
    await expect.poll(() => editor().count()).toBe(1);
    await editor().locator('[data-action="create-module"]').click();
    const prompt = t.page.locator('.ixo-dialog').last();
    await prompt.locator('input').fill(MINE);
    await prompt.locator('button[data-result="OK"]').click();
    // A new module opens its metadata first.
    const metadata = t.page.locator('.ixo-dialog', { has: t.page.locator('.module-metadata') });
    await metadata.locator('[data-field="manufacturer"] input').fill('Own Works');
    await metadata.locator('[data-field="system"] input').fill('H0');
    await metadata.locator('button[data-result="OK"]').click();
    await expect
      .poll(() => editor().locator('.module-editor-metadata').textContent())
      .toContain('Own Works');
    expect(await editor().locator('.module-editor-metadata').textContent()).toContain(MINE);

    await editor().locator('[data-action="add-rail"]').click();
    const add = t.page.locator('.ixo-dialog', { has: t.page.locator('.add-new-rail') });
    // An empty id is refused in the dialog.
    await add.locator('button[data-result="OK"]').click();
    await expect.poll(() => add.locator('.new-rail-error').textContent()).toBe('ID is required');
    await add.locator('[data-field="id"] input').fill('R437');
    await add.locator('.single-select[data-field="kind"]').click();
    await t.page.getByRole('option', { name: 'Curved track', exact: true }).click();
    await add.locator('[data-field="radius"] input').fill('437.5');
    await add.locator('[data-field="angle"] input').fill('30');
    await add.locator('[data-field="angle"] input').press('Tab');
    await add.locator('button[data-result="OK"]').click();
    await expect.poll(() => add.count()).toBe(0);
    await expect
      .poll(() => editor().locator('.module-editor-routes').textContent())
      .toContain('p0: c0 → c1');
    // Its one setting leads each end to the other.
    expect(await editor().locator('.module-editor-setting-entry').allTextContents()).toEqual([
      expect.stringMatching(/^c0 →\s*c1/),
      expect.stringMatching(/^c1 →\s*c0/),
    ]);

    await editor().locator('[data-action="make-drivable"]').click();
    await expect.poll(toasts).toContainEqual(expect.stringContaining('Element made drivable'));
    // Never stored yet: the diff shows every line of the module as added, and the structure parsed.
    await editor().locator('[data-action="diff-module"]').click();
    const diff = t.page.locator('.ixo-dialog', { has: t.page.locator('.module-diff') });
    await expect
      .poll(() => diff.locator('.module-diff-line.diff-insert').count())
      .toBeGreaterThan(3);
    expect(await diff.locator('.module-diff-line.diff-delete').count()).toBe(0);
    await diff.locator('[data-tab="structural"]').click();
    expect(await diff.locator('.module-diff-structural').textContent()).toContain(
      'XML successfully parsed',
    );
    await diff.locator('button[data-result="CLOSE"]').click();
    await expect.poll(() => diff.count()).toBe(0);
    await editor().locator('button[data-result="OK"]').click();
    await expect.poll(() => editor().count()).toBe(0);
    await expect.poll(toasts).toContainEqual(expect.stringContaining(`Module "${MINE}" saved`));
    expect(await call<string[]>('libraryFiles')).toEqual([MINE + '.zvl']);
    // Opened again, the stored module compares equal to the edited copy.
    await t.page.keyboard.press('Shift+M');
    await editor().locator('[data-action="select-module"]').click();
    await t.page.locator(`.module-selection tr[data-id="${MINE}"]`).dblclick();
    await expect
      .poll(() => editor().locator('.module-editor-metadata').textContent())
      .toContain('This module is in your library.');
    await editor().locator('[data-action="diff-module"]').click();
    await expect
      .poll(() => diff.locator('.module-diff-line').allTextContents())
      .toEqual([expect.stringMatching(/^<<< \d+ unchanged lines >>>$/)]);
    await diff.locator('button[data-result="CLOSE"]').click();
    await editor().locator('button[data-result="CLOSE"]').last().click();
    await expect.poll(() => editor().count()).toBe(0);
    const piece = await call<{ routes: string[]; settings: string[]; length: number }>(
      'pieceRoutes',
      MINE,
      'R437',
    );
    expect(piece!.routes).toEqual(['c0>c1']);
    expect(piece!.settings).toEqual(['s0']);
    expect(piece!.length).toBeCloseTo((437.5 * Math.PI) / 6, 3);

    // The saved module is listed as the user's own; activated, its piece is in the bar.
    await t.page.keyboard.press('m');
    const row = t.page.locator(`.module-selection tr[data-id="${MINE}"]`);
    await expect.poll(() => row.count()).toBe(1);
    // The dialog's first-use tutorial is put away first.
    await t.page.locator('.teaching-bubble .teaching-close').click();
    expect(await row.locator('.origin-library').count()).toBe(1);
    await row.locator('.row-toggle').click();
    await t.page.locator('.ixo-dialog button[data-result="OK"]').click();
    await expect.poll(() => call<string[]>('barPieceIds', MINE)).toEqual(['R437']);
  });

  it('draws a piece in the embedded editor: a segment continuing the straight, its end connector moved by the tool window, a polygon, a pasted segment; the question on switching pieces saves it', async () => {
    await t.page.keyboard.press('Shift+M');
    await expect.poll(() => editor().count()).toBe(1);
    await editor().locator('[data-action="select-module"]').click();
    await t.page.locator(`.module-selection tr[data-id="${MINE}"]`).dblclick();
    await expect
      .poll(() => editor().locator('.module-editor-metadata').textContent())
      .toContain(MINE);
    await editor().locator('[data-action="add-rail"]').click();
    const add = t.page.locator('.ixo-dialog', { has: t.page.locator('.add-new-rail') });
    await add.locator('[data-field="id"] input').fill('G100');
    await add.locator('[data-field="length"] input').fill('100');
    await add.locator('[data-field="length"] input').press('Tab');
    await add.locator('button[data-result="OK"]').click();
    await expect.poll(() => add.count()).toBe(0);
    const drawing = editor().locator('.module-piece-drawing');
    await expect.poll(() => drawing.locator('canvas').count()).toBeGreaterThan(0);
    // The straight's segment chosen in the model inspector; a new segment continues it.
    await drawing.click({ position: { x: 5, y: 5 } });
    await t.page.keyboard.press('Control+i');
    const inspector = t.page.locator('.model-inspector-window');
    await expect.poll(() => inspector.count()).toBe(1);
    const entry = (text: string) => inspector.locator('.tree-row', { hasText: text });
    await entry('LSeg').click();
    await editor().locator('[data-action="add-line-segment"]').click();
    const segment = t.page.locator('.ixo-dialog', { has: t.page.locator('.new-line-segment') });
    await segment.locator('[data-field="length"] input').fill('50');
    await segment.locator('[data-field="length"] input').press('Tab');
    await segment.locator('button[data-result="OK"]').click();
    await expect.poll(() => inspector.locator('.tree-row', { hasText: 'LSeg' }).count()).toBe(2);
    // The end connector chosen alone: the tool window shows its place, and its X moves it to the new end.
    await inspector.locator('.tree-row[aria-selected="true"] .tree-checkbox').first().click();
    await entry('c1').click();
    const tool = t.page.locator('.module-piece-tool-window');
    await expect
      .poll(() => tool.locator('[data-field="x"] input').inputValue())
      .toMatch(/^100([.,]0+)?$/);
    await tool.locator('[data-field="x"] input').fill('150');
    await tool.locator('[data-field="x"] input').press('Enter');
    // A polygon drawn by three presses, the last one twice. The presses go straight to the page, so
    // nothing may lie over the drawing: the notices left from saving and activating the module
    // stack over its bottom for seconds, and on a busy machine they are still there (cleared first).
    await t.page.evaluate(() => document.querySelectorAll('.toast').forEach((n) => n.remove()));
    await editor().locator('[data-action="draw-polygon"]').click();
    const box = (await drawing.boundingBox())!;
    const at = (fx: number, fy: number) =>
      [box.x + box.width * fx, box.y + box.height * fy] as const;
    // Low in the drawing, below the tool window.
    await t.page.mouse.click(...at(0.1, 0.86));
    await t.page.mouse.click(...at(0.4, 0.86));
    await t.page.mouse.dblclick(...at(0.25, 0.96));
    await expect.poll(() => entry('Polygon').count()).toBe(1);
    // An element array pasted goes into the drawing (not the plan behind it) and is dropped where pressed.
    const plan = await call<{ state: string; elements: number }>('planState');
    await t.page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', JSON.stringify([{ _type: 'LSeg', id: 'pasted', len: '30' }]));
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    });
    await t.page.mouse.move(...at(0.6, 0.9));
    await t.page.mouse.click(...at(0.62, 0.9));
    await expect.poll(() => entry('LSeg').count()).toBe(3);
    expect(await call('planState')).toEqual(plan);
    await inspector.locator('.title .close').click();
    mkdirSync(OUTPUT, { recursive: true });
    await t.page.screenshot({ path: join(OUTPUT, 'module-editor-drawing.png') });
    await editor().locator('[data-action="make-drivable"]').click();
    await expect
      .poll(() => editor().locator('.module-editor-routes').textContent())
      .toContain('p0: c0 → c1');
    // Another piece chosen (the notices that pile up over the list cleared first): the question, titled with the piece, shows the changes.
    await t.page.evaluate(() => document.querySelectorAll('.toast').forEach((n) => n.remove()));
    await editor().locator('.module-editor-pieces tr[data-id="R437"]').click();
    const question = t.page.locator('.ixo-dialog', {
      has: t.page.locator('.module-editor-piece-changes'),
    });
    await expect.poll(() => question.count()).toBe(1);
    expect(await question.getAttribute('aria-label')).toBe('G100');
    expect(
      await question.locator('.module-diff-line.diff-insert').allTextContents(),
    ).toContainEqual(expect.stringContaining('<Polygon'));
    await question.locator('button[data-result="OK"]').click();
    await expect.poll(() => question.count()).toBe(0);
    await editor().locator('button[data-result="OK"]').click();
    await expect.poll(() => editor().count()).toBe(0);
    await expect
      .poll(() => call<{ length: number } | null>('pieceRoutes', MINE, 'G100'))
      .toMatchObject({ length: expect.closeTo(150, 3) });
    const piece = await call<{ routes: string[]; drawing: string[] }>('pieceRoutes', MINE, 'G100');
    expect(piece.routes).toEqual(['c0>c1']);
    expect(piece.drawing.sort()).toEqual(['LSeg', 'Polygon']);
  });

  it('adds a right switch from the switch fields of Add New Rail, its diameter following its radius, and draws it', async () => {
    await t.page.keyboard.press('Shift+M');
    await expect.poll(() => editor().count()).toBe(1);
    await editor().locator('[data-action="select-module"]').click();
    await t.page.locator(`.module-selection tr[data-id="${MINE}"]`).dblclick();
    await expect
      .poll(() => editor().locator('.module-editor-metadata').textContent())
      .toContain(MINE);
    await editor().locator('[data-action="add-rail"]').click();
    const add = t.page.locator('.ixo-dialog', { has: t.page.locator('.add-new-rail') });
    await add.locator('[data-field="id"] input').fill('W1');
    // The switch type shows only for switches.
    expect(await add.locator('[data-field="switch-type"]').isVisible()).toBe(false);
    await add.locator('.single-select[data-field="kind"]').click();
    await t.page.getByRole('option', { name: 'Switch', exact: true }).click();
    await add.locator('.single-select[data-field="switch-type"]').click();
    await t.page.getByRole('option', { name: 'Right Switch', exact: true }).click();
    await add.locator('[data-field="radius"] input').fill('500');
    await add.locator('[data-field="radius"] input').press('Tab');
    await expect
      .poll(() => add.locator('[data-field="diameter"] input').inputValue())
      .toMatch(/^1[.,]?000/);
    await add.locator('button[data-result="OK"]').click();
    await expect.poll(() => add.count()).toBe(0);
    await expect
      .poll(() => editor().locator('.module-editor-routes').textContent())
      .toContain('p0: c0 → c1, p1: c0 → c2');
    expect(
      await editor().locator('.single-select[data-field="rail-subtype"]').textContent(),
    ).toContain('Right Switch');
    await t.page.evaluate(() => document.querySelectorAll('.toast').forEach((n) => n.remove()));
    await editor().locator('button[data-result="CLOSE"]').last().click();
    // The module changed: it asks before the window closes.
    const question = t.page.locator('.ixo-dialog').last();
    await question.locator('button[data-result="NO"]').click();
    await expect.poll(() => editor().count()).toBe(0);
    expect(await call('pieceRoutes', MINE, 'W1')).toBeNull();
  });

  it('in developer mode lists every piece of every module in the Admin tab; choosing one edits it', async () => {
    await call('setDeveloperMode', true);
    try {
      await t.page.keyboard.press('Shift+M');
      await expect.poll(() => editor().count()).toBe(1);
      await editor().locator('[data-tab="admin"]').click();
      const admin = editor().locator('.module-editor-admin');
      await expect
        .poll(() => admin.locator('.module-editor-admin-status').textContent())
        .toBe('2 modules loaded');
      await admin.locator('[data-field="admin-filter"] input').fill('curves r437');
      await expect
        .poll(() => admin.locator('.module-editor-admin-count').textContent())
        .toMatch(/^1 of \d+ elements$/);
      await admin.locator('tr', { hasText: `${MINE}: R437` }).click();
      await expect
        .poll(() => editor().locator('.module-editor-properties').textContent())
        .toContain('R437');
      expect(await editor().locator('.module-editor-metadata').textContent()).toContain(MINE);
      await editor().locator('button[data-result="CLOSE"]').last().click();
      await expect.poll(() => editor().count()).toBe(0);
    } finally {
      await call('setDeveloperMode', false);
    }
  });
});
