// The window's frame on a test page, with laying track wired as the program
// wires it: the App with its plan area, the quick-pick bar and the keyboard.

import { App } from '../app';
import { createPlanDocument } from '../documents';
import { registerTools, attachKeyboardManager } from '../tools';
import { trackLayingOf } from '../../tools/track-laying/track-laying';
import { toolServicesOf } from '../tool-services';
import { trackLayingTool } from '../../tools/track-laying/install';
import { flexTool } from '../../tools/flex/install';
import { arcTool } from '../../tools/arc/install';
import { closeGapTool } from '../../tools/close-gap/install';
import { measureTool } from '../../tools/measure/install';
import { elementInfoTool } from '../../tools/element-info/install';
import { moduleEditorTool } from '../../tools/module-editor/install';
import { SettingsRegistry } from '../../foundation/settings';
import { ModuleStore } from '../../modules/module-store';
import { Platform } from '../../storage/platform';
import { RefExt, checkTrackConnections, openConnectors } from '../../track/placed';

async function fetchBytes(url: string): Promise<Uint8Array> {
  const r = await fetch(url);
  if (!r.ok) throw new Error('HTTP ' + r.status + ' for ' + url);
  return new Uint8Array(await r.arrayBuffer());
}

let app: App | null = null;

function need(): App {
  if (!app) throw new Error('no frame on the page');
  return app;
}

/** The mounted App, for pages that build more of the window on it. */
export const mountedApp = need;

/** Mounts the frame over the whole page with an empty plan. */
export async function mountFrame(): Promise<void> {
  const doc = createPlanDocument({
    modules: (context) => new ModuleStore({ context, root: '/modules/', fetchBytes }),
    planScale: 87,
  });
  const store = doc.modules as ModuleStore;
  await store.start();
  const a = new App({
    platform: new Platform(),
    settings: new SettingsRegistry(),
    document: doc,
    documentOptions: {},
    moduleStore: store,
    rendererFactories: undefined as never,
    devel: () => false,
  });
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;inset:0;display:flex;flex-direction:column';
  document.body.appendChild(host);
  a.attach(host);
  // The track tools (laying, flex, arcs, closing gaps, measuring, info, the module editor) and their commands.
  a.kit.install([trackLayingTool, flexTool, arcTool, closeGapTool, measureTool, elementInfoTool, moduleEditorTool], toolServicesOf(a));
  registerTools(a);
  attachKeyboardManager(a);
  await a.canvas!.whenReady();
  a.editor.getElement().focus?.();
  app = a;
}

export function moduleNames(): string[] {
  return need()
    .moduleStore.allModuleInfos()
    .map((m) => m.name);
}

export interface LayingState {
  mode: string | null;
  barShown: boolean;
  barPieces: number;
  pieceToInsert: string | null;
  pieces: string[];
  open: number;
  connectionsOk: boolean;
  preview: number;
}

export function layingState(): LayingState {
  const a = need();
  const laying = trackLayingOf(a.kit)!;
  const pieces = a.placedElements().filter((e): e is RefExt => e instanceof RefExt);
  const quiet = { error: () => {}, warn: () => {} };
  return {
    mode: a.editor.mode?.modeId ?? null,
    barShown: !a.quickPick.hidden,
    barPieces: laying.controller.list.shown.length,
    pieceToInsert: laying.controller.choices.pieceToInsert?.piece ?? null,
    pieces: pieces.map((p) => p.refname ?? ''),
    open: openConnectors(pieces).length,
    connectionsOk: checkTrackConnections(a.doc.model, quiet),
    preview: laying.controller.preview.length,
  };
}

/** Page coordinates of the middle of the plan area. */
export function planMiddle(): { x: number; y: number } {
  const r = need().editor.getElement().getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

export function barCanvasBox(): { left: number; top: number; width: number; height: number } {
  const c = trackLayingOf(need().kit)!.bar.canvas!;
  const r = c.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

/** The kinds of the bar's pieces in bar order. */
export function barKinds(): string[] {
  return trackLayingOf(need().kit)!.controller.list.shown.map((e) => e.piece.kind);
}

/** The catalogue angle of the piece to insert (0 when it has none). */
export function angleToInsert(): number {
  const c = trackLayingOf(need().kit)!.controller;
  const choice = c.choices.pieceToInsert;
  const e = choice ? c.list.shown[c.list.indexOf(choice.module, choice.piece)] : undefined;
  return parseFloat(e?.piece.infoAngle ?? '') || 0;
}

export interface BarState {
  scroll: number;
  cell: number;
  ratio: number;
  count: number;
  selected: string | null;
  bubble: string | null;
  archiveOn: boolean;
  names: string[];
}

export function barState(): BarState {
  const bar = trackLayingOf(need().kit)!.bar;
  const bubble = bar.getElement().querySelector<HTMLElement>('.quick-pick-bubble');
  return {
    scroll: bar.scroll,
    cell: bar.cellSize / bar.ratio,
    ratio: bar.ratio,
    count: bar.entries.length,
    selected: bar.selected?.piece ?? null,
    bubble: bubble && bubble.style.display !== 'none' ? bubble.textContent : null,
    archiveOn: bar.options.list.showDiscontinued,
    names: bar.entries.map((e) => e.piece.id),
  };
}

export function displayNameOf(pieceId: string): string {
  return (
    trackLayingOf(need().kit)!
      .controller.list.shown.find((e) => e.piece.id === pieceId)
      ?.piece.displayName() ?? ''
  );
}

export function leaveMode(): void {
  need().editor.leaveMode();
}

/**
 * The open plan written out and opened again while the quick-pick bar is hidden and no module
 * is active: the canvas size of every frame drawn once the plan is read (frames of the empty
 * plan while it loads left out) to two frames after it, and whether the bar shows then.
 */
export async function reopenPlanSizes(): Promise<{
  sizes: string[];
  barShown: boolean;
  finalSize: string;
  pieces: number;
}> {
  const a = need();
  const laying = trackLayingOf(a.kit)!;
  const text = a.doc.planFileText();
  laying.controller.activeModules = new Set();
  a.quickPick.hide();
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(null))));
  const sizes: string[] = [];
  const viewer = a.canvas!.viewer;
  let read = false;
  const opened = (): void => void (read = true);
  const record = (_pose: unknown, width: number, height: number): void =>
    void (read && sizes.push(width + 'x' + height));
  viewer.postDraw.push(record);
  a.planOpenedListeners.push(opened);
  try {
    await a.loadPlanBytes(new TextEncoder().encode(text));
    await new Promise((done) =>
      requestAnimationFrame(() => requestAnimationFrame(() => done(null))),
    );
  } finally {
    viewer.postDraw.splice(viewer.postDraw.indexOf(record), 1);
    a.planOpenedListeners.splice(a.planOpenedListeners.indexOf(opened), 1);
  }
  const size = viewer.canvasSize();
  return {
    sizes,
    barShown: !a.quickPick.hidden,
    finalSize: size.width + 'x' + size.height,
    pieces: a.placedElements().length,
  };
}
