// The cross-section of a lofted body: a symmetric outline in the section's
// unit frame (u from -1 to 1 across, v from 0 to 1 up) made from a bottom
// width, two shoulder heights, a top width and two corner roundings, and the
// "cross-section" path-shape family that offers it with its handles.

import { clampShapeParam, ShapeParams, setShapeParam, type ShapeFamily, type ShapeParamDef } from '../foundation/shape-families';
import { Vec2 } from '../geometry/vec2';
import { VectorPath } from '../geometry/vector-path';

export const CROSS_SECTION_FAMILY_ID = 'cross-section';

/** Fractions of the half width (across) and of the height (up), and the samples of each curve. */
export interface LoftProfile {
  bottomWidth: number;
  lowShoulder: number;
  highShoulder: number;
  topWidth: number;
  bottomRound: number;
  topRound: number;
  segments: number;
}

export type LoftProfileValue = keyof LoftProfile;

export const PROFILE_VALUE_NAMES: readonly LoftProfileValue[] = ['bottomWidth', 'lowShoulder', 'highShoulder', 'topWidth', 'bottomRound', 'topRound', 'segments'];

export const DEFAULT_PROFILE: Readonly<LoftProfile> = Object.freeze({ bottomWidth: 1, lowShoulder: 0, highShoulder: 1, topWidth: 1, bottomRound: 0, topRound: 0, segments: 8 });

const fraction = (name: LoftProfileValue): ShapeParamDef => ({ name, type: 'number', min: 0, max: 1, step: 0.05, default: DEFAULT_PROFILE[name] });

/** The family's values: fractions 0..1 in steps of 0.05, and 2..32 samples per curve. */
export const CROSS_SECTION_PARAMS: readonly ShapeParamDef[] = [
  fraction('bottomWidth'),
  fraction('lowShoulder'),
  fraction('highShoulder'),
  fraction('topWidth'),
  fraction('bottomRound'),
  fraction('topRound'),
  { name: 'segments', type: 'number', min: 2, max: 32, step: 1, default: 8, integral: true },
];

const EPS = 1e-9;
const HALF_SQRT = Math.SQRT1_2;

/** The values held within their limits (anything not a number takes its default). */
export function clampProfile(p: Partial<Record<LoftProfileValue, unknown>>): LoftProfile {
  const out = { ...DEFAULT_PROFILE };
  for (const def of CROSS_SECTION_PARAMS) {
    const name = def.name as LoftProfileValue;
    const v = Number(p[name]);
    out[name] = clampShapeParam(def, Number.isFinite(v) ? v : DEFAULT_PROFILE[name], 2, 1);
  }
  return out;
}

/** Samples k/n (k = 1..n) of the rational quadratic from a to c over b with the middle weight of a circular quarter. */
function sampleCurve(a: Vec2, b: Vec2, c: Vec2, n: number, out: Vec2[]): void {
  for (let k = 1; k <= n; k++) {
    const t = k / n;
    const wa = (1 - t) * (1 - t);
    const wb = 2 * t * (1 - t) * HALF_SQRT;
    const wc = t * t;
    const d = wa + wb + wc;
    out.push(new Vec2((wa * a.x + wb * b.x + wc * c.x) / d, (wa * a.y + wb * b.y + wc * c.y) / d));
  }
}

/**
 * The right half of the outline, counter-clockwise from the bottom centre.
 * A corner is rounded only where it is a plain right angle; the corners
 * that are share the side between them.
 */
export function crossSectionHalf(profile: Partial<LoftProfile>): Vec2[] {
  const p = clampProfile(profile);
  const n = Math.max(2, Math.round(p.segments));
  const b = Math.min(p.lowShoulder, p.highShoulder);
  const c = Math.max(p.lowShoulder, p.highShoulder);
  const bottomPlain = !(b > EPS && p.bottomWidth < 1 - EPS);
  const topPlain = !(c < 1 - EPS && p.topWidth < 1 - EPS);
  const plain = Math.max(1, (bottomPlain ? 1 : 0) + (topPlain ? 1 : 0));
  const share = Math.max(0, (topPlain ? 1 : c) - (bottomPlain ? 0 : b)) / plain;
  const rb = (bottomPlain ? Math.min(1, share) : 0) * p.bottomRound;
  const rt = (topPlain ? Math.min(1, share) : 0) * p.topRound;

  const pts: Vec2[] = [new Vec2(0, 0)];
  const last = () => pts[pts.length - 1]!;
  /** A curve from the last point to the end, bent toward the corner by the fraction (straight at 0). */
  const bend = (end: Vec2, corner: Vec2, f: number) => {
    const a = last();
    if (f <= 0) {
      pts.push(end);
      return;
    }
    const mid = new Vec2((a.x + end.x) / 2, (a.y + end.y) / 2);
    sampleCurve(a, new Vec2(mid.x + (corner.x - mid.x) * f, mid.y + (corner.y - mid.y) * f), end, n, pts);
  };

  if (rb > EPS) {
    pts.push(new Vec2(1 - rb, 0));
    sampleCurve(last(), new Vec2(1, 0), new Vec2(1, rb), n, pts);
  } else {
    if (p.bottomWidth > 0) pts.push(new Vec2(p.bottomWidth, 0));
    if (b > 0 || p.bottomWidth < 1) bend(new Vec2(1, b), new Vec2(1, 0), p.bottomRound);
  }
  if (rt > EPS) {
    pts.push(new Vec2(1, 1 - rt));
    sampleCurve(last(), new Vec2(1, 1), new Vec2(1 - rt, 1), n, pts);
  } else {
    pts.push(new Vec2(1, c));
    if (c < 1 || p.topWidth < 1) bend(new Vec2(p.topWidth, 1), new Vec2(1, 1), p.topRound);
  }
  if (p.topWidth > 0 && Math.abs(last().x) > EPS) pts.push(new Vec2(0, 1));

  const out: Vec2[] = [];
  for (const q of pts) {
    const prev = out[out.length - 1];
    if (prev && Math.hypot(q.x - prev.x, q.y - prev.y) < EPS) continue;
    out.push(q);
  }
  return out;
}

/** Drops points in line with their neighbours while at least four remain. */
export function removeCollinear(points: readonly Vec2[]): Vec2[] {
  const pts = points.slice();
  let i = 0;
  let unchanged = 0;
  while (pts.length >= 4 && unchanged < pts.length) {
    const n = pts.length;
    const a = pts[(i + n - 1) % n]!;
    const b = pts[i % n]!;
    const c = pts[(i + 1) % n]!;
    const e1x = b.x - a.x;
    const e1y = b.y - a.y;
    const e2x = c.x - b.x;
    const e2y = c.y - b.y;
    const cross = Math.abs(e1x * e2y - e1y * e2x);
    if (cross <= EPS * Math.hypot(e1x, e1y) * Math.hypot(e2x, e2y)) {
      pts.splice(i % n, 1);
      unchanged = 0;
      i = i % pts.length;
    } else {
      i = (i + 1) % n;
      unchanged++;
    }
  }
  return pts;
}

/**
 * The whole outline, counter-clockwise: the right half, then its mirror
 * image back down the left side (the mirror's points on the centre line are
 * the right half's own), without points in line with their neighbours.
 */
export function crossSectionOutline(profile: Partial<LoftProfile>): Vec2[] {
  const right = crossSectionHalf(profile);
  const left = right
    .filter((q) => Math.abs(q.x) > EPS)
    .reverse()
    .map((q) => new Vec2(-q.x, q.y));
  return removeCollinear([...right, ...left]);
}

/** The outline as one closed sub-path. */
export function outlinePath(points: readonly Vec2[]): VectorPath {
  const path = new VectorPath();
  if (points.length < 2) return path;
  path.moveTo(points[0]!.clone());
  for (let i = 1; i < points.length; i++) path.lineTo(points[i]!.clone());
  path.close();
  return path;
}

/** The profile of a family's values. */
export function profileOf(values: ShapeParams): LoftProfile {
  const out = { ...DEFAULT_PROFILE };
  for (const def of CROSS_SECTION_PARAMS) out[def.name as LoftProfileValue] = values.get(def);
  return out;
}

const paramDef = (name: LoftProfileValue) => CROSS_SECTION_PARAMS.find((d) => d.name === name)!;

/** A handle on one value: along the width at a height, or up the side. */
function widthHandle(name: 'bottomWidth' | 'topWidth', atTop: boolean): ShapeFamily['handles'][number] {
  return {
    axis: () => new Vec2(1, 0),
    position: (v) => new Vec2((v.get(paramDef(name)) * v.width) / 2, atTop ? v.height : 0),
    assign: (v, p) => setShapeParam(v, paramDef(name), v.width !== 0 ? (2 * p.x) / v.width : 0),
  };
}
function shoulderHandle(name: 'lowShoulder' | 'highShoulder'): ShapeFamily['handles'][number] {
  return {
    axis: () => new Vec2(0, 1),
    position: (v) => new Vec2(v.width / 2, v.get(paramDef(name)) * v.height),
    assign: (v, p) => setShapeParam(v, paramDef(name), v.height !== 0 ? p.y / v.height : 0),
  };
}

/** The "cross-section" family: the outline scaled into a box of the element's width and height. */
export const crossSectionShapeFamily: ShapeFamily = {
  id: CROSS_SECTION_FAMILY_ID,
  icon: 'M15 90h70v-45q0-25-35-35q-35 10-35 35z',
  params: CROSS_SECTION_PARAMS,
  listed: false,
  outline: (values) => {
    const sx = values.width / 2;
    const sy = values.height;
    return outlinePath(crossSectionOutline(profileOf(values)).map((q) => new Vec2(q.x * sx, q.y * sy)));
  },
  handles: [widthHandle('bottomWidth', false), shoulderHandle('lowShoulder'), shoulderHandle('highShoulder'), widthHandle('topWidth', true)],
  mirror: (values) => ({ familyId: CROSS_SECTION_FAMILY_ID, values: values.clone() }),
};
