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
