import { describe, expect, it } from 'vitest';
import { Layer, LayerTable } from '../document/layers';
import type { DialogResult } from '../toolkit/dialogs';
import { chooseLayer, layerFieldChooser, LayerPicker, selectLayer, setAutoLabel, type LayerDialogs } from './layer-picker';
import { setLayerDialog } from './set-layer-dialog';

function tableOf(...layers: Layer[]): LayerTable {
  const t = new LayerTable();
  for (const l of layers) t.set(l);
  return t;
}

/** Dialogs that answer the prompts in turn and let a step act on the shown picker before its button is pressed. */
function scripted(answers: (string | undefined)[], onShow: (picker: LayerPicker) => DialogResult | Promise<DialogResult> = () => 'OK') {
  const asked: [string, string, string][] = [];
  const shown: { title: string; shownValue: string | undefined }[] = [];
  const dialogs: LayerDialogs = {
    prompt: async (label, text, title) => {
      asked.push([label, text, title]);
      return answers.shift();
    },
    show: async (title, content, buttons, options) => {
      expect(buttons).toEqual(['CLOSE', 'OK']);
      const picker = content as LayerPicker;
      shown.push({ title, shownValue: picker.value() });
      options.onOpen?.(undefined);
      return onShow(picker);
    },
  };
  return { dialogs, asked, shown };
}

const ids = (p: LayerPicker) => p.select.options.map((o) => o.id);

describe('LayerPicker', () => {
  it('adds a layer of the next free number with the trimmed name, picks it and tells both callbacks', async () => {
    const table = tableOf(new Layer('0'), new Layer('2'), new Layer('10'), new Layer('a'));
    const { dialogs, asked } = scripted(['  Sidings  ', 'Yard']);
    let changes = 0;
    const picked: string[] = [];
    const picker = new LayerPicker(table, () => changes++, dialogs).onSelect((id) => picked.push(id));
    await picker.addLayer();
    await picker.addLayer();
    expect(asked).toEqual([
      ['Layer name', 'Layer 1', 'Add layer'],
      ['Layer name', 'Layer 3', 'Add layer'],
    ]);
    expect(ids(picker)).toEqual(['0', '1', '2', '3', '10', 'a']);
    expect([table.get('1')?.name, table.get('3')?.name]).toEqual(['Sidings', 'Yard']);
    expect(table.get('3')).toMatchObject({ visible: true, locked: false, display: 'normal' });
    expect(picker.value()).toBe('3');
    expect(picked).toEqual(['1', '3']);
    expect(changes).toBe(2);
  });

  it.each([
    ['a cancelled dialog', undefined],
    ['an empty answer', '   '],
  ])('adds nothing after %s', async (_what, answer) => {
    const table = tableOf(new Layer('0'));
    const { dialogs } = scripted([answer]);
    let changes = 0;
    const picked: string[] = [];
    const picker = new LayerPicker(table, () => changes++, dialogs).onSelect((id) => picked.push(id));
    await picker.addLayer();
    expect([table.size, changes, picked, picker.value()]).toEqual([1, 0, [], '0']);
  });

  it('renames the chosen layer, an answer of blanks clearing the name, without reporting a selection', async () => {
    const table = tableOf(new Layer('0', 'Track'), new Layer('1'));
    const { dialogs, asked } = scripted(['   ', 'Scenery']);
    let changes = 0;
    const picked: string[] = [];
    const picker = new LayerPicker(table, () => changes++, dialogs).onSelect((id) => picked.push(id));
    await picker.renameLayer();
    expect(table.get('0')?.name).toBe('');
    expect(picker.select.options[0]?.text).toBe('0');
    selectLayer(picker, '1');
    await picker.renameLayer();
    expect(asked).toEqual([
      ['Layer name', 'Track', 'Rename layer'],
      ['Layer name', '1', 'Rename layer'],
    ]);
    expect(table.get('1')?.name).toBe('Scenery');
    expect(picker.value()).toBe('1');
    expect([changes, picked]).toEqual([2, []]);
  });

  it('renames nothing on the automatic entry', async () => {
    const { dialogs, asked } = scripted(['x']);
    const picker = setAutoLabel(new LayerPicker(tableOf(new Layer('0', 'Track')), undefined, dialogs), 'No layer');
    selectLayer(picker, '');
    await picker.renameLayer();
    expect([asked, picker.table.get('0')?.name]).toEqual([[], 'Track']);
  });

  it('reports only what the user picks, and keeps an unknown id until a refresh falls back to the first choice', () => {
    const table = tableOf(new Layer('0'), new Layer('1'));
    const picked: string[] = [];
    const picker = setAutoLabel(new LayerPicker(table)).onSelect((id) => picked.push(id));
    expect(picker.select.options[0]).toEqual({ id: '', text: 'Automatic', title: 'Automatic' });
    // the layer shown before the automatic entry came stays shown
    expect(picker.value()).toBe('0');
    selectLayer(picker, '7');
    expect(picker.value()).toBe('7');
    picker.refresh();
    expect(picker.value()).toBe('');
    picker.refresh('1');
    expect(picker.value()).toBe('1');
    expect(picked).toEqual([]);
    picker.select.setValue('0');
    expect(picked).toEqual(['0']);
  });
});

describe('chooseLayer', () => {
  it('selects the automatic entry for an empty current id and answers the current id on CLOSE after another pick', async () => {
    const table = tableOf(new Layer('0'), new Layer('1'));
    const { dialogs, shown } = scripted([], (picker) => {
      picker.select.setValue('1');
      return 'CLOSE';
    });
    expect(await chooseLayer(table, '', undefined, undefined, dialogs)).toEqual({ layerId: '', button: 'CLOSE' });
    expect(shown).toEqual([{ title: 'Choose layer', shownValue: '' }]);
  });

  it('answers the last pick on OK, a layer added in it included', async () => {
    const table = tableOf(new Layer('0'), new Layer('1'));
    let changes = 0;
    const { dialogs } = scripted(['New'], async (picker): Promise<DialogResult> => {
      picker.select.setValue('0');
      await picker.addLayer();
      return 'OK';
    });
    expect(await chooseLayer(table, '1', () => changes++, undefined, dialogs)).toEqual({ layerId: '2', button: 'OK' });
    expect([table.get('2')?.name, changes]).toEqual(['New', 1]);
  });

  it('leaves the automatic entry out with a null label', async () => {
    let offered: string[] = [];
    const { dialogs } = scripted([], (picker) => {
      offered = ids(picker);
      return 'OK';
    });
    expect(await chooseLayer(tableOf(new Layer('0'), new Layer('1')), '1', undefined, null, dialogs)).toEqual({ layerId: '1', button: 'OK' });
    expect(offered).toEqual(['0', '1']);
  });

  it('serves the layer field: the id on OK, null otherwise', async () => {
    const table = tableOf(new Layer('0'), new Layer('1'));
    let button: DialogResult = 'OK';
    const { dialogs } = scripted([], (picker) => {
      picker.select.setValue('1');
      return button;
    });
    const choose = layerFieldChooser(table, dialogs);
    expect(await choose('')).toBe('1');
    button = 'CLOSE';
    expect(await choose('')).toBeNull();
  });
});

describe('the set-layer dialog', () => {
  it('offers "No layer" first and answers the pick on OK', async () => {
    const table = tableOf(new Layer('5', 'layer 5'));
    let offered: (string | undefined)[] = [];
    const { dialogs, shown } = scripted([], (picker) => {
      offered = picker.select.options.map((o) => o.text);
      picker.select.setValue('5');
      return 'OK';
    });
    expect(await setLayerDialog(table, '', { dialogs })).toEqual({ layer: '5', button: 'OK' });
    expect(offered).toEqual(['No layer', '5: layer 5']);
    expect(shown).toEqual([{ title: 'Set Layer', shownValue: '' }]);
  });
});
