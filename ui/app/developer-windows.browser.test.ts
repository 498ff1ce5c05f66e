// The developer windows in the window as the program builds it: the software renderer and the
// ray tracer draw the plan's boxes into their own canvases, and the scene debugger tells when
// the renderer in force keeps no shadow map to show.

import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml } from '../editor/testing/editor-page-fixture';

let t: TestPage;
const call = <T>(name: string, ...args: unknown[]): Promise<T> =>
  t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/developer-windows-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml() },
  });
  await t.page.setViewportSize({ width: 1400, height: 900 });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountWindow');
  await call('addTwoBoxes');
});
afterAll(async () => {
  await t?.close();
});

describe('the developer windows', () => {
  it('draws the boxes with the software renderer at a height of 200, in one window however often it is asked for', async () => {
    const first = await call<number>('showDeveloperWindow', 'softwareRenderer');
    expect(await call<number>('showDeveloperWindow', 'softwareRenderer')).toBe(first);
    expect((await call<[number, number]>('canvasSize', 'developer-software-renderer'))[1]).toBe(200);
    await expect.poll(() => call<number>('drawnShare', 'developer-software-renderer'), { timeout: 60000 }).toBeGreaterThan(0.01);
  });

  it('ray traces the view on Render and logs the render time', async () => {
    await call('showDeveloperWindow', 'raytracer');
    expect(await call<number>('drawnShare', 'developer-raytracer')).toBe(0);
    await t.page.locator('.developer-raytracer .developer-render').click();
    await expect.poll(() => call<string[]>('renderLines'), { timeout: 60000 }).toHaveLength(1);
    expect(await call<number>('drawnShare', 'developer-raytracer')).toBeGreaterThan(0.01);
  });

  it('says so in the shadow-map tab when the renderer offers no shadow map', async () => {
    await call('showDeveloperWindow', 'sceneDebugger');
    expect(await call<string>('shadowMapNote')).toContain('no shadow map');
  });
});
