// A layer of many small meshes, most of them shared (a long drawing kept
// between rebuilds), drawn, then changed (one mesh recoloured, one taken out,
// one put in) and drawn, then moved in place and drawn again by the same
// renderer: it must draw what a fresh renderer draws of the changed layer,
// whichever merged runs it kept.

import { Color } from '../../geometry/color';
import { matrix4Translation } from '../../geometry/matrix';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { LightSet, addLight, ambientLight } from '../lights';
import { RenderMesh, addColoredQuad } from '../render-mesh';
import { addToLayer } from '../scene';
import { RenderGroup } from '../scene-object';
import { WebGlRenderer } from '../webgl-renderer';

const SIZE = 96;

function tile(i: number, color: Color): RenderMesh {
  const m = new RenderMesh(0);
  const x = (i % 60) * 4 - 120;
  const y = Math.floor(i / 60) * 4 - 100;
  addColoredQuad(m, { x, y, z: 0 }, { x: x + 3, y, z: 0 }, { x: x + 3, y: y + 3, z: 0 }, { x, y: y + 3, z: 0 }, color);
  // A block of plain meshes among the shared ones.
  m.shared = i < 500 || i >= 2500;
  return m;
}
const shade = (i: number): Color => new Color(0.2 + (i % 7) * 0.1, 0.3, 0.8 - (i % 5) * 0.1, 1);

export async function drawChangedLayerRunsWebGl(): Promise<{ size: number; changed: number[]; fresh: number[] }> {
  const tiles = Array.from({ length: 3000 }, (_, i) => tile(i, shade(i)));
  const after = tiles.filter((_, i) => i !== 1700).map((m, i) => (i === 800 ? tile(800, new Color(1, 1, 0, 1)) : m));
  after.splice(2500, 0, tile(2999, new Color(0, 0, 0, 1)));
  const draw = async (first: RenderMesh[], second: RenderMesh[] | null): Promise<number[]> => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = SIZE;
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
      const group = new RenderGroup(first);
      addToLayer(r.scene, 'plan', group);
      r.rebuildAll();
      r.setOrthographic(true);
      r.setScale(SIZE / 260);
      const pose = new Pose(new Vec3(0, 0, 200), new Vec3(0, 0, 1), new Vec3(0, 1, 0));
      r.render(pose);
      if (second) {
        group.meshes = second.slice();
        r.scene.invalidate();
        r.rebuildLayer('plan');
        r.render(pose);
        // A moved group takes moved copies of its shared meshes and moves the others.
        group.transform(matrix4Translation(2, 1, 0));
        r.scene.invalidate();
        r.rebuildLayer('plan');
        r.render(pose);
      }
      const px = new Uint8Array(4 * SIZE * SIZE);
      r.gl!.readPixels(0, 0, SIZE, SIZE, r.gl!.RGBA, r.gl!.UNSIGNED_BYTE, px);
      return [...px];
    } finally {
      r.destroy();
      canvas.remove();
    }
  };
  // Copied first: the changed drawing moves its plain meshes in place.
  const moved = after.map((m) => m.clone(matrix4Translation(2, 1, 0)));
  const changed = await draw(tiles, after);
  const fresh = await draw(moved, null);
  return { size: SIZE, changed, fresh };
}
