/*
 * Measures a box's diagonal without overflow in the squares, and builds a plane through three
 * points unless they lie too nearly on one line.
 */
#include "meshops/vec3.h"

namespace meshops {

double Aabb::diagonal() const {
  if (is_empty()) return 0.0;
  double ex = std::fabs(higher.x - lower.x);
  double ey = std::fabs(higher.y - lower.y);
  double ez = std::fabs(higher.z - lower.z);
  double m = max_num(max_num(ex, ey), ez);
  // A box of one point ends here, as the scaling below would divide zero by zero.
  if (m == 0.0) return 0.0;
  double a = (ex / m) * (ex / m);
  double b = (ey / m) * (ey / m);
  double c = (ez / m) * (ez / m);
  // Two-sum of the first addition; its rounding error is carried into the second.
  double s = a + b;
  double bp = s - a;
  double ap = s - bp;
  double err = (a - ap) + (b - bp);
  double sum = s + (c + err);
  return std::fabs(m * std::sqrt(sum));
}

std::optional<Plane> Plane::from_points(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 n = (b - a).cross(c - a);
  double n2 = n.length_sq();
  if (!(n2 > 0.0)) return std::nullopt;
  double l2 = max_num(max_num((b - a).length_sq(), (c - a).length_sq()), (c - b).length_sq());
  double L = std::fabs(std::sqrt(l2));
  double nl = std::sqrt(n2);
  // With a longest edge of 1, a height of 1e-8 is under the limit of 1e-7 and gives no plane.
  if (max_num(1e-7 * L, 1e-15) * L >= nl) return std::nullopt;
  Vec3 unit = n / nl;
  double ul2 = unit.length_sq();
  if (!(ul2 > 0.0)) return std::nullopt;
  unit = unit / std::sqrt(ul2);
  Plane p;
  p.normal = unit;
  p.d = -unit.dot(a);
  return p;
}

}  // namespace meshops
