import { describe, expect, it, vi } from 'vitest';
import { PlacedElement, unionBounds, type ScalingKind } from '../../document/element';
import { snapshotState } from '../../document/model';
import type { Matrix4 } from '../../geometry/matrix';
import { Vec3 } from '../../geometry/vec3';
import { drawingModel, elementFromText } from '../../editor/testing/drawing-fixture';
import { planText } from '../../editor/testing/editor-fixture';
import { registerScaleTool, scaleAnchorPoint, scaleContextMenuEntries, scaleElements, scaleToolOffered } from './scale-tool';
import { VectorEditor } from '../../editor/vector-editor';

/** An element that says it scales but fails when asked. */
class Stubborn extends PlacedElement {
  constructor() {
    super();
    this.type = 'Stubborn';
  }
  override scalingKind(): ScalingKind {
    return 'uniform';
  }
  override getScaled(_m: Matrix4): PlacedElement {
    throw new Error('no');
  }
}

function plan(withStubborn = false) {
  const model = drawingModel();
  const a = elementFromText('<Path id="1" pos="0,0,0" path="M0 0L100 0L100 50L0 50z" width="0.5"/>', model.context) as PlacedElement;
  const b = elementFromText('<Path id="2" pos="200,0,0" path="M0 0L20 0L20 20z" width="0.5"/>', model.context) as PlacedElement;
  const elements: PlacedElement[] = [a, b];
  if (withStubborn) {
    const s = new Stubborn();
    s.id = '3';
    s.context = model.context;
    elements.push(s);
  }
  model.addElements(elements);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  editor.selectElements(elements.map((e) => model.findElement(e.id) as PlacedElement), true);
  return { model, editor };
}

describe('the "Scale elements" tool', () => {
  it('is offered only when every selected element scales', () => {
    const { editor } = plan();
    expect(scaleToolOffered(editor.selectedElements())).toBe(true);
    expect(scaleContextMenuEntries(editor, editor.selectedElements()).map((e) => e.id)).toEqual(['scale_elements']);
    const compass = new PlacedElement();
    expect(scaleToolOffered([...editor.selectedElements(), compass])).toBe(false);
    expect(scaleContextMenuEntries(editor, [compass])).toEqual([]);
    expect(scaleToolOffered([])).toBe(false);
    // through the element types' provider list, as the plan's context menu asks
    const menus = editor.contextMenus;
    const before = menus.providers.length;
    registerScaleTool(editor);
    try {
      expect(menus.collect(editor.selectedElements(), null).map((e) => e.id)).toContain('scale_elements');
      expect(menus.collect([compass], null).map((e) => e.id)).not.toContain('scale_elements');
    } finally {
      menus.providers.splice(before);
    }
  });

  it('scales about the chosen point of the union bounds, or the first element, as one undo step', () => {
    const { model, editor } = plan();
    const before = planText(model);
    const elements = editor.selectedElements();
    const bounds = unionBounds(elements)!;
    expect(scaleAnchorPoint(elements, new Vec3(1, 0, 0), 'box')).toEqual(new Vec3(bounds.higher.x, bounds.lower.y, bounds.lower.z));
    expect(scaleAnchorPoint(elements, new Vec3(1, 0.5, 0), 'origin')).toEqual(new Vec3(0, 0, 0));
    expect(scaleElements(editor, elements, 2, new Vec3(1, 0, 0), 'box')).toBe(true);
    const after = unionBounds(editor.selectedElements())!;
    // the right bottom corner stays where it was; the selection is twice as wide
    expect(after.higher.x).toBeCloseTo(bounds.higher.x, 6);
    expect(after.lower.y).toBeCloseTo(bounds.lower.y, 6);
    expect(after.higher.x - after.lower.x).toBeCloseTo(2 * (bounds.higher.x - bounds.lower.x), 1);
    expect((model.findElement('2') as PlacedElement).pose.position.x).toBeCloseTo(200 - (bounds.higher.x - 200), 6);
    expect(editor.selectedIds()).toEqual(['1', '2']);
    editor.undo();
    expect(planText(model)).toBe(before);
  });

  it('changes nothing when one element cannot scale', () => {
    const { model, editor } = plan(true);
    const before = planText(model);
    const mark = model.current;
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    try {
      expect(scaleElements(editor, editor.selectedElements(), 2, new Vec3(0.5, 0.5, 0), 'box')).toBe(false);
      expect(log.mock.calls[0]?.[0]).toBe('Scaling not supported by element');
    } finally {
      log.mockRestore();
    }
    expect(planText(model)).toBe(before);
    expect(model.current).toBe(mark);
    expect(scaleElements(editor, editor.selectedElements(), 0, new Vec3(0.5, 0.5, 0), 'box')).toBe(false);
  });
});
