import { describe, expect, it } from 'vitest';
import { PlacedElement, type DisplayObject } from '../document/element';
import type { Matrix4 } from '../geometry/matrix';
import { fixtureModel } from '../track/testing/fixtures';
import { FakeClock } from './testing/fake-clock';
import { OrthoView, RecordingDisplay } from './testing/ortho-view';
import { Editor } from './editor';

/** A plan element that notes the plan scale of each build of its drawing. */
class CountedPeg extends PlacedElement {
  builtAt: number[] = [];
  constructor(id: string) {
    super();
    this.type = 'Peg';
    this.id = id;
  }
  override build2dObject(_transform: Matrix4): DisplayObject | null {
    this.builtAt.push(this.planScale());
    return null;
  }
  override buildSceneObject(_transform: Matrix4): DisplayObject | null {
    this.builtAt.push(this.planScale());
    return null;
  }
}

function editorWithPegs(count: number) {
  const { model, context } = fixtureModel();
  const pegs = Array.from({ length: count }, (_, i) => {
    const p = new CountedPeg(String(100 + i));
    p.context = context;
    return p;
  });
  const editor = new Editor(model, { clock: new FakeClock() });
  editor.attachView(new OrthoView(1, { x: 0, y: 0 }, { width: 800, height: 600 }), new RecordingDisplay());
  context.planScale = 87;
  /** The model keeps copies of what it is given: the pegs it holds. */
  const add = (): CountedPeg[] => {
    model.addElements(pegs);
    return pegs.map((p) => model.findElement(p.id) as CountedPeg);
  };
  return { editor, add };
}

describe('held scene builds', () => {
  it('build a plan read while held once, at the scale set last, after the last release', () => {
    const { editor, add } = editorWithPegs(3);
    const outer = editor.holdSceneBuilds();
    const inner = editor.holdSceneBuilds();
    const pegs = add();
    editor.setPlanScale(160);
    editor.setAnnotationScale(2);
    editor.refreshScene();
    inner.release();
    // A second release of the same hold must not end the other one.
    inner.release();
    expect(pegs.map((p) => p.builtAt)).toEqual([[], [], []]);
    outer.release();
    expect(pegs.map((p) => p.builtAt)).toEqual([[160], [160], [160]]);
  });

  it('build nothing on release when nothing asked, and build at once again afterwards', () => {
    const { editor, add } = editorWithPegs(2);
    const pegs = add();
    const counts = () => pegs.map((p) => p.builtAt.length);
    const before = counts();
    editor.holdSceneBuilds().release();
    expect(counts()).toEqual(before);
    editor.setPlanScale(45);
    expect(pegs.map((p) => p.builtAt.at(-1))).toEqual([45, 45]);
  });
});

describe('the frame asked for, drawn at once', () => {
  it('is drawn once, now, and leaves no frame pending; without one asked for nothing is drawn', () => {
    const { model } = fixtureModel();
    const clock = new FakeClock();
    const editor = new Editor(model, { clock });
    const display = new RecordingDisplay();
    editor.attachView(new OrthoView(1, { x: 0, y: 0 }, { width: 800, height: 600 }), display);
    clock.runFrames();
    const before = display.draws;
    editor.drawRequestedFrame();
    expect(display.draws).toBe(before);
    editor.requestRedraw();
    editor.drawRequestedFrame();
    expect(display.draws).toBe(before + 1);
    expect(clock.pendingFrames()).toBe(0);
    clock.advance(100);
    expect(display.draws).toBe(before + 1);
    editor.requestRedraw();
    clock.runFrames();
    expect(display.draws).toBe(before + 2);
  });
});
