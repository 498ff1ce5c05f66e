// Physical units, conversions through the SI base of each quantity kind, and
// the length read-out used by rulers, dimensions and number inputs.
//
// Lengths are millimetres inside the program; every other quantity is handed
// around in whatever unit its owner declares and converted here.

import { gcd } from './numeric';

/** 0 metric, 1 imperial, 2 other. */
export type UnitTier = 0 | 1 | 2;

export type QuantityKind =
  | 'scalar'
  | 'length'
  | 'time'
  | 'mass'
  | 'amount'
  | 'current'
  | 'temperature'
  | 'angle'
  | 'speed'
  | 'data_size';

export class Unit {
  constructor(
    readonly kind: string,
    readonly id: string,
    readonly tier: UnitTier,
    /** The value of one of this unit in the SI base unit of its kind. */
    readonly factor: number,
    readonly name: string,
  ) {}

  toBase(value: number): number {
    return value * this.factor;
  }

  fromBase(value: number): number {
    return value / this.factor;
  }

  toString(): string {
    return this.id;
  }
}

const lengthUnits = new Map<string, LengthUnit>();
const timeUnits = new Map<string, TimeUnit>();
const massUnits = new Map<string, MassUnit>();
const amountUnits = new Map<string, AmountUnit>();
const currentUnits = new Map<string, CurrentUnit>();
const temperatureUnits = new Map<string, TemperatureUnit>();
const angleUnits = new Map<string, AngleUnit>();
const speedUnits = new Map<string, SpeedUnit>();
const dataSizeUnits = new Map<string, DataSizeUnit>();

export class LengthUnit extends Unit {
  constructor(id: string, factor: number, tier: UnitTier, name: string) {
    super('length', id, tier, factor, name);
    lengthUnits.set(id, this);
  }
}

export class TimeUnit extends Unit {
  constructor(id: string, factor: number, tier: UnitTier, name: string) {
    super('time', id, tier, factor, name);
    timeUnits.set(id, this);
  }
}

export class MassUnit extends Unit {
  constructor(id: string, factor: number, tier: UnitTier, name: string) {
    super('mass', id, tier, factor, name);
    massUnits.set(id, this);
  }
}

export class AmountUnit extends Unit {
  constructor(id: string, factor: number, tier: UnitTier, name: string) {
    super('amount', id, tier, factor, name);
    amountUnits.set(id, this);
  }
}

export class CurrentUnit extends Unit {
  constructor(id: string, factor: number, tier: UnitTier, name: string) {
    super('current', id, tier, factor, name);
    currentUnits.set(id, this);
  }
}

/** Temperatures have offsets, so they convert by id rather than by factor. */
export class TemperatureUnit extends Unit {
  constructor(id: string, tier: UnitTier, name: string) {
    super('temperature', id, tier, NaN, name);
    temperatureUnits.set(id, this);
  }

  override toBase(value: number): number {
    switch (this.id) {
      case 'K':
        return value;
      case 'C':
        return value + 273.15;
      case 'F':
        return ((value - 32) * 5) / 9 + 273.15;
      default:
        return NaN;
    }
  }

  override fromBase(value: number): number {
    switch (this.id) {
      case 'K':
        return value;
      case 'C':
        return value - 273.15;
      case 'F':
        return ((value - 273.15) * 9) / 5 + 32;
      default:
        return NaN;
    }
  }
}

export class AngleUnit extends Unit {
  constructor(id: string, factor: number, tier: UnitTier, name: string) {
    super('angle', id, tier, factor, name);
    angleUnits.set(id, this);
  }
}

export class SpeedUnit extends Unit {
  constructor(id: string, factor: number, tier: UnitTier, name: string) {
    super('speed', id, tier, factor, name);
    speedUnits.set(id, this);
  }
}

export class DataSizeUnit extends Unit {
  constructor(id: string, factor: number, tier: UnitTier, name: string) {
    super('data_size', id, tier, factor, name);
    dataSizeUnits.set(id, this);
  }
}

export const scalarUnit = new Unit('scalar', 'scalar', 0, 1, 'scalar');

// "μ" below is U+03BC GREEK SMALL LETTER MU, not the micro sign U+00B5.

export const mmUnit = new LengthUnit('mm', 0.001, 0, 'millimeter');
export const cmUnit = new LengthUnit('cm', 0.01, 0, 'centimeter');
export const dmUnit = new LengthUnit('dm', 0.1, 0, 'decimeter');
export const kmUnit = new LengthUnit('km', 1000, 0, 'kilometer');
export const meterUnit = new LengthUnit('m', 1, 0, 'meter');
new LengthUnit('\u03bcm', 1e-6, 0, 'micrometer');
new LengthUnit('nm', 1e-9, 0, 'nanometer');
new LengthUnit('pm', 1e-12, 0, 'picometer');
new LengthUnit('fm', 1e-15, 0, 'femtometer');
new LengthUnit('am', 1e-18, 0, 'attometer');
export const footUnit = new LengthUnit('ft', 0.3048, 1, 'foot');
export const inchUnit = new LengthUnit('in', 0.0254, 1, 'inch');
export const yardUnit = new LengthUnit('yd', 0.9144, 1, 'yard');
export const mileUnit = new LengthUnit('mi', 1609.344, 1, 'mile');
new LengthUnit('pt', (25.4 / 72) * 0.001, 2, 'point');
new LengthUnit('nmi', 1852, 2, 'nautical mile');
new LengthUnit('attoparsec', 0.0308568, 2, 'attoparsec');
new LengthUnit('light-nanosecond', 0.299792458, 2, 'light-nanosecond');

export const secondUnit = new TimeUnit('s', 1, 0, 'second');
new TimeUnit('ms', 0.001, 0, 'millisecond');
new TimeUnit('\u03bcs', 1e-6, 0, 'microsecond');
new TimeUnit('ns', 1e-9, 0, 'nanosecond');
new TimeUnit('ps', 1e-12, 0, 'picosecond');
new TimeUnit('min', 60, 2, 'minute');
new TimeUnit('hour', 3600, 2, 'hour');
new TimeUnit('day', 86400, 2, 'day');
new TimeUnit('year', 525949.2 * 60, 2, 'year');

new MassUnit('kg', 1, 0, 'kilogram');
new MassUnit('g', 0.001, 0, 'gram');
new MassUnit('mg', 1e-6, 0, 'milligram');
new MassUnit('\u03bcg', 1e-9, 0, 'microgram');
new MassUnit('ng', 1e-12, 0, 'nanogram');
new MassUnit('pg', 1e-15, 0, 'picogram');
new MassUnit('u', 1.6605390666e-27, 2, 'atomic mass unit');

new AmountUnit('kmol', 1000, 0, 'kilomole');
new AmountUnit('mol', 1, 0, 'mole');
new AmountUnit('mmol', 0.001, 0, 'millimole');
new AmountUnit('\u03bcmol', 1e-6, 0, 'micromole');
new AmountUnit('nmol', 1e-9, 0, 'nanomole');
new AmountUnit('pmol', 1e-12, 0, 'picomole');

new CurrentUnit('A', 1, 0, 'ampere');
new CurrentUnit('mA', 0.001, 0, 'milliampere');
new CurrentUnit('\u03bcA', 1e-6, 0, 'microampere');

export const kelvinUnit = new TemperatureUnit('K', 0, 'kelvin');
export const celsiusUnit = new TemperatureUnit('C', 0, 'celsius');
export const fahrenheitUnit = new TemperatureUnit('F', 2, 'fahrenheit');

export const radianUnit = new AngleUnit('rad', 1, 0, 'radian');
export const degreeUnit = new AngleUnit('\u00b0', Math.PI / 180, 2, 'degree');
new AngleUnit('gon', Math.PI / 200, 2, 'gradian');
export const turnUnit = new AngleUnit('turn', 2 * Math.PI, 2, 'turn');
new AngleUnit('mrad', 0.001, 0, 'milliradian');
new AngleUnit('RA', Math.PI / 12, 2, 'hours of Right Ascension');

export const meterPerSecondUnit = new SpeedUnit('m/s', 1, 0, 'meters per second');
export const kmPerHourUnit = new SpeedUnit('km/h', 1 / 3.6, 0, 'kilometers per hour');
new SpeedUnit('mph', 0.44704, 1, 'miles per hour');
new SpeedUnit('kn', 0.514444, 2, 'knots');
new SpeedUnit('ft/s', 0.3048, 1, 'feet per second');
export const mmPerMsUnit = new SpeedUnit('mm/ms', 1, 0, 'millimeters per millisecond');
new SpeedUnit('cm/s', 0.01, 0, 'centimeters per second');

new DataSizeUnit('B', 1, 0, 'byte');
new DataSizeUnit('kB', 1e3, 0, 'kilobyte');
new DataSizeUnit('MB', 1e6, 0, 'megabyte');
new DataSizeUnit('GB', 1e9, 0, 'gigabyte');
new DataSizeUnit('TB', 1e12, 0, 'terabyte');
new DataSizeUnit('PB', 1e15, 0, 'petabyte');
new DataSizeUnit('EB', 1e18, 0, 'exabyte');
new DataSizeUnit('KiB', 1024, 2, 'kibibyte');
new DataSizeUnit('MiB', 1024 ** 2, 2, 'mebibyte');
new DataSizeUnit('GiB', 1024 ** 3, 2, 'gibibyte');
new DataSizeUnit('TiB', 1024 ** 4, 2, 'tebibyte');
new DataSizeUnit('PiB', 1024 ** 5, 2, 'pebibyte');
new DataSizeUnit('EiB', 1024 ** 6, 2, 'exbibyte');

/** Units of one kind by id (read-only views of the registries). */
export const unitsByKind: Readonly<
  Record<Exclude<QuantityKind, 'scalar'>, ReadonlyMap<string, Unit>>
> = {
  length: lengthUnits,
  mass: massUnits,
  time: timeUnits,
  amount: amountUnits,
  current: currentUnits,
  temperature: temperatureUnits,
  angle: angleUnits,
  speed: speedUnits,
  data_size: dataSizeUnits,
};

const lookupOrder: ReadonlyMap<string, Unit>[] = [
  lengthUnits,
  massUnits,
  timeUnits,
  amountUnits,
  currentUnits,
  temperatureUnits,
  angleUnits,
  speedUnits,
  dataSizeUnits,
];

/** Converts between two units of the same kind; mixing kinds is the caller's fault. */
export function convertUnit(value: number, from: Unit, to: Unit): number {
  if (from === to) return value;
  return to.fromBase(from.toBase(value));
}

export function baseUnitOf(kind: string): Unit | undefined {
  switch (kind) {
    case 'scalar':
      return scalarUnit;
    case 'length':
      return meterUnit;
    case 'mass':
      return massUnits.get('kg');
    case 'time':
      return secondUnit;
    case 'amount':
      return amountUnits.get('mol');
    case 'current':
      return currentUnits.get('A');
    case 'temperature':
      return kelvinUnit;
    case 'angle':
      return radianUnit;
    case 'speed':
      return meterPerSecondUnit;
    case 'data_size':
      return dataSizeUnits.get('B');
    default:
      return undefined;
  }
}

/** The unit with this id; ids are case-sensitive and the kinds are searched in a fixed order. */
export function unitById(id: string): Unit | undefined {
  if (id === 'scalar') return scalarUnit;
  for (const map of lookupOrder) {
    const unit = map.get(id);
    if (unit) return unit;
  }
  return undefined;
}

function byFactor(ids: string[], map: ReadonlyMap<string, Unit>): Unit[] {
  return ids.map((id) => map.get(id)!).sort((a, b) => a.factor - b.factor);
}

/** The length units offered by unit selectors, smallest first. */
export const lengthDisplayUnits: readonly Unit[] = byFactor(
  ['mm', 'cm', 'm', 'km', 'in', 'ft', 'yd', 'mi'],
  lengthUnits,
);

/** The angle units offered by unit selectors, smallest first. */
export const angleDisplayUnits: readonly Unit[] = byFactor(['\u00b0', 'rad', 'turn'], angleUnits);

const separatorCache = new Map<string, string>();

/**
 * The decimal separator of the platform's number formatting with Latin
 * digits, in the given locale (the user's locale when omitted).
 */
export function decimalSeparator(locale?: string): string {
  const cacheKey = locale ?? '';
  let sep = separatorCache.get(cacheKey);
  if (sep !== undefined) return sep;
  sep = '.';
  try {
    const text = new Intl.NumberFormat(locale, {
      numberingSystem: 'latn',
      useGrouping: false,
    }).format(1.5);
    const start = text.indexOf('1');
    const end = text.lastIndexOf('5');
    if (start >= 0 && end > start + 1) sep = text.slice(start + 1, end);
  } catch {
    sep = '.';
  }
  separatorCache.set(cacheKey, sep);
  return sep;
}

/** Fixed-point text with the locale's decimal separator. */
export function formatLocaleFixed(value: number, decimals: number, locale?: string): string {
  const text = value.toFixed(decimals);
  const sep = decimalSeparator(locale);
  return sep === '.' ? text : text.replace('.', sep);
}

const fractionDenominators = [1, 2, 4, 8, 16, 32, 64];

/** Inches and feet as a whole number and a binary fraction down to 1/64. */
function formatBinaryFraction(v: number, id: string): string {
  const abs = Math.abs(v);
  let whole = Math.floor(abs);
  const frac = abs - whole;
  let d = 1;
  let n = Math.round(frac);
  let err = Math.abs(frac - n / d);
  for (let i = 1; err > 1 / 64 && i < fractionDenominators.length; i++) {
    const d2 = fractionDenominators[i]!;
    const n2 = Math.round(frac * d2);
    const err2 = Math.abs(frac - n2 / d2);
    if (err2 < err) {
      d = d2;
      n = n2;
      err = err2;
    }
  }
  const g = gcd(n, d);
  if (g > 1) {
    n /= g;
    d /= g;
  }
  if (n === d) {
    whole += 1;
    n = 0;
  }
  let text = v < 0 && (whole > 0 || n > 0) ? '-' : '';
  text += String(whole);
  if (n > 0) text += ` ${n}/${d}`;
  return text + id;
}

/**
 * A length given in millimetres, written in the unit with this id; the unit
 * follows the number without a blank. Metric and other decimal units keep a
 * tenth of a millimetre visible; inches and feet use binary fractions.
 * An id that is not a length unit is written in millimetres.
 */
export function formatLength(millimetres: number, unitId: string, locale?: string): string {
  const unit = lengthUnits.get(unitId);
  if (!unit || unit === mmUnit) {
    return formatLocaleFixed(millimetres, 1, locale) + 'mm';
  }
  const value = unit.fromBase(millimetres / 1000);
  if (unit.id === 'in' || unit.id === 'ft') return formatBinaryFraction(value, unit.id);
  const digits = Math.round(Math.log10(unit.fromBase(0.0001)));
  const decimals = digits < 0 ? Math.abs(digits) : 1;
  return formatLocaleFixed(value, decimals, locale) + unit.id;
}
