import { describe, expect, it, vi } from 'vitest';
import type { DocumentAddress } from '../storage/document-handle';
import { drainPendingOpenFiles, handleFileOpenPayload, loadHandedPlan, openCheckedPlanInNewWindow, openPlanFromPageAddress, type HandOverServices, type PlanWindow } from './handed-plans';

const PLAN = new TextEncoder().encode('<Plan/>');

function fakeWindow(options: { failLoad?: boolean } = {}) {
  const trace: string[] = [];
  const app: PlanWindow = {
    loadPlanBytes: async (plan) => {
      trace.push('plan ' + new TextDecoder().decode(plan as Uint8Array));
      if (options.failLoad) throw new Error('does not parse');
    },
    importLegacyPlan: async (bytes) => void trace.push('legacy ' + bytes.length),
    setAddress: (a: DocumentAddress, word) => void trace.push(`address ${a.serviceId} ${a.path} ${a.name} ${word}`),
    markSaved: () => void trace.push('saved'),
    markModified: () => void trace.push('modified'),
  };
  const services: HandOverServices = {
    readFile: vi.fn(async (path: string) => {
      trace.push('read ' + path);
      return PLAN;
    }),
    openPlanInNewWindow: async (path) => void trace.push('window ' + path),
    importFiles: async (paths) => void trace.push('import ' + paths.join(' ')),
    checkNewerBackups: async (a) => void trace.push('backups ' + a.serviceId),
    errorToast: (text) => void trace.push('error toast ' + text),
    warningToast: (text) => void trace.push('warning toast ' + text),
    planLoadFailedText: () => 'Could not open the plan',
    log: { log: vi.fn(), warn: vi.fn(), error: vi.fn() },
  };
  return { app, services, trace };
}

describe('loadHandedPlan', () => {
  it.each([
    [
      'a path is read and opened as a local file',
      { path: '/plans/oval.zvl' },
      ['read /plans/oval.zvl', 'plan <Plan/>', 'address localfs /plans/oval.zvl oval.zvl Kolmo', 'saved', 'backups localfs'],
    ],
    [
      'bytes with a name need no file and have no folder',
      { name: 'restored.zvl', data: PLAN, unsaved: true },
      ['plan <Plan/>', 'address local restored.zvl restored.zvl Kolmo', 'modified'],
    ],
    [
      'numbers stand for bytes; without a name the plan is "untitled.zvl"',
      { dataAsArray: Array.from(PLAN) },
      ['plan <Plan/>', 'address local untitled.zvl untitled.zvl Kolmo', 'saved'],
    ],
    ['a ".kmo" name goes to the legacy import', { path: 'C:\\old\\yard.KMO', data: new Uint8Array(12) }, ['legacy 12', 'address localfs C:\\old\\yard.KMO yard.KMO Kolmo', 'saved', 'backups localfs']],
  ])('%s', async (_what, payload, expected) => {
    const { app, services, trace } = fakeWindow();
    expect(await loadHandedPlan(payload, app, services)).toBe(true);
    expect(trace).toEqual(expected);
  });

  it('lets the plan area make its drawing ready before a file is read, and not for bytes in hand', async () => {
    for (const [payload, expected] of [
      [{ path: '/plans/oval.zvl' }, ['prepare', 'read /plans/oval.zvl', 'plan <Plan/>']],
      [{ name: 'restored.zvl', data: PLAN }, ['plan <Plan/>']],
    ] as const) {
      const { app, services, trace } = fakeWindow();
      app.prepareDrawing = () => void trace.push('prepare');
      expect(await loadHandedPlan(payload, app, services)).toBe(true);
      expect(trace.slice(0, expected.length)).toEqual(expected);
    }
  });

  it('answers false without bytes, and on a plan that does not load shows the path and writes nothing', async () => {
    const empty = fakeWindow();
    expect(await loadHandedPlan({ name: 'x.zvl' }, empty.app, empty.services)).toBe(false);
    expect(await loadHandedPlan(null, empty.app, empty.services)).toBe(false);
    expect(empty.trace).toEqual([]);

    const broken = fakeWindow({ failLoad: true });
    expect(await loadHandedPlan({ path: '/plans/broken.zvl' }, broken.app, broken.services)).toBe(false);
    expect(broken.trace).toEqual(['read /plans/broken.zvl', 'plan <Plan/>', 'error toast Could not open the plan: /plans/broken.zvl']);
  });
});

describe('plans handed by the shell', () => {
  it('drains the queue: the first plan here, the next in a new window, the rest imported', async () => {
    const { app, services, trace } = fakeWindow();
    const first = (p: { path: string }) => loadHandedPlan(p, app, services);
    expect(await drainPendingOpenFiles(async () => ['/a.zvl', '/b.KMO', '/c.png', 7, ''], services, first)).toBe(true);
    expect(trace).toEqual(['read /a.zvl', 'plan <Plan/>', 'address localfs /a.zvl a.zvl Kolmo', 'saved', 'backups localfs', 'window /b.KMO', 'import /c.png']);
  });

  it('answers false for an empty or failing queue', async () => {
    const { services, trace } = fakeWindow();
    expect(await drainPendingOpenFiles(async () => [], services, null)).toBe(false);
    expect(await drainPendingOpenFiles(async () => null, services, null)).toBe(false);
    expect(
      await drainPendingOpenFiles(
        async () => {
          throw new Error('gone');
        },
        services,
        null,
      ),
    ).toBe(false);
    expect(services.log.warn).toHaveBeenCalledWith('Failed to drain pending open files', expect.any(Error));
    expect(trace).toEqual([]);
  });

  it('opens the plans of a "file-open" announcement in new windows and imports the other files', async () => {
    const { services, trace } = fakeWindow();
    await handleFileOpenPayload({ paths: ['/a.zvl', '/c.png'] }, services);
    await handleFileOpenPayload('file:///C:/plans/b.zvl', services);
    await handleFileOpenPayload({ nothing: true }, services);
    expect(trace).toEqual(['window /a.zvl', 'import /c.png', 'window C:/plans/b.zvl']);
    expect(services.log.log).toHaveBeenCalledWith('file-open event received but no paths parsed');
  });
});

describe('a plan opened in a new window', () => {
  const text = (t: string) => new TextEncoder().encode(t);
  it.each([
    ['a plan file opens its window', '/p/oval.zvl', async () => PLAN, ['window /p/oval.zvl']],
    ['an older plan is left to its import', '/p/old.KMO', async () => text('KMO'), ['window /p/old.KMO']],
    ['a file that is no plan opens none and says so here', '/p/notes.zvl', async () => text('my notes <'), ['error toast Could not open the plan: /p/notes.zvl']],
    ['an empty older plan opens none', '/p/empty.kmo', async () => new Uint8Array(0), ['error toast Could not open the plan: /p/empty.kmo']],
    [
      'a file that cannot be read opens none and says so here',
      '/p/gone.zvl',
      async () => {
        throw new Error('No such file');
      },
      ['error toast Could not open the plan: /p/gone.zvl'],
    ],
  ])('%s', async (_what, path, read, expected) => {
    const { services, trace } = fakeWindow();
    services.readFile = read;
    const opened = await openCheckedPlanInNewWindow(path, services, services.openPlanInNewWindow);
    expect(trace).toEqual(expected);
    expect(opened).toBe(expected[0]!.startsWith('window'));
  });
});

describe('openPlanFromPageAddress', () => {
  const services = (signedIn: boolean) => {
    const trace: string[] = [];
    return {
      trace,
      services: {
        signedIn: () => signedIn,
        openServerPlan: async (path: string) => (trace.push('open ' + path), true),
        warningToast: (text: string) => void trace.push('warning ' + text),
        notLoggedInText: () => 'Not logged in',
      },
    };
  };

  it('opens exactly the decoded server path when signed in, and asks to sign in otherwise', async () => {
    const signedIn = services(true);
    expect(await openPlanFromPageAddress('#load=%2Fa%26b%2Fc.zvl&load=%2Fsecond.zvl', signedIn.services)).toBe(true);
    expect(signedIn.trace).toEqual(['open /a&b/c.zvl']);

    const signedOut = services(false);
    expect(await openPlanFromPageAddress('#load=%2Fa%26b%2Fc.zvl', signedOut.services)).toBe(false);
    expect(signedOut.trace).toEqual(['warning Not logged in']);

    const none = services(true);
    expect(await openPlanFromPageAddress('#loadfromparent', none.services)).toBe(false);
    expect(await openPlanFromPageAddress('', none.services)).toBe(false);
    expect(none.trace).toEqual([]);
  });
});
