// The file operations behind the File menu and their keys: save, save as, and opening a plan
// from the computer here or in a new window. Every operation that fails says so and leaves the
// open plan, its address and its modified state as they were.

import { baseName, fileExtension, withExtension } from '../foundation/file-names';
import { parseZvl, ZvlDamageError, type ZvlNode } from '../document/zvl';
import type { DocumentAddress, DocumentHandle } from '../storage/document-handle';
import { isShippedExamplePath, type FileFilter, type LoadedFile } from '../storage/file-dialogs';
import type { NewTabRequest } from '../storage/page-address';
import { opensAsPlan } from './handed-plans';
import { getSelectValue, type SettingsRegistry } from '../foundation/settings';
import { lazyTranslationFunction } from '../toolkit/widget';
import { fillPlaceholders } from '../foundation/i18n';
import { LegacyPlanError } from '../document/legacy-plans';

const tr = lazyTranslationFunction('app', '');

/** What the file operations need of the App. */
export interface FilePlanHost {
  readonly handle: DocumentHandle;
  /** The version-5 plan file's text of the open plan. */
  planFileText(): string;
  isModified(): boolean;
  markSaved(): void;
  setAddress(address: DocumentAddress): void;
  loadPlanBytes(plan: ZvlNode | Uint8Array): Promise<void>;
  importLegacyPlan(bytes: Uint8Array): Promise<void>;
}

export interface FileStorage {
  canWriteLocalFiles(): boolean;
  /** Replaces the file in one step: a failed write leaves the old file. */
  writeLocalFile(path: string, bytes: Uint8Array): Promise<void>;
}

export interface FileChoosers {
  /** The chosen files, read; [] when cancelled. */
  loadFile(filters: FileFilter[], multiple?: boolean): Promise<LoadedFile[]>;
  /** Writes to the path the user confirmed; null when cancelled; throws when the write fails. */
  saveFileWithDialog(extension: string, suggestion: string, bytes: Uint8Array): Promise<DocumentAddress | null>;
}

/** The question whether to open a plan in a new window instead of replacing a modified one. */
export type NewTabAnswer = 'new-tab' | 'here' | 'cancel';

export interface FileOperationsServices {
  plan: FilePlanHost;
  storage: FileStorage;
  choosers: FileChoosers;
  /** The setting "loadInNewTabBehavior": "always", "if-modified" or "ask-if-modified". */
  loadInNewTabBehavior(): string;
  openInNewWindow(request: NewTabRequest): Promise<void>;
  askOpenInNewTab(): Promise<NewTabAnswer>;
  errorToast(text: string): void;
  /** Stores the view and the plan-wide view values into the plan properties before writing. */
  storeViewSettings?(): void;
  /** The backup service: told of every save that left the document unmodified. */
  noteSaved?(address: DocumentAddress): void;
  checkNewerBackups?(address: DocumentAddress): Promise<void>;
  now?(): number;
  log?: Pick<Console, 'log' | 'warn' | 'error'>;
}

const KOLMO_FILES: () => FileFilter = () => ({ name: tr('menu/file-filter-kolmo', 'Kolmo files'), extensions: ['zvl', 'kmo'] });

/** The setting "loadInNewTabBehavior" as the registry holds it (a choice), "ask-if-modified" when undeclared. */
export function newTabBehaviour(settings: SettingsRegistry): string {
  return settings.options.has('loadInNewTabBehavior') ? getSelectValue(settings, 'loadInNewTabBehavior') : 'ask-if-modified';
}

/** A plan file's address: "localfs" when the path names a folder, else "local". */
export function openedAddress(path: string, name: string): DocumentAddress {
  return { serviceId: /[\\/]/.test(path) ? 'localfs' : 'local', path, name };
}

/**
 * The name Save As proposes: the file's path, else the plan's name, as ".zvl" ("plan.zvl" when
 * empty). A shipped example is proposed by its name alone, so that the dialog offers the user's
 * own folder instead of the program's.
 */
export function saveAsSuggestion(handle: DocumentHandle): string {
  const address = handle.handle;
  const ownFile = address?.serviceId === 'localfs' && !isShippedExamplePath(address.path);
  const base = ownFile ? address.path : address ? address.name : handle.displayName;
  if (!base || baseName(base) === '') return 'plan.zvl';
  return withExtension(base, 'zvl');
}

export class FileOperations {
  private readonly log: Pick<Console, 'log' | 'warn' | 'error'>;
  constructor(private readonly s: FileOperationsServices) {
    this.log = s.log ?? console;
  }

  /** The open plan as the bytes of a version-5 plan file. */
  serializePlan(): Uint8Array {
    this.s.storeViewSettings?.();
    return new TextEncoder().encode(this.s.plan.planFileText());
  }

  /**
   * The end of every successful save. The history mark was taken before the plan was written:
   * when the model moved on meanwhile, what was written is not what is open, and the plan stays
   * modified.
   */
  afterSave(mark: number | null): void {
    const { plan } = this.s;
    plan.handle.savedAt = this.s.now?.() ?? Date.now();
    const current = plan.handle.historyMark();
    if (mark === null || current === mark) plan.markSaved();
    if (!plan.isModified()) this.s.noteSaved?.(plan.handle.currentAddress());
  }

  /**
   * Save: to the open file when it is a plan file of this version, else as Save As. An older
   * plan (".kmo") is never written over with the new form: its program could no longer read it.
   * Answers whether the plan was written.
   */
  async saveDocument(): Promise<boolean> {
    const { plan, storage } = this.s;
    const address = plan.handle.handle;
    if (address?.serviceId === 'localfs' && fileExtension(address.path).toLowerCase() === 'zvl' && storage.canWriteLocalFiles()) {
      const mark = plan.handle.historyMark();
      try {
        await storage.writeLocalFile(address.path, this.serializePlan());
      } catch (e) {
        this.log.error('Failed to save plan to', address.path, e);
        this.s.errorToast(tr('menu/file-save-to-path-failed', 'Could not save the file.'));
        return false;
      }
      this.afterSave(mark);
      return true;
    }
    return this.saveDocumentAs();
  }

  /** Save As: a file the user chooses (and, for one that exists, confirms in the dialog). */
  async saveDocumentAs(): Promise<boolean> {
    const { plan } = this.s;
    const mark = plan.handle.historyMark();
    let address: DocumentAddress | null;
    try {
      address = await this.s.choosers.saveFileWithDialog('zvl', saveAsSuggestion(plan.handle), this.serializePlan());
    } catch (e) {
      this.log.error('Failed to save plan', e);
      this.s.errorToast(tr('menu/file-save-to-path-failed', 'Could not save the file.'));
      return false;
    }
    if (!address) return false;
    plan.setAddress(address);
    this.afterSave(mark);
    return true;
  }

  /**
   * Open…: a plan file from the computer, here or in a new window. Whatever fails on the way
   * after the choice is said to the user: a chosen plan never just does not open.
   */
  async openFromComputer(): Promise<void> {
    const files = await this.s.choosers.loadFile([KOLMO_FILES()], false);
    const file = files[0];
    if (!file) return;
    try {
      await this.loadOrOpenInNewTab(file.name, file.bytes, () => this.loadHere(file), file.path);
    } catch (e) {
      this.log.error('Failed to open', file.path || file.name, e);
      this.s.errorToast(tr('menu/file-open-from-computer-failed', 'The file could not be loaded.'));
    }
  }

  /**
   * Opens the file in this window. The file is read completely before the open plan is given
   * up, so a file that is no plan changes nothing here.
   */
  private async loadHere(file: LoadedFile): Promise<void> {
    const { plan } = this.s;
    try {
      if (fileExtension(file.name).toLowerCase() === 'kmo') {
        await plan.importLegacyPlan(file.bytes);
      } else {
        const node = parseZvl(file.bytes);
        if (!node) throw new Error('The file holds no plan: ' + file.name);
        await plan.loadPlanBytes(node);
      }
    } catch (e) {
      this.log.error('Failed to load file into current tab', e);
      const reason = damageReason(e);
      this.s.errorToast(
        reason === null
          ? tr('menu/file-open-from-computer-failed', 'The file could not be loaded.')
          : fillPlaceholders(tr('menu/file-open-damaged', 'The file could not be loaded. {0}'), [reason]),
      );
      return;
    }
    const address = openedAddress(file.path || file.name, file.name);
    plan.setAddress(address);
    plan.markSaved();
    await this.s.checkNewerBackups?.(address);
  }

  /** Opens a plan here or in a new window, as the setting "loadInNewTabBehavior" says. */
  async loadOrOpenInNewTab(name: string, bytes: Uint8Array, loadHere: () => Promise<void>, path?: string): Promise<void> {
    const modified = this.s.plan.isModified();
    const newTab = async () => {
      // A window is opened only for what it can show.
      if (!opensAsPlan(name, bytes)) {
        this.log.error('Not opening in a new window, the file holds no plan:', path ?? name);
        this.s.errorToast(tr('menu/file-open-from-computer-failed', 'The file could not be loaded.'));
        return;
      }
      await this.s.openInNewWindow({ name, data: bytes, path: path ?? null });
    };
    switch (this.s.loadInNewTabBehavior()) {
      case 'always':
        return newTab();
      case 'if-modified':
        return modified ? newTab() : loadHere();
      default: {
        if (!modified) return loadHere();
        const answer = await this.s.askOpenInNewTab();
        if (answer === 'new-tab') return newTab();
        if (answer === 'here') return loadHere();
      }
    }
  }

}

/**
 * What the plan readers found wrong with a damaged file, where they say it (the plan reader
 * throws a `ZvlDamageError`, the older plans' reader a `LegacyPlanError`): the user learns where
 * the file is damaged instead of only that it did not load.
 */
export function damageReason(e: unknown): string | null {
  if (typeof e === 'string' && e.length > 0) return e;
  if (e instanceof ZvlDamageError || e instanceof LegacyPlanError) return e.message;
  return null;
}
