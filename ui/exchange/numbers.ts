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
  // Made once: a format made per call (as toLocaleString with options does) costs tens of
  // microseconds, and tiny coordinates left by rotations are common in drawings.
  const t = PLAIN_DECIMALS.format(n);
  // Below 5e-21 the sign would be all that is left.
  return t === '-0' ? '0' : t;
}

const PLAIN_DECIMALS = new Intl.NumberFormat('en-US', {
  useGrouping: false,
  maximumFractionDigits: 20,
});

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

/** 2^27 + 1: splits a double into two halves whose products are exact. */
const SPLITTER = 134217729;

/** 10^0 … 10^15: the scales of fixed decimals, every one exact. */
const FIXED_SCALES = Array.from({ length: 16 }, (_, i) => 10 ** i);

/**
 * Writes `fixedDecimal(n, digits)` as ASCII at `at` (there must be room for 64 bytes) and answers
 * the position after it, without making a text: the scaled value rounded as toFixed rounds it,
 * split into its whole part and its decimals, each written by pairs of digits. Where the engine
 * has to decide, its text is copied.
 */
export function writeFixedDecimal(out: Uint8Array, at: number, n: number, digits: number): number {
  const v = Number.isFinite(n) ? n : 0;
  const k = fixedScaledWhole(v, digits);
  if (k < 0) {
    const s = fixedDecimal(v, digits);
    for (let i = 0; i < s.length; i++) out[at++] = s.charCodeAt(i);
    return at;
  }
  // "-0.00" is written without its sign.
  if (v < 0 && k !== 0) out[at++] = 45;
  const scale = FIXED_SCALES[digits];
  if (k < 2147483648 && digits <= 9) {
    // Whole-number arithmetic: a quotient of a number below 2^31 by 10^digits is never within a
    // rounding of the next whole number.
    const whole = ((k | 0) / scale) | 0;
    const part = (k | 0) - whole * scale;
    at = writeDigits(out, at, whole);
    if (digits === 0) return at;
    out[at++] = 46;
    return writePart(out, at, part, digits);
  }
  // k is below 2^50 and a whole number, so the parts are exact (the quotient rounded up to a
  // whole number is corrected by one).
  let whole = Math.floor(k / scale);
  let part = k - whole * scale;
  if (part < 0) {
    whole--;
    part += scale;
  } else if (part >= scale) {
    whole++;
    part -= scale;
  }
  at = whole < 2147483648 ? writeDigits(out, at, whole) : writeLargeWhole(out, at, whole);
  if (digits === 0) return at;
  out[at++] = 46;
  return writePart(out, at, part, digits);
}

/** The decimals of a fixed decimal: `part` (below 10^digits) with its leading zeros. */
function writePart(out: Uint8Array, at: number, part: number, digits: number): number {
  const end = at + digits;
  let i = end;
  if (digits <= 9) {
    let f = part | 0;
    while (i - at >= 2) {
      const q = (f / 100) | 0;
      const t = (f - q * 100) << 1;
      out[--i] = DIGIT_PAIRS[t + 1];
      out[--i] = DIGIT_PAIRS[t];
      f = q;
    }
    if (i > at) out[--i] = 48 + f;
  } else {
    let f = part;
    while (i > at) {
      const q = Math.floor(f / 10);
      out[--i] = 48 + (f - q * 10);
      f = q;
    }
  }
  return end;
}

/**
 * `writeFixedDecimal(out, at, n, 2)`, the coordinates' case: the same rounding of the scaled
 * value, whose whole number below 2^31 is split by whole-number arithmetic; larger, halfway and
 * non-finite values go to the general writer.
 */
export function writeFixedDecimal2(out: Uint8Array, at: number, n: number): number {
  const y = (n < 0 ? -n : n) * 100;
  if (!(y < 2147483647)) return writeFixedDecimal(out, at, n, 2);
  const whole = Math.floor(y);
  const off = y - whole - 0.5;
  if (off === 0) return writeFixedDecimal(out, at, n, 2);
  const k = off > 0 ? whole + 1 : whole;
  if (n < 0 && k !== 0) out[at++] = 45;
  // Exact: the quotient of a whole number below 2^31 by 100 is never within a rounding of the next whole number.
  const high = (k / 100) | 0;
  const t = (k - high * 100) << 1;
  at = writeDigits(out, at, high);
  out[at] = 46;
  out[at + 1] = DIGIT_PAIRS[t];
  out[at + 2] = DIGIT_PAIRS[t + 1];
  return at + 3;
}

/** The digits of a whole number from 2^31 up to 2^50. */
function writeLargeWhole(out: Uint8Array, at: number, v: number): number {
  let high = Math.floor(v / 1e9);
  let low = v - high * 1e9;
  if (low < 0) {
    high--;
    low += 1e9;
  }
  at = writeDigits(out, at, high);
  let f = low | 0;
  let i = at + 9;
  for (let pair = 0; pair < 4; pair++) {
    const q = (f / 100) | 0;
    const t = (f - q * 100) << 1;
    out[--i] = DIGIT_PAIRS[t + 1];
    out[--i] = DIGIT_PAIRS[t];
    f = q;
  }
  out[--i] = 48 + f;
  return at + 9;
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

/** "00" … "99" as ASCII pairs. */
const DIGIT_PAIRS = Uint8Array.from({ length: 200 }, (_, i) =>
  i & 1 ? 48 + ((i >> 1) % 10) : 48 + (((i >> 1) / 10) | 0),
);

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
 * exact. The nearest candidate reads back whenever any does, as the interval is symmetric about
 * a, and one with more digits whenever one with fewer does. Fifteen significant digits are never
 * more than one within the interval, so when 15 read back, the shortest text is that candidate
 * without its trailing zeros; otherwise 16 when they read back, else 17.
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
  bits[0] = a;
  const top = words[HIGH_WORD];
  let d = 0;
  if (a >= 1) {
    // 2^b ≤ a < 2^(b+1) leaves two decades; b · 1233 / 4096 rounds down as b · log10(2) does here.
    d = (((top >>> 20) - 1023) * 1233) >> 12;
    if (a >= EXACT_POWERS_OF_TEN[d + 1]) d++;
    d++;
  } else {
    while (d > -5 && a < TENTHS[-d]) d--;
    if (HALVINGS.has(a)) return -1;
  }
  const even = (words[LOW_WORD] & 1) === 0;
  // Half a unit in the last place of a (a is normal here).
  const halfUlp = POWERS_OF_TWO[(top >>> 20) - 1023 - 53 + 1074];
  const ah = SPLITTER * a - (SPLITTER * a - a);
  const al = a - ah;

  // Sixteen digits first: from there one more test tells 15 from 16, or 16 from 17.
  let j = 16 - d;
  /** 0 at 16 digits; -1 trying 15 after 16 read back; 1 trying more after 16 did not. */
  let way = 0;
  let kHigh = 0;
  let kLow = 0;
  for (let tries = 0; ; tries++) {
    const s = EXACT_POWERS_OF_TEN[j];
    const p = a * s;
    const sh = POWER_HIGH[j];
    const sl = s - sh;
    // a × s = p + e exactly.
    const e = ah * sh - p + ah * sl + al * sh + al * sl;
    let fits: boolean;
    let high: number;
    let low: number;
    if (p < 9007199254740992) {
      let k = Math.floor(p);
      const off = p - k - 0.5;
      if (off > 0 || (off === 0 && e > 0)) k++;
      else if (off === 0 && e === 0) return -1;
      fits = k / s === a;
      high = Math.floor(k / 1e9);
      low = k - high * 1e9;
    } else {
      // p is a whole number here; the nearest whole number to p + e is p + round(e).
      const r = Math.round(e);
      if (e - Math.floor(e) === 0.5) return -1;
      const miss = r > e ? r - e : e - r;
      const h = halfUlp * s;
      fits = miss < h || (miss === h && even);
      high = Math.floor(p / 1e9);
      low = p - high * 1e9 + r;
    }
    if (fits) {
      while (low < 0) {
        low += 1e9;
        high--;
      }
      while (low >= 1e9) {
        low -= 1e9;
        high++;
      }
      kHigh = high;
      kLow = low;
    }
    if (way === 0) {
      way = fits ? -1 : 1;
      j += way;
    } else if (way < 0) {
      if (!fits) j++;
      break;
    } else if (fits) break;
    else if (tries < 2) j++;
    else return -1;
  }

  // The digits of k, written one place to the right for the point (further for the zeros after
  // "0." when a < 1), then its whole part moved back before the point.
  let low = kLow | 0;
  const high = kHigh | 0;
  const count = high > 0 ? digitCount(high) + 9 : digitCount(low);
  const whole = count - j;
  const first = whole > 0 ? at + 1 : at + 2 - whole;
  let end = first + count;
  if (high > 0) {
    let i = end;
    for (let pair = 0; pair < 4; pair++) {
      const q = (low / 100) | 0;
      const t = (low - q * 100) << 1;
      out[--i] = DIGIT_PAIRS[t + 1];
      out[--i] = DIGIT_PAIRS[t];
      low = q;
    }
    out[--i] = 48 + low;
    writeDigits(out, first, high);
  } else writeDigits(out, first, low);
  if (whole > 0) {
    for (let i = at; i < at + whole; i++) out[i] = out[i + 1];
    out[at + whole] = 46;
  } else {
    out[at] = 48;
    out[at + 1] = 46;
    for (let i = at + 2; i < first; i++) out[i] = 48;
  }
  // Fifteen digits may leave trailing zeros, and whole numbers past 32 bits all their decimals.
  while (out[end - 1] === 48) end--;
  return out[end - 1] === 46 ? end - 1 : end;
}

/** The number of digits of a whole number from 0 to 2^31 - 1. */
function digitCount(v: number): number {
  return v < 1e5
    ? v < 100
      ? v < 10
        ? 1
        : 2
      : v < 1000
        ? 3
        : v < 1e4
          ? 4
          : 5
    : v < 1e7
      ? v < 1e6
        ? 6
        : 7
      : v < 1e8
        ? 8
        : v < 1e9
          ? 9
          : 10;
}

/** The digits of a whole number from 0 to 2^31 - 1 at `at`; the position after them. */
function writeDigits(out: Uint8Array, at: number, v: number): number {
  const len = digitCount(v);
  let i = at + len;
  while (v >= 100) {
    const q = (v / 100) | 0;
    const t = (v - q * 100) << 1;
    out[--i] = DIGIT_PAIRS[t + 1];
    out[--i] = DIGIT_PAIRS[t];
    v = q;
  }
  if (v >= 10) {
    out[--i] = DIGIT_PAIRS[(v << 1) + 1];
    out[--i] = DIGIT_PAIRS[v << 1];
  } else out[--i] = 48 + v;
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
