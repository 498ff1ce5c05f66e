import { afterEach, describe, expect, it, vi } from 'vitest';
import { Color } from '../geometry/color';
import { Vec3 } from '../geometry/vec3';
import { createDocumentContext } from '../app/documents';
import { createElement, ElementContext, PlacedElement, registerElementType } from './element';
import { initLayer, isLayerEditable, Layer, LayerTable, layerToNode, compareLayerIds } from './layers';
import { LegacyText, legacyPlanScale, planScaleFromString } from './legacy-elements';
import { Model, libraryElement } from './model';
import {
  EmbeddedModule,
  LayersElement,
  Properties,
  RepObject,
  embedTextures,
  loadEmbeddedTextures,
  planProperties,
  readAnimationClock,
  registerSetNameEntry,
  writeAnimationClock,
  type StoredTexture,
  type TextureStore,
} from './plan-elements';
import { ContextMenuProviders } from '../editor/context-menu';
import { railDisplayEqual, railDisplayFromJson, railDisplayToJson } from './rail-display';
import { BUILTIN_ELEMENT_TAGS } from './registry';
import { readZvl, writeZvl } from './zvl';

afterEach(() => vi.restoreAllMocks());

class Painted extends PlacedElement {
  textures: string[] = [];
  constructor() {
    super();
    this.type = 'Painted';
  }
  override usedTextures(): string[] {
    return this.textures;
  }
  override assignFrom(o: PlacedElement): void {
    super.assignFrom(o);
    if (o instanceof Painted) this.textures = [...o.textures];
  }
}
registerElementType('Painted', () => new Painted());

describe('registry', () => {
  it('lists the 87 tags of a plan', () => {
    expect(new Set(BUILTIN_ELEMENT_TAGS).size).toBe(87);
  });
});

describe('layers', () => {
  it.each([
    [{ mode: '2' }, true, { visible: true, locked: true, display: 'faint' }],
    [{ mode: '2' }, false, { visible: true, locked: true, display: 'normal' }],
    [{ mode: '2', display: 'xray' }, false, { visible: true, locked: true, display: 'xray' }],
    [{ mode: '0' }, false, { visible: false, locked: false, display: 'normal' }],
    [{ mode: '1' }, false, { visible: true, locked: false, display: 'wireframe' }],
    [{ mode: 'x', locked: 'true' }, false, { visible: true, locked: true, display: 'normal' }],
    [{ mode: '3', display: 'bogus' }, false, { visible: true, locked: false, display: 'normal' }],
  ])('%j in module form %s reads %j', (attrs, moduleForm, expected) => {
    const l = initLayer({ name: '1', ...attrs }, moduleForm);
    expect({ visible: l.visible, locked: l.locked, display: l.display }).toEqual(expected);
  });

  it('writes faint, not locked as mode 2 with locked="false"', () => {
    expect(layerToNode(new Layer('5', 'five', true, false, 'faint'))).toEqual({ _type: 'Layer', name: '5', alias: 'five', mode: '2', display: 'faint', locked: 'false' });
    expect(layerToNode(new Layer('0', 'layer 0'))).toEqual({ _type: 'Layer', name: '0', alias: 'layer 0', mode: '3' });
  });

  it('answers editability and sorts ids numerically first', () => {
    const t = new LayerTable();
    t.set(new Layer('1', '', true, true));
    t.set(new Layer('2', '', false));
    expect([isLayerEditable(t, null), isLayerEditable(t, '9'), isLayerEditable(t, '1'), isLayerEditable(t, '2')]).toEqual([true, true, false, false]);
    expect(['b', '10', '2', 'a'].sort(compareLayerIds)).toEqual(['2', '10', 'a', 'b']);
    expect(new Layer('3', 'top').displayLabel).toBe('3: top');
  });

  it('reads the Layers element into a table and writes it back', () => {
    const text = '<Layers id="9">\n\t<Layer name="0" alias="layer 0" mode="3"/>\n\t<Layer name="2" alias="b" mode="0"/>\n</Layers>';
    const e = createElement(readZvl(text), false, createDocumentContext()) as LayersElement;
    const t = new LayerTable();
    e.fillTable(t);
    expect(t.list().map((l) => l.id)).toEqual(['0', '2']);
    expect(writeZvl(e.toNode(false), true)).toBe(text);
  });
});

describe('older element types', () => {
  it.each([
    ['1 : 160', 160],
    ['1:87', 87],
    ['45', 45],
    ['1:0', 87],
    ['abc', 87],
    ['', 87],
    ['*', 87],
  ])('scale %s gives %d', (text, scale) => {
    expect(planScaleFromString(text)).toBe(scale);
  });

  it('reads the scale of a plan node', () => {
    expect(legacyPlanScale(readZvl('<Plan><PlanProperties><Scale defaultScale="1:120"/></PlanProperties></Plan>')!)).toBe(120);
    expect(legacyPlanScale(readZvl('<Plan/>')!)).toBe(87);
  });

  it('round-trips the size and top-left position of an older text in module form', () => {
    const text = '<Text name="4" pos="100,0,50" text="Hallo" fontName="Arial" size="-30" color="ff0000"/>';
    const t = createElement(readZvl(text), true, createDocumentContext()) as LegacyText;
    expect(t.size).toBeCloseTo(30 / (1.117 * (25.4 / 72)));
    expect(t.pose.position).toEqual(new Vec3(100, 20, 0));
    expect(t.fillColor).toEqual(new Color(1, 0, 0, 1));
    expect(writeZvl(t.toNode(true), true)).toBe(text);
    const plan = createElement(readZvl('<Text id="1" text="a&amp;lt;b" size="-12.00"/>'), false, createDocumentContext()) as LegacyText;
    expect(plan.text).toBe('a<b');
    expect(plan.toNode(false).size).toBe('-12.00');
  });
});

describe('plan properties', () => {
  it('are created on demand without becoming undoable', () => {
    const model = new Model();
    const p = planProperties(model);
    expect(p).toBeInstanceOf(Properties);
    expect(model.canUndo()).toBe(false);
    expect(planProperties(model)).toBe(p);
  });

  it('keeps the animation clock', () => {
    const model = new Model();
    planProperties(model);
    writeAnimationClock(model, { mode: 'fixed', speed: 4, timeMs: 1000, running: false }, true);
    expect(readAnimationClock(planProperties(model))).toEqual({ mode: 'fixed', speed: 4, timeMs: 1000, running: true });
    expect(model.canUndo()).toBe(true);
  });
});

class FakeStore implements TextureStore {
  textures = new Map<string, StoredTexture>();
  put: string[] = [];
  texture(name: string): StoredTexture | null {
    return this.textures.get(name) ?? null;
  }
  putEmbedded(name: string): void {
    this.put.push(name);
  }
  request(): void {}
}

describe('embedded textures', () => {
  it('embeds used textures silently and leaves the Lib alone when nothing changed', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = new FakeStore();
    store.textures.set('brick', { name: 'brick', width: 2, height: 2, state: 'ready', dataUrl: 'data:image/png;base64,AA', builtin: false });
    store.textures.set('wait', { name: 'wait', width: 0, height: 0, state: 'pending', builtin: false });
    const model = new Model();
    const p = new Painted();
    p.id = '1';
    p.textures = ['brick', 'wait'];
    model.addElements([p]);
    const history = model.current;
    embedTextures(model, store);
    const lib = libraryElement(model)!;
    expect(lib.getChildren().map((c) => c.getAttribute('name'))).toEqual(['brick']);
    expect(model.current).toBe(history);
    const before = writeZvl(lib.toNode(false), true);
    embedTextures(model, store);
    expect(writeZvl(libraryElement(model)!.toNode(false), true)).toBe(before);
    loadEmbeddedTextures(libraryElement(model), store);
    expect(store.put).toEqual([]);
    store.textures.delete('brick');
    loadEmbeddedTextures(libraryElement(model), store);
    expect(store.put).toEqual(['brick']);
  });
});

describe('other plan elements', () => {
  it('keeps a carried module node verbatim', () => {
    const text = '<Module name="M" odd="1">\n\t<Rail name="R" x="\\\\"/>\n</Module>';
    const m = createElement(readZvl(text), false, createDocumentContext()) as EmbeddedModule;
    expect(m.id).toBe('M');
    expect(m.hasElementId()).toBe(false);
    expect(writeZvl(m.clone().toNode(), true)).toBe(text);
  });

  it('writes repository objects with scale and system', () => {
    const o = createElement(readZvl('<RepObject name="tree" scale="87" system="HO"/>'), true, createDocumentContext()) as RepObject;
    expect([o.id, o.scale, o.system]).toEqual(['tree', 87, 'HO']);
    expect(o.toNode(true)).toEqual({ _type: 'RepObject', name: 'tree', scale: '87', system: 'HO' });
  });

  it('round-trips rail display records with nulls and the older key', () => {
    const o = railDisplayFromJson({ sleepers: true, experimentalReal3d: true, color: '#ff0000', beddingColor: 'nope', lineStyle: 'wavy', textHeight: -1, showElementName: 'huge' });
    expect(o).toEqual({ sleepers: true, real3d: true, color: new Color(1, 0, 0, 1), lineStyle: 'solid', textHeight: 30 });
    const json = railDisplayToJson(o);
    expect(json.centerLine).toBeNull();
    expect(json.color).toBe('ff0000');
    expect(railDisplayEqual(railDisplayFromJson(JSON.parse(JSON.stringify(json))), o)).toBe(true);
  });

  it('offers "Set name…" and records the new label as a modify', async () => {
    const model = new Model(new ElementContext());
    const p = new Painted();
    p.id = '1';
    model.addElements([p]);
    const menus = new ContextMenuProviders();
    const before = menus.providers.length;
    let answered: Promise<string | null> | null = null;
    registerSetNameEntry(menus, model, { ask: (o) => (answered = Promise.resolve(o.placeholder === 'Painted' ? 'Signal box' : null)) });
    const stored = model.findElement('1')!;
    expect(menus.collect([stored], stored).find((e) => e.id === 'set_element_name')!.title).toBe('Set name…');
    expect(menus.run([stored], stored, 'nothing', 'set_element_name')).toBe(true);
    // The entry took the answer before this test awaits it: its label is set once the answer is in.
    await answered;
    expect((model.findElement('1') as PlacedElement).label).toBe('Signal box');
    expect(model.history[model.current].kind).toBe('modify');
    const renamed = model.findElement('1')!;
    expect(menus.collect([renamed], renamed).find((e) => e.id === 'set_element_name')!.title).toBe('Rename…');
    menus.providers.length = before;
  });
});
