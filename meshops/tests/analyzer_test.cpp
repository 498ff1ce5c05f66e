/*
 * Checks the structural queries of Analyzer on small hand-made meshes whose defects can be counted
 * by eye. Each test builds a MeshStructure with from_mesh, wraps it in an Analyzer and compares
 * the reported edges, loops, vertices or triangles with exact index lists. The expected lists
 * therefore also pin the order of the results and which of several equal candidates is named. A
 * few tests alter the structure after it is built, to reach states that welding would otherwise
 * change.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "meshops/analyzer.h"
#include "test_support.h"

using namespace meshops;
using meshops::testkit::box;
using meshops::testkit::mesh_of;

namespace {
using Loops = std::vector<std::vector<std::uint32_t>>;
}

// Twelve triangles give 36 half-edges, and each is met by one running the other way, so every
// defect list has to be empty.
TEST(Analyzer, ClosedCubeHasNoEdgeDefects) {
  MeshStructure s = MeshStructure::from_mesh(box({0, 0, 0}, {1, 1, 1}));
  Analyzer a(s);
  HalfEdges he = a.half_edges();
  EXPECT_EQ(he.all.size(), 36u);
  EXPECT_TRUE(he.open.empty());
  SeamCoverage sc = a.seam_coverage();
  EXPECT_TRUE(sc.open.empty());
  EXPECT_TRUE(sc.covers.empty());
  EXPECT_TRUE(a.uncovered_boundary().empty());
  EXPECT_TRUE(a.edges_ending_in_middle_of_another_edge().empty());
  EXPECT_TRUE(a.boundary_loops().empty());
  EXPECT_TRUE(a.disagreeing_edges().empty());
  EXPECT_TRUE(a.non_manifold_edges().empty());
  EXPECT_TRUE(a.non_manifold_vertices().empty());
  EXPECT_TRUE(a.degenerate_triangles().empty());
  EXPECT_TRUE(a.duplicate_triangles().empty());
  EXPECT_EQ(a.connected_components().size(), 1u);
}

// Loops keep the direction of their triangles, so {0, 2, 1} comes back as 0, 2, 1. In the last
// case the diagonal 0-2 is used once each way and cancels, which leaves the square.
TEST(Analyzer, SingleTriangleAndSimpleBoundaries) {
  struct Case { std::vector<Tri> tris; Loops loops; };
  const Case cases[] = {
      {{{0, 1, 2}}, {{0, 1, 2}}},
      {{{0, 2, 1}}, {{0, 2, 1}}},
      {{{0, 1, 2}, {0, 2, 3}}, {{0, 1, 2, 3}}},
  };
  for (const Case& c : cases) {
    MeshStructure s = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, c.tris));
    EXPECT_EQ(Analyzer(s).boundary_loops(), c.loops);
  }
  MeshStructure s = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}));
  Analyzer a(s);
  EXPECT_EQ(a.half_edges().open.size(), 3u);
  auto ub = a.uncovered_boundary();
  ASSERT_EQ(ub.size(), 3u);
  // start and end are distances along the edge: nothing covers the edge from (0, 0, 0) to (2, 0,
  // 0), so the whole stretch from 0 to 2 is reported with its midpoint at (1, 0, 0).
  EXPECT_EQ(ub[0].start, 0.0);
  EXPECT_EQ(ub[0].end, 2.0);
  EXPECT_EQ(ub[0].midpoint, (Vec3{1, 0, 0}));
  EXPECT_EQ(ub[1].midpoint, (Vec3{1, 1, 0}));
  EXPECT_TRUE(a.seam_coverage().covers[0].empty());
}

// Both triangles run along 1->2 in the same direction, so they share an edge but disagree on its
// orientation. Such an edge is reported by disagreeing_edges and must not show up as open too.
TEST(Analyzer, OrientationConflictsAndNonManifoldEdges) {
  MeshStructure s = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}, {{0, 1, 2}, {1, 2, 3}}));
  Analyzer a(s);
  EXPECT_EQ(a.disagreeing_edges(), (std::vector<IndexEdge>{{1, 2}}));
  HalfEdges conflict = a.half_edges();
  for (std::uint32_t i : conflict.open) {
    const HalfEdge& e = conflict.all[i];
    EXPECT_FALSE(e.from == 1 && e.to == 2);
  }
  // Edge 0-1 used twice as 0->1 and once as 1->0.
  MeshStructure n = MeshStructure::from_mesh(
      mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}));
  Analyzer b(n);
  // One 0->1 cancels against the 1->0, which leaves one surplus 0->1. It has to be reported open
  // once, under triangle 0 and not triangle 2, and both ends of the edge count as non-manifold
  // vertices.
  EXPECT_EQ(b.non_manifold_edges(), (std::vector<IndexEdge>{{0, 1}}));
  HalfEdges he = b.half_edges();
  int open_01 = 0;
  for (std::uint32_t i : he.open)
    if (he.all[i].from == 0 && he.all[i].to == 1) {
      ++open_01;
      EXPECT_EQ(he.all[i].triangle, 0u);  // the first recorded
    }
  EXPECT_EQ(open_01, 1);
  auto nmv = b.non_manifold_vertices();
  EXPECT_EQ(nmv, (std::vector<std::uint32_t>{0, 1}));
}

TEST(Analyzer, SeamCoverageFindsTJunctionsAndGaps) {
  // An open edge 0..10 along x; a second strip whose opposite edges run 10..4 and 4..0.
  auto fixture = [](double gap) {
    Mesh m = mesh_of({{0, 0, 0}, {10, 0, 0}, {5, 5, 0}, {4 + gap, 0, 0}, {4, 0, 0}, {0, -5, 0}, {10, -5, 0}},
                     {{0, 1, 2}, {1, 3, 6}, {4, 0, 5}});
    return m;
  };
  // With no gap, vertices 3 and 4 lie on one point at x = 4. The two short edges then cover all of
  // 0-1 and only their meeting point remains, at t = 4 / 10 = 0.4, named by the lower index 3.
  MeshStructure s = MeshStructure::from_mesh(fixture(0.0));
  Analyzer a(s);
  double tol = a.seam_coverage().tolerance;
  EXPECT_EQ(tol, 2 * s.weld_distance());
  std::vector<UncoveredBoundary> ub = a.uncovered_boundary();
  for (const auto& u : ub) EXPECT_FALSE(u.from == 0 && u.to == 1);
  auto tj = a.edges_ending_in_middle_of_another_edge();
  ASSERT_EQ(tj.size(), 1u);
  EXPECT_EQ(tj[0].end, 3u);
  EXPECT_DOUBLE_EQ(tj[0].t, 0.4);
  EXPECT_EQ(tj[0].from, 0u);
  EXPECT_EQ(tj[0].to, 1u);

  // One cover from `gap` to 10: a gap of exactly the tolerance at the start is no hole; a larger one is.
  auto gapped = [](double gap) {
    return mesh_of({{0, 0, 0}, {10, 0, 0}, {5, 5, 0}, {gap, 0, 0}, {10, -5, 0}}, {{0, 1, 2}, {1, 3, 4}});
  };
  // The first mesh serves only to learn the tolerance. The meshes in the loop have a much smaller
  // gap, and the assertion there confirms that this leaves the weld distance unchanged. A gap of
  // twice that distance also keeps vertex 3 apart from vertex 0.
  double t2 = 2 * MeshStructure::from_mesh(gapped(0.5)).weld_distance();
  for (auto [factor, reported] : {std::pair{1.0, false}, std::pair{1.5, true}}) {
    MeshStructure g = MeshStructure::from_mesh(gapped(t2 * factor));
    ASSERT_EQ(2 * g.weld_distance(), t2);
    bool found = false;
    for (const auto& u : Analyzer(g).uncovered_boundary())
      if (u.from == 0 && u.to == 1) found = true;
    EXPECT_EQ(found, reported) << factor;
  }
}

TEST(Analyzer, BoundaryWalksSplitAtRepeatedPositionsAndDropOpenWalks) {
  MeshStructure s = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  // The two edges run 0 to 1 to 2 and never come back to 0; an unclosed walk is dropped, not
  // returned as a partial loop.
  Analyzer a(s);
  // 0-1-2-0 then 0-3-4-0 through the shared corner 0; walked with triangle 0 as the fan.
  std::vector<RimEdge> rims = {{0, 1, 0}, {1, 2, 0}};
  EXPECT_TRUE(a.walk_rims(rims).empty());  // the third edge is missing: no loop

  // Two triangles touching at one position: the walk passes it twice.
  MeshStructure bow = MeshStructure::from_mesh(
      mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{0, 1, 2}, {0, 3, 4}}));
  // The six open edges pass position 0 twice. The result has to be two loops of three corners, not
  // one loop of six.
  Loops loops = Analyzer(bow).boundary_loops();
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(loops[0].size(), 3u);
  EXPECT_EQ(loops[1].size(), 3u);
  std::vector<RimEdge> walk = {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}};
  auto cut = Analyzer(s).walk_rims(walk);
  EXPECT_EQ(cut, (Loops{{0, 1, 2}}));
}

TEST(Analyzer, DuplicatesDegeneratesAndComponents) {
  // Triangles 1 and 2 are rotations of triangle 0 and count as its duplicates. Triangle 3 has the
  // same corners in reverse and does not. The first of a group is never listed.
  MeshStructure d = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}}));
  EXPECT_EQ(Analyzer(d).duplicate_triangles(), (std::vector<std::uint32_t>{1, 2}));

  struct Case { Vec3 c; bool degenerate; };
  // Covers a corner on the line beyond the edge, a thin but real triangle, one whose height is
  // lost in rounding, and a corner very close to the second one. If welding merges that last pair
  // the loop skips the case, because the raw shape is then no longer what is tested.
  const Case cases[] = {{{2, 0, 0}, true}, {{0.5, 1e-6, 0}, false}, {{0.5, 1e-15, 0}, true}, {{1, 5e-8, 0}, true}};
  for (const Case& c : cases) {
    Mesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, c.c, {0, 0, 1}}, {{0, 1, 2}, {0, 1, 3}});
    MeshStructure s = MeshStructure::from_mesh(m);
    s.mean_longest_edge = 0;  // keep welding out of it: check the test on raw coordinates
    auto deg = Analyzer(s).degenerate_triangles();
    if (s.vertex_to_position[2] == s.vertex_to_position[1]) continue;  // welded away
    // Triangle {0, 1, 3} is well shaped, so a degenerate verdict on the tested one puts index 0
    // first in the list.
    EXPECT_EQ(!deg.empty() && deg[0] == 0, c.degenerate) << c.c.y;
  }
  // A collapsed live triangle is degenerate, never a duplicate and in no component.
  MeshStructure col = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  // The triangle uses position 0 twice. It is appended after from_mesh and its index, 1, is then
  // passed to add_triangle_to_positions, before the Analyzer is built.
  col.triangles.push_back({0, 0, 1});
  col.add_triangle_to_positions(1);
  Analyzer ca(col);
  EXPECT_EQ(ca.degenerate_triangles(), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(ca.duplicate_triangles().empty());
  EXPECT_EQ(ca.connected_components(), (std::vector<std::vector<std::uint32_t>>{{0}}));

  Mesh two = testkit::concat(box({5, 5, 5}, {6, 6, 6}), testkit::concat(box({0, 0, 0}, {1, 1, 1}), mesh_of({{9, 0, 0}, {9, 1, 0}, {9, 0, 1}}, {{0, 1, 2}})));
  // Components are ordered by their lowest triangle, not by place in space: the far box owns
  // triangles 0 to 11, the near one 12 to 23 and the lone triangle is 24.
  auto comps = Analyzer(MeshStructure::from_mesh(two)).connected_components();
  ASSERT_EQ(comps.size(), 3u);
  EXPECT_EQ(comps[0].size(), 12u);
  EXPECT_EQ(comps[0][0], 0u);
  EXPECT_EQ(comps[1][0], 12u);
  EXPECT_EQ(comps[2], (std::vector<std::uint32_t>{24}));

  MeshStructure bow = MeshStructure::from_mesh(
      mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{0, 1, 2}, {0, 3, 4}}));
  Analyzer ba(bow);
  // Two triangles that meet in a corner without sharing an edge make that corner non-manifold, and
  // they stay separate components. In the open fan below, the triangles around corner 0 do share
  // an edge, so the corner is fine although it lies on the boundary.
  EXPECT_EQ(ba.non_manifold_vertices(), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(ba.connected_components().size(), 2u);
  MeshStructure open_fan = MeshStructure::from_mesh(
      mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
  EXPECT_TRUE(Analyzer(open_fan).non_manifold_vertices().empty());
  // A mesh with nothing in it must pass through each query without touching an element.
  MeshStructure empty = MeshStructure::from_mesh(Mesh{});
  Analyzer ea(empty);
  EXPECT_TRUE(ea.connected_components().empty());
  EXPECT_TRUE(ea.boundary_loops().empty());
  EXPECT_TRUE(ea.self_intersecting_triangle_pairs().empty());
}
