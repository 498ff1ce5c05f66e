import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  openTestPage,
  REPO_ROOT,
  WEBGL_CHROMIUM_ARGS,
  type TestPage,
} from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from './testing/editor-page-fixture';
import type { EditFrame } from './testing/edit-frames-page';

const OUTPUT = join('build', 'test-output', 'editor');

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

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/editor/testing/edit-frames-page.ts',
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
    await t?.page.screenshot({
      path: join(
        OUTPUT,
        'edit-frames-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png',
      ),
    });
  });
});

describe('the plan view after a change of the plan', () => {
  // The editor brings only the changed elements' share of the scene up to
  // date, the renderer bakes again only the chunks of copies that changed and
  // draws only the canvas part where something changed: each step against the
  // same plan built and drawn from nothing.
  it('shows after each change what the plan built and drawn anew shows, drawing only a part of the canvas where a change allows', async () => {
    const r = await call<{ renderer: string }>('mountEditorPage', { width: 900, height: 560 });
    expect(r.renderer).toBe('WebGlRenderer');
    // 6 rows of 60: more than two chunks of copies, most of them outside the view
    expect(await call<number>('growPlan', 360, 60)).toBeGreaterThan(360);
    const steps = [
      'lay a piece at an open end',
      'move a piece off its neighbours',
      'recolour a piece',
      'delete a piece',
      'undo',
      'redo',
      'select two pieces',
      'lay a piece at an open end',
      'undo',
    ];
    const frames: [string, EditFrame][] = [];
    for (const step of steps) frames.push([step, await call<EditFrame>('changeAndCompare', step)]);
    for (const [step, f] of frames) expect(f.differing, step).toBe(0);
    // each change was drawn, and a piece laid or moved in a plan this size was drawn in part
    for (const [step, f] of frames) expect(f.drawnShare, step).toBeGreaterThan(0);
    for (const [step, f] of frames.filter(([s]) => s.startsWith('lay') || s.startsWith('move')))
      expect(f.drawnShare, step).toBeLessThan(0.5);
  });
});
