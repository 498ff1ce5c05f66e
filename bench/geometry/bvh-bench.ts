// BVH build and 100,000 box queries over 100,000 boxes, side by side with flatbush.
// flatbush is a 2D index, so the boxes are flat in z for a like-for-like comparison.

import Flatbush from 'flatbush';
import { Box3 } from '../../ui/geometry/box';
import { BvhNode, bvhBuild } from '../../ui/geometry/bvh';
import { Vec3 } from '../../ui/geometry/vec3';
import { report, seededRandom, time } from './harness';

const COUNT = 100000;
const QUERIES = 100000;
const rand = seededRandom(11);
const boxes: Box3[] = [];
const flat = new Float64Array(4 * COUNT);
for (let i = 0; i < COUNT; i++) {
  const x = rand() * 1000, y = rand() * 1000;
  const w = rand() * 2, h = rand() * 2;
  boxes.push(new Box3(new Vec3(x, y, 0), new Vec3(x + w, y + h, 0)));
  flat.set([x, y, x + w, y + h], 4 * i);
}
const queries: Box3[] = [];
for (let i = 0; i < QUERIES; i++) {
  const x = rand() * 1000, y = rand() * 1000;
  queries.push(new Box3(new Vec3(x, y, 0), new Vec3(x + 3, y + 3, 0)));
}
const items = Array.from({ length: COUNT }, (_, i) => i);
const bounds = new Box3();
for (const b of boxes) bounds.addBox(b);

function buildKernel(): BvhNode<number> {
  return bvhBuild(new BvhNode<number>(bounds, 0, (i) => boxes[i]), items);
}
function buildFlatbush(): Flatbush {
  const index = new Flatbush(COUNT);
  for (let i = 0; i < COUNT; i++) index.add(flat[4 * i], flat[4 * i + 1], flat[4 * i + 2], flat[4 * i + 3]);
  index.finish();
  return index;
}

const tree = buildKernel();
const fb = buildFlatbush();
// The two indexes must agree on what they find.
{
  let a = 0, b = 0;
  for (let i = 0; i < 1000; i++) {
    const q = queries[i];
    a += tree.query(q).length;
    b += fb.search(q.lower.x, q.lower.y, q.higher.x, q.higher.y).length;
  }
  if (a !== b) throw new Error(`result mismatch ${a} vs ${b}`);
}
const out: number[] = [];
function queryKernel(): number {
  let found = 0;
  for (const q of queries) {
    out.length = 0;
    found += tree.query(q, out).length;
  }
  return found;
}
function queryFlatbush(): number {
  let found = 0;
  for (const q of queries) found += fb.search(q.lower.x, q.lower.y, q.higher.x, q.higher.y).length;
  return found;
}

report(
  `build and ${QUERIES} queries over ${COUNT} boxes`,
  [
    time('flatbush build + search', () => (buildFlatbush(), queryFlatbush()), 7, 2),
    time('kernel BVH build + query', () => (buildKernel(), queryKernel()), 7, 2),
  ],
  'flatbush build + search',
);
report(`index build over ${COUNT} boxes`, [time('flatbush build', buildFlatbush, 9, 3), time('kernel BVH build', buildKernel, 9, 3)], 'flatbush build');
report(`${QUERIES} box queries over ${COUNT} boxes`, [time('flatbush search', queryFlatbush, 9, 3), time('kernel BVH query', queryKernel, 9, 3)], 'flatbush search');
