// Plans handed to a window: by the shell (the command line, a second launch, the desktop), by
// a parent window, or named in the page address. The first plan opens in the window itself,
// further plans in new tab windows, other files are imported into the open plan.

import { baseName } from '../foundation/file-names';
import type { DocumentAddress } from '../storage/document-handle';
import { fileOpenEventPaths, openPlansAndImports as routePaths } from '../storage/open-paths';
import { parseHashParameters } from '../storage/page-address';
import { parseZvl, type ZvlNode } from '../document/zvl';

export type HandOverLog = Pick<Console, 'log' | 'warn' | 'error'>;

/** What the hand-over needs of the window's App. */
export interface PlanWindow {
  loadPlanBytes(plan: ZvlNode | Uint8Array): Promise<void>;
  importLegacyPlan(bytes: Uint8Array): Promise<void>;
  setAddress(address: DocumentAddress, titleWord?: string): void;
  markSaved(): void;
  markModified(): void;
  /** Lets the plan area make its drawing ready while the page waits for a plan file. */
  prepareDrawing?(): void;
}

/** The window's services the hand-over uses. */
export interface HandOverServices {
  /** A local file's bytes through the platform's file access. */
  readFile(path: string): Promise<Uint8Array>;
  openPlanInNewWindow(path: string): Promise<void>;
  importFiles(paths: string[]): Promise<void>;
  /** Offers a newer unsaved backup of the opened plan (local files and server plans); none where no backups are kept. */
  checkNewerBackups?(address: DocumentAddress): Promise<void>;
  errorToast(text: string): void;
  warningToast(text: string): void;
  /** "Could not open the plan", translated. */
  planLoadFailedText(): string;
  log: HandOverLog;
}

/** What a window is handed: a path, or the plan's bytes (as bytes or numbers), possibly with unsaved changes. */
export interface HandedPlan {
  path?: unknown;
  name?: unknown;
  data?: unknown;
  dataAsArray?: unknown;
  unsaved?: unknown;
}

function bytesOf(payload: HandedPlan): Uint8Array | null {
  if (payload.data instanceof Uint8Array) return payload.data;
  if (payload.data instanceof ArrayBuffer) return new Uint8Array(payload.data);
  if (Array.isArray(payload.dataAsArray) && payload.dataAsArray.every((n) => typeof n === 'number')) return Uint8Array.from(payload.dataAsArray as number[]);
  return null;
}

/**
 * Whether the bytes can be opened as a plan, checked before a window is opened for them: a
 * window that cannot show its plan is an empty window left behind. An older plan (".kmo") is
 * left to its import, which says what is wrong with it.
 */
export function opensAsPlan(name: string, bytes: Uint8Array): boolean {
  if (name.toLowerCase().endsWith('.kmo')) return bytes.length > 0;
  try {
    return parseZvl(bytes) !== null;
  } catch {
    return false;
  }
}

/**
 * Opens a plan file in a new window once it was read and is a plan; otherwise says so here
 * and opens nothing. Answers whether a window was opened.
 */
export async function openCheckedPlanInNewWindow(
  path: string,
  services: Pick<HandOverServices, 'readFile' | 'errorToast' | 'planLoadFailedText' | 'log'>,
  open: (path: string) => Promise<void>,
): Promise<boolean> {
  try {
    const bytes = await services.readFile(path);
    if (!opensAsPlan(path, bytes)) throw new Error('The file holds no plan');
  } catch (e) {
    services.log.error('Not opening ' + path + ' in a new window:', e);
    services.errorToast(services.planLoadFailedText() + ': ' + path);
    return false;
  }
  await open(path);
  return true;
}

/** What a window that could not take its handed plan says: the text, ": " and the path or name. */
export function handedPlanFailure(payload: unknown, failedText: string): string {
  const p = (payload ?? {}) as HandedPlan;
  const path = typeof p.path === 'string' && p.path !== '' ? p.path : typeof p.name === 'string' ? p.name : '';
  return path ? failedText + ': ' + path : failedText;
}

/** "localfs" for a name that holds a folder, else "local". */
export function handedAddress(path: string, name: string): DocumentAddress {
  const where = path || name;
  return { serviceId: /[\\/]/.test(where) ? 'localfs' : 'local', path: where, name: baseName(where) || name };
}

/**
 * Opens a handed plan in the window. A ".kmo" name goes through the legacy import, anything
 * else is read as a plan file. Answers whether a plan was loaded; a failure is logged and
 * shown, and the file is never written.
 */
export async function loadHandedPlan(payload: HandedPlan | null | undefined, app: PlanWindow, services: HandOverServices): Promise<boolean> {
  const p = payload ?? {};
  const path = typeof p.path === 'string' ? p.path : '';
  const name = baseName(path) || (typeof p.name === 'string' && p.name !== '' ? p.name : 'untitled.zvl');
  try {
    let bytes = bytesOf(p);
    if (!bytes && path) {
      app.prepareDrawing?.();
      bytes = await services.readFile(path);
    }
    if (!bytes) return false;
    if (name.toLowerCase().endsWith('.kmo')) await app.importLegacyPlan(bytes);
    else await app.loadPlanBytes(bytes);
    const address = handedAddress(path, name);
    app.setAddress(address, 'Kolmo');
    if (p.unsaved === true) {
      app.markModified();
    } else {
      app.markSaved();
      await checkBackups(address, services);
    }
    return true;
  } catch (e) {
    services.log.error('Failed to load a plan handed to this window:', e);
    services.errorToast(services.planLoadFailedText() + ': ' + (path || name));
    return false;
  }
}

async function checkBackups(address: DocumentAddress, services: HandOverServices): Promise<void> {
  if (address.serviceId !== 'localfs' && address.serviceId !== 'server') return;
  try {
    await services.checkNewerBackups?.(address);
  } catch (e) {
    services.log.warn('Could not look for newer backups of the plan:', e);
  }
}

/**
 * The plans and imports of a list: with a handler the first plan goes to it (its answer is
 * the result), every other plan opens in a new window, the other files are imported.
 */
export function openPlansAndImports(
  paths: readonly string[] | null | undefined,
  services: Pick<HandOverServices, 'openPlanInNewWindow' | 'importFiles'>,
  firstPlan?: ((payload: { path: string }) => Promise<boolean>) | null,
): Promise<boolean> {
  return routePaths(paths, { firstPlan: firstPlan ?? null, openPlanInNewWindow: (p) => services.openPlanInNewWindow(p), importFiles: (p) => services.importFiles(p) });
}

/** The shell's queue of paths given before the page was ready. */
export async function drainPendingOpenFiles(
  take: () => Promise<unknown>,
  services: Pick<HandOverServices, 'openPlanInNewWindow' | 'importFiles' | 'log'>,
  firstPlan?: ((payload: { path: string }) => Promise<boolean>) | null,
): Promise<boolean> {
  try {
    const list = await take();
    const paths = Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string' && p !== '') : [];
    if (paths.length === 0) return false;
    services.log.log('Draining pending open files queued before frontend ready:', paths);
    return await openPlansAndImports(paths, services, firstPlan);
  } catch (e) {
    services.log.warn('Failed to drain pending open files', e);
    return false;
  }
}

/** One "file-open" announcement: its plans open in new windows, its other files are imported here. */
export async function handleFileOpenPayload(payload: unknown, services: Pick<HandOverServices, 'openPlanInNewWindow' | 'importFiles' | 'log'>): Promise<void> {
  try {
    const paths = fileOpenEventPaths(payload);
    if (paths.length === 0) {
      services.log.log('file-open event received but no paths parsed');
      return;
    }
    services.log.log('file-open event with paths:', paths);
    await openPlansAndImports(paths, services);
  } catch (e) {
    services.log.error('Error handling file-open event', e);
  }
}

/** What opening a server plan named in the page address needs. */
export interface AddressPlanServices {
  signedIn(): boolean;
  openServerPlan(path: string): Promise<boolean>;
  warningToast(text: string): void;
  /** "Not logged in", translated. */
  notLoggedInText(): string;
}

/** The first "load" entry of the address's fragment opens that server plan, when signed in. */
export async function openPlanFromPageAddress(hash: string, services: AddressPlanServices): Promise<boolean> {
  const path = parseHashParameters(hash).get('load')?.[0];
  if (path === undefined) return false;
  if (services.signedIn()) return services.openServerPlan(path);
  services.warningToast(services.notLoggedInText());
  return false;
}
