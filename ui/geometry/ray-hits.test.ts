import { describe, expect, it } from 'vitest';

import { TriangleRayCaster, castRay } from './bvh';
import { seededRandom } from './random';
import { Ray3 } from './ray';
import { forEachRayHit, rayCrossings } from './ray-hits';
import { Triangle3 } from './triangle3';
import { Vec3 } from './vec3';

describe('every hit of a ray', () => {
  // As built, the walk goes over the tree's arrays; a tree changed since walks its nodes.
  it.each([
    ['as built', true, (_caster: TriangleRayCaster) => {}],
    ['after a triangle was taken out and put back', false, (caster: TriangleRayCaster) => {
      caster.bvh.remove(17);
      caster.bvh.put(17);
    }],
  ])('finds the hits castRay finds, whatever the order, in a tree %s', (_name, overArrays, change) => {
    const rnd = seededRandom(7);
    const p = () => new Vec3(rnd() * 10, rnd() * 10, rnd() * 10);
    const tris = Array.from({ length: 400 }, () => {
      const a = p();
      return new Triangle3(a, a.add(new Vec3(rnd() - 0.5, rnd() - 0.5, rnd() - 0.5)), a.add(new Vec3(rnd() - 0.5, rnd() - 0.5, rnd() - 0.5)));
    });
    const caster = new TriangleRayCaster(tris);
    change(caster);
    expect(caster.bvh.walkLayout() !== null).toBe(overArrays);
    for (let k = 0; k < 50; k++) {
      // Axis-parallel directions too: their slabs have infinite inverses.
      const dir = k % 5 === 0 ? new Vec3(0, 0, 1) : new Vec3(rnd() - 0.5, rnd() - 0.5, rnd() - 0.5).normalize();
      const origin = p();
      const expected: string[] = [];
      castRay(caster, new Ray3(origin, dir), (h) => void expected.push(h.triangle + ':' + h.t));
      const got: string[] = [];
      forEachRayHit(caster, origin, dir, (h) => void got.push(h.triangle + ':' + h.t));
      expect(got.sort()).toEqual(expected.sort());
    }
  });

  it.each([
    ['as built', (_caster: TriangleRayCaster) => {}],
    ['after a triangle was taken out and put back', (caster: TriangleRayCaster) => {
      caster.bvh.remove(17);
      caster.bvh.put(17);
    }],
  ])('counts the crossings and the unreliable hits as the walk with a callback does, in a tree %s', (_name, change) => {
    const rnd = seededRandom(11);
    const p = () => new Vec3(rnd() * 10, rnd() * 10, rnd() * 10);
    const tris = Array.from({ length: 400 }, () => {
      const a = p();
      return new Triangle3(a, a.add(new Vec3(rnd() - 0.5, rnd() - 0.5, rnd() - 0.5)), a.add(new Vec3(rnd() - 0.5, rnd() - 0.5, rnd() - 0.5)));
    });
    const caster = new TriangleRayCaster(tris);
    change(caster);
    // Limits that make some hits unreliable and leave others counted.
    const [minCosine, minWeight] = [0.3, 0.05];
    let unreliable = 0;
    for (let k = 0; k < 200; k++) {
      const dir = k % 5 === 0 ? new Vec3(0, 0, 1) : new Vec3(rnd() - 0.5, rnd() - 0.5, rnd() - 0.5).normalize();
      const origin = p();
      let expected: { hits: number; winding: number } | null = { hits: 0, winding: 0 };
      forEachRayHit(caster, origin, dir, (h) => {
        if (h.normalizedDet < minCosine || h.u < minWeight || h.v < minWeight || 1 - h.u - h.v < minWeight) {
          expected = null;
          return true;
        }
        expected!.hits++;
        expected!.winding += h.det < 0 ? 1 : -1;
      });
      const got = { hits: -1, winding: -1 };
      const reliable = rayCrossings(caster, origin, dir, minCosine, minWeight, got);
      if (!expected) unreliable++;
      expect(reliable ? got : null).toEqual(expected);
    }
    expect(unreliable).toBeGreaterThan(0);
  });

  it('stops when the callback says so', () => {
    const tris = [0, 1, 2].map((z) => new Triangle3(new Vec3(-1, -1, z), new Vec3(1, -1, z), new Vec3(0, 1, z)));
    let n = 0;
    forEachRayHit(new TriangleRayCaster(tris), new Vec3(0, 0, -1), new Vec3(0, 0, 1), () => ++n === 2);
    expect(n).toBe(2);
    n = 0;
    forEachRayHit(new TriangleRayCaster(tris), new Vec3(0, 0, -1), new Vec3(0, 0, 1), () => void n++);
    expect(n).toBe(3);
  });
});
