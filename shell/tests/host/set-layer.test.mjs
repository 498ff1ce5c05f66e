// Moving the selection to a layer in the real program: Edit › Set Layer… asks with the set-layer
// dialog (the plan's layers and "No layer", preset to the piece's layer), OK moves the piece in
// one step that Undo takes back, and the plan's context menu offers the same dialog.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runProbe } from './probe-page.mjs';

const STEPS = `
    const setLayer = () => dialog('Set Layer');
    app.doc.layerTable.ensure('5');
    const piece = app.placedElements()[1];
    app.editor.selectElements([piece], true);
    // The menu's states follow on the next pointer release, as they do after a click.
    document.dispatchEvent(new Event('pointerup'));
    const enabled = await shell.invoke('menu:is_enabled', { id: 'set-layer' });
    await frame();
    const before = piece.layer ?? '';
    const beforeLabel = before === '' ? 'No layer' : app.doc.layerTable.get(before)?.displayLabel ?? '?';
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'set-layer' });
    await until(setLayer, 'the set-layer dialog (menu: ' + JSON.stringify(clicked) + ', enabled: ' + enabled + ')');
    const select = setLayer().querySelector('.single-select');
    const preset = select.textContent.trim();
    select.click();
    const entries = () => [...document.querySelectorAll('.popup-menu-entry')];
    await until(() => entries().some((e) => e.textContent.trim() === '5: layer 5'), 'the layer list');
    const offered = entries().map((e) => e.textContent.trim());
    await shot('set-layer');
    entries().find((e) => e.textContent.trim() === '5: layer 5').click();
    await frame();
    setLayer().querySelector('button[data-result="OK"]').click();
    await until(() => !setLayer(), 'the dialog to close');
    const moved = app.doc.model.findElement(piece.id).layer;
    app.editor.undo();
    await frame();
    const undone = app.doc.model.findElement(piece.id).layer ?? '';

    // The context menu of the selected piece opens the same dialog; Close changes nothing.
    app.editor.selectElements([app.doc.model.findElement(piece.id)], true);
    await frame();
    rightPress(piece);
    await until(() => document.getElementById('set-layer-context-menu'), 'the context menu entry');
    document.getElementById('set-layer-context-menu').click();
    await until(setLayer, 'the set-layer dialog from the context menu');
    setLayer().querySelector('button[data-result="CLOSE"]').click();
    await until(() => !setLayer(), 'the dialog to close');
    const closed = app.doc.model.findElement(piece.id).layer ?? '';
    return { before, beforeLabel, preset, offered, moved, undone, closed };
`;

test('Edit › Set Layer… moves the selected piece to the chosen layer in one undoable step; the context menu offers the same dialog', async () => {
  const report = await runProbe(STEPS);
  assert.notEqual(report.before, '5');
  assert.equal(report.preset, report.beforeLabel);
  assert.equal(report.offered[0], 'No layer');
  assert.ok(report.offered.includes('5: layer 5'), report.offered.join(', '));
  assert.equal(report.moved, '5');
  assert.equal(report.undone, report.before);
  assert.equal(report.closed, report.before);
});
