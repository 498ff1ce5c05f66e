// Read-only defect queries over one welded structure. Every query builds what
// it needs, returns a new list and keeps nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

struct TriItem {
  Aabb bounds;
  std::array<Vec3, 3> corners;
  std::uint32_t triangle = 0;
};

using TrianglePair = std::pair<std::uint32_t, std::uint32_t>;

struct HalfEdges {
  std::vector<HalfEdge> all;
  std::vector<std::uint32_t> open;
};

// Each query builds the edge incidence map it needs. The overloads that take
// one let a caller that runs several queries over an unchanged structure (the
// classifier) build it once; the answers are the same.
class Analyzer {
 public:
  explicit Analyzer(const MeshStructure& s) : s_(s) {}

  // Edges, seams and boundaries.
  HalfEdges half_edges() const;
  HalfEdges half_edges(const OrderedListMap& incidence) const;
  static Aabb half_edge_box(const HalfEdge& e, const MeshStructure& s, double margin);
  SeamCoverage seam_coverage() const;
  SeamCoverage seam_coverage(const OrderedListMap& incidence) const;
  std::vector<UncoveredBoundary> uncovered_boundary() const;
  std::vector<UncoveredBoundary> uncovered_boundary(const SeamCoverage& coverage) const;
  std::vector<EdgeEndingInMiddle> edges_ending_in_middle_of_another_edge() const;
  std::vector<EdgeEndingInMiddle> edges_ending_in_middle_of_another_edge(const SeamCoverage& coverage) const;
  std::vector<std::vector<std::uint32_t>> boundary_loops() const;
  std::vector<std::vector<std::uint32_t>> boundary_loops(const OrderedListMap& incidence) const;
  std::vector<std::vector<std::uint32_t>> walk_rims(const std::vector<RimEdge>& edges) const;
  std::vector<IndexEdge> disagreeing_edges() const;
  std::vector<IndexEdge> disagreeing_edges(const OrderedListMap& incidence) const;
  std::vector<IndexEdge> edges_with(bool (*predicate)(std::size_t count)) const;
  std::vector<IndexEdge> edges_with(const OrderedListMap& incidence, bool (*predicate)(std::size_t count)) const;
  std::vector<IndexEdge> non_manifold_edges() const;
  std::vector<IndexEdge> non_manifold_edges(const OrderedListMap& incidence) const;

  // Components and defects.
  bool is_collapsed_triangle(std::uint32_t t) const;
  std::vector<std::uint32_t> degenerate_triangles() const;
  std::vector<std::uint32_t> duplicate_triangles() const;
  std::vector<std::vector<std::uint32_t>> connected_components() const;
  std::vector<std::vector<std::uint32_t>> connected_components(const OrderedListMap& incidence) const;
  std::vector<std::uint32_t> non_manifold_vertices() const;

  // Self-intersections.
  std::vector<TriItem> live_triangle_items() const;
  std::vector<TrianglePair> self_intersecting_triangle_pairs() const;

 private:
  const MeshStructure& s_;
};

// Pair predicates of the self-intersection search.
using Triangle3 = std::array<Vec3, 3>;
struct Point2 { double x = 0.0, y = 0.0; };
using Triangle2 = std::array<Point2, 3>;

std::optional<Plane> plane_of(const Triangle3& t);
bool is_degenerate_triangle(const Triangle3& t, double eps);
std::vector<Vec3> triangle_plane_crossings(const Triangle3& t, const Plane& plane, double eps);
bool strictly_inside_triangle_3d(const Vec3& p, const Triangle3& t, double eps);
bool triangles_interior_overlap_2d(const Triangle2& a, const Triangle2& b, double eps);
bool triangles_properly_intersect_scaled(const Triangle3& a, const Triangle3& b, double eps_a, double eps_b);

// Items from which the search runs on the thread pool.
inline constexpr std::size_t kParallelSearchItems = 512;

}  // namespace meshops
