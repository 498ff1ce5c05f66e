#include "meshops/bvh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "meshops/parallel.h"

namespace meshops::bvh {

namespace {

// Stable merge sort with one caller-owned scratch buffer, so building the
// hierarchy allocates nothing per node. Any stable sort gives the same order.
template <class T, class Less>
void stable_sort_with(T* a, std::size_t n, T* tmp, Less less) {
  const std::size_t kRun = 24;
  for (std::size_t s = 0; s < n; s += kRun) {
    std::size_t e = std::min(n, s + kRun);
    for (std::size_t i = s + 1; i < e; ++i) {
      T v = a[i];
      std::size_t j = i;
      while (j > s && less(v, a[j - 1])) {
        a[j] = a[j - 1];
        --j;
      }
      a[j] = v;
    }
  }
  T* src = a;
  T* dst = tmp;
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

// Stable sort by an unsigned 64-bit key, least significant 11 bits first;
// a digit that every key shares costs no pass.
template <class T>
void radix_sort_with(T* a, std::size_t n, T* tmp) {
  constexpr int kBits = 11, kDigits = 6;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::uint32_t> counts(kDigits * kBuckets, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((a[i].key >> (d * kBits)) & (kBuckets - 1))];
  T* src = a;
  T* dst = tmp;
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* c = &counts[d * kBuckets];
    if (c[(src[0].key >> (d * kBits)) & (kBuckets - 1)] == n) continue;
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::uint32_t k = c[b];
      c[b] = sum;
      sum += k;
    }
    for (std::size_t i = 0; i < n; ++i) dst[c[(src[i].key >> (d * kBits)) & (kBuckets - 1)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

// A key whose unsigned order is nan_last_less on the coordinate: both zeros
// alike, every not-a-number alike and after all numbers.
std::uint64_t sort_key(double x) {
  if (std::isnan(x)) return ~std::uint64_t{0};
  if (x == 0.0) x = 0.0;
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Runs from this many items sort by digits instead of by merging.
constexpr std::size_t kRadixSort = 4096;

}  // namespace

namespace {
// Nodes in the subtree over m items at this depth: the shape depends only on
// the counts, so every subtree's node numbers are known before it is built.
std::uint32_t subtree_nodes(std::size_t m, std::uint32_t depth) {
  if (m < 13 || depth >= 24) return 1;
  return 1 + subtree_nodes(m / 2, depth + 1) + subtree_nodes(m - m / 2, depth + 1);
}
// Subtrees smaller than this are built on the calling thread.
constexpr std::size_t kParallelBuild = 8192;
}  // namespace

struct Bvh::Build {
  Bvh* h;
  Pair* pairs;
  Pair* scratch;
  const Vec3* centres;
};

Bvh Bvh::build(std::vector<Aabb> boxes) {
  Bvh h;
  h.boxes_ = std::move(boxes);
  std::vector<Pair> pairs(h.boxes_.size());
  std::vector<Vec3> centres(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Aabb& b = h.boxes_[i];
    centres[i] = (b.lower + b.higher) * 0.5;
    pairs[i] = {0, static_cast<std::uint32_t>(i)};
  }
  std::vector<Pair> scratch(pairs.size());
  h.nodes_.resize(subtree_nodes(pairs.size(), 0));
  Build b{&h, pairs.data(), scratch.data(), centres.data()};
  h.build_node(b, 0, pairs.size(), 0, 0);
  // Each leaf's items are its run of the finally ordered pair list.
  h.item_list_.resize(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) h.item_list_[i] = pairs[i].item;
  h.ray_nodes_.resize(h.nodes_.size());
  for (std::size_t i = 0; i < h.nodes_.size(); ++i) {
    const Node& n = h.nodes_[i];
    h.ray_nodes_[i] = {n.bounds, n.first, n.count, n.left.value_or(0), n.right.value_or(0)};
  }
  return h;
}

void Bvh::build_node(Build& b, std::size_t offset, std::size_t m, std::uint32_t depth, std::uint32_t k) {
  Pair* run = b.pairs + offset;
  Aabb bounds;
  for (std::size_t i = 0; i < m; ++i) {
    const Aabb& box = boxes_[run[i].item];
    if (box.lower.x > box.higher.x) continue;
    bounds.add(box.lower);
    bounds.add(box.higher);
  }
  Node& node = nodes_[k];
  node.bounds = bounds;
  if (m < 13 || depth >= 24) {
    node.first = static_cast<std::uint32_t>(offset);
    node.count = static_cast<std::uint32_t>(m);
    return;
  }
  Vec3 ext = bounds.lower.x > bounds.higher.x ? Vec3{} : bounds.higher - bounds.lower;
  int axis;
  if (ext.x > ext.y) axis = ext.x > ext.z ? 0 : 2;
  else axis = ext.y > ext.z ? 1 : 2;
  // The items sort by their centres on the axis (centre_before), each with
  // its key beside it so that the sort moves small records.
  const Vec3* centres = b.centres;
  if (axis == 0)
    for (std::size_t i = 0; i < m; ++i) run[i].key = sort_key(centres[run[i].item].x);
  else if (axis == 1)
    for (std::size_t i = 0; i < m; ++i) run[i].key = sort_key(centres[run[i].item].y);
  else
    for (std::size_t i = 0; i < m; ++i) run[i].key = sort_key(centres[run[i].item].z);
  if (m >= kRadixSort)
    radix_sort_with(run, m, b.scratch + offset);
  else
    stable_sort_with(run, m, b.scratch + offset, [](const Pair& x, const Pair& y) { return x.key < y.key; });
  std::size_t half = m / 2;
  std::uint32_t l = k + 1;
  std::uint32_t r = l + subtree_nodes(half, depth + 1);
  node.left = l;
  node.right = r;
  auto left = [&] { build_node(b, offset, half, depth + 1, l); };
  auto right = [&] { build_node(b, offset + half, m - half, depth + 1, r); };
  par::invoke(par::policy_for(m, kParallelBuild), left, right);
}

void Bvh::collect(std::uint32_t node, const Aabb& query, std::vector<std::uint32_t>& out) const {
  for (;;) {
    const Node& n = nodes_[node];
    if (!boxes_overlap(query, n.bounds)) return;
    for (std::uint32_t i = 0; i < n.count; ++i) {
      std::uint32_t item = item_list_[n.first + i];
      if (boxes_overlap(query, boxes_[item])) out.push_back(item);
    }
    if (n.left) collect(*n.left, query, out);
    if (!n.right) return;
    node = *n.right;
  }
}

}  // namespace meshops::bvh
