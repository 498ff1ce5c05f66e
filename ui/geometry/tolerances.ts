// The one home of the geometric tolerances of the interface layer.
//
// Decisions on meshes, outlines and triangles compare against a tolerance
// derived from the size of the data (a box diagonal, a longest edge, a segment
// length), never against an absolute number, so the same shape behaves the
// same at any scale. Fixed plan-millimetre tolerances exist only where drawn
// vector paths are edited, combined or stroked, and barycentric margins of ray
// tests are dimensionless.

/** Lower bound of every relative tolerance, so that zero-sized data still gets a positive one. */
export const TOLERANCE_FLOOR = 1e-15;
/** Standard relative factor: ear-clipping edges, segment overlap, triangle size, box touching. */
export const RELATIVE_FACTOR = 1e-7;
/** Tight factor: discriminants and triangulation coordinates. */
export const TIGHT_FACTOR = 1e-13;
/** Loose factor: merge and weld distances. */
export const LOOSE_FACTOR = 1e-6;
/** Coarse factor: station spacing and sampling of path and mesh builders. */
export const COARSE_FACTOR = 2e-5;

export function relativeTolerance(v: number): number {
  return Math.max(TOLERANCE_FLOOR, RELATIVE_FACTOR * Math.abs(v));
}
export function tightTolerance(v: number): number {
  return Math.max(TOLERANCE_FLOOR, TIGHT_FACTOR * Math.abs(v));
}
export function looseTolerance(v: number): number {
  return Math.max(TOLERANCE_FLOOR, LOOSE_FACTOR * Math.abs(v));
}
export function coarseTolerance(v: number): number {
  return Math.max(TOLERANCE_FLOOR, COARSE_FACTOR * Math.abs(v));
}
/** Tolerance for cross products and doubled areas whose length scale is v. */
export function areaTolerance(v: number): number {
  return relativeTolerance(v) * Math.abs(v);
}

/** 1 - cos(1 arc second): unit vectors this close in dot product point the same way. */
export const SAME_DIRECTION_EPS = 1.1752265827169595e-11;
/** Smallest vector length that still has a direction (2^-52). */
export const DIRECTION_EPS = 2 ** -52;
/** Below this the cross or dot of directions counts as parallel in the planar predicates. */
export const PARALLEL_EPS = 1e-20;
/** Barycentric margin of the single-ray triangle test. */
export const RAY_TRIANGLE_MARGIN = 1e-9;
/** Ray parameters below this count as starting on the surface. */
export const RAY_MIN_T = 1e-12;
/** Normalised determinant below which the batch ray caster treats a ray as grazing. */
export const RAY_CASTER_MIN_DET = 1e-12;
/** Parameter window of interval clipping and contact tests. */
export const PARAMETER_EPS = 1e-7;
/** Default distance of vec2Near. */
export const VEC2_NEAR_EPS = 1e-9;
/** Default distance of vec3Near. */
export const VEC3_NEAR_EPS = 1e-5;
/** Offset difference below which two planes with the same normal are equal. */
export const PLANE_OFFSET_EPS = 1e-5;
/** Below this length two plane normals (or a ray and a plane) count as parallel. */
export const PLANE_PARALLEL_EPS = 1e-12;
/** Entries of matrices compared for similarity, uniform scale and equality. */
export const MATRIX_EPS = 1e-9;

/** Merge distance of outline points: looseTolerance of an outline's diagonal. */
export function mergeDistance(diagonal: number): number {
  return looseTolerance(diagonal);
}
/** Distance within which ring cleaning and bridge-end tests treat points as one. */
export function ringPointTolerance(diagonal: number): number {
  return Math.max(1e-9, LOOSE_FACTOR * diagonal);
}

// ---- Fixed thresholds of particular tests (dimensionless or on unit vectors) ----

/** An up hint this close to parallel with a pose direction is replaced (cross product length). */
export const POSE_PARALLEL_UP_EPS = 1e-11;
/** Below this the projected +X of a plane is too short to serve as a pose direction. */
export const POSE_PLANE_DIR_EPS = 1e-5;
/** Cross-product length below which a direction counts as vertical for a level frame. */
export const LEVEL_FRAME_EPS = 1e-12;
/** Squared segment length below which a segment counts as a point for ray closest-point tests. */
export const SEGMENT_POINT_EPS2 = 1e-10;
/** Relative squared determinant below which a ray counts as parallel to a triangle. */
export const RAY_TRIANGLE_PARALLEL_EPS = 1e-14;
/** Fraction of a ring's diagonal within which a point lies on the ring's outline. */
export const RING_ON_OUTLINE_FACTOR = 1e-9;
/** Default squared distance of consecutive polyline points that count as duplicates. */
export const POLYLINE_DUPLICATE_EPS2 = 1e-12;
/** Simplification tolerance used when none is given. */
export const SIMPLIFY_MIN_TOLERANCE = 1e-20;
/** Distance within which parts of a closed outline touch each other. */
export const SELF_INTERSECTION_EPS = 1e-9;
/** Quaternions shorter than this have no rotation and normalise to the identity. */
export const QUATERNION_MIN_LENGTH = 1e-12;
/** Signed angles in degrees this close to zero are written as zero. */
export const DEGREES_ZERO_EPS = 1e-9;
