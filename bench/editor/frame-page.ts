// Page side of the editor's frame benchmark: the generated plan in the
// editor on a real canvas, one piece being dragged by pointer events on the
// canvas. A sample is the time from a pointer move (or, for the floor, a
// redraw request with nothing moving) to the end of the next drawn frame,
// the GPU's work included. Both kinds of sample start right after a frame
// was drawn, so that each waits for one frame alike, and they alternate so
// that a machine busy with other work slows them alike.

import { PlacedElement } from '../../ui/document/element';
import { Box3 } from '../../ui/geometry/box';
import { Vec3 } from '../../ui/geometry/vec3';
import { EditorCanvas } from '../../ui/editor/editor-canvas';
import { Editor } from '../../ui/editor/editor';
import { WebGlRenderer } from '../../ui/scene/webgl-renderer';
import { generatedPlan } from './plan';

let editor: Editor | null = null;
let canvas: EditorCanvas | null = null;
let dragged: PlacedElement | null = null;
let frameEnd: (() => void) | null = null;

/** Waits for the GPU to finish the frame: reading one pixel back does. */
function finishGpu(): void {
  const r = canvas!.viewer.renderer();
  if (r instanceof WebGlRenderer && r.gl) r.gl.readPixels(0, 0, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, new Uint8Array(4));
}

export async function setUp(pieces: number, width = 1000, height = 700): Promise<{ renderer: string; pieces: number }> {
  const model = generatedPlan(pieces);
  const host = document.createElement('div');
  host.style.cssText = `position:absolute;left:0;top:0;width:${width}px;height:${height}px`;
  document.body.appendChild(host);
  editor = new Editor(model);
  canvas = EditorCanvas.attach(editor, host);
  await canvas.whenReady();
  editor.fitView();
  canvas.viewer.postDraw.push(() => {
    finishGpu();
    const done = frameEnd;
    frameEnd = null;
    done?.();
  });
  const elements = model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  dragged = elements[Math.floor(elements.length / 2)];
  editor.selectElements([dragged], true);
  editor.startDrag([dragged], true, dragged.pose.position.clone());
  return { renderer: canvas.viewer.renderer().name(), pieces: elements.length };
}

function afterNextFrame(): Promise<number> {
  return new Promise((done) => {
    frameEnd = () => done(performance.now());
  });
}

function waitFrame(): Promise<void> {
  return new Promise((done) => requestAnimationFrame(() => done()));
}

let step = 0;
/** The moves' own parts: the pointer event's handlers returning. */
let handledMs: number[] = [];
/** One pointer move of the drag; answers the milliseconds to the end of the next frame. */
async function moveSample(): Promise<number> {
  await waitFrame();
  const c = canvas!;
  const p = dragged!.pose.position;
  // to and fro across the piece's own place, a few millimetres each way
  const s = c.cssPointOf(new Vec3(p.x + (step++ % 2 ? 40 : -40), p.y + 20, 0))!;
  const box = c.pane.canvas.getBoundingClientRect();
  const ended = afterNextFrame();
  const t0 = performance.now();
  c.pane.canvas.dispatchEvent(
    new PointerEvent('pointermove', { clientX: box.left + s.x, clientY: box.top + s.y, buttons: 1, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }),
  );
  handledMs.push(performance.now() - t0);
  return (await ended) - t0;
}

/** One redraw with nothing moving, of the whole canvas (the renderer would otherwise keep the frame it showed). */
async function floorSample(): Promise<number> {
  await waitFrame();
  const ended = afterNextFrame();
  const t0 = performance.now();
  const r = canvas!.viewer.renderer();
  if (r instanceof WebGlRenderer) r.forgetFrame();
  editor!.requestRedraw();
  return (await ended) - t0;
}

let pressed = false;
export async function measure(samples: number): Promise<{ moveMs: number[]; floorMs: number[]; handledMs: number[]; drawn: number }> {
  const c = canvas!;
  if (!pressed) pressDown();
  pressed = true;
  for (let i = 0; i < 3; i++) {
    await moveSample();
    await floorSample();
  }
  const moveMs: number[] = [];
  const floorMs: number[] = [];
  handledMs = [];
  for (let i = 0; i < samples; i++) {
    moveMs.push(await moveSample());
    floorMs.push(await floorSample());
  }
  return { moveMs, floorMs, handledMs, drawn: c.viewer.drawCount };
}

/** A pointer down on the canvas, so that the pane reports the moves as a drag. */
function pressDown(): void {
  const c = canvas!;
  const box = c.pane.canvas.getBoundingClientRect();
  const s = c.cssPointOf(dragged!.pose.position)!;
  c.pane.canvas.dispatchEvent(new PointerEvent('pointerdown', { clientX: box.left + s.x, clientY: box.top + s.y, button: 0, buttons: 1, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
}

/** Shows the whole plan, or the dragged piece's surroundings at a number of CSS pixels per millimetre. */
export function zoom(cssPixelsPerMm: number | 'fit'): void {
  const c = canvas!;
  if (cssPixelsPerMm === 'fit') {
    editor!.fitView();
    return;
  }
  const p = dragged!.pose.position;
  const { width, height } = c.canvasSize();
  const r = c.pixelRatio();
  const hx = width / (2 * r * cssPixelsPerMm),
    hy = height / (2 * r * cssPixelsPerMm);
  c.fitBox(new Box3(new Vec3(p.x - hx, p.y - hy, 0), new Vec3(p.x + hx, p.y + hy, 0)), 0);
}

export function state(): { state: string; moved: boolean } {
  return { state: editor!.state, moved: !!editor!.drag && editor!.drag.point.distance(editor!.drag.startPoint) > 0 };
}
