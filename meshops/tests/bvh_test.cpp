#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "meshops/bvh.h"
#include "meshops/parallel.h"

using namespace meshops;
using meshops::bvh::Bvh;

namespace {
Aabb box(double x0, double x1, double y0 = 0, double y1 = 1, double z0 = 0, double z1 = 1) {
  Aabb b;
  b.lower = {x0, y0, z0};
  b.higher = {x1, y1, z1};
  return b;
}
std::vector<std::uint32_t> query(const Bvh& h, const Aabb& q) {
  std::vector<std::uint32_t> out;
  h.collect(0, q, out);
  return out;
}
std::vector<std::uint32_t> items_of(const Bvh& h, std::size_t node) {
  auto s = h.items(h.nodes()[node]);
  return {s.begin(), s.end()};
}
}  // namespace

TEST(Bvh, ShapeFollowsCountsAndAxes) {
  Bvh empty = Bvh::build({});
  ASSERT_EQ(empty.nodes().size(), 1u);
  EXPECT_TRUE(empty.nodes()[0].bounds.is_empty());
  EXPECT_TRUE(query(empty, box(-1e9, 1e9)).empty());

  std::vector<Aabb> twelve, thirteen;
  for (int i = 0; i < 13; ++i) {
    // Descending x, so the sort visibly reorders.
    Aabb b = box(20.0 - i, 20.5 - i);
    if (i < 12) twelve.push_back(b);
    thirteen.push_back(b);
  }
  Bvh t12 = Bvh::build(twelve);
  ASSERT_EQ(t12.nodes().size(), 1u);
  EXPECT_EQ(items_of(t12, 0), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  Bvh t13 = Bvh::build(thirteen);
  ASSERT_EQ(t13.nodes().size(), 3u);
  EXPECT_EQ(*t13.nodes()[0].left, 1u);
  EXPECT_EQ(items_of(t13, 1), (std::vector<std::uint32_t>{12, 11, 10, 9, 8, 7}));
  EXPECT_EQ(items_of(t13, 2).size(), 7u);
  // Pre-order: the first child's leaf, then the second's.
  EXPECT_EQ(query(t13, box(-100, 100)), (std::vector<std::uint32_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));

  // Equal extents pick the later axis: (2, 2, 1) splits on y, (1, 1, 1) on z.
  struct AxisCase { double ex, ey, ez; int axis; };
  for (AxisCase c : {AxisCase{2, 2, 1, 1}, AxisCase{2, 1, 2, 2}, AxisCase{1, 1, 1, 2}, AxisCase{3, 1, 1, 0}}) {
    std::vector<Aabb> boxes;
    for (int i = 0; i < 13; ++i) {
      double t = (12 - i) / 12.0;  // descending along every axis
      Aabb b;
      b.lower = b.higher = {t * c.ex, t * c.ey, t * c.ez};
      boxes.push_back(b);
    }
    Bvh h = Bvh::build(boxes);
    // Whatever the axis, descending centres put the last six boxes first.
    EXPECT_EQ(items_of(h, 1), (std::vector<std::uint32_t>{12, 11, 10, 9, 8, 7})) << c.axis;
    Aabb root = h.nodes()[0].bounds;
    EXPECT_EQ(root.higher.x, c.ex);
  }
}

TEST(Bvh, QueriesAreClosedAndSkipNaN) {
  std::vector<Aabb> boxes;
  for (int i = 0; i < 40; ++i) boxes.push_back(box(i, i + 1));
  Aabb inverted = box(5, 3);
  boxes.push_back(inverted);
  Bvh h = Bvh::build(boxes);
  EXPECT_EQ(query(h, box(1, 1, 1, 1, 1, 1)), (std::vector<std::uint32_t>{0, 1}));  // touching at an edge counts
  EXPECT_TRUE(query(h, box(std::nan(""), 100)).empty());
  // Every item once, the inverted one included when its own test passes.
  auto all = query(h, box(0, 10));
  EXPECT_EQ(std::count(all.begin(), all.end(), 40u), 1);
  std::vector<Aabb> same(100, box(0, 1));
  Bvh s = Bvh::build(same);
  std::vector<std::uint32_t> expect(100);
  for (std::uint32_t i = 0; i < 100; ++i) expect[i] = i;
  EXPECT_EQ(query(s, box(0.5, 0.6)), expect);
  for (const auto& n : s.nodes()) EXPECT_LE(n.count, 12u);
}

TEST(Bvh, ParallelBuildGivesTheSerialTree) {
  // Large enough for the subtrees to be built on the pool; many equal centres
  // (a grid) so that stability matters.
  std::vector<Aabb> boxes;
  for (int i = 0; i < 150; ++i)
    for (int j = 0; j < 150; ++j) boxes.push_back(box(i % 37, i % 37 + 1, j, j + 0.5, (i * j) % 3, (i * j) % 3 + 2));
  auto snapshot = [&](std::size_t threads) {
    par::ThreadLimit limit(threads);
    Bvh h = Bvh::build(boxes);
    std::vector<std::uint32_t> flat;
    for (const auto& n : h.nodes()) {
      flat.push_back(n.first);
      flat.push_back(n.count);
      flat.push_back(n.left.value_or(0xFFFFFFFFu));
      flat.push_back(n.right.value_or(0xFFFFFFFFu));
      for (std::uint32_t item : h.items(n)) flat.push_back(item);
    }
    return flat;
  };
  EXPECT_EQ(snapshot(1), snapshot(8));
}

namespace {
// The hierarchy's leaf order built the plain way: a stable comparison sort by
// centre_before at every node, split at half.
void reference_leaves(const std::vector<Aabb>& boxes, std::vector<std::uint32_t> run, std::uint32_t depth,
                      std::vector<std::uint32_t>& out) {
  Aabb bounds;
  for (std::uint32_t i : run)
    if (!(boxes[i].lower.x > boxes[i].higher.x)) bounds.add(boxes[i].lower), bounds.add(boxes[i].higher);
  if (run.size() < 13 || depth >= 24) {
    out.insert(out.end(), run.begin(), run.end());
    return;
  }
  Vec3 ext = bounds.lower.x > bounds.higher.x ? Vec3{} : bounds.higher - bounds.lower;
  int axis = ext.x > ext.y ? (ext.x > ext.z ? 0 : 2) : (ext.y > ext.z ? 1 : 2);
  auto centre = [&](std::uint32_t i) { return (boxes[i].lower + boxes[i].higher) * 0.5; };
  std::stable_sort(run.begin(), run.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return bvh::centre_before(axis, centre(a), centre(b)); });
  const std::size_t half = run.size() / 2;
  reference_leaves(boxes, {run.begin(), run.begin() + half}, depth + 1, out);
  reference_leaves(boxes, {run.begin() + half, run.end()}, depth + 1, out);
}
}  // namespace

TEST(Bvh, LargeNodesSortLikeTheComparisonSort) {
  // Enough boxes for the large nodes' digit sort, with centres that stress
  // its key: both zeros, not-a-number, infinities, negatives and many ties.
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0, -0.0, nan, -nan, inf, -inf, -1.5, 1.5, -1e-300, 3.0};
  std::vector<Aabb> boxes;
  for (int i = 0; i < 12000; ++i) {
    const double x = i % 7 == 0 ? specials[(i / 7) % 10] : ((i * 7919) % 613) * 0.25 - 70.0;
    const double y = i % 11 == 0 ? specials[(i / 11) % 10] : -((i * 104729) % 401) * 0.5;
    const double z = (i % 5) * 1000.0 - 2000.0;
    Aabb b;
    b.lower = {x, y, z};
    b.higher = {x, y, z + 1.0};
    boxes.push_back(b);
  }
  std::vector<std::uint32_t> all(boxes.size()), expect;
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  reference_leaves(boxes, all, 0, expect);
  for (std::size_t threads : {1u, 8u}) {
    par::ThreadLimit limit(threads);
    const Bvh h = Bvh::build(boxes);
    std::vector<std::uint32_t> got;
    for (const auto& n : h.nodes())
      if (!n.left) got.insert(got.end(), h.items(n).begin(), h.items(n).end());
    EXPECT_EQ(got, expect) << threads;
  }
}
