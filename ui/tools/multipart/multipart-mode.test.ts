import { afterEach, describe, expect, it } from 'vitest';
import { PlacedElement } from '../../document/element';
import { solidEvaluationScheduler } from '../../document/parametric';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { defaultMaterial } from '../../mesh/material';
import { buildBox } from '../../structures/solids';
import { CsgNode, combineElements } from '../../elements/csg-node';
import { newSolidMesh } from '../../elements/triangle-mesh';
import { ovalEditor } from '../../editor/testing/editor-fixture';
import { MultipartMode, multipartModeFor, partRows } from './multipart-mode';
import type { ViewHandle } from '../../editing/canvas-2d-view';
import { SolidPrimitive } from '../../elements/solid-primitive';
import { ParametricElement as Parametric } from '../../document/parametric';
import { installDrawingTools, installInPlaceTools } from '../testing/install-tools';
import { PARAMETRIC_MODE_ID } from '../parametric/parametric-mode';

afterEach(() => solidEvaluationScheduler.clear());

/** A parametric box at (0, 400) and a mesh cube at (100, 400) joined in a union. */
function boxAndCubeUnion(f: ReturnType<typeof ovalEditor>): CsgNode {
  const solid = new SolidPrimitive();
  solid.id = f.model.nextElementId();
  solid.context = f.model.context;
  solid.setKind('box');
  solid.pose = new Pose(new Vec3(0, 400, 0));
  const other = newSolidMesh(buildBox(10, 10, 10, defaultMaterial()));
  other.id = f.model.nextElementId();
  other.pose = new Pose(new Vec3(100, 400, 0));
  f.model.addElements([solid, other]);
  return combineElements(f.model, [f.model.findElement(solid.id) as PlacedElement, f.model.findElement(other.id) as PlacedElement], 'union')!;
}

function fixture(count: number) {
  const f = ovalEditor();
  const boxes = Array.from({ length: count }, (_, i) => {
    const e = newSolidMesh(buildBox(10, 10, 10, defaultMaterial()));
    e.id = f.model.nextElementId();
    e.label = 'box ' + i;
    e.pose = new Pose(new Vec3(20 * i, 400, 0));
    return e;
  });
  f.model.addElements(boxes);
  const node = combineElements(f.model, boxes.map((b) => f.model.findElement(b.id) as PlacedElement), 'union')!;
  f.editor.registerSingleElementEditor((e) => multipartModeFor(e));
  f.editor.openElementEditor(node);
  const mode = f.editor.mode as MultipartMode;
  const labels = () => (f.model.findElement(node.id) as CsgNode | null)?.getChildren().map((c) => (c as PlacedElement).label) ?? null;
  return { ...f, node, mode, labels };
}

describe('multipart editor', () => {
  it('lists the parts with their tree ids and reorders and duplicates them', () => {
    const f = fixture(3);
    expect(f.mode).toBeInstanceOf(MultipartMode);
    expect(partRows(f.node).map((r) => r.id)).toEqual(['body/0', 'body/1', 'body/2']);
    f.mode.movePart(-1);
    expect(f.labels()).toEqual(['box 0', 'box 1', 'box 2']);
    f.mode.movePart(1);
    expect(f.labels()).toEqual(['box 1', 'box 0', 'box 2']);
    expect(f.mode.selectedPath).toEqual([1]);
    f.mode.movePart(1);
    expect(f.labels()).toEqual(['box 1', 'box 2', 'box 0']);
    f.mode.duplicatePart();
    expect(f.labels()).toEqual(['box 1', 'box 2', 'box 0', 'box 0 copy']);
    const ids = (f.model.findElement(f.node.id) as CsgNode).getChildren().map((c) => c.id);
    expect(new Set(ids).size).toBe(4);
  });

  it('replaces a union left with one part by that part when left', () => {
    const f = fixture(2);
    f.mode.takeOutPart();
    expect(f.labels()).toEqual(['box 1']);
    const out = f.model.elements.filter((e) => e instanceof PlacedElement && e.label === 'box 0');
    expect(out).toHaveLength(1);
    f.editor.leaveMode();
    expect(f.model.findElement(f.node.id)).toBeNull();
    const rest = f.model.elements.filter((e) => e instanceof PlacedElement && e.label.startsWith('box')).map((e) => (e as PlacedElement).label);
    expect(rest.sort()).toEqual(['box 0', 'box 1']);
  });

  it('deletes a node whose only part was taken out when left', () => {
    const f = fixture(1);
    f.mode.takeOutPart();
    expect(f.labels()).toEqual([]);
    f.editor.leaveMode();
    expect(f.model.findElement(f.node.id)).toBeNull();
  });

  it('picks the part under a press in an ortho view and moves a part in the view plane', () => {
    const f = fixture(3);
    const boxes = f.mode.partBoxes();
    expect(boxes.map((b) => b.path)).toEqual([[0], [1], [2]]);
    for (const b of boxes) {
      const centre = { x: (b.box.lower.x + b.box.higher.x) / 2, y: (b.box.lower.y + b.box.higher.y) / 2 };
      expect(f.mode.partAt('top', centre)).toEqual(b.path);
    }
    expect(f.mode.partAt('top', { x: boxes[0]!.box.lower.x - 5, y: boxes[0]!.box.lower.y })).toBeNull();
    const part = boxes[1]!.element;
    const before = boxes[1]!.box.clone();
    f.mode.moveInContainer(part, part.pose.clone(), new Vec3(0, 7, 3));
    const after = f.mode.partBoxes()[1]!.box;
    expect([after.lower.x - before.lower.x, after.lower.y - before.lower.y, after.lower.z - before.lower.z].map((v) => Math.round(v * 1e9) / 1e9 + 0)).toEqual([0, 7, 3]);
  });

  it("shows a parametric part's handles that can move in each view, and a drag there moves the handle with the pointer", () => {
    const f = ovalEditor();
    const node = boxAndCubeUnion(f);
    f.editor.registerSingleElementEditor((e) => multipartModeFor(e));
    f.editor.openElementEditor(node);
    const mode = f.editor.mode as MultipartMode;
    mode.select([0]);
    const part = mode.selectedPart() as SolidPrimitive;
    const handlesIn = (axis: 'top' | 'side') => (mode as unknown as { partHandles(a: string, p: PlacedElement): ViewHandle[] }).partHandles(axis, part);
    // The box's corner handle moves in x and y, its height handle only in z: the top view shows the first alone.
    expect(handlesIn('top')).toHaveLength(1);
    expect(handlesIn('side')).toHaveLength(2);
    const [corner] = handlesIn('top');
    corner!.onPress!();
    const to = { x: corner!.position.x + 6, y: corner!.position.y + 4 };
    corner!.onDrag!(to, false);
    const moved = handlesIn('top')[0]!.position;
    expect(moved.x).toBeCloseTo(to.x, 6);
    expect(moved.y).toBeCloseTo(to.y, 6);
  });
});

describe('the multipart editor\'s own history', () => {
  const recorded = (f: ReturnType<typeof fixture>) => {
    const ops: { t: string; entries?: { t: string }[] }[] = [];
    f.model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
    return () => ops.flatMap((o) => (o.entries ?? [o]).map((e) => e.t));
  };

  it('edits the container in place, undoes step by step, and records one modify when left', () => {
    const f = fixture(3);
    const ops = recorded(f);
    f.mode.movePart(1);
    f.mode.duplicatePart();
    // The copy is selected and known to the model under its new id.
    const copyId = f.mode.selectedPart()!.id;
    expect(f.model.findElement(copyId)).toBe(f.mode.selectedPart());
    f.mode.renamePart('  front  ');
    expect(f.labels()).toEqual(['box 1', 'box 0', 'front', 'box 2']);
    expect(ops()).toEqual([]);
    f.mode.undo();
    expect(f.labels()).toEqual(['box 1', 'box 0', 'box 0 copy', 'box 2']);
    f.mode.undo();
    expect(f.labels()).toEqual(['box 1', 'box 0', 'box 2']);
    expect(f.model.findElement(copyId)).toBeNull();
    // The parts the model finds are the parts the container holds.
    for (const c of (f.model.findElement(f.node.id) as CsgNode).getChildren()) expect(f.model.findElement(c.id)).toBe(c);
    f.mode.redo();
    f.mode.redo();
    expect(f.labels()).toEqual(['box 1', 'box 0', 'front', 'box 2']);
    f.editor.leaveMode();
    expect(ops()).toEqual(['modify']);
    f.editor.undo();
    expect(f.labels()).toEqual(['box 0', 'box 1', 'box 2']);
  });

  it('records the edits first when a part is taken out, and starts its history afresh', () => {
    const f = fixture(3);
    const ops = recorded(f);
    f.mode.renamePart('first');
    f.mode.takeOutPart();
    expect(ops()).toEqual(['modify', 'move']);
    expect(f.mode.undo()).toBe(false);
    f.editor.leaveMode();
    expect(ops()).toEqual(['modify', 'move']);
    const out = f.model.elements.find((e) => e instanceof PlacedElement && e.label === 'first');
    expect(out).toBeDefined();
  });

  it('records nothing when left without an edit, and empty names name nothing', () => {
    const f = fixture(2);
    const ops = recorded(f);
    f.mode.renamePart('box 0');
    f.editor.leaveMode();
    expect(ops()).toEqual([]);
    const g = fixture(2);
    g.mode.renamePart('   ');
    expect(g.labels()).toEqual(['', 'box 1']);
  });
});

describe('the parts\' own editors', () => {
  function partsEditor() {
    const f = ovalEditor();
    installDrawingTools(f.editor);
    installInPlaceTools(f.editor);
    const node = boxAndCubeUnion(f);
    f.editor.selectElements([node], true);
    f.editor.openElementEditor(node);
    return { ...f, node, mode: f.editor.mode as MultipartMode };
  }

  it('opens a part\'s own editor with Details… and comes back to the same part when it is left', async () => {
    const f = partsEditor();
    f.mode.select([1]);
    // A triangle mesh has no editor outside developer mode.
    expect(f.mode.partEditorOf(f.mode.selectedPart())).toBeNull();
    expect(f.mode.editPart()).toBe(false);
    f.mode.select([0]);
    expect(f.mode.editPart()).toBe(true);
    expect(f.editor.mode?.modeId).toBe(PARAMETRIC_MODE_ID);
    expect(f.editor.enteredGroup?.id).toBe(f.node.id);
    f.editor.leaveMode();
    await Promise.resolve();
    await Promise.resolve();
    const back = f.editor.mode as MultipartMode;
    expect(back).toBeInstanceOf(MultipartMode);
    expect(back.selectedPath).toEqual([0]);
    // The node was not tidied away meanwhile: both parts are still in it.
    expect(partRows(f.model.findElement(f.node.id) as PlacedElement)).toHaveLength(2);
    back.select([1]);
    f.editor.leaveMode();
    expect(f.editor.enteredGroup).toBeNull();
    expect(f.editor.selectedIds()).toEqual([f.node.id]);
  });

  it('is offered for a parametric element holding parts only after the parametric editor', () => {
    const f = ovalEditor();
    installDrawingTools(f.editor);
    installInPlaceTools(f.editor);
    const holder = Object.assign(new Parametric(), { type: 'PropBuilding' });
    holder.id = f.model.nextElementId();
    const part = newSolidMesh(buildBox(10, 10, 10, defaultMaterial()));
    part.id = f.model.nextElementId();
    holder.insertChildren([part]);
    f.model.addElements([holder]);
    const placed = f.model.findElement(holder.id) as PlacedElement;
    expect(f.editor.modes.editorsFor(placed).map((m) => m.modeId)).toEqual([PARAMETRIC_MODE_ID, 'multipart-editor']);
    const empty = Object.assign(new Parametric(), { type: 'PropBuilding' });
    expect(f.editor.modes.editorsFor(empty).map((m) => m.modeId)).toEqual([PARAMETRIC_MODE_ID]);
  });
});
