import { describe, expect, it } from 'vitest';
import { snapshotState } from '../../document/model';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { drawingModel } from '../../editor/testing/drawing-fixture';
import type { PointHandle } from '../../editor/handles/handle-base';
import { NO_MODIFIERS } from '../../editor/modifiers';
import { VectorEditor } from '../../editor/vector-editor';
import { Path } from '../../elements/path';
import { installDrawingTools } from '../testing/install-tools';
import { draggedHeight, longestEdgeMiddle, MIN_FAMILY_BOX, ShapeFamilyMode } from './shape-family-mode';

/** A rounded rectangle of 200 x 100 over (-100, 0)..(100, 100), selected, with its editor entered. */
function editing() {
  const model = drawingModel();
  const path = new Path();
  path.id = '1';
  path.context = model.context;
  path.setVariant('rect');
  path.setShapeBox(new Vec2(-100, 0), new Vec2(100, 100));
  model.addElements([path]);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  installDrawingTools(editor);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  const element = model.findElement('1') as Path;
  editor.selectElements([element], true);
  editor.openElementEditor(element);
  const mode = editor.mode as ShapeFamilyMode;
  const drag = (grip: number, to: Vec2) => {
    mode.grips!.moveGrip(grip, to, NO_MODIFIERS);
    mode.grips!.handles[grip].release(NO_MODIFIERS);
  };
  return { model, editor, mode, element, ops, drag };
}

const kinds = (ops: { t: string; entries?: { t: string }[] }[]) => ops.map((o) => (o.entries ?? [o]).map((e) => e.t));

describe('the shape-family mode', () => {
  it('sets the family box from its grips, never below the smallest side, as steps of its history, and records one modify', () => {
    const { editor, mode, element, ops, drag } = editing();
    const right = mode.grips!.handles.findIndex((h) => Math.abs(h.position.x - 100) < 1e-9 && Math.abs(h.position.y - 50) < 1e-9);
    expect(right).toBeGreaterThanOrEqual(0);
    drag(right, new Vec2(300, 50));
    expect(element.shapeBox()).toMatchObject({ width: 400, height: 100, x: 100, y: 0 });
    // The path is the family's outline over the new box.
    const b = element.path.bounds();
    expect([b.lower.x, b.higher.x]).toEqual([-100, 300]);
    drag(right, new Vec2(-200, 50));
    expect(element.shapeBox().width).toBe(MIN_FAMILY_BOX);
    expect(mode.undo()).toBe(true);
    expect(element.shapeBox().width).toBe(400);
    editor.leaveMode();
    expect(kinds(ops)).toEqual([['modify']]);
  });

  it('drags a family handle along its axis into the family value, and records nothing when nothing changed', () => {
    const { editor, mode, element, ops } = editing();
    const set = element.handles();
    expect(set.list.length).toBe(1);
    const handle = mode['handles'][mode.grips!.handles.length] as PointHandle;
    // The corner-radius handle sits on the top edge and moves only along x.
    handle.onMove!(new Vec2(0, 0), new Vec3(70, 100, 0), new Vec2(0, 0), NO_MODIFIERS);
    expect(element.shapeParams().raw('cornerRadius')).toBeCloseTo(30, 9);
    handle.onRelease!(NO_MODIFIERS);
    expect(mode.undo()).toBe(true);
    editor.leaveMode();
    expect(ops).toEqual([]);
  });

  it('hands a path turned free over to the node editor', async () => {
    const { editor, mode, element } = editing();
    element.setVariant('free');
    mode.variantChanged();
    await new Promise((r) => setTimeout(r, 0));
    expect(element.family()).toBeUndefined();
    expect(editor.mode?.modeId).toBe('path-editor');
  });

  it.each([
    // height, precision, result
    [12.4, 1, 12],
    [12.6, 1, 13],
    [-5, 1, 0],
    [7.3, 5, 5],
    [7.3, 0, 7.3],
  ])('rounds a dragged height of %f to %f as %f', (h, p, out) => {
    expect(draggedHeight(h, p)).toBeCloseTo(out, 9);
  });

  it('puts the height handle over the middle of the longest edge', () => {
    expect(longestEdgeMiddle([[new Vec2(0, 0), new Vec2(10, 0), new Vec2(10, 40)], [new Vec2(0, 0), new Vec2(5, 5)]])).toEqual(new Vec2(10, 20));
    expect(longestEdgeMiddle([[new Vec2(1, 1)]])).toBeNull();
  });
});
