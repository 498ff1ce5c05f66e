// The menus of a plan window wired to the App: the File menu's operations and their keys, the
// Edit menu on the focused component, the commands of the keyboard manager, the native menu bar
// of the desktop shell and its clicks. One set per App.

import { runCommand, type KeyboardManager } from '../editor/keyboard';
import { activateInsertTool, insertToolsOfGroup, TOOL_GROUPS } from '../editor/palette';
import { notifySettingsChanged } from '../foundation/settings';
import { acceleratorOf, setShortcutSystem } from '../foundation/shortcuts';
import { DesktopPlatform } from '../storage/desktop-platform';
import { LICENCES_WINDOW, SBOM_WINDOW, manualPageUrl, manualWindow, manualWindowOpener, openHelpWindow, openManualPage, registerManualOpener } from '../manual/manual-link';
import { FileDialogs } from '../storage/file-dialogs';
import { openInNewTab } from '../storage/tab-handover';
import { listen } from '../storage/shell-bridge';
import { isPlainTextField, routeEditCommand } from '../text/edit-commands';
import { confirmDialog } from '../toolkit/dialogs';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { lazyTranslationFunction, widgetOfElement } from '../toolkit/widget';
import { KeyBindings } from './shortcut-table';
import { keyboardOf } from './tools';
import type { App } from './app';
import { FileOperations, newTabBehaviour, type NewTabAnswer } from './file-operations';
import { composeMenus, MenuState, type EditMenuCommand, type MenuContext, type MenuInsertGroup } from './menus';
import { canvasIconRasterizer, NativeMenu, shellMenuService } from './native-menu';
import { exportDxf, exportGltf, exportHpgl, exportPlan3mf, exportPlanStl, importFromMenu, printPlan, type ExportSource, type PlanMeshExportSource } from './plan-exports';
import { dialogRegistry } from '../dialogs/dialog-registry';
import { defaultLengthUnitId } from '../elements/length-format';
import { texturePngDataUrl } from '../exchange/pictures';
import { copyImageToClipboard, planDropHandlers } from './plan-exchange';
import { cataloguePiece, selectAllOfType } from './plan-context-menu';
import { openPlanPropertiesDialog } from '../dialogs/plan-properties';
import { followUndo } from '../editing/environment-tool';
import { stlImportDialogs } from './mesh-exchange';
import { showExamplePlans } from './example-plans-command';
import { setMultiOptionButtonHook } from '../toolkit/buttons';
import { functionSelectorTeaching, installTeachingServices, resetTeachings } from '../tutorials';

const tabTr = lazyTranslationFunction('app', 'example-plans');
const toolTr = lazyTranslationFunction('app', '');

interface MenuRuntime {
  state: MenuState;
  native: NativeMenu;
  files: FileOperations;
  themeWatched: boolean;
}

const runtimes = new WeakMap<App, MenuRuntime>();

function log(app: App): Pick<Console, 'log' | 'warn' | 'error'> {
  return app.platform.log ?? console;
}

function pageTheme(): 'light' | 'dark' {
  if (typeof document === 'undefined') return 'light';
  const forced = document.documentElement.dataset.forceTheme;
  if (forced === 'light' || forced === 'dark') return forced;
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

async function askOpenInNewTab(): Promise<NewTabAnswer> {
  const answer = await confirmDialog(
    tabTr('open-new-tab-title', 'Open in new tab?'),
    tabTr('open-new-tab-text', 'The current plan has unsaved changes. Open the new plan in a new tab to keep them?'),
    {
      detail: tabTr('open-new-tab-secondary', 'Recommended: open in a new tab to keep current changes.'),
      detailIcon: 'warning',
      okText: tabTr('open-new-tab-ok', 'Open in new tab'),
      noText: tabTr('open-new-tab-close', 'Load here'),
      cancelText: tabTr('open-new-tab-cancel', 'Cancel'),
    },
  );
  return answer === 'OK' ? 'new-tab' : answer === 'NO' ? 'here' : 'cancel';
}

function fileOperations(app: App): FileOperations {
  const platform = app.platform;
  const dialogs = platform instanceof DesktopPlatform ? new FileDialogs(platform, (text) => void showInfoToast(text)) : null;
  return new FileOperations({
    plan: {
      handle: app.handle,
      planFileText: () => app.doc.planFileText(),
      isModified: () => app.isModified(),
      markSaved: () => app.markSaved(),
      setAddress: (address) => app.setAddress(address),
      loadPlanBytes: (plan) => app.loadPlanBytes(plan),
      importLegacyPlan: (bytes) => app.importLegacyPlan(bytes),
    },
    storage: platform,
    choosers: {
      loadFile: async (filters, multiple) => (dialogs ? dialogs.loadFile(filters, multiple) : []),
      saveFileWithDialog: async (ext, suggestion, bytes) => {
        if (!dialogs) throw new Error('There is no file dialog here');
        return dialogs.saveFileWithDialog(ext, suggestion, bytes);
      },
    },
    loadInNewTabBehavior: () => newTabBehaviour(app.settings),
    openInNewWindow: (request) => openInNewTab(platform, request),
    askOpenInNewTab,
    errorToast: (text) => void showErrorToast(text),
    storeViewSettings: () => app.storeViewSettings(),
    log: log(app),
  });
}

function runtimeOf(app: App): MenuRuntime {
  let r = runtimes.get(app);
  if (!r) {
    const platform = app.platform;
    const invoke = platform instanceof DesktopPlatform ? (command: string, args?: unknown) => platform.invoke(command, args) : null;
    r = {
      state: new MenuState(log(app), typeof window !== 'undefined' ? (window as unknown as Record<string, unknown>) : null),
      native: new NativeMenu({
        service: invoke ? shellMenuService(invoke) : null,
        accelerator: (shortcut) => acceleratorOf(shortcut),
        theme: pageTheme,
        system: platform.getSystem() ?? 'linux',
        rasterize: typeof document !== 'undefined' ? canvasIconRasterizer((size) => Object.assign(document.createElement('canvas'), { width: size, height: size })) : undefined,
        log: log(app),
      }),
      files: fileOperations(app),
      themeWatched: false,
    };
    runtimes.set(app, r);
  }
  return r;
}

/** The window's file operations (Save, Save As, Open). */
export function fileOperationsOf(app: App): FileOperations {
  return runtimeOf(app).files;
}

/** The edit commands: the focused component first, the plan editor when nothing else takes them. */
function editCommands(app: App): MenuContext['edit'] {
  const editor = app.editor;
  const fallback: Record<EditMenuCommand, (() => void) | null> = {
    undo: () => void editor.undo(),
    redo: () => void editor.redo(),
    delete: () => editor.deleteElements(editor.selectedElements()),
    selectAll: () => editor.selectAll(),
    copy: null,
    cut: null,
    paste: null,
  };
  return {
    canRun: (command) => {
      // A text field keeps its own editing, which offers every command.
      if (typeof document !== 'undefined' && isPlainTextField(document.activeElement)) return true;
      if (command === 'undo') return editor.canUndo();
      if (command === 'redo') return editor.canRedo();
      if (command === 'copy' || command === 'cut' || command === 'delete') return editor.hasSelection();
      return true;
    },
    run: (command) => {
      void routeEditCommand(command, { widgets: widgetOfElement, runNative: true }).then((result) => {
        if (result === 'unhandled') fallback[command]?.();
      });
    },
  };
}

function insertGroups(app: App, keyboard: KeyboardManager, devel: boolean): MenuInsertGroup[] {
  return TOOL_GROUPS.map((g) => ({
    key: g.i18nKey,
    title: g.text,
    tools: insertToolsOfGroup(g.id, devel).map((t) => ({
      id: t.key,
      title: toolTr(t.key, t.text),
      icon: { path: t.icon, style: { strokeWidth: t.strokeWidth } },
      develOnly: t.develOnly,
      action: () => activateInsertTool(t, { insertElement: (e) => app.editor.insertElement(e), runCommand: (id) => void runCommand(keyboard, id) }),
    })),
  }));
}

function closeWindow(app: App): void {
  const platform = app.platform;
  if (platform instanceof DesktopPlatform) {
    // The window's close protocol: a plan with unsaved changes asks first.
    platform.invoke('window:close').catch((e) => log(app).error('Could not close the window:', e));
  } else if (typeof window !== 'undefined') {
    window.close();
  }
}

/** What the menus of this App can do now. */
export function menuContext(app: App): MenuContext {
  const keyboard = keyboardOf(app);
  const files = runtimeOf(app).files;
  const devel = app.settings.options.has('devel') && app.settings.getBooleanValue('devel');
  return {
    system: app.platform.getSystem() ?? 'linux',
    devel,
    commands: {
      has: (id) => !!keyboard.findCommand(id)?.action,
      run: (id) => void runCommand(keyboard, id),
      shortcut: (id) => keyboard.preferredShortcut(id, keyboard.findCommand(id)?.mode),
    },
    edit: editCommands(app),
    files: {
      newPlan: () => void app.platform.newInstance('new'),
      open: () => void files.openFromComputer(),
      save: () => void files.saveDocument(),
      saveAs: () => void files.saveDocumentAs(),
      importFiles: importAction(app),
      print: printAction(app),
    },
    closeWindow: () => closeWindow(app),
    selectionCount: () => app.editor.selectedElements().length,
    oneCataloguePiece: () => cataloguePiece(app) !== null,
    setting: (id) => {
      const o = app.settings.options.get(id);
      if (!o || o.type !== 'BOOLEAN') return null;
      return {
        isOn: () => app.settings.getBooleanValue(id),
        toggle: () => {
          app.settings.setBooleanValue(id, !app.settings.getBooleanValue(id));
          notifySettingsChanged(app.settings);
          void app.platform.saveSettings(app.settings).catch((e) => log(app).warn('Settings not saved:', e));
        },
      };
    },
    insertGroups: insertGroups(app, keyboard, devel),
    later: {
      ...exportActions(app),
      ...helpActions(app),
      examplePlans: () => void showExamplePlans(app, files),
      selectAllOfType: () => selectAllOfType(app),
      copyImage: () => void copyImageToClipboard(app),
      planProperties: () => void openPlanProperties(app),
    },
  };
}

/** The plan properties dialog; after OK the view follows the plan and a new plan starts at its scale. */
async function openPlanProperties(app: App): Promise<void> {
  followUndo(app.editor);
  await openPlanPropertiesDialog({
    model: app.doc.model,
    storePlanSettings: () => app.editor.storePlanSettings(),
    applied: (values) => {
      app.editor.applyPlanProperties();
      app.editor.refreshScene();
      if (app.settings.options.get('defaultPlanScale')?.type === 'FLOAT') {
        app.settings.setFloatValue('defaultPlanScale', values.scale);
        void app.platform.saveSettings(app.settings).catch((e) => log(app).warn('Settings not saved:', e));
      }
    },
  });
}

/**
 * Help › Reset tutorials everywhere; Help › Manual, Open Source Licenses and the bill of
 * materials: windows of the desktop shell.
 */
function helpActions(app: App): MenuContext['later'] {
  const platform = app.platform;
  const resetTutorials = (): void => {
    resetTeachings();
    void showInfoToast(toolTr('menu/reset-tutorials-done', 'Tutorials reset - they will start again the next time you open Kolmo.'));
  };
  if (!(platform instanceof DesktopPlatform)) return { resetTutorials };
  const open = (window: Parameters<typeof openHelpWindow>[1]) =>
    void openHelpWindow(platform, window).catch((e: unknown) => log(app).warn('Help window not opened:', e));
  return {
    resetTutorials,
    manual: () => open(manualWindow(manualPageUrl('index', { settings: app.settings }))),
    openSourceLicenses: () => open(LICENCES_WINDOW),
    softwareBillOfMaterials: () => open(SBOM_WINDOW),
  };
}

/** The manual pages the dialogs link to open in the manual window, or in the browser without the desktop shell. */
function registerManual(app: App): void {
  const platform = app.platform;
  registerManualOpener(
    (page) => manualPageUrl(page, { settings: app.settings }),
    platform instanceof DesktopPlatform
      ? manualWindowOpener(platform)
      : (url) => platform.openUrlInBrowser(new URL(url, document.baseURI).href),
  );
  listenForHelpIcons(app);
}

let helpIconsHeard = false;

/** The help icons in dialog title bars name their manual page in a "kolmo-help" event; it opens here. */
function listenForHelpIcons(app: App): void {
  if (helpIconsHeard) return;
  helpIconsHeard = true;
  window.addEventListener('kolmo-help', (event) => {
    const page = (event as CustomEvent<unknown>).detail;
    if (typeof page !== 'string' || !/^[a-z0-9_-]+$/i.test(page)) return;
    void openManualPage(page).catch((e) => (app.platform.log ?? console).error('Could not open the manual', e));
  });
}

/** The exports that write through a file dialog: only where there is one. */
function exportActions(app: App): MenuContext['later'] {
  const platform = app.platform;
  if (!(platform instanceof DesktopPlatform)) return {};
  const dialogs = new FileDialogs(platform, (text) => void showInfoToast(text));
  const source: ExportSource = {
    elements: () => app.placedElements(),
    bounds: () => app.editor.planBounds(true),
    planName: () => app.getFileName(),
    saveFileWithDialog: (ext, suggestion, bytes) => dialogs.saveFileWithDialog(ext, suggestion, bytes),
    log: log(app),
  };
  const meshSource: PlanMeshExportSource = {
    elements: () => app.placedElements(),
    planName: () => app.getFileName(),
    save: (ext, suggestion, bytes) => dialogs.saveFileWithDialog(ext, suggestion, bytes),
    unit: defaultLengthUnitId(),
    log: log(app),
  };
  return {
    exportHpgl: () => void exportHpgl(source),
    exportDxf: () => void exportDxf(source),
    exportSvg: () =>
      void dialogRegistry().svgExport({
        ...source,
        bounds: () => app.editor.planBounds(),
        layerVisible: (layer) => app.doc.layerTable.isVisible(layer),
        settings: app.settings,
        saveSettings: () => platform.saveSettingsIfModified(app.settings),
      }),
    exportGltf: () =>
      void exportGltf({
        ...source,
        settings: app.settings,
        cameraFrame: () => {
          const pose = app.editor.view?.cameraPose();
          return pose ? { position: pose.position, direction: pose.dir, up: pose.up } : null;
        },
        textureDataUrl: (id) => texturePngDataUrl(app.doc.context.data.textureManager, id),
      }),
    exportStl: () => void exportPlanStl(meshSource).catch((e) => log(app).error('Export failed', e)),
    export3mf: () => void exportPlan3mf(meshSource).catch((e) => log(app).error('Export failed', e)),
    exportPdf: () => printAction(app, { pdfOnly: true })?.(),
    exportVersion4: () =>
      void dialogRegistry().version4Export({
        ...source,
        // As a save does: the view's settings go into the plan first.
        exportVersion4: () => {
          app.storeViewSettings();
          return app.doc.exportVersion4();
        },
      }),
  };
}

/** File › Print… (and File › Export › PDF…): on the desktop, where the print goes to the system's print dialog and the PDF to a file. */
function printAction(app: App, options: { pdfOnly?: boolean } = {}): (() => void) | null {
  const platform = app.platform;
  if (!(platform instanceof DesktopPlatform)) return null;
  const dialogs = new FileDialogs(platform, (text) => void showInfoToast(text));
  return () =>
    void printPlan({
      model: app.doc.model,
      elements: () => app.placedElements(),
      bounds: () => app.editor.planBounds(),
      layerVisible: (layer) => app.doc.layerTable.isVisible(layer),
      planName: () => app.getFileName(),
      settings: app.settings,
      platform,
      saveFileWithDialog: (ext, suggestion, bytes) => dialogs.saveFileWithDialog(ext, suggestion, bytes),
      pdfOnly: options.pdfOnly,
      log: log(app),
    }).catch((e) => log(app).error('Print dialog failed', e));
}

/** File › Import…: on the desktop, where files are chosen through the host. */
function importAction(app: App): (() => void) | null {
  const platform = app.platform;
  if (!(platform instanceof DesktopPlatform)) return null;
  const dialogs = new FileDialogs(platform, (text) => void showInfoToast(text));
  return () =>
    void importFromMenu({
      chooseFiles: (filters, multiple) => dialogs.loadFile(filters, multiple),
      dropHandlers: planDropHandlers(app),
      insertElements: (elements) => app.editor.replaceElements([], elements, true),
      stlDialogs: stlImportDialogs(app),
    }).catch((e) => log(app).error('Import failed', e));
}

const FILE_COMMANDS: Record<string, (files: FileOperations) => void> = {
  saveCurrent: (f) => void f.saveDocument(),
  savePlanAs: (f) => void f.saveDocumentAs(),
  loadPlan: (f) => void f.openFromComputer(),
};

/** The command of File › Exit: Ctrl+Q closes the window on Linux (elsewhere the system's own key does). */
export const EXIT_COMMAND = 'file-exit';

/** The keys of Save, Save As, Open and, on Linux, Exit in the window's keyboard manager. */
export function registerFileCommands(app: App): void {
  const keyboard = keyboardOf(app);
  const files = runtimeOf(app).files;
  for (const row of KeyBindings) {
    const run = FILE_COMMANDS[row.id];
    if (!run || keyboard.findCommand(row.id, row.mode)?.action) continue;
    keyboard.registerShortcutCommand({ ...row, action: () => run(files) });
  }
  const print = printAction(app);
  const printRow = KeyBindings.find((row) => row.id === 'print');
  if (print && printRow && !keyboard.findCommand(printRow.id, printRow.mode)?.action) keyboard.registerShortcutCommand({ ...printRow, action: print });
  if (app.platform.getSystem() === 'linux' && !keyboard.findCommand(EXIT_COMMAND)) {
    keyboard.registerShortcutCommand({ id: EXIT_COMMAND, keys: ['ctrl+q'], description: 'Exit', action: () => closeWindow(app) });
  }
}

/** The tutorials keep what was shown in this window's settings; buttons with more functions explain themselves once. */
function registerTutorials(app: App): void {
  installTeachingServices({
    settings: app.settings,
    save: () => void app.platform.saveSettings(app.settings).catch((e: unknown) => log(app).warn('Settings not saved:', e)),
  });
  setMultiOptionButtonHook(functionSelectorTeaching);
}

/** Builds the menu tree and makes it the window's current one. */
export function installMenus(app: App): void {
  setShortcutSystem(app.platform.getSystem() ?? 'linux');
  registerManual(app);
  registerTutorials(app);
  const r = runtimeOf(app);
  r.state.set(composeMenus(menuContext(app)));
  if (typeof window !== 'undefined') (window as unknown as Record<string, unknown>).__handleMenuClick = (id: string) => r.state.handleClick(id);
}

/** The native menu bar from the current tree. */
export async function buildNativeMenu(app: App): Promise<void> {
  const r = runtimeOf(app);
  await r.native.build(r.state.entries);
}

/** The native menu bar from the current tree, built again whenever the window's theme changes. */
export async function installNativeMenu(app: App): Promise<void> {
  const r = runtimeOf(app);
  if (!r.themeWatched && typeof document !== 'undefined') {
    r.themeWatched = true;
    try {
      // The icons are drawn for the theme: the desktop's, or the one the settings force.
      let theme = pageTheme();
      const changed = () => {
        if (pageTheme() === theme) return;
        theme = pageTheme();
        void buildNativeMenu(app);
      };
      matchMedia('(prefers-color-scheme: dark)').addEventListener('change', changed);
      new MutationObserver(changed).observe(document.documentElement, { attributes: true, attributeFilter: ['data-force-theme'] });
    } catch (e) {
      log(app).error('[Menu] Error setting up theme listener:', e);
    }
  }
  await buildNativeMenu(app);
}

export function refreshMenuStates(app: App): void {
  runtimeOf(app).native.refreshStates();
}

/** Runs the native menu's clicks meant for this window. */
export async function listenMenuClicks(app: App): Promise<void> {
  const platform = app.platform;
  if (!(platform instanceof DesktopPlatform)) {
    log(app).log('Menu listener not available');
    return;
  }
  const r = runtimeOf(app);
  try {
    await listen('kolmo-menu-click', (e) => {
      r.native.entries = r.state.entries;
      r.native.click(e.payload ?? e, platform.label);
    });
  } catch (e) {
    log(app).error('Failed to register menu listener:', e);
  }
}
