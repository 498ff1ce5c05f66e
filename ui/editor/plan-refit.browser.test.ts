import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  openTestPage,
  REPO_ROOT,
  WEBGL_CHROMIUM_ARGS,
  type TestPage,
} from '../../tests/browser/harness';
import { editorPageHtml, moduleFiles } from './testing/editor-page-fixture';
import type { ShownPlan } from './testing/refit-page';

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
const shown = () => call<ShownPlan>('shownPlan');

/** An editor wider than the example plan (some 377 by 40 mm), so that its fit is bound by the height a strip above it takes away. */
async function mount(): Promise<ShownPlan> {
  await call('mountEditorPage', { width: 1000, height: 100 });
  await call('afterTwoFrames');
  return shown();
}

const STRIP = 50;

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/editor/testing/refit-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml(), ...moduleFiles(['Märklin C-Gleis H0']) },
  });
  await t.page.goto(t.server.url + 'index.html?manual=1');
});
afterAll(async () => {
  await t?.close();
});

describe('the fitted plan view when its canvas shrinks', () => {
  // Each order runs in one page task up to the wait, so the resize observer reports the change only afterwards.
  const orders: [string, string[]][] = [
    ['reported before any frame', ['shrinkEditorBy']],
    ['drawn in a frame before it is reported', ['shrinkEditorBy', 'drawNow']],
    ['fitted again before the canvas heard of it', ['shrinkEditorBy', 'fitNow']],
  ];
  it.each(orders)('is fitted to the smaller canvas when the change is %s', async (_name, steps) => {
    const before = await mount();
    await t.page.evaluate(
      ([list, strip]) => {
        const api = (window as unknown as { __test: Record<string, (x?: number) => void> }).__test;
        for (const s of list as string[]) api[s](strip as number);
      },
      [steps, STRIP] as const,
    );
    await call('afterTwoFrames');
    const after = await shown();
    expect(after.canvas.height).toBeCloseTo(before.canvas.height - STRIP, 0);
    // the whole plan on the smaller canvas, at a smaller scale than before
    expect(after.scale).toBeLessThan(before.scale);
    expect(after.plan.top).toBeGreaterThanOrEqual(0);
    expect(after.plan.bottom).toBeLessThanOrEqual(after.canvas.height);
    // and as a fresh fit shows it
    await call('fitNow');
    const fresh = await shown();
    expect(after.scale).toBeCloseTo(fresh.scale, 9);
    expect(after.eye[0]).toBeCloseTo(fresh.eye[0], 6);
    expect(after.eye[1]).toBeCloseTo(fresh.eye[1], 6);
  });

  it.each([['drawNow'], ['afterTwoFrames']])(
    'keeps a view the user moved (frame: %s)',
    async (frame) => {
      await mount();
      await call('panBy', 30, 20);
      const moved = await shown();
      await t.page.evaluate(
        ([f, strip]) => {
          const api = (window as unknown as { __test: Record<string, (x?: number) => void> })
            .__test;
          api.shrinkEditorBy(strip as number);
          if (f === 'drawNow') api.drawNow();
        },
        [frame, STRIP] as const,
      );
      await call('afterTwoFrames');
      const after = await shown();
      expect(after.canvas.height).toBeCloseTo(moved.canvas.height - STRIP, 0);
      expect(after.scale).toBe(moved.scale);
      expect(after.eye).toEqual(moved.eye);
    },
  );

  it('fits the plan below what covers the top of the canvas, and over the whole canvas without it', async () => {
    const open = await mount();
    await call('coverCanvasTop', 40);
    await call('fitNow');
    const covered = await shown();
    await call('coverCanvasTop', null);
    // the plan lies below the strip, at a smaller scale
    expect(covered.plan.top).toBeGreaterThanOrEqual(40);
    expect(covered.plan.bottom).toBeLessThanOrEqual(covered.canvas.height);
    expect(covered.scale).toBeLessThan(open.scale);
    await call('fitNow');
    const again = await shown();
    expect(again.scale).toBeCloseTo(open.scale, 9);
    expect(again.plan.top).toBeLessThan(40);
  });
});
