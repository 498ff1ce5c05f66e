// Where each file handed to the window at start goes: the first plan opens here, further plans
// in new windows, and every other file comes into the plan by its kind, as a drop of it would.
import { describe, expect, it } from 'vitest';
import { importHandedFiles, type PlanImportTarget } from '../exchange/plan-import';
import { openPlansAndImports } from './handed-plans';

const utf8 = (s: string) => new TextEncoder().encode(s);
const FILES: Record<string, Uint8Array> = {
  '/home/u/oval.zvl': utf8('<Plan version="5"/>'),
  '/home/u/old.kmo': new Uint8Array([1, 2]),
  '/home/u/Second.ZVL': utf8('<Plan version="5"/>'),
  '/home/u/photo.png': new Uint8Array([137, 80]),
  '/home/u/scan.JPG': new Uint8Array([255, 216]),
  '/home/u/drawing.svg': utf8('<svg xmlns="http://www.w3.org/2000/svg"><rect width="10" height="5"/></svg>'),
  '/home/u/plot.plt': utf8('IN;SP1;PU0,0;PD100,0,100,100;PU;'),
  '/home/u/part.stl': utf8('solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid s\n'),
  '/home/u/notes.txt': utf8('hello'),
};

/** Opens the paths as the start-up does, recording where each file went. */
async function route(paths: string[], { withHandler = true } = {}) {
  const events: string[] = [];
  const target: PlanImportTarget = {
    insertImage: async (_b, mime, name) => {
      events.push('picture ' + name + ' ' + mime);
      return true;
    },
    zvl: async (f) => void events.push('plan question ' + f.name),
    legacy: async (f) => void events.push('legacy question ' + f.name),
    mimeType: (ext) => (ext === 'jpg' ? 'image/jpeg' : 'image/' + ext),
    toast: () => {},
    log: () => {},
    services: {
      textures: null,
      placement: async () => null,
      stlDialogs: async (stl, title) => (events.push('stl dialogs ' + title + ' ' + stl.positions.length / 9), null),
      toast: (text, ...args) => events.push('toast ' + text.replace('{0}', args.join(','))),
      log: () => {},
    },
    insertPending: (elements) => events.push('insert ' + elements.map((e) => e.type).join(',')),
    notImported: (f) => events.push('not imported ' + f.name),
  };
  const result = await openPlansAndImports(
    paths,
    {
      openPlanInNewWindow: async (p) => void events.push('new window ' + p),
      importFiles: async (list) => {
        await importHandedFiles(list, { read: async (p) => FILES[p] ?? Promise.reject(new Error('no such file')), unreadable: (p) => events.push('unreadable ' + p) }, target);
      },
    },
    withHandler ? async ({ path }) => (events.push('here ' + path), true) : null,
  );
  return { result, events };
}

describe('files handed to the window at start', () => {
  it.each([
    ['/home/u/oval.zvl', ['here /home/u/oval.zvl']],
    ['/home/u/old.kmo', ['here /home/u/old.kmo']],
    ['/home/u/photo.png', ['picture photo.png image/png']],
    ['/home/u/scan.JPG', ['picture scan.JPG image/jpeg']],
    ['/home/u/drawing.svg', ['insert Group']],
    ['/home/u/plot.plt', ['insert Group']],
    ['/home/u/part.stl', ['stl dialogs part.stl 1']],
    ['/home/u/notes.txt', ['not imported notes.txt']],
    ['/home/u/gone.svg', ['unreadable /home/u/gone.svg']],
  ])('%s goes where its kind belongs', async (path, expected) => {
    const { events } = await route([path]);
    expect(events).toEqual(expected);
  });

  it('opens the first plan here, the next in a new window, and brings the other files into the plan together, pictures first', async () => {
    const { result, events } = await route(['/home/u/drawing.svg', '/home/u/oval.zvl', '/home/u/photo.png', '/home/u/Second.ZVL', '/home/u/plot.plt']);
    expect(result).toBe(true);
    expect(events).toEqual(['here /home/u/oval.zvl', 'new window /home/u/Second.ZVL', 'picture photo.png image/png', 'insert Group,Group']);
  });

  it('without a handler (a window opened for a plan of its parent) every plan opens in a new window', async () => {
    const { result, events } = await route(['/home/u/oval.zvl', '/home/u/old.kmo'], { withHandler: false });
    expect(result).toBe(false);
    expect(events).toEqual(['new window /home/u/oval.zvl', 'new window /home/u/old.kmo']);
  });
});
