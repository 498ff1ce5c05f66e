import { describe, expect, it } from 'vitest';
import { encodeCp1252 } from '../document/cp1252';
import { MemoryUserFileStore } from '../storage/user-files';
import { groupHits, groupSystems, LibrarySearch, lineOf, scaleHeading, systemOrder, type SystemFacts } from './library-index';
import { ModuleStore, moduleCollection } from './module-store';

const quiet = { log: () => {}, warn: () => {}, error: () => {} };

const rail = (id: string, remark: string, extra = '') =>
  `\t<Rail name="${id}" kind="straight" article="${id}" remark="${remark}"${extra}>\n\t\t<Path name="p0" a="c0" b="c1">\n\t\t\t<LSeg track="true" len="100"/>\n\t\t</Path>\n\t\t<Connector name="c0" dir="-1,0,0"/>\n\t\t<Connector name="c1" pos="100,0,0"/>\n\t</Rail>\n`;

interface FixtureSystem {
  name: string;
  maker?: string;
  system?: string;
  scale?: string;
  status?: string;
  pieces: [string, string, string?][];
}

/** A shipped catalogue of the systems, served from memory; answers the store and the files asked for. */
async function libraryOf(systems: FixtureSystem[]) {
  const files = new Map<string, Uint8Array>();
  const catalogue: Record<string, Record<string, string>> = {};
  systems.forEach((s, i) => {
    const attrs = [['manufacturer', s.maker], ['system', s.system], ['scale', s.scale], ['catalogStatus', s.status]].filter(([, v]) => v !== undefined);
    const text = `<Module name="${s.name}"${attrs.map(([k, v]) => ` ${k}="${v}"`).join('')}>\n${s.pieces.map(([id, remark, extra]) => rail(id, remark, extra)).join('')}</Module>`;
    const file = `final_${i}.zvl`;
    files.set(file, encodeCp1252(text));
    catalogue[s.name] = { file, ...Object.fromEntries(attrs) };
  });
  files.set('config.json', new TextEncoder().encode(JSON.stringify({ moduleConfig: 'final_conf.json' })));
  files.set('final_conf.json', new TextEncoder().encode(JSON.stringify(catalogue)));
  const fetched: string[] = [];
  const collection = moduleCollection(quiet);
  collection.addStore(new MemoryUserFileStore());
  const store = new ModuleStore({
    collection,
    log: quiet,
    fetchBytes: async (url) => {
      const name = url.replace(/^modules\//, '');
      fetched.push(name);
      const bytes = files.get(name);
      if (!bytes) throw new Error('no file ' + name);
      return bytes;
    },
  });
  await store.start();
  return { store, fetched };
}

const LIBRARY: FixtureSystem[] = [
  { name: 'Zeta Line G', maker: 'Zeta', system: 'G', scale: '22.5', pieces: [['Z100', 'Straight 300 mm']] },
  { name: 'Kiso Unitrack N', maker: 'Kiso', system: 'N', scale: '160', pieces: [['20-000', 'Straight 248 mm'], ['20-020', 'Straight 124 mm'], ['20-100', 'Curve R249 45°']] },
  { name: 'Tomo Fine Track N', maker: 'Tomo', system: 'N', scale: '150', pieces: [['1021', 'Straight 140 mm'], ['1022', 'Straight 280 mm']] },
  { name: 'Bergwerk C-Gleis H0', maker: 'Bergwerk', system: 'HO', scale: '87', pieces: [['24188', 'Gerades Gleis 188 mm'], ['24130', 'Gebogenes Gleis R1 30°'], ['24977', 'Prellbock']] },
  { name: 'Alpen A-Gleis H0', maker: 'Alpen', system: 'H0', scale: '87', pieces: [['55201', 'Gerades Gleis 231 mm'], ['20000', 'Gleis 20000 (old number)', ' catalogStatus="discontinued"']] },
  { name: 'Zwerg Z', maker: 'Zwerg', system: 'Z', scale: '220', pieces: [['8500', 'Straight 110 mm']] },
  { name: 'Old Iron N', maker: 'Old Iron', system: 'N', scale: '160', status: 'discontinued', pieces: [['N-1', 'Straight 100 mm']] },
  { name: 'Workshop bits', pieces: [['W1', 'Straight 50 mm']] },
];

describe('grouping the systems by scale and maker', () => {
  const facts = (name: string, manufacturer: string | null, system: string | null, scale: number | null): SystemFacts => ({ name, manufacturer, system, scale });
  it('puts H0 (spelt either way) and N first, the other scales from small models to large, no scale last; makers and names alphabetical', () => {
    const list = [
      facts('Big O', 'Rail Co', 'O', 48),
      facts('Narrow O', 'Rail Co', 'O', 43.5),
      facts('Tiny Z', 'Zwerg', 'Z', 220),
      facts('Own track', null, null, null),
      facts('Piko N', 'Piko', 'N', 160),
      facts('Marklin HO', 'Marklin', 'HO', 87),
      facts('Alpen H0', 'Alpen', 'H0', 87),
      facts('Arnold N', 'arnold', 'N', 160),
      facts('TT one', 'Tee', 'TT', 120),
      facts('Garden', 'Garden', 'G', 22.5),
      facts('Alpen B H0', 'Alpen', 'H0', 87),
      facts('Nameless maker H0', null, 'H0', 87),
    ];
    const groups = groupSystems(list, (f) => f);
    expect(groups.map((g) => scaleHeading(g))).toEqual(['H0 · 1:87', 'N · 1:160', 'Z · 1:220', 'TT · 1:120', 'O · 1:43.5, 1:48', 'G · 1:22.5', 'Other']);
    expect(groups[0]!.makers.map((m) => [m.maker, m.items.map((i) => i.name)])).toEqual([
      ['Alpen', ['Alpen B H0', 'Alpen H0']],
      ['Marklin', ['Marklin HO']],
      ['', ['Nameless maker H0']],
    ]);
    expect(groups[1]!.makers.map((m) => m.maker)).toEqual(['arnold', 'Piko']);
    expect([...systemOrder(list).keys()].slice(0, 4)).toEqual(['Alpen B H0', 'Alpen H0', 'Marklin HO', 'Nameless maker H0']);
  });
  it('names the line without the maker in front of it', () => {
    expect(lineOf(facts('Kiso Unitrack N', 'Kiso', 'N', 160))).toBe('Unitrack N');
    expect(lineOf(facts('Unitrack by Kiso', 'Kiso', 'N', 160))).toBe('Unitrack by Kiso');
    expect(lineOf(facts('Kiso', 'Kiso', 'N', 160))).toBe('Kiso');
  });
});

describe('searching the whole library', () => {
  async function searched() {
    const lib = await libraryOf(LIBRARY);
    const search = new LibrarySearch(lib.store, { pause: async () => {}, log: quiet });
    await search.start();
    return { ...lib, search };
  }
  const briefly = (a: ReturnType<LibrarySearch['search']>) => a.hits.map((h) => h.module + ' ' + h.article);

  it.each([
    ['an article number of another scale', '20-000', ['Kiso Unitrack N 20-000']],
    ['the number without its dash, the exact one before those that start so', '20000', ['Kiso Unitrack N 20-000']],
    ['the start of numbers, in the library order', '20-0', ['Kiso Unitrack N 20-000', 'Kiso Unitrack N 20-020']],
    ['part of a name, accents and umlaut spellings aside', 'gebogenes', ['Bergwerk C-Gleis H0 24130']],
    ['words of a name and of a system', 'straight tomo', ['Tomo Fine Track N 1021', 'Tomo Fine Track N 1022']],
    ['a number nobody has', '99999', []],
    ['nothing at all', '   ', []],
  ])('%s: %s', async (_what, query, expected) => {
    const { search } = await searched();
    const answer = search.search(query);
    expect(briefly(answer)).toEqual(expected);
    expect(answer.total).toBe(expected.length);
    expect(answer.complete).toBe(true);
  });

  it('gives many hits by rank and then in the grouped order, the limit cutting the list but not the count', async () => {
    const { search } = await searched();
    const all = search.search('straight');
    // H0 systems have no "straight" piece; N (Kiso, Tomo) first, then Z, then G; the system without a scale last.
    expect(briefly(all)).toEqual([
      'Kiso Unitrack N 20-000',
      'Kiso Unitrack N 20-020',
      'Tomo Fine Track N 1021',
      'Tomo Fine Track N 1022',
      'Zwerg Z 8500',
      'Zeta Line G Z100',
      'Workshop bits W1',
    ]);
    const cut = search.search('straight', 3);
    expect([cut.hits.length, cut.total]).toEqual([3, 7]);
    expect(groupHits(cut.hits).map((g) => [g.scaleKey, g.systems.map((s) => s.system.line + ': ' + s.hits.length)])).toEqual([['N', ['Unitrack N: 2', 'Fine Track N: 1']]]);
    expect(cut.hits[0]!.system).toEqual({ name: 'Kiso Unitrack N', maker: 'Kiso', line: 'Unitrack N', scaleKey: 'N', scale: 160 });
  });

  it('leaves discontinued systems and pieces out unless asked for them', async () => {
    const { search } = await searched();
    expect(briefly(search.search('20000'))).toEqual(['Kiso Unitrack N 20-000']);
    // Both numbers are the one typed: H0 comes first.
    expect(briefly(search.search('20000', 100, true))).toEqual(['Alpen A-Gleis H0 20000', 'Kiso Unitrack N 20-000']);
    expect(briefly(search.search('N-1'))).toEqual([]);
    expect(briefly(search.search('N-1', 100, true))).toEqual(['Old Iron N N-1']);
  });

  it('reads the systems only when started, one at a time in the grouped order, and answers from what it has so far', async () => {
    const lib = await libraryOf(LIBRARY);
    let release: () => void = () => {};
    const search = new LibrarySearch(lib.store, { pause: () => new Promise<void>((done) => (release = done)), log: quiet });
    expect(lib.fetched).toEqual(['config.json', 'final_conf.json']);
    const heard: number[] = [];
    search.onChange(() => heard.push(search.progress.done));
    void search.start();
    await new Promise((done) => setTimeout(done, 0));
    // The first system read is the first of H0 by maker; the N systems are not read yet.
    expect(lib.fetched.slice(2)).toEqual(['final_4.zvl']);
    expect(search.progress).toEqual({ done: 1, total: 8, failed: 0 });
    const early = search.search('20-000');
    expect([early.hits.length, early.complete]).toEqual([0, false]);
    for (let i = 0; i < 20 && !search.complete; i++) {
      release();
      await new Promise((done) => setTimeout(done, 0));
    }
    expect(lib.fetched.slice(2)).toEqual(['final_4.zvl', 'final_3.zvl', 'final_1.zvl', 'final_6.zvl', 'final_2.zvl', 'final_5.zvl', 'final_0.zvl', 'final_7.zvl']);
    expect(heard.at(-1)).toBe(8);
    expect(briefly(search.search('20-000'))).toEqual(['Kiso Unitrack N 20-000']);
  });

  it('goes on past a system that cannot be read and takes in a system changed later', async () => {
    const lib = await libraryOf(LIBRARY);
    lib.store.catalog.set('Broken N', { file: 'final_missing.zvl', system: 'N', scale: '160', manufacturer: 'Broken' });
    const search = new LibrarySearch(lib.store, { pause: async () => {}, log: quiet });
    await search.start();
    expect(search.progress).toEqual({ done: 9, total: 9, failed: 1 });
    expect(briefly(search.search('1021'))).toEqual(['Tomo Fine Track N 1021']);
    // The user's own copy of a system replaces the shipped pieces in the search.
    const own = lib.store.parseModule('Tomo Fine Track N', {
      _type: 'Module',
      name: 'Tomo Fine Track N',
      system: 'N',
      manufacturer: 'Tomo',
      _items: [{ _type: 'Rail', name: '1099', article: '1099', kind: 'straight', remark: 'Own straight' }],
    });
    lib.store.addSessionModule(own);
    expect(briefly(search.search('1021'))).toEqual([]);
    expect(briefly(search.search('own straight'))).toEqual(['Tomo Fine Track N 1099']);
  });
});
