// Rectangle selection and a ray pick in the generated plan of 10,000 pieces
// against a brute-force pass over the same elements' bounds (target: at most
// half the brute-force time), and the memory of the editor with the plan
// shown against the document alone (target: at most 1.5 times). Reported,
// never asserted. Run with --expose-gc (run.sh does).
//   node picking-bench.mjs [pieces]

import { PlacedElement } from '../../ui/document/element';
import { Box3, box3RayInterval } from '../../ui/geometry/box';
import { Vec3 } from '../../ui/geometry/vec3';
import { FakeClock } from '../../ui/editor/testing/fake-clock';
import { OrthoView, RecordingDisplay } from '../../ui/editor/testing/ortho-view';
import { VectorEditor } from '../../ui/editor/vector-editor';
import { layerObjects } from '../../ui/scene/scene';
import { generatedPlan } from './plan';

const pieces = Number(process.argv[2] ?? 10000);
const gc = (globalThis as { gc?: () => void }).gc;

/** The script heap and the array buffers outside it (mesh data lives there). */
function heap(): number {
  for (let i = 0; i < 3; i++) gc?.();
  const m = process.memoryUsage();
  return m.heapUsed + m.arrayBuffers;
}
function heapOnly(): number {
  for (let i = 0; i < 3; i++) gc?.();
  return process.memoryUsage().heapUsed;
}

/** Median time in microseconds of a function run again and again for about 300 ms. */
function time(fn: () => unknown): number {
  for (let i = 0; i < 5; i++) fn();
  const samples: number[] = [];
  const end = performance.now() + 300;
  while (performance.now() < end || samples.length < 15) {
    const t0 = performance.now();
    fn();
    samples.push((performance.now() - t0) * 1000);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}

const base = heap();
const baseHeap = heapOnly();
let model = generatedPlan(pieces);
const documentOnly = heap() - base;
const documentHeapOnly = heapOnly() - baseHeap;
model = null as unknown as typeof model;
heap();

const start = heap();
const startHeap = heapOnly();
model = generatedPlan(pieces);
const withDocument = heap();
const bounds = new Box3();
const elements = model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
const view = new OrthoView(1, { x: 0, y: 0 }, { width: 1600, height: 1000 });
const editor = new VectorEditor(model, { clock: new FakeClock() });
const t0 = performance.now();
editor.attachView(view, new RecordingDisplay());
const sceneMs = performance.now() - t0;
for (const e of elements) bounds.addBox(e.boundingBox()!);
view.fitBox(bounds, 10);
const withEditor = heap() - start;
const withEditorHeapOnly = heapOnly() - startHeap;

const boxes = elements.map((e) => e.boundingBox()!.clone());
const all = { a: { x: bounds.lower.x - 1, y: bounds.lower.y - 1 }, b: { x: bounds.higher.x + 1, y: bounds.higher.y + 1 } };
const part = (share: number) => ({ a: all.a, b: { x: bounds.lower.x + (bounds.higher.x - bounds.lower.x) * share, y: all.b.y } });
const tenth = part(0.1);
const most = part(0.9);
const brute = (r: typeof all) => {
  const out: PlacedElement[] = [];
  for (let i = 0; i < boxes.length; i++) {
    const b = boxes[i];
    if (b.lower.x >= r.a.x && b.higher.x <= r.b.x && b.lower.y >= r.a.y && b.higher.y <= r.b.y) out.push(elements[i]);
  }
  return out;
};
const index = editor.picking.boundsIndex();
const rect = (r: typeof all) => index.inRectangle(r.a, r.b);
if (rect(all).length !== brute(all).length) throw new Error('the index and the brute force disagree');

// A ray straight down onto the middle of a piece half way along the first line.
const target = elements[Math.floor(elements.length / 4)];
const tb = target.boundingBox()!;
const at = new Vec3((tb.lower.x + tb.higher.x) / 2, (tb.lower.y + tb.higher.y) / 2, 0);
const screen = view.toScreen(at);
const ray = view.screenRay(screen);
const bruteRay = () => {
  let best: { e: PlacedElement; t: number } | null = null;
  for (let i = 0; i < boxes.length; i++) {
    if (!box3RayInterval(boxes[i], ray)) continue;
    const h = elements[i].pick(ray);
    if (h && (!best || h.t < best.t)) best = { e: elements[i], t: h.t };
  }
  return best?.e ?? null;
};
const picked = editor.pickAt(ray, screen)?.element;
if (picked !== bruteRay()) throw new Error('the pick and the brute force disagree');

/** The selection decorations' meshes, as the next frame asks for them (written then). */
const writeDecorations = () => {
  for (const o of layerObjects(editor.scene, 'dynamic')) o.renderMeshes();
};
/**
 * Median time of selecting what the rectangle holds, each time from an empty
 * selection (the empty step not counted); with `frame`, the decorations
 * written for the next frame are counted too.
 */
function selectFromNone(r: typeof all, frame = false): number {
  const samples: number[] = [];
  for (let i = 0; i < 15; i++) {
    editor.selectElements([], true, true);
    writeDecorations();
    const t0 = performance.now();
    editor.selectElements(rect(r), true, true);
    if (frame) writeDecorations();
    samples.push((performance.now() - t0) * 1000);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}
/**
 * Mean time of one move of a rubber band drawn from the lower left corner to
 * the far side of the plan in 200 moves, the decorations written after each
 * move as if a frame were drawn after every one.
 */
function sweep(): number {
  const moves = 200;
  let total = 0;
  for (let round = 0; round < 2; round++) {
    editor.selectElements([], true, true);
    total = 0;
    for (let k = 1; k <= moves; k++) {
      const t0 = performance.now();
      const inside = rect(part(k / moves));
      editor.selectElements(inside, true, true);
      writeDecorations();
      total += performance.now() - t0;
    }
  }
  return (total / moves) * 1000;
}
const row = (name: string, ours: number, floor: number) => ({ name, oursUs: +ours.toFixed(1), bruteUs: +floor.toFixed(1), ratio: +(ours / floor).toFixed(2) });
const rows = [
  row('rectangle around all ' + elements.length + ' elements', time(() => rect(all)), time(() => brute(all))),
  row('rectangle around nine tenths of the plan', time(() => rect(most)), time(() => brute(most))),
  row('rectangle around a tenth of the plan', time(() => rect(tenth)), time(() => brute(tenth))),
  row('live rectangle selection of all (index, selection, decorations)', selectFromNone(all), time(() => brute(all))),
  row('the same with its decorations written for the next frame', selectFromNone(all, true), time(() => brute(all))),
  row('live rectangle sweep over the plan, per move (index, selection, decorations)', sweep(), time(() => brute(all))),
  row('ray pick under the pointer', time(() => editor.pickAt(ray, screen)), time(bruteRay)),
];
console.log('editor picking, %d pieces (target ratio <= 0.5):', elements.length);
for (const r of rows) console.log('  ' + JSON.stringify(r));
console.log(
  'editor memory: ' +
    JSON.stringify({
      documentMiB: +(documentOnly / 2 ** 20).toFixed(1),
      editorAndDocumentMiB: +(withEditor / 2 ** 20).toFixed(1),
      ratio: +(withEditor / documentOnly).toFixed(2),
      scriptHeapOnlyRatio: +(withEditorHeapOnly / documentHeapOnly).toFixed(2),
      documentInEditorRunMiB: +((withDocument - start) / 2 ** 20).toFixed(1),
      sceneBuildMs: Math.round(sceneMs),
      target: '<= 1.5',
    }),
);
