// Page side of the path-node benchmark: a free path of many nodes in the
// path editor on a real canvas, its middle node dragged by pointer events.
// A sample is the time from a pointer move (or, for the floor, a redraw
// request with nothing moving) to the end of the next drawn frame, the GPU's
// work included; the kinds take turns and each starts right after a frame.
// The floor draws the whole canvas again, as the editor's drag benchmark
// does: the renderer keeps the frame it showed and would otherwise draw no
// pixel for a redraw with nothing changed. That kept frame is measured too
// and reported beside it.

import { snapshotState } from '../../ui/document/model';
import { drawingModel, elementFromText } from '../../ui/editor/testing/drawing-fixture';
import { EditorCanvas } from '../../ui/editor/editor-canvas';
import { VectorEditor } from '../../ui/editor/vector-editor';
import type { PlacedElement } from '../../ui/document/element';
import { Vec3 } from '../../ui/geometry/vec3';
import { WebGlRenderer } from '../../ui/scene/webgl-renderer';
import { Path } from '../../ui/elements/path';
import { PathEditorMode } from '../../ui/tools/path/path-editor';
import { nodePoint } from '../../ui/tools/path/path-nodes';

let editor: VectorEditor | null = null;
let canvas: EditorCanvas | null = null;
let mode: PathEditorMode | null = null;
let frameEnd: (() => void) | null = null;
let start: Vec3 | null = null;

function finishGpu(): void {
  const r = canvas!.viewer.renderer();
  if (r instanceof WebGlRenderer && r.gl)
    r.gl.readPixels(0, 0, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, new Uint8Array(4));
}

/** A zigzag of n nodes, 10 mm apart. */
function zigzag(n: number): string {
  const parts = ['M0 0'];
  for (let i = 1; i < n; i++) parts.push(`L${i * 10} ${i % 2 ? 6 : 0}`);
  return parts.join('');
}

export async function setUp(
  nodes: number,
  filled = true,
  width = 1000,
  height = 700,
): Promise<{ renderer: string; nodes: number }> {
  const model = drawingModel();
  // A path is filled in light grey unless told otherwise; "stroke" draws the line alone.
  const fill = filled ? '' : ' fillcolor="00000000"';
  const e = elementFromText(
    `<Path id="1" path="${zigzag(nodes)}" width="1"${fill}/>`,
    model.context,
  ) as Path;
  model.addElements([e]);
  snapshotState(model, true);
  const host = document.createElement('div');
  host.style.cssText = `position:absolute;left:0;top:0;width:${width}px;height:${height}px`;
  document.body.appendChild(host);
  editor = new VectorEditor(model);
  canvas = EditorCanvas.attach(editor, host);
  await canvas.whenReady();
  const path = model.findElement('1') as Path;
  editor.selectElements([path as PlacedElement], true);
  mode = new PathEditorMode();
  editor.activateMode(mode);
  const middle = mode.nodes[Math.floor(mode.nodes.length / 2)];
  const p = nodePoint(path.path, middle);
  start = new Vec3(p.x, p.y, 0);
  // The middle node's surroundings at 2 CSS pixels per millimetre.
  canvas.fitBox(
    new (await import('../../ui/geometry/box')).Box3(
      new Vec3(p.x - 250, p.y - 175, 0),
      new Vec3(p.x + 250, p.y + 175, 0),
    ),
    0,
  );
  canvas.viewer.postDraw.push(() => {
    finishGpu();
    const done = frameEnd;
    frameEnd = null;
    done?.();
  });
  return { renderer: canvas.viewer.renderer().name(), nodes: mode.nodes.length };
}

const afterNextFrame = () =>
  new Promise<number>((done) => (frameEnd = () => done(performance.now())));
const waitFrame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));

function pointer(type: string, at: Vec3, buttons: number): void {
  const c = canvas!;
  const s = c.cssPointOf(at)!;
  const box = c.pane.canvas.getBoundingClientRect();
  c.pane.canvas.dispatchEvent(
    new PointerEvent(type, {
      clientX: box.left + s.x,
      clientY: box.top + s.y,
      button: 0,
      buttons,
      pointerId: 1,
      pointerType: 'mouse',
      isPrimary: true,
      bubbles: true,
    }),
  );
}

let step = 0;
async function moveSample(): Promise<number> {
  await waitFrame();
  const p = start!;
  const ended = afterNextFrame();
  const t0 = performance.now();
  pointer('pointermove', new Vec3(p.x + (step++ % 2 ? 20 : -20), p.y + 15, 0), 1);
  return (await ended) - t0;
}

/** A redraw with nothing moving: of the whole canvas, or (`kept`) of what changed, which is nothing. */
async function floorSample(kept = false): Promise<number> {
  await waitFrame();
  const ended = afterNextFrame();
  const t0 = performance.now();
  const r = canvas!.viewer.renderer();
  if (!kept && r instanceof WebGlRenderer) r.forgetFrame();
  editor!.requestRedraw();
  return (await ended) - t0;
}

export async function measure(
  samples: number,
): Promise<{ moveMs: number[]; floorMs: number[]; keptMs: number[] }> {
  // The pointer comes over the node before pressing it, as a mouse does: a long path shows the
  // handles of the nodes near the pointer.
  pointer('pointermove', start!, 0);
  await waitFrame();
  pointer('pointerdown', start!, 1);
  for (let i = 0; i < 3; i++) {
    await moveSample();
    await floorSample();
    await floorSample(true);
  }
  const moveMs: number[] = [];
  const floorMs: number[] = [];
  const keptMs: number[] = [];
  for (let i = 0; i < samples; i++) {
    moveMs.push(await moveSample());
    floorMs.push(await floorSample());
    keptMs.push(await floorSample(true));
  }
  return { moveMs, floorMs, keptMs };
}

/** Whether the drag reached the node (it moved from where it started). */
export function state(): { state: string; moved: boolean; changed: boolean } {
  const m = mode!;
  const path = (m.element as Path).path;
  const middle = m.nodes[Math.floor(m.nodes.length / 2)];
  const p = nodePoint(path, middle);
  return { state: editor!.state, moved: p.x !== start!.x || p.y !== start!.y, changed: m.changed };
}
