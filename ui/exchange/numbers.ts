// Number texts of the exchange formats: every format here wants plain
// decimals (no exponent), and none of them has a use for "-0" or NaN.

import { fixedScaledWhole, toFixedText } from '../geometry/scalar';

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

const DIGITS = new Uint8Array(24);

/**
 * Writes `fixedDecimal(n, digits)` as ASCII at `at` (there must be room for 64 bytes) and answers
 * the position after it, without making a text: the digits of the scaled value, rounded as
 * toFixed rounds it, one by one. Where the engine has to decide, its text is copied.
 */
export function writeFixedDecimal(out: Uint8Array, at: number, n: number, digits: number): number {
  const v = Number.isFinite(n) ? n : 0;
  let k = fixedScaledWhole(v, digits);
  if (k < 0) {
    const s = fixedDecimal(v, digits);
    for (let i = 0; i < s.length; i++) out[at++] = s.charCodeAt(i);
    return at;
  }
  // "-0.00" is written without its sign.
  if (v < 0 && k !== 0) out[at++] = 45;
  let count = 0;
  do {
    const q = Math.floor(k / 10);
    DIGITS[count++] = k - q * 10;
    k = q;
  } while (k > 0 || count <= digits);
  for (let i = count - 1; i >= 0; i--) {
    out[at++] = 48 + DIGITS[i];
    if (i === digits && digits > 0) out[at++] = 46;
  }
  return at;
}
