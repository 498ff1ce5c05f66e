import { describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import type { PlacedElement } from '../document/element';
import { connectMatchingConnectors } from '../track/placed';
import { fixtureModel, layChain } from '../track/testing/fixtures';
import { EditorSelection } from './editor-selection';

/** Four straights joined in a row (a-b-c-d), and a selection that records what it reports. */
function row() {
  const { model } = fixtureModel();
  const [a, b, c, d] = layChain(model, new Pose(new Vec3(0, 0, 0), new Vec3(1, 0, 0)), [
    ['G1', 'c0', 'c1'],
    ['G1', 'c0', 'c1'],
    ['G1', 'c0', 'c1'],
    ['G1', 'c0', 'c1'],
  ]);
  connectMatchingConnectors(model, [a, b, c, d]);
  const changed: string[][] = [];
  const told: string[][] = [];
  const ids = (list: readonly PlacedElement[]) => list.map((e) => e.id);
  const selection = new EditorSelection({
    model,
    layers: null,
    enteredGroup: null,
    selectionChanged: (selected) => changed.push(ids(selected)),
    selectionNotified: (selected) => told.push(ids(selected)),
  });
  return { model, selection, a, b, c, d, changed, told };
}

describe('the editor selection', () => {
  it('anchors at the first element of a selection that was empty, focuses an element selected alone, and starts both anew on a replace', () => {
    const { selection, a, b, c } = row();
    selection.select([a]);
    expect([selection.anchor, selection.focus]).toEqual([a, a]);
    selection.select([b]);
    expect([selection.anchor, selection.focus]).toEqual([a, a]);
    selection.select([c], true);
    expect([selection.anchor, selection.focus]).toEqual([c, c]);
    selection.select([a, b], true);
    expect([selection.anchor, selection.focus]).toEqual([a, null]);
    // deselecting the anchor forgets it, keeping what else is selected
    selection.deselect(a);
    expect([selection.anchor, selection.ids]).toEqual([null, [b.id]]);
  });

  it.each([
    ['a selection', (f: ReturnType<typeof row>) => f.selection.select([f.b]), 1, 1],
    ['a silent selection', (f: ReturnType<typeof row>) => f.selection.select([f.b], false, true), 1, 0],
    ['a second selection of what is selected', (f: ReturnType<typeof row>) => f.selection.select([f.a]), 1, 1],
    ['deselecting what is not selected', (f: ReturnType<typeof row>) => f.selection.deselect(f.b), 0, 0],
    ['keeping every selected element', (f: ReturnType<typeof row>) => f.selection.retain(() => true), 0, 0],
    ['keeping all but one', (f: ReturnType<typeof row>) => f.selection.retain((e) => e !== f.a), 1, 1],
    ['taking the selection over for a drag', (f: ReturnType<typeof row>) => f.selection.adopt([f.c]), 0, 0],
    ['setting its ids', (f: ReturnType<typeof row>) => f.selection.resetIds([f.c.id]), 0, 0],
    ['normalising it', (f: ReturnType<typeof row>) => f.selection.normalise(), 0, 0],
  ])('reports %s as %i change(s) shown and %i told', (_name, act, shown, heard) => {
    const f = row();
    f.selection.select([f.a]);
    f.changed.length = f.told.length = 0;
    act(f);
    expect([f.changed.length, f.told.length]).toEqual([shown, heard]);
  });

  it('reports nothing for clearing an empty selection, and one change for clearing one that only has a focus', () => {
    const f = row();
    f.selection.clear();
    expect(f.changed).toEqual([]);
    f.selection.select([f.a]);
    f.selection.deselect(f.a);
    expect(f.selection.focus).toBe(f.a);
    f.changed.length = f.told.length = 0;
    f.selection.clear();
    expect([f.changed, f.told, f.selection.focus]).toEqual([[[]], [[]], null]);
  });

  it('makes the related ids of a drag at once, and again after the selection changed', () => {
    const { selection, a, b, c, d } = row();
    selection.adopt([b]);
    expect([...selection.relatedIds].sort()).toEqual([a.id, c.id].sort());
    selection.select([d], true);
    expect([...selection.relatedIds]).toEqual([c.id]);
  });

  it('drops the ids of elements the plan lost, and their related ids with them', () => {
    const { model, selection, a, b, c, d } = row();
    selection.select([a, c]);
    expect([...selection.relatedIds].sort()).toEqual([b.id, d.id].sort());
    model.deleteElements([c]);
    selection.prune();
    expect(selection.ids).toEqual([a.id]);
    expect([...selection.relatedIds]).toEqual([b.id]);
    // ids set directly keep their order; elements() skips those the plan does not hold
    selection.resetIds(['gone', a.id]);
    expect(selection.ids).toEqual(['gone', a.id]);
    expect(selection.elements()).toEqual([a]);
    expect(selection.single()).toBeNull();
  });
});
