// Read-only defect queries over one welded structure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "meshops/job.h"
#include "meshops/structure.h"
#include "meshops/vec3.h"

namespace meshops {

struct HalfEdge {
  Vec3 direction;
  double length = 0.0;
  std::uint32_t from = 0, to = 0, triangle = 0;
};

struct IndexEdge {
  std::uint32_t a = 0, b = 0;
  bool operator==(const IndexEdge& o) const { return a == o.a && b == o.b; }
};

struct SeamCover {
  double start = 0.0, end = 0.0, from_param = 0.0, to_param = 0.0;
  std::uint32_t triangle = 0, from = 0, to = 0;
};

struct SeamCoverage {
  std::vector<HalfEdge> open;
  std::vector<std::vector<SeamCover>> covers;
  double tolerance = 0.0;
};

struct UncoveredBoundary {
  double start = 0.0, end = 0.0;
  Vec3 midpoint;
  std::uint32_t from = 0, to = 0;
};

struct EdgeEndingInMiddle {
  double t = 0.0, distance = 0.0;
  std::uint32_t end = 0, other = 0, from = 0, to = 0;
};

struct RimEdge {
  std::uint32_t a = 0, b = 0, triangle = 0;
};

using TrianglePair = std::pair<std::uint32_t, std::uint32_t>;

struct HalfEdges {
  std::vector<HalfEdge> all;
  std::vector<std::uint32_t> open;
};

// Defect queries over one welded structure, which must not change while the
// analyzer lives. The edge incidence map and the seam coverage are built at
// the first query that needs them and shared by the later ones, so one
// analyzer serves one thread at a time; every query returns a new list.
class Analyzer {
 public:
  explicit Analyzer(const MeshStructure& s) : s_(s) {}

  // Edges, seams and boundaries.
  std::size_t boundary_edge_count() const;
  HalfEdges half_edges() const;
  const SeamCoverage& seam_coverage() const;
  std::vector<UncoveredBoundary> uncovered_boundary() const;
  std::vector<EdgeEndingInMiddle> edges_ending_in_middle_of_another_edge() const;
  std::vector<std::vector<std::uint32_t>> boundary_loops() const;
  std::vector<std::vector<std::uint32_t>> walk_rims(const std::vector<RimEdge>& edges) const;
  std::vector<IndexEdge> disagreeing_edges() const;
  std::vector<IndexEdge> non_manifold_edges() const;

  // Components and defects.
  // Two corners at one position. Inline: every pass over the triangles asks it.
  bool is_collapsed_triangle(std::uint32_t t) const {
    std::uint32_t p0 = s_.corner_position(t, 0), p1 = s_.corner_position(t, 1), p2 = s_.corner_position(t, 2);
    return p0 == p1 || p1 == p2 || p2 == p0;
  }
  std::vector<std::uint32_t> degenerate_triangles() const;
  std::vector<std::uint32_t> duplicate_triangles() const;
  std::vector<std::vector<std::uint32_t>> connected_components() const;
  std::vector<std::uint32_t> non_manifold_vertices() const;

  // Pairs of live, uncollapsed triangles that properly intersect, each once
  // with the smaller triangle first.
  std::vector<TrianglePair> self_intersecting_triangle_pairs() const;

 private:
  const OrderedListMap& edge_incidence() const;

  const MeshStructure& s_;
  mutable std::optional<OrderedListMap> incidence_;
  mutable std::optional<SeamCoverage> coverage_;
  // The covers grow with how many open edges lie along one another, not with
  // the mesh: they are held against the job for as long as they are kept.
  mutable job::Held coverage_held_;
};

// Items (live, uncollapsed triangles) from which the self-intersection search
// runs on the thread pool.
inline constexpr std::size_t kParallelSearchItems = 512;

}  // namespace meshops
