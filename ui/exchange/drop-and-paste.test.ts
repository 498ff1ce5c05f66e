import { describe, expect, it } from 'vitest';
import { sha256Hex } from '../foundation/sha256';
import { makeZvlNode } from '../document/zvl';
import {
  DROP_TEXTS,
  dropLoader,
  droppedDocumentKind,
  imageTextureId,
  moduleChangeLines,
  pasteHandlers,
  pastedElementNodes,
  pastedFileName,
  svgCarriedJson,
  zvlInsertForm,
  importLegacyPlanFile,
  importZvl,
  importModuleNode,
  MODULE_IMPORT_TEXTS,
  type DropHandlers,
  type PlanChoice,
  type PlanFileHandlers,
  type PasteItem,
} from './drop-and-paste';

const bytes = (s: string) => new TextEncoder().encode(s);

describe('drop', () => {
  it('takes the MTL before the image and the image before the OBJ; a failing file does not stop the rest', async () => {
    const events: string[] = [];
    const handlers: DropHandlers = {
      insertImage: async (_b, mime, prefix) => (events.push(`image ${prefix} ${mime}`), prefix !== 'bad.png'),
      zvl: async (f) => void events.push('zvl ' + f.name),
      legacy: async (f) => void events.push('legacy ' + f.name),
      byExtension: async (f) => {
        events.push('read ' + f.name);
        if (f.name === 'scene.mtl') throw new Error('broken');
      },
      mimeType: (ext) => 'image/' + ext,
      toast: (text, ...args) => void events.push(text.replace('{0}', args[0])),
      log: (m) => void events.push('log ' + m),
    };
    const files = ['scene.obj', 'old.kmo', 'wood.png', 'bad.png', 'scene.mtl', 'plan.zvl'].map((name) => ({ name, bytes: bytes(name) }));
    await dropLoader(files, handlers);
    expect(events).toEqual([
      'read scene.mtl',
      'log Failed to import scene.mtl',
      'image wood.png image/png',
      DROP_TEXTS.imageInserted.replace('{0}', 'wood.png'),
      'image bad.png image/png',
      DROP_TEXTS.imageFailed.replace('{0}', 'bad.png'),
      'read scene.obj',
      'legacy old.kmo',
      'zvl plan.zvl',
    ]);
  });

  it.each([
    [{ version: '5' }, false, 87],
    [{ version: '4.9' }, true, null],
    [{}, true, null],
  ])('inserts a plan with %o in the older form: %s', (attrs, legacy, scale) => {
    const form = zvlInsertForm(makeZvlNode('Plan', attrs));
    expect(form.legacy).toBe(legacy);
    if (scale !== null) expect(form.scale).toBe(scale);
    else expect(form.scale).toBeGreaterThan(0);
  });

  it('lists module changes with plus and minus lines, nothing when the names agree', () => {
    expect(moduleChangeLines(['a', 'b', 'c'], ['b', 'd'])).toEqual(['Added elements:', '+a', '+c', 'Removed elements:', '-d']);
    expect(moduleChangeLines(['a'], ['a'])).toBeNull();
    expect(moduleChangeLines([], ['x'])).toEqual(['Removed elements:', '-x']);
  });

  it('names documents and files as the drop or paste had them', () => {
    expect(droppedDocumentKind('C:\\plans\\a.zvl')).toBe('file-system');
    expect(droppedDocumentKind('a.zvl')).toBe('local');
    const b = bytes('png data');
    expect(imageTextureId(b)).toBe('clipboard-' + sha256Hex(b).slice(0, 16));
    expect(imageTextureId(b, 'wood.png')).toMatch(/^wood\.png-[0-9a-f]{16}$/);
    expect(pastedFileName('Shot.PNG', b, 'paste')).toBe('clipboard-' + sha256Hex(b).slice(0, 16) + '.png');
    expect(pastedFileName(undefined, b, 'paste')).toBe('clipboard-' + sha256Hex(b).slice(0, 16));
    expect(pastedFileName('', b, 'drop')).toBe('dropped-file');
    expect(pastedFileName('x.stl', b, 'drop')).toBe('x.stl');
  });
});

function planHandlers(choice: PlanChoice, root: ReturnType<typeof makeZvlNode> | null | 'throw') {
  const events: string[] = [];
  const h: PlanFileHandlers = {
    ask: async (title, message, buttons) => (events.push(`ask ${title} | ${message} | ${buttons.join(',')}`), choice),
    parse: () => {
      if (root === 'throw') throw new Error('bad');
      return root;
    },
    replace: async (_n, name, kind) => void events.push(`replace ${name} ${kind}`),
    replaceLegacy: async (_b, name) => {
      events.push('legacy ' + name);
      throw new Error('broken plan');
    },
    openInNewTab: (t) => void events.push('tab ' + t.name),
    insert: (nodes, form) => void events.push(`insert ${nodes.length} ${form.legacy} ${form.scale}`),
    importModule: async (n) => void events.push('module ' + n._type),
    toast: (text, ...a) => void events.push(text.replace('{0}', a[0])),
    log: (m) => void events.push('log ' + m),
  };
  return { h, events };
}

describe('plan files', () => {
  const plan = makeZvlNode('Plan', { version: '5' }, [makeZvlNode('Group'), makeZvlNode('Text')]);
  it.each([
    ['Insert', ['insert 2 false 87']],
    ['Replace', ['replace dir/a.zvl file-system']],
    ['Open in new tab', ['tab dir/a.zvl']],
    ['Cancel', []],
  ] as const)('a dropped plan with the answer %s', async (choice, after) => {
    const { h, events } = planHandlers(choice, plan);
    await importZvl(bytes('x'), 'dir/a.zvl', h);
    expect(events).toEqual([
      `ask ${DROP_TEXTS.replaceTitle} | ${DROP_TEXTS.replaceOrInsert} | Cancel,Insert,Replace,Open in new tab`,
      ...after,
    ]);
  });

  it('sends a module to the module import without asking and reports a file that does not parse', async () => {
    const m = planHandlers('Insert', makeZvlNode('Module'));
    await importZvl(bytes('x'), 'm.zvl', m.h);
    expect(m.events).toEqual(['module Module']);
    const bad = planHandlers('Insert', 'throw');
    await importZvl(bytes('x'), 'b.zvl', bad.h);
    expect(bad.events).toEqual(['log ' + DROP_TEXTS.zvlParseFailed, DROP_TEXTS.zvlImportFailed.replace('{0}', 'b.zvl')]);
  });

  it('asks before replacing with a legacy plan and logs a failing load', async () => {
    const { h, events } = planHandlers('Replace', null);
    await importLegacyPlanFile(bytes('x'), 'old.kmo', h, DROP_TEXTS.replaceOrTab);
    expect(events).toEqual([
      `ask ${DROP_TEXTS.replaceTitle} | ${DROP_TEXTS.replaceOrTab} | Cancel,Replace,Open in new tab`,
      'legacy old.kmo',
      'log ' + DROP_TEXTS.droppedPlanFailed,
    ]);
  });
});

describe('paste', () => {
  it('tries the handlers in order; the first that takes an item ends the paste; throwing counts as not taken', async () => {
    const seen: string[] = [];
    const json = (i: PasteItem) => (seen.push('json ' + i.type), i.type === 'vector-json' && pastedElementNodes(i.data) !== null);
    const thrower = (i: PasteItem) => {
      seen.push('throw ' + i.type);
      throw new Error('x');
    };
    const text = (i: PasteItem) => (seen.push('text ' + i.type), i.type === 'text');
    const items: PasteItem[] = [
      { type: 'vector-json', source: 'paste', data: '[not json' },
      { type: 'html', source: 'paste', data: '<b>x</b>' },
      { type: 'text', source: 'paste', data: 'hello' },
    ];
    expect(await pasteHandlers(items, [json, thrower, text], true)).toBe(true);
    expect(seen).toEqual(['json vector-json', 'throw vector-json', 'text vector-json', 'json text', 'throw text', 'text text']);
    expect(await pasteHandlers([items[0]], [json])).toBe(false);
  });

  it('reads vector JSON only as an array and the JSON our SVG carries', () => {
    expect(pastedElementNodes('  [{"_type":"Group"}] ')).toEqual([{ _type: 'Group' }]);
    expect(pastedElementNodes('{"a":1}')).toBeNull();
    expect(pastedElementNodes('[1,')).toBeNull();
    expect(svgCarriedJson({ 'data-zvl': encodeURIComponent('[1]') })).toBe('[1]');
    expect(svgCarriedJson({ 'data-zvl': '%E0%A4%A' })).toBeNull();
    expect(svgCarriedJson({})).toBeNull();
  });
});

describe('a dropped module', () => {
  it('that cannot be built is logged and named as not imported, without a question', async () => {
    const events: string[] = [];
    await importModuleNode(makeZvlNode('Module', { name: 'Broken' }), 'dir/broken.zvl', {
      build: () => {
        throw new Error('bad piece');
      },
      elementNames: () => [],
      libraryModule: async () => null,
      showChanges: async () => void events.push('changes'),
      canInstall: () => true,
      askInstall: async () => (events.push('ask'), 'Install'),
      install: async () => void events.push('install'),
      addForSession: () => void events.push('session'),
      toast: (text, ...a) => void events.push(text.replace('{0}', a[0]!)),
      log: (m) => void events.push('log ' + m),
    });
    expect(events).toEqual(['log ' + MODULE_IMPORT_TEXTS.failed, DROP_TEXTS.zvlImportFailed.replace('{0}', 'dir/broken.zvl')]);
  });
});
