// The transform maths of the rotate and translate modes: pivots, turning
// about world or own axes, resetting and setting angles with the pivot kept,
// moving along world or own axes. Elements are changed in place; recording
// is the modes' business.

import { boundsRelativeTo, setWorldPose, unionBounds, worldPose, worldTransform, type PlacedElement } from '../../document/element';
import type { Box3 } from '../../geometry/box';
import { matrix4Multiply, matrix4RotationAbout, matrix4TransformPoint } from '../../geometry/matrix';
import { Pose, poseAngles, poseFromAngles, poseFromMatrix, poseMatrix } from '../../geometry/pose';
import { Vec3, vec3Add, vec3Scale, vec3Sub, type Vec3Like } from '../../geometry/vec3';

export type CentreChoice = 'selection' | 'individual';
export type CoordinateChoice = 'world' | 'object';

function centreOf(box: Box3): Vec3 {
  return new Vec3((box.lower.x + box.higher.x) / 2, (box.lower.y + box.higher.y) / 2, (box.lower.z + box.higher.z) / 2);
}

/** The centre of the element's own box (measured in its own frame), in world coordinates; its position when it has no box. */
export function elementPivot(e: PlacedElement): Vec3 {
  const pose = worldPose(e);
  const local = boundsRelativeTo(e, pose);
  if (!local || local.isEmpty) return pose.position.clone();
  return matrix4TransformPoint(poseMatrix(pose), centreOf(local));
}

/** The centre of the union of the elements' world boxes; the first pivot when none has a box. */
export function selectionCentre(elements: readonly PlacedElement[]): Vec3 {
  const box = unionBounds(elements);
  if (box && !box.isEmpty) return centreOf(box);
  return elements.length ? elementPivot(elements[0]) : new Vec3();
}

/** The pivot the modes show: one element's own pivot, else the union box centre. */
export function transformPivot(elements: readonly PlacedElement[]): Vec3 {
  return elements.length === 1 ? elementPivot(elements[0]) : selectionCentre(elements);
}

/** An element's own axes in the world: forward, left and up. */
export function elementAxes(e: PlacedElement): [Vec3, Vec3, Vec3] {
  const p = worldPose(e);
  return [p.dir.clone(), p.left(), p.up.clone()];
}

const WORLD_AXES: readonly [Vec3, Vec3, Vec3] = [new Vec3(1, 0, 0), new Vec3(0, 1, 0), new Vec3(0, 0, 1)];

/** The axis (0 X/forward, 1 Y/left, 2 Z/up) for an element under a coordinate choice. */
export function axisFor(e: PlacedElement | undefined, coords: CoordinateChoice, axis: 0 | 1 | 2): Vec3 {
  return coords === 'object' && e ? elementAxes(e)[axis] : WORLD_AXES[axis].clone();
}

function turn(e: PlacedElement, axis: Vec3Like, pivot: Vec3Like, angle: number): void {
  const m = matrix4RotationAbout(axis, pivot, angle);
  setWorldPose(e, poseFromMatrix(matrix4Multiply(m, worldTransform(e, true))));
}

/**
 * Turns elements by an angle (radians, right-handed) about an axis index:
 * with "selection" all together about one pivot (given, else the union
 * centre), with "individual" each about its own pivot. "object" takes each
 * element's own axis ("individual") or the first element's ("selection").
 */
export function rotateElements(
  elements: readonly PlacedElement[],
  axis: 0 | 1 | 2,
  angle: number,
  centre: CentreChoice,
  coords: CoordinateChoice,
  pivot: Vec3 | null = null,
): void {
  if (angle === 0 || !elements.length) return;
  if (centre === 'individual' || elements.length === 1) {
    for (const e of elements) turn(e, axisFor(e, coords, axis), elements.length === 1 && pivot ? pivot : elementPivot(e), angle);
    return;
  }
  const about = pivot ?? selectionCentre(elements);
  const a = axisFor(elements[0], coords, axis);
  for (const e of elements) turn(e, a, about, angle);
}

/** Turns elements about an arbitrary world axis through a pivot (the rings and the knob). */
export function rotateAboutAxis(elements: readonly PlacedElement[], axis: Vec3Like, angle: number, centre: CentreChoice, pivot: Vec3 | null): void {
  if (angle === 0) return;
  for (const e of elements) turn(e, axis, centre === 'individual' || !pivot ? elementPivot(e) : pivot, angle);
}

/** Sets an element's heading, pitch and roll (radians) with its pivot staying where it was. */
export function setElementAngles(e: PlacedElement, heading: number, pitch: number, roll: number): void {
  const pivot = elementPivot(e);
  const pose = worldPose(e);
  // The pivot in the element's own frame stays the same point of the element.
  const local = matrix4TransformPoint(poseMatrix(pose).inverse(), pivot);
  const turned = poseFromAngles(new Vec3(), heading, pitch, roll);
  const offset = matrix4TransformPoint(poseMatrix(turned), local);
  setWorldPose(e, new Pose(vec3Sub(pivot, offset), turned.dir, turned.up));
}

/** Heading, pitch and roll of an element in radians. */
export function elementAngles(e: PlacedElement): { heading: number; pitch: number; roll: number } {
  return poseAngles(worldPose(e));
}

/** Heading, pitch and roll set to 0, every element keeping its pivot. */
export function resetRotation(elements: readonly PlacedElement[]): void {
  for (const e of elements) setElementAngles(e, 0, 0, 0);
}

/** Turns all about a pivot by heading about up, pitch about left and roll about forward (of the world). */
export function rotateByAngles(elements: readonly PlacedElement[], heading: number, pitch: number, roll: number, pivot: Vec3): void {
  // A positive pitch raises the nose: a turn about the left axis by -pitch.
  rotateAboutAxis(elements, new Vec3(1, 0, 0), roll, 'selection', pivot);
  rotateAboutAxis(elements, new Vec3(0, 1, 0), -pitch, 'selection', pivot);
  rotateAboutAxis(elements, new Vec3(0, 0, 1), heading, 'selection', pivot);
}

/** Moves all along the world by a delta, or each by forward·x + left·y + up·z of its own axes. */
export function translateElements(elements: readonly PlacedElement[], delta: Vec3Like, coords: CoordinateChoice): void {
  if (delta.x === 0 && delta.y === 0 && delta.z === 0) return;
  for (const e of elements) {
    let d: Vec3Like = delta;
    if (coords === 'object') {
      const [f, l, u] = elementAxes(e);
      d = vec3Add(vec3Add(vec3Scale(f, delta.x), vec3Scale(l, delta.y)), vec3Scale(u, delta.z));
    }
    const w = worldPose(e);
    setWorldPose(e, new Pose(vec3Add(w.position, d), w.dir, w.up));
  }
}

/** The anchor point of a box: lower + (upper − lower) × the fractions, component by component. */
export function anchorPoint(box: Box3, fractions: Vec3Like): Vec3 {
  return new Vec3(
    box.lower.x + (box.higher.x - box.lower.x) * fractions.x,
    box.lower.y + (box.higher.y - box.lower.y) * fractions.y,
    box.lower.z + (box.higher.z - box.lower.z) * fractions.z,
  );
}
