import { describe, expect, it } from 'vitest';
import { snapshotState } from '../document/model';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { FakeClock } from '../editor/testing/fake-clock';
import { OrthoView, RecordingDisplay } from '../editor/testing/ortho-view';
import { PointerScript } from '../editor/testing/pointer-script';
import { Editor } from '../editor/editor';
import { dockPiece, fixtureModel } from '../track/testing/fixtures';
import { makeTrackPiece, type RefExt } from '../track/placed';
import { nextDockingIndex, switchDragConnector } from './drag-docking';

describe('nextDockingIndex', () => {
  const p = (x: number, y = 0) => ({ x, y });
  it.each([
    { name: 'no dragged connector', dragged: [], stationary: [p(0)], index: null },
    {
      name: 'none docked: the first',
      dragged: [p(0), p(50), p(90)],
      stationary: [p(20)],
      index: 0,
    },
    {
      name: 'the one after the docked one',
      dragged: [p(0), p(50), p(90)],
      stationary: [p(50.5)],
      index: 2,
    },
    {
      name: 'after the last: back to the first',
      dragged: [p(0), p(50), p(90)],
      stationary: [p(90, 0.3)],
      index: 0,
    },
    {
      name: 'the nearest of two docked pairs',
      dragged: [p(0), p(50), p(90)],
      stationary: [p(0.8), p(50.1)],
      index: 2,
    },
    {
      name: 'a full pixel away is not docked',
      dragged: [p(0), p(50)],
      stationary: [p(51)],
      index: 0,
    },
    {
      name: 'connectors out of view are passed over',
      dragged: [null, p(50)],
      stationary: [null, p(50)],
      index: 0,
    },
  ])('$name', ({ dragged, stationary, index }) => {
    expect(nextDockingIndex(dragged, stationary)).toBe(index);
  });
});

describe('switchDragConnector', () => {
  /** A straight from (0,0) to (230,0) and a second one laid apart, in a 1 px/mm view. */
  function plan() {
    const { model, context } = fixtureModel();
    const a = makeTrackPiece('G1', 'fx', context);
    a.id = '1';
    dockPiece(a, 'c0', new Pose(new Vec3(0, 0, 0), new Vec3(1, 0, 0)));
    const b = makeTrackPiece('G1', 'fx', context);
    b.id = '2';
    dockPiece(b, 'c0', new Pose(new Vec3(600, 200, 0), new Vec3(-1, 0, 0)));
    model.addElements([a, b]);
    snapshotState(model, true);
    const view = new OrthoView(1, { x: 300, y: 100 }, { width: 1600, height: 1000 });
    const editor = new Editor(model, { clock: new FakeClock() });
    editor.attachView(view, new RecordingDisplay());
    const script = new PointerScript(editor, view);
    /** Pointer moves in steps of at most 4 mm, as a mouse reports them, with the button held. */
    const moveTo = (from: { x: number; y: number }, to: { x: number; y: number }) => {
      const steps = Math.max(1, Math.ceil(Math.hypot(to.x - from.x, to.y - from.y) / 4));
      for (let i = 1; i <= steps; i++)
        script.move({
          x: from.x + ((to.x - from.x) * i) / steps,
          y: from.y + ((to.y - from.y) * i) / steps,
        });
    };
    return {
      model,
      editor,
      script,
      moveTo,
      piece: (id: string) => model.findElement(id) as RefExt,
    };
  }

  it('docks the dragged piece by its other end, which joins on release', () => {
    const f = plan();
    expect(switchDragConnector(f.editor)).toBe(false);
    f.editor.selectElements([f.piece('2')], true);
    f.script.down({ x: 590, y: 200 });
    f.moveTo({ x: 590, y: 200 }, { x: 220.6, y: 0.7 });
    expect(f.piece('2').connectorPose('c0')!.position.x).toBeCloseTo(230, 6);
    expect(switchDragConnector(f.editor)).toBe(true);
    // the other end is now under the pointer, and the next move snaps it to the stationary end
    const c1 = f.piece('2').connectorPose('c1')!.position;
    expect([c1.x, c1.y]).toEqual([
      expect.closeTo(f.editor.drag!.point.x, 6),
      expect.closeTo(f.editor.drag!.point.y, 6),
    ]);
    f.moveTo({ x: 220.6, y: 0.7 }, { x: 229.6, y: 0.4 });
    f.script.up({ x: 229.6, y: 0.4 });
    const moved = f.piece('2');
    expect(moved.connectorPose('c1')!.position.x).toBeCloseTo(230, 6);
    expect(moved.connectedElement('c1')).toBe('1');
    expect(moved.connectedElement('c0')).toBeNull();
    // the drag with its switch is one undo step
    f.editor.undo();
    expect(f.piece('2').connectorPose('c0')!.position.x).toBeCloseTo(600, 6);
  });
});
