import { tightTolerance } from './tolerances';

// Multiplies by 2^k in two steps, so that k up to about 2000 neither
// overflows the scale factor nor loses bits of the value.
function scaleByPow2(v: number, k: number): number {
  const h = Math.trunc(k / 2);
  return v * 2 ** h * 2 ** (k - h);
}

/** The real roots of a x^2 + b x + c = 0, ascending: 0, 1 or 2 finite numbers. */
export function solveQuadratic(a: number, b: number, c: number): number[] {
  const m = Math.max(Math.abs(a), Math.abs(b), Math.abs(c));
  if (!Number.isFinite(m) || m === 0) return [];
  if (a === 0) {
    if (b === 0) return [];
    const r = -c / b;
    return Number.isFinite(r) ? [r === 0 ? 0 : r] : [];
  }
  // Scaling by a power of two keeps every bit and avoids over- and underflow.
  const k = -Math.floor(Math.log2(m));
  a = scaleByPow2(a, k);
  b = scaleByPow2(b, k);
  c = scaleByPow2(c, k);
  const D = b * b - 4 * a * c;
  if (D <= 0) {
    if (-D > tightTolerance(b * b + Math.abs(4 * a * c))) return [];
    const r = -b / (2 * a);
    return [r === 0 || Number.isNaN(r) ? 0 : r];
  }
  const q = -(b + (b >= 0 ? 1 : -1) * Math.sqrt(D)) / 2;
  const roots = [q / a, c / q].filter((r) => Number.isFinite(r));
  roots.sort((x, y) => x - y);
  return roots;
}
