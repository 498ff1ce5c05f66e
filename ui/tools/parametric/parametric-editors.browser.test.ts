import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from '../../editor/testing/editor-page-fixture';
import type { EditorPageState, ModesState } from '../../editor/testing/editor-page';
import type { SolidInfo } from '../../editing/testing/parametric-page';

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
const solid = (id: string) => call<SolidInfo>('solidInfo', id);

let box = { left: 0, top: 0, width: 0, height: 0 };
async function at(x: number, y: number): Promise<[number, number]> {
  const p = await call<{ x: number; y: number }>('cssPointOf', x, y, 0);
  return [box.left + p.x, box.top + p.y];
}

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
    entry: ['ui/editor/testing/editor-page.ts', 'ui/editing/testing/parametric-page.ts'],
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
    await t?.page.screenshot({ path: join(OUTPUT, 'parametric-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('the parametric element and mesh editors on the editor page', () => {
  it('changes a parameter from its side panel as one step that undoes and redoes, in a panel free of serious accessibility violations', async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    const s = 87;
    const id = await call<string>('addBox', 0, 150, 100 * s, 50 * s);
    await call('fit');
    box = await call('canvasBox');
    await t.page.mouse.click(...(await at(50, 175)));
    expect((await state()).selection).toEqual([id]);
    await t.page.click('[data-mode-button="mode-parametric-element-editor-mode"]');
    expect((await modes()).mode).toBe('parametric-element-editor-mode');
    const before = await solid(id);
    const index = (await state()).historyIndex;
    const field = t.page.locator('.parametric-side-panel input').first();
    const shown = Number(await field.inputValue());
    expect(shown).toBeGreaterThan(0);
    await field.fill(String(shown * 2));
    await field.press('Enter');
    const changed = await solid(id);
    expect(changed.sizeX).toBeCloseTo(before.sizeX * 2, 3);
    expect(changed.sizeY).toBe(before.sizeY);
    expect(await seriousViolations('.parametric-side-panel')).toEqual([]);
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Escape');
    expect((await modes()).mode).toBeNull();
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect(await solid(id)).toEqual(before);
    await t.page.keyboard.press('Control+y');
    expect(await solid(id)).toEqual(changed);
    expect((await state()).errors).toEqual([]);
  });

  it('edits a new element in the dialog and answers it on OK only, with the plan untouched', async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    const index = (await state()).historyIndex;
    // Writing the plan numbers its layer table afresh each time.
    const planText = async () => (await call<string>('planText')).replace(/<Layers id="\d+"/, '<Layers');
    const plan = await planText();
    for (const [button, changes] of [
      [/^ok$/i, true],
      [/^close$/i, false],
    ] as const) {
      await call('openBoxDialog', 1000, 500);
      const dialog = t.page.getByRole('dialog', { name: 'Box' });
      await dialog.waitFor();
      const field = dialog.locator('.parametric-side-panel input').first();
      await field.waitFor();
      const shown = Number(await field.inputValue());
      await field.fill(String(shown * 3));
      await field.press('Enter');
      await dialog.getByRole('button', { name: button }).click();
      const answer = await call<SolidInfo | null>('boxDialogAnswer');
      if (changes) expect(answer).toMatchObject({ kind: 'box', sizeY: 500 });
      // The field shows the length rounded to three decimals at the plan's scale.
      if (changes) expect(Math.abs(answer!.sizeX - 3000)).toBeLessThan(0.1);
      else expect(answer).toBeNull();
      expect(await t.page.locator('.ixo-dialog').count()).toBe(0);
    }
    expect((await state()).historyIndex).toBe(index);
    expect(await planText()).toBe(plan);
    expect((await state()).errors).toEqual([]);
  });

  it('converts a mesh to plain geometry in the developer-mode mesh editor as one step that undoes and redoes', async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    await call('enableDeveloperMode');
    const id = await call<string>('addMesh', 0, 150, 60);
    await call('fit');
    box = await call('canvasBox');
    await t.page.mouse.click(...(await at(40, 170)));
    expect((await state()).selection).toEqual([id]);
    await t.page.click('[data-mode-button="mode-mesh-editor"]');
    expect((await modes()).mode).toBe('mesh-editor');
    const before = await call<{ single: boolean; colors: number[][] }>('meshInfo', id);
    expect(before.single).toBe(false);
    const index = (await state()).historyIndex;
    await t.page.getByRole('button', { name: 'Convert to geometry' }).click();
    // One material: that of the first vertex.
    expect(await call('meshInfo', id)).toEqual({ single: true, colors: [[0, 0, 1]] });
    expect(await seriousViolations('.mesh-panel')).toEqual([]);
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Escape');
    expect((await modes()).mode).toBeNull();
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect(await call('meshInfo', id)).toEqual(before);
    await t.page.keyboard.press('Control+y');
    expect(await call('meshInfo', id)).toEqual({ single: true, colors: [[0, 0, 1]] });
    expect((await state()).errors).toEqual([]);
  });

  it('renames and reorders the parts of a union in its own history, records one step when left, with a panel free of serious violations', async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    const { id, parts } = await call<{ id: string; parts: string[] }>('addCubeUnion', 0, 150);
    await call('fit');
    box = await call('canvasBox');
    await t.page.mouse.click(...(await at(20, 170)));
    await t.page.click('[data-mode-button="mode-multipart-editor"]');
    expect((await modes()).mode).toBe('multipart-editor');
    const index = (await state()).historyIndex;
    const order = () => call<string[]>('childIds', id);
    await t.page.locator('.multipart-panel [data-tree-id="body/0"]').click();
    const name = t.page.getByRole('textbox', { name: 'Name' });
    await name.fill('  left cube ');
    await name.press('Enter');
    await t.page.getByRole('button', { name: 'Move down' }).click();
    expect(await order()).toEqual([parts[1], parts[0]]);
    expect(await call('elementLabel', parts[0])).toBe('left cube');
    // Nothing is in the plan's history while the mode runs; Ctrl+Z steps back in the mode's own.
    expect((await state()).historyIndex).toBe(index);
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Control+z');
    expect(await order()).toEqual(parts);
    await t.page.keyboard.press('Control+y');
    expect(await order()).toEqual([parts[1], parts[0]]);
    expect(await seriousViolations('.multipart-panel')).toEqual([]);
    await t.page.keyboard.press('Escape');
    expect((await modes()).mode).toBeNull();
    expect((await state()).historyIndex).toBe(index + 1);
    // In developer mode a mesh part has an editor of its own: Details… opens it, leaving it comes back.
    await call('enableDeveloperMode');
    await t.page.click('[data-mode-button="mode-multipart-editor"]');
    await t.page.locator('.multipart-panel [data-tree-id="body/1"]').click();
    await t.page.getByRole('button', { name: 'Details…' }).click();
    expect((await modes()).mode).toBe('mesh-editor');
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Escape');
    await expect.poll(async () => (await modes()).mode).toBe('multipart-editor');
    await expect.poll(() => t.page.locator('.multipart-panel [aria-selected="true"]').getAttribute('data-tree-id')).toBe('body/1');
    await t.page.keyboard.press('Escape');
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect(await order()).toEqual(parts);
    expect(await call('elementLabel', parts[0])).toBe('');
    await t.page.keyboard.press('Control+y');
    expect(await order()).toEqual([parts[1], parts[0]]);
    expect((await state()).errors).toEqual([]);
  });

  it("picks a mesh's triangle with a press in the developer diagnostics, splits it in the working copy and applies it as one step", async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    await call('enableDeveloperMode');
    // Far to the right of the plan's track, clear of the mode's window on the left.
    const id = await call<string>('addMesh', 1500, 150, 60);
    await call('fit');
    box = await call('canvasBox');
    await t.page.mouse.click(...(await at(1540, 170)));
    await t.page.click('[data-mode-button="mode-mesh-editor"]');
    expect((await modes()).mode).toBe('mesh-editor');
    const status = t.page.locator('.mesh-diagnostics [role="status"]');
    await t.page.getByRole('button', { name: 'Analyze' }).click();
    await expect.poll(() => status.textContent()).toBe('Not watertight; 4 open edges; 0 degenerate triangles; 2 triangles');
    // Near the square's lower right corner lies its first triangle.
    await t.page.mouse.click(...(await at(1555, 155)));
    await expect.poll(() => status.textContent()).toMatch(/^Selected triangle 0 at /);
    await t.page.getByRole('button', { name: 'Split triangle' }).click();
    await expect.poll(() => status.textContent()).toBe('Split triangle 0 into 2, 3, 4');
    const index = (await state()).historyIndex;
    expect(await call('triangleCount', id)).toBe(2);
    await t.page.getByRole('button', { name: 'Apply to element' }).focus();
    await t.page.keyboard.press('Enter');
    await expect.poll(() => status.textContent()).toBe('Applied changes to element');
    expect(await call('triangleCount', id)).toBe(4);
    expect((await state()).historyIndex).toBe(index + 1);
    expect(await seriousViolations('.mesh-panel')).toEqual([]);
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Escape');
    await t.page.keyboard.press('Control+z');
    expect(await call('triangleCount', id)).toBe(2);
    await t.page.keyboard.press('Control+y');
    expect(await call('triangleCount', id)).toBe(4);
    expect((await state()).errors).toEqual([]);
  });

  it('moves a part of a union by its handle in the ortho views as one step that undoes and redoes', async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    const { id, parts } = await call<{ id: string; parts: string[] }>('addCubeUnion', 0, 150);
    await call('fit');
    box = await call('canvasBox');
    await t.page.mouse.click(...(await at(20, 170)));
    expect((await state()).selection).toEqual([id]);
    await t.page.click('[data-mode-button="mode-multipart-editor"]');
    expect((await modes()).mode).toBe('multipart-editor');
    await t.page.getByRole('switch', { name: 'Ortho views' }).check();
    await t.page.locator('[data-ortho-view="top"]').waitFor();
    const before = await call<[number, number, number]>('elementPosition', parts[0]);
    const index = (await state()).historyIndex;
    // The views draw their handles in the next animation frame.
    await t.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const p = await call<{ x: number; y: number } | null>('orthoHandlePoint', 'top');
    expect(p).not.toBeNull();
    await t.page.mouse.move(p!.x, p!.y);
    await t.page.mouse.down();
    await t.page.mouse.move(p!.x + 15, p!.y, { steps: 3 });
    await t.page.mouse.move(p!.x + 30, p!.y, { steps: 3 });
    await t.page.mouse.up();
    const moved = await call<[number, number, number]>('elementPosition', parts[0]);
    // Right in the top view is along x; nothing else changes.
    expect(moved[0]).toBeGreaterThan(before[0] + 1);
    expect(moved[1]).toBeCloseTo(before[1], 6);
    expect(moved[2]).toBeCloseTo(before[2], 6);
    expect((await state()).historyIndex).toBe(index + 1);
    // The switch closes the views again.
    await t.page.getByRole('switch', { name: 'Ortho views' }).uncheck();
    expect(await t.page.locator('[data-ortho-view]').count()).toBe(0);
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Escape');
    expect((await modes()).mode).toBeNull();
    await t.page.keyboard.press('Control+z');
    expect(await call('elementPosition', parts[0])).toEqual(before);
    await t.page.keyboard.press('Control+y');
    expect(await call('elementPosition', parts[0])).toEqual(moved);
    expect((await state()).errors).toEqual([]);
  });

  it("sets a shaped path's box from the shape-family editor's panel as one step, in a panel free of serious accessibility violations", async () => {
    await call('mountEditorPage', { width: 800, height: 500 });
    const id = await call<string>('addRectPath', 60, 150, 120, 40);
    await call('fit');
    box = await call('canvasBox');
    // On the rectangle's lower edge.
    await t.page.mouse.click(...(await at(60, 150)));
    expect((await state()).selection).toEqual([id]);
    await t.page.click('[data-mode-button="mode-shape-family-mode"]');
    expect((await modes()).mode).toBe('shape-family-mode');
    const index = (await state()).historyIndex;
    const field = t.page.locator('.parametric-side-panel input:visible').first();
    const shown = Number(await field.inputValue());
    await field.fill(String(shown * 2));
    await field.press('Enter');
    const wide = await call<{ family: string | null; width: number; outlineWidth: number }>('rectPathInfo', id);
    expect(wide.family).toBe('rect');
    // The field shows the width rounded to three decimals at the plan's scale.
    expect(Math.abs(wide.width - 240)).toBeLessThan(0.1);
    // The outline is built again over the new box.
    expect(wide.outlineWidth).toBeCloseTo(wide.width, 6);
    expect(await seriousViolations('.parametric-side-panel')).toEqual([]);
    await t.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await t.page.keyboard.press('Escape');
    expect((await modes()).mode).toBeNull();
    expect((await state()).historyIndex).toBe(index + 1);
    await t.page.keyboard.press('Control+z');
    expect((await call<{ width: number }>('rectPathInfo', id)).width).toBeCloseTo(120, 6);
    expect((await state()).errors).toEqual([]);
  });
});
