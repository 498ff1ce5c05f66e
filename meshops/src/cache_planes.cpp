// Ray directions of the inside test and canonical cut planes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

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

struct Candidate {
  std::size_t triangle;
  double area;
  Plane plane;
};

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

std::vector<std::optional<Plane>> build_cut_planes(const std::vector<clip::Triangle>& triangles,
                                                   const Aabb& vertex_bounds) {
  std::vector<std::optional<Plane>> result(triangles.size());
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const clip::Triangle& t = triangles[i];
    Vec3 nrm = (t.b - t.a).cross(t.c - t.a);
    double len = nrm.length();
    double lmax = max_num(max_num((t.b - t.a).length(), (t.c - t.a).length()), (t.c - t.b).length());
    if (!(nrm.dot(nrm) > 0.0) || max_num(1e-7 * lmax, 1e-15) * lmax >= len) continue;
    Plane p;
    p.normal = clip::detail::normalized(nrm / len);
    p.d = -p.normal.dot(t.a);
    candidates.push_back({i, len * 0.5, p});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.area > y.area; });
  const double tol = max_num(1e-7 * vertex_bounds.diagonal(), 1e-15);
  // Cell lists are only looked up; the planes in a cell keep their insertion order.
  std::unordered_map<CellKey, std::vector<Plane>, CellHasher> cells;
  cells.reserve(candidates.size());
  // One bit per hash value of the cells that hold a plane: a clear bit rules a
  // cell out without a map lookup, which most of the 27 neighbours are.
  std::uint64_t bits = 1024;
  while (bits < 16 * static_cast<std::uint64_t>(candidates.size())) bits *= 2;
  const std::uint64_t mask = bits - 1;
  std::vector<std::uint64_t> occupied(bits / 64, 0);
  for (const Candidate& c : candidates) {
    const CellKey key = cell_key(c.plane.normal);
    const Plane* match = nullptr;
    for (int dx = -1; dx <= 1 && !match; ++dx)
      for (int dy = -1; dy <= 1 && !match; ++dy)
        for (int dz = -1; dz <= 1 && !match; ++dz) {
          const CellKey near = {neighbour(key[0], dx), neighbour(key[1], dy), neighbour(key[2], dz)};
          const std::uint64_t b = CellHasher::hash(near) & mask;
          if (!((occupied[b / 64] >> (b % 64)) & 1u)) continue;
          auto it = cells.find(near);
          if (it == cells.end()) continue;
          for (const Plane& q : it->second)
            if (q.normal.dot(c.plane.normal) >= 0.999999995 && std::fabs(q.d - c.plane.d) <= tol) {
              match = &q;
              break;
            }
        }
    if (match) {
      result[c.triangle] = *match;
    } else {
      cells[key].push_back(c.plane);
      const std::uint64_t b = CellHasher::hash(key) & mask;
      occupied[b / 64] |= 1ull << (b % 64);
      result[c.triangle] = c.plane;
    }
  }
  return result;
}

}  // namespace meshops::cache
