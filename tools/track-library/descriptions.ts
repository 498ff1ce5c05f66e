// The system descriptions under systems/, read in file-name order.

import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { SystemDescription } from './generate';

export const SYSTEMS_FOLDER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'systems');

export function readDescriptions(folder = SYSTEMS_FOLDER): SystemDescription[] {
  return readdirSync(folder)
    .filter((f) => f.endsWith('.json'))
    .sort()
    .map((f) => JSON.parse(readFileSync(path.join(folder, f), 'utf8')) as SystemDescription);
}
