import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { REPO_ROOT, type TestPage } from '../../../tests/browser/harness';
import { openEditorPage } from '../../editor/testing/editor-page-fixture';
import type { EditorPageState, ModesState, PieceInfo } from '../../editor/testing/editor-page';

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
const piece = (id: string) => call<PieceInfo>('piece', id);
const heading = (p: PieceInfo) => Math.round((Math.atan2(p.dir[1], p.dir[0]) * 180) / Math.PI * 1000) / 1000 + 0;
const round = (v: readonly number[]) => v.map((x) => Math.round(x * 1000) / 1000 + 0);

let box = { left: 0, top: 0, width: 0, height: 0 };
async function at(x: number, y: number): Promise<[number, number]> {
  const p = await call<{ x: number; y: number }>('cssPointOf', x, y, 0);
  return [box.left + p.x, box.top + p.y];
}

/** The two-piece example with "Drag me" (id 2) selected. */
async function mountSelected(): Promise<void> {
  await call('mountEditorPage', { width: 800, height: 500 });
  box = await call('canvasBox');
  await t.page.mouse.click(...(await at(94, 0)));
  expect((await state()).selection).toEqual(['2']);
}

/** Leaves the mode by Escape once no field has the focus. */
async function leaveMode(): Promise<void> {
  await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await t.page.keyboard.press('Escape');
  expect((await modes()).mode).toBeNull();
}

beforeAll(async () => {
  t = await openEditorPage();
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, 'transform-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('the rotate and translate modes on the editor page', () => {
  it('rotates by a typed angle entered from the chooser, as one step that undoes and redoes', async () => {
    await mountSelected();
    const before = await piece('2');
    const index = (await state()).historyIndex;
    await t.page.click('[data-mode-button="rotation"]');
    expect((await modes()).mode).toBe('rotation');
    await t.page.getByLabel('Angle', { exact: true }).fill('30');
    await t.page.getByLabel('Angle', { exact: true }).press('Enter');
    expect(heading(await piece('2'))).toBe(heading(before) + 30);
    await leaveMode();
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect(heading(await piece('2'))).toBe(heading(before));
    expect(round((await piece('2')).position)).toEqual(round(before.position));
    await t.page.keyboard.press('Control+y');
    expect(heading(await piece('2'))).toBe(heading(before) + 30);
    expect((await state()).errors).toEqual([]);
  });

  it('turns by the arrow keys in the mode and records nothing when left unturned', async () => {
    await mountSelected();
    const before = await piece('2');
    const index = (await state()).historyIndex;
    await t.page.click('[data-mode-button="rotation"]');
    await leaveMode();
    expect((await state()).historyIndex).toBe(index);
    await t.page.click('[data-mode-button="rotation"]');
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('ArrowRight');
    expect(heading(await piece('2'))).toBe(heading(before) + 1);
    await t.page.keyboard.press('Escape');
    expect((await state()).historyIndex).toBe(index + 1);
  });

  it('moves by a typed delta with Apply, as one step that undoes and redoes', async () => {
    await mountSelected();
    const before = await piece('2');
    const index = (await state()).historyIndex;
    await t.page.click('[data-mode-button="translation"]');
    expect((await modes()).mode).toBe('translate');
    const delta = t.page.getByRole('group', { name: 'Move by' });
    const apply = t.page.getByRole('button', { name: 'Apply' });
    expect(await apply.isDisabled()).toBe(true);
    await delta.getByLabel('Y').fill('100');
    await delta.getByLabel('Y').press('Enter');
    await apply.click();
    expect(round((await piece('2')).position)).toEqual(round([before.position[0], before.position[1] + 100, before.position[2]]));
    expect(await delta.getByLabel('Y').inputValue()).toBe('0');
    await leaveMode();
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect(round((await piece('2')).position)).toEqual(round(before.position));
    await t.page.keyboard.press('Control+y');
    expect(round((await piece('2')).position)).toEqual(round([before.position[0], before.position[1] + 100, before.position[2]]));
    expect((await state()).errors).toEqual([]);
  });

  it('has no serious or critical accessibility violation in the mode panels', async () => {
    await t.page.addScriptTag({ path: resolve(REPO_ROOT, 'node_modules/axe-core/axe.min.js') });
    const check = async () =>
      t.page.evaluate(async () => {
        const axe = (window as unknown as { axe: { run(c: unknown, o: unknown): Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
        const r = await axe.run({ include: [['.editing-mode-panel']] }, { resultTypes: ['violations'] });
        return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
      });
    for (const button of ['rotation', 'translation']) {
      await mountSelected();
      await t.page.click(`[data-mode-button="${button}"]`);
      expect(await t.page.locator('.editing-mode-panel').count()).toBe(1);
      expect(await check()).toEqual([]);
      await leaveMode();
    }
  });
});
