// Files chosen for import go the way dropped files go: pictures into the plan, plan files with
// their question, and every other kind to its reader by extension. What the readers give waits
// in one list and is inserted together at the end, so a file that fails adds nothing; among
// several files, so do the pictures.

import type { Element } from '../document/element';
import { dropLoader, type DropHandlers, type DroppedFile } from './drop-and-paste';
import { IMPORT_EXTENSIONS, importExtension, importRoute } from './file-imports';
import { importByExtension, type ImportServices } from './import-dispatch';

export interface PlanImportTarget extends Omit<DropHandlers, 'byExtension'> {
  /** The readers' services, without the per-import companions and pending list. */
  services: Omit<ImportServices, 'companions' | 'pending'>;
  /** Inserts what the files gave, together as the new selection. */
  insertPending(elements: Element[]): void;
  /** Told of a file no reader here takes (its kind is not imported). */
  notImported?(file: DroppedFile): void;
}

/** The kinds a reader takes: the import dialog's, but the inventory, and the companions of models. */
export function readerTakes(name: string): boolean {
  const ext = importExtension(name);
  return ext === 'mtl' || ext === 'bin' || (ext !== 'inv' && IMPORT_EXTENSIONS.includes(ext));
}

/**
 * The kinds the import menu offers where the placement and STL dialogs are missing: those whose
 * readers need no question beyond the plan files' own.
 */
export function menuImportExtensions(
  services: Pick<ImportServices, 'placement' | 'stlDialogs'> & { placementAvailable?: boolean },
): string[] {
  return IMPORT_EXTENSIONS.filter((ext) => {
    if (ext === 'inv' || ext === 'r16') return false;
    if (ext === 'stl') return !!services.stlDialogs;
    if (ext === 'gltf' || ext === 'glb' || ext === '3mf')
      return services.placementAvailable === true;
    return true;
  });
}

/** Imports the files in their reading order; answers the number of elements inserted. */
export async function importPlanFiles(
  files: readonly DroppedFile[],
  target: PlanImportTarget,
): Promise<number> {
  const companions = new Map(files.map((f) => [f.name, f.bytes] as const));
  const pending: Element[] = [];
  // One picture alone is placed by hand; among several files (each picture inserted by hand
  // would end the placing of the one before) the pictures wait with the rest.
  const picture = target.pictureElement;
  const together =
    picture && files.length > 1 && files.some((f) => importRoute(f.name) === 'image');
  await dropLoader(files, {
    ...target,
    ...(together
      ? {
          insertImage: async (bytes: Uint8Array, mimeType: string, prefix: string) => {
            const element = await picture(bytes, mimeType, prefix);
            if (element) pending.push(element);
            return element !== null;
          },
        }
      : {}),
    byExtension: async (file) => {
      if (readerTakes(file.name))
        await importByExtension(file.name, file.bytes, { ...target.services, companions, pending });
      else target.notImported?.(file);
    },
  });
  if (pending.length === 0) return 0;
  const taken = pending.splice(0);
  target.insertPending(taken);
  return taken.length;
}

/** What the import of files handed to the window by path needs beyond a drop's target. */
export interface HandedFileSource {
  /** The file's bytes; throws when it cannot be read. */
  read(path: string): Promise<Uint8Array>;
  /** Told of a file that could not be read (the others still come in). */
  unreadable(path: string, error: unknown): void;
}

/**
 * Files handed to the window by path (the command line, a later launch, the desktop) that are no
 * plans: read, then taken as a drop of them is (pictures, drawings, 3D files, module files each
 * by its kind), named by their file names. A file that cannot be read is reported and left out.
 */
export async function importHandedFiles(
  paths: readonly string[],
  source: HandedFileSource,
  target: PlanImportTarget,
): Promise<number> {
  const files: DroppedFile[] = [];
  for (const path of paths) {
    try {
      files.push({ name: path.split(/[\\/]/).pop() || path, bytes: await source.read(path) });
    } catch (e) {
      source.unreadable(path, e);
    }
  }
  if (files.length === 0) return 0;
  return importPlanFiles(files, target);
}

/**
 * Whether a ZVL file's root element is a "Module" (a track system's file, not a plan), read from
 * the file's start without parsing the whole file: the XML declaration, comments and white space
 * before the root are passed over, in UTF-8 as in the older single-byte encoding.
 */
export function zvlRootIsModule(bytes: Uint8Array): boolean {
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 4096)).replace(/^(\u00ef\u00bb\u00bf|\ufeff)/, '');
  return /^\s*(<\?[\s\S]*?\?>\s*)?(<!--[\s\S]*?-->\s*)*<Module[\s/>]/.test(head);
}
