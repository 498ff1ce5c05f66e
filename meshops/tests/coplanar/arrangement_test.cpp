#include <gtest/gtest.h>

#include "meshops/coplanar/arrangement.h"

namespace meshops::polygon_arrangement {
namespace {

double signed_area(const Loop& l) {
  double s = 0.0;
  for (std::size_t i = 0; i < l.size(); ++i) s += l[i].cross(l[(i + 1) % l.size()]);
  return 0.5 * s;
}

Loop square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

RegionPredicate inside(std::size_t i) {
  return [i](const LabelFlags& f) { return f[i]; };
}

// The loop rotated to start at its lowest-then-leftmost point, for comparison.
Loop canonical(Loop l) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < l.size(); ++i)
    if (l[i].y < l[best].y || (l[i].y == l[best].y && l[i].x < l[best].x)) best = i;
  std::rotate(l.begin(), l.begin() + static_cast<long>(best), l.end());
  return l;
}

TEST(Arrangement, OneSquareComesBackCounterClockwise) {
  for (const Loop& in : {square(0, 0, 1, 1), Loop{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, Loop{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}) {
    auto out = arrange_labeled({{in}}, {inside(0)}, std::nullopt);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 1u);
    ASSERT_EQ((*out)[0].size(), 1u);
    EXPECT_EQ(canonical((*out)[0][0]), square(0, 0, 1, 1));
  }
  // Runs out and back along a line: nothing.
  auto spike = arrange_labeled({{Loop{{0, 0}, {1, 0}, {2, 0}, {1, 0}}}}, {inside(0)}, std::nullopt);
  ASSERT_TRUE(spike);
  EXPECT_TRUE((*spike)[0].empty());
  // No inputs, or a single point: one empty list per predicate.
  auto none = arrange_labeled({}, {inside(0), inside(0)}, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size(), 2u);
  auto none2 = arrange_labeled({{Loop{{1, 1}, {1, 1}}}}, {inside(0)}, -3.0);
  ASSERT_TRUE(none2);
  EXPECT_TRUE((*none2)[0].empty());
  EXPECT_TRUE(arrange_labeled({{square(0, 0, 1, 1)}}, {}, std::nullopt)->empty());
}

TEST(Arrangement, UnionIntersectionAndLDifference) {
  auto out = arrangement_boolean_multi({square(0, 0, 2, 2)}, {square(1, 1, 3, 3)},
                                       {PolygonOp::Union, PolygonOp::Intersection, PolygonOp::Difference}, std::nullopt);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 3u);
  for (const Loops& ls : *out) {
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_GT(signed_area(ls[0]), 0.0);
  }
  EXPECT_EQ(canonical((*out)[0][0]), (Loop{{0, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2}, {0, 2}}));
  EXPECT_EQ(canonical((*out)[1][0]), square(1, 1, 2, 2));
  EXPECT_EQ(canonical((*out)[2][0]), (Loop{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}));
  auto twice = arrangement_boolean_multi({square(0, 0, 2, 2)}, {square(1, 1, 3, 3)},
                                         {PolygonOp::Union, PolygonOp::Union}, std::nullopt);
  ASSERT_TRUE(twice);
  EXPECT_EQ((*twice)[0], (*twice)[1]);
  auto empties = arrangement_boolean_multi({}, {}, {PolygonOp::Union, PolygonOp::Difference}, std::nullopt);
  ASSERT_TRUE(empties);
  EXPECT_EQ(empties->size(), 2u);
  EXPECT_TRUE(arrangement_boolean_multi({square(0, 0, 1, 1)}, {}, {}, std::nullopt)->empty());
}

TEST(Arrangement, TouchingCornerSplitsTheEdgeAndIdenticalInputsCancel) {
  auto touch = arrangement_boolean_multi({square(0, 0, 2, 2)}, {square(2, 0.5, 3, 1.5)}, {PolygonOp::Union},
                                         std::nullopt);
  ASSERT_TRUE(touch);
  ASSERT_EQ((*touch)[0].size(), 1u);
  EXPECT_EQ((*touch)[0][0].size(), 8u);
  auto same = arrangement_boolean_multi({square(0, 0, 1, 1)}, {square(0, 0, 1, 1)},
                                        {PolygonOp::Difference, PolygonOp::Intersection}, std::nullopt);
  ASSERT_TRUE(same);
  EXPECT_TRUE((*same)[0].empty());
  ASSERT_EQ((*same)[1].size(), 1u);
  EXPECT_EQ(canonical((*same)[1][0]), square(0, 0, 1, 1));
  // A square with a hole: the hole comes back clockwise.
  auto holed = arrange_labeled({{square(0, 0, 4, 4), square(1, 1, 2, 2)}}, {inside(0)}, std::nullopt);
  ASSERT_TRUE(holed);
  ASSERT_EQ((*holed)[0].size(), 2u);
  EXPECT_DOUBLE_EQ(signed_area((*holed)[0][0]), 16.0);
  EXPECT_DOUBLE_EQ(signed_area((*holed)[0][1]), -1.0);
}

TEST(Arrangement, GatedPredicatesAnswerAsUngatedOnes) {
  // A plate over a grid of small squares: many inputs, many edges.
  std::vector<Loops> inputs{{square(-0.5, -0.5, 8.5, 8.5)}};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) inputs.push_back({square(i + 0.1, j + 0.1, i + 0.9, j + (j % 3 == 0 ? 1.2 : 0.9))});
  std::vector<RegionPredicate> predicates;
  std::vector<std::size_t> gates;
  predicates.push_back([](const LabelFlags& f) { return f[0] && f.set->size() == 1; });
  gates.push_back(0);
  for (std::size_t i = 1; i < inputs.size(); ++i) {
    predicates.push_back([i](const LabelFlags& f) { return f[i] && f[0]; });
    gates.push_back(i);
  }
  const auto gated = arrange_labeled(inputs, predicates, std::nullopt, &gates);
  const auto plain = arrange_labeled(inputs, predicates, std::nullopt);
  ASSERT_TRUE(gated && plain);
  EXPECT_EQ(*gated, *plain);
  // The plate minus the squares: its outline and the holes, some merged where squares overlap.
  double total = 0.0;
  for (const Loop& l : (*gated)[0]) total += signed_area(l);
  EXPECT_NEAR(total, 81.0 - (64 * 0.64 + 24 * 0.8 * 0.3 - 24 * 0.8 * 0.1), 1e-9);
}

TEST(LoopWalk, SharpestLeftTurnsAndAbandonedWalks) {
  const std::vector<Vec2> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_TRUE(walk_loops({}, sq).empty());
  auto one = walk_loops({{0, 1}, {1, 2}, {2, 3}, {3, 0}}, sq);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], sq);
  auto shuffled = walk_loops({{2, 3}, {0, 1}, {3, 0}, {1, 2}}, sq);
  ASSERT_EQ(shuffled.size(), 1u);
  EXPECT_EQ(shuffled[0], (Loop{{1, 1}, {0, 1}, {0, 0}, {1, 0}}));
  EXPECT_TRUE(walk_loops({{0, 1}, {1, 0}}, sq).empty());
  EXPECT_TRUE(walk_loops({{0, 1}, {1, 2}}, sq).empty());
  // A tail before the triangle: the walk meets its own edge again and nothing comes back.
  const std::vector<Vec2> pts{{0, 0}, {1, 0}, {0, 1}, {-1, -1}};
  EXPECT_TRUE(walk_loops({{3, 0}, {0, 1}, {1, 2}, {2, 0}}, pts).empty());
  EXPECT_EQ(walk_loops({{0, 1}, {1, 2}, {2, 0}, {3, 0}}, pts).size(), 1u);
  // Two squares sharing a corner.
  const std::vector<Vec2> two{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}, {2, 2}, {1, 2}};
  auto pair = walk_loops({{0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 4}, {4, 5}, {5, 6}, {6, 2}}, two);
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0].size(), 4u);
  EXPECT_EQ(pair[1].size(), 4u);
  // A hole touching the outline at one node is walked in the same loop.
  const std::vector<Vec2> h{{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {3, 1}};
  auto touching = walk_loops({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {1, 5}, {5, 6}, {6, 1}}, h);
  ASSERT_EQ(touching.size(), 1u);
  EXPECT_EQ(touching[0], (Loop{{0, 0}, {2, 0}, {1, 1}, {3, 1}, {2, 0}, {4, 0}, {4, 4}, {0, 4}}));
}

}  // namespace
}  // namespace meshops::polygon_arrangement
