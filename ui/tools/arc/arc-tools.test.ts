import { describe, expect, it } from 'vitest';
import { snapshotState } from '../../document/model';
import { drawingModel } from '../../editor/testing/drawing-fixture';
import type { EditMode } from '../../editor/edit-mode';
import { NO_MODIFIERS } from '../../editor/modifiers';
import { VectorEditor } from '../../editor/vector-editor';
import { Color } from '../../geometry/color';
import { planeFromPointNormal } from '../../geometry/plane';
import { Ray3 } from '../../geometry/ray';
import { Vec3 } from '../../geometry/vec3';
import { createCSeg, CSeg } from '../../track/segments';
import { CircleMode, CurveSegmentEditorMode, type ArcHandleKey } from './arc-tools';

function plan() {
  const model = drawingModel();
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  return { model, editor, ops };
}
const kinds = (ops: { t: string; entries?: { t: string }[] }[]) => ops.map((o) => (o.entries ?? [o]).map((e) => e.t));
const round = (v: { x: number; y: number; z: number }) => [v.x, v.y, v.z].map((c) => Math.round(c * 1e6) / 1e6 + 0);
const RED = new Color(1, 0, 0, 1);

describe('the circle tool', () => {
  const draw = (mode: EditMode, from: Vec3, to: Vec3 | null) => {
    mode.pointerDown(from, null, [], 0, [], false, false, NO_MODIFIERS);
    if (to) mode.move(to, null, [], [], NO_MODIFIERS);
    mode.pointerUp([], 0, NO_MODIFIERS);
  };

  it('adds one full circle in the stroke colour about the pressed centre, selected, and leaves on the release', () => {
    const { model, editor, ops } = plan();
    const mode = new CircleMode(RED);
    editor.activateMode(mode);
    draw(mode, new Vec3(100, 100, 0), new Vec3(160, 180, 0));
    expect(editor.mode).toBeNull();
    expect(kinds(ops)).toEqual([['add']]);
    const circle = model.elements.find((e) => e instanceof CSeg) as CSeg;
    expect([circle.rad, circle.isFullCircle(), circle.color?.toHex()]).toEqual([100, true, 'ff0000ff']);
    expect(round(circle.center())).toEqual([100, 100, 0]);
    expect([...editor.selectedIds()]).toEqual([circle.id]);
  });

  it('lays the centre on the work plane', () => {
    const { model, editor } = plan();
    editor.workingPlane = planeFromPointNormal(new Vec3(0, 0, 50), new Vec3(0, 0, 1));
    const mode = new CircleMode(RED);
    editor.activateMode(mode);
    draw(mode, new Vec3(10, 20, 0), new Vec3(10, 60, 0));
    const circle = model.elements.find((e) => e instanceof CSeg) as CSeg;
    expect([round(circle.center()), circle.rad]).toEqual([[10, 20, 50], 40]);
  });

  it.each([
    ['a press and release in place', new Vec3(100, 100, 0)],
    ['a drag back to the centre', new Vec3(100, 100, 0)],
    ['no drag at all', null],
  ])('adds nothing after %s', (_name, to) => {
    const { editor, ops } = plan();
    const mode = new CircleMode(RED);
    editor.activateMode(mode);
    draw(mode, new Vec3(100, 100, 0), to);
    expect(editor.mode).toBeNull();
    expect(ops).toEqual([]);
  });
});

describe('the arc editor', () => {
  /** A quarter arc about (500, 200) from angle 0, selected, with its editor open. */
  function open() {
    const p = plan();
    const arc = createCSeg(new Vec3(500, 200, 0), 100, 0, Math.PI / 2, RED);
    arc.id = 'arc';
    p.model.addElements([arc]);
    p.ops.length = 0;
    snapshotState(p.model, true);
    const seg = p.model.findElement('arc') as CSeg;
    p.editor.selectElements([seg], true);
    const mode = new CurveSegmentEditorMode();
    p.editor.activateMode(mode);
    return { ...p, seg, mode };
  }
  /** Presses a handle and drags it to a plan point, looking straight down. */
  const drag = (mode: CurveSegmentEditorMode, key: ArcHandleKey, to: Vec3) => {
    const h = mode.handle(key)!;
    h.press(h.worldPosition(), null, NO_MODIFIERS);
    h.move(new Ray3(new Vec3(to.x, to.y, 1000), new Vec3(0, 0, -1)), null, NO_MODIFIERS);
    h.release(NO_MODIFIERS);
  };

  it('offers its five handles on the arc', () => {
    const { mode, editor } = open();
    expect(editor.mode).toBe(mode);
    const at = (k: ArcHandleKey) => round(mode.handle(k)!.worldPosition());
    expect([at('start'), at('end'), at('centre')]).toEqual([
      [600, 200, 0],
      [500, 300, 0],
      [500, 200, 0],
    ]);
    const r = Math.SQRT1_2 * 100;
    expect(at('radius')).toEqual(round(new Vec3(500 + r, 200 + r, 0)));
    // The rotate handle sits 30 screen pixels beyond the radius handle: 15 mm at 2 pixels a millimetre.
    mode.setScale(2);
    const gap = mode.handle('rotate')!.worldPosition().distance(mode.handle('radius')!.worldPosition());
    expect(gap).toBeCloseTo(15, 9);
  });

  it('records the handle and field edits as one change on leaving, undone and redone as one', () => {
    const { model, editor, ops, mode } = open();
    // The end dragged half way round, then the radius typed.
    drag(mode, 'end', new Vec3(300, 200, 0));
    expect(round(mode.handle('end')!.worldPosition())).toEqual([400, 200, 0]);
    mode.setRadius(150);
    expect(ops).toEqual([]);
    editor.leaveMode();
    expect(kinds(ops)).toEqual([['modify']]);
    const edited = model.findElement('arc') as CSeg;
    expect([edited.rad, Math.round((edited.arc * 180) / Math.PI), round(edited.center()), round(edited.ends().start)]).toEqual([150, 180, [500, 200, 0], [650, 200, 0]]);
    model.undo();
    const back = model.findElement('arc') as CSeg;
    expect([back.rad, Math.round((back.arc * 180) / Math.PI), round(back.ends().end)]).toEqual([100, 90, [500, 300, 0]]);
    model.redo();
    expect((model.findElement('arc') as CSeg).rad).toBe(150);
  });

  it('moves the start along the circle keeping the end, and the whole arc by its centre', () => {
    const { model, editor, mode } = open();
    drag(mode, 'start', new Vec3(500, 100, 0));
    drag(mode, 'centre', new Vec3(520, 230, 0));
    editor.leaveMode();
    const s = model.findElement('arc') as CSeg;
    // Start at -90°, end still at 90° about the centre, moved by (20, 30).
    expect([Math.round((s.arc * 180) / Math.PI), round(s.ends().start), round(s.ends().end)]).toEqual([180, [520, 130, 0], [520, 330, 0]]);
  });

  it.each([
    ['nothing done', (_m: CurveSegmentEditorMode) => {}],
    ['the same angle typed', (m: CurveSegmentEditorMode) => m.setAngle(90)],
    ['a radius typed and typed back', (m: CurveSegmentEditorMode) => (m.setRadius(120), m.setRadius(100))],
    ['a radius too small', (m: CurveSegmentEditorMode) => m.setRadius(0)],
  ])('records nothing after %s and leaves the arc exactly as it was', (_name, act) => {
    const { model, editor, ops, mode } = open();
    const before = (model.findElement('arc') as CSeg).toNode(false);
    act(mode);
    editor.leaveMode();
    expect(ops).toEqual([]);
    expect((model.findElement('arc') as CSeg).toNode(false)).toEqual(before);
  });
});
