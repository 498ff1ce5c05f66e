#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "meshops/cache.h"

using namespace meshops;
using namespace meshops::cache;
using clip::Triangle;

TEST(CacheTables, RayDirections) {
  // The shortest decimal forms of the seeds divided by their lengths, bit for bit.
  const char* expected[9][3] = {
      {"0.5321178771661346", "0.19804387157686965", "0.8231823550897157"},
      {"-0.7409099849049189", "0.6109257770268629", "0.2789661076767509"},
      {"0.2879037123096561", "-0.8367201638999381", "0.4658442011677075"},
      {"-0.3720919180570424", "-0.4511114382895864", "-0.8112003912480146"},
      {"0.9143447729813762", "-0.233087890705318", "-0.3311248576114174"},
      {"-0.20101346835358466", "0.869058228852065", "-0.45203028704388193"},
      {"0.654957429150613", "0.5029673081874172", "-0.5639633435739628"},
      {"-0.8332058272621407", "-0.27606819726812826", "0.4791183568530197"},
      {"0.12102063577775017", "0.9471615048060281", "0.2970506514544777"},
  };
  const std::array<Vec3, 9>& dirs = classify_dirs();
  EXPECT_EQ(&dirs, &classify_dirs());
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(dirs[i].x, std::strtod(expected[i][0], nullptr)) << i;
    EXPECT_EQ(dirs[i].y, std::strtod(expected[i][1], nullptr)) << i;
    EXPECT_EQ(dirs[i].z, std::strtod(expected[i][2], nullptr)) << i;
    EXPECT_NEAR(dirs[i].length(), 1.0, 2.3e-16) << i;
    for (int j = 0; j < i; ++j) EXPECT_LT(std::fabs(dirs[i].dot(dirs[j])), 0.999) << i << " " << j;
  }
}

TEST(CacheTables, CellKeysAndTheirHash) {
  EXPECT_EQ(CellHasher::hash({0, 0, 0}), 0u);
  EXPECT_EQ(CellHasher::hash({1, 2, 3}), 0x1BD423E2A4BD1A0Aull);
  EXPECT_EQ(cell_key({0.0005, -0.0005, 0.0015}), (CellKey{1, 0, 2}));  // halves round up
  EXPECT_EQ(cell_key({1, -1, 0.00049}), (CellKey{1000, -1000, 0}));
  EXPECT_EQ(cell_key({std::nan(""), 1e300, -1e300}),
            (CellKey{0, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}));
}

TEST(CacheTables, CutPlanes) {
  Aabb unit;
  unit.add({0, 0, 0});
  unit.add({4, 4, 4});
  EXPECT_TRUE(build_cut_planes({}, Aabb{}).empty());
  const Triangle small{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Triangle large{{1, 1, 1e-9}, {4, 1, 1e-9}, {1, 4, 1e-9}};  // same plane within the tolerance
  const Triangle flipped{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  const Triangle line{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  const Triangle apart{{0, 0, 1e-3}, {1, 0, 1e-3}, {0, 1, 1e-3}};  // offset beyond the tolerance
  std::vector<std::optional<Plane>> p = build_cut_planes({small, large, flipped, line, apart}, unit);
  ASSERT_EQ(p.size(), 5u);
  ASSERT_TRUE(p[0] && p[1] && p[2] && p[4]);
  EXPECT_FALSE(p[3]);
  // The smaller takes the larger's plane bit for bit.
  EXPECT_EQ(p[0]->normal, p[1]->normal);
  EXPECT_EQ(p[0]->d, p[1]->d);
  EXPECT_EQ(p[1]->d, -1e-9);
  // Opposite orientation and a different offset keep planes of their own.
  EXPECT_EQ(p[2]->normal, (Vec3{0, 0, -1}));
  EXPECT_EQ(p[4]->d, -1e-3);

  // Equal areas: the lower index registers and lends its plane.
  const Triangle low{{0, 0, 2e-9}, {1, 0, 2e-9}, {0, 1, 2e-9}};
  const Triangle high{{2, 2, 0}, {3, 2, 0}, {2, 3, 0}};
  std::vector<std::optional<Plane>> eq = build_cut_planes({low, high}, unit);
  EXPECT_EQ(eq[1]->d, -2e-9);
  std::vector<std::optional<Plane>> eq2 = build_cut_planes({high, low}, unit);
  EXPECT_EQ(eq2[1]->d, 0.0);

  // Normals just past the threshold stay apart even in one cell.
  const double tilt = 1.1e-4;  // dot product 1 - tilt^2 / 2 < 0.999999995
  const Triangle tilted{{0, 0, 0}, {1, 0, tilt}, {0, 1, 0}};
  std::vector<std::optional<Plane>> tp = build_cut_planes({large, tilted}, unit);
  EXPECT_EQ(cell_key(tp[0]->normal), cell_key(tp[1]->normal));
  EXPECT_NE(tp[0]->normal, tp[1]->normal);
  const Triangle slight{{0, 0, 0}, {1, 0, 0.9e-4}, {0, 1, 0}};
  std::vector<std::optional<Plane>> sp = build_cut_planes({large, slight}, unit);
  EXPECT_EQ(sp[1]->normal, sp[0]->normal);
}

TEST(CacheTables, CanonicalPlanesAreBuiltOnceForConcurrentCallers) {
  CanonicalPlanes table;
  std::atomic<int> builds{0};
  auto build = [&] {
    ++builds;
    // Long enough that the other callers arrive while it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return build_cut_planes({Triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, Aabb{});
  };
  std::vector<std::optional<Plane>> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = table.plane(0, build); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto& p : seen) {
    ASSERT_TRUE(p);
    EXPECT_EQ(p->normal, (Vec3{0, 0, 1}));
  }
  EXPECT_FALSE(table.plane(1, build));  // beyond the table
  EXPECT_EQ(builds.load(), 1);
  CanonicalPlanes moved = std::move(table);
  EXPECT_TRUE(moved.plane(0, build));
  EXPECT_EQ(builds.load(), 1);
}
