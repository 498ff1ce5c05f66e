// Bounding-volume hierarchy over a fixed list of boxes. Its shape and the
// order in which it reports items are deterministic and part of the results
// of its callers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "meshops/vec3.h"

namespace meshops::bvh {

struct Node {
  Aabb bounds;
  std::uint32_t first = 0;  // leaves: the node's items are item_list[first, first + count)
  std::uint32_t count = 0;
  std::optional<std::uint32_t> left, right;
};

class Bvh {
 public:
  static Bvh build(std::vector<Aabb> boxes);
  // Appends every item whose box overlaps the query (closed intervals), in pre-order.
  void collect(std::uint32_t node, const Aabb& query, std::vector<std::uint32_t>& out) const;
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Aabb>& boxes() const { return boxes_; }
  std::span<const std::uint32_t> items(const Node& n) const { return {item_list_.data() + n.first, n.count}; }

 private:
  struct Pair { std::uint32_t item; Vec3 centre; };
  struct Build;
  void build_node(Build& b, std::size_t offset, std::size_t m, std::uint32_t depth, std::uint32_t k);
  std::vector<Node> nodes_;
  std::vector<Aabb> boxes_;
  std::vector<std::uint32_t> item_list_;
};

// The order in which a node sorts its entries: ascending centre coordinate
// on the split axis (0: x, 1: y, any other value: z). Not-a-number sorts
// last, so that the order stays strict and the same on every platform.
inline bool centre_before(int axis, const Vec3& a, const Vec3& b) {
  if (axis == 0) return nan_last_less(a.x, b.x);
  if (axis == 1) return nan_last_less(a.y, b.y);
  return nan_last_less(a.z, b.z);
}

inline bool boxes_overlap(const Aabb& q, const Aabb& b) {
  return q.higher.x >= b.lower.x && b.higher.x >= q.lower.x && q.higher.y >= b.lower.y && b.higher.y >= q.lower.y &&
         q.higher.z >= b.lower.z && b.higher.z >= q.lower.z;
}

}  // namespace meshops::bvh
