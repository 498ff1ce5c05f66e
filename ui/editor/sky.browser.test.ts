import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from './testing/editor-page-fixture';
import type { SkyFrame } from './testing/sky-page';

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
    entry: 'ui/editor/testing/sky-page.ts',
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
    await t?.page.screenshot({ path: join(OUTPUT, 'sky-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

const near = (got: number[], want: number[], tolerance: number): void => {
  for (let i = 0; i < 3; i++) expect(Math.abs(got[i] - want[i]), `channel ${i}: ${got} against ${want}`).toBeLessThanOrEqual(tolerance);
};

describe('the sky behind the 3D view', () => {
  it.each([
    ['WebGL', 'webgl', 'WebGlRenderer'],
    ['the software renderer', 'software-3d', 'SoftwareRenderer'],
  ])('%s draws the gradient above and the ground below the horizon, and nothing without a backdrop', async (_name, kind, renderer) => {
    await call('mountEditorPage', { width: 640, height: 400, settings: { renderer3dKind: kind } });
    await call('setViewMode', '3d_kolmo');

    const sky = await call<SkyFrame>('skyFrame', { backdrop: 'gradient', ground: false });
    expect(sky.renderer).toBe(renderer);
    expect(sky.layers).toBe(1);
    // the row colours of the dome at the view's top and bottom elevations, within the bands' linear blend
    near(sky.top, sky.expectedTop, 8);
    near(sky.bottom, sky.expectedBottom, 8);
    // deeper above, paler below
    expect(sky.top[0] + sky.top[1] + sky.top[2]).toBeLessThan(sky.bottom[0] + sky.bottom[1] + sky.bottom[2] - 30);

    const ground = await call<SkyFrame>('skyFrame', { backdrop: 'gradient', ground: true, groundColor: '#6B4F2A' });
    expect(ground.layers).toBe(2);
    near(ground.top, sky.top, 2);
    near(ground.bottom, [0x6b, 0x4f, 0x2a], 2);

    const none = await call<SkyFrame>('skyFrame', { backdrop: 'none', ground: false });
    expect(none.layers).toBe(0);
    near(none.top, none.clear, 1);
    near(none.bottom, none.clear, 1);
  });
});
