import { describe, expect, it } from 'vitest';
import { printInfoRows, scaleText } from './print-info';

describe('the information rows of a print', () => {
  it.each([
    [87, '1:87'],
    [22.5, '1:22.5'],
    [45.256, '1:45.26'],
    [1, '1:1'],
    [0.5, '2:1'],
    [0.3, '3.33:1'],
    [0, ''],
    [Number.NaN, ''],
  ])('writes the scale %d as %j', (scale, text) => {
    expect(scaleText(scale)).toBe(text);
  });

  it('names the plan by its file, and leaves out rows without a value', () => {
    expect(printInfoRows({ name: '/home/u/plans/Yard.zvl', scale: 160, author: '  ', description: '\n Two loops \n' })).toEqual([
      { label: 'Plan', value: 'Yard.zvl' },
      { label: 'Scale', value: '1:160' },
      { label: 'Description', value: 'Two loops' },
    ]);
  });
});
