import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { createPlanDocument } from '../app/documents';
import type { PlanDocument } from '../document/plan-document';
import { readZvl, type ZvlNode } from '../document/zvl';
import { MemoryModuleStore, type TrackModuleStore } from '../track/module-store';
import { RefExt } from '../track/placed';
import { fixtureModuleText } from '../track/testing/fixtures';
import { MemoryUserFileStore } from '../storage/user-files';
import { ModuleStore, moduleCollection } from './module-store';
import { openingNotice, openingNoticeLines, unresolvedPieces } from './opening-notice';

const quiet = { log: () => {}, warn: () => {}, error: () => {} };
const ASSETS = path.join(path.dirname(fileURLToPath(import.meta.url)), 'testing', 'assets');

const piece = (id: number, mod: string, refname: string, more = ''): string =>
  `<RefExt id="${id}" refname="${refname}" mod="${mod}"${more}/>`;

/**
 * Module "fx" has G1 but neither X9 nor Y1; "nope" is installed nowhere. Piece 2 has a position
 * that is no number, piece 3 a label height that is none, piece 4 a line style there is not.
 */
const PLAN = [
  '<?xml version="1.0" encoding="UTF-8"?>',
  '<Plan version="5">',
  piece(1, 'fx', 'G1'),
  piece(2, 'fx', 'G1', ' pos="abc,NaN,0"'),
  piece(3, 'fx', 'G1', ' rns="1" rnh="big"'),
  piece(4, 'fx', 'G1', ' lineStyle="wavy"'),
  ...[10, 11, 12].map((id) => piece(id, 'fx', 'X9', ' pos="100,200,0"')),
  piece(13, 'fx', 'Y1'),
  // A plan file keeps the angle brackets of an article escaped once more.
  piece(14, 'fx', 'X&amp;lt;2'),
  piece(20, 'nope', 'N1', ' pos="5,5,0"'),
  `<Group id="30">${piece(21, 'nope', 'N2')}</Group>`,
  '</Plan>',
].join('\n');

async function openWith(modules: (context: never) => TrackModuleStore, text = PLAN): Promise<PlanDocument> {
  const doc = createPlanDocument({ modules: modules as never, ...quiet });
  await doc.load(readZvl(text)!);
  return doc;
}
const withFixture = (context: never): TrackModuleStore => {
  const store = new MemoryModuleStore(context);
  store.addModuleText('fx', fixtureModuleText());
  return store;
};

function nodesById(root: ZvlNode): Map<string, ZvlNode> {
  const out = new Map<string, ZvlNode>();
  const walk = (list: ZvlNode[] | undefined): void => {
    for (const n of list ?? []) {
      if (n._type === 'RefExt') out.set(String(n.id), n);
      walk(n._items);
    }
  };
  walk(root._items);
  return out;
}

describe('what an opened plan could not take', () => {
  it('counts the pieces that resolve to nothing by reason, and writes them back as read', async () => {
    const doc = await openWith(withFixture);
    const pieces = unresolvedPieces(doc.model.elements, doc.modules as TrackModuleStore);
    expect(pieces.count).toBe(7);
    expect([...pieces.unknownArticles]).toEqual([['fx', new Map([['X9', 3], ['Y1', 1], ['X<2', 1]])]]);
    expect([...pieces.notInstalled]).toEqual([['nope', 2]]);
    const read = nodesById(readZvl(PLAN)!);
    const written = nodesById(readZvl(doc.planFileText())!);
    for (const id of ['10', '11', '12', '13', '14', '20', '21']) expect(written.get(id), id).toMatchObject(read.get(id)!);
  });

  it('notes each value that could not be read, with what replaced it', async () => {
    const doc = await openWith(withFixture);
    expect(doc.lastLoadReplaced.count).toBe(3);
    expect(doc.lastLoadReplaced.values).toEqual([
      { type: 'RefExt', id: '2', attribute: 'pos', text: 'abc,NaN,0', replacement: '0,0,0' },
      { type: 'RefExt', id: '3', attribute: 'rnh', text: 'big', replacement: '0' },
      { type: 'RefExt', id: '4', attribute: 'lineStyle', text: 'wavy', replacement: 'solid' },
    ]);
    // Nothing is noted for a plan read without faults, nor kept from the previous one.
    await doc.load(readZvl('<Plan version="5"><RefExt id="1" refname="G1" mod="fx" pos="1,2,3"/></Plan>')!);
    expect(doc.lastLoadReplaced).toEqual({ values: [], count: 0 });
  });

  it('names a replaced parameter by its name on the element that holds it', async () => {
    const doc = await openWith(withFixture, '<Plan version="5"><Properties id="7"><f id="scale" value="87"/><f id="minTrackRadius" value="wide"/></Properties></Plan>');
    expect(doc.lastLoadReplaced.values).toEqual([{ type: 'Properties', id: '7', attribute: 'minTrackRadius', text: 'wide', replacement: '0' }]);
  });

  it('tells both in one notice, in lines the user can read', async () => {
    const doc = await openWith(withFixture);
    expect(openingNotice(doc, doc.modules as TrackModuleStore)).toEqual([
      '7 pieces could not be drawn. They stay in the plan and are saved as they were read.',
      'Unknown article (5): fx: X9 (3), Y1, X<2',
      'Track system not installed (2): nope (2)',
      '3 values could not be read and were replaced; the plan is saved with the replacements:',
      'RefExt 2, pos: "abc,NaN,0" became 0,0,0',
      'RefExt 3, rnh: "big" became 0',
      'RefExt 4, lineStyle: "wavy" became solid',
    ]);
  });

  it('shortens long lists and says nothing for a plan taken whole', () => {
    const many = new Map(Array.from({ length: 10 }, (_, i) => ['A' + i, 1] as [string, number]));
    const values = Array.from({ length: 7 }, (_, i) => ({ type: 'RefExt', id: String(i), attribute: 'pos', text: 'x', replacement: null }));
    const lines = openingNoticeLines({ count: 10, unknownArticles: new Map([['m', many]]), notInstalled: new Map() }, { values, count: 70 });
    expect(lines[1]).toBe('Unknown article (10): m: A0, A1, A2, A3, A4, A5, A6, A7, and 2 more');
    expect(lines[3]).toBe('RefExt 0, pos: "x" became nothing (left out)');
    expect(lines.at(-1)).toBe('and 65 more');
    expect(openingNoticeLines({ count: 0, unknownArticles: new Map(), notInstalled: new Map() }, { values: [], count: 0 })).toEqual([]);
  });

  it('counts a module the window store could not load as not installed', async () => {
    const collection = moduleCollection(quiet);
    collection.addStore(new MemoryUserFileStore());
    let store: ModuleStore | null = null;
    const doc = await openWith(
      (context) => {
        store = new ModuleStore({
          root: 'modules/',
          fetchBytes: async (url) => new Uint8Array(await readFile(path.join(ASSETS, url.replace(/^modules\//, '')))),
          collection,
          context,
          log: quiet,
        });
        return store;
      },
      '<Plan version="5">' + piece(1, 'Plain', 'G1') + piece(2, 'Plain', 'G404') + piece(3, 'Missing', 'G1') + piece(4, 'Nowhere', 'G1') + '</Plan>',
    );
    await store!.start();
    await Promise.allSettled([...doc.requestedModules].map((name) => store!.loadModule(name)));
    const pieces = unresolvedPieces(doc.model.elements, store);
    expect((doc.model.findElement('1') as RefExt).isResolved()).toBe(true);
    expect([...pieces.unknownArticles]).toEqual([['Plain', new Map([['G404', 1]])]]);
    expect([...pieces.notInstalled]).toEqual([['Missing', 1], ['Nowhere', 1]]);
  });
});
