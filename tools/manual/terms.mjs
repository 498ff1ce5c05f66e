#!/usr/bin/env node
// For translating the manual: the names an English page gives in bold or italics (menus, dialogs,
// buttons, settings), each with what the program itself shows for it in another language, so that
// a translated page names things as the reader sees them on screen.
//
//   node tools/manual/terms.mjs fr              every page
//   node tools/manual/terms.mjs fr snapping     one page
//
// A name the program shows under several keys lists every translation it has. A name without one
// is either the manual's own word or a text the program shows in English in every language.

import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** The names a page writes in bold or italics; menu paths ("File › Export › SVG…") give each step. */
export function emphasisedNames(markdown) {
  const names = new Set();
  const text = markdown.replace(/`[^`]*`/g, '');
  for (const m of text.matchAll(/\*\*([^*]+)\*\*|(?<!\*)\*([^*\s][^*]*)\*(?!\*)/g)) {
    for (const step of (m[1] ?? m[2]).split(' › ')) if (step.trim()) names.add(step.trim());
  }
  return [...names];
}

/** English text → the distinct translations into the language, over every key that has it. */
export function translationTable(translations, language) {
  const table = new Map();
  const walk = (node) => {
    if (!node || typeof node !== 'object') return;
    if (typeof node.en === 'string') {
      const english = node.en.trim();
      const other = typeof node[language] === 'string' ? node[language] : null;
      if (other === null) return;
      const known = table.get(english) ?? [];
      if (!known.includes(other)) known.push(other);
      table.set(english, known);
      return;
    }
    for (const child of Object.values(node)) walk(child);
  };
  walk(translations);
  return table;
}

/** The lines printed for a page's names: "name → translation | other translation" or "name (no translation)". */
export function termLines(names, table) {
  return names.map((name) => {
    const found = table.get(name) ?? table.get(name.replace(/[.:…]+$/, '')) ?? null;
    return found ? `${name} → ${found.join(' | ')}` : `${name} (not a text the program translates)`;
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [language, page] = process.argv.slice(2);
  if (!language) {
    console.error('usage: node tools/manual/terms.mjs <language> [page-id]');
    process.exit(2);
  }
  const table = translationTable(JSON.parse(readFileSync(path.join(ROOT, 'assets/i18n/translations.json'), 'utf8')), language);
  const dir = path.join(ROOT, 'doc-src/pages/en');
  const pages = page ? [page] : readdirSync(dir).filter((f) => f.endsWith('.md')).map((f) => f.slice(0, -3)).sort();
  for (const id of pages) {
    const lines = termLines(emphasisedNames(readFileSync(path.join(dir, id + '.md'), 'utf8')), table);
    if (lines.length === 0) continue;
    console.log(`== ${id}`);
    for (const line of lines) console.log('  ' + line);
  }
}
