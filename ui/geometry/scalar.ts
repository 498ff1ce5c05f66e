// Scalar helpers the geometry kernel needs for its text forms and snapping.
// They follow the number rules of the interface foundation; the kernel keeps
// its own copy so that it has no import cycle with modules that use vectors.

/** The number with a fixed count of decimals, trailing zeros and a trailing point removed, "-0" as "0". */
export function formatNumber(value: number, decimals = 10): string {
  if (!Number.isFinite(value)) return String(value);
  let text = value.toFixed(decimals);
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

/** The longest leading decimal number of a text (leading blanks allowed, the rest ignored), or the fallback. */
export function parseFloatOr(value: unknown, fallback = 0): number {
  if (typeof value === 'number') return Number.isNaN(value) ? fallback : value;
  if (typeof value !== 'string') return fallback;
  const m = LEADING_DECIMAL.exec(value);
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
  return Math.floor(value / step + 0.5) * step;
}
