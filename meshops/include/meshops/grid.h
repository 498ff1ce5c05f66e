// The weld grid and the hash of the engine's integer-keyed maps and sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "meshops/vec3.h"

namespace meshops {

class IntHasher {
 public:
  void write(std::uint64_t v) {
    std::uint64_t z = state_ + v + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    state_ = z ^ (z >> 31);
  }
  std::uint64_t finish() const { return state_; }

 private:
  std::uint64_t state_ = 0;
};

using Triple = std::array<std::uint32_t, 3>;

struct IntHash {
  std::size_t operator()(std::uint32_t v) const { IntHasher h; h.write(v); return static_cast<std::size_t>(h.finish()); }
  std::size_t operator()(std::uint64_t v) const { IntHasher h; h.write(v); return static_cast<std::size_t>(h.finish()); }
  std::size_t operator()(const Triple& t) const {
    IntHasher h;
    h.write(t[0]);
    h.write(t[1]);
    h.write(t[2]);
    return static_cast<std::size_t>(h.finish());
  }
};

// Maps and sets are used for lookups only; every traversal that shapes a
// result follows insertion order kept elsewhere.
template <class K, class V>
using IntMap = std::unordered_map<K, V, IntHash>;
template <class K>
using IntSet = std::unordered_set<K, IntHash>;

// Cell index along one axis: scaled coordinate rounded to nearest, halves up.
double grid_cell_index(double c, double inv_cell);
// 31-bit key of the cell (kx, ky, kz).
std::uint32_t grid_cell_key(double kx, double ky, double kz);

class PointGrid {
 public:
  explicit PointGrid(double radius = 1e-15);
  std::optional<std::uint32_t> get(const Vec3& p) const;
  void put(const Vec3& p, std::uint32_t payload);
  void remove(const Vec3& p, std::uint32_t payload);
  double radius_sq() const { return radius_sq_; }

 private:
  std::uint32_t key_of(const Vec3& p) const;
  std::vector<std::vector<std::pair<Vec3, std::uint32_t>>> cells_;
  IntMap<std::uint32_t, std::uint32_t> cell_slots_;
  double inv_cell_;
  double radius_sq_;
};

}  // namespace meshops
