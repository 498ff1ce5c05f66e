// Poses place every element of a plan: a position with unit forward (dir) and
// up directions. The pose frame has X forward, Y left and Z up.

import { POSE_PARALLEL_UP_EPS, POSE_PLANE_DIR_EPS, LEVEL_FRAME_EPS } from './tolerances';
import { Vec2 } from './vec2';
import { AXIS_X, AXIS_Y, AXIS_Z, Vec3, parseVec3, vec3Add, vec3Cross, vec3Dot, vec3Length, vec3Normalize, vec3Scale, vec3Sub, type Vec3Like } from './vec3';
import { Matrix4, matrix4Column, matrix4Frame, matrix4Multiply, matrix4TransformPoint, matrix4TransformVector } from './matrix';
import { Plane } from './plane';
import { clamp } from './scalar';


/** Set while exactPose() constructs: that Pose keeps its vectors as given. */
let asGiven = false;

/**
 * A pose is never changed: a change makes a new one (withPosition, withDir,
 * withUp, translated), so one may be shared, and its transform is worked out
 * once. Its vectors are typed read-only and must not be changed in place either.
 */
export class Pose {
  // Declared, not class fields: a pose is made for every element read, and field definitions cost.
  declare readonly position: Readonly<Vec3>;
  declare readonly dir: Readonly<Vec3>;
  declare readonly up: Readonly<Vec3>;
  /** Null until asked for; private to the class, so poses compared field by field compare their vectors only. */
  #matrix: Matrix4 | null;
  /**
   * Directions are normalised and up is made perpendicular to dir. A missing
   * or zero-length dir is +X; an up parallel to dir is replaced by a
   * perpendicular derived from +X or +Y.
   */
  constructor(position?: Vec3Like | null, dir?: Vec3Like | null, up?: Vec3Like | null) {
    this.#matrix = null;
    if (asGiven) {
      asGiven = false;
      this.position = position as Vec3;
      this.dir = dir as Vec3;
      this.up = up as Vec3;
      return;
    }
    this.position = position ? new Vec3(position.x, position.y, position.z) : new Vec3();
    let d = vec3Normalize(dir ?? AXIS_X);
    if (d.x === 0 && d.y === 0 && d.z === 0) d = AXIS_X.clone();
    const u = vec3Normalize(up ?? AXIS_Z);
    let s = vec3Cross(d, u);
    if (vec3Length(s) < POSE_PARALLEL_UP_EPS) {
      s = vec3Cross(d, AXIS_X);
      if (vec3Length(s) < POSE_PARALLEL_UP_EPS) s = vec3Cross(d, AXIS_Y);
    }
    this.dir = d;
    this.up = vec3Normalize(vec3Cross(s, d));
  }
  /** The transform of the pose's frame (poseMatrix), worked out on first use and kept. */
  get matrix(): Matrix4 {
    return (this.#matrix ??= matrix4Frame(this.position, this.dir, this.up));
  }
  /** The same directions at another position, taken as given. */
  withPosition(position: Readonly<Vec3>): Pose {
    return exactPose(position, this.dir, this.up);
  }
  /** Another dir, taken as given (neither normalised nor made perpendicular to up). */
  withDir(dir: Readonly<Vec3>): Pose {
    return exactPose(this.position, dir, this.up);
  }
  /** Another up, taken as given (neither normalised nor made perpendicular to dir). */
  withUp(up: Readonly<Vec3>): Pose {
    return exactPose(this.position, this.dir, up);
  }
  /** Moved by offset; the directions stay. */
  translated(offset: Vec3Like): Pose {
    return exactPose(vec3Add(this.position, offset), this.dir, this.up);
  }
  right(): Vec3 {
    return vec3Cross(this.dir, this.up);
  }
  left(): Vec3 {
    return vec3Scale(vec3Cross(this.dir, this.up), -1);
  }
  transform(m: Matrix4): Pose {
    return new Pose(matrix4TransformPoint(m, this.position), matrix4TransformVector(m, this.dir), matrix4TransformVector(m, this.up));
  }
  equals(other: Pose): boolean {
    return vecEq(this.position, other.position) && vecEq(this.dir, other.dir) && vecEq(this.up, other.up);
  }
  /** A pose of copies of the vectors, exactly as they are. */
  clone(): Pose {
    const p = exactPose(this.position.clone(), this.dir.clone(), this.up.clone());
    p.#matrix = this.#matrix;
    return p;
  }
  /** Position, dir and up texts joined by ";". */
  toString(): string {
    return this.position.toString() + ';' + this.dir.toString() + ';' + this.up.toString();
  }
}

/**
 * A pose of the vectors as they are: not copied, normalised or made
 * perpendicular, and a -0 stays -0 (as a pose read from a file is kept).
 */
export function exactPose(position: Readonly<Vec3>, dir: Readonly<Vec3>, up: Readonly<Vec3>): Pose {
  asGiven = true;
  return new Pose(position, dir, up);
}

function vecEq(a: Vec3Like, b: Vec3Like): boolean {
  return a.x === b.x && a.y === b.y && a.z === b.z;
}

export function makePose(position?: Vec3Like | null, dir?: Vec3Like | null, up?: Vec3Like | null): Pose {
  return new Pose(position, dir, up);
}

/** "p;dir;up"; a missing dir reads +X and a missing up +Y before orthogonalisation. */
export function parsePose(text: string | null | undefined): Pose {
  const parts = (text ?? '').split(';');
  const position = parseVec3(parts[0]);
  const dir = parts.length > 1 ? parseVec3(parts[1]) : AXIS_X;
  const up = parts.length > 2 ? parseVec3(parts[2]) : AXIS_Y;
  return new Pose(position, dir, up);
}

/** The pose's kept transform: not to be changed. */
export function poseMatrix(pose: Pose): Matrix4 {
  return pose.matrix;
}
/** Translation column, normalised X and Z columns. */
export function poseFromMatrix(m: Matrix4): Pose {
  return new Pose(matrix4Column(m, 3), vec3Normalize(matrix4Column(m, 0)), vec3Normalize(matrix4Column(m, 2)));
}
/** The pose of the transform that moves `from` onto `to`. */
export function poseDelta(from: Pose, to: Pose): Pose {
  return poseFromMatrix(matrix4Multiply(poseMatrix(to), poseMatrix(from).inverse()));
}
/** Pose at the projection of point, up along the plane normal, dir the projected +X. */
export function poseOnPlane(plane: Plane, point: Vec3Like): Pose {
  const n = plane.normal;
  const position = plane.project(point);
  let dir = vec3Sub(AXIS_X, vec3Scale(n, n.x));
  if (vec3Length(dir) <= POSE_PLANE_DIR_EPS) dir = vec3Cross(AXIS_Z, n);
  return new Pose(position, dir, n);
}

/** {up, left} of a level frame around dir: no roll. */
export function levelFrame(dir: Vec3Like): { up: Vec3; left: Vec3 } {
  let side = vec3Cross(dir, AXIS_Z);
  if (vec3Length(side) < LEVEL_FRAME_EPS) side = vec3Cross(dir, AXIS_X);
  const up = vec3Normalize(vec3Cross(vec3Normalize(side), dir));
  return { up, left: vec3Cross(up, dir) };
}

export function poseFromAngles(position: Vec3Like, heading: number, pitch: number, roll: number): Pose {
  const dir = vec3Normalize(new Vec3(Math.cos(heading) * Math.cos(pitch), Math.sin(heading) * Math.cos(pitch), Math.sin(pitch)));
  const { up: up0, left: left0 } = levelFrame(dir);
  const up = vec3Normalize(vec3Add(vec3Scale(up0, Math.cos(roll)), vec3Scale(left0, Math.sin(roll))));
  return new Pose(position, dir, up);
}

function wrapHalfOpen(a: number): number {
  let r = (a + Math.PI) % (2 * Math.PI);
  if (r < 0) r += 2 * Math.PI;
  return r - Math.PI;
}

export function poseAngles(pose: Pose): { heading: number; pitch: number; roll: number } {
  const d = pose.dir;
  const { up: up0, left: left0 } = levelFrame(d);
  return {
    heading: wrapHalfOpen(Math.atan2(d.y, d.x)),
    pitch: Math.asin(clamp(d.z, -1, 1)),
    roll: wrapHalfOpen(Math.atan2(vec3Dot(pose.up, left0), vec3Dot(pose.up, up0))),
  };
}

/** The work plane of a pose: through its position with up as the normal. */
export function poseGroundPlane(pose: Pose): Plane {
  const n = pose.up.clone();
  return new Plane(n, -vec3Dot(n, pose.position));
}
/** 2D coordinates of a world point in the pose's frame. */
export function poseLocal2D(pose: Pose, p: Vec3Like): Vec2 {
  const q = matrix4TransformPoint(poseMatrix(pose).inverse(), p);
  return new Vec2(q.x, q.y);
}
/** World point of the frame point (q.x, q.y, 0). */
export function poseWorldFrom2D(pose: Pose, q: { x: number; y: number }): Vec3 {
  return matrix4TransformPoint(poseMatrix(pose), new Vec3(q.x, q.y, 0));
}
