#include <gtest/gtest.h>

#include <cmath>

#include "meshops/geom2d.h"

using namespace meshops;
using namespace meshops::geom2d;

namespace {
using Idx = std::vector<std::size_t>;
std::vector<Vec2> regular(std::size_t n, bool clockwise) {
  std::vector<Vec2> p;
  for (std::size_t i = 0; i < n; ++i) {
    double a = 2 * 3.14159265358979323846 * static_cast<double>(i) / static_cast<double>(n);
    p.push_back({std::cos(a), clockwise ? -std::sin(a) : std::sin(a)});
  }
  return p;
}
}  // namespace

TEST(EarClipper, IndexLists) {
  struct Case {
    const char* name;
    std::vector<Vec2> points;
    std::optional<Idx> triangles;
  };
  const Case cases[] = {
      {"ccw triangle", {{0, 0}, {1, 0}, {0, 1}}, Idx{0, 1, 2}},
      {"cw triangle", {{0, 0}, {0, 1}, {1, 0}}, Idx{0, 1, 2}},
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, Idx{0, 1, 2, 0, 2, 3}},
      {"flat tip", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}}, Idx{0, 2, 3, 0, 3, 4}},
      {"one line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, Idx{}},
      {"repeated point", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, Idx{0, 1, 3, 0, 3, 4}},
      {"nearly repeated point", {{0, 0}, {1, 0}, {1 + 1e-9, 0}, {1, 1}, {0, 1}}, Idx{0, 1, 3, 0, 3, 4}},
      {"closing repeat", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, Idx{1, 2, 3, 1, 3, 4}},
      {"one point thrice", {{2, 3}, {2, 3}, {2, 3}}, Idx{}},
      {"spike", {{0, 0}, {2, 0}, {3, 0}, {2, 0}, {2, 1}, {0, 1}}, Idx{0, 1, 4, 0, 4, 5}},
      {"bow-tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, std::nullopt},
      {"bridged hole",
       {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}},
       Idx{3, 4, 5, 3, 5, 6, 2, 3, 6, 2, 6, 7, 1, 2, 7, 1, 7, 8, 0, 1, 8, 0, 8, 9}},
      {"two points", {{0, 0}, {1, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(triangulate_polygon(c.points), c.triangles) << c.name;
    const std::string log = testing::internal::GetCapturedStderr();
    // Only an outline without an ear leaves a line in the host's log.
    EXPECT_EQ(log, c.triangles || c.points.size() < 3
                       ? ""
                       : "kolmo-shell: triangulatePolygon: no ear clipping found for a 4-vertex outline\n")
        << c.name;
  }
}

TEST(EarClipper, LongOutlinesUseThePointIndex) {
  for (bool clockwise : {false, true}) {
    std::optional<Idx> t = triangulate_polygon(regular(150, clockwise));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->size(), 3u * 148u) << clockwise;
  }
  // The bridged hole again, with enough points on its outer sides for the index.
  std::vector<Vec2> line;
  for (int i = 0; i < 100; ++i) line.push_back({double(i), 0});
  EXPECT_FALSE(triangulate_polygon(line).has_value());
  line.pop_back();
  EXPECT_EQ(triangulate_polygon(line), Idx{});
  // The index answers a superset; a query at a point finds what is recorded there.
  std::vector<Vec2> pts = regular(120, false);
  PointBuckets b = PointBuckets::build(pts, {-1, -1}, {2, 2});
  BitSet all(pts.size(), true);
  std::vector<std::size_t> out;
  b.near(Box2{pts[7], pts[7]}, all, out);
  EXPECT_NE(std::find(out.begin(), out.end(), 7u), out.end());
}

TEST(HoleBridging, Outlines) {
  using L = std::vector<Vec2>;
  const L square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    const char* name;
    L outer;
    std::vector<L> holes;
    std::optional<L> result;
  };
  const Case cases[] = {
      {"no holes, reversed", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {}, L{{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"no holes, two points", {{1, 1}, {0, 0}}, {}, L{{1, 1}, {0, 0}}},
      {"one hole",
       square,
       {{{4, 4}, {6, 4}, {6, 6}, {4, 6}}},
       L{{0, 0}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {4, 6}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"one hole, outer clockwise",
       {{0, 10}, {10, 10}, {10, 0}, {0, 0}},
       {{{4, 4}, {6, 4}, {6, 6}, {4, 6}}},
       L{{0, 0}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {4, 6}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"two holes",
       square,
       {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}, {{6, 6}, {8, 6}, {8, 8}, {6, 8}}},
       L{{0, 0}, {1, 2}, {2, 2}, {6, 8}, {8, 8}, {8, 6}, {6, 6}, {6, 8}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 0},
         {10, 0}, {10, 10}, {0, 10}}},
      {"point hole", square, {{{5, 5}}}, L{{0, 0}, {5, 5}, {5, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"empty hole", square, {{}}, std::nullopt},
      {"empty outer", {}, {{{5, 5}}}, std::nullopt},
      {"hole outside",
       square,
       {{{20, 20}, {22, 20}, {22, 22}, {20, 22}}},
       L{{0, 0}, {10, 0}, {20, 22}, {22, 22}, {22, 20}, {20, 20}, {20, 22}, {10, 0}, {10, 10}, {0, 10}}},
      {"flat hole",
       square,
       {{{4, 5}, {5, 5}, {6, 5}}},
       L{{0, 0}, {4, 5}, {5, 5}, {6, 5}, {4, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_holes(c.outer, c.holes), c.result) << c.name;
}
