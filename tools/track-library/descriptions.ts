// The system descriptions under systems/ and their reference tables under
// references/ (the same file name), read in file-name order.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { SystemDescription } from './generate';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SYSTEMS_FOLDER = path.join(here, 'systems');

/** A connector's published end pose: x, y in mm, outward heading in degrees. */
export type ReferencePose = [number, number, number];

/**
 * The published end poses of a system's articles, kept apart from the
 * description: for each piece id every connector's pose in the piece's frame
 * (c0 at the origin facing back, -X), and the key of its source.
 */
export interface ReferenceTable {
  system: string;
  /** What a published pose may be off: mm and degrees, and why (the source's rounding). */
  tolerance: { mm: number; deg: number; note: string };
  sources: Record<string, string>;
  /** Per piece id: the source key, the published figures the poses come from (`fig`), and one pose per connector. */
  articles: Record<string, { src: string; fig?: string } & Record<string, ReferencePose | string>>;
  /** Articles of the sources that are not in the system, each with why. */
  leftOut?: string[];
  /** Articles whose figures differ between sources beyond the tolerance: both figures, both sources, and which won. */
  disagreements?: { article: string; ours: string; secondary: string; difference?: string; won: string }[];
}

export interface SystemFiles {
  file: string;
  description: SystemDescription;
  reference: ReferenceTable | null;
}

/** The reference tables' folder beside a descriptions folder. */
export function referencesFolder(systems: string): string {
  return path.join(path.dirname(systems), 'references');
}

export function readSystems(folder = SYSTEMS_FOLDER): SystemFiles[] {
  const refs = referencesFolder(folder);
  return readdirSync(folder)
    .filter((f) => f.endsWith('.json'))
    .sort()
    .map((file) => {
      const description = JSON.parse(readFileSync(path.join(folder, file), 'utf8')) as SystemDescription;
      const refFile = path.join(refs, file);
      const reference = existsSync(refFile) ? (JSON.parse(readFileSync(refFile, 'utf8')) as ReferenceTable) : null;
      return { file, description, reference };
    });
}

export function readDescriptions(folder = SYSTEMS_FOLDER): SystemDescription[] {
  return readSystems(folder).map((s) => s.description);
}
