// Helpers shared by the clipping primitives and the contact tests.
#pragma once

#include <cmath>

#include "meshops/vec2.h"
#include "meshops/vec3.h"

namespace meshops::clip::detail {

// The spacing of doubles at 1.0: shorter vectors have no direction.
inline constexpr double kUnitFloor = 2.220446049250313e-16;

// v divided by its length, or the zero vector when that length is below kUnitFloor.
inline Vec3 normalized(const Vec3& v) {
  double l = v.length();
  return l < kUnitFloor ? Vec3{} : v / l;
}

// Not-a-number clamps to 0.
inline double clamp01(double x) { return min_num(max_num(x, 0.0), 1.0); }

inline double longest_edge(const Vec3& a, const Vec3& b, const Vec3& c) {
  return max_num(max_num((b - a).length(), (c - b).length()), (a - c).length());
}

// 0, 1, 2 for x, y, z: x when |n.x| exceeds both others, else y when |n.y|
// exceeds |n.z|, else z; ties go to the later axis.
inline int dominant_axis(const Vec3& n) {
  double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax > ay) return ax > az ? 0 : 2;
  return ay > az ? 1 : 2;
}

// The point with the axis's coordinate dropped.
inline Vec2 project(const Vec3& p, int axis) {
  if (axis == 0) return {p.y, p.z};
  if (axis == 1) return {p.x, p.z};
  return {p.x, p.y};
}

}  // namespace meshops::clip::detail
