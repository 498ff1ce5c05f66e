// Height and roll profiles of a centre line between two end conditions, and
// the plan-file texts of end conditions and roll samples.

import { AXIS_Z, Vec3, makeVec3, vec3Dot, vec3Normalize, type Vec3Like } from './vec3';
import { matrix4AxisAngle, matrix4TransformVector } from './matrix';
import { formatNumber } from './scalar';
import { Path3D } from './path3d';

const v3 = (x: number, y: number, z: number): Vec3 => makeVec3(x, y, z);
const sub3 = (a: Vec3Like, b: Vec3Like): Vec3 => v3(a.x - b.x, a.y - b.y, a.z - b.z);
const add3 = (a: Vec3Like, b: Vec3Like): Vec3 => v3(a.x + b.x, a.y + b.y, a.z + b.z);
const scale3 = (a: Vec3Like, s: number): Vec3 => v3(a.x * s, a.y * s, a.z * s);
const lerp3 = (a: Vec3Like, b: Vec3Like, t: number): Vec3 =>
  v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
const copy3 = (a: Vec3Like): Vec3 => v3(a.x, a.y, a.z);
const dir3 = (from: Vec3Like, to: Vec3Like): Vec3 => vec3Normalize(sub3(to, from));

export interface EndCondition {
  z: number;
  slope: number;
  roll: number;
  rollRate: number;
}

export const END_CONDITION_ZERO: Readonly<EndCondition> = Object.freeze({
  z: 0,
  slope: 0,
  roll: 0,
  rollRate: 0,
});
/** tan(80 degrees). */
export const MAX_END_SLOPE = 5.671281819617707;
/** 80 degrees in radians. */
export const MAX_END_ROLL = 1.3962634015954636;

export function isZeroEndCondition(ec?: EndCondition | null): boolean {
  return !ec || (ec.z === 0 && ec.slope === 0 && ec.roll === 0 && ec.rollRate === 0);
}

export function clampEndCondition(ec?: EndCondition | null): EndCondition {
  const e = ec ?? END_CONDITION_ZERO;
  return {
    z: e.z,
    slope: Math.min(MAX_END_SLOPE, Math.max(-MAX_END_SLOPE, e.slope)),
    roll: Math.min(MAX_END_ROLL, Math.max(-MAX_END_ROLL, e.roll)),
    rollRate: e.rollRate,
  };
}

export function hermite(p0: number, m0: number, p1: number, m1: number, t: number): number {
  const t2 = t * t;
  const t3 = t2 * t;
  return (
    (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 + (t3 - t2) * m1
  );
}

export function hermiteDerivative(
  p0: number,
  m0: number,
  p1: number,
  m1: number,
  t: number,
): number {
  const t2 = t * t;
  return (
    (6 * t2 - 6 * t) * p0 +
    (3 * t2 - 4 * t + 1) * m0 +
    (-6 * t2 + 6 * t) * p1 +
    (3 * t2 - 2 * t) * m1
  );
}

export function profileSampleCount(length: number, start: EndCondition, end: EndCondition): number {
  const L = length;
  const d0 = L * start.slope;
  const d1 = L * end.slope;
  const z0 = start.z;
  const z1 = end.z;
  const M = Math.max(
    Math.abs(-6 * z0 - 4 * d0 + 6 * z1 - 2 * d1),
    Math.abs(6 * z0 + 2 * d0 - 6 * z1 + 4 * d1),
  );
  const tol = Math.max(0.001, L * 1e-4);
  const heightTerm = Math.ceil(Math.sqrt(M / (8 * tol)));
  const grade =
    2 * Math.abs(Math.atan(end.slope) - Math.atan(-start.slope)) +
    Math.abs(Math.atan(start.slope)) +
    Math.abs(Math.atan(end.slope));
  const roll =
    2 * Math.abs(end.roll + start.roll) + L * (Math.abs(start.rollRate) + Math.abs(end.rollRate));
  const angleTerm = Math.ceil(Math.max(grade, roll) / ((5 * Math.PI) / 180));
  const n = Math.max(
    2,
    Number.isFinite(heightTerm) ? heightTerm : 256,
    Number.isFinite(angleTerm) ? angleTerm : 256,
  );
  return Math.min(256, n);
}

export function applyElevationProfile(
  path: Path3D,
  start?: EndCondition | null,
  end?: EndCondition | null,
  rollSamples?: number[] | null,
): Path3D {
  if (!path || path.points.length < 2) return path;
  const s0 = clampEndCondition(start);
  const s1 = clampEndCondition(end);
  const samples = rollSamples && rollSamples.length >= 2 ? rollSamples : null;
  const L = path.length;
  if ((isZeroEndCondition(s0) && isZeroEndCondition(s1) && !samples) || L === 0) return path;
  const n = Math.max(profileSampleCount(L, s0, s1), samples ? samples.length - 1 : 0);
  const rollAt = (u: number): number => {
    if (samples) {
      const x = Math.min(1, Math.max(0, u)) * (samples.length - 1);
      const i = Math.min(samples.length - 2, Math.floor(x));
      return samples[i] + (samples[i + 1] - samples[i]) * (x - i);
    }
    return hermite(s0.roll, L * s0.rollRate, s1.roll, L * s1.rollRate, u);
  };
  const all = path.stations.slice();
  for (let i = 1; i < n; i++) all.push((i * L) / n);
  all.sort((a, b) => a - b);
  const stations: number[] = [];
  for (const s of all) {
    if (stations.length > 0 && s - stations[stations.length - 1] <= L * 1e-9) continue;
    stations.push(s);
  }
  const flat: Vec3[] = [];
  const raised: Vec3[] = [];
  let g = 1;
  for (const s of stations) {
    while (g < path.points.length - 1 && path.stations[g] < s) g++;
    const sa = path.stations[g - 1];
    const sb = path.stations[g];
    const t = sb > sa ? Math.min(1, Math.max(0, (s - sa) / (sb - sa))) : 0;
    const p = lerp3(path.points[g - 1], path.points[g], t);
    flat.push(p);
    raised.push(v3(p.x, p.y, p.z + hermite(s0.z, L * s0.slope, s1.z, L * s1.slope, s / L)));
  }
  const m = raised.length;
  const baseStart = path.startTangent ?? dir3(flat[0], flat[1]);
  const baseEnd = path.endTangent ?? dir3(flat[m - 2], flat[m - 1]);
  const startTangent = vec3Normalize(
    add3(baseStart, v3(0, 0, hermiteDerivative(s0.z, L * s0.slope, s1.z, L * s1.slope, 0) / L)),
  );
  const endTangent = vec3Normalize(
    add3(baseEnd, v3(0, 0, hermiteDerivative(s0.z, L * s0.slope, s1.z, L * s1.slope, 1) / L)),
  );
  const out = new Path3D({ hasUpVectors: true, up: AXIS_Z, startTangent, endTangent });
  let prevUp: Vec3 = copy3(AXIS_Z);
  for (let i = 0; i < m; i++) {
    const tangent =
      i === 0 ? startTangent : i === m - 1 ? endTangent : dir3(raised[i], raised[i + 1]);
    let up = sub3(AXIS_Z, scale3(tangent, tangent.z));
    if (vec3Dot(up, up) < 1e-12) up = sub3(prevUp, scale3(tangent, vec3Dot(prevUp, tangent)));
    up = vec3Normalize(up);
    const roll = rollAt(stations[i] / L);
    up = vec3Normalize(matrix4TransformVector(matrix4AxisAngle(tangent, -roll), up));
    prevUp = up;
    out.addPoint(raised[i], up);
  }
  return out;
}

export function needsSampledProfile(values: number[], length: number): boolean {
  const n = values.length;
  if (n < 3 || !(length > 0)) return false;
  const spacing = length / (n - 1);
  const m0 = ((values[1] - values[0]) / spacing) * length;
  const m1 = ((values[n - 1] - values[n - 2]) / spacing) * length;
  for (let i = 0; i < n; i++) {
    const h = hermite(values[0], m0, values[n - 1], m1, i / (n - 1));
    if (Math.abs(values[i] - h) > 0.002) return true;
  }
  return false;
}

export function formatEndConditions(map?: Map<string, EndCondition> | null): string {
  if (!map) return '';
  const parts: string[] = [];
  for (const [key, ec] of map) {
    if (isZeroEndCondition(ec)) continue;
    parts.push(
      key + ':' + [ec.z, ec.slope, ec.roll, ec.rollRate].map((x) => formatNumber(x, 10)).join(','),
    );
  }
  return parts.join(' ');
}

function parseKeyed(text: string | null | undefined): [string, number[]][] {
  const out: [string, number[]][] = [];
  for (const part of (text ?? '').split(' ')) {
    if (part.length === 0) continue;
    const colon = part.indexOf(':');
    if (colon <= 0) continue;
    const nums = part
      .slice(colon + 1)
      .split(',')
      .map((t) => {
        const x = parseFloat(t);
        return Number.isFinite(x) ? x : 0;
      });
    out.push([part.slice(0, colon), nums]);
  }
  return out;
}

export function parseEndConditions(text: string | null | undefined): Map<string, EndCondition> {
  const map = new Map<string, EndCondition>();
  for (const [key, nums] of parseKeyed(text)) {
    map.set(key, {
      z: nums[0] ?? 0,
      slope: nums[1] ?? 0,
      roll: nums[2] ?? 0,
      rollRate: nums[3] ?? 0,
    });
  }
  return map;
}

export function formatRollSamples(map?: Map<string, number[]> | null): string {
  if (!map) return '';
  const parts: string[] = [];
  for (const [key, list] of map) {
    if (!list || list.length < 2) continue;
    parts.push(key + ':' + list.map((x) => formatNumber(x, 6)).join(','));
  }
  return parts.join(' ');
}

export function parseRollSamples(text: string | null | undefined): Map<string, number[]> {
  const map = new Map<string, number[]>();
  for (const [key, nums] of parseKeyed(text)) if (nums.length >= 2) map.set(key, nums);
  return map;
}
