#include "meshops/coplanar/boundary.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "meshops/coplanar/portable_math.h"

namespace meshops::coplanar_boundary {

bool near_line(const Vec2& p, const Vec2& a, const Vec2& b, double tolerance) {
  const Vec2 d = b - a;
  const double len = pmath::hypot(d.x, d.y);
  if (!(len > 0.0)) return false;
  return std::fabs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / len <= tolerance;
}

std::vector<bool> collinear_flags(const std::vector<BoundaryVertex>& vertices, double tolerance) {
  const std::size_t n = vertices.size();
  std::vector<bool> flags(n, false);
  for (std::size_t i = 0; i < n; ++i)
    flags[i] = near_line(vertices[i].position, vertices[(i + n - 1) % n].position, vertices[(i + 1) % n].position,
                         tolerance);
  return flags;
}

std::vector<BoundaryVertex> gather_kept_vertices(const std::vector<BoundaryVertex>& vertices,
                                                 const std::vector<std::size_t>& kept) {
  std::vector<BoundaryVertex> out;
  out.reserve(kept.size());
  for (std::size_t k : kept) out.push_back(vertices[k]);
  return out;
}

BoundaryLoop merge_collinear_vertices(const BoundaryLoop& loop, double tolerance) {
  const std::vector<BoundaryVertex>& v = loop.vertices;
  const std::size_t n = v.size();
  if (n <= 3) return loop;
  const std::vector<bool> collinear = collinear_flags(v, tolerance);
  std::size_t s = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!collinear[i]) {
      s = i;
      break;
    }
  auto at = [&](std::size_t i) { return v[i % n].position; };
  auto dist = [](const Vec2& p, const Vec2& q) {
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
  };
  std::vector<std::size_t> kept{s};
  std::size_t g = s + 1;
  for (std::size_t k = s + 1; k <= s + n - 1; ++k) {
    const Vec2 l = v[kept.back()].position;
    Vec2 m = at(k + 1);
    if (dist(l, m) <= tolerance) {
      std::size_t far = g;
      double far_d = dist(l, at(g));
      for (std::size_t j = g + 1; j <= k; ++j) {
        const double dj = dist(l, at(j));
        if (dj > far_d) {
          far = j;
          far_d = dj;
        }
      }
      m = at(far);
    }
    bool skip = collinear[k % n] && kept.size() + (s + n - k) > 3;
    for (std::size_t j = g; skip && j <= k; ++j)
      if (!near_line(at(j), l, m, tolerance)) skip = false;
    if (!skip) {
      kept.push_back(k % n);
      g = k + 1;
    }
  }
  std::sort(kept.begin(), kept.end());
  return {gather_kept_vertices(v, kept)};
}

namespace {

double loop_area(const BoundaryLoop& loop) {
  const auto& v = loop.vertices;
  const std::size_t k = v.size();
  if (k == 0) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i + 1 < k; ++i) s += v[i].position.x * v[i + 1].position.y - v[i].position.y * v[i + 1].position.x;
  s += v[k - 1].position.x * v[0].position.y - v[k - 1].position.y * v[0].position.x;
  return std::fabs(s * 0.5);
}

}  // namespace

std::vector<BoundaryLoop> remove_sliver_loops(const std::vector<BoundaryLoop>& loops, double fraction, double floor) {
  if (loops.empty()) return loops;
  std::vector<double> area(loops.size());
  for (std::size_t i = 0; i < loops.size(); ++i) area[i] = loop_area(loops[i]);
  std::size_t best = 0;
  for (std::size_t i = 1; i < loops.size(); ++i)
    if (area[i] > area[best]) best = i;
  if (area[best] == 0.0) return loops;
  const double threshold = max_num(fraction * area[best], floor);
  std::vector<BoundaryLoop> out;
  for (std::size_t i = 0; i < loops.size(); ++i)
    if (i == best || area[i] >= threshold) out.push_back(loops[i]);
  return out;
}

std::optional<std::vector<BoundaryLoop>> finish_loops(const std::vector<BoundaryLoop2d>& loops,
                                                      const RegionOptions& options) {
  for (const BoundaryLoop2d& l : loops)
    if (!l.closed && l.points.size() >= 3) return std::nullopt;
  std::vector<BoundaryLoop> out;
  for (const BoundaryLoop2d& l : loops) {
    if (!l.closed || l.points.size() < 3) continue;
    BoundaryLoop b;
    for (const auto& [p, id] : l.points) b.vertices.push_back({p, id});
    out.push_back(std::move(b));
  }
  if (out.size() >= 2 && !options.split_t_junctions)
    out = remove_sliver_loops(out, options.sliver_area_fraction, options.sliver_area_floor);
  for (BoundaryLoop& b : out) b = merge_collinear_vertices(b, 1e-7);
  return out;
}

std::vector<PlanarRegion> extract_regions(const std::vector<coplanar_projection::ProjectedTriangle>& triangles,
                                          const RegionOptions& options, RegionReport* report) {
  std::vector<PlanarRegion> regions;
  if (triangles.empty()) return regions;
  mesh_structure2d::MeshStructure2d s(options.weld_tolerance, options.compatibility_level);
  s.init_from_projected_triangles(triangles, options.material_keys ? &*options.material_keys : nullptr,
                                  options.corner_attributes ? &*options.corner_attributes : nullptr);
  if (options.split_t_junctions) s.resolve_t_junctions(8);
  std::unordered_set<std::uint32_t> seen;
  for (const std::vector<std::size_t>& component : s.compatible_components()) {
    std::vector<std::uint32_t> ids = s.original_triangle_ids(component);
    if (report) seen.insert(ids.begin(), ids.end());
    std::optional<std::vector<BoundaryLoop>> finished = finish_loops(s.extract_boundary_loops(&component), options);
    if (!finished || finished->empty()) {
      if (report) report->untraceable.insert(report->untraceable.end(), ids.begin(), ids.end());
      continue;
    }
    regions.push_back({std::move(ids), std::move(*finished)});
  }
  if (report)
    for (const auto& t : triangles)
      if (!seen.count(t.triangle)) report->dropped.push_back(t.triangle);
  return regions;
}

}  // namespace meshops::coplanar_boundary
