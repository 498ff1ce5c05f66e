import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../../document/element';
import { snapshotState } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { toSvgPathData } from '../../geometry/svg-path-data';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { drawingModel } from '../../editor/testing/drawing-fixture';
import { NO_MODIFIERS } from '../../editor/modifiers';
import type { EditMode } from '../../editor/edit-mode';
import { VectorEditor } from '../../editor/vector-editor';
import { Path } from '../../elements/path';
import { Polygon } from '../../track/segments';
import { PenMode, PolylineMode, RectangleMode, regularPolygonElement } from './drawing-mode';
import { PolygonEditorMode } from '../polygon/polygon-mode';

function plan() {
  const model = drawingModel();
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  return { model, editor, ops };
}

/** A press at plan point (x, y) with its screen point 1:1. */
const press = (mode: EditMode, x: number, y: number, double = false) =>
  mode.pointerDown(new Vec3(x, y, 0), null, [], 0, [{ x, y }], false, double, NO_MODIFIERS);
const hover = (mode: EditMode, x: number, y: number) => mode.move(new Vec3(x, y, 0), null, [], [{ x, y }], NO_MODIFIERS);
const release = (mode: EditMode) => mode.pointerUp([], 0, NO_MODIFIERS);
const kinds = (ops: { t: string; entries?: { t: string }[] }[]) => ops.map((o) => (o.entries ?? [o]).map((e) => e.t));

describe('the pen', () => {
  it('draws one straight segment from a click and a double click elsewhere, inserted and selected', () => {
    const { editor, model, ops } = plan();
    const pen = new PenMode();
    editor.activateMode(pen);
    press(pen, 100, 100);
    release(pen);
    hover(pen, 300, 100);
    press(pen, 300, 100);
    release(pen);
    press(pen, 301, 100, true);
    expect(editor.mode).toBeNull();
    expect(kinds(ops)).toEqual([['add']]);
    const path = model.elements.find((e) => e instanceof Path) as Path;
    expect(toSvgPathData(path.path, true)).toBe('M0,0H200');
    expect(path.pose.position).toEqual(new Vec3(100, 100, 0));
    expect([...editor.selectedIds()]).toEqual([path.id]);
  });

  it('inserts nothing after a single click and leaving', () => {
    const { editor, ops } = plan();
    const pen = new PenMode();
    editor.activateMode(pen);
    press(pen, 100, 100);
    release(pen);
    editor.leaveMode();
    expect(ops).toEqual([]);
  });

  it('makes a smooth node from a press and drag: the segment before ends in the mirrored control', () => {
    const { editor, model } = plan();
    const pen = new PenMode();
    editor.activateMode(pen);
    press(pen, 0, 0);
    release(pen);
    press(pen, 100, 0);
    hover(pen, 120, 30);
    release(pen);
    press(pen, 200, 0);
    release(pen);
    press(pen, 200, 2, true);
    const path = model.elements.find((e) => e instanceof Path) as Path;
    expect(toSvgPathData(path.path, true)).toBe('M0,0C0,0 80,-30 100,0C120,30 200,0 200,0');
  });
});

describe('the rectangle and polyline modes', () => {
  it('draws a rectangle of the family "rect" between press and release', () => {
    const { editor, model, ops } = plan();
    const mode = new RectangleMode();
    editor.activateMode(mode);
    press(mode, 300, 200);
    hover(mode, 100, 250);
    release(mode);
    expect(editor.mode).toBeNull();
    expect(kinds(ops)).toEqual([['add']]);
    const p = model.elements[0] as Path;
    expect(p.family()?.id).toBe('rect');
    const box = p.path.bounds();
    expect([box.lower.x, box.lower.y, box.higher.x, box.higher.y]).toEqual([100, 200, 300, 250]);
  });

  it('inserts no rectangle from a click without a move', () => {
    const { editor, ops } = plan();
    const mode = new RectangleMode();
    editor.activateMode(mode);
    press(mode, 300, 200);
    release(mode);
    expect(ops).toEqual([]);
  });

  it('draws a polygon through the pressed points, finished by a double press', () => {
    const { editor, model } = plan();
    const mode = new PolylineMode();
    editor.activateMode(mode);
    press(mode, 10, 10);
    press(mode, 110, 10);
    press(mode, 110, 60);
    press(mode, 112, 61, true);
    expect(editor.mode).toBeNull();
    const poly = model.elements[0] as Polygon;
    expect(poly.points.map((q) => [q.x, q.y])).toEqual([[0, 0], [100, 0], [100, 50]]);
  });

  it('puts the last corner of a regular polygon of 180° and 5 corners at 180°', () => {
    const poly = regularPolygonElement({ radius: 100, arc: Math.PI, corners: 5 }, { stroke: null, fill: null });
    const last = poly.points[4];
    expect(last.x).toBeCloseTo(-100, 9);
    expect(last.y).toBeCloseTo(0, 9);
    expect([poly.closed, poly.filled]).toEqual([true, true]);
  });
});

describe('the polygon editor', () => {
  function baseboard() {
    const { model, editor, ops } = plan();
    const poly = new Polygon();
    poly.id = '1';
    poly.context = model.context;
    poly.pose = new Pose(new Vec3(1000, 0, 0));
    poly.points = [new Vec3(0, 0, 0), new Vec3(100, 0, 0), new Vec3(100, 100, 0), new Vec3(0, 100, 0)];
    poly.closed = true;
    poly.filled = true;
    model.addElements([poly]);
    snapshotState(model, true);
    ops.length = 0;
    const element = model.findElement('1') as Polygon;
    editor.selectElements([element as PlacedElement], true);
    const mode = new PolygonEditorMode();
    editor.activateMode(mode);
    return { model, editor, ops, mode, element };
  }

  it('inserts a corner on an edge, deletes one, gives it a height as a table top, in one modify undone and redone together', () => {
    const { editor, ops, mode, element } = baseboard();
    // The closing edge's middle is (0, 50).
    mode.insertVertex(4, new Vec2(0, 50));
    mode.moveVertex(4, new Vec2(-20, 50));
    expect(element.points).toHaveLength(5);
    mode.selectedVertex = 1;
    expect(mode.handleCommand('delete')).toBe(true);
    mode.setHeight(25);
    expect([element.height, element.table]).toEqual([25, true]);
    editor.leaveMode();
    expect(kinds(ops)).toEqual([['modify']]);
    const xy = () => (editor.model.findElement('1') as Polygon).points.map((q) => [q.x, q.y]);
    expect(xy()).toEqual([[0, 0], [100, 100], [0, 100], [-20, 50]]);
    editor.undo();
    expect(xy()).toHaveLength(4);
    expect((editor.model.findElement('1') as Polygon).height).toBe(0);
    editor.redo();
    expect(xy()).toEqual([[0, 0], [100, 100], [0, 100], [-20, 50]]);
  });

  it('keeps at least two corners, and records nothing without a change', () => {
    const { editor, ops, mode, element } = baseboard();
    element.points.splice(2);
    mode.selectedVertex = 0;
    expect(mode.deleteSelected()).toBe(false);
    mode.setHeight(-5);
    expect(element.height).toBe(0);
    editor.leaveMode();
    expect(ops).toEqual([]);
  });
});
