import { afterEach, describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { solidEvaluationScheduler } from '../document/parametric';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { defaultMaterial } from '../mesh/material';
import { buildBox } from '../structures/solids';
import { CsgNode, combineElements } from '../elements/csg-node';
import { newSolidMesh } from '../elements/triangle-mesh';
import { ovalEditor } from '../editor/testing/editor-fixture';
import { MultipartMode, multipartModeFor, partRows } from './multipart-mode';

afterEach(() => solidEvaluationScheduler.clear());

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
});
