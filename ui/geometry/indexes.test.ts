import { describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import { Box2, Box3 } from './box';
import { BvhNode, BoundingVolumeTree, bvhBuild, bvhRayTraversal, castRay, TriangleRayCaster, type RayHit } from './bvh';
import { QuadTree } from './quadtree';
import { SpatialHash3, spatialHashKey } from './spatial-hash';
import { Ray3 } from './ray';
import { Triangle3 } from './triangle3';
import { Vec2 } from './vec2';
import { Vec3 } from './vec3';

/** A fixed xorshift sequence of floats in [0, 1). */
function xorshift(seed: number): () => number {
  let x = seed;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 4294967296;
  };
}

const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);
interface Item {
  id: number;
  box: Box3;
}
const unitItems = (n: number, spacing = 2): Item[] =>
  Array.from({ length: n }, (_, i) => ({ id: i, box: new Box3(v(i * spacing, 0, 0), v(i * spacing + 1, 1, 1)) }));
const root = (items: Item[]): BvhNode<Item> => {
  const b = new Box3();
  for (const it of items) b.addBox(it.box);
  return bvhBuild(new BvhNode<Item>(b, 0, (it) => it.box), items);
};

describe('BvhNode', () => {
  it('12 items make one leaf, 13 split into 6 and 7', () => {
    const twelve = root(unitItems(12));
    expect(twelve.left).toBeNull();
    expect(twelve.content.length).toBe(12);
    const thirteen = root(unitItems(13));
    expect(thirteen.content.length).toBe(0);
    expect([thirteen.left!.content.length, thirteen.right!.content.length]).toEqual([6, 7]);
    expect(thirteen.left!.level).toBe(1);
  });

  it('the bulk build keeps its recorded shape: levels, boxes and leaf order', () => {
    // Boxes from a fixed xorshift sequence, a fifth of them on a coarse grid so that centres tie.
    const rnd = xorshift(0x2545f491);
    const boxes: Box3[] = [];
    for (let i = 0; i < 5000; i++) {
      const tie = i % 5 === 0;
      const px = tie ? Math.floor(rnd() * 8) : rnd() * 100;
      const py = tie ? Math.floor(rnd() * 8) : rnd() * 100;
      const pz = rnd() * 10;
      boxes.push(new Box3(v(px, py, pz), v(px + rnd() * 3, py + rnd() * 3, pz + rnd())));
    }
    const bounds = new Box3();
    for (const b of boxes) bounds.addBox(b);
    const tree = bvhBuild(new BvhNode<number>(bounds, 0, (i) => boxes[i]), boxes.map((_, i) => i));
    const h = createHash('sha256');
    const walk = (n: BvhNode<number>): void => {
      const { lower: l, higher: u } = n.box;
      h.update(`${n.level} ${l.x} ${l.y} ${l.z} ${u.x} ${u.y} ${u.z} [${n.content.join(',')}]`);
      if (n.left) walk(n.left);
      if (n.right) walk(n.right);
    };
    walk(tree);
    expect(h.digest('hex').slice(0, 32)).toBe('c07e195dc565fba883b61d45b378a9c9');
  });

  it('queries by box and point find exactly the overlapping items', () => {
    const items = unitItems(200, 1.5);
    const tree = root(items);
    const q = new Box3(v(10, 0.5, 0.5), v(20, 0.6, 0.6));
    const expected = items.filter((it) => it.box.intersects(q)).map((it) => it.id);
    expect(tree.query(q).map((it) => it.id).sort((a, b) => a - b)).toEqual(expected);
    // Touching counts.
    expect(tree.query(new Box3(v(1, 1, 1), v(1.2, 2, 2))).map((it) => it.id)).toEqual([0]);
    expect(tree.get(v(3.1, 0.5, 0.5)).map((it) => it.id)).toEqual([2]);
  });

  it('incremental puts split leaves and keep items that fit neither child', () => {
    const tree = new BvhNode<Item>(new Box3(v(0, 0, 0), v(100, 10, 10)), 0, (it) => it.box);
    const items = unitItems(30, 3);
    for (const it of items) tree.put(it);
    expect(tree.left).not.toBeNull();
    const wide: Item = { id: 99, box: new Box3(v(0, 0, 0), v(90, 1, 1)) };
    tree.put(wide);
    expect(tree.content).toContain(wide);
    expect(tree.query(new Box3(v(45, 0, 0), v(46, 1, 1))).map((it) => it.id)).toContain(99);
    expect(tree.remove(items[7])).toBe(true);
    expect(tree.query(items[7].box).map((it) => it.id)).not.toContain(7);
  });

  it('queries of a bulk-built tree see every later change, at the root or below it', () => {
    // The tree is queried before each change, so that anything remembered from
    // the build has been made and must not outlive the change.
    const probe = new Box3(v(20, 0, 0), v(31, 1, 1));
    const extra: Item = { id: 77, box: new Box3(v(24.5, 0, 0), v(24.8, 1, 1)) };
    const cases: [string, (t: BvhNode<Item>, items: Item[]) => void, number[]][] = [
      ['put at the root', (t) => t.put(extra), [10, 11, 12, 77, 13, 14, 15]],
      ['put into a child', (t) => (t.left!.box.containsBox(extra.box) ? t.left! : t.right!).put(extra), [10, 11, 12, 77, 13, 14, 15]],
      ['remove', (t, items) => t.remove(items[12]), [10, 11, 13, 14, 15]],
      [
        'content changed from outside, then the cache cleared',
        (t, items) => {
          let n = t;
          while (!n.content.includes(items[12])) n = n.left!.box.containsBox(items[12].box) ? n.left! : n.right!;
          n.content = n.content.filter((it) => it !== items[12]);
          n.contentBoxes = n.content.map((it) => it.box);
          n.clearCache();
        },
        [10, 11, 13, 14, 15],
      ],
    ];
    for (const [name, change, expected] of cases) {
      const items = unitItems(64);
      const tree = root(items);
      expect(tree.query(probe).map((it) => it.id).sort((a, b) => a - b), name).toEqual([10, 11, 12, 13, 14, 15]);
      change(tree, items);
      expect(tree.query(probe).map((it) => it.id).sort((a, b) => a - b), name).toEqual(expected.slice().sort((a, b) => a - b));
      bvhBuild(tree, items);
      expect(tree.query(probe).map((it) => it.id).sort((a, b) => a - b), name).toEqual([10, 11, 12, 13, 14, 15]);
    }
  });

  it('an item outside the root box is kept and still found', () => {
    const tree = root(unitItems(20));
    const outside: Item = { id: 500, box: new Box3(v(1000, 0, 0), v(1001, 1, 1)) };
    tree.put(outside);
    expect(tree.query(new Box3(v(999, 0, 0), v(1000.5, 1, 1)))).toEqual([outside]);
    expect(tree.get(v(1000.5, 0.5, 0.5))).toEqual([outside]);
    const visits = [...bvhRayTraversal(tree, new Ray3(v(2000, 0.5, 0.5), v(-1, 0, 0)))];
    expect(visits.some((n) => n.content.includes(outside))).toBe(true);
    expect(tree.remove(outside)).toBe(true);
    expect(tree.query(outside.box)).toEqual([]);
    tree.put(outside);
    bvhBuild(tree, unitItems(5));
    expect(tree.query(outside.box)).toEqual([]);
  });

  it('ray traversal is near first, starts inside at 0 and honours a shrinking distance', () => {
    const items = unitItems(100, 2);
    const tree = root(items);
    const ray = new Ray3(v(50.5, 0.5, 0.5), v(1, 0, 0));
    const visits = [...bvhRayTraversal(tree, ray)];
    expect(visits[0].entry).toBe(0);
    const leafEntries = visits.filter((n) => n.content.length > 0).map((n) => n.entry);
    expect(leafEntries).toEqual(leafEntries.slice().sort((a, b) => a - b));
    let limit = Infinity;
    let seen = 0;
    for (const n of bvhRayTraversal(tree, ray, () => limit)) {
      seen++;
      if (n.content.length > 0) limit = n.entry;
    }
    expect(seen).toBeLessThan(visits.length);
    expect([...bvhRayTraversal(tree, new Ray3(v(0, 5, 5), v(1, 0, 0)))]).toEqual([]);
  });

  it('every split of a bulk build cuts at the median centre, whatever the size and ties', () => {
    // Sizes around the selection's switch points and data with many equal centres (and -0 beside 0).
    const rnd = xorshift(0x9e3779b9);
    const kinds: [string, () => [number, number, number]][] = [
      ['spread', () => [rnd() * 100, rnd() * 100, rnd() * 100]],
      ['three values', () => [Math.floor(rnd() * 3), Math.floor(rnd() * 3), 0]],
      ['signed zeros', () => [rnd() < 0.5 ? -0 : 0, rnd() < 0.5 ? 0 : Math.floor(rnd() * 2), rnd()]],
    ];
    for (const count of [13, 25, 64, 65, 66, 129, 257, 1000, 4099]) {
      for (const [kind, at] of kinds) {
        const items: Item[] = Array.from({ length: count }, (_, id) => {
          const [px, py, pz] = at();
          return { id, box: new Box3(v(px, py, pz), v(px + Math.floor(rnd() * 2), py, pz + rnd())) };
        });
        const seen: number[] = [];
        const check = (n: BvhNode<Item>): { items: Item[]; box: Box3 } => {
          if (!n.left) {
            seen.push(...n.content.map((it) => it.id));
            const box = new Box3();
            for (const it of n.content) box.addBox(it.box);
            return { items: n.content, box };
          }
          const l = check(n.left);
          const r = check(n.right!);
          const { x: sx, y: sy, z: sz } = n.box.size();
          const axis = sx > sy && sx > sz ? 'x' : sy > sz ? 'y' : 'z';
          const key = (it: Item): number => it.box.lower[axis] + it.box.higher[axis];
          const where = `${kind}, ${count} items, level ${n.level}`;
          expect(l.items.length, where).toBe((l.items.length + r.items.length) >> 1);
          expect(Math.max(...l.items.map(key)), where).toBeLessThanOrEqual(Math.min(...r.items.map(key)));
          for (const [child, part] of [[n.left, l], [n.right!, r]] as const) {
            expect([child.box.lower, child.box.higher], where).toEqual([part.box.lower, part.box.higher]);
          }
          const box = l.box.clone().addBox(r.box);
          return { items: [...l.items, ...r.items], box };
        };
        check(root(items));
        expect(seen.sort((a, b) => a - b)).toEqual(items.map((it) => it.id));
      }
    }
  });

  it('a box getter that builds another tree meanwhile leaves the build unchanged', () => {
    const items = unitItems(300, 1.5);
    const dump = (n: BvhNode<Item>): string =>
      `${n.level} ${n.box.lower.x} ${n.box.higher.x} [${n.content.map((it) => it.id).join(',')}]` +
      (n.left ? `(${dump(n.left)})(${dump(n.right!)})` : '');
    const plain = dump(root(items));
    // The getter starts a smaller and then a larger build of its own, part way through.
    let calls = 0;
    const others: BvhNode<Item>[] = [];
    const tree = bvhBuild(
      new BvhNode<Item>(root(items).box, 0, (it) => {
        calls++;
        if (calls === 40) others.push(root(unitItems(50, 7)));
        if (calls === 200) others.push(root(unitItems(900, 3)));
        return it.box;
      }),
      items,
    );
    expect(dump(tree)).toBe(plain);
    expect(tree.query(new Box3(v(150, 0, 0), v(160, 1, 1))).map((it) => it.id)).toEqual(
      items.filter((it) => it.box.intersects(new Box3(v(150, 0, 0), v(160, 1, 1)))).map((it) => it.id),
    );
    expect(others.map((t) => t.query(new Box3(v(0, 0, 0), v(1e4, 1, 1))).length)).toEqual([50, 900]);
  });

  it('BoundingVolumeTree wraps build, query and traversal', () => {
    const items = unitItems(40);
    const t = new BoundingVolumeTree(items, (it) => it.box);
    expect(t.query(items[5].box).map((it) => it.id)).toEqual([5]);
    expect([...t.traverse(new Ray3(v(-1, 0.5, 0.5), v(1, 0, 0)), () => 3)].every((n) => n.entry <= 3)).toBe(true);
  });
});

describe('castRay', () => {
  const stacked = [
    new Triangle3(v(-1, -1, 0), v(1, -1, 0), v(0, 1, 0)),
    new Triangle3(v(-1, -1, 5), v(1, -1, 5), v(0, 1, 5)),
  ];
  const caster = new TriangleRayCaster(stacked);
  const ray = new Ray3(v(0, 0, -1), v(0, 0, 1));
  it('reports every hit while the callback declines, and stops when it accepts', () => {
    const all: RayHit[] = [];
    castRay(caster, ray, (h) => {
      all.push({ ...h });
      return false;
    });
    expect(all.map((h) => h.t).sort()).toEqual([1, 6]);
    let count = 0;
    castRay(caster, ray, () => {
      count++;
      return true;
    });
    expect(count).toBe(1);
  });
  it('ignores hits behind the origin and grazing rays', () => {
    const hits: number[] = [];
    castRay(caster, new Ray3(v(0, 0, 2), v(0, 0, 1)), (h) => void hits.push(h.t));
    expect(hits).toEqual([3]);
    castRay(caster, new Ray3(v(-5, 0, 0), v(1, 0, 0)), (h) => void hits.push(h.t));
    expect(hits).toEqual([3]);
    expect(caster.query(new Box3(v(-2, -2, 4), v(2, 2, 6)))).toEqual([1]);
  });
  it('agrees with the single-triangle test over many triangles', () => {
    const tris: Triangle3[] = [];
    for (let i = 0; i < 300; i++) tris.push(new Triangle3(v(i, 0, 0), v(i + 1, 0, 0), v(i, 1, 0.5 * (i % 3))));
    const c = new TriangleRayCaster(tris);
    for (const x of [0.2, 17.3, 150.1, 299.4]) {
      const r = new Ray3(v(x, 0.2, 10), v(0, 0, -1));
      const got: number[] = [];
      castRay(c, r, (h) => void got.push(h.triangle));
      const expected = tris.map((t, i) => (t.rayParameter(r) !== null ? i : -1)).filter((i) => i >= 0);
      expect(got.sort((a, b) => a - b)).toEqual(expected);
    }
  });
});

describe('SpatialHash3', () => {
  it('uses the shared cell keys', () => {
    expect(spatialHashKey(1, 0, 0)).toBe(0x0da6b343);
    expect(spatialHashKey(-1, 0, 0)).toBe(0x72594cbd);
    expect(spatialHashKey(0, 0, 0)).toBe(0);
  });
  it('finds a point closer than the radius across a cell border, never one exactly at it', () => {
    interface P {
      p: Vec3;
    }
    const hash = new SpatialHash3<P>((it) => it.p, 1);
    const near: P = { p: v(1.2, 0, 0) };
    const atRadius: P = { p: v(3, 5, 0) };
    hash.put(near);
    hash.put(atRadius);
    // 0.99 away, with the cell border (x = 1) in between.
    expect(hash.get(v(0.21, 0, 0))).toBe(near);
    expect(hash.get(v(2, 5, 0))).toBeNull();
    expect(hash.query(v(2, 5, 0), 1)).toEqual([atRadius]);
    expect(hash.query(v(0, 0, 0), 100).length).toBe(2);
    expect(hash.remove(near)).toBe(true);
    expect(hash.get(v(0.21, 0, 0))).toBeNull();
  });
});

describe('QuadTree', () => {
  it('holds four points, splits on the fifth and sends centre lines up and right', () => {
    const pts = [new Vec2(1, 1), new Vec2(9, 1), new Vec2(1, 9), new Vec2(9, 9)];
    const tree = new QuadTree<Vec2>(new Box2(new Vec2(0, 0), new Vec2(10, 10)), 0, (p) => p);
    for (const p of pts) tree.put(p);
    expect(tree.children).toBeNull();
    const onCentre = new Vec2(5, 5);
    tree.put(onCentre);
    expect(tree.children).not.toBeNull();
    expect(tree.children![3].content).toContain(onCentre);
    expect(tree.query(new Vec2(5, 5), 0)).toEqual([onCentre]);
    expect(tree.query(new Vec2(0, 0), Math.hypot(1, 1)).length).toBe(1);
    expect(tree.remove(onCentre)).toBe(true);
    expect(tree.query(new Vec2(5, 5), 1)).toEqual([]);
  });
  it('keeps points outside its box instead of dropping them', () => {
    const tree = new QuadTree<Vec2>(new Box2(new Vec2(0, 0), new Vec2(10, 10)), 0, (p) => p);
    const far = new Vec2(50, 50);
    tree.put(far);
    expect(tree.query(new Vec2(50, 50.5), 1)).toEqual([far]);
    expect(tree.remove(far)).toBe(true);
  });
  it('leaves below the depth limit grow without limit', () => {
    const tree = new QuadTree<Vec2>(new Box2(new Vec2(0, 0), new Vec2(1, 1)), 0, (p) => p);
    for (let i = 0; i < 50; i++) tree.put(new Vec2(0.1, 0.1));
    expect(tree.query(new Vec2(0.1, 0.1), 0).length).toBe(50);
  });
});
