// A new user's first minutes in the plan editor of the real program, done with the mouse on the
// X display as a person does it. With a track library chosen ("m", its row ticked, OK), the
// first piece of the quick-pick bar is dragged down into the plan: dropped there it is the
// selection, and the Edit Modes panel offers Translate and Rotate for it at once (a click on
// Translate starts moving it). The dropped piece is then pressed, the button held still for a
// second and a half, and dragged: it goes with the pointer, and no context menu comes up.
// Copied with Ctrl+C, it is pasted with the context menu's Paste and lands under the pointer.
// Photographs in build/test-output/editor-first-use.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, dragFromTo, press, screenshot } from './person.mjs';

const LIBRARY = 'Märklin C-Gleis H0';
const OUTPUT = 'editor-first-use';
// How far the held piece is dragged, screen pixels, in how many moves.
const DRAG = { x: 200, y: 60, steps: 20 };

const PROBE = `<script>
(() => {
${pagePrelude(90000)}
  const LIBRARY = ${JSON.stringify(LIBRARY)};
  const report = (r) => shell.invoke('__test_report', { ...r, errors });
  // Page points (CSS pixels from the top left of the page) on the screen: the window's place and
  // the menu bar above the page.
  const screenPoint = (x, y) => ({ x: window.screenX + x, y: window.screenY + (window.outerHeight - window.innerHeight) + y });
  const middleOf = (el) => {
    const r = el.getBoundingClientRect();
    return screenPoint(r.left + r.width / 2, r.top + r.height / 2);
  };
  async function probe() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await app.canvas.whenReady();
    await frame();
    const pieces = () => app.placedElements().filter((e) => typeof e.connectorIds === 'function' && e.refname);
    const planBox = () => app.canvas.pane.canvas.getBoundingClientRect();
    const screenOf = (p) => {
      const c = app.canvas.cssPointOf(p);
      const b = planBox();
      return screenPoint(b.left + c.x, b.top + c.y);
    };
    const chooser = () => [...document.querySelectorAll('[data-mode-button]')].map((b) => ({ id: b.dataset.modeButton, disabled: b.disabled }));
    const translateButton = () => document.querySelector('[data-mode-button="translation"]');

    // The library, chosen in its dialog ("m", its row ticked, OK), fills the quick-pick bar.
    app.editor.getElement().dispatchEvent(new KeyboardEvent('keydown', { key: 'm', code: 'KeyM', bubbles: true, cancelable: true }));
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'm', code: 'KeyM', bubbles: true }));
    await until(() => document.querySelector('.module-selection tr.list-entry'), 'the library chooser');
    const row = [...document.querySelectorAll('.module-selection tr.list-entry')].find((r) => r.dataset.id === LIBRARY);
    if (!row) throw new Error('no library ' + LIBRARY);
    if (row.getAttribute('aria-selected') !== 'true') row.querySelector('.row-toggle').click();
    let ok = null;
    for (let d = document.querySelector('.module-selection'); d && !ok; d = d.parentElement) ok = d.querySelector('button[data-result="OK"]');
    ok.click();
    await until(() => !document.querySelector('.module-selection'), 'the chooser to close');
    await until(() => !app.quickPick.hidden && document.querySelector('.quick-pick-box')?.getBoundingClientRect().width > 100, 'the quick-pick bar');
    // The first-use hints of the bar go away, as a person closes them, so that they cover nothing.
    for (const t of document.querySelectorAll('.toast')) t.remove();
    await frame();
    await wait(300);

    // The bar's first cell (50 pixels wide) and the middle of the plan, for the drag from one to the other.
    const bar = document.querySelector('.quick-pick-box').getBoundingClientRect();
    const plan = planBox();
    await report({ phase: 'bar', first: screenPoint(bar.left + 25, bar.top + bar.height / 2), target: screenPoint(plan.left + plan.width / 2, plan.top + plan.height / 2) });
    await until(() => pieces().length === 1 && app.editor.state === 'navigation', 'the dropped piece');
    await frame();
    await wait(300);
    const piece = pieces()[0];
    const box = piece.boundingBox();
    const centre = { x: (box.lower.x + box.higher.x) / 2, y: (box.lower.y + box.higher.y) / 2, z: 0 };
    const at = piece.pose.position.clone();
    const a = screenOf({ x: 0, y: 0, z: 0 });
    const b = screenOf({ x: 100, y: 0, z: 0 });
    await report({
      phase: 'dropped',
      piece: piece.id,
      selection: [...app.editor.selectedIds()],
      chooser: chooser(),
      grip: screenOf(centre),
      pixelsPerMm: Math.hypot(b.x - a.x, b.y - a.y) / 100,
    });

    // The test presses on the piece, holds still and drags it: the drag ends, or a menu opens instead.
    const menu = () => !!document.querySelector('.popup-menu');
    const moved = () => piece.pose.position.x !== at.x || piece.pose.position.y !== at.y;
    await until(() => menu() || (moved() && app.editor.state === 'navigation' && !app.editor.pointer.buttonDown), 'the held drag');
    await wait(300);
    const now = pieces()[0].pose.position;
    await report({
      phase: 'held',
      menu: menu(),
      state: app.editor.state,
      moved: [now.x - at.x, now.y - at.y],
      translate: translateButton() && !translateButton().disabled ? middleOf(translateButton()) : null,
    });
    document.querySelector('.popup-menu') && document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));

    // A click on Translate (when it is offered) starts moving the piece; Escape, once photographed, ends it.
    if (!translateButton() || translateButton().disabled) return { phase: 'done', mode: null };
    await until(() => app.editor.mode, 'the mode of the click', 30000);
    const mode = app.editor.mode.modeId;
    const selection = [...app.editor.selectedIds()];
    await frame();
    await report({ phase: 'translating', mode });
    await until(() => !app.editor.mode, 'the mode left by Escape', 30000);

    // Ctrl+C, then a right click on empty plan and Paste: the copy comes under the pointer, and a
    // click drops it there.
    const area = planBox();
    const spot = { x: area.left + area.width / 4, y: area.top + (area.height * 3) / 4 };
    await report({ phase: 'copy', spot: screenPoint(spot.x, spot.y) });
    await until(() => document.querySelector('.popup-menu #paste-context-menu'), 'the context menu');
    await wait(200);
    const entry = document.querySelector('.popup-menu #paste-context-menu');
    const r = entry.getBoundingClientRect();
    const pointer = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    await report({ phase: 'menu', pasteEnabled: !entry.classList.contains('disabled'), paste: screenPoint(pointer.x, pointer.y) });
    await until(() => pieces().length === 2 && app.editor.state === 'dragging_elements', 'the pasted copy', 30000);
    await frame();
    const copy = pieces()[1];
    const onOriginal = piece.pose.position.x === copy.pose.position.x && piece.pose.position.y === copy.pose.position.y;
    await report({ phase: 'pasted', onOriginal });
    await until(() => app.editor.state === 'navigation', 'the copy dropped', 30000);
    const d = app.canvas.cssPointOf(copy.pose.position);
    return { phase: 'done', mode, selection, onOriginal, dropped: [area.left + d.x - pointer.x, area.top + d.y - pointer.y], pieces: pieces().length, selected: [...app.editor.selectedIds()], copy: copy.id };
  }
  addEventListener('load', () => {
    probe().then(
      (r) => report(r),
      (e) => report({ phase: 'error', message: String(e) + ' ' + String(e && e.stack) }),
    ).finally(() => shell.invoke('__test_quit'));
  });
})();
</script>`;

test('a piece dragged from the quick-pick bar is selected with Translate and Rotate on offer; held still before a drag, it drags', async () => {
  const home = freshHome();
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-first-use-'));
  writeFileSync(path.join(dir, 'first-use.html'), startPageWith(PROBE));
  const seen = {};
  const last = {};
  let acting = Promise.resolve();
  try {
    const r = await runApp({
      page: 'first-use.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: dir },
      timeoutMs: 240000,
      onReport: (report, child) => {
        seen[report.phase] = report;
        const act = (what) => {
          acting = acting.then(what);
          acting.catch(() => killGroup(child));
        };
        if (report.phase === 'bar') {
          act(async () => {
            screenshot(OUTPUT, '1-bar');
            await dragFromTo([report.first.x, report.first.y], [report.target.x, report.target.y], { steps: 20 });
          });
        } else if (report.phase === 'dropped') {
          act(async () => {
            screenshot(OUTPUT, '2-dropped');
            const from = [report.grip.x, report.grip.y];
            await dragFromTo(from, [from[0] + DRAG.x, from[1] + DRAG.y], { holdMs: 1500, steps: DRAG.steps });
          });
        } else if (report.phase === 'held') {
          act(async () => {
            screenshot(OUTPUT, '3-held-and-dragged');
            if (report.translate) await clickAt(report.translate.x, report.translate.y);
          });
        } else if (report.phase === 'translating') {
          act(async () => {
            screenshot(OUTPUT, '4-translate');
            await press('Escape');
          });
        } else if (report.phase === 'copy') {
          act(async () => {
            await press('ctrl+c');
            await clickAt(report.spot.x, report.spot.y, { button: 3 });
          });
        } else if (report.phase === 'menu') {
          last.paste = report.paste;
          act(async () => {
            screenshot(OUTPUT, '5-context-menu');
            if (report.pasteEnabled) await clickAt(report.paste.x, report.paste.y);
          });
        } else if (report.phase === 'pasted') {
          act(async () => {
            screenshot(OUTPUT, '6-pasted');
            // The click that drops it, the pointer where the menu's Paste was.
            await clickAt(last.paste.x, last.paste.y);
          });
        }
      },
    });
    await acting;
    const final = r.reports.at(-1);
    assert.ok(final, 'no report from the page\n' + r.stderr);
    assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);

    // Dropped from the bar: the piece is the selection, and Translate and Rotate are offered for it.
    const dropped = seen.dropped;
    assert.deepEqual(dropped.selection, [dropped.piece]);
    const offered = Object.fromEntries(dropped.chooser.map((b) => [b.id, b.disabled]));
    assert.equal(offered.translation, false, 'Translate is not on offer: ' + JSON.stringify(dropped.chooser));
    assert.equal(offered.rotation, false, 'Rotate is not on offer: ' + JSON.stringify(dropped.chooser));

    // Held still for a second and a half, then moved: a drag of the piece along with the pointer.
    const held = seen.held;
    assert.equal(held.menu, false, 'the context menu opened instead of the drag');
    assert.equal(held.state, 'navigation');
    const [dx, dy] = held.moved;
    // The drag takes the piece from where the pointer is at its first move, one step from the press;
    // screen y runs down, plan y up; snapping to the grid moves it by a little.
    const travel = (DRAG.steps - 1) / DRAG.steps / dropped.pixelsPerMm;
    assert.ok(Math.abs(dx - DRAG.x * travel) < 15, `moved ${dx} mm across for ${DRAG.x * travel}`);
    assert.ok(Math.abs(dy + DRAG.y * travel) < 15, `moved ${dy} mm up for ${-DRAG.y * travel}`);

    // Translate, clicked, moves the piece.
    assert.equal(final.mode, 'translate');
    assert.deepEqual(final.selection, [dropped.piece]);

    // The context menu offers Paste; the copy is not on its original, and the click drops it
    // under the pointer (to the grid's few pixels).
    assert.equal(seen.menu.pasteEnabled, true, 'Paste is greyed out in the context menu');
    assert.equal(final.onOriginal, false, 'the copy lies on its original');
    const [x, y] = final.dropped;
    assert.ok(Math.hypot(x, y) < 10, `dropped ${Math.hypot(x, y)} pixels from the pointer`);
    assert.equal(final.pieces, 2);
    assert.deepEqual(final.selected, [final.copy]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    home.dispose();
  }
});
