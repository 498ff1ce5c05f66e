/*
 * Checks how loops are cleaned, split at crossings, grouped into outers with holes and tiled with
 * triangles. PolygonPath takes raw loops, with a flag that tells it to leave them as given;
 * get_holy_polys then groups them, and triangulate_loops or cut_and_retile turns loops into tiles.
 * Small cases have hand-worked answers. The two randomised tests instead compare the banded inside
 * test and the grouping with plain reference versions written here, on seeded input that includes
 * touching, repeated and non-finite loops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "meshops/coplanar/polygon_path.h"
#include "meshops/coplanar/reconstruct.h"

namespace meshops {
namespace {

using coplanar_reconstruct::Triangle;
using coplanar_reconstruct::triangulate_loops;
using polygon_path::PolygonPath;

double area(const std::vector<Triangle>& ts) {
  // Absolute areas ignore winding, so overlapping tiles add up instead of cancelling and show as a
  // wrong total.
  double s = 0.0;
  for (const Triangle& t : ts) s += std::fabs((t[1] - t[0]).cross(t[2] - t[0])) * 0.5;
  return s;
}

std::vector<Vec2> square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST(PolygonPaths, CleaningAndCuttingAtCrossings) {
  EXPECT_FALSE(polygon_path::remove_duplicates({{0, 0}, {1, 0}}));
  // A two-point loop is dropped when the path cleans its input and kept when the flag says to take
  // it as given.
  EXPECT_EQ(PolygonPath({{{0, 0}, {1, 0}}}, false).loops.size(), 0u);
  EXPECT_EQ(PolygonPath({{{0, 0}, {1, 0}}}, true).loops.size(), 1u);
  EXPECT_EQ(polygon_path::remove_duplicates({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}})->size(), 4u);
  // tau = 1e-6 * diagonal (10 * sqrt 2).
  const double tau = 1e-6 * std::hypot(10.0, 10.0);
  // Each point is compared with the last one kept, not with its predecessor: 0.8 tau is dropped,
  // but 1.6 tau is more than tau from 5 and stays, leaving five points. At the end of a loop the
  // same spacing leaves only four.
  auto mid = polygon_path::remove_duplicates({{0, 0}, {5, 0}, {5 + 0.8 * tau, 0}, {5 + 1.6 * tau, 0}, {10, 0}, {10, 10}});
  EXPECT_EQ(mid->size(), 5u);
  auto tail = polygon_path::remove_duplicates({{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5 + 0.8 * tau, 10}, {5 + 1.6 * tau, 10}});
  EXPECT_EQ(tail->size(), 4u);

  // Two edges cross at (1, 1). That point is inserted into both, and the loop is cut where it
  // passes the point twice, which gives two triangles. With the flag set, below, no cut is made.
  const PolygonPath bow({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, false);
  ASSERT_EQ(bow.loops.size(), 2u);
  EXPECT_EQ(bow.loops[0].points, (std::vector<Vec2>{{0, 0}, {1, 1}, {0, 2}}));
  EXPECT_EQ(bow.loops[1].points, (std::vector<Vec2>{{2, 2}, {2, 0}, {1, 1}}));
  EXPECT_EQ(bow.get_holy_polys().size(), 2u);
  EXPECT_EQ(PolygonPath({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, true).loops.size(), 1u);

  // Here a vertex, (3, 0), touches the middle of the bottom edge, and the loop is pinched apart
  // there in the same way.
  const PolygonPath touch({{{0, 0}, {6, 0}, {6, 4}, {4, 4}, {3, 0}, {2, 4}, {0, 4}}}, false);
  ASSERT_EQ(touch.loops.size(), 2u);
  EXPECT_EQ(touch.loops[0].points, (std::vector<Vec2>{{0, 0}, {3, 0}, {2, 4}, {0, 4}}));
  EXPECT_EQ(touch.loops[1].points, (std::vector<Vec2>{{6, 0}, {6, 4}, {4, 4}, {3, 0}}));
}

TEST(PolygonPaths, GroupingByContainment) {
  const PolygonPath holed({square(0, 0, 10, 10), square(2, 2, 4, 4)}, false);
  auto g = holed.get_holy_polys();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].outer, 0u);
  EXPECT_EQ(g[0].holes, std::vector<std::size_t>{1});
  const PolygonPath nested({square(0, 0, 10, 10), square(1, 1, 9, 9), square(2, 2, 3, 3)}, false);
  auto n = nested.get_holy_polys();
  // A loop inside a hole starts a group of its own, so loop 2 is an outer and not a second hole of
  // loop 0.
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].holes, std::vector<std::size_t>{1});
  EXPECT_EQ(n[1].outer, 2u);
  EXPECT_TRUE(n[1].holes.empty());
  // Equal loops do not count as containing each other, so neither becomes a hole.
  EXPECT_EQ(PolygonPath({square(0, 0, 1, 1), square(0, 0, 1, 1)}, false).get_holy_polys().size(), 2u);
  // Loop2d of 64 and 65 vertices: 9 columns, one or two words each.
  std::vector<Vec2> ring;
  for (int i = 0; i < 64; ++i) ring.push_back({std::cos(i * 0.1), std::sin(i * 0.1)});
  EXPECT_EQ(polygon_path::Loop2d::of(ring).cell_count, 9u);
  EXPECT_EQ(polygon_path::Loop2d::of({}).cell_count, 1u);
}

TEST(Retiling, FigureEightSquareWithHoleAndEmptyAnswers) {
  auto eight = triangulate_loops({{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}}, 0);
  ASSERT_TRUE(eight);
  ASSERT_EQ(eight->size(), 2u);
  EXPECT_EQ((*eight)[0], (Triangle{Vec2{1, 1}, Vec2{2, 2}, Vec2{0, 2}}));
  EXPECT_EQ((*eight)[1], (Triangle{Vec2{0, 0}, Vec2{2, 0}, Vec2{1, 1}}));

  // This hole runs against the outer loop's winding, while the one in the next test runs with it;
  // the area left is 100 - 4 = 96 either way.
  auto holed = triangulate_loops({square(0, 0, 10, 10), {{4, 4}, {4, 6}, {6, 6}, {6, 4}}}, 0);
  ASSERT_TRUE(holed);
  EXPECT_NEAR(area(*holed), 96.0, 1e-9);
  for (const Triangle& t : *holed) {
    const Vec2 c{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3};
    EXPECT_FALSE(c.x > 4 && c.x < 6 && c.y > 4 && c.y < 6);
  }
  // Loops without area give a result that is present but empty, unlike the missing one with which
  // cut_and_retile reports failure.
  EXPECT_TRUE(triangulate_loops({}, 0)->empty());
  EXPECT_TRUE(triangulate_loops({{{0, 0}, {1, 0}}}, 0)->empty());
  EXPECT_TRUE(triangulate_loops({{{0, 0}, {1, 0}, {2, 0}}}, 0)->empty());
  // A repeated closing point and a near-duplicate corner weld away.
  auto sq = triangulate_loops({{{0, 0}, {10, 0}, {10.00001, 0.000005}, {10, 10}, {0, 10}, {0, 0}}}, 0);
  ASSERT_TRUE(sq);
  EXPECT_EQ(sq->size(), 2u);
  EXPECT_NEAR(area(*sq), 100.0, 1e-9);
  // A spike's two-point piece is discarded.
  auto spike = triangulate_loops({{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 15}, {5, 10}, {0, 10}}}, 0);
  ASSERT_TRUE(spike);
  EXPECT_NEAR(area(*spike), 100.0, 1e-9);
}

TEST(Retiling, CutsAtTheLargestHoleAndGivesUpBelowSixCuts) {
  const PolygonPath path({square(0, 0, 10, 10), square(4, 4, 6, 6)}, false);
  auto cut = coplanar_reconstruct::cut_and_retile({square(0, 0, 10, 10), square(4, 4, 6, 6)}, path,
                                                  path.get_holy_polys(), 0);
  ASSERT_TRUE(cut);
  EXPECT_NEAR(area(*cut), 96.0, 1e-9);
  bool below = false, above = false;
  for (const Triangle& t : *cut) {
    const double cy = (t[0].y + t[1].y + t[2].y) / 3;
    if (cy < 5) below = true;
    if (cy > 5) {
      above = true;
      EXPECT_TRUE(below);  // the lower half comes first
    }
  }
  EXPECT_TRUE(below && above);
  // The last argument is the depth of cutting; at 6 even a plain square gets no answer.
  EXPECT_FALSE(coplanar_reconstruct::cut_and_retile({square(0, 0, 10, 10)}, path, {}, 6));
  EXPECT_FALSE(coplanar_reconstruct::cut_and_retile({{{0, 0}, {1, 0}, {2, 0}}}, path, {}, 0));
}


// The even-odd count over every edge, as the tiling's inside test states it.
bool plain_inside(const std::vector<std::vector<Vec2>>& loops, const Vec2& p) {
  std::size_t count = 0;
  for (const auto& l : loops) {
    const std::size_t n = l.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Vec2 a = i == 0 ? l[n - 1] : l[i - 1];
      const Vec2 b = i == 0 ? l[0] : l[i];
      // The half-open range in y counts a vertex shared by two edges once when the outline passes
      // through its height. Level edges satisfy neither range, so the division never sees equal
      // heights, and comparisons with NaN are false.
      if (((a.y <= p.y && p.y < b.y) || (b.y <= p.y && p.y < a.y)) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x))
        ++count;
    }
  }
  return count % 2 == 1;
}

TEST(Retiling, BandedInsideTestAnswersAsTheCountOverEveryEdge) {
  std::mt19937_64 rng(99);
  auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 200; ++round) {
    // Grid squares (points on their edges and corners are asked too), random
    // triangles, level and empty loops, one-point loops, and now and then a
    // height that is infinite or not a number.
    std::vector<std::vector<Vec2>> loops;
    std::vector<Vec2> asked;
    const int count = 1 + static_cast<int>(rng() % 30);
    for (int k = 0; k < count; ++k) {
      // Kinds 0 to 2 are squares on integer corners, and kind 0 has width 1 so that squares can
      // share whole edges. Kind 3 is a triangle, 4 a level loop, 5 an empty or one-point loop.
      const int kind = static_cast<int>(rng() % 6);
      if (kind < 3) {
        const double x = std::floor(unit() * 10), y = std::floor(unit() * 10), w = kind == 0 ? 1.0 : 0.5 + unit();
        loops.push_back(square(x, y, x + w, y + w));
        asked.push_back({x, y});
        asked.push_back({x + 0.5 * w, y + w});
        asked.push_back({x + w, y + 0.5 * w});
      } else if (kind == 3) {
        loops.push_back({{unit() * 10, unit() * 10}, {unit() * 10, unit() * 10}, {unit() * 10, unit() * 10}});
        asked.push_back(loops.back()[1]);
      } else if (kind == 4) {
        const double y = std::floor(unit() * 10);
        loops.push_back({{1, y}, {4, y}, {7, y}});
      } else {
        loops.push_back(rng() % 2 ? std::vector<Vec2>{} : std::vector<Vec2>{{unit() * 10, unit() * 10}});
      }
    }
    // Even rounds add an infinite height and odd rounds NaN; the loop that receives it may have
    // been empty.
    if (round % 13 == 0) loops.back().push_back({3, round % 2 ? nan : inf});
    if (round % 17 == 0) loops.front().push_back({round % 2 ? -inf : 2, -inf});
    for (int k = 0; k < 200; ++k) asked.push_back({unit() * 12 - 1, unit() * 12 - 1});
    // The plain count is zero for these three, since no edge can pass its comparisons with them,
    // and the bands must agree.
    asked.push_back({5, nan});
    asked.push_back({5, inf});
    asked.push_back({nan, 5});
    const coplanar_reconstruct::CrossingBands bands(loops);
    for (const Vec2& p : asked) EXPECT_EQ(bands.inside(p), plain_inside(loops, p)) << "round " << round;
  }
}


// Outer loops and their holes by the containment matrix of all loops, round
// after round, as the grouping states it.
std::vector<polygon_path::HolyPoly> plain_holy_polys(const PolygonPath& path) {
  std::vector<polygon_path::HolyPoly> out;
  // Holds original loop indices in rising order; M and taken are indexed by position in this list.
  std::vector<std::size_t> remaining(path.loops.size());
  for (std::size_t i = 0; i < remaining.size(); ++i) remaining[i] = i;
  while (!remaining.empty()) {
    const std::size_t c = remaining.size();
    // M[i][j] says that loop i contains loop j, so a column without entries marks an outer loop.
    std::vector<std::vector<bool>> M(c, std::vector<bool>(c, false));
    for (std::size_t i = 0; i < c; ++i)
      for (std::size_t j = 0; j < c; ++j)
        if (i != j) M[i][j] = PolygonPath::is_contained(path.loops[remaining[i]], path.loops[remaining[j]]);
    std::vector<bool> taken(c, false);
    bool any = false;
    for (std::size_t g = 0; g < c; ++g) {
      bool root = true;
      for (std::size_t h = 0; h < c && root; ++h)
        if (h != g && M[h][g]) root = false;
      if (!root) continue;
      taken[g] = any = true;
      polygon_path::HolyPoly hp;
      hp.outer = remaining[g];
      for (std::size_t l = 0; l < c; ++l) {
        if (l == g || !M[g][l]) continue;
        // l is a direct hole only if g alone contains it, so two outers can never claim the same
        // loop. With 0 around 1 around 2, the first round takes 0 with hole 1, and 2 becomes an
        // outer in the second.
        bool direct = true;
        for (std::size_t k = 0; k < c && direct; ++k)
          if (k != l && k != g && M[k][l]) direct = false;
        if (!direct) continue;
        taken[l] = true;
        hp.holes.push_back(remaining[l]);
      }
      out.push_back(std::move(hp));
    }
    // If each remaining loop lies in another one, nothing can be taken, and going on would repeat
    // the same round forever.
    if (!any) break;
    std::vector<std::size_t> next;
    for (std::size_t i = 0; i < c; ++i)
      if (!taken[i]) next.push_back(remaining[i]);
    remaining.swap(next);
  }
  return out;
}

TEST(PolygonPaths, GroupingLooksOnlyAtLoopsWhoseBoxesMeet) {
  std::mt19937_64 rng(5150);
  auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 150; ++round) {
    // Nested, touching, overlapping and repeated squares, triangles across
    // them, and now and then a loop with a coordinate that is not finite.
    std::vector<std::vector<Vec2>> loops;
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < count; ++k) {
      // Kind 3 repeats an earlier loop to test equal outlines; while there is none it falls
      // through to a random triangle.
      const int kind = static_cast<int>(rng() % 6);
      if (kind < 3) {
        const double x = std::floor(unit() * 8), y = std::floor(unit() * 8), w = 0.5 * (1 + static_cast<double>(rng() % 8));
        loops.push_back(square(x, y, x + w, y + w));
      } else if (kind == 3 && !loops.empty()) {
        loops.push_back(loops[rng() % loops.size()]);
      } else {
        loops.push_back({{unit() * 10, unit() * 10}, {unit() * 10, unit() * 10}, {unit() * 10, unit() * 10}});
      }
    }
    if (round % 11 == 0) loops.push_back({{1, 1}, {round % 2 ? nan : inf, 2}, {2, 3}});
    if (round % 13 == 0) loops.push_back({{-inf, -inf}, {inf, -inf}, {inf, inf}, {-inf, inf}});
    // The first mode cleans the loops and cuts them at crossings, the second takes them as they
    // are. Both groupings read the same path, so indices and order must match exactly.
    for (bool given : {false, true}) {
      const PolygonPath path(loops, given);
      const auto groups = path.get_holy_polys();
      const auto expected = plain_holy_polys(path);
      ASSERT_EQ(groups.size(), expected.size()) << "round " << round;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].outer, expected[g].outer) << "round " << round;
        EXPECT_EQ(groups[g].holes, expected[g].holes) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace meshops
