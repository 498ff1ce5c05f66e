// The editor page with a text box drawn into the 3D scene: everything of the
// editor page, and a frame looking down at a red text box.

export * from './editor-page';
import { Color } from '../../geometry/color';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { TextRect } from '../../elements/text-rect';
import { layerObjects } from '../../scene/scene';
import { WebGlRenderer } from '../../scene/webgl-renderer';
import type { EditorCanvas } from '../editor-canvas';
import { pageEditor } from './editor-page';
import { textQuadLayout } from '../text-3d';
import { WindowTextureStore } from '../../app/textures';
import { webGlTextureStore } from '../../scene/webgl-textures';

export interface SceneTextFrame {
  renderer: string;
  store: boolean;
  /** Objects on the plan layer owned by the text box. */
  quads: number;
  textures: string[];
  /** The pixel at the box's centre, bytes. */
  centre: number[];
}

let box: TextRect | null = null;

/** Puts a red text box above the middle of the plan (once), sets texts in the scene on or off, and reads the frame from above at the box's centre. */
export function sceneTextFrame(on: boolean): SceneTextFrame {
  const e = pageEditor();
  const c = e.display as EditorCanvas;
  const b = e.planBounds();
  const mid = b.lower.add(b.higher).scale(0.5);
  if (!e.context.data.textureManager) {
    // the program's window store, as the application gives the editor and its renderers
    const textures = new WindowTextureStore();
    e.setTextureStore(textures);
    c.setTextureStore(webGlTextureStore(textures));
  }
  if (!box || !e.model.findElement(box.id)) {
    box = new TextRect();
    box.width = 300;
    box.height = 200;
    box.fillColor = new Color(1, 0, 0, 1);
    box.pose = new Pose(new Vec3(mid.x - 150, mid.y - 100, b.higher.z + 20), new Vec3(1, 0, 0), new Vec3(0, 0, 1));
    e.model.addElements([box]);
    // the plan holds its own element, under the id it gave it
    box = e.model.elements.at(-1) as TextRect;
  }
  e.setSceneTexts(on);
  e.refreshScene();
  const q = textQuadLayout(box.textBlock())!.corners;
  const at = q[0].add(q[2]).scale(0.5);
  const size = Math.max(q[0].distance(q[2]), 1);
  // the orbit view places its camera from the orbit at each frame: nearly straight above the pivot
  c.setOrbit(at, 3 * size, 0.05 * size, 0);
  c.viewer.draw();
  const r = c.viewer.renderer();
  const cv = c.pane.canvas;
  // the pixel where the renderer puts the box's centre
  const css = c.cssPointOf(at);
  const k = cv.width / (cv.clientWidth || cv.width);
  const x = css ? Math.round(css.x * k) : -1,
    y = css ? Math.round(css.y * k) : -1;
  let centre = [-1, -1, -1];
  if (x >= 0 && y >= 0 && x < cv.width && y < cv.height) {
    if (r instanceof WebGlRenderer && r.gl) {
      const px = new Uint8Array(4);
      r.gl.readPixels(x, cv.height - 1 - y, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, px);
      centre = Array.from(px.slice(0, 3));
    } else centre = Array.from(cv.getContext('2d')!.getImageData(x, y, 1, 1).data.slice(0, 3));
  }
  const store = e.context.data.textureManager as { texture(n: string): unknown } | null;
  return {
    renderer: r.name(),
    store: !!store,
    quads: layerObjects(e.scene, 'plan').filter((o) => o.owner === box).length,
    textures: store && store.texture('ephem_text_' + box.id) ? ['ephem_text_'] : [],
    centre,
  };
}
