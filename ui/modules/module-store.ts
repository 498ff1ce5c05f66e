// The module store of a window: every track module the user can use. The
// official modules come from the shipped catalogue under "modules/" and are
// loaded on demand; the user's own modules live in the user-file collection
// "modules"; modules can also come with the open plan or for this session
// only. Placed track asks the store for its pieces each time it needs them.

import type { DocumentContext } from '../document/element';
import { readZvl, type ZvlNode } from '../document/zvl';
import type { Rail } from '../track/rail';
import type { TrackModuleStore } from '../track/module-store';
import { UserFileCollection, uniqueZvlName, type CollectionResult, type EarlierVersion, type UserFileStore } from '../storage/user-files';
import {
  ModuleRecord,
  ModuleState,
  isModuleFormNode,
  moduleContentHash,
  moduleInfo,
  readModule,
  recordContentHash,
  MODULE_METADATA_KEYS,
  type ModuleCallback,
  type ModuleCatalogEntry,
  type ModuleInfo,
  type ModuleMetadata,
} from './module-record';

export type ModuleOrigin = 'library' | 'plan' | 'session' | 'official';

export interface UserModuleFile {
  store: UserFileStore;
  fileName: string;
  hash: string;
}

export type ReconcileStatus = 'settled' | 'different' | 'not-in-library';
export type ReconcileAction = 'use-library' | 'keep-both' | 'use-plan' | 'install-from-plan';
export type NewerSide = 'plan' | 'library' | 'same' | 'unknown';

/** How a module carried by the plan stands against the library module of that name. */
export interface ModuleComparison {
  name: string;
  status: ReconcileStatus;
  /** Only for "different": the side whose modified stamp is later. */
  newer: NewerSide | null;
  proposed: ReconcileAction;
  planHash: string;
  libraryHash: string | null;
}

/** What the reconcile step needs of an embedded module element. */
export interface CarriedModule {
  id: string;
  node: ZvlNode | null;
  planLocal: boolean;
  libraryVersion: number;
}

export interface ModuleStoreOptions {
  /** Folder of the shipped modules, ending in "/". */
  root?: string;
  /** Reads a shipped file by its address. */
  fetchBytes?: (url: string) => Promise<Uint8Array>;
  context?: DocumentContext | null;
  collection?: UserFileCollection | null;
  now?: () => number;
  log?: Pick<Console, 'log' | 'warn' | 'error'>;
}

export const MODULE_COLLECTION_FOLDERS = { files: 'modules', trash: 'modules-trash', deletions: 'modules-deleted' } as const;

/** The collection of the user's own modules; a file's stamp is its root's "modified". */
export function moduleCollection(log: Pick<Console, 'warn' | 'error'> = console): UserFileCollection {
  return new UserFileCollection(MODULE_COLLECTION_FOLDERS, moduleFileStamp, log);
}
function moduleFileStamp(bytes: Uint8Array): number {
  try {
    const v = Number(readZvl(bytes)?.modified ?? NaN);
    return Number.isFinite(v) ? v : 0;
  } catch {
    return 0;
  }
}

async function defaultFetchBytes(url: string): Promise<Uint8Array> {
  const r = await fetch(url);
  if (!r.ok) throw new Error('HTTP ' + r.status + ' for ' + url);
  return new Uint8Array(await r.arrayBuffer());
}

/** A catalogue value: a plain file name, or an entry of text values. */
export function catalogEntryOf(value: unknown): ModuleCatalogEntry | null {
  if (typeof value === 'string') return { file: value };
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.file !== 'string') return null;
  const entry: ModuleCatalogEntry = { file: v.file };
  for (const k of MODULE_METADATA_KEYS) {
    const x = v[k];
    if (typeof x === 'string') entry[k] = x;
    else if (typeof x === 'number' || typeof x === 'boolean') entry[k] = String(x);
  }
  return entry;
}

function metadataOf(entry: ModuleCatalogEntry): ModuleMetadata {
  const { file: _file, ...meta } = entry;
  return meta;
}

export class ModuleStore implements TrackModuleStore {
  readonly root: string;
  readonly records = new Map<string, ModuleRecord>();
  readonly catalog = new Map<string, ModuleCatalogEntry>();
  readonly userMetadata = new Map<string, ModuleMetadata>();
  readonly userFiles = new Map<string, UserModuleFile>();
  readonly planModules = new Set<string>();
  readonly sessionModules = new Set<string>();
  /** The shipped entries of official modules that a library module replaces. */
  readonly shippedOverrides = new Map<string, ModuleCatalogEntry>();
  /** Tells whether the open plan uses a module; set by the application. */
  planUsesModule: (name: string) => boolean = () => false;
  readonly collection: UserFileCollection;
  private scansRunning = 0;
  private catalogDone = false;
  private deferredNotify = false;
  private listeners = new Set<() => void>();
  /** Called once the catalogue is read; a waiter may take its callback out again. */
  readonly catalogReadyCallbacks: (() => void)[] = [];
  private fetchBytes: (url: string) => Promise<Uint8Array>;
  private context: DocumentContext | null;
  private now: () => number;
  private log: Pick<Console, 'log' | 'warn' | 'error'>;
  private pendingFetches = new Set<Promise<void>>();

  constructor(options: ModuleStoreOptions = {}) {
    this.root = options.root ?? 'modules/';
    this.fetchBytes = options.fetchBytes ?? defaultFetchBytes;
    this.context = options.context ?? null;
    this.log = options.log ?? console;
    this.collection = options.collection ?? moduleCollection(this.log);
    this.now = options.now ?? (() => Date.now());
  }

  // ------------------------------------------------------------ catalogue

  /** Reads config.json and the catalogue it names; a failure leaves the catalogue empty. */
  async start(): Promise<void> {
    try {
      const config = JSON.parse(new TextDecoder().decode(await this.fetchBytes(this.root + 'config.json'))) as { moduleConfig?: unknown };
      if (typeof config?.moduleConfig === 'string') {
        const catalog = JSON.parse(new TextDecoder().decode(await this.fetchBytes(this.root + config.moduleConfig))) as Record<string, unknown>;
        for (const [name, value] of Object.entries(catalog ?? {})) {
          const entry = catalogEntryOf(value);
          if (entry) this.catalog.set(name, entry);
        }
      }
    } catch (e) {
      this.log.error('Failed to load module config', e);
    }
    this.catalogDone = true;
    for (const cb of this.catalogReadyCallbacks.splice(0)) cb();
    this.runPendingLoads();
  }
  /** Whether the catalogue has been read (or found missing). */
  get catalogFilled(): boolean {
    return this.catalogDone;
  }
  onCatalogReady(cb: () => void): void {
    if (this.catalogDone) cb();
    else this.catalogReadyCallbacks.push(cb);
  }

  // ------------------------------------------------------------ records

  getModule(name: string, callback?: ModuleCallback): ModuleRecord {
    let r = this.records.get(name);
    if (!r) {
      r = new ModuleRecord(name);
      const entry = this.catalog.get(name);
      if (entry) r.metadata = metadataOf(entry);
      this.records.set(name, r);
    }
    if (callback) r.callbacks.push(callback);
    this.runPendingLoads();
    return r;
  }

  loadModule(name: string): Promise<ModuleRecord> {
    return new Promise((resolve, reject) => {
      const settle = (r: ModuleRecord): boolean => {
        if (r.state === ModuleState.Loaded) resolve(r);
        else if (r.state === ModuleState.Failed) reject(new Error('could not load module ' + name));
        else return false;
        return true;
      };
      const existing = this.records.get(name);
      if (existing && settle(existing)) return;
      let done = false;
      const cb: ModuleCallback = (r) => {
        if (done) return;
        if (r.state === ModuleState.NotLoaded || r.state === ModuleState.Loading) return;
        done = true;
        r.callbacks = r.callbacks.filter((c) => c !== cb);
        if (!settle(r)) {
          console.error('Module promise failed ', name);
          reject(new Error('unexpected State ' + r.state));
        }
      };
      const r = this.getModule(name, cb);
      if (!done && settle(r)) done = true;
    });
  }

  hasModule(name: string): boolean {
    return this.userFiles.has(name) || this.catalog.has(name);
  }
  findPiece(moduleName: string, pieceId: string): Rail | null {
    return this.records.get(moduleName)?.piece(pieceId) ?? null;
  }
  originOf(name: string): ModuleOrigin {
    if (this.userFiles.has(name)) return 'library';
    if (this.planModules.has(name)) return 'plan';
    if (this.sessionModules.has(name)) return 'session';
    return 'official';
  }

  /** Catalogue entries, overlaid by the user's metadata of the same name. */
  allModuleInfos(): ModuleInfo[] {
    const out = new Map<string, ModuleInfo>();
    for (const [name, e] of this.catalog) out.set(name, moduleInfo(name, metadataOf(e), e.file));
    for (const [name, meta] of this.userMetadata) out.set(name, moduleInfo(name, meta, this.userFiles.get(name)?.fileName ?? null));
    return [...out.values()];
  }

  parseModule(name: string, node: ZvlNode): ModuleRecord {
    return readModule(new ModuleRecord(name), node, this.context, isModuleFormNode(node));
  }

  addSessionModule(record: ModuleRecord): void {
    this.register(record, null);
  }

  // ------------------------------------------------------------ track model

  requestModule(name: string): void {
    this.getModule(name);
  }
  trackModule(name: string): ModuleRecord | null {
    return this.records.get(name) ?? null;
  }

  // ------------------------------------------------------------ loading

  private setState(r: ModuleRecord, state: ModuleState): void {
    r.state = state;
    for (const cb of r.callbacks.slice()) cb(r);
    this.notify();
  }

  private runPendingLoads(): void {
    if (!this.catalogDone) return;
    for (const r of this.records.values()) {
      if (r.state !== ModuleState.NotLoaded) continue;
      const entry = this.catalog.get(r.name);
      if (!entry) {
        // A user file may still supply it while a scan runs.
        if (this.scansRunning === 0) this.setState(r, ModuleState.Failed);
        continue;
      }
      this.setState(r, ModuleState.Loading);
      const p = this.loadShipped(r, entry);
      this.pendingFetches.add(p);
      void p.finally(() => this.pendingFetches.delete(p));
    }
  }

  private async loadShipped(r: ModuleRecord, entry: ModuleCatalogEntry): Promise<void> {
    try {
      const node = readZvl(await this.fetchBytes(this.root + entry.file));
      if (!node) throw new Error('not a ZVL file');
      // A user module registered meanwhile wins.
      if (this.records.get(r.name) !== r || r.state !== ModuleState.Loading) return;
      readModule(r, node, this.context, isModuleFormNode(node));
      this.setState(r, ModuleState.Loaded);
    } catch (e) {
      this.log.error('Failed loading "' + r.name + '"', e);
      if (r.state === ModuleState.Loading) this.setState(r, ModuleState.Failed);
    }
  }

  /** Resolves when every fetch started so far has ended. */
  async whenIdle(): Promise<void> {
    while (this.pendingFetches.size > 0) await Promise.all([...this.pendingFetches]);
    await this.collection.whenIdle();
  }

  /** A shipped module read into a new record, for comparing or going back to it. */
  async loadShippedVersion(name: string): Promise<ModuleRecord> {
    const entry = this.shippedOverrides.get(name) ?? this.catalog.get(name);
    if (!entry) throw new Error('No shipped version to go back to: ' + name);
    const node = readZvl(await this.fetchBytes(this.root + entry.file));
    if (!node) throw new Error('Module not found: ' + name);
    const r = this.parseModule(name, node);
    r.state = ModuleState.Loaded;
    return r;
  }

  // ------------------------------------------------------------ registering

  /** Registers a library module (with its file) or a session module (without). */
  private register(record: ModuleRecord, file: UserModuleFile | null): void {
    const name = record.name;
    const shipped = this.catalog.get(name);
    if (shipped && !this.shippedOverrides.has(name)) this.shippedOverrides.set(name, shipped);
    const old = this.records.get(name);
    if (old && old !== record) for (const cb of old.callbacks) if (!record.callbacks.includes(cb)) record.callbacks.push(cb);
    this.records.set(name, record);
    this.userMetadata.set(name, { ...record.metadata });
    if (file) {
      this.userFiles.set(name, file);
      this.planModules.delete(name);
      this.sessionModules.delete(name);
    } else {
      this.userFiles.delete(name);
      this.sessionModules.add(name);
    }
    this.setState(record, ModuleState.Loaded);
  }

  // ------------------------------------------------------------ user modules

  /**
   * Reads every module file of the collection in a store. A file that does
   * not parse or holds no module is logged and skipped; the scan goes on.
   */
  async scanUserModules(store: UserFileStore, done?: () => void): Promise<void> {
    this.scansRunning++;
    try {
      await this.collection.forEachFile(store, (bytes, fileName) => this.takeUserFile(store, bytes, fileName));
    } finally {
      this.scansRunning--;
      if (this.scansRunning === 0) {
        if (this.deferredNotify) {
          this.deferredNotify = false;
          this.notify();
        }
        this.runPendingLoads();
      }
      done?.();
    }
  }

  private takeUserFile(store: UserFileStore, bytes: Uint8Array, fileName: string): void {
    let node: ZvlNode | null;
    try {
      node = readZvl(bytes);
    } catch (e) {
      this.log.warn('User module file does not parse, ignoring: ' + fileName, e);
      return;
    }
    if (!node || node._type !== 'Module') {
      this.log.warn('User module file does not contain a module, ignoring: ' + fileName);
      return;
    }
    const name = typeof node.name === 'string' && node.name !== '' ? node.name : fileName.replace(/\.zvl$/i, '');
    const hash = moduleContentHash(node);
    const known = this.userFiles.get(name);
    if (known && known.hash === hash) {
      this.userFiles.set(name, { store: known.store, fileName: known.fileName, hash });
      return;
    }
    try {
      const existing = this.records.get(name);
      const record = existing ?? new ModuleRecord(name);
      record.clearContent();
      readModule(record, node, this.context, isModuleFormNode(node));
      this.register(record, { store, fileName, hash });
    } catch (e) {
      this.log.warn('User module file could not be read, ignoring: ' + fileName, e);
    }
  }

  private async takenFileNames(): Promise<Set<string>> {
    const taken = new Set<string>();
    for (const f of this.userFiles.values()) taken.add(f.fileName);
    const first = this.collection.storeList[0];
    if (first) for (const n of await this.collection.list(first).catch(() => [] as string[])) taken.add(n);
    return taken;
  }

  /** Saves the module into the user's library; the registered record becomes a stamped clone. */
  async saveUserModule(record: ModuleRecord): Promise<CollectionResult> {
    const name = record.name;
    const fileName = this.userFiles.get(name)?.fileName ?? uniqueZvlName(name, await this.takenFileNames());
    const clone = record.cloneForSave();
    const now = String(Math.round(this.now()));
    clone.metadata.created ??= now;
    clone.metadata.modified = now;
    const shipped = this.shippedOverrides.get(name) ?? this.catalog.get(name);
    if (shipped && clone.metadata.basedOn === undefined) clone.metadata.basedOn = shipped.file;
    const bytes = clone.toBytes();
    const { result, firstStore } = await this.collection.save(fileName, bytes);
    if (firstStore) this.register(clone, { store: firstStore, fileName, hash: recordContentHash(clone) });
    return result;
  }

  async deleteUserModule(name: string): Promise<CollectionResult> {
    const file = this.userFiles.get(name);
    if (!file) return { total: this.collection.storeList.length, failed: 0, firstError: null };
    const { result } = await this.collection.delete(file.fileName);
    this.userFiles.delete(name);
    this.userMetadata.delete(name);
    return result;
  }

  async removeFromLibrary(name: string): Promise<CollectionResult> {
    const result = await this.deleteUserModule(name);
    if (this.planUsesModule(name) && this.records.has(name)) this.planModules.add(name);
    else {
      this.records.delete(name);
      this.shippedOverrides.delete(name);
    }
    this.notify();
    return result;
  }

  /** How removing the own copy went in the last revert, for the message after it. */
  lastRevertRemoval: CollectionResult | null = null;
  async revertToShipped(name: string): Promise<ModuleRecord> {
    this.lastRevertRemoval = null;
    if (!this.overridesShipped(name)) throw new Error('No shipped version to go back to: ' + name);
    const shipped = await this.loadShippedVersion(name);
    this.lastRevertRemoval = await this.deleteUserModule(name);
    this.shippedOverrides.delete(name);
    const r = this.records.get(name) ?? this.getModule(name);
    r.copyContentFrom(shipped, true);
    this.setState(r, ModuleState.Loaded);
    return r;
  }

  async earlierVersions(name: string): Promise<EarlierVersion[]> {
    const file = this.userFiles.get(name);
    return file ? this.collection.listEarlierVersions(file.store, file.fileName) : [];
  }

  async restoreEarlierVersion(name: string, version: EarlierVersion | string): Promise<CollectionResult> {
    const file = this.userFiles.get(name);
    const trashName = typeof version === 'string' ? version : version.name;
    const bytes = file ? await this.collection.readEarlierVersion(file.store, trashName).catch(() => null) : null;
    const node = bytes ? readZvl(bytes) : null;
    if (!node) throw new Error('Earlier version no longer available: ' + name);
    return this.saveUserModule(this.parseModule(name, node));
  }

  overridesShipped(name: string): boolean {
    return this.userFiles.has(name) && (this.shippedOverrides.has(name) || this.catalog.has(name));
  }
  /** The user copy was taken from a shipped file other than the current one. */
  shippedChanged(name: string): boolean {
    if (!this.overridesShipped(name)) return false;
    const current = this.catalog.get(name)?.file;
    return current !== undefined && this.records.get(name)?.metadata.basedOn !== current;
  }

  async moduleBytes(name: string): Promise<Uint8Array> {
    const file = this.userFiles.get(name);
    if (file) {
      const bytes = await this.collection.read(file.store, file.fileName);
      if (!bytes) throw new Error('Stored user module is no longer available: ' + name);
      return bytes;
    }
    const entry = this.catalog.get(name);
    if (!entry) throw new Error('Module not found: ' + name);
    return this.fetchBytes(this.root + entry.file);
  }

  // ------------------------------------------------------------ plan modules

  moduleOf(name: string): { isPlanModule: boolean; version: number } | null {
    const r = this.records.get(name);
    if (!r || !(this.userFiles.has(name) || this.planModules.has(name) || this.sessionModules.has(name))) return null;
    return { isPlanModule: this.planModules.has(name), version: r.version };
  }
  /** A module carried by the open plan, used while the library has none of that name. */
  installPlanModule(name: string, node: ZvlNode): number {
    const r = this.parseModule(name, node);
    this.register(r, null);
    this.planModules.add(name);
    this.sessionModules.delete(name);
    return r.version;
  }
  clearPlanModules(): void {
    for (const name of this.planModules) this.records.delete(name);
    this.planModules.clear();
    this.notify();
  }
  /** The user and session modules among the names: a plan that uses them carries them. */
  userModulesToEmbed(names: ReadonlySet<string>): { name: string; node: ZvlNode }[] {
    const out: { name: string; node: ZvlNode }[] = [];
    for (const name of names) {
      const r = this.records.get(name);
      if (!r || r.state !== ModuleState.Loaded) continue;
      if (this.userFiles.has(name) || this.sessionModules.has(name) || this.planModules.has(name)) out.push({ name, node: r.toNode() });
    }
    return out;
  }

  // ------------------------------------------------------------ account

  /**
   * Adds the account's store behind the device's, reads its modules, then
   * brings device and account to the same files and reads the device again.
   * Answers the messages to show: conflicts as a notice, failures as an error.
   */
  async attachAccountStore(device: UserFileStore, account: UserFileStore): Promise<{ kind: 'info' | 'error'; text: string }[]> {
    this.collection.addStore(account);
    await this.scanUserModules(account);
    const messages: { kind: 'info' | 'error'; text: string }[] = [];
    try {
      const r = await this.collection.sync(device, account);
      if (r.conflicts.length)
        messages.push({ kind: 'info', text: 'These modules differ between this device and your account, and neither is marked as the newer one: ' + r.conflicts.join(', ') });
      if (r.failed.length)
        messages.push({
          kind: 'error',
          text: 'Some modules could not be synchronised between this device and your account.' + ' ' + r.failed.join(', ') + ' (' + (r.firstError?.message ?? '') + ')',
        });
    } catch (e) {
      this.log.error('Could not compare the modules on this device with the account', e);
    }
    await this.scanUserModules(device);
    return messages;
  }
  detachAccountStore(account: UserFileStore): void {
    this.collection.removeStore(account);
  }

  // ------------------------------------------------------------ reconcile

  /** Compares a carried module with the library module of its name by content hash. */
  compareCarriedModule(name: string, node: ZvlNode): ModuleComparison {
    const planHash = moduleContentHash(node);
    const lib = this.userFiles.has(name) ? this.records.get(name) : undefined;
    if (!lib) return { name, status: 'not-in-library', newer: null, proposed: 'use-plan', planHash, libraryHash: null };
    const libraryHash = recordContentHash(lib);
    if (libraryHash === planHash) return { name, status: 'settled', newer: null, proposed: 'use-library', planHash, libraryHash };
    const stamp = (v: unknown): number | null => {
      const x = typeof v === 'string' && v !== '' ? Number(v) : NaN;
      return Number.isFinite(x) ? x : null;
    };
    const p = stamp(node.modified);
    const l = stamp(lib.metadata.modified);
    const newer: NewerSide = p === null || l === null ? 'unknown' : p > l ? 'plan' : p < l ? 'library' : 'same';
    return { name, status: 'different', newer, proposed: 'keep-both', planHash, libraryHash };
  }

  /**
   * Carries out a reconcile answer for one carried module: install the plan's
   * copy, keep both (the plan keeps its own copy), or go with the library,
   * whose module then refills the carried copy unless they already agree.
   */
  async applyReconcileAction(carried: CarriedModule, action: ReconcileAction): Promise<CollectionResult | null> {
    const name = carried.id;
    if (action === 'keep-both') {
      carried.planLocal = true;
      return null;
    }
    if (action === 'install-from-plan') {
      if (!carried.node) return null;
      const result = await this.saveUserModule(this.parseModule(name, carried.node));
      carried.planLocal = false;
      return result;
    }
    carried.planLocal = false;
    const settled = carried.node !== null && this.compareCarriedModule(name, carried.node).status === 'settled';
    const lib = this.userFiles.has(name) ? this.records.get(name) : undefined;
    if (!settled && lib) {
      carried.node = lib.toNode();
      carried.libraryVersion = lib.version;
    }
    return null;
  }

  // ------------------------------------------------------------ listeners

  addListener(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
  private notify(): void {
    if (this.scansRunning > 0) {
      this.deferredNotify = true;
      return;
    }
    for (const fn of [...this.listeners]) fn();
  }
}
