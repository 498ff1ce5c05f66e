// A loft in the real program: Scenery and life › Add Body in the left toolbar opens its dialog,
// OK puts the body on the pointer and a click drops it; selecting it and choosing "Edit body"
// in the mode chooser opens the loft editor with its stations, a typed roof height changes the
// station, the ortho views open on the switch, Escape leaves with one step that Undo takes back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runProbe } from './probe-page.mjs';

const STEPS = `
    const canvas = app.canvas.pane.canvas;
    const pointer = (type, x, y, buttons) => {
      const p = app.canvas.cssPointOf({ x, y, z: 0 });
      const box = canvas.getBoundingClientRect();
      canvas.dispatchEvent(new PointerEvent(type, { clientX: box.left + p.x, clientY: box.top + p.y, button: 0, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
    };
    const lofts = () => app.placedElements().filter((e) => e.type === 'ParamLoft');
    const before = lofts().length;
    document.querySelector('.insert-tool-group.tool-group-scenery .function-selector').click();
    const entry = () => [...document.querySelectorAll('.popup-menu-entry')].find((e) => e.textContent.trim() === 'Add Body');
    await until(entry, 'the scenery tools');
    entry().click();
    await until(() => dialog('Add Body'), 'the new body dialog');
    await frame();
    await shot('loft-dialog');
    dialog('Add Body').querySelector('button[data-result="OK"]').click();
    await until(() => !dialog('Add Body'), 'the dialog to close');
    // In the middle of the oval.
    const b = app.placedElements()[0].boundingBox();
    const x = (b.lower.x + b.higher.x) / 2;
    const y = (b.lower.y + b.higher.y) / 2;
    pointer('pointermove', x, y, 0);
    await frame();
    pointer('pointerdown', x, y, 1);
    pointer('pointerup', x, y, 0);
    await until(() => lofts().length === before + 1, 'the dropped body');
    const loft = lofts().at(-1);
    app.editor.selectElements([loft], true);
    await frame();
    await shot('loft-plan');
    await until(() => document.querySelector('[data-mode-button="mode-loft-editor"]'), 'the loft editor in the mode chooser');
    document.querySelector('[data-mode-button="mode-loft-editor"]').click();
    await until(() => document.querySelector('.loft-stations-panel'), 'the stations list');
    const mode = app.editor.mode?.modeId ?? null;
    const index = app.doc.model.current;
    const roof = document.querySelector('.loft-station[data-station="1"] input[data-field="z1"]');
    const shown = Number(roof.value);
    roof.value = String(shown * 2);
    roof.dispatchEvent(new Event('change', { bubbles: true }));
    await frame();
    const typed = app.doc.model.findElement(loft.id).stations()[1].z1;
    const toggle = document.querySelector('.loft-stations-panel [role="switch"]');
    toggle.click();
    await until(() => document.querySelector('[data-ortho-view="side"]'), 'the ortho views');
    await frame();
    await shot('loft-editor');
    // The loft see-through in 3D, its chosen station's plane and the stations' outlines over it.
    toggle.click();
    document.querySelector('.view-mode-button[class~="3d-button"]')?.click();
    await wait(1000);
    app.canvas.fitBox(app.doc.model.findElement(loft.id).boundingBox(), 40);
    await wait(1000);
    await shot('loft-editor-3d');
    document.activeElement?.blur?.();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await until(() => app.editor.mode === null, 'the editor to close');
    const recorded = app.doc.model.current - index;
    const open = document.querySelectorAll('[data-ortho-view]').length;
    app.editor.undo();
    await frame();
    const undone = app.doc.model.findElement(loft.id).stations()[1].z1;
    return { before, after: lofts().length, mode, shown, typed, recorded, open, undone };
`;

test('a loft inserted from the toolbar opens in the loft editor, whose stations list changes a station as one step of the plan', async () => {
  const r = await runProbe(STEPS);
  assert.equal(r.after, r.before + 1);
  assert.equal(r.mode, 'loft-editor');
  assert.ok(r.shown > 0, 'the roof height is shown');
  assert.ok(Math.abs(r.typed - 7800) < 0.1, 'the typed roof height is stored: ' + r.typed);
  assert.equal(r.recorded, 1);
  assert.equal(r.open, 0);
  assert.equal(r.undone, 3900);
});
