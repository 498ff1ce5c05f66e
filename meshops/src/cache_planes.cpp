// Ray directions of the inside test and canonical cut planes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "clip_detail.h"
#include "meshops/cache.h"

namespace meshops::cache {

const std::array<Vec3, 9>& classify_dirs() {
  // No component of any direction is zero and no two are parallel, so a ray
  // grazing one triangle edge is unlikely to graze another along a second.
  static const std::array<Vec3, 9> dirs = [] {
    const Vec3 seeds[9] = {{0.532, 0.198, 0.823},   {-0.741, 0.611, 0.279}, {0.288, -0.837, 0.466},
                           {-0.372, -0.451, -0.811}, {0.914, -0.233, -0.331}, {-0.201, 0.869, -0.452},
                           {0.655, 0.503, -0.564},   {-0.833, -0.276, 0.479}, {0.121, 0.947, 0.297}};
    std::array<Vec3, 9> out;
    for (int i = 0; i < 9; ++i) {
      const Vec3& s = seeds[i];
      double len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
      out[i] = {s.x / len, s.y / len, s.z / len};
    }
    return out;
  }();
  return dirs;
}

namespace {

// Nearest integer of c / 0.001, halves rounded up, saturated to the range
// of a signed 64-bit integer; not-a-number gives 0.
std::int64_t quantize(double c) {
  double q = c / 0.001;
  double k = std::floor(q + 0.5);
  if (k - q > 0.5) k -= 1.0;
  if (std::isnan(k)) return 0;
  if (k >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (k < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(k);
}

// k + d without overflow at the saturated ends.
std::int64_t neighbour(std::int64_t k, int d) {
  if ((d > 0 && k == std::numeric_limits<std::int64_t>::max()) ||
      (d < 0 && k == std::numeric_limits<std::int64_t>::min()))
    return k;
  return k + d;
}

// No plane: the end of a cell's chain, the head of an empty cell.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

CellKey cell_key(const Vec3& n) { return {quantize(n.x), quantize(n.y), quantize(n.z)}; }

std::uint64_t CellHasher::hash(const CellKey& k) {
  std::uint64_t h = 0;
  for (std::int64_t x : k) {
    h = (h ^ static_cast<std::uint64_t>(x)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

namespace {

// The planes of a triangle list read through tri(i): a plane for every
// triangle thick enough to have one, and the list of those triangles ordered
// by area, largest first, the lower index first among equal areas.
template <class Tri>
std::vector<std::optional<Plane>> cut_planes_of(std::size_t n, Tri&& tri, const Aabb& vertex_bounds,
                                                par::Policy policy) {
  // Each triangle's own plane goes straight into its slot of the result and
  // its area beside it; a triangle too thin for a plane keeps an empty slot.
  std::vector<std::optional<Plane>> result(n);
  std::vector<double> areas(n);
  par::for_ranges(policy, 0, n, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      const clip::Triangle t = tri(i);
      Vec3 nrm = (t.b - t.a).cross(t.c - t.a);
      double len = nrm.length();
      double lmax = max_num(max_num((t.b - t.a).length(), (t.c - t.a).length()), (t.c - t.b).length());
      if (!(nrm.dot(nrm) > 0.0) || max_num(1e-7 * lmax, 1e-15) * lmax >= len) continue;
      Plane p;
      p.normal = clip::detail::normalized(nrm / len);
      p.d = -p.normal.dot(t.a);
      result[i] = p;
      areas[i] = len * 0.5;
    }
  });
  // The triangles with a plane by area, largest first, the lower index first
  // among equal areas (a stable sort of them in index order).
  struct ByArea {
    double area;
    std::uint32_t triangle;
  };
  std::size_t planes = 0;
  for (std::size_t i = 0; i < n; ++i) planes += result[i].has_value() ? 1 : 0;
  std::vector<ByArea> order;
  order.reserve(planes);
  for (std::size_t i = 0; i < n; ++i)
    if (result[i]) order.push_back({areas[i], static_cast<std::uint32_t>(i)});
  std::vector<double>().swap(areas);
  std::stable_sort(order.begin(), order.end(), [](const ByArea& x, const ByArea& y) { return x.area > y.area; });
  const double tol = max_num(1e-7 * vertex_bounds.diagonal(), 1e-15);
  // Cells in one open-addressed table, their planes in one array chained in
  // insertion order: a cell is only ever looked up, and its planes are tried
  // in the order they came. A cell keeps no key of its own: its key is that
  // of its first plane, worked out again when a probe reaches it.
  std::uint64_t slots = 1024;
  while (slots < 2 * static_cast<std::uint64_t>(order.size())) slots *= 2;
  const std::uint64_t mask = slots - 1;
  struct Cell {
    std::uint32_t head = kNone, tail = kNone;
  };
  struct Stored {
    Plane plane;
    std::uint32_t next;
  };
  std::vector<Cell> table(slots);
  // One bit per hash value of the cells that hold a plane, in a table small
  // enough to stay in cache: a clear bit rules a cell out without touching
  // the cell table, and most of the 27 neighbours are ruled out so.
  std::uint64_t bits = 1024;
  while (bits < 16 * static_cast<std::uint64_t>(order.size())) bits *= 2;
  const std::uint64_t bit_mask = bits - 1;
  std::vector<std::uint64_t> occupied(bits / 64, 0);
  std::vector<Stored> stored;
  stored.reserve(order.size());
  auto find = [&](const CellKey& k, std::uint64_t h) -> Cell* {
    for (std::uint64_t b = h & mask;; b = (b + 1) & mask) {
      Cell& c = table[b];
      if (c.head == kNone) return &c;
      if (cell_key(stored[c.head].plane.normal) == k) return &c;
    }
  };
  for (const ByArea& o : order) {
    const Plane own = *result[o.triangle];
    const CellKey key = cell_key(own.normal);
    const Plane* match = nullptr;
    for (int dx = -1; dx <= 1 && !match; ++dx)
      for (int dy = -1; dy <= 1 && !match; ++dy)
        for (int dz = -1; dz <= 1 && !match; ++dz) {
          const CellKey near = {neighbour(key[0], dx), neighbour(key[1], dy), neighbour(key[2], dz)};
          const std::uint64_t h = CellHasher::hash(near);
          const std::uint64_t b = h & bit_mask;
          if (!((occupied[b / 64] >> (b % 64)) & 1u)) continue;
          const Cell* cell = find(near, h);
          for (std::uint32_t q = cell->head; q != kNone; q = stored[q].next) {
            const Plane& p = stored[q].plane;
            if (p.normal.dot(own.normal) >= 0.999999995 && std::fabs(p.d - own.d) <= tol) {
              match = &p;
              break;
            }
          }
        }
    if (match) {
      result[o.triangle] = *match;
    } else {
      const std::uint64_t h = CellHasher::hash(key);
      occupied[(h & bit_mask) / 64] |= 1ull << ((h & bit_mask) % 64);
      Cell* cell = find(key, h);
      const std::uint32_t q = static_cast<std::uint32_t>(stored.size());
      stored.push_back({own, kNone});
      if (cell->head == kNone) {
        cell->head = q;
      } else {
        stored[cell->tail].next = q;
      }
      cell->tail = q;
    }
  }
  return result;
}

}  // namespace

std::vector<std::optional<Plane>> build_cut_planes(const std::vector<clip::Triangle>& triangles,
                                                   const Aabb& vertex_bounds) {
  return cut_planes_of(
      triangles.size(), [&](std::size_t i) -> const clip::Triangle& { return triangles[i]; }, vertex_bounds,
      par::Policy::plain_loop);
}

std::vector<std::optional<Plane>> build_cut_planes_packed(std::span<const double> corners, const Aabb& vertex_bounds,
                                                          par::Policy policy) {
  return cut_planes_of(
      corners.size() / 9,
      [&](std::size_t i) {
        const double* k = corners.data() + 9 * i;
        return clip::Triangle{{k[0], k[1], k[2]}, {k[3], k[4], k[5]}, {k[6], k[7], k[8]}};
      },
      vertex_bounds, policy);
}

}  // namespace meshops::cache
