import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { LOOK_EASE, LOOK_RATE, LookOffsets, chooseRideTarget, drivableElements, rideCameraPose } from './ride';

class Body extends PlacedElement {
  override isDrivable(): boolean {
    return true;
  }
}
function placed(id: string, drivable: boolean): PlacedElement {
  const e = drivable ? new Body() : new PlacedElement();
  e.id = id;
  return e;
}

describe('the ride target', () => {
  const list = [placed('1', false), placed('2', true), placed('3', true)];
  it.each([
    ['3', '3'],
    // no target, an unknown one or one that cannot be driven: the first drivable element
    ['', '2'],
    ['9', '2'],
    ['1', '2'],
  ])('for the id "%s" is %s', (id, expected) => {
    expect(chooseRideTarget(id, drivableElements(list))?.id).toBe(expected);
  });

  it('falls back to a body the application offers, else none', () => {
    expect(chooseRideTarget('', [], ['train'])).toBe('train');
    expect(chooseRideTarget('', [])).toBeNull();
  });
});

describe('looking around from the ride camera', () => {
  it('eases towards the target rate and turns by rate times elapsed time', () => {
    const look = new LookOffsets();
    look.setLookRates(5, -0.5);
    // clamped to a full deflection; 100 ms may change a rate by 100 x LOOK_EASE
    look.step(100);
    expect(look.rateX).toBeCloseTo(100 * LOOK_EASE, 12);
    expect(look.yaw).toBeCloseTo(100 * 100 * LOOK_EASE, 12);
    for (let i = 0; i < 200; i++) look.step(100);
    expect(look.rateX).toBeCloseTo(LOOK_RATE, 12);
    expect(look.rateY).toBeCloseTo(-0.5 * LOOK_RATE, 12);
    // the pitch stops at its limit, the yaw stays within a half turn
    expect(look.pitch).toBe(-1.15);
    expect(Math.abs(look.yaw)).toBeLessThanOrEqual(Math.PI);
    look.setLookRates(0, 0);
    for (let i = 0; i < 200; i++) look.step(100);
    expect(look.moving).toBe(false);
  });

  it('turns the body camera by yaw about +Z, then pitch about its right axis', () => {
    const body = new Pose(new Vec3(1, 2, 3), new Vec3(1, 0, 0), new Vec3(0, 0, 1));
    const p = rideCameraPose(body, Math.PI / 2, 0);
    expect(p.dir.x).toBeCloseTo(0, 12);
    expect(p.dir.y).toBeCloseTo(1, 12);
    const q = rideCameraPose(body, 0, 0.5);
    expect(Math.abs(q.dir.z)).toBeCloseTo(Math.sin(0.5), 12);
    expect(q.position).toEqual(body.position);
  });
});
