import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { defaultMaterial } from '../mesh/material';
import { TriMesh, addFacingTriangle } from '../mesh/trimesh';
import { PlacedElement, type DisplayObject } from './element';
import { Model } from './model';
import { ElementPickIndex, WorldBoundsPicker } from './picking';

/** A solid whose scene object is an axis-aligned box hit on its -x face. */
class Block extends PlacedElement {
  constructor(readonly lo: Vec3, readonly hi: Vec3) {
    super();
    this.type = 'Block';
  }
  override isSolid(): boolean {
    return true;
  }
  override buildSceneObject(): DisplayObject {
    const box = new Box3(this.lo, this.hi);
    return {
      transformBy: () => true,
      bounds: () => box,
      pick: (ray) => (ray.dir.x > 0 && ray.origin.x <= this.lo.x ? { t: this.lo.x - ray.origin.x, normal: new Vec3(-1, 0, 0) } : null),
    };
  }
  override assignFrom(o: PlacedElement): void {
    super.assignFrom(o);
  }
}

describe('picking', () => {
  it('picks the nearest solid element along a ray', () => {
    const model = new Model();
    const far = new Block(new Vec3(50, -1, -1), new Vec3(60, 1, 1));
    far.id = '1';
    const near = new Block(new Vec3(20, -1, -1), new Vec3(30, 1, 1));
    near.id = '2';
    const notSolid = new PlacedElement();
    notSolid.id = '3';
    // The model keeps clones; the clones keep the boxes through their constructor fields.
    model.insertTopLevel([far, near, notSolid], null);
    const index = new ElementPickIndex(model);
    const hit = index.pick(new Ray3(new Vec3(0, 0, 0), new Vec3(1, 0, 0)));
    expect(hit!.element.id).toBe('2');
    expect(hit!.t).toBe(20);
    expect(index.pick(new Ray3(new Vec3(0, 0, 0), new Vec3(1, 0, 0)), 10)).toBeNull();
    expect(new ElementPickIndex(model, (e) => e.id === '2').pick(new Ray3(new Vec3(), new Vec3(1, 0, 0)))!.element.id).toBe('1');
  });

  it('keeps rays inside the world box and finds the ground below a point', () => {
    const floor = new TriMesh();
    addFacingTriangle(floor, new Vec3(0, 0, 10), new Vec3(200, 0, 10), new Vec3(0, 200, 10), defaultMaterial());
    const picker = new WorldBoundsPicker(new Box3(new Vec3(0, 0, 0), new Vec3(100, 100, 50)), floor);
    const exit = picker.pick(new Ray3(new Vec3(50, 50, 30), new Vec3(1, 0, 0)))!;
    expect(exit.t).toBe(50);
    expect(exit.normal).toEqual(new Vec3(-1, 0, 0));
    expect(picker.pick(new Ray3(new Vec3(50, 50, 30), new Vec3(0, 0, -1)))!.t).toBeCloseTo(20);
    expect(picker.groundHeight(new Vec3(10, 10, 30), 100)).toBeCloseTo(10);
    expect(picker.groundHeight(new Vec3(10, 10, 30), 5)).toBe(0);
    expect(picker.groundHeight(new Vec3(150, 10, 30), 100)).toBe(0);
  });
});
