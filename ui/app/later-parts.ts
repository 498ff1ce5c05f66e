// The steps of the start-up that belong to parts of the frame not built yet: each has its
// place in the start-up order and does nothing until its part fills it in.

import type { SettingsRegistry } from '../foundation/settings';
import type { DocumentAddress } from '../storage/document-handle';
import { DesktopPlatform } from '../storage/desktop-platform';
import type { App } from './app';
import { buildFrame, frameOf, installFrame, type FrameOptions } from './frame';
import { registerFrameSettings } from './frame-settings';
import { browserInputOverlayHost, declareAppSettings, registerApplicationSettings } from '../dialogs/settings-app';
import { attachKeyboardManager, registerTools } from './tools';
import { toolbarOfWindow } from './tool-services';
import { registerEditorMenus } from './editor-menus';
import { installClipboardRouting, wireDragAndDrop } from './plan-exchange';
import { registerScaleTool } from '../editor/scale-tool';
import { setToolWindowSettingsSaver } from '../editor/tool-window';

/** The account server's client as the start-up uses it. */
export interface ServerClient {
  readonly baseUrl: string;
  signedIn(): boolean;
  /** One refresh of the account state. */
  refresh(): Promise<void>;
  onStateChange(listener: () => void): void;
}

/**
 * The client while no account client exists: never signed in, so the account's stores answer
 * "unauthorized" and a server plan in the page address asks the user to sign in.
 */
export class SignedOutServerClient implements ServerClient {
  constructor(readonly baseUrl: string) {}
  signedIn(): boolean {
    return false;
  }
  async refresh(): Promise<void> {}
  onStateChange(_listener: () => void): void {}
}

export interface LaterParts {
  /** The terrain service's client on the server client. */
  createTerrainClient(server: ServerClient): void;
  /** The general and developer application settings (the input overlay among them). */
  declareGeneralSettings(settings: SettingsRegistry): void;
  runStartupUpdateCheck(): Promise<void>;
  restoreBearerToken(server: ServerClient): Promise<void>;
  /** The frame's settings and those of the settings dialog. */
  registerAppSettings(settings: SettingsRegistry): void;
  /** The vehicle library's files from the device store. */
  loadVehicles(app: App): Promise<void>;
  /** The place lists next to the module root ("locations/", CH, DE and FR). */
  registerPlaceLists(root: string): void;
  registerStarCatalogue(): void;
  /** The document-wide copy, cut and paste routing. */
  installClipboardRouting(app: App): void;
  /** The state hook of the automation interface. */
  installStateHook(app: App): void;
  registerContextMenus(app: App): void;
  registerTools(app: App): void;
  /** The keyboard command manager on the plan area; true once it exists. */
  attachKeyboardManager(app: App): boolean;
  registerFileCommands(app: App): void;
  wireDragAndDrop(app: App): void;
  /** The frame's controls, made with the App before the plan area's canvas takes its size. */
  buildFrame(app: App): void;
  /** The touch toggles and the responsive layout of the side panels. */
  applyResponsiveLayout(app: App): void;
  showTouchToggles(app: App): void;
  /** The menu tree; the native menu's clicks; the native menu itself. */
  installMenus(app: App): void;
  listenMenuClicks(app: App): Promise<void>;
  buildNativeMenu(app: App): Promise<void>;
  installNativeMenu(app: App): Promise<void>;
  refreshMenuStates(app: App): void;
  loadObjectLibraries(app: App): Promise<void>;
  /** Opens a plan from the account; answers whether it did. */
  openServerPlan(app: App, path: string): Promise<boolean>;
  startBackups(app: App): void;
  startEditJournal(app: App): void;
  /** Tells the backup service the open document's address. */
  announceDocument(app: App, address: DocumentAddress): void;
  checkNewerBackups(app: App, address: DocumentAddress): Promise<void>;
  /** The rescue dialog; answers whether a version was restored here. */
  offerRecovery(app: App): Promise<boolean>;
  registerSymbolGroups(): void;
  showAccountDeletionNotice(): void;
  /** Files that are not plans, through the import dispatch. */
  importFiles(app: App, paths: string[]): Promise<void>;
  /** The feedback dialog; none yet, so no button offers it. */
  feedbackAction: ((app: App) => void) | null;
}

/** The window's frame: its settings stored, the desktop's release tag, the drawing tools. */
function frameOptions(app: App): FrameOptions {
  return { saveSettings: () => app.platform.saveSettings(app.settings), desktop: app.platform instanceof DesktopPlatform, tools: toolbarOfWindow(app) };
}

/** Every later part as it is today: the frame's own, and nothing for the rest. */
export function laterParts(overrides: Partial<LaterParts> = {}): LaterParts {
  const none = (): void => {};
  const done = async (): Promise<void> => {};
  return {
    createTerrainClient: none,
    declareGeneralSettings: (settings) => declareAppSettings(settings, browserInputOverlayHost()),
    runStartupUpdateCheck: done,
    restoreBearerToken: done,
    registerAppSettings: (settings) => {
      registerApplicationSettings(settings);
      registerFrameSettings(settings);
    },
    loadVehicles: done,
    registerPlaceLists: none,
    registerStarCatalogue: none,
    installClipboardRouting: (app) => {
      installClipboardRouting(app);
      // The selection's "Scale…" sits beside copy and paste in the plan's context menu.
      registerScaleTool(app.editor);
      // Tool windows that were moved or resized save where they were left as they close.
      setToolWindowSettingsSaver((registry) => void app.platform.saveSettingsIfModified(registry).catch((e) => console.warn('Could not save the settings:', e)));
    },
    installStateHook: none,
    registerContextMenus: (app) => registerEditorMenus(app),
    // Laying track: the quick-pick bar in the frame, "a" and "m" in the keyboard.
    registerTools: (app) => registerTools(app),
    attachKeyboardManager: (app) => attachKeyboardManager(app),
    registerFileCommands: none,
    wireDragAndDrop: (app) => wireDragAndDrop(app),
    buildFrame: (app) => void buildFrame(app, frameOptions(app)),
    applyResponsiveLayout: (app) => void installFrame(app, frameOptions(app)),
    showTouchToggles: (app) => frameOf(app)?.showTouchToggles(),
    installMenus: none,
    listenMenuClicks: done,
    buildNativeMenu: done,
    installNativeMenu: done,
    refreshMenuStates: none,
    loadObjectLibraries: done,
    openServerPlan: async () => false,
    startBackups: none,
    startEditJournal: none,
    announceDocument: none,
    checkNewerBackups: done,
    offerRecovery: async () => false,
    registerSymbolGroups: none,
    showAccountDeletionNotice: none,
    importFiles: async (_app, paths) => {
      console.warn('Importing files into the plan is not available yet:', paths);
    },
    feedbackAction: null,
    ...overrides,
  };
}
