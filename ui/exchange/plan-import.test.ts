import { describe, expect, it } from 'vitest';
import type { Element } from '../document/element';
import { IMPORT_TEXTS } from './import-dispatch';
import { importPlanFiles, menuImportExtensions, zvlRootIsModule, type PlanImportTarget } from './plan-import';

const utf8 = (s: string) => new TextEncoder().encode(s);
const SVG = utf8(
  '<svg xmlns="http://www.w3.org/2000/svg"><rect width="10" height="5"/><circle cx="3" cy="3" r="2"/></svg>',
);
const HPGL = utf8('IN;SP1;PU0,0;PD100,0,100,100;PU;');

function target() {
  const inserted: Element[][] = [];
  const events: string[] = [];
  const t: PlanImportTarget = {
    insertImage: async (_bytes, mime, name) => {
      events.push('image ' + name + ' ' + mime);
      return true;
    },
    zvl: async (file) => void events.push('zvl ' + file.name),
    legacy: async (file) => void events.push('kmo ' + file.name),
    mimeType: (ext) => 'image/' + ext,
    toast: (text, ...args) => events.push('toast ' + text.replace('{0}', args.join(','))),
    log: () => {},
    services: {
      textures: null,
      placement: async () => null,
      toast: (text, ...args) => events.push('toast ' + text.replace('{0}', args.join(','))),
      log: () => {},
    },
    insertPending: (elements) => {
      events.push('insert ' + elements.length);
      inserted.push(elements);
    },
  };
  return { t, inserted, events };
}

describe('importing chosen files', () => {
  it('inserts what every file gave once, together, after all files were read', async () => {
    const { t, inserted, events } = target();
    const n = await importPlanFiles(
      [
        { name: 'drawing.svg', bytes: SVG },
        { name: 'photo.png', bytes: new Uint8Array([1]) },
        { name: 'plot.plt', bytes: HPGL },
      ],
      t,
    );
    expect(events).toEqual([
      'image photo.png image/png',
      'toast Inserted image: photo.png',
      'insert ' + n,
    ]);
    expect(inserted.length).toBe(1);
    expect(inserted[0].map((e) => e.type)).toContain('Group');
    expect(n).toBeGreaterThan(1);
  });

  it('inserts the pictures of several files together with the rest; a picture alone is placed by hand', async () => {
    const { t, inserted, events } = target();
    const made: string[] = [];
    t.pictureElement = async (_bytes, _mime, name) => {
      if (name === 'broken.gif') return null;
      made.push(name);
      return { type: 'Image2d', id: name } as unknown as Element;
    };
    const pictures = ['a.png', 'b.jpg', 'broken.gif'].map((name) => ({
      name,
      bytes: new Uint8Array([1]),
    }));
    await importPlanFiles([...pictures, { name: 'drawing.svg', bytes: SVG }], t);
    expect(made).toEqual(['a.png', 'b.jpg']);
    expect(inserted.length).toBe(1);
    expect(inserted[0].filter((e) => e.type === 'Image2d').map((e) => e.id)).toEqual([
      'a.png',
      'b.jpg',
    ]);
    expect(events.filter((e) => e.startsWith('toast'))).toEqual([
      'toast Inserted image: a.png',
      'toast Inserted image: b.jpg',
      'toast Failed to load image: broken.gif',
    ]);

    const alone = target();
    alone.t.pictureElement = t.pictureElement;
    await importPlanFiles([pictures[0]], alone.t);
    expect(alone.events).toEqual(['image a.png image/png', 'toast Inserted image: a.png']);
    expect(alone.inserted).toEqual([]);
  });

  it('adds nothing for a file that fails and names it; the others still come in', async () => {
    const { t, inserted, events } = target();
    await importPlanFiles([{ name: 'broken.svg', bytes: utf8('<svg><g></svg>') }], t);
    expect(inserted).toEqual([]);
    expect(events).toEqual([
      expect.stringMatching('^toast ' + IMPORT_TEXTS.svgFailed.replace('{0}', 'broken\\.svg')),
    ]);

    const again = target();
    await importPlanFiles(
      [
        { name: 'broken.svg', bytes: utf8('<svg><g></svg>') },
        { name: 'good.svg', bytes: SVG },
      ],
      again.t,
    );
    expect(again.inserted.length).toBe(1);
  });

  it('names the files no reader takes and still reads the others', async () => {
    const { t, inserted, events } = target();
    t.notImported = (file) => events.push('not imported ' + file.name);
    await importPlanFiles(
      [
        { name: 'notes.txt', bytes: utf8('hello') },
        { name: 'stock.inv', bytes: new Uint8Array(8) },
        { name: 'drawing.SVG', bytes: SVG },
        { name: 'scene.bin', bytes: new Uint8Array(4) },
      ],
      t,
    );
    expect(events).toEqual(['not imported notes.txt', 'not imported stock.inv', 'insert 1']);
    expect(inserted[0].map((e) => e.type)).toEqual(['Group']);
  });

  it('hands plan files to their questions and inserts nothing itself', async () => {
    const { t, events } = target();
    expect(
      await importPlanFiles(
        [
          { name: 'a.zvl', bytes: utf8('<Plan/>') },
          { name: 'b.KMO', bytes: new Uint8Array(4) },
        ],
        t,
      ),
    ).toBe(0);
    expect(events).toEqual(['zvl a.zvl', 'kmo b.KMO']);
  });
});

describe('the kinds the import menu offers', () => {
  it.each([
    [
      'without placement and STL dialogs',
      {},
      ['gltf', 'glb', '3mf', 'stl', 'inv', 'r16'],
      ['svg', 'dxf', 'zvl', 'kmo', 'png', 'obj', '3ds', 'plt'],
    ],
    [
      'with both',
      { placementAvailable: true, stlDialogs: async () => null },
      ['inv', 'r16'],
      ['gltf', 'glb', '3mf', 'stl', 'svg'],
    ],
  ])('%s', (_name, more, absent, present) => {
    const offered = menuImportExtensions({ placement: async () => null, ...more });
    for (const ext of absent) expect(offered).not.toContain(ext);
    for (const ext of present) expect(offered).toContain(ext);
  });
});

describe('telling a module file from a plan by its root', () => {
  const cp1252 = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));
  it.each([
    ['<Module name="Yard"><Rail/></Module>', true],
    ['<?xml version="1.0" encoding="UTF-8"?>\n<Module name="Yard">', true],
    ['\ufeff<?xml version="1.0"?>\r\n<!-- a track system -->\n<!-- of ours -->\n\t<Module>', true],
    ['<Module/>', true],
    ['<?xml version="1.0"?>\n<Plan version="5"><Module name="inside"/></Plan>', false],
    ['<!-- <Module> -->\n<Plan version="5"/>', false],
    ['<Modules/>', false],
    ['<ModuleX name="a"/>', false],
    ['text <Module>', false],
    ['', false],
  ])('%j is a module file: %s', (text, expected) => {
    expect(zvlRootIsModule(new TextEncoder().encode(text))).toBe(expected);
  });

  it('reads the older single-byte encoding', () => {
    expect(zvlRootIsModule(cp1252('<?xml version="1.0" encoding="windows-1252"?><Module name="M\u00e4rklin">'))).toBe(true);
  });
});
