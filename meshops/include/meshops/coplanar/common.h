// Small helpers shared by the shared-plane passes: saturating conversions of
// floating-point cell coordinates, hashing of integer cell keys, and the
// stable orders every pass sorts by.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "meshops/grid.h"

namespace meshops::coplanar {

// A float as a signed 64-bit integer: values beyond the range clamp to its
// ends, NaN gives 0. The value is truncated towards zero; callers floor or
// round first.
inline std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

inline std::int64_t floor_cell(double v) { return saturate(std::floor(v)); }

// Nearest integer with halves going up: 2.5 gives 3, -2.5 gives -2.
inline double round_half_up(double v) {
  double f = std::floor(v);
  return v - f >= 0.5 ? f + 1.0 : f;
}

inline std::int64_t add_saturated(std::int64_t k, std::int64_t d) {
  if (d > 0 && k > std::numeric_limits<std::int64_t>::max() - d) return std::numeric_limits<std::int64_t>::max();
  if (d < 0 && k < std::numeric_limits<std::int64_t>::min() - d) return std::numeric_limits<std::int64_t>::min();
  return k + d;
}

template <std::size_t N>
struct CellHash {
  std::size_t operator()(const std::array<std::int64_t, N>& k) const {
    IntHasher h;
    for (std::int64_t v : k) h.write(static_cast<std::uint64_t>(v));
    return static_cast<std::size_t>(h.finish());
  }
};

using Cell2 = std::array<std::int64_t, 2>;
using Cell4 = std::array<std::int64_t, 4>;

// A stable merge sort by before(a, b). It is written out here rather than
// taken from the standard library so that the order it leaves around keys
// that compare as neither less nor greater (NaN under plain `<`) is the same
// in every build, and so that such keys cannot break it.
template <class T, class Before>
void stable_sort_by(std::vector<T>& items, Before before) {
  const std::size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buffer(items);
  std::vector<T>* src = &items;
  std::vector<T>* dst = &buffer;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Take from the right run only when it is strictly before the left.
        if (before((*src)[j], (*src)[i])) (*dst)[k++] = (*src)[j++];
        else (*dst)[k++] = (*src)[i++];
      }
      while (i < mid) (*dst)[k++] = (*src)[i++];
      while (j < hi) (*dst)[k++] = (*src)[j++];
    }
    std::swap(src, dst);
  }
  if (src != &items) items = std::move(*src);
}

// Indices 0..n-1 in the stable ascending order of key(i) under plain `<`:
// ties keep their index order.
template <class Key>
std::vector<std::size_t> stable_order(std::size_t n, Key key) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  stable_sort_by(order, [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return order;
}

}  // namespace meshops::coplanar
