import { describe, expect, it } from 'vitest';
import { Box3 } from '../../geometry/box';
import { Vec3 } from '../../geometry/vec3';
import { boxKey, previewFraming } from './parametric-element-dialog';

const box = (a: [number, number, number], b: [number, number, number]) => new Box3(new Vec3(...a), new Vec3(...b));

describe('the parametric element dialog', () => {
  it('frames again only for a box that changed in the first three decimals', () => {
    const shown = box([0, 0, 0], [100, 50, 20]);
    expect(boxKey(box([0, 0, 0.0004], [100.0004, 50, 20]))).toBe(boxKey(shown));
    expect(boxKey(box([0, 0, 0], [100.002, 50, 20]))).not.toBe(boxKey(shown));
    expect(boxKey(null)).toBe(boxKey(new Box3()));
  });

  it.each([
    // width, height, distance in radii: a wide view fits by its height, a tall or square one by its width.
    [800, 400, 90, 3],
    [400, 400, 90, 1.5],
    [400, 800, 90, 1.5],
    // A viewer of 45° sees less at the same distance, so it stands farther off.
    [400, 400, 45, 1.5 / Math.tan(Math.PI / 8)],
  ])('looks at the box centre from the fitting distance in a %i x %i view of %i°', (w, h, fov, radii) => {
    const f = previewFraming(box([-30, -40, 0], [30, 40, 0]), w, h, fov);
    expect([f.centre.x, f.centre.y, f.centre.z]).toEqual([0, 0, 0]);
    // The box's radius is half its diagonal, 50.
    expect(f.distance).toBeCloseTo(50 * radii, 9);
  });
});
