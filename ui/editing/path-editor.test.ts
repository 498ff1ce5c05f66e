import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { snapshotState } from '../document/model';
import { CubicSegment } from '../geometry/segments';
import { toSvgPathData } from '../geometry/svg-path-data';
import { Vec3 } from '../geometry/vec3';
import { drawingModel, elementFromText } from '../editor/testing/drawing-fixture';
import { NO_MODIFIERS } from '../editor/modifiers';
import { VectorEditor } from '../editor/vector-editor';
import type { Path } from '../elements/path';
import { PathEditorMode } from './path-editor';

/** A free path placed at (1000, 0), selected, with the path editor entered. */
function editing(data: string) {
  const model = drawingModel();
  const e = elementFromText(`<Path id="1" path="${data}" width="0.5"/>`, model.context) as Path;
  e.pose.position = new Vec3(1000, 0, 0);
  model.addElements([e]);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  const element = model.findElement('1') as Path;
  editor.selectElements([element as PlacedElement], true);
  const mode = new PathEditorMode();
  editor.activateMode(mode);
  return { model, editor, mode, element, ops };
}

const kinds = (ops: { t: string; entries?: { t: string }[] }[]) => ops.map((o) => (o.entries ?? [o]).map((e) => e.t));

describe('the path editor', () => {
  it('bends a straight segment into a cubic through the pointer and records one modify on leave, undone at once', () => {
    const { editor, mode, element, ops } = editing('M0 0L100 0L100 100');
    expect(mode.pointerDown(new Vec3(1050, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS)).toBe(true);
    mode.move(new Vec3(1050, 30, 0), null, [], [], NO_MODIFIERS);
    mode.pointerUp([], 0, NO_MODIFIERS);
    const s = element.path.subPaths[0].segments[0];
    expect(s).toBeInstanceOf(CubicSegment);
    const q = s.pointAt(0.5);
    expect(Math.abs(q.x - 50) + Math.abs(q.y - 30)).toBeLessThan(1e-9);
    editor.leaveMode();
    expect(kinds(ops)).toEqual([['modify']]);
    editor.undo();
    expect(toSvgPathData((editor.model.findElement('1') as Path).path, true)).toBe('M0,0H100V100');
  });

  it('deletes the selected node with the delete command, and the whole path when one segment is left', () => {
    const { editor, mode, ops } = editing('M0 0L100 0L100 100');
    mode.selected = [mode.nodes[1]];
    expect(mode.handleCommand('delete')).toBe(true);
    expect(toSvgPathData(mode.element!.path, true)).toBe('M0,0L100,100');
    mode.selected = [mode.nodes[0]];
    expect(mode.handleCommand('delete')).toBe(true);
    // The last segment went: the mode left and the element is deleted in the same step.
    expect(editor.mode).toBeNull();
    expect(kinds(ops)).toEqual([['delete']]);
    expect(editor.model.findElement('1')).toBeNull();
  });

  it('leaves without recording anything when a press misses and nothing changed', () => {
    const { editor, mode, ops } = editing('M0 0L100 0');
    mode.selected = [];
    expect(mode.canRun('delete-point')).toBe(false);
    expect(mode.canRun('split-segment')).toBe(false);
    editor.leaveMode();
    expect(ops).toEqual([]);
  });

  it('runs the toolbar on the picked segment and the selected nodes', () => {
    const { mode, element } = editing('M0 0L100 0L200 0');
    mode.pointerDown(new Vec3(1050, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS);
    mode.pointerUp([], 0, NO_MODIFIERS);
    expect(mode.run('make-quadratic-bezier')).toBe(true);
    expect(element.path.subPaths[0].segments[0].kind).toBe('quad');
    mode.selected = [mode.nodes[1]];
    expect(mode.run('split-point')).toBe(true);
    expect(element.path.subPaths).toHaveLength(2);
    mode.selected = [mode.nodes.find((n) => n.sub === 0 && n.index === 1)!];
    // Its partner end lies on it: combining needs no second selection.
    expect(mode.run('combine-points')).toBe(true);
    expect(element.path.subPaths).toHaveLength(1);
  });
});
