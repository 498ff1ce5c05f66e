import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeGl } from './testing/webgl-fake-gl';
import type { RenderCanvas } from './renderer';
import { WebGlRenderer } from './webgl-renderer';

const MAX_FRAGMENT_UNIFORM_VECTORS = 0x8dfd;
const MAX_VARYING_VECTORS = 0x8dfc;

function fakeCanvas(gl: WebGLRenderingContext | null): RenderCanvas & { asked: string[] } {
  const listeners = new Map<string, (e: Event) => void>();
  const asked: string[] = [];
  return {
    width: 8,
    height: 8,
    asked,
    listeners,
    getContext(kind: string, options?: { antialias?: boolean }) {
      asked.push(kind + (options?.antialias ? ' antialias' : ''));
      return gl;
    },
    addEventListener: (t: string, l: (e: Event) => void) => listeners.set(t, l),
    removeEventListener: (t: string) => listeners.delete(t),
  } as unknown as RenderCanvas & { asked: string[] };
}

afterEach(() => vi.restoreAllMocks());

describe('WebGlRenderer on a test context', () => {
  it('answers false and logs when no context can be had', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const canvas = fakeCanvas(null);
    const r = new WebGlRenderer();
    expect(await r.initialize(canvas)).toBe(false);
    expect(canvas.asked).toEqual([
      'webgl antialias',
      'experimental-webgl antialias',
      'webgl',
      'experimental-webgl',
    ]);
    expect(error).toHaveBeenCalledWith("didn't get a gl context");
    expect(r.name()).toBe('WebGlRenderer');
  });

  it('reads fog and the spot-light count from the GPU limits', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const cases: [number, number, boolean, number][] = [
      [16, 30, false, 0],
      [64, 8, false, 8],
      [50, 9, true, 6],
      [0, 0, true, 0],
    ];
    for (const [mfuv, mvv, fog, lights] of cases) {
      const { gl } = fakeGl({
        parameters: { [MAX_FRAGMENT_UNIFORM_VECTORS]: mfuv, [MAX_VARYING_VECTORS]: mvv },
        extensions: ['WEBGL_depth_texture'],
      });
      const r = new WebGlRenderer();
      expect(await r.initialize(fakeCanvas(gl))).toBe(true);
      expect(r.abilities!.supported.fog, `${mfuv}/${mvv}`).toBe(fog);
      expect(r.abilities!.maxDynamicLights, `${mfuv}/${mvv}`).toBe(lights);
      expect(r.abilities!.supported.directionalShadow).toBe(true);
    }
  });

  it('takes the capabilities the programs could be built with', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // a GPU that links nothing that declares more than two spot lights
    const { gl } = fakeGl({
      parameters: { [MAX_FRAGMENT_UNIFORM_VECTORS]: 1024, [MAX_VARYING_VECTORS]: 16 },
      extensions: ['WEBGL_depth_texture'],
      links: (_v, f) => !/spotLightPosRange\[(\d+)\]/.test(f) || +/\[(\d+)\]/.exec(f)![1] <= 2,
    });
    const r = new WebGlRenderer();
    expect(await r.initialize(fakeCanvas(gl))).toBe(true);
    warn.mockClear();
    r.setCapabilities({ dynamicLights: 8, spotShadow: true, fog: true });
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      '[WebGlRenderer] shaders did not link with a moving-light shadow; dropping it',
      '[WebGlRenderer] shaders did not link; dropping fog',
      '[WebGlRenderer] shaders did not link; retrying with 4 spot lights',
      '[WebGlRenderer] shaders did not link; retrying with 2 spot lights',
    ]);
    expect(r.capabilities).toMatchObject({ dynamicLights: 2, spotShadow: false, fog: false });
    expect(r.programs.shaded?.isLinked()).toBe(true);
  });

  it('frees and creates shadow buffers as shadows are switched', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { gl } = fakeGl({
      parameters: { [MAX_FRAGMENT_UNIFORM_VECTORS]: 1024, [MAX_VARYING_VECTORS]: 16 },
      extensions: ['WEBGL_depth_texture'],
    });
    const r = new WebGlRenderer();
    await r.initialize(fakeCanvas(gl));
    info.mockClear();
    r.setCapabilities({ directionalShadow: true, pointLight: true, pointLightShadow: true });
    r.setCapabilities({ directionalShadow: false, pointLightShadow: false });
    expect(info.mock.calls.map((c) => c[0]).filter((t) => /shadow buffer/.test(t))).toEqual([
      'creating directional light shadow buffer',
      'creating cone shadow buffer',
      'freeing directional light shadow buffer',
      'freeing cone shadow buffer',
    ]);
    expect(r.directionalShadow.framebuffer).toBeNull();
  });
});

describe('WebGlRenderer scenes', () => {
  it('builds nothing of a new scene from the slots of the old one', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { Scene, addInstance } = await import('./scene');
    const { RenderGroup } = await import('./scene-object');
    const { RenderMesh, addColoredQuad } = await import('./render-mesh');
    const { matrix4Identity } = await import('../geometry/matrix');
    const node = (n: number) => {
      const m = new RenderMesh(0);
      for (let i = 0; i < n; i++)
        addColoredQuad(
          m,
          { x: i, y: 0, z: 0 },
          { x: i + 1, y: 0, z: 0 },
          { x: i + 1, y: 1, z: 0 },
          { x: i, y: 1, z: 0 },
        );
      return new RenderGroup([m]);
    };
    const { gl } = fakeGl({ parameters: { [MAX_FRAGMENT_UNIFORM_VECTORS]: 1024 } });
    const r = new WebGlRenderer();
    await r.initialize(fakeCanvas(gl));
    const a = new Scene();
    addInstance(a, node(1), matrix4Identity(), null);
    r.setScene(a);
    r.syncSceneSlots();
    const b = new Scene();
    addInstance(b, node(3), matrix4Identity(), null);
    expect(b.slotVersions).toEqual(a.slotVersions);
    r.setScene(b);
    r.syncSceneSlots();
    expect(r.slots[0]!.cpu.plain[0].vertexCount).toBe(12);
  });
});

describe('WebGlRenderer programs', () => {
  async function sceneWith(program: 'water' | null) {
    const { Scene, addToLayer } = await import('./scene');
    const { RenderGroup } = await import('./scene-object');
    const { RenderMesh, addColoredQuad } = await import('./render-mesh');
    const scene = new Scene();
    scene.addLayer('plan');
    const m = new RenderMesh(0);
    addColoredQuad(m, { x: 0, y: 0, z: 0 }, { x: 1, y: 0, z: 0 }, { x: 1, y: 1, z: 0 }, { x: 0, y: 1, z: 0 });
    m.program = program;
    addToLayer(scene, 'plan', new RenderGroup([m]));
    return scene;
  }
  const special = (fragment: string) => /uWaterTint|uRingScale|uColorB|uCamRight/.test(fragment);

  it('compiles the special-material programs only for the first frame that draws one', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { Pose } = await import('../geometry/pose');
    const { gl, links } = fakeGl({ parameters: { [MAX_FRAGMENT_UNIFORM_VECTORS]: 1024 } });
    const r = new WebGlRenderer();
    await r.initialize(fakeCanvas(gl));
    r.setScene(await sceneWith(null));
    r.rebuildAll();
    r.render(new Pose());
    expect(links.some((l) => special(l.fragment))).toBe(false);
    r.setScene(await sceneWith('water'));
    r.rebuildAll();
    r.render(new Pose());
    expect(r.programs.special.get('water')?.isLinked()).toBe(true);
    const built = links.length;
    r.render(new Pose());
    expect(links.length).toBe(built);
  });

  it('gives up a feature the first frame with a special material needs, as a start with all programs would', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { Pose } = await import('../geometry/pose');
    // the water program links only without the environment cube
    const { gl } = fakeGl({
      parameters: { [MAX_FRAGMENT_UNIFORM_VECTORS]: 1024 },
      links: (_v, f) => !(f.includes('uWaterTint') && f.includes('uEnvCube')),
    });
    const r = new WebGlRenderer();
    await r.initialize(fakeCanvas(gl));
    expect(r.capabilities.cubeMap).toBe(true);
    r.setScene(await sceneWith('water'));
    r.rebuildAll();
    r.render(new Pose());
    expect(warn).toHaveBeenCalledWith('[WebGlRenderer] shaders did not link; dropping environment reflections');
    expect(r.capabilities.cubeMap).toBe(false);
    expect(r.environmentCube).toBeNull();
    expect(r.programs.special.get('water')?.isLinked()).toBe(true);
  });
});
