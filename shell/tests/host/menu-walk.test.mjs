// Every entry of the menu bar in the real program, chosen as a person chooses it: the bar opened
// with F10, the menu reached with the arrow keys, the entry chosen with Return. The bar holds
// every entry a plan window offers on Linux; each one has something to run and its choice
// reaches the page under its own id. Entries only a selection or the history enables are
// reached in a second run with two pieces selected, in developer mode, which adds entries of its
// own. What the entries do is left to their own tests: here each one only reports that it was
// chosen, so that Exit does not end the walk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { freshHome, killGroup, runApp, startPageWith } from './harness.mjs';
import { EXAMPLE, pagePrelude } from './probe-page.mjs';
import { MENU_PROBE, keysTo, menuLeaves, menuPath } from './menu-keys.mjs';
import { clickAt, press, pressForPopup, screenshot, waitForWindow, windowGeometry } from './person.mjs';

// The entries of a plan window's bar on Linux, signed out: Settings…
// closes Edit, About… closes Help and Exit closes File. The Insert menu's tool groups follow the
// palette and are checked as they come.
const EXPECTED = [
  'File › New Plan',
  'File › Example Plans…',
  'File › Online Plan Gallery…',
  'File › Open…',
  'File › Save',
  'File › Save As…',
  'File › Login…',
  'File › Publish › Publish Plan…',
  'File › Publish › Create Share Link…',
  'File › Plan Properties…',
  'File › Import…',
  'File › Print…',
  'File › Export › HPGL…',
  'File › Export › DXF…',
  'File › Export › SVG…',
  'File › Export › glTF…',
  'File › Export › Version 4…',
  'File › Exit',
  'Edit › Undo',
  'Edit › Redo',
  'Edit › Group',
  'Edit › Ungroup',
  'Edit › Take out',
  'Edit › Duplicate',
  'Edit › Mirror horizontally',
  'Edit › Mirror vertically',
  'Edit › Copy',
  'Edit › Copy Image',
  'Edit › Cut',
  'Edit › Paste',
  'Edit › Delete',
  'Edit › Select all',
  'Edit › Select all of type',
  'Edit › Set Layer…',
  'Edit › Edit Workplane…',
  'Edit › Settings…',
  'Insert › Table…',
  'Insert › Track annotation…',
  'Insert › Object repository…',
  'View › Module selection…',
  'View › Inventory…',
  'View › Display overrides…',
  'View › Rulers in 2D',
  'View › Scrollbars in 2D',
  'Tools › Layer tool…',
  'Tools › Environment…',
  'Tools › Track annotations…',
  'Tools › Module editor…',
  'Help › Manual',
  'Help › Reset tutorials',
  'Help › Feedback…',
  'Help › Open Source Licenses',
  'Help › Software Bill of Materials (SBOM)',
  'Help › Versions of This Plan…',
  'Help › All Backed-Up Plans…',
  'Help › About…',
];

// Developer mode adds these.
const EXPECTED_IN_DEVELOPER_MODE = ['View › Renderer stats…'];

// Being built right now on another branch (their commands come with it): remove each line once
// that work is in, and the walk holds it to the same checks as every other entry.
// Later work: feedback and the backup browser.
const LATER = ['Help › Feedback…', 'Help › Versions of This Plan…', 'Help › All Backed-Up Plans…'];
// Not built yet: the account client (sign-in, publishing) and the online gallery.
const NOT_BUILT_YET = [
  'File › Online Plan Gallery…',
  'File › Login…',
  'File › Publish › Publish Plan…',
  'File › Publish › Create Share Link…',
];
const NOT_THERE_YET = new Set([...LATER, ...NOT_BUILT_YET]);

const PROBE = `<script>
(() => {
${pagePrelude(240000)}
${MENU_PROBE}
  const query = new URLSearchParams(location.search);
  const report = (o) => shell.invoke('__test_report', o);
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up');
    const app = window.kolmo;
    await until(() => app.placedElements().length > 1, 'the plan');
    stubMenuActions((id) => report({ phase: 'chosen', id }));
    // Track pieces of the catalogue (the plan's first element is its baseboard).
    const [a, b] = app.placedElements().filter((p) => p.connectorIds().length > 0);
    if (query.get('state') === 'two') {
      // Developer mode, a hidden setting: its change announced as the settings dialog announces
      // one, and the bar built again with the developer's entries.
      const before = window.kolmoMenu;
      app.settings.setBooleanValue('devel', true);
      for (const listener of [...app.settings.listenerList()]) listener();
      await until(() => window.kolmoMenu !== before, 'the bar of developer mode');
      // Two pieces: Group is offered.
      app.editor.selectElements([a, b], true);
    } else {
      // One piece of the catalogue, with a step to undo and one to redo.
      app.doc.model.setAttribute([a], 'name', 'first');
      app.doc.model.setAttribute([a], 'name', 'second');
      await app.editor.undo();
      app.editor.selectElements([app.doc.model.findElement(a.id)], true);
    }
    // The bar's states follow on the next pointer release, as they do after a click.
    document.dispatchEvent(new Event('pointerup'));
    for (let i = 0; i < 400 && (await shell.invoke('menu:is_enabled', { id: 'delete' })) !== true; i++) await wait(50);
    // The host's bar is built from the tree a moment after it: wait (a while) until it holds every entry.
    const ids = (list) => list.flatMap((e) => (e.children ? [e.id, ...ids(e.children)] : e.title === '-' || e.predefinedItem || SYSTEM_EDIT[e.id] ? [] : [e.id]));
    const held = async () => {
      for (const id of ids(window.kolmoMenu)) if ((await shell.invoke('menu:is_enabled', { id }).catch(() => null)) === null) return false;
      return true;
    };
    for (let i = 0; i < 100 && !(await held()); i++) await wait(200);
    const bar = await shell.invoke('__test_activate_menu', { label: 'main', id: '' });
    await report({ phase: 'tree', titles: bar.titles, tree: await menuTree(), canUndo: app.editor.canUndo(), canRedo: app.editor.canRedo() });
    // The test ends the program once it has walked the bar.
    await wait(900000);
  }
  addEventListener('load', () => {
    run().catch((e) => report({ phase: 'error', message: String(e) + ' | ' + String(e && e.stack), errors }));
  });
})();
</script>`;

/**
 * Runs the program with the plan in `state`, and chooses each entry `wanted` picks (by its place
 * in the tree) with the keyboard. Answers the tree, the titles of the entries whose choice
 * arrived under their own id, and what went wrong on the way.
 */
async function walk(state, wanted) {
  const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-menu-walk-'));
  const home = freshHome();
  const chosen = [];
  let seen = null;
  let failure = null;
  let acting = Promise.resolve();
  try {
    writeFileSync(path.join(pages, 'walk.html'), startPageWith(PROBE));
    const r = await runApp({
      args: [EXAMPLE],
      page: 'walk.html?state=' + state,
      env: { ...home.env, KOLMO_TEST_ASSETS: pages },
      timeoutMs: 800000,
      onReport: (report, child) => {
        if (report.phase === 'chosen') chosen.push(report.id);
        else if (report.phase === 'tree') {
          acting = (async () => {
            const main = await waitForWindow('^Kolmo');
            const g = windowGeometry(main);
            // The keys go to the window under the pointer: the status bar's right end is out of the plan.
            execFileSync('xdotool', ['windowfocus', '--sync', String(main)]);
            await clickAt(g.x + g.width - 40, g.y + g.height - 12);
            const reached = [];
            const wrong = [];
            const shots = new Set();
            for (const leaf of menuLeaves(report.tree)) {
              if (!wanted(leaf)) continue;
              const keys = keysTo(report.tree, leaf.path);
              if (!keys) continue;
              const before = chosen.length;
              // F10 opens the bar; the other keys go to the menu once it shows.
              await pressForPopup(keys[0]);
              await press(...keys.slice(1, -1));
              const top = leaf.titles[0];
              if (!shots.has(top)) {
                shots.add(top);
                screenshot('menu-walk', `${state}-${top}`);
              }
              await press(keys.at(-1));
              const started = Date.now();
              while (chosen.length === before && Date.now() - started < 20000) await new Promise((done) => setTimeout(done, 50));
              const got = chosen.slice(before);
              if (got.length === 1 && got[0] === leaf.node.id) reached.push(menuPath(leaf.titles));
              else {
                wrong.push(`${menuPath(leaf.titles)}: keys ${keys.join(' ')} chose ${JSON.stringify(got)}`);
                screenshot('failures', `menu-walk-${state}-${Date.now()}`);
                // A menu left open would take the next keys.
                await press('Escape', 'Escape', 'Escape');
              }
            }
            seen = { tree: report.tree, titles: report.titles, history: [report.canUndo, report.canRedo], reached, wrong };
          })()
            .catch((e) => (failure = e))
            .finally(() => killGroup(child));
        } else if (report.phase === 'error') {
          failure = new Error(report.message);
          killGroup(child);
        }
      },
    });
    await acting;
    if (failure) throw new Error(String(failure) + '\n' + r.stderr);
    assert.ok(seen, 'the bar was not walked\n' + r.stderr);
    return seen;
  } finally {
    home.dispose();
    rmSync(pages, { recursive: true, force: true });
  }
}

test('every entry of the menu bar is there, has something to run and is chosen with the keyboard', async () => {
  const first = await walk('one', () => true);
  assert.deepEqual(first.titles, ['File', 'Edit', 'Insert', 'View', 'Tools', 'Help']);
  assert.deepEqual(first.history, [true, true], 'the first run has a step to undo and one to redo');
  // What was greyed in the first run, and the developer's entries: chosen in a second run in
  // developer mode with two pieces selected.
  const second = await walk('two', (leaf) => !first.reached.includes(menuPath(leaf.titles)));
  const reached = new Set([...first.reached, ...second.reached]);

  const leaves = new Map([...menuLeaves(first.tree), ...menuLeaves(second.tree)].map((l) => [menuPath(l.titles), l]));
  const shown = new Set(leaves.keys());
  const missing = [...EXPECTED, ...EXPECTED_IN_DEVELOPER_MODE].filter((p) => !shown.has(p) && !NOT_THERE_YET.has(p));
  const withoutAction = [...leaves].filter(([, l]) => !l.node.action).map(([p]) => p);
  const notInHostBar = [...leaves].filter(([, l]) => l.node.enabled === null).map(([p]) => p);
  const unreached = [...shown].filter((p) => !reached.has(p));
  const stillMissing = [...NOT_THERE_YET].filter((p) => !shown.has(p));
  const arrived = [...NOT_THERE_YET].filter((p) => shown.has(p));
  if (stillMissing.length) console.log('entries still being built or left for later:\n  ' + stillMissing.join('\n  '));
  if (arrived.length) console.log('these entries are there now; take them off the lists of what is not there yet:\n  ' + arrived.join('\n  '));

  // The Insert menu also holds the palette's tool groups, each a submenu of tools.
  const insert = first.tree.find((m) => m.title === 'Insert');
  assert.ok(insert.children.some((e) => e.children && e.children.length > 0), 'no tool group in Insert');

  const faults = { missing, withoutAction, notInHostBar, choseOther: [...first.wrong, ...second.wrong], unreached };
  assert.deepEqual(faults, { missing: [], withoutAction: [], notInHostBar: [], choseOther: [], unreached: [] });
});
