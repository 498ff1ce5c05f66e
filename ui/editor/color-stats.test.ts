import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { Model } from '../document/model';
import { ParametricElement } from '../document/parametric';
import type { ConfigKeyDef } from '../foundation/config-keys';
import { Color } from '../geometry/color';
import { usedColors } from './color-stats';

const SIGN_KEYS: readonly ConfigKeyDef[] = [
  { name: 'frame', type: 'color', semantics: 'linecolor' },
  { name: 'board', type: 'color', semantics: 'fillcolor' },
  { name: 'letters', type: 'color' },
  { name: 'width', type: 'f', defaultValue: 100 },
];

/** A parametric sign with colour parameters for its frame (a line colour), its board and its letters. */
class Sign extends ParametricElement {
  constructor(frame: Color, board: Color, letters: Color) {
    super();
    this.id = String(nextId++);
    this.type = 'Sign';
    this.parameters.set('frame', 'color', frame);
    this.parameters.set('board', 'color', board);
    this.parameters.set('letters', 'color', letters);
    this.parameters.set('width', 'f', 100);
  }
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return SIGN_KEYS;
  }
}

let nextId = 1;
function element(color: Color | null, fill: Color | null, children: PlacedElement[] = []): PlacedElement {
  const e = new PlacedElement();
  e.id = String(nextId++);
  e.type = 'Thing';
  e.color = color;
  e.fillColor = fill;
  for (const c of children) e.insertChildren([c]);
  return e;
}

describe('the colours a plan uses', () => {
  const red = new Color(1, 0, 0, 1);
  const blue = new Color(0, 0, 1, 1);
  const clear = new Color(0, 1, 0, 0);

  it('counts visible line and fill colours of elements and their children, most used first', () => {
    const model = new Model();
    model.insertTopLevel([element(red, blue), element(blue, blue, [element(blue, clear)]), element(clear, null)], null);
    const used = usedColors(model);
    expect(used.stroke.map((c) => c.toHex6())).toEqual(['0000ff', 'ff0000']);
    expect(used.fill.map((c) => c.toHex6())).toEqual(['0000ff']);
    expect(usedColors(model, true)).toEqual({ stroke: [], fill: [] });
  });

  it('counts colour parameters of parametric elements, those for lines as line colours, the rest as fills', () => {
    const green = new Color(0, 0.5, 0, 1);
    const model = new Model();
    const sign = new Sign(green, red, clear);
    sign.color = null;
    sign.fillColor = null;
    // lines: blue three times, green as a path's and as the sign's frame; fills: red as a path's and the board, green once; the clear letters not at all
    model.insertTopLevel([sign, element(blue, red), element(blue, green), element(blue, null), element(green, null)], null);
    const used = usedColors(model);
    expect(used.stroke.map((c) => c.toHex6())).toEqual(['0000ff', '008000']);
    expect(used.fill.map((c) => c.toHex6())).toEqual(['ff0000', '008000']);
  });
});
