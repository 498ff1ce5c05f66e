// The window's frame with the shipped language files: the laying page's App with the frame's
// controls and drawing tools, the file translation service in force from before the frame was
// built (as the start-up has it), and a change of language as the settings make it: the
// service switches, then the page is translated again.

// The laying page first: it brings the modules in the order the program's start-up has them.
import { mountFrame, mountedApp } from './laying-page';
import { FileTranslationService, installTranslationService, type TranslationTable } from '../../foundation/i18n';
import { frameOf, installFrame } from '../frame';
import { toolbarOfWindow } from '../tool-services';

type Source = Record<string, Record<string, Record<string, Record<string, string>>>>;
const LANGUAGES = ['de', 'en', 'es', 'fr', 'it', 'zh'];

/** One language's file, made from the translation source (namespace, key, field, language). */
function languageFile(source: Source, code: string): TranslationTable {
  const table: TranslationTable = {};
  for (const [namespace, keys] of Object.entries(source)) {
    const entries: TranslationTable[string] = (table[namespace] = {});
    for (const [key, fields] of Object.entries(keys)) {
      const entry: Record<string, string> = {};
      for (const [field, texts] of Object.entries(fields)) if (texts[code]) entry[field] = texts[code];
      entries[key] = entry;
    }
  }
  return table;
}

let service: FileTranslationService | undefined;

export async function mountWindow(): Promise<void> {
  const source = (await (await fetch('i18n/translations.json')).json()) as Source;
  const files: Record<string, unknown> = {
    'i18n/config.json': { languageConfig: 'catalogue.json' },
    'i18n/catalogue.json': Object.fromEntries(LANGUAGES.map((l) => [l, l + '.json'])),
  };
  for (const l of LANGUAGES) files[`i18n/${l}.json`] = languageFile(source, l);
  service = new FileTranslationService({
    fetchJson: async (url) => {
      if (!(url in files)) throw new Error('GET ' + url + ' failed: 404 Not Found');
      return files[url];
    },
  });
  installTranslationService(service);
  await service.setLanguage('en');
  await mountFrame();
  installFrame(mountedApp(), { tools: toolbarOfWindow(mountedApp()) });
  service.translateDocument(document);
}

export async function switchLanguage(code: string): Promise<void> {
  await service!.setLanguage(code);
  service!.translateDocument(document);
}

export interface PlacedControl {
  name: string;
  box: [number, number, number, number];
  /** What the control writes on the page (icon-only controls write nothing). */
  text: string;
  tooltip: string;
}

/** Where the frame's controls lie, what they write and their tooltips. */
export function frameLayout(): PlacedControl[] {
  const app = mountedApp();
  const frame = frameOf(app)!;
  const controls: [string, Element][] = [];
  frame.drawingToolbar.getElement().querySelectorAll(':scope > *').forEach((e, i) => controls.push(['tool ' + i, e]));
  frame.overlay.getElement().querySelectorAll('.view-mode-button').forEach((e, i) => controls.push(['view ' + i, e]));
  controls.push(['left handle', frame.leftHandle.getElement()]);
  const bar = app.statusBar;
  controls.push(['name row', bar.name.getElement().parentElement!]);
  controls.push(['rename', bar.renameButton.getElement()]);
  controls.push(['save state', bar.saveState.getElement()]);
  controls.push(['status bar', bar.getElement()]);
  controls.push(['plan area', app.editor.getElement()]);
  const hideScrollbars = app.editor.getElement().querySelector('.plan-scrollbars-hide');
  if (hideScrollbars) controls.push(['scrollbars hide', hideScrollbars]);
  return controls.map(([name, e]) => {
    const r = e.getBoundingClientRect();
    const tooltip = e.getAttribute('title') ?? e.querySelector('[title]')?.getAttribute('title') ?? '';
    return { name, box: [r.x, r.y, r.width, r.height].map(Math.round) as PlacedControl['box'], text: (e.textContent ?? '').trim(), tooltip };
  });
}

/** The side column's headings and the first align button's tooltip, as the page shows them. */
export function sideHeadings(): string[] {
  const app = mountedApp();
  const root = app.leftTools.getElement().ownerDocument;
  const properties = root.querySelector('.properties-section .bold')?.textContent ?? '';
  const panels = [...root.querySelectorAll('.editing-mode-panel h3')].map((h) => h.textContent ?? '');
  const firstAlign = root.querySelector<HTMLButtonElement>('.align-panel button')?.title ?? '';
  return [properties, ...panels, firstAlign];
}
