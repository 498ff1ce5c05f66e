// How far one of our pieces is from the end points another source gives for
// the same article. The other source may draw the piece from another end (a
// double-track curve from its outer track) or turned over, so each of our
// connectors is tried as its first end, and a piece that is its own mirror
// image is also tried turned over.

import { DEG, relative } from './pieces';
import { angleDiff } from './validate';

/** x, y in mm and the outward heading in degrees. */
export type EndPose = [number, number, number];

export function poseDifference(ours: readonly EndPose[], theirs: readonly EndPose[], selfMirrored: boolean): { mm: number; deg: number } {
  if (ours.length !== theirs.length) return { mm: Infinity, deg: Infinity };
  let best = { mm: Infinity, deg: Infinity };
  for (const [x, y, h] of ours) {
    const frame = { x, y, h: h * DEG + Math.PI };
    const local = ours.map(([px, py, ph]) => relative(frame, { x: px, y: py, h: ph * DEG }));
    for (const flip of selfMirrored ? [1, -1] : [1]) {
      const d = matched(
        local.map((p) => ({ x: p.x, y: flip * p.y, h: flip * p.h })),
        theirs,
      );
      if (d.mm + d.deg < best.mm + best.deg) best = d;
    }
  }
  return best;
}

/** The largest distance and angle between their end points and our connectors, each matched to the nearest. */
function matched(ours: readonly { x: number; y: number; h: number }[], theirs: readonly EndPose[]): { mm: number; deg: number } {
  let mm = 0;
  let deg = 0;
  for (const [x, y, h] of theirs) {
    let near = { d: Infinity, t: Infinity };
    for (const o of ours) {
      const d = Math.hypot(o.x - x, o.y - y);
      if (d < near.d) near = { d, t: Math.abs(angleDiff(o.h, h * DEG)) / DEG };
    }
    mm = Math.max(mm, near.d);
    deg = Math.max(deg, near.t);
  }
  return { mm, deg };
}
