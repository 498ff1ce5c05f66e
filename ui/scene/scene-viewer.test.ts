import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import { Pose } from '../geometry/pose';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { LightSet } from './lights';
import { planCamera } from './navigation';
import { RenderMesh, addColoredQuad } from './render-mesh';
import type { RendererName } from './renderer-chooser';
import type { Renderer } from './renderer';
import { Scene, addStatic } from './scene';
import { RenderGroup } from './scene-object';
import {
  SceneViewer,
  pan2d,
  pixelSizeAt,
  switchRenderer,
  type ViewerPointerHandler,
} from './scene-viewer';
import {
  FakeCanvas,
  FakePane,
  ManualTimers,
  RecordingRenderer,
  fakeFactories,
} from './testing/viewer-fakes';

const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);

let log: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const logLines = (): string[] => log.mock.calls.map((c: unknown[]) => c.join(' '));

/** A horizontal square of side s at height z around (cx, cy). */
function square(s: number, z: number, cx = 0, cy = 0): RenderGroup {
  const m = new RenderMesh();
  const h = s / 2;
  addColoredQuad(
    m,
    v(cx - h, cy - h, z),
    v(cx + h, cy - h, z),
    v(cx + h, cy + h, z),
    v(cx - h, cy + h, z),
  );
  return new RenderGroup([m]);
}

interface Setup {
  viewer: SceneViewer;
  pane: FakePane;
  scene: Scene;
  made: RecordingRenderer[];
  timers: ManualTimers;
  /** The renderer in force, as the fake it is. */
  renderer(): RecordingRenderer;
}

async function viewerOf(
  kind: string,
  working: RendererName[] = ['WebGlRenderer', 'SoftwareRenderer', 'Software2DRenderer'],
  answers: Parameters<typeof fakeFactories>[1] = {},
  pane = new FakePane(400, 300),
): Promise<Setup> {
  const { factories, made } = fakeFactories(working, answers);
  const timers = new ManualTimers();
  const viewer = new SceneViewer({ factories, timers, createCanvas: () => new FakeCanvas(1, 1) });
  const scene = new Scene();
  viewer.initialize(pane, scene, kind);
  await viewer.whenReady();
  return {
    viewer,
    pane,
    scene,
    made,
    timers,
    renderer: () => viewer.renderer() as RecordingRenderer,
  };
}

function near(a: Vec3Like, b: Vec3Like, digits = 9): void {
  expect(a.x).toBeCloseTo(b.x, digits);
  expect(a.y).toBeCloseTo(b.y, digits);
  expect(a.z).toBeCloseTo(b.z, digits);
}

/** What applying every setting calls on a renderer, in order. */
const BASE_SETTINGS = [
  'setScene',
  'setOrthographic',
  'setDepthTest',
  'setScale',
  'setCulling',
  'setClearColor',
  'setPainterOrder',
  'setViewRectCulling',
  'setHighQuality',
  'setFov',
];

describe('choosing the renderer', () => {
  it('"webgl" without WebGL ends with the software renderer on a fresh canvas, as logged', async () => {
    const s = await viewerOf('webgl', ['SoftwareRenderer']);
    expect(s.made.map((r) => [r.name(), r.destroyed])).toEqual([
      ['WebGlRenderer', true],
      ['SoftwareRenderer', false],
    ]);
    expect(s.viewer.renderer()).toBe(s.made[1]);
    expect(s.viewer.pending).toBe(false);
    expect(s.pane.canvases.length).toBe(2);
    expect(s.made[1].initializedOn).toBe(s.pane.canvas);
    expect(s.pane.wheelZooms).toBe(true);
    expect(logLines()).toEqual([
      'renderer kind webgl',
      'trying renderer WebGlRenderer',
      'trying renderer SoftwareRenderer',
      'renderer initialized SoftwareRenderer',
    ]);
    expect(warn.mock.calls).toEqual([
      ['failed to initialize renderer', 'WebGlRenderer', 'remaining fallbacks', 1],
    ]);
    // settings before the set-up, then again with the scene synced, rebuilt and drawn
    expect(s.made[1].calls).toEqual([
      ...BASE_SETTINGS,
      ...BASE_SETTINGS,
      'syncSceneSlots',
      'rebuildAll',
      'render',
    ]);
  });

  it('a candidate whose set-up throws is logged with its error and the next one is tried', async () => {
    const s = await viewerOf('auto-2d', ['Software2DRenderer'], {
      WebGlRenderer: () => Promise.reject(new Error('context creation refused')),
    });
    expect(s.viewer.renderer().name()).toBe('Software2DRenderer');
    expect(s.made.map((r) => r.name())).toEqual([
      'WebGPURenderer',
      'WebGlRenderer',
      'Software2DRenderer',
    ]);
    expect(warn.mock.calls.map((c: unknown[]) => c.map(String))).toEqual([
      ['failed to initialize renderer', 'WebGPURenderer', 'remaining fallbacks', '2'],
      [
        'failed to initialize renderer, trying fallback',
        'WebGlRenderer',
        '1',
        'Error: context creation refused',
      ],
    ]);
  });

  it('without any renderer keeps the null renderer, stays responsive and says so once', async () => {
    const s = await viewerOf('webgl', []);
    expect(s.viewer.renderer().name()).toBe('null-renderer');
    expect(s.viewer.pending).toBe(false);
    expect(error.mock.calls).toEqual([
      ['SceneViewer: no renderer could be initialized, giving up'],
    ]);
    s.viewer.setOrthographic(true);
    s.viewer.setCamera(planCamera(0, 0));
    s.viewer.setScale(2);
    s.pane.drag([
      { x: 100, y: 100 },
      { x: 120, y: 100 },
    ]);
    expect(s.viewer.cameraPose().position.x).toBeCloseTo(-10, 12);
  });

  it('a renderer that fails its first frame is logged and stays in force; the set-up still settles', async () => {
    const broken = new RecordingRenderer('given');
    broken.rebuildAll = () => {
      throw new Error('out of memory');
    };
    const s = await viewerOf('webgl');
    s.viewer.switchRenderer(broken);
    await s.viewer.whenReady();
    expect(s.viewer.renderer()).toBe(broken);
    expect(s.viewer.pending).toBe(false);
    expect(error.mock.calls.map((c: unknown[]) => c.map(String))).toEqual([
      ['SceneViewer: the new renderer failed its first frame', 'given', 'Error: out of memory'],
    ]);
  });

  it('of two quick switches only the second keeps its renderer; the first is destroyed when its set-up ends', async () => {
    let finishFirst!: (ok: boolean) => void;
    let first = true;
    const s = await viewerOf('software-3d', ['SoftwareRenderer', 'CanvasWireframeRenderer'], {
      WebGlRenderer: () => {
        if (!first) return Promise.resolve(true);
        first = false;
        return new Promise<boolean>((ok) => (finishFirst = ok));
      },
    });
    const software = s.renderer();
    const g = s.viewer.generation;
    switchRenderer(s.viewer, 'webgl');
    expect(software.destroyed).toBe(true);
    expect(s.viewer.pending).toBe(true);
    s.viewer.switchRenderer('canvas-wireframe');
    expect(s.viewer.generation).toBe(g + 2);
    await Promise.resolve();
    finishFirst(true);
    await s.viewer.whenReady();
    const webgl = s.made.find((r) => r.name() === 'WebGlRenderer')!;
    expect(webgl.destroyed).toBe(true);
    expect(s.viewer.renderer().name()).toBe('CanvasWireframeRenderer');
    expect(s.renderer().destroyed).toBe(false);
    expect(s.viewer.kind).toBe('canvas-wireframe');
  });

  it('destroy makes a running set-up give up and destroy what it made', async () => {
    let finish!: (ok: boolean) => void;
    const { factories, made } = fakeFactories([], {
      WebGlRenderer: () => new Promise<boolean>((ok) => (finish = ok)),
    });
    const viewer = new SceneViewer({ factories, createCanvas: () => new FakeCanvas() });
    const pane = new FakePane();
    viewer.initialize(pane, new Scene(), 'webgl');
    await Promise.resolve();
    viewer.destroy();
    finish(true);
    await viewer.whenReady();
    expect(made.map((r) => [r.name(), r.destroyed])).toEqual([['WebGlRenderer', true]]);
    expect(viewer.renderer().name()).toBe('null-renderer');
    expect(
      [
        pane.downListeners,
        pane.moveListeners,
        pane.upListeners,
        pane.gestureListeners,
        pane.resizeListeners,
      ].map((l) => l.length),
    ).toEqual([0, 0, 0, 0, 0]);
  });

  it('switching to the kind in force re-syncs the same renderer; while a set-up runs it starts a new one', async () => {
    const s = await viewerOf('webgl');
    const r = s.renderer();
    r.take();
    s.viewer.switchRenderer('webgl');
    expect(s.renderer()).toBe(r);
    expect(r.take()).toEqual([...BASE_SETTINGS, 'syncSceneSlots', 'rebuildAll', 'render']);
    expect(s.made.length).toBe(1);
    expect(s.pane.canvases.length).toBe(1);

    s.viewer.switchRenderer('software-3d');
    s.viewer.switchRenderer('software-3d');
    await s.viewer.whenReady();
    expect(s.made.map((m) => m.name())).toEqual([
      'WebGlRenderer',
      'SoftwareRenderer',
      'SoftwareRenderer',
    ]);
    expect(s.made[1].destroyed).toBe(true);
    expect(s.renderer()).toBe(s.made[2]);
  });

  it('a given renderer is tried first and the same instance again only re-syncs', async () => {
    const given = new RecordingRenderer('given');
    const s = await viewerOf('webgl');
    s.viewer.switchRenderer(given);
    await s.viewer.whenReady();
    expect(s.viewer.renderer()).toBe(given);
    expect(logLines()).toContain('renderer kind other');
    given.take();
    s.viewer.switchRenderer(given);
    expect(s.viewer.renderer()).toBe(given);
    expect(given.take()).toEqual([...BASE_SETTINGS, 'syncSceneSlots', 'rebuildAll', 'render']);
  });

  it('hands a new renderer every setting it was given, in order, with the capability requests merged', async () => {
    const s = await viewerOf('webgl');
    const vw = s.viewer;
    const lights = new LightSet();
    const store = { cpuTexture: () => null };
    vw.setFog(new Color(0.5, 0.5, 0.5, 1), 10, 20);
    vw.setToneMapping({ operator: 'clip', exposure: 2 });
    vw.setEnvironmentStrength(0.5);
    vw.setEnvironmentColors(new Color(0, 0, 1, 1), null);
    vw.setBackdrop([]);
    vw.setShadowRange(500);
    vw.setDirectionalShadowSize(4096, false);
    vw.setDirectionalShadowSize(1024, true);
    vw.setConeShadowSize(256, true);
    vw.setLights(lights);
    vw.setCapabilities({ fog: true, dynamicLights: 4 });
    vw.setCapabilities({ dynamicLights: 2, directionalShadow: true });
    vw.setTextureStore(store);
    vw.setClearColor(new Color(0.1, 0.2, 0.3, 1));
    vw.setPainterOrder(true);
    vw.setHighQuality(true);
    vw.setFov(60);
    vw.switchRenderer('software-3d');
    await vw.whenReady();
    const r = s.renderer();
    const once = [
      ...BASE_SETTINGS,
      'setFog',
      'setToneMapping',
      'setEnvironmentStrength',
      'setEnvironmentColors',
      'setBackdrop',
      'setShadowRange',
      'setDirectionalShadowSize',
      'setDirectionalShadowSize',
      'setConeShadowSize',
      'setLights',
      'setCapabilities',
      'setTextureStore',
      'uploadTextures',
    ];
    expect(r.calls).toEqual([...once, ...once, 'syncSceneSlots', 'rebuildAll', 'render']);
    expect(r.directionalShadowSizes).toEqual({ high: 1024, normal: 4096 });
    expect(r.coneShadowSizes).toEqual({ high: 256, normal: 512 });
    expect([r.fogStart, r.fogEnd, r.toneMapping.operator, r.shadowRange, r.fov]).toEqual([
      10,
      20,
      'clip',
      500,
      60,
    ]);
    expect([r.painterOrder, r.highQuality, r.lights, r.textureStore]).toEqual([
      true,
      true,
      lights,
      store,
    ]);
    expect(r.clearColor).toEqual(new Color(0.1, 0.2, 0.3, 1));
    const spy = vi.spyOn(RecordingRenderer.prototype, 'setCapabilities');
    vw.switchRenderer('webgl');
    await vw.whenReady();
    expect(spy.mock.calls[0][0]).toEqual({ fog: true, dynamicLights: 2, directionalShadow: true });
  });
});

describe('lost graphics contexts', () => {
  it('a context that does not come back in time hands over to the next candidate on a fresh canvas', async () => {
    const s = await viewerOf('auto-3d', ['WebGlRenderer', 'SoftwareRenderer']);
    const webgl = s.renderer();
    expect(webgl.name()).toBe('WebGlRenderer');
    log.mockClear();
    warn.mockClear();
    s.pane.canvas.dispatchEvent(new Event('webglcontextlost'));
    // a second notice does not start a second wait
    s.pane.canvas.dispatchEvent(new Event('webglcontextlost'));
    expect([...s.timers.waiting.values()].map((t) => t.ms)).toEqual([3000]);
    s.timers.runAll();
    expect(webgl.destroyed).toBe(true);
    await s.viewer.whenReady();
    expect(s.viewer.renderer().name()).toBe('SoftwareRenderer');
    expect(s.renderer().initializedOn).toBe(s.pane.canvas);
    expect(s.pane.canvases.length).toBe(3);
    expect(warn.mock.calls).toEqual([
      ['renderer lost its context and did not get it back, trying fallback', 'WebGlRenderer'],
    ]);
    expect(logLines()).toEqual([
      'renderer kind auto-3d',
      'trying renderer SoftwareRenderer',
      'renderer initialized SoftwareRenderer',
    ]);
    // the old canvas is no longer watched
    s.pane.canvases[1].dispatchEvent(new Event('webglcontextlost'));
    expect(s.timers.waiting.size).toBe(0);
  });

  it('a context that comes back keeps the renderer; its restore resizes the canvas by a pixel and draws', async () => {
    const widths: number[] = [];
    const pane = new FakePane(400, 300);
    let w = 400;
    Object.defineProperty(pane.canvas, 'width', {
      get: () => w,
      set: (x: number) => {
        widths.push(x);
        w = x;
      },
    });
    const s = await viewerOf('webgl', ['WebGlRenderer'], {}, pane);
    const r = s.renderer();
    s.pane.canvas.dispatchEvent(new Event('webglcontextlost'));
    s.pane.canvas.dispatchEvent(new Event('webglcontextrestored'));
    expect(s.timers.waiting.size).toBe(0);
    s.pane.canvas.dispatchEvent(new Event('webglcontextlost'));
    const draws = s.viewer.drawCount;
    r.take();
    widths.length = 0;
    r.onContextRestored!();
    expect(s.timers.waiting.size).toBe(0);
    expect(widths).toEqual([399, 400]);
    expect(logLines()).toContain('context restored trying resize');
    expect(s.viewer.drawCount).toBe(draws + 1);
    expect(r.take()).toEqual(['render']);
    expect(s.viewer.renderer()).toBe(r);
  });
});

describe('frames', () => {
  it('nothing is drawn while a renderer is pending; then every frame runs the callbacks around the render', async () => {
    let finish!: (ok: boolean) => void;
    const { factories, made } = fakeFactories([], {
      WebGlRenderer: () => new Promise<boolean>((ok) => (finish = ok)),
    });
    const viewer = new SceneViewer({ factories, createCanvas: () => new FakeCanvas() });
    viewer.initialize(new FakePane(320, 200), new Scene(), 'webgl');
    viewer.draw();
    expect(viewer.drawCount).toBe(0);
    finish(true);
    await viewer.whenReady();
    const seen: string[] = [];
    const moved = new Pose(v(1, 2, 3), v(0, 0, 1), v(0, 1, 0));
    viewer.preDraw.push((pose, w, h) => {
      seen.push(`pre ${w}x${h}`);
      (pose.position as Vec3).x = 99; // a copy: the camera stays
      viewer.setCamera(moved);
    });
    viewer.postDraw.push((pose, w, h) => seen.push(`post ${w}x${h} ${pose.position.x}`));
    made[0].take();
    viewer.draw();
    expect(seen).toEqual(['pre 320x200', 'post 320x200 1']);
    expect(made[0].take()).toEqual(['render']);
    expect(made[0].pose.equals(moved)).toBe(true);
  });

  it('a canvas without area counts the frame and draws nothing', async () => {
    const s = await viewerOf('webgl', ['WebGlRenderer'], {}, new FakePane(0, 300));
    const n = s.viewer.drawCount;
    s.renderer().take();
    s.viewer.draw();
    expect(s.viewer.drawCount).toBe(n + 1);
    expect(s.renderer().take()).toEqual([]);
    expect(s.viewer.screenRay({ x: 0, y: 0 })).toBeNull();
  });
});

/** A plan view of scale 2 centred on the origin. */
async function planView(): Promise<Setup> {
  const s = await viewerOf('software-2d');
  s.viewer.setOrthographic(true);
  s.viewer.setNavigationMode(0);
  s.viewer.setCamera(new Pose(v(0, 0, 0), v(0, 0, 1), v(0, 1, 0)));
  s.viewer.setScale(2);
  return s;
}

/** A 3D orbit view of a square of side 20 at height 10. */
async function orbitView(mode: 1 | 2 = 1): Promise<Setup> {
  const s = await viewerOf('webgl');
  addStatic(s.scene, square(20, 10));
  s.viewer.rebuildAll();
  s.viewer.setNavigationMode(mode);
  s.viewer.setOrbit(v(0, 0, 0), 100, 100, 0);
  s.viewer.speed = 2;
  return s;
}

describe('plan view navigation', () => {
  it('a drag moves the plan with the pointer', async () => {
    const s = await planView();
    const model = s.viewer.screenRay({ x: 100, y: 80 })!.origin;
    s.pane.drag([
      { x: 100, y: 80 },
      { x: 130, y: 70 },
      { x: 160, y: 120 },
    ]);
    const at = s.viewer.toScreen(model)!;
    expect(at.x).toBeCloseTo(160, 9);
    expect(at.y).toBeCloseTo(120, 9);
  });

  it.each([
    [-100, 1.1],
    [100, 0.9],
  ])('a wheel delta of %d zooms by %d about the pointer', async (delta, factor) => {
    const s = await planView();
    const at = { x: 310, y: 45 };
    const under = s.viewer.screenRay(at)!.origin;
    const draws = s.viewer.drawCount;
    s.pane.wheel(at, delta);
    expect(s.viewer.scale()).toBeCloseTo(2 * factor, 12);
    expect(s.renderer().scale2d).toBeCloseTo(2 * factor, 12);
    const now = s.viewer.toScreen(under)!;
    expect(now.x).toBeCloseTo(at.x, 9);
    expect(now.y).toBeCloseTo(at.y, 9);
    expect(s.viewer.drawCount).toBe(draws + 1);
  });

  it('a two-finger scroll pans; pan2d moves the plan by a canvas offset; in 3D pan2d throws', async () => {
    const s = await planView();
    s.pane.gesture({ center: { x: 0, y: 0 }, zoom: 1, pan: { x: 10, y: -6 } });
    near(s.viewer.cameraPose().position, v(-5, 3, 0));
    pan2d(s.viewer, { x: -10, y: 6 });
    near(s.viewer.cameraPose().position, v(0, 0, 0));
    s.viewer.setOrthographic(false);
    expect(() => s.viewer.pan2d({ x: 1, y: 1 })).toThrow('not supported in 3d');
  });

  it('fits a box, and an empty box as an A4 page', async () => {
    const s = await planView();
    s.viewer.fit2dBox(new Box3(v(0, 0, 0), v(2000, 1000, 50)), 20, 60);
    expect(s.viewer.scale()).toBeCloseTo(0.18, 12);
    for (const [x, y] of [
      [0, 0],
      [2000, 1000],
    ]) {
      const p = s.viewer.toScreen(v(x, y, 0))!;
      expect(p.x).toBeGreaterThanOrEqual(20 - 1e-9);
      expect(p.x).toBeLessThanOrEqual(380 + 1e-9);
      expect(p.y).toBeGreaterThanOrEqual(20 - 1e-9);
      expect(p.y).toBeLessThanOrEqual(300 - 20 - 60 + 1e-9);
    }
    const draws = s.viewer.drawCount;
    s.viewer.fit2dBox(new Box3());
    expect(s.viewer.scale()).toBeCloseTo(Math.min(400 / 210, 300 / 297), 12);
    expect(s.viewer.drawCount).toBe(draws + 1);
  });
});

describe('orbit navigation', () => {
  it('a drag turns the orbit by dx / 360 · π and lowers it by dy · speed; both buttons change the distance', async () => {
    const s = await orbitView();
    s.pane.drag([
      { x: 200, y: 150 },
      { x: 236, y: 140 },
    ]);
    let o = s.viewer.orbitState();
    expect(o.angle).toBeCloseTo(-Math.PI / 10, 12);
    expect(o.height).toBeCloseTo(120, 12);
    expect(s.viewer.cameraPose().position.z).toBeCloseTo(120, 9);
    s.pane.drag(
      [
        { x: 0, y: 0 },
        { x: 0, y: 15 },
      ],
      0,
      { buttons: 3 },
    );
    o = s.viewer.orbitState();
    expect([o.distance, o.height]).toEqual([130, 120]);
    s.viewer.minHeight = 50;
    s.pane.drag([
      { x: 0, y: 0 },
      { x: 0, y: 1000 },
    ]);
    expect(s.viewer.orbitState().height).toBe(50);
  });

  it.each([
    ['on the square: the pivot moves to the hit', { x: 200, y: 150 }, v(10, 0, 10)],
    ['on empty space: the pivot stays', { x: 0, y: 0 }, v(0, 0, 0)],
  ])('Alt-click %s', async (_what, at, pivot) => {
    const s = await orbitView();
    const handler = vi.fn(() => true);
    s.viewer.pressHandlers.push(handler);
    s.pane.down(at, 0, { altKey: true });
    near(s.viewer.orbitState().pivot, pivot);
    near(s.viewer.cameraPose().position, pivot.add(v(100, 0, 100)));
    expect(handler).not.toHaveBeenCalled();
  });

  it('the editor handlers come first, get a ray per point and may consume the event', async () => {
    const s = await orbitView();
    const got: [number, number][] = [];
    const press: ViewerPointerHandler = (points, button, rays) => {
      got.push([points.length, rays.length]);
      return button === 0;
    };
    s.viewer.pressHandlers.push(press);
    const before = s.viewer.orbitState();
    s.pane.drag([
      { x: 10, y: 10 },
      { x: 60, y: 40 },
    ]);
    expect(s.viewer.orbitState()).toEqual(before);
    // not consumed, but the secondary button sets no anchor
    s.pane.drag(
      [
        { x: 10, y: 10 },
        { x: 60, y: 40 },
      ],
      2,
    );
    expect(s.viewer.orbitState()).toEqual(before);
    // Alt with a touch goes to the handlers too
    s.pane.down({ x: 10, y: 10 }, 0, { altKey: true }, true);
    expect(got).toEqual([
      [1, 1],
      [1, 1],
      [1, 1],
    ]);
    const move = vi.fn(() => true);
    s.viewer.moveHandlers.push(move);
    s.pane.drag(
      [
        { x: 10, y: 10 },
        { x: 60, y: 40 },
      ],
      1,
    );
    expect(move).toHaveBeenCalledTimes(1);
    expect(s.viewer.orbitState()).toEqual(before);
  });

  it('a locked navigation ignores drags and pans but still zooms', async () => {
    const s = await orbitView();
    s.viewer.lockNavigation();
    s.pane.drag([
      { x: 0, y: 0 },
      { x: 50, y: 50 },
    ]);
    s.pane.gesture({ center: { x: 0, y: 0 }, zoom: 1, pan: { x: 0, y: 50 } });
    expect(s.viewer.orbitState().distance).toBe(100);
    s.pane.wheel({ x: 0, y: 0 }, 10);
    expect(s.viewer.orbitState().distance).toBe(120);
  });

  it('wheel and scroll change the distance, additively or by factors', async () => {
    const s = await orbitView();
    s.pane.wheel({ x: 0, y: 0 }, -20);
    expect(s.viewer.orbitState().distance).toBe(60);
    s.pane.gesture({ center: { x: 0, y: 0 }, zoom: 1, pan: { x: 0, y: 20 } });
    expect(s.viewer.orbitState().distance).toBe(64);
    s.viewer.multiplicativeZoom = true;
    s.pane.wheel({ x: 0, y: 0 }, 100);
    expect(s.viewer.orbitState().distance).toBeCloseTo(70.4, 12);
    near(s.viewer.cameraPose().position, orbitCameraEye(s.viewer.orbitState()), 9);
  });

  it('with zoom gestures only a wheel step is ignored and a pinch still zooms', async () => {
    const s = await orbitView();
    s.viewer.setZoomGesturesOnly();
    s.pane.wheel({ x: 0, y: 0 }, 100);
    expect(s.viewer.orbitState().distance).toBe(100);
    s.pane.gesture({
      center: { x: 200, y: 150 },
      zoom: 2,
      pan: { x: 0, y: 0 },
      rotation: 0,
      isTouch: true,
    });
    expect(s.viewer.orbitState().distance).toBe(50);
  });

  it('a pinch pan moves the pivot by the pixel size at the pivot', async () => {
    const s = await orbitView();
    const size = pixelSizeAt(s.viewer, v(0, 0, 0));
    // 2 · |(pivot − eye) · dir| · tan(22.5°) / 400 css pixels
    expect(size).toBeCloseTo((2 * Math.hypot(100, 100) * Math.tan(Math.PI / 8)) / 400, 12);
    s.pane.gesture({
      center: { x: 200, y: 150 },
      zoom: 1,
      pan: { x: 10, y: 0 },
      rotation: 0,
      isTouch: true,
    });
    near(s.viewer.orbitState().pivot, v(0, -10 * size, 0), 12);
    expect(s.viewer.orbitState().distance).toBe(100);
  });
});

function orbitCameraEye(o: { pivot: Vec3; height: number; distance: number; angle: number }): Vec3 {
  return v(
    o.pivot.x + Math.cos(o.angle) * o.distance,
    o.pivot.y + Math.sin(o.angle) * o.distance,
    o.pivot.z + o.height,
  );
}

describe('trackball navigation', () => {
  it('turns about the pivot, zooms along its line and keeps the distance it has', async () => {
    const s = await orbitView(2);
    const pivot = v(0, 0, 0);
    const r = s.viewer.cameraPose().position.distance(pivot);
    s.pane.drag([
      { x: 200, y: 150 },
      { x: 300, y: 150 },
    ]);
    const p = s.viewer.cameraPose();
    expect(p.position.distance(pivot)).toBeCloseTo(r, 9);
    expect(p.position.distance(v(100, 0, 100))).toBeGreaterThan(1);
    // zooming starts from the eye's own distance, not the orbit's horizontal one
    s.pane.wheel({ x: 0, y: 0 }, -10);
    const q = s.viewer.cameraPose();
    expect(q.position.distance(pivot)).toBeCloseTo(r - 20, 9);
    near(q.dir, p.dir, 12);
    // Alt-click on the square makes the hit the pivot without moving the camera
    s.viewer.setOrbit(pivot, 100, 100, 0);
    s.viewer.setNavigationMode(2);
    s.pane.down({ x: 200, y: 150 }, 0, { altKey: true });
    near(s.viewer.orbitState().pivot, v(10, 0, 10));
    near(s.viewer.cameraPose().position, v(100, 0, 100));
  });
});

describe('the view port', () => {
  it('rays and screen points agree, and a point behind the camera has none', async () => {
    const s = await orbitView();
    const ray = s.viewer.screenRay({ x: 123, y: 77 })!;
    const p = ray.at(40);
    const back = s.viewer.toScreen(p)!;
    expect(back.x).toBeCloseTo(123, 6);
    expect(back.y).toBeCloseTo(77, 6);
    expect(s.viewer.toScreen(v(300, 0, 300))).toBeNull();
    const hit = s.viewer.pick({ x: 200, y: 150 })!;
    near(hit.position, v(10, 0, 10));
    expect(s.viewer.pickAll({ x: 0, y: 0 })).toEqual([]);
  });

  it('converts canvas points to CSS pixels from the top and back', async () => {
    const pane = new FakePane(800, 600);
    pane.scale = 2;
    const s = await viewerOf('webgl', ['WebGlRenderer'], {}, pane);
    expect(s.viewer.toCss({ x: 100, y: 500 })).toEqual({ x: 50, y: 50 });
    expect(s.viewer.fromCss({ x: 50, y: 50 })).toEqual({ x: 100, y: 500 });
    s.viewer.setOrthographic(true);
    s.viewer.setScale(4);
    expect(s.viewer.pixelSizeAt(v(0, 0, 0))).toBe(0.5);
  });
});

describe('making the drawing ready ahead of the frames', () => {
  /** Lets the renderer answer `steps` steps, noting each under its name. */
  function stepsOf(r: Renderer, steps: number, seen: string[]): void {
    let left = steps;
    r.prepareDrawing = () => {
      seen.push(r.name());
      return --left > 0;
    };
  }

  it('gives the renderer one step a task from the next task on, once however often asked', async () => {
    const s = await viewerOf('webgl');
    const seen: string[] = [];
    stepsOf(s.renderer(), 2, seen);
    expect(s.timers.waiting.size).toBe(0);
    s.viewer.prepareDrawing();
    s.viewer.prepareDrawing();
    expect(seen).toEqual([]);
    expect([...s.timers.waiting.values()].map((t) => t.ms)).toEqual([0]);
    s.timers.runAll();
    expect(seen).toEqual(['WebGlRenderer']);
    s.timers.runAll();
    expect(seen).toEqual(['WebGlRenderer', 'WebGlRenderer']);
    expect(s.timers.waiting.size).toBe(0);
  });

  it('asked while a renderer is still being chosen, starts after its first frame; a replaced renderer gets no further step', async () => {
    const { factories, made } = fakeFactories(['WebGlRenderer', 'SoftwareRenderer']);
    const timers = new ManualTimers();
    const viewer = new SceneViewer({ factories, timers, createCanvas: () => new FakeCanvas(1, 1) });
    viewer.initialize(new FakePane(400, 300), new Scene(), 'webgl');
    viewer.prepareDrawing();
    expect(timers.waiting.size).toBe(0);
    await viewer.whenReady();
    const webgl = viewer.renderer();
    const seen: string[] = [];
    stepsOf(webgl, 3, seen);
    expect(timers.waiting.size).toBe(1);
    timers.runAll();
    expect(seen).toEqual(['WebGlRenderer']);
    switchRenderer(viewer, 'software');
    await viewer.whenReady();
    const next = viewer.renderer();
    expect(next).not.toBe(webgl);
    expect(made).toContain(next);
    stepsOf(next, 1, seen);
    timers.runAll();
    expect(seen).toEqual(['WebGlRenderer', next.name()]);
    expect(timers.waiting.size).toBe(0);
  });
});
