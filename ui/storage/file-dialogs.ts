// The desktop's native open and save dialogs, with the folder of the last file chosen
// remembered per file extension (the site record "lastFolders").

import { baseName, dirName, sanitizeFileName } from '../foundation/file-names';
import { fillPlaceholders, makeTranslator } from '../foundation/i18n';
import type { DesktopPlatform } from './desktop-platform';
import type { DocumentAddress } from './document-handle';

const T = makeTranslator('app', '');

export interface FileFilter {
  name: string;
  /** With or without a leading dot. */
  extensions: string[];
}

export interface LoadedFile {
  name: string;
  bytes: Uint8Array;
  path: string;
}

export const LAST_FOLDERS_RECORD = 'lastFolders';

/**
 * Whether a path is one of the example plans that come with the program, in its own files:
 * those are kept under their content's hash ("final_" and 43 characters of base64url) in a
 * folder "examples".
 */
export function isShippedExamplePath(path: string): boolean {
  return /(^|[\\/])examples[\\/]final_[A-Za-z0-9_-]{43}\.zvl$/.test(path);
}


const bare = (ext: string) => ext.replace(/^\.+/, '');

export class FileDialogs {
  constructor(
    private readonly platform: DesktopPlatform,
    /** Shows a short notice to the user (a toast). */
    private readonly notify: (text: string) => void = () => {},
  ) {}

  private get log() {
    return this.platform.log;
  }

  private async readFolders(): Promise<Record<string, unknown>> {
    const text = await this.platform.jsonStore().loadJsonFile(LAST_FOLDERS_RECORD, true);
    if (text === null) return {};
    const data = JSON.parse(text) as unknown;
    if (!data || typeof data !== 'object' || Array.isArray(data)) throw new Error(LAST_FOLDERS_RECORD + ' is not an object');
    return data as Record<string, unknown>;
  }

  /** The folder last used for the extension, when it still exists. */
  async recallFolder(extension: string): Promise<string | null> {
    let folder: unknown;
    try {
      folder = (await this.readFolders())[bare(extension)];
    } catch (e) {
      this.log.warn('Could not read the remembered folders', e);
      return null;
    }
    if (typeof folder !== 'string' || folder === '') return null;
    let exists = true;
    try {
      exists = await this.platform.getFileSystemAccess().exists(folder);
    } catch {
      // A folder that cannot be checked is offered; the dialog copes with a missing one.
      exists = true;
    }
    return exists ? folder : null;
  }

  /** Remembers the folder of `path` (with its trailing separator) for the extension. */
  async rememberFolder(extension: string, path: string): Promise<void> {
    try {
      let folders: Record<string, unknown> = {};
      try {
        folders = await this.readFolders();
      } catch {
        folders = {};
      }
      folders[bare(extension)] = dirName(path);
      await this.platform.jsonStore().storeJsonFile(LAST_FOLDERS_RECORD, JSON.stringify(folders), true);
    } catch (e) {
      this.log.warn('Could not remember the folder of ' + path, e);
    }
  }

  private async documentsFolder(): Promise<string | null> {
    try {
      const folder = await this.platform.folder('document');
      return folder.endsWith('/') ? folder : folder + '/';
    } catch {
      return null;
    }
  }

  /** Lets the user choose files and reads them; cancel or failure gives []. */
  async loadFile(filters: FileFilter[], multiple = false): Promise<LoadedFile[]> {
    try {
      const clean = filters.map((f) => ({ name: f.name, extensions: f.extensions.map(bare) }));
      const first = clean[0]?.extensions[0] ?? '';
      const start = (first ? await this.recallFolder(first) : null) ?? (await this.documentsFolder());
      const args: Record<string, unknown> = { filters: clean, multiple };
      if (start) args.defaultPath = start;
      const answer = await this.platform.invoke<unknown>('dialog:open', args);
      const paths = typeof answer === 'string' ? [answer] : Array.isArray(answer) ? answer.filter((p): p is string => typeof p === 'string') : [];
      if (paths.length === 0) return [];
      // The program's own examples folder is no place to offer for the user's files.
      if (first && !isShippedExamplePath(paths[0]!)) await this.rememberFolder(first, paths[0]!);
      const out: LoadedFile[] = [];
      const unread: string[] = [];
      for (const path of paths) {
        try {
          out.push({ name: baseName(path), bytes: await this.platform.getFileSystemAccess().readFile(path), path });
        } catch (e) {
          this.log.error('Error reading file ' + path + ':', e);
          unread.push(baseName(path));
        }
      }
      // A chosen file that is not read is said so: otherwise the choice seems to do nothing.
      if (unread.length > 0) this.notify(fillPlaceholders(T.translate('file-dialogs/not-read', 'These files could not be read: {0}'), [unread.join(', ')]));
      return out;
    } catch (e) {
      this.log.error('Error in loadFile:', e);
      return [];
    }
  }

  /**
   * Lets the user choose where to save the bytes, proposing the suggestion's folder (else the
   * folder last used for the extension, else the documents folder) and its name made safe.
   * Cancel gives null; a write that fails throws, so nothing is reported saved that was not.
   */
  async saveFileWithDialog(extension: string, suggestion: string, bytes: Uint8Array): Promise<DocumentAddress | null> {
    const ext = bare(extension);
    let folder = dirName(suggestion);
    if (folder === '') folder = (await this.recallFolder(ext)) ?? (await this.documentsFolder()) ?? '';
    const proposed = folder + sanitizeFileName(baseName(suggestion));
    let path: unknown;
    try {
      path = await this.platform.invoke<unknown>('dialog:save', { filters: [{ name: 'all', extensions: [ext] }], defaultPath: proposed });
    } catch (e) {
      this.log.error('Error in saveFileWithDialog:', e);
      return null;
    }
    if (typeof path !== 'string' || path === '') return null;
    await this.platform.getFileSystemAccess().writeFile(path, bytes);
    await this.rememberFolder(ext, path);
    const name = baseName(path);
    this.notify(name + ' ' + bytes.length + ' bytes written');
    return { serviceId: 'localfs', path, name };
  }
}
