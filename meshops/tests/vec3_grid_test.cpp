/*
 * Pins the geometric basics and the hashed point lookup built on them. Planes, boxes, cell keys
 * and hashes are checked against fixed values, many of them exact, so a change in rounding or
 * hashing shows up at once. The grid and the integer map are also run side by side with a simpler
 * equivalent, get followed by put and std::map, and must agree with it after the same operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "meshops/grid.h"
#include "meshops/vec3.h"

using namespace meshops;

TEST(Vec3, PlaneFromPoints) {
  struct Case { Vec3 a, b, c; bool exists; Vec3 normal; double d; };
  // The plane equation is normal · p + d = 0, so z = 1 gives d = -1, and swapping two points flips
  // the normal. Flatness is judged relative to the triangle's size: edges of 1 with a height of
  // 1e-8 give no plane, while a right triangle with legs of 1e-9 does, although its cross product
  // (1e-18) is far smaller than the rejected one (1e-8).
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true, {0, 0, 1}, 0},
      {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, true, {0, 0, 1}, -1},
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, true, {0, 0, -1}, 0},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, false, {}, 0},
      {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, false, {}, 0},
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-8, 0}, false, {}, 0},
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-6, 0}, true, {0, 0, 1}, 0},
      {{0, 0, 0}, {1e-9, 0, 0}, {0, 1e-9, 0}, true, {0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    auto p = Plane::from_points(c.a, c.b, c.c);
    ASSERT_EQ(p.has_value(), c.exists);
    if (!p) continue;
    EXPECT_EQ(p->normal, c.normal);
    EXPECT_EQ(p->d, c.d);
  }
}

TEST(Vec3, BoxDiagonalAndEmptiness) {
  Aabb b;
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.diagonal(), 0.0);
  b.add({1, 2, 3});
  EXPECT_FALSE(b.is_empty());
  EXPECT_EQ(b.diagonal(), 0.0);
  // A NaN coordinate must not disturb the bounds already gathered on that axis.
  b.add({std::nan(""), 2, 3});
  EXPECT_EQ(b.lower.x, 1.0);
  Aabb c;
  c.add({0, 0, 0});
  c.add({3, 4, 12});
  EXPECT_EQ(c.diagonal(), 13.0);
  Aabb big;
  big.add({0, 0, 0});
  // Squaring 1e300 overflows a double, so a plain sum of squares would give infinity here. The
  // ratio is checked with a tolerance because the result is rounded.
  big.add({1e300, 1e300, 0});
  EXPECT_NEAR(big.diagonal() / 1e300, std::sqrt(2.0), 1e-15);
  Aabb x_inverted;
  // One inverted axis is enough to make a box empty, even when the other two have extent.
  x_inverted.lower = {1, -5, -5};
  x_inverted.higher = {0, 5, 5};
  EXPECT_TRUE(x_inverted.is_empty());
}

TEST(Grid, GoldenKeysAndHashes) {
  struct Key { double x, y, z; std::uint32_t key; };
  // Keys wrap modulo 2^32 and then lose their top bit: x = -1 gives 2^32 - 0x0DA6B343 =
  // 0xF2594CBD, which becomes 0x72594CBD. 4294967297 is 2^32 + 1 and so shares the key of 1. The
  // fraction -2.5 is keyed as -3, and 7.25 as 7.
  const Key keys[] = {{0, 0, 0, 0}, {1, 0, 0, 0x0DA6B343u}, {-1, 0, 0, 0x72594CBDu},
                      {0, 1, 0, 0x58163841u}, {0, 0, 1, 0x4B1AB31Fu},
                      // Low 32 bits beyond the 32-bit range, beyond the 64-bit
                      // range, and of values that are not whole.
                      {4294967297.0, 0, 0, 0x0DA6B343u}, {-4294967297.0, 0, 0, 0x72594CBDu},
                      {1e19, -3e19, 0, 0x7BF00000u}, {-2.5, 0, 0, 0x570BE637u},
                      {0, 7.25, -1.8014398509481984e16, 0x689B89C7u}};
  for (const Key& k : keys) EXPECT_EQ(grid_cell_key(k.x, k.y, k.z), k.key);
  // Cells round halves up: with w = 1 the cell size is 2.
  struct Cell { double c; double k; };
  // The second argument of the call below is the inverse cell size: 1.0 * 0.5 = 0.5 rounds up to
  // 1, -0.5 rounds up to 0, and -0.55 goes to -1.
  const Cell cells[] = {{1.0, 1}, {-1.0, 0}, {0.9, 0}, {1.1, 1}, {-1.1, -1}};
  for (const Cell& c : cells) EXPECT_EQ(grid_cell_index(c.c, 0.5), c.k) << c.c;
  EXPECT_EQ(grid_cell_key(INFINITY, std::nan(""), 0), 0u);

  auto hash = [](std::initializer_list<std::uint64_t> vs) {
    IntHasher h;
    for (auto v : vs) h.write(v);
    return h.finish();
  };
  EXPECT_EQ(hash({0}), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(hash({1}), 0x910A2DEC89025CC1ull);
  EXPECT_EQ(hash({1, 2, 3}), 0x6AE515C1C0AC7E37ull);
}

TEST(Grid, FirstStoredMatchWinsWithinTheOpenRadius) {
  PointGrid g(1.0);
  g.put({0, 0, 0}, 7);
  EXPECT_EQ(g.get({0.9, 0, 0}), 7u);
  EXPECT_EQ(g.get({1, 0, 0}), std::nullopt);  // exactly w does not match

  PointGrid n(1.0);
  // With cells of size 2, 1.1 falls in cell 1 and 0.9 in cell 0, so a lookup confined to its own
  // cell would miss a point only 0.2 away.
  n.put({1.1, 0, 0}, 3);
  EXPECT_EQ(n.get({0.9, 0, 0}), 3u);  // found in the neighbour cell

  PointGrid f(1.0);
  f.put({0.5, 0, 0}, 1);
  f.put({-0.2, 0, 0}, 2);
  EXPECT_EQ(f.get({0, 0, 0}), 1u);  // not the nearest: the first stored
  // Removal needs the stored value to match as well as the point, so 99 leaves the entry with
  // value 1 in place.
  f.remove({0.5, 0, 0}, 99);
  EXPECT_EQ(f.get({0, 0, 0}), 1u);
  f.remove({0.5, 0, 0}, 1);
  EXPECT_EQ(f.get({0, 0, 0}), 2u);
}

// get_or_put files a point under the cell that put would choose: the same
// answers as get followed by put, for points on cell edges (the half-way
// rounding), negative and huge coordinates and coordinates that are not numbers.
TEST(Grid, GetOrPutMatchesGetThenPut) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Vec3> points = {{0, 0, 0},        {1, 1, 1},          {0.999, 1, 1},      {3, -1, 0.5},
                                    {-3, -1, -0.5},   {2.0000001, 0, 0},  {1.5, 1.5, 1.5},    {1e19, -1e19, 7},
                                    {1e19, -1e19, 7}, {inf, 0, 0},        {std::nan(""), 1, 1}, {-2.5, 4.5, -6.5},
                                    {-2.5, 4.5, -6.4}, {5e9, 5e9, -5e9},  {0.4, 0.4, 0.4}};
  // A radius of 0.5 makes the cells 1 wide, which puts coordinates such as 1.5 and -2.5 exactly
  // half-way between two cells.
  PointGrid both(0.5), split(0.5);
  for (std::uint32_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    std::optional<std::uint32_t> expected = split.get(points[i]);
    // A point that matches an earlier one is not stored. Point 2 lies 0.001 from point 1, so it
    // yields 1 and its own index is never filed.
    if (!expected) split.put(points[i], i);
    EXPECT_EQ(both.get_or_put(points[i], i), expected);
  }
  for (const Vec3& p : points) EXPECT_EQ(both.get(p), split.get(p));
  // remove looks in put's cell: it only finds what was filed there.
  for (std::uint32_t i = 0; i < points.size(); i += 2) {
    // Some of these indices were never filed, such as 2, and removing them must change nothing in
    // either grid.
    both.remove(points[i], i);
    split.remove(points[i], i);
  }
  for (const Vec3& p : points) EXPECT_EQ(both.get(p), split.get(p));
}

TEST(Grid, IntMapAgreesWithAReferenceMapThroughInsertsAndErases) {
  IntMap<std::uint64_t, std::uint32_t> m;
  std::map<std::uint64_t, std::uint32_t> ref;
  std::uint64_t x = 12345;
  for (int step = 0; step < 20000; ++step) {
    // A fixed start value makes the sequence repeat on every run. The key and the choice of
    // operation come from higher bits, because the low bits of such a generator repeat after short
    // periods.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    std::uint64_t key = (x >> 33) % 512;  // few keys: long probe runs and many erases
    if ((x >> 20) & 1) {
      bool inserted = m.insert(key, static_cast<std::uint32_t>(step)).second;
      // Both maps must keep the old value when the key is present. Each step inserts a different
      // value, so an overwrite would be seen in the final sweep.
      EXPECT_EQ(inserted, ref.emplace(key, static_cast<std::uint32_t>(step)).second);
    } else {
      EXPECT_EQ(m.erase(key), ref.erase(key) == 1);
    }
    ASSERT_EQ(m.size(), ref.size());
  }
  // Covers the whole key range, so keys that should be absent are checked too.
  for (std::uint64_t key = 0; key < 512; ++key) {
    auto it = ref.find(key);
    const std::uint32_t* v = m.find(key);
    ASSERT_EQ(v != nullptr, it != ref.end());
    if (v) EXPECT_EQ(*v, it->second);
  }
}
