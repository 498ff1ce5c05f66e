/*
 * Checks how traced triangle boundaries become region outlines, from single helpers up to the
 * whole extraction. Hand-written points go through loop_of, which numbers them by position, and
 * come back through points, which drops the ids so that plain coordinates can be compared. The
 * region tests build projected triangles with tris, where neighbours share point indices, and run
 * extract_regions on them.
 */
#include <gtest/gtest.h>

#include "meshops/coplanar/boundary.h"

namespace meshops::coplanar_boundary {
namespace {

using coplanar_projection::ProjectedCorner;
using coplanar_projection::ProjectedTriangle;

BoundaryLoop loop_of(std::vector<Vec2> pts) {
  BoundaryLoop l;
  for (std::size_t i = 0; i < pts.size(); ++i) l.vertices.push_back({pts[i], static_cast<std::int64_t>(i)});
  return l;
}

std::vector<Vec2> points(const BoundaryLoop& l) {
  std::vector<Vec2> out;
  for (const auto& v : l.vertices) out.push_back(v.position);
  return out;
}

TEST(CollinearMerge, FlagsAndKeptVertices) {
  EXPECT_EQ(collinear_flags(loop_of({{0, 0}, {1, 0}, {1, 1}, {0, 1}}).vertices, 1e-7),
            (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(collinear_flags(loop_of({{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}).vertices, 1e-7),
            (std::vector<bool>{false, true, false, false, false}));
  // Vertex 1 lies 1e-7 off the chord between its neighbours, and a deviation equal to the
  // tolerance still counts as collinear; the 2e-7 of the next line does not.
  EXPECT_TRUE(collinear_flags(loop_of({{0, 0}, {1, 1e-7}, {2, 0}, {1, -5}}).vertices, 1e-7)[1]);
  EXPECT_FALSE(collinear_flags(loop_of({{0, 0}, {1, 2e-7}, {2, 0}, {1, -5}}).vertices, 1e-7)[1]);
  // The neighbours coincide here, so there is no chord to measure against, and the tip of the
  // spike must not be flagged.
  EXPECT_FALSE(collinear_flags(loop_of({{0, 0}, {1, 1}, {0, 0}, {1, -5}}).vertices, 1e-7)[1]);
  EXPECT_TRUE(collinear_flags(loop_of({{0, 0}, {2, 0}, {1, 0}, {1, 5}}).vertices, 1e-7)[1]);
  const auto five = loop_of({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  const auto kept = gather_kept_vertices(five.vertices, {0, 2, 3});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1].vertex_id, 2);

  struct Case {
    std::vector<Vec2> in, out;
  };
  // Results start at the first vertex that survives, so the second case, the same square begun at
  // another point, comes out rotated. A loop that is collinear throughout still keeps three
  // vertices, and one that has only three is returned unchanged. In the fifth case the spike tip
  // (3, 0) and the return point after it stay, while the outward (2, 0) goes.
  for (const Case& c : std::vector<Case>{
           {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
           {{{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}}, {{2, 0}, {2, 2}, {0, 2}, {0, 0}}},
           {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, {{0, 0}, {3, 0}, {4, 0}}},
           {{{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
           {{{0, 0}, {2, 0}, {3, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {3, 0}, {2, 0}, {2, 2}, {0, 2}}},
           {{{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}}}})
    EXPECT_EQ(points(merge_collinear_vertices(loop_of(c.in), 1e-7)), c.out);
  // Of two equal vertices the second stays, with its id.
  EXPECT_EQ(merge_collinear_vertices(loop_of({{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}}), 1e-7).vertices[1].vertex_id, 2);
}

TEST(FinishLoops, ClosedLoopsOfThreeOrMoreAndSlivers) {
  auto traced = [](std::size_t n, bool closed, double size = 1.0) {
    mesh_structure2d::BoundaryLoop2d l;
    const Vec2 ring[4] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
    for (std::size_t i = 0; i < n; ++i) l.points.push_back({ring[i], static_cast<std::int64_t>(i)});
    l.closed = closed;
    return l;
  };
  RegionOptions opt;
  // The open two-point trace is skipped like the closed one, so two loops remain. An open trace of
  // three points, tested below, makes the whole call yield nothing even beside a good loop.
  auto out = finish_loops({traced(3, true), traced(2, true), traced(2, false), traced(4, true)}, opt);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].vertices.size(), 3u);
  EXPECT_EQ((*out)[1].vertices.size(), 4u);
  EXPECT_FALSE(finish_loops({traced(4, true), traced(3, false)}, opt));
  // A small hole drops while T-junctions are not split, and stays when they are.
  EXPECT_EQ(finish_loops({traced(4, true, 10.0), traced(4, true, 0.01)}, opt)->size(), 1u);
  opt.split_t_junctions = true;
  EXPECT_EQ(finish_loops({traced(4, true, 10.0), traced(4, true, 0.01)}, opt)->size(), 2u);
  EXPECT_EQ(remove_sliver_loops({loop_of({{0, 0}, {1, 0}}), loop_of({{0, 0}, {2, 0}})}, 0.001, 0.001).size(), 2u);
}

std::vector<ProjectedTriangle> tris(const std::vector<Vec2>& pts, const std::vector<std::array<std::uint32_t, 3>>& t) {
  std::vector<ProjectedTriangle> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    ProjectedTriangle p;
    for (int k = 0; k < 3; ++k) p.corners[k] = ProjectedCorner{pts[t[i][k]], t[i][k]};
    // Ids start at 10 so that a triangle id cannot be mistaken for a position in the list.
    p.triangle = static_cast<std::uint32_t>(10 + i);
    out.push_back(p);
  }
  return out;
}

TEST(Regions, TJunctionJoinsTheRegionAndTheOutlineLosesTheJunction) {
  // The long lower edge of the upper triangle carries the corner of the two below.
  const auto pt = tris({{0, 0}, {2, 0}, {1, 1}, {1, -1}, {1, 0}}, {{0, 1, 2}, {0, 3, 4}, {4, 3, 1}});
  RegionOptions opt;
  opt.split_t_junctions = true;
  opt.compatibility_level = 3;
  RegionReport report;
  auto regions = extract_regions(pt, opt, &report);
  ASSERT_EQ(regions.size(), 1u);
  // Triangle 10 is cut at (1, 0) into two pieces that both carry its id, so the id appears twice.
  // The point (1, 0) then lies inside the region and is absent from the outline.
  EXPECT_EQ(regions[0].triangle_ids, (std::vector<std::uint32_t>{11, 12, 10, 10}));
  ASSERT_EQ(regions[0].loops.size(), 1u);
  EXPECT_EQ(points(regions[0].loops[0]), (std::vector<Vec2>{{0, 0}, {1, -1}, {2, 0}, {1, 1}}));
  EXPECT_TRUE(report.dropped.empty());
  EXPECT_TRUE(report.untraceable.empty());
  // Without the split the upper triangle stays a region of its own.
  opt.split_t_junctions = false;
  // Edge 0-1 of triangle 10 matches neither 0-4 nor 4-1 of the lower pair, which leaves the
  // regions {10} and {11, 12}.
  EXPECT_EQ(extract_regions(pt, opt, nullptr).size(), 2u);
}

TEST(Regions, SeparateSquaresAndDroppedTriangles) {
  const auto pt = tris({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {3, 0}, {4, 0}, {4, 1}, {3, 1}, {5, 5}, {6, 5}, {7, 5}},
                       {{4, 5, 6}, {0, 1, 2}, {0, 2, 3}, {4, 6, 7}, {8, 9, 10}});
  RegionReport report;
  auto regions = extract_regions(pt, RegionOptions{}, &report);
  ASSERT_EQ(regions.size(), 2u);
  // Regions come in the order of their first triangle: 10 and 13 share an edge and precede 11 and
  // 12, although 11 comes before 13 in the input.
  EXPECT_EQ(regions[0].triangle_ids, (std::vector<std::uint32_t>{10, 13}));
  EXPECT_EQ(regions[0].loops[0].vertices.size(), 4u);
  EXPECT_EQ(regions[1].triangle_ids, (std::vector<std::uint32_t>{11, 12}));
  // Triangle 14 has its corners on the line y = 5 and so no area; it is reported and forms no
  // region.
  EXPECT_EQ(report.dropped, std::vector<std::uint32_t>{14});
  EXPECT_TRUE(extract_regions({}, RegionOptions{}, &report).empty());
}

}  // namespace
}  // namespace meshops::coplanar_boundary
