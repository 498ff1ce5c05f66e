// The files the dialogs' Chromium pages are served with: the editor's test
// page and the module files of the named track systems, built from the
// library's descriptions as the program ships them.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { REPO_ROOT } from '../../../tests/browser/harness';
import { readDescriptions } from '../../../tools/track-library/descriptions';
import { buildLibrary } from '../../../tools/track-library/generate';

export function pageHtml(script = 'test-bundle.js'): string {
  return readFileSync(resolve(REPO_ROOT, 'ui/editor/testing/editor-page.html'), 'utf8').replace(
    'editor-page.js',
    script,
  );
}

/** The module files of the named systems, as "modules/<file>". */
export function moduleFiles(systems: readonly string[]): Record<string, Uint8Array> {
  const library = buildLibrary(readDescriptions().filter((d) => systems.includes(d.name)));
  const out: Record<string, Uint8Array> = {};
  for (const [name, bytes] of library.files) out['modules/' + name] = bytes;
  return out;
}
