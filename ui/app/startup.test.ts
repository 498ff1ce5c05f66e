// The start-up order with every step faked: which steps run in turn, which are awaited
// before the next begins and which only start in the background; the catalogue wait.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { MODULE_CATALOGUE_WAIT_MS, OBJECT_LIBRARY_DELAY_MS, offersModuleSelection, runStartup, waitForModuleCatalogue, type StartupSteps } from './startup';

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

const ORDER = [
  'initServices',
  'createTranslator',
  'registerElements',
  'declareSettings',
  'loadSettings',
  'applyLanguage',
  'isMainWindow',
  'runUpdateCheck',
  'restoreAccount',
  'createApp',
  'markSaved',
  'blockContextMenu',
  'waitForModuleCatalogue',
  'receiveHandedPlans',
  'registerTools',
  'registerFileCommands',
  'watchSettings',
  'wireDragAndDrop',
  'handleFileOpenEvents',
  'layOut',
  'drainPendingOpenFiles',
  'buildMenus',
  'openPlanFromPageAddress',
  'finishDocumentStartup',
  'fillLanguageOptions',
  'notifySettings',
  'registerSymbolGroups',
  'installCloseConfirmation',
  'rebuildMenus',
  'installNativeMenu',
  'watchMenuStates',
  'finish',
] as const;
type StepName = (typeof ORDER)[number] | 'loadObjectLibraries';

/**
 * Steps that write "name" when they start and "name done" when their promise settles. The
 * background steps settle only when the test says so.
 */
function tracedSteps(options: { main?: boolean; fromAddress?: boolean; overrides?: Partial<Record<StepName, () => unknown>> } = {}) {
  const trace: string[] = [];
  const held = {
    runUpdateCheck: deferred<void>(),
    receiveHandedPlans: deferred<void>(),
    drainPendingOpenFiles: deferred<boolean>(),
    installNativeMenu: deferred<void>(),
    loadObjectLibraries: deferred<void>(),
  };
  const opened: boolean[] = [];
  const steps = {} as Record<string, (...args: unknown[]) => unknown>;
  for (const name of [...ORDER, 'loadObjectLibraries'] as StepName[]) {
    steps[name] = (...args: unknown[]) => {
      trace.push(name);
      if (name === 'finishDocumentStartup') opened.push(args[0] as boolean);
      const own = options.overrides?.[name];
      if (own) return own();
      if (name === 'isMainWindow') return options.main ?? true;
      if (name === 'openPlanFromPageAddress') return Promise.resolve(options.fromAddress ?? false).then((v) => (trace.push(name + ' done'), v));
      if (name in held) return held[name as keyof typeof held].promise.then((v) => (trace.push(name + ' done'), v));
      // Every other asynchronous step is done a few turns of the microtask queue later.
      if (['initServices', 'loadSettings', 'applyLanguage', 'restoreAccount', 'createApp', 'waitForModuleCatalogue', 'handleFileOpenEvents', 'buildMenus', 'finishDocumentStartup', 'fillLanguageOptions'].includes(name)) {
        return Promise.resolve()
          .then(() => undefined)
          .then(() => (trace.push(name + ' done'), false));
      }
      return undefined;
    };
  }
  const log = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  return { steps: steps as unknown as StartupSteps, trace, held, opened, log };
}

const flush = async (rounds = 100): Promise<void> => {
  for (let i = 0; i < rounds; i++) await vi.advanceTimersByTimeAsync(0);
};

afterEach(() => {
  vi.useRealTimers();
});

describe('runStartup', () => {
  it('runs the steps in their order, awaiting each but the background ones', async () => {
    vi.useFakeTimers();
    const { steps, trace, held, opened, log } = tracedSteps();
    const run = runStartup(steps, log);
    await flush();
    // Everything up to the page address ran although no background step has finished; the
    // recovery offer waits for the paths the shell had queued.
    expect(trace.filter((t) => !t.endsWith(' done'))).toEqual(ORDER.slice(0, ORDER.indexOf('openPlanFromPageAddress') + 1));
    held.drainPendingOpenFiles.resolve(true);
    await flush();
    expect(opened).toEqual([true]);
    expect(trace.filter((t) => !t.endsWith(' done'))).toEqual(ORDER.slice(0, ORDER.indexOf('installNativeMenu') + 1));
    // Menu states are watched only once the native menu is there; start-up then ends.
    expect(trace).not.toContain('watchMenuStates');
    held.installNativeMenu.resolve();
    await flush();
    expect(trace.slice(-3)).toEqual(['installNativeMenu done', 'watchMenuStates', 'finish']);
    await run;
    // The awaited steps were done before the next began.
    for (const awaited of ['initServices', 'loadSettings', 'applyLanguage', 'restoreAccount', 'createApp', 'waitForModuleCatalogue', 'handleFileOpenEvents', 'buildMenus', 'openPlanFromPageAddress', 'finishDocumentStartup', 'fillLanguageOptions'] as const) {
      const next = ORDER[ORDER.indexOf(awaited) + 1]!;
      expect(trace.indexOf(awaited + ' done'), awaited).toBeLessThan(trace.indexOf(next));
    }
    // The object libraries start a second after the menus, in the background.
    expect(trace).not.toContain('loadObjectLibraries');
    await vi.advanceTimersByTimeAsync(OBJECT_LIBRARY_DELAY_MS);
    expect(trace).toContain('loadObjectLibraries');
    // The update check and the hand-over from a parent never held anything up.
    expect(trace).not.toContain('runUpdateCheck done');
    expect(trace).not.toContain('receiveHandedPlans done');
    held.runUpdateCheck.resolve();
    held.receiveHandedPlans.resolve();
    held.loadObjectLibraries.resolve();
    await flush();
    expect(log.warn).not.toHaveBeenCalled();
    expect(log.log.mock.calls.map((c) => c[0])).toEqual(['kolmo5: setTranslator', 'kolmo5: registerKolmoElements', 'calling make left menu']);
  });

  it('skips the update check outside the main window and opens no recovery when the address opened a plan', async () => {
    vi.useFakeTimers();
    const { steps, trace, held, opened, log } = tracedSteps({ main: false, fromAddress: true });
    const run = runStartup(steps, log);
    held.drainPendingOpenFiles.resolve(false);
    held.installNativeMenu.resolve();
    await flush();
    await run;
    expect(trace).not.toContain('runUpdateCheck');
    expect(opened).toEqual([true]);
  });

  it('goes on past the problems that do no harm, and stops at the first that does', async () => {
    vi.useFakeTimers();
    const problem = new Error('no');
    const { steps, trace, held, opened, log } = tracedSteps({
      overrides: {
        createTranslator: () => {
          throw problem;
        },
        applyLanguage: () => Promise.reject(problem),
        runUpdateCheck: () => Promise.reject(problem),
        drainPendingOpenFiles: () => Promise.reject(problem),
      },
    });
    const run = runStartup(steps, log);
    held.installNativeMenu.resolve();
    await flush();
    await run;
    expect(trace.at(-1)).toBe('finish');
    expect(opened).toEqual([false]);
    expect(log.warn.mock.calls.map((c) => c[0])).toEqual([
      'Translator initialization failed, continuing without translations:',
      'Failed to apply the configured language:',
      'Update check failed:',
      'Failed to drain pending open files',
    ]);

    const failing = tracedSteps({
      overrides: {
        createApp: () => Promise.reject(problem),
      },
    });
    await expect(runStartup(failing.steps, failing.log)).rejects.toBe(problem);
    expect(failing.trace.at(-1)).toBe('createApp');
  });
});

describe('waitForModuleCatalogue', () => {
  it('waits exactly 4,000 ms for a catalogue that never comes, warns once and takes its callback back', async () => {
    vi.useFakeTimers();
    const store = { catalogFilled: false, catalogReadyCallbacks: [] as (() => void)[] };
    const warn = vi.fn();
    let done = false;
    void waitForModuleCatalogue(store, warn).then(() => (done = true));
    expect(store.catalogReadyCallbacks).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(MODULE_CATALOGUE_WAIT_MS - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(warn.mock.calls).toEqual([['Module catalog was not ready before timeout; continuing startup.']]);
    expect(store.catalogReadyCallbacks).toEqual([]);
    await vi.advanceTimersByTimeAsync(10 * MODULE_CATALOGUE_WAIT_MS);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('ends when the catalogue is read, without a warning, and does not wait where there is nothing to wait for', async () => {
    vi.useFakeTimers();
    const store = { catalogFilled: false, catalogReadyCallbacks: [] as (() => void)[] };
    const warn = vi.fn();
    let done = false;
    void waitForModuleCatalogue(store, warn).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1000);
    // The store calls and empties its list once the catalogue is read.
    for (const cb of store.catalogReadyCallbacks.splice(0)) cb();
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    await vi.advanceTimersByTimeAsync(MODULE_CATALOGUE_WAIT_MS);
    expect(warn).not.toHaveBeenCalled();

    for (const nothing of [null, {}, { catalogFilled: true, catalogReadyCallbacks: [] }]) {
      let over = false;
      void waitForModuleCatalogue(nothing, warn).then(() => (over = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(over).toBe(true);
    }
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('the choice of track systems at the start of a window', () => {
  it.each([
    { newPlanWindow: true, tookPlan: false, setting: true, offered: true },
    { newPlanWindow: true, tookPlan: false, setting: false, offered: false },
    { newPlanWindow: true, tookPlan: true, setting: true, offered: false },
    { newPlanWindow: false, tookPlan: false, setting: true, offered: false },
  ])('new plan window $newPlanWindow, took a plan $tookPlan, setting $setting: $offered', ({ offered, ...o }) => {
    expect(offersModuleSelection(o)).toBe(offered);
  });
});
