import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import { BusyIndicators, GEAR_SPEED, cogPlacement, gearOutline } from './busy-indicators';

const box = (w: number, d: number, h: number, z = 0) => new Box3(new Vec3(0, 0, z), new Vec3(w, d, z + h));

describe('where the cogwheels stand', () => {
  it.each([
    // element size, parent top, size, height above the top
    [[400, 200, 50], null, 300, 75],
    [[8000, 1000, 3000], null, 2000, 600],
    [[40000, 100, 10], null, 4000, 1000],
    [[100, 100, 500], null, 300, 100],
  ])('over %j (parent top %s): size %f, %f above', (size, parentTop, s, above) => {
    const b = box(size[0], size[1], size[2]);
    const p = cogPlacement(b, parentTop);
    expect(p.size).toBe(s);
    expect(p.scale).toBeCloseTo(s / 138, 12);
    expect(p.position.z - size[2]).toBeCloseTo(above, 9);
    expect(p.position.x).toBe(size[0] / 2);
  });

  it('stands above a higher parent', () => {
    expect(cogPlacement(box(400, 200, 50), 1000).position.z).toBe(1075);
  });
});

describe('the gears', () => {
  it('have their teeth between root and tip circles of module 6', () => {
    for (const teeth of [12, 9]) {
      const r = gearOutline(6, teeth).map((p) => Math.hypot(p.x, p.y));
      expect(Math.max(...r)).toBeCloseTo(3 * teeth + 6, 6);
      expect(Math.min(...r)).toBeGreaterThan(3 * teeth - 7.6);
    }
  });

  it('turn while computing, stand while waiting, and go when their element is done', () => {
    const b = new BusyIndicators();
    b.update(new Map([['1', { state: 'computing', bounds: box(400, 200, 50) }], ['2', { state: 'waiting', bounds: box(400, 200, 50) }]] as const));
    expect(b.step(1000)).toBe(true);
    expect(b.shown.get('1')!.angle).toBeCloseTo(1000 * GEAR_SPEED, 12);
    expect(b.shown.get('2')!.angle).toBe(0);
    // the second gear meshes: 12/9 as fast the other way, offset by half a tooth
    const [a, c] = BusyIndicators.gearAngles(0.9);
    expect(a).toBe(0.9);
    expect(c).toBeCloseTo(-1.2 + Math.PI / 9, 12);
    b.update(new Map([['2', { state: 'computing', bounds: box(400, 200, 50) }]] as const));
    expect([...b.shown.keys()]).toEqual(['2']);
    expect(b.meshes()).toHaveLength(1);
  });
});
