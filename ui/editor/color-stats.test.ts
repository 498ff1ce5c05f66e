import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { Model } from '../document/model';
import { Color } from '../geometry/color';
import { usedColors } from './color-stats';

function element(color: Color | null, fill: Color | null, children: PlacedElement[] = []): PlacedElement {
  const e = new PlacedElement();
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
});
