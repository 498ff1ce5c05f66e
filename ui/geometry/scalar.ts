// The number helpers every layer needs for text forms and snapping. The
// geometry kernel imports nothing outside its folder, so these live here, in a
// module that imports nothing, and the foundation's numeric helpers re-export
// them: there is one copy.

/**
 * The number with `decimals` (1 to 100) fixed decimals, trailing zeros and then a
 * trailing point removed, "-0" as "0". Numbers too large for fixed notation keep
 * their exponent form untouched.
 */
export function formatNumber(value: number, decimals = 10): string {
  if (!Number.isFinite(value)) return String(value);
  const d = Math.max(1, Math.min(100, Math.floor(decimals)));
  let text = value.toFixed(d);
  if (text.indexOf('e') < 0 && text.indexOf('.') >= 0) {
    let end = text.length;
    while (end > 0 && text.charCodeAt(end - 1) === 48 /* 0 */) end--;
    if (end > 0 && text.charCodeAt(end - 1) === 46 /* . */) end--;
    text = text.slice(0, end);
  }
  if (text === '-0') return '0';
  return text;
}

const LEADING_DECIMAL = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;

/**
 * The longest leading decimal number of the value's text (leading blanks allowed,
 * the rest ignored), or the fallback. Only digits count: "Infinity" and "NaN" give
 * the fallback, so no text form reads back a non-finite coordinate. A number is
 * taken as it is, except NaN.
 */
export function parseFloatOr(value: unknown, fallback = 0): number {
  if (typeof value === 'number') return Number.isNaN(value) ? fallback : value;
  if (value === null || value === undefined) return fallback;
  const m = LEADING_DECIMAL.exec(typeof value === 'string' ? value : String(value));
  if (!m) return fallback;
  const n = Number(m[0].trim());
  return Number.isNaN(n) ? fallback : n;
}

export function clamp(value: number, min = 0, max = 1): number {
  return Math.min(Math.max(value, min), max);
}

/** The value rounded to the nearest multiple of step, halves up; unchanged for a zero or absent step. */
export function roundToStep(value: number, step?: number): number {
  if (!step) return value;
  // `|| 0` keeps a value that rounds to zero from snapping to -0.
  return (Math.round(value / step) || 0) * step;
}

const POWERS_OF_TEN = [
  1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
];
const ZEROS = [
  '',
  '0',
  '00',
  '000',
  '0000',
  '00000',
  '000000',
  '0000000',
  '00000000',
  '000000000',
  '0000000000',
  '00000000000',
  '000000000000',
  '0000000000000',
  '00000000000000',
  '000000000000000',
];
/** Below this, a scaled value's whole part, its fraction and every halfway point are exact doubles. */
const FAST_LIMIT = 2 ** 50;

/** The decimal digits of a whole number from 0 to 2^53, built from parts the engine keeps as small integers. */
function wholeText(k: number): string {
  if (k < 2147483648) return '' + (k | 0);
  let high = Math.floor(k / 1e8);
  let low = k - high * 1e8;
  if (low < 0) {
    high--;
    low += 1e8;
  } else if (low >= 1e8) {
    high++;
    low -= 1e8;
  }
  const l = '' + (low | 0);
  return wholeText(high) + ZEROS[8 - l.length] + l;
}

/**
 * |value| × 10^digits rounded to a whole number as toFixed rounds it (from the exact value, ties
 * up), or -1 where the engine has to decide: non-finite and large values, more than 15 digits,
 * and halfway cases. The product is rounded once in floating point, and rounding keeps order: as
 * every halfway point k + 1/2 is a double in this range, an exact product below (above) it never
 * rounds to above (below) it. So the rounded product lies on the same side of each halfway point
 * as the exact one, unless it lands on one.
 */
export function fixedScaledWhole(value: number, digits: number): number {
  if (!(digits >= 0 && digits <= 15 && (digits | 0) === digits)) return -1;
  const y = (value < 0 ? -value : value) * POWERS_OF_TEN[digits];
  if (!(y < FAST_LIMIT)) return -1;
  const whole = Math.floor(y);
  const off = y - whole - 0.5;
  return off > 0 ? whole + 1 : off < 0 ? whole : -1;
}

/** Exactly `value.toFixed(digits)`, faster for the usual drawing coordinates (see `fixedScaledWhole`). */
export function toFixedText(value: number, digits: number): string {
  const k = fixedScaledWhole(value, digits);
  if (k < 0) return value.toFixed(digits);
  let text: string;
  if (digits === 0) text = wholeText(k);
  else {
    const p = POWERS_OF_TEN[digits];
    let ip = Math.floor(k / p);
    let fp = k - ip * p;
    if (fp < 0) {
      ip--;
      fp += p;
    } else if (fp >= p) {
      ip++;
      fp -= p;
    }
    const f = wholeText(fp);
    text = wholeText(ip) + '.' + ZEROS[digits - f.length] + f;
  }
  return value < 0 ? '-' + text : text;
}
