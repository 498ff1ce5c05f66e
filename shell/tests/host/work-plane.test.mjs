// The work plane and the annotation inserts in the real program: Edit › Edit Workplane… opens the
// workplane editor on the current plane, a typed height becomes the work plane on OK and Close
// leaves it; the plan's context menu sets it through the selected piece's base; "More annotation
// kinds" in the drawing toolbar puts a block annotation on the pointer, dropped on the annotation
// layer; Insert › Track annotation… opens the new annotation's dialog.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runProbe } from './probe-page.mjs';

const STEPS = `
    const editorDialog = () => dialog('Workplane editor');
    const plane = () => ({ n: [app.editor.workingPlane.normal.x, app.editor.workingPlane.normal.y, app.editor.workingPlane.normal.z].map((v) => Math.round(v * 1e6) / 1e6 + 0), d: Math.round(app.editor.workingPlane.d * 1e6) / 1e6 + 0 });
    const before = plane();
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'setWorkPlane' });
    await until(editorDialog, 'the workplane editor (menu: ' + JSON.stringify(clicked) + ')');
    const height = editorDialog().querySelector('.workplane-row input');
    const typed = async (value) => {
      height.focus();
      height.value = value;
      height.dispatchEvent(new Event('input', { bubbles: true }));
      height.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      height.blur();
      height.dispatchEvent(new Event('change', { bubbles: true }));
      await frame();
    };
    await typed('120');
    const equation = editorDialog().querySelector('.workplane-equation').textContent;
    await shot('workplane-editor');
    editorDialog().querySelector('button[data-result="OK"]').click();
    await until(() => !editorDialog(), 'the editor to close');
    const afterOk = plane();
    await shell.invoke('__test_activate_menu', { label: 'main', id: 'setWorkPlane' });
    await until(editorDialog, 'the workplane editor again');
    const shownAgain = editorDialog().querySelector('.workplane-equation').textContent;
    await typed('300');
    editorDialog().querySelector('button[data-result="CLOSE"]').click();
    await until(() => !editorDialog(), 'the editor to close');
    const afterClose = plane();

    // The context menu of one selected piece sets the plane through its base.
    const piece = app.placedElements()[0];
    app.editor.selectElements([piece], true);
    await frame();
    rightPress(piece);
    await until(() => document.getElementById('set-workplane-to-base-context-menu'), 'the context menu entry');
    await shot('workplane-context-menu');
    document.getElementById('set-workplane-to-base-context-menu').click();
    await frame();
    const base = plane();
    const pieceZ = Math.round(piece.pose.position.z * 1e6) / 1e6 + 0;
    app.editor.clearSelection();

    // "More annotation kinds": the block annotation follows the pointer and is dropped with a click.
    const annotations = () => app.placedElements().filter((e) => e.type === 'TrackAnnotation');
    const count = annotations().length;
    const kinds = document.querySelector('.insert-tool-group.more-annotation-kinds');
    kinds.querySelector('.function-selector').click();
    const entry = () => [...document.querySelectorAll('.popup-menu-entry')].find((e) => e.textContent.trim() === 'Add Block annotation');
    await until(entry, 'the annotation kinds');
    const offered = [...document.querySelectorAll('.popup-menu-entry')].map((e) => e.textContent.trim());
    await shot('annotation-kinds');
    entry().click();
    const canvas = app.canvas.pane.canvas;
    const box = canvas.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true };
    canvas.dispatchEvent(new PointerEvent('pointermove', { ...at, buttons: 0 }));
    await frame();
    canvas.dispatchEvent(new PointerEvent('pointerdown', { ...at, button: 0, buttons: 1 }));
    canvas.dispatchEvent(new PointerEvent('pointerup', { ...at, button: 0, buttons: 0 }));
    await until(() => annotations().length === count + 1, 'the dropped annotation');
    const dropped = annotations().at(-1);
    await frame();
    await shot('annotation-dropped');

    await shell.invoke('__test_activate_menu', { label: 'main', id: 'newTrackAnnotation' });
    await until(() => dialog('New track annotation'), 'the new annotation dialog');
    dialog('New track annotation').querySelector('button[data-result="CLOSE"]').click();
    await until(() => !dialog('New track annotation'), 'the dialog to close');
    return { before, equation, afterOk, shownAgain, afterClose, base, pieceZ, offered, dropped: { kind: dropped.kind, layer: dropped.layer }, count: annotations().length - count };
`;

test("the work plane from the workplane editor and from a piece's base; annotations of a chosen kind from the drawing toolbar", async () => {
  const r = await runProbe(STEPS);
  assert.deepEqual(r.before, { n: [0, 0, 1], d: 0 });
  assert.match(r.equation, /^\+0\.00x \+0\.00y \+1\.00z -120/);
  assert.deepEqual(r.afterOk, { n: [0, 0, 1], d: -120 });
  assert.match(r.shownAgain, /-120/);
  assert.deepEqual(r.afterClose, r.afterOk);
  assert.deepEqual(r.base, { n: [0, 0, 1], d: 0 - r.pieceZ });
  assert.deepEqual(r.offered, [
    'Add Highlight annotation',
    'Add Tunnel annotation',
    'Add Cut & fill annotation',
    'Add Viaduct annotation',
    'Add Block annotation',
    'Add Speed limit annotation',
  ]);
  assert.deepEqual(r.dropped, { kind: 'block', layer: 'annotation-markers' });
  assert.equal(r.count, 1);
});
