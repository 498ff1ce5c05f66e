import { afterEach, describe, expect, it, vi } from 'vitest';
import { Color } from '../geometry/color';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { LightSet, addLight, makeSpotLight, pointLight } from './lights';
import { RenderMesh, addColoredQuad, addTexturedQuad } from './render-mesh';
import { RenderGroup } from './scene-object';
import { addStatic } from './scene';
import {
  Renderer,
  coneShadowCamera,
  coneShadowLight,
  fitDirectionalShadow,
  resolveCapabilities,
  screenRay,
  shadowFadeRange,
  transparentDrawList,
  viewDepth,
} from './renderer';

const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);

function quadGroup(z: number, transparent: boolean, x0 = -1, x1 = 1): RenderGroup {
  const m = new RenderMesh();
  addColoredQuad(
    m,
    v(x0, -1, z),
    v(x1, -1, z),
    v(x1, 1, z),
    v(x0, 1, z),
    new Color(1, 1, 1, transparent ? 0.5 : 1),
  );
  m.transparent = transparent;
  return new RenderGroup([m]);
}

afterEach(() => vi.restoreAllMocks());

describe('Renderer settings', () => {
  it('defaults and the null renderer', async () => {
    const r = new Renderer();
    expect(r.name()).toBe('null-renderer');
    expect(await r.initialize({ width: 10, height: 10 })).toBe(false);
    expect(r.canvas).not.toBeNull();
    expect([r.fov, r.near, r.far, r.directionalShadowSize(), r.coneShadowSize()]).toEqual([
      45, 1e-4, 1000, 2048, 512,
    ]);
    expect(r.toDataUrl()).toBe('');
    expect(r.dynamicLightCount()).toBe(0);
    // before the first frame the matrix is the identity
    expect(r.project(v(1, 2, 3))).toEqual({ x: 10, y: 15 });
  });

  it('fog, shadow range and environment strength are kept sane', () => {
    const r = new Renderer();
    r.setFog(new Color(1, 0, 0), 100, 50);
    expect(r.fogEnd).toBe(101);
    r.setShadowRange(0);
    expect(r.shadowRange).toBe(Infinity);
    expect(shadowFadeRange(r)).toEqual([0, 0]);
    r.setShadowRange(100);
    expect(shadowFadeRange(r)).toEqual([70, 100]);
    r.setEnvironmentStrength(-2);
    expect(r.environmentStrength).toBe(0);
    r.setBackdrop([]);
    expect(r.backdrop).toBeNull();
  });

  it('shadow sizes: refuses unsupported ones; calls the hook for the mode in force', () => {
    const r = new Renderer();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const hook = vi.spyOn(r, 'applyDirectionalShadowSize');
    r.setDirectionalShadowSize(3000, true);
    expect(warn).toHaveBeenCalledWith('Unsupported shadow map size:', 3000);
    expect(r.directionalShadowSizes.high).toBe(2048);
    r.setDirectionalShadowSize(4096, true);
    expect(hook).not.toHaveBeenCalled();
    r.setHighQuality(true);
    expect(hook).toHaveBeenCalledWith(4096);
    r.setDirectionalShadowSize(1024, true);
    expect(hook).toHaveBeenLastCalledWith(1024);
    r.setDirectionalShadowSize(1024, true);
    expect(hook).toHaveBeenCalledTimes(2);
  });

  it('capability resolution switches off what the backend cannot do, with one warning each', () => {
    const r = new Renderer();
    r.abilities = { supported: { fog: false }, maxDynamicLights: 3 };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const res = resolveCapabilities(r, { fog: true, dynamicLights: 8 });
    expect(res.effective.fog).toBe(false);
    expect(res.effective.dynamicLights).toBe(3);
    expect(res.changed.dynamicLights).toBe(true);
    expect(res.changed.fog).toBe(false);
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      "[null-renderer] capability 'fog' requested but not supported by this backend; disabled.",
      "[null-renderer] capability 'dynamicLights' requested 8 but this backend can do 3.",
    ]);
    expect(resolveCapabilities(r, {}).anyChanged).toBe(false);
  });
});

describe('texture store and statistics', () => {
  it('detaches from a replaced store only, and reports layers, objects and texture ids', () => {
    const r = new Renderer();
    const detached: string[] = [];
    const store = (name: string) => ({
      detachRenderer: () => detached.push(name),
      cpuTexture: () => null,
      textureStats: () => [{ id: 'brick', width: 4, height: 4, src: 'tex/brick.png', state: 0 }],
    });
    const a = store('a');
    r.setTextureStore(a);
    r.setTextureStore(a);
    r.setTextureStore(store('b'));
    expect(detached).toEqual(['a']);
    const m = new RenderMesh(0, 1);
    addTexturedQuad(m, v(0, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 0, 0), null, 'brick');
    addStatic(r.scene, new RenderGroup([m]));
    r.scene.addLayer('hints', { hidden: true });
    const stats = r.getStats();
    expect(stats.objects).toBe(1);
    expect(stats.textureCount).toBe(1);
    expect(stats.textureIds).toEqual(['brick']);
    expect(stats.layers).toEqual([
      { id: 'static', visible: true, objects: 1 },
      { id: 'dynamic', visible: true, objects: 0 },
      { id: 'hints', visible: false, objects: 0 },
    ]);
    expect(stats.renderer).toBe('null-renderer');
    r.destroy();
    expect(detached).toEqual(['a', 'b']);
    expect(r.canvas).toBeNull();
  });
});

describe('frame state', () => {
  it('nearScale follows the plan extent', () => {
    const r = new Renderer();
    r.canvas = { width: 48, height: 32 };
    addStatic(r.scene, quadGroup(0, false, -50000, 20000));
    r.render(new Pose(v(0, 0, 1000), v(0, 0, 1), v(0, 1, 0)));
    expect(r.nearScale).toBe(1 / 500000);
    expect(r.near).toBe(1 / 500000);
  });

  it('3D: projects and unprojects through the same matrices', () => {
    const r = new Renderer();
    r.canvas = { width: 48, height: 32 };
    expect(screenRay(r, { x: 24, y: 16 })).toBeNull();
    addStatic(r.scene, quadGroup(0, false, -10, 10));
    r.render(new Pose(v(0, -50, 30), v(0, -50, 30), v(0, 0, 1)));
    const p = r.project(v(0, 0, 0));
    expect(p.x).toBeCloseTo(24, 9);
    expect(p.y).toBeCloseTo(16, 9);
    const ray = screenRay(r, { x: 24, y: 16 })!;
    const t = -ray.origin.z / ray.dir.z;
    expect(ray.origin.x + ray.dir.x * t).toBeCloseTo(0, 6);
    expect(ray.origin.y + ray.dir.y * t).toBeCloseTo(0, 6);
    // a point at the top of the view unprojects above the centre
    const top = screenRay(r, { x: 24, y: 31 })!;
    expect(top.dir.z).toBeGreaterThan(ray.dir.z);
  });

  it('2D: screen rays come from high above and point down', () => {
    const r = new Renderer();
    r.canvas = { width: 100, height: 50 };
    r.setOrthographic(true);
    r.setScale(2);
    addStatic(r.scene, quadGroup(0, false));
    r.render(new Pose(v(10, 20, 100), v(0, 0, 1), v(0, 1, 0)));
    const ray = screenRay(r, { x: 100, y: 50 })!;
    expect(ray.dir).toEqual(v(0, 0, -1));
    expect(ray.origin.x).toBeCloseTo(10 + 25, 9);
    expect(ray.origin.y).toBeCloseTo(20 + 12.5, 9);
    expect(ray.origin.z).toBeGreaterThanOrEqual(10100);
    expect(r.viewRect!.lower.x).toBeCloseTo(10 - 25.025, 6);
  });

  it('transparent meshes are listed farthest first', () => {
    const r = new Renderer();
    r.canvas = { width: 48, height: 32 };
    const near = quadGroup(-10, true);
    const far = quadGroup(-20, true);
    addStatic(r.scene, near);
    addStatic(r.scene, far);
    addStatic(r.scene, quadGroup(-30, false));
    r.render(new Pose(v(0, 0, 0), v(0, 0, 1), v(0, 1, 0)));
    const list = transparentDrawList(r, ['static']);
    expect(list.map((e) => e.object)).toEqual([far, near]);
    expect(list[0].depth / r.nearScale).toBeCloseTo(20, 6);
    expect(viewDepth(r, v(0, 0, -10)) / r.nearScale).toBeCloseTo(10, 9);
  });
});

describe('shadow cameras', () => {
  it('cone light: first spot light when spot shadows are on, else the point light', () => {
    const r = new Renderer();
    const lights = new LightSet();
    const spot = makeSpotLight(v(0, 0, 10), v(0, 0, -1), 100, 1, 12, 25);
    const point = pointLight(v(5, 5, 5), 1);
    addLight(lights, point);
    addLight(lights, spot);
    r.setLights(lights);
    expect(coneShadowLight(r)).toBeNull();
    r.capabilities = { ...r.capabilities, pointLight: true, pointLightShadow: true };
    expect(coneShadowLight(r)).toBe(point);
    r.capabilities = { ...r.capabilities, spotShadow: true, dynamicLights: 2 };
    expect(coneShadowLight(r)).toBe(spot);
    const cam = coneShadowCamera(spot, 512, 512);
    expect(cam.pose.up.y).toBeCloseTo(1, 12);
    // a point on the spot axis lies in the centre of the map
    const m = cam.viewProjection.rows;
    const q = [0, 1, 3].map((i) => m[i][0] * 0 + m[i][1] * 0 + m[i][2] * 5 + m[i][3]);
    expect(q[0] / q[2]).toBeCloseTo(0, 12);
    expect(q[1] / q[2]).toBeCloseTo(0, 12);
  });

  it('directional shadow covers the scene seen from the light', () => {
    const r = new Renderer();
    r.canvas = { width: 48, height: 32 };
    addStatic(r.scene, quadGroup(0, false, -10, 10));
    r.render(new Pose(v(0, -30, 30), v(0, -30, 30), v(0, 0, 1)));
    const cam = fitDirectionalShadow(r, v(0, 0, -1));
    expect(cam.pose.up.y).toBeCloseTo(1, 12);
    const m = cam.viewProjection.rows;
    for (const p of [v(-10, -1, 0), v(10, 1, 0)]) {
      for (let i = 0; i < 3; i++) {
        const c = m[i][0] * p.x + m[i][1] * p.y + m[i][2] * p.z + m[i][3];
        expect(Math.abs(c)).toBeLessThanOrEqual(1 + 1e-9);
      }
    }
    expect(fitDirectionalShadow(r, v(1, 0, -0.5)).pose.up.y).toBeCloseTo(0, 12);
  });
});
