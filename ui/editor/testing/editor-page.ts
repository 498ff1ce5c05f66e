// The editor's own page: an example plan from the shipped examples in the
// plan editor, for the browser and host tests and for a person to try.
// The modules and examples are read from "/modules/" and "/examples/" as the
// program's scheme (or a test server) serves them. Every helper answers
// plain data.
//
// Keys on the page: Escape cancels a drag or leaves a group, Ctrl+Z and
// Ctrl+Y (or Ctrl+Shift+Z) undo and redo, F fits the plan, 2 and 3 switch
// between the plan view and the orbiting 3D view.

import { createPlanDocument } from '../../app/documents';
import { PlacedElement } from '../../document/element';
import type { PlanDocument } from '../../document/plan-document';
import { readZvl, writeZvl, type ZvlNode } from '../../document/zvl';
import { Vec3 } from '../../geometry/vec3';
import { ModuleStore } from '../../modules/module-store';
import { layerObjects } from '../../scene/scene';
import { WebGlRenderer } from '../../scene/webgl-renderer';
import { RefExt } from '../../track/placed';
import { EditorCanvas } from '../editor-canvas';
import { InstrumentPanel } from '../handles/instrument-panel';
import { installEditorWindows } from '../editor-windows';
import { editorKitOf } from '../kit';
import { TOOLS } from '../../app/tool-list';
import { drawingTools } from '../../tools/drawing-tools';
import { imageTool } from '../../tools/image/install';
import { multipartTool } from '../../tools/multipart/install';
import { textBoxTool } from '../../tools/text-box/install';
import { transformTool } from '../../tools/transform/install';
import { KeyboardManager } from '../keyboard';
import { SettingsRegistry } from '../../foundation/settings';
import type { ContextMenuProvider } from '../context-menu';
import { offerSampleMode, type SampleModeCounts } from './sample-mode';
import { VectorEditor, type ViewModeName } from '../vector-editor';

export const DEFAULT_EXAMPLE = 'tutorial/first-steps.zvl';

let doc: PlanDocument | null = null;
let editor: VectorEditor | null = null;
let canvas: EditorCanvas | null = null;
let host: HTMLDivElement | null = null;
let pageKeys: ((e: KeyboardEvent) => void) | null = null;
let keyboard: KeyboardManager | null = null;
let sampleCounts: SampleModeCounts | null = null;
let chooserBox: HTMLDivElement | null = null;
const errors: string[] = [];

async function fetchBytes(url: string): Promise<Uint8Array> {
  const r = await fetch(url);
  if (!r.ok) throw new Error('HTTP ' + r.status + ' for ' + url);
  return new Uint8Array(await r.arrayBuffer());
}

/** The file of an example plan, from the examples' fixed config and the catalogue it names. */
async function exampleFile(base: string, key: string): Promise<string> {
  const config = JSON.parse(new TextDecoder().decode(await fetchBytes(base + 'examples/config.json'))) as Record<string, unknown>;
  const name = config.finalConfig ?? config.config;
  if (typeof name !== 'string') throw new Error('no example catalogue');
  const catalogue = JSON.parse(new TextDecoder().decode(await fetchBytes(base + 'examples/' + name))) as Record<string, { file?: unknown }>;
  const file = catalogue[key]?.file;
  if (typeof file !== 'string') throw new Error('no example ' + key);
  return base + 'examples/' + file;
}

/** The modules the placed track of a plan names. */
function moduleNames(node: ZvlNode, out = new Set<string>()): Set<string> {
  if (node._type === 'RefExt' && typeof node.mod === 'string') out.add(node.mod);
  for (const c of node._items ?? []) moduleNames(c, out);
  return out;
}

export interface MountOptions {
  /** The catalogue key of an example plan ("tutorial/first-steps.zvl" when not given). */
  example?: string;
  /** Where "modules/" and "examples/" are served; "/" when not given. */
  base?: string;
  /** Where the track modules are served, when not beside the examples (ending in "/"). */
  modules?: string;
  /** Size of the editor in CSS pixels; the whole window when not given. */
  width?: number;
  height?: number;
  /** The renderer kind of the plan view. */
  kind?: string;
  /** Settings of the plan view; rulers and scroll bars are off unless asked for, so that the canvas fills the editor. */
  settings?: Record<string, unknown>;
}

export interface MountResult {
  renderer: string;
  pieces: { id: string; label: string }[];
}

/** Opens an example plan in a fresh editor on the page. */
export async function mountEditorPage(options: MountOptions = {}): Promise<MountResult> {
  tearDown();
  const base = options.base ?? '/';
  const document_ = createPlanDocument({
    modules: (context) => new ModuleStore({ context, root: options.modules ?? base + 'modules/', fetchBytes }),
    planScale: 87,
  });
  const store = document_.modules as ModuleStore;
  await store.start();
  const node = readZvl(await fetchBytes(await exampleFile(base, options.example ?? DEFAULT_EXAMPLE)));
  if (!node) throw new Error('the example is not a plan');
  for (const name of moduleNames(node)) await store.loadModule(name).catch((e) => errors.push(String(e)));
  await document_.load(node);
  doc = document_;
  host = document.createElement('div');
  const w = options.width,
    h = options.height;
  host.style.cssText = w && h ? `position:absolute;left:20px;top:30px;width:${w}px;height:${h}px` : 'position:fixed;inset:0';
  document.body.appendChild(host);
  editor = new VectorEditor(document_.model, { layers: document_.layerTable });
  const settingOverrides = { showRulersIn2d: false, showScrollbarsIn2d: false, ...options.settings };
  canvas = EditorCanvas.attach(editor, host, options.kind ? { kind2d: options.kind, settingOverrides } : { settingOverrides });
  // The mode chooser beside the editor, where it covers none of the plan.
  chooserBox = document.createElement('div');
  chooserBox.className = 'mode-chooser';
  chooserBox.style.cssText = w && h ? `position:absolute;left:${20 + w + 10}px;top:30px;width:200px;display:flex;flex-direction:column;gap:4px` : 'position:fixed;right:10px;top:40px;display:flex;flex-direction:column;gap:4px';
  document.body.appendChild(chooserBox);
  // The transform modes, the editors in place, then those of drawn elements.
  const kit = editorKitOf(editor);
  kit.install([transformTool, textBoxTool, imageTool, multipartTool], {});
  kit.install(drawingTools(TOOLS), {});
  installEditorWindows(editor, canvas, { chooserContainer: chooserBox });
  // The editor's commands (undo, redo, delete...) through a keyboard manager of the page's own.
  keyboard = new KeyboardManager({ settings: new SettingsRegistry() });
  editor.commands.register(keyboard, ['rotation', 'translate']);
  const ed = editor;
  keyboard.installKeydownHandler({ currentMode: () => ed.commands.currentMode() });
  await canvas.whenReady();
  editor.fitView();
  canvas.draw();
  pageKeys = (e: KeyboardEvent) => {
    const ed = editor;
    if (!ed) return;
    const k = e.key.toLowerCase();
    if (!e.ctrlKey && !e.metaKey && k === 'f') ed.fitView();
    else if (!e.ctrlKey && !e.metaKey && (k === '2' || k === '3')) ed.setViewMode(k === '2' ? '2d' : '3d_kolmo');
  };
  window.addEventListener('keydown', pageKeys);
  return {
    renderer: canvas.viewer.renderer().name(),
    pieces: document_.model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement).map((e) => ({ id: e.id, label: e.label })),
  };
}

function need(): { editor: VectorEditor; canvas: EditorCanvas; doc: PlanDocument } {
  if (!editor || !canvas || !doc) throw new Error('no editor on the page');
  return { editor, canvas, doc };
}

export interface EditorPageState {
  state: string;
  selection: string[];
  viewMode: string;
  renderer: string;
  drawCount: number;
  scale: number;
  eye: [number, number, number];
  orbit: { pivot: [number, number, number]; height: number; distance: number; angle: number };
  /** Objects on the "dynamic" layer (the selection decorations). */
  decorations: number;
  historyIndex: number;
  errors: string[];
}

export function state(): EditorPageState {
  const { editor: e, canvas: c, doc: d } = need();
  const p = c.viewer.cameraPose().position;
  const o = c.viewer.orbitState();
  return {
    state: e.state,
    selection: [...e.selectedIds()],
    viewMode: e.viewMode,
    renderer: c.viewer.renderer().name(),
    drawCount: c.viewer.drawCount,
    scale: c.viewer.scale(),
    eye: [p.x, p.y, p.z],
    orbit: { pivot: [o.pivot.x, o.pivot.y, o.pivot.z], height: o.height, distance: o.distance, angle: o.angle },
    decorations: layerObjects(e.scene, 'dynamic').length,
    historyIndex: d.model.current,
    errors: [...errors],
  };
}

export interface PieceInfo {
  id: string;
  position: [number, number, number];
  dir: [number, number, number];
  /** Connector id to the connected element id (null when open). */
  connections: Record<string, string | null>;
  /** Each connector's world position and direction. */
  ends: Record<string, { at: [number, number, number]; dir: [number, number, number] }>;
}

export function piece(id: string): PieceInfo {
  const e = need().doc.model.findElement(id);
  if (!(e instanceof PlacedElement)) throw new Error('no element ' + id);
  const p = e.pose;
  const info: PieceInfo = { id, position: [p.position.x, p.position.y, p.position.z], dir: [p.dir.x, p.dir.y, p.dir.z], connections: {}, ends: {} };
  if (e instanceof RefExt) {
    for (const c of e.connectorIds()) {
      info.connections[c] = e.connectedElement(c);
      const pose = e.connectorPose(c);
      if (pose) info.ends[c] = { at: [pose.position.x, pose.position.y, pose.position.z], dir: [pose.dir.x, pose.dir.y, pose.dir.z] };
    }
  }
  return info;
}

/** Where a plan point is shown, in CSS pixels from the canvas's top left. */
export function cssPointOf(x: number, y: number, z = 0): { x: number; y: number } | null {
  return need().canvas.cssPointOf(new Vec3(x, y, z));
}

/** The canvas the editor draws on (the viewer may have put a fresh one in place of the first). */
export function canvasElement(): HTMLCanvasElement {
  return need().canvas.pane.canvas;
}

/** The canvas's place on the page. */
export function canvasBox(): { left: number; top: number; width: number; height: number } {
  const r = need().canvas.pane.canvas.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

/** The editor on the page, for the helpers of other pages built on this one. */
export function pageEditor(): VectorEditor {
  return need().editor;
}

export function planText(): string {
  return writeZvl(need().doc.toNode(false));
}

export function setViewMode(mode: ViewModeName): Promise<void> {
  const { editor: e, canvas: c } = need();
  e.setViewMode(mode);
  return c.whenReady();
}

export function fit(): void {
  need().editor.fitView();
}

/** Resolves after the next drawn frame. */
export function nextFrame(): Promise<number> {
  const c = need().canvas;
  const before = c.viewer.drawCount;
  return new Promise((done) => {
    const check = () => (c.viewer.drawCount > before ? done(c.viewer.drawCount) : requestAnimationFrame(check));
    requestAnimationFrame(check);
  });
}

export interface Frame {
  width: number;
  height: number;
  /** Pixels that are pure red (the selection box) and not white. */
  red: number;
  drawn: number;
}

/** Draws a frame and counts its red and its drawn pixels in the same task. */
export function frame(): Frame {
  const { canvas: c } = need();
  c.viewer.draw();
  const r = c.viewer.renderer();
  const cv = c.pane.canvas;
  const w = cv.width,
    h = cv.height;
  let px: Uint8Array | Uint8ClampedArray;
  if (r instanceof WebGlRenderer && r.gl) {
    px = new Uint8Array(4 * w * h);
    r.gl.readPixels(0, 0, w, h, r.gl.RGBA, r.gl.UNSIGNED_BYTE, px);
  } else {
    const ctx = cv.getContext('2d');
    px = ctx ? ctx.getImageData(0, 0, w, h).data : new Uint8Array(0);
  }
  let red = 0,
    drawn = 0;
  for (let o = 0; o + 3 < px.length; o += 4) {
    const [R, G, B] = [px[o], px[o + 1], px[o + 2]];
    if (R > 200 && G < 60 && B < 60) red++;
    if (!(R > 245 && G > 245 && B > 245)) drawn++;
  }
  return { width: w, height: h, red, drawn };
}

/** Ends the editor; answers what it left behind: pending timers and frames, and whether its canvas is still on the page. */
export function destroyEditor(): { timers: number; frames: number; canvasInPage: boolean; viewerHandlers: number } {
  const { editor: e, canvas: c } = need();
  e.destroy();
  const pending = e.clock.pending();
  const left = {
    timers: pending.timers,
    frames: pending.frames,
    canvasInPage: c.pane.canvas.isConnected,
    viewerHandlers: c.viewer.pressHandlers.length + c.viewer.moveHandlers.length + c.viewer.releaseHandlers.length,
  };
  tearDown();
  return left;
}

export function tearDown(): void {
  if (pageKeys) window.removeEventListener('keydown', pageKeys);
  pageKeys = null;
  keyboard?.destroy();
  keyboard = null;
  sampleCounts = null;
  removeMenuProviders();
  chooserBox?.remove();
  chooserBox = null;
  editor?.destroy();
  host?.remove();
  editor = null;
  canvas = null;
  doc = null;
  host = null;
}

// ---------------------------------------------------------------- modes and the context menu

export interface ModesState {
  mode: string | null;
  /** The sample mode's counts (offered for every element). */
  sample: SampleModeCounts;
  /** The mode chooser's buttons (their data-mode-button ids), when it is shown. */
  chooser: string[] | null;
  /** Those of its buttons that are greyed out. */
  chooserDisabled: string[];
  /** The ids of the entries of the open context menu, when one is open. */
  menu: string[] | null;
  /** Entries of the page's provider that ran, with the selection they got. */
  ran: string[];
}

const ran: string[] = [];
const pageProviders: ContextMenuProvider[] = [];

/** Offers the sample mode for every element (the mode chooser then shows it for a selected piece). */
export function offerSample(): void {
  sampleCounts = offerSampleMode(need().editor);
}

/** Adds a context-menu provider offering "Inspect" for any selection. */
export function addMenuProvider(): void {
  const p: ContextMenuProvider = (selection) =>
    selection.length ? [{ id: 'inspect', title: 'Inspect', action: () => void ran.push('inspect ' + selection.map((e) => e.id).join(',')) }] : [];
  need().editor.contextMenus.providers.push(p);
  pageProviders.push(p);
}

function removeMenuProviders(): void {
  const providers = editor?.contextMenus.providers ?? [];
  for (const p of pageProviders.splice(0)) if (providers.includes(p)) providers.splice(providers.indexOf(p), 1);
  ran.length = 0;
}

export function modesState(): ModesState {
  const { editor: e } = need();
  const chooser = document.querySelectorAll<HTMLElement>('[data-mode-button]');
  const menu = document.querySelector('.popup-menu');
  return {
    mode: e.mode?.modeId ?? null,
    sample: { ...(sampleCounts ?? { entered: 0, undone: 0, left: 0 }) },
    chooser: chooser.length ? [...chooser].map((b) => b.dataset.modeButton!) : null,
    chooserDisabled: [...chooser].filter((b) => (b as HTMLButtonElement).disabled).map((b) => b.dataset.modeButton!),
    menu: menu ? [...menu.querySelectorAll<HTMLElement>('.popup-menu-entry')].map((x) => x.id || '-') : null,
    ran: [...ran],
  };
}

/**
 * Resolves once a timer of the editor's clock set now for `ms` has run: every timer of that
 * clock due sooner (a long press begun before) has run by then.
 */
export function editorTimerAfter(ms: number): Promise<void> {
  const { editor: e } = need();
  return new Promise((done) => void e.clock.setTimeout(() => done(), ms));
}

// ---------------------------------------------------------------- the instrument panel

let panel: InstrumentPanel | null = null;
let panelClosed = 0;

/** Opens (or reopens) the instrument panel with one action and an item. */
export function openInstrumentPanel(title: string): void {
  panel ??= new InstrumentPanel();
  panel.setOnClose(() => panelClosed++);
  const content = panel.open(title, null, [{ icon: 'M20 50 L80 50', title: 'Do it', action: () => {} }]);
  content.textContent = 'panel content';
}

export function closeInstrumentPanel(): void {
  panel?.close();
}

/** Clicks the panel's button with that tooltip. */
export function clickPanelButton(title: string): void {
  const b = panel?.element.querySelector<HTMLElement>(`[title="${title}"]`);
  b?.click();
}

export function instrumentPanelState(): { inPage: boolean; open: boolean; transform: string; contentShown: boolean; tooltips: string[]; closed: number } {
  const e = panel?.element;
  return {
    inPage: !!e?.isConnected,
    open: !!panel?.isOpen,
    transform: e ? getComputedStyle(e).transform : '',
    contentShown: !!e && (e.querySelector('.instrument-panel-content') as HTMLElement).style.display !== 'none',
    tooltips: e ? [...new Set([...e.querySelectorAll<HTMLElement>('[title]')].map((x) => x.title))] : [],
    closed: panelClosed,
  };
}
