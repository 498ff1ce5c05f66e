#include "meshops/fixer.h"

#include <cmath>
#include <limits>

#include "meshops/analyzer.h"

namespace meshops::fixer {

namespace {

std::optional<Vec3> unit_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = (b - a).cross(c - a);
  const double L = std::sqrt(max_num(max_num((b - a).length_sq(), (c - a).length_sq()), (c - b).length_sq()));
  const double n2 = n.length_sq();
  if (!(n2 > 0.0)) return std::nullopt;
  const double len = std::sqrt(n2);
  if (len <= max_num(1e-7 * L, 1e-15) * L) return std::nullopt;
  return n / len;
}

}  // namespace

bool Fixer::collapse_unless_flipped(std::uint32_t keep, std::uint32_t remove) {
  MeshStructure& s = mesh_structure;
  if (keep == remove) return false;
  if (s.positions[keep].removed || s.positions[remove].removed) return false;
  const Vec3 K = s.positions[keep].point;
  for (std::uint32_t u : s.positions[remove].triangles) {
    if (s.is_deleted(u)) continue;
    std::uint32_t pos[3];
    for (int k = 0; k < 3; ++k) pos[k] = s.corner_position(u, k);
    if (pos[0] == keep || pos[1] == keep || pos[2] == keep) continue;
    Vec3 before[3], after[3];
    for (int k = 0; k < 3; ++k) {
      before[k] = s.vertex_points[s.triangles[u][k]];
      after[k] = pos[k] == remove ? K : before[k];
    }
    std::optional<Vec3> n0 = unit_normal(before[0], before[1], before[2]);
    std::optional<Vec3> n1 = unit_normal(after[0], after[1], after[2]);
    if (n0 && n1 && n0->dot(*n1) < 0.0) return false;
  }
  return s.force_collapse_positions(keep, remove);
}

std::uint64_t Fixer::remove_degenerate_triangles() {
  MeshStructure& s = mesh_structure;
  const std::vector<std::uint32_t> listed = Analyzer(s).degenerate_triangles();
  std::uint64_t count = 0;
  const double lc2 = collapse_length * collapse_length;
  std::vector<std::uint32_t> across;
  for (std::uint32_t t : listed) {
    if (s.is_deleted(t)) continue;
    const std::uint32_t P[3] = {s.corner_position(t, 0), s.corner_position(t, 1), s.corner_position(t, 2)};
    if (P[0] == P[1] || P[1] == P[2] || P[2] == P[0]) {
      s.delete_triangle(t);
      ++count;
      continue;
    }
    double e[3];
    for (int k = 0; k < 3; ++k) e[k] = (s.positions[P[(k + 1) % 3]].point - s.positions[P[k]].point).length_sq();
    double shortest = std::numeric_limits<double>::infinity();
    int k_short = -1;
    for (int k = 0; k < 3; ++k)
      if (e[k] < shortest) shortest = e[k], k_short = k;
    if (k_short >= 0 && lc2 >= shortest) {
      std::uint32_t keep = P[k_short], remove = P[(k_short + 1) % 3];
      if (s.positions[keep].triangles.size() < s.positions[remove].triangles.size()) std::swap(keep, remove);
      if (collapse_unless_flipped(keep, remove)) ++count;
      continue;
    }
    double longest = -1.0;
    int h = 0;
    for (int k = 0; k < 3; ++k)
      if (e[k] > longest) longest = e[k], h = k;
    const std::uint32_t a = P[h], b = P[(h + 1) % 3], c = P[(h + 2) % 3];
    s.delete_triangle(t);
    s.adjacent_triangles_into(a, b, across);
    const std::vector<std::uint32_t> apex{c};
    for (std::uint32_t n : std::vector<std::uint32_t>(across)) s.split_triangle_edge(n, a, b, apex);
    ++count;
  }
  return count;
}

}  // namespace meshops::fixer
