// Editing a circular arc (a CSeg) by its handles and its two numbers. The arc is
// worked on in the frame it had when the edit began, where it lies in the XY
// plane: a centre, a radius, the angle of its start about the centre and the
// sweep it turns left through. Every rule takes the pointer's absolute place,
// so a drag never drifts however many moves it takes.

import { Pose, poseMatrix } from '../geometry/pose';
import { matrix4TransformPoint, matrix4TransformVector } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { CSeg, FULL_CIRCLE_THRESHOLD, createCSeg } from './segments';

const TAU = 2 * Math.PI;

/** Radii at or below this are refused: the arc would have no size. */
export const MIN_ARC_RADIUS = 1e-6;

export interface ArcShape {
  readonly centre: Vec2;
  readonly radius: number;
  /** Angle of the start point about the centre (radians). */
  readonly start: number;
  /** Sweep, left turn, in (0, 2π]. */
  readonly sweep: number;
}

/** An angle brought into [0, 2π); what lands below the full-circle threshold (or on 2π) becomes the full circle. */
export function wrapSweep(angle: number): number {
  let a = angle % TAU;
  if (a < 0) a += TAU;
  return a < FULL_CIRCLE_THRESHOLD || a >= TAU ? TAU : a;
}

/** A typed sweep in degrees: its size, at most 360; 0 is the full circle. */
export function sweepOfDegrees(degrees: number): number {
  const a = (Math.min(Math.abs(degrees), 360) * Math.PI) / 180;
  return a < FULL_CIRCLE_THRESHOLD ? TAU : a;
}

/** The arc of a segment in the segment's own frame: centre (0, r), starting straight below it. */
export function arcOfSegment(seg: CSeg): ArcShape {
  return { centre: new Vec2(0, seg.rad), radius: seg.rad, start: -Math.PI / 2, sweep: seg.arc };
}

export function arcPointAt(a: ArcShape, angle: number, radius = a.radius): Vec2 {
  return new Vec2(a.centre.x + radius * Math.cos(angle), a.centre.y + radius * Math.sin(angle));
}

const angleAbout = (centre: Vec2, p: Vec2): number => Math.atan2(p.y - centre.y, p.x - centre.x);

/** Where the five handles sit; the rotate handle lies `rotateOffset` beyond the radius handle. */
export function arcHandlePoints(a: ArcShape, rotateOffset: number): { end: Vec2; start: Vec2; radius: Vec2; rotate: Vec2; centre: Vec2 } {
  const middle = a.start + a.sweep / 2;
  return {
    end: arcPointAt(a, a.start + a.sweep),
    start: arcPointAt(a, a.start),
    radius: arcPointAt(a, middle),
    rotate: arcPointAt(a, middle, a.radius + rotateOffset),
    centre: a.centre.clone(),
  };
}

/** The end handle: the sweep runs from the start to the pointer's angle about the centre. */
export function dragArcEnd(a: ArcShape, p: Vec2): ArcShape {
  return { ...a, sweep: wrapSweep(angleAbout(a.centre, p) - a.start) };
}

/** The start handle: the start moves to the pointer's angle along the circle and the end stays. */
export function dragArcStart(a: ArcShape, p: Vec2): ArcShape {
  const start = angleAbout(a.centre, p);
  return { ...a, start, sweep: wrapSweep(a.start + a.sweep - start) };
}

/** The radius handle: the radius becomes the pointer's distance from the centre; the centre and angles stay. */
export function dragArcRadius(a: ArcShape, p: Vec2): ArcShape {
  return withRadius(a, Math.hypot(p.x - a.centre.x, p.y - a.centre.y));
}

/** The rotate handle: the arc turns about its centre so that its middle points at the pointer. */
export function dragArcRotate(a: ArcShape, p: Vec2): ArcShape {
  return { ...a, start: angleAbout(a.centre, p) - a.sweep / 2 };
}

/** The centre handle: the whole arc moves with it. */
export function dragArcCentre(a: ArcShape, p: Vec2): ArcShape {
  return { ...a, centre: p.clone() };
}

/** A new radius about the same centre; one too small (or not a number) leaves the arc as it is. */
export function withRadius(a: ArcShape, radius: number): ArcShape {
  return Number.isFinite(radius) && radius > MIN_ARC_RADIUS ? { ...a, radius } : a;
}

/** A new sweep from the same start (degrees as typed). */
export function withSweepDegrees(a: ArcShape, degrees: number): ArcShape {
  return Number.isFinite(degrees) ? { ...a, sweep: sweepOfDegrees(degrees) } : a;
}

export function sameArc(a: ArcShape, b: ArcShape): boolean {
  return a.centre.x === b.centre.x && a.centre.y === b.centre.y && a.radius === b.radius && a.start === b.start && a.sweep === b.sweep;
}

/**
 * Writes the arc into the segment: its radius, sweep and pose in the parent's coordinates,
 * where `frame` is the segment's pose when the edit began (the frame the arc was worked in).
 */
export function applyArc(seg: CSeg, frame: Pose, a: ArcShape): void {
  const local = createCSeg(new Vec3(a.centre.x, a.centre.y, 0), a.radius, a.start, a.sweep);
  const m = poseMatrix(frame);
  seg.rad = local.rad;
  seg.arc = local.arc;
  seg.pose = new Pose(matrix4TransformPoint(m, local.pose.position), matrix4TransformVector(m, local.pose.dir), matrix4TransformVector(m, local.pose.up));
}
