// The editor page with the sky behind the 3D view: everything of the editor
// page, and a frame looking level out of the plan with its top and bottom
// rows read back.

export * from './editor-page';
import { Color, parseColor } from '../../geometry/color';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { screenRay } from '../../scene/renderer';
import { WebGlRenderer } from '../../scene/webgl-renderer';
import type { EditorCanvas } from '../editor-canvas';
import { skyColorAt, skyGradient } from '../sky';
import { pageEditor } from './editor-page';

export interface SkyFrame {
  renderer: string;
  /** Layers handed to the renderer. */
  layers: number;
  /** The centre pixel of the top and of the bottom row, bytes. */
  top: number[];
  bottom: number[];
  /** The dome's colours at the top and bottom row's elevations, bytes. */
  expectedTop: number[];
  expectedBottom: number[];
  clear: number[];
}

const bytes = (c: Color): number[] => [c.r, c.g, c.b].map((v) => Math.round(v * 255));

/** Sets the sky (no sun or moon, which could stand in the rows read), looks level to the north from high above the plan and reads the frame. */
export function skyFrame(options: { backdrop: 'none' | 'gradient'; ground: boolean; groundColor?: string }): SkyFrame {
  const e = pageEditor();
  const c = e.display as EditorCanvas;
  const vs = e.viewSettings;
  vs.sky = { ...vs.sky, backdrop: options.backdrop, ground: options.ground, groundColor: options.groundColor ? parseColor(options.groundColor)! : null, sun: false, moon: false };
  const b = e.planBounds();
  const centre = b.isEmpty ? new Vec3(0, 0, 0) : b.lower.add(b.higher).scale(0.5);
  c.viewer.setCamera(new Pose(new Vec3(centre.x, centre.y, 100000), new Vec3(0, 1, 0), new Vec3(0, 0, 1)));
  c.applyEnvironment();
  c.viewer.draw();
  const r = c.viewer.renderer();
  const cv = c.pane.canvas;
  const w = cv.width,
    h = cv.height;
  const x = Math.floor(w / 2);
  let top: number[], bottom: number[];
  if (r instanceof WebGlRenderer && r.gl) {
    const px = new Uint8Array(4);
    r.gl.readPixels(x, h - 1, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, px);
    top = Array.from(px.slice(0, 3));
    r.gl.readPixels(x, 0, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, px);
    bottom = Array.from(px.slice(0, 3));
  } else {
    const ctx = cv.getContext('2d')!;
    top = Array.from(ctx.getImageData(x, 0, 1, 1).data.slice(0, 3));
    bottom = Array.from(ctx.getImageData(x, h - 1, 1, 1).data.slice(0, 3));
  }
  // the elevations of the two rows' pixel centres, from the frame's own rays
  const elevation = (y: number): number => {
    const d = screenRay(r, { x: x + 0.5, y })!.dir;
    return (Math.asin(d.z / Math.hypot(d.x, d.y, d.z)) * 180) / Math.PI;
  };
  const g = skyGradient(r.clearColor);
  return {
    renderer: r.name(),
    layers: r.backdrop?.length ?? 0,
    top,
    bottom,
    expectedTop: bytes(skyColorAt(g, elevation(h - 0.5))),
    expectedBottom: bytes(skyColorAt(g, elevation(0.5))),
    clear: bytes(r.clearColor),
  };
}
