// The order in which a window's interface layer starts. Later steps rely on what earlier ones
// made, and a few run in the background on purpose: the update check, the hand-over from a
// parent window, the paths the shell queued before the page was ready, the object libraries
// and the native menu. The steps themselves are given by the caller (the application's
// services in the program, fakes in the tests), so the order stands on its own here.

export type StartupLog = Pick<Console, 'log' | 'warn' | 'error'>;

/** One function per start-up step, in the order they run. */
export interface StartupSteps {
  /** 1: the platform, the native mesh transport, the server client and its listener. */
  initServices(): Promise<void>;
  /** 2: the translation service (a failure leaves the English defaults). */
  createTranslator(): void;
  /** 3: every element type of every subsystem. */
  registerElements(): void;
  /** 4: the general and developer application settings. */
  declareSettings(): void;
  /** 5: the stored settings. */
  loadSettings(): Promise<void>;
  /** 6: the configured (or best) interface language. */
  applyLanguage(): Promise<unknown>;
  isMainWindow(): boolean;
  /** 7: main window only, in the background (a window without an update check has none). */
  runUpdateCheck?(): Promise<void>;
  /** 8: the sign-in token, then one account refresh. */
  restoreAccount(): Promise<void>;
  /** 9: the application's settings, the developer flag, the App, the account stores, the window globals. */
  createApp(): Promise<void>;
  /** 10 */
  markSaved(): void;
  /** 11: no web-engine context menu outside text fields. */
  blockContextMenu(): void;
  /** 12: at most `MODULE_CATALOGUE_WAIT_MS`. */
  waitForModuleCatalogue(): Promise<void>;
  /** 13: the child side of the new-window hand-over, in the background. */
  receiveHandedPlans(): Promise<void>;
  /** 14: context menus, tools, the keyboard manager on the plan area. */
  registerTools(): void;
  /** 15: save, save-as and open for the shortcuts; the server-rename hooks. */
  registerFileCommands(): void;
  /** 16 */
  watchSettings(): void;
  /** 17: drag-and-drop and paste on the plan area. */
  wireDragAndDrop(): void;
  /** 18: the shell's "file-open" announcements. */
  handleFileOpenEvents(): Promise<void>;
  /** 19: full-screen changes, one resize and the responsive layout. */
  layOut(): void;
  /** 20: the paths queued before the page was ready, in the background; answers whether a plan opened here. */
  drainPendingOpenFiles(): Promise<boolean>;
  /** 21: the menus, the native menu's clicks, and the native menu itself. */
  buildMenus(): Promise<void>;
  /** 22: started `OBJECT_LIBRARY_DELAY_MS` later, in the background (when there are object libraries). */
  loadObjectLibraries?(): Promise<void>;
  /** 23: a server plan named in the page address; answers whether it opened. */
  openPlanFromPageAddress(): Promise<boolean>;
  /** 24: backups, the edit journal and the recovery offer. */
  finishDocumentStartup(opened: boolean): Promise<boolean>;
  /** 25 */
  fillLanguageOptions(): Promise<void>;
  /** 26: every settings listener once. */
  notifySettings(): void;
  /** 27: the built-in symbol groups (when there are any). */
  registerSymbolGroups?(): void;
  /** 28 */
  installCloseConfirmation(): void;
  /** 29: the menus once more, ... */
  rebuildMenus(): void;
  /** ... and the native menu, in the background. */
  installNativeMenu(): Promise<void>;
  /** 30: after the native menu: menu states follow selection, model, settings and focus. */
  watchMenuStates(): void;
  /** 31: start-up is over. */
  finish(): void;
}

export const MODULE_CATALOGUE_WAIT_MS = 4000;

/**
 * Whether a window offers the choice of track systems once it is up: a new, empty plan
 * (File › New Plan) does when the setting "openModuleDialogAtStart" is on, unless the window
 * meanwhile took a plan (opened, handed over or recovered).
 */
export function offersModuleSelection(o: { newPlanWindow: boolean; tookPlan: boolean; setting: boolean }): boolean {
  return o.newPlanWindow && !o.tookPlan && o.setting;
}
export const OBJECT_LIBRARY_DELAY_MS = 1000;

/**
 * Runs the steps in their order. Problems the steps may have without harm (translations,
 * language, update check, object libraries) are logged and start-up goes on; anything else
 * that escapes ends start-up with that error.
 */
export async function runStartup(steps: StartupSteps, log: StartupLog = console): Promise<void> {
  await steps.initServices();
  log.log('kolmo5: setTranslator');
  try {
    steps.createTranslator();
  } catch (e) {
    log.warn('Translator initialization failed, continuing without translations:', e);
  }
  log.log('kolmo5: registerKolmoElements');
  steps.registerElements();
  steps.declareSettings();
  await steps.loadSettings();
  try {
    await steps.applyLanguage();
  } catch (e) {
    log.warn('Failed to apply the configured language:', e);
  }
  if (steps.isMainWindow()) {
    const check = steps.runUpdateCheck?.bind(steps);
    if (check) background(check, (e) => log.warn('Update check failed:', e));
  }
  await steps.restoreAccount();
  await steps.createApp();
  steps.markSaved();
  steps.blockContextMenu();
  await steps.waitForModuleCatalogue();
  background(() => steps.receiveHandedPlans(), (e) => log.error('Failed to take the plan handed to this window:', e));
  steps.registerTools();
  steps.registerFileCommands();
  steps.watchSettings();
  steps.wireDragAndDrop();
  await steps.handleFileOpenEvents();
  steps.layOut();
  const drained = background(
    () => steps.drainPendingOpenFiles(),
    (e) => {
      log.warn('Failed to drain pending open files', e);
      return false;
    },
  );
  log.log('calling make left menu');
  await steps.buildMenus();
  const libraries = steps.loadObjectLibraries?.bind(steps);
  if (libraries) setTimeout(() => background(libraries, (e) => log.warn('Object libraries not loaded:', e)), OBJECT_LIBRARY_DELAY_MS);
  const fromAddress = await steps.openPlanFromPageAddress();
  await steps.finishDocumentStartup(fromAddress || (await drained) === true);
  await steps.fillLanguageOptions();
  steps.notifySettings();
  steps.registerSymbolGroups?.();
  steps.installCloseConfirmation();
  steps.rebuildMenus();
  const nativeMenu = background(() => steps.installNativeMenu(), (e) => log.warn('Native menu not installed:', e));
  await nativeMenu;
  steps.watchMenuStates();
  steps.finish();
}

/**
 * Starts a step without waiting for it; its failure goes to `onError`, whose answer (or
 * undefined) the returned promise then resolves with.
 */
function background<T>(run: () => Promise<T>, onError: (e: unknown) => T | void): Promise<T | undefined> {
  let started: Promise<T>;
  try {
    started = run();
  } catch (e) {
    started = Promise.reject(e);
  }
  return Promise.resolve(started).then(
    (v) => v,
    (e) => onError(e) ?? undefined,
  );
}

/** What the catalogue wait needs of a module store. */
export interface CatalogueSource {
  /** Whether the catalogue has been read. */
  readonly catalogFilled?: boolean;
  /** The callbacks called once it is; a store without this list is not waited for. */
  readonly catalogReadyCallbacks?: (() => void)[];
}

/**
 * Waits until the store's catalogue is read, at most `timeoutMs`; on time-out warns once and
 * goes on. Either way the waiter's callback leaves the store's list.
 */
export function waitForModuleCatalogue(
  store: CatalogueSource | null | undefined,
  warn: (message: string) => void = (m) => console.warn(m),
  timeoutMs = MODULE_CATALOGUE_WAIT_MS,
): Promise<void> {
  const list = store?.catalogReadyCallbacks;
  if (!store || !Array.isArray(list) || store.catalogFilled === true) return Promise.resolve();
  return new Promise<void>((resolve) => {
    let finished = false;
    const finish = (): void => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      const i = list.indexOf(ready);
      if (i >= 0) list.splice(i, 1);
      resolve();
    };
    const ready = (): void => finish();
    list.push(ready);
    const timer = setTimeout(() => {
      if (finished) return;
      warn('Module catalog was not ready before timeout; continuing startup.');
      finish();
    }, timeoutMs);
  });
}
