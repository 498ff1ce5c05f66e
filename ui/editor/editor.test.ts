import { describe, expect, it } from 'vitest';
import { layerObjects } from '../scene/scene';
import { Pose } from '../geometry/pose';
import { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { EditMode } from './edit-mode';
import { PointHandle } from './handles/handle-base';
import { ovalEditor } from './testing/editor-fixture';

class Recorder extends EditMode {
  left = 0;
  undone = 0;
  constructor(id: string) {
    super();
    this.modeId = id;
  }
  override leave(): void {
    this.left++;
  }
  override undo(): boolean {
    this.undone++;
    return this.undone === 1;
  }
}

// A small snap distance keeps the dragged pieces from snapping onto the ends they leave.
const quiet = { settingOverrides: { snapDistance: 5 } };

/** A point on the centre line of a bottom straight (pieces 0 and 1 run along y = 0). */
const onPiece0 = { x: 115, y: 0, z: 0 };
const onPiece1 = { x: 345, y: 0, z: 0 };

describe('controller script on a small plan', () => {
  it('selects the two elements a rectangle encloses, live, and tells the listeners once at the release', () => {
    const f = ovalEditor(quiet);
    const told: string[][] = [];
    f.editor.selectionListeners.push((s) => told.push(s.map((e) => e.id)));
    f.script.down({ x: -20, y: -60, z: 0 });
    f.script.move({ x: 200, y: 30, z: 0 });
    expect(f.editor.state).toBe('rectangle_selection');
    expect(f.editor.selectedIds()).toEqual([]);
    f.script.move({ x: 470, y: 60, z: 0 });
    const bottom = [f.pieces[0].id, f.pieces[1].id];
    expect(f.editor.selectedIds()).toEqual(bottom);
    expect(told).toEqual([]);
    f.script.up({ x: 470, y: 60, z: 0 });
    expect(f.editor.state).toBe('navigation');
    expect(told).toEqual([bottom]);
    // the outline is gone, the decorations show the two boxes
    expect(layerObjects(f.editor.scene, 'hints')).toEqual([]);
    expect(layerObjects(f.editor.scene, 'dynamic').length).toBe(1);
  });

  it('a press on an unselected element and a move draw a rectangle; a press on a selected one drags it', () => {
    const f = ovalEditor(quiet);
    f.script.down(onPiece0);
    f.script.move({ x: 140, y: 20, z: 0 });
    expect(f.editor.state).toBe('rectangle_selection');
    f.script.up({ x: 140, y: 20, z: 0 });
    f.script.click(onPiece0);
    expect(f.editor.selectedIds()).toEqual([f.pieces[0].id]);
    f.script.down(onPiece0);
    f.script.move({ x: 118, y: 3, z: 0 });
    expect(f.editor.state).toBe('dragging_elements');
    // the drag point keeps following the pointer off the piece
    f.script.move({ x: 120, y: 40, z: 0 });
    expect(f.editor.state).toBe('dragging_elements');
    f.script.up({ x: 120, y: 40, z: 0 });
  });

  it('records a drag of 100 mm as one undo step that undo takes back', () => {
    const f = ovalEditor(quiet);
    const before = f.zvl();
    const index = f.model.current;
    f.script.click(onPiece0);
    f.script.drag(onPiece0, { x: 115, y: 100, z: 0 });
    expect(f.editor.state).toBe('navigation');
    const moved = f.pieces[0];
    expect(moved.pose.position.x).toBeCloseTo(0, 9);
    expect(moved.pose.position.y).toBeCloseTo(100, 9);
    expect(f.model.current).toBe(index + 1);
    // dropped 100 mm from its neighbours, the piece is connected to neither
    expect(moved.linkedElementIds()).toEqual([]);
    expect(f.pieces[1].connectedElement('c0')).toBeNull();
    expect(f.editor.undo()).toBe(true);
    expect(f.model.current).toBe(index);
    expect(f.zvl()).toBe(before);
  });

  it('restores the plan text byte for byte on Escape in the middle of a drag, keeping the selected ids', () => {
    const f = ovalEditor(quiet);
    const before = f.zvl();
    const index = f.model.current;
    f.script.click(onPiece1);
    const id = f.pieces[1].id;
    f.script.down(onPiece1);
    f.script.move({ x: 348, y: 2, z: 0 });
    f.script.move({ x: 400, y: 61, z: 0 });
    expect(f.editor.state).toBe('dragging_elements');
    expect(f.zvl()).not.toBe(before);
    expect(f.editor.keyDown('Escape')).toBe(true);
    expect(f.editor.state).toBe('navigation');
    expect(f.zvl()).toBe(before);
    expect(f.model.current).toBe(index);
    expect(f.editor.selectedIds()).toEqual([id]);
    // the release after the Escape is an ordinary release
    f.script.up({ x: 400, y: 61, z: 0 });
    expect(f.zvl()).toBe(before);
  });

  it('cycles Shift chain selections through the alternatives, shortest first, keeping the anchor', () => {
    const f = ovalEditor(quiet);
    const ids = f.pieces.map((p) => p.id);
    f.script.click(onPiece0);
    const target = f.pieces[4];
    const at = target.pose.position;
    const onTarget = { x: at.x + 50, y: at.y + 50, z: 0 };
    // a point on the curve's centre line: half way round its 30 degrees
    const c = { x: 460, y: 360 };
    const a = (Math.PI / 180) * (-90 + 2 * 30 + 15);
    onTarget.x = c.x + 360 * Math.cos(a);
    onTarget.y = c.y + 360 * Math.sin(a);
    const shiftClick = () => {
      f.script.with({ shiftKey: true });
      f.script.click(onTarget);
      f.script.with({});
    };
    shiftClick();
    const short = [0, 1, 2, 3, 4].map((i) => ids[i]);
    expect([...f.editor.selectedIds()].sort()).toEqual([...short].sort());
    shiftClick();
    const long = [0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4].map((i) => ids[i]);
    expect([...f.editor.selectedIds()].sort()).toEqual([...long].sort());
    shiftClick();
    expect([...f.editor.selectedIds()].sort()).toEqual([...short].sort());
    expect(f.editor.selectionAnchor?.id).toBe(ids[0]);
  });

  it('selects everything linked on a double click of the focus element', () => {
    const f = ovalEditor(quiet);
    f.script.click(onPiece0);
    f.clock.advance(100);
    f.script.click(onPiece0);
    expect(f.editor.selectedIds().length).toBe(16);
    // the same clicks far apart in time select the piece alone
    const g = ovalEditor(quiet);
    g.script.click(onPiece0);
    g.clock.advance(800);
    g.script.click(onPiece1);
    expect(g.editor.selectedIds()).toEqual([g.pieces[1].id]);
  });

  it('starts no drag while a handle is held, and consumes a right press during a drag without a context menu', () => {
    const f = ovalEditor(quiet);
    const opened: unknown[] = [];
    f.editor.services.contextMenu.open = (at) => opened.push(at) > 0;
    f.editor.setState('dragging_handle');
    f.editor.startDrag([f.pieces[0]], true);
    expect(f.editor.state).toBe('dragging_handle');
    expect(f.editor.drag).toBeNull();
    f.editor.setState('navigation');
    f.script.click(onPiece0);
    f.script.down(onPiece0);
    f.script.move({ x: 118, y: 3, z: 0 });
    f.script.move({ x: 130, y: 10, z: 0 });
    expect(f.editor.state).toBe('dragging_elements');
    expect(f.script.down({ x: 130, y: 10, z: 0 }, 2)).toBe(true);
    f.editor.openContextMenu({ x: 1, y: 1 }, true);
    expect(opened).toEqual([]);
    f.script.up({ x: 130, y: 10, z: 0 });
    expect(f.editor.state).toBe('navigation');
  });

  it('opens the context menu after a long press by touch and swallows the release; a move beyond 10 pixels gives it up', () => {
    const f = ovalEditor(quiet);
    const opened: unknown[] = [];
    f.editor.services.contextMenu.open = (at) => opened.push(at) > 0;
    f.script.byTouch().down({ x: 230, y: 360, z: 0 });
    f.clock.advance(799);
    expect(opened).toEqual([]);
    f.clock.advance(1);
    expect(opened.length).toBe(1);
    expect(f.script.up({ x: 230, y: 360, z: 0 })).toBe(true);
    f.script.down({ x: 230, y: 360, z: 0 });
    f.script.move({ x: 242, y: 360, z: 0 });
    f.clock.advance(2000);
    expect(opened.length).toBe(1);
    f.script.up({ x: 242, y: 360, z: 0 });
    expect(f.clock.pendingTimers()).toBe(0);
  });

  it('drags a selected piece with the mouse however long the press was held still first, and opens no menu', () => {
    const f = ovalEditor(quiet);
    const opened: unknown[] = [];
    f.editor.services.contextMenu.open = (at) => opened.push(at) > 0;
    f.script.click(onPiece0);
    const x0 = f.pieces[0].pose.position.x;
    f.script.down(onPiece0);
    f.clock.advance(3000);
    f.script.move({ x: 125, y: 0, z: 0 });
    f.script.move({ x: 165, y: 0, z: 0 });
    expect(f.editor.state).toBe('dragging_elements');
    f.script.up({ x: 165, y: 0, z: 0 });
    expect(opened).toEqual([]);
    expect(f.pieces[0].pose.position.x).toBeGreaterThan(x0 + 30);
  });

  it('pans while a dragged piece is held beyond the canvas edge: at once and every 0.1 s, at most 50 pixels a step', () => {
    const f = ovalEditor(quiet);
    f.script.click(onPiece0);
    f.script.down(onPiece0);
    f.script.move({ x: 118, y: 3, z: 0 });
    const x0 = f.view.centre.x;
    // 30 pixels beyond the right edge of the 1600-pixel canvas
    f.script.move({ x: 1630, y: 600 }, true);
    expect(f.view.centre.x).toBeCloseTo(x0 + 30, 9);
    f.clock.advance(100);
    expect(f.view.centre.x).toBeCloseTo(x0 + 60, 9);
    // the piece stays under the pointer as the plan moves on (within the grid snap of its end)
    expect(Math.abs(f.pieces[0].pose.position.x - (f.view.toPlan({ x: 1630, y: 600 }).x - 118))).toBeLessThanOrEqual(5);
    f.script.move({ x: 1900, y: 600 }, true);
    f.clock.advance(100);
    expect(f.view.centre.x).toBeCloseTo(x0 + 60 + 50, 9);
    f.script.move({ x: 1500, y: 600 }, true);
    const inside = f.view.centre.x;
    f.clock.advance(500);
    expect(f.view.centre.x).toBe(inside);
    f.script.up({ x: 1500, y: 600 }, 0, true);
    expect(f.clock.pendingTimers()).toBe(0);
  });

  it('opens the first element editor on a second click of the only selected element; undo goes to the mode first', () => {
    const f = ovalEditor(quiet);
    const main = new Recorder('main');
    const other = new Recorder('other');
    const spare = new Recorder('spare');
    f.editor.registerSingleElementEditor(() => spare, { fallback: true, priority: 9 });
    f.editor.registerSingleElementEditor(() => other);
    f.editor.registerSingleElementEditor(() => main, { priority: 1 });
    expect(f.editor.editorsFor(f.pieces[0]).map((m) => m.modeId)).toEqual(['main', 'other']);
    f.model.setAttribute([f.pieces[3]], 'label', 'changed');
    const index = f.model.current;
    f.script.click(onPiece0);
    f.clock.advance(1000);
    f.script.click(onPiece0);
    expect(f.editor.mode).toBe(main);
    // the mode takes the first undo; it declines the second: it is left and the model undoes
    expect(f.editor.undo()).toBe(true);
    expect([f.editor.mode, f.model.current]).toEqual([main, index]);
    expect(f.editor.undo()).toBe(true);
    expect([f.editor.mode, main.left, f.model.current]).toEqual([null, 1, index - 1]);
    // a click away from the selected element finishes a mode once
    f.editor.activateMode(other);
    f.clock.advance(1000);
    f.script.click({ x: 230, y: 360, z: 0 });
    expect([f.editor.mode, other.left]).toEqual([null, 1]);
  });

  it('draws at most one frame per request burst and leaves nothing pending after destroy', () => {
    const f = ovalEditor(quiet);
    f.clock.runFrames();
    const drawn = f.display.draws;
    f.editor.requestRedraw();
    f.editor.requestRedraw();
    f.editor.refreshScene();
    expect(f.clock.pendingFrames()).toBe(1);
    f.clock.runFrames();
    expect(f.display.draws).toBe(drawn + 1);
    // a touch press waits for a long press
    f.script.byTouch().down({ x: 230, y: 360, z: 0 });
    expect(f.clock.pendingTimers()).toBe(1);
    f.editor.requestRedraw();
    f.editor.destroy();
    expect(f.clock.pendingTimers()).toBe(0);
    expect(f.clock.pendingFrames()).toBe(0);
    expect(f.editor.clock.pending()).toEqual({ timers: 0, frames: 0 });
    expect(f.model.changeListeners.length).toBe(0);
  });
});

describe('picking handles', () => {
  it('takes the nearest handle, and of handles at one spot whose depths differ by rounding the first in the list', () => {
    const f = ovalEditor(quiet);
    const handle = (x: number, y: number, z: number) => new PointHandle(new Pose(new Vec3(x, y, z)));
    // two ends of a full circle placed through different arithmetic, a hair apart in height
    const first = handle(100, 100, 0);
    const lifted = handle(100, 100, 1.8e-12);
    // and a handle really drawn above another
    const below = handle(300, 300, 0);
    const above = handle(300, 300, 5);
    f.editor.setHandles([first, lifted, below, above]);
    const down = (x: number, y: number) => new Ray3(new Vec3(x, y, 10000), new Vec3(0, 0, -1));
    expect(f.editor.pickAt(down(100, 100), null)?.handle).toBe(first);
    expect(f.editor.pickAt(down(300, 300), null)?.handle).toBe(above);
    f.editor.setHandles([lifted, first]);
    expect(f.editor.pickAt(down(100, 100), null)?.handle).toBe(lifted);
  });
});
