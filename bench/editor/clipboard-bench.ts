// Copy and paste of 1,000 placed pieces end to end, against saving them as a
// plan file and loading it again. The copy: the selection copied (clipboard
// JSON), the record framed as the host's clipboard command takes it and its
// text read back, paste items made, the elements parsed and dropped into a
// second plan's editor as one change group. The file: the plan written as
// ZVL bytes, read and loaded into a second plan document shown in an editor.
// Median of the runs, the two taking turns; target copy-and-paste / file round trip <= 1.5. Run:
//   npx esbuild bench/editor/clipboard-bench.ts --bundle --platform=node --format=esm --outfile=/tmp/clipboard-bench.mjs && node /tmp/clipboard-bench.mjs

import { createPlanDocument } from '../../ui/app/documents';
import { PlacedElement } from '../../ui/document/element';
import { snapshotState } from '../../ui/document/model';
import { parseZvl, writeZvl } from '../../ui/document/zvl';
import { clipboardPartFrame } from '../../ui/storage/frames';
import { copySelection, elementsFromJson, itemElementJson, pasteItemsFromRecord } from '../../ui/editor/clipboard';
import { exchangeClipboardCodec as codec } from '../../ui/exchange/clipboard-codec';
import { Editor } from '../../ui/editor/editor';
import { OrthoView, RecordingDisplay } from '../../ui/editor/testing/ortho-view';
import { FakeClock } from '../../ui/editor/testing/fake-clock';
import { fixtureStore } from '../../ui/track/testing/fixtures';
import { generatedPlan } from './plan';

const PIECES = 1000;
const RUNS = Number(process.argv[2] ?? 7);

function editorOver(model: ConstructorParameters<typeof Editor>[0]): Editor {
  const editor = new Editor(model, { clock: new FakeClock(), settingOverrides: { snapGrid: false } });
  editor.attachView(new OrthoView(0.05, { x: 400, y: 300 }, { width: 1600, height: 1200 }), new RecordingDisplay());
  return editor;
}

const source = generatedPlan(PIECES);
const sourceEditor = editorOver(source);
sourceEditor.selectAll();
const count = sourceEditor.selectedElements().length;

/** The text part of the host's clipboard frame, as the host reads it back. */
function throughHost(text: string): string {
  const frame = clipboardPartFrame({ text });
  const length = new DataView(frame.buffer).getUint32(1, true);
  return new TextDecoder().decode(frame.subarray(5, 5 + length));
}

/** The clipboard's own part of each paste run (copy, host frame, items, parse), ms. */
const clipboardPart: number[] = [];

async function copyAndPaste(): Promise<number> {
  const t0 = performance.now();
  const record = copySelection(sourceEditor, { settings: { copySvg: false, copyPng: false, maxWidth: 1920, maxHeight: 1080 } });
  if (!record) throw new Error('nothing copied');
  const text = throughHost(record.text);
  const target = createPlanDocument({ modules: fixtureStore, planScale: 87 });
  snapshotState(target.model, true);
  const editor = editorOver(target.model);
  const items = await pasteItemsFromRecord({ text });
  const elements = elementsFromJson(itemElementJson(items[0], codec)!, editor.context, null, codec)!;
  clipboardPart.push(performance.now() - t0);
  editor.startDrag(elements, false, elements[0].pose.position.clone());
  editor.endDrag();
  const placed = target.model.elements.filter((e) => e instanceof PlacedElement).length;
  if (placed !== count || target.model.current !== 1) throw new Error('the paste did not arrive as one change group: ' + placed + ' elements, history ' + target.model.current);
  return placed;
}

async function saveAndLoad(): Promise<number> {
  const bytes = new TextEncoder().encode(writeZvl({ _type: 'Plan', version: '5', _items: source.elements.map((e) => e.toNode(false)) }));
  const doc = createPlanDocument({ modules: fixtureStore, planScale: 87 });
  const node = parseZvl(bytes);
  if (!node) throw new Error('the plan did not read back');
  await doc.load(node);
  const editor = editorOver(doc.model);
  editor.refreshScene();
  const placed = doc.model.elements.filter((e) => e instanceof PlacedElement).length;
  if (placed !== count) throw new Error('the plan loaded ' + placed + ' elements');
  return placed;
}

/** Median ms of each, the runs taking turns so that a change in the machine's load reaches both alike. */
async function medians(fns: (() => Promise<number>)[]): Promise<number[]> {
  for (const fn of fns) await fn();
  const times: number[][] = fns.map(() => []);
  const gc = (globalThis as { gc?: () => void }).gc;
  for (let i = 0; i < RUNS; i++)
    for (const [k, fn] of fns.entries()) {
      // Each run starts with the garbage of the one before collected (run with --expose-gc).
      gc?.();
      const t0 = performance.now();
      await fn();
      times[k].push(performance.now() - t0);
    }
  return times.map((t) => t.sort((a, b) => a - b)[Math.floor(t.length / 2)]);
}

const [paste, file] = await medians([copyAndPaste, saveAndLoad]);
console.log(`copy and paste of ${count} pieces: ${paste.toFixed(1)} ms (median of ${RUNS})`);
console.log(`save and load of ${count} pieces as a plan file: ${file.toFixed(1)} ms (median of ${RUNS})`);
const part = [...clipboardPart].sort((a, b) => a - b)[Math.floor(clipboardPart.length / 2)];
console.log(`copy and paste / plan file: ${(paste / file).toFixed(2)} (target <= 1.5)`);
console.log(`of the paste, copy to parsed elements: ${part.toFixed(1)} ms; the drag of the new elements and their drop: ${(paste - part).toFixed(1)} ms`);
