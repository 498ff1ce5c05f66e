// The colours a plan uses, for the colour selector's list: the line and
// fill colours of every placed element (riders and children included) and
// the colour parameters of parametric elements (those meant for lines count
// as line colours, the others as fills), each list most used first.

import { ColorParameter } from '../document/parameters';
import { PlacedElement } from '../document/element';
import { ParametricElement } from '../document/parametric';
import type { Model } from '../document/model';
import { Color, parseColor } from '../geometry/color';

export interface UsedColors {
  stroke: Color[];
  fill: Color[];
}

function count(map: Map<string, number>, c: Color | null | undefined): void {
  if (!c || !(c.a > 0)) return;
  const key = c.toHex();
  map.set(key, (map.get(key) ?? 0) + 1);
}

function sorted(map: Map<string, number>): Color[] {
  // Most used first; equal counts keep the order they were first seen in.
  return [...map.entries()].sort((a, b) => b[1] - a[1]).map(([hex]) => parseColor(hex)!);
}

/** The visible colours of a plan's elements; none for an editor that only views. */
export function usedColors(model: Model, viewerOnly = false): UsedColors {
  if (viewerOnly) return { stroke: [], fill: [] };
  const stroke = new Map<string, number>();
  const fill = new Map<string, number>();
  for (const e of model.allElements()) {
    if (!(e instanceof PlacedElement)) continue;
    count(stroke, e.color);
    count(fill, e.fillColor);
    if (!(e instanceof ParametricElement)) continue;
    for (const d of e.parameterDeclarations()) {
      const v = e.parameters.values.get(d.name);
      if (v instanceof ColorParameter) count(d.semantics === 'linecolor' ? stroke : fill, v.getValue());
    }
  }
  return { stroke: sorted(stroke), fill: sorted(fill) };
}
