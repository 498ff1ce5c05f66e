/*
 * Computes inverse tangent and cosine, sine, cosine and vector length without calling the C
 * library's own versions of them. atan reduces its argument to a small range and evaluates a
 * polynomial; atan2 adds the quadrant and acos is built on atan2. sin and cos share one reduction
 * to a quarter turn and one series.
 */
#include "meshops/coplanar/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace meshops::pmath {

namespace {

// Holds the sign, the exponent and the top 20 mantissa bits. With the sign cleared, comparing
// these words as integers orders doubles by magnitude.
std::uint32_t high_word(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return static_cast<std::uint32_t>(b >> 32);
}

// atan(0.5), atan(1), atan(1.5), atan(inf), each split into a leading part
// and the rest.
const double kAtanHi[4] = {4.63647609000806093515e-01, 7.85398163397448278999e-01, 9.82793723247329054082e-01,
                           1.57079632679489655800e+00};
const double kAtanLo[4] = {2.26987774529616870924e-17, 3.06161699786838301793e-17, 1.39033110312309984516e-17,
                           6.12323399573676603587e-17};
// Odd minimax polynomial of atan on [-7/16, 7/16].
const double kAT[11] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
                        -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                        6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
                        -3.65315727442169155270e-02, 1.62858201153657823623e-02};

const double kPi = 3.1415926535897931160e+00;
const double kPiLo = 1.2246467991473531772e-16;
const double kPiHalf = 1.5707963267948965580e+00;
const double kPiQuarter = 7.8539816339744827900e-01;

}  // namespace

double atan(double x) {
  const std::uint32_t hx = high_word(x);
  const std::uint32_t ix = hx & 0x7fffffffu;
  int id;
  if (ix >= 0x44100000u) {  // |x| >= 2^66
    // A NaN has all exponent bits set, so it lands in this branch and must be told apart from
    // large numbers.
    if (std::isnan(x)) return x + x;
    return (hx >> 31) ? -(kAtanHi[3] + kAtanLo[3]) : kAtanHi[3] + kAtanLo[3];
  }
  if (ix < 0x3fdc0000u) {    // |x| < 0.4375
    if (ix < 0x3e400000u) return x;  // |x| < 2^-27
    id = -1;
  } else {
    x = std::fabs(x);
    if (ix < 0x3ff30000u) {  // |x| < 1.1875
      if (ix < 0x3fe60000u) {
        id = 0;
        // Uses atan(x) = atan(c) + atan((x - c) / (1 + c x)), here with c = 0.5 and both parts of
        // the fraction doubled. The other branches use c = 1, 1.5 and infinity; x = 1 takes id 1,
        // reduces to 0 and returns pi/4.
        x = (2.0 * x - 1.0) / (2.0 + x);
      } else {
        id = 1;
        x = (x - 1.0) / (x + 1.0);
      }
    } else if (ix < 0x40038000u) {  // |x| < 2.4375
      id = 2;
      x = (x - 1.5) / (1.0 + 1.5 * x);
    } else {
      id = 3;
      x = -1.0 / x;
    }
  }
  const double z = x * x;
  const double w = z * z;
  const double s1 = z * (kAT[0] + w * (kAT[2] + w * (kAT[4] + w * (kAT[6] + w * (kAT[8] + w * kAT[10])))));
  const double s2 = w * (kAT[1] + w * (kAT[3] + w * (kAT[5] + w * (kAT[7] + w * kAT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  // The small low part joins the small polynomial term first, so its bits are not lost against the
  // leading part.
  const double r = kAtanHi[id] - ((x * (s1 + s2) - kAtanLo[id]) - x);
  return (hx >> 31) ? -r : r;
}

double atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (x == 1.0) return atan(y);
  const std::uint32_t hx = high_word(x), hy = high_word(y);
  const std::uint32_t ix = hx & 0x7fffffffu, iy = hy & 0x7fffffffu;
  const int m = static_cast<int>(((hy >> 31) & 1u) | ((hx >> 30) & 2u));  // 2 * sign(x) + sign(y)
  if (y == 0.0) {
    switch (m) {
      case 0:
      case 1: return y;
      case 2: return kPi;
      default: return -kPi;
    }
  }
  if (x == 0.0) return (hy >> 31) ? -kPiHalf : kPiHalf;
  if (std::isinf(x)) {
    if (std::isinf(y)) {
      switch (m) {
        case 0: return kPiQuarter;
        case 1: return -kPiQuarter;
        case 2: return 3.0 * kPiQuarter;
        default: return -3.0 * kPiQuarter;
      }
    }
    switch (m) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return kPi;
      default: return -kPi;
    }
  }
  if (std::isinf(y)) return (hy >> 31) ? -kPiHalf : kPiHalf;
  // Difference of the binary exponents. Above 60 the angle is pi/2 to double precision, and below
  // -60 with negative x it is pi, so the quotient is not needed.
  const int k = (static_cast<int>(iy) - static_cast<int>(ix)) >> 20;
  double z;
  if (k > 60) {
    z = kPiHalf + 0.5 * kPiLo;
  } else if ((hx >> 31) && k < -60) {
    z = 0.0;
  } else {
    z = atan(std::fabs(y / x));
  }
  switch (m) {
    case 0: return z;
    case 1: return -z;
    // Mirrors the first-quadrant angle for negative x: y = 1, x = -1 gives z = pi/4 and a result
    // of 3 pi/4.
    case 2: return kPi - (z - kPiLo);
    default: return (z - kPiLo) - kPi;
  }
}

double acos(double x) {
  if (!(x >= -1.0 && x <= 1.0)) return std::nan("");
  // The square root is the sine of the angle. The product form avoids the cancellation that 1 - x
  // * x suffers near -1 and 1.
  return atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

namespace {

// Taylor series of sin (start 1) or cos (start 0) for |x| <= pi/4, summed
// from the smallest term up.
double series(double x, int start) {
  double terms[14];
  double t = start == 1 ? x : 1.0;
  const double x2 = x * x;
  int k = start;
  for (int n = 0; n < 14; ++n, k += 2) {
    terms[n] = t;
    // Derives each term from the previous one: for sin, k = 1 divides by 2 * 3, giving -x^3/6; for
    // cos, k = 0 divides by 1 * 2, giving -x^2/2.
    t = -t * x2 / static_cast<double>((k + 1) * (k + 2));
  }
  double s = 0.0;
  for (int i = 13; i >= 0; --i) s += terms[i];
  return s;
}

// pi/2 in a 33-bit leading part (exact in products with small integers) and the rest.
const double kPio2Hi = 1.57079632673412561417e+00;
const double kPio2Lo = 6.07710050650619224932e-11;

// x = k pi/2 + r with |r| <= pi/4 (about), quadrant k mod 4.
double reduce(double x, int& quadrant) {
  // For x = 2 the quotient 1.27 rounds to k = 1, leaving r = 0.429 in quadrant 1, so sin(2) is
  // cos(0.429) = 0.909. For x = -2, k = -1 becomes quadrant 3.
  const double k = std::nearbyint(x / (kPio2Hi + kPio2Lo));
  quadrant = static_cast<int>(std::fmod(k, 4.0));
  if (quadrant < 0) quadrant += 4;
  return (x - k * kPio2Hi) - k * kPio2Lo;
}

}  // namespace

double sin(double x) {
  if (!std::isfinite(x)) return std::nan("");
  int q;
  const double r = reduce(x, q);
  switch (q) {
    case 0: return series(r, 1);
    case 1: return series(r, 0);
    case 2: return -series(r, 1);
    default: return -series(r, 0);
  }
}

double cos(double x) {
  if (!std::isfinite(x)) return std::nan("");
  int q;
  const double r = reduce(x, q);
  switch (q) {
    case 0: return series(r, 0);
    case 1: return -series(r, 1);
    case 2: return -series(r, 0);
    default: return series(r, 1);
  }
}

double hypot(double x, double y) {
  // Infinity is tested before NaN, so an infinite operand wins over a NaN one.
  if (std::isinf(x) || std::isinf(y)) return INFINITY;
  if (std::isnan(x) || std::isnan(y)) return std::nan("");
  double a = std::fabs(x), b = std::fabs(y);
  if (a < b) {
    const double t = a;
    a = b;
    b = t;
  }
  if (a == 0.0) return 0.0;
  // Scale by exact powers of two so that the squares neither overflow nor
  // lose the smaller operand to underflow.
  double scale = 1.0;
  if (a > 0x1p500) {
    scale = 0x1p600;
    a *= 0x1p-600;
    b *= 0x1p-600;
  } else if (a < 0x1p-500) {
    scale = 0x1p-600;
    a *= 0x1p600;
    b *= 0x1p600;
  }
  return std::sqrt(a * a + b * b) * scale;
}

}  // namespace meshops::pmath
