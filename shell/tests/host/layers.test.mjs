// The plan's layers in the real program: Tools › Layer tool… opens the Layers window on the plan's
// layers; hiding or locking the layer of the selected piece takes the piece out of the selection,
// "Show all layers" shows it again, deleting its layer puts the piece on no layer in one step that
// Undo takes back, and a second call keeps one window. The set-layer dialog adds a layer with its
// picker and moves the piece there.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runProbe } from './probe-page.mjs';

const WINDOW_STEPS = `
    const layersWindow = () => [...document.querySelectorAll('.tool-window')].find((w) => w.querySelector('.layers-tool-window'));
    const row = (id) => layersWindow().querySelector('tr.list-entry[data-id="' + id + '"]');
    const cellButton = (id, column) => row(id).querySelector('td[data-column-id="' + column + '"] [role="button"]');
    const shownIds = () => [...layersWindow().querySelectorAll('tr.list-entry')].map((r) => r.getAttribute('data-id'));
    const table = app.doc.layerTable;
    const openTool = () => shell.invoke('__test_activate_menu', { label: 'main', id: 'layers-tool' });
    const clicked = await openTool();
    await until(layersWindow, 'the Layers window (menu: ' + JSON.stringify(clicked) + ')');
    const title = layersWindow().querySelector('.title-text').textContent;
    const listed = shownIds();
    const tableIds = table.list().map((l) => l.id);

    // A new layer of its own for the piece.
    button(layersWindow(), 'Add Layer').click();
    await frame();
    const added = shownIds().find((id) => !listed.includes(id));
    const piece = app.placedElements()[1];
    app.editor.model.setAttribute([piece], 'layer', added);
    const selectPiece = async () => {
      app.editor.selectElements([app.doc.model.findElement(piece.id)], true);
      await frame();
      return app.editor.selectedElements().length;
    };
    const selectedAtFirst = await selectPiece();

    cellButton(added, 'vis').click();
    await frame();
    const hidden = { visible: table.get(added).visible, selected: app.editor.selectedElements().length };
    await shot('layers-window');
    button(layersWindow(), 'Show all layers').click();
    await frame();
    const shownAgain = table.get(added).visible;

    await selectPiece();
    cellButton(added, 'lock').click();
    await frame();
    const locked = { locked: table.get(added).locked, selected: app.editor.selectedElements().length };
    cellButton(added, 'lock').click();
    await frame();

    row(added).querySelector('.overlay-button.delete-layer').click();
    await frame();
    const afterDelete = { rows: shownIds().includes(added), inTable: table.has(added), layer: app.doc.model.findElement(piece.id).layer ?? '' };
    app.editor.undo();
    await frame();
    const undone = app.doc.model.findElement(piece.id).layer;

    await openTool();
    await frame();
    const windows = [...document.querySelectorAll('.tool-window')].filter((w) => w.querySelector('.layers-tool-window')).length;
    layersWindow().querySelector('.title .close').click();
    await frame();
    const closed = !layersWindow();
    return { title, listed, tableIds, added, selectedAtFirst, hidden, shownAgain, locked, afterDelete, undone, windows, closed };
`;

test('Tools › Layer tool… shows the layers; hiding, locking and deleting the layer of the selected piece act on the plan', async () => {
  const r = await runProbe(WINDOW_STEPS);
  assert.equal(r.title, 'Layers');
  assert.deepEqual(r.listed, r.tableIds);
  assert.ok(r.added !== undefined && !r.listed.includes(r.added), JSON.stringify(r));
  assert.equal(r.selectedAtFirst, 1);
  assert.deepEqual(r.hidden, { visible: false, selected: 0 });
  assert.equal(r.shownAgain, true);
  assert.deepEqual(r.locked, { locked: true, selected: 0 });
  assert.deepEqual(r.afterDelete, { rows: false, inTable: false, layer: '' });
  assert.equal(r.undone, r.added);
  assert.equal(r.windows, 1);
  assert.equal(r.closed, true);
});

const SET_LAYER_STEPS = `
    const setLayer = () => dialog('Set Layer');
    const addLayer = () => dialog('Add layer');
    const table = app.doc.layerTable;
    const before = table.list().map((l) => l.id);
    const piece = app.placedElements()[1];
    app.editor.selectElements([piece], true);
    document.dispatchEvent(new Event('pointerup'));
    await frame();
    const clicked = await shell.invoke('__test_activate_menu', { label: 'main', id: 'set-layer' });
    await until(setLayer, 'the set-layer dialog (menu: ' + JSON.stringify(clicked) + ')');
    setLayer().querySelector('.add-layer').click();
    await until(addLayer, 'the name of the new layer');
    const field = addLayer().querySelector('input');
    const proposed = field.value;
    field.value = '  Sidings ';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    addLayer().querySelector('button[data-result="OK"]').click();
    await until(() => !addLayer(), 'the name dialog to close');
    await frame();
    const shown = setLayer().querySelector('.single-select').textContent.trim();
    await shot('set-layer-added');
    setLayer().querySelector('button[data-result="OK"]').click();
    await until(() => !setLayer(), 'the dialog to close');
    const added = table.list().map((l) => l.id).filter((id) => !before.includes(id));
    return { before, proposed, shown, added, name: added.length ? table.get(added[0]).name : null, moved: app.doc.model.findElement(piece.id).layer };
`;

test('Edit › Set Layer… adds a layer of the next free number with its picker and moves the piece to it', async () => {
  const r = await runProbe(SET_LAYER_STEPS);
  let free = 0;
  while (r.before.includes(String(free))) free++;
  assert.deepEqual(r.added, [String(free)]);
  assert.equal(r.proposed, 'Layer ' + free);
  assert.equal(r.name, 'Sidings');
  assert.equal(r.shown, free + ': Sidings');
  assert.equal(r.moved, String(free));
});
