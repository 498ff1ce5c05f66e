// The self-intersection search, in stages:
//   1. scan_items: which triangles are items (live, uncollapsed) and which of
//      those can pair at all, and the extent of the latter;
//   2. order_along_curve: those triangles sorted along a space-filling curve
//      through their box centres, so that neighbours in space share leaves;
//   3. fill_index, build_levels: a compact box hierarchy over them;
//   4. find_pairs: every leaf walks the hierarchy once for all its triangles
//      and runs the pair test on the candidates;
//   5. order_pairs: the pairs in the order of the result.
// Which pairs the index yields does not depend on the curve order or on how
// the work was divided; the result's order is fixed in the last stage.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "meshops/analyzer.h"
#include "meshops/bvh.h"
#include "meshops/parallel.h"
#include "triangle_pairs.h"

namespace meshops {

namespace {

Triangle3 corners_of(const MeshStructure& s, std::uint32_t t) {
  const Tri& c = s.triangles[t];
  return {s.vertex_points[c[0]], s.vertex_points[c[1]], s.vertex_points[c[2]]};
}

Aabb bounds_of(const Triangle3& c) {
  Aabb b;
  for (const Vec3& p : c) b.add(p);
  return b;
}

// boxes_overlap(q, bounds_of(b)) for a triangle with finite corners, whose
// bounds are then the plain minimum and maximum of the corners.
bool exact_boxes_overlap(const Aabb& q, const Triangle3& b) {
  auto axis = [&](double lo, double hi, double u, double v, double w) {
    return hi >= std::min(std::min(u, v), w) && std::max(std::max(u, v), w) >= lo;
  };
  return axis(q.lower.x, q.higher.x, b[0].x, b[1].x, b[2].x) && axis(q.lower.y, q.higher.y, b[0].y, b[1].y, b[2].y) &&
         axis(q.lower.z, q.higher.z, b[0].z, b[1].z, b[2].z);
}

// The pair test with the second triangle prepared only once the cheap test
// against the first triangle's plane has not already settled it.
bool properly_intersect_with(const Triangle3& a, const PreparedTriangle& qa, const Triangle3& b,
                             std::optional<PreparedTriangle>& qb, double eps) {
  const Plane& pa = qa.plane;
  double d0 = pa.signed_distance(b[0]), d1 = pa.signed_distance(b[1]), d2 = pa.signed_distance(b[2]);
  if ((d0 > eps && d1 > eps && d2 > eps) || (d0 < -eps && d1 < -eps && d2 < -eps)) return false;
  if (!qb) qb = prepare_triangle(b, eps);
  return triangles_properly_intersect(a, qa, b, *qb, eps);
}

// Single-precision box that contains the double one: cheap to store and test,
// it only narrows the candidates; the exact boxes decide.
struct FloatBox {
  float lower[3], higher[3];
};

float round_down(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

float round_up(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

FloatBox float_box(const Aabb& b) {
  return {{round_down(b.lower.x), round_down(b.lower.y), round_down(b.lower.z)},
          {round_up(b.higher.x), round_up(b.higher.y), round_up(b.higher.z)}};
}

bool float_boxes_overlap(const FloatBox& a, const FloatBox& b) {
  return a.higher[0] >= b.lower[0] && b.higher[0] >= a.lower[0] && a.higher[1] >= b.lower[1] &&
         b.higher[1] >= a.lower[1] && a.higher[2] >= b.lower[2] && b.higher[2] >= a.lower[2];
}

void grow(FloatBox& into, const FloatBox& b) {
  for (int k = 0; k < 3; ++k) {
    into.lower[k] = std::min(into.lower[k], b.lower[k]);
    into.higher[k] = std::max(into.higher[k], b.higher[k]);
  }
}

std::uint32_t spread_bits(std::uint32_t v) {
  v &= 0x3ffu;
  v = (v | (v << 16)) & 0x030000ffu;
  v = (v | (v << 8)) & 0x0300f00fu;
  v = (v | (v << 4)) & 0x030c30c3u;
  v = (v | (v << 2)) & 0x09249249u;
  return v;
}

// ------------------------------------------------------------- 1. scan_items

struct ItemScan {
  std::size_t items = 0;               // live, uncollapsed triangles
  std::vector<std::uint64_t> pairable;  // those that can pair, ascending
  Aabb extent;                          // of the pairable triangles' corners
};

ItemScan scan_items(const Analyzer& an, const MeshStructure& s, double w, par::Policy policy) {
  // Triangles that are degenerate for the tolerance or have no plane never
  // pair and stay out of the index.
  const std::size_t nt = s.triangles.size();
  std::vector<std::uint8_t> kind(nt, 0);  // 1: an item, 2: an item that can pair
  ItemScan r;
  std::mutex lock;
  par::for_ranges(policy, 0, nt, [&](std::size_t b, std::size_t e) {
    Aabb ext;
    for (std::size_t i = b; i < e; ++i) {
      std::uint32_t t = static_cast<std::uint32_t>(i);
      if (s.is_deleted(t) || an.is_collapsed_triangle(t)) continue;
      Triangle3 c3 = corners_of(s, t);
      if (!prepare_triangle(c3, w).usable) {
        kind[i] = 1;
        continue;
      }
      kind[i] = 2;
      for (const Vec3& p : c3) ext.add(p);
    }
    std::lock_guard<std::mutex> g(lock);
    r.extent.add(ext.lower);
    r.extent.add(ext.higher);
  });
  r.pairable.reserve(s.live_triangle_count());
  for (std::size_t i = 0; i < nt; ++i) {
    r.items += kind[i] != 0;
    if (kind[i] == 2) r.pairable.push_back(i);
  }
  return r;
}

// ------------------------------------------------------ 2. order_along_curve

// Sorts the triangle indices in `keyed` (low 32 bits) along a space-filling
// curve through their box centres, 10 bits per axis; equal cells keep their
// ascending triangle order.
void order_along_curve(const MeshStructure& s, const Aabb& extent, std::vector<std::uint64_t>& keyed,
                       par::Policy policy) {
  const Vec3 size = extent.higher - extent.lower;
  auto scale = [](double e) { return e > 0.0 ? 1023.0 / e : 0.0; };
  const double sx = scale(size.x), sy = scale(size.y), sz = scale(size.z);
  const Vec3 lower = extent.lower;
  // Not-a-number (from an overflowing extent) falls to cell 0.
  auto cell = [](double v) {
    std::uint32_t c = v > 0.0 ? (v < 1023.0 ? static_cast<std::uint32_t>(v) : 1023u) : 0u;
    return static_cast<std::uint64_t>(spread_bits(c));
  };
  par::for_each(policy, 0, keyed.size(), [&](std::size_t i) {
    std::uint64_t& k = keyed[i];
    Aabb bb = bounds_of(corners_of(s, static_cast<std::uint32_t>(k)));
    Vec3 c3 = (bb.lower + bb.higher) * 0.5;
    std::uint64_t code =
        cell((c3.x - lower.x) * sx) | (cell((c3.y - lower.y) * sy) << 1) | (cell((c3.z - lower.z) * sz) << 2);
    k |= code << 32;
  });
  // Three stable counting passes of 10 bits over the code.
  const std::size_t nk = keyed.size();
  std::unique_ptr<std::uint64_t[]> tmp(new std::uint64_t[nk]);
  std::uint64_t* from = keyed.data();
  std::uint64_t* to = tmp.get();
  for (int shift = 32; shift < 62; shift += 10) {
    std::size_t counts[1025] = {};
    for (std::size_t i = 0; i < nk; ++i) ++counts[((from[i] >> shift) & 1023u) + 1];
    for (int d = 0; d < 1024; ++d) counts[d + 1] += counts[d];
    for (std::size_t i = 0; i < nk; ++i) to[counts[(from[i] >> shift) & 1023u]++] = from[i];
    std::swap(from, to);
  }
  if (from != keyed.data()) std::copy(from, from + nk, keyed.data());
}

// ------------------------------------------------- 3. fill_index, build_levels

// The triangles in curve order, grouped in leaves of kLeaf and paired up
// level by level.
constexpr std::size_t kLeaf = 8;

struct CandidateIndex {
  const MeshStructure* s = nullptr;
  double w = 0.0;
  // Per position in curve order; left uninitialised until the parallel pass
  // that fills them, so their pages are first touched there.
  std::size_t size = 0;
  std::unique_ptr<std::uint32_t[]> triangle;
  std::unique_ptr<FloatBox[]> box;
  std::vector<FloatBox> node_box;       // all levels, leaves first
  std::vector<std::uint32_t> node_last; // greatest triangle index below the node
  std::vector<std::size_t> level_begin; // node_box offset of each level, plus the end
};

void fill_index(CandidateIndex& x, const std::vector<std::uint64_t>& keyed, par::Policy policy) {
  x.size = keyed.size();
  x.triangle.reset(new std::uint32_t[x.size]);
  x.box.reset(new FloatBox[x.size]);
  par::for_each(policy, 0, keyed.size(), [&](std::size_t p) {
    std::uint32_t t = static_cast<std::uint32_t>(keyed[p]);
    x.triangle[p] = t;
    x.box[p] = float_box(bounds_of(corners_of(*x.s, t)));
  });
}

void build_levels(CandidateIndex& x) {
  const std::size_t m = x.size;
  std::size_t count = (m + kLeaf - 1) / kLeaf;
  x.level_begin.push_back(0);
  x.node_box.reserve(2 * count + 1);
  x.node_last.reserve(2 * count + 1);
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t b = k * kLeaf, e = std::min(m, b + kLeaf);
    FloatBox fb = x.box[b];
    std::uint32_t last = x.triangle[b];
    for (std::size_t p = b + 1; p < e; ++p) {
      grow(fb, x.box[p]);
      last = std::max(last, x.triangle[p]);
    }
    x.node_box.push_back(fb);
    x.node_last.push_back(last);
  }
  x.level_begin.push_back(x.node_box.size());
  while (count > 1) {
    std::size_t below = x.level_begin[x.level_begin.size() - 2];
    std::size_t next = (count + 1) / 2;
    for (std::size_t k = 0; k < next; ++k) {
      std::size_t c = below + 2 * k;
      FloatBox fb = x.node_box[c];
      std::uint32_t last = x.node_last[c];
      if (2 * k + 1 < count) {
        grow(fb, x.node_box[c + 1]);
        last = std::max(last, x.node_last[c + 1]);
      }
      x.node_box.push_back(fb);
      x.node_last.push_back(last);
    }
    x.level_begin.push_back(x.node_box.size());
    count = next;
  }
}

// ------------------------------------------------------------- 4. find_pairs

struct FoundPair {
  std::uint32_t first, second;
};

// Every intersecting pair of a triangle of leaf `leaf` with a later triangle.
// The leaf walks the index once for all its triangles.
void pairs_of_leaf(const CandidateIndex& x, std::size_t leaf, std::vector<std::uint64_t>& stack,
                   std::vector<FoundPair>& out) {
  const std::size_t m = x.size;
  const std::size_t r0 = leaf * kLeaf, n = std::min(m, r0 + kLeaf) - r0;
  std::uint32_t ta[kLeaf];
  Triangle3 a[kLeaf];
  PreparedTriangle qa[kLeaf];
  Aabb exact[kLeaf];
  std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < n; ++i) {
    ta[i] = x.triangle[r0 + i];
    a[i] = corners_of(*x.s, ta[i]);
    qa[i] = prepare_triangle(a[i], x.w);
    exact[i] = bounds_of(a[i]);
    first = std::min(first, ta[i]);
  }
  const FloatBox& q = x.node_box[leaf];
  const std::size_t levels = x.level_begin.size() - 1;
  stack.clear();
  stack.push_back(static_cast<std::uint64_t>(levels - 1) << 32);
  while (!stack.empty()) {
    std::uint64_t top = stack.back();
    stack.pop_back();
    std::size_t h = static_cast<std::size_t>(top >> 32), k = static_cast<std::uint32_t>(top);
    std::size_t node = x.level_begin[h] + k;
    if (x.node_last[node] <= first || !float_boxes_overlap(q, x.node_box[node])) continue;
    if (h > 0) {
      std::size_t below = x.level_begin[h] - x.level_begin[h - 1];
      std::uint64_t child = (static_cast<std::uint64_t>(h - 1) << 32) | (2 * k);
      if (2 * k + 1 < below) stack.push_back(child + 1);
      stack.push_back(child);
      continue;
    }
    for (std::size_t r = k * kLeaf, e = std::min(m, r + kLeaf); r < e; ++r) {
      const std::uint32_t tj = x.triangle[r];
      if (tj <= first || !float_boxes_overlap(q, x.box[r])) continue;
      const FloatBox& fb = x.box[r];
      bool loaded = false;
      Triangle3 b;
      std::optional<PreparedTriangle> qb;
      for (std::size_t i = 0; i < n; ++i) {
        if (tj <= ta[i] || !float_boxes_overlap(x.box[r0 + i], fb)) continue;
        if (!loaded) {
          b = corners_of(*x.s, tj);
          loaded = true;
        }
        if (!exact_boxes_overlap(exact[i], b)) continue;
        if (properly_intersect_with(a[i], qa[i], b, qb, x.w)) out.push_back({ta[i], tj});
      }
    }
  }
}

std::vector<FoundPair> find_pairs(const CandidateIndex& x, par::Policy policy) {
  const std::size_t leaves = x.level_begin[1];
  return par::collect<FoundPair>(policy, 0, leaves, [&](std::size_t b, std::size_t e, std::vector<FoundPair>& out) {
    std::vector<std::uint64_t> stack;
    for (std::size_t l = b; l < e; ++l) pairs_of_leaf(x, l, stack, out);
  });
}

// ------------------------------------------------------------ 5. order_pairs

// Pairs are listed by first triangle; a first triangle's partners in the
// order in which the box hierarchy over all items lists them.
void order_pairs(const Analyzer& an, const MeshStructure& s, std::size_t items, std::vector<FoundPair>& found) {
  std::sort(found.begin(), found.end(), [](const FoundPair& a, const FoundPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  bool shared_first = false;
  for (std::size_t i = 1; i < found.size() && !shared_first; ++i) shared_first = found[i].first == found[i - 1].first;
  if (!shared_first) return;
  auto is_item = [&](std::uint32_t t) { return !s.is_deleted(t) && !an.is_collapsed_triangle(t); };
  std::vector<std::uint32_t> item_of(s.triangles.size(), 0);
  std::vector<Aabb> boxes;
  boxes.reserve(items);
  for (std::uint32_t t = 0; t < s.triangles.size(); ++t) {
    if (!is_item(t)) continue;
    item_of[t] = static_cast<std::uint32_t>(boxes.size());
    boxes.push_back(bounds_of(corners_of(s, t)));
  }
  bvh::Bvh bvh = bvh::Bvh::build(std::move(boxes));
  // Position of each item in the hierarchy's listing: leaf by leaf in node
  // order, each leaf's items in their stored order.
  std::vector<std::uint32_t> rank(items, 0);
  std::uint32_t next = 0;
  for (const bvh::Node& node : bvh.nodes())
    for (std::uint32_t it : bvh.items(node)) rank[it] = next++;
  for (FoundPair& f : found) f.second = item_of[f.second], f.first = item_of[f.first];
  std::sort(found.begin(), found.end(), [&](const FoundPair& a, const FoundPair& b) {
    return a.first != b.first ? a.first < b.first : rank[a.second] < rank[b.second];
  });
  std::vector<std::uint32_t> triangle_of(items);
  for (std::uint32_t t = 0; t < s.triangles.size(); ++t)
    if (is_item(t)) triangle_of[item_of[t]] = t;
  for (FoundPair& f : found) f.first = triangle_of[f.first], f.second = triangle_of[f.second];
}

}  // namespace

std::vector<TrianglePair> Analyzer::self_intersecting_triangle_pairs() const {
  const double w = s_.weld_distance();
  const par::Policy scan_policy = par::policy_for(s_.live_triangle_count(), kParallelSearchItems);
  ItemScan scan = scan_items(*this, s_, w, scan_policy);
  if (scan.items < 2 || scan.pairable.size() < 2) return {};
  order_along_curve(s_, scan.extent, scan.pairable, scan_policy);
  CandidateIndex x;
  x.s = &s_;
  x.w = w;
  fill_index(x, scan.pairable, scan_policy);
  std::vector<std::uint64_t>().swap(scan.pairable);
  build_levels(x);
  std::vector<FoundPair> found = find_pairs(x, par::policy_for(scan.items, kParallelSearchItems));
  if (found.empty()) return {};
  order_pairs(*this, s_, scan.items, found);
  std::vector<TrianglePair> result;
  result.reserve(found.size());
  for (const FoundPair& f : found) result.emplace_back(f.first, f.second);
  return result;
}

}  // namespace meshops
