#include "meshops/bvh.h"

#include <algorithm>

namespace meshops {

Bvh Bvh::build(std::vector<Aabb> boxes) {
  Bvh h;
  h.boxes_ = std::move(boxes);
  std::vector<Pair> pairs(h.boxes_.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Aabb& b = h.boxes_[i];
    pairs[i] = {static_cast<std::uint32_t>(i), (b.lower + b.higher) * 0.5};
  }
  h.build_node(pairs.data(), pairs.size(), 0);
  return h;
}

std::uint32_t Bvh::build_node(Pair* run, std::size_t m, std::uint32_t depth) {
  Aabb bounds;
  for (std::size_t i = 0; i < m; ++i) {
    const Aabb& b = boxes_[run[i].item];
    if (b.lower.x > b.higher.x) continue;
    bounds.add(b.lower);
    bounds.add(b.higher);
  }
  std::uint32_t k = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(BvhNode{bounds, {}, std::nullopt, std::nullopt});
  if (m < 13 || depth >= 24) {
    auto& items = nodes_[k].items;
    items.reserve(m);
    for (std::size_t i = 0; i < m; ++i) items.push_back(run[i].item);
    return k;
  }
  Vec3 ext = bounds.lower.x > bounds.higher.x ? Vec3{} : bounds.higher - bounds.lower;
  int axis;
  if (ext.x > ext.y) axis = ext.x > ext.z ? 0 : 2;
  else axis = ext.y > ext.z ? 1 : 2;
  auto coord = [axis](const Pair& p) { return axis == 0 ? p.centre.x : (axis == 1 ? p.centre.y : p.centre.z); };
  // NaN sorts last so that the comparison stays a strict weak ordering and the
  // order is the same on every platform.
  std::stable_sort(run, run + m, [&](const Pair& a, const Pair& b) { return nan_last_less(coord(a), coord(b)); });
  std::size_t half = m / 2;
  std::uint32_t l = build_node(run, half, depth + 1);
  std::uint32_t r = build_node(run + half, m - half, depth + 1);
  nodes_[k].left = l;
  nodes_[k].right = r;
  return k;
}

void Bvh::collect(std::uint32_t node, const Aabb& query, std::vector<std::uint32_t>& out) const {
  for (;;) {
    const BvhNode& n = nodes_[node];
    if (!boxes_overlap(query, n.bounds)) return;
    for (std::uint32_t item : n.items)
      if (boxes_overlap(query, boxes_[item])) out.push_back(item);
    if (n.left) collect(*n.left, query, out);
    if (!n.right) return;
    node = *n.right;
  }
}

}  // namespace meshops
