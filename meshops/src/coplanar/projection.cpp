/*
 * Maps points of a plane between 3D and a normalized 2D frame, and thins out projected triangles
 * that others cover. build_projection derives the frame from a normal and a point set, and
 * project_triangles applies it to mesh triangles while keeping their vertex indices.
 * remove_covered_triangles then looks up neighbours in a grid, adds up their overlap areas and
 * confirms coverage with sample points.
 */
#include "meshops/coplanar/projection.h"

#include <cmath>

#include "meshops/coplanar/common.h"

namespace meshops::geom2d {

namespace {

// An edge of a has every corner of b on its far side or on its line.
bool separated(const Triangle2& a, const Triangle2& b) {
  for (int i = 0; i < 3; ++i) {
    const Vec2 s = a[i], e = a[(i + 1) % 3] - a[i], third = a[(i + 2) % 3];
    auto side = [&](const Vec2& q) { return e.x * (q.y - s.y) - e.y * (q.x - s.x); };
    const double k = side(third);
    // The third corner lies on the edge's line, so the triangle is flat and this edge has no inner
    // side to compare with.
    if (k == 0.0) continue;
    // A corner exactly on the line gives 0 and does not count as inside, so triangles that merely
    // touch are separated.
    if (!(side(b[0]) * k > 0.0) && !(side(b[1]) * k > 0.0) && !(side(b[2]) * k > 0.0)) return true;
  }
  return false;
}

}  // namespace

double triangle_overlap_area(const Triangle2& a, const Triangle2& b) {
  if (separated(a, b) || separated(b, a)) return 0.0;
  std::vector<Vec2> poly{a[0], a[1], a[2]}, next;
  // Clips a by the three edges of b in turn; poly holds what is left of a after each edge.
  for (int i = 0; i < 3; ++i) {
    if (poly.empty()) return 0.0;
    const Vec2 h = b[i], e = b[(i + 1) % 3] - b[i], t = b[(i + 2) % 3];
    const double side = e.x * (t.y - h.y) - e.y * (t.x - h.x);
    // Multiplying by the side of b's third corner makes the test work for either winding of b.
    auto inside = [&](const Vec2& x) { return (e.x * (x.y - h.y) - e.y * (x.x - h.x)) * side >= 0.0; };
    auto crossing = [&](const Vec2& prev, const Vec2& cur) {
      const double denom = e.y * (cur.x - prev.x) - e.x * (cur.y - prev.y);
      if (denom == 0.0) return prev;
      const double tt = (e.y * (h.x - prev.x) - e.x * (h.y - prev.y)) / denom;
      return prev + (cur - prev) * tt;
    };
    next.clear();
    for (std::size_t j = 0; j < poly.size(); ++j) {
      const Vec2 cur = poly[j], prev = poly[j == 0 ? poly.size() - 1 : j - 1];
      const bool ci = inside(cur), pi = inside(prev);
      // Going from prev to cur, entering adds the crossing point before cur, leaving adds just the
      // crossing point, and staying outside adds nothing.
      if (ci) {
        if (!pi) next.push_back(crossing(prev, cur));
        next.push_back(cur);
      } else if (pi) {
        next.push_back(crossing(prev, cur));
      }
    }
    poly.swap(next);
  }
  if (poly.size() < 3) return 0.0;
  // Shoelace sum over the clipped polygon; the absolute value below makes the result independent
  // of a's winding.
  double s = 0.0;
  for (std::size_t j = 0; j < poly.size(); ++j) {
    const Vec2 prev = poly[j == 0 ? poly.size() - 1 : j - 1], cur = poly[j];
    s += prev.x * cur.y - prev.y * cur.x;
  }
  return std::fabs(0.5 * s);
}

bool is_point_in_triangle(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& p) {
  const double d = (c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y);
  const double d1 = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  const double d2 = (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x);
  const double d3 = (a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x);
  const bool pos = d > 1e-20;
  // The point must be on the same side of all three edges as the winding sign of d. With positive
  // d, a point on an edge gives a zero term and is rejected.
  if ((d1 > 1e-20) != pos || (d2 > 1e-20) != pos || (d3 > 1e-20) != pos) return false;
  // What follows is reached just by nearly flat triangles: the point is accepted if its projection
  // falls within ab or bc, which on a flat triangle span ca as well.
  if (!(std::fabs(d) < 1e-20)) return true;
  const double l1 = (b - a).dot(b - a);
  if (l1 > 1e-20) {
    const double t1 = (p - a).dot(b - a) / l1;
    if (t1 >= 0.0 && t1 <= 1.0) return true;
  }
  const double l2 = (c - b).dot(c - b);
  if (l2 > 1e-20) {
    const double t2 = (p - b).dot(c - b) / l2;
    if (t2 >= 0.0 && t2 <= 1.0) return true;
  }
  return false;
}

}  // namespace meshops::geom2d

namespace meshops::coplanar_projection {

Vec2 PlaneProjection::project(const Vec3& p) const {
  const Vec3 r = p - origin;
  return {(r.dot(u) - center.x) / scale, (r.dot(v) - center.y) / scale};
}

// Inverse of project within the plane. The distance along the normal is not stored, so a point off
// the plane comes back as its foot on the plane.
Vec3 PlaneProjection::unproject(const Vec2& q) const {
  return (origin + u * (q.x * scale + center.x)) + v * (q.y * scale + center.y);
}

Basis orthonormal_basis(const Vec3& normal) {
  const double len2 = (normal.x * normal.x + normal.y * normal.y) + normal.z * normal.z;
  const Vec3 n = len2 > 0.0 ? normal / std::sqrt(len2) : Vec3{0, 0, 1};
  const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  Vec3 seed;
  // The axis along which n is smallest is far from parallel to n, so the cross product below does
  // not come close to zero.
  if (ax <= ay && ax <= az) seed = {1, 0, 0};
  else if (ay <= az) seed = {0, 1, 0};
  else seed = {0, 0, 1};
  Vec3 u = seed.cross(n);
  const double lu = u.length_sq();
  u = lu > 0.0 ? u / std::sqrt(lu) : Vec3{1, 0, 0};
  Vec3 v = n.cross(u);
  const double lv = v.length_sq();
  v = lv > 0.0 ? v / std::sqrt(lv) : Vec3{0, 1, 0};
  return {u, v, n};
}

// Centres the frame on the points' box and divides by half its longer side, so that they fall
// within -1 to 1. With s from 2 to 10 and t from 1 to 3, the centre is (6, 2) and the scale 4: s =
// 10 maps to 1 and t = 3 to 0.25.
PlaneProjection build_projection(const Vec3& normal, const Vec3& origin, const std::vector<Vec3>& points) {
  const Basis b = orthonormal_basis(normal);
  double smin = INFINITY, smax = -INFINITY, tmin = INFINITY, tmax = -INFINITY;
  for (const Vec3& p : points) {
    const Vec3 r = p - origin;
    const double s = r.dot(b.u), t = r.dot(b.v);
    smin = min_num(smin, s);
    smax = max_num(smax, s);
    tmin = min_num(tmin, t);
    tmax = max_num(tmax, t);
  }
  // With no points the limits are still infinite; zeroing them leaves a usable frame whose scale
  // is the minimum set below.
  if (!std::isfinite(smin)) smin = smax = tmin = tmax = 0.0;
  PlaneProjection f;
  f.origin = origin;
  f.u = b.u;
  f.v = b.v;
  f.normal = b.normal;
  f.center = {(smin + smax) * 0.5, (tmin + tmax) * 0.5};
  double scale = max_num((smax - smin) * 0.5, (tmax - tmin) * 0.5);
  if (!(scale > 1e-12)) scale = 1e-12;
  f.scale = scale;
  return f;
}

std::vector<ProjectedTriangle> project_triangles(const Mesh& mesh, const std::vector<std::uint32_t>& ids,
                                                 const PlaneProjection& frame) {
  std::vector<ProjectedTriangle> out;
  out.reserve(ids.size());
  for (std::uint32_t id : ids) {
    const Tri& t = mesh.triangles[id];
    ProjectedTriangle p;
    // The vertex index travels with the projected point, so results can be traced back to the
    // mesh.
    for (int k = 0; k < 3; ++k) p.corners[k] = {frame.project(mesh.positions[t[k]]), t[k]};
    p.triangle = id;
    out.push_back(p);
  }
  return out;
}

namespace {

// A uniform grid over the triangles' boxes: the candidates of a box are the
// triangles filed in the cells it touches, ascending. Triangles whose box is
// not finite are candidates of every query. It only narrows the exhaustive
// scan: every candidate still passes the box test of the scan itself.
class BoxGrid {
 public:
  explicit BoxGrid(const std::vector<Aabb>& boxes) {
    Aabb all;
    for (const Aabb& b : boxes)
      if (finite(b)) {
        all.add(b.lower);
        all.add(b.higher);
      }
    const double n = static_cast<double>(boxes.size());
    const double side = max_num(all.higher.x - all.lower.x, all.higher.y - all.lower.y);
    // Cells per axis: 100 boxes give 11, and the cap limits the memory of the square table.
    cells_ = static_cast<std::int64_t>(std::min(std::floor(std::sqrt(n)) + 1.0, 2048.0));
    lo_ = {all.lower.x, all.lower.y};
    size_ = all.is_empty() || !(side > 0.0) ? 1.0 : side / static_cast<double>(cells_);
    bins_.resize(static_cast<std::size_t>(cells_ * cells_));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (!finite(boxes[i])) {
        always_.push_back(static_cast<std::uint32_t>(i));
        continue;
      }
      std::int64_t x0, x1, y0, y1;
      range(boxes[i], x0, x1, y0, y1);
      for (std::int64_t x = x0; x <= x1; ++x)
        for (std::int64_t y = y0; y <= y1; ++y) bins_[static_cast<std::size_t>(x * cells_ + y)].push_back(static_cast<std::uint32_t>(i));
    }
    seen_.assign(boxes.size(), 0);
  }

  // Candidates of the box, ascending; all triangles for a box that is not finite.
  void query(const Aabb& box, std::vector<std::uint32_t>& out) {
    out.clear();
    if (!finite(box)) {
      for (std::size_t i = 0; i < seen_.size(); ++i) out.push_back(static_cast<std::uint32_t>(i));
      return;
    }
    // Advancing the stamp first invalidates marks from the previous query without clearing seen_.
    // It also means that the initial zeros do not match the first query.
    ++stamp_;
    std::int64_t x0, x1, y0, y1;
    range(box, x0, x1, y0, y1);
    for (std::int64_t x = x0; x <= x1; ++x)
      for (std::int64_t y = y0; y <= y1; ++y)
        for (std::uint32_t i : bins_[static_cast<std::size_t>(x * cells_ + y)]) mark(i, out);
    for (std::uint32_t i : always_) mark(i, out);
    std::sort(out.begin(), out.end());
  }

 private:
  static bool finite(const Aabb& b) {
    return std::isfinite(b.lower.x) && std::isfinite(b.lower.y) && std::isfinite(b.higher.x) &&
           std::isfinite(b.higher.y);
  }
  std::int64_t clamp_cell(double c) const {
    const double k = std::floor(c / size_);
    if (!(k >= 0.0)) return 0;
    return k >= static_cast<double>(cells_ - 1) ? cells_ - 1 : static_cast<std::int64_t>(k);
  }
  // Cells reached by the box grown by a little, so that touching boxes share a cell.
  void range(const Aabb& b, std::int64_t& x0, std::int64_t& x1, std::int64_t& y0, std::int64_t& y1) const {
    const double pad = size_ * 1e-6;
    x0 = clamp_cell(b.lower.x - lo_.x - pad);
    x1 = clamp_cell(b.higher.x - lo_.x + pad);
    y0 = clamp_cell(b.lower.y - lo_.y - pad);
    y1 = clamp_cell(b.higher.y - lo_.y + pad);
  }
  void mark(std::uint32_t i, std::vector<std::uint32_t>& out) {
    if (seen_[i] == stamp_) return;
    seen_[i] = stamp_;
    out.push_back(i);
  }

  std::int64_t cells_ = 1;
  Vec2 lo_;
  double size_ = 1.0;
  std::vector<std::vector<std::uint32_t>> bins_;
  std::vector<std::uint32_t> always_;
  // Stamp of the query that last reported each triangle, which keeps one spanning several cells
  // from being listed twice.
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
};

}  // namespace

// Removes a triangle when the remaining ones cover it, up to small tolerances. Passes repeat until
// one removes nothing; since each repeat follows a removal, the loop ends.
std::vector<ProjectedTriangle> remove_covered_triangles(const std::vector<ProjectedTriangle>& triangles) {
  const std::size_t n = triangles.size();
  if (n < 2) return triangles;
  std::vector<Triangle2> oriented(n);
  std::vector<double> area(n);
  std::vector<Aabb> boxes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = triangles[i].corners[0].point, b = triangles[i].corners[1].point, c = triangles[i].corners[2].point;
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // Turns triangles counter-clockwise for the tests; the output still carries the corners in
    // their input order.
    oriented[i] = cross < 0.0 || std::isnan(cross) ? Triangle2{a, c, b} : Triangle2{a, b, c};
    area[i] = std::fabs(cross) * 0.5;
    Aabb box;
    for (const Vec2& p : {a, b, c}) box.add({p.x, p.y, 0.0});
    boxes[i] = box;
  }
  const std::vector<std::size_t> order = coplanar::stable_order(n, [&](std::size_t i) { return area[i]; });
  std::vector<std::uint8_t> removed(n, 0);
  BoxGrid grid(boxes);
  std::vector<std::uint32_t> near;
  std::vector<std::size_t> candidates;
  bool any_removed = false;
  for (bool again = true; again;) {
    again = false;
    for (std::size_t e : order) {
      // Zero-area triangles are not examined, so they stay in the result.
      if (removed[e] || area[e] == 0.0) continue;
      const Aabb& eb = boxes[e];
      grid.query(eb, near);
      candidates.clear();
      double covered = 0.0;
      for (std::uint32_t k : near) {
        // Removed triangles no longer count as cover. Of two identical triangles the first one
        // visited goes, and the second then has nothing left to cover it.
        if (k == e || removed[k]) continue;
        const Aabb& kb = boxes[k];
        if (!(kb.higher.x >= eb.lower.x && eb.higher.x >= kb.lower.x && kb.higher.y >= eb.lower.y &&
              eb.higher.y >= kb.lower.y))
          continue;
        const double ov = geom2d::triangle_overlap_area(oriented[e], oriented[k]);
        if (!(ov > 0.0)) continue;
        candidates.push_back(k);
        covered += ov;
      }
      // Quick rejection: the sum counts shared parts repeatedly, so it can exceed the real
      // coverage but not fall much below it. Two candidates over the same half of a triangle with
      // area 1 add up to 1 and leave half of it bare, hence the sample test below.
      if (area[e] * 0.999999 > covered) continue;
      const Vec2 p0 = oriented[e][0], p1 = oriented[e][1], p2 = oriented[e][2];
      const Vec2 c{((p0.x + p1.x) + p2.x) / 3.0, ((p0.y + p1.y) + p2.y) / 3.0};
      const Vec2 m = c * 0.001;
      // The centroid, the edge midpoints and the corners, the last six pulled 0.1 percent towards
      // the centroid so that they lie off the edges, where is_point_in_triangle would reject them.
      const Vec2 samples[7] = {c,
                               ((p0 + p1) * 0.5) * 0.999 + m,
                               p0 * 0.999 + m,
                               ((p1 + p2) * 0.5) * 0.999 + m,
                               p1 * 0.999 + m,
                               ((p0 + p2) * 0.5) * 0.999 + m,
                               p2 * 0.999 + m};
      bool is_covered = true;
      for (const Vec2& s : samples) {
        bool in_one = false;
        // Different samples may lie in different candidates, so several triangles can cover e
        // together.
        for (std::size_t k : candidates)
          if (geom2d::is_point_in_triangle(oriented[k][0], oriented[k][1], oriented[k][2], s)) {
            in_one = true;
            break;
          }
        if (!in_one) {
          is_covered = false;
          break;
        }
      }
      if (is_covered) {
        removed[e] = 1;
        again = true;
        any_removed = true;
      }
    }
  }
  if (!any_removed) return triangles;
  std::vector<ProjectedTriangle> out;
  for (std::size_t i = 0; i < n; ++i)
    if (!removed[i]) out.push_back(triangles[i]);
  return out;
}

}  // namespace meshops::coplanar_projection
