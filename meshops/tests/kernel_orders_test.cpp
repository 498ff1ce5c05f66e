#include <gtest/gtest.h>

#include <cmath>

#include "meshops/bvh.h"
#include "meshops/fixer.h"

using namespace meshops;
using meshops::bvh::centre_before;

TEST(KernelOrders, HierarchyEntriesByAxis) {
  const Vec3 low{3, 2, 1}, high{1, 2, 3};
  struct Case { int axis; bool low_first, high_first; };
  // Axis 0 orders by x, 1 by y (equal here: neither first), 2 and any other value by z.
  for (Case c : {Case{0, false, true}, Case{1, false, false}, Case{2, true, false}, Case{7, true, false}}) {
    EXPECT_EQ(centre_before(c.axis, low, high), c.low_first) << c.axis;
    EXPECT_EQ(centre_before(c.axis, high, low), c.high_first) << c.axis;
  }
  EXPECT_TRUE(centre_before(0, {1, 0, 0}, {std::nan(""), 0, 0}));
  EXPECT_FALSE(centre_before(0, {std::nan(""), 0, 0}, {1, 0, 0}));
}

TEST(KernelOrders, SheetsLargestFirstInTheOrderFound) {
  // Sheets of 5, 9, 5 and 9 triangles, each tagged by its first triangle.
  std::vector<std::vector<std::uint32_t>> sheets = {std::vector<std::uint32_t>(5, 1), std::vector<std::uint32_t>(9, 2),
                                                    std::vector<std::uint32_t>(5, 3), std::vector<std::uint32_t>(9, 4)};
  meshops::fixer::order_sheets(sheets);
  std::vector<std::uint32_t> order;
  for (const auto& s : sheets) order.push_back(s.front());
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 4, 1, 3}));
  std::vector<std::vector<std::uint32_t>> none;
  meshops::fixer::order_sheets(none);
  EXPECT_TRUE(none.empty());
}
