// Number texts of the exchange formats: every format here wants plain
// decimals (no exponent), and none of them has a use for "-0" or NaN.

import { toFixedText } from '../geometry/scalar';

/** The shortest decimal text of a number without exponent; non-finite values and -0 give "0". */
export function shortestDecimal(n: number): string {
  // Whole numbers of the usual sizes first: most group codes and counts are.
  if ((n | 0) === n) return n === 0 ? '0' : '' + n;
  if (!Number.isFinite(n)) return '0';
  const s = '' + n;
  if (s.indexOf('e') < 0) return s;
  return n.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
}

/** Fixed decimals; non-finite values as 0 and a negative zero without its sign. */
export function fixedDecimal(n: number, digits: number): string {
  const s = toFixedText(Number.isFinite(n) ? n : 0, digits);
  // Only a text starting "-0" can be a negative zero.
  return s.charCodeAt(0) === 45 && s.charCodeAt(1) === 48 && isZeroText(s) ? s.slice(1) : s;
}

/** "-0", "-0.", "-0.000…" */
function isZeroText(s: string): boolean {
  for (let i = 1; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c !== 48 && c !== 46) return false;
  }
  return true;
}

/** Fixed decimals with trailing zeros (and a bare point) removed; "-0" as "0". */
export function trimmedDecimal(n: number, digits: number): string {
  const s = fixedDecimal(n, digits);
  if (s.indexOf('.') < 0) return s === '-0' ? '0' : s;
  let end = s.length;
  while (s.charCodeAt(end - 1) === 48) end--;
  if (s.charCodeAt(end - 1) === 46) end--;
  const t = end === s.length ? s : s.slice(0, end);
  return t === '-0' ? '0' : t;
}
