// Whether two triangles properly intersect for a tolerance: the pair test of
// the self-intersection search. Triangles that only touch (a shared edge or
// corner, a corner resting on a face) do not count. Inline because the search
// runs it for every candidate pair.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "meshops/vec2.h"
#include "meshops/vec3.h"

namespace meshops {

using Triangle3 = std::array<Vec3, 3>;

namespace pairs_detail {

inline double longest_edge(const Triangle3& t) {
  return max_num(max_num((t[1] - t[0]).length(), (t[2] - t[1]).length()), (t[0] - t[2]).length());
}

inline double cross2(const Vec2& p, const Vec2& q, const Vec2& r) {
  return (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
}

inline double dist2(const Vec2& a, const Vec2& b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Keeps the two coordinates that remain when the normal's dominant axis is dropped.
inline Vec2 project(const Vec3& p, const Vec3& n) {
  double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax > ay && ax > az) return {p.y, p.z};
  if (ay > az) return {p.x, p.z};
  return {p.x, p.y};
}

// Inside on the left of all three edges or on the right of all three; an
// edge that already rules out both sides ends the test before the others are
// measured.
inline bool strictly_inside_2d(const Vec2& P, const Triangle2& t, double tol) {
  double c0 = cross2(t[0], t[1], P), l0 = tol * dist2(t[0], t[1]);
  bool left = c0 > l0, right = c0 < -l0;
  if (!left && !right) return false;
  double c1 = cross2(t[1], t[2], P), l1 = tol * dist2(t[1], t[2]);
  left = left && c1 > l1;
  right = right && c1 < -l1;
  if (!left && !right) return false;
  double c2 = cross2(t[2], t[0], P), l2 = tol * dist2(t[2], t[0]);
  return (left && c2 > l2) || (right && c2 < -l2);
}

inline bool beyond_opposite(double c1, double c2, double lim) {
  return (c1 > lim && c2 < -lim) || (c1 < -lim && c2 > lim);
}

// Room for N objects that are each written before they are read. An array of
// them would first be cleared by their member initialisers, on every call of
// the tests that run once per candidate pair.
template <class T, std::size_t N>
union Unset {
  T at[N];
  Unset() {}
};

}  // namespace pairs_detail

// What the pair test needs of one triangle for a given tolerance, prepared
// once per triangle instead of once per candidate pair. `usable` is false for
// a triangle that is degenerate for the tolerance (an edge shorter than it,
// or twice its area no larger than its square) or that has no plane: such a
// triangle intersects nothing.
struct PreparedTriangle {
  Plane plane;
  double longest = 0.0;
  bool usable = false;
};

inline PreparedTriangle prepare_triangle(const Triangle3& t, double eps) {
  PreparedTriangle p;
  double e2 = eps * eps;
  if (e2 > (t[0] - t[1]).length_sq() || e2 > (t[0] - t[2]).length_sq() || e2 > (t[1] - t[2]).length_sq()) return p;
  Vec3 v = (t[1] - t[0]).cross(t[2] - t[0]);
  double v2 = v.length_sq();
  if (e2 >= std::sqrt(v2)) return p;
  if (!(v2 > 0.0)) return p;
  double L = pairs_detail::longest_edge(t);
  double vl = std::sqrt(v2);
  if (max_num(1e-15, 1e-7 * L) * L >= vl) return p;
  p.plane.normal = v / vl;
  p.plane.d = -p.plane.normal.dot(t[0]);
  p.longest = L;
  p.usable = true;
  return p;
}

// The points where the triangle's outline meets the plane: corners within eps
// of it and crossings of edges whose ends lie beyond eps on either side,
// points within eps of an earlier one left out. At most three.
// With the corners' signed distances d to the plane already measured.
inline int plane_crossings(const Triangle3& t, const double* d, double eps, Vec3* out) {
  int n = 0;
  auto add = [&](const Vec3& p) {
    for (int i = 0; i < n; ++i)
      if ((p - out[i]).length() <= eps) return;
    out[n++] = p;
  };
  for (int i = 0; i < 3; ++i) {
    int k = (i + 1) % 3;
    if (std::fabs(d[i]) <= eps) {
      add(t[i]);
    } else if ((d[i] > eps && d[k] < -eps) || (d[i] < -eps && d[k] > eps)) {
      add(t[i] + (t[k] - t[i]) * (d[i] / (d[i] - d[k])));
    }
  }
  return n;
}

inline int plane_crossings(const Triangle3& t, const Plane& plane, double eps, Vec3* out) {
  double d[3] = {plane.signed_distance(t[0]), plane.signed_distance(t[1]), plane.signed_distance(t[2])};
  return plane_crossings(t, d, eps, out);
}

// Whether p lies in the usable triangle's plane and inside it, farther than
// the tolerance from every edge line.
inline bool strictly_inside(const Vec3& p, const Triangle3& t, const PreparedTriangle& q, double eps) {
  using namespace pairs_detail;
  double tol = max_num(eps, max_num(1e-15, 1e-7 * q.longest));
  if (std::fabs(q.plane.signed_distance(p)) > tol) return false;
  const Vec3& n = q.plane.normal;
  Triangle2 t2 = {project(t[0], n), project(t[1], n), project(t[2], n)};
  return strictly_inside_2d(project(p, n), t2, tol);
}

// Whether the interiors of two triangles in one plane overlap: a centroid or
// a corner of one strictly inside the other, or an edge of each crossing an
// edge of the other beyond the tolerance. Each of these side tests is one of
// the cross products of an edge of one triangle with a corner of the other,
// or with a centroid, against the tolerance times that edge's length, so the
// products and lengths are computed once here and shared by the tests.
inline bool triangles_interior_overlap_2d(const Triangle2& a, const Triangle2& b, double eps) {
  using namespace pairs_detail;
  double la[3], lb[3];        // eps times the length of edge i (corner i to corner i + 1)
  double sa[3][3], sb[3][3];  // sa[i][j]: corner j of b against edge i of a; sb the other way round
  for (int i = 0; i < 3; ++i) {
    const int k = (i + 1) % 3;
    la[i] = eps * dist2(a[i], a[k]);
    lb[i] = eps * dist2(b[i], b[k]);
    for (int j = 0; j < 3; ++j) {
      sa[i][j] = cross2(a[i], a[k], b[j]);
      sb[i][j] = cross2(b[i], b[k], a[j]);
    }
  }
  // Strictly inside: on the left of all three edges beyond their tolerance, or on the right of all three.
  auto inside = [](double c0, double c1, double c2, const double* l) {
    return (c0 > l[0] && c1 > l[1] && c2 > l[2]) || (c0 < -l[0] && c1 < -l[1] && c2 < -l[2]);
  };
  Vec2 ca{(a[0].x + a[1].x + a[2].x) / 3.0, (a[0].y + a[1].y + a[2].y) / 3.0};
  Vec2 cb{(b[0].x + b[1].x + b[2].x) / 3.0, (b[0].y + b[1].y + b[2].y) / 3.0};
  if (inside(cross2(b[0], b[1], ca), cross2(b[1], b[2], ca), cross2(b[2], b[0], ca), lb) ||
      inside(cross2(a[0], a[1], cb), cross2(a[1], a[2], cb), cross2(a[2], a[0], cb), la))
    return true;
  for (int i = 0; i < 3; ++i)
    if (inside(sb[0][i], sb[1][i], sb[2][i], lb) || inside(sa[0][i], sa[1][i], sa[2][i], la)) return true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (beyond_opposite(sa[i][j], sa[i][(j + 1) % 3], la[i]) && beyond_opposite(sb[j][i], sb[j][(i + 1) % 3], lb[j]))
        return true;
  return false;
}

inline bool triangles_properly_intersect(const Triangle3& a, const PreparedTriangle& qa, const Triangle3& b,
                                         const PreparedTriangle& qb, double eps) {
  using namespace pairs_detail;
  if (!qa.usable || !qb.usable) return false;
  const Plane& pa = qa.plane;
  const Plane& pb = qb.plane;
  double db[3], da[3];
  for (int i = 0; i < 3; ++i) db[i] = pa.signed_distance(b[i]);
  auto one_side = [eps](const double* d) {
    return (d[0] > eps && d[1] > eps && d[2] > eps) || (d[0] < -eps && d[1] < -eps && d[2] < -eps);
  };
  if (one_side(db)) return false;
  for (int i = 0; i < 3; ++i) da[i] = pb.signed_distance(a[i]);
  if (one_side(da)) return false;
  bool coplanar = true;
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(da[i]) <= eps && std::fabs(db[i]) <= eps)) coplanar = false;
  if (coplanar) {
    const Vec3& n = pa.normal;
    Triangle2 a2 = {project(a[0], n), project(a[1], n), project(a[2], n)};
    Triangle2 b2 = {project(b[0], n), project(b[1], n), project(b[2], n)};
    return triangles_interior_overlap_2d(a2, b2, eps);
  }
  Vec3 u = pa.normal.cross(pb.normal);
  double ul = u.length();
  // Nearly parallel planes: the tilt of one plane against the other over the
  // longer triangle stays within the tolerance. (Comparing the tolerance, a
  // length, with the bare sine would depend on the mesh's units.)
  if (eps >= ul * std::max(qa.longest, qb.longest)) return false;
  Unset<Vec3, 3> crossings_a, crossings_b;
  Vec3* ca = crossings_a.at;
  Vec3* cb = crossings_b.at;
  int na = plane_crossings(a, da, eps, ca);
  if (na < 2) return false;
  int nb = plane_crossings(b, db, eps, cb);
  if (nb < 2) return false;
  Vec3 e = u / ul;
  double loA = e.dot(ca[0]), hiA = loA, loB = e.dot(cb[0]), hiB = loB;
  for (int i = 0; i < na; ++i) { double v = e.dot(ca[i]); loA = std::min(loA, v); hiA = std::max(hiA, v); }
  for (int i = 0; i < nb; ++i) { double v = e.dot(cb[i]); loB = std::min(loB, v); hiB = std::max(hiB, v); }
  double lo = std::max(loA, loB), hi = std::min(hiA, hiB);
  if (hi - lo <= eps) return false;
  double m = (lo + hi) / 2.0;
  Vec3 X = ca[0] + e * (m - e.dot(ca[0]));
  return strictly_inside(X, a, qa, eps) && strictly_inside(X, b, qb, eps);
}

}  // namespace meshops
