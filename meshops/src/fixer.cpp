#include "meshops/fixer.h"

#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "meshops/analyzer.h"
#include "meshops/bvh.h"
#include "meshops/parallel.h"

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

namespace {

struct OpenHalfEdge {
  std::uint32_t from, to, triangle;
};

// Triangles from which the open half-edges are looked for on the pool.
constexpr std::size_t kParallelOpenEdges = 16384;

// The half-edges p -> q of the live, uncollapsed triangles that are used more
// often than q -> p, in triangle order. Of several triangles with the same
// half-edge, the ones beyond the reverse edges' count (in fan order) are open.
// Each position settles the half-edges that leave it from its own fan, in one
// pass over the fan; a half-edge's flag has one writer, its start position.
std::vector<OpenHalfEdge> open_half_edges(const MeshStructure& s) {
  const std::uint32_t n = static_cast<std::uint32_t>(s.triangles.size());
  const std::uint32_t np = static_cast<std::uint32_t>(s.positions.size());
  std::vector<std::uint8_t> open(3 * static_cast<std::size_t>(n), 0);
  par::for_ranges(par::policy_for(n, kParallelOpenEdges), 0, np, [&](std::size_t b, std::size_t e) {
    // Per fan triangle: its corner at p and the position after it.
    struct Out {
      std::uint32_t t, corner, next, prev;
    };
    std::vector<Out> fan;
    for (std::size_t p = b; p < e; ++p) {
      fan.clear();
      for (std::uint32_t u : s.positions[p].triangles) {
        if (s.is_deleted(u)) continue;
        const std::uint32_t up[3] = {s.corner_position(u, 0), s.corner_position(u, 1),
                                     s.corner_position(u, 2)};
        if (up[0] == up[1] || up[1] == up[2] || up[2] == up[0]) continue;
        const std::uint32_t j = up[0] == p ? 0 : up[1] == p ? 1 : 2;
        fan.push_back({u, j, up[(j + 1) % 3], up[(j + 2) % 3]});
      }
      for (std::size_t i = 0; i < fan.size(); ++i) {
        const std::uint32_t q = fan[i].next;
        std::uint32_t forward = 0, backward = 0, rank = 0;
        for (std::size_t k = 0; k < fan.size(); ++k) {
          if (fan[k].next == q) {
            ++forward;
            if (k < i) ++rank;
          }
          if (fan[k].prev == q) ++backward;
        }
        if (forward > backward && rank >= backward) open[3 * fan[i].t + fan[i].corner] = 1;
      }
    }
  });
  return par::collect<OpenHalfEdge>(
      par::policy_for(n, kParallelOpenEdges), 0, n,
      [&](std::size_t b, std::size_t e, std::vector<OpenHalfEdge>& out) {
        for (std::uint32_t t = static_cast<std::uint32_t>(b); t < e; ++t)
          for (int k = 0; k < 3; ++k)
            if (open[3 * t + k]) out.push_back({s.corner_position(t, k), s.corner_position(t, (k + 1) % 3), t});
      });
}

Aabb edge_box(const MeshStructure& s, const OpenHalfEdge& e, double margin) {
  Aabb b = Aabb::empty();
  b.add(s.positions[e.from].point);
  b.add(s.positions[e.to].point);
  const Vec3 m{margin, margin, margin};
  b.lower = b.lower - m;
  b.higher = b.higher + m;
  return b;
}

}  // namespace

std::uint64_t split_t_junctions(MeshStructure& s, double tolerance) {
  std::uint64_t splits = 0;
  std::vector<std::uint32_t> hits, ends;
  // Each round splits the open edges of the round before; a split's pieces can
  // only be cut again by ends strictly inside them, so few rounds ever split.
  for (int round = 0; round < 16; ++round) {
    const std::vector<OpenHalfEdge> open = open_half_edges(s);
    if (open.size() < 2) break;
    std::vector<Aabb> boxes;
    boxes.reserve(open.size());
    for (const OpenHalfEdge& e : open) boxes.push_back(edge_box(s, e, tolerance));
    const bvh::Bvh tree = bvh::Bvh::build(std::move(boxes));
    std::uint64_t split_now = 0;
    for (const OpenHalfEdge& e : open) {
      if (s.is_deleted(e.triangle)) continue;
      const Vec3 a = s.positions[e.from].point;
      const Vec3 d = s.positions[e.to].point - a;
      const double length = d.length();
      if (!(length > 2.0 * tolerance)) continue;
      const Vec3 dir = d / length;
      // Distance from the edge's line and place along it.
      auto along = [&](std::uint32_t p, double& at) {
        const Vec3 r = s.positions[p].point - a;
        at = r.dot(dir);
        return (r - dir * at).length() <= tolerance;
      };
      hits.clear();
      ends.clear();
      tree.collect(0, edge_box(s, e, tolerance), hits);
      for (std::uint32_t h : hits) {
        const OpenHalfEdge& f = open[h];
        if (f.triangle == e.triangle || s.is_deleted(f.triangle)) continue;
        double at_from = 0.0, at_to = 0.0;
        if (!along(f.from, at_from) || !along(f.to, at_to) || !(at_from > at_to)) continue;
        for (const auto& [p, at] : {std::pair{f.from, at_from}, std::pair{f.to, at_to}}) {
          if (p == e.from || p == e.to || !(at > tolerance && at < length - tolerance)) continue;
          if (std::find(ends.begin(), ends.end(), p) == ends.end()) ends.push_back(p);
        }
      }
      if (ends.empty()) continue;
      if (!s.split_triangle_edge(e.triangle, e.from, e.to, ends).empty()) ++split_now;
    }
    splits += split_now;
    if (split_now == 0) break;
  }
  return splits;
}

std::uint64_t close_triangle_holes(MeshStructure& s) {
  const std::vector<OpenHalfEdge> open = open_half_edges(s);
  if (open.size() < 3) return 0;
  // The open half-edges leaving each position, in triangle order.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> leaving;
  for (std::uint32_t i = 0; i < open.size(); ++i) leaving[open[i].from].push_back(i);
  const auto only_from = [&](std::uint32_t p) -> const OpenHalfEdge* {
    const auto it = leaving.find(p);
    return it != leaving.end() && it->second.size() == 1 ? &open[it->second.front()] : nullptr;
  };
  std::vector<bool> used(open.size(), false);
  std::uint64_t closed = 0;
  for (std::uint32_t i = 0; i < open.size(); ++i) {
    if (used[i]) continue;
    const OpenHalfEdge& a = open[i];
    // Each corner of the hole has one open half-edge leaving it, so the hole is that one loop.
    if (leaving[a.from].size() != 1) continue;
    const OpenHalfEdge* b = only_from(a.to);
    if (!b) continue;
    const OpenHalfEdge* c = only_from(b->to);
    if (!c || c->to != a.from || a.from == b->from || b->from == c->from || c->from == a.from) continue;
    const std::uint32_t ib = leaving[b->from].front(), ic = leaving[c->from].front();
    if (used[ib] || used[ic]) continue;
    used[i] = used[ib] = used[ic] = true;
    // Three open edges around a triangle of the mesh itself (a copy turned the
    // other way lying on it) are no hole: the triangle would only come twice.
    bool present = false;
    for (std::uint32_t u : s.positions[a.from].triangles) {
      if (s.is_deleted(u)) continue;
      int hits = 0;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t q = s.corner_position(u, k);
        hits += q == a.from || q == b->from || q == c->from;
      }
      if (hits == 3) present = true;
    }
    if (present) continue;
    const std::optional<std::uint32_t> va = s.vertex_index_of_triangle_at_position(a.triangle, a.from);
    const std::optional<std::uint32_t> vb = s.vertex_index_of_triangle_at_position(b->triangle, b->from);
    const std::optional<std::uint32_t> vc = s.vertex_index_of_triangle_at_position(c->triangle, c->from);
    if (!va || !vb || !vc) continue;
    const std::uint32_t nt = static_cast<std::uint32_t>(s.triangles.size());
    s.triangles.push_back({*va, *vc, *vb});
    s.add_triangle_to_positions(nt);
    ++closed;
  }
  return closed;
}

}  // namespace meshops::fixer
