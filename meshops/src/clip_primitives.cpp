// Clipping vertices, polygon cuts and point-in-triangle tests.
#include <algorithm>
#include <cmath>
#include <memory>

#include "clip_detail.h"
#include "meshops/clip.h"

namespace meshops::clip {

double rel(double x) { return max_num(1e-7 * std::fabs(x), 1e-15); }

TempVertex temp_vertex(const Mesh& mesh, std::uint32_t v, const std::vector<std::uint32_t>* remap) {
  TempVertex out;
  if (v < mesh.positions.size()) out.position = mesh.positions[v];
  if (mesh.materials && v < mesh.materials->size()) out.material = (*mesh.materials)[v];
  if (remap && out.material < remap->size()) out.material = (*remap)[out.material];
  if (mesh.normals && v < mesh.normals->size()) out.normal = (*mesh.normals)[v];
  if (mesh.uvs && v < mesh.uvs->size()) out.uv = (*mesh.uvs)[v];
  return out;
}

TempVertex interpolate_vertices(const TempVertex& a, const TempVertex& b, double t) {
  TempVertex out;
  out.position = a.position + (b.position - a.position) * t;
  if (a.normal && b.normal) {
    out.normal = detail::normalized(*a.normal + (*b.normal - *a.normal) * t);
  } else {
    out.normal = a.normal ? a.normal : b.normal;
  }
  if (a.uv && b.uv) {
    auto blend = [t](float p, float q) {
      double dp = p, dq = q;
      return static_cast<float>(dp + (dq - dp) * t);
    };
    out.uv = Uv{blend(a.uv->u, b.uv->u), blend(a.uv->v, b.uv->v)};
  } else {
    out.uv = a.uv ? a.uv : b.uv;
  }
  out.material = a.material;
  return out;
}

std::pair<std::optional<Fragment>, std::optional<Fragment>> split_polygon_at_plane(const Plane& plane,
                                                                                     Fragment fragment) {
  const std::vector<TempVertex>& vs = fragment.vertices;
  const std::size_t n = vs.size();
  // Distances and sides in fixed buffers for the common small polygons.
  constexpr std::size_t kLocal = 48;
  double local_dist[kLocal];
  int local_side[kLocal];
  std::unique_ptr<double[]> heap_dist;
  std::unique_ptr<int[]> heap_side;
  double* dist = local_dist;
  int* side = local_side;
  if (n > kLocal) {
    heap_dist.reset(new double[n]);
    heap_side.reset(new int[n]);
    dist = heap_dist.get();
    side = heap_side.get();
  }
  const Vec3& nm = plane.normal;
  std::size_t back = 0, front = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3& p = vs[i].position;
    dist[i] = ((nm.x * p.x + nm.y * p.y) + nm.z * p.z) + plane.d;
    double tol = max_num(1e-13 * (((std::fabs(p.x) + std::fabs(p.y)) + std::fabs(p.z)) + std::fabs(plane.d)), 1e-15);
    side[i] = dist[i] < -tol ? -1 : (dist[i] > tol ? 1 : 0);
    back += side[i] < 0;
    front += side[i] > 0;
  }
  if (back == 0) return {std::move(fragment), std::nullopt};
  if (front == 0) return {std::nullopt, std::move(fragment)};
  std::vector<TempVertex> f, b;
  f.reserve(n + 1);
  b.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i + 1 == n ? 0 : i + 1;
    if (side[i] >= 0) f.push_back(vs[i]);
    if (side[i] <= 0) b.push_back(vs[i]);
    if (side[i] * side[j] < 0) {
      double s = dist[i] / (dist[i] - dist[j]);
      TempVertex cut = interpolate_vertices(vs[i], vs[j], detail::clamp01(s));
      f.push_back(cut);
      b.push_back(cut);
    }
  }
  auto piece = [&](std::vector<TempVertex>& list) -> std::optional<Fragment> {
    if (list.size() < 3) return std::nullopt;
    return Fragment{std::move(list), fragment.coplanar};
  };
  return {piece(f), piece(b)};
}

bool degenerated_triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
  double m = max_num(max_num((a - b).length_sq(), (b - c).length_sq()), (c - a).length_sq());
  if (m == 0.0) return true;
  Vec3 n = (b - a).cross(c - a);
  double nl = n.length();
  if (1e-7 * m > nl / 2.0) return true;
  double L = std::sqrt(m);
  if (nl <= rel(L) * L || !(n.length_sq() > 0.0)) return true;
  return false;
}

bool point_in_tri_2d(const Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c) {
  double d[3] = {(b - a).cross(p - a), (c - b).cross(p - b), (a - c).cross(p - c)};
  double L = max_num(max_num((b - a).length(), (c - b).length()), (a - c).length());
  double eps = 2.0 * rel(L) * L;
  bool below = false, above = false;
  for (double x : d) {
    below = below || x < -eps;
    above = above || x > eps;
  }
  return !(below && above);
}

bool point_in_triangle_3d(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c,
                          std::optional<double> tolerance) {
  double L = detail::longest_edge(a, b, c);
  double tol = tolerance ? *tolerance : rel(L);
  Vec3 n = (b - a).cross(c - a);
  if (!(n.length_sq() > 0.0)) return false;
  double nl = n.length();
  if (nl <= rel(L) * L) return false;
  Vec3 N = detail::normalized(n / nl);
  if (std::fabs(N.dot(p) - N.dot(a)) > tol) return false;
  int axis = detail::dominant_axis(N);
  return point_in_tri_2d(detail::project(p, axis), detail::project(a, axis), detail::project(b, axis),
                         detail::project(c, axis));
}

bool triangles_overlap_2d(const Triangle2& t, const Triangle2& u, double tol) {
  for (const Vec2& p : t)
    if (point_in_tri_2d(p, u[0], u[1], u[2])) return true;
  for (const Vec2& p : u)
    if (point_in_tri_2d(p, t[0], t[1], t[2])) return true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (line_segments_intersect_robust(t[i], t[(i + 1) % 3], u[j], u[(j + 1) % 3], tol)) return true;
  return false;
}

std::optional<double> line_segments_intersect_robust(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d,
                                                     double eps) {
  const Vec2 r = b - a, s = d - c, q = c - a;
  const double rl = r.length(), sl = s.length();
  const bool r_short = rl <= eps, s_short = sl <= eps;
  // Parameters are accepted only where the comparisons hold, so a parameter
  // that is not a number (from coordinates that are not numbers) meets nothing.
  auto in_range = [](double x) { return x >= -1e-7 && x <= 1.0000001; };
  if (r_short && s_short) {
    if ((c - a).length() <= eps || (d - a).length() <= eps || (c - b).length() <= eps || (d - b).length() <= eps)
      return 0.0;
    return std::nullopt;
  }
  if (r_short) {
    const Vec2 ac = a - c;
    double u = ac.dot(s) / s.dot(s);
    double h = sl < 1e-20 ? ac.length() : s.cross(ac) / sl;
    if (u >= -1e-7 && u <= 1.0000001 && std::fabs(h) <= eps) return 0.0;
    return std::nullopt;
  }
  if (s_short) {
    double w = q.dot(r) / r.dot(r);
    double h = rl < 1e-20 ? q.length() : r.cross(q) / rl;
    if (!in_range(w) || !(std::fabs(h) <= eps)) return std::nullopt;
    return detail::clamp01(w);
  }
  const double den = r.cross(s);
  if (std::fabs(den) / (rl * sl) > 1e-7) {
    double w = q.cross(s) / den;
    double u = q.cross(r) / den;
    if (!in_range(w) || !in_range(u)) return std::nullopt;
    return detail::clamp01(w);
  }
  double qr = q.length() * rl;
  if (std::fabs(q.cross(r)) / (qr == 0.0 ? 1.0 : qr) > 1e-7) return std::nullopt;
  const double rr = r.dot(r);
  const double tc = q.dot(r) / rr, td = (d - a).dot(r) / rr;
  const double lo = min_num(tc, td), hi = max_num(tc, td);
  std::optional<double> best;
  auto candidate = [&](double x) {
    if (!best || x < *best) best = x;
  };
  if (lo < 0.0 && 0.0 < hi) candidate(0.0);
  if (0.0 < tc && tc < 1.0) candidate(tc);
  if (0.0 < td && td < 1.0) candidate(td);
  if (lo < 1.0 && 1.0 < hi) candidate(1.0);
  return best;
}

TempVertex invert_vertex(const TempVertex& v) {
  TempVertex out = v;
  if (out.normal) *out.normal = Vec3{-out.normal->x, -out.normal->y, -out.normal->z};
  return out;
}

std::vector<TempVertex> reversed_inversion(const std::vector<TempVertex>& vertices) {
  std::vector<TempVertex> out;
  out.reserve(vertices.size());
  for (std::size_t i = vertices.size(); i-- > 0;) out.push_back(invert_vertex(vertices[i]));
  return out;
}

}  // namespace meshops::clip
