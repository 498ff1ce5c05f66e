// Angle helpers. Angles are radians inside the program; positive angles turn
// counter-clockwise seen from above.

import { roundToStep } from './scalar';
import { DEGREES_ZERO_EPS } from './tolerances';

const TWO_PI = 2 * Math.PI;

export function degToRad(deg: number): number {
  return (deg * Math.PI) / 180;
}
export function radToDeg(rad: number): number {
  return (rad * 180) / Math.PI;
}
/** Wrapped into [0, 2 pi). */
export function normalizeAnglePositive(a: number): number {
  const r = ((a % TWO_PI) + TWO_PI) % TWO_PI;
  return r === TWO_PI ? 0 : r;
}
/** Wrapped into [-pi, pi]. */
export function normalizeAngleSigned(a: number): number {
  let r = a % TWO_PI;
  if (r > Math.PI) r -= TWO_PI;
  else if (r < -Math.PI) r += TWO_PI;
  return r;
}
/** Degrees of the signed wrapped angle; values within 1e-9 of 0 give 0. */
export function radToDegSigned(a: number): number {
  const d = radToDeg(normalizeAngleSigned(a));
  return Math.abs(d) < DEGREES_ZERO_EPS ? 0 : d;
}

/**
 * The fraction 0..1 at which a direction angle lies on an arc that starts at
 * `start` and turns by the signed `sweep`; NaN when it lies outside the arc.
 */
export function angleFractionInSweep(start: number, sweep: number, angle: number): number {
  const s = normalizeAnglePositive(start);
  const e = normalizeAnglePositive(s + sweep);
  const t = normalizeAnglePositive(angle);
  if (Math.abs(sweep) >= TWO_PI) return normalizeAnglePositive(t - s) / TWO_PI;
  if (sweep > 0) {
    if (s <= e) {
      if (t >= s && t <= e) return (t - s) / sweep;
    } else if (t >= s || t <= e) {
      return (t >= s ? t - s : t + TWO_PI - s) / sweep;
    }
  } else {
    if (s >= e) {
      if (t <= s && t >= e) return (s - t) / -sweep;
    } else if (t <= s || t >= e) {
      return (t <= s ? s - t : s + TWO_PI - t) / -sweep;
    }
  }
  return NaN;
}

const STEP_15 = Math.PI / 12;

/** The angle snapped to 15-degree steps, or to steps from a reference angle when that is closer. */
export function snapAngle15(angle: number, reference?: number): { angle: number; deviation: number } {
  let snapped = roundToStep(angle, STEP_15);
  let deviation = Math.abs(normalizeAngleSigned(angle - snapped));
  if (reference !== undefined && reference !== null && Number.isFinite(reference)) {
    const candidate = reference + roundToStep(angle - reference, STEP_15);
    const d = Math.abs(normalizeAngleSigned(angle - candidate));
    if (d < deviation) {
      snapped = candidate;
      deviation = d;
    }
  }
  return { angle: snapped, deviation };
}
