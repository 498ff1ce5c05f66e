// A small plan in an editor for the Node tests: an oval of sixteen track
// pieces of the fixture module (two straights along the bottom from the
// origin, six curves up the right end, two straights along the top and six
// curves down the left end), all joined, shown in an orthographic test view
// at one canvas pixel per millimetre under a fake clock.

import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { snapshotState, type Model } from '../../document/model';
import { writeZvl } from '../../document/zvl';
import { connectMatchingConnectors, type RefExt } from '../../track/placed';
import { fixtureModel, layChain, ovalChain } from '../../track/testing/fixtures';
import { Editor, type EditorOptions } from '../editor';
import { FakeClock } from './fake-clock';
import { OrthoView, RecordingDisplay } from './ortho-view';
import { PointerScript } from './pointer-script';

export interface EditorFixture {
  model: Model;
  editor: Editor;
  view: OrthoView;
  display: RecordingDisplay;
  clock: FakeClock;
  pieces: RefExt[];
  script: PointerScript;
  /** The plan as ZVL text. */
  zvl(): string;
}

/** The plan text of a model's elements. */
export function planText(model: Model): string {
  return writeZvl({ _type: 'Plan', version: '5', _items: model.elements.map((e) => e.toNode(false)) });
}

export function ovalEditor(options: EditorOptions = {}): EditorFixture {
  const { model } = fixtureModel();
  const pieces = layChain(model, new Pose(new Vec3(0, 0, 0), new Vec3(1, 0, 0)), ovalChain(false));
  connectMatchingConnectors(model, pieces);
  snapshotState(model, true);
  const view = new OrthoView(1, { x: 300, y: 360 }, { width: 1600, height: 1200 });
  const display = new RecordingDisplay();
  const clock = new FakeClock();
  const editor = new Editor(model, { clock, ...options });
  editor.attachView(view, display);
  const current = (): RefExt[] => pieces.map((p) => model.findElement(p.id) as RefExt);
  return {
    model,
    editor,
    view,
    display,
    clock,
    get pieces() {
      return current();
    },
    script: new PointerScript(editor, view),
    zvl: () => planText(model),
  };
}
