// The composition root of the interface layer: the one place that builds the window's services
// (platform, translations, settings, element types, module store, textures, mesh operations,
// renderers, the toolkit's hooks, the editor) in their order and hands them on to the App and
// the plan documents. `startInterface` runs it in the start-up order.

import { documentServices, elementTypes } from '../document/element';
import { solidEvaluationScheduler } from '../document/parametric';
import type { PlanDocumentOptions } from '../document/plan-document';
import { FileTranslationService, installTranslationService, type TranslationService } from '../foundation/i18n';
import { appSettings, declareBooleanSetting, notifySettingsChanged, setDevelMode, type SettingsRegistry } from '../foundation/settings';
import { focusLayers } from '../foundation/focus';
import { MeshOpService, meshOpClientCount } from '../csg/mesh-op-service';
import { meshOpStatsLines } from '../csg/mesh-op-stats';
import { MESH_WORKER_ASSET } from '../csg/mesh-worker';
import { setSolidRunFinishedHook } from '../csg/solid-node';
import { documentMeshOperations, solidSlotFactory } from '../csg/solid-slots';
import { loadTextureCatalogue } from '../mesh/texture-store';
import { textureDrawClient, texturePoolSize } from '../mesh/texture-client';
import { ModuleStore } from '../modules/module-store';
import { dialogRegistry } from '../dialogs/dialog-registry';
import { ReconcileDecisionStore, RECONCILE_FILE } from '../document/plan-files';
import { sceneRendererFactories } from '../webgpu/factories';
import { AccountStores, ACCOUNT_MODULES_ROOT, ACCOUNT_DATA_ROOT, collectionAccountTarget, DECISION_ACCOUNT_TEXTS, type AccountStoreTarget } from '../storage/account-stores';
import { decisionCollection } from '../storage/collections';
import { DesktopPlatform, installDesktopPlatform } from '../storage/desktop-platform';
import { AppJsonStorage } from '../storage/json-store';
import { languageFromQuery, isLoadFromParent, isNewPlanAddress } from '../storage/page-address';
import { installPlatform, Platform } from '../storage/platform';
import { NEW_ELEMENTS_SLOT, PresetStore, presetBarStore, presetMigration } from '../storage/presets';
import { installNativeMeshTransport } from '../storage/native-mesh-transport';
import { currentShell, listen, type ShellObject } from '../storage/shell-bridge';
import { receiveTabPayload } from '../storage/tab-handover';
import { isPlanPath } from '../storage/open-paths';
import { setErrorReporter } from '../toolkit/dialogs';
import { setMaterialPresetStore } from '../toolkit/material-selector';
import { showErrorToast, showWarningToast } from '../toolkit/toast';
import { addClass, lazyTranslationFunction, Panel } from '../toolkit/widget';
import { App } from './app';
import { invokeCommand, isMainWindow } from './commands';
import { createPlanDocument, registerBuiltinElementTypes } from './documents';
import { drainPendingOpenFiles, handedPlanFailure, handleFileOpenPayload, loadHandedPlan, openCheckedPlanInNewWindow, openPlanFromPageAddress, type HandedPlan, type HandOverServices } from './handed-plans';
import { SignedOutServerClient, type ServerClient } from './server-client';
import { toolkitToasts } from './renderer-toasts';
import { WindowTextureStore } from './textures';
import { offersModuleSelection, runStartup, waitForModuleCatalogue, type StartupLog, type StartupSteps } from './startup';
import { attachKeyboardManager, keyboardOf, registerTools } from './tools';
import { browserInputOverlayHost, declareAppSettings, registerApplicationSettings } from '../dialogs/settings-app';
import { buildFrame, frameOf, installFrame, type FrameOptions } from './frame';
import { registerFrameSettings } from './frame-settings';
import { buildNativeMenu, installMenus, installNativeMenu, listenMenuClicks, refreshMenuStates, registerFileCommands } from './frame-menus';
import { installPlanEditor } from './plan-editor';
import { importFilesIntoPlan, importModuleFile, installClipboardRouting, wireDragAndDrop } from './plan-exchange';
import { zvlRootIsModule } from '../exchange/plan-import';
import { baseName, fileExtension } from '../foundation/file-names';
import { setToolWindowSettingsSaver } from '../editor/tool-window';
import { toolbarOfWindow } from './tool-services';
import { showStartupFailure } from './startup-failure';
import { installStateHook } from './state-hook';
import { trackHooks } from '../track/placed';
import { installElements } from '../elements/install';
import { registerInsertTools } from '../editor/palette';
import { locationSource, setLocationSource } from '../dialogs/location-picker';
import { textRectBridge } from '../elements/text-rect';

/** The account server's base without an override: the maker's server, path "/kolmo/". */
export const DEFAULT_SERVER_BASE = 'https://kolmo.example/kolmo/';
export /** The texture worker's script in the interface bundle. */
const TEXTURE_WORKER_ASSET = 'texture-worker.js';
const MODULE_ROOT = 'modules/';
/** The location picker's built-in place lists, beside the track modules. */
const LOCATIONS_ROOT = 'locations/';

const tr = lazyTranslationFunction('app', '');

/** An override of the server base: trimmed, with a trailing slash; null when blank. */
export function serverBaseFromOverride(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const t = value.trim();
  if (t === '') return null;
  return t.endsWith('/') ? t : t + '/';
}

/**
 * The interface language: the configured one, else the page address's "lang", else the best
 * of the system's languages among those offered (their first part, "de-CH" → "de"), else English.
 */
export function chooseLanguage(configured: string | null, queryLanguage: string | null, systemLanguages: readonly string[], offered: readonly string[]): string {
  if (configured) return configured;
  if (queryLanguage) return queryLanguage;
  const lower = offered.map((l) => l.toLowerCase());
  for (const s of systemLanguages) {
    const i = lower.indexOf(s.toLowerCase());
    if (i >= 0) return offered[i]!;
    const j = lower.indexOf(s.toLowerCase().split('-')[0]!);
    if (j >= 0) return offered[j]!;
  }
  return offered.includes('en') || offered.length === 0 ? 'en' : offered[0]!;
}

function declaredString(registry: SettingsRegistry, id: string): string | null {
  const o = registry.options.get(id);
  if (!o || (o.type !== 'STRING' && o.type !== 'SINGLESELECT')) return null;
  const v = registry.values.get(id);
  return typeof v === 'string' && v !== '' ? v : null;
}

/** What the start-up reads of the page it runs in. */
export interface StartupPage {
  readonly document: Document;
  readonly window: Window;
  readonly shell: ShellObject | undefined;
  readonly log: StartupLog;
}

export function browserStartupPage(): StartupPage {
  return { document, window, shell: currentShell(), log: console };
}

export class InterfaceStartup implements StartupSteps {
  readonly settings: SettingsRegistry = appSettings;
  platform: Platform | null = null;
  serverClient: ServerClient | null = null;
  translations: TranslationService | null = null;
  app: App | null = null;
  meshOperations: MeshOpService | null = null;
  root: Panel | null = null;
  startupFinished = false;
  private keyboardManager = false;
  /** A new plan window offers the choice of track systems at the end of its start-up. */
  private moduleSelectionDue = false;
  private devel = false;
  private language: string | null = null;
  private readonly log: StartupLog;

  constructor(readonly page: StartupPage = browserStartupPage()) {
    this.log = page.log;
  }

  private get href(): string {
    return this.page.window.location.href;
  }
  private need(): App {
    if (!this.app) throw new Error('The application is not created yet');
    return this.app;
  }
  private needPlatform(): Platform {
    if (!this.platform) throw new Error('The platform is not installed yet');
    return this.platform;
  }

  // ---------------------------------------------------------------- 1: services

  async initServices(): Promise<void> {
    this.log.log('kolmo5: starting the interface layer');
    const shell = this.page.shell;
    this.platform = shell ? await installDesktopPlatform(shell, { settings: this.settings, log: this.log }) : await installPlatform(new Platform('kolmo5'));
    // The shell never offers an automation bridge.
    await invokeCommand('ux_bridge_port', {}, null);
    if (shell && typeof shell.invoke === 'function') installNativeMeshTransport(shell);
    let base = DEFAULT_SERVER_BASE;
    try {
      const override = serverBaseFromOverride(await invokeCommand('get_server_url_override', {}, null));
      if (override) {
        base = override;
        this.log.log('kolmo5: using server override:', base);
      }
    } catch (e) {
      this.log.warn('kolmo5: failed to query server override, falling back to default', e);
    }
    const server = new SignedOutServerClient(base);
    this.serverClient = server;
    server.onStateChange(() => {
      if (this.app && this.keyboardManager) {
        installMenus(this.app);
        void installNativeMenu(this.app).catch((e) => this.log.warn('Native menu not rebuilt:', e));
      }
    });
  }

  // ---------------------------------------------------------------- 2 to 8

  createTranslator(): void {
    const service = new FileTranslationService({ folder: 'i18n' });
    installTranslationService(service);
    this.translations = service;
  }

  registerElements(): void {
    const services = documentServices();
    registerBuiltinElementTypes(elementTypes, services);
    // The drawing, annotation, container and solid types; the documents get the text-box bridge below.
    installElements(elementTypes, services);
    // The insert palette offers the tools whose element types are now registered.
    registerInsertTools(elementTypes);
  }

  /** The general and developer application settings (the input overlay among them). */
  declareSettings(): void {
    declareAppSettings(this.settings, browserInputOverlayHost());
  }

  async loadSettings(): Promise<void> {
    await this.needPlatform().loadSettings(this.settings);
  }

  async applyLanguage(): Promise<boolean> {
    const t = this.translations;
    if (!t) return false;
    const configured = declaredString(this.settings, 'language');
    const nav = this.page.window.navigator;
    const system = nav?.languages?.length ? nav.languages : nav?.language ? [nav.language] : [];
    const code = chooseLanguage(configured, languageFromQuery(this.page.window.location.search), system, await t.getLanguages());
    if (!configured && this.settings.options.get('language')?.type === 'STRING') this.settings.setStringValue('language', code);
    if (code === this.language) return false;
    this.language = code;
    await t.setLanguage(code);
    t.translateDocument(this.page.document);
    return true;
  }

  isMainWindow(): boolean {
    return isMainWindow(this.href, this.page.shell);
  }

  async restoreAccount(): Promise<void> {
    await this.serverClient!.refresh();
  }

  // ---------------------------------------------------------------- 9: the App

  async createApp(): Promise<void> {
    // The frame's settings and those of the settings dialog.
    registerApplicationSettings(this.settings);
    registerFrameSettings(this.settings);
    if (!this.settings.options.has('devel')) {
      const o = declareBooleanSetting(this.settings, 'devel', undefined, 'Development Mode', 'Enables developer features', false);
      o.hidden = true;
    }
    this.devel = this.settings.getBooleanValue('devel');
    setDevelMode(this.devel);
    this.page.document.getElementById('loader')?.remove();
    this.app = await this.buildApp();
    await this.attachAccountStores(this.app);
    this.setWindowGlobals(this.app);
  }

  /** The root container, the services of the plan area and the App (`createApp`). */
  private async buildApp(): Promise<App> {
    const platform = this.needPlatform();
    const doc = this.page.document;
    const menuBar = addClass(new Panel(1), 'top', 'main-menu-bar');
    const root = addClass(new Panel(2, [menuBar]), 'default-background-color', 'app-root');
    this.root = root;
    doc.body.appendChild(root.getElement());

    // The services the plan area and its documents are built with.
    const textures = new WindowTextureStore();
    // Generated textures are drawn by a pool of workers, one per processor the page's thread leaves.
    textureDrawClient.setWorkerLocation(TEXTURE_WORKER_ASSET, undefined, texturePoolSize());
    const meshOperations = new MeshOpService({
      workerUrl: MESH_WORKER_ASSET,
      clientCount: meshOpClientCount(),
      reportError: (context, error, elementId) => this.log.error('[' + context + ']' + (elementId ? ' element ' + elementId : ''), error),
    });
    this.meshOperations = meshOperations;
    meshOperations.onStatus = (status) => (this.app ? frameOf(this.app)?.showWork(status) : undefined);
    setSolidRunFinishedHook(() => solidEvaluationScheduler.resume());
    const rendererFactories = sceneRendererFactories(toolkitToasts);
    const records = new AppJsonStorage(platform.jsonStore());
    const presets = (kind: string) => new PresetStore(kind, { storage: records, migration: presetMigration(kind, records, this.settings, this.log), log: this.log });
    setMaterialPresetStore(presetBarStore(presets('materials')));
    setLocationSource(locationSource(LOCATIONS_ROOT, ['CH', 'DE', 'FR'], { log: this.log }));
    setErrorReporter((context, error, elementId) => this.log.error('[' + context + ']' + (elementId ? ' element ' + elementId : ''), error));
    const documentOptions: PlanDocumentOptions = { track: trackHooks };
    const plan = createPlanDocument({
      modules: (context) => new ModuleStore({ context, root: MODULE_ROOT, log: this.log }),
      textures,
      planScale: 87,
      services: {
        solidSlots: solidSlotFactory(() => meshOperations),
        meshOperations: documentMeshOperations(meshOperations),
        textRects: textRectBridge,
      },
      ...documentOptions,
    });
    const moduleStore = plan.modules as ModuleStore;
    void moduleStore.start();

    const app = new App(
      { platform, settings: this.settings, document: plan, documentOptions, moduleStore, rendererFactories, devel: () => this.devel, log: this.log, meshOperations },
      { overviewCanvas: true },
    );
    // The frame's controls take their room beside the plan area before its canvas takes its size:
    // a canvas given another size later is made anew (new WebGL drawing buffers, 100 to 300 ms).
    buildFrame(app, this.frameOptions(app));
    app.attach(root.getElement());

    await loadTextureCatalogue(textures);
    await this.loadUserFiles(app, platform);
    // Every plan opened from now on has its carried modules set against the user's library.
    app.hooks.reconcilePlan ??= async (a) => {
      if (this.decisions) await dialogRegistry().moduleReconciliation(a.doc.model, a.moduleStore, this.decisions);
    };
    await this.restoreUserDefaults(app, presets('rail-display'));
    focusLayers().layers[0]!.lastFocused = app.editor.getElement();
    this.installClipboard(app);
    return app;
  }

  /** The window's frame: its settings stored, the desktop's release tag, the drawing toolbar of the window's tools. */
  private frameOptions(app: App): FrameOptions {
    return { saveSettings: () => app.platform.saveSettings(app.settings), desktop: app.platform instanceof DesktopPlatform, tools: toolbarOfWindow(app) };
  }

  /** The document-wide copy, cut and paste routing; where tool windows were left. */
  private installClipboard(app: App): void {
    installClipboardRouting(app);
    // Tool windows that were moved or resized save where they were left as they close.
    setToolWindowSettingsSaver((registry) => void app.platform.saveSettingsIfModified(registry).catch((e) => console.warn('Could not save the settings:', e)));
  }

  /** The user's own modules and answers, from the device's user-file store. */
  private async loadUserFiles(app: App, platform: Platform): Promise<void> {
    const device = platform.userFileStore();
    if (!device) return;
    app.moduleStore.collection.addStore(device, true);
    try {
      await app.moduleStore.scanUserModules(device);
    } catch (e) {
      this.log.error('Could not read the modules of this device', e);
    }
    const decisions = decisionCollection(this.log);
    decisions.addStore(device, true);
    this.decisions = new ReconcileDecisionStore({ write: (name, bytes) => decisions.save(name, bytes) });
    this.decisionCollection = decisions;
    try {
      const bytes = await decisions.read(device, RECONCILE_FILE);
      if (bytes) this.decisions.adopt(bytes);
    } catch (e) {
      this.log.error('Could not read the reconcile decisions of this device', e);
    }
  }
  decisions: ReconcileDecisionStore | null = null;
  private decisionCollection: ReturnType<typeof decisionCollection> | null = null;

  /** The display defaults of new track, kept in the preset store. */
  private async restoreUserDefaults(app: App, store: PresetStore): Promise<void> {
    try {
      const value = await store.reserved(NEW_ELEMENTS_SLOT);
      if (value !== null && value !== undefined) {
        app.railDisplayDefaults = value;
        app.redrawAll();
      }
    } catch (e) {
      this.log.error('Failed to restore user defaults', e);
    }
  }

  /** Behind each collection, the account's store while signed in. */
  private async attachAccountStores(app: App): Promise<void> {
    const platform = this.needPlatform();
    const device = platform.userFileStore();
    const server = this.serverClient!;
    if (!device) return;
    const targets: AccountStoreTarget[] = [
      {
        root: ACCOUNT_MODULES_ROOT,
        attach: (account) => app.moduleStore.attachAccountStore(device, account),
        detach: (account) => app.moduleStore.detachAccountStore(account),
      },
    ];
    const decisions = this.decisionCollection;
    const store = this.decisions;
    if (decisions && store) {
      targets.push(
        collectionAccountTarget(
          ACCOUNT_DATA_ROOT,
          decisions,
          device,
          async () => {
            const bytes = await decisions.read(device, RECONCILE_FILE);
            if (bytes) store.adopt(bytes);
          },
          DECISION_ACCOUNT_TEXTS,
          this.log,
        ),
      );
    }
    const stores = new AccountStores({
      // No account client yet: nothing is ever signed in, so no account store is made.
      makeStore: () => {
        throw new Error('No account client');
      },
      targets,
      show: (m) => (m.kind === 'error' ? showErrorToast(m.text) : showWarningToast(m.text)),
      log: this.log,
    });
    await stores.update(server.signedIn());
    server.onStateChange(() => void stores.update(server.signedIn()));
  }

  /**
   * The debug handles: the App as "kolmo" and "r"; "r.x()" draws everything again and
   * "r.meshOpStats()" gives the mesh operations' statistics as lines. No secrets live on them.
   * "__kolmo_state()" answers what tests read of the window (dialogs, focus, the plan's state).
   */
  private setWindowGlobals(app: App): void {
    const w = this.page.window as unknown as Record<string, unknown>;
    w.kolmo = app;
    w.r = app;
    const handle = app as unknown as { x: () => void; meshOpStats: () => string[] };
    handle.x = () => app.redrawAll();
    handle.meshOpStats = () => meshOpStatsLines();
    installStateHook(this.page.window, {
      planNode: () => app.doc.toNode(false),
      modified: () => app.isModified(),
      fileName: () => app.getFileName(),
      elementCount: () => app.doc.model.elements.length,
      selectionCount: () => app.editor.selectedElements().length,
      canUndo: () => app.doc.model.canUndo(),
      canRedo: () => app.doc.model.canRedo(),
      mode: () => app.editor.mode?.modeId ?? null,
    });
  }

  markSaved(): void {
    this.need().markSaved();
  }

  blockContextMenu(): void {
    this.page.document.addEventListener('contextmenu', (e) => {
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA')) return;
      const editable = t?.closest?.('[contenteditable]')?.getAttribute('contenteditable');
      if (editable === 'true' || editable === '') return;
      e.preventDefault();
    });
  }

  // ---------------------------------------------------------------- 12 to 20

  waitForModuleCatalogue(): Promise<void> {
    return waitForModuleCatalogue(this.app?.moduleStore ?? null, (m) => this.log.warn(m));
  }

  private handOver(): HandOverServices {
    const app = this.need();
    const platform = this.needPlatform();
    const services: HandOverServices = {
      readFile: async (path) => {
        const fs = platform.getFileSystemAccess();
        if (!fs) throw new Error('Local files cannot be read here: ' + path);
        return fs.readFile(path);
      },
      openPlanInNewWindow: async (path) => {
        // A module file among the plans is no plan of a window of its own: it is imported here.
        const bytes = isPlanPath(path) && fileExtension(path).toLowerCase() === 'zvl' ? await services.readFile(path).catch(() => null) : null;
        if (bytes && zvlRootIsModule(bytes)) return importModuleFile(app, bytes, baseName(path));
        if (!(platform instanceof DesktopPlatform)) return this.log.warn('Opening a plan in a new window needs the desktop shell:', path);
        await openCheckedPlanInNewWindow(path, services, (p) => platform.openPlanInNewWindow(p));
      },
      importFiles: async (paths) => {
        await importFilesIntoPlan(app, paths, (path) => services.readFile(path));
      },
      errorToast: (text) => void showErrorToast(text),
      warningToast: (text) => void showWarningToast(text),
      planLoadFailedText: () => tr('loader/plan-load-failed', 'Could not open the plan'),
      log: this.log,
    };
    return services;
  }

  private handedPlanLoader(): (payload: unknown) => Promise<boolean> {
    const services = this.handOver();
    return async (payload) => (await this.takeHanded(payload, services)) === 'plan';
  }

  /**
   * A plan handed to this window, or a file in its place: a track system's module file (a ZVL
   * file too) goes to the module import, and a later launch, which gives each of its files a
   * window of its own, brings pictures and drawings into that window's new plan.
   */
  private async takeHanded(payload: unknown, services: HandOverServices): Promise<'plan' | 'imported' | 'failed'> {
    const app = this.need();
    const handed = (payload ?? {}) as HandedPlan;
    const path = typeof handed.path === 'string' ? handed.path : '';
    if (path !== '' && !isPlanPath(path)) {
      await services.importFiles([path]);
      return 'imported';
    }
    let plan = payload;
    if (path !== '' && handed.data === undefined && handed.dataAsArray === undefined && fileExtension(path).toLowerCase() === 'zvl') {
      app.prepareDrawing();
      const bytes = await services.readFile(path).catch(() => null);
      if (bytes && zvlRootIsModule(bytes)) {
        await importModuleFile(app, bytes, baseName(path));
        return 'imported';
      }
      // A file that cannot be read is read again by the plan's loader, which says why.
      if (bytes) plan = { ...handed, data: bytes };
    }
    return (await loadHandedPlan(plan as HandedPlan, app, services)) ? 'plan' : 'failed';
  }

  receiveHandedPlans(): Promise<void> {
    const services = this.handOver();
    const platform = this.needPlatform();
    const app = this.need();
    return receiveTabPayload(platform, async (payload) => {
      const outcome = await this.takeHanded(payload, services);
      if (outcome !== 'failed' || !(platform instanceof DesktopPlatform)) return;
      // A window opened for a plan it cannot show says why and closes, instead of staying
      // behind as an empty plan nobody asked for.
      if (!platform.label.startsWith('tab-') || app.placedElements().length > 0 || app.isModified()) return;
      const text = handedPlanFailure(payload, tr('loader/plan-load-failed', 'Could not open the plan'));
      try {
        await platform.invoke('dialog:message', { message: text, title: tr('loader/plan-load-failed', 'Could not open the plan'), kind: 'error' });
      } finally {
        await platform.invoke('window:destroy').catch((e) => this.log.error('Could not close the window:', e));
      }
    });
  }

  /** The tools of the tool list and the editor's commands, the frame's commands, the keyboard manager on the plan area. */
  registerTools(): void {
    const app = this.need();
    installPlanEditor(app);
    registerTools(app);
    this.keyboardManager = attachKeyboardManager(app);
  }

  registerFileCommands(): void {
    registerFileCommands(this.need());
  }

  watchSettings(): void {
    const app = this.need();
    this.settings.addListener(() => void this.settingsChanged(app));
  }

  private async settingsChanged(app: App): Promise<void> {
    let changed = false;
    try {
      changed = await this.applyLanguage();
    } catch (e) {
      this.log.warn('Failed to apply the configured language:', e);
    }
    const devel = this.settings.options.has('devel') && this.settings.getBooleanValue('devel');
    if (devel !== this.devel) {
      this.devel = devel;
      setDevelMode(devel);
      changed = true;
    }
    const root = this.page.document.documentElement;
    const theme = declaredString(this.settings, 'theme');
    if (theme === 'light' || theme === 'dark') root.dataset.forceTheme = theme;
    else delete root.dataset.forceTheme;
    frameOf(app)?.showTouchToggles();
    if (changed && this.keyboardManager) {
      installMenus(app);
      void installNativeMenu(app).catch((e) => this.log.warn('Native menu not rebuilt:', e));
    }
    app.editor.requestRedraw();
  }

  wireDragAndDrop(): void {
    wireDragAndDrop(this.need());
  }

  async handleFileOpenEvents(): Promise<void> {
    if (!this.page.shell) return;
    const services = this.handOver();
    await listen('file-open', (e) => void handleFileOpenPayload(e.payload, services));
  }

  layOut(): void {
    const app = this.need();
    this.page.document.addEventListener('fullscreenchange', () => app.resize());
    app.resize();
    // The touch toggles and the responsive layout of the side panels.
    installFrame(app, this.frameOptions(app));
  }

  drainPendingOpenFiles(): Promise<boolean> {
    const first = isLoadFromParent(this.href) ? null : this.handedPlanLoader();
    return drainPendingOpenFiles(() => invokeCommand('take_pending_open_files', {}, []), this.handOver(), first ? (p) => first(p) : null);
  }

  // ---------------------------------------------------------------- 21 to 31

  async buildMenus(): Promise<void> {
    const app = this.need();
    installMenus(app);
    await listenMenuClicks(app);
    await buildNativeMenu(app);
  }

  openPlanFromPageAddress(): Promise<boolean> {
    const app = this.need();
    const server = this.serverClient!;
    return openPlanFromPageAddress(this.page.window.location.hash, {
      signedIn: () => server.signedIn(),
      // No account client: no plan of the account opens.
      openServerPlan: async () => false,
      warningToast: (text) => void showWarningToast(text),
      notLoggedInText: () => tr('menu/file-load-from-server-not-logged-in', 'Not logged in'),
    });
  }

  /** Without a plan of its own, a new plan window offers the choice of track systems at the end; nothing keeps backups yet, so nothing is recovered. */
  async finishDocumentStartup(opened: boolean): Promise<boolean> {
    const app = this.need();
    const address = app.handle.handle;
    if (opened || address || isLoadFromParent(this.href)) return false;
    this.moduleSelectionDue = offersModuleSelection({
      newPlanWindow: isNewPlanAddress(this.page.window.location.hash),
      tookPlan: app.handle.handle !== null,
      setting: !this.settings.isBooleanSetting('openModuleDialogAtStart') || this.settings.getBooleanValue('openModuleDialogAtStart'),
    });
    return false;
  }

  async fillLanguageOptions(): Promise<void> {
    const option = this.settings.options.get('language');
    if (!option || option.type !== 'SINGLESELECT' || !this.translations) return;
    const codes = await this.translations.getLanguages();
    option.setOptions(codes.map((code) => ({ id: code, label: ownLanguageName(code) })));
  }

  notifySettings(): void {
    notifySettingsChanged(this.settings);
  }

  installCloseConfirmation(): void {
    const app = this.need();
    this.needPlatform().installCloseGuard(() => app.isModified(), tr('loader/close-unsaved-message', 'You have unsaved changes. Do you want to close anyway?'));
  }

  rebuildMenus(): void {
    installMenus(this.need());
  }

  installNativeMenu(): Promise<void> {
    return installNativeMenu(this.need());
  }

  watchMenuStates(): void {
    const app = this.need();
    const refresh = (): void => refreshMenuStates(app);
    app.editor.selectionListeners.push(refresh);
    app.doc.model.changeListeners.push(refresh);
    this.settings.addListener(refresh);
    for (const event of ['focusin', 'selectionchange', 'keyup', 'pointerup']) this.page.document.addEventListener(event, refresh, true);
  }

  finish(): void {
    this.startupFinished = true;
    this.need().startupFinished = true;
    this.startTextureWorkersAfterFrame();
    // The choice of track systems comes with the new plan, once its keys and menus are there.
    if (this.moduleSelectionDue && this.keyboardManager) keyboardOf(this.need()).runCommand('selectModules');
  }

  /**
   * The texture workers start, and compile their generators, once the window
   * has drawn: started with the window, seven threads warming up at once held
   * back its first frame by about a quarter of a second. A plan that asks for
   * textures before then makes the pool itself.
   */
  private startTextureWorkersAfterFrame(): void {
    const w = this.page.window;
    const start = (): void => textureDrawClient.startWorkers();
    if (typeof w.requestAnimationFrame === 'function') w.requestAnimationFrame(() => void setTimeout(start, 0));
    else start();
  }
}

/** A language's name in itself ("Deutsch" for "de"); the code when the engine cannot name it. */
export function ownLanguageName(code: string): string {
  try {
    const name = new Intl.DisplayNames([code], { type: 'language' }).of(code);
    return name ? name.charAt(0).toLocaleUpperCase(code) + name.slice(1) : code;
  } catch {
    return code;
  }
}

/** Starts the window's interface layer; anything that stops it shows the start-up failure banner. */
export async function startInterface(page: StartupPage = browserStartupPage()): Promise<InterfaceStartup> {
  const startup = new InterfaceStartup(page);
  try {
    await runStartup(startup, page.log);
  } catch (e) {
    showStartupFailure(e, (context, error) => page.log.error('[' + context + ']', error), page.document);
  }
  return startup;
}
