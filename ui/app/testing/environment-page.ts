// The window's frame with the environment tool reachable as the program wires it, and a look
// at the top row of the 3D view.

import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { screenRay } from '../../scene/renderer';
import { WebGlRenderer } from '../../scene/webgl-renderer';
import { skyColorAt, skyGradient } from '../../editor/sky';
import { mountedApp } from './laying-page';
import { openPlanPropertiesDialog } from '../../dialogs/plan-properties';
import { planProperties } from '../../document/plan-elements';
import { followUndo } from '../../editing/environment-tool';

export { mountWindow } from './frame-page';

export function setViewMode(mode: '2d' | '3d_kolmo'): void {
  mountedApp().setViewMode(mode);
}

export function undoPlan(): boolean {
  return mountedApp().doc.model.undo();
}

export interface TopRow {
  /** Sky layers handed to the renderer. */
  layers: number;
  /** Pixels at a quarter, the middle and three quarters of the top row, bytes. */
  pixels: number[][];
  /** The dome's colour at the top row's elevation, bytes. */
  expected: number[];
  clear: number[];
}

/** Looks level to the north from high above the plan, draws once and reads the top row. */
export function topRow(): TopRow {
  const app = mountedApp();
  const c = app.canvas!;
  const b = app.editor.planBounds();
  const centre = b.isEmpty ? new Vec3(0, 0, 0) : b.lower.add(b.higher).scale(0.5);
  c.viewer.setCamera(new Pose(new Vec3(centre.x, centre.y, 100000), new Vec3(0, 1, 0), new Vec3(0, 0, 1)));
  c.applyEnvironment();
  c.viewer.draw();
  const r = c.viewer.renderer();
  const cv = c.pane.canvas;
  const w = cv.width;
  const h = cv.height;
  const xs = [Math.floor(w / 4), Math.floor(w / 2), Math.floor((3 * w) / 4)];
  let pixels: number[][];
  if (r instanceof WebGlRenderer && r.gl) {
    const gl = r.gl;
    pixels = xs.map((x) => {
      const px = new Uint8Array(4);
      gl.readPixels(x, h - 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      return Array.from(px.slice(0, 3));
    });
  } else {
    const ctx = cv.getContext('2d')!;
    pixels = xs.map((x) => Array.from(ctx.getImageData(x, 0, 1, 1).data.slice(0, 3)));
  }
  const d = screenRay(r, { x: xs[1]! + 0.5, y: h - 0.5 })!.dir;
  const elevation = (Math.asin(d.z / Math.hypot(d.x, d.y, d.z)) * 180) / Math.PI;
  const bytes = (col: { r: number; g: number; b: number }): number[] => [col.r, col.g, col.b].map((v) => Math.round(v * 255));
  return { layers: r.backdrop?.length ?? 0, pixels, expected: bytes(skyColorAt(skyGradient(r.clearColor), elevation)), clear: bytes(r.clearColor) };
}

/** Keys go to the plan area, as after a click on it. */
export function focusPlan(): void {
  mountedApp().editor.getElement().focus?.();
}

/** Opens the plan properties dialog on the window's plan; answers once it is closed. */
export function openPlanProperties(): void {
  const app = mountedApp();
  followUndo(app.editor);
  void openPlanPropertiesDialog({
    model: app.doc.model,
    storePlanSettings: () => app.editor.storePlanSettings(),
    applied: () => app.editor.applyPlanProperties(),
  });
}

/** The plan's stored author, licence, scale and background colour. */
export function storedProperties(): { author: string; license: string; scale: number | null; background: string | null } {
  const p = planProperties(mountedApp().doc.model);
  const scale = p.get('scale', 'f');
  return { author: p.getString('author', ''), license: p.getString('license', ''), scale: typeof scale === 'number' ? scale : null, background: p.getColor('backgroundColor')?.toCss() ?? null };
}

export function planScale(): number {
  return mountedApp().doc.model.context.planScale;
}
