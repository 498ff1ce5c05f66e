import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import { previewCamera } from './preview-view';

describe('preview camera', () => {
  it('looks at the box centre from (-1, -1, 0.7) at 2.45 times the corner distance', () => {
    const box = new Box3(new Vec3(-10, -10, 0), new Vec3(10, 10, 20));
    const pose = previewCamera(box);
    const c = new Vec3(0, 0, 10);
    const r = Math.hypot(10, 10, 10);
    const d = Math.hypot(pose.position.x - c.x, pose.position.y - c.y, pose.position.z - c.z);
    expect(d).toBeCloseTo(2.45 * r, 9);
    expect(pose.position.x).toBeCloseTo(pose.position.y, 9);
    expect(pose.position.x).toBeLessThan(0);
    expect((pose.position.z - c.z) / -pose.position.x).toBeCloseTo(0.7, 9);
    // an empty or flat-point box still gives a camera one unit away
    const point = previewCamera(new Box3(new Vec3(5, 5, 5), new Vec3(5, 5, 5)));
    expect(Math.hypot(point.position.x - 5, point.position.y - 5, point.position.z - 5)).toBeCloseTo(2.45, 9);
  });
});
