import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sha256Hex } from '../foundation/sha256';
import { Color } from '../geometry/color';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { FRAME_OUTPUT_DIR, checkFrame, pixelAt } from './testing/frame-check';
import {
  LightSet,
  addLight,
  ambientLight,
  directionalLight,
  linearToSrgbByteFast,
  toDisplay,
  toneMap,
  environmentIntensity,
} from './lights';
import { RayTraceRenderer } from './ray-trace';
import {
  RenderMesh,
  addColoredQuad,
  addTexturedQuad,
  setVertexColor,
  setVertexSurface,
} from './render-mesh';
import type { Canvas2D, RenderCanvas } from './renderer';
import { addStatic, addToLayer, type Scene } from './scene';
import { RenderGroup } from './scene-object';
import { Software2DRenderer } from './software-2d';
import { SoftwareRenderer } from './software-renderer';
import { fillSharedCopies } from './testing/shared-copies';
import { Timer } from './timer';
import { CanvasWireframeRenderer } from './wireframe';

const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);
const RED = new Color(1, 0, 0, 1);
const BLUE = new Color(0, 0, 1, 1);

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

/** A quad in the plane z = const, counter-clockwise seen from +z. */
function quad(x0: number, y0: number, x1: number, y1: number, z: number, color: Color): RenderMesh {
  const m = new RenderMesh();
  addColoredQuad(m, v(x0, y0, z), v(x1, y0, z), v(x1, y1, z), v(x0, y1, z), color);
  m.transparent = color.a < 1;
  return m;
}
function line(a: Vec3, b: Vec3, color: Color | null): RenderMesh {
  const m = new RenderMesh(1);
  const i = m.addVertex(a);
  const j = m.addVertex(b);
  if (color) {
    setVertexColor(m, i, color);
    setVertexColor(m, j, color);
  }
  m.addLine(i, j);
  return m;
}
function group(...meshes: RenderMesh[]): RenderGroup {
  return new RenderGroup(meshes);
}
/** Looking down at the plan from 100 above; x to the right, y up the image. */
const TOP = new Pose(v(0, 0, 100), v(0, 0, 1), v(0, 1, 0));

async function cpu<R extends SoftwareRenderer | Software2DRenderer | RayTraceRenderer>(
  r: R,
  w = 48,
  h = 32,
): Promise<R> {
  const canvas: RenderCanvas = { width: w, height: h, getContext: () => ({}) as Canvas2D };
  expect(await r.initialize(canvas)).toBe(true);
  return r;
}

/** A 2 x 2 checker of black and yellow. */
const CHECKER = {
  width: 2,
  height: 2,
  pixels: new Uint8Array([0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255]),
};

describe('Software2DRenderer', () => {
  async function plan(build: (s: Scene) => void): Promise<Software2DRenderer> {
    const r = await cpu(new Software2DRenderer());
    r.setTextureStore({ cpuTexture: (id) => (id === 'checker' ? CHECKER : null) });
    r.setScale(1);
    build(r.scene);
    r.render(TOP);
    return r;
  }

  it('renders to exact bytes', async () => {
    const r = await plan((s) => {
      const t = new RenderMesh(0, 1);
      addTexturedQuad(t, v(8, -15, 0), v(8, -5, 0), v(22, -5, 0), v(22, -15, 0), null, 'checker');
      addStatic(s, group(t));
      addStatic(s, group(quad(-20, -12, 4, 8, 0, RED)));
      addStatic(s, group(quad(-6, -4, 18, 14, 0, new Color(0, 0.5, 1, 0.5))));
      addStatic(
        s,
        group(
          line(v(-22, 13, 0), v(21, -14, 0), new Color(0, 0, 0, 1)),
          line(v(-23, -15, 0), v(-23, 15, 0), null),
        ),
      );
    });
    checkFrame('software2d-bytes', r, () => {
      expect(pixelAt(r, 10, 20)).toEqual([255, 0, 0, 255]);
      expect(sha256Hex(new Uint8Array(r.image.buffer))).toBe(
        '56cf6d611de5b01492d0c6f4587191dd019a9a7c5e7b0af00c097784f16e3f3d',
      );
    });
    const empty = await plan(() => {});
    expect(sha256Hex(new Uint8Array(empty.image.buffer))).toBe(
      sha256Hex(new Uint8Array(48 * 32 * 4).fill(255)),
    );
  });

  it('draws a transparent rectangle over an opaque one whatever their order', async () => {
    const glass = (): RenderMesh => quad(-10, -10, 10, 10, 0, new Color(0, 0, 1, 0.5));
    const solid = (): RenderMesh => quad(-15, -15, 15, 15, 0, RED);
    const a = await plan((s) => addStatic(s, group(glass(), solid())));
    const b = await plan((s) => {
      addStatic(s, group(solid()));
      addStatic(s, group(glass()));
    });
    checkFrame('software2d-transparent-order', a, () => {
      expect(pixelAt(a, 24, 16)).toEqual([127, 0, 128, 255]);
      expect(Array.from(a.image)).toEqual(Array.from(b.image));
    });
  });
});

describe('SoftwareRenderer', () => {
  async function view(
    build: (s: Scene) => void,
    pose = TOP,
    setup?: (r: SoftwareRenderer) => void,
  ): Promise<SoftwareRenderer> {
    const r = await cpu(new SoftwareRenderer());
    r.setToneMapping({ operator: 'clip', exposure: 1 });
    setup?.(r);
    build(r.scene);
    r.render(pose);
    return r;
  }

  it('lights a face by the default sun and ambient light', async () => {
    const r = await view((s) =>
      addStatic(s, group(quad(-50, -50, 50, 50, 0, new Color(0.5, 0.5, 0.5, 1)))),
    );
    // straight down sun 0.6 on an upward face plus ambient 0.4: shade 1
    const t = toneMap([0.21404114048223255, 0.21404114048223255, 0.21404114048223255], 'clip');
    checkFrame('software-lit', r, () =>
      expect(pixelAt(r, 24, 16)).toEqual([
        linearToSrgbByteFast(t[0]),
        linearToSrgbByteFast(t[0]),
        linearToSrgbByteFast(t[0]),
        255,
      ]),
    );
  });

  it('draws a line lying on a face thanks to the slope bias', async () => {
    // a face tilted away from the view, so depth changes along the line
    const face = new RenderMesh();
    addColoredQuad(face, v(-50, -50, -20), v(50, -50, -20), v(50, 50, 20), v(-50, 50, 20), RED);
    const onFace = line(v(0, -40, -16), v(0, 40, 16), BLUE);
    const r = await view(
      (s) => addStatic(s, group(face, onFace)),
      new Pose(v(0, -30, 150), v(0, -0.2, 1), v(0, 1, 0)),
    );
    checkFrame('software-line-bias', r, () => {
      let blue = 0;
      for (let y = 0; y < 32; y++)
        if (pixelAt(r, 24, y)[2] === 255 && pixelAt(r, 24, y)[0] === 0) blue++;
      expect(blue).toBeGreaterThan(20);
      expect(pixelAt(r, 10, 16)[0]).toBeGreaterThan(100);
    });
  });

  it('clips a triangle crossing the near plane instead of dropping it', async () => {
    const m = new RenderMesh();
    m.addTriangleAt(v(-30, -30, -20), v(30, -30, -20), v(0, 60, 40), RED);
    // looking along -z from the origin: the third corner lies behind the eye
    const r = await view(
      (s) => addStatic(s, group(m)),
      new Pose(v(0, 0, 0), v(0, 0, 1), v(0, 1, 0)),
    );
    checkFrame('software-near-clip', r, () => {
      expect(pixelAt(r, 24, 16)[0]).toBeGreaterThan(100);
      expect(pixelAt(r, 24, 0)[0]).toBeGreaterThan(100);
    });
  });

  it('draws transparent faces over opaque ones whatever their order', async () => {
    const render = (first: 'glass' | 'solid'): Promise<SoftwareRenderer> =>
      view((s) => {
        const glass = group(quad(-30, -30, 30, 30, 10, new Color(0, 0, 1, 0.5)));
        const solid = group(quad(-40, -40, 40, 40, 0, RED));
        if (first === 'glass') (addStatic(s, glass), addStatic(s, solid));
        else (addStatic(s, solid), addStatic(s, glass));
      });
    const a = await render('glass');
    const b = await render('solid');
    checkFrame('software-transparent-order', a, () => {
      const p = pixelAt(a, 24, 16);
      expect(p[0]).toBeGreaterThan(60);
      expect(p[2]).toBeGreaterThan(60);
      expect(Array.from(a.image)).toEqual(Array.from(b.image));
    });
  });

  it('blends the shared diagonal of a transparent quad once, leaving no gap', async () => {
    // the quad's diagonal x = -y runs exactly through the pixel centres with px - py = 8
    const r = await view(
      (s) => addStatic(s, group(quad(-100, -100, 100, 100, 0, new Color(0, 0, 1, 0.5)))),
      TOP,
      (x) => {
        x.setOrthographic(true);
        x.setScale(0.5);
      },
    );
    checkFrame('software-diagonal', r, () => {
      const first = pixelAt(r, 2, 2);
      expect(first[0]).toBeLessThan(255);
      for (let y = 0; y < 32; y++)
        for (let x = 0; x < 48; x++) expect(pixelAt(r, x, y)).toEqual(first);
    });
  });

  it('culls back faces and respects the depth test', async () => {
    const back = new RenderMesh();
    addColoredQuad(back, v(-50, -50, 0), v(-50, 50, 0), v(50, 50, 0), v(50, -50, 0), RED);
    const r = await view((s) => addStatic(s, group(back)));
    expect(pixelAt(r, 24, 16)).toEqual([255, 255, 255, 255]);
    const near = await view((s) =>
      addStatic(s, group(quad(-50, -50, 50, 50, 10, BLUE), quad(-50, -50, 50, 50, 0, RED))),
    );
    expect(pixelAt(near, 24, 16)[2]).toBeGreaterThan(pixelAt(near, 24, 16)[0]);
  });
});

describe('RayTraceRenderer', () => {
  async function trace(
    build: (s: Scene) => void,
    pose: Pose,
    lights?: LightSet,
  ): Promise<RayTraceRenderer> {
    const r = await cpu(new RayTraceRenderer());
    r.setToneMapping({ operator: 'clip', exposure: 1 });
    if (lights) r.setLights(lights);
    build(r.scene);
    r.render(pose);
    return r;
  }

  it('needs a 2D context', async () => {
    expect(await new RayTraceRenderer().initialize({ width: 4, height: 4 })).toBe(false);
  });

  it('shadows what lies under a blocker', async () => {
    const lights = new LightSet();
    addLight(lights, ambientLight(0.2));
    addLight(lights, directionalLight(v(1, 0, -1), 0.8));
    const floor = (): RenderGroup =>
      group(quad(-200, -200, 200, 200, 0, new Color(0.8, 0.8, 0.8, 1)));
    // the light travels along +x and down: the blocker's shadow falls 30 to its right, under the centre
    const blocked = await trace(
      (s) => (addStatic(s, floor()), addStatic(s, group(quad(-40, -10, -20, 10, 30, BLUE)))),
      TOP,
      lights,
    );
    const open = await trace((s) => addStatic(s, floor()), TOP, lights);
    checkFrame('raytrace-shadow', blocked, () => {
      const shadowed = pixelAt(blocked, 24, 16);
      const lit = pixelAt(open, 24, 16);
      expect(lit[0]).toBeGreaterThan(shadowed[0] + 30);
      // no ray slips through the floor's diagonal
      for (let y = 0; y < 32; y++)
        for (let x = 0; x < 48; x++) expect(pixelAt(open, x, y)[0]).toBeLessThan(255);
      expect(pixelAt(blocked, 44, 16)).toEqual(pixelAt(open, 44, 16));
      expect(blocked.preparationTimer.stats().calls).toBe(1);
    });
  });

  it('draws a triangle crossing the near plane', async () => {
    const m = new RenderMesh();
    // two corners below the eye, one far above it
    m.addTriangleAt(v(-20, -12, 10), v(20, -12, 10), v(0, 14, 300), RED);
    const r = await trace((s) => addStatic(s, group(m)), TOP);
    checkFrame('raytrace-near-clip', r, () => {
      const p = pixelAt(r, 24, 28);
      expect(p[0]).toBeGreaterThan(2 * p[1] + 20);
      expect(pixelAt(r, 1, 1)).toEqual([255, 255, 255, 255]);
    });
  });

  it('a mirror facing empty space shows the sky profile', async () => {
    const m = quad(-1000, -1000, 1000, 1000, 0, new Color(1, 1, 1, 1));
    for (let i = 0; i < m.vertexCount; i++) setVertexSurface(m, i, 1, 0);
    const lights = new LightSet();
    addLight(lights, ambientLight(1));
    addLight(lights, directionalLight(v(0, 0, 1), 0.5)); // from below: no sun on the mirror
    const pose = new Pose(v(0, 0, 100), v(0, 0, 1), v(0, 1, 0));
    const r = await trace((s) => addStatic(s, group(m)), pose, lights);
    checkFrame('raytrace-mirror', r, () => {
      // the centre ray goes straight down and comes back straight up
      const env = r.environment().entry(v(0, 0, 1), 0);
      const s = environmentIntensity(r);
      const d = toDisplay([env[0] * s, env[1] * s, env[2] * s], { operator: 'clip', exposure: 1 });
      const p = pixelAt(r, 24, 15);
      for (let c = 0; c < 3; c++)
        expect(Math.abs(p[c] - Math.round(d[c] * 255))).toBeLessThanOrEqual(1);
    });
  });
});

describe('CanvasWireframeRenderer', () => {
  function recorder(): { ctx: Canvas2D; calls: string[] } {
    const calls: string[] = [];
    const ctx = {
      set globalAlpha(a: number) {
        calls.push('globalAlpha=' + a);
      },
      set fillStyle(s: unknown) {
        calls.push('fillStyle=' + s);
      },
      set strokeStyle(s: unknown) {
        calls.push('strokeStyle=' + s);
      },
      clearRect: (...a: number[]) => calls.push('clearRect ' + a.join(',')),
      fillRect: (...a: number[]) => calls.push('fillRect ' + a.join(',')),
      beginPath: () => calls.push('beginPath'),
      moveTo: (x: number, y: number) => calls.push('moveTo ' + x + ',' + y),
      lineTo: (x: number, y: number) => calls.push('lineTo ' + x + ',' + y),
      stroke: () => calls.push('stroke'),
    } as unknown as Canvas2D;
    return { ctx, calls };
  }

  it('strokes one path per mesh and colour run', async () => {
    const { ctx, calls } = recorder();
    const r = new CanvasWireframeRenderer();
    expect(await r.initialize({ width: 40, height: 20 })).toBe(false);
    expect(await r.initialize({ width: 40, height: 20, getContext: () => ctx })).toBe(true);
    r.setOrthographic(true);
    r.setClearColor(new Color(1, 0.5, 0, 0.5));
    const lines = new RenderMesh(1);
    for (const [x, y] of [
      [0, 0],
      [10, 0],
      [10, 5],
    ])
      lines.addVertex(v(x, y, 0));
    setVertexColor(lines, 0, RED);
    setVertexColor(lines, 1, RED);
    setVertexColor(lines, 2, BLUE);
    lines.addLine(0, 1);
    lines.addLine(1, 2);
    lines.addLine(2, 0);
    const tri = new RenderMesh();
    tri.addTriangleAt(v(-10, -5, 0), v(-5, -5, 0), v(-5, 0, 0));
    r.scene.addLayer('hidden', { hidden: true });
    addToLayer(r.scene, 'hidden', group(line(v(0, 0, 0), v(1, 1, 0), RED)));
    addStatic(r.scene, group(lines));
    addStatic(r.scene, group(tri));
    r.render(TOP);
    expect(calls).toEqual([
      'clearRect 0,0,40,20',
      'globalAlpha=0.5',
      'fillStyle=rgb(255,127,0)',
      'fillRect 0,0,40,20',
      'globalAlpha=1',
      'beginPath',
      'strokeStyle=#000',
      'stroke',
      'beginPath',
      'strokeStyle=rgb(255,0,0)',
      'moveTo 20,10',
      'lineTo 30,10',
      'moveTo 30,10',
      'lineTo 30,5',
      'stroke',
      'beginPath',
      'strokeStyle=rgb(0,0,255)',
      'moveTo 30,5',
      'lineTo 20,10',
      'stroke',
      'beginPath',
      'strokeStyle=#000',
      'stroke',
      'beginPath',
      'strokeStyle=rgb(0,0,0)',
      'moveTo 10,15',
      'lineTo 15,15',
      'moveTo 15,15',
      'lineTo 15,10',
      'moveTo 15,10',
      'lineTo 10,15',
      'stroke',
    ]);
  });
});

describe('Timer', () => {
  it('texts, bins and misuse', () => {
    let now = 0;
    const t = new Timer('frame', () => now);
    expect(() => t.stop()).toThrow('Timer is not running.');
    t.start();
    expect(() => t.start()).toThrow('Timer is already running.');
    now = 35;
    expect(t.stop()).toBe(35);
    expect(t.stats().median).toBe(30);
    expect(t.toString()).toBe('frame 35.000ms 1calls 35.000avg(ms) 30.000median(ms)');
    t.start();
    now += 2500;
    t.stop();
    expect(t.histogram[200]).toBe(1);
    expect(t.toString()).toBe('frame 2535.000ms 2calls 1267.500avg(ms) 30.000median(ms)');
    t.reset();
    expect(t.toString()).toBe('frame 0.000ms 0calls 0.000avg(ms) -1.000median(ms)');
    expect(new Timer().id).toBe('timer');
  });
});

describe('frame check', () => {
  it('saves a failing frame as a PNG that decodes to its pixels', async () => {
    const { existsSync, readFileSync, rmSync } = await import('node:fs');
    const { join } = await import('node:path');
    const { zlibDecompress } = await import('../foundation/zlib');
    const frame = {
      imageWidth: 2,
      imageHeight: 1,
      image: new Uint8ClampedArray([255, 0, 0, 255, 0, 0, 255, 128]),
    };
    const file = join(FRAME_OUTPUT_DIR, 'frame-check_self_test.png');
    rmSync(file, { force: true });
    expect(() => checkFrame('frame-check self test', frame, () => expect(1).toBe(2))).toThrow(
      'frame saved as',
    );
    expect(existsSync(file)).toBe(true);
    const png = readFileSync(file);
    expect(
      Array.from(png.subarray(1, 4))
        .map((c) => String.fromCharCode(c))
        .join(''),
    ).toBe('PNG');
    // IHDR 13 bytes, then IDAT: length at 33, data from 41
    const idatLength = png.readUInt32BE(33);
    const raw = zlibDecompress(new Uint8Array(png.subarray(41, 41 + idatLength)));
    expect(Array.from(raw)).toEqual([0, 255, 0, 0, 255, 0, 0, 255, 128]);
    rmSync(file, { force: true });
  });
});

describe('texture store for the CPU renderers', () => {
  it('reads ready entries, repacking padded rows, and lists the textures', async () => {
    const { TextureStore, TEXTURE_READY } = await import('../mesh/texture-store');
    const { rendererTextureStore } = await import('./texture-source');
    const store = new TextureStore({} as never, (() => null) as never);
    const e = store.register('pad', 'tex/pad.png');
    e.state = TEXTURE_READY;
    e.width = 1;
    e.height = 2;
    e.pixels = {
      width: 1,
      height: 2,
      stride: 8,
      buffer: new Uint8Array([1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0]),
    };
    store.register('loading', 'tex/loading.png');
    const source = rendererTextureStore(store);
    expect(Array.from(source.cpuTexture('pad')!.pixels)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(source.cpuTexture('loading')).toBeNull();
    expect(source.cpuTexture('none')).toBeNull();
    expect(source.textureStats!().map((t) => t.id)).toEqual(['pad', 'loading']);
  });
});

describe('backdrop', () => {
  /** A ring of sky triangles around the eye, green above and blue at the horizon. */
  function sky(): RenderMesh {
    const m = new RenderMesh();
    const top = m.addVertex(v(0, 0, 1));
    setVertexColor(m, top, new Color(0, 1, 0, 1));
    const ring: number[] = [];
    for (let k = 0; k < 8; k++) {
      const a = (k / 8) * 2 * Math.PI;
      const i = m.addVertex(v(Math.cos(a), Math.sin(a), -0.2));
      setVertexColor(m, i, new Color(0, 0, 1, 1));
      ring.push(i);
    }
    for (let k = 0; k < 8; k++) m.addTriangle(top, ring[k], ring[(k + 1) % 8]);
    return m;
  }
  const up = new Pose(v(0, 0, 0), v(0, 0, -1), v(0, 1, 0)); // looking straight up

  it('the software renderer paints it behind the scene; the ray tracer shows it where rays miss', async () => {
    const sw = await cpu(new SoftwareRenderer());
    sw.setBackdrop([{ mesh: sky() }]);
    sw.render(up);
    checkFrame('software-backdrop', sw, () => expect(pixelAt(sw, 24, 16)[1]).toBeGreaterThan(200));
    const rt = await cpu(new RayTraceRenderer());
    rt.setBackdrop([{ mesh: sky() }]);
    rt.render(up);
    checkFrame('raytrace-backdrop', rt, () => {
      const p = pixelAt(rt, 24, 16);
      expect(p[1]).toBeGreaterThan(200);
      expect(p[3]).toBe(255);
    });
    expect(rt.backdropSample(v(1, 0, 0))!.b).toBeGreaterThan(0.5);
    expect(rt.backdropSample(v(0, 0, -1))).toBeNull();
  });
});

describe('shared copies in the software renderers', () => {
  it.each([
    ['Software2DRenderer, plan view', () => new Software2DRenderer(), TOP, true],
    ['SoftwareRenderer, plan view', () => new SoftwareRenderer(), TOP, true],
    [
      'SoftwareRenderer, slanted',
      () => new SoftwareRenderer(),
      new Pose(v(10, -120, 160), v(0.05, -0.6, 0.8).normalize(), v(0, 0, 1)),
      false,
    ],
  ] as const)('%s: instances of one node draw as the copies baked each on its own', async (name, make, pose, plan) => {
    const draw = async (shared: boolean) => {
      const r = await cpu(make(), 96, 96);
      if (plan) {
        r.setOrthographic(true);
        r.setScale(96 / 130);
      }
      fillSharedCopies(r.scene, shared, plan ? 0 : 1);
      r.render(pose);
      return r;
    };
    const own = await draw(false);
    const shared = await draw(true);
    checkFrame('shared-copies-' + name, shared, () => {
      // the quad of the later layer covers copies in the same plane, and so it stays on top
      expect(Array.from(shared.image)).toEqual(Array.from(own.image));
    });
  });
});
