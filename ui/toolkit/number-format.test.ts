import { describe, expect, it } from 'vitest';
import { meterUnit, mmUnit } from '../foundation/units';
import {
  decimalsForResolution,
  formatNumberText,
  matchScale,
  parseNumberText,
  probeSeparators,
  scaleFactor,
  unitsForRange,
} from './number-format';

const DE = { decimal: ',', group: '.' };
const EN = { decimal: '.', group: ',' };

describe('number text', () => {
  it('probes the separators of a locale', () => {
    expect(probeSeparators('de')).toEqual(DE);
    expect(probeSeparators('en')).toEqual(EN);
  });

  it.each([
    [DE, '1.5', 15],
    [DE, '1,5', 1.5],
    [DE, '1.234,5', 1234.5],
    [EN, '1,234.5', 1234.5],
    [EN, '1 1/2', 1.5],
    [EN, '-1 1/2', -1.5],
    [EN, '1 1/0', 1],
    [DE, '2 3/4', 2.75],
    [EN, '  7.25 ', 7.25],
    [EN, '12abc', 12],
    [EN, 'abc', undefined],
    [EN, '', undefined],
  ] as const)('%o reads %s as %s', (seps, text, value) => {
    expect(parseNumberText(text, seps)).toBe(value);
  });

  it('writes decimals in the locale form without groups', () => {
    expect(formatNumberText(1.5, 1, DE)).toBe('1,5');
    expect(formatNumberText(12345.678, 2, DE)).toBe('12345,68');
    expect(formatNumberText(-0.0001, 2, EN)).toBe('0.00');
    expect(formatNumberText(Number.NaN, 1, EN)).toBe('0.0');
  });

  it.each([
    [0.1, 1],
    [0.0001, 3],
    [0.05, 1],
    [10, 0],
    [0, 0],
  ])('resolution %d shows %d decimals', (r, d) => {
    expect(decimalsForResolution(r)).toBe(d);
  });
});

describe('units offered for a range', () => {
  const ids = (min?: number, max?: number, storage = meterUnit) =>
    unitsForRange('length', storage, min, max).map((u) => u.id);

  it('offers km but neither mi nor nmi for 0..1000 m', () => {
    const u = ids(0, 1000);
    expect(u).toContain('km');
    expect(u).not.toContain('mi');
    expect(u).not.toContain('nmi');
  });

  it('takes the limits in the storage unit', () => {
    // 0..1000 mm is 0..1 m: kilometres are out, metres are in
    const u = ids(0, 1000, mmUnit);
    expect(u).toContain('m');
    expect(u).not.toContain('km');
    // a minimum of 10 m keeps units from 1 m upwards
    expect(ids(10, undefined)[0]).toBe('m');
  });
});

describe('model scales', () => {
  it.each([
    [87, 'HO'],
    [87.5, 'custom'],
    [87.0000005, 'HO'],
    [22.5, 'G'],
    [undefined, 'custom'],
  ])('%s is %s', (ratio, id) => {
    expect(matchScale(ratio)).toBe(id);
  });

  it('derives factors', () => {
    expect(scaleFactor(87, 160)).toBe(87 / 160);
    expect(scaleFactor(87, 0)).toBeUndefined();
  });
});
