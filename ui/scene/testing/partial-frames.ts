// A plan view drawn, shown, changed and drawn again by the WebGL renderer,
// which then draws only where something changed and keeps the rest of the
// frame it showed; against the changed plan drawn whole by a fresh renderer.
// Likewise a shadowed perspective view, whose frame is drawn whole or, when
// nothing changed, not at all.
// The plan: rows of small copies of one piece (more than one baked chunk),
// an object on the layer under them and one on the layer over them.

import { Color } from '../../geometry/color';
import {
  matrix4Multiply,
  matrix4RotationZ,
  matrix4Translation,
  type Matrix4,
} from '../../geometry/matrix';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { LightSet, addLight, ambientLight, directionalLight } from '../lights';
import { RenderMesh, addColoredQuad, setVertexColor } from '../render-mesh';
import { addInstanceToLayer, addToLayer, layerObjects, removeInstance, type Scene } from '../scene';
import { RenderGroup, type Instance } from '../scene-object';
import { WebGlRenderer } from '../webgl-renderer';

export type PartialChange = 'moved' | 'added and removed' | 'hidden' | 'layer object' | 'nothing';

const SIZE = 160;

/** Counts from now on the calls of the named context functions and of instanced drawing through the extension. */
function countCalls(gl: WebGLRenderingContext, names: readonly string[]): () => number {
  let calls = 0;
  const target = gl as unknown as Record<string, (...a: unknown[]) => unknown>;
  for (const name of names) {
    const f = target[name];
    if (typeof f === 'function')
      target[name] = (...a: unknown[]) => {
        calls++;
        return f.apply(gl, a);
      };
  }
  const ext = gl.getExtension('ANGLE_instanced_arrays') as unknown as Record<
    string,
    (...a: unknown[]) => unknown
  > | null;
  if (ext) {
    const f = ext.drawElementsInstancedANGLE;
    ext.drawElementsInstancedANGLE = (...a: unknown[]) => {
      calls++;
      return f.apply(ext, a);
    };
  }
  return () => calls;
}

function quadGroup(
  x0: number,
  y0: number,
  x1: number,
  y1: number,
  color: Color,
  line: Color | null,
): RenderGroup {
  const tris = new RenderMesh(0);
  addColoredQuad(
    tris,
    { x: x0, y: y0, z: 0 },
    { x: x1, y: y0, z: 0 },
    { x: x1, y: y1, z: 0 },
    { x: x0, y: y1, z: 0 },
    color,
  );
  if (!line) return new RenderGroup([tris]);
  const lines = new RenderMesh(1);
  const a = lines.addVertex({ x: x0, y: (y0 + y1) / 2, z: 0 });
  const b = lines.addVertex({ x: x1, y: (y0 + y1) / 2, z: 0 });
  setVertexColor(lines, a, line);
  setVertexColor(lines, b, line);
  lines.addLine(a, b);
  return new RenderGroup([tris, lines]);
}

const nextFrame = (): Promise<void> =>
  new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));

interface Plan {
  copies: Instance[];
}

function fill(scene: Scene, placements: readonly Matrix4[]): Plan {
  scene.addLayer('below');
  scene.addLayer('plan');
  scene.addLayer('over');
  const node = quadGroup(-10, -4, 10, 4, new Color(0.75, 0.7, 0.6, 1), new Color(0.1, 0.1, 0.1, 1));
  addToLayer(scene, 'below', quadGroup(-240, -70, -150, 60, new Color(0.3, 0.5, 0.3, 1), null));
  const copies = placements.map((m) => addInstanceToLayer(scene, 'plan', node, m, null));
  addToLayer(scene, 'over', quadGroup(60, -20, 90, 10, new Color(0.9, 0.2, 0.2, 1), null));
  return { copies };
}

function grid(): Matrix4[] {
  const out: Matrix4[] = [];
  for (let j = 0; j < 12; j++)
    for (let i = 0; i < 22; i++)
      out.push(
        matrix4Multiply(
          matrix4Translation(-231 + 22 * i, -66 + 11 * j, 0),
          matrix4RotationZ(j % 2 ? Math.PI / 12 : 0),
        ),
      );
  return out;
}

/** The change, made to a plan drawn before (`plan` given) or to a fresh one. */
function change(kind: PartialChange, scene: Scene, plan: Plan): void {
  const { copies } = plan;
  if (kind === 'moved') copies[140].setTransform(matrix4Translation(120, 80, 0));
  if (kind === 'added and removed') {
    addInstanceToLayer(scene, 'plan', copies[0].node, matrix4Translation(-60, 90, 0), null);
    removeInstance(scene, copies[200]);
  }
  if (kind === 'hidden') copies[30].hidden = true;
  if (kind === 'layer object') {
    const over = layerObjects(scene, 'over');
    over.splice(0, over.length, quadGroup(-40, -100, -10, -70, new Color(0.2, 0.2, 0.9, 1), null));
  }
  scene.invalidate();
}

async function renderer(canvas: HTMLCanvasElement, painter: boolean): Promise<WebGlRenderer> {
  const r = new WebGlRenderer({ toasts: { showToast() {}, showErrorToast() {} } });
  if (!(await r.initialize(canvas))) throw new Error('no WebGL context');
  r.setCapabilities({ directionalLight: false, directionalShadow: false, cubeMap: false });
  r.setToneMapping({ operator: 'clip', exposure: 1 });
  const lights = new LightSet();
  addLight(lights, ambientLight(1, new Color(1, 1, 1, 1)));
  r.setLights(lights);
  r.setPainterOrder(painter);
  r.setDepthTest(!painter);
  r.setOrthographic(true);
  r.setScale(SIZE / 540);
  return r;
}

const POSE = new Pose(new Vec3(0, 0, 200), new Vec3(0, 0, 1), new Vec3(0, 1, 0));

function pixels(r: WebGlRenderer): number[] {
  const gl = r.gl!;
  const px = new Uint8Array(4 * SIZE * SIZE);
  gl.readPixels(0, 0, SIZE, SIZE, gl.RGBA, gl.UNSIGNED_BYTE, px);
  return [...px];
}

/**
 * The changed plan's second frame, after the first was shown (the page drew
 * frames in between), and the same plan drawn whole by a fresh renderer;
 * with the rectangle the second frame cut its drawing to (null: it drew
 * everything) and the draw calls it made.
 */
export async function drawPartialFrameWebGl(
  kind: PartialChange,
  painter: boolean,
): Promise<{
  size: number;
  changed: number[];
  fresh: number[];
  scissor: number[] | null;
  drawCalls: number;
}> {
  const canvases: HTMLCanvasElement[] = [];
  const renderers: WebGlRenderer[] = [];
  const canvas = (): HTMLCanvasElement => {
    const c = document.createElement('canvas');
    c.width = c.height = SIZE;
    document.body.appendChild(c);
    canvases.push(c);
    return c;
  };
  try {
    const r = await renderer(canvas(), painter);
    renderers.push(r);
    const plan = fill(r.scene, grid());
    r.syncSceneSlots();
    r.rebuildAll();
    r.render(POSE);
    await nextFrame();
    change(kind, r.scene, plan);
    r.syncSceneSlots();
    if (kind === 'layer object') r.rebuildLayer('over');
    const gl = r.gl!;
    let scissor: number[] | null = null;
    const scissorOf = gl.scissor.bind(gl);
    gl.scissor = (x: number, y: number, w: number, h: number) => {
      scissor = [x, y, w, h];
      scissorOf(x, y, w, h);
    };
    const drawCalls = countCalls(gl, ['drawElements', 'drawElementsInstanced']);
    r.render(POSE);
    await nextFrame();
    const changed = pixels(r);

    const f = await renderer(canvas(), painter);
    renderers.push(f);
    change(kind, f.scene, fill(f.scene, grid()));
    f.syncSceneSlots();
    f.rebuildAll();
    f.render(POSE);
    return { size: SIZE, changed, fresh: pixels(f), scissor, drawCalls: drawCalls() };
  } finally {
    for (const r of renderers) r.destroy();
    for (const c of canvases) c.remove();
  }
}

export type ShadowedChange = 'nothing' | 'camera' | 'copy moved';

const EYE = new Pose(
  new Vec3(-150, -260, 220),
  new Vec3(0.45, 0.75, -0.48).normalize(),
  new Vec3(0, 0, 1),
);
const EYE_TURNED = new Pose(
  new Vec3(-120, -270, 220),
  new Vec3(0.35, 0.8, -0.48).normalize(),
  new Vec3(0, 0, 1),
);

async function shadowedRenderer(canvas: HTMLCanvasElement): Promise<WebGlRenderer> {
  const r = new WebGlRenderer({ toasts: { showToast() {}, showErrorToast() {} } });
  if (!(await r.initialize(canvas))) throw new Error('no WebGL context');
  r.setCapabilities({ directionalLight: true, directionalShadow: true, cubeMap: false });
  r.setToneMapping({ operator: 'clip', exposure: 1 });
  const lights = new LightSet();
  addLight(lights, ambientLight(0.4, new Color(1, 1, 1, 1)));
  addLight(lights, directionalLight(new Vec3(-0.4, -0.3, -1), 0.8));
  r.setLights(lights);
  r.setOrthographic(false);
  return r;
}

/**
 * A shadowed perspective view drawn and shown, then drawn again after the change: the draw
 * calls of that frame (shadow passes included) and its pixels, against a fresh renderer
 * drawing the same.
 */
export async function drawShadowedFrameAgainWebGl(
  kind: ShadowedChange,
): Promise<{ size: number; again: number[]; fresh: number[]; drawCalls: number }> {
  const canvases: HTMLCanvasElement[] = [];
  const renderers: WebGlRenderer[] = [];
  const canvas = (): HTMLCanvasElement => {
    const c = document.createElement('canvas');
    c.width = c.height = SIZE;
    document.body.appendChild(c);
    canvases.push(c);
    return c;
  };
  const apply = (scene: Scene, plan: Plan): Pose => {
    if (kind === 'copy moved') {
      plan.copies[40].setTransform(matrix4Translation(20, 90, 30));
      scene.invalidate();
    }
    return kind === 'camera' ? EYE_TURNED : EYE;
  };
  try {
    const r = await shadowedRenderer(canvas());
    renderers.push(r);
    const plan = fill(r.scene, grid());
    r.syncSceneSlots();
    r.rebuildAll();
    r.render(EYE);
    await nextFrame();
    const pose = apply(r.scene, plan);
    r.syncSceneSlots();
    const gl = r.gl!;
    const drawCalls = countCalls(gl, ['drawElements', 'drawArrays', 'drawElementsInstanced', 'clear']);
    r.render(pose);
    await nextFrame();
    const again = pixels(r);

    const f = await shadowedRenderer(canvas());
    renderers.push(f);
    const freshPose = apply(f.scene, fill(f.scene, grid()));
    f.syncSceneSlots();
    f.rebuildAll();
    f.render(freshPose);
    return { size: SIZE, again, fresh: pixels(f), drawCalls: drawCalls() };
  } finally {
    for (const r of renderers) r.destroy();
    for (const c of canvases) c.remove();
  }
}
