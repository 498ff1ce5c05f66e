// The status footer of the main window: the plan's name with its save state and backup mark
// (or the help of the active editor mode), the work indicator of the mesh jobs, and on the
// right what is hovered and where the pointer is. The texts are made by the pure functions
// at the top; the widget only shows them.

import { fillPlaceholders, type TranslationFunction } from '../foundation/i18n';
import { dirName, isValidFileName } from '../foundation/file-names';
import { formatLength, formatLocaleFixed } from '../foundation/units';
import type { DocumentAddress } from '../storage/document-handle';
import { Icon, IconButton, Label } from '../toolkit/buttons';
import { builtinIcon } from '../toolkit/icons';
import { addClass, lazyTranslationFunction, Panel, removeClass, toggleClass } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', '');

/** How long the backup mark stays lit after a backup (ms). */
export const BACKUP_FLASH_MS = 2000;

export interface Point3 {
  readonly x: number;
  readonly y: number;
  readonly z: number;
}

/**
 * The pointer position: "(x, y, z) mm" with one decimal in millimetres; in another length unit
 * each coordinate in that unit, which names itself.
 */
export function formatPosition(p: Point3, unitId: string, locale?: string): string {
  const coords = [p.x, p.y, p.z];
  if (unitId === 'mm' || unitId === '') return '(' + coords.map((v) => formatLocaleFixed(v, 1, locale)).join(', ') + ') mm';
  return '(' + coords.map((v) => formatLength(v, unitId, locale)).join(', ') + ')';
}

/** The hovered element: "id:" and its id, then the catalogue name of a track piece. */
export function formatHovered(id: string, catalogueName?: string | null): string {
  return 'id:' + id + (catalogueName ? ' ' + catalogueName : '');
}

/**
 * The work indicator's text while mesh jobs wait or run: the label, then ": 1 active" or
 * ": {n} active" and " + {n} queued"; with none active yet the label and "…". Null when idle.
 */
export function workIndicatorText(active: number, queued: number, t: TranslationFunction = tr): string | null {
  if (active <= 0 && queued <= 0) return null;
  const label = t('kolmo/statusbar/csg/working', 'Working');
  if (active <= 0) return label + '…';
  let text = label + ': ' + (active === 1 ? t('kolmo/statusbar/csg/one-active', '1 active') : fillPlaceholders(t('kolmo/statusbar/csg/n-active', '{n} active'), { n: active }));
  if (queued > 0) text += fillPlaceholders(t('kolmo/statusbar/csg/queued', ' + {n} queued'), { n: queued });
  return text;
}

/** An editor mode's help: its title and text, or null when the mode has neither. */
export function modeHelp(mode: string, has: (key: string) => boolean, t: TranslationFunction = tr): { title: string; text: string } | null {
  const titleKey = mode + '-help-title';
  const textKey = mode + '-help-text';
  const hasTitle = has(titleKey);
  const hasText = has(textKey);
  if (!hasTitle && !hasText) return null;
  return { title: hasTitle ? t(titleKey) : '', text: hasText ? t(textKey) : '' };
}

// ---------------------------------------------------------------- renaming the plan

export const PLAN_EXTENSION = '.zvl';

/** The file name a typed plan name stands for: ".zvl" added unless present. */
export function planFileName(typed: string): string {
  const name = typed.trim();
  return name.toLowerCase().endsWith(PLAN_EXTENSION) ? name : name + PLAN_EXTENSION;
}

/** Whether a typed plan name makes a valid file name. */
export function isValidPlanName(typed: string): boolean {
  return typed.trim() !== '' && isValidFileName(planFileName(typed));
}

/** The name shown for editing: without ".zvl". */
export function editablePlanName(name: string): string {
  return name.toLowerCase().endsWith(PLAN_EXTENSION) ? name.slice(0, -PLAN_EXTENSION.length) : name;
}

export type RenameFailure = 'target_exists' | 'failed';
export type RenameOutcome = { ok: true; address: DocumentAddress; changed: boolean } | { ok: false; reason: RenameFailure };

/** What renaming needs of the platform and the account. */
export interface RenameServices {
  canRenameLocalFiles(): boolean;
  /** Renames unless the target exists; false when it does. */
  renameLocalFileIfFree(from: string, to: string): Promise<boolean>;
  signedIn(): boolean;
  /** The account's files: the names in a folder, and renaming one. */
  serverFileNames?(folder: string): Promise<string[]>;
  serverRename?(from: string, to: string): Promise<void>;
}

/** Whether the plan at this address can be renamed from the status bar. */
export function canRenamePlan(address: DocumentAddress, services: Pick<RenameServices, 'canRenameLocalFiles' | 'signedIn' | 'serverRename'>): boolean {
  if (address.serviceId === 'localfs') return services.canRenameLocalFiles();
  if (address.serviceId === 'server') return services.signedIn() && !!services.serverRename;
  return true;
}

function joinPath(folder: string, name: string, separator: string): string {
  if (folder === '' || folder === '.') return name;
  return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

/**
 * Renames the plan at `address` to the typed name. A local file or an account file gets the
 * new name where it is, never replacing another file ("target_exists"); other addresses only
 * change their name. An unchanged name changes nothing.
 */
export async function renamePlan(address: DocumentAddress, typed: string, services: RenameServices): Promise<RenameOutcome> {
  if (!isValidPlanName(typed)) return { ok: false, reason: 'failed' };
  const name = planFileName(typed);
  if (name === address.name) return { ok: true, address, changed: false };
  try {
    if (address.serviceId === 'localfs') {
      if (!services.canRenameLocalFiles()) return { ok: false, reason: 'failed' };
      const separator = address.path.includes('\\') && !address.path.includes('/') ? '\\' : '/';
      const folder = address.path.slice(0, Math.max(address.path.lastIndexOf('/'), address.path.lastIndexOf('\\')));
      const target = joinPath(folder, name, separator);
      if (!(await services.renameLocalFileIfFree(address.path, target))) return { ok: false, reason: 'target_exists' };
      return { ok: true, address: { ...address, path: target, name }, changed: true };
    }
    if (address.serviceId === 'server') {
      if (!services.signedIn() || !services.serverRename) return { ok: false, reason: 'failed' };
      const folder = dirName(address.path);
      const taken = (await services.serverFileNames?.(folder)) ?? [];
      if (taken.includes(name)) return { ok: false, reason: 'target_exists' };
      const target = folder === '' ? name : joinPath(folder, name, '/');
      await services.serverRename(address.path, target);
      return { ok: true, address: { ...address, path: target, name }, changed: true };
    }
    // A plan without a file of its own: its name, and the transient address's last part.
    const path = address.serviceId === 'transient' ? joinPath(dirName(address.path), name, '/') : address.path;
    return { ok: true, address: { ...address, path, name }, changed: true };
  } catch {
    return { ok: false, reason: 'failed' };
  }
}

/** The message of a refused rename. */
export function renameFailureText(reason: RenameFailure, t: TranslationFunction = tr): string {
  return reason === 'target_exists' ? t('kolmo/statusbar/rename/taken', 'A plan of that name already exists here') : t('kolmo/statusbar/rename/failed', 'The plan could not be renamed');
}

// ---------------------------------------------------------------- the widget

/** A timer as the backup flash uses it (the page's, or a test's). */
export interface FlashTimer {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}
const pageTimer: FlashTimer = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class StatusBar extends Panel {
  readonly name = new Label('');
  readonly saveState = new Label('');
  readonly backup: Panel;
  readonly renameButton: IconButton;
  readonly backupLabel: Label;
  readonly namePanel: Panel;
  readonly helpPanel: Panel;
  readonly helpTitle = new Label('');
  readonly helpText = new Label('');
  readonly work: Panel;
  readonly workText = new Label('');
  readonly selectionInfo = new Label('');
  readonly position = new Label('');
  /** Set by the frame: runs the rename prompt. */
  onRename: (() => void) | null = null;
  private backupTimer: unknown = null;
  private modified = false;

  constructor(private readonly timer: FlashTimer = pageTimer) {
    super(1);
    addClass(this, 'status-footer-content', 'center');
    addClass(this.name, 'plan-name');
    this.renameButton = addClass(new IconButton(builtinIcon('pencil'), tr('statusbar/rename/button', 'Rename the plan'), 'statusbar/rename/button'), 'rename-plan-button');
    this.renameButton.onClick(() => this.onRename?.());
    this.renameButton.hide();
    const nameRow = addClass(new Panel(1, [this.name, this.renameButton]), 'name-row');
    addClass(this.saveState, 'save-state');
    this.backupLabel = addClass(new Label(tr('kolmo/statusbar/backup/label', 'Backup')), 'backup-label');
    // A mark, not a button: the icon stays faint between backups, the word shows only while lit.
    this.backup = addClass(new Panel(1, [new Icon(builtinIcon('save')), this.backupLabel]), 'backup-flash');
    const saveRow = addClass(new Panel(1, [this.saveState, this.backup]), 'save-row');
    this.namePanel = addClass(new Panel(2, [nameRow, saveRow]), 'name-modified-panel', 'no-height');
    addClass(this.helpTitle, 'bold', 'mode-help-title');
    addClass(this.helpText, 'mode-help-text');
    this.helpPanel = addClass(new Panel(2, [this.helpTitle, this.helpText]), 'mode-help-panel', 'no-height');
    this.helpPanel.hide();
    const spinner = addClass(new Panel(1), 'wave-spinner');
    this.work = addClass(new Panel(1, [spinner, this.workText]), 'work-indicator');
    this.work.hide();
    addClass(this.selectionInfo, 'selection-status');
    addClass(this.position, 'position-status');
    this.selectionInfo.hide();
    this.position.hide();
    const right = addClass(new Panel(1, [this.selectionInfo, this.position]), 'status-right');
    this.addElement(this.namePanel);
    this.addElement(this.helpPanel);
    this.addElement(addClass(new Panel(1, [this.work]), 'status-centre', 'content'));
    this.addElement(right);
  }

  showName(name: string, renamable = false): void {
    this.name.setText(name);
    this.name.setHint(name);
    toggleClass(this.name, 'renamable', renamable);
    if (renamable) this.renameButton.show();
    else this.renameButton.hide();
  }

  showModified(modified: boolean): void {
    this.modified = modified;
    this.saveState.setText(modified ? tr('kolmo/statusbar/save/unsaved', 'Unsaved changes') : tr('kolmo/statusbar/save/saved', 'Saved'));
    removeClass(this.saveState, modified ? 'saved' : 'modified');
    addClass(this.saveState, modified ? 'modified' : 'saved');
  }

  /** The bar's own texts in the language now in force (the name and the positions name themselves). */
  retranslate(): void {
    this.renameButton.setHint(tr('statusbar/rename/button', 'Rename the plan'));
    this.backupLabel.setText(tr('kolmo/statusbar/backup/label', 'Backup'));
    this.showModified(this.modified);
  }

  /** Lights the backup mark for `BACKUP_FLASH_MS`; a further backup restarts the time. */
  flashBackup(): void {
    if (this.backupTimer !== null) this.timer.clear(this.backupTimer);
    addClass(this.backup, 'active');
    this.backupTimer = this.timer.set(() => {
      this.backupTimer = null;
      removeClass(this.backup, 'active');
    }, BACKUP_FLASH_MS);
  }

  /** The help of the active mode in place of the name; null shows the name again. */
  showModeHelp(help: { title: string; text: string } | null): void {
    if (!help) {
      this.helpPanel.hide();
      this.namePanel.show();
      return;
    }
    this.helpTitle.setText(help.title);
    this.helpText.setText(help.text);
    this.namePanel.hide();
    this.helpPanel.show();
  }

  showWork(text: string | null): void {
    if (text === null) {
      this.work.hide();
      return;
    }
    this.workText.setText(text);
    this.work.show();
  }

  private static showText(label: Label, text: string): void {
    label.setText(text);
    if (text === '') label.hide();
    else label.show();
  }

  showPosition(text: string): void {
    StatusBar.showText(this.position, text);
  }

  showHovered(text: string): void {
    StatusBar.showText(this.selectionInfo, text);
  }
}
