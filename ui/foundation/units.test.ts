import { describe, expect, it } from 'vitest';
import {
  angleDisplayUnits,
  baseUnitOf,
  celsiusUnit,
  convertUnit,
  decimalSeparator,
  fahrenheitUnit,
  formatLength,
  kelvinUnit,
  lengthDisplayUnits,
  unitById,
} from './units';

describe('formatLength', () => {
  it.each([
    [1234.5, 'm', '1.2345m'],
    [1234.5, 'mm', '1234.5mm'],
    [0.01, 'mm', '0.0mm'],
    [12.34, 'cm', '1.23cm'],
    [1234.5, 'km', '0.0012345km'],
    [25400, 'dm', '254.000dm'],
    [914.4, 'yd', '1.0000yd'],
    [1609344, 'mi', '1.0000000mi'],
    [1852000, 'nmi', '1.0000000nmi'],
    [30.8568, 'attoparsec', '1.00attoparsec'],
    [299.792458, 'light-nanosecond', '1.000light-nanosecond'],
    [0.5, '\u03bcm', '500.0\u03bcm'],
    [25.4, 'pt', '72.0pt'],
    // inches and feet in binary fractions
    [88.9, 'in', '3 1/2in'],
    [5.08, 'in', '0 3/16in'],
    [25.4 * 0.999, 'in', '1in'],
    [25.4, 'in', '1in'],
    [25.4 * 2.25, 'in', '2 1/4in'],
    [-88.9, 'in', '-3 1/2in'],
    [-5.08, 'in', '-0 3/16in'],
    [-0.1, 'in', '0in'],
    [304.8 * 1.5, 'ft', '1 1/2ft'],
    [25.4 / 64, 'in', '0in'], // within the 1/64 tolerance of 0
    [25.4 * 0.97, 'in', '0 31/32in'],
  ])('%s mm in %s is %s', (mm, unit, expected) => {
    expect(formatLength(mm, unit, 'en-US')).toBe(expected);
  });

  it('uses the decimal comma of a de-DE locale', () => {
    expect(decimalSeparator('de-DE')).toBe(',');
    expect(formatLength(1234.5, 'm', 'de-DE')).toBe('1,2345m');
    expect(formatLength(1.5, 'mm', 'de-DE')).toBe('1,5mm');
    expect(formatLength(12.34, 'cm', 'de-DE')).toBe('1,23cm');
  });

  it('keeps Latin digits for locales with other numbering systems', () => {
    expect(decimalSeparator('ar-EG')).not.toMatch(/[0-9]/);
    expect(formatLength(1.5, 'mm', 'ar-EG')).toMatch(/^1.5mm$/);
  });

  it('writes an unknown or non-length unit in millimetres', () => {
    expect(formatLength(2.25, 's', 'en-US')).toBe('2.3mm');
    expect(formatLength(2, 'parsec', 'en-US')).toBe('2.0mm');
  });
});

describe('unit conversion and lookup', () => {
  it.each([
    [100, celsiusUnit, fahrenheitUnit, 212],
    [32, fahrenheitUnit, celsiusUnit, 0],
    [0, celsiusUnit, kelvinUnit, 273.15],
    [1, unitById('in')!, unitById('mm')!, 25.4],
    [180, unitById('\u00b0')!, unitById('rad')!, Math.PI],
    [36, unitById('km/h')!, unitById('m/s')!, 10],
    [1, unitById('MiB')!, unitById('KiB')!, 1024],
    [1, unitById('year')!, unitById('day')!, 365.2425],
  ])('%s %s in %s', (value, from, to, expected) => {
    expect(convertUnit(value, from, to)).toBeCloseTo(expected, 9);
  });

  it('returns the same value for the same unit', () => {
    const mm = unitById('mm')!;
    expect(convertUnit(0.1 + 0.2, mm, mm)).toBe(0.1 + 0.2);
  });

  it('finds units by exact id only', () => {
    expect(unitById('MiB')?.kind).toBe('data_size');
    expect(unitById('\u03bcm')?.kind).toBe('length');
    // the micro sign is a different character
    expect(unitById('\u00b5m')).toBeUndefined();
    expect(unitById('mib')).toBeUndefined();
    expect(unitById('scalar')?.factor).toBe(1);
    // length is searched before time, so "min" is minutes and "m" is metres
    expect(unitById('m')?.kind).toBe('length');
    expect(unitById('min')?.kind).toBe('time');
  });

  it('knows the base unit of every kind', () => {
    expect(
      [
        'scalar',
        'length',
        'mass',
        'time',
        'amount',
        'current',
        'temperature',
        'angle',
        'speed',
        'data_size',
      ].map((k) => baseUnitOf(k)?.id),
    ).toEqual(['scalar', 'm', 'kg', 's', 'mol', 'A', 'K', 'rad', 'm/s', 'B']);
    expect(baseUnitOf('luminosity')).toBeUndefined();
  });

  it('offers display units sorted by size', () => {
    expect(lengthDisplayUnits.map((u) => u.id)).toEqual([
      'mm',
      'cm',
      'in',
      'ft',
      'yd',
      'm',
      'km',
      'mi',
    ]);
    expect(angleDisplayUnits.map((u) => u.id)).toEqual(['\u00b0', 'rad', 'turn']);
  });
});
