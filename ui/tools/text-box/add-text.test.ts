// "Add Text" on a real editor and model: the new text box is dragged into the plan and its
// text editor opens where it is dropped, once.

import { afterEach, describe, expect, it } from 'vitest';
import { solidEvaluationScheduler } from '../../document/parametric';
import { readZvl, writeZvl } from '../../document/zvl';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { defaultMaterial } from '../../mesh/material';
import { buildBox } from '../../structures/solids';
import { VectorEditor } from '../../editor/vector-editor';
import { newSolidMesh } from '../../elements/triangle-mesh';
import { CountingSlots, solidsContext, solidsDocument } from '../../elements/testing/solids-fixture';
import { OrthoView, RecordingDisplay } from '../../editor/testing/ortho-view';
import { TextRect } from '../../elements/text-rect';
import { toolbarOf } from '../../editor/kit';
import { installInPlaceTools } from '../testing/install-tools';
import { textBoxTool } from './install';
import { addTextBox } from './add-text';
import { TEXT_BOX_MODE_ID } from './text-box-mode';

afterEach(() => solidEvaluationScheduler.clear());

/** Three boxes in a plan with an editor, and the text-box tool installed on it. */
async function boxesApp() {
  const doc = solidsDocument(solidsContext({ solidSlots: new CountingSlots() }));
  const boxes = ['2', '3', '4'].map((id, i) => {
    const e = newSolidMesh(buildBox(10, 10, 10, defaultMaterial()));
    e.pose = new Pose(new Vec3(5 * i, 0, 0));
    return { ...e.toNode(false), id };
  });
  await doc.load(readZvl(writeZvl({ _type: 'Plan', version: '5', _items: boxes }))!);
  const editor = new VectorEditor(doc.model);
  const kit = installInPlaceTools(editor);
  return { app: { editor }, kit, doc, editor };
}

describe('Add Text', () => {
  it('drags a new text box into the plan and opens its text editor where it is dropped, once', async () => {
    const { app, kit, editor } = await boxesApp();
    editor.attachView(new OrthoView(), new RecordingDisplay());
    const events: string[] = [];
    editor.hooks.onAfterDrop = (elements) => events.push('dropped ' + elements.map((e) => e.type).join());
    const first = editor.hooks.onAfterDrop;
    // The editor opens once the drop is over: outside its change group, the drag ended.
    editor.openElementEditor = (element, modeId) => void events.push(`edit ${element.type} ${modeId} ${editor.state} ${editor.model.groupDepth}`);
    toolbarOf([textBoxTool], kit, {}).find((t) => t.id === 'add-text')!.start();
    expect(editor.state).toBe('dragging_elements');
    editor.endDrag();
    await Promise.resolve();
    const text = app.editor.model.allElements().filter((e) => e instanceof TextRect);
    expect(text.map((e) => [(e as TextRect).width, (e as TextRect).height])).toEqual([[100, 30]]);
    expect(events).toEqual(['dropped TextRect', `edit TextRect ${TEXT_BOX_MODE_ID} navigation 0`]);
    expect(editor.hooks.onAfterDrop).toBe(first);
  });

  it('opens no text editor when the box was not the one dropped', async () => {
    const { app, editor } = await boxesApp();
    const opened: string[] = [];
    editor.openElementEditor = (element) => void opened.push(element.type);
    addTextBox(editor);
    editor.hooks.onAfterDrop!([], editor.model);
    expect([opened, editor.hooks.onAfterDrop, editor.model.allElements().some((e) => e instanceof TextRect)]).toEqual([[], undefined, false]);
  });
});
