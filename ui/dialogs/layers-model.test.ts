import { describe, expect, it } from 'vitest';
import { registerElementType, type PlacedElement } from '../document/element';
import { Layer, LayerTable } from '../document/layers';
import { Model } from '../document/model';
import { Group } from '../elements/group';
import { newSolidMesh } from '../elements/triangle-mesh';
import {
  afterLayersChanged,
  deleteLayerOfPlan,
  LAYER_COLUMN_ORDERS,
  nextLayerId,
  offersDelete,
  pickerOptions,
  renameFromPicker,
  renameFromWindow,
  showAllLayers,
  shownChoice,
  type LayerEditorView,
} from './layers-model';

registerElementType('Group', () => new Group());

const WORDS = { hidden: 'hidden', locked: 'locked' };

function tableOf(...layers: Layer[]): LayerTable {
  const t = new LayerTable();
  for (const l of layers) t.set(l);
  return t;
}

describe('new layer ids and the order of layers', () => {
  it('gives the smallest free number, and lists numbers by value before other ids', () => {
    const table = tableOf(new Layer('a'), new Layer('10'), new Layer('2'), new Layer('0'));
    const first = nextLayerId(table);
    table.set(new Layer(first));
    const second = nextLayerId(table);
    table.set(new Layer(second));
    expect([first, second]).toEqual(['1', '3']);
    expect(pickerOptions(table, undefined, WORDS).map((o) => o.id)).toEqual(['0', '1', '2', '3', '10', 'a']);
    const rows = table.list().reverse();
    expect(rows.sort(LAYER_COLUMN_ORDERS.nr).map((l) => l.id)).toEqual(['0', '1', '2', '3', '10', 'a']);
    expect(nextLayerId(new LayerTable())).toBe('0');
  });

  it('orders the window columns by state, mode and name, with unnamed layers first', () => {
    const layers = [new Layer('0', 'Track', true, true, 'xray'), new Layer('1', '', false, false, 'faint'), new Layer('2', 'Buildings', true, false, 'normal')];
    const by = (column: keyof typeof LAYER_COLUMN_ORDERS) => [...layers].sort(LAYER_COLUMN_ORDERS[column]).map((l) => l.id);
    expect(by('vis')).toEqual(['1', '0', '2']);
    expect(by('lock')).toEqual(['1', '2', '0']);
    expect(by('display')).toEqual(['1', '2', '0']);
    expect(by('name')).toEqual(['1', '2', '0']);
  });
});

describe('the picker choices', () => {
  it('puts the automatic entry first and shows each layer by its label with its states and icons', () => {
    const table = tableOf(new Layer('1', 'Track', false, true), new Layer('0'));
    const options = pickerOptions(table, 'Automatic', WORDS);
    expect(options.map(({ id, text, title }) => ({ id, text, title }))).toEqual([
      { id: '', text: 'Automatic', title: 'Automatic' },
      { id: '0', text: '0', title: '0' },
      { id: '1', text: '1: Track', title: '1: Track (hidden, locked)' },
    ]);
    expect(options[0]!.icon).toBeUndefined();
    // eye and padlock: open for layer 0, struck through and closed for the hidden, locked layer 1
    const paths = (i: number) => (options[i]!.icon as { path: string }[]).map((s) => s.path);
    expect(paths(1)).toHaveLength(2);
    expect(paths(2)).toHaveLength(2);
    expect(paths(2)[0]).not.toBe(paths(1)[0]);
    expect(paths(2)[1]).not.toBe(paths(1)[1]);
  });

  it.each([
    ['the preferred id', '2', '1', '2'],
    ['the current id without a preferred one', undefined, '1', '1'],
    ['the automatic entry when it is current', undefined, '', ''],
    ['the first choice for an unknown id', undefined, '9', ''],
    ['the first choice for an unknown preferred id', '9', '1', ''],
  ])('shows %s', (_what, preferred, current, shown) => {
    const options = [{ id: '' }, { id: '1' }, { id: '2' }];
    expect(shownChoice(options, preferred, current)).toBe(shown);
  });
});

describe('renaming', () => {
  it.each([
    ['a new name', 'Track', '  Rails ', 'Rails', true],
    ['the same name', 'Track', ' Track', 'Track', false],
    ['blanks only', 'Track', '   ', 'Track', false],
    ['a cancelled dialog', 'Track', undefined, 'Track', false],
  ] as const)('in the window with %s', (_what, name, answer, after, changed) => {
    const layer = new Layer('3', name);
    expect(renameFromWindow(layer, answer)).toBe(changed);
    expect(layer.name).toBe(after);
  });

  it.each([
    ['a new name', 'Track', ' Rails ', 'Rails', true],
    ['blanks only, which clear the name', 'Track', '   ', '', true],
    ['the proposal unchanged', 'Track', 'Track ', 'Track', false],
    ['the id proposed for an unnamed layer', '', '3', '', false],
    ['a cancelled dialog', 'Track', undefined, 'Track', false],
  ] as const)('in the picker with %s', (_what, name, answer, after, changed) => {
    const layer = new Layer('3', name);
    expect(renameFromPicker(layer, answer)).toBe(changed);
    expect(layer.name).toBe(after);
    expect(layer.displayLabel).toBe(after ? '3: ' + after : '3');
  });
});

describe('window actions on the table', () => {
  it('offers deleting only while more than one layer is left', () => {
    const table = tableOf(new Layer('0'));
    expect(offersDelete(table)).toBe(false);
    table.set(new Layer('1'));
    expect(offersDelete(table)).toBe(true);
  });

  it('shows all layers again and leaves locks and display modes as they are', () => {
    const table = tableOf(new Layer('0', 'a', false, true, 'wireframe'), new Layer('1', 'b', false, false, 'xray'), new Layer('2', 'c', true, true, 'faint'));
    showAllLayers(table);
    expect(table.list().map((l) => [l.id, l.visible, l.locked, l.display])).toEqual([
      ['0', true, true, 'wireframe'],
      ['1', true, false, 'xray'],
      ['2', true, true, 'faint'],
    ]);
  });
});

describe('the application side of the window', () => {
  it('takes the elements of a deleted layer, at any depth, off any layer in one undoable step', () => {
    const model = new Model();
    const table = tableOf(new Layer('0'), new Layer('1'), new Layer('5'));
    const group = new Group();
    const [inner, deeper, other, top] = [newSolidMesh(), newSolidMesh(), newSolidMesh(), newSolidMesh()];
    const nested = new Group();
    inner.layer = '1';
    deeper.layer = '1';
    other.layer = '0';
    top.layer = '1';
    [group, nested, inner, deeper, other, top].forEach((e, i) => (e.id = String(i + 1)));
    nested.insertChildren([deeper]);
    group.insertChildren([inner, nested, other]);
    model.addElements([group, top]);
    const steps = model.current;
    const layers = () => (model.allElements() as PlacedElement[]).filter((e) => !(e instanceof Group)).map((e) => e.layer ?? '');
    expect(layers()).toEqual(['1', '1', '0', '1']);
    deleteLayerOfPlan(model, table, '1');
    expect(layers()).toEqual(['', '', '0', '']);
    expect(model.current).toBe(steps + 1);
    expect(table.has('1')).toBe(false);
    model.undo();
    expect(layers()).toEqual(['1', '1', '0', '1']);
    // a layer no element names records nothing
    deleteLayerOfPlan(model, table, '5');
    expect(model.current).toBe(steps);
    expect(table.list().map((l) => l.id)).toEqual(['0']);
  });

  it('keeps in the selection only elements on editable layers and draws the plan anew', () => {
    const table = tableOf(new Layer('0'), new Layer('1', '', false), new Layer('2', '', true, true));
    const elements = ['0', '1', '2', '', '7'].map((layer) => Object.assign(newSolidMesh(), { layer }));
    const calls: string[] = [];
    let selection: readonly PlacedElement[] = elements;
    const view: LayerEditorView = {
      selectedElements: () => selection,
      selectElements: (list, replace) => {
        calls.push('select ' + replace);
        selection = list;
      },
      layerVisibilityChanged: () => calls.push('layers'),
      requestRedraw: () => calls.push('redraw'),
    };
    afterLayersChanged(table, view);
    expect(selection.map((e) => e.layer)).toEqual(['0', '', '7']);
    expect(calls).toEqual(['select true', 'layers', 'redraw']);
    calls.length = 0;
    afterLayersChanged(table, view);
    expect(calls).toEqual(['layers', 'redraw']);
  });
});
