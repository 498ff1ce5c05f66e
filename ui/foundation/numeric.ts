// Number formatting and parsing, clamping and interpolation.

/** Fixed-point text without trailing zeros or a trailing point; "-0" is "0". */
export function formatNumber(value: number, decimals = 10): string {
  const d = Math.max(1, Math.min(100, Math.floor(decimals)));
  if (!Number.isFinite(value)) return String(value);
  let s = value.toFixed(d);
  if (s.includes('.')) s = s.replace(/0+$/, '').replace(/\.$/, '');
  if (s === '-0') s = '0';
  return s;
}

export function formatNumberList(values: readonly number[]): string {
  return values.map((v) => formatNumber(v, 4)).join(', ');
}

/** Splits at runs of commas, semicolons and white space and keeps the finite numbers. */
export function parseNumberList(text: string): number[] {
  const out: number[] = [];
  for (const part of text.split(/[,;\s]+/)) {
    if (part === '') continue;
    const v = Number(part);
    if (Number.isFinite(v)) out.push(v);
  }
  return out;
}

/** The leading decimal number of the value, or the fallback. */
export function parseFloatOr(value: unknown, fallback = 0): number {
  const v = typeof value === 'number' ? value : parseFloat(String(value));
  return Number.isNaN(v) ? fallback : v;
}

/** The leading integer of the value, or the fallback. */
export function parseIntOr(value: unknown, fallback = 0): number {
  const v = typeof value === 'number' ? Math.trunc(value) : parseInt(String(value), 10);
  return Number.isNaN(v) ? fallback : v;
}

export function clamp(value: number, min = 0, max = 1): number {
  return Math.min(Math.max(value, min), max);
}

export function clampToLimits(value: number, min?: number, max?: number): number {
  let v = value;
  if (min !== undefined && v < min) v = min;
  if (max !== undefined && v > max) v = max;
  return v;
}

export function finiteOrZero(value: number): number {
  return Number.isFinite(value) ? value : 0;
}

export function sqr(x: number): number {
  return x * x;
}

export function lerp(a: number, b: number, t: number): number {
  return a + (b - a) * t;
}

export function smoothstep(edge0: number, edge1: number, x: number): number {
  const t = clamp((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

/** Exponential approach of current to target with time constant tau. */
export function expSmooth(current: number, target: number, tau: number, dt: number): number {
  if (dt <= 0) return current;
  return lerp(current, target, 1 - Math.exp(-dt / tau));
}

/** Nearest multiple of step (halves up); unchanged when step is 0 or absent. */
export function roundToStep(value: number, step?: number): number {
  if (!step) return value;
  return Math.round(value / step) * step;
}

export function gcd(a: number, b: number): number {
  a = Math.abs(a);
  b = Math.abs(b);
  while (b) [a, b] = [b, a % b];
  return a;
}
