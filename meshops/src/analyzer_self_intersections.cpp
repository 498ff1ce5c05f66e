// The self-intersection search, in stages:
//   1. scan_items: which triangles are items (live, uncollapsed) and which of
//      those can pair at all, and the extent of the latter;
//   2. order_along_curve: those triangles sorted along a space-filling curve
//      through their box centres, so that neighbours in space share leaves;
//   3. fill_index, build_levels: a compact box hierarchy over them;
//   4. find_pairs: every leaf walks the hierarchy once for all its triangles,
//      towards the triangles after it in curve order, and runs the pair test
//      on the candidates, each pair smaller triangle first;
//   5. order_pairs: the pairs in the order of the result.
// Which pairs the index yields does not depend on the curve order or on how
// the work was divided; the result's order is fixed in the last stage.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "meshops/analyzer.h"
#include "meshops/bvh.h"
#include "meshops/job.h"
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

// The plain minimum and maximum of a triangle's corners along each axis: for
// a triangle with finite corners, its bounds.
struct CornerExtent {
  double lo[3], hi[3];
};

CornerExtent extent_of_corners(const Triangle3& b) {
  const double u[3][3] = {{b[0].x, b[1].x, b[2].x}, {b[0].y, b[1].y, b[2].y}, {b[0].z, b[1].z, b[2].z}};
  CornerExtent e;
  for (int k = 0; k < 3; ++k) {
    e.lo[k] = std::min(std::min(u[k][0], u[k][1]), u[k][2]);
    e.hi[k] = std::max(std::max(u[k][0], u[k][1]), u[k][2]);
  }
  return e;
}

// boxes_overlap(q, bounds_of(b)) for a triangle b with finite corners, given
// b's corner extent.
bool meets_extent(const Aabb& q, const CornerExtent& e) {
  return q.higher.x >= e.lo[0] && e.hi[0] >= q.lower.x && q.higher.y >= e.lo[1] && e.hi[1] >= q.lower.y &&
         q.higher.z >= e.lo[2] && e.hi[2] >= q.lower.z;
}

// Single-precision box that contains the double one: cheap to store and test,
// it only narrows the candidates; the exact boxes decide.
struct FloatBox {
  float lower[3], higher[3];
};

// The neighbouring float below or above f, for an f that a comparison with a
// number has just placed above or below it (so not not-a-number, and not the
// infinity on the far side): nextafter without the library call.
// (memcpy for the bits: the WebAssembly toolchain's library has no bit_cast.)
float float_step(float f, bool up) {
  if (f == 0.0f) return up ? std::numeric_limits<float>::denorm_min() : -std::numeric_limits<float>::denorm_min();
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  b = (f > 0.0f) == up ? b + 1 : b - 1;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

float float_below(float f) { return float_step(f, false); }
float float_above(float f) { return float_step(f, true); }

float round_down(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = float_below(f);
  return f;
}

float round_up(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = float_above(f);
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

// One position in curve order: what the walk tests first, side by side.
struct IndexItem {
  FloatBox box;
  std::uint32_t triangle;
};

// A node of any level: the box of its positions.
struct IndexNode {
  FloatBox box;
};

// Storage for n objects that the parallel fill constructs in place: unlike
// new T[n] for a type with member initialisers, nothing is written before
// the fill, so the pages are first touched by the threads that fill them.
template <class T>
struct InPlace {
  static_assert(std::is_trivially_destructible_v<T>);
  struct Release {
    void operator()(T* p) const { ::operator delete(static_cast<void*>(p)); }
  };
  static std::unique_ptr<T[], Release> allocate(std::size_t n) {
    return std::unique_ptr<T[], Release>(static_cast<T*>(::operator new(sizeof(T) * std::max<std::size_t>(n, 1))));
  }
};

struct CandidateIndex {
  const MeshStructure* s = nullptr;
  double w = 0.0;
  // Per position in curve order; left uninitialised until the parallel pass
  // that fills them, so their pages are first touched there.
  std::size_t size = 0;
  std::unique_ptr<IndexItem[]> item;
  std::unique_ptr<PreparedTriangle[], InPlace<PreparedTriangle>::Release> prepared;
  std::unique_ptr<IndexNode[]> node;     // all levels, leaves first
  std::vector<std::size_t> level_begin;  // node offset of each level, plus the end
};

void fill_index(CandidateIndex& x, const std::vector<std::uint64_t>& keyed, par::Policy policy) {
  x.size = keyed.size();
  x.item.reset(new IndexItem[x.size]);
  x.prepared = InPlace<PreparedTriangle>::allocate(x.size);
  par::for_each(policy, 0, keyed.size(), [&](std::size_t p) {
    std::uint32_t t = static_cast<std::uint32_t>(keyed[p]);
    Triangle3 c = corners_of(*x.s, t);
    x.item[p] = {float_box(bounds_of(c)), t};
    ::new (static_cast<void*>(&x.prepared[p])) PreparedTriangle(prepare_triangle(c, x.w));
  });
}

void build_levels(CandidateIndex& x) {
  const std::size_t m = x.size;
  std::size_t count = (m + kLeaf - 1) / kLeaf;
  std::size_t total = 0;
  for (std::size_t c = count;; c = (c + 1) / 2) {
    total += c;
    if (c <= 1) break;
  }
  x.node.reset(new IndexNode[total]);
  x.level_begin.assign(1, 0);
  std::size_t at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t b = k * kLeaf, e = std::min(m, b + kLeaf);
    FloatBox fb = x.item[b].box;
    for (std::size_t p = b + 1; p < e; ++p) grow(fb, x.item[p].box);
    x.node[at++] = {fb};
  }
  x.level_begin.push_back(at);
  while (count > 1) {
    std::size_t below = x.level_begin[x.level_begin.size() - 2];
    std::size_t next = (count + 1) / 2;
    for (std::size_t k = 0; k < next; ++k) {
      IndexNode n = x.node[below + 2 * k];
      if (2 * k + 1 < count) grow(n.box, x.node[below + 2 * k + 1].box);
      x.node[at++] = n;
    }
    x.level_begin.push_back(at);
    count = next;
  }
}

// ------------------------------------------------------------- 4. find_pairs

struct FoundPair {
  std::uint32_t first, second;
};

// Every intersecting pair of a triangle of leaf `leaf` with a triangle later
// in curve order, so that each pair is met once. A node is entered only when
// it reaches past the leaf and its box meets the leaf's. The pair test always
// takes the triangle with the smaller index first.
void pairs_of_leaf(const CandidateIndex& x, std::size_t leaf, std::vector<FoundPair>& out) {
  const std::size_t m = x.size;
  const std::size_t r0 = leaf * kLeaf, n = std::min(m, r0 + kLeaf) - r0;
  // The leaf's boxes by axis, so that one pass without branches tells which
  // of its triangles a candidate's box meets.
  float lo[3][kLeaf], hi[3][kLeaf];
  std::uint32_t ta[kLeaf];
  // Read only for the leaf's own n slots, which are filled first.
  pairs_detail::Unset<Triangle3, kLeaf> a_slots;
  pairs_detail::Unset<Aabb, kLeaf> exact_slots;
  Triangle3* a = a_slots.at;
  Aabb* exact = exact_slots.at;
  for (std::size_t i = 0; i < kLeaf; ++i) {
    if (i >= n) {
      for (int k = 0; k < 3; ++k) lo[k][i] = 0.0f, hi[k][i] = 0.0f;
      continue;
    }
    const IndexItem& it = x.item[r0 + i];
    for (int k = 0; k < 3; ++k) lo[k][i] = it.box.lower[k], hi[k][i] = it.box.higher[k];
    ta[i] = it.triangle;
    a[i] = corners_of(*x.s, ta[i]);
    exact[i] = bounds_of(a[i]);
  }
  const PreparedTriangle* qa = &x.prepared[r0];
  const FloatBox q = x.node[leaf].box;
  const std::size_t levels = x.level_begin.size() - 1;
  // Node k of level h holds leaves [k << h, (k + 1) << h).
  auto enters = [&](std::size_t h, std::size_t k) {
    return ((k + 1) << h) > leaf && float_boxes_overlap(q, x.node[x.level_begin[h] + k].box);
  };
  // Depth-first over (level, index); at most one pending sibling per level.
  struct Ref {
    std::uint32_t level, k;
  };
  Ref stack[2 * 64];
  std::size_t top = 0;
  if (enters(levels - 1, 0)) stack[top++] = {static_cast<std::uint32_t>(levels - 1), 0};
  while (top > 0) {
    const Ref ref = stack[--top];
    if (ref.level > 0) {
      const std::size_t h = ref.level - 1;
      const std::size_t width = x.level_begin[h + 1] - x.level_begin[h];
      const std::size_t c = 2 * static_cast<std::size_t>(ref.k);
      if (c + 1 < width && enters(h, c + 1))
        stack[top++] = {static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(c + 1)};
      if (enters(h, c)) stack[top++] = {static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(c)};
      continue;
    }
    // Within the leaf itself only the positions after the query's.
    const bool self = ref.k == leaf;
    job::tick();
    for (std::size_t r = ref.k * kLeaf + (self ? 1 : 0), e = std::min(m, ref.k * kLeaf + kLeaf); r < e; ++r) {
      const IndexItem& it = x.item[r];
      if (!float_boxes_overlap(q, it.box)) continue;
      const FloatBox& fb = it.box;
      const std::size_t before = self ? r - r0 : n;  // the leaf's slots that come before r
      unsigned hits = 0;
      for (std::size_t i = 0; i < kLeaf; ++i) {
        const bool meets = (i < before) & (hi[0][i] >= fb.lower[0]) & (fb.higher[0] >= lo[0][i]) &
                           (hi[1][i] >= fb.lower[1]) & (fb.higher[1] >= lo[1][i]) & (hi[2][i] >= fb.lower[2]) &
                           (fb.higher[2] >= lo[2][i]);
        hits |= static_cast<unsigned>(meets) << i;
      }
      if (hits == 0) continue;
      const std::uint32_t tj = it.triangle;
      const Triangle3 b = corners_of(*x.s, tj);
      const PreparedTriangle& qb = x.prepared[r];
      // The candidate's exact extent, once for all the slots its box meets.
      const CornerExtent eb = extent_of_corners(b);
      for (; hits != 0; hits &= hits - 1) {
        const std::size_t i = static_cast<std::size_t>(std::countr_zero(hits));
        if (!meets_extent(exact[i], eb)) continue;
        if (ta[i] < tj) {
          if (triangles_properly_intersect(a[i], qa[i], b, qb, x.w)) out.push_back({ta[i], tj});
        } else if (triangles_properly_intersect(b, qb, a[i], qa[i], x.w)) {
          out.push_back({tj, ta[i]});
        }
      }
    }
  }
}

std::vector<FoundPair> find_pairs(const CandidateIndex& x, par::Policy policy) {
  const std::size_t leaves = x.level_begin[1];
  return par::collect<FoundPair>(policy, 0, leaves, [&](std::size_t b, std::size_t e, std::vector<FoundPair>& out) {
    job::Held held;
    for (std::size_t l = b; l < e; ++l) {
      pairs_of_leaf(x, l, out);
      held.set(out.capacity() * sizeof(FoundPair));
    }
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
  job::Held held;
  held.set(2 * found.size() * sizeof(FoundPair));
  order_pairs(*this, s_, scan.items, found);
  std::vector<TrianglePair> result;
  result.reserve(found.size());
  for (const FoundPair& f : found) result.emplace_back(f.first, f.second);
  return result;
}

}  // namespace meshops
