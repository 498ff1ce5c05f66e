#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "meshops/cache.h"
#include "test_support.h"

using namespace meshops;
using cache::InsideRule;
using cache::TriangleCache;

namespace {
const Mesh& cube() {
  static const Mesh m = testkit::box({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
  return m;
}
}  // namespace

TEST(InsideTest, PointsAgainstTheUnitCube) {
  const TriangleCache c = TriangleCache::with_rule(cube(), InsideRule::Parity);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { Vec3 p; bool inside; };
  const Case cases[] = {
      {{0, 0, 0}, true},
      {{2, 0, 0}, false},              // outside the box: no ray cast
      {{0.1, 0.2, 0.5}, false},        // on the top face: the upward rays cross nothing
      {{0.1, 0.2, -0.5}, true},        // on the bottom face: the upward rays leave once
      {{0.4999, 0.4999, 0.4999}, true},  // near a corner: the rays leaving next to it are dropped
      {{0.5 + 1e-10, 0, 0}, false},    // within the box margin, but outside
      {{nan, 0, 0}, false},
  };
  for (const Case& k : cases) EXPECT_EQ(c.is_inside(k.p), k.inside) << k.p.x << " " << k.p.y << " " << k.p.z;
  // From the centre the first three rays leave once each, through the outward side.
  for (int r = 0; r < 3; ++r) {
    std::optional<cache::Crossings> x = c.ray_parity({0, 0, 0}, cache::classify_dirs()[r]);
    ASSERT_TRUE(x.has_value()) << r;
    EXPECT_EQ(x->crossings, 1u);
    EXPECT_EQ(x->winding, 1);
  }
  EXPECT_EQ(c.margin, 1e-9 * std::sqrt(3.0));
}

TEST(InsideTest, RaysThatAreNotCounted) {
  const TriangleCache c = TriangleCache::with_rule(cube(), InsideRule::Parity);
  // Through the diagonal edge that two triangles of the top face share.
  EXPECT_FALSE(c.ray_parity({0, 0, 0}, Vec3{0, 0, 1}).has_value());
  // Grazing the top face: a cosine below 0.02.
  const Vec3 graze = Vec3{1, 0.3, 0.015} / Vec3{1, 0.3, 0.015}.length();
  EXPECT_FALSE(c.node_crossings({-0.6, -0.1, 0.49}, graze, std::vector<std::uint32_t>{2, 3}).has_value());
  // Parallel to the top face: not met at all.
  std::optional<cache::Crossings> along = c.node_crossings({-1, 0.1, 0.5}, {1, 0, 0}, std::vector<std::uint32_t>{2, 3});
  ASSERT_TRUE(along.has_value());
  EXPECT_EQ(along->crossings, 0u);
}

TEST(InsideTest, RulesMeshesWithoutVolumeAndOverlaps) {
  const TriangleCache empty = TriangleCache::with_rule(Mesh{}, InsideRule::Parity);
  EXPECT_FALSE(empty.is_inside({0, 0, 0}));
  EXPECT_EQ(empty.margin, 0.0);
  EXPECT_TRUE(empty.triangle_bounds.is_empty());

  Mesh shifted = cube();
  for (Vec3& p : shifted.positions) p.x += 0.3;
  const Mesh both = testkit::concat(cube(), shifted);
  EXPECT_FALSE(TriangleCache::with_rule(both, InsideRule::Parity).is_inside({0.1, 0, 0}));
  EXPECT_TRUE(TriangleCache::with_rule(both, InsideRule::Winding).is_inside({0.1, 0, 0}));

  // A flat mesh has no thickness: anything off its plane fails the box test.
  const Mesh flat = testkit::mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  EXPECT_FALSE(TriangleCache::with_rule(flat, InsideRule::Parity).is_inside({0.2, 0.2, 1e-6}));
}

TEST(InsideTest, WalkVisitsNearerChildrenFirstAndStopsAtTheLimit) {
  // 24 unit boxes along x: a root over two leaves of 12.
  std::vector<Aabb> boxes;
  for (int i = 0; i < 24; ++i) {
    Aabb b;
    b.add({double(i), 0, 0});
    b.add({double(i) + 1, 1, 1});
    boxes.push_back(b);
  }
  const bvh::Bvh h = bvh::Bvh::build(boxes);
  ASSERT_EQ(h.nodes().size(), 3u);
  std::vector<std::size_t> seen;
  auto record = [&](std::span<const std::uint32_t> items) {
    seen.push_back(items.empty() ? 999 : items.front());
    return std::numeric_limits<double>::infinity();
  };
  // From the far end towards the start: the second leaf comes first.
  h.walk(0, {40, 0.5, 0.5}, {-1, 0, 0}, record, std::numeric_limits<double>::infinity());
  EXPECT_EQ(seen, (std::vector<std::size_t>{999, 12, 0}));
  seen.clear();
  auto stop = [&](std::span<const std::uint32_t> items) {
    seen.push_back(items.empty() ? 999 : items.front());
    return -std::numeric_limits<double>::infinity();
  };
  h.walk(0, {40, 0.5, 0.5}, {-1, 0, 0}, stop, std::numeric_limits<double>::infinity());
  EXPECT_EQ(seen, (std::vector<std::size_t>{999}));
  // A ray that points away meets nothing.
  seen.clear();
  h.walk(0, {40, 0.5, 0.5}, {1, 0, 0}, record, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(seen.empty());
}
