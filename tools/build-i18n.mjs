#!/usr/bin/env node
// Builds the language files of the interface layer.
//
//   node tools/build-i18n.mjs OUTDIR [--root DIR] [--strict]
//
// Writes into OUTDIR/i18n/:
//   config.json                      {"languageConfig": <catalogue file name>}
//   final_conf_<hash>.json           the catalogue: language code -> file name
//   final_<hash>.json                one file per language: namespace -> key -> entry
// where <hash> is the unpadded base64url SHA-256 of the file's content.
//
// English comes from the defaults written at the call sites under ui/ (test
// files excluded). The other languages come from assets/i18n/translations.json:
//   { namespace: { key: { field: { "en": English it was made from, "de": ..., ... } } } }
// A translation whose "en" differs from the current English default is stale
// and left out, like a missing one. Missing and stale translations are
// warnings; with --strict they fail the run.
//
// Call-site forms recognised (arguments must be plain string literals):
//   T = makeTranslator('ns', 'prefix')  | translationFunction(...) | lazyTranslationFunction(...)
//   T = new Translator('ns', 'prefix', ...)            S = T.sub('part')
//   T.translate('key', 'Default')   T.hint('key', 'Default')   T.translateField('key', 'field', 'Default')
//   T('key', 'Default')             (T bound by one of the function forms)
//   lookupTranslation(service, 'ns', 'full/key', 'Default'[, 'field'])
// Bindings are per file and by name. Keys that are built at run time can be
// declared in a "*.i18n.json" file under ui/ in the form of a language file.

import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const LANGUAGES = ['de', 'en', 'es', 'fr', 'it', 'zh'];
const FIELDS = new Set(['text', 'hint', 'placeholder', 'href']);

const LIT = String.raw`(?:'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|\x60(?:[^\x60\\$]|\\.)*\x60)`;
const WS = String.raw`\s*`;

/** The value of a JavaScript string literal (quotes included). */
function unquote(literal) {
  const body = literal.slice(1, -1);
  return body.replace(
    /\\(u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|\r\n|[\s\S])/g,
    (_, e) => {
      if (e[0] === 'u' && e[1] === '{') return String.fromCodePoint(parseInt(e.slice(2, -1), 16));
      if (e[0] === 'u' && e.length === 5) return String.fromCharCode(parseInt(e.slice(1), 16));
      if (e[0] === 'x' && e.length === 3) return String.fromCharCode(parseInt(e.slice(1), 16));
      switch (e) {
        case 'n':
          return '\n';
        case 't':
          return '\t';
        case 'r':
          return '\r';
        case 'b':
          return '\b';
        case 'f':
          return '\f';
        case 'v':
          return '\v';
        case '0':
          return '\0';
        case '\n':
        case '\r\n':
          return '';
        default:
          return e;
      }
    },
  );
}

function joinKey(prefix, key) {
  return prefix ? `${prefix}/${key}` : key;
}

function escapeName(name) {
  return name.replace(/[$]/g, '\\$');
}

/** Every (namespace, key, field, default) found in one source text. */
export function extractFromSource(source) {
  const found = [];
  const bindings = new Map(); // name -> { namespace, prefix, callable }
  const bind = new RegExp(
    String.raw`([A-Za-z_$][\w$]*)${WS}=${WS}(makeTranslator|translationFunction|lazyTranslationFunction)${WS}\(${WS}(${LIT})${WS}(?:,${WS}(${LIT})${WS})?\)`,
    'g',
  );
  for (const m of source.matchAll(bind)) {
    bindings.set(m[1], {
      namespace: unquote(m[3]),
      prefix: m[4] ? unquote(m[4]) : '',
      callable: m[2] !== 'makeTranslator',
    });
  }
  const construct = new RegExp(
    String.raw`([A-Za-z_$][\w$]*)${WS}=${WS}new${WS}Translator${WS}\(${WS}(${LIT})${WS},${WS}(${LIT})`,
    'g',
  );
  for (const m of source.matchAll(construct)) {
    bindings.set(m[1], { namespace: unquote(m[2]), prefix: unquote(m[3]), callable: false });
  }
  // sub-translators, possibly chained through each other
  const sub = new RegExp(
    String.raw`([A-Za-z_$][\w$]*)${WS}=${WS}(?:this\.)?([A-Za-z_$][\w$]*)\.sub${WS}\(${WS}(${LIT})${WS}\)`,
    'g',
  );
  for (let changed = true, rounds = 0; changed && rounds < 8; rounds++) {
    changed = false;
    for (const m of source.matchAll(sub)) {
      const parent = bindings.get(m[2]);
      if (!parent || bindings.has(m[1])) continue;
      bindings.set(m[1], {
        namespace: parent.namespace,
        prefix: joinKey(parent.prefix, unquote(m[3])),
        callable: false,
      });
      changed = true;
    }
  }
  for (const [name, b] of bindings) {
    const n = escapeName(name);
    const method = new RegExp(
      String.raw`(?<![\w$])${n}${WS}\.${WS}(translate|hint|translateField)${WS}\(${WS}(${LIT})${WS},${WS}(${LIT})${WS}(?:,${WS}(${LIT})${WS})?,?${WS}\)`,
      'g',
    );
    for (const m of source.matchAll(method)) {
      const key = joinKey(b.prefix, unquote(m[2]));
      if (m[1] === 'translateField') {
        if (!m[4]) continue;
        found.push({ namespace: b.namespace, key, field: unquote(m[3]), text: unquote(m[4]) });
      } else if (!m[4]) {
        found.push({
          namespace: b.namespace,
          key,
          field: m[1] === 'hint' ? 'hint' : 'text',
          text: unquote(m[3]),
        });
      }
    }
    if (b.callable) {
      const call = new RegExp(
        String.raw`(?:(?<=this\.)|(?<![\w$.]))${n}${WS}\(${WS}(${LIT})${WS},${WS}(${LIT})${WS},?${WS}\)`,
        'g',
      );
      for (const m of source.matchAll(call)) {
        found.push({
          namespace: b.namespace,
          key: joinKey(b.prefix, unquote(m[1])),
          field: 'text',
          text: unquote(m[2]),
        });
      }
    }
  }
  const lookup = new RegExp(
    String.raw`lookupTranslation${WS}\(${WS}(?:[^,()]|\([^()]*\))+,${WS}(${LIT})${WS},${WS}(${LIT})${WS},${WS}(${LIT})${WS}(?:,${WS}(${LIT})${WS})?,?${WS}\)`,
    'g',
  );
  for (const m of source.matchAll(lookup)) {
    found.push({
      namespace: unquote(m[1]),
      key: unquote(m[2]),
      field: m[4] ? unquote(m[4]) : 'text',
      text: unquote(m[3]),
    });
  }
  return found.filter((f) => FIELDS.has(f.field) && f.text !== '');
}

/** Entries of a "*.i18n.json" declaration file. */
export function extractFromDeclaration(json) {
  const found = [];
  for (const [namespace, keys] of Object.entries(json ?? {})) {
    for (const [key, entry] of Object.entries(keys ?? {})) {
      for (const [field, text] of Object.entries(entry ?? {})) {
        if (FIELDS.has(field) && typeof text === 'string' && text !== '')
          found.push({ namespace, key, field, text });
      }
    }
  }
  return found;
}

function walk(dir, out = []) {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) {
      if (e.name !== 'node_modules' && !e.name.startsWith('.')) walk(full, out);
    } else {
      out.push(full);
    }
  }
  return out;
}

/** The English entries of the program: namespace -> key -> field -> text. */
export function collectEnglish(root, warnings) {
  const english = {};
  const origin = new Map();
  const add = (f, file) => {
    const id = `${f.namespace}\u0000${f.key}\u0000${f.field}`;
    const ns = (english[f.namespace] ??= {});
    const entry = (ns[f.key] ??= {});
    if (entry[f.field] === undefined) {
      entry[f.field] = f.text;
      origin.set(id, file);
    } else if (entry[f.field] !== f.text) {
      warnings.push(
        `${f.namespace}:${f.key} (${f.field}) has two English defaults: ${JSON.stringify(entry[f.field])} in ${origin.get(id)} and ${JSON.stringify(f.text)} in ${file}`,
      );
    }
  };
  for (const file of walk(path.join(root, 'ui'))) {
    const rel = path.relative(root, file);
    if (file.endsWith('.i18n.json')) {
      for (const f of extractFromDeclaration(JSON.parse(readFileSync(file, 'utf8')))) add(f, rel);
    } else if (file.endsWith('.ts') && !file.endsWith('.test.ts') && !file.endsWith('.d.ts')) {
      for (const f of extractFromSource(readFileSync(file, 'utf8'))) add(f, rel);
    }
  }
  return english;
}

function sortedObject(obj) {
  if (typeof obj !== 'object' || obj === null || Array.isArray(obj)) return obj;
  const out = {};
  for (const k of Object.keys(obj).sort()) out[k] = sortedObject(obj[k]);
  return out;
}

/** One language file per code from the English entries and the translation tables. */
export function buildLanguageFiles(english, tables, problems) {
  const files = {};
  for (const lang of LANGUAGES) files[lang] = {};
  for (const [namespace, keys] of Object.entries(english)) {
    for (const [key, entry] of Object.entries(keys)) {
      for (const [field, text] of Object.entries(entry)) {
        for (const lang of LANGUAGES) {
          let value;
          if (lang === 'en') {
            value = text;
          } else {
            const row = tables?.[namespace]?.[key]?.[field];
            const translated = row?.[lang];
            if (typeof translated !== 'string' || translated === '') {
              problems.push(
                `missing ${lang} translation of ${namespace}:${key} (${field}) ${JSON.stringify(text)}`,
              );
              continue;
            }
            if (row.en !== text) {
              problems.push(
                `stale ${lang} translation of ${namespace}:${key} (${field}): made for ${JSON.stringify(row.en)}, the program says ${JSON.stringify(text)}`,
              );
              continue;
            }
            value = translated;
          }
          ((files[lang][namespace] ??= {})[key] ??= {})[field] = value;
        }
      }
    }
  }
  return Object.fromEntries(
    Object.entries(files).map(([lang, table]) => [lang, sortedObject(table)]),
  );
}

export function contentHash(text) {
  return createHash('sha256').update(text, 'utf8').digest('base64url');
}

/** Writes the language files, the catalogue and config.json; returns the written names. */
export function writeLanguageFiles(outdir, files) {
  const dir = path.join(outdir, 'i18n');
  mkdirSync(dir, { recursive: true });
  // Files whose content is unchanged are left alone (their time stamps decide whether the
  // asset table is packed again); stale hash-named files are removed.
  const written = new Set();
  const put = (name, text) => {
    written.add(name);
    const file = path.join(dir, name);
    if (existsSync(file) && readFileSync(file, 'utf8') === text) return;
    writeFileSync(file, text);
  };
  const catalogue = {};
  for (const lang of LANGUAGES) {
    const text = JSON.stringify(files[lang] ?? {});
    const name = `final_${contentHash(text)}.json`;
    put(name, text);
    catalogue[lang] = name;
  }
  const catalogueText = JSON.stringify(catalogue);
  const catalogueName = `final_conf_${contentHash(catalogueText)}.json`;
  put(catalogueName, catalogueText);
  put('config.json', JSON.stringify({ languageConfig: catalogueName }));
  for (const name of readdirSync(dir)) {
    if (/^final_.*\.json$/.test(name) && !written.has(name)) rmSync(path.join(dir, name));
  }
  return { catalogueName, catalogue };
}

function unusedTranslations(english, tables) {
  const unused = [];
  for (const [namespace, keys] of Object.entries(tables ?? {})) {
    for (const [key, entry] of Object.entries(keys ?? {})) {
      for (const field of Object.keys(entry ?? {})) {
        if (english[namespace]?.[key]?.[field] === undefined)
          unused.push(`${namespace}:${key} (${field})`);
      }
    }
  }
  return unused;
}

export function main(argv) {
  const args = [...argv];
  const strict = args.includes('--strict');
  const rootAt = args.indexOf('--root');
  const root = path.resolve(
    rootAt >= 0 ? args[rootAt + 1] : path.join(path.dirname(fileURLToPath(import.meta.url)), '..'),
  );
  const positional = args.filter((a, i) => !a.startsWith('--') && (rootAt < 0 || i !== rootAt + 1));
  if (positional.length !== 1) {
    console.error('usage: build-i18n.mjs OUTDIR [--root DIR] [--strict]');
    return 2;
  }
  const outdir = path.resolve(positional[0]);
  const warnings = [];
  const english = collectEnglish(root, warnings);
  let tables = {};
  const tablePath = path.join(root, 'assets/i18n/translations.json');
  try {
    tables = JSON.parse(readFileSync(tablePath, 'utf8'));
  } catch (error) {
    if (error.code !== 'ENOENT') {
      console.error(`build-i18n: cannot read ${tablePath}: ${error.message}`);
      return 1;
    }
  }
  const problems = [];
  const files = buildLanguageFiles(english, tables, problems);
  writeLanguageFiles(outdir, files);
  for (const u of unusedTranslations(english, tables))
    warnings.push(`translation of ${u} is not used by the program`);
  for (const w of warnings) console.warn(`build-i18n: ${w}`);
  for (const p of problems) console.warn(`build-i18n: ${p}`);
  if (strict && (problems.length > 0 || warnings.some((w) => w.includes('two English defaults'))))
    return 1;
  return 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
