import { describe, expect, it } from 'vitest';
import { PlacedElement, worldPose } from '../../document/element';
import { snapshotState } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { drawingModel, elementFromText } from '../../editor/testing/drawing-fixture';
import { VectorEditor } from '../../editor/vector-editor';
import { individualAxes, RotateMode } from './rotate-mode';
import { TranslateMode } from './translate-mode';
import { installTransformModes } from './install';
import { ConnectorMode } from '../connector/connector-mode';
import { NO_MODIFIERS } from '../../editor/modifiers';
import type { PointHandle } from '../../editor/handles/handle-base';
import { Ray3 } from '../../geometry/ray';
import { ConnectorLine } from '../../elements/connector-line';
import { elementAngles, elementPivot } from './transform';

/** Rectangles 100 × 50 drawn from their origin, placed at the given poses; all selected. */
function plan(poses: Pose[]) {
  const model = drawingModel();
  const elements = poses.map((p, i) => {
    const e = elementFromText(`<Path id="${i + 1}" path="M0 0L100 0L100 50L0 50z" width="0.5"/>`, model.context) as PlacedElement;
    e.pose = p;
    return e;
  });
  model.addElements(elements);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  installTransformModes(editor.hooks);
  const ops: string[] = [];
  model.recorders.push((_op, json) => void ops.push(JSON.stringify(json())));
  editor.selectElements(
    elements.map((e) => model.findElement(e.id) as PlacedElement),
    true,
  );
  const current = () => elements.map((e) => model.findElement(e.id) as PlacedElement);
  return { model, editor, ops, current };
}

const at = (x: number, y: number, heading = 0) => new Pose(new Vec3(x, y, 0), new Vec3(Math.cos(heading), Math.sin(heading), 0));
const round3 = (v: Vec3) => [v.x, v.y, v.z].map((c) => Math.round(c * 1e6) / 1e6 + 0);
const xy = (v: Vec3) => [v.x, v.y].map((c) => Math.round(c * 1e6) / 1e6 + 0);
const deg = (r: number) => Math.round((r * 180) / Math.PI * 1e6) / 1e6 + 0;

function enter<T extends RotateMode | TranslateMode>(editor: VectorEditor, mode: T): T {
  editor.activateMode(mode);
  return mode;
}

/** The kinds of the entries of the recorded change groups. */
function groups(ops: readonly string[]): string[][] {
  return ops.map((o) => JSON.parse(o) as { t: string; entries?: { t: string }[] }).map((o) => (o.entries ?? [o]).map((e) => e.t));
}

describe('the rotate mode in the plan view', () => {
  it('turns one element by 15° about the centre of its box with the big key and takes X and Y keys without effect', () => {
    const { editor, ops, current } = plan([at(0, 0)]);
    const mode = enter(editor, new RotateMode());
    expect(mode.handleCommand('rotateXPos')).toBe(true);
    expect(mode.handleCommand('rotateYNegBig')).toBe(true);
    expect(mode.changed).toBe(false);
    expect(mode.handleCommand('rotateZPosBig')).toBe(true);
    const [e] = current();
    expect(deg(elementAngles(e).heading)).toBe(15);
    expect(xy(elementPivot(e))).toEqual([50, 25]);
    // The origin swung about (50, 25).
    const c = Math.cos(Math.PI / 12),
      s = Math.sin(Math.PI / 12);
    expect(xy(worldPose(e).position)).toEqual(xy(new Vec3(50 - 50 * c + 25 * s, 25 - 50 * s - 25 * c, 0)));
    expect(ops).toEqual([]);
    editor.leaveMode();
    expect(groups(ops)).toEqual([['repose']]);
  });

  it('records nothing when left without a turn, and answers commands it does not know as not handled', () => {
    const { editor, ops } = plan([at(0, 0)]);
    const mode = enter(editor, new RotateMode());
    expect(mode.handleCommand('translateLeft')).toBe(false);
    editor.leaveMode();
    expect(ops).toEqual([]);
  });

  it('turns two elements together about their common centre, or each in place', () => {
    // Boxes [0,100]×[0,50] and [200,300]×[0,50]: common centre (150, 25).
    const together = plan([at(0, 0), at(200, 0)]);
    const m1 = enter(together.editor, new RotateMode());
    m1.enterAngle(90);
    expect(together.current().map((e) => xy(elementPivot(e)))).toEqual([
      [150, -75],
      [150, 125],
    ]);
    expect(together.current().map((e) => deg(elementAngles(e).heading))).toEqual([90, 90]);

    const each = plan([at(0, 0), at(200, 0)]);
    const m2 = enter(each.editor, new RotateMode());
    m2.setCentre('individual');
    m2.enterAngle(90);
    // Typed with several in "individual": nothing turns until "Apply".
    expect(each.current().map((e) => deg(elementAngles(e).heading))).toEqual([0, 0]);
    m2.apply();
    expect(each.current().map((e) => xy(elementPivot(e)))).toEqual([
      [50, 25],
      [250, 25],
    ]);
    expect(each.current().map((e) => deg(elementAngles(e).heading))).toEqual([90, 90]);
  });

  it('shows one element its heading and turns it to a typed one', () => {
    const { editor, current } = plan([at(10, 20, Math.PI / 6)]);
    const mode = enter(editor, new RotateMode());
    expect(mode.shownAngle()).toBeCloseTo(30, 9);
    const pivot = elementPivot(current()[0]);
    mode.enterAngle(-45);
    expect(deg(elementAngles(current()[0]).heading)).toBe(-45);
    expect(xy(elementPivot(current()[0]))).toEqual(xy(pivot));
  });

  it('resets the rotation keeping the centre of the box where it was, as one undo step', () => {
    const { editor, model, current } = plan([at(10, 20, 1.1)]);
    const before = xy(elementPivot(current()[0]));
    const index = model.current;
    const mode = enter(editor, new RotateMode());
    mode.reset();
    expect(deg(elementAngles(current()[0]).heading)).toBe(0);
    expect(xy(elementPivot(current()[0]))).toEqual(before);
    editor.leaveMode();
    expect(model.current).toBe(index + 1);
    editor.undo();
    expect(deg(elementAngles(current()[0]).heading)).toBeCloseTo(deg(1.1), 6);
  });

  it('offers reset with several elements only when each turns about its own centre', () => {
    const { editor } = plan([at(0, 0), at(200, 0)]);
    const mode = enter(editor, new RotateMode());
    expect(mode.canReset()).toBe(false);
    mode.setCoords('object');
    expect(mode.centre).toBe('individual');
    expect(mode.canReset()).toBe(true);
  });
});

describe('the handles of the rotate mode in the plan view', () => {
  const down = (p: Vec3) => new Ray3(new Vec3(p.x, p.y, 1000), new Vec3(0, 0, -1));

  it('turn the element by the knob\'s angle about the centre, which the centre handle moves', () => {
    const { editor, current } = plan([at(0, 0)]);
    enter(editor, new RotateMode());
    const [, knob] = editor.handles as PointHandle[];
    // The knob starts at the box's lower corner, (−0.25, −0.25) with the stroke; a quarter turn about (50, 25) takes it to (75.25, −25.25).
    const start = knob.worldPosition();
    expect(xy(start)).toEqual([-0.25, -0.25]);
    knob.press(start, null, NO_MODIFIERS);
    knob.move(down(new Vec3(75.25, -25.25, 0)), null, NO_MODIFIERS);
    knob.release(NO_MODIFIERS);
    expect(deg(elementAngles(current()[0]).heading)).toBe(90);
    expect(xy(elementPivot(current()[0]))).toEqual([50, 25]);

    // The centre moved to the box's corner (100, 0): the next turn goes about it.
    const [centre, knob2] = editor.handles as PointHandle[];
    centre.press(centre.worldPosition(), null, NO_MODIFIERS);
    centre.move(down(new Vec3(75, 50, 0)), null, NO_MODIFIERS);
    centre.release(NO_MODIFIERS);
    const p = knob2.worldPosition();
    knob2.press(p, null, NO_MODIFIERS);
    // Half a turn about (75, 50).
    knob2.move(down(new Vec3(150 - p.x, 100 - p.y, 0)), null, NO_MODIFIERS);
    expect(Math.abs(deg(elementAngles(current()[0]).heading))).toBe(90);
    expect(xy(elementPivot(current()[0]))).toEqual([100, 75]);
  });
});

describe('the rotate mode in 3D', () => {
  it('sets one element\'s heading, pitch and roll with its centre kept, and turns several by them about their common centre', () => {
    const one = plan([at(10, 20, 0.3)]);
    const m1 = enter(one.editor, new RotateMode());
    m1.setViewKind('3d');
    const pivot = elementPivot(one.current()[0]);
    m1.enterAngles([30, 10, -5]);
    const a = elementAngles(one.current()[0]);
    expect([deg(a.heading), deg(a.pitch), deg(a.roll)]).toEqual([30, 10, -5]);
    expect(elementPivot(one.current()[0]).sub(pivot).length()).toBeLessThan(1e-9);
    expect(m1.shownAngles().map((v) => Math.round(v * 1e6) / 1e6)).toEqual([30, 10, -5]);
    // Out of range values are held to ±180.
    m1.enterAngles([270, 0, 0]);
    expect(Math.abs(deg(elementAngles(one.current()[0]).heading))).toBe(180);

    const two = plan([at(0, 0), at(200, 0)]);
    const m2 = enter(two.editor, new RotateMode());
    m2.setViewKind('3d');
    m2.enterAngles([90, 0, 0]);
    expect(two.current().map((e) => xy(elementPivot(e)))).toEqual([
      [150, -75],
      [150, 125],
    ]);
    expect(m2.shownAngles()).toEqual([0, 0, 0]);
    // In 3D the X and Y keys act: both now point along +Y, so a turn about the world X raises their noses.
    m2.handleCommand('rotateXPosBig');
    expect(two.current().map((e) => Math.round(deg(elementAngles(e).pitch)))).toEqual([15, 15]);
  });
});

describe('the axes drawn for each element in 3D', () => {
  it('are its own axes through its centre, or the world axes through its world box enlarged by 1.2', () => {
    const { current } = plan([at(0, 0, Math.PI / 2)]);
    const [e] = current();
    const line = (a: { from: Vec3; to: Vec3; color: { r: number; g: number; b: number } }) => [...xy(a.from), ...xy(a.to), a.color.r, a.color.g, a.color.b];
    // The 100 × 50 rectangle (with its 0.5 stroke) turned a quarter: its own box is 100.5 along forward (world +Y), 50.5 along left (world −X).
    expect(individualAxes([e], 'object')[0].slice(0, 2).map(line)).toEqual([
      [-25, -25.375, -25, 125.375, 1, 0, 0],
      [12.875, 50, -62.875, 50, 0, 0.75, 0.5],
    ]);
    // Its world box is 50.5 × 100.5 about (−25, 50).
    expect(individualAxes([e], 'world')[0].slice(0, 2).map(line)).toEqual([
      [-70.45, 50, 20.45, 50, 1, 0, 0],
      [-25, -40.45, -25, 140.45, 0, 0.75, 0.5],
    ]);
    expect(individualAxes([e], 'object')[0][2].color).toMatchObject({ r: 0, g: 0, b: 1 });
  });
});

describe('the translate mode', () => {
  it('moves each element along its own forward axis in object coordinates', () => {
    const { editor, ops, current } = plan([at(0, 0), at(500, 0, Math.PI / 2)]);
    const mode = enter(editor, new TranslateMode('object'));
    mode.handleCommand('translateRightBig');
    mode.handleCommand('translateUp');
    expect(current().map((e) => xy(worldPose(e).position))).toEqual([
      [100, 1],
      [499, 100],
    ]);
    editor.leaveMode();
    expect(groups(ops)).toEqual([['repose']]);
  });

  it('moves all along the world axes, to a typed anchor position and by a typed delta', () => {
    const { editor, current } = plan([at(0, 0), at(500, 0, Math.PI / 2)]);
    const mode = enter(editor, new TranslateMode('world'));
    mode.handleCommand('translateDown');
    expect(current().map((e) => xy(worldPose(e).position))).toEqual([
      [0, -1],
      [500, -1],
    ]);
    // The default anchor is the middle of the bottom face of the union box [0, 500] × [−1, 99].
    expect(xy(mode.anchorPosition())).toEqual([250, 49]);
    mode.enterPosition(new Vec3(1250, 49, 0));
    expect(current().map((e) => xy(worldPose(e).position))).toEqual([
      [1000, -1],
      [1500, -1],
    ]);
    mode.setDelta([0, 10, 0]);
    mode.applyDelta();
    expect(mode.delta).toEqual([0, 0, 0]);
    expect(current().map((e) => xy(worldPose(e).position))).toEqual([
      [1000, 9],
      [1500, 9],
    ]);
  });
});

describe('the arrow handles of the translate mode', () => {
  /** Drags a handle from its place by a world offset, with rays looking down from above (or along the view). */
  function dragBy(h: PointHandle, offset: Vec3, view = new Vec3(0, 0, -1)) {
    const start = h.worldPosition();
    const ray = (p: Vec3) => new Ray3(p.sub(view.scale(1000)), view);
    h.press(start, null, NO_MODIFIERS);
    h.move(ray(start.add(offset.scale(0.5))), null, NO_MODIFIERS);
    h.move(ray(start.add(offset)), null, NO_MODIFIERS);
    h.release(NO_MODIFIERS);
  }

  it('move along the element\'s own axis in the plan view and along the world axis turned to the camera in 3D', () => {
    const flat = plan([at(0, 0, Math.PI / 2)]);
    const m1 = enter(flat.editor, new TranslateMode('object'));
    // The first pair is the forward axis, now world +Y; the arrow is held to it.
    const forward = flat.editor.handles[0] as PointHandle;
    dragBy(forward, new Vec3(7, 30, 0));
    expect(xy(worldPose(flat.current()[0]).position)).toEqual([0, 30]);
    expect(m1.changed).toBe(true);

    const deep = plan([at(0, 0)]);
    const m2 = enter(deep.editor, new TranslateMode('world'));
    m2.setViewKind('3d');
    // The upward arrow, turned to face a camera looking along +Y.
    const up = deep.editor.handles[4] as PointHandle;
    up.turnToCamera(new Vec3(0, 1, 0));
    dragBy(up, new Vec3(0, 0, 25), new Vec3(0, 1, 0));
    expect(round3(worldPose(deep.current()[0]).position)).toEqual([0, 0, 25]);
  });
});

describe('linked elements', () => {
  it('follow a move while in the mode and are recorded with it in the one step of leaving', () => {
    const { model, editor, ops, current } = plan([at(0, 0)]);
    // A connector from the rectangle's corner (100, 0) to (300, 0), its start linked to an anchor there.
    const mode = new ConnectorMode(undefined, (host, point) => (point.x < 150 ? (host.model.findElement('1') as PlacedElement) : null));
    editor.activateMode(mode);
    mode.pointerDown(new Vec3(100, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS);
    mode.pointerDown(new Vec3(300, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS);
    const line = model.elements.find((e) => e instanceof ConnectorLine) as ConnectorLine;
    editor.selectElements([current()[0]], true);
    ops.length = 0;
    const move = enter(editor, new TranslateMode('world'));
    move.handleCommand('translateUpBig');
    const followed = model.findElement(line.id) as ConnectorLine;
    expect(xy(followed.ends()!.start)).toEqual([100, 100]);
    expect(xy(followed.ends()!.end)).toEqual([300, 0]);
    expect(ops).toEqual([]);
    editor.leaveMode();
    expect(groups(ops)).toHaveLength(1);
    expect(groups(ops)[0]).toContain('modify');
    editor.undo();
    expect(xy((model.findElement(line.id) as ConnectorLine).ends()!.start)).toEqual([100, 0]);
    expect(xy(worldPose(current()[0]).position)).toEqual([0, 0]);
  });
});

describe('the transform commands', () => {
  it.each([
    ['rotate', 'rotation', 'world'],
    ['rotateObject', 'rotation', 'object'],
    ['translate', 'translate', 'world'],
    ['translateObject', 'translate', 'object'],
  ] as const)('"%s" enters the %s mode in %s coordinates', (command, modeId, coords) => {
    const { editor } = plan([at(0, 0)]);
    expect(editor.commands.transform(command)).toBe(true);
    expect(editor.mode?.modeId).toBe(modeId);
    expect((editor.mode as RotateMode | TranslateMode).coords).toBe(coords);
  });
});
