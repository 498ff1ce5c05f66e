// Contact of two triangles: none, crossing, or contact in one plane. Every
// test carries a tolerance, so triangles that merely touch are in contact.
#include <cmath>
#include <limits>

#include "clip_detail.h"
#include "meshops/clip.h"

namespace meshops::clip {

namespace {

// The unit normal of the triangle with corner a and edges e1 = b - a,
// e2 = c - a, e3 = c - b, or none when its cross product is too short for
// the longest edge (taken from the squared edge lengths).
std::optional<Vec3> usable_normal(const Vec3& e1, const Vec3& e2, const Vec3& e3) {
  Vec3 n = e1.cross(e2);
  double n2 = n.length_sq();
  if (!(n2 > 0.0)) return std::nullopt;
  double L = std::sqrt(max_num(max_num(e1.length_sq(), e2.length_sq()), e3.length_sq()));
  double nl = std::sqrt(n2);
  if (nl <= rel(L) * L) return std::nullopt;
  return detail::normalized(n / nl);
}

std::optional<Vec3> usable_normal(const Triangle& t) { return usable_normal(t.b - t.a, t.c - t.a, t.c - t.b); }

double longest(const Triangle& t) { return detail::longest_edge(t.a, t.b, t.c); }

bool all_beyond(const double* s, double e) {
  return (s[0] > e && s[1] > e && s[2] > e) || (s[0] < -e && s[1] < -e && s[2] < -e);
}

bool within(const double* s, double e) {
  for (int i = 0; i < 3; ++i)
    if (s[i] > e || s[i] < -e) return false;
  return true;
}

Triangle2 projected(const Triangle& t, int axis) {
  return {detail::project(t.a, axis), detail::project(t.b, axis), detail::project(t.c, axis)};
}

}  // namespace

bool Triangle::is_degenerated(std::optional<double> tol) const {
  double t = tol ? *tol : rel(longest(*this));
  double t2 = t * t;
  return (a - b).length_sq() < t2 || (a - c).length_sq() < t2 || (b - c).length_sq() < t2 ||
         (b - a).cross(c - a).length() <= t2;
}

std::optional<double> segment_triangle_intersect(const Vec3& p, const Vec3& q, const Triangle& t,
                                                 std::optional<double> eps_in) {
  const double L = longest(t);
  const double eps = eps_in ? *eps_in : rel(L);
  const Vec3 d = q - p;
  const double len = d.length();
  if (len <= 1e-7) {
    if (point_in_triangle_3d(p, t.a, t.b, t.c, eps)) return 0.0;
    return std::nullopt;
  }
  const Vec3 e1 = t.b - t.a, e2 = t.c - t.a;
  const Vec3 h = d.cross(e2);
  const double det = e1.dot(h);
  const double thr = len * (rel(L) * L * 8.0);
  if (thr <= std::fabs(det) || std::isnan(thr) || std::isnan(det)) {
    // Accepted only where the comparisons hold: a weight that is not a number
    // (a triangle collapsed to a point, coordinates that are not numbers)
    // gives no crossing.
    const double f = 1.0 / det;
    const Vec3 s = p - t.a;
    const double u = f * s.dot(h);
    if (!(u >= -eps && u <= 1.0 + eps)) return std::nullopt;
    const Vec3 r = s.cross(e1);
    const double v = f * d.dot(r);
    if (!(v >= -eps && u + v <= 1.0 + eps)) return std::nullopt;
    const double w = f * e2.dot(r);
    if (!(w >= -eps && w <= 1.0 + eps)) return std::nullopt;
    return detail::clamp01(w);
  }
  // Nearly parallel to the plane.
  std::optional<Vec3> m = usable_normal(e1, e2, e2 - e1);
  if (!m) return std::nullopt;
  const double k = m->dot(t.a);
  if (std::fabs(m->dot(p) - k) > eps && std::fabs(m->dot(q) - k) > eps) return std::nullopt;
  if (point_in_triangle_3d(p, t.a, t.b, t.c, eps)) return 0.0;
  if (point_in_triangle_3d(q, t.a, t.b, t.c, eps)) return 1.0;
  const int axis = detail::dominant_axis(*m);
  const Vec2 p2 = detail::project(p, axis), q2 = detail::project(q, axis);
  const Triangle2 t2 = projected(t, axis);
  for (int i = 0; i < 3; ++i)
    if (auto hit = line_segments_intersect_robust(p2, q2, t2[i], t2[(i + 1) % 3], eps)) return hit;
  return std::nullopt;
}

bool triangle_triangle_intersect(const Triangle& a, const Triangle& b, std::optional<double> eps) {
  const double tol_a = eps ? *eps : rel(longest(a));
  const double tol_b = eps ? *eps : rel(longest(b));
  const double e = max_num(tol_a, tol_b);
  if (a.is_degenerated(tol_a) || b.is_degenerated(tol_b)) return false;
  std::optional<Vec3> na = usable_normal(a), nb = usable_normal(b);
  if (!na || !nb) return false;
  const double da = -na->dot(a.a);
  const double sb[3] = {na->dot(b.a) + da, na->dot(b.b) + da, na->dot(b.c) + da};
  if (all_beyond(sb, e)) return false;
  const double db = nb->dot(b.a);
  const double sa[3] = {nb->dot(a.a) - db, nb->dot(a.b) - db, nb->dot(a.c) - db};
  if (all_beyond(sa, e)) return false;
  if (within(sa, e) && within(sb, e)) {
    const int axis = detail::dominant_axis(*na);
    return triangles_overlap_2d(projected(a, axis), projected(b, axis), e);
  }
  for (const Vec3& p : {a.a, a.b, a.c})
    if (point_in_triangle_3d(p, b.a, b.b, b.c, e)) return true;
  for (const Vec3& p : {b.a, b.b, b.c})
    if (point_in_triangle_3d(p, a.a, a.b, a.c, e)) return true;
  const Vec3 ea[3][2] = {{a.a, a.b}, {a.b, a.c}, {a.c, a.a}};
  for (const auto& s : ea)
    if (segment_triangle_intersect(s[0], s[1], b, e)) return true;
  const Vec3 eb[3][2] = {{b.a, b.b}, {b.b, b.c}, {b.c, b.a}};
  for (const auto& s : eb)
    if (segment_triangle_intersect(s[0], s[1], a, e)) return true;
  return false;
}

std::uint8_t triangle_triangle_intersection(const Triangle& a, const Triangle& b) {
  const double la = longest(a), lb = longest(b);
  const double eps = max_num(rel(la), rel(lb));
  const double margin = max_num(2e-5 * std::fabs(max_num(la, lb)), 1e-15);
  const double pad = margin + 10.0 * eps;
  // Padded boxes, axis by axis; a comparison with not-a-number rejects.
  const Vec3* ca[3] = {&a.a, &a.b, &a.c};
  const Vec3* cb[3] = {&b.a, &b.b, &b.c};
  for (int axis = 0; axis < 3; ++axis) {
    auto coord = [axis](const Vec3& p) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
    double min_a = std::numeric_limits<double>::infinity(), max_a = -min_a, min_b = min_a, max_b = -min_a;
    for (int i = 0; i < 3; ++i) {
      min_a = min_num(min_a, coord(*ca[i]));
      max_a = max_num(max_a, coord(*ca[i]));
      min_b = min_num(min_b, coord(*cb[i]));
      max_b = max_num(max_b, coord(*cb[i]));
    }
    if (!(max_b + pad >= min_a - pad) || !(max_a + pad >= min_b - pad)) return kNoContact;
  }
  std::optional<Vec3> na = usable_normal(a), nb = usable_normal(b);
  if (!na || !nb) return triangle_triangle_intersect(a, b, eps) ? kCrossing : kNoContact;
  const double da = -na->dot(a.a);
  const double sb[3] = {na->dot(b.a) + da, na->dot(b.b) + da, na->dot(b.c) + da};
  const double db = nb->dot(b.a);
  const double sa[3] = {nb->dot(a.a) - db, nb->dot(a.b) - db, nb->dot(a.c) - db};
  auto contact_in_plane = [&] { return triangle_triangle_intersect(a, b, eps) ? kCoplanarContact : kNoContact; };
  if (within(sa, eps) && within(sb, eps)) return contact_in_plane();
  // Nearly coplanar: parallel planes and every corner within `touch` of the other's plane.
  const double touch = max_num(5.0 * eps, margin);
  auto largest = [](const double* s) { return max_num(max_num(std::fabs(s[0]), std::fabs(s[1])), std::fabs(s[2])); };
  auto smallest = [](const double* s) { return min_num(min_num(std::fabs(s[0]), std::fabs(s[1])), std::fabs(s[2])); };
  if (largest(sa) <= touch && std::fabs(na->dot(*nb)) > 0.9999999 && largest(sb) <= touch) return contact_in_plane();
  if (all_beyond(sb, eps) && smallest(sb) > 10.0 * eps) return kNoContact;
  if (all_beyond(sa, eps) && smallest(sa) > 10.0 * eps) return kNoContact;
  return triangle_triangle_intersect(a, b, eps) ? kCrossing : kNoContact;
}

}  // namespace meshops::clip
