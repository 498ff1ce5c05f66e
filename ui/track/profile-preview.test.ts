import { describe, expect, it } from 'vitest';
import { Profile } from './profile';
import { PREVIEW_MARGIN, previewFit, profilePreview } from './profile-preview';
import { makeVec2 } from '../geometry/vec2';

function profile(set: Record<string, number | string> = {}): Profile {
  const p = new Profile();
  p.setTrackSystem(87, 16.5, 30, false);
  for (const [k, v] of Object.entries(set))
    if (typeof v === 'string') p.parameters.setStringParameter(k, v);
    else p.parameters.setFloatParameter(k, v);
  return p;
}

const ys = (pts: { y: number }[]) => pts.map((q) => q.y);

describe('profile preview', () => {
  it('stacks ballast, one sleeper and the rails, and fits the view with a margin', () => {
    const p = profile();
    const v = p.values();
    const pr = profilePreview(v, 16.5);
    const [ballast, sleeper, left, right] = pr.shapes;
    expect(pr.shapes).toHaveLength(4);
    expect(ballast.colour).toEqual(v.ballastMaterial.color);
    expect([Math.min(...ys(sleeper.points)), Math.max(...ys(sleeper.points))]).toEqual([
      expect.closeTo(v.ballastHeight),
      expect.closeTo(v.ballastHeight + v.sleeperHeight),
    ]);
    expect(Math.max(...sleeper.points.map((q) => q.x)) * 2).toBeCloseTo(v.sleeperLength);
    for (const rail of [left, right]) {
      expect(Math.min(...ys(rail.points))).toBeCloseTo(v.ballastHeight + v.sleeperHeight);
      expect(rail.colour).toEqual(v.railMaterial.color);
    }
    // One rail on each side of the centre.
    expect(Math.max(...left.points.map((q) => q.x))).toBeLessThan(0);
    expect(Math.min(...right.points.map((q) => q.x))).toBeGreaterThan(0);
    const all = pr.shapes.flatMap((s) => s.points);
    expect(pr.view.minX).toBeCloseTo(Math.min(...all.map((q) => q.x)) - PREVIEW_MARGIN);
    expect(pr.view.maxY).toBeCloseTo(Math.max(...all.map((q) => q.y)) + PREVIEW_MARGIN);
    expect(pr.view.minY).toBeCloseTo(-PREVIEW_MARGIN);
    expect(pr.baseLine.map((q) => [q.x, q.y])).toEqual([
      [pr.view.minX, 0],
      [pr.view.maxX, 0],
    ]);
    expect(pr.baseColour.toHex6()).toBe('cccccc');
  });

  it('without ballast the sleeper stands on the ground; a continuous conductor comes last', () => {
    const v = profile({
      ballastHeight: 0,
      centerConductor: 'continuous',
      centerConductorWidth: 2,
      centerConductorHeight: 1,
    }).values();
    const pr = profilePreview(v, 16.5);
    expect(pr.shapes).toHaveLength(4);
    const [sleeper, , , conductor] = pr.shapes;
    expect(Math.min(...ys(sleeper.points))).toBeCloseTo(0);
    expect(ys(conductor.points)).toEqual(
      [0, 0, 1, 1].map((d) => expect.closeTo(v.sleeperHeight + d)),
    );
  });

  it('fits the view into a canvas, y up and centred', () => {
    const fit = previewFit({ minX: -40, maxX: 40, minY: 0, maxY: 20 }, 400, 400);
    expect(fit.scale).toBe(5);
    expect(fit.toCanvas(makeVec2(-40, 0))).toEqual(makeVec2(0, 250));
    expect(fit.toCanvas(makeVec2(40, 20))).toEqual(makeVec2(400, 150));
  });
});
