// The search across the whole track library in the real program, as a person uses it: an H0
// plan opened from the command line, Ctrl+F into the quick-pick bar's search field and an N
// article number typed there. The list under the field must show the piece under its scale and
// system; a click on it (and "Keep" in the question about the plan's scale) makes its system
// active beside the plan's own and the piece the one to lay. View › Module selection… then
// shows the systems grouped by scale and maker, both systems ticked, and a click on a maker
// narrows the table to that maker's systems of the scale.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { pagePrelude } from './probe-page.mjs';
import { clickAt, press, screenshot, typeText, waitForWindow, windowGeometry } from './person.mjs';

// An oval of sixteen Märklin C-Gleis H0 pieces on a plan of scale 1:87.
const EXAMPLE = path.resolve('assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl');
const H0 = 'Märklin C-Gleis H0';
const KATO_N = 'Kato Unitrack N';
const ARTICLE = '20-000';

const PROBE = `<script>
(() => {
${pagePrelude(240000)}
  const H0 = ${JSON.stringify(H0)};
  const KATO_N = ${JSON.stringify(KATO_N)};
  const ARTICLE = ${JSON.stringify(ARTICLE)};
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 0, 'the plan');
    const bar = app.quickPick.elements.find((w) => w.cssClasses.includes('quick-pick-bar'));
    if (!bar) throw new Error('no quick-pick bar');
    // What the bar holds: the systems of its pieces, and the piece chosen to lay.
    const barState = () => ({
      modules: [...new Set(bar.options.list.shown.map((e) => e.module))].sort(),
      selected: bar.selected,
      focused: document.activeElement === bar.search,
      query: bar.search.value,
    });
    await until(() => barState().modules.includes(H0), 'the plan\\'s system in the bar');
    await frame();
    await shell.invoke('__test_report', { phase: 'ready', bar: barState() });

    // The test presses Ctrl+F and types the number; the list fills as the library is read.
    const box = () => bar.hitsBox;
    const target = () => box() && [...box().querySelectorAll('.library-hit')].find((h) => h.dataset.module === KATO_N && h.dataset.piece === ARTICLE);
    const statusText = () => (box() && box().querySelector('.library-status') ? box().querySelector('.library-status').textContent : '');
    await until(() => box() && box().style.display === 'block' && target() && !/Searching/.test(statusText()), 'the hit ' + ARTICLE + ' of ' + KATO_N + ' in the list');
    await frame();
    const lines = [...box().children].map((e) => e.className.split(' ')[0] + ': ' + e.textContent);
    // The heading of the hit's scale and of its system: the nearest ones above it.
    const above = [...box().children].slice(0, [...box().children].indexOf(target()));
    const nearest = (cls) => above.filter((e) => e.classList.contains(cls)).map((e) => e.textContent).at(-1) ?? null;
    const picked = target();
    picked.scrollIntoView({ block: 'nearest' });
    await frame();
    await shell.invoke('__test_report', {
      phase: 'hits',
      bar: barState(),
      lines,
      hit: { text: picked.textContent, scale: nearest('library-scale'), system: nearest('library-system'), at: onScreen(picked) },
    });

    // The click on the hit: N track on an H0 plan asks about the plan's scale first.
    const question = () => [...document.querySelectorAll('.ixo-dialog')].find((d) => /Track scale differs from the plan/.test(d.textContent));
    await until(() => question(), 'the question about the plan\\'s scale');
    await frame();
    const keep = [...question().querySelectorAll('button')].find((b) => b.textContent.trim() === 'Keep');
    const message = question().querySelector('.scale-mismatch-message');
    await shell.invoke('__test_report', { phase: 'question', message: message ? message.textContent : question().textContent, keep: onScreen(keep) });

    await until(() => !question() && bar.selected && bar.selected.module === KATO_N, 'the piece chosen to lay');
    await until(() => barState().modules.includes(KATO_N), 'the found system in the bar');
    await frame();
    await shell.invoke('__test_report', {
      phase: 'chosen',
      bar: barState(),
      listShown: box().style.display,
      planScale: app.doc.context.planScale,
    });

    // View › Module selection…: the tree of scales and makers beside the table.
    await until(() => dialog('Select Modules') && dialog('Select Modules').querySelectorAll('.module-group').length > 0 && dialog('Select Modules').querySelectorAll('tr.list-entry').length > 0, 'the module selection');
    await wait(300);
    await frame();
    const d = dialog('Select Modules');
    const groups = [...d.querySelectorAll('.module-group')].map((g) => [g.getAttribute('aria-level'), g.textContent]);
    const ticked = [...d.querySelectorAll('tr.list-entry')].filter((r) => r.getAttribute('aria-selected') === 'true').map((r) => r.dataset.id).sort();
    const maker = d.querySelector('.module-group-maker[data-scale="N"][data-maker="Kato"]');
    maker.scrollIntoView({ block: 'nearest' });
    await frame();
    await shell.invoke('__test_report', { phase: 'dialog', groups, ticked, maker: onScreen(maker) });

    // The click on a maker narrows the table.
    const rows = () => [...d.querySelectorAll('tr.list-entry')].map((r) => r.dataset.id);
    await until(() => d.querySelector('.module-group-maker[data-scale="N"][data-maker="Kato"][aria-selected="true"]'), 'the maker chosen');
    await until(() => rows().length > 0 && rows().every((n) => /^Kato /.test(n)), 'the table narrowed to the maker');
    await frame();
    return { phase: 'done', narrowed: rows(), chosenGroup: d.querySelector('.module-group[aria-selected="true"]').textContent };
  }
  addEventListener('load', () => {
    run().then(
      (r) => shell.invoke('__test_report', { ...r, errors, toasts }),
      (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors, toasts }),
    );
  });
})();
</script>`;

test('Ctrl+F finds an N piece from an H0 plan; a click on it activates its system and makes it the piece to lay; the module selection groups by scale and maker', async () => {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-library-search-page-'));
  const home = freshHome();
  const seen = {};
  let final = null;
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(pages, 'library-search.html'), startPageWith(PROBE));
    const r = await runApp({
      args: [EXAMPLE],
      page: 'library-search.html',
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 600000,
      onReport: (report, child) => {
        const act = (what) => {
          acting = acting.then(what);
          acting.catch(() => killGroup(child));
        };
        seen[report.phase] = report;
        if (report.phase === 'ready') {
          act(async () => {
            const id = await waitForWindow('^Kolmo');
            const g = windowGeometry(id);
            // A click on the status bar gives the window the keys.
            await clickAt(g.x + g.width / 2, g.y + g.height - 12);
            await press('ctrl+f');
            await typeText(ARTICLE);
          });
        } else if (report.phase === 'hits') {
          act(async () => {
            screenshot('library-search', '1-hits');
            await clickAt(report.hit.at.x, report.hit.at.y);
          });
        } else if (report.phase === 'question') {
          act(async () => {
            screenshot('library-search', '2-scale-question');
            await clickAt(report.keep.x, report.keep.y);
          });
        } else if (report.phase === 'chosen') {
          act(async () => {
            screenshot('library-search', '3-chosen');
            // File, Edit, Insert, then View; its first entry is Module selection….
            await press('F10', 'Right', 'Right', 'Right', 'Down', 'Return');
          });
        } else if (report.phase === 'dialog') {
          act(async () => {
            screenshot('library-search', '4-module-selection');
            await clickAt(report.maker.x, report.maker.y);
          });
        } else if (report.phase === 'done' || report.phase === 'error') {
          final = report;
          acting
            .then(() => {
              if (report.phase === 'done') screenshot('library-search', '5-narrowed');
            })
            .finally(() => killGroup(child));
        }
      },
    });
    await acting;
    assert.ok(final, 'no final report from the page\n' + r.stderr);
    assert.notEqual(final.phase, 'error', final.message + '\n' + r.stderr);
    assert.deepEqual(final.errors, []);

    // Before the search only the plan's own system is in the bar.
    assert.deepEqual(seen.ready.bar.modules, [H0]);

    // The keys reached the search field, and the list shows the piece under N and its system.
    const hits = seen.hits;
    assert.equal(hits.bar.focused, true);
    assert.equal(hits.bar.query, ARTICLE);
    assert.match(hits.lines[0], /^library-status: /);
    assert.equal(hits.hit.text, '20-000 Straight 248 mm');
    assert.equal(hits.hit.scale, 'N');
    assert.equal(hits.hit.system, 'Kato · Unitrack N · N 1:160');

    assert.equal(seen.question.message, 'You are adding 1:160 track to a plan scaled 1:87. Change the plan scale to 1:160?');

    // Kept at 1:87, the plan lays the found piece; its system is active beside the plan's own.
    const chosen = seen.chosen;
    assert.deepEqual(chosen.bar.selected, { module: KATO_N, piece: ARTICLE });
    assert.ok(chosen.bar.modules.includes(KATO_N), JSON.stringify(chosen.bar));
    assert.equal(chosen.listShown, 'none');
    assert.equal(chosen.planScale, 87);

    // The dialog: all scales, then H0 and N, each with its makers; both systems ticked.
    const dialog = seen.dialog;
    const scales = dialog.groups.filter(([level]) => level === '1').map(([, text]) => text.replace(/ \(\d+\)$/, ''));
    assert.deepEqual(scales.slice(0, 3), ['All scales', 'H0 · 1:87', 'N · 1:150, 1:160']);
    assert.ok(dialog.groups.some(([level, text]) => level === '2' && /^Kato \(\d+\)$/.test(text)), JSON.stringify(dialog.groups));
    assert.deepEqual(dialog.ticked, [H0, KATO_N].sort());

    // The maker's click: only Kato's N systems are left.
    assert.ok(final.narrowed.includes(KATO_N), JSON.stringify(final.narrowed));
    for (const name of final.narrowed) assert.match(name, /^Kato .* N$/);
    assert.match(final.chosenGroup, /^Kato \(\d+\)$/);
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
});
