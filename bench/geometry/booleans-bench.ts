// Union and difference of two 5,000-vertex polygons, side by side with
// polygon-clipping and clipper2-js.

import polygonClipping, { type Polygon } from 'polygon-clipping';
import { Clipper, FillRule, Paths64 } from 'clipper2-js';
import { Vec2 } from '../../ui/geometry/vec2';
import { arrangementBoolean, booleanPredicate } from '../../ui/geometry/arrangement';
import { fillOutlineLoops } from '../../ui/geometry/fill';
import { polygonSignedArea } from '../../ui/geometry/predicates';
import { report, seededRandom, time } from './harness';

const N = 5000;
const rand = seededRandom(11);

/** A wavy, slightly noisy ring: many crossings with the other ring, no self-crossings. */
function ring(cx: number, cy: number, waves: number, phase: number): Vec2[] {
  const out: Vec2[] = [];
  for (let i = 0; i < N; i++) {
    const a = (2 * Math.PI * i) / N;
    const r = 1000 + 60 * Math.sin(a * waves + phase) + 2 * rand();
    out.push(new Vec2(cx + r * Math.cos(a), cy + r * Math.sin(a)));
  }
  return out;
}

const A = ring(0, 0, 41, 0);
const B = ring(150, 80, 53, 1.3);

const pcA: Polygon = [A.map((p) => [p.x, p.y] as [number, number])];
const pcB: Polygon = [B.map((p) => [p.x, p.y] as [number, number])];
const SCALE = 1000;
const toPaths = (ring: Vec2[]): Paths64 => {
  const paths = new Paths64();
  paths.push(
    Clipper.makePath(ring.flatMap((p) => [Math.round(p.x * SCALE), Math.round(p.y * SCALE)])),
  );
  return paths;
};
const cA = toPaths(A);
const cB = toPaths(B);

const union = booleanPredicate('union');
const difference = booleanPredicate('difference');

const loopsArea = (loops: Vec2[][]): number => loops.reduce((n, l) => n + polygonSignedArea(l), 0);
const pcArea = (mp: ReturnType<typeof polygonClipping.union>): number =>
  mp.reduce(
    (n, poly) =>
      n +
      poly.reduce((m, r, i) => {
        const a = Math.abs(polygonSignedArea(r.map(([x, y]) => new Vec2(x, y))));
        return m + (i === 0 ? a : -a);
      }, 0),
    0,
  );

// The results must agree before any timing means something.
const ours = arrangementBoolean([[A], [B]], [union, difference])!;
const check = [
  [
    'union',
    loopsArea(ours[0]),
    pcArea(polygonClipping.union(pcA, pcB)),
    Clipper.areaPaths(Clipper.Union(cA, cB, FillRule.NonZero)) / SCALE ** 2,
  ],
  [
    'difference',
    loopsArea(ours[1]),
    pcArea(polygonClipping.difference(pcA, pcB)),
    Clipper.areaPaths(Clipper.Difference(cA, cB, FillRule.NonZero)) / SCALE ** 2,
  ],
] as const;
console.log('Result areas (arrangement / polygon-clipping / clipper2-js):');
for (const [name, a, b, c] of check)
  console.log(`  ${name.padEnd(11)} ${a.toFixed(3)} / ${b.toFixed(3)} / ${c.toFixed(3)}`);

report(
  `Union of two ${N}-vertex polygons`,
  [
    time('polygon-clipping union', () => polygonClipping.union(pcA, pcB)),
    time('clipper2-js Union', () => Clipper.Union(cA, cB, FillRule.NonZero)),
    time('arrangementBoolean union', () => arrangementBoolean([[A], [B]], [union])),
    time('fillOutlineLoops (non-zero union)', () => fillOutlineLoops([A, B])),
  ],
  'polygon-clipping union',
);

report(
  `Difference of two ${N}-vertex polygons`,
  [
    time('polygon-clipping difference', () => polygonClipping.difference(pcA, pcB)),
    time('clipper2-js Difference', () => Clipper.Difference(cA, cB, FillRule.NonZero)),
    time('arrangementBoolean difference', () => arrangementBoolean([[A], [B]], [difference])),
    time('arrangementBoolean union + difference', () =>
      arrangementBoolean([[A], [B]], [union, difference]),
    ),
  ],
  'polygon-clipping difference',
);
