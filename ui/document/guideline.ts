// Guidelines: lines across the whole plan that the editor snaps to, either
// vertical (x = offset) or horizontal (y = offset).

import { Color, COLOR_RED } from '../geometry/color';
import { Element, type MadeFor } from './element';
import type { Field } from './fields';

export class Guideline extends Element {
  declare color: Color;
  /** Millimetres: the x of a vertical line, the y of a horizontal one. */
  declare offset: number;
  declare horizontal: boolean;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Guideline';
  }

  static override readonly fields: readonly Field<Guideline>[] = [
    { name: 'color', type: 'colour', default: COLOR_RED, when: 'always', fallback: COLOR_RED, answers: true },
    { name: 'offset', type: 'number', default: 0, when: 'always', scale: 'model', answers: true },
    { name: 'horizontal', type: 'boolean', default: false, format: (v: boolean) => (v ? 'true' : null), answers: true },
  ];
}

/** A red guideline. */
export function newGuideline(horizontal: boolean, offset: number): Guideline {
  const g = new Guideline();
  g.horizontal = horizontal;
  g.offset = offset;
  return g;
}
