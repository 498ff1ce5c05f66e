import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from './testing/editor-page-fixture';
import type { SceneTextFrame } from './testing/scene-texts-page';

const OUTPUT = join('build', 'test-output', 'editor');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/editor/testing/scene-texts-page.ts',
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
    await t?.page.screenshot({ path: join(OUTPUT, 'scene-texts-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

const red = (c: number[]) => c[0] > 150 && c[1] < 90 && c[2] < 90;

describe('texts drawn into the 3D scene', () => {
  it.each([['WebGL', 'webgl', 'WebGlRenderer']])('%s shows a text box as a textured quad only while texts are in the scene', async (_name, kind, renderer) => {
    await call('mountEditorPage', { width: 640, height: 400, settings: { renderer3dKind: kind } });
    await call('setViewMode', '3d_kolmo');
    const off = await call<SceneTextFrame>('sceneTextFrame', false);
    expect(off.renderer).toBe(renderer);
    expect(off.store).toBe(true);
    expect(off.quads).toBe(0);
    expect(off.centre[0]).toBeGreaterThanOrEqual(0);
    expect(red(off.centre)).toBe(false);

    const on = await call<SceneTextFrame>('sceneTextFrame', true);
    expect(on.quads).toBe(1);
    expect(on.textures).toEqual(['ephem_text_']);
    expect(red(on.centre), String(on.centre)).toBe(true);

    const offAgain = await call<SceneTextFrame>('sceneTextFrame', false);
    expect(offAgain.textures).toEqual([]);
    expect(red(offAgain.centre)).toBe(false);
  });
});
