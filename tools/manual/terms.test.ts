// The translators' list of a page's names with the program's own translations of them.
import { describe, expect, it } from 'vitest';
import { emphasisedNames, termLines, translationTable } from './terms.mjs';

describe('the names of a page and their translations', () => {
  it('takes bold and italic names, each step of a menu path, and leaves code and keys alone', () => {
    const page = '**File › Export › SVG…** opens *Export SVG*; `*not this*` and {{Ctrl+S}} or 2 * 3 * 4.';
    expect(emphasisedNames(page)).toEqual(['File', 'Export', 'SVG…', 'Export SVG']);
  });

  it('gives every distinct translation of a text and says when the program has none', () => {
    const translations = {
      app: {
        'menu/file': { text: { en: 'File', fr: 'Fichier' } },
        'inventory/file-label': { text: { en: 'File', fr: 'Fichier ' } },
        'export/title': { text: { en: 'Export', fr: 'Exporter' } },
        'other/export': { text: { en: 'Export', fr: 'Export' } },
        'palette/railway': { text: { en: 'Railway', de: 'Eisenbahn' } },
      },
    };
    const table = translationTable(translations, 'fr');
    expect(termLines(['File', 'Export', 'Railway', 'Settings…'], table)).toEqual([
      'File → Fichier | Fichier ',
      'Export → Exporter | Export',
      'Railway (not a text the program translates)',
      'Settings… (not a text the program translates)',
    ]);
  });
});
