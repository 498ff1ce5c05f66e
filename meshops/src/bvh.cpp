#include "meshops/bvh.h"

#include <algorithm>

namespace meshops {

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

}  // namespace

Bvh Bvh::build(std::vector<Aabb> boxes) {
  Bvh h;
  h.boxes_ = std::move(boxes);
  std::vector<Pair> pairs(h.boxes_.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Aabb& b = h.boxes_[i];
    pairs[i] = {static_cast<std::uint32_t>(i), (b.lower + b.higher) * 0.5};
  }
  std::vector<Pair> scratch(pairs.size());
  h.item_list_.reserve(pairs.size());
  h.nodes_.reserve(pairs.size() / 6 + 1);
  h.build_node(pairs.data(), pairs.size(), 0, scratch.data());
  return h;
}

std::uint32_t Bvh::build_node(Pair* run, std::size_t m, std::uint32_t depth, Pair* scratch) {
  Aabb bounds;
  for (std::size_t i = 0; i < m; ++i) {
    const Aabb& b = boxes_[run[i].item];
    if (b.lower.x > b.higher.x) continue;
    bounds.add(b.lower);
    bounds.add(b.higher);
  }
  std::uint32_t k = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(BvhNode{bounds, 0, 0, std::nullopt, std::nullopt});
  if (m < 13 || depth >= 24) {
    nodes_[k].first = static_cast<std::uint32_t>(item_list_.size());
    nodes_[k].count = static_cast<std::uint32_t>(m);
    for (std::size_t i = 0; i < m; ++i) item_list_.push_back(run[i].item);
    return k;
  }
  Vec3 ext = bounds.lower.x > bounds.higher.x ? Vec3{} : bounds.higher - bounds.lower;
  int axis;
  if (ext.x > ext.y) axis = ext.x > ext.z ? 0 : 2;
  else axis = ext.y > ext.z ? 1 : 2;
  auto coord = [axis](const Pair& p) { return axis == 0 ? p.centre.x : (axis == 1 ? p.centre.y : p.centre.z); };
  // NaN sorts last so that the comparison stays a strict weak ordering and the
  // order is the same on every platform.
  stable_sort_with(run, m, scratch, [&](const Pair& a, const Pair& b) { return nan_last_less(coord(a), coord(b)); });
  std::size_t half = m / 2;
  std::uint32_t l = build_node(run, half, depth + 1, scratch);
  std::uint32_t r = build_node(run + half, m - half, depth + 1, scratch);
  nodes_[k].left = l;
  nodes_[k].right = r;
  return k;
}

void Bvh::collect(std::uint32_t node, const Aabb& query, std::vector<std::uint32_t>& out) const {
  for (;;) {
    const BvhNode& n = nodes_[node];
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

}  // namespace meshops
