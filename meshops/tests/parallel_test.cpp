#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "meshops/parallel.h"

using namespace meshops;

TEST(Parallel, PoolFromTheThresholdOn) {
  EXPECT_EQ(par::policy_for(0, 1), par::Policy::plain_loop);
  EXPECT_EQ(par::policy_for(511, 512), par::Policy::plain_loop);
  EXPECT_EQ(par::policy_for(512, 512), par::Policy::pool);
}

TEST(Parallel, EveryIndexOnceAndPiecesJoinedInRangeOrder) {
  const std::size_t begin = 3, end = 20000;
  // The plain loop's answer: the multiples of 7, each followed by its square.
  std::vector<std::size_t> expected;
  for (std::size_t i = begin; i < end; ++i)
    if (i % 7 == 0) expected.insert(expected.end(), {i, i * i});
  auto piece = [](std::size_t b, std::size_t e, std::vector<std::size_t>& out) {
    for (std::size_t i = b; i < e; ++i)
      if (i % 7 == 0) out.insert(out.end(), {i, i * i});
  };
  for (par::Policy policy : {par::Policy::plain_loop, par::Policy::pool})
    for (std::size_t threads : {1u, 2u, 8u}) {
      par::ThreadLimit limit(threads);
      for (std::size_t grain : {0u, 1u, 7u, 100000u}) {
        par::set_default_grain(grain);
        std::unique_ptr<std::atomic<int>[]> seen(new std::atomic<int>[end]());
        par::for_each(policy, begin, end, [&](std::size_t i) { seen[i].fetch_add(1, std::memory_order_relaxed); });
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < end; ++i) wrong += seen[i].load() != (i >= begin ? 1 : 0);
        EXPECT_EQ(wrong, 0u) << threads << " threads, grain " << grain;
        EXPECT_EQ(par::collect<std::size_t>(policy, begin, end, piece), expected) << threads << " threads, grain " << grain;
      }
    }
  par::set_default_grain(0);
  // Empty ranges run nothing.
  bool ran = false;
  par::for_ranges(par::Policy::pool, 5, 5, [&](std::size_t, std::size_t) { ran = true; });
  par::invoke(par::Policy::plain_loop, [] {}, [] {});
  EXPECT_FALSE(ran);
  EXPECT_TRUE(par::collect<int>(par::Policy::pool, 9, 2, [](std::size_t, std::size_t, std::vector<int>& out) { out.push_back(1); }).empty());
}
