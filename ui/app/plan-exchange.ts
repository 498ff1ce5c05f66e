// The window's copy, cut and paste, the files and texts dropped on the page
// and the insert palette's tools, wired to the plan editor. Copies go to the
// platform's clipboard (through the host on the desktop); a paste takes plan
// elements, SVG drawings and pictures, and says so when the clipboard holds
// nothing of that kind.

import { PlacedElement, createElement, elementTypes } from '../document/element';
import { orderBySelection } from '../document/model';
import { parseZvl, type ZvlNode } from '../document/zvl';
import { CanvasDrawing, type Canvas2D } from '../exchange/canvas-drawing';
import { exchangeClipboardCodec } from '../exchange/clipboard-codec';
import {
  DROP_TEXTS,
  imageDataUrl,
  imageTextureId,
  importLegacyPlanFile,
  importModuleNode,
  importZvl,
  pasteHandlers,
  type DropHandlers,
  type ModuleImportHandlers,
  type ModuleInstallChoice,
  type PasteHandler,
  type PlanChoice,
  type PlanFileHandlers,
} from '../exchange/drop-and-paste';
import { importSvgText } from '../exchange/svg-import';
import { importHandedFiles, importPlanFiles, type PlanImportTarget } from '../exchange/plan-import';
import type { DroppedFile } from '../exchange/drop-and-paste';
import { importPlacementDialog } from '../dialogs/mesh-import-placement';
import { stlImportDialogs } from './mesh-exchange';
import { fillPlaceholders } from '../foundation/i18n';
import { Image2d } from '../elements/image2d';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { EditorClipboard, clipboardCopies, clipboardPng, clipboardSettings, copySelection, pastedElementsHandler, pasteCarriesElements, pasteItemsFromEvent, pasteItemsFromPlatform, type PasteItem } from '../editor/clipboard';
import { EditorCommands } from '../editor/commands';
import { pageIsTop, readDroppedFiles, setPageDropHandler, type PageDrop } from '../editor/drop';
import { currentShell, framedBody, listen } from '../storage/shell-bridge';
import { DesktopPlatform } from '../storage/desktop-platform';
import { openInNewTab } from '../storage/tab-handover';
import { opensAsPlan } from './handed-plans';
import { activateInsertTool, insertTools, registerInsertTools, type InsertTool } from '../editor/palette';
import { showDialog, type DialogResult } from '../toolkit/dialogs';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import { importText } from './import-texts';
import type { App } from './app';
import { moduleMessages, reportStoreOutcome } from '../dialogs/library-dialogs';
import type { ToastSink } from '../dialogs/library-dialogs';
import type { ModuleRecord } from '../modules/module-record';
import type { ModuleStore } from '../modules/module-store';

const tr = lazyTranslationFunction('app', '');

const clipboards = new WeakMap<App, EditorClipboard>();

/** The App's editor clipboard (its paste handler is the window's, its codec the exchange formats). */
export function planClipboard(app: App): EditorClipboard {
  let c = clipboards.get(app);
  if (!c) {
    c = new EditorClipboard(app.editor, exchangeClipboardCodec);
    c.setPasteHandler((items) => pasteIntoPlan(app, items));
    clipboards.set(app, c);
  }
  return c;
}

function typingTarget(doc: Document): boolean {
  const a = doc.activeElement as HTMLElement | null;
  if (!a) return false;
  if (a.isContentEditable || a instanceof HTMLTextAreaElement) return true;
  return a instanceof HTMLInputElement && !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'].includes(a.type);
}

/** Draws elements through the canvas back end (the canvas already carries the plan transform). */
function drawElements(canvas: HTMLCanvasElement, elements: readonly PlacedElement[]): void {
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const d = new CanvasDrawing(ctx as unknown as Canvas2D);
  for (const e of elements) {
    d.beginElement(e.layer ?? '', e.id);
    e.draw2d(d);
    d.endElement();
  }
}

/** Copies the selection to the platform's clipboard; a cut then deletes it. Answers whether something was copied. */
export async function copyToClipboard(app: App, cut = false): Promise<boolean> {
  const record = copySelection(app.editor, {
    settings: clipboardSettings(app.settings),
    canCopyPng: app.platform.canCopyPng(),
    drawPicture: drawElements,
    codec: planClipboard(app).codec,
  });
  if (!record) return false;
  try {
    await app.platform.writeClipboard(record);
  } catch (e) {
    console.error('Copy failed', e);
    return false;
  }
  if (cut) new EditorCommands(app.editor).run('delete');
  return true;
}

/**
 * Edit › Copy Image: the selection drawn as a PNG picture (the same picture a copy carries, at
 * most the clipboard settings' size) put on the clipboard as an image. On the desktop the host's
 * clipboard takes it; in a browser the page's asynchronous clipboard. Answers whether it was put
 * there; a failure is logged, the plan is left as it was.
 */
export async function copyImageToClipboard(app: App): Promise<boolean> {
  const editor = app.editor;
  if (editor.mode) editor.leaveMode();
  if (!editor.enteredGroup) editor.normaliseSelection();
  const selected = editor.selectedElements();
  if (!selected.length) return false;
  const roots = editor.enteredGroup ? editor.enteredGroup.getChildren() : editor.model.elements;
  const ordered = orderBySelection(roots, selected).filter((e): e is PlacedElement => e instanceof PlacedElement);
  try {
    const png = await clipboardPng(clipboardCopies(ordered), clipboardSettings(app.settings), drawElements);
    if (!png) throw new Error('the selection has nothing to draw');
    const platform = app.platform;
    if (platform instanceof DesktopPlatform) {
      // The host decodes the PNG bytes that follow an empty argument header.
      await platform.invoke('clipboard-manager:write_image', framedBody({}, png));
    } else {
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': new Blob([png as BlobPart], { type: 'image/png' }) })]);
    }
    return true;
  } catch (e) {
    (app.platform.log ?? console).error('Copy image failed', e);
    return false;
  }
}

/** Size of a pasted picture's longer side in the plan, millimetres. */
const PICTURE_SIDE_MM = 200;

async function pictureSize(bytes: Uint8Array, mime: string): Promise<{ width: number; height: number }> {
  try {
    const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: mime }));
    const size = { width: bitmap.width, height: bitmap.height };
    bitmap.close();
    return size;
  } catch {
    return { width: 0, height: 0 };
  }
}

/** Puts a picture into the plan as an image element that follows the pointer; false when it cannot be read. */
export async function insertPicture(app: App, bytes: Uint8Array, mime: string, prefix = 'clipboard'): Promise<boolean> {
  const image = await pictureElement(app, bytes, mime, prefix);
  if (!image) return false;
  app.editor.insertElement(image);
  return true;
}

/** A picture as an image element, its texture registered; null when it cannot be read. */
async function pictureElement(app: App, bytes: Uint8Array, mime: string, prefix: string): Promise<Image2d | null> {
  const { width, height } = await pictureSize(bytes, mime);
  if (!(width > 0 && height > 0)) return null;
  const id = imageTextureId(bytes, prefix);
  app.doc.context.data.textureManager?.putEmbedded(id, imageDataUrl(bytes, mime), width, height);
  const image = new Image2d();
  image.textureId = id;
  const k = PICTURE_SIDE_MM / Math.max(width, height);
  image.width = width * k;
  image.height = height * k;
  return image;
}

/** Pictures that come in with other files: side by side from the middle of the plan, as the new selection with the rest. */
function picturesTogether(app: App): NonNullable<DropHandlers['pictureElement']> {
  let placed = 0;
  return async (bytes, mime, prefix) => {
    const image = await pictureElement(app, bytes, mime, prefix);
    if (!image) return null;
    const b = app.editor.planBounds();
    const centre = b.isEmpty ? new Vec3(0, 0, 0) : new Vec3((b.lower.x + b.higher.x) / 2, (b.lower.y + b.higher.y) / 2, 0);
    image.pose = new Pose(new Vec3(centre.x + placed * (PICTURE_SIDE_MM + 20), centre.y, 0));
    placed++;
    return image;
  };
}

/** The handlers a paste tries in turn: plan elements, an SVG drawing, a picture. */
export function planPasteHandlers(app: App): PasteHandler[] {
  const codec = planClipboard(app).codec;
  const elements = pastedElementsHandler(app.editor, codec);
  const drawing: PasteHandler = (item) => {
    if (item.type !== 'svg' || codec.svgElementJson(item.data) !== null) return false;
    const group = importSvgText(item.data, (m) => console.warn(m));
    if (!group.getChildren().length) return false;
    app.editor.insertElement(group);
    return true;
  };
  const picture: PasteHandler = (item) => (item.type === 'image' ? insertPicture(app, item.data, item.mimeType ?? 'image/png') : false);
  return [(item) => elements(item as PasteItem), drawing, picture];
}

/** Hands pasted items to the plan; a paste nothing takes changes nothing and says so. */
export async function pasteIntoPlan(app: App, items: PasteItem[]): Promise<boolean> {
  const taken = await pasteHandlers(items, planPasteHandlers(app));
  if (!taken && items.length) showInfoToast(tr('paste/not-plan-elements', 'The clipboard holds nothing that can be pasted into the plan'));
  return taken;
}

/** What a paste event brings: from the event where the platform hands the clipboard with it, else read from the platform. */
export function readPastedItems(platform: App['platform'], data: DataTransfer | null): Promise<PasteItem[]> {
  return platform.pasteEventCarriesClipboard()
    ? pasteItemsFromEvent(data, { typing: () => false, fallbackText: async () => (await platform.readClipboard())?.text ?? '' })
    : pasteItemsFromPlatform(platform);
}

/** The page's copy, cut and paste go to the plan while no text field has the focus. */
export function installClipboardRouting(app: App, doc: Document = document): void {
  const clipboard = planClipboard(app);
  const copy = (cut: boolean) => (e: ClipboardEvent) => {
    if (typingTarget(doc) || !app.editor.hasSelection()) return;
    e.preventDefault();
    void copyToClipboard(app, cut);
  };
  doc.addEventListener('copy', copy(false));
  doc.addEventListener('cut', copy(true));
  doc.addEventListener('paste', (e) => {
    const data = e.clipboardData;
    // Plan elements are pasted into the plan even while a text field has the focus.
    if (typingTarget(doc) && !pasteCarriesElements(data)) return;
    e.preventDefault();
    void readPastedItems(app.platform, data)
      .then((items) => clipboard.pasteItems(items))
      .catch((err) => console.error('Paste failed', err));
  });
}

// ---------------------------------------------------------------- dropped files

/**
 * The question of a plan file with up to three answers besides Cancel, in the footer's order:
 * Insert, Replace, Open in new tab (closing it is Cancel).
 */
async function askPlanChoice(title: string, message: string, buttons: readonly PlanChoice[]): Promise<PlanChoice> {
  const text = document.createElement('div');
  text.textContent = message;
  const answers: [DialogResult, PlanChoice][] = [];
  if (buttons.includes('Insert')) answers.push(['NO', 'Insert']);
  if (buttons.includes('Replace')) answers.push(['YES', 'Replace']);
  if (buttons.includes('Open in new tab')) answers.push(['OK', 'Open in new tab']);
  const textOf = (r: DialogResult) => answers.find(([k]) => k === r)?.[1];
  const result = await showDialog(title, text, ['CLOSE', ...answers.map(([r]) => r)], {
    noText: textOf('NO'),
    yesText: textOf('YES'),
    okText: textOf('OK'),
    closeText: 'Cancel',
  });
  return answers.find(([r]) => r === result)?.[1] ?? 'Cancel';
}

/** A dropped plan in a window of its own, once it is seen to be a plan (an empty window is none of use). */
function openDroppedPlanInNewTab(app: App, tab: { name: string; data: Uint8Array }): void {
  if (!opensAsPlan(tab.name, tab.data)) {
    console.error('Not opening a new window, the dropped file holds no plan:', tab.name);
    showErrorToast(tr('loader/plan-load-failed', 'Could not open the plan') + ': ' + tab.name);
    return;
  }
  void openInNewTab(app.platform, { name: tab.name, data: tab.data }).catch((e) => console.error(DROP_TEXTS.droppedPlanFailed, tab.name, e));
}

function planFileHandlers(app: App): PlanFileHandlers {
  const toast = (text: string, ...args: string[]) => showInfoToast(fillPlaceholders(importText(text), args));
  return {
    ask: askPlanChoice,
    parse: (bytes) => parseZvl(bytes),
    replace: async (node) => app.loadPlanBytes(node),
    replaceLegacy: async (bytes) => app.importLegacyPlan(bytes),
    openInNewTab: (tab) => openDroppedPlanInNewTab(app, tab),
    insert: (nodes: readonly ZvlNode[]) => {
      const elements = nodes.map((n) => createElement(n, false, app.doc.context)).filter((e): e is PlacedElement => e instanceof PlacedElement);
      if (elements.length) app.editor.replaceElements([], elements, true);
    },
    importModule: (node, fileName) => importModuleNode(node, fileName, moduleImportHandlers(app.moduleStore)),
    toast,
    log: (message, error) => console.error(message, error),
  };
}

/** The window's questions and messages of a module import. */
export interface ModuleImportDialogs {
  showChanges(title: string, lines: readonly string[]): Promise<void>;
  askInstall(title: string, message: string, buttons: readonly ModuleInstallChoice[]): Promise<ModuleInstallChoice>;
  report: ToastSink;
  log(message: string, error?: unknown): void;
}

export function moduleImportDialogs(): ModuleImportDialogs {
  return {
    showChanges: async (title, lines) => {
      const text = document.createElement('pre');
      text.style.cssText = 'margin:0;white-space:pre-wrap;max-height:60vh;overflow:auto';
      text.textContent = lines.join('\n');
      await showDialog(title, text, ['OK']);
    },
    askInstall: async (title, message, buttons) => {
      const text = document.createElement('div');
      text.textContent = message;
      const [sessionOnly, install] = buttons as readonly [ModuleInstallChoice, ModuleInstallChoice];
      const answer = await showDialog(title, text, ['YES', 'NO'], { yesText: install, noText: sessionOnly });
      return answer === 'YES' ? install : sessionOnly;
    },
    report: (kind, text) => void (kind === 'info' ? showInfoToast(text) : showErrorToast(text)),
    log: (message, error) => console.error(message, error),
  };
}

/** A module import over the window's module store: installed into the user's library, or kept for this session. */
export function moduleImportHandlers(store: ModuleStore, dialogs: ModuleImportDialogs = moduleImportDialogs()): ModuleImportHandlers<ModuleRecord> {
  return {
    build: (node, name) => store.parseModule(name, node),
    elementNames: (m) => m.pieces().map((p) => p.id),
    libraryModule: async (name) => {
      const known = store.trackModule(name);
      if (known?.loaded) return known;
      return store.hasModule(name) ? store.loadModule(name) : null;
    },
    showChanges: (title, lines) => dialogs.showChanges(title, lines),
    canInstall: () => store.collection.storeList.length > 0,
    askInstall: (title, message, buttons) => dialogs.askInstall(title, message, buttons),
    install: async (m) => {
      try {
        reportStoreOutcome(moduleMessages(), await store.saveUserModule(m), m.name, dialogs.report);
      } catch (e) {
        dialogs.log('Could not store module ' + m.name, e);
        reportStoreOutcome(moduleMessages(), { total: store.collection.storeList.length, failed: store.collection.storeList.length, firstError: e instanceof Error ? e : new Error(String(e)) }, m.name, dialogs.report);
      }
      // A module no store took is not lost: it stays for this session.
      if (store.originOf(m.name) !== 'library') store.addSessionModule(m);
    },
    addForSession: (m) => store.addSessionModule(m),
    toast: (text, ...args) => dialogs.report('info', fillPlaceholders(text, args)),
    log: (message, error) => dialogs.log(message, error),
  };
}

/** A module file handed to the window by path: the module import (its changes, the install question), as for a dropped one. */
export async function importModuleFile(app: App, bytes: Uint8Array, name: string): Promise<void> {
  await importZvl(bytes, name, planFileHandlers(app));
}

/** What a drop does with its files: pictures go into the plan, plans ask, other files are named as not taken. */
export function planDropHandlers(app: App): DropHandlers {
  const plans = planFileHandlers(app);
  return {
    insertImage: (bytes, mime, prefix) => insertPicture(app, bytes, mime, prefix),
    zvl: (file) => importZvl(file.bytes, file.name, plans),
    legacy: (file) => importLegacyPlanFile(file.bytes, file.name, plans),
    byExtension: async (file) => {
      showErrorToast(fillPlaceholders(tr('drop/not-imported', 'This file cannot be dropped on the plan: {0}'), [file.name]));
    },
    mimeType: (ext) => (ext === 'jpg' ? 'image/jpeg' : 'image/' + ext),
    toast: plans.toast,
    log: plans.log,
  };
}

/**
 * Files dropped on the plan come in the way File › Import… brings them: pictures and plan files
 * through their handlers, drawings and 3D files through their readers (and the import preview
 * or the mesh import dialog), and what they give is inserted together as the new selection.
 */
export function importDroppedFiles(app: App, files: readonly DroppedFile[]): Promise<number> {
  return importPlanFiles(files, planImportTarget(app));
}

/** Where the files of a drop or a hand-over go in the App's plan. */
function planImportTarget(app: App): PlanImportTarget {
  const { byExtension, ...handlers } = planDropHandlers(app);
  return {
    ...handlers,
    pictureElement: picturesTogether(app),
    services: { textures: null, placement: importPlacementDialog, stlDialogs: stlImportDialogs(app), toast: handlers.toast, log: handlers.log },
    insertPending: (elements) => app.editor.replaceElements([], elements, true),
    notImported: (file) => void byExtension(file),
  };
}

/**
 * Files handed to the window by path that are no plans (the command line, a later launch, the
 * desktop) come into the open plan the way a drop of them does. A picture alone is put in the
 * middle of the plan as the new selection: no pointer is over the plan to place it by hand.
 */
export function importFilesIntoPlan(app: App, paths: readonly string[], read: (path: string) => Promise<Uint8Array>): Promise<number> {
  const target = planImportTarget(app);
  const picture = target.pictureElement!;
  return importHandedFiles(
    paths,
    {
      read,
      unreadable: (path, e) => {
        console.error('Could not read a file handed to this window:', path, e);
        showErrorToast(fillPlaceholders(tr('open/handed-not-read', 'This file could not be read: {0}'), [path]));
      },
    },
    {
      ...target,
      insertImage: async (bytes, mime, prefix) => {
        const image = await picture(bytes, mime, prefix);
        if (image) app.editor.replaceElements([], [image], true);
        return image !== null;
      },
    },
  );
}

/**
 * Files dropped on the page go to the plan: the bytes of the files the drop carries, read by the
 * page itself. The files its URI list names are never read (a page can make a drop naming any
 * file the program may read); those it names without carrying are named in a notice.
 */
export function wireDragAndDrop(app: App, doc: Document = document): void {
  setPageDropHandler(doc, {
    drop: async (drop: PageDrop) => {
      if (drop.named?.length) showErrorToast(fillPlaceholders(tr('drop/not-carried', 'The drop did not carry these files, nothing of them was brought in: {0}'), [drop.named.join(', ')]));
      if (drop.files.length) await importDroppedFiles(app, drop.files);
    },
  });
  // Files a person drags in from the desktop reach the page as no File objects: the window
  // itself takes the list of such a drop, and only that drop's files may be read.
  const fs = app.platform.getFileSystemAccess();
  if (!fs || !currentShell()) return;
  void listen<{ paths?: unknown }>('kolmo-files-dropped', (e) => {
    const paths = Array.isArray(e.payload?.paths) ? e.payload.paths.filter((p): p is string => typeof p === 'string') : [];
    if (!paths.length || !pageIsTop()) return;
    void (async () => {
      const read = await readDroppedFiles(paths.map((p) => ({ name: p.slice(p.lastIndexOf('/') + 1), read: () => fs.readFile(p) })));
      const unread = paths.filter((p) => !read.some((f) => f.name === p.slice(p.lastIndexOf('/') + 1)));
      if (unread.length) showErrorToast(fillPlaceholders(tr('drop/not-read', 'These dropped files could not be read: {0}'), [unread.join(', ')]));
      if (read.length) await importDroppedFiles(app, read);
    })().catch((err) => console.error('The drop could not be taken:', err));
  }).catch((err) => console.error('Dropped files from the desktop are not taken:', err));
}

// ---------------------------------------------------------------- palette

/** Registers the palette's tools from the element types and commands there are. */
export function registerPaletteTools(hasCommand: (id: string) => boolean = () => false): InsertTool[] {
  registerInsertTools(elementTypes, hasCommand);
  return insertTools.all();
}

/** Activates a palette tool on the App's editor. */
export function activatePaletteTool(app: App, tool: InsertTool, runCommand: (id: string) => void): void {
  try {
    activateInsertTool(tool, { insertElement: (e) => app.editor.insertElement(e), runCommand });
  } catch (e) {
    console.error('Insert tool failed: ' + tool.key, e);
  }
}

export { DROP_TEXTS };
