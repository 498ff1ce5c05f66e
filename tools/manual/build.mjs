#!/usr/bin/env node
// Builds the user manual into OUTDIR/doc, which the asset packer serves as "doc/…":
//
//   node tools/manual/build.mjs [OUTDIR]        (default: build/ui-dist)
//
// From doc-src/: nav.json (the sections and their pages), frame.json (the frame's texts in
// each language), pages/<lang>/<page>.md (a page in the dialect of markdown.mjs; a page
// missing in a language is the English one with a notice), styles/, scripts/ and images/
// (screenshots/*.png are taken from the running program by tools/manual/screenshots.mjs).
// Writes the pages of every language with their search index, the language switch, the
// style sheets (icons.css from the program's own symbols), the scripts, the images and the
// legal pages (licences and the CycloneDX bill of materials with its checksum). A link to a
// page or heading that does not exist, or a screenshot or icon that does not exist, fails the
// build. Unchanged files keep their time stamps, and files of an earlier build that are no
// longer made are removed.

import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { aboutComponents, dataComponents, bundledPackageDirs, bundleMetafiles, debianComponents, npmComponents } from './components.mjs';
import { languageSwitchHtml, pageHtml } from './frame.mjs';
import { iconsCss, programIcons } from './icons.mjs';
import { cyclonedxBom, licencesPage, sbomPage, sha256File } from './legal.mjs';
import { renderPage } from './markdown.mjs';

export const LANGUAGES = ['de', 'en', 'es', 'fr', 'it', 'zh'];
/** The languages the switch page sends readers to by itself and offers. */
export const SWITCH_LANGUAGES = ['de', 'en', 'fr'];

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');

function readJson(file) {
  return JSON.parse(readFileSync(file, 'utf8'));
}

/** The product's name and the version CMakeLists.txt gives it. */
export function productOf(root) {
  const cmake = readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8');
  const version = /project\(\s*kolmo5\s+VERSION\s+([\d.]+)/.exec(cmake)?.[1] ?? '0';
  return { name: 'Kolmo 5', version };
}

/**
 * Every page of every language, rendered and checked: {pages: {lang: [{id, title, html,
 * translated, headings, text}]}, nav: {lang: sections}, errors: [texts]}.
 */
export function renderManual(src, icons) {
  const navSource = readJson(path.join(src, 'nav.json'));
  const frame = readJson(path.join(src, 'frame.json'));
  const ids = navSource.sections.flatMap((s) => s.pages);
  const errors = [];
  const screenshots = new Set(
    existsSync(path.join(src, 'images', 'screenshots'))
      ? readdirSync(path.join(src, 'images', 'screenshots')).filter((f) => f.endsWith('.png')).map((f) => f.slice(0, -4))
      : [],
  );
  const pages = {};
  const nav = {};
  const englishOptions = { tocLabel: frame.texts.en.onThisPage, boxLabels: frame.texts.en.boxes };
  for (const lang of LANGUAGES) {
    const texts = frame.texts[lang];
    const options = { tocLabel: texts.onThisPage, boxLabels: texts.boxes };
    const rendered = [];
    for (const id of ids) {
      const own = path.join(src, 'pages', lang, id + '.md');
      const english = path.join(src, 'pages', 'en', id + '.md');
      const translated = existsSync(own);
      if (!translated && !existsSync(english)) {
        errors.push(`${id}: no page source (doc-src/pages/en/${id}.md)`);
        continue;
      }
      try {
        // An untranslated page is English throughout, its boxes and table of contents too.
        const r = renderPage(readFileSync(translated ? own : english, 'utf8'), translated ? options : englishOptions);
        rendered.push({ id, translated, ...r });
      } catch (e) {
        errors.push(`${lang}/${id}: ${e.message}`);
      }
    }
    const byId = new Map(rendered.map((p) => [p.id, p]));
    for (const p of rendered) {
      for (const link of p.links) {
        const target = link.page ? byId.get(link.page) : p;
        if (!target) {
          errors.push(`${lang}/${p.id}: a link to the page "${link.page}", which does not exist`);
          continue;
        }
        if (link.anchor && !target.headings.some((h) => h.id === link.anchor)) {
          errors.push(`${lang}/${p.id}: a link to "${link.page ?? p.id}#${link.anchor}", a heading that does not exist`);
        }
      }
      for (const image of p.images) {
        if (!screenshots.has(image)) errors.push(`${lang}/${p.id}: the screenshot "${image}" does not exist (doc-src/images/screenshots/${image}.png)`);
      }
      for (const icon of p.icons) {
        if (icons && !(icon in icons)) errors.push(`${lang}/${p.id}: the icon "${icon}" is not one of the program's`);
      }
    }
    pages[lang] = rendered;
    nav[lang] = navSource.sections.map((s) => ({
      id: s.id,
      title: texts.sections[s.id] ?? s.id,
      pages: s.pages.filter((id) => byId.has(id)).map((id) => ({ id, title: byId.get(id).title })),
    }));
  }
  return { ids, pages, nav, frame, errors };
}

/** The search index of one language: one document per page, in the order of the navigation. */
export function searchIndex(pages) {
  return {
    documents: pages.map((p) => ({
      url: p.id + '.html',
      title: p.title,
      headings: p.headings.map((h) => h.text),
      text: p.text,
    })),
  };
}

class Output {
  constructor(dir) {
    this.dir = dir;
    this.written = new Set();
  }
  write(rel, contents) {
    const file = path.join(this.dir, rel);
    this.written.add(path.normalize(file));
    mkdirSync(path.dirname(file), { recursive: true });
    const data = typeof contents === 'string' ? Buffer.from(contents) : contents;
    if (existsSync(file) && Buffer.compare(readFileSync(file), data) === 0) return;
    writeFileSync(file, data);
  }
  copy(from, rel) {
    this.write(rel, readFileSync(from));
  }
  copyTree(from, rel, keep = () => true) {
    if (!existsSync(from)) return;
    for (const entry of readdirSync(from, { withFileTypes: true })) {
      const source = path.join(from, entry.name);
      if (entry.isDirectory()) this.copyTree(source, path.join(rel, entry.name), keep);
      else if (keep(entry.name)) this.copy(source, path.join(rel, entry.name));
    }
  }
  /** Removes files under the folder that this build did not write, and folders left empty. */
  prune(dir = this.dir) {
    if (!existsSync(dir)) return;
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        this.prune(full);
        if (readdirSync(full).length === 0) rmSync(full, { recursive: true });
      } else if (!this.written.has(path.normalize(full))) {
        rmSync(full);
      }
    }
  }
}

/** The components the build ships, for the legal pages. */
export async function shippedComponents(root, log = console) {
  const [metafiles, about] = await Promise.all([bundleMetafiles(root), aboutComponents(root)]);
  const npm = npmComponents(root, bundledPackageDirs(metafiles));
  const deb = debianComponents(root, about, log);
  const notInAbout = deb.filter((c) => !c.inAbout).map((c) => c.component);
  if (notInAbout.length > 0) log.warn(`manual: Help › About does not name ${[...new Set(notInAbout)].join(', ')}, which the host links`);
  return [...deb, ...npm, ...dataComponents(root)];
}

/** Builds the manual into `outdir`/doc. Answers the rendered manual. */
export async function buildManual({ root = ROOT, outdir = path.join(root, 'build/ui-dist'), log = console } = {}) {
  const src = path.join(root, 'doc-src');
  const [icons, components] = await Promise.all([programIcons(root), shippedComponents(root, log)]);
  const manual = renderManual(src, icons);
  if (manual.errors.length > 0) throw new Error('the manual has faults:\n  ' + manual.errors.join('\n  '));
  const out = new Output(path.join(outdir, 'doc'));
  const { frame } = manual;
  for (const lang of LANGUAGES) {
    for (const page of manual.pages[lang]) {
      out.write(
        `${lang}/${page.id}.html`,
        pageHtml({ lang, page, nav: manual.nav[lang], texts: frame.texts[lang], languages: frame.languageOrder, languageNames: frame.languageNames }),
      );
    }
    out.write(`${lang}/search-index.json`, JSON.stringify(searchIndex(manual.pages[lang])) + '\n');
  }
  out.write('index.html', languageSwitchHtml(SWITCH_LANGUAGES, frame.languageNames));
  out.copyTree(path.join(src, 'styles'), 'styles', (f) => f.endsWith('.css'));
  out.write('styles/icons.css', iconsCss(icons));
  out.copyTree(path.join(src, 'scripts'), 'scripts', (f) => f.endsWith('.js'));
  out.copyTree(path.join(src, 'images'), 'images', (f) => /\.(png|svg|jpg)$/.test(f));
  out.copy(path.join(root, 'assets/icons/128x128.png'), 'images/logo.png');
  const product = productOf(root);
  const bom = cyclonedxBom(product, components);
  out.write('legal/sbom.cdx.json', bom);
  out.write('legal/sbom.cdx.json.sha256', sha256File(bom, 'sbom.cdx.json'));
  out.write('legal/sbom.html', sbomPage());
  out.write('legal/open-source-licenses.html', licencesPage(product, components));
  out.prune();
  return manual;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const outdir = path.resolve(ROOT, process.argv[2] ?? 'build/ui-dist');
  const started = Date.now();
  try {
    const manual = await buildManual({ outdir });
    const untranslated = LANGUAGES.filter((l) => l !== 'en').map((l) => `${l} ${manual.pages[l].filter((p) => p.translated).length}/${manual.ids.length}`);
    console.log(`manual: ${manual.ids.length} pages in ${LANGUAGES.length} languages (translated: ${untranslated.join(', ')}) in ${Date.now() - started} ms`);
  } catch (e) {
    console.error('manual: ' + (e instanceof Error ? e.message : String(e)));
    process.exit(1);
  }
}
