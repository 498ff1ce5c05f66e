// Number formatting and parsing, clamping and interpolation. The helpers the
// geometry kernel shares come from its dependency-free scalar module.

import { clamp, formatNumber } from '../geometry/scalar';

export { clamp, formatNumber, parseFloatOr, roundToStep } from '../geometry/scalar';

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

/** The leading integer of the value, or the fallback. */
export function parseIntOr(value: unknown, fallback = 0): number {
  const v = typeof value === 'number' ? Math.trunc(value) : parseInt(String(value), 10);
  return Number.isNaN(v) ? fallback : v;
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

export function gcd(a: number, b: number): number {
  a = Math.abs(a);
  b = Math.abs(b);
  while (b) [a, b] = [b, a % b];
  return a;
}
