// Triangulation of a 10,000-vertex outline with 50 holes, side by side with earcut.

import earcut from 'earcut';
import { Vec2 } from '../../ui/geometry/vec2';
import { IndexedRing, ringWithHolesBridged } from '../../ui/geometry/ring';
import { triangulate } from '../../ui/geometry/triangulate';
import { polygonSignedArea } from '../../ui/geometry/predicates';
import { report, seededRandom, time } from './harness';

const rand = seededRandom(7);
const OUTER = 10000;
const outer: Vec2[] = [];
for (let i = 0; i < OUTER; i++) {
  const a = (2 * Math.PI * i) / OUTER;
  const r = 1000 + 40 * Math.sin(a * 37) + 5 * rand();
  outer.push(new Vec2(r * Math.cos(a), r * Math.sin(a)));
}
const holes: Vec2[][] = [];
for (let gx = 0; gx < 10; gx++)
  for (let gy = 0; gy < 5; gy++) {
    const cx = -540 + gx * 120;
    const cy = -300 + gy * 150;
    const hole: Vec2[] = [];
    const n = 24;
    for (let k = 0; k < n; k++) {
      const a = (-2 * Math.PI * k) / n;
      const r = 30 + 10 * rand();
      hole.push(new Vec2(cx + r * Math.cos(a), cy + r * Math.sin(a)));
    }
    holes.push(hole);
  }

const flat: number[] = [];
const holeIndices: number[] = [];
for (const p of outer) flat.push(p.x, p.y);
for (const h of holes) {
  holeIndices.push(flat.length / 2);
  for (const p of h) flat.push(p.x, p.y);
}

const expectedArea = polygonSignedArea(outer) - holes.reduce((s, h) => s + Math.abs(polygonSignedArea(h)), 0);

function kernel(): number {
  const ring = ringWithHolesBridged({ outer: new IndexedRing(outer), holes: holes.map((h) => new IndexedRing(h)) });
  const idx = triangulate(ring.points);
  if (!idx) throw new Error('triangulation failed');
  return idx.length;
}
function bridgeOnly(): Vec2[] {
  return ringWithHolesBridged({ outer: new IndexedRing(outer), holes: holes.map((h) => new IndexedRing(h)) }).points;
}
function kernelEarsOnly(points: Vec2[]): number {
  return triangulate(points)!.length;
}

// Sanity check of the measured work: the kernel's triangles must cover the area.
{
  const ring = ringWithHolesBridged({ outer: new IndexedRing(outer), holes: holes.map((h) => new IndexedRing(h)) });
  const idx = triangulate(ring.points)!;
  let area = 0;
  for (let i = 0; i < idx.length; i += 3) {
    const a = ring.points[idx[i]], b = ring.points[idx[i + 1]], c = ring.points[idx[i + 2]];
    area += ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
  }
  if (Math.abs(area - expectedArea) > 1e-6 * expectedArea) throw new Error(`area mismatch ${area} vs ${expectedArea}`);
}

const bridged = ringWithHolesBridged({ outer: new IndexedRing(outer), holes: holes.map((h) => new IndexedRing(h)) }).points;
report(
  `triangulation: ${OUTER}-vertex outline, ${holes.length} holes (${flat.length / 2} vertices)`,
  [
    time('earcut', () => earcut(flat, holeIndices)),
    time('kernel: bridge holes + ear clipping', kernel),
    time('kernel: ear clipping of the bridged outline', () => kernelEarsOnly(bridged)),
    time('kernel: hole bridging alone', () => bridgeOnly().length),
  ],
  'earcut',
);
