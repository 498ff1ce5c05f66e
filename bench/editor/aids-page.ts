// Page side of the plan view aids benchmark: the generated plan twice, in
// two editors whose canvases have the same size, one with the grid, the
// rulers and four guidelines shown, one without. A sample is one redraw
// after a pan of a few pixels (so that the grid, the guidelines and the
// rulers are drawn anew), the GPU's work included; the two editors take
// turns so that a busy machine slows both alike.

import { Box3 } from '../../ui/geometry/box';
import { Vec3 } from '../../ui/geometry/vec3';
import { newGuideline } from '../../ui/document/guideline';
import { renumberElements } from '../../ui/document/model';
import { EditorCanvas } from '../../ui/editor/editor-canvas';
import { VectorEditor } from '../../ui/editor/vector-editor';
import { WebGlRenderer } from '../../ui/scene/webgl-renderer';
import { generatedPlan } from './plan';

interface Side {
  editor: VectorEditor;
  canvas: EditorCanvas;
}
const sides: Record<'on' | 'off', Side | null> = { on: null, off: null };

function finishGpu(c: EditorCanvas): void {
  const r = c.viewer.renderer();
  if (r instanceof WebGlRenderer && r.gl) r.gl.readPixels(0, 0, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, new Uint8Array(4));
}

export async function setUp(pieces: number, width = 1000, height = 700): Promise<{ renderer: string; pieces: number; canvases: string[] }> {
  const canvases: string[] = [];
  for (const [i, kind] of (['on', 'off'] as const).entries()) {
    const model = generatedPlan(pieces);
    const host = document.createElement('div');
    // The rulers take 20 px on two sides: the editor without them is as much smaller.
    const w = kind === 'on' ? width : width - 20;
    const h = kind === 'on' ? height : height - 20;
    host.style.cssText = `position:absolute;left:0;top:${i * (height + 10)}px;width:${w}px;height:${h}px`;
    document.body.appendChild(host);
    const editor = new VectorEditor(model);
    const settingOverrides = kind === 'on' ? { showGrid: true, showRulersIn2d: true } : { showGrid: false, showRulersIn2d: false };
    const canvas = EditorCanvas.attach(editor, host, { settingOverrides });
    await canvas.whenReady();
    editor.fitView();
    if (kind === 'on') {
      const b = editor.planBounds();
      const lines = [newGuideline(false, b.lower.x + 1000), newGuideline(false, (b.lower.x + b.higher.x) / 2), newGuideline(true, 60), newGuideline(true, b.higher.y)];
      renumberElements(model, lines);
      model.addElements(lines);
    }
    canvas.viewer.draw();
    canvases.push(`${kind}: ${canvas.pane.canvas.width} x ${canvas.pane.canvas.height}`);
    sides[kind] = { editor, canvas };
  }
  return { renderer: sides.on!.canvas.viewer.renderer().name(), pieces, canvases };
}

let direction = 1;
function sample(side: Side): number {
  const t0 = performance.now();
  // pan2d draws the frame at once: the aids run before it
  side.canvas.pan({ x: 4 * direction, y: 0 });
  finishGpu(side.canvas);
  return performance.now() - t0;
}

/** Redraws after a pan, alternately with the aids and without; milliseconds each. */
export async function measure(samples: number): Promise<{ onMs: number[]; offMs: number[]; guidelines: number }> {
  const on = sides.on!,
    off = sides.off!;
  for (let i = 0; i < 5; i++) {
    sample(on);
    sample(off);
    direction = -direction;
  }
  const onMs: number[] = [];
  const offMs: number[] = [];
  for (let i = 0; i < samples; i++) {
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    if (i % 2) {
      onMs.push(sample(on));
      offMs.push(sample(off));
    } else {
      offMs.push(sample(off));
      onMs.push(sample(on));
    }
    direction = -direction;
  }
  return { onMs, offMs, guidelines: on.editor.guidelines.length };
}

/** Both editors show the whole plan, or the plan's middle at a number of CSS pixels per millimetre. */
export function zoom(cssPixelsPerMm: number | 'fit'): void {
  for (const side of [sides.on!, sides.off!]) {
    if (cssPixelsPerMm === 'fit') {
      side.editor.fitView();
      continue;
    }
    const b = side.editor.planBounds();
    const c = side.canvas;
    const { width, height } = c.canvasSize();
    const r = c.pixelRatio();
    const x = (b.lower.x + b.higher.x) / 2;
    const hx = width / (2 * r * cssPixelsPerMm),
      hy = height / (2 * r * cssPixelsPerMm);
    c.fitBox(new Box3(new Vec3(x - hx, 60 - hy, 0), new Vec3(x + hx, 60 + hy, 0)), 0);
  }
}
