#include <gtest/gtest.h>

#include <set>

#include "meshops/fixer.h"
#include "test_support.h"

using namespace meshops;

namespace {
std::size_t live(const MeshStructure& s) { return s.live_triangle_count(); }
}  // namespace

TEST(Fixer, NeedlesAreSplitAwayAcrossTheirLongEdge) {
  // A needle on the edge (0,0,0)-(2,0,0) with its apex almost on it, and a
  // neighbour across that edge.
  const std::vector<Vec3> points = {{0, 0, 0}, {2, 0, 0}, {1, 1e-14, 0}, {1, -1, 0}};
  MeshStructure s = MeshStructure::from_mesh(testkit::mesh_of(points, {{0, 1, 2}, {1, 0, 3}}));
  fixer::Fixer f(s, 2.0 * s.weld_distance());
  EXPECT_EQ(f.remove_degenerate_triangles(), 1u);
  EXPECT_TRUE(s.is_deleted(0));
  EXPECT_TRUE(s.is_deleted(1));
  EXPECT_EQ(live(s), 2u);  // the neighbour, in two halves meeting at the apex
  EXPECT_EQ(f.remove_degenerate_triangles(), 0u);

  // On an open boundary the needle just goes.
  MeshStructure open = MeshStructure::from_mesh(testkit::mesh_of(points, {{0, 1, 2}}));
  EXPECT_EQ(fixer::Fixer(open, 2.0 * open.weld_distance()).remove_degenerate_triangles(), 1u);
  EXPECT_EQ(live(open), 0u);
}

TEST(Fixer, ShortEdgesCollapseUnlessANeighbourTurnsOver) {
  // A sliver (0, 1, 2) whose edge 0-1 is a little longer than the weld
  // distance; triangle 1 shares that edge.
  std::vector<Vec3> points = {{0, 0, 0},     {4e-6, 0, 0},   {1, 0, 1e-15},  {0, -1, 0},
                              {2e-6, 1, 0},  {2e-6, 2, 0},   {-1, 0.5, 0},   {-1, -0.5, 0}};
  // Triangle 2 at position 1 turns over when 1 moves onto 0; triangle 3 at 0 evens the fans.
  const std::vector<Tri> base = {{0, 1, 2}, {1, 0, 3}};
  {
    MeshStructure s = MeshStructure::from_mesh(testkit::mesh_of(points, base));
    ASSERT_GT(points[1].x, s.weld_distance());
    fixer::Fixer f(s, 2.0 * s.weld_distance());
    EXPECT_EQ(f.remove_degenerate_triangles(), 1u);
    EXPECT_EQ(live(s), 0u);  // both triangles on the collapsed edge go with it
  }
  {
    std::vector<Tri> tris = base;
    tris.push_back({1, 4, 5});
    tris.push_back({0, 6, 7});
    MeshStructure s = MeshStructure::from_mesh(testkit::mesh_of(points, tris));
    fixer::Fixer f(s, 2.0 * s.weld_distance());
    EXPECT_EQ(f.remove_degenerate_triangles(), 0u);
    EXPECT_EQ(live(s), 4u);
    EXPECT_FALSE(f.collapse_unless_flipped(0, 1));
    EXPECT_FALSE(f.collapse_unless_flipped(0, 0));
    // The other way round nothing turns over.
    EXPECT_TRUE(f.collapse_unless_flipped(1, 0));
    EXPECT_EQ(live(s), 2u);
  }
}

namespace {
// The directed edges (by position) that no triangle runs the other way.
std::size_t unpaired_edges(MeshStructure& s) {
  const Mesh m = s.get_mesh();
  std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (const Tri& t : m.triangles)
    for (int k = 0; k < 3; ++k) edges.insert({t[k], t[(k + 1) % 3]});
  std::size_t n = 0;
  for (const auto& [a, b] : edges) n += edges.count({b, a}) == 0;
  return n;
}
}  // namespace

TEST(Fixer, ATriangularHoleIsClosedAndALongerOneLeftAlone) {
  // An octahedron around the origin, its faces turned outwards.
  const std::vector<Vec3> points = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const std::vector<Tri> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                  {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  {
    MeshStructure whole = MeshStructure::from_mesh(testkit::mesh_of(points, faces));
    EXPECT_EQ(fixer::close_triangle_holes(whole), 0u);
    EXPECT_EQ(live(whole), 8u);
  }
  {
    // One face missing: its hole is closed by the face turned the same way.
    std::vector<Tri> tris(faces.begin() + 1, faces.end());
    MeshStructure s = MeshStructure::from_mesh(testkit::mesh_of(points, tris));
    ASSERT_EQ(unpaired_edges(s), 3u);
    EXPECT_EQ(fixer::close_triangle_holes(s), 1u);
    EXPECT_EQ(live(s), 8u);
    EXPECT_EQ(unpaired_edges(s), 0u);
    const Mesh m = s.get_mesh();
    std::set<std::uint32_t> corners(m.triangles.back().begin(), m.triangles.back().end());
    EXPECT_EQ(corners.size(), 3u);
    EXPECT_EQ(fixer::close_triangle_holes(s), 0u);
  }
  {
    // Two neighbouring faces missing leave a hole of four edges, which stays open.
    std::vector<Tri> tris(faces.begin() + 2, faces.end());
    MeshStructure s = MeshStructure::from_mesh(testkit::mesh_of(points, tris));
    EXPECT_EQ(fixer::close_triangle_holes(s), 0u);
    EXPECT_EQ(unpaired_edges(s), 4u);
  }
}
