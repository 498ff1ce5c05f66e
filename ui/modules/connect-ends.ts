// Joining two track ends in the plane with straights and arcs: one straight
// when they face each other on a line, a straight and an arc when their rays
// meet, a U-turn of two quarter arcs when they point the same way, and an
// S-curve of two such halves otherwise. Directions point into the gap.

export interface P2 {
  x: number;
  y: number;
}

export type ConnectSegment =
  | { kind: 'line'; from: P2; to: P2 }
  /** Sweep in radians, positive turning left. */
  | { kind: 'arc'; from: P2; to: P2; center: P2; radius: number; sweep: number };

const ON_RAY = 0.001;
const PARALLEL = 1e-6;
const SHORTEST_STRAIGHT = 0.05;
const SAME_WAY = 0.01;

const sub = (a: P2, b: P2): P2 => ({ x: a.x - b.x, y: a.y - b.y });
const add = (a: P2, b: P2): P2 => ({ x: a.x + b.x, y: a.y + b.y });
const mul = (a: P2, k: number): P2 => ({ x: a.x * k, y: a.y * k });
const dot = (a: P2, b: P2): number => a.x * b.x + a.y * b.y;
const cross = (a: P2, b: P2): number => a.x * b.y - a.y * b.x;
const len = (a: P2): number => Math.hypot(a.x, a.y);
const unit = (a: P2): P2 => mul(a, 1 / (len(a) || 1));
const left = (a: P2): P2 => ({ x: -a.y, y: a.x });

/** The point lies on the ray (ahead of its start, within the tolerance of its line). */
function onRay(p: P2, start: P2, dir: P2): boolean {
  const d = sub(p, start);
  return dot(d, dir) > 0 && Math.abs(cross(dir, d)) <= ON_RAY;
}

function arcBetween(
  from: P2,
  heading: P2,
  to: P2,
  radius: number,
  turnLeft: boolean,
): ConnectSegment {
  const normal = turnLeft ? left(heading) : mul(left(heading), -1);
  const center = add(from, mul(normal, radius));
  const a0 = Math.atan2(from.y - center.y, from.x - center.x);
  const a1 = Math.atan2(to.y - center.y, to.x - center.x);
  let sweep = a1 - a0;
  if (turnLeft) while (sweep <= 0) sweep += 2 * Math.PI;
  else while (sweep >= 0) sweep -= 2 * Math.PI;
  return { kind: 'arc', from, to, center, radius, sweep };
}

/** One straight, or a straight and an arc tangent to both rays; none when they cannot meet so. */
export function straightArcConnection(
  a: P2,
  dA: P2,
  b: P2,
  dB: P2,
  minRadius: number,
): ConnectSegment[] | null {
  const da = unit(dA);
  const db = unit(dB);
  if (onRay(b, a, da) && onRay(a, b, db)) return [{ kind: 'line', from: a, to: b }];
  const c = cross(da, db);
  if (Math.abs(c) < PARALLEL) return null;
  // The rays' meeting point: a + t da = b + s db.
  const ab = sub(b, a);
  const t = cross(ab, db) / c;
  const s = cross(ab, da) / c;
  if (!(t > 0 && s > 0)) return null;
  const meet = add(a, mul(da, t));
  const m = Math.min(t, s);
  const pa = sub(meet, mul(da, m));
  const pb = sub(meet, mul(db, m));
  // Heading at the far end is −db; the turn is the angle between da and −db.
  const out = mul(db, -1);
  const turn = Math.acos(Math.max(-1, Math.min(1, dot(da, out))));
  const radius = m / Math.tan(turn / 2);
  if (!(radius >= minRadius) || !Number.isFinite(radius)) return null;
  const segments: ConnectSegment[] = [];
  if (t - m > SHORTEST_STRAIGHT) segments.push({ kind: 'line', from: a, to: pa });
  segments.push(
    arcBetween(
      t - m > SHORTEST_STRAIGHT ? pa : a,
      da,
      s - m > SHORTEST_STRAIGHT ? pb : b,
      radius,
      cross(da, out) > 0,
    ),
  );
  if (s - m > SHORTEST_STRAIGHT) segments.push({ kind: 'line', from: pb, to: b });
  return segments;
}

/** A U-turn for two ends pointing the same way: two quarter arcs, a straight making up any offset along them. */
function uTurn(a: P2, da: P2, b: P2, minRadius: number): ConnectSegment[] | null {
  const ab = sub(b, a);
  const lateral = cross(da, ab);
  const half = Math.abs(lateral) / 2;
  if (half < minRadius || half === 0) return null;
  const side = lateral > 0 ? left(da) : mul(left(da), -1);
  const along = dot(da, ab);
  const segments: ConnectSegment[] = [];
  let start = a;
  if (along > SHORTEST_STRAIGHT) {
    start = add(a, mul(da, along));
    segments.push({ kind: 'line', from: a, to: start });
  }
  const turnLeft = lateral > 0;
  const middle = add(add(start, mul(da, half)), mul(side, half));
  const end = add(start, mul(side, 2 * half));
  segments.push(arcBetween(start, da, middle, half, turnLeft));
  segments.push(arcBetween(middle, side, end, half, turnLeft));
  if (along < -SHORTEST_STRAIGHT) segments.push({ kind: 'line', from: end, to: b });
  return segments;
}

/**
 * Straights and arcs from point a (direction dA into the gap) to point b
 * (direction dB into the gap) with arcs of at least the minimum radius; none
 * when no such path is found.
 */
export function connectTwoEnds(
  a: P2,
  dA: P2,
  b: P2,
  dB: P2,
  minRadius: number,
): ConnectSegment[] | null {
  const da = unit(dA);
  const db = unit(dB);
  const direct = straightArcConnection(a, da, b, db, minRadius);
  if (direct) return direct;
  if (Math.acos(Math.max(-1, Math.min(1, dot(da, db)))) < SAME_WAY)
    return uTurn(a, da, b, minRadius);
  const d = len(sub(a, b));
  const middle = mul(add(a, b), 0.5);
  const h = unit(sub(add(b, mul(db, d / 4)), add(a, mul(da, d / 4))));
  const first = straightArcConnection(a, da, middle, mul(h, -1), minRadius);
  const second = first && straightArcConnection(middle, h, b, db, minRadius);
  return first && second ? [...first, ...second] : null;
}
