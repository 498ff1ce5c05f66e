import { describe, expect, it } from 'vitest';
import { Element, PlacedElement } from '../document/element';
import { inspectorEntries, inspectorTypes } from './model-tree';

function el(type: string, id: string, children: Element[] = [], label = ''): PlacedElement {
  const e = new PlacedElement();
  e.type = type;
  e.id = id;
  e.label = label;
  if (children.length) {
    e.children = children;
    for (const c of children) c.parent = e;
  }
  return e;
}

const tree = [
  el('Group', 'g', [el('LSeg', '1'), el('Connector', 'c0')]),
  el('Polygon', '', [], 'Fence'),
  el('LSeg', '7'),
];
const texts = (list: ReturnType<typeof inspectorEntries>): unknown[] =>
  list.map((e) => (e.children.length ? [e.text, texts(e.children)] : e.text));

describe('the model inspector', () => {
  it('lists every type found in the tree, sorted', () => {
    expect(inspectorTypes(tree)).toEqual(['Connector', 'Group', 'LSeg', 'Polygon']);
  });

  it.each([
    ['all', null, false, [], [['Group — g', ['LSeg — 1', 'Connector — c0']], 'Fence', 'LSeg — 7']],
    [
      'one type: its elements and what holds them',
      'LSeg',
      false,
      [],
      [['Group — g', ['LSeg — 1']], 'LSeg — 7'],
    ],
    [
      'only selected: the selected element and the group holding it',
      null,
      true,
      ['c0'],
      [['Group — g', ['Connector — c0']]],
    ],
    ['a type among the selected', 'LSeg', true, ['c0'], []],
  ])('%s', (_n, type, onlySelected, selected, expected) => {
    expect(
      texts(inspectorEntries(tree, { type, onlySelected, selected: new Set(selected) })),
    ).toEqual(expected);
  });
});
