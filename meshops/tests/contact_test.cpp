#include <gtest/gtest.h>

#include <cmath>

#include "meshops/clip.h"

using namespace meshops;
using namespace meshops::clip;

namespace {
Triangle scaled(const Triangle& t, double s) { return {t.a * s, t.b * s, t.c * s}; }
Triangle moved(const Triangle& t, const Vec3& d) { return {t.a + d, t.b + d, t.c + d}; }
const Triangle kUnit{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
}  // namespace

TEST(Contact, DegenerateAtATolerance) {
  // An edge of exactly tol passes the edge test; twice the area equal to tol^2 is degenerate.
  EXPECT_FALSE((Triangle{{0, 0, 0}, {0.5, 0, 0}, {0, 4, 0}}).is_degenerated(0.5));
  EXPECT_TRUE((Triangle{{0, 0, 0}, {1, 0, 0}, {0.5, 0.25, 0}}).is_degenerated(0.5));
  EXPECT_FALSE((Triangle{{0, 0, 0}, {1, 0, 0}, {0.5, 0.26, 0}}).is_degenerated(0.5));
  Triangle line{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  for (double tol : {0.0, 1e-15, 1.0}) EXPECT_TRUE(line.is_degenerated(tol)) << tol;
  EXPECT_FALSE(kUnit.is_degenerated());
  EXPECT_EQ(triangle_triangle_intersection(line, {{1, 1, -1}, {1, 1, 3}, {3, 0, 1}}), kNoContact);
  EXPECT_EQ(triangle_triangle_intersection({{1, 1, -1}, {1, 1, 3}, {3, 0, 1}}, line), kNoContact);
}

TEST(Contact, Segments) {
  // A segment of 5e-8 is tested as its start point, for small and large triangles alike.
  for (double s : {1e-6, 1.0, 1e6}) {
    Triangle t = scaled(kUnit, s);
    Vec3 p{0.25 * s, 0.25 * s, 0};
    EXPECT_EQ(segment_triangle_intersect(p, p + Vec3{0, 0, 5e-8}, t), 0.0) << s;
    EXPECT_EQ(segment_triangle_intersect(p + Vec3{0, 0, 1e-3 * s}, p + Vec3{0, 0, 1e-3 * s + 5e-8}, t), std::nullopt) << s;
  }
  // Crossing the plane inside the triangle, and outside it by more than the slack.
  EXPECT_DOUBLE_EQ(*segment_triangle_intersect({0.25, 0.25, -1}, {0.25, 0.25, 3}, kUnit), 0.25);
  EXPECT_EQ(segment_triangle_intersect({2, 2, -1}, {2, 2, 1}, kUnit), std::nullopt);
  EXPECT_EQ(segment_triangle_intersect({0.25, 0.25, 0.5}, {0.25, 0.25, 3}, kUnit), std::nullopt);  // ends before the plane
  // In the plane, through two edges with both ends outside: found by the 2D edge tests.
  std::optional<double> across = segment_triangle_intersect({-1, 0.25, 0}, {2, 0.25, 0}, kUnit);
  ASSERT_TRUE(across);
  EXPECT_NEAR(*across, 1.75 / 3.0, 1e-12);
  // In the plane with an end on the triangle: that end.
  EXPECT_EQ(segment_triangle_intersect({0.2, 0.2, 0}, {3, 0.2, 0}, kUnit), 0.0);
  EXPECT_EQ(segment_triangle_intersect({3, 0.2, 0}, {0.2, 0.2, 0}, kUnit), 1.0);
  // A triangle collapsed to a point, and an end that is not a number: no crossing.
  const double nan = std::nan("");
  EXPECT_EQ(segment_triangle_intersect({0, 0, -1}, {0, 0, 1}, Triangle{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), std::nullopt);
  EXPECT_EQ(segment_triangle_intersect({0.25, 0.25, -1}, {0.25, nan, 1}, kUnit), std::nullopt);
  // Parallel to the plane at more than eps from it.
  EXPECT_EQ(segment_triangle_intersect({0.2, 0.2, 1e-3}, {0.6, 0.2, 1e-3}, kUnit), std::nullopt);
}

TEST(Contact, Classes) {
  const Triangle big{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  const double eps = rel(std::sqrt(32.0));
  struct Case { const char* what; Triangle a, b; std::uint8_t cls; };
  const Case cases[] = {
      {"one shared corner", kUnit, {{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}, kCrossing},
      {"hinge on a shared edge", kUnit, {{1, 0, 0}, {0, 0, 0}, {0.5, -1, 1}}, kCrossing},
      {"piercing", kUnit, {{0.2, 0.2, -1}, {0.3, 0.2, 1}, {0.2, 0.3, 1}}, kCrossing},
      {"coplanar overlap", kUnit, {{0.2, 0.2, 0}, {1.2, 0.2, 0}, {0.2, 1.2, 0}}, kCoplanarContact},
      {"coplanar, reversed", kUnit, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, kCoplanarContact},
      {"coplanar, apart within the padded boxes", kUnit, moved(kUnit, {1 + 1e-5, 0, 0}), kNoContact},
      {"lifted off by 5 eps", big, moved(big, {0, 0, 5 * eps}), kNoContact},
      {"lifted off by 0.5 eps", big, moved(big, {0, 0, 0.5 * eps}), kCoplanarContact},
      {"nearly parallel, one corner within eps", big, {{1, 1, 0.5 * eps}, {2, 1, 2 * eps}, {1, 2, 3 * eps}}, kCoplanarContact},
      {"far apart", kUnit, moved(kUnit, {0, 0, 5}), kNoContact},
      {"above, not touching", kUnit, {{0.2, 0.2, 0.1}, {0.3, 0.2, 1}, {0.2, 0.3, 1}}, kNoContact},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(triangle_triangle_intersection(c.a, c.b), c.cls) << c.what;
    EXPECT_EQ(triangle_triangle_intersect(c.a, c.b, eps), c.cls != kNoContact) << c.what;
  }
  // Not-a-number corners make an empty box: no contact with anything.
  const double nan = std::nan("");
  EXPECT_EQ(triangle_triangle_intersection(kUnit, {{nan, 0, 0}, {nan, 1, 0}, {nan, 0, 1}}), kNoContact);
}
