import { describe, expect, it } from 'vitest';
import { snapshotState } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { drawingModel } from '../../editor/testing/drawing-fixture';
import { NO_MODIFIERS } from '../../editor/modifiers';
import { VectorEditor } from '../../editor/vector-editor';
import { PointHandle } from '../../editor/handles/handle-base';
import { SolidPrimitive } from '../../elements/solid-primitive';
import { ParametricElementEditorMode } from './parametric-mode';
import { applyGripRectangle, keyValue } from '../../editing/parametric-grips';

/** One solid of a kind with the given parameters at a pose, selected, with the mode entered. */
function editing(kind: string, values: Record<string, number>, pose = new Pose()) {
  const model = drawingModel();
  const solid = new SolidPrimitive();
  solid.id = '1';
  solid.context = model.context;
  solid.setKind(kind);
  for (const [k, v] of Object.entries(values)) solid.parameters.setFloatParameter(k, v);
  solid.pose = pose;
  model.addElements([solid]);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  const element = model.findElement('1') as SolidPrimitive;
  editor.selectElements([element], true);
  const mode = new ParametricElementEditorMode();
  editor.activateMode(mode);
  const drag = (grip: number, to: Vec2) => {
    mode.grips!.moveGrip(grip, to, NO_MODIFIERS);
    mode.grips!.handles[grip].release(NO_MODIFIERS);
  };
  return { model, editor, mode, element, ops, drag };
}

const kinds = (ops: { t: string; entries?: { t: string }[] }[]) => ops.map((o) => (o.entries ?? [o]).map((e) => e.t));

describe('the parametric element editor', () => {
  it('moves the element along its own x when the lower-left grip moves, keeping the far side', () => {
    const heading = Math.PI / 2;
    const { editor, mode, element, ops, drag } = editing('box', { sizeX: 2000, sizeY: 1000 }, new Pose(new Vec3(500, 0, 0), new Vec3(Math.cos(heading), Math.sin(heading), 0)));
    drag(0, new Vec2(100, 0));
    expect(keyValue(element, 'sizeX')).toBe(1900);
    expect(keyValue(element, 'sizeY')).toBe(1000);
    // Its own x points along world y.
    expect(element.pose.position.x).toBeCloseTo(500, 9);
    expect(element.pose.position.y).toBeCloseTo(100, 9);
    expect(mode.edited).toBe(true);
    editor.leaveMode();
    expect(kinds(ops)).toEqual([['modify']]);
  });

  it('holds a radius at its own minimum when the square is dragged to nothing', () => {
    const { element } = editing('sphere', { radius: 500 });
    // An inverted square (upper corner below the lower one).
    expect(applyGripRectangle(element, 'radius', new Vec2(0, 0), new Vec2(-10, -10))).toBe(true);
    expect(keyValue(element, 'radius')).toBe(3);
    applyGripRectangle(element, 'radius', new Vec2(0, 0), new Vec2(300, 200));
    expect(keyValue(element, 'radius')).toBe(100);
  });

  it('hides a handle that moves only up in the plan view and shows it in 3D', () => {
    const { mode } = editing('box', { sizeX: 100, sizeY: 100, sizeZ: 100 });
    const all = mode.handleSet!.list.length;
    expect(mode.shown.length).toBe(all - 1);
    mode.setViewKind('3d');
    expect(mode.shown.length).toBe(all);
  });

  it('undoes inside the mode step by step and records nothing once everything is undone', () => {
    const { editor, mode, element, ops, drag } = editing('box', { sizeX: 2000, sizeY: 1000 });
    drag(3, new Vec2(2500, 500));
    drag(3, new Vec2(3000, 500));
    expect(keyValue(element, 'sizeX')).toBe(3000);
    expect(mode.undo()).toBe(true);
    expect(keyValue(element, 'sizeX')).toBe(2500);
    expect(mode.undo()).toBe(true);
    expect(keyValue(element, 'sizeX')).toBe(2000);
    expect(mode.edited).toBe(false);
    expect(mode.redo()).toBe(true);
    expect(keyValue(element, 'sizeX')).toBe(2500);
    expect(mode.undo()).toBe(true);
    editor.leaveMode();
    expect(ops).toEqual([]);
  });

  it('records nothing when left without a change, and leaves at once for an element it does not edit', () => {
    const { editor, ops } = editing('box', { sizeX: 100, sizeY: 100 });
    editor.leaveMode();
    expect(ops).toEqual([]);
    editor.selectElements([], true);
    const other = new ParametricElementEditorMode();
    editor.activateMode(other);
    expect(editor.mode).toBeNull();
  });

  it('takes a side-panel field change and a variant change as one step each of its history', () => {
    const { editor, mode, element, ops, model } = editing('box', { sizeX: 2000, sizeY: 1000 });
    const keys = element.parameterView();
    keys.setFloatValue('sizeX', 1500);
    mode.fieldChanged();
    keys.setFloatValue('sizeX', 1200);
    mode.fieldChanged();
    element.setVariant('sphere');
    mode.variantChanged();
    // The grips follow the new kind at once.
    expect(mode.grips?.handles.length).toBe(8);
    expect(element.kind).toBe('sphere');
    expect(mode.undo()).toBe(true);
    expect(element.kind).toBe('box');
    expect(keyValue(element, 'sizeX')).toBe(1200);
    expect(mode.undo()).toBe(true);
    expect(keyValue(element, 'sizeX')).toBe(1500);
    expect(mode.redo()).toBe(true);
    editor.leaveMode();
    expect(kinds(ops)).toEqual([['modify']]);
    expect(keyValue(model.findElement('1') as SolidPrimitive, 'sizeX')).toBe(1200);
  });
});

describe('the parametric element editor when the plan scale changes', () => {
  it('builds its grips again at the new scale once the change is done', async () => {
    const { editor, mode } = editing('box', { sizeX: 2000, sizeY: 1000 });
    const corners = (m: ParametricElementEditorMode) => m.grips!.handles.map((h) => [h.position.x, h.position.y]);
    const before = corners(mode);
    editor.setPlanScale(87);
    await new Promise((done) => setTimeout(done, 0));
    const after = corners(mode);
    expect(after).not.toEqual(before);
    // As a mode entered afresh at that scale builds them.
    editor.leaveMode();
    const again = new ParametricElementEditorMode();
    editor.activateMode(again);
    expect(after).toEqual(corners(again));
  });
});

describe('the parametric element editor at a plan scale', () => {
  it('puts the handles of an element built in prototype millimetres where the element is, and reads their drags back', async () => {
    const { editor, mode, element } = editing('box', { sizeX: 1000, sizeY: 1000, sizeZ: 1000 }, new Pose(new Vec3(100, 0, 0)));
    editor.setPlanScale(87);
    await new Promise((done) => setTimeout(done, 0));
    mode.setViewKind('3d');
    const top = editor.handles.find((h): h is PointHandle => h instanceof PointHandle && Math.abs(h.worldPosition().z - 1000 / 87) < 1e-6);
    expect(top, 'a handle on the top face').toBeDefined();
    expect(top!.worldPosition().x).toBeCloseTo(100 + 500 / 87, 6);
    top!.onMove!(new Vec2(), new Vec3(100 + 500 / 87, 500 / 87, 20), new Vec2(), NO_MODIFIERS);
    expect(keyValue(element, 'sizeZ')).toBeCloseTo(20 * 87, 6);
  });
});
