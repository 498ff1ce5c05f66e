import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { orbitPose, trackballPose } from '../scene/navigation';
import {
  cameraRight,
  previewCamera,
  previewOrbit,
  SlideQueue,
  slideEase,
  slideOffset,
  slidePlan,
  slideStep,
  SLIDE_DURATION_MS,
} from './preview-motion';

const box = (lo: Vec3Like, hi: Vec3Like): Box3 => new Box3(lo, hi);
const sub = (a: Vec3Like, b: Vec3Like): Vec3 => new Vec3(a.x - b.x, a.y - b.y, a.z - b.z);
const angleBetween = (a: Vec3Like, b: Vec3Like): number => {
  const d = (a.x * b.x + a.y * b.y + a.z * b.z) / (Math.hypot(a.x, a.y, a.z) * Math.hypot(b.x, b.y, b.z));
  return Math.acos(Math.max(-1, Math.min(1, d)));
};
const expectClose = (a: Vec3Like, b: Vec3Like, digits = 6): void => {
  expect(a.x).toBeCloseTo(b.x, digits);
  expect(a.y).toBeCloseTo(b.y, digits);
  expect(a.z).toBeCloseTo(b.z, digits);
};

describe('the framed camera as an orbit', () => {
  it.each([
    ['a cube at the origin', box({ x: -10, y: -10, z: -10 }, { x: 10, y: 10, z: 10 })],
    ['a flat plate off the origin', box({ x: 100, y: 200, z: 0 }, { x: 900, y: 260, z: 0 })],
    ['a point (camera one unit off)', new Box3({ x: 5, y: 5, z: 5 })],
  ])('%s: the orbit the navigation turns about gives the framed camera', (_label, b) => {
    const framed = previewCamera(b);
    const orbit = previewOrbit(b);
    const pose = orbitPose(orbit);
    expectClose(pose.position, framed.position);
    expectClose(pose.dir, framed.dir);
    // the pivot is the box centre, so a drag turns about the middle of what is shown
    expectClose(orbit.pivot, { x: (b.lower.x + b.higher.x) / 2, y: (b.lower.y + b.higher.y) / 2, z: (b.lower.z + b.higher.z) / 2 });
  });
});

describe('dragging over the preview', () => {
  const shown = box({ x: -100, y: -50, z: 0 }, { x: 100, y: 50, z: 80 });
  const start = previewCamera(shown);
  const pivot = previewOrbit(shown).pivot;
  const radius = start.position.distance(pivot);
  // a canvas of 320 x 280: a drag across the wider side turns a whole round
  it.each([
    ['too small to count', { x: 0.06, y: 0.08 }, 0],
    ['a quarter of the width', { x: 80, y: 0 }, Math.PI / 2],
    ['half the width, upwards', { x: 0, y: 160 }, Math.PI],
    ['a slant of 40 px', { x: 24, y: -32 }, (2 * Math.PI * 40) / 320],
    ['the whole width: round to the start', { x: 320, y: 0 }, 0],
  ])('%s', (_label, d, turn) => {
    const after = trackballPose(start, pivot, d, 320, 280);
    expect(angleBetween(sub(start.position, pivot), sub(after.position, pivot))).toBeCloseTo(turn, 6);
    // the camera stays on its sphere about the pivot and keeps looking at it
    expect(after.position.distance(pivot)).toBeCloseTo(radius, 6);
    expect(angleBetween(after.dir, sub(after.position, pivot))).toBeCloseTo(0, 6);
  });
});

describe('the slide', () => {
  it.each([
    [-0.5, 0],
    [0, 0],
    [0.25, 0.5 - 0.5 * Math.SQRT1_2],
    [0.5, 0.5],
    [1, 1],
    [3, 1],
  ])('eases t = %s to %s', (t, e) => {
    expect(slideEase(t)).toBeCloseTo(e, 12);
  });

  it.each([
    ['two small objects move by at least 200', box({ x: 0, y: 0, z: 0 }, { x: 10, y: 20, z: 30 }), box({ x: 0, y: 0, z: 0 }, { x: 5, y: 5, z: 5 }), 200],
    ['the larger extent of either box counts', box({ x: 0, y: 0, z: 0 }, { x: 40, y: 300, z: 10 }), box({ x: 0, y: 0, z: 0 }, { x: 120, y: 5, z: 5 }), 600],
    ['a tall new object counts by its height', box({ x: 0, y: 0, z: 0 }, { x: 10, y: 10, z: 10 }), box({ x: 0, y: 0, z: -250 }, { x: 1, y: 1, z: 250 }), 1000],
    ['nothing shown before', new Box3(), box({ x: 0, y: 0, z: 0 }, { x: 150, y: 0, z: 0 }), 300],
  ])('%s', (_label, oldBox, newBox, offset) => {
    expect(slideOffset(oldBox, newBox)).toBeCloseTo(offset, 9);
  });

  const oldBox = box({ x: -50, y: -50, z: 0 }, { x: 50, y: 50, z: 100 });
  const newBox = box({ x: 200, y: 0, z: 0 }, { x: 600, y: 300, z: 120 });

  it('glides from the camera as the user left it, keeping its angle, to the new box', () => {
    // the user turned the framed camera before the replacement came
    const pivot = previewOrbit(oldBox).pivot;
    const turned = trackballPose(previewCamera(oldBox), pivot, { x: 60, y: 0 }, 320, 280);
    const plan = slidePlan(turned, pivot, oldBox, newBox);
    expectClose(orbitPose(plan.from).position, turned.position);

    const begin = slideStep(plan, 0);
    const middle = slideStep(plan, SLIDE_DURATION_MS / 2);
    const end = slideStep(plan, SLIDE_DURATION_MS);
    for (const s of [begin, middle, end]) expect(s.orbit.angle).toBeCloseTo(plan.from.angle, 12);
    expect([begin.done, middle.done, end.done]).toEqual([false, false, true]);
    expectClose(begin.orbit.pivot, pivot);
    expect(begin.orbit.distance).toBeCloseTo(plan.from.distance, 9);
    // the end: the new box centre, its upper z times √2 high, √2 times its centre-to-corner distance away
    const r = Math.hypot(200, 150, 60);
    expectClose(end.orbit.pivot, { x: 400, y: 150, z: 60 });
    expect(end.orbit.height).toBeCloseTo(120 * Math.SQRT2, 9);
    expect(end.orbit.distance).toBeCloseTo(r * Math.SQRT2, 9);
    expect(middle.orbit.distance).toBeCloseTo((plan.from.distance + r * Math.SQRT2) / 2, 9);
    // a late frame does not overshoot
    expect(slideStep(plan, 5 * SLIDE_DURATION_MS).orbit).toEqual(end.orbit);
  });

  it('moves the old objects out to the right and brings the new ones in from the left', () => {
    const camera = previewCamera(oldBox);
    const plan = slidePlan(camera, previewOrbit(oldBox).pivot, oldBox, newBox);
    const right = cameraRight(camera);
    // the camera looks along (1, 1, -0.7): its right is (1, -1, 0) / √2, level with the ground
    expectClose(right, { x: Math.SQRT1_2, y: -Math.SQRT1_2, z: 0 });
    const along = (v: Vec3Like): number => v.x * right.x + v.y * right.y + v.z * right.z;
    const table = [0, SLIDE_DURATION_MS / 4, SLIDE_DURATION_MS / 2, SLIDE_DURATION_MS].map((t) => {
      const s = slideStep(plan, t);
      return [along(s.outgoing), along(s.incoming)];
    });
    const L = 2 * 400;
    const e = 0.5 - 0.5 * Math.SQRT1_2;
    const expected = [
      [0, -L],
      [L * e, -L * (1 - e)],
      [L / 2, -L / 2],
      [L, 0],
    ];
    table.forEach((row, i) => {
      expect(row[0]).toBeCloseTo(expected[i]![0]!, 9);
      expect(row[1]).toBeCloseTo(expected[i]![1]!, 9);
    });
  });
});

describe('replacements asked for during a slide', () => {
  it('keeps only the newest waiting and plays it when the running one ends', () => {
    const q = new SlideQueue<string>();
    const log: unknown[] = [q.offer('a'), q.offer('b'), q.offer('c'), q.running];
    log.push(q.finished(), q.running, q.finished(), q.running, q.offer('d'));
    expect(log).toEqual([true, false, false, true, { value: 'c' }, true, null, false, true]);
    // ending the motion at once answers what waited and leaves nothing running
    q.offer('e');
    expect([q.clear(), q.running, q.offer('f')]).toEqual([{ value: 'e' }, false, true]);
  });
});
