import { afterEach, describe, expect, it, vi } from 'vitest';
import { Vec3 } from '../geometry/vec3';
import { RichText } from '../text/rich-text';
import { encodeCp1252 } from './cp1252';
import { createPlanDocument } from '../app/documents';
import { Element, PlacedElement, registerElementType, type TextRectBridge } from './element';
import { LegacyText, legacyTextFields } from './legacy-elements';
import { libraryElement } from './model';
import { ensurePlanExtension, isValidPlanName, loadZvlFromUrl, PlanDocument, type PlanTrackHooks } from './plan-document';
import type { ModuleService } from './services';
import { EmbeddedModule, Properties, RepObject } from './plan-elements';
import { ParametricElement } from './parametric';
import { readZvl, writeZvl, type ZvlNode } from './zvl';

afterEach(() => vi.restoreAllMocks());

/** A text box double: keeps the text and its pose. */
class TestTextRect extends PlacedElement {
  text = new RichText();
  constructor() {
    super();
    this.type = 'TextRect';
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (o instanceof TestTextRect) this.text = o.text.clone();
  }
}
registerElementType('TextRect', () => new TestTextRect());

const bridge: TextRectBridge = {
  fromLegacyText(t) {
    if (!(t instanceof LegacyText)) throw new Error('not an older text');
    const r = new TestTextRect();
    r.id = t.id;
    r.layer = t.layer;
    r.pose = t.pose.clone();
    r.text = t.richText();
    r.storedAttributes = new Map(t.storedAttributes);
    return r;
  },
  toLegacyText(rect) {
    if (!(rect instanceof TestTextRect)) return null;
    const t = new LegacyText();
    t.id = rect.id;
    t.layer = rect.layer;
    t.pose = rect.pose.clone();
    const f = legacyTextFields(rect.text);
    Object.assign(t, { text: f.text, fontName: f.fontName, size: f.size, bold: f.bold });
    return t;
  },
};

function newDocument(): PlanDocument {
  return createPlanDocument({ services: { textRects: bridge }, log: () => {}, warn: () => {}, error: () => {} });
}

const V5 = [
  '<?xml version="1.0" encoding="UTF-8"?>',
  '<Plan version="5">',
  '\t<Properties id="1">',
  '\t\t<f id="scale" value="87"/>',
  '\t\t<s id="author" value="Ann"/>',
  '\t</Properties>',
  '\t<Future id="2" zz="1" label="kept">',
  '\t\t<Inner q="x"/>',
  '\t</Future>',
  '\t<RepObject id="5" label="Shed" pos="10,20,0" dir="0,1,0" scale="87"/>',
  '\t<Layers id="9">',
  '\t\t<Layer name="0" alias="layer 0" mode="3"/>',
  '\t\t<Layer name="4" alias="hidden" mode="0"/>',
  '\t</Layers>',
  '</Plan>',
].join('\n');

describe('version-5 plans', () => {
  it('round-trip byte for byte except the id of Layers', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const doc = newDocument();
    await doc.load(readZvl(new TextEncoder().encode(V5))!);
    const out = doc.planFileText();
    expect(out.replace(/<Layers id="\d+">/, '<Layers id="9">')).toBe(V5);
    expect(doc.lastLoadWarnings).toContain('Stored unknown attribute zz=1 for Future');
    expect(doc.model.canUndo()).toBe(false);
    expect(doc.model.isModified()).toBe(false);
    const again = newDocument();
    await again.load(readZvl(out)!);
    expect(again.planFileText().replace(/<Layers id="\d+">/, '')).toBe(out.replace(/<Layers id="\d+">/, ''));
  });

  it('keeps the opened state apart from the elements the model holds: edits in place are undone to it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const doc = newDocument();
    await doc.load(readZvl(new TextEncoder().encode(V5))!);
    const opened = withoutLayersId(doc.planFileText());
    const shed = doc.model.findElement('5')!;
    doc.model.setAttribute([shed], 'label', 'Barn');
    doc.model.setAttribute([doc.model.findElement('2')!], 'label', 'changed');
    expect(doc.planFileText()).toContain('label="Barn"');
    doc.model.undo();
    doc.model.undo();
    expect(withoutLayersId(doc.planFileText())).toBe(opened);
    expect(doc.model.isModified()).toBe(false);
  });

  it('adds layer "0" and the layers elements name', async () => {
    const doc = newDocument();
    await doc.load(readZvl('<?xml version="1.0" encoding="UTF-8"?><Plan version="5"><RepObject id="1" layer="7"/></Plan>')!);
    expect(doc.layerTable.list().map((l) => [l.id, l.name])).toEqual([
      ['0', 'layer 0'],
      ['7', 'layer 7'],
    ]);
  });
});

// A hand-made plan of the older form: no version, CR line ends, Windows-1252.
const V4_TEXT = [
  '<Plan author="Ann" remark="Old plan">',
  '<PlanProperties name="1">',
  '<Scale defaultScale="1 : 120"/>',
  '<Raster dx="50" dz="60" xeqz="true"/>',
  '<EditorDeltas minflexrad="360"/>',
  '<ViewMode visualMode="1"><Camera pos="0,500,-100" dir="0,0,1"/><RotationInfo lookat="10,5,20" radius="300" yAngle="90" height="200"/></ViewMode>',
  '<Trains name="7"><Train name="8"/></Trains>',
  '</PlanProperties>',
  '<Text name="2" pos="10,0,20" text="Bahnhof Gäu" size="-30"/>',
  '<StringPool name="3" data="x y"/>',
  '<RepObject name="4" pos="1,2,3" layer="7"/>',
  '<Layers><Layer name="0" alias="base" mode="2"/></Layers>',
  '</Plan>',
].join('\r\n');

describe('older plans', () => {
  it('upgrade on load: ids from name, swapped coordinates, converted header and text, Trains at the top', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const doc = newDocument();
    await doc.load(readZvl(encodeCp1252(V4_TEXT))!);
    const m = doc.model;
    const types = m.elements.map((e) => e.type);
    expect(types).toEqual(['Trains', 'Properties', 'TextRect', 'StringPool', 'RepObject']);
    const p = m.findElement('1') as Properties;
    expect(p.getFloat('scale')).toBe(120);
    expect(p.getMap('gridCfg')!.getFloat('dy')).toBe(60);
    expect(p.getMap('gridCfg')!.getBool('locked')).toBe(true);
    expect(p.getFloat('minTrackRadius')).toBe(360);
    const view = p.getMap('viewCfg')!;
    expect(view.getString('mode')).toBe('3d_kolmo');
    expect(view.getMap('lookAt')!.getFloat('angle')).toBeCloseTo(Math.PI / 2);
    expect(view.getMap('lookAt')!.getFloat('height')).toBe(195);
    expect(p.getString('author')).toBe('Ann');
    expect(p.getText('description')!.plainText()).toBe('Old plan');
    const text = m.findElement('2') as TestTextRect;
    expect(text.text.plainText()).toBe('Bahnhof Gäu');
    expect((m.findElement('4') as RepObject).pose.position).toEqual(new Vec3(1, 3, 2));
    expect(doc.layerTable.get('0')!.display).toBe('faint');
    expect(doc.layerTable.get('7')!.name).toBe('layer 7');
    expect(m.canUndo()).toBe(false);
    expect(m.isModified()).toBe(false);
    expect(m.findElement('3')!.getAttribute('data')).toBe('x y');
  });

  it('exports version 4 and reopens as an equivalent plan except the documented losses', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const doc = newDocument();
    await doc.load(readZvl(encodeCp1252(V4_TEXT))!);
    // A second Trains element: the export merges all trains into the header.
    const extra = new Element();
    extra.type = 'Trains';
    extra.id = '';
    const train = new Element();
    train.type = 'Train';
    extra.insertChildren([train]);
    doc.model.addElements([extra]);
    const { bytes, unencodable } = doc.exportVersion4();
    expect(unencodable).toEqual([]);
    const root = readZvl(bytes)!;
    expect(root.version).toBe('4');
    expect(root.author).toBe('Ann');
    const header = root._items!.find((n) => n._type === 'PlanProperties')!;
    const trains = header._items!.filter((n) => n._type === 'Trains');
    expect(trains).toHaveLength(1);
    expect(trains[0]._items).toHaveLength(2);
    expect(root._items!.some((n) => n._type === 'Trains')).toBe(false);
    const back = newDocument();
    await back.load(root);
    const p = back.model.findElement('1') as Properties;
    expect(p.getFloat('scale')).toBe(120);
    expect(p.getMap('gridCfg')!.getFloat('dx')).toBe(50);
    expect(p.getMap('viewCfg')!.getString('mode')).toBe('3d_kolmo');
    // Camera and orbit of the view are not part of the older header.
    expect(p.getMap('viewCfg')!.getMap('lookAt')).toBeNull();
    expect((back.model.findElement('2') as TestTextRect).text.plainText()).toBe('Bahnhof Gäu');
    expect((back.model.findElement('4') as RepObject).pose.position).toEqual(new Vec3(1, 3, 2));
    expect(back.model.findElement('3')!.type).toBe('StringPool');
  });

  it('reports characters the older form cannot hold', async () => {
    const doc = newDocument();
    await doc.load(readZvl('<?xml version="1.0" encoding="UTF-8"?><Plan version="5"><RepObject id="1" label="Ωmega €"/></Plan>')!);
    const { bytes, unencodable } = doc.exportVersion4();
    expect(unencodable).toEqual(['Ω']);
    expect(readZvl(bytes)!._items![0].label).toBe('?mega €');
  });
});

describe('carried modules, track check and user modules', () => {
  function store(own: Set<string>): ModuleService & { installed: string[]; requested: string[] } {
    return {
      installed: [],
      requested: [],
      requestModule(name) {
        this.requested.push(name);
      },
      moduleOf: (name) => (own.has(name) ? { isPlanModule: false, version: 1 } : null),
      installPlanModule(name) {
        this.installed.push(name);
        return 42;
      },
      clearPlanModules: () => {},
      userModulesToEmbed: (names) => [...names].map((name) => ({ name, node: { _type: 'Module', name, v: '1' } as ZvlNode })),
      trackModule: () => null,
    };
  }
  const track: PlanTrackHooks = {
    isTrackPiece: (e) => e.type === 'Piece',
    moduleName: (e) => e.getAttribute('mod'),
    connections: (e) => (e.getAttribute('to') ? [{ connector: 'c0', to: e.getAttribute('to')! }] : []),
  };

  it('keeps the user module when the store has one, installs carried ones otherwise, and checks connections', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = store(new Set(['Own']));
    const errors: string[] = [];
    const logs: string[] = [];
    const doc = createPlanDocument({ modules: s, track, log: (m) => logs.push(m), error: (m) => errors.push(m), warn: () => {} });
    const plan = '<?xml version="1.0" encoding="UTF-8"?><Plan version="5"><Piece id="1" mod="Own" to="2"/><Piece id="2" mod="Own"/><Lib id="Lib"><Module name="Own"/><Module name="Carried"/></Lib></Plan>';
    await doc.load(readZvl(plan)!);
    expect(s.requested).toEqual(['Own']);
    expect(s.installed).toEqual(['Carried']);
    expect(errors).toEqual(['Not linked back ']);
    expect(logs).toEqual(['Verifying model', 'bad model']);
    const modules = libraryElement(doc.model)!.getChildren() as EmbeddedModule[];
    expect(modules.every((m) => m.planLocal)).toBe(true);
    // Saving carries the used user module in the Lib without an undoable step.
    const before = doc.model.current;
    const node = doc.toNode(false);
    expect(doc.model.current).toBe(before);
    const lib = node._items!.find((n) => n._type === 'Lib')!;
    expect(lib._items!.find((n) => n.name === 'Own')!.v).toBe('1');
  });
});

describe('helpers', () => {
  it('names plan files', () => {
    expect(ensurePlanExtension('a')).toBe('a.zvl');
    expect(ensurePlanExtension('b.ZVL')).toBe('b.ZVL');
    expect(isValidPlanName(' My plan ')).toBe(true);
    expect(isValidPlanName('a/b')).toBe(false);
    expect(isValidPlanName('  ')).toBe(false);
  });

  it('loads ZVL assets by address with its two errors', async () => {
    const ok = async () => new Response('<ObjectRepository><RepObject name="t" pos="1,2,3"/></ObjectRepository>');
    const e = await loadZvlFromUrl('objects/trees.zvl', newDocument().context, ok);
    expect((e.children![0] as RepObject).pose.position).toEqual(new Vec3(1, 3, 2));
    await expect(loadZvlFromUrl('x.zvl', null, async () => new Response('', { status: 404, statusText: 'Not Found' }))).rejects.toThrow('x.zvl not available: 404 Not Found');
    await expect(loadZvlFromUrl('y.zvl', null, async () => new Response('plain text'))).rejects.toThrow('y.zvl is not an ZVL document');
    await expect(loadZvlFromUrl('z.zvl', null, async () => new Response('<A></B>'))).rejects.toThrow('z.zvl is not an ZVL document');
  });
});


describe('older buildings and trees', () => {
  it('upgrade to parametric types when those are registered and downgrade again for the older form', async () => {
    class Prop extends ParametricElement {}
    registerElementType('PropBuilding', () => Object.assign(new Prop(), { type: 'PropBuilding' }));
    registerElementType('PropTree', () => Object.assign(new Prop(), { type: 'PropTree' }));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const v4 = [
      '<Plan>',
      '<PlanProperties name="1"><Scale defaultScale="1:100"/></PlanProperties>',
      '<Building name="2" pos="10,0,20"><CreatorInfo l="40" w="20" h="30" rl="20" rh="10" bc="ff0000" rc="0000ff" bf="brick"/><Tri a="0,0,0" b="1,0,0" c="0,1,0"/></Building>',
      '<BillboardTree name="3" tex="fir" seg="4" r="5" h="35"/>',
      '</Plan>',
    ].join('\n');
    const doc = newDocument();
    await doc.load(readZvl(encodeCp1252(v4))!);
    const b = doc.model.findElement('2') as ParametricElement;
    expect(b.type).toBe('PropBuilding');
    expect(b.kind).toBe('simple_building');
    expect([b.parameters.getFloat('sizeX'), b.parameters.getFloat('sizeY'), b.parameters.getFloat('sizeZ'), b.parameters.getFloat('ridgePercent'), b.parameters.getFloat('roofHeight')]).toEqual([4000, 2000, 3000, 0.5, 1000]);
    expect(b.parameters.getMaterial('front')!.texture).toBe('brick');
    expect(b.parameters.getMaterial('roof')!.color.toHex(true)).toBe('0000ff');
    const t = doc.model.findElement('3') as ParametricElement;
    expect([t.kind, t.parameters.getFloat('height'), t.parameters.getInt('segments')]).toEqual(['billboard_tree', 3500, 4]);
    const back = readZvl(doc.exportVersion4().bytes)!;
    const building = back._items!.find((n) => n._type === 'Building')!;
    const info = building._items!.find((n) => n._type === 'CreatorInfo')!;
    expect([info.l, info.w, info.h, info.rh, info.rl, info.bf]).toEqual(['40', '20', '30', '10', '20', 'brick']);
    expect(building._items!.filter((n) => n._type === 'Tri')).toHaveLength(16);
    expect(back._items!.find((n) => n._type === 'BillboardTree')).toMatchObject({ name: '3', tex: 'fir', seg: '4', r: '5', h: '35' });
    const again = newDocument();
    await again.load(back);
    expect((again.model.findElement('2') as ParametricElement).parameters.getFloat('sizeX')).toBe(4000);
  });
});

/** Fails while its attributes are read. */
class FailsOnRead extends Element {
  override readAttribute(name: string, text: string, moduleForm: boolean, toDescendants = false): boolean {
    if (name === 'boom') throw new Error('cannot read boom=' + text);
    return super.readAttribute(name, text, moduleForm, toDescendants);
  }
}
/** Fails once it and its children are read. */
class FailsAfterLoad extends Element {
  override afterLoad(): void {
    throw new Error('cannot finish loading');
  }
}
registerElementType('FailsOnRead', () => new FailsOnRead());
registerElementType('FailsAfterLoad', () => new FailsAfterLoad());

/** A plan root holding elements nested `levels` deep below it, built without the reader. */
function deepPlan(levels: number): ZvlNode {
  let node: ZvlNode = { _type: 'Future', deep: 'yes' };
  for (let i = 1; i < levels; i++) node = { _type: 'Future', _items: [node] };
  return { _type: 'Plan', version: '5', _items: [{ _type: 'RepObject', id: '1' }, node] };
}

const withoutLayersId = (text: string): string => text.replace(/<Layers id="\d+">/, '<Layers id="?">');

describe('a failed load', () => {
  const plan = (middle: string) =>
    '<?xml version="1.0" encoding="UTF-8"?><Plan version="5"><RepObject id="1" label="new"/><Future id="2"/>' +
    middle +
    '<RepObject id="4"/><Layers id="9"><Layer name="3" alias="other" mode="3"/></Layers></Plan>';

  it.each([
    ['an element that cannot be read', () => readZvl(plan('<FailsOnRead id="3" boom="1"/>'))!, 'cannot read boom=1'],
    ['a nested element that fails after loading', () => readZvl(plan('<Future id="3"><Future><FailsAfterLoad/></Future></Future>'))!, 'cannot finish loading'],
    ['nesting one level beyond the limit', () => deepPlan(256), /^Nesting deeper than 256 levels/],
    ['nesting far beyond the limit', () => deepPlan(100_000), /^Nesting deeper than 256 levels/],
  ])('leaves the open plan as it was and says why: %s', async (_case, node, reason) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const doc = newDocument();
    await doc.load(readZvl(new TextEncoder().encode(V5))!);
    // An edit after opening, so the history and the modified state count too.
    const added = new RepObject();
    added.id = '77';
    doc.model.addElements([added]);
    const text = withoutLayersId(doc.planFileText());
    const layers = JSON.stringify(doc.layerTable.list());
    const warnings = doc.lastLoadWarnings.slice();

    const failed = doc.load(node());
    await expect(failed).rejects.toThrow(reason);
    await failed.catch((e: unknown) => expect(e).not.toBeInstanceOf(RangeError));

    expect(withoutLayersId(doc.planFileText())).toBe(text);
    expect(JSON.stringify(doc.layerTable.list())).toBe(layers);
    expect(doc.lastLoadWarnings).toEqual(warnings);
    expect(doc.model.isModified()).toBe(true);
    expect(doc.model.canUndo()).toBe(true);
    doc.model.undo();
    expect(doc.model.findElement('77')).toBeNull();
    expect(withoutLayersId(doc.planFileText())).toBe(withoutLayersId(V5));
  });
});

describe('plans nested to the limit', () => {
  it('read, load, save and load again; one level deeper is refused by reader, writer and loader alike', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const text = writeZvl(deepPlan(255));
    const doc = newDocument();
    await doc.load(readZvl(text)!);
    const saved = doc.planFileText();
    const layers: ZvlNode = { _type: 'Layers', id: '?', _items: [{ _type: 'Layer', name: '0', alias: 'layer 0', mode: '3' }] };
    const expected = deepPlan(255);
    expected._items!.push(layers);
    expect(withoutLayersId(saved)).toBe(writeZvl(expected));
    const again = newDocument();
    await again.load(readZvl(saved)!);
    expect(withoutLayersId(again.planFileText())).toBe(withoutLayersId(saved));

    const tooDeep = deepPlan(256);
    expect(() => writeZvl(tooDeep)).toThrow(/^Nesting deeper than 256 levels/);
    expect(() => readZvl(text.replace('<Future deep="yes"/>', '<Future ><Future /></Future>'))).toThrow(/^Nesting deeper than 256 levels at line \d+, column \d+$/);
    await expect(newDocument().load(tooDeep)).rejects.toThrow(/^Nesting deeper than 256 levels/);
  });
});
