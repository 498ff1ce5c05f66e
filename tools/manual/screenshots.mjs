#!/usr/bin/env node
// Takes the manual's screenshots from the real program: the test executable is started under
// the X display it is given (xvfb-run's) on an example plan, a page script walks through the
// scenes below (menus are clicked through the shell's menu hook, dialogs are closed by their
// buttons), and each scene is photographed and cut to the program's window.
//
//   make manual-screenshots
//   xvfb-run -a -s "-screen 0 1600x1000x24" node tools/manual/screenshots.mjs [--explore] [--scenes file.mjs]
//
// KOLMO_APP names the executable (default build/shell/kolmo_app_test). The pictures go to
// doc-src/images/screenshots/<name>.png; with --explore the texts of the dialogs the scenes
// open are written to build/manual-explore.json as well.

import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
process.chdir(root);
const { freshHome, killGroup, runApp, startPageWith } = await import('../../shell/tests/host/harness.mjs');
const { windowGeometry, windowsNamed } = await import('../../shell/tests/host/person.mjs');

const OUT = path.join(root, 'doc-src/images/screenshots');
const EXPLORE = process.argv.includes('--explore');
const examples = JSON.parse(readFileSync(path.join(root, 'assets/examples', JSON.parse(readFileSync(path.join(root, 'assets/examples/config.json'), 'utf8')).finalConfig), 'utf8'));
const example = (key) => path.join(root, 'assets/examples', examples[key].file);

/**
 * The scenes, in order: each a name and the page code that sets it up (an async function body
 * with `app`, `menu(id)`, `dialogOpen()`, `dialogWithTitle(t)`, `closeDialogs()`, `escape()`,
 * `settle(ms)`, `key(k)`, `contextMenuOn(element)`, `clickItem(text)`, `visibleToolWindows()`,
 * `wait`, `frame` and `until`).
 */
const TRACK = "app.placedElements().find((e) => e.type === 'RefExt') ?? app.placedElements()[0]";
const SCENES = [
  ['main-window', `await closeDialogs(); app.setViewMode('2d'); app.editor.selectElements([], true); await settle();`],
  ['context-menu', `await contextMenuOn(${TRACK});`],
  ['rail-display', `await escape(); await contextMenuOn(${TRACK}); await clickItem('Edit Rail Display…'); await dialogOpen(); await settle();`],
  ['element-info', `await closeDialogs(); await contextMenuOn(${TRACK}); await clickItem('Info…'); await dialogOpen(); await settle();`],
  ['view-3d', `await closeDialogs(); app.editor.selectElements([], true); app.setViewMode('3d_kolmo'); await settle(4000);`],
  ['view-trackball', `app.setViewMode('3d_trackball'); await settle(4000);`],
  ['track-insertion', `app.setViewMode('2d'); await settle(); await key('a'); await settle();`],
  ['example-plans', `await escape(); await menu('file-example-plans'); await dialogOpen(); await settle(2500);`],
  ['module-selection', `await closeDialogs(); await menu('selectModules'); await dialogOpen(); await settle();`],
  ['settings-dialog', `await closeDialogs(); await menu('settings'); await dialogOpen(); await settle();`],
  ['environment-tool', `await closeDialogs(); await menu('environment-tool'); await until(() => visibleToolWindows().length > 0, 'the environment tool'); await settle(2500);`],
  ['print-dialog', `await closeDialogs(); await menu('file-print'); await dialogOpen(); await settle(2500);`],
  ['inventory-dialog', `await closeDialogs(); await menu('showInventory'); await dialogOpen(); await settle();`],
  ['plan-properties', `await closeDialogs(); await menu('file-plan-properties'); await dialogOpen(); await settle();`],
  ['workplane', `await closeDialogs(); await menu('setWorkPlane'); await dialogOpen(); await settle();`],
  ['set-layer', `await closeDialogs(); app.editor.selectElements([app.placedElements()[0]], true); await menu('set-layer'); await dialogOpen(); await settle();`],
  ['color-selector', `await closeDialogs(); app.editor.selectElements([], true); document.querySelector('[title="Set stroke color"]').click(); await dialogOpen(); await settle();`],
  ['snap-settings', `await closeDialogs(); document.querySelector('[title="Settings for snapping and grid."]').click(); await settle();`],
  ['export-svg', `await escape(); await closeDialogs(); await menu('file-export-svg'); await dialogOpen(); await settle();`],
  ['export-dxf', `await closeDialogs(); await menu('file-export-dxf'); await dialogOpen(); await settle();`],
  ['export-gltf', `await closeDialogs(); await menu('file-export-gltf'); await dialogOpen(); await settle();`],
  ['export-stl', `await closeDialogs(); await menu('file-export-stl'); await dialogWithTitle('Export STL'); await settle();`],
  ['export-version4', `await closeDialogs(); await menu('file-export-version4'); await dialogOpen(); await settle();`],
  ['module-editor', `await closeDialogs(); await menu('openModuleEditor'); await dialogOpen(); await settle(2500);`],
  ['layers-window', `await closeDialogs(); app.editor.selectElements([], true); await menu('layers-tool'); await until(() => visibleToolWindows().length > 0, 'the Layers window'); const add = () => [...document.querySelectorAll('.tool-window .add-layer')].find((e) => e.getClientRects().length > 0); await until(() => add(), 'the button Add Layer'); for (let i = 0; i < 2; i++) { const b = add(); (b.querySelector('button') ?? b).click(); await settle(400); } await settle();`],
  ['done', `await closeDialogs();`],
];

// Other scenes (a module exporting SCENES) for looking at parts of the program; their pictures go
// to build/manual-explore/ instead.
const sceneFile = process.argv.includes('--scenes') ? process.argv[process.argv.indexOf('--scenes') + 1] : null;
const scenes = sceneFile ? (await import(path.resolve(sceneFile))).SCENES : SCENES;
const shotDir = sceneFile ? path.join(root, 'build/manual-explore') : OUT;

const PROBE = `<script>
(() => {
  const shell = window.__kolmoShell;
  const errors = [];
  addEventListener('error', (e) => /^ResizeObserver loop/.test(String(e.message)) || errors.push(String(e.message || e)));
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason && (e.reason.stack || e.reason))));
  const wait = (ms) => new Promise((done) => setTimeout(done, ms));
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  async function until(test, what, ms = 60000) {
    const started = Date.now();
    while (!test()) {
      if (Date.now() - started > ms) throw new Error('waited in vain for ' + what);
      await wait(50);
    }
  }
  const visibleDialogs = () => [...document.querySelectorAll('.ixo-dialog')].filter((d) => d.offsetParent !== null || d.getClientRects().length > 0);
  const settle = async (ms = 1500) => { await frame(); await wait(ms); await frame(); };
  const menu = (id) => shell.invoke('__test_activate_menu', { label: 'main', id });
  const dialogOpen = () => until(() => visibleDialogs().length > 0, 'a dialog');
  const escape = async () => {
    for (const target of [document.activeElement || document.body, document]) target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    await settle(300);
  };
  const visibleToolWindows = () => [...document.querySelectorAll('.tool-window')].filter((w) => w.getClientRects().length > 0);
  const dialogWithTitle = (title) => until(() => visibleDialogs().some((d) => d.getAttribute('aria-label') === title), 'the dialog ' + title, 120000);
  // The context menu of an element, as a right click in the middle of it opens it.
  async function contextMenuOn(element) {
    app().editor.selectElements([element], true);
    await settle(500);
    const b = element.boundingBox();
    const at = app().canvas.cssPointOf({ x: (b.lower.x + b.higher.x) / 2, y: (b.lower.y + b.higher.y) / 2, z: 0 });
    const canvas = app().canvas.pane.canvas;
    const box = canvas.getBoundingClientRect();
    const press = (type, buttons) => canvas.dispatchEvent(new PointerEvent(type, { clientX: box.left + at.x, clientY: box.top + at.y, button: 2, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true }));
    press('pointerdown', 2);
    press('pointerup', 0);
    await settle(800);
  }
  // The entry of an open menu with this text.
  async function clickItem(text) {
    const item = [...document.querySelectorAll('[role=menuitem], .menu-item, li, div')].filter((e) => e.children.length <= 3 && e.textContent.trim() === text).at(-1);
    if (!item) throw new Error('no menu entry ' + text);
    item.click();
    await settle(800);
  }
  async function closeDialogs() {
    for (const w of visibleToolWindows()) w.querySelector('button.close')?.click();
    for (let round = 0; round < 5 && visibleDialogs().length > 0; round++) {
      const d = visibleDialogs().at(-1);
      const close = d.querySelector('button[data-result="CLOSE"]') || d.querySelector('button[data-result="NO"]');
      if (close) close.click();
      else await escape();
      await settle(400);
    }
  }
  const app = () => window.kolmo;
  // A key pressed on the plan, as the keyboard gives it.
  async function key(k) {
    const target = document.activeElement && document.activeElement !== document.body ? document.activeElement : document;
    target.dispatchEvent(new KeyboardEvent('keydown', { key: k, code: 'Key' + k.toUpperCase(), bubbles: true, cancelable: true }));
    target.dispatchEvent(new KeyboardEvent('keyup', { key: k, code: 'Key' + k.toUpperCase(), bubbles: true, cancelable: true }));
    await settle(300);
  }
  // The mouse moved to a point of the page (the test moves the real pointer there).
  async function pointTo(clientX, clientY) {
    const x = Math.round(window.screenX + clientX);
    const y = Math.round(window.screenY + (window.outerHeight - window.innerHeight) + clientY);
    await shell.invoke('__test_report', { phase: 'move', x, y });
    await settle(800);
  }
  const scenes = ${JSON.stringify(scenes)};
  async function run() {
    await until(() => window.kolmo && window.kolmo.startupFinished, 'the start-up', 120000);
    await until(() => window.kolmo.placedElements().length > 0, 'the plan', 120000);
    await settle(3000);
    const texts = {};
    for (const [name, code] of scenes) {
      const step = new Function('app', 'menu', 'dialogOpen', 'dialogWithTitle', 'closeDialogs', 'escape', 'settle', 'wait', 'frame', 'until', 'key', 'pointTo', 'contextMenuOn', 'clickItem', 'visibleToolWindows', 'return (async () => {' + code + '})();');
      let answer;
      try {
        answer = await step(app(), menu, dialogOpen, dialogWithTitle, closeDialogs, escape, settle, wait, frame, until, key, pointTo, contextMenuOn, clickItem, visibleToolWindows);
      } catch (e) {
        errors.push(name + ': ' + String(e));
        continue;
      }
      if (name === 'done') break;
      const d = visibleDialogs().at(-1);
      const windows = [...document.querySelectorAll('.tool-window')].filter((w) => w.getClientRects().length > 0).map((w) => w.innerText);
      texts[name] = { answer, dialog: d ? { title: d.getAttribute('aria-label'), text: d.innerText } : null, windows };
      if (answer && answer.noShot) continue;
      await shell.invoke('__test_report', { phase: 'shot', name });
      await wait(2500);
    }
    return { phase: 'done', texts, errors };
  }
  addEventListener('load', () => {
    run().then((r) => shell.invoke('__test_report', r), (e) => shell.invoke('__test_report', { phase: 'error', message: String(e) + ' ' + (e && e.stack), errors }));
  });
})();
</script>`;

/** The window of the program on the screen, cut out of a photograph of the whole screen. */
function photograph(name) {
  const ids = windowsNamed('Kolmo');
  const full = path.join(tmpdir(), `kolmo-shot-${process.pid}.png`);
  execFileSync('import', ['-window', 'root', full], { timeout: 30000 });
  let crop = null;
  for (const id of ids) {
    const g = windowGeometry(id);
    if (g.width >= 800 && (!crop || g.width * g.height > crop.width * crop.height)) crop = g;
  }
  mkdirSync(shotDir, { recursive: true });
  const file = path.join(shotDir, name + '.png');
  const args = [full];
  if (crop) args.push('-crop', `${crop.width}x${crop.height}+${crop.x}+${crop.y}`, '+repage');
  args.push('-strip', '-define', 'png:compression-level=9', file);
  execFileSync('convert', args, { timeout: 30000 });
  rmSync(full, { force: true });
  return file;
}

const pages = mkdtempSync(path.join(tmpdir(), 'kolmo-manual-shots-'));
// The plan under a name a reader can make sense of in the status bar.
const plan = path.join(pages, 'passing-loop.zvl');
copyFileSync(example('1-track/passing-loop-mc.zvl'), plan);
writeFileSync(path.join(pages, 'shots.html'), startPageWith(PROBE));
const home = freshHome();
let final = null;
try {
  const r = await runApp({
    page: 'shots.html',
    args: [plan],
    timeoutMs: 600000,
    env: { ...home.env, KOLMO_TEST_ASSETS: pages, LANG: 'en_US.UTF-8', LANGUAGE: 'en_US' },
    onReport: (report, child) => {
      if (report.phase === 'move') execFileSync('xdotool', ['mousemove', String(report.x), String(report.y)]);
      if (report.phase === 'shot') console.log('screenshot', path.relative(root, photograph(report.name)));
      if (report.phase === 'done' || report.phase === 'error') {
        final = report;
        setTimeout(() => killGroup(child), 300);
      }
    },
  });
  if (!final) throw new Error('the program ended without a report:\n' + r.stderr.slice(-2000));
} finally {
  home.dispose();
  rmSync(pages, { recursive: true, force: true });
}
if (final.phase === 'error') {
  console.error('screenshots failed: ' + final.message);
  process.exit(1);
}
if (EXPLORE) {
  mkdirSync(path.join(root, 'build'), { recursive: true });
  writeFileSync(path.join(root, 'build/manual-explore.json'), JSON.stringify(final, null, 1));
}
if (final.errors.length > 0) {
  console.error('screenshots: ' + final.errors.join('\n'));
  process.exit(1);
}
