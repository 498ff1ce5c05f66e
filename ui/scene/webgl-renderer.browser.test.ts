import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { checkFrame } from './testing/frame-check';

// Read-back probes match the CPU reference within 2/255 per channel: the GPU
// computes in 32-bit floats and rounds once more when it blends.
const TOLERANCE = 2;

interface Probe {
  name: string;
  x: number;
  y: number;
  got: number[];
  want: number[];
}
interface FixtureFrame {
  width: number;
  height: number;
  image: number[];
  probes: Probe[];
}

let page: TestPage;
const call = <T>(name: string): Promise<T> =>
  page.page.evaluate(
    (n) => (window as unknown as { __test: Record<string, () => T> }).__test[n](),
    name,
  ) as Promise<T>;

beforeAll(async () => {
  page = await openTestPage({
    entry: 'ui/scene/testing/webgl-test-page.ts',
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
  });
  expect(await call<boolean>('setUpFixture')).toBe(true);
});
afterAll(async () => {
  await page?.close();
});

function checkProbes(name: string, frame: FixtureFrame): void {
  checkFrame(
    name,
    {
      imageWidth: frame.width,
      imageHeight: frame.height,
      image: Uint8ClampedArray.from(frame.image),
    },
    () => {
      const off = frame.probes
        .filter(
          (p) => p.got.length !== 3 || p.got.some((v, c) => Math.abs(v - p.want[c]) > TOLERANCE),
        )
        .map(
          (p) =>
            `${p.name} at (${p.x}, ${p.y}): got ${p.got} want ${p.want.map((v) => v.toFixed(1))}`,
        );
      expect(off).toEqual([]);
    },
  );
}

describe('WebGL renderer in Chromium', () => {
  it('draws the fixture scene as the CPU reference shades it', async () => {
    const frame = await call<FixtureFrame>('drawFixture');
    checkProbes('webgl-fixture', frame);
    expect(page.errors).toEqual([]);
  });

  it('draws a textured quad plain until its texture is uploaded, then textured', async () => {
    const before = await call<FixtureFrame>('drawFixture');
    const after = await call<FixtureFrame>('drawFixtureWithTexture');
    checkProbes('webgl-fixture-textured', after);
    const quad = (f: FixtureFrame) => f.probes.find((p) => p.name === 'textured quad')!.got;
    expect(quad(after)).not.toEqual(quad(before));
  });

  it('draws the selection layer after the content layers in painter order', async () => {
    checkProbes('webgl-fixture-painter', await call<FixtureFrame>('drawFixturePainterOrder'));
  });

  it('reflects the environment cube as the CPU reference samples it', async () => {
    checkProbes(
      'webgl-fixture-environment',
      await call<FixtureFrame>('drawFixtureWithEnvironment'),
    );
  });

  it('draws the backdrop around the eye behind the scene', async () => {
    checkProbes('webgl-backdrop', await call<FixtureFrame>('drawBackdropFrame'));
  });

  it('draws the plan view orthographically with painter order and view-rectangle culling', async () => {
    checkProbes('webgl-fixture-2d', await call<FixtureFrame>('drawFixture2d'));
  });

  it('redraws the same frame after a lost and restored context and shows both toasts', async () => {
    const r = await call<{
      before: number[];
      after: number[] | null;
      toasts: string[];
      lostSeen: boolean;
    }>('loseAndRestoreContext');
    expect(r.lostSeen).toBe(true);
    expect(r.toasts).toEqual([
      'error (sticky): The 3D view lost its graphics context',
      'toast: The 3D view is restored',
    ]);
    expect(r.after).not.toBeNull();
    const after = r.after!;
    let worst = 0;
    for (let i = 0; i < after.length; i++)
      worst = Math.max(worst, Math.abs(after[i] - r.before[i]));
    checkFrame(
      'webgl-restored',
      { imageWidth: 64, imageHeight: 64, image: Uint8ClampedArray.from(after) },
      () => expect(worst).toBe(0),
    );
    expect(page.console.some((l) => l.startsWith('log: WebGl restored'))).toBe(true);
  });
});

interface SharedCopiesFrame {
  size: number;
  image: number[];
  drawCalls: number;
  instanced: boolean;
}
const drawCopies = (shared: boolean, plan: boolean, fine: boolean, painter: boolean): Promise<SharedCopiesFrame> =>
  page.page.evaluate(
    ([s, p, f, o]) =>
      (
        window as unknown as {
          __test: {
            drawSharedCopiesWebGl(s: boolean, p: boolean, f: boolean, o: boolean): Promise<SharedCopiesFrame>;
          };
        }
      ).__test.drawSharedCopiesWebGl(s, p, f, o),
    [shared, plan, fine, painter] as const,
  );

describe('WebGL shared copies in Chromium', () => {
  // small nodes' copies are merged into the layer's batches, large ones instanced
  it.each([
    ['the plan view, a small node', true, false, false],
    ['a slanted 3D view, a small node', false, false, false],
    ['the plan view, a large node', true, true, false],
    ['a slanted 3D view, a large node', false, true, false],
    ['the plan view in painter order, a small node', true, false, true],
    ['the plan view in painter order, a large node', true, true, true],
  ])('draws a plan of shared copies as it draws each copy baked, in %s', async (_name, plan, fine, painter) => {
    const own = await drawCopies(false, plan, fine, painter);
    const shared = await drawCopies(true, plan, fine, painter);
    expect(shared.instanced).toBe(true);
    // all twenty copies go out together: one call per batch, not one per copy
    expect(shared.drawCalls).toBeLessThan(20);
    // The GPU places the shared copies with their matrices where the baked
    // ones were placed on the CPU: an edge pixel may round the other way.
    // The quad of the later layer lies over copies in the same plane, so
    // copies drawn after it would show as a patch of changed pixels.
    let off = 0;
    for (let i = 0; i < own.image.length; i += 4) {
      let d = 0;
      for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(own.image[i + c] - shared.image[i + c]));
      if (d > 2) off++;
    }
    const image = (f: SharedCopiesFrame) => ({
      imageWidth: f.size,
      imageHeight: f.size,
      image: Uint8ClampedArray.from(f.image),
    });
    checkFrame('webgl-shared-copies-' + (plan ? 'plan' : '3d') + (fine ? '-large' : '') + (painter ? '-painter' : ''), image(shared), () =>
      expect(off).toBeLessThanOrEqual(Math.ceil(0.005 * own.size * own.size)),
    );
  });
});

describe('WebGL copies changed after they were drawn', () => {
  it('draws a plan of several baked chunks, one copy added and one moved, as a fresh renderer draws it', async () => {
    const r = await page.page.evaluate(() =>
      (
        window as unknown as { __test: { drawChangedCopiesWebGl(): Promise<{ size: number; changed: number[]; fresh: number[] }> } }
      ).__test.drawChangedCopiesWebGl(),
    );
    let off = 0;
    for (let i = 0; i < r.fresh.length; i++) if (r.changed[i] !== r.fresh[i]) off++;
    checkFrame('webgl-changed-copies', { imageWidth: r.size, imageHeight: r.size, image: Uint8ClampedArray.from(r.changed) }, () => expect(off).toBe(0));
  });
});

describe('WebGL layers changed after they were drawn', () => {
  it('draws a layer of many shared meshes, a few changed and the group moved, as a fresh renderer draws it', async () => {
    const r = await page.page.evaluate(() =>
      (
        window as unknown as { __test: { drawChangedLayerRunsWebGl(): Promise<{ size: number; changed: number[]; fresh: number[] }> } }
      ).__test.drawChangedLayerRunsWebGl(),
    );
    let off = 0;
    for (let i = 0; i < r.fresh.length; i++) if (r.changed[i] !== r.fresh[i]) off++;
    checkFrame('webgl-changed-layer-runs', { imageWidth: r.size, imageHeight: r.size, image: Uint8ClampedArray.from(r.changed) }, () => expect(off).toBe(0));
  });
});

describe('WebGL plan view frames drawn where something changed', () => {
  it.each([
    ['moved', false],
    ['added and removed', false],
    ['hidden', false],
    ['layer object', false],
    ['nothing', false],
    ['moved', true],
    ['added and removed', true],
    ['layer object', true],
    ['nothing', true],
  ])('a copy or object %s after the frame was shown (painter order %s): the next frame draws in part and shows what a fresh renderer draws', async (kind, painter) => {
    const r = await page.page.evaluate(
      ([k, p]) =>
        (
          window as unknown as {
            __test: { drawPartialFrameWebGl(k: string, p: boolean): Promise<{ size: number; changed: number[]; fresh: number[]; scissor: number[] | null; drawCalls: number }> };
          }
        ).__test.drawPartialFrameWebGl(k, p),
      [kind, painter] as const,
    );
    let off = 0;
    for (let i = 0; i < r.fresh.length; i++) if (r.changed[i] !== r.fresh[i]) off++;
    checkFrame(`webgl-partial-${kind.replace(/ /g, '-')}${painter ? '-painter' : ''}`, { imageWidth: r.size, imageHeight: r.size, image: Uint8ClampedArray.from(r.changed) }, () => expect(off).toBe(0));
    if (kind === 'nothing') expect([r.scissor, r.drawCalls]).toEqual([null, 0]);
    else {
      // the frame was cut to a part of the canvas (else nothing of the last frame was kept)
      expect(r.scissor).not.toBeNull();
      expect(r.scissor![2] * r.scissor![3]).toBeLessThan(0.5 * r.size * r.size);
    }
  });
});

describe('WebGL shadowed perspective frames drawn again', () => {
  it.each(['nothing', 'camera', 'copy moved'])('%s changed after the frame was shown: the canvas shows what a fresh renderer draws, drawn again only after a change', async (kind) => {
    const r = await page.page.evaluate(
      (k) =>
        (
          window as unknown as {
            __test: { drawShadowedFrameAgainWebGl(k: string): Promise<{ size: number; again: number[]; fresh: number[]; drawCalls: number }> };
          }
        ).__test.drawShadowedFrameAgainWebGl(k),
      kind,
    );
    let off = 0;
    for (let i = 0; i < r.fresh.length; i++) if (r.again[i] !== r.fresh[i]) off++;
    checkFrame(`webgl-shadowed-again-${kind.replace(/ /g, '-')}`, { imageWidth: r.size, imageHeight: r.size, image: Uint8ClampedArray.from(r.again) }, () => expect(off).toBe(0));
    // an unchanged frame is left to the canvas, its shadow pass included; a changed one draws both
    if (kind === 'nothing') expect(r.drawCalls).toBe(0);
    else expect(r.drawCalls).toBeGreaterThan(2);
  });
});

describe('WebGL shadows in Chromium', () => {
  it.each([0, 1])(
    'shadow quality %i: opaque casters shadow the ground, cut-away texels and no-shadow layers do not',
    async (quality) => {
      expect(
        await page.page.evaluate(
          (q) =>
            (
              window as unknown as { __test: { setUpShadowFixture(q: number): Promise<boolean> } }
            ).__test.setUpShadowFixture(q),
          quality,
        ),
      ).toBe(true);
      const state = await call<{
        capabilities: { directionalShadow: boolean };
        directionalMap: boolean;
      }>('shadowFixtureState');
      expect(state.capabilities.directionalShadow).toBe(true);
      expect(state.directionalMap).toBe(true);
      checkProbes('webgl-shadows-' + quality, await call<FixtureFrame>('drawShadowFixture'));
    },
  );
});

describe('WebGL diagnostics', () => {
  it('makes its programs ready in two steps without changing a pixel of the canvas or of the next frame', async () => {
    const r = await call<{ before: number[]; prepared: number[]; after: number[]; steps: number }>('drawFixturePreparedWebGl');
    expect(r.steps).toBe(2);
    expect(r.before.some((v, i) => i % 4 !== 3 && v !== r.before[i % 4])).toBe(true);
    expect(r.prepared).toEqual(r.before);
    expect(r.after).toEqual(r.before);
  });

  it('logged no GL error, shader failure or unknown uniform over all frames', () => {
    const bad =
      /WebGL: INVALID|not defined or used|used but not defined|could not be compiled|not linked/;
    expect(page.console.filter((l) => bad.test(l))).toEqual([]);
    expect(page.errors).toEqual([]);
  });
});
