// Editing modes in the real program, each reached as a person does: a track piece selected and
// turned by a typed angle in the rotate mode from the mode chooser; a path drawn with the pen of
// the left toolbar (a click, a double click) whose segment is bent in the path editor; an outline
// from "New polyline" given a height in the polygon editor; a text box from "Add Text" typed into
// in place. Each mode's leave is one step of the plan that Undo takes
// back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runProbe } from './probe-page.mjs';

const STEPS = `
    const canvas = app.canvas.pane.canvas;
    const model = app.doc.model;
    const pointer = (type, x, y, buttons) => {
      const p = app.canvas.cssPointOf({ x, y, z: 0 });
      const box = canvas.getBoundingClientRect();
      canvas.dispatchEvent(new PointerEvent(type, { clientX: box.left + p.x, clientY: box.top + p.y, button: 0, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
    };
    const click = async (x, y) => {
      pointer('pointermove', x, y, 0);
      pointer('pointerdown', x, y, 1);
      pointer('pointerup', x, y, 0);
      await frame();
    };
    const field = (label) =>
      [...document.querySelectorAll('.editing-mode-panel label.editing-field')].find((l) => l.querySelector('.editing-caption')?.textContent.trim() === label)?.querySelector('input') ?? null;
    const leave = async () => {
      document.activeElement?.blur?.();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await until(() => app.editor.mode === null, 'the mode to end');
      await frame();
    };
    const heading = (e) => Math.round((Math.atan2(e.pose.dir.y, e.pose.dir.x) * 180) / Math.PI * 1000) / 1000;
    const out = {};
    const plan = app.placedElements()[0].boundingBox();
    for (const e of app.placedElements()) plan.addBox(e.boundingBox());

    // The rotate mode: a piece of track turned by 30° typed into the angle field.
    const piece = app.placedElements()[0];
    app.editor.selectElements([piece], true);
    await until(() => document.querySelector('[data-mode-button="rotation"]'), 'the rotate mode in the chooser');
    document.querySelector('[data-mode-button="rotation"]').click();
    await until(() => field('Angle'), 'the angle field');
    out.rotateMode = app.editor.mode?.modeId ?? null;
    const before = heading(piece);
    let index = model.current;
    const angle = field('Angle');
    angle.value = String(Number(angle.value) + 30);
    angle.dispatchEvent(new Event('change', { bubbles: true }));
    await frame();
    await shot('rotate-mode');
    out.turned = Math.round((heading(model.findElement(piece.id)) - before + 360) % 360);
    await leave();
    out.rotateSteps = model.current - index;
    app.editor.undo();
    await frame();
    out.rotateUndone = heading(model.findElement(piece.id)) === before;

    // The pen: a click and a double click inside the oval give one straight segment.
    const paths = () => app.placedElements().filter((e) => e.type === 'Path');
    const count = paths().length;
    document.querySelector('.vertical-left-toolbar .drawing-tool[aria-label="New Path"]').click();
    await until(() => app.editor.mode?.modeId === 'start-path', 'the pen');
    const y = (plan.lower.y + plan.higher.y) / 2;
    const w = plan.higher.x - plan.lower.x;
    const x0 = plan.lower.x + 0.3 * w;
    const x1 = plan.lower.x + 0.7 * w;
    await click(x0, y);
    await click(x1, y);
    await click(x1, y);
    await until(() => paths().length === count + 1, 'the drawn path');
    await until(() => app.editor.mode === null, 'the pen to finish');
    const path = paths().at(-1);
    out.penSegments = path.path.subPaths.map((s) => s.segments.length);
    app.editor.selectElements([path], true);
    await until(() => document.querySelector('[data-mode-button="mode-path-editor"]'), 'the path editor in the chooser');
    document.querySelector('[data-mode-button="mode-path-editor"]').click();
    await until(() => app.editor.mode?.modeId === 'path-editor', 'the path editor');
    // Its fields below the toolbar reach past the window's height: the window scrolls to them.
    await frame();
    const fields = [...document.querySelectorAll('.path-editor-panel input')].filter((i) => i.getBoundingClientRect().height > 0);
    const lastField = fields.at(-1);
    lastField.scrollIntoView();
    await frame();
    const r = lastField.getBoundingClientRect();
    out.lastFieldReached = r.bottom <= innerHeight && document.elementFromPoint(r.left + 3, r.top + 3) === lastField;
    index = model.current;
    // The middle of the segment (where the pen's snapping put it) pulled aside: it becomes a
    // cubic through the pointer.
    const drawn = path.boundingBox();
    const xm = (drawn.lower.x + drawn.higher.x) / 2;
    const ym = (drawn.lower.y + drawn.higher.y) / 2;
    pointer('pointermove', xm, ym, 0);
    pointer('pointerdown', xm, ym, 1);
    for (let i = 1; i <= 4; i++) pointer('pointermove', xm, ym + 20 * i, 1);
    pointer('pointerup', xm, ym + 80, 0);
    await frame();
    await shot('path-editor');
    // The segment's kind as the path data writes it; the middle of the curve in the plan.
    const kind = (e) => e.path.subPaths[0].segments[0].kind;
    const bent = model.findElement(path.id);
    out.bentKind = kind(bent);
    out.bentMiddle = Math.round(app.doc.model.findElement(path.id).boundingBox().higher.y - ym);
    await leave();
    out.pathSteps = model.current - index;
    app.editor.undo();
    await frame();
    out.pathUndone = kind(model.findElement(path.id));

    // New polyline: three clicks and a double click give a baseboard outline; its editor from
    // the chooser gives it a typed height, which makes it a table top.
    const polygons = () => app.placedElements().filter((e) => e.type === 'Polygon');
    const polys = polygons().length;
    document.querySelector('.vertical-left-toolbar .drawing-tool[aria-label="New polyline"]').click();
    await until(() => app.editor.mode?.modeId === 'polyline', 'the polyline tool');
    const yb = y - 200;
    await click(x0, yb);
    await click(xm, yb - 100);
    await click(x1, yb);
    await click(x1, yb);
    await until(() => polygons().length === polys + 1, 'the drawn outline');
    await until(() => app.editor.mode === null, 'the polyline tool to finish');
    const poly = polygons().at(-1);
    out.corners = poly.points.length;
    app.editor.selectElements([poly], true);
    await until(() => document.querySelector('[data-mode-button="mode-polygon-editor"]'), 'the polygon editor in the chooser');
    document.querySelector('[data-mode-button="mode-polygon-editor"]').click();
    await until(() => field('Height'), 'the height field');
    index = model.current;
    const heightField = field('Height');
    heightField.value = '20';
    heightField.dispatchEvent(new Event('change', { bubbles: true }));
    await frame();
    await shot('polygon-editor');
    await leave();
    const raised = model.findElement(poly.id);
    out.raised = [raised.height, raised.table];
    out.polygonSteps = model.current - index;

    // Add Text: a text box dropped in and typed into in place.
    const boxes = () => app.placedElements().filter((e) => e.type === 'TextRect');
    const had = boxes().length;
    document.querySelector('.vertical-left-toolbar [aria-label="Add Text"]').click();
    await wait(300);
    pointer('pointermove', x0, y - 150, 0);
    await frame();
    await click(x0, y - 150);
    await until(() => boxes().length === had + 1, 'the text box');
    await until(() => app.editor.mode?.modeId === 'text-editor-mode', 'the text editor on the new box');
    index = model.current;
    const input = document.activeElement;
    for (const ch of 'Hello') {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: ch, bubbles: true }));
      input.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: ch, bubbles: true, cancelable: true }));
      await wait(20);
    }
    await frame();
    await shot('text-box');
    await leave();
    const textBox = boxes().at(-1);
    out.typed = textBox.text().rawText().replace(/\\r$/, '');
    out.textSteps = model.current - index;
    return out;
`;

test('the rotate mode, the pen with the path editor, the polyline with the polygon editor and a text box work in the program, each leave one step', async () => {
  const r = await runProbe(STEPS);
  assert.equal(r.rotateMode, 'rotation');
  assert.equal(r.turned, 30);
  assert.equal(r.rotateSteps, 1);
  assert.ok(r.rotateUndone, 'undo turns the piece back');
  assert.deepEqual(r.penSegments, [1]);
  assert.ok(r.lastFieldReached, "the path editor's last field can be scrolled to");
  assert.equal(r.bentKind, 'cubic');
  // Pulled 80 aside: the curve bulges that way.
  assert.ok(r.bentMiddle > 40, 'the bent segment reaches towards the pointer: ' + r.bentMiddle);
  assert.equal(r.pathSteps, 1);
  assert.equal(r.pathUndone, 'line');
  assert.equal(r.corners, 3);
  assert.deepEqual(r.raised, [20, true]);
  assert.equal(r.polygonSteps, 1);
  assert.equal(r.typed, 'Hello');
  assert.equal(r.textSteps, 1);
});
