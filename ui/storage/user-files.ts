// User-file collections: the user's own small files (track modules and the
// like) written to every attached store, with trash copies of what a write
// replaces or a delete removes, and tombstones of deletions. The stores: the
// device folder "user-files/" of the application data folder, the account
// (account-stores.ts), and an in-memory store for tools and tests.

import { isValidFileName, sanitizeFileName } from '../foundation/file-names';
import { joinPath, type FileSystemAccess } from './file-access';

/** One place that holds user files, by collection folder and file name. */
export interface UserFileStore {
  listFiles(collection: string): Promise<string[]>;
  readFile(collection: string, name: string): Promise<Uint8Array | null>;
  writeFile(collection: string, name: string, bytes: Uint8Array): Promise<void>;
  deleteFile(collection: string, name: string): Promise<void>;
}

export type UserFileErrorReason = 'unauthorized' | 'quota_exceeded' | 'failed';

export class UserFileError extends Error {
  constructor(
    message: string,
    readonly reason: UserFileErrorReason = 'failed',
    readonly quota: unknown = null,
  ) {
    super(message);
  }
}

export interface CollectionResult {
  total: number;
  failed: number;
  firstError: Error | null;
}

export interface SaveResult {
  result: CollectionResult;
  /** The first store that took the file, or null. */
  firstStore: UserFileStore | null;
}

export interface SyncResult {
  conflicts: string[];
  failed: string[];
  firstError: Error | null;
}

export interface CollectionFolders {
  files: string;
  trash: string;
  deletions: string;
}

export interface EarlierVersion {
  name: string;
  timestamp: number;
}

/** Trash copies kept per file and store. */
export const TRASH_COPIES_KEPT = 10;
export const TOMBSTONE_FILE = 'deleted.json';

const COLLECTION_NAME = /^[a-z][a-z0-9-]*$/;

export function isValidCollection(name: string): boolean {
  return COLLECTION_NAME.test(name);
}

export function assertValidCollection(name: string): void {
  if (!isValidCollection(name)) throw new Error('Invalid user-file collection: ' + name);
}

/** The most UTF-8 bytes a name takes in a folder of a store (what file systems allow). */
const STORE_NAME_MAX_BYTES = 255;
/** The most UTF-16 units the general file-name rule allows. */
const FILE_NAME_MAX_UNITS = 200;
/** What a trash copy's name adds to the file's: "~" and a stamp of up to 16 digits. */
const TRASH_SUFFIX_BYTES = 1 + String(Number.MAX_SAFE_INTEGER).length;
/**
 * The most UTF-8 bytes of a user file's name, so that its trash copies' names are valid too. A
 * name has no more UTF-16 units than UTF-8 bytes, so this bounds both.
 */
export const USER_FILE_NAME_MAX_BYTES = FILE_NAME_MAX_UNITS - TRASH_SUFFIX_BYTES;
export const NAME_TOO_LONG = 'The name is too long.';

const encoder = new TextEncoder();
const utf8Length = (s: string): number => encoder.encode(s).length;

/**
 * Characters no user file's name may hold, beyond those of the general rule: DEL, the C1
 * controls, a half of a surrogate pair without its other half, and the bidirectional controls,
 * which make a name show other than it is ("evil\u202Elvz.exe" shows as "evilexe.zvl").
 */
function isRefusedInName(c: string): boolean {
  const code = c.codePointAt(0)!;
  if (c.length === 1 && code >= 0xd800 && code <= 0xdfff) return true;
  if (code >= 0x7f && code <= 0x9f) return true;
  return (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) || code === 0x200e || code === 0x200f || code === 0x061c;
}

/** Why `name` cannot be a file's name in a store with at most `maxBytes` bytes a name, or null. */
function nameProblem(name: string, maxBytes: number): string | null {
  if (utf8Length(name) > maxBytes || name.length > FILE_NAME_MAX_UNITS) return NAME_TOO_LONG;
  for (const c of name) if (isRefusedInName(c)) return 'Invalid file name: ' + name;
  return isValidFileName(name) ? null : 'Invalid file name: ' + name;
}

/** Whether `name` may be saved as a user file (its trash copies included). */
export function isValidUserFileName(name: string): boolean {
  return nameProblem(name, USER_FILE_NAME_MAX_BYTES) === null;
}

function assertValidUserFileName(name: string): void {
  const problem = nameProblem(name, USER_FILE_NAME_MAX_BYTES);
  if (problem) throw new UserFileError(problem);
}

/** Every store checks the names it is given, whoever listed them: they become paths. */
export function assertValidUserFile(collection: string, name?: string): void {
  assertValidCollection(collection);
  const problem = name === undefined ? null : nameProblem(name, STORE_NAME_MAX_BYTES);
  if (problem) throw new UserFileError(problem);
}

/** Names a store lists that a collection may use: valid names that are no temporary files. */
export function isListedUserFile(name: string): boolean {
  return !name.startsWith('.tmp-') && nameProblem(name, STORE_NAME_MAX_BYTES) === null;
}

/** The longest start of `s` of at most `maxBytes` UTF-8 bytes that ends between two characters. */
function cutToBytes(s: string, maxBytes: number): string {
  let bytes = 0;
  let end = 0;
  for (const c of s) {
    bytes += utf8Length(c);
    if (bytes > maxBytes) break;
    end += c.length;
  }
  return s.slice(0, end);
}

/**
 * The most bytes of the safe part of a made name: below the general rule's own cut (so that no
 * cut there splits a character), with room for "-N.zvl" within the user-file limit.
 */
const SAFE_NAME_MAX_BYTES = 119;

/** The name made safe for file names plus ".zvl"; "-2", "-3", ... before the extension while taken. */
export function uniqueZvlName(name: string, taken: ReadonlySet<string> | readonly string[]): string {
  const has = (n: string): boolean => (taken instanceof Set ? taken.has(n) : (taken as readonly string[]).includes(n));
  // The extension is added after the safe name, so the length limit leaves room for it.
  let plain = '';
  for (const c of name) plain += isRefusedInName(c) ? '_' : c;
  const safe = sanitizeFileName(cutToBytes(plain, SAFE_NAME_MAX_BYTES));
  let candidate = safe + '.zvl';
  for (let i = 2; has(candidate); i++) candidate = safe + '-' + i + '.zvl';
  return candidate;
}

const errorOf = (e: unknown): Error => (e instanceof Error ? e : new Error(String(e)));

export class UserFileCollection {
  private stores: UserFileStore[] = [];
  private lastStamp = 0;
  private queue: Promise<void> = Promise.resolve();

  constructor(
    readonly folders: CollectionFolders,
    readonly timestampOf: (bytes: Uint8Array) => number,
    private log: Pick<Console, 'warn' | 'error'> = console,
  ) {
    assertValidCollection(folders.files);
    assertValidCollection(folders.trash);
    assertValidCollection(folders.deletions);
  }

  get storeList(): readonly UserFileStore[] {
    return this.stores;
  }
  addStore(store: UserFileStore, first = false): void {
    if (this.stores.includes(store)) return;
    if (first) this.stores.unshift(store);
    else this.stores.push(store);
  }
  removeStore(store: UserFileStore): void {
    this.stores = this.stores.filter((s) => s !== store);
  }

  /** Strictly increasing: the larger of now and the previous stamp + 1. */
  nextStamp(): number {
    this.lastStamp = Math.max(Date.now(), this.lastStamp + 1);
    return this.lastStamp;
  }

  async list(store: UserFileStore): Promise<string[]> {
    return (await store.listFiles(this.folders.files)).filter(isListedUserFile);
  }
  async read(store: UserFileStore, name: string): Promise<Uint8Array | null> {
    assertValidUserFile(this.folders.files, name);
    return store.readFile(this.folders.files, name);
  }

  /**
   * Hands every readable file of a store to the callback, queued behind the
   * previous call; a file that cannot be read is logged and skipped.
   */
  forEachFile(store: UserFileStore, callback: (bytes: Uint8Array, name: string) => void | Promise<void>, before?: () => void | Promise<void>): Promise<void> {
    const run = async (): Promise<void> => {
      if (before) await before();
      let names: string[];
      try {
        names = await this.list(store);
      } catch (e) {
        this.log.error('Failed listing ' + this.folders.files, e);
        return;
      }
      for (const name of names) {
        let bytes: Uint8Array | null;
        try {
          bytes = await this.read(store, name);
        } catch (e) {
          this.log.error('Failed reading "' + name + '" from ' + this.folders.files, e);
          continue;
        }
        if (bytes) await callback(bytes, name);
      }
    };
    const next = this.queue.then(run, run);
    this.queue = next.catch(() => {});
    return next;
  }
  whenIdle(): Promise<void> {
    return this.queue;
  }

  async save(name: string, bytes: Uint8Array): Promise<SaveResult> {
    assertValidUserFileName(name);
    const stamp = this.nextStamp();
    const result: CollectionResult = { total: this.stores.length, failed: 0, firstError: null };
    let firstStore: UserFileStore | null = null;
    for (const store of this.stores) {
      try {
        await this.keepTrashCopy(store, name, stamp);
        await store.writeFile(this.folders.files, name, bytes);
        firstStore ??= store;
      } catch (e) {
        this.log.error('Failed saving "' + name + '"', e);
        result.failed++;
        result.firstError ??= errorOf(e);
      }
    }
    return { result, firstStore };
  }

  async delete(name: string): Promise<SaveResult> {
    assertValidUserFileName(name);
    const stamp = this.nextStamp();
    const result: CollectionResult = { total: this.stores.length, failed: 0, firstError: null };
    let firstStore: UserFileStore | null = null;
    for (const store of this.stores) {
      try {
        await this.keepTrashCopy(store, name, stamp);
        await store.deleteFile(this.folders.files, name);
        firstStore ??= store;
      } catch (e) {
        this.log.error('Failed deleting "' + name + '"', e);
        result.failed++;
        result.firstError ??= errorOf(e);
        continue;
      }
      try {
        const tomb = await this.readTombstones(store);
        tomb.set(name, Date.now());
        await store.writeFile(this.folders.deletions, TOMBSTONE_FILE, encoder.encode(tombstoneText(tomb)));
      } catch (e) {
        this.log.error('Failed noting the deletion of "' + name + '"', e);
      }
    }
    return { result, firstStore };
  }

  /**
   * Brings two stores to the same files: deletions recorded on either side
   * win over older copies, the newer of two different copies is copied over,
   * a file on one side only is copied to the other; two different copies of
   * the same stamp are a conflict and left alone.
   */
  async sync(a: UserFileStore, b: UserFileStore): Promise<SyncResult> {
    const out: SyncResult = { conflicts: [], failed: [], firstError: null };
    const [listA, listB, tombA, tombB] = await Promise.all([this.list(a), this.list(b), this.readTombstones(a), this.readTombstones(b)]);
    const tombs = new Map(tombA);
    for (const [k, v] of tombB) tombs.set(k, Math.max(tombs.get(k) ?? -Infinity, v));
    const inA = new Set(listA);
    const inB = new Set(listB);
    for (const name of new Set([...listA, ...listB])) {
      try {
        const bytesA = inA.has(name) ? await this.read(a, name) : null;
        const bytesB = inB.has(name) ? await this.read(b, name) : null;
        const stampA = bytesA ? this.timestampOf(bytesA) : -Infinity;
        const stampB = bytesB ? this.timestampOf(bytesB) : -Infinity;
        const deleted = tombs.get(name);
        if (deleted !== undefined) {
          if (Math.max(stampA, stampB) > deleted) tombs.delete(name);
          else {
            const stamp = this.nextStamp();
            for (const [store, bytes] of [
              [a, bytesA],
              [b, bytesB],
            ] as const) {
              if (!bytes) continue;
              await this.keepTrashCopy(store, name, stamp);
              await store.deleteFile(this.folders.files, name);
            }
            continue;
          }
        }
        if (bytesA && bytesB) {
          if (sameBytes(bytesA, bytesB)) continue;
          if (stampA === stampB) out.conflicts.push(name);
          else {
            const [to, bytes] = stampA > stampB ? [b, bytesA] : [a, bytesB];
            await this.keepTrashCopy(to, name, this.nextStamp());
            await to.writeFile(this.folders.files, name, bytes);
          }
        } else if (bytesA) await b.writeFile(this.folders.files, name, bytesA);
        else if (bytesB) await a.writeFile(this.folders.files, name, bytesB);
      } catch (e) {
        this.log.error('Failed syncing "' + name + '"', e);
        out.failed.push(name);
        out.firstError ??= errorOf(e);
      }
    }
    const merged = tombstoneText(tombs);
    for (const [store, own] of [
      [a, tombA],
      [b, tombB],
    ] as const) {
      if (tombstoneText(own) === merged) continue;
      try {
        await store.writeFile(this.folders.deletions, TOMBSTONE_FILE, encoder.encode(merged));
      } catch (e) {
        this.log.error('Failed noting the deletions in ' + this.folders.deletions, e);
      }
    }
    return out;
  }

  /** The trash copies of a file in a store, newest first. */
  async listEarlierVersions(store: UserFileStore, name: string): Promise<EarlierVersion[]> {
    const names = await store.listFiles(this.folders.trash);
    return trashCopiesOf(names, name).reverse();
  }
  async readEarlierVersion(store: UserFileStore, trashName: string): Promise<Uint8Array | null> {
    assertValidUserFile(this.folders.trash, trashName);
    return store.readFile(this.folders.trash, trashName);
  }

  /** The deletions noted in a store: file name to when it was deleted. Any name is a key, "__proto__" too. */
  async readTombstones(store: UserFileStore): Promise<Map<string, number>> {
    const bytes = await store.readFile(this.folders.deletions, TOMBSTONE_FILE);
    const out = new Map<string, number>();
    if (!bytes) return out;
    try {
      const data = JSON.parse(new TextDecoder().decode(bytes)) as unknown;
      if (data && typeof data === 'object' && !Array.isArray(data)) {
        for (const [k, v] of Object.entries(data)) if (typeof v === 'number' && Number.isFinite(v)) out.set(k, v);
      }
    } catch {
      // An unreadable tombstone file counts as empty.
    }
    return out;
  }

  private async keepTrashCopy(store: UserFileStore, name: string, stamp: number): Promise<void> {
    try {
      const current = await store.readFile(this.folders.files, name);
      if (!current) return;
      await store.writeFile(this.folders.trash, name + '~' + stamp, current);
      const copies = trashCopiesOf(await store.listFiles(this.folders.trash), name);
      for (let i = 0; i < copies.length - TRASH_COPIES_KEPT; i++) await store.deleteFile(this.folders.trash, copies[i].name);
    } catch (e) {
      this.log.error('Failed keeping a trash copy of "' + name + '"', e);
    }
  }
}

/** The tombstone file's text: a JSON object whose keys are the names, in the order noted. */
function tombstoneText(tombs: ReadonlyMap<string, number>): string {
  // fromEntries makes each name an own property, "__proto__" included.
  return JSON.stringify(Object.fromEntries(tombs));
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

/** The trash copies of a name, oldest first. */
function trashCopiesOf(names: readonly string[], name: string): EarlierVersion[] {
  const prefix = name + '~';
  const out: EarlierVersion[] = [];
  for (const n of names) {
    if (!n.startsWith(prefix)) continue;
    const digits = n.slice(prefix.length);
    if (/^\d+$/.test(digits)) out.push({ name: n, timestamp: Number(digits) });
  }
  return out.sort((a, b) => a.timestamp - b.timestamp);
}

/** A store held in memory: for tools, tests and a session without a device folder. */
export class MemoryUserFileStore implements UserFileStore {
  readonly folders = new Map<string, Map<string, Uint8Array>>();
  private folder(collection: string): Map<string, Uint8Array> {
    let f = this.folders.get(collection);
    if (!f) this.folders.set(collection, (f = new Map()));
    return f;
  }
  async listFiles(collection: string): Promise<string[]> {
    assertValidUserFile(collection);
    return [...(this.folders.get(collection)?.keys() ?? [])];
  }
  async readFile(collection: string, name: string): Promise<Uint8Array | null> {
    assertValidUserFile(collection, name);
    const b = this.folders.get(collection)?.get(name);
    return b ? b.slice() : null;
  }
  async writeFile(collection: string, name: string, bytes: Uint8Array): Promise<void> {
    assertValidUserFile(collection, name);
    this.folder(collection).set(name, bytes.slice());
  }
  async deleteFile(collection: string, name: string): Promise<void> {
    assertValidUserFile(collection, name);
    this.folders.get(collection)?.delete(name);
  }
}

/** The folder of the device's user files inside the application data folder. */
export const USER_FILES_FOLDER = 'user-files';

/**
 * The device's store: "user-files/" + collection in the application data folder. Each write
 * goes through the host's atomic write (a new file in a private folder beside the old one that
 * then takes the name), so a file is never seen half written: a write cut short leaves at most
 * the host's temporary folder, whose name begins with a point and is never listed.
 */
export class DeviceUserFileStore implements UserFileStore {
  constructor(
    private readonly fs: FileSystemAccess,
    /** The folder holding the collections ("…/user-files"). */
    private readonly root: () => Promise<string>,
  ) {}

  async folderOf(collection: string): Promise<string> {
    assertValidUserFile(collection);
    return joinPath(await this.root(), collection);
  }

  async listFiles(collection: string): Promise<string[]> {
    const folder = await this.folderOf(collection);
    if (!(await this.fs.exists(folder))) return [];
    return (await this.fs.readDir(folder)).filter((e) => e.isFile && isListedUserFile(e.name)).map((e) => e.name);
  }

  async readFile(collection: string, name: string): Promise<Uint8Array | null> {
    assertValidUserFile(collection, name);
    const path = joinPath(await this.folderOf(collection), name);
    if (!(await this.fs.exists(path))) return null;
    try {
      return await this.fs.readFile(path);
    } catch (e) {
      // Deleted meanwhile (another window): there is no file.
      if (!(await this.fs.exists(path))) return null;
      throw e;
    }
  }

  async writeFile(collection: string, name: string, bytes: Uint8Array): Promise<void> {
    assertValidUserFile(collection, name);
    const folder = await this.folderOf(collection);
    if (!(await this.fs.exists(folder))) await this.fs.mkdir(folder);
    await this.fs.writeFile(joinPath(folder, name), bytes);
  }

  async deleteFile(collection: string, name: string): Promise<void> {
    assertValidUserFile(collection, name);
    const path = joinPath(await this.folderOf(collection), name);
    if (await this.fs.exists(path)) await this.fs.remove(path, false);
  }
}
