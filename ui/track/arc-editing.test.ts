import { describe, expect, it } from 'vitest';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import {
  applyArc,
  arcHandlePoints,
  arcOfSegment,
  dragArcCentre,
  dragArcEnd,
  dragArcRadius,
  dragArcRotate,
  dragArcStart,
  withRadius,
  withSweepDegrees,
  type ArcShape,
} from './arc-editing';
import { createCSeg } from './segments';

const deg = (d: number): number => (d * Math.PI) / 180;
const toDeg = (r: number): number => Math.round(((r * 180) / Math.PI) * 1e6) / 1e6;
const at = (angle: number, r = 100): Vec2 => new Vec2(r * Math.cos(deg(angle)), r * Math.sin(deg(angle)));
const round = (v: { x: number; y: number; z?: number }): number[] => [v.x, v.y, v.z ?? 0].map((c) => Math.round(c * 1e6) / 1e6 + 0);

/** A quarter arc about the origin from angle 0 to 90°. */
const QUARTER: ArcShape = { centre: new Vec2(0, 0), radius: 100, start: 0, sweep: deg(90) };
const summary = (a: ArcShape) => ({ centre: round(a.centre), radius: Math.round(a.radius * 1e6) / 1e6, start: toDeg(a.start), sweep: toDeg(a.sweep) });

describe('the handle rules of an arc', () => {
  it.each([
    ['end: the sweep runs to the pointer', dragArcEnd, at(45, 300), { start: 0, sweep: 45 }],
    ['end: behind the start wraps round', dragArcEnd, at(-90, 20), { start: 0, sweep: 270 }],
    ['end: on the start is a full circle', dragArcEnd, at(0, 150), { start: 0, sweep: 360 }],
    ['end: a hair past the start is a hair of arc', dragArcEnd, at(1e-4), { start: 0, sweep: 1e-4 }],
    ['start: forward shortens, the end stays', dragArcStart, at(30), { start: 30, sweep: 60 }],
    ['start: backward lengthens, the end stays', dragArcStart, at(-30), { start: -30, sweep: 120 }],
    ['start: onto the end is a full circle', dragArcStart, at(90, 40), { start: 90, sweep: 360 }],
    ['start: past the end wraps round', dragArcStart, at(120), { start: 120, sweep: 330 }],
    ['rotate: the middle turns to the pointer', dragArcRotate, at(135, 400), { start: 90, sweep: 90 }],
  ])('%s', (_name, rule, pointer, expected) => {
    const a = rule(QUARTER, pointer);
    expect({ start: toDeg(a.start), sweep: toDeg(a.sweep) }).toEqual(expected);
    expect([a.radius, round(a.centre)]).toEqual([100, [0, 0, 0]]);
  });

  it('keeps the end point where it was when the start is dragged', () => {
    const before = arcHandlePoints(QUARTER, 10).end;
    for (const angle of [10, -170, 89])
      expect(round(arcHandlePoints(dragArcStart(QUARTER, at(angle)), 10).end)).toEqual(round(before));
  });

  it('sets the radius from the pointer about the same centre; the centre itself leaves the arc alone', () => {
    expect(summary(dragArcRadius(QUARTER, new Vec2(0, 250)))).toEqual({ centre: [0, 0, 0], radius: 250, start: 0, sweep: 90 });
    expect(dragArcRadius(QUARTER, new Vec2(0, 0))).toBe(QUARTER);
    expect(withRadius(QUARTER, -5)).toBe(QUARTER);
    expect(withRadius(QUARTER, Number.NaN)).toBe(QUARTER);
  });

  it('moves the whole arc with its centre', () => {
    expect(summary(dragArcCentre(QUARTER, new Vec2(10, -20)))).toEqual({ centre: [10, -20, 0], radius: 100, start: 0, sweep: 90 });
  });

  it.each([
    [45, 45],
    [360, 360],
    [0, 360],
    [720, 360],
    [-30, 30],
  ])('a typed angle of %s° gives a sweep of %s°', (typed, sweep) => {
    expect(toDeg(withSweepDegrees(QUARTER, typed).sweep)).toBe(sweep);
    expect(withSweepDegrees(QUARTER, typed).start).toBe(0);
  });

  it('places the radius handle in the middle of the arc and the rotate handle beyond it', () => {
    const h = arcHandlePoints(QUARTER, 20);
    expect([h.start, h.end, h.radius, h.rotate, h.centre].map(round)).toEqual([
      [100, 0, 0],
      [0, 100, 0],
      round(at(45)),
      round(at(45, 120)),
      [0, 0, 0],
    ]);
  });
});

describe('writing the edited arc into its segment', () => {
  /** An arc about (500, 200) at a height of 30, starting at angle 20° and sweeping 90°. */
  const segment = () => createCSeg(new Vec3(500, 200, 30), 100, deg(20), deg(90));

  it('leaves an unchanged arc as it was', () => {
    const s = segment();
    const frame = s.pose.clone();
    applyArc(s, frame, arcOfSegment(s));
    const t = segment();
    expect([round(s.pose.position), round(s.pose.dir), round(s.pose.up), s.rad, toDeg(s.arc)]).toEqual([round(t.pose.position), round(t.pose.dir), round(t.pose.up), t.rad, 90]);
  });

  it('keeps the centre in the world when the radius changes, and the end when the start moves', () => {
    const s = segment();
    const frame = s.pose.clone();
    const arc = arcOfSegment(s);
    const centre = round(s.center());
    const end = round(s.ends().end);
    applyArc(s, frame, dragArcRadius(arc, new Vec2(0, arc.centre.y + 150)));
    expect([round(s.center()), s.rad]).toEqual([centre, 150]);
    applyArc(s, frame, dragArcStart(arc, new Vec2(50, 50)));
    expect(round(s.ends().end)).toEqual(end);
    expect(toDeg(s.arc)).toBe(45);
  });

  it('keeps the arc on its plane when its end is dragged', () => {
    const s = segment();
    const frame = s.pose.clone();
    // The pointer on the side of the centre away from the start: half a turn.
    applyArc(s, frame, dragArcEnd(arcOfSegment(s), new Vec2(0, 250)));
    expect(toDeg(s.arc)).toBe(180);
    expect(s.ends().end.z).toBeCloseTo(30, 9);
    expect(round(s.center())).toEqual([500, 200, 30]);
  });
});
