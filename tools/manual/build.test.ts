// The manual as the build writes it: every page of every language, links that lead somewhere,
// the search index and the legal files.
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { searchDocuments, type SearchDocument } from '../../doc-src/scripts/search.js';
import { buildManual, LANGUAGES, ROOT, type RenderedManual } from './build.mjs';
import { aboutComponents } from './components.mjs';

const NAV = JSON.parse(readFileSync(path.join(ROOT, 'doc-src/nav.json'), 'utf8')) as { sections: { id: string; pages: string[] }[] };
const PAGE_IDS = NAV.sections.flatMap((s) => s.pages);

let out = '';
let doc = '';
let manual: RenderedManual;

beforeAll(async () => {
  out = mkdtempSync(path.join(tmpdir(), 'kolmo-manual-'));
  doc = path.join(out, 'doc');
  manual = await buildManual({ outdir: out, log: { warn: () => {}, log: () => {} } });
});
afterAll(() => {
  if (out) rmSync(out, { recursive: true, force: true });
});

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? filesUnder(path.join(dir, e.name)) : [path.join(dir, e.name)],
  );
}

const read = (rel: string) => readFileSync(path.join(doc, rel), 'utf8');

describe('the built manual', () => {
  it('has the 66 pages in every language, with the shared files', () => {
    expect(new Set(PAGE_IDS).size).toBe(66);
    const missing: string[] = [];
    for (const lang of LANGUAGES) {
      for (const id of PAGE_IDS) if (!existsSync(path.join(doc, lang, id + '.html'))) missing.push(`${lang}/${id}.html`);
      if (!existsSync(path.join(doc, lang, 'search-index.json'))) missing.push(`${lang}/search-index.json`);
    }
    for (const rel of [
      'index.html',
      'styles/manual.css',
      'styles/icons.css',
      'scripts/search.js',
      'scripts/pick-language.js',
      'images/logo.png',
      'legal/open-source-licenses.html',
      'legal/sbom.html',
      'legal/sbom.cdx.json',
      'legal/sbom.cdx.json.sha256',
    ])
      if (!existsSync(path.join(doc, rel))) missing.push(rel);
    expect(missing).toEqual([]);
  });

  it('links only to files and headings that exist', () => {
    const broken: string[] = [];
    const ids = new Map<string, Set<string>>();
    const idsOf = (file: string) => {
      let set = ids.get(file);
      if (!set) {
        set = new Set([...readFileSync(file, 'utf8').matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]!));
        ids.set(file, set);
      }
      return set;
    };
    for (const file of filesUnder(doc).filter((f) => f.endsWith('.html'))) {
      const html = readFileSync(file, 'utf8');
      for (const m of html.matchAll(/\s(?:href|src)="([^"]*)"/g)) {
        const target = m[1]!;
        if (/^[a-z][a-z0-9+.-]*:/i.test(target)) continue;
        const [rel, anchor] = target.split('#');
        const to = rel ? path.resolve(path.dirname(file), rel) : file;
        const where = path.relative(doc, file) + ' → ' + target;
        if (!to.startsWith(doc + path.sep) || !existsSync(to)) broken.push(where);
        else if (anchor && to.endsWith('.html') && !idsOf(to).has(anchor)) broken.push(where);
      }
    }
    expect(broken).toEqual([]);
  });

  it('shows every screenshot its pages name', () => {
    const named = new Set(Object.values(manual.pages).flatMap((pages) => pages.flatMap((p) => p.images)));
    for (const name of named) expect(existsSync(path.join(doc, 'images/screenshots', name + '.png')), name).toBe(true);
  });

  it('frames each page with its title, the other languages, the search box and the navigation', () => {
    const html = read('en/snapping.html');
    expect(html).toContain('<title>Snapping — Kolmo 5 User Manual</title>');
    for (const l of ['de', 'en', 'fr', 'es', 'it', 'zh']) expect(html).toContain(`<link rel="alternate" hreflang="${l}" href="../${l}/snapping.html">`);
    expect(html).toMatch(/<input type="search" id="searchfield" placeholder="Search"[^>]* data-empty="Nothing found"/);
    expect(html).toContain('<ul id="searchresults"');
    expect(html).toMatch(/<a class="brand" href="index.html"><img src="..\/images\/logo.png"[^>]*><span>Kolmo 5 User Manual<\/span><\/a>/);
    const languages = /<nav class="languages"[^>]*>(.*?)<\/nav>/s.exec(html)![1]!;
    expect([...languages.matchAll(/>([^<>]+)<\/(?:a|span)>/g)].map((m) => m[1])).toEqual(['Deutsch', 'English', 'Français', 'Español', 'Italiano', '中文']);
    expect(languages).toContain('<li class="current"><span lang="en" aria-current="true">English</span></li>');
    // The section of the page is open, the others collapsed; every page is in the navigation once.
    const sections = [...html.matchAll(/<details( open)?><summary>/g)];
    expect(sections).toHaveLength(NAV.sections.length);
    expect(sections.filter((m) => m[1])).toHaveLength(1);
    expect([...html.matchAll(/<nav class="manual-nav"[\s\S]*?<\/nav>/g)][0]![0].match(/<li/g)).toHaveLength(66);
  });

  it('marks the pages a language does not have yet, and offers the switch to three languages', () => {
    for (const lang of LANGUAGES) {
      for (const page of manual.pages[lang]!) {
        const html = read(`${lang}/${page.id}.html`);
        expect(html.includes('class="box note untranslated"'), `${lang}/${page.id}`).toBe(!page.translated);
      }
    }
    const index = read('index.html');
    expect(index).toContain('<script type="module" src="scripts/pick-language.js"></script>');
    expect([...index.matchAll(/href="([a-z]+)\/index.html">([^<]+)</g)].map((m) => [m[1], m[2]])).toEqual([
      ['de', 'Deutsch'],
      ['en', 'English'],
      ['fr', 'Français'],
    ]);
    expect(index).toMatch(/<main id="language-picker" hidden>/);
  });
});

describe('the search index', () => {
  it.each(LANGUAGES)('of %s has one document per page, in the order of the navigation', (lang) => {
    const index = JSON.parse(read(`${lang}/search-index.json`)) as { documents: SearchDocument[] };
    expect(index.documents.map((d) => d.url)).toEqual(PAGE_IDS.map((id) => id + '.html'));
    for (const d of index.documents) {
      expect(d.title.trim()).not.toBe('');
      expect(Array.isArray(d.headings)).toBe(true);
      expect(typeof d.text).toBe('string');
    }
  });

  it('finds "Snapping" for "sn" by its title, and nothing for a one-letter word', () => {
    const { documents } = JSON.parse(read('en/search-index.json')) as { documents: SearchDocument[] };
    expect(searchDocuments(documents, 'sn')[0]).toEqual({ url: 'snapping.html', title: 'Snapping', score: 100 });
    expect(searchDocuments(documents, 'x')).toEqual([]);
  });
});

describe('the legal files', () => {
  it('hold a CycloneDX bill of materials whose checksum file matches it', () => {
    const text = read('legal/sbom.cdx.json');
    const bom = JSON.parse(text);
    expect(bom).toMatchObject({ bomFormat: 'CycloneDX', specVersion: '1.5', metadata: { component: { name: 'Kolmo 5' } } });
    const sha = read('legal/sbom.cdx.json.sha256');
    expect(sha).toBe(createHash('sha256').update(text).digest('hex') + '  sbom.cdx.json\n');
    for (const c of bom.components) {
      expect(c.name).toBeTruthy();
      expect(c.licenses?.length, c.name).toBeGreaterThan(0);
    }
  });

  it('name every component Help › About lists, on the licences page too', async () => {
    const bom = JSON.parse(read('legal/sbom.cdx.json'));
    const licences = read('legal/open-source-licenses.html');
    for (const c of await aboutComponents(ROOT)) {
      expect(bom.components.some((b: { description?: string }) => b.description?.startsWith(c.name + ' (')), c.name).toBe(true);
      expect(licences).toContain(`<h2>${c.name}</h2>`);
    }
  });

  it('show the bill of materials on its page, with the download link and the failure text', () => {
    const html = read('legal/sbom.html');
    expect(html).toContain('href="sbom.cdx.json" download="sbom.cdx.json"');
    expect(html).toContain('<pre id="sbom">Loading…</pre>');
    expect(html).toContain('<script type="module" src="../scripts/sbom.js"></script>');
    const script = read('scripts/sbom.js');
    expect(script).toContain("'Failed to load sbom.cdx.json: '");
    expect(script).toContain('JSON.stringify(JSON.parse(text), null, 2)');
  });

  it('run no inline script (the program serves its pages under a policy that refuses them)', () => {
    const inline = filesUnder(doc)
      .filter((f) => f.endsWith('.html'))
      .filter((f) => /<script(?![^>]*\ssrc=)[^>]*>/i.test(readFileSync(f, 'utf8')))
      .map((f) => path.relative(doc, f));
    expect(inline).toEqual([]);
  });
});
