// The window's frame as the program builds it (side panels, toolbars, the
// view-mode buttons, the quick-pick bar and the status bar around the plan)
// checked with axe-core in both themes.

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from '../editor/testing/editor-page-fixture';
import type { LayingState } from './testing/laying-page';

const OUTPUT = join('build', 'test-output', 'frame');
const SYSTEM = 'Märklin C-Gleis H0';

let t: TestPage;
const call = <T>(name: string, ...args: unknown[]): Promise<T> =>
  t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/frame-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles([SYSTEM]) },
  });
  await t.page.setViewportSize({ width: 1600, height: 1000 });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await t.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
  await t.page.addScriptTag({ path: resolve(REPO_ROOT, 'node_modules/axe-core/axe.min.js') });
  await call('mountWindow');
  // A chosen module shows the quick-pick bar above the plan.
  await t.page.keyboard.press('m');
  await t.page.locator(`.module-selection tr[data-id="${SYSTEM}"] .row-toggle`).click();
  await t.page.locator('.ixo-dialog button[data-result="OK"]').click();
  await t.page.waitForFunction(() => (window as unknown as { __test: { layingState(): LayingState } }).__test.layingState().barPieces > 0);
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

describe('accessibility of the window frame', () => {
  it.each(['light', 'dark'] as const)('has no serious or critical violation in the %s theme', async (theme) => {
    expect(await call<string[]>('partsOnScreen')).toEqual(['properties', 'drawingToolbar', 'leftHandle', 'viewModeButtons', 'quickPick', 'statusBar']);
    await t.page.evaluate((th) => document.documentElement.setAttribute('data-force-theme', th), theme);
    const violations = await t.page.evaluate(async () => {
      const r = await (window as any).axe.run(document.body, { resultTypes: ['violations'] });
      return r.violations
        .filter((v: any) => v.impact === 'serious' || v.impact === 'critical')
        .map((v: any) => ({ id: v.id, help: v.help, nodes: v.nodes.slice(0, 8).map((n: any) => n.target.join(' ') + ' ' + n.html.slice(0, 160)) }));
    });
    expect(violations).toEqual([]);
  });
});
