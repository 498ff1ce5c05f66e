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

/** 2^27 + 1: splits a double into two halves whose products are exact. */
const SPLITTER = 134217729;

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

/** 10^0 … 10^22: every one an exact double. */
const EXACT_POWERS_OF_TEN = Array.from({ length: 23 }, (_, i) => Number('1e' + i));
/** The high halves of the powers above, split for exact products. */
const POWER_HIGH = EXACT_POWERS_OF_TEN.map((s) => {
  const c = SPLITTER * s;
  return c - (c - s);
});
/** 2^-1074 … 2^1023 by binary exponent + 1074. */
const POWERS_OF_TWO = Array.from({ length: 2098 }, (_, i) => 2 ** (i - 1074));
/** Below 1, the decades' lower ends as doubles: 0.1, 0.01, … 0.00001. */
const TENTHS = [0.1, 0.01, 0.001, 0.0001, 0.00001];
/** Non-whole powers of two in the fast range: their rounding interval is narrower below than above. */
const HALVINGS = new Set(Array.from({ length: 17 }, (_, i) => 2 ** -(i + 1)));

const bits = new Float64Array(1);
const words = new Uint32Array(bits.buffer);
/** Index of the word holding the sign, exponent and upper mantissa. */
const HIGH_WORD = new Uint8Array(new Float64Array([1]).buffer)[7] === 0x3f ? 1 : 0;
const LOW_WORD = 1 - HIGH_WORD;

/** The scratch digits of one number. */
const SCRATCH = new Uint8Array(24);

/**
 * Writes `shortestDecimal(n)` as ASCII at `at` (there must be room for 32 bytes) and answers the
 * position after it, or -1 for numbers it leaves to the engine's conversion (below 10^-5 or from
 * 10^14 up unless whole, and the few halfway and power-of-two cases where the choice needs the
 * engine's care). The text is the one the engine gives: the fewest significant digits that read
 * back as the same double, and of those the nearest to it.
 *
 * For a number a of d whole digits, j decimals give the candidate k = a × 10^j rounded to the
 * nearest whole number, found from the product and its exact error. The candidate reads back as
 * a when it lies within half a unit in the last place of a (the end included when a's mantissa is
 * even, as reading rounds ties to even): below 2^53 that is exactly k / 10^j === a, a correctly
 * rounded division of two exact doubles; above, the distance is compared with half a unit, both
 * exact. Fifteen significant digits are never more than one within that interval, so when 15
 * read back, the shortest text is that candidate without its trailing zeros; otherwise 16, else 17.
 * A nearer candidate reads back whenever any does, as the interval is symmetric about a.
 */
export function writeShortestDecimal(out: Uint8Array, at: number, n: number): number {
  if ((n | 0) === n) return writeWhole(out, at, n);
  let a = n;
  if (n < 0) {
    out[at++] = 45;
    a = -n;
  }
  if (!(a >= 1e-5 && a < 1e14)) return -1;
  // 10^(d-1) ≤ a < 10^d. Below 1 the decades' ends are doubles near the real powers; d may come
  // out one too high there, which only lets the search start with a digit fewer.
  let d = 0;
  if (a >= 1) {
    d = 1;
    while (a >= EXACT_POWERS_OF_TEN[d]) d++;
  } else {
    while (d > -5 && a < TENTHS[-d]) d--;
    if (HALVINGS.has(a)) return -1;
  }
  bits[0] = a;
  const high = words[HIGH_WORD];
  const evenMantissa = (words[LOW_WORD] & 1) === 0;
  // Half a unit in the last place of a (a is normal here).
  const halfUlp = POWERS_OF_TWO[(high >>> 20) - 1023 - 53 + 1074];
  const ah = SPLITTER * a - (SPLITTER * a - a);
  const al = a - ah;

  const first = 15 - d;
  for (let j = first; j <= first + 3; j++) {
    const s = EXACT_POWERS_OF_TEN[j];
    const p = a * s;
    const sh = POWER_HIGH[j];
    const sl = s - sh;
    // a × s = p + e exactly.
    const e = ah * sh - p + ah * sl + al * sh + al * sl;
    let kHigh: number;
    let kLow: number;
    if (p < 9007199254740992) {
      let k = Math.floor(p);
      const off = p - k - 0.5;
      if (off > 0 || (off === 0 && e > 0)) k++;
      else if (off === 0 && e === 0) return -1;
      if (k / s !== a) continue;
      kHigh = Math.floor(k / 1e9);
      kLow = k - kHigh * 1e9;
    } else {
      // p is a whole number here; the nearest whole number to p + e is p + round(e).
      const r = Math.round(e);
      if (e - Math.floor(e) === 0.5) return -1;
      const miss = Math.abs(r - e);
      const h = halfUlp * s;
      if (miss > h || (miss === h && !evenMantissa)) continue;
      kHigh = Math.floor(p / 1e9);
      kLow = p - kHigh * 1e9 + r;
    }
    while (kLow < 0) {
      kLow += 1e9;
      kHigh--;
    }
    while (kLow >= 1e9) {
      kLow -= 1e9;
      kHigh++;
    }
    // The digits of k, most significant first.
    let count = 0;
    let low = kLow | 0;
    let hi = kHigh | 0;
    if (hi > 0) {
      count = writeDigits(SCRATCH, 0, hi);
      for (let i = count + 8; i >= count; i--) {
        const q = (low / 10) | 0;
        SCRATCH[i] = 48 + low - q * 10;
        low = q;
      }
      count += 9;
    } else count = writeDigits(SCRATCH, 0, low);
    let end = count;
    while (end > 0 && SCRATCH[end - 1] === 48 && end > count - j) end--;
    const whole = count - j;
    if (whole > 0) for (let i = 0; i < whole; i++) out[at++] = SCRATCH[i];
    else out[at++] = 48;
    if (end > whole) {
      out[at++] = 46;
      for (let i = whole; i < 0; i++) out[at++] = 48;
      for (let i = whole > 0 ? whole : 0; i < end; i++) out[at++] = SCRATCH[i];
    }
    return at;
  }
  return -1;
}

/** The digits of a whole number from 0 to 2^31 - 1 at `at`; the position after them. */
function writeDigits(out: Uint8Array, at: number, v: number): number {
  let len = 1;
  for (let t = v; t >= 10; t = (t / 10) | 0) len++;
  for (let i = at + len - 1; i >= at; i--) {
    const q = (v / 10) | 0;
    out[i] = 48 + v - q * 10;
    v = q;
  }
  return at + len;
}

/** A 32-bit whole number's digits, with "-" before a negative one. */
function writeWhole(out: Uint8Array, at: number, n: number): number {
  if (n < 0) {
    if (n === -2147483648) {
      for (const c of '-2147483648') out[at++] = c.charCodeAt(0);
      return at;
    }
    out[at++] = 45;
    n = -n;
  }
  return writeDigits(out, at, n);
}
