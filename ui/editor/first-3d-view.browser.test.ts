import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from './testing/editor-page-fixture';
import type { EditorPageState } from './testing/editor-page';

const OUTPUT = join('build', 'test-output', 'editor');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
const state = () => call<EditorPageState>('state');
const mount = () => call('mountEditorPage', { width: 800, height: 500 });

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/editor/testing/editor-page.ts',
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
    await t?.page.screenshot({ path: join(OUTPUT, 'first-3d-view-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('the first 3D view of a plan', () => {
  it('frames the plan from its front, 30 degrees up, in the orbit and in the trackball alike', async () => {
    await mount();
    const flat = await state();
    await call('setViewMode', '3d_kolmo');
    const orbit = (await state()).orbit;
    // From the plan's front (x to the right, as the plan view shows it), looking down at 30 degrees,
    // at the middle of the plan shown in the plan view, from twice its size.
    expect(orbit.angle).toBeCloseTo(-Math.PI / 2, 9);
    expect(orbit.height / orbit.distance).toBeCloseTo(Math.tan(Math.PI / 6), 9);
    expect(orbit.pivot[0]).toBeCloseTo(flat.eye[0], 0);
    expect(orbit.pivot[1]).toBeCloseTo(flat.eye[1], 0);
    // (the viewer starts 100 mm from the origin, level with it; the plan is some 380 mm wide)
    expect(orbit.distance).toBeGreaterThan(600);

    // A trackball shown first starts from the same view, not from the viewer's starting orbit.
    await mount();
    await call('setViewMode', '3d_trackball');
    const trackball = (await state()).orbit;
    expect(trackball.angle).toBeCloseTo(orbit.angle, 9);
    expect(trackball.distance).toBeCloseTo(orbit.distance, 6);
    expect(trackball.height).toBeCloseTo(orbit.height, 6);
    for (let i = 0; i < 3; i++) expect(trackball.pivot[i]).toBeCloseTo(orbit.pivot[i], 6);
  });
});
