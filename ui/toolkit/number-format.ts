// Reading and writing numbers as the user types them (locale separators,
// mixed fractions), the units a number input offers, and the table of model
// scales. No DOM here.

import { unitsByKind, type Unit } from '../foundation/units';

export interface LocaleSeparators {
  decimal: string;
  group: string;
}

/**
 * The separators of the platform's number formatting with Latin digits,
 * probed from 1.2345678901e8: the character between a digit and three digits
 * is the group separator, the one before the last two digits the decimal one.
 */
export function probeSeparators(locale?: string): LocaleSeparators {
  let text = '';
  try {
    text = new Intl.NumberFormat(locale ? `${locale}-u-nu-latn` : undefined, {
      minimumFractionDigits: 2,
      maximumFractionDigits: 2,
    }).format(1.2345678901e8);
  } catch {
    return { decimal: '.', group: '' };
  }
  const dec = /\d(\D)\d\d$/.exec(text);
  const grp = /\d(\D)\d{3}/.exec(text);
  if (!dec) return { decimal: '.', group: '' };
  const decimal = dec[1]!;
  const group = grp && grp[1] !== decimal ? grp[1]! : '';
  return { decimal, group };
}

/** The leading number of a text (as parseFloat reads it), or NaN. */
function leadingNumber(text: string): number {
  return parseFloat(text);
}

/**
 * The number of a typed text: group separators dropped, the first decimal
 * separator read as ".", "whole numerator/denominator" as a mixed fraction
 * (a leading "-" negates it all; a zero denominator reads the leading
 * number). Undefined when nothing can be read.
 */
export function parseNumberText(text: string, seps: LocaleSeparators): number | undefined {
  let t = text.trim();
  if (seps.group) t = t.split(seps.group).join('');
  if (seps.decimal !== '.') {
    const at = t.indexOf(seps.decimal);
    if (at >= 0) t = t.slice(0, at) + '.' + t.slice(at + seps.decimal.length);
  }
  let v: number;
  const mixed = /^(-?)\s*(\d+(?:\.\d*)?)\s+(\d+(?:\.\d*)?)\s*\/\s*(\d+(?:\.\d*)?)\s*$/.exec(t);
  if (t.includes(' ') && mixed && Number(mixed[4]) > 0) {
    const whole = Number(mixed[2]) + Number(mixed[3]) / Number(mixed[4]);
    v = mixed[1] === '-' ? -whole : whole;
  } else v = leadingNumber(t);
  return Number.isFinite(v) ? v : undefined;
}

/** The value with that many decimals, the decimal point in the locale's form, no group separators. */
export function formatNumberText(value: number, decimals: number, seps: LocaleSeparators): string {
  const v = Number.isFinite(value) ? value : 0;
  let text = v.toFixed(Math.max(0, Math.min(20, decimals)));
  if (/^-0(\.0*)?$/.test(text)) text = text.slice(1);
  return seps.decimal === '.' ? text : text.replace('.', seps.decimal);
}

/** Decimals for a resolution given in display units: round(-log10 r) within 0..3. */
export function decimalsForResolution(resolutionInDisplayUnit: number): number {
  if (!(resolutionInDisplayUnit > 0)) return 0;
  return Math.max(0, Math.min(3, Math.round(-Math.log10(resolutionInDisplayUnit))));
}

/**
 * The units of a kind offered for a range given in the storage unit: those
 * whose factor to the SI base lies between min/10 and max, both taken in the
 * base unit, smallest first.
 */
export function unitsForRange(
  kind: string,
  storage: Unit,
  min: number | undefined,
  max: number | undefined,
  filter = true,
): Unit[] {
  const map = (unitsByKind as Record<string, ReadonlyMap<string, Unit> | undefined>)[kind];
  if (!map) return [];
  let units = [...map.values()];
  if (filter && kind !== 'temperature') {
    // the limits are held in the storage unit; the factors are to the SI base
    const lo = min !== undefined ? storage.toBase(min) / 10 : undefined;
    const hi = max !== undefined ? storage.toBase(max) : undefined;
    units = units.filter((u) => (lo === undefined || u.factor >= lo) && (hi === undefined || u.factor <= hi));
  }
  return units.sort((a, b) => a.factor - b.factor);
}

/** The offered unit whose factor is nearest to the unit's (the first on a tie). */
export function nearestUnit(unit: Unit, offered: readonly Unit[]): Unit | undefined {
  let best: Unit | undefined;
  let bestD = Infinity;
  for (const u of offered) {
    const d = Math.abs(Math.log(u.factor) - Math.log(unit.factor));
    if (d < bestD) {
      best = u;
      bestD = d;
    }
  }
  return best;
}

export interface ModelScale {
  id: string;
  text: string;
  ratio: number;
}

export const MODEL_SCALES: readonly ModelScale[] = [
  { id: 'G', text: 'G (1:22.5)', ratio: 22.5 },
  { id: '1', text: '1 (1:32)', ratio: 32 },
  { id: 'O', text: 'O (1:43.5 / 1:45 / 1:48)', ratio: 43.5 },
  { id: 'S', text: 'S (1:64)', ratio: 64 },
  { id: 'OO', text: 'OO (1:76.2)', ratio: 76.2 },
  { id: 'HO', text: 'HO (1:87)', ratio: 87 },
  { id: 'TT', text: 'TT (1:120)', ratio: 120 },
  { id: 'N', text: 'N (1:160)', ratio: 160 },
  { id: 'Z', text: 'Z (1:220)', ratio: 220 },
  { id: 'T', text: 'T (1:450)', ratio: 450 },
];

/** The first model scale within 0.000001 of the ratio, else "custom". */
export function matchScale(ratio: number | undefined): string {
  if (ratio === undefined) return 'custom';
  return MODEL_SCALES.find((s) => Math.abs(s.ratio - ratio) < 0.000001)?.id ?? 'custom';
}

/** The factor from one scale to another, undefined when either is missing or "to" is 0. */
export function scaleFactor(from: number | undefined, to: number | undefined): number | undefined {
  if (from === undefined || to === undefined || to === 0) return undefined;
  return from / to;
}
