// A plan of copies of one piece (a lit plate with a darker band and a
// centre line), turned and placed about the plane, either each copy baked
// into an object of its own or all of them as instances of one shared node.
// Both scenes must draw alike in every renderer. A quad on a later layer
// lies in the same plane over some copies, and one copy sits on a layer
// before the copies' own, so that the order in which the layers stack shows.

import { Color } from '../../geometry/color';
import { matrix4Multiply, matrix4RotationZ, matrix4Translation, type Matrix4 } from '../../geometry/matrix';
import { Pose } from '../../geometry/pose';
import { Vec3, vec3Normalize } from '../../geometry/vec3';
import { LightSet, addLight, ambientLight, directionalLight } from '../lights';
import { RenderMesh, addColoredQuad, setVertexColor } from '../render-mesh';
import { addInstanceToLayer, addToLayer, type Scene } from '../scene';
import { RenderGroup } from '../scene-object';
import { WebGlRenderer } from '../webgl-renderer';

const PLATE = new Color(0.75, 0.7, 0.6, 1);
const BAND = new Color(0.3, 0.35, 0.45, 1);
const LINE = new Color(0.1, 0.1, 0.1, 1);
const OVER = new Color(0.9, 0.2, 0.2, 1);

/**
 * The piece in its own frame: 24 × 10 units, lying in z = 0; fine, its
 * plate is made of half-unit quads (thousands of vertices, as a large
 * shared object has), else of one quad.
 */
function piece(fine: boolean): RenderGroup {
  const tris = new RenderMesh(0);
  const q = (x0: number, y0: number, x1: number, y1: number, c: Color): void => {
    addColoredQuad(
      tris,
      { x: x0, y: y0, z: 0 },
      { x: x1, y: y0, z: 0 },
      { x: x1, y: y1, z: 0 },
      { x: x0, y: y1, z: 0 },
      c,
    );
  };
  if (fine) for (let x = -12; x < 12; x += 0.5) for (let y = -5; y < 5; y += 0.5) q(x, y, x + 0.5, y + 0.5, PLATE);
  else q(-12, -5, 12, 5, PLATE);
  q(-3, -5, 3, 5, BAND);
  const lines = new RenderMesh(1);
  const a = lines.addVertex({ x: -12, y: 0, z: 0 });
  const b = lines.addVertex({ x: 12, y: 0, z: 0 });
  setVertexColor(lines, a, LINE);
  setVertexColor(lines, b, LINE);
  lines.addLine(a, b);
  return new RenderGroup([tris, lines]);
}

/** Where the copies lie: a 5 × 4 grid, each turned a little more. */
function placements(): Matrix4[] {
  const out: Matrix4[] = [];
  for (let j = 0; j < 4; j++)
    for (let i = 0; i < 5; i++)
      out.push(
        matrix4Multiply(
          matrix4Translation(-52 + 26 * i, -42 + 28 * j, 0),
          matrix4RotationZ(((j * 5 + i) * Math.PI) / 10),
        ),
      );
  return out;
}

/**
 * Fills the scene's "plan" layer with the copies (shared: instances of one
 * node; else: each its own baked object), puts one copy on the earlier
 * layer "below" and the overlapping quad on the later layer "over",
 * lifted by `lift` (in a slanted view coplanar faces fight over depth
 * whichever way they are drawn).
 */
export function fillSharedCopies(scene: Scene, shared: boolean, lift = 0, fine = false): void {
  scene.addLayer('below');
  scene.addLayer('plan');
  scene.addLayer('over');
  const node = piece(fine);
  const all = placements();
  const bake = (m: Matrix4): RenderGroup => new RenderGroup(node.renderMeshes().map((r) => r.clone(m)));
  addToLayer(scene, 'below', bake(matrix4Translation(0, -14, 0)));
  for (const m of all) {
    if (shared) addInstanceToLayer(scene, 'plan', node, m, null);
    else addToLayer(scene, 'plan', bake(m));
  }
  const over = new RenderMesh(0);
  addColoredQuad(
    over,
    { x: -58, y: -32, z: lift },
    { x: 8, y: -32, z: lift },
    { x: 8, y: 18, z: lift },
    { x: -58, y: 18, z: lift },
    OVER,
  );
  addToLayer(scene, 'over', new RenderGroup([over]));
}

/** What a page answers for one drawing of the plan of copies. */
export interface SharedCopiesFrame {
  size: number;
  image: number[];
  /** Draw calls the frame made, and whether the renderer draws instances together. */
  drawCalls: number;
  instanced: boolean;
}

export const SHARED_COPIES_SIZE = 128;

/** The plan of copies drawn by the WebGL renderer, from above (plan: orthographic) or at a slant. */
export async function drawSharedCopiesWebGl(
  shared: boolean,
  plan: boolean,
  fine = false,
  painter = false,
): Promise<SharedCopiesFrame> {
  const n = SHARED_COPIES_SIZE;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = n;
  document.body.appendChild(canvas);
  const r = new WebGlRenderer({ toasts: { showToast() {}, showErrorToast() {} } });
  try {
    if (!(await r.initialize(canvas))) throw new Error('no WebGL context');
    r.setCapabilities({ directionalLight: true, directionalShadow: false, cubeMap: false });
    r.setToneMapping({ operator: 'clip', exposure: 1 });
    const lights = new LightSet();
    addLight(lights, ambientLight(0.4, new Color(1, 1, 1, 1)));
    addLight(lights, directionalLight(vec3Normalize({ x: -0.3, y: -0.5, z: -1 }), 1.2));
    r.setLights(lights);
    fillSharedCopies(r.scene, shared, plan ? 0 : 1, fine);
    r.syncSceneSlots();
    r.rebuildAll();
    r.setPainterOrder(painter);
    if (plan) {
      r.setOrthographic(true);
      r.setScale(n / 130);
    }
    const pose = plan
      ? new Pose(new Vec3(0, 0, 200), new Vec3(0, 0, 1), new Vec3(0, 1, 0))
      : new Pose(new Vec3(10, -120, 160), vec3Normalize({ x: 0.05, y: -0.6, z: 0.8 }), new Vec3(0, 0, 1));
    const gl = r.gl!;
    let drawCalls = 0;
    const count = <T extends object>(o: T, name: string): void => {
      const target = o as unknown as Record<string, (...a: unknown[]) => unknown>;
      const f = target[name];
      if (typeof f !== 'function') return;
      target[name] = (...a: unknown[]) => {
        drawCalls++;
        return f.apply(o, a);
      };
    };
    count(gl, 'drawElements');
    const ext = gl.getExtension('ANGLE_instanced_arrays');
    if (ext) count(ext, 'drawElementsInstancedANGLE');
    count(gl, 'drawElementsInstanced');
    r.render(pose);
    const px = new Uint8Array(4 * n * n);
    gl.readPixels(0, 0, n, n, gl.RGBA, gl.UNSIGNED_BYTE, px);
    const image: number[] = new Array(4 * n * n);
    for (let y = 0; y < n; y++)
      for (let x = 0; x < 4 * n; x++) image[4 * n * y + x] = px[4 * n * (n - 1 - y) + x];
    return { size: n, image, drawCalls, instanced: r.instancedDrawing() };
  } finally {
    r.destroy();
    canvas.remove();
  }
}

/**
 * A plan of more small copies than the renderer bakes together, drawn, then
 * changed (one copy added at the end, one in the middle moved) and drawn
 * again; answers that second image and the same final plan drawn by a fresh
 * renderer. Both must be the same.
 */
export async function drawChangedCopiesWebGl(): Promise<{ size: number; changed: number[]; fresh: number[] }> {
  const n = SHARED_COPIES_SIZE;
  const node = piece(false);
  const grid: Matrix4[] = [];
  for (let j = 0; j < 15; j++)
    for (let i = 0; i < 20; i++) grid.push(matrix4Multiply(matrix4Translation(-247 + 26 * i, -77 + 11 * j, 0), matrix4RotationZ(j % 2 ? Math.PI : 0)));
  const added = matrix4Translation(0, 100, 0);
  const moved = matrix4Translation(0, -100, 0);
  const draw = async (fill: (r: WebGlRenderer) => (() => void) | null): Promise<number[]> => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = n;
    document.body.appendChild(canvas);
    const r = new WebGlRenderer({ toasts: { showToast() {}, showErrorToast() {} } });
    try {
      if (!(await r.initialize(canvas))) throw new Error('no WebGL context');
      r.setCapabilities({ directionalLight: false, directionalShadow: false, cubeMap: false });
      r.setToneMapping({ operator: 'clip', exposure: 1 });
      const lights = new LightSet();
      addLight(lights, ambientLight(1, new Color(1, 1, 1, 1)));
      r.setLights(lights);
      r.scene.addLayer('plan');
      const change = fill(r);
      r.syncSceneSlots();
      r.rebuildAll();
      r.setOrthographic(true);
      r.setScale(n / 540);
      const pose = new Pose(new Vec3(0, 0, 200), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
      r.render(pose);
      if (change) {
        change();
        r.syncSceneSlots();
        r.rebuildLayer('plan');
        r.render(pose);
      }
      const px = new Uint8Array(4 * n * n);
      r.gl!.readPixels(0, 0, n, n, r.gl!.RGBA, r.gl!.UNSIGNED_BYTE, px);
      return [...px];
    } finally {
      r.destroy();
      canvas.remove();
    }
  };
  const changed = await draw((r) => {
    const copies = grid.map((m) => addInstanceToLayer(r.scene, 'plan', node, m, null));
    return () => {
      addInstanceToLayer(r.scene, 'plan', node, added, null);
      copies[150].setTransform(moved);
      r.scene.invalidate();
    };
  });
  const fresh = await draw((r) => {
    grid.forEach((m, i) => addInstanceToLayer(r.scene, 'plan', node, i === 150 ? moved : m, null));
    addInstanceToLayer(r.scene, 'plan', node, added, null);
    return null;
  });
  return { size: n, changed, fresh };
}
