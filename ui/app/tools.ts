// The frame's keyboard commands at work: the window's keyboard manager, the handlers of the
// command table and the manager's hold on the plan area. A command is registered only where
// it does something: a handler of its own, or a mode that acts on it.

import { elementTypes, PlacedElement } from '../document/element';
import { registerInsertTools } from '../editor/palette';
import {
  addChildElements,
  copyWithoutExternalLinks,
  inChangeGroup,
  renumberElements,
} from '../document/model';
import {
  installKeydownHandler,
  KeyboardManager,
  registerCommands,
  setCommandForwarder,
  type CommandHandler,
} from '../editor/keyboard';
import { combineElements, type CsgOperation } from '../elements/csg-node';
import { mirrorElements, mirrorSummary, type MirrorAxis } from '../track/mirror';
import type { TrackModuleStore } from '../track/module-store';
import { notifySettingsChanged } from '../foundation/settings';
import { openSettingsDialog } from '../dialogs/settings-app';
import { openEnvironmentTool } from '../editing/environment-tool';
import { openLayersTool } from '../dialogs/layers-window';
import { locationStore } from '../dialogs/location-picker';
import { pasteItemsFromPlatform } from '../editor/clipboard';
import { booleanOfPaths, type BooleanCommand } from '../editing/path-operations';
import { openModelInspector, type ModelInspector } from '../editing/model-tree-window';
import { showInfoToast } from '../toolkit/toast';
import type { App } from './app';
import { setLayerOfSelection } from './set-layer';
import { switchDragConnector } from './drag-docking';
import { developerWindowsOf, DEVELOPER_WINDOW_IDS } from './developer-windows';
import { frameDialogHandlers } from './frame-dialog-commands';
import { copyToClipboard, planClipboard } from './plan-exchange';
import { runTestImport } from './test-import';
import { editWorkPlane, insertPrimitiveSolid, insertTable, insertTrackAnnotation } from './insert-commands';
import { showInventory } from './inventory-command';
import { showAbout } from './about-command';
import { KeyBindings, registeredBindings, type ShortcutHandlers } from './shortcut-table';

/** The window's keyboard manager, the plan editor's kit's, made on first use (every table registers into this one). */
export function keyboardOf(app: App): KeyboardManager {
  const manager = app.kit.keyboard;
  if (!manager) throw new Error('The window has no keyboard manager');
  return manager;
}

/** The mode the keyboard resolves a press in: the active editing mode, else the editor's state. */
export function currentKeyboardMode(app: App): string {
  return app.editor.mode?.modeId ?? app.editor.state;
}

/** The 2D plan view and the product's 3D view, each to the other. */
export function toggle2d3d(app: App): void {
  app.setViewMode(app.editor.viewMode === '2d' ? '3d_kolmo' : '2d');
}

/** The selection, or every placed element of the plan when nothing is selected. */
function selectionOrAll(app: App): PlacedElement[] {
  const selected = app.editor.selectedElements();
  return selected.length > 0 ? selected : app.placedElements();
}

/** Mirrors the selection (or the whole plan) across X ("x") or Y ("y"), selects the result and says what it did. */
export function mirrorSelection(app: App, axis: MirrorAxis): void {
  app.editor.leaveMode();
  const elements = selectionOrAll(app);
  if (elements.length === 0) return;
  const result = mirrorElements(
    app.doc.model,
    elements,
    axis,
    app.moduleStore as unknown as TrackModuleStore,
  );
  const mirrored = result.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  app.editor.selectElements(mirrored, true);
  app.editor.refreshScene();
  showInfoToast(mirrorSummary(result));
}

const CSG_OPERATIONS: Readonly<Record<string, CsgOperation>> = {
  csg_subtract: 'subtract',
  csg_union: 'union',
  csg_intersect: 'intersection',
};
const PATH_OPERATIONS: Readonly<Record<CsgOperation, BooleanCommand>> = {
  subtract: 'difference',
  union: 'union',
  intersection: 'intersection',
};

/**
 * A CSG command on the selection: two or more solids become one CSG node of the operation, made
 * of copies for the "_keep" variants so that the originals stay; otherwise the first two paths
 * are combined by the path boolean of the same operation (keeping the second for "_keep").
 * Answers the new element, or null when the selection offers nothing to combine.
 */
export function combineSelection(app: App, commandId: string): PlacedElement | null {
  const keep = commandId.endsWith('_keep');
  const operation = CSG_OPERATIONS[keep ? commandId.slice(0, -'_keep'.length) : commandId];
  if (!operation) return null;
  const selected = app.editor.selectedElements();
  if (selected.length < 2) return null;
  if (!selected.every((e) => e.isSolid())) {
    const combined = booleanOfPaths(selected, PATH_OPERATIONS[operation], keep);
    if (!combined) return null;
    app.editor.replaceElements(combined.sources, [combined.result], true);
    return app.editor.selectedElements()[0] ?? null;
  }
  const model = app.doc.model;
  const node = inChangeGroup(model, () => {
    let operands = selected;
    if (keep) {
      // Copies in the originals' place, combined instead of them.
      const copies = copyWithoutExternalLinks(selected) as PlacedElement[];
      renumberElements(model, copies);
      const parent = selected[0]!.parent;
      if (parent) addChildElements(model, parent.id, copies);
      else model.addElements(copies);
      operands = copies
        .map((e) => model.findElement(e.id))
        .filter((e): e is PlacedElement => e instanceof PlacedElement);
    }
    return combineElements(model, operands, operation);
  });
  if (node) {
    app.editor.selectElements([node], true);
    app.editor.refreshScene();
  }
  return node;
}

const inspectors = new WeakMap<App, ModelInspector>();

/** The model inspector over the plan, one per window (asked again, the open one is listed anew). */
function openPlanInspector(app: App): void {
  const open = inspectors.get(app);
  if (open?.isOpen) {
    open.refresh();
    return;
  }
  inspectors.set(app, openModelInspector(app.editor));
}

/** The settings dialog with the window's keyboard commands; after OK the frame follows the settings. */
export async function openSettings(app: App): Promise<void> {
  const result = await openSettingsDialog(app, { keyboard: keyboardOf(app) });
  if (result === 'OK') notifySettingsChanged(app.settings);
}

/** Handlers that some other part of the frame supplies (file commands, dialogs, clipboard). */
export type SuppliedHandlers = Readonly<Record<string, CommandHandler | undefined>>;

/** The table's handlers that exist in this window. */
export function frameHandlers(
  app: App,
  supplied: SuppliedHandlers = {},
): Record<string, CommandHandler> {
  const handlers: Record<string, CommandHandler> = {
    escape: () => app.escape(),
    toggle2d3d: () => toggle2d3d(app),
    mirrorHorizontal: () => mirrorSelection(app, 'x'),
    mirrorVertical: () => mirrorSelection(app, 'y'),
    switchDragConnector: () => switchDragConnector(app.editor),
  };
  handlers.settings = () => void openSettings(app);
  handlers['environment-tool'] = () =>
    openEnvironmentTool({
      editor: app.editor,
      settings: app.settings,
      places: locationStore(app.platform),
    });
  // Tools › Layer tool… and shift+l: the plan's layers shown, locked, renamed, added and deleted.
  // The model is asked each time: opening a plan gives the window another document.
  handlers['layers-tool'] = () => openLayersTool({ layers: app.doc.layerTable, model: () => app.doc.model, view: () => app.editor });
  // "l" and Edit › Set Layer… move the selection to a layer.
  handlers['set-layer'] = () =>
    void setLayerOfSelection(app).catch((e) => console.error('Set layer failed', e));
  handlers.copy = () => void copyToClipboard(app, false);
  handlers.cut = () => void copyToClipboard(app, true);
  handlers.paste = () =>
    void pasteItemsFromPlatform(app.platform)
      .then((items) => planClipboard(app).pasteItems(items))
      .catch((e) => console.error('Paste failed', e));
  // The keyboard manager offers these only in developer mode.
  for (const id of DEVELOPER_WINDOW_IDS) handlers[id] = () => developerWindowsOf(app)?.show(id);
  handlers['model-inspector'] = () => openPlanInspector(app);
  handlers.testimport = () => void runTestImport(app.editor);
  handlers.newTrackAnnotation = () =>
    void insertTrackAnnotation(app).catch((e) => console.error('New track annotation failed', e));
  handlers.newTable = () =>
    void insertTable(app).catch((e) => console.error('New baseboard failed', e));
  handlers.insertPrimitive = () =>
    void insertPrimitiveSolid(app).catch((e) => console.error('New shape failed', e));
  handlers.showInventory = () => void showInventory(app).catch((e) => console.error('Inventory failed', e));
  handlers.about = () => void showAbout(app).catch((e) => console.error('About failed', e));
  handlers.setWorkPlane = () =>
    void editWorkPlane(app).catch((e) => console.error('Workplane editor failed', e));
  for (const id of [
    'csg_subtract',
    'csg_subtract_keep',
    'csg_union',
    'csg_union_keep',
    'csg_intersect',
    'csg_intersect_keep',
  ])
    handlers[id] = () => void combineSelection(app, id);
  Object.assign(handlers, frameDialogHandlers(app));
  for (const [id, handler] of Object.entries(supplied)) if (handler) handlers[id] = handler;
  return handlers;
}

/**
 * The editor modes of this window that act on their own commands (the tools that install such
 * a mode name it on the window's kit, e.g. the track insertion mode "inserting_rails").
 */
export function forwardedModesOf(app: App): string[] {
  return app.kit.commands.forwardedModes();
}

/** Binds the table's handlers in the window's keyboard manager; the rows with nothing behind them stay out. */
export function registerTools(app: App, supplied: SuppliedHandlers = {}): void {
  // The frame's own handlers, those of the window's tools, and those supplied.
  const handlers: ShortcutHandlers = frameHandlers(app, { ...app.kit.commands.handlersById(), ...supplied });
  const keyboard = keyboardOf(app);
  registerCommands(
    keyboard,
    registeredBindings(handlers, forwardedModesOf(app), KeyBindings),
    handlers,
  );
  // The palette's command tools ("Add 3d Shape") join once their commands exist.
  registerInsertTools(elementTypes, (id) => !!keyboard.findCommand(id)?.action);
}

/**
 * The keyboard manager on the plan area: presses resolve in the current mode, and commands
 * without an action go to the active editing mode.
 */
export function attachKeyboardManager(app: App, doc?: Document): boolean {
  const manager = keyboardOf(app);
  setCommandForwarder(manager, (id) => app.editor.commands.forward(id));
  installKeydownHandler(manager, {
    currentMode: () => currentKeyboardMode(app),
    ...(doc ? { document: doc } : {}),
  });
  return true;
}
