// A wide property run of the path booleans on curved shapes, too slow for the
// unit tests: many seeded pairs of random closed shapes of cubics and lines,
// each compared with a densely flattened clipper2-js result (area, closed
// outlines, no console errors). Prints every failing case with its shapes as
// path data, ready to be copied into a table test.
//
//   npx esbuild bench/geometry/path-boolean-wide.ts --bundle --platform=node \
//     --format=esm --outfile=/tmp/wide.mjs && node /tmp/wide.mjs [pairs] [firstSeed] [--areas]
//
// Pairs are counted over both kinds of pair (overlapping shapes, and a corner
// 0.1 to 0.5 mm inside the other outline), 80 of each kind per seed. With
// --areas every operation's result area is printed, to compare two versions of
// the booleans on shapes that already worked.

import { Clipper, FillRule as ClipperFill, Paths64 } from 'clipper2-js';
import { makeVec2, type Vec2 } from '../../ui/geometry/vec2';
import { Matrix2D } from '../../ui/geometry/matrix';
import { VectorPath, cubicTo, isGeometricallyClosed } from '../../ui/geometry/vector-path';
import { PathBooleanOp, pathBoolean, pointInPath } from '../../ui/geometry/path-boolean';
import { toSvgPathData } from '../../ui/geometry/svg-path-data';
import { seededRandom } from './harness';

const v = makeVec2;

/** A closed shape about 25 to 60 mm across: 3 to 7 corners around a centre, joined by lines and cubics. */
function randomShape(rand: () => number, cx: number, cy: number): VectorPath {
  const n = 3 + Math.floor(rand() * 5);
  const corners: Vec2[] = [];
  for (let i = 0; i < n; i++) {
    const angle = ((i + 0.2 + 0.6 * rand()) * 2 * Math.PI) / n;
    const r = 12 + 18 * rand();
    corners.push(v(cx + r * Math.cos(angle), cy + r * Math.sin(angle)));
  }
  const p = new VectorPath().moveTo(corners[0]);
  for (let i = 0; i < n; i++) {
    const s = corners[i];
    const e = corners[(i + 1) % n];
    if (rand() < 0.4) {
      if (i < n - 1) p.lineTo(e);
      continue;
    }
    const dx = e.x - s.x;
    const dy = e.y - s.y;
    const k1 = (rand() - 0.5) * 0.8;
    const k2 = (rand() - 0.5) * 0.8;
    cubicTo(
      p,
      v(s.x + dx / 3 - dy * k1, s.y + dy / 3 + dx * k1),
      v(s.x + (2 * dx) / 3 - dy * k2, s.y + (2 * dy) / 3 + dx * k2),
      e,
    );
  }
  return p.close();
}

/** Moves b so that its first corner lies depth mm inside a, off a point of a's outline. */
function withCornerInside(rand: () => number, a: VectorPath, b: VectorPath): VectorPath {
  const segs = a.subPaths[0].segments.filter((s) => s.arcLength() > 1);
  const seg = segs[Math.floor(rand() * segs.length)];
  const t = 0.1 + 0.8 * rand();
  const p = seg.pointAt(t);
  const tangent = seg.tangentAt(t);
  const len = Math.hypot(tangent.x, tangent.y);
  const depth = 0.1 + 0.4 * rand();
  let q = v(p.x - (tangent.y / len) * depth, p.y + (tangent.x / len) * depth);
  if (!pointInPath(a, q).inside)
    q = v(p.x + (tangent.y / len) * depth, p.y - (tangent.x / len) * depth);
  const corner = b.subPaths[0].segments[0].a;
  return b.transform(new Matrix2D().translate(q.x - corner.x, q.y - corner.y));
}

const CLIP_SCALE = 1e4;

function flattened(p: VectorPath): Paths64 {
  const out = new Paths64();
  for (const sub of p.subPaths) {
    const xy: number[] = [];
    for (const s of sub.segments) {
      const steps = s.isStraight() ? 1 : 256;
      for (let i = 0; i < steps; i++) {
        const q = s.pointAt(i / steps);
        xy.push(Math.round(q.x * CLIP_SCALE), Math.round(q.y * CLIP_SCALE));
      }
    }
    if (xy.length >= 6) out.push(Clipper.makePath(xy));
  }
  return out;
}

const evenOddArea = (p: Paths64): number =>
  Math.abs(Clipper.areaPaths(Clipper.Union(p, new Paths64(), ClipperFill.EvenOdd))) /
  CLIP_SCALE ** 2;

function referenceArea(a: Paths64, b: Paths64, op: PathBooleanOp): number {
  const r =
    op === 'union'
      ? Clipper.Union(a, b, ClipperFill.EvenOdd)
      : op === 'intersection'
        ? Clipper.Intersect(a, b, ClipperFill.EvenOdd)
        : Clipper.Difference(a, b, ClipperFill.EvenOdd);
  return Math.abs(Clipper.areaPaths(r)) / CLIP_SCALE ** 2;
}

const simple = (p: Paths64): boolean =>
  Math.abs(Math.abs(Clipper.areaPaths(p)) / CLIP_SCALE ** 2 - evenOddArea(p)) < 1e-6;

const pairs = Number(process.argv[2] ?? 2000);
const firstSeed = Number(process.argv[3] ?? 100);
const printAreas = process.argv.includes('--areas');
const PAIRS_PER_SEED = 80;
const ops = ['union', 'intersection', 'difference'] as const;

const origError = console.error;
const origWarn = console.warn;
let messages: string[] = [];
console.error = (...args: unknown[]) => messages.push(String(args[0]));
console.warn = (...args: unknown[]) => messages.push(String(args[0]));
const print = (s: string): void => origWarn.call(console, s);

let operations = 0;
let failures = 0;
let areaSum = 0;
const t0 = performance.now();
for (let done = 0, seed = firstSeed; done < pairs; seed++) {
  for (const cornerInside of [false, true]) {
    const rand = seededRandom(seed);
    for (let k = 0; k < PAIRS_PER_SEED && done < pairs; k++, done++) {
      const a = randomShape(rand, 0, 0);
      let b = randomShape(rand, (rand() - 0.5) * 50, (rand() - 0.5) * 50);
      if (cornerInside) b = withCornerInside(rand, a, b);
      const fa = flattened(a);
      const fb = flattened(b);
      if (!simple(fa) || !simple(fb)) continue;
      for (const op of ops) {
        messages = [];
        operations++;
        const r = pathBoolean(a, b, op);
        const got = evenOddArea(flattened(r));
        areaSum += got;
        const want = referenceArea(fa, fb, op);
        if (printAreas)
          print(
            `area seed ${seed}${cornerInside ? ' corner' : ''} pair ${k} ${op} ${got.toFixed(9)} reference ${want.toFixed(9)}`,
          );
        const open = r.subPaths.filter((s) => !isGeometricallyClosed(s)).length;
        if (open > 0 || Math.abs(got - want) > Math.max(0.5, 0.005 * want) || messages.length > 0) {
          failures++;
          print(
            `seed ${seed}${cornerInside ? ' corner' : ''} pair ${k} ${op}: area ${got.toFixed(3)} for ${want.toFixed(3)}, ${open} open ${messages.join('; ')}`,
          );
          print(`  a: ${toSvgPathData(a, true, 17)}`);
          print(`  b: ${toSvgPathData(b, true, 17)}`);
        }
      }
    }
  }
}
console.error = origError;
console.warn = origWarn;
console.log(
  `${failures} of ${operations} operations failed (${((100 * failures) / operations).toFixed(3)} %), ` +
    `area sum ${areaSum.toFixed(6)}, ${((performance.now() - t0) / 1000).toFixed(1)} s`,
);
