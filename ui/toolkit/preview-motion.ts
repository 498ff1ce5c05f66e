// The arithmetic of the preview view's camera and motion, free of the page:
// where the camera stands for a box, and the slide that replaces what is
// shown (old objects out to the right, new ones in from the left, the
// orbit gliding to the new objects meanwhile).

import { Box3 } from '../geometry/box';
import { Pose } from '../geometry/pose';
import { Vec3, vec3Normalize, type Vec3Like } from '../geometry/vec3';
import { copyOrbit, type OrbitState } from '../scene/navigation';

/** The direction, from the centre towards the eye, from which a framed box is seen. */
export const PREVIEW_VIEW_DIRECTION: Readonly<Vec3> = vec3Normalize({ x: -1, y: -1, z: 0.7 });

/** How far a framed camera stands off, in distances from the box centre to its upper corner. */
export const PREVIEW_DISTANCE_FACTOR = 2.45;

/** How long a slide takes. */
export const SLIDE_DURATION_MS = 700;

/** The slide moves by at least twice this, so that even small objects leave the picture. */
export const MIN_SLIDE_EXTENT = 100;

export function boxCentre(box: Box3): Vec3 {
  return new Vec3(
    (box.lower.x + box.higher.x) / 2,
    (box.lower.y + box.higher.y) / 2,
    (box.lower.z + box.higher.z) / 2,
  );
}

/** The distance from the box centre to its upper corner; 1 for a point or a box that is not finite. */
export function cornerDistance(box: Box3): number {
  const c = boxCentre(box);
  const r = Math.hypot(box.higher.x - c.x, box.higher.y - c.y, box.higher.z - c.z);
  return r > 0 && Number.isFinite(r) ? r : 1;
}

/** The camera that looks at a box from (-1, -1, 0.7), 2.45 times the centre-to-corner distance away. */
export function previewCamera(box: Box3): Pose {
  const c = boxCentre(box);
  const d = PREVIEW_DISTANCE_FACTOR * cornerDistance(box);
  const dir = PREVIEW_VIEW_DIRECTION;
  const eye = new Vec3(c.x + dir.x * d, c.y + dir.y * d, c.z + dir.z * d);
  // the pose's second vector points from the target back to the eye
  return new Pose(eye, dir.clone(), new Vec3(0, 0, 1));
}

/** The same camera as the orbit about the box centre that the view's navigation turns about. */
export function previewOrbit(box: Box3): OrbitState {
  const d = PREVIEW_DISTANCE_FACTOR * cornerDistance(box);
  const dir = PREVIEW_VIEW_DIRECTION;
  return {
    pivot: boxCentre(box),
    height: dir.z * d,
    distance: Math.hypot(dir.x, dir.y) * d,
    angle: Math.atan2(dir.y, dir.x),
  };
}

/** The easing of a slide: 0.5 − 0.5 cos(π t), t clamped to 0..1. */
export function slideEase(t: number): number {
  const u = t > 0 ? (t < 1 ? t : 1) : 0;
  return 0.5 - 0.5 * Math.cos(Math.PI * u);
}

function largestExtent(box: Box3): number {
  if (box.isEmpty) return 0;
  const s = box.size();
  const l = Math.max(s.x, s.y, s.z);
  return Number.isFinite(l) ? l : 0;
}

/** How far the objects slide: 2 L, L the largest extent of both boxes, at least 100. */
export function slideOffset(oldBox: Box3, newBox: Box3): number {
  return 2 * Math.max(MIN_SLIDE_EXTENT, largestExtent(oldBox), largestExtent(newBox));
}

/**
 * The orbit a slide ends on: about the new box centre, its upper z × √2
 * high and √2 times its centre-to-corner distance away, at the angle given.
 */
export function slideTargetOrbit(newBox: Box3, angle: number): OrbitState {
  return {
    pivot: boxCentre(newBox),
    height: newBox.higher.z * Math.SQRT2,
    distance: cornerDistance(newBox) * Math.SQRT2,
    angle,
  };
}

/** One replacement: the glide of the orbit and the line along which the objects move. */
export interface SlidePlan {
  from: OrbitState;
  to: OrbitState;
  /** The camera's right at the start (unit vector). */
  right: Vec3;
  offset: number;
}

/**
 * The slide from the camera as it stands (however the user turned it) to
 * the new objects. The orbit it glides from is the camera's own: its eye
 * seen from the pivot, so a turned camera keeps its turn in the angle.
 */
export function slidePlan(camera: Pose, pivot: Vec3Like, oldBox: Box3, newBox: Box3): SlidePlan {
  const dx = camera.position.x - pivot.x;
  const dy = camera.position.y - pivot.y;
  const from: OrbitState = {
    pivot: new Vec3(pivot.x, pivot.y, pivot.z),
    height: camera.position.z - pivot.z,
    distance: Math.hypot(dx, dy),
    angle: Math.atan2(dy, dx),
  };
  return {
    from,
    to: slideTargetOrbit(newBox, from.angle),
    right: cameraRight(camera),
    offset: slideOffset(oldBox, newBox),
  };
}

/** The screen's right of a camera (whose direction points back at the eye); +X when it looks straight down or up. */
export function cameraRight(camera: Pose): Vec3 {
  const u = camera.up;
  const d = camera.dir;
  const r = { x: u.y * d.z - u.z * d.y, y: u.z * d.x - u.x * d.z, z: u.x * d.y - u.y * d.x };
  return Math.hypot(r.x, r.y, r.z) > 1e-12 ? vec3Normalize(r) : new Vec3(1, 0, 0);
}

export interface SlideStep {
  orbit: OrbitState;
  /** Where the old objects are moved (from their place). */
  outgoing: Vec3;
  /** Where the new objects are moved (from their place); zero at the end. */
  incoming: Vec3;
  done: boolean;
}

/** The state of a slide elapsed milliseconds after its first frame. */
export function slideStep(plan: SlidePlan, elapsedMs: number): SlideStep {
  const t = elapsedMs / SLIDE_DURATION_MS;
  const done = !(t < 1);
  const e = done ? 1 : slideEase(t);
  const lerp = (a: number, b: number): number => a + (b - a) * e;
  const { from, to, right, offset } = plan;
  const orbit: OrbitState = done
    ? copyOrbit(to)
    : {
        pivot: new Vec3(lerp(from.pivot.x, to.pivot.x), lerp(from.pivot.y, to.pivot.y), lerp(from.pivot.z, to.pivot.z)),
        height: lerp(from.height, to.height),
        distance: lerp(from.distance, to.distance),
        angle: from.angle,
      };
  const out = offset * e;
  const inn = -offset * (1 - e);
  return {
    orbit,
    outgoing: new Vec3(right.x * out, right.y * out, right.z * out),
    incoming: new Vec3(right.x * inn, right.y * inn, right.z * inn),
    done,
  };
}

/**
 * Replacements asked for while one plays: only the newest waits, and
 * plays when the running one ends.
 */
export class SlideQueue<T> {
  private playing = false;
  private waiting: { value: T } | null = null;

  get running(): boolean {
    return this.playing;
  }

  /** True when the value should play now; else it waits (in place of any other waiting one). */
  offer(value: T): boolean {
    if (!this.playing) {
      this.playing = true;
      return true;
    }
    this.waiting = { value };
    return false;
  }

  /** The running slide ended: the waiting value to play next, if any (it is then running). */
  finished(): { value: T } | null {
    const next = this.waiting;
    this.waiting = null;
    this.playing = next !== null;
    return next;
  }

  /** Nothing plays or waits any more; answers what was waiting. */
  clear(): { value: T } | null {
    const next = this.waiting;
    this.waiting = null;
    this.playing = false;
    return next;
  }
}
