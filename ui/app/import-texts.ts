// The import outcomes in the user's language. The readers and the import dispatch speak in the
// English texts of IMPORT_TEXTS; the frame shows each in the language in force.

import { IMPORT_TEXTS } from '../exchange/import-dispatch';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', '');
const KEYS = new Map<string, string>(Object.entries(IMPORT_TEXTS).map(([key, text]) => [text, key]));

/** The text in the language in force when it is one of the import outcomes; any other text as it is. */
export function importText(text: string): string {
  const key = KEYS.get(text);
  return key === undefined ? text : tr('import/' + key, text);
}
