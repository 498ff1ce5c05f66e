// Page side of the text box typing benchmark: two editors of the same size,
// each with one text box in its text box editor, one holding 10,000
// characters (paragraphs of about 500), one holding 100. A sample is one
// typed character through the input bridge's text area, from the input
// event to the end of the next drawn frame; the two take turns so that a
// busy machine slows both alike. Each character typed is deleted again in
// the next sample of that editor, so the texts keep their length.

import { Pose } from '../../ui/geometry/pose';
import { Vec3 } from '../../ui/geometry/vec3';
import { renumberElements, Model } from '../../ui/document/model';
import { TextRect } from '../../ui/elements/text-rect';
import { EditorCanvas } from '../../ui/editor/editor-canvas';
import { VectorEditor } from '../../ui/editor/vector-editor';
import { installInPlaceTools } from '../../ui/tools/testing/install-tools';
import { TextBoxMode } from '../../ui/tools/text-box/text-box-mode';
import { RichText, defaultCharAttributes, createFont } from '../../ui/text/rich-text';
import { WebGlRenderer } from '../../ui/scene/webgl-renderer';

interface Side {
  editor: VectorEditor;
  canvas: EditorCanvas;
  mode: TextBoxMode;
  area: HTMLTextAreaElement;
  typed: boolean;
}
const sides: Side[] = [];

function sampleText(chars: number): RichText {
  const words = ['track', 'siding', 'platform', 'signal', 'turnout', 'viaduct', 'station', 'yard'];
  const plain = defaultCharAttributes();
  const bold = { ...defaultCharAttributes(), font: createFont('Arial', 12, true) };
  const t = new RichText();
  let n = 0;
  let i = 0;
  let sinceBreak = 0;
  while (n < chars) {
    let w = words[i % words.length]! + ' ';
    if (n + w.length > chars) w = w.slice(0, chars - n);
    t.append(w, i % 7 === 3 ? bold : plain);
    n += w.length;
    sinceBreak += w.length;
    i++;
    if (sinceBreak >= 500 && n < chars - 1) {
      t.append('\r', plain);
      n++;
      sinceBreak = 0;
    }
  }
  return t;
}

function finishGpu(c: EditorCanvas): void {
  const r = c.viewer.renderer();
  if (r instanceof WebGlRenderer && r.gl) r.gl.readPixels(0, 0, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, new Uint8Array(4));
}

export async function setUp(sizes: number[] = [10000, 100]): Promise<{ renderer: string; chars: number[]; lines: number[] }> {
  const lines: number[] = [];
  for (const [i, chars] of sizes.entries()) {
    const model = new Model();
    const box = new TextRect();
    box.sizeMode = 'limitedWidth';
    box.width = 600;
    box.pose = new Pose(new Vec3(0, 0, 0));
    box.setText(sampleText(chars));
    renumberElements(model, [box]);
    model.addElements([box]);
    const host = document.createElement('div');
    host.style.cssText = `position:absolute;left:${i * 910}px;top:0;width:900px;height:800px`;
    document.body.appendChild(host);
    const editor = new VectorEditor(model);
    const canvas = EditorCanvas.attach(editor, host, { settingOverrides: { showRulersIn2d: false, showScrollbarsIn2d: false } });
    await canvas.whenReady();
    installInPlaceTools(editor);
    const stored = model.findElement(box.id) as TextRect;
    editor.selectElements([stored], true);
    editor.openElementEditor(stored);
    const mode = editor.mode as TextBoxMode;
    mode.session!.editor.moveCaret('textEnd');
    editor.fitView();
    canvas.viewer.draw();
    const area = host.querySelector('textarea.text-input-bridge') as HTMLTextAreaElement;
    if (!area) throw new Error('no input bridge');
    lines.push(mode.session!.editor.layout.lineCount);
    sides.push({ editor, canvas, mode, area, typed: false });
  }
  return { renderer: sides[0]!.canvas.viewer.renderer().name(), chars: sizes, lines };
}

const frame = () => new Promise<number>((r) => requestAnimationFrame((t) => r(t)));

/** One typed (or deleted) character to the end of the drawn frame: total and the work inside it. */
async function sample(side: Side): Promise<{ ms: number; workMs: number }> {
  await frame();
  side.area.focus();
  const t0 = performance.now();
  const ev = side.typed
    ? new InputEvent('beforeinput', { inputType: 'deleteContentBackward', bubbles: true, cancelable: true })
    : new InputEvent('beforeinput', { inputType: 'insertText', data: 'x', bubbles: true, cancelable: true });
  side.area.dispatchEvent(ev);
  side.typed = !side.typed;
  const t1 = performance.now();
  const frameStart = await frame();
  const drawnStart = performance.now();
  finishGpu(side.canvas);
  const t2 = performance.now();
  // The editor's frame ran before this callback in the same frame: from the frame's start to here.
  return { ms: t2 - t0, workMs: t1 - t0 + Math.max(0, drawnStart - frameStart) + (t2 - drawnStart) };
}

export async function measure(samples: number): Promise<{ large: { ms: number[]; workMs: number[] }; small: { ms: number[]; workMs: number[] } }> {
  const [large, small] = sides as [Side, Side];
  for (let i = 0; i < 6; i++) {
    await sample(large);
    await sample(small);
  }
  const out = { large: { ms: [] as number[], workMs: [] as number[] }, small: { ms: [] as number[], workMs: [] as number[] } };
  for (let i = 0; i < samples; i++) {
    const order: ['large' | 'small', Side][] = i % 2 ? [['large', large], ['small', small]] : [['small', small], ['large', large]];
    for (const [name, side] of order) {
      const r = await sample(side);
      out[name].ms.push(r.ms);
      out[name].workMs.push(r.workMs);
    }
  }
  return out;
}
