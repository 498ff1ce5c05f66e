import { describe, expect, it } from 'vitest';
import { PlacedElement, worldPose } from '../document/element';
import { snapshotState } from '../document/model';
import { meshCachePolicy, type MeshCacheHolder } from '../document/parametric';
import type { StoredTexture, TextureStore } from '../document/services';
import type { ZvlNode } from '../document/zvl';
import { exchangeClipboardCodec as codec } from '../exchange/clipboard-codec';
import { pasteHandlers } from '../exchange/drop-and-paste';
import { drawingModel, elementFromText } from './testing/drawing-fixture';
import { RefExt } from '../track/placed';
import { fixtureModel, pieceLayer } from '../track/testing/fixtures';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import {
  EditorClipboard,
  clipboardCopies,
  clipboardJson,
  copySelection,
  elementsFromJson,
  itemElementJson,
  pastedElementsHandler,
  pasteItemsFromEvent,
  pasteItemsFromRecord,
  pictureSize,
  type AsyncClipboardItemLike,
  type PasteDataLike,
} from './clipboard';
import { ovalEditor } from './testing/editor-fixture';
import { FakeClock } from './testing/fake-clock';
import { OrthoView, RecordingDisplay } from './testing/ortho-view';
import { PointerScript } from './testing/pointer-script';
import { Editor } from './editor';

const SETTINGS = { copySvg: false, copyPng: false, maxWidth: 1920, maxHeight: 1080 };

/** An empty plan of the fixture module in an editor, to paste into. */
function emptyEditor() {
  const { model, context } = fixtureModel();
  snapshotState(model, true);
  const view = new OrthoView(1, { x: 300, y: 360 }, { width: 1600, height: 1200 });
  const editor = new Editor(model, { clock: new FakeClock(), settingOverrides: { snapGrid: false } });
  editor.attachView(view, new RecordingDisplay());
  const clipboard = new EditorClipboard(editor, codec);
  clipboard.setPasteHandler((items) => pasteHandlers(items, [pastedElementsHandler(editor, codec)]));
  return { model, context, editor, clipboard, script: new PointerScript(editor, view) };
}

const pieces = (elements: readonly unknown[]) => elements.filter((e): e is RefExt => e instanceof RefExt);
const linksOf = (p: RefExt) => p.connectorIds().map((c) => p.connectedElement(c));

describe('copy and paste of plan elements', () => {
  it('keeps the link between two copied pieces and drops the link of a piece copied alone', () => {
    const source = ovalEditor();
    const [a, b] = source.pieces;
    source.editor.selectElements([a, b], true);
    const both = elementsFromJson(copySelection(source.editor, { settings: SETTINGS })!.text, source.model.context, null, codec)!;
    // in the oval each piece has two neighbours: only the link between the two copied ones is kept
    const kept = (p: RefExt, other: string) => linksOf(p).map((l) => (l === other ? other : null));
    expect(linksOf(a).filter((l) => l !== null)).toHaveLength(2);
    expect(pieces(both).map(linksOf)).toEqual([kept(a, b.id), kept(b, a.id)]);
    expect(linksOf(pieces(both)[0])).toContain(b.id);
    source.editor.selectElements([a], true);
    const alone = elementsFromJson(copySelection(source.editor, { settings: SETTINGS })!.text, source.model.context, null, codec)!;
    expect(linksOf(pieces(alone)[0]).every((l) => l === null)).toBe(true);
  });

  it('pastes two pieces into another plan as one drag that drops them connected to each other under the pointer', async () => {
    const source = ovalEditor();
    const [a, b] = source.pieces;
    source.editor.selectElements([a, b], true);
    const record = copySelection(source.editor, { settings: SETTINGS })!;
    const target = emptyEditor();
    expect(await target.clipboard.paste(record)).toBe(true);
    expect(target.editor.state).toBe('dragging_elements');
    target.script.move({ x: 600, y: 400 });
    target.script.move({ x: 800, y: 500 });
    target.script.up({ x: 800, y: 500 });
    const placed = pieces(target.model.elements);
    expect(placed).toHaveLength(2);
    const [p, q] = placed;
    expect(p.id).not.toBe(q.id);
    expect(linksOf(p)).toContain(q.id);
    expect(linksOf(q)).toContain(p.id);
    expect(p.pose.position.x).toBeCloseTo(800, 6);
    expect(p.pose.position.y).toBeCloseTo(500, 6);
    // one undo step takes the paste away
    target.editor.undo();
    expect(pieces(target.model.elements)).toHaveLength(0);
  });

  it('pastes a long line with sidings as one undo step, every link among the pieces kept and none made to the plan far away', async () => {
    // 240 straights in a line, a switch with a two-piece siding every 20 pieces
    const { model, context } = fixtureModel();
    const { pieces: laid, lay } = pieceLayer(context);
    let at = new Pose(new Vec3(0, 0, 0), new Vec3(1, 0, 0));
    let prev: { e: RefExt; c: string } | null = null;
    for (let k = 1; laid.length < 240; k++) {
      const e = lay(k % 20 === 0 ? 'WL' : 'G1', at, prev);
      if (k % 20 === 0) {
        const s = lay('G1', e.connectorPose('c2')!, { e, c: 'c2' });
        lay('G1', s.connectorPose('c1')!, { e: s, c: 'c1' });
      }
      prev = { e, c: 'c1' };
      at = e.connectorPose('c1')!;
    }
    model.addElements(laid);
    snapshotState(model, true);
    const source = new Editor(model, { clock: new FakeClock() });
    source.attachView(new OrthoView(0.05, { x: 400, y: 300 }, { width: 1600, height: 1200 }), new RecordingDisplay());
    source.selectAll();
    const record = copySelection(source, { settings: SETTINGS })!;
    /** Each piece's neighbours by their place in the line, so that the copies compare with the originals. */
    const shape = (list: RefExt[]) => {
      const index = new Map(list.map((p, i) => [p.id, i]));
      return list.map((p) => linksOf(p).map((id) => (id === null ? null : (index.get(id) ?? 'outside'))));
    };

    const target = emptyEditor();
    const existing = pieceLayer(target.context).lay('G1', new Pose(new Vec3(0, -30000, 0), new Vec3(1, 0, 0)), null);
    existing.id = 'kept';
    target.model.addElements([existing]);
    snapshotState(target.model, true);
    const before = target.model.current;
    expect(await target.clipboard.paste(record)).toBe(true);
    target.script.move({ x: 500, y: 500 });
    target.script.up({ x: 500, y: 500 });
    const pasted = pieces(target.model.elements).filter((p) => p.id !== 'kept');
    expect(pasted).toHaveLength(laid.length);
    // the line is joined throughout: about two links a piece
    expect(shape(laid).flat().filter((i) => typeof i === 'number').length).toBeGreaterThan(400);
    expect(shape(pasted)).toEqual(shape(laid));
    expect(linksOf(existing).every((l) => l === null)).toBe(true);
    expect(target.model.current).toBe(before + 1);
    target.editor.undo();
    expect(pieces(target.model.elements).map((p) => p.id)).toEqual(['kept']);
  });

  it('copies an element from inside an entered group at its world place', () => {
    const model = drawingModel();
    const group = elementFromText('<Group id="1" pos="100,50,0" dir="0,1,0"><Path id="2" pos="10,0,0" path="M0 0L10 0L10 10z"/></Group>', model.context) as PlacedElement;
    model.addElements([group]);
    const editor = new Editor(model);
    const stored = model.findElement('1') as PlacedElement;
    editor.setEnteredGroup(stored);
    const child = model.findElement('2') as PlacedElement;
    editor.selectElements([child], true);
    const copy = elementsFromJson(copySelection(editor, { settings: SETTINGS })!.text, model.context, null, codec)![0];
    const world = worldPose(child);
    expect(copy.pose.position.x).toBeCloseTo(world.position.x, 9);
    expect(copy.pose.position.y).toBeCloseTo(world.position.y, 9);
    expect(copy.pose.dir.y).toBeCloseTo(1, 9);
    expect(copy.frame).toBe('');
  });

  it('with "clipboardCopySvg" puts an SVG on the clipboard as the text, and pasting it restores the elements exactly', async () => {
    const model = drawingModel();
    model.addElements([
      elementFromText('<Path id="1" pos="0,0,0" color="ff0000" path="M0 0L60 0L60 30z" width="0.5"/>', model.context),
      elementFromText('<Shape id="2" pos="100,10,0" shape="circle" width="20" height="20"/>', model.context),
    ]);
    const editor = new Editor(model);
    editor.selectAll();
    const json = copySelection(editor, { settings: SETTINGS })!.text;
    const record = copySelection(editor, { settings: { ...SETTINGS, copySvg: true }, codec })!;
    expect(record.text).toBe(record.svg);
    expect(record.svg).toContain(' data-zvl="');
    const items = await pasteItemsFromRecord(record);
    expect(items.map((i) => i.type)).toEqual(['svg']);
    expect(itemElementJson(items[0], codec)).toBe(json);
    const nodes = (JSON.parse(json) as ZvlNode[]).map((n) => JSON.stringify(n));
    const back = elementsFromJson(itemElementJson(items[0], codec)!, model.context, null, codec)!;
    expect(back.map((e) => JSON.stringify(e.toNode(false)))).toEqual(nodes);
    // another program's SVG carries no elements: it goes to the drawing import
    expect(codec.svgElementJson('<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>')).toBeNull();
    expect(codec.svgElementJson('<svg data-zvl="%ZZ"></svg>')).toBeNull();
  });
});

/** A texture store with the textures given. */
function memoryStore(textures: StoredTexture[]): TextureStore & { put: string[] } {
  const map = new Map(textures.map((t) => [t.name, t]));
  const put: string[] = [];
  return {
    put,
    texture: (name) => map.get(name) ?? null,
    putEmbedded: (name, dataUrl, width, height) => {
      put.push(name);
      map.set(name, { name, width, height, state: 'ready', dataUrl, builtin: false });
    },
    request: () => {},
  };
}

/** A placed element that uses textures and notes the mesh cache policy while it is written. */
class Textured extends PlacedElement {
  textures: string[] = [];
  policyWhileWritten: boolean | null = null;
  constructor() {
    super();
    this.type = 'Textured';
  }
  override usedTextures(): string[] {
    return this.textures;
  }
  override assignFrom(other: Textured): void {
    super.assignFrom(other);
    this.textures = [...other.textures];
  }
  override toNode(moduleForm: boolean): ZvlNode {
    this.policyWhileWritten = meshCachePolicy(Object.assign(this, { buildTimeMs: 1000, fromFileCache: true }) as unknown as MeshCacheHolder);
    return super.toNode(moduleForm);
  }
}

describe('textures on the clipboard', () => {
  const png = 'data:image/png;base64,iVBORw0KGgo=';
  const store = memoryStore([
    { name: 'wood', width: 64, height: 32, state: 'ready', dataUrl: png, builtin: false },
    { name: 'loading', width: 0, height: 0, state: 'pending', builtin: false },
    { name: 'tex/brick', width: 8, height: 8, state: 'ready', dataUrl: png, builtin: true },
    { name: 'drawn', width: 16, height: 16, state: 'ready', builtin: false, source: 'canvas' },
  ]);
  const platform = { pngDataUrl: (s: unknown) => (s === 'canvas' ? 'data:image/png;base64,AAAA' : null) };

  it('carries the used textures that are ready and not built in, in a Lib after the elements, written without cached meshes', () => {
    const outer = new Textured();
    outer.id = '1';
    outer.textures = ['wood', 'loading'];
    const inner = new Textured();
    inner.id = '2';
    inner.textures = ['tex/brick', 'drawn', 'wood'];
    outer.children = [inner];
    inner.parent = outer;
    const nodes = JSON.parse(clipboardJson(clipboardCopies([outer]), store, platform)) as ZvlNode[];
    expect(nodes.map((n) => n._type)).toEqual(['Textured', 'Lib']);
    const lib = nodes[1];
    expect(lib.id).toBe('Lib');
    expect(lib._items!.map((t) => [t._type, t.name, t.width, t.height, t.dataUrl])).toEqual([
      ['Texture', 'wood', '64', '32', png],
      ['Texture', 'drawn', '16', '16', 'data:image/png;base64,AAAA'],
    ]);
    expect(outer.policyWhileWritten).toBe(null);
    const copy = clipboardCopies([outer])[0] as Textured;
    clipboardJson([copy], store, platform);
    expect(copy.policyWhileWritten).toBe(false);
    expect(meshCachePolicy(Object.assign(copy, { buildTimeMs: 1000, fromFileCache: true }) as unknown as MeshCacheHolder)).toBe(true);
    // no texture that can be embedded: no Lib
    inner.textures = [];
    outer.textures = ['loading', 'tex/brick'];
    expect((JSON.parse(clipboardJson(clipboardCopies([outer]), store, platform)) as ZvlNode[]).map((n) => n._type)).toEqual(['Textured']);
  });

  it('puts pasted textures into the store, only image data URLs of a bounded size', () => {
    const context = drawingModel().context;
    const target = memoryStore([{ name: 'tex/brick', width: 8, height: 8, state: 'ready', dataUrl: png, builtin: true }]);
    const lib = {
      _type: 'Lib',
      id: 'Lib',
      _items: [
        { _type: 'Texture', name: 'wood', width: '64', height: '32', dataUrl: png },
        { _type: 'Texture', name: 'remote', width: '64', height: '32', dataUrl: 'https://example.org/a.png' },
        { _type: 'Texture', name: 'script', width: '1', height: '1', dataUrl: 'data:text/html;base64,PHNjcmlwdD4=' },
        { _type: 'Texture', name: 'huge', width: '1000000', height: '1', dataUrl: png },
        { _type: 'Texture', name: 'tex/brick', width: '8', height: '8', dataUrl: 'data:image/png;base64,BBBB' },
      ],
    };
    const text = JSON.stringify([{ _type: 'Path', id: '5', pos: '1,2,0', path: 'M0 0L1 0' }, lib]);
    const elements = elementsFromJson(text, context, target, codec)!;
    expect(elements.map((e) => e.type)).toEqual(['Path']);
    expect(target.put).toEqual(['wood']);
  });
});

describe('paste items', () => {
  const png = new Uint8Array([137, 80, 78, 71]);
  it.each<[string, Parameters<typeof pasteItemsFromRecord>[0], string[]]>([
    ['an element array', { text: ' [{"_type":"Path"}] ' }, ['vector-json']],
    ['an SVG as text', { text: '<svg xmlns="http://www.w3.org/2000/svg"></svg>' }, ['svg']],
    ['an SVG beside plain text', { text: 'two circles', svg: '<svg></svg>' }, ['svg', 'text']],
    ['HTML with its text', { text: 'hello', html: '<b>hello</b>' }, ['html', 'text']],
    ['a picture', { text: '', png }, ['image']],
    ['plain text', { text: 'Gleis 1' }, ['text']],
    ['an array of numbers', { text: '[1,2]' }, ['vector-json']],
    ['nothing', { text: '' }, []],
  ])('from a record holding %s', async (_name, record, types) => {
    const items = await pasteItemsFromRecord(record);
    expect(items.map((i) => i.type)).toEqual(types);
    const mimes: Record<string, string> = { svg: 'image/svg+xml', 'vector-json': 'application/json', image: 'image/png', html: 'text/html', text: 'text/plain' };
    for (const i of items) expect(i.mimeType).toBe(mimes[i.type]);
  });

  it('does not consume a pasted array that yields no placed element', async () => {
    const target = emptyEditor();
    expect(elementsFromJson('[1,2]', target.model.context, null, codec)).toBeNull();
    expect(elementsFromJson('[{"_type":"Layers"}]', target.model.context, null, codec)).toBeNull();
    expect(elementsFromJson('{"_type":"Path"}', target.model.context, null, codec)).toBeNull();
    const mark = target.model.current;
    expect(await target.clipboard.paste({ text: '[1,2]' })).toBe(false);
    expect(await target.clipboard.paste({ text: 'plain words' })).toBe(false);
    expect([target.editor.state, target.model.current, target.model.elements.length]).toEqual(['navigation', mark, 0]);
    expect(await new EditorClipboard(target.editor, codec).paste({ text: '[{"_type":"Path","id":"1"}]' })).toBe(false);
  });

  function data(entries: Record<string, string>, files: File[] = []): PasteDataLike {
    return { getData: (t) => entries[t] ?? '', types: Object.keys(entries), files };
  }
  const blob = (text: string) => ({ text: async () => text, arrayBuffer: async () => new TextEncoder().encode(text).buffer }) as unknown as Blob;
  const asyncItems = (list: AsyncClipboardItemLike[]) => async () => list;

  it('from a paste event: field first while typing, then SVG, JSON, files, the asynchronous clipboard and text', async () => {
    const typing = () => true;
    expect(await pasteItemsFromEvent(data({ 'text/plain': 'words' }), { typing, readAsync: false })).toEqual([]);
    expect((await pasteItemsFromEvent(data({ 'text/plain': '[{"_type":"Path"}]' }), { typing, readAsync: false })).map((i) => i.type)).toEqual(['vector-json', 'text']);
    const file = new File([new Uint8Array([1, 2, 3])], 'plan.zvl');
    const items = await pasteItemsFromEvent(data({ 'image/svg+xml': '<svg></svg>', 'text/json': '[]', 'text/html': '<p>x</p>', 'text/plain': 'x' }, [file]), {
      typing: () => false,
      asyncItems: asyncItems([
        { types: ['text/plain'], getType: async () => blob('x') },
        { types: ['text/html', 'image/png'], getType: async (t) => blob(t === 'text/html' ? '<p>async</p>' : 'PNG') },
      ]),
    });
    expect(items.map((i) => i.type)).toEqual(['svg', 'vector-json', 'files', 'html', 'image', 'text']);
    expect(items[3]).toMatchObject({ data: '<p>async</p>' });
    expect(items[4]).toMatchObject({ mimeType: 'image/png' });
    expect(items[2]).toMatchObject({ files: [{ name: 'plan.zvl', bytes: new Uint8Array([1, 2, 3]) }] });
    // a refused asynchronous clipboard leaves the event's own HTML, and an empty text asks the fallback reader
    const refused = await pasteItemsFromEvent(data({ 'text/html': '<p>x</p>' }), {
      typing: () => false,
      asyncItems: async () => {
        throw new Error('denied');
      },
      fallbackText: async () => 'from the host',
    });
    expect(refused.map((i) => [i.type, (i as { data: string }).data])).toEqual([
      ['html', '<p>x</p>'],
      ['text', 'from the host'],
    ]);
  });

  it('sizes the picture by the smaller scale and gives none for empty bounds', () => {
    expect(pictureSize(400, 100, 1920, 1080)).toEqual({ width: 1920, height: 480, scale: 4.8 });
    expect(pictureSize(100, 400, 1920, 1080)).toEqual({ width: 270, height: 1080, scale: 2.7 });
    expect(pictureSize(1e9, 1, 128, 128)).toEqual({ width: 128, height: 1, scale: 128e-9 });
    expect(pictureSize(0, 0, 1920, 1080)).toBeNull();
  });

  it('copies nothing without a selection', () => {
    const target = emptyEditor();
    expect(copySelection(target.editor)).toBeNull();
  });
});
