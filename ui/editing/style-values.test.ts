import { describe, expect, it } from 'vitest';
import type { ConfigKeyDef } from '../foundation/config-keys';
import { degreeUnit, mmUnit } from '../foundation/units';
import { LineStyle } from '../geometry/line-style';
import {
  applyDashChoice,
  applyHatchChoice,
  classifyDashes,
  formatDashes,
  hatchChoice,
  lengthDisplayFactor,
  parseDashes,
} from './style-values';

const plain: ConfigKeyDef = { name: 'count', type: 'f' };
const angle: ConfigKeyDef = { name: 'angle', type: 'f', unit: degreeUnit };
const modelSpace: ConfigKeyDef = { name: 'lineWidth', type: 'f', unit: mmUnit, modelSpace: true };
const length: ConfigKeyDef = { name: 'sizeX', type: 'f', unit: mmUnit };

describe('the display factor of lengths at scale 87', () => {
  // [key, element in the world frame, factor at model scale, factor at real-world size]
  it.each([
    ['a key without a unit', plain, true, 1, 1],
    ['an angle', angle, false, 1, 1],
    ['a model-space length', modelSpace, true, 1, 87],
    ['a length of an element in its own plan frame', length, false, 1, 87],
    ['a length of an element in the world frame', length, true, 1 / 87, 1],
  ] as const)('%s', (_name, def, worldFrame, atModelScale, atRealSize) => {
    expect(lengthDisplayFactor(def, { scale: 87, modelScaleLengths: true, worldFrame })).toBeCloseTo(atModelScale, 12);
    expect(lengthDisplayFactor(def, { scale: 87, modelScaleLengths: false, worldFrame })).toBeCloseTo(atRealSize, 12);
  });

  it('shows a 1 mm model-space line width as 87 mm at real-world size, and 174 entered stores 2', () => {
    const f = lengthDisplayFactor(modelSpace, { scale: 87, modelScaleLengths: false, worldFrame: true });
    expect(1 * f).toBe(87);
    expect(174 / f).toBe(2);
  });

  it('treats a missing or broken plan scale as 1', () => {
    for (const scale of [0, NaN, -3]) expect(lengthDisplayFactor(length, { scale, modelScaleLengths: false, worldFrame: false })).toBe(1);
  });
});

describe('dash choices', () => {
  it('classifies a style by its dashes and its width', () => {
    const style = new LineStyle({ lineWidth: 2, dashes: [8, 6] });
    expect(classifyDashes(style.dashes, style.lineWidth)).toBe('dashed');
    style.lineWidth = 3;
    // The dashes stay; against the new width they no longer are the preset.
    expect(style.dashes).toEqual([8, 6]);
    expect(classifyDashes(style.dashes, style.lineWidth)).toBe('custom');
    expect(classifyDashes([3, 6], 3)).toBe('dotted');
    expect(classifyDashes(null, 3)).toBe('solid');
    expect(classifyDashes([], 3)).toBe('solid');
  });

  it.each([
    ['dashed', 2, [8, 6]],
    ['dotted', 2, [2, 4]],
    ['dashed', 0, [6, 4]],
    ['dotted', 0, [1.5, 3]],
    ['solid', 2, null],
  ] as const)('choosing %s at width %d stores %j', (choice, width, dashes) => {
    const style = new LineStyle({ lineWidth: width, dashes: [1, 1, 1] });
    applyDashChoice(style, choice);
    expect(style.dashes).toEqual(dashes);
    expect(classifyDashes(style.dashes, width)).toBe(choice);
  });

  it('keeps the dashes when custom is chosen', () => {
    const style = new LineStyle({ lineWidth: 2, dashes: [5, 1] });
    applyDashChoice(style, 'custom');
    expect(style.dashes).toEqual([5, 1]);
  });

  it.each([
    ['4 x 3', 1, [4, 3]],
    ['4, 3.5;abc 2', 1, [4, 3.5, 2]],
    ['letters only', 1, null],
    ['', 1, null],
    ['-2 5', 1, [5]],
    ['174 87', 87, [2, 1]],
  ] as const)('reads %j with factor %d as %j', (text, factor, dashes) => {
    expect(parseDashes(text, factor)).toEqual(dashes);
  });

  it('writes the dashes times the factor, rounded to three decimals', () => {
    expect(formatDashes([2, 1 / 3], 87)).toBe('174 29');
    expect(formatDashes([1 / 3, 0.5], 1)).toBe('0.333 0.5');
    expect(formatDashes(null, 1)).toBe('');
    expect(parseDashes(formatDashes([8, 6], 87), 87)).toEqual([8, 6]);
  });
});

describe('hatch choices', () => {
  it('creates a default hatch, crosses it and removes it again', () => {
    const style = new LineStyle({ lineWidth: 1 });
    expect(hatchChoice(style)).toBe('none');
    applyHatchChoice(style, 'lines');
    expect(style.hatch).toMatchObject({ angle: Math.PI / 4, spacing: 2, crossed: false });
    style.hatch!.spacing = 5;
    applyHatchChoice(style, 'cross');
    expect(hatchChoice(style)).toBe('cross');
    expect(style.hatch!.spacing).toBe(5);
    applyHatchChoice(style, 'none');
    expect(style.hatch).toBeNull();
  });
});
