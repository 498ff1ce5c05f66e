// The frame's commands on a real editor and model: CSG of selected solids (the "_keep" variants
// on copies), nothing for a selection that offers nothing to combine, and the 2D/3D toggle.

import { afterEach, describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { solidEvaluationScheduler } from '../document/parametric';
import { readZvl, writeZvl } from '../document/zvl';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { defaultMaterial } from '../mesh/material';
import { buildBox } from '../structures/solids';
import { VectorEditor, type ViewModeName } from '../editor/vector-editor';
import { CsgNode } from '../elements/csg-node';
import { newSolidMesh } from '../elements/triangle-mesh';
import { CountingSlots, solidsContext, solidsDocument } from '../elements/testing/solids-fixture';
import type { App } from './app';
import { OrthoView, RecordingDisplay } from '../editor/testing/ortho-view';
import { createEditorKit } from '../editor/kit';
import { combineSelection, registerTools, toggle2d3d } from './tools';

afterEach(() => solidEvaluationScheduler.clear());

/** Three boxes in a plan with an editor, and the parts of an App the commands use. */
async function boxesApp() {
  const doc = solidsDocument(solidsContext({ solidSlots: new CountingSlots() }));
  const boxes = ['2', '3', '4'].map((id, i) => {
    const e = newSolidMesh(buildBox(10, 10, 10, defaultMaterial()));
    e.pose = new Pose(new Vec3(5 * i, 0, 0));
    return { ...e.toNode(false), id };
  });
  await doc.load(readZvl(writeZvl({ _type: 'Plan', version: '5', _items: boxes }))!);
  const editor = new VectorEditor(doc.model);
  const modes: ViewModeName[] = [];
  const app = {
    editor,
    doc,
    setViewMode: (mode: ViewModeName) => {
      modes.push(mode);
      editor.setViewMode(mode);
    },
  } as unknown as App;
  const element = (id: string) => doc.model.findElement(id) as PlacedElement;
  return { app, doc, editor, element, modes };
}

describe('CSG commands', () => {
  it.each([
    ['csg_subtract', 'subtract'],
    ['csg_union', 'union'],
    ['csg_intersect', 'intersection'],
  ])('%s makes one %s node of the selected solids, in one undoable step', async (command, operation) => {
    const { app, doc, editor, element } = await boxesApp();
    editor.selectElements([element('2'), element('4')], true);
    const before = doc.model.current;
    const node = combineSelection(app, command) as CsgNode;
    expect(node).toBeInstanceOf(CsgNode);
    expect(node.operation).toBe(operation);
    expect(node.getChildren().map((e) => e.id)).toEqual(['2', '4']);
    expect(doc.model.elements.map((e) => e.id)).toEqual(['3', node.id]);
    expect(editor.selectedIds()).toEqual([node.id]);
    expect(doc.model.current).toBe(before + 1);
    doc.model.undo();
    expect(doc.model.elements.map((e) => e.id)).toEqual(['2', '3', '4']);
  });

  it('keeps the originals for the "_keep" variants and combines copies of them', async () => {
    const { app, doc, editor, element } = await boxesApp();
    editor.selectElements([element('2'), element('3')], true);
    const before = doc.model.current;
    const node = combineSelection(app, 'csg_union_keep') as CsgNode;
    expect(node.operation).toBe('union');
    const top = doc.model.elements.map((e) => e.id);
    expect(top.slice(0, 3)).toEqual(['2', '3', '4']);
    expect(top).toContain(node.id);
    const operands = node.getChildren().map((e) => e.id);
    expect(operands).toHaveLength(2);
    expect(operands.some((id) => ['2', '3', '4'].includes(id))).toBe(false);
    expect(doc.model.current).toBe(before + 1);
  });

  it('does nothing with fewer than two elements or an unknown command', async () => {
    const { app, doc, editor, element } = await boxesApp();
    const before = doc.model.current;
    editor.selectElements([element('2')], true);
    expect(combineSelection(app, 'csg_union')).toBeNull();
    editor.selectElements([element('2'), element('3')], true);
    expect(combineSelection(app, 'csg_xor')).toBeNull();
    expect(doc.model.current).toBe(before);
  });
});

describe('the 2D/3D toggle', () => {
  it('goes from the plan view to the 3D view and back, and from any 3D view to the plan view', async () => {
    const { app, editor, modes } = await boxesApp();
    toggle2d3d(app);
    toggle2d3d(app);
    editor.setViewMode('3d_trackball');
    toggle2d3d(app);
    expect(modes).toEqual(['3d_kolmo', '2d', '2d']);
  });
});

describe('the frame command table', () => {
  it('binds the rows of a mode that a tool on the window\'s kit acts on itself (the track insertion mode), and only then', async () => {
    const { doc } = await boxesApp();
    const frame = (forwarded: boolean) => {
      const kit = createEditorKit({ model: doc.model, keyboard: { develMode: () => false, window: new EventTarget(), document: new EventTarget() } });
      if (forwarded) kit.commands.forwardMode('inserting_rails');
      registerTools({ kit, editor: kit.editor } as unknown as App);
      return kit.keyboard!;
    };
    expect(frame(false).findCommand('switchTargetConnector', 'inserting_rails')).toBeUndefined();
    expect(frame(true).findCommand('switchTargetConnector', 'inserting_rails')?.id).toBe('switchTargetConnector');
  });
});
