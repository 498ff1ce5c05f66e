import { describe, expect, it } from 'vitest';
import { Layer, LayerTable } from '../document/layers';
import { Model } from '../document/model';
import type { PlacedElement } from '../document/element';
import { newSolidMesh } from '../elements/triangle-mesh';
import { layerChoices } from '../dialogs/set-layer-dialog';
import { moveToLayer } from './set-layer';

describe('moving the selection to a layer', () => {
  it('moves the elements not on it yet in one undoable step, and "" takes them off any layer', () => {
    const model = new Model();
    const [a, b, c] = [newSolidMesh(), newSolidMesh(), newSolidMesh()];
    a.layer = '2';
    b.layer = null;
    c.layer = '';
    model.addElements([a, b, c]);
    const stored = () => model.allElements() as PlacedElement[];
    const ids = stored().map((e) => e.id);
    expect(moveToLayer(model, stored(), '2').map((e) => e.id)).toEqual(ids.slice(1));
    expect(stored().map((e) => e.layer)).toEqual(['2', '2', '2']);
    expect(moveToLayer(model, stored(), '2')).toEqual([]);
    model.undo();
    expect(stored().map((e) => e.layer ?? '')).toEqual(['2', '', '']);
    moveToLayer(model, stored(), '');
    expect(stored().map((e) => e.layer ?? '')).toEqual(['', '', '']);
  });

  it('offers "No layer" first, then the layers by id with their states in the tooltip', () => {
    const table = new LayerTable();
    table.set(new Layer('10', 'Scenery'));
    table.set(new Layer('2', '', false, true));
    table.set(new Layer('a', 'Notes', true, true));
    table.set(new Layer('0', 'Track', false));
    expect(layerChoices(table, 'No layer', { hidden: 'hidden', locked: 'locked' })).toEqual([
      { id: '', text: 'No layer', title: 'No layer' },
      { id: '0', text: '0: Track', title: '0: Track (hidden)' },
      { id: '2', text: '2', title: '2 (hidden, locked)' },
      { id: '10', text: '10: Scenery', title: '10: Scenery' },
      { id: 'a', text: 'a: Notes', title: 'a: Notes (locked)' },
    ]);
  });
});
