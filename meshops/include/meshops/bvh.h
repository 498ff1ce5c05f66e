// Bounding-volume hierarchy over a fixed list of boxes. Its shape and the
// order in which it reports items are deterministic and part of the results
// of its callers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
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
  // Walks the nodes whose boxes the ray o + t d (t >= 0) meets, nearer child
  // first. visitor(items of the node) gives the limit for the rest of that
  // subtree: nodes entered only beyond it are skipped.
  template <class Visitor>
  double walk(std::uint32_t node, const Vec3& o, const Vec3& d, Visitor& visitor, double limit) const;
  // Calls leaf(items) for every leaf that the ray o + t d (t >= 0) meets
  // together with all its ancestors, depth first, lower child first, until
  // leaf returns false. The boxes are met exactly as `walk` meets them, so
  // the two visit the same leaves when no limit cuts the walk short.
  template <class Leaf>
  void for_each_leaf_on_ray(const Vec3& o, const Vec3& d, Leaf&& leaf) const;
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Aabb>& boxes() const { return boxes_; }
  std::span<const std::uint32_t> items(const Node& n) const { return {item_list_.data() + n.first, n.count}; }

 private:
  // An item with the sort key of its centre coordinate on the axis being sorted.
  struct Pair { std::uint64_t key; std::uint32_t item; };
  struct Build;
  void build_node(Build& b, std::size_t offset, std::size_t m, std::uint32_t depth, std::uint32_t k);
  // The nodes again, packed for the ray walk: children 0 for a leaf.
  struct RayNode {
    Aabb bounds;
    std::uint32_t first, count, left, right;
  };
  std::vector<Node> nodes_;
  std::vector<RayNode> ray_nodes_;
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

// Entry distance max(entry, 0) of the ray into the box, none when it misses.
inline std::optional<double> slab_entry(const Aabb& box, const Vec3& o, const Vec3& d) {
  const Vec3 inv{1.0 / d.x, 1.0 / d.y, 1.0 / d.z};
  const double tx0 = (box.lower.x - o.x) * inv.x, tx1 = (box.higher.x - o.x) * inv.x;
  const double ty0 = (box.lower.y - o.y) * inv.y, ty1 = (box.higher.y - o.y) * inv.y;
  const double tz0 = (box.lower.z - o.z) * inv.z, tz1 = (box.higher.z - o.z) * inv.z;
  const double exit = min_num(min_num(max_num(tx0, tx1), max_num(ty0, ty1)), max_num(tz0, tz1));
  const double entry = max_num(max_num(min_num(tx0, tx1), min_num(ty0, ty1)), min_num(tz0, tz1));
  if (exit < 0.0 || entry > exit) return std::nullopt;
  return max_num(entry, 0.0);
}

template <class Visitor>
double Bvh::walk(std::uint32_t k, const Vec3& o, const Vec3& d, Visitor& visitor, double limit) const {
  const Node& n = nodes_[k];
  std::optional<double> entry = slab_entry(n.bounds, o, d);
  if (!entry || *entry > limit) return limit;
  limit = visitor(items(n));
  std::uint32_t kids[2];
  double dist[2];
  int count = 0;
  for (const std::optional<std::uint32_t>& c : {n.left, n.right}) {
    if (!c) continue;
    if (std::optional<double> e = slab_entry(nodes_[*c].bounds, o, d)) {
      kids[count] = *c;
      dist[count] = *e;
      ++count;
    }
  }
  if (count == 2 && dist[0] > dist[1]) {
    std::swap(kids[0], kids[1]);
    std::swap(dist[0], dist[1]);
  }
  for (int i = 0; i < count; ++i) {
    if (dist[i] > limit) continue;
    limit = walk(kids[i], o, d, visitor, limit);
  }
  return limit;
}

// Whether the ray o + t d (t >= 0) meets the box, with inv = 1 / d per
// component: the test of slab_entry, on the same values.
inline bool slab_meets(const Aabb& box, const Vec3& o, const Vec3& inv) {
  const double tx0 = (box.lower.x - o.x) * inv.x, tx1 = (box.higher.x - o.x) * inv.x;
  const double ty0 = (box.lower.y - o.y) * inv.y, ty1 = (box.higher.y - o.y) * inv.y;
  const double tz0 = (box.lower.z - o.z) * inv.z, tz1 = (box.higher.z - o.z) * inv.z;
  const double exit = min_num(min_num(max_num(tx0, tx1), max_num(ty0, ty1)), max_num(tz0, tz1));
  const double entry = max_num(max_num(min_num(tx0, tx1), min_num(ty0, ty1)), min_num(tz0, tz1));
  return !(exit < 0.0 || entry > exit);
}

template <class Leaf>
void Bvh::for_each_leaf_on_ray(const Vec3& o, const Vec3& d, Leaf&& leaf) const {
  if (ray_nodes_.empty()) return;
  const Vec3 inv{1.0 / d.x, 1.0 / d.y, 1.0 / d.z};
  // Depth is at most 24, so one fixed stack holds every pending sibling.
  std::uint32_t stack[64];
  int top = 0;
  std::uint32_t k = 0;
  if (!slab_meets(ray_nodes_[0].bounds, o, inv)) return;
  for (;;) {
    const RayNode& n = ray_nodes_[k];
    if (n.left == 0) {
      if (n.count != 0 && !leaf(std::span<const std::uint32_t>(item_list_.data() + n.first, n.count))) return;
    } else {
      const bool l = slab_meets(ray_nodes_[n.left].bounds, o, inv);
      const bool r = slab_meets(ray_nodes_[n.right].bounds, o, inv);
      if (l) {
        if (r) stack[top++] = n.right;
        k = n.left;
        continue;
      }
      if (r) {
        k = n.right;
        continue;
      }
    }
    if (top == 0) return;
    k = stack[--top];
  }
}

inline bool boxes_overlap(const Aabb& q, const Aabb& b) {
  return q.higher.x >= b.lower.x && b.higher.x >= q.lower.x && q.higher.y >= b.lower.y && b.higher.y >= q.lower.y &&
         q.higher.z >= b.lower.z && b.higher.z >= q.lower.z;
}

}  // namespace meshops::bvh
