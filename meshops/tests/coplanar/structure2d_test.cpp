/*
 * Exercises a planar triangle structure that welds nearby points, splits triangles at vertices
 * lying on their edges, groups triangles into components and traces outlines. Triangles enter as
 * index triples over a point table, and each corner is welded into a position. Triangles then
 * refer to position indices, which follow first use and can differ from the table's. A split
 * empties the old slot and appends the pieces, so other triangle indices stay valid. The level
 * passed to the constructor decides which neighbours count as joined, and so shapes both
 * components and outlines.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "meshops/coplanar/boundary.h"
#include "meshops/coplanar/structure2d.h"

namespace meshops::mesh_structure2d {
namespace {

using coplanar_projection::ProjectedCorner;
using coplanar_projection::ProjectedTriangle;

// Projected triangles over a point table; vertex ids are the point indices.
std::vector<ProjectedTriangle> tris(const std::vector<Vec2>& pts, const std::vector<std::array<std::uint32_t, 3>>& t) {
  std::vector<ProjectedTriangle> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    ProjectedTriangle p;
    for (int k = 0; k < 3; ++k) p.corners[k] = ProjectedCorner{pts[t[i][k]], t[i][k]};
    // The index in t comes back as original_triangle_id, which still identifies the source after
    // triangles are refused or split.
    p.triangle = static_cast<std::uint32_t>(i);
    out.push_back(p);
  }
  return out;
}

// Translates loop points to position indices by exact comparison, so the points must be stored
// positions and not merely close to them. A point without a match is left out, which makes the
// list too short and fails the caller's comparison.
std::vector<std::size_t> loop_positions(const MeshStructure2d& s, const BoundaryLoop2d& l) {
  std::vector<std::size_t> out;
  for (const auto& [p, id] : l.points) {
    for (std::size_t i = 0; i < s.positions.size(); ++i)
      if (s.positions[i].point == p) {
        out.push_back(i);
        break;
      }
  }
  return out;
}

TEST(Structure2d, WeldsOnRoundingCellsAndRefusesSlivers) {
  MeshStructure2d s(1.0, 1);
  // The cell decides, not the distance: 0.45 rounds to 0 and 0.55 to 1, so these stay apart, while
  // -0.5 rounds up to 0 and joins 0.45 from 0.95 away.
  EXPECT_EQ(s.get_or_add_position({0.45, 0}, 1, 1.0), 0u);
  EXPECT_EQ(s.get_or_add_position({0.55, 0}, 2, 1.0), 1u);
  EXPECT_EQ(s.get_or_add_position({-0.5, 0}, 3, 1.0), 0u);
  EXPECT_EQ(s.get_or_add_position({0.49, 0}, 3, 1.0), 0u);
  // Ids are kept in call order with duplicates, and the position keeps the point that created it.
  EXPECT_EQ(s.positions[0].vertex_ids, (std::vector<std::int64_t>{1, 3, 3}));
  EXPECT_EQ(s.positions[0].point, Vec2(0.45, 0));
  // Halves round upwards, 2.5 to 3 and -2.5 to -2, which is also the cell of (3.4, -1.6). An id of
  // -1 is not recorded.
  EXPECT_EQ(s.get_or_add_position({2.5, -2.5}, -1, 1.0), 2u);
  EXPECT_EQ(s.get_or_add_position({3.4, -1.6}, -1, 1.0), 2u);
  EXPECT_TRUE(s.positions[2].vertex_ids.empty());

  // The tolerance is a millionth of the bounding diagonal, 5 for these points. The next diagonal
  // of 1e-5 would give 1e-11, so the lower limit of 1e-9 applies.
  EXPECT_DOUBLE_EQ(auto_tolerance({{0, 0}, {3, 4}}), 5e-6);
  EXPECT_EQ(auto_tolerance({{0, 0}, {1e-5, 0}}), 1e-9);

  // Collinear corners, and corners welding into one position: refused, but welded.
  MeshStructure2d r(0.1, 1);
  r.init_from_projected_triangles(tris({{0, 0}, {1, 0}, {2, 0}, {0.01, 0.01}, {0, 1}}, {{0, 1, 2}, {0, 3, 4}, {0, 1, 4}}),
                                  nullptr, nullptr);
  EXPECT_EQ(r.positions.size(), 4u);
  ASSERT_EQ(r.triangles.size(), 1u);
  EXPECT_EQ(r.triangles[0]->original_triangle_id, 2u);
  // Position 0 collects ids from the refused triangles too: 0 from the first, 0 and 3 from the
  // second, 0 from the third.
  EXPECT_EQ(r.positions[0].vertex_ids, (std::vector<std::int64_t>{0, 0, 3, 0}));
}

TEST(Structure2d, TJunctionSplitsTheTriangleAlongItsEdge) {
  MeshStructure2d s(0.0, 1);
  // Point 4 at (1, 0) is a corner of the two lower triangles and the middle of the upper
  // triangle's edge from 0 to 1. The upper one must become (0, 4, 2) and (4, 1, 2), which keep its
  // winding.
  s.init_from_projected_triangles(tris({{0, 0}, {2, 0}, {1, 1}, {1, -1}, {1, 0}}, {{0, 1, 2}, {0, 3, 4}, {4, 3, 1}}),
                                  nullptr, nullptr);
  ASSERT_EQ(s.triangles.size(), 3u);
  EXPECT_EQ(s.resolve_t_junctions(8), 1u);
  ASSERT_EQ(s.triangles.size(), 5u);
  EXPECT_FALSE(s.triangles[0]);
  EXPECT_EQ((std::array<std::size_t, 3>{s.triangles[3]->a, s.triangles[3]->b, s.triangles[3]->c}),
            (std::array<std::size_t, 3>{0, 4, 2}));
  EXPECT_EQ((std::array<std::size_t, 3>{s.triangles[4]->a, s.triangles[4]->b, s.triangles[4]->c}),
            (std::array<std::size_t, 3>{4, 1, 2}));
  EXPECT_EQ(s.triangles[4]->original_triangle_id, 0u);
  EXPECT_FALSE(s.triangles[4]->corner_attributes);
  EXPECT_EQ(s.resolve_t_junctions(0), 0u);
  // Slot 0 is empty after the split and is skipped; both pieces report triangle 0, without merging
  // duplicates.
  EXPECT_EQ(s.original_triangle_ids({0, 1, 3, 4}), (std::vector<std::uint32_t>{1, 0, 0}));
}

TEST(Structure2d, SplitKeepsInteriorCandidatesInOrderAlongTheEdge) {
  auto params = [](std::vector<Vec2> cands) {
    std::vector<Position2d> pos;
    std::vector<std::size_t> ids;
    for (std::size_t i = 0; i < cands.size(); ++i) {
      pos.push_back({cands[i], {}, {}, i});
      ids.push_back(i);
    }
    std::vector<double> ts;
    for (const auto& pr : interior_edge_params({0, 0}, {1, 0}, 1.0, ids, pos)) ts.push_back(pr.second);
    return ts;
  };
  // Parameters within 1e-9 of either end are dropped, as is 1.2. What remains is in input order
  // and may repeat, and (0.5, 3) passes because the distance from the edge is not checked here.
  EXPECT_EQ(params({{0.5, 0}, {0, 0}, {1, 0}, {1.2, 0}, {1e-9, 0}, {0.999999999, 0}, {2e-9, 0}, {0.5, 3}}),
            (std::vector<double>{0.5, 2e-9, 0.5}));
  // Three vertices inside one edge: four pieces sharing the apex, in order along the edge.
  MeshStructure2d s(1e-6, 1);
  s.init_from_projected_triangles(tris({{0, 0}, {4, 0}, {2, 3}}, {{0, 1, 2}}), nullptr, nullptr);
  const std::size_t p7 = s.get_or_add_position({2.8, 0}, 7, 1e-6);
  const std::size_t p2 = s.get_or_add_position({0.8, 0}, 8, 1e-6);
  const std::size_t p5 = s.get_or_add_position({2.0, 0}, 9, 1e-6);
  // The vertices sit at 0.2, 0.5 and 0.7 of the edge but arrive unsorted and with p2 twice, so the
  // split itself has to sort them and drop the repeat. Slot 0 stays as an empty entry, hence five
  // triangles.
  EXPECT_TRUE(s.split_triangle_edge(0, 1, 0, {p7, p2, p5, p2}, 1e-6));
  ASSERT_EQ(s.triangles.size(), 5u);
  const std::size_t expect[4][2] = {{0, p2}, {p2, p5}, {p5, p7}, {p7, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.triangles[1 + i]->a, expect[i][0]);
    EXPECT_EQ(s.triangles[1 + i]->b, expect[i][1]);
    EXPECT_EQ(s.triangles[1 + i]->c, 2u);
  }
}

TEST(Structure2d, ComponentsByCompatibility) {
  const std::vector<Vec2> pts{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const auto pt = tris(pts, {{0, 1, 2}, {2, 1, 3}});
  const double c1 = std::cos(M_PI / 180), s1 = std::sin(M_PI / 180);
  const double c099 = std::cos(0.99 * M_PI / 180), s099 = std::sin(0.99 * M_PI / 180);
  struct Case {
    std::uint8_t level;
    std::vector<std::uint32_t> keys;
    Vec3 other_normal;
    Vec2 other_uv;
    std::size_t components;
  };
  // Each level adds a condition. Level 0 joins any neighbours, level 1 needs equal keys, level 2
  // also needs normals less than 1 degree apart (0.99 joins, 1 splits), and level 3 also needs
  // matching texture coordinates (1e-6 joins, 2e-6 splits).
  for (const Case& c : std::vector<Case>{{0, {1, 2}, {0, 1, 0}, {5, 5}, 1},
                                         {1, {1, 2}, {1, 0, 0}, {0, 0}, 2},
                                         {1, {3, 3}, {0, 1, 0}, {5, 5}, 1},
                                         {2, {3, 3}, {c1, s1, 0}, {0, 0}, 2},
                                         {2, {3, 3}, {c099, s099, 0}, {5, 5}, 1},
                                         {3, {3, 3}, {1, 0, 0}, {1e-6, 0}, 1},
                                         {3, {3, 3}, {1, 0, 0}, {2e-6, 0}, 2}}) {
    std::vector<std::array<CornerAttrs, 3>> attrs(2);
    for (auto& a : attrs[0]) a = {Vec3{1, 0, 0}, Vec2{0, 0}};
    for (auto& a : attrs[1]) a = {c.other_normal, c.other_uv};
    MeshStructure2d s(0.0, c.level);
    s.init_from_projected_triangles(pt, &c.keys, &attrs);
    EXPECT_EQ(s.compatible_components().size(), c.components) << int(c.level);
  }
}

TEST(Structure2d, BoundaryTracesTakeTheSharpestClockwiseTurn) {
  const std::vector<Vec2> pts{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // Different keys at level 1 turn the shared edge into a boundary of both triangles. Arriving at
  // position 1 from 0, the trace can turn left by 90 degrees to 3 or by 135 to 2; it takes 3, so
  // the outer outline comes first and the seam is left as a loop of two positions.
  std::vector<std::uint32_t> keys{1, 2};
  MeshStructure2d s(0.0, 1);
  s.init_from_projected_triangles(tris(pts, {{0, 1, 2}, {2, 1, 3}}), &keys, nullptr);
  auto loops = s.extract_boundary_loops(nullptr);
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_TRUE(loops[0].closed);
  EXPECT_EQ(loop_positions(s, loops[0]), (std::vector<std::size_t>{0, 1, 3, 2}));
  EXPECT_EQ(loop_positions(s, loops[1]), (std::vector<std::size_t>{1, 2}));
  std::vector<std::size_t> only0{0};
  EXPECT_EQ(loop_positions(s, s.extract_boundary_loops(&only0)[0]), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(loops[0].points[0].second, 0);

  // Two triangles meeting at one position: one loop through it twice.
  MeshStructure2d b(0.0, 1);
  // The first triangle lists vertex 0 last, so the meeting point is position 2. Coming from 1, the
  // right turn to 3 beats the left turn back to 0, which joins both triangles into one loop.
  b.init_from_projected_triangles(tris({{0, 0}, {-2, 1}, {-2, -1}, {2, -1}, {2, 1}}, {{1, 2, 0}, {0, 3, 4}}), nullptr,
                                  nullptr);
  auto bow = b.extract_boundary_loops(nullptr);
  ASSERT_EQ(bow.size(), 1u);
  EXPECT_EQ(loop_positions(b, bow[0]), (std::vector<std::size_t>{0, 1, 2, 3, 4, 2}));

  // Three triangles on one edge: a closed loop, then an open one.
  MeshStructure2d f(0.0, 0);
  // The edge between 0 and 1 has three users and appears in no loop. The first trace runs 1, 2, 0,
  // 3 and closes; what remains is 1 to 4 to 0, which cannot go on from 0, and that end point is
  // not listed.
  f.init_from_projected_triangles(tris({{0, 0}, {1, 0}, {0.5, 1}, {0.5, -1}, {0.5, 0.5}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}),
                                  nullptr, nullptr);
  auto fan = f.extract_boundary_loops(nullptr);
  ASSERT_EQ(fan.size(), 2u);
  EXPECT_TRUE(fan[0].closed);
  EXPECT_EQ(loop_positions(f, fan[0]), (std::vector<std::size_t>{1, 2, 0, 3}));
  EXPECT_FALSE(fan[1].closed);
  EXPECT_EQ(loop_positions(f, fan[1]), (std::vector<std::size_t>{1, 4}));
}

}  // namespace
}  // namespace meshops::mesh_structure2d
