import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { TestPage } from '../../tests/browser/harness';
import { openWidgetPage } from './testing/widget-page-fixture';

let t: TestPage;
beforeAll(async () => {
  t = await openWidgetPage(false);
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async () => {
  await t.page.reload();
  // every animation frame asked for and not yet run or cancelled; nextFrame waits one frame unseen
  await t.page.evaluate(() => {
    const w = window as any;
    const ask = window.requestAnimationFrame.bind(window);
    const cancel = window.cancelAnimationFrame.bind(window);
    w.pendingFrames = new Set<number>();
    w.nextFrame = () => new Promise((r) => ask(r));
    window.requestAnimationFrame = (cb: FrameRequestCallback): number => {
      const h = ask((time) => {
        w.pendingFrames.delete(h);
        cb(time);
      });
      w.pendingFrames.add(h);
      return h;
    };
    window.cancelAnimationFrame = (h: number): void => {
      w.pendingFrames.delete(h);
      cancel(h);
    };
  });
});

const ev = <T>(fn: () => T): Promise<T> => t.page.evaluate(fn);

/** Waits until the view's software renderer drew a frame. */
async function untilDrawn(expr: string): Promise<void> {
  await t.page.waitForFunction(
    (e) => {
      const v = (0, eval)(e);
      return !!v && !v.viewer.pending && v.viewer.drawCount > 0 && v.view.canvas.width > 0;
    },
    expr,
    { timeout: 90000 },
  );
}

/** Drags with the mouse from the canvas centre by dx, dy CSS pixels. */
async function dragOver(selector: string, dx: number, dy: number): Promise<void> {
  const r = await t.page.locator(selector).boundingBox();
  if (!r) throw new Error('nothing to drag over: ' + selector);
  const x = r.x + r.width / 2;
  const y = r.y + r.height / 2;
  await t.page.mouse.move(x, y);
  await t.page.mouse.down();
  await t.page.mouse.move(x + dx, y + dy, { steps: 6 });
  await t.page.mouse.up();
}

const camera = (expr: string): Promise<number[]> =>
  t.page.evaluate((e) => {
    const p = (0, eval)(e).viewer.cameraPose();
    return [p.position.x, p.position.y, p.position.z];
  }, expr);

describe('the preview view', () => {
  it('turns about what it shows under a pointer drag and draws the turned picture', async () => {
    await ev(() => {
      const w = window as any;
      const tk = w.__test;
      const v = new tk.PreviewView();
      v.getElement().style.cssText = 'width: 320px; height: 280px; position: relative;';
      document.body.appendChild(v.getElement());
      v.set(...tk.standardPreview(tk.libraryMaterial('iron')));
      w.view = v;
      w.picture = () => Array.from(v.view.canvas.getContext('2d').getImageData(0, 0, v.view.canvas.width, v.view.canvas.height).data);
    });
    await untilDrawn('window.view');
    const before = await camera('window.view');
    const pictureBefore = await ev(() => (window as any).picture() as number[]);
    await dragOver('.preview-view canvas', 80, 0);
    const after = await camera('window.view');
    const pivot = await ev(() => {
      const p = (window as any).view.viewer.orbitState().pivot;
      return [p.x, p.y, p.z];
    });
    const dist = (a: number[], b: number[]): number => Math.hypot(a[0]! - b[0]!, a[1]! - b[1]!, a[2]! - b[2]!);
    // the eye moved round the pivot, not towards or away from it
    expect(dist(before, after)).toBeGreaterThan(0.1 * dist(before, pivot));
    expect(dist(after, pivot)).toBeCloseTo(dist(before, pivot), 3);
    expect(await ev(() => (window as any).picture() as number[])).not.toEqual(pictureBefore);
  });

  it('slides a replacement in, plays only the newest waiting one, and asks for no frame once out of the page', async () => {
    await ev(() => {
      const w = window as any;
      const tk = w.__test;
      const v = tk.enableSlideAnimation(new tk.PreviewView());
      v.getElement().style.cssText = 'width: 200px; height: 160px; position: relative;';
      document.body.appendChild(v.getElement());
      const solids = tk.standardPreview(tk.libraryMaterial('iron'));
      w.solids = solids;
      v.set(solids[1]);
      w.view = v;
    });
    await untilDrawn('window.view');
    // a replacement slides; two more asked for meanwhile: only the last one follows
    const started = await ev(() => {
      const w = window as any;
      const v = w.view;
      v.set(w.solids[2]);
      const sliding = v.sliding;
      v.set(w.solids[0]);
      v.set(w.solids[3]);
      return [sliding, v.groups[0] === w.solids[2]];
    });
    expect(started).toEqual([true, true]);
    await t.page.waitForFunction(() => {
      const w = window as any;
      return !w.view.sliding && w.view.groups[0] === w.solids[3];
    });
    const end = await ev(() => {
      const w = window as any;
      const o = w.view.viewer.orbitState();
      const b = w.solids[3].bounds();
      return {
        pivot: [o.pivot.x, o.pivot.y, o.pivot.z],
        centre: [(b.lower.x + b.higher.x) / 2, (b.lower.y + b.higher.y) / 2, (b.lower.z + b.higher.z) / 2],
        height: o.height / b.higher.z,
        shown: w.view.scene.layers.get('static').objects.length,
      };
    });
    // the camera glided to the cone: its centre, its upper z × √2 high
    end.pivot.forEach((c, i) => expect(c).toBeCloseTo(end.centre[i]!, 6));
    expect(end.height).toBeCloseTo(Math.SQRT2, 6);
    expect(end.shown).toBe(1);

    // a slide under way when the view leaves the page (its dialog closed) ends without another frame
    const leaving = await ev(() => {
      const w = window as any;
      const v = w.view;
      v.set(w.solids[1]);
      v.set(w.solids[2]);
      const was = [v.sliding, v.running];
      v.getElement().remove();
      return was;
    });
    expect(leaving).toEqual([true, true]);
    await t.page.waitForFunction(() => !(window as any).view.running);
    await ev(() => (window as any).nextFrame());
    expect(
      await ev(() => {
        const w = window as any;
        return [w.view.sliding, w.view.groups[0] === w.solids[2], w.pendingFrames.size];
      }),
    ).toEqual([false, true, 0]);
  });
});

describe('the preview in the material selector', () => {
  it('turns under a drag, keeps the turn through an edit, and leaves no frame asked for after Close', async () => {
    await ev(() => {
      const tk = (window as any).__test;
      void tk.showMaterialSelector(tk.libraryMaterial('iron'), new tk.PageTextureStore());
    });
    await t.page.waitForSelector('.material-selector .preview-view canvas');
    expect(await t.page.textContent('.material-selector .preview')).toContain('Drag to rotate, scroll to zoom.');
    await ev(() => {
      const w = window as any;
      w.view = w.__test.widgetOfElement.get(document.querySelector('.material-selector .preview-view'));
    });
    await untilDrawn('window.view');
    const before = await camera('window.view');
    await dragOver('.material-selector .preview-view canvas', 0, -60);
    const turned = await camera('window.view');
    expect(turned).not.toEqual(before);
    await t.page.locator('.material-selector input[type="range"][aria-label="Roughness"]').fill('40');
    const edited = await camera('window.view');
    edited.forEach((c, i) => expect(c).toBeCloseTo(turned[i]!, 6));
    // while open, the selector redraws animated programs every frame
    expect(await ev(() => (window as any).pendingFrames.size)).toBeGreaterThan(0);
    await t.page.click('.ixo-dialog-footer button[data-result="CLOSE"]');
    await t.page.waitForFunction(() => !document.querySelector('.material-selector'));
    await ev(() => (window as any).nextFrame());
    expect(await ev(() => [(window as any).view.destroyed, (window as any).view.running, (window as any).pendingFrames.size])).toEqual([
      true,
      false,
      0,
    ]);
  });
});
