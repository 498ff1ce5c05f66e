import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { TestPage } from '../../tests/browser/harness';
import { checkFrame } from '../scene/testing/frame-check';
import { openWebGpuPage } from './testing/webgpu-browser';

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
const call = <T>(name: string, arg?: unknown): Promise<T> =>
  page.page.evaluate(
    ([n, a]) =>
      (window as unknown as { __test: Record<string, (a: unknown) => T> }).__test[n as string](a),
    [name, arg] as const,
  ) as Promise<T>;

beforeAll(async () => {
  // WebGPU and WebGL both on the SwiftShader software rasteriser
  page = await openWebGpuPage('ui/webgpu/testing/test-page.ts');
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

async function noGpuErrors(): Promise<void> {
  expect(await call<string[]>('takeGpuErrors')).toEqual([]);
  const bad =
    /\[WebGPU\] (Failed|uncaptured|core pipeline|initialize failed)|\[WebGPU[ A-Za-z]* Shader\] error/;
  expect(page.console.filter((l) => bad.test(l))).toEqual([]);
  expect(page.errors).toEqual([]);
}

describe('WebGPU pipelines in Chromium', () => {
  it('creates every pipeline of every shader family without a validation error', async () => {
    const r = await call<{ ok: boolean; missing: string[]; errors: string[]; adapter: string }>(
      'pipelineReport',
    );
    expect(r.adapter).toContain('swiftshader');
    expect(r.ok).toBe(true);
    expect(r.missing).toEqual([]);
    expect(r.errors).toEqual([]);
    await noGpuErrors();
  });
});

describe('WebGPU specialised pipelines in Chromium', () => {
  it('creates the variant of every family for each capability set and vertex stage without a validation error', async () => {
    const r = await call<{ made: number; failed: string[]; errors: string[] }>('variantReport');
    expect(r.failed).toEqual([]);
    expect(r.made).toBeGreaterThan(0);
    expect(r.errors).toEqual([]);
    await noGpuErrors();
  });
});

interface SpecialisedFrame {
  frame: FixtureFrame;
  general: string[];
  specialised: number;
}

/** A fixture frame drawn with the variants for its capabilities matches the CPU reference as well. */
async function checkSpecialised(name: string, draw: string): Promise<void> {
  const r = await call<SpecialisedFrame>('drawSpecialised', draw);
  expect(r.general).toEqual([]);
  expect(r.specialised).toBeGreaterThan(0);
  checkProbes(name + '-specialised', r.frame);
  await noGpuErrors();
}

describe('WebGPU renderer on the fixture scene of the WebGL tests', () => {
  beforeAll(async () => {
    expect(await call<boolean>('setUpWebGpuFixture')).toBe(true);
  });

  it('draws the fixture scene as the CPU reference shades it', async () => {
    checkProbes('webgpu-fixture', await call<FixtureFrame>('drawFixture'));
    await noGpuErrors();
  });

  it('draws the textured quad plain until its texture is in the store, then textured', async () => {
    const before = await call<FixtureFrame>('drawFixture');
    const after = await call<FixtureFrame>('drawFixtureWithTexture');
    checkProbes('webgpu-fixture-textured', after);
    const quad = (f: FixtureFrame) => f.probes.find((p) => p.name === 'textured quad')!.got;
    expect(quad(after)).not.toEqual(quad(before));
  });

  it('draws the selection layer after the content layers in painter order', async () => {
    checkProbes('webgpu-fixture-painter', await call<FixtureFrame>('drawFixturePainterOrder'));
  });

  it('reflects the environment cube as the CPU reference samples it', async () => {
    checkProbes(
      'webgpu-fixture-environment',
      await call<FixtureFrame>('drawFixtureWithEnvironment'),
    );
  });

  it('draws the backdrop around the eye behind the scene', async () => {
    checkProbes('webgpu-backdrop', await call<FixtureFrame>('drawBackdropFrame'));
  });

  it('draws the plan view orthographically with painter order and view-rectangle culling', async () => {
    checkProbes('webgpu-fixture-2d', await call<FixtureFrame>('drawFixture2d'));
    await noGpuErrors();
  });

  it.each([
    ['webgpu-fixture', 'drawFixture'],
    ['webgpu-fixture-painter', 'drawFixturePainterOrder'],
    ['webgpu-fixture-environment', 'drawFixtureWithEnvironment'],
    ['webgpu-backdrop', 'drawBackdropFrame'],
    ['webgpu-fixture-2d', 'drawFixture2d'],
  ])('draws %s with the pipelines specialised to its capabilities alike', async (name, draw) => {
    await checkSpecialised(name, draw);
  });
});

describe('WebGPU shadows in Chromium', () => {
  it.each([0, 1])(
    'shadow quality %i: opaque casters shadow the ground, cut-away texels and no-shadow layers do not',
    async (quality) => {
      expect(await call<boolean>('setUpWebGpuShadowFixture', quality)).toBe(true);
      const state = await call<{
        capabilities: { directionalShadow: boolean };
        directionalMap: boolean;
      }>('shadowFixtureState');
      expect(state.capabilities.directionalShadow).toBe(true);
      expect(state.directionalMap).toBe(true);
      checkProbes('webgpu-shadows-' + quality, await call<FixtureFrame>('drawShadowFixture'));
      await noGpuErrors();
      await checkSpecialised('webgpu-shadows-' + quality, 'drawShadowFixture');
    },
  );
});

describe('WebGPU painter-order plan view', () => {
  // zoomed far out, paint planes 0.01 units apart would fall within one step
  // of a 32-bit depth spread over the camera's depth range of 20,000 pixels
  it.each([
    ['at 1 pixel per unit', 1, false],
    ['zoomed out to 1/256 pixel per unit', 1 / 256, false],
    ['zoomed out to 1/4096 pixel per unit', 1 / 4096, false],
    ['at 1 pixel per unit with its specialised pipelines', 1, true],
  ])(
    'draws a layered 2D plan as the WebGL renderer does %s, from a handful of draws',
    async (_name, zoom, specialised) => {
      const r = await call<{
        size: number;
        webgl: number[] | null;
        webgpu: number[] | null;
        draws: number;
      }>(specialised ? 'drawPlanWithBothSpecialised' : 'drawPlanWithBoth', zoom);
      expect(r.webgl).not.toBeNull();
      expect(r.webgpu).not.toBeNull();
      const a = r.webgl!;
      const b = r.webgpu!;
      const off: string[] = [];
      for (let i = 0; i < a.length; i += 4) {
        const d = Math.max(...[0, 1, 2].map((c) => Math.abs(a[i + c] - b[i + c])));
        if (d > TOLERANCE) {
          const p = i / 4;
          off.push(
            `(${p % r.size}, ${Math.floor(p / r.size)}): webgl ${a.slice(i, i + 3)} webgpu ${b.slice(i, i + 3)}`,
          );
        }
      }
      const tag =
        (zoom === 1 ? '' : '-zoom' + Math.round(1 / zoom)) + (specialised ? '-specialised' : '');
      for (const [file, image] of [
        ['webgpu-plan-webgl' + tag, a],
        ['webgpu-plan-webgpu' + tag, b],
      ] as const)
        checkFrame(
          file,
          { imageWidth: r.size, imageHeight: r.size, image: Uint8ClampedArray.from(image) },
          () => expect(off.slice(0, 20)).toEqual([]),
        );
      // the merged triangles and lines of three content layers and an overlay,
      // the transparent shape and the instance alone
      expect(r.draws).toBeLessThanOrEqual(9);
      await noGpuErrors();
    },
  );
});

describe('WebGPU plan view drawn in part', () => {
  it('draws a moved copy into the kept frame as the whole frame shows it', async () => {
    const r = await call<{
      size: number;
      part: number[] | null;
      whole: number[] | null;
      loads: string[];
      partDraws: number;
      wholeDraws: number;
    }>('drawPlanInPart');
    expect(r.part).not.toBeNull();
    expect(r.whole).not.toBeNull();
    // the frame drawn in part keeps the last one's samples, the forgotten one clears them
    expect(r.loads).toEqual(['load', 'clear']);
    let worst = 0;
    for (let i = 0; i < r.part!.length; i++)
      worst = Math.max(worst, Math.abs(r.part![i] - r.whole![i]));
    checkFrame(
      'webgpu-plan-part',
      { imageWidth: r.size, imageHeight: r.size, image: Uint8ClampedArray.from(r.part!) },
      () => expect(worst).toBe(0),
    );
    expect(r.partDraws).toBeLessThan(r.wholeDraws);
    await noGpuErrors();
  });
});

describe('WebGPU device loss in Chromium', () => {
  it('draws the identical frame again on a new device and shows both notices', async () => {
    expect(await call<boolean>('setUpWebGpuFixtureForLoss')).toBe(true);
    const r = await call<{
      before: number[];
      after: number[] | null;
      sameDevice: boolean;
      toasts: string[];
    }>('loseAndRecoverDevice');
    expect(r.sameDevice).toBe(false);
    expect(r.after).not.toBeNull();
    let worst = 0;
    for (let i = 0; i < r.before.length; i++)
      worst = Math.max(worst, Math.abs(r.after![i] - r.before[i]));
    checkFrame(
      'webgpu-restored',
      { imageWidth: 64, imageHeight: 64, image: Uint8ClampedArray.from(r.after!) },
      () => expect(worst).toBe(0),
    );
    expect(r.toasts).toEqual([
      'error (sticky): The 3D view lost its graphics context',
      'toast: The 3D view is restored',
    ]);
    expect(page.console.some((l) => l.startsWith('error: [WebGPU] device lost'))).toBe(true);
  });
});

describe('WebGPU set-up failures in Chromium', () => {
  it.each([
    ['no-gpu', '[WebGPU init] navigator.gpu is not available', 'WebGlRenderer'],
    ['no-request-adapter', '[WebGPU init] gpu.requestAdapter is not a function', 'WebGlRenderer'],
    ['null-adapter', '[WebGPU init] requestAdapter returned null', 'WebGlRenderer'],
    ['no-request-device', '[WebGPU init] adapter.requestDevice is not a function', 'WebGlRenderer'],
    ['null-device', '[WebGPU init] requestDevice returned null', 'WebGlRenderer'],
    [
      'null-context',
      "[WebGPU init] canvas.getContext('webgpu') returned null 32 32",
      'WebGlRenderer',
    ],
    ['no-configure', '[WebGPU init] context.configure is not a function', 'WebGlRenderer'],
    ['configure-throws', '[WebGPU init] context.configure failed', 'WebGlRenderer'],
    ['unexpected', '[WebGPU init] unexpected initialization failure', 'WebGlRenderer'],
    ['no-gpu-no-webgl', '[WebGPU init] navigator.gpu is not available', 'SoftwareRenderer'],
  ])('%s: logs "%s" once and %s takes over on a fresh canvas', async (step, text, next) => {
    const from = page.console.length;
    const r = await call<{ renderer: string | null; freshCanvas: boolean; centre: number[] }>(
      'chooseAfterFailure',
      step,
    );
    const init = page.console.slice(from).filter((l) => l.includes('[WebGPU init]'));
    expect(init.length).toBe(1);
    expect(init[0]).toContain(text);
    expect(r.renderer).toBe(next);
    expect(r.freshCanvas).toBe(true);
    // the renderer that took over draws: its clear colour in the middle
    expect(r.centre.slice(0, 3)).toEqual([51, 102, 153]);
  });
});

describe('WebGPU shared copies in Chromium', () => {
  it.each([
    ['the plan view, a small node', true, false, false],
    ['a slanted 3D view, a small node', false, false, false],
    ['the plan view, a large node', true, true, false],
    ['the plan view in painter order', true, false, true],
  ])(
    'draws a plan of shared copies as it draws each copy baked, in %s',
    async (_name, plan, fine, painter) => {
      const draw = (shared: boolean) =>
        page.page.evaluate(
          ([s, p, f, o]) =>
            (
              window as unknown as {
                __test: {
                  drawSharedCopiesWebGpu(
                    s: boolean,
                    p: boolean,
                    f: boolean,
                    o: boolean,
                  ): Promise<{ size: number; image: number[] | null }>;
                };
              }
            ).__test.drawSharedCopiesWebGpu(s, p, f, o),
          [shared, plan, fine, painter] as const,
        );
      const own = await draw(false);
      const copies = await draw(true);
      expect(own.image).not.toBeNull();
      expect(copies.image).not.toBeNull();
      const a = own.image!;
      const b = copies.image!;
      // an edge pixel may round the other way; the quad of the later layer must stay over the copies
      let off = 0;
      for (let i = 0; i < a.length; i += 4)
        if (Math.max(...[0, 1, 2].map((c) => Math.abs(a[i + c] - b[i + c]))) > TOLERANCE) off++;
      checkFrame(
        'webgpu-shared-copies-' +
          (plan ? 'plan' : '3d') +
          (fine ? '-large' : '') +
          (painter ? '-painter' : ''),
        { imageWidth: copies.size, imageHeight: copies.size, image: Uint8ClampedArray.from(b) },
        () => expect(off).toBeLessThanOrEqual(Math.ceil(0.005 * copies.size * copies.size)),
      );
      await noGpuErrors();
    },
  );
});
