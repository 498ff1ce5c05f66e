/*
 * Compares the portable math functions with the standard library on seeded samples and at fixed
 * special values. Samples are allowed a small gap, which ulps_apart counts in steps between
 * neighbouring doubles, except for acos, which has an absolute bound. The special values must
 * match exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "meshops/coplanar/portable_math.h"

namespace meshops {
namespace {

std::int64_t ulps_apart(double a, double b) {
  std::int64_t ia, ib;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  // Negative doubles order backwards as integers, so they are mirrored below zero. -0.0 becomes 0
  // and is no distance from 0.0; the smallest negative subnormal becomes -1.
  if (ia < 0) ia = std::numeric_limits<std::int64_t>::min() - ia;
  if (ib < 0) ib = std::numeric_limits<std::int64_t>::min() - ib;
  return ia > ib ? ia - ib : ib - ia;
}

TEST(PortableMath, Atan2StaysWithinAnUlpOfTheLibrary) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(-10.0, 10.0);
  std::uniform_int_distribution<int> expo(-40, 40);
  for (int i = 0; i < 20000; ++i) {
    const double y = std::ldexp(coord(rng), expo(rng)), x = std::ldexp(coord(rng), expo(rng));
    EXPECT_LE(ulps_apart(pmath::atan2(y, x), std::atan2(y, x)), 1) << y << " " << x;
  }
}

TEST(PortableMath, Atan2SpecialValues) {
  const double pi = 3.141592653589793;
  EXPECT_EQ(pmath::atan2(0.0, -1.0), pi);
  EXPECT_EQ(pmath::atan2(-0.0, -1.0), -pi);
  EXPECT_EQ(pmath::atan2(1.0, 0.0), pi / 2);
  EXPECT_EQ(pmath::atan2(-1.0, 0.0), -pi / 2);
  EXPECT_EQ(pmath::atan2(1.0, 1.0), pi / 4);
  EXPECT_EQ(pmath::atan2(1.0, -1.0), std::atan2(1.0, -1.0));
  // An equality check would accept 0.0 as well, since the two zeros compare equal; the sign bit
  // tells them apart.
  EXPECT_TRUE(std::signbit(pmath::atan2(-0.0, 1.0)));
  EXPECT_TRUE(std::isnan(pmath::atan2(NAN, 1.0)));
  EXPECT_EQ(pmath::atan2(INFINITY, -INFINITY), 3 * pi / 4);
}

TEST(PortableMath, SinCosAcosHypotAgreeWithTheLibrary) {
  // The clustering tolerances of the default angle of 0.001 rad.
  EXPECT_EQ(pmath::cos(0.001), 0.9999995000000417);
  // Twice the sine of half the angle is the distance between two unit normals 0.001 rad apart.
  EXPECT_EQ(2.0 * pmath::sin(0.0005), 0.0009999999583333338);
  for (double a : {0.0, 0.41, -0.53, 0.97, -1.13, 1.31, -1.47, 0.23, -0.79, 0.004}) {
    EXPECT_LE(ulps_apart(pmath::cos(a), std::cos(a)), 1) << a;
    EXPECT_LE(ulps_apart(pmath::sin(a), std::sin(a)), 1) << a;
  }
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 5000; ++i) {
    const double c = unit(rng);
    EXPECT_NEAR(pmath::acos(c), std::acos(c), 4e-16 * 4) << c;
    const double x = unit(rng) * 1e3, y = unit(rng) * 1e-3;
    EXPECT_LE(ulps_apart(pmath::hypot(x, y), std::hypot(x, y)), 1);
  }
  EXPECT_EQ(pmath::hypot(3.0, 4.0), 5.0);
  // Squaring 1e300 overflows, and squaring the 3e-320 of the next line gives zero, so a plain root
  // of summed squares would fail both.
  EXPECT_EQ(pmath::hypot(1e300, 1e300), std::hypot(1e300, 1e300));
  EXPECT_EQ(pmath::hypot(3e-320, 4e-320), std::hypot(3e-320, 4e-320));
  EXPECT_TRUE(std::isnan(pmath::acos(1.5)));
}

}  // namespace
}  // namespace meshops
